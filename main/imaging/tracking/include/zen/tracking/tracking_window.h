// What the auto-tracking tool needs of a video window, and the one-shot
// timer that paces a tracking run. The program's video window implements
// the first; tests and the command-line tool drive both by hand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/tracking/tracking_point.h"

namespace zen::tracking {

class TrackingWindow {
 public:
  virtual ~TrackingWindow() = default;

  // The loaded range, the local marks and the slider's sub-range.
  virtual int firstFrame() const = 0;
  virtual int lastFrame() const = 0;
  virtual int markIn() const = 0;
  virtual int markOut() const = 0;
  virtual int subBeg() const = 0;
  virtual int subEnd() const = 0;
  // The window's frame and the slider's, which a run keeps together.
  virtual int currentFrame() const = 0;
  virtual int sliderCurrent() const = 0;
  // Moves both without showing anything.
  virtual void setCurrent(int frame) = 0;
  // Produces and paints the frame; an open tool's bitmap follows and the
  // tool hears mode 17.
  virtual void showFrame(int frame) = 0;

  virtual const cv::Mat& picture() const = 0;
  virtual int tzero() const = 0;
  virtual int rate() const = 0;
  virtual int imageWidth() const = 0;
  virtual int imageHeight() const = 0;
  // Without folder.
  virtual std::string fileName() const = 0;
  virtual double calibScale() const = 0;
  virtual int calibUnit() const = 0;

  // The view: zoom and whole-pixel scroll offsets.
  virtual double zoom() const = 0;
  virtual int scrollX() const = 0;
  virtual int scrollY() const = 0;

  virtual std::vector<std::unique_ptr<TTrackingPoint>>& points() = 0;
  // The hidden show-points button.
  virtual bool showPointsDown() const = 0;
  virtual void setShowPoints(bool visible, bool down) = 0;
  // The markers' widgets follow the points' state.
  virtual void pointsChanged() = 0;

  // A run holds the window so that it refuses to close.
  virtual void hold() = 0;
  virtual void unhold() = 0;
  // The open tool's copy of the shown frame (null: none), and whether the
  // tool is open (the window then reports mode 17 after every frame).
  virtual void setTrackingBitmap(cv::Mat* bitmap) = 0;
  virtual void setToolOpen(bool open) = 0;
};

// A one-shot timer: Schedule replaces any pending shot; 0 ms means the next
// turn of the event loop. The owner calls the frame's OnTimer when it fires.
class RunScheduler {
 public:
  virtual ~RunScheduler() = default;
  virtual void Schedule(int delayMs) = 0;
  virtual void Cancel() = 0;
};

}  // namespace zen::tracking
