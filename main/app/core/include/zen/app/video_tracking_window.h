// The auto-tracking tool's view of a video window.
#pragma once

#include "zen/app/video_window_core.h"
#include "zen/tracking/tracking_window.h"

namespace zen::app {

// Adapts a VideoWindowCore to the interface the tracking code works through. Nothing is cached:
// the inline getters read the core's state, slider and mouse at each call, and the inline setters
// write straight into the core. The core is held by reference and not owned, so it must outlive
// this object.
class VideoTrackingWindow : public tracking::TrackingWindow {
 public:
  explicit VideoTrackingWindow(VideoWindowCore& w) : w_(w) {}
  VideoWindowCore& core() const { return w_; }

  int firstFrame() const override { return w_.state.firstFrame; }
  int lastFrame() const override { return w_.state.lastFrame; }
  int markIn() const override { return w_.state.markIn; }
  int markOut() const override { return w_.state.markOut; }
  int subBeg() const override { return w_.slider.subBeg(); }
  int subEnd() const override { return w_.slider.subEnd(); }
  int currentFrame() const override { return w_.state.currentFrame; }
  // Read from the slider model, while currentFrame() reads the window state; the two are separate
  // values.
  int sliderCurrent() const override { return w_.slider.current(); }
  void setCurrent(int frame) override;
  void showFrame(int frame) override;
  const cv::Mat& picture() const override { return w_.picture; }
  int tzero() const override { return w_.state.tzero; }
  int rate() const override { return w_.state.frameRate; }
  int imageWidth() const override;
  int imageHeight() const override;
  std::string fileName() const override;
  double calibScale() const override { return w_.state.calibScale; }
  int calibUnit() const override { return w_.state.calibUnit; }
  // A zoom of 0 or less is reported as 1.0, so callers can divide by the result.
  double zoom() const override { return w_.mouse.zoom > 0 ? w_.mouse.zoom : 1.0; }
  int scrollX() const override { return w_.mouse.offsetX; }
  int scrollY() const override { return w_.mouse.offsetY; }
  // Hands out the window's own list, so edits change the window directly and the points outlive
  // this adapter.
  std::vector<std::unique_ptr<tracking::TTrackingPoint>>& points() override { return w_.trackingPoints; }
  bool showPointsDown() const override { return w_.showPoints; }
  void setShowPoints(bool visible, bool down) override;
  void pointsChanged() override;
  // Each hold() needs one unhold(): canClose() stays false until the count is back at 0.
  void hold() override { w_.hold(); }
  void unhold() override { w_.unhold(); }
  // Only the pointer is stored, so the bitmap must stay alive until another pointer or null
  // replaces it.
  void setTrackingBitmap(cv::Mat* bitmap) override { w_.trackingBitmap = bitmap; }
  void setToolOpen(bool open) override { w_.trackingToolOpen = open; }

 private:
  VideoWindowCore& w_;
};

}  // namespace zen::app
