// A video window for tracking tests: frames from a list of pictures, the
// slider and marks set by hand, and a scheduler whose shot the test fires.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/tracking/auto_track_frame.h"
#include "zen/tracking/tracking_window.h"

namespace zen::tracking {

class FakeTrackingWindow : public TrackingWindow {
 public:
  explicit FakeTrackingWindow(std::vector<cv::Mat> frames, int first = 0) : frames_(std::move(frames)) {
    first_ = first;
    last_ = first + static_cast<int>(frames_.size()) - 1;
    markIn_ = subBeg_ = first_;
    markOut_ = subEnd_ = last_;
    current_ = slider_ = first_;
    if (!frames_.empty()) picture_ = frames_[0].clone();
  }
  // Whom mode 17 goes to after every frame while the tool is open.
  TAutoTRackFrame* frame = nullptr;
  int rate_ = 500, tzero_ = 0;
  double calib_ = 1, zoom_ = 1;
  int unit_ = 6, scrollX_ = 0, scrollY_ = 0;
  int first_, last_, markIn_, markOut_, subBeg_, subEnd_, current_, slider_;
  bool showDown_ = false, showVisible_ = false, toolOpen_ = false;
  int busy = 0, shown = 0, changes = 0;
  cv::Mat* bitmap_ = nullptr;
  std::vector<std::unique_ptr<TTrackingPoint>> points_;

  void setRange(int a, int b) {
    markIn_ = subBeg_ = a;
    markOut_ = subEnd_ = b;
  }

  int firstFrame() const override { return first_; }
  int lastFrame() const override { return last_; }
  int markIn() const override { return markIn_; }
  int markOut() const override { return markOut_; }
  int subBeg() const override { return subBeg_; }
  int subEnd() const override { return subEnd_; }
  int currentFrame() const override { return current_; }
  int sliderCurrent() const override { return slider_; }
  void setCurrent(int f) override { current_ = slider_ = f; }
  void showFrame(int f) override {
    current_ = f;
    ++shown;
    const int i = f - first_;
    if (i >= 0 && i < static_cast<int>(frames_.size())) picture_ = frames_[static_cast<size_t>(i)].clone();
    if (bitmap_) picture_.copyTo(*bitmap_);
    if (toolOpen_ && frame) frame->ToolMouse(17, -1, -1);
  }
  const cv::Mat& picture() const override { return picture_; }
  int tzero() const override { return tzero_; }
  int rate() const override { return rate_; }
  int imageWidth() const override { return picture_.cols; }
  int imageHeight() const override { return picture_.rows; }
  std::string fileName() const override { return "scene.avi"; }
  double calibScale() const override { return calib_; }
  int calibUnit() const override { return unit_; }
  double zoom() const override { return zoom_; }
  int scrollX() const override { return scrollX_; }
  int scrollY() const override { return scrollY_; }
  std::vector<std::unique_ptr<TTrackingPoint>>& points() override { return points_; }
  bool showPointsDown() const override { return showDown_; }
  void setShowPoints(bool visible, bool down) override {
    showVisible_ = visible;
    showDown_ = down;
  }
  void pointsChanged() override { ++changes; }
  void hold() override { ++busy; }
  void unhold() override { --busy; }
  void setTrackingBitmap(cv::Mat* b) override { bitmap_ = b; }
  void setToolOpen(bool open) override { toolOpen_ = open; }

 private:
  std::vector<cv::Mat> frames_;
  cv::Mat picture_;
};

// Records the pending shot; Fire() runs it as the event loop would.
class ManualScheduler : public RunScheduler {
 public:
  int pending = -1;  // delay in ms; -1: none
  std::vector<int> history;
  void Schedule(int ms) override {
    pending = ms;
    history.push_back(ms);
  }
  void Cancel() override { pending = -1; }
  // Fires shots until none is pending or `limit` shots have run; returns the count.
  int RunAll(TAutoTRackFrame& f, int limit = 100000) {
    int n = 0;
    while (pending >= 0 && n < limit) {
      pending = -1;
      f.OnTimer();
      ++n;
    }
    return n;
  }
};

}  // namespace zen::tracking
