// Test media made on the spot: AVI files whose frames encode their index,
// and numbered TIFF series, in a per-test temporary folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>

#include "zen/avi/writer.h"
#include "zen/imagefile/imagefile.h"
#include "zen/video/video_state.h"

namespace zen::test {

namespace fs = std::filesystem;

// Pixel (x, y) of frame n: B = n & 255, G = n >> 8, R = (x + y) & 255.
inline cv::Mat IndexFrame(int n, int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(n & 255), uint8_t(n >> 8), uint8_t(x + y));
  return m;
}
inline int FrameIndexOf(const cv::Mat& m) {
  if (m.empty()) return -1;
  cv::Vec3b v = m.at<cv::Vec3b>(0, 0);
  return v[0] | (v[1] << 8);
}

inline void MakeAvi(const fs::path& path, int w, int h, int frames, int fps, int tzero) {
  avi::AviWriter wr;
  avi::WriterOptions o;
  o.width = w;
  o.height = h;
  o.rate = static_cast<uint32_t>(fps);
  if (wr.create(path.string(), o) != 0) throw std::runtime_error("cannot create " + path.string());
  video::VideoState s = video::VideoState::NewWindow();
  s.tzero = tzero;
  s.frameRate = fps;
  s.markIn = 0;
  auto chunk = video::buildQlzt(s);
  wr.writeExtraChunk(avi::FourCC("qlzt"), chunk);
  for (int i = 0; i < frames; ++i) wr.writeFrame(i, IndexFrame(i, w, h));
  if (wr.close() != 0) throw std::runtime_error("cannot close " + path.string());
}

// base0001.tif .. : count files from `first`.
inline void MakeTiffSeries(const fs::path& folder, const std::string& base, int first, int count, int w, int h) {
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d.tif", base.c_str(), first + i);
    imagefile::saveTiff24((folder / name).string(), IndexFrame(first + i, w, h));
  }
}

struct TempDir {
  fs::path path;
  TempDir() {
    static int n = 0;
    path = fs::temp_directory_path() /
           ("zen_app_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

}  // namespace zen::test
