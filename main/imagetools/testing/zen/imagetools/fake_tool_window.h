// A video window without widgets for the tool tests: a scripted source of
// generated frames, and a picture of its own standing for the screen.
#pragma once

#include <functional>
#include <memory>

#include <opencv2/core.hpp>

#include "zen/app/video_window_core.h"
#include "zen/video/frame_source.h"

namespace zen::imagetools::test {

// Frame n of the generated clip: a 96 x 64 pattern that changes with n.
inline cv::Mat GeneratedFrame(int n, int width = 96, int height = 64) {
  cv::Mat m(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>((x * 5 + n * 7) & 0xFF),
                                        static_cast<uint8_t>((y * 9 + x * 3) & 0xFF),
                                        static_cast<uint8_t>((x * y + n * 31) & 0xFF));
  return m;
}

class ScriptedSource : public video::FrameSource {
 public:
  ScriptedSource(std::function<cv::Mat(int)> frames, int count, int32_t sourceType)
      : frames_(std::move(frames)), count_(count), type_(sourceType) {}
  video::OpenResult open(video::VideoState& s) override {
    s.sourceType = type_;
    s.firstFrame = s.markIn = 0;
    s.lastFrame = s.markOut = count_ - 1;
    s.frameCount = count_;
    s.frameRate = 25;
    s.period = 0.04f;
    const cv::Mat f = frames_(0);
    s.width = f.cols;
    s.height = f.rows;
    return {true, {}};
  }
  bool readFrame(int n, cv::Mat& out, std::string*) override {
    ++reads;
    out = frames_(n);
    return true;
  }
  int reads = 0;

 private:
  std::function<cv::Mat(int)> frames_;
  int count_;
  int32_t type_;
};

class FakeToolWindow : public app::VideoWindowCore {
 public:
  explicit FakeToolWindow(std::function<cv::Mat(int)> frames = [](int n) { return GeneratedFrame(n); },
                          int count = 10, int32_t sourceType = 0) {
    auto src = std::make_unique<ScriptedSource>(std::move(frames), count, sourceType);
    scripted = src.get();
    src->open(state);
    source = std::move(src);
    paint = [this] {
      // As the view does: into its own copy, kept between frames.
      picture.copyTo(shown);
      ++paints;
    };
    displayed = [this] { return &shown; };
    displayedChanged = [this] { ++displayedChanges; };
    setupFrameRange(nullptr);
  }
  ~FakeToolWindow() override {
    paint = nullptr;
    displayed = nullptr;
    displayedChanged = nullptr;
  }
  // What is on screen.
  cv::Mat shown;
  int paints = 0, displayedChanges = 0;
  ScriptedSource* scripted = nullptr;
};

}  // namespace zen::imagetools::test
