#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "zen/imagefile/imagefile.h"

using namespace zen::imagefile;
namespace fs = std::filesystem;

namespace {
cv::Mat Gradient(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 7), uint8_t(y * 13), uint8_t(x + y));
  return m;
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// A BMP with a 40-byte header; rows are given bottom-up unless topDown.
std::vector<uint8_t> MakeBmp(int w, int h, int bits, uint32_t compression, const std::vector<uint8_t>& palette,
                             const std::vector<uint8_t>& extra, const std::vector<std::vector<uint8_t>>& rows,
                             bool topDown = false) {
  std::vector<uint8_t> b(54, 0);
  auto put32 = [&](size_t o, uint32_t v) { for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (8 * i)); };
  b[0] = 'B';
  b[1] = 'M';
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(topDown ? -h : h));
  b[26] = 1;
  b[28] = uint8_t(bits);
  put32(30, compression);
  put32(46, uint32_t(palette.size() / 4));
  // Room made first, then filled: appending to the 54-byte header sends GCC
  // 12's bounds check down the reallocation path, where it warns falsely.
  b.resize(54 + extra.size() + palette.size());
  std::copy(extra.begin(), extra.end(), b.begin() + 54);
  std::copy(palette.begin(), palette.end(), b.begin() + 54 + std::ptrdiff_t(extra.size()));
  put32(10, uint32_t(b.size()));
  size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
  for (auto r : rows) {
    r.resize(stride, 0);
    b.insert(b.end(), r.begin(), r.end());
  }
  put32(2, uint32_t(b.size()));
  return b;
}
}  // namespace

TEST(ImageFile, BmpRoundTripAndContentDispatch) {
  auto dir = fs::temp_directory_path() / ("zen_imagefile_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  cv::Mat g = Gradient(13, 7);  // odd width: padded rows
  std::string err;
  ASSERT_TRUE(saveBmp24((dir / "a.bmp").string(), g, &err)) << err;
  auto r = load((dir / "a.bmp").string());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(Same(r.image, g));
  ASSERT_TRUE(saveTiff24((dir / "a.jpg").string(), g, &err)) << err;  // misleading name: content decides
  r = load((dir / "a.jpg").string());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(Same(r.image, g));
  ASSERT_TRUE(saveJpeg((dir / "b.tif").string(), g, 95, &err)) << err;
  r = load((dir / "b.tif").string());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_LT(cv::norm(r.image, g, cv::NORM_L1) / g.total() / 3, 6.0);
  EXPECT_FALSE(load((dir / "missing.bmp").string()).ok());
  fs::remove_all(dir);
}

TEST(ImageFile, BmpBitDepths) {
  std::vector<uint8_t> pal = {0, 0, 0, 0, 255, 255, 255, 0, 10, 20, 30, 0};
  // 1 bit: pixels 1,0,1 on the bottom row, 0,1,0 on top.
  auto b1 = MakeBmp(3, 2, 1, 0, {pal.begin(), pal.begin() + 8}, {}, {{0xA0}, {0x40}});
  auto r = decodeBmp(b1);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.image.at<cv::Vec3b>(1, 0), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(r.image.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(r.image.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 255, 255));
  // 4 bit, top-down.
  auto b4 = MakeBmp(2, 1, 4, 0, pal, {}, {{0x21}}, true);
  r = decodeBmp(b4);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.image.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(r.image.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 255, 255));
  // 8 bit with an index past the palette gives black, not a read outside it.
  auto b8 = MakeBmp(2, 1, 8, 0, pal, {}, {{2, 200}});
  r = decodeBmp(b8);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.image.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(r.image.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 0));
  // 16 bit 5-5-5 and 5-6-5 bit fields.
  auto b16 = MakeBmp(1, 1, 16, 0, {}, {}, {{0x1F, 0x7C}});  // red 31, blue 31
  r = decodeBmp(b16);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.image.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 255));
  std::vector<uint8_t> m565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  auto b565 = MakeBmp(1, 1, 16, 3, {}, m565, {{0xE0, 0x07}});  // green 63
  r = decodeBmp(b565);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.image.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 255, 0));
  // 32 bit.
  auto b32 = MakeBmp(1, 1, 32, 0, {}, {}, {{1, 2, 3, 4}});
  r = decodeBmp(b32);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.image.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
}

