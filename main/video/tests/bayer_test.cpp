#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "zen/video/frame_source.h"

using namespace zen::video;
namespace fs = std::filesystem;

namespace {
std::vector<uint8_t> Uniform(uint8_t g, uint8_t r, uint8_t b) {
  std::vector<uint8_t> m(kBayerBytes);
  for (size_t i = 0; i < m.size(); i += 4) {
    m[i] = g;
    m[i + 1] = r;
    m[i + 2] = b;
    m[i + 3] = g;
  }
  return m;
}

bool Everywhere(const cv::Mat& img, cv::Vec3b want) {
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x)
      if (img.at<cv::Vec3b>(y, x) != want) {
        ADD_FAILURE() << "at " << x << "," << y << ": " << img.at<cv::Vec3b>(y, x) << " want " << want;
        return false;
      }
  return true;
}
}  // namespace

TEST(Bayer, UniformMosaicDevelops) {
  auto m = Uniform(100, 200, 50);
  BayerMeans means = MeasureBayer(m.data());
  EXPECT_EQ(means.red, 200);
  EXPECT_EQ(means.green, 100);
  EXPECT_EQ(means.blue, 50);
  int levels[3];
  ASSERT_TRUE(BayerModeLevels(5, means, levels));
  cv::Mat img = DevelopBayer(m.data(), levels);
  ASSERT_EQ(img.size(), cv::Size(512, 384));
  EXPECT_TRUE(Everywhere(img, cv::Vec3b(50, 100, 200)));
  ASSERT_TRUE(BayerModeLevels(1, means, levels));
  EXPECT_TRUE(Everywhere(DevelopBayer(m.data(), levels), cv::Vec3b(139, 175, 200)));
  ASSERT_TRUE(BayerModeLevels(4, means, levels));
  EXPECT_TRUE(Everywhere(DevelopBayer(m.data(), levels), cv::Vec3b(200, 200, 200)));
  EXPECT_FALSE(BayerModeLevels(0, means, levels));
}

TEST(Bayer, TablesAreExactAndBlackStillWorks) {
  auto t = BayerTable(80, 222);
  EXPECT_EQ(t[50], 139);   // 138.75
  EXPECT_EQ(t[255], 255);  // clipped
  auto h = BayerTable(4, 10);
  EXPECT_EQ(h[1], 2);      // 2.5 to even
  EXPECT_EQ(h[3], 8);      // 7.5 to even
  auto z = BayerTable(0, 0);  // levels of 0 count as 1
  for (int i = 0; i < 256; ++i) EXPECT_EQ(z[size_t(i)], i);
  auto black = Uniform(0, 0, 0);
  BayerMeans means = MeasureBayer(black.data());
  int levels[3];
  ASSERT_TRUE(BayerModeLevels(4, means, levels));
  EXPECT_TRUE(Everywhere(DevelopBayer(black.data(), levels), cv::Vec3b(0, 0, 0)));
}

