// The video window's arithmetic: frames and times, zoom, local play.
#pragma once

#include <cstdint>
#include <string>

namespace zen::video {

// Frame n limited to the loaded range, for every source; a single image
// (last < first) always gives its first frame.
int ClampFrame(int64_t n, int first, int last);

// Frame a synchronised window shows at master time t: t / period + T-zero +
// sync offset, rounded to nearest with ties to even (not yet clamped).
int64_t FrameForTime(float t, float period, int tzero, int syncOffset);

// Time of frame n: (n - T-zero) x period.
float TimeForFrame(int n, int tzero, float period);

// A rate of 0 or less means "none": the default rate applies (a default of
// 0 or less counts as 1000) and T-zero becomes 0.
struct RateSetup {
  int rate;
  int tzero;
  float period;
};
RateSetup NormalizeRate(int rate, int tzero, int defaultFps);

// The zoom bar (scroll bar Min 4500 .. Max 10000) and its zoom factor.
class ZoomModel {
 public:
  static constexpr int kMin = 4500, kMax = 10000;
  static double exponent();
  static double zoomForPosition(int position);
  static int positionForZoom(double zoom);
  // Read-out: percent with one decimal and "%".
  static std::string readout(double zoom);
  // Scroll offset after a zoom change along one axis: 0 when the zoomed
  // image fits, else limited so no empty strip shows past its far edge.
  static int correctOffset(int controlSize, int scrollBarSize, int imageSize, double zoom, int offset);
};

// Local play of one window: a timer that moves the slider by the local step
// and stops (or wraps, with the loop flag) at the local marks.
class LocalPlayModel {
 public:
  bool running() const { return running_; }
  bool loop() const { return loop_; }
  bool backward() const { return backward_; }
  int step() const { return step_; }
  int interval() const { return interval_; }
  bool late() const { return late_; }  // the speed text shows red
  int speed() const { return speed_; }

  // "Local Play" / "Local Play B": pressing while running turns looping on.
  void play(bool backward);
  void stop();
  // Speed box: a value of 0 or less becomes 1.
  void setSpeed(int fps);
  // One timer tick from `current` within subBeg..subEnd; elapsedMs is how
  // long the previous frame took. Returns the frame to show.
  int tick(int current, int subBeg, int subEnd, int64_t elapsedMs);

 private:
  bool running_ = false, loop_ = false, backward_ = false, late_ = false;
  bool wrapNext_ = false;
  int step_ = 1, interval_ = 40, speed_ = 25;
};

}  // namespace zen::video