TEST(ImageFile, HostileInputs) {
  cv::Mat g = Gradient(4, 4);
  auto dir = fs::temp_directory_path();
  std::string p = (dir / ("zen_hostile_" + std::to_string(::getpid()) + ".bmp")).string();
  ASSERT_TRUE(saveBmp24(p, g));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(readFile(p, bytes, nullptr));
  fs::remove(p);
  // Truncated pixel data.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(decodeBmp(cut).ok());
  // Claimed size far beyond the data: refused before allocating.
  auto huge = bytes;
  huge[18] = 0xFF; huge[19] = 0xFF; huge[20] = 0; huge[21] = 0;
  huge[22] = 0xFF; huge[23] = 0xFF; huge[24] = 0; huge[25] = 0;
  EXPECT_FALSE(decodeBmp(huge).ok());
  auto neg = bytes;
  neg[18] = 0; neg[19] = 0; neg[20] = 0; neg[21] = 0x80;  // width INT_MIN
  EXPECT_FALSE(decodeBmp(neg).ok());
  auto off = bytes;
  off[10] = 0xFF; off[11] = 0xFF; off[12] = 0xFF; off[13] = 0xFF;
  EXPECT_FALSE(decodeBmp(off).ok());
  for (size_t n = 0; n < 60; ++n) EXPECT_FALSE(decodeBmp(std::span(bytes.data(), n)).ok());
  // JPEG and TIFF garbage.
  std::vector<uint8_t> jpg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};
  EXPECT_FALSE(decodeJpeg(jpg).ok());
  std::vector<uint8_t> tif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
  EXPECT_FALSE(decodeTiff(tif).ok());
  EXPECT_FALSE(loadMemory(std::vector<uint8_t>{1, 2, 3}).ok());
}

TEST(ImageFile, DamagedJpegsAreRefusedAsStillPictures) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(encodeJpeg(Gradient(64, 64), 90, good, nullptr));
  ASSERT_TRUE(decodeJpeg(good).ok());
  // The frame header (SOF0): height at +5, width at +7, big-endian.
  std::size_t sof = 0;
  for (std::size_t i = 2; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_NE(sof, 0u);

  // Cut inside the scan: libjpeg warns of the early end and fills the rest.
  std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() * 2 / 3));
  // Bytes that belong to no marker inside the scan.
  std::vector<uint8_t> extraneous = good;
  extraneous.insert(extraneous.end() - 2, {0xFF, 0xD0, 0x12, 0x34, 0x56});
  // A small file declaring 1280 x 64770: far more blocks than its data.
  std::vector<uint8_t> swollen = good;
  swollen[sof + 5] = 0xFD, swollen[sof + 6] = 0x02;  // 64770
  swollen[sof + 7] = 0x05, swollen[sof + 8] = 0x00;  // 1280
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* why;
  };
  const Case cases[] = {
      {"cut short", cut, "JPEG: Premature end of JPEG file"},
      {"extraneous bytes", extraneous, "JPEG: Corrupt JPEG data"},
      {"declared size", swollen, "JPEG: a 1280 x 64770 picture cannot be in"},
  };
  for (const Case& c : cases) {
    const LoadResult r = decodeJpeg(c.bytes);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error.rfind(c.why, 0), 0u) << c.name << ": " << r.error;
    EXPECT_TRUE(r.image.empty()) << c.name;
  }
  // A video frame cut short is still shown with what it has; a size its
  // data cannot hold is not.
  cv::Mat frame;
  EXPECT_TRUE(decodeJpegInto(cut, frame, true));
  EXPECT_EQ(frame.size(), cv::Size(64, 64));
  std::string why;
  EXPECT_FALSE(decodeJpegInto(swollen, frame, true, &why));
  EXPECT_NE(why.find("cannot be in"), std::string::npos) << why;
}

