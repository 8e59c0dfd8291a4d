// The "Control" bar without widgets: the transport of the master clock.
#pragma once

#include <string>

#include "zen/shell/clock.h"
#include "zen/shell/frame_range.h"

namespace zen::shell {

// Control-bar time text: fixed point, precision 7, `decimals` decimals, "s".
std::string ControlTimeText(double t, int decimals = 4);

// Frames of a time range at a step: trunc(t / step), except that a product
// within 1e-3 of an integer takes that integer (float noise would otherwise
// cost the first or last frame).
int FramesForTime(float t, float step);

class ControlBarModel {
 public:
  explicit ControlBarModel(MasterClock& clock);
  ControlBarModel(const ControlBarModel&) = delete;
  ControlBarModel& operator=(const ControlBarModel&) = delete;

  FrameRangeModel& slider() { return slider_; }
  const FrameRangeModel& slider() const { return slider_; }
  const std::string& timeEdit() const { return timeEdit_; }
  const std::string& inEdit() const { return inEdit_; }
  const std::string& outEdit() const { return outEdit_; }
  // True while the mark buttons show the loop images.
  bool loopImages() const { return loopImages_; }
  int samplingTime() const { return samplingTime_; }

  float sliderTime() const;
  void showTime(float t);
  int updateTimeRange();

  // Buttons.
  void rewind() { slider_.rewind(); }
  void stepBack() { slider_.stepBy(-1); }
  void playBack() { play(1); }
  void stop();
  void playForward() { play(0); }
  void stepForward() { slider_.stepBy(1); }
  void fastForward() { slider_.fastForward(); }
  void gotoTZero() { slider_.setCurrent(0); }
  void markIn();
  void markOut();
  // Speed box and "Skip" box.
  void setPlaySpeed(double fps) { clock_.setPlaySpeed(fps, skipBox_); }
  void setSkipBox(bool on);

 private:
  void play(int direction);
  void onChangeFrame(int f);
  void onChangeSubBeg(int f);
  void onChangeSubEnd(int f);
  MasterClock& clock_;
  FrameRangeModel slider_;
  std::string timeEdit_ = "0.00s", inEdit_ = "0.0000s", outEdit_ = "0.0000s";
  bool loopImages_ = false;
  bool skipBox_ = false;
  int samplingTime_ = 0;
};

}  // namespace zen::shell