TEST(Bayer, SourceSetsWhiteLevelsAndRefusesShortFiles) {
  fs::path dir = fs::temp_directory_path() / ("zen_bayer_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto m = Uniform(100, 200, 50);
  {
    std::ofstream(dir / "cap0001.bay", std::ios::binary).write(reinterpret_cast<const char*>(m.data()), long(m.size()));
    std::ofstream(dir / "cap0002.bay", std::ios::binary).write(reinterpret_cast<const char*>(m.data()), 1000);
  }
  VideoState s = VideoState::NewWindow();
  s.fileName = (dir / "cap0001.bay").string();
  SequenceSource src(kSourceBay, false);
  ASSERT_TRUE(src.open(s).ok);
  EXPECT_EQ(s.frameCount, 2);
  EXPECT_EQ(s.bayerWhiteR, 200);  // first frame: the measured means
  EXPECT_EQ(s.bayerWhiteB, 50);
  cv::Mat img, before;
  ASSERT_TRUE(src.readFrame(1, img, nullptr));
  before = img.clone();
  std::string err;
  EXPECT_FALSE(src.readFrame(2, img, &err));
  EXPECT_NE(err.find("196608"), std::string::npos) << err;
  EXPECT_NE(err.find("1000"), std::string::npos) << err;
  EXPECT_EQ(cv::norm(img, before, cv::NORM_INF), 0);  // the previous picture stays
  fs::remove_all(dir);
}

namespace bayer_test {

// Bytes this process has read through system calls so far.
uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

}  // namespace bayer_test

// A Bayer file is one frame: a longer one opens on its first frame's bytes,
// with a notice naming the file and both sizes, and only those bytes are
// read however long the file is; a shorter one is refused.
TEST(Bayer, FilesAreReadToOneFrame) {
  const fs::path dir = fs::temp_directory_path() / ("zen_bayer_size_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto m = Uniform(100, 200, 50);
  const auto write = [&](const fs::path& p, uint64_t size) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(std::min<uint64_t>(size, m.size())));
    // What follows the frame differs from it: a reader that took any of it
    // would show another picture.
    if (size > m.size() && size - m.size() < (1u << 20)) {
      const std::string tail(static_cast<size_t>(size - m.size()), '\xFF');
      f.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    f.close();
    if (size > m.size()) fs::resize_file(p, size);  // the rest sparse
  };
  VideoState exact = VideoState::NewWindow();
  exact.fileName = (dir / "exact.bay").string();
  write(exact.fileName, kBayerBytes);
  SequenceSource reference(kSourceBay, true);
  ASSERT_TRUE(reference.open(exact).ok);
  EXPECT_EQ(reference.openNotice(), "");
  cv::Mat want;
  ASSERT_TRUE(reference.readFrame(0, want, nullptr));

  constexpr uint64_t kGiB = uint64_t(1) << 30;
  struct Case {
    uint64_t size;
    bool opens;
    std::string says;  // the notice when it opens, the reason when not
  } cases[] = {
      {kBayerBytes + 1, true, "a Bayer file holds 196608 bytes, this one 196609; its first 196608 are read"},
      {kBayerBytes + 1000, true, "a Bayer file holds 196608 bytes, this one 197608; its first 196608 are read"},
      {2 * kGiB, true, "a Bayer file holds 196608 bytes, this one 2147483648; its first 196608 are read"},
      {kBayerBytes - 1, false, "a Bayer file holds 196608 bytes, this one 196607"},
      {0, false, "a Bayer file holds 196608 bytes, this one 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const fs::path p = dir / ("cap" + std::to_string(c.size) + ".bay");
    write(p, c.size);
    VideoState s = VideoState::NewWindow();
    s.fileName = p.string();
    SequenceSource src(kSourceBay, true);
    const uint64_t before = bayer_test::BytesRead();
    const OpenResult r = src.open(s);
    cv::Mat img;
    std::string err;
    const bool read = r.ok && src.readFrame(0, img, &err);
    // The open and a frame: two frames' bytes, not the file's.
    EXPECT_LT(bayer_test::BytesRead() - before, 4 * kBayerBytes);
    EXPECT_EQ(r.ok, c.opens) << r.error;
    if (c.opens) {
      EXPECT_EQ(src.openNotice(), p.string() + ": " + c.says);
      ASSERT_TRUE(read) << err;
      EXPECT_EQ(s.width, kBayerWidth);
      EXPECT_EQ(s.bayerWhiteR, 200);
      EXPECT_EQ(cv::norm(img, want, cv::NORM_INF), 0);
    } else {
      EXPECT_EQ(r.error, p.string() + ": " + c.says);
      EXPECT_EQ(src.openNotice(), "");
    }
    fs::remove(p);
  }

  // A series names the file the notice speaks of: its window shows the
  // notice beside every frame's name.
  write(dir / "long0001.bay", kBayerBytes + 92);
  write(dir / "long0002.bay", kBayerBytes);
  {
    VideoState s = VideoState::NewWindow();
    s.fileName = (dir / "long0001.bay").string();
    SequenceSource series(kSourceBay, false);
    ASSERT_TRUE(series.open(s).ok);
    EXPECT_EQ(s.frameCount, 2);
    EXPECT_EQ(series.openNotice(),
              s.fileName + ": a Bayer file holds 196608 bytes, long0001.bay holds 196700; its first 196608 are read");
  }

  // A later frame of a series that is no regular file is refused at once:
  // a FIFO under its name does not wait for a writer.
  write(dir / "seq0001.bay", kBayerBytes);
  ASSERT_EQ(::mkfifo((dir / "seq0002.bay").c_str(), 0600), 0);
  VideoState s = VideoState::NewWindow();
  s.fileName = (dir / "seq0001.bay").string();
  SequenceSource series(kSourceBay, false);
  ASSERT_TRUE(series.open(s).ok);
  cv::Mat img;
  std::string err;
  EXPECT_FALSE(series.readFrame(2, img, &err));
  EXPECT_EQ(err, (dir / "seq0002.bay").string() + ": not a regular file");
  fs::remove_all(dir);
}