// A video's last frame cut short: the rows its data holds come out as the
// whole picture has them, and the count of those rows says where the data
// ran out; what lies below is for the caller to fill. A still picture with
// the same data stays refused.
TEST(ImageFile, ACutFrameSaysHowManyRowsItsDataHeld) {
  const cv::Mat picture = Gradient(96, 128);
  std::vector<uint8_t> good;
  ASSERT_TRUE(encodeJpeg(picture, 90, good, nullptr));
  cv::Mat whole;
  int wholeRows = -1;
  ASSERT_TRUE(decodeJpegCut(good, whole, wholeRows, {}, true));
  EXPECT_EQ(wholeRows, 128);
  int last = 0;
  for (int percent : {45, 65, 80, 95}) {
    SCOPED_TRACE(percent);
    const std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() * percent / 100));
    EXPECT_FALSE(decodeJpeg(cut).ok());
    cv::Mat frame;
    int rows = -1;
    ASSERT_TRUE(decodeJpegCut(cut, frame, rows, cv::Size(96, 128), true));
    ASSERT_EQ(frame.size(), whole.size());
    // Rows come in whole rows of MCUs (16 rows for 4:2:0), more with more data.
    EXPECT_GT(rows, last);
    EXPECT_LT(rows, 128);
    EXPECT_EQ(rows % 16, 0);
    last = rows;
    EXPECT_EQ(cv::norm(frame.rowRange(0, rows), whole.rowRange(0, rows), cv::NORM_INF), 0);
    // The row of MCUs where the data ran out is not whole.
    EXPECT_GT(cv::norm(frame.rowRange(rows, 128), whole.rowRange(rows, 128), cv::NORM_INF), 0);
  }
  // Too little for a header; a header that declares another size than the
  // stream's (short data cannot vouch for a size).
  cv::Mat none;
  int rows = 0;
  EXPECT_FALSE(decodeJpegCut(std::vector<uint8_t>(good.begin(), good.begin() + 40), none, rows, {}, true));
  std::string why;
  EXPECT_FALSE(decodeJpegCut(good, none, rows, cv::Size(4000, 3000), true, &why));
  EXPECT_NE(why.find("where 4000 x 3000 was expected"), std::string::npos) << why;
}

TEST(ImageFile, ReadingAFolderOrADeviceSaysWhatItIs) {
  for (const std::string& path : {fs::temp_directory_path().string(), std::string("/dev/zero")}) {
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_FALSE(readFile(path, bytes, &why)) << path;
    EXPECT_EQ(why, "Cannot read " + path + ": not a regular file");
    EXPECT_FALSE(load(path).ok()) << path;
  }
}

// A TIFF that cannot be written (a file-size limit stands in for a full
// disk) names the file and the system's reason, as the other writers do, not
// libtiff's "Write error at scanline 0"; nothing is left beside it and the
// file it was to replace keeps its content: the pixels past the limit, the
// page's directory past it (18 x 18 pixels fit, their tags do not), a second
// page past it (the first page's file is not renamed into place either: it
// would end in a torn page).
TEST(ImageFile, ATiffThatCannotBeWrittenSaysWhyAndKeepsTheOldFile) {
  const fs::path dir = fs::temp_directory_path() / ("zen_imagefile_fsize_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string old = (dir / "old.tif").string();
  ASSERT_TRUE(saveTiff24(old, Gradient(4, 4)));
  const std::vector<uint8_t> before = [&] {
    std::vector<uint8_t> b;
    EXPECT_TRUE(readFile(old, b, nullptr));
    return b;
  }();

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct Case {
    const char* what;
    std::string path;
    std::function<bool(const std::string&, std::string*)> write;
  };
  const std::vector<Case> cases = {
      {"one page past the limit", (dir / "new.tif").string(),
       [](const std::string& p, std::string* e) { return saveTiff24(p, Gradient(40, 40), e); }},
      {"the directory past the limit", (dir / "dir.tif").string(),
       [](const std::string& p, std::string* e) { return saveTiff24(p, Gradient(18, 18), e); }},
      {"replacing a file", old, [](const std::string& p, std::string* e) { return saveTiff24(p, Gradient(40, 40), e); }},
      {"the second page past the limit", (dir / "pages.tif").string(),
       [](const std::string& p, std::string* e) {
         MultiPageTiffWriter w;
         return w.open(p, e) && w.addPage(Gradient(8, 8), e) && w.addPage(Gradient(40, 40), e) && w.close(e);
       }},
  };
  const rlimit limit{1024, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::vector<std::pair<bool, std::string>> results;
  for (const Case& c : cases) {
    std::string why;
    const bool ok = c.write(c.path, &why);
    results.emplace_back(ok, why);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_FALSE(results[i].first);
    EXPECT_EQ(results[i].second, "Cannot write " + cases[i].path + ": " + std::strerror(EFBIG));
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"old.tif"});
  std::vector<uint8_t> after;
  ASSERT_TRUE(readFile(old, after, nullptr));
  EXPECT_EQ(after, before);
  fs::remove_all(dir);
}
