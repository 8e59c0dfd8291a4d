#include <gtest/gtest.h>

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
