// The master clock: one time in seconds that every open window follows.
#pragma once

#include <cstdint>
#include <functional>

namespace zen::shell {

// Milliseconds from a monotonic source; tests inject their own.
using TimeSource = std::function<int64_t()>;
int64_t MonotonicMs();

// Timer interval for a play speed in frames per second; 0 when the speed
// changes nothing (speed <= 0).
int IntervalForSpeed(double fps);

class MasterClock {
 public:
  explicit MasterClock(TimeSource now = MonotonicMs);

  // Hooks. showTime moves the Control bar's slider (skipped while the slider
  // itself is the source); broadcast pushes the time to every window.
  std::function<void(float)> showTime;
  std::function<void(float)> broadcast;
  // Local transports of the video windows are disabled while playing.
  std::function<void(bool enabled)> enableTransports;

  // --- values -----------------------------------------------------------
  float time() const { return static_cast<float>(t_); }
  double exactTime() const { return t_; }
  float step() const { return step_; }
  // Lowers the step when a medium's period is shorter; never raises it.
  void lowerStepTo(float period);
  int skipFactor() const { return skip_; }
  bool frameSkipping() const { return skipping_; }
  void setFrameSkipping(bool on);
  float rangeStart() const { return rangeStart_; }
  float rangeEnd() const { return rangeEnd_; }
  // Widens the range so that it covers start..end (and always 0).
  void widenRange(double start, double end);
  float inMark() const { return inMark_; }
  float outMark() const { return outMark_; }
  void setInMark(float t) { inMark_ = t; }
  void setOutMark(float t) { outMark_ = t; }
  bool loopMode() const { return loop_; }
  void setLoopMode(bool on) { loop_ = on; }
  bool sliderIsSource() const { return sliderIsSource_; }
  void setSliderIsSource(bool on) { sliderIsSource_ = on; }
  int direction() const { return backward_ ? 1 : 0; }
  bool stopFlag() const { return stop_; }
  bool busy() const { return busy_; }
  bool timerOn() const { return timerOn_; }
  int interval() const { return interval_; }
  // Speed box: a value > 0 sets the interval; skipping follows the box.
  void setPlaySpeed(double fps, bool skipBox);
  void setInterval(int ms) { if (ms > 0) interval_ = ms; }

  // --- operations -------------------------------------------------------
  void setTime(double t);
  void startPlay(int direction);
  void stopPlay();
  void stepTime(bool backward);
  // One timer tick; does nothing while the timer is off or a tick runs.
  void tick();

 private:
  void publish();
  TimeSource now_;
  // Time is t0 + k * step in double so that long plays do not drift.
  double t0_ = 0;
  int64_t k_ = 0;
  double t_ = 0;
  float step_ = 0.001f;
  int skip_ = 1;
  bool skipping_ = false;
  float rangeStart_ = 0, rangeEnd_ = 0;
  float inMark_ = 0, outMark_ = 0;
  bool loop_ = false;
  bool sliderIsSource_ = false;
  bool backward_ = false;
  bool stop_ = false;
  bool busy_ = false;
  bool timerOn_ = false;
  int interval_ = 40;
};

}  // namespace zen::shell
