/*
 * Keeps the master time for playback and pushes it to listeners. Time is held as a base t0_ plus
 * k_ whole steps, so tick does not pile up rounding errors; whatever changes the time or the step
 * sets a new base and zeroes k_. Each change goes out through publish, with busy_ keeping a tick
 * from starting inside another.
 */
#include "zen/shell/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zen::shell {

int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Returns 0 for zero, negative or NaN speeds, which setPlaySpeed takes as "keep the old interval".
// 29.97 gives 33 ms and 400 gives 2 ms (2.5 to even); very high speeds stop at 1 ms.
int IntervalForSpeed(double fps) {
  if (!(fps > 0)) return 0;
  double ms = std::nearbyint(1000.0 / fps);  // ties to even
  return static_cast<int>(std::clamp(ms, 1.0, 1e9));
}

MasterClock::MasterClock(TimeSource now) : now_(std::move(now)) {}

// The step only ever shrinks here. Rebasing on t_ keeps the current time where it is; k_ counted
// in the old step would make it jump.
void MasterClock::lowerStepTo(float period) {
  if (period > 0 && period < step_) {
    t0_ = t_;
    k_ = 0;
    step_ = period;
  }
}

void MasterClock::setFrameSkipping(bool on) {
  skipping_ = on;
  if (!on) skip_ = 1;
}

void MasterClock::widenRange(double start, double end) {
  rangeStart_ = std::min(rangeStart_, static_cast<float>(start));
  rangeEnd_ = std::max(rangeEnd_, static_cast<float>(end));
}

void MasterClock::setPlaySpeed(double fps, bool skipBox) {
  if (int ms = IntervalForSpeed(fps)) interval_ = ms;
  setFrameSkipping(skipBox);
}

void MasterClock::publish() {
  // publish also runs inside tick, so the earlier value is restored rather than cleared; otherwise
  // the guard would drop before tick is done.
  bool wasBusy = busy_;
  busy_ = true;
  float t = time();
  if (!sliderIsSource_ && showTime) showTime(t);
  if (broadcast) broadcast(t);
  busy_ = wasBusy;
}

void MasterClock::setTime(double t) {
  t0_ = t;
  k_ = 0;
  t_ = t;
  publish();
}

void MasterClock::startPlay(int direction) {
  if (enableTransports) enableTransports(false);
  stop_ = false;
  skip_ = 1;
  backward_ = direction != 0;
  timerOn_ = true;
}

void MasterClock::stopPlay() {
  skip_ = 1;
  stop_ = true;
  timerOn_ = false;
  if (enableTransports) enableTransports(true);
}

void MasterClock::stepTime(bool backward) {
  skip_ = 1;
  // Stepping may leave the range; the next step or play brings it back.
  setTime(t_ + (backward ? -1.0 : 1.0) * static_cast<double>(step_));
}

void MasterClock::tick() {
  if (!timerOn_ || busy_) return;
  busy_ = true;
  int64_t started = now_();
  k_ += backward_ ? -skip_ : skip_;
  t_ = t0_ + static_cast<double>(k_) * static_cast<double>(step_);
  // Compare as the broadcast sees the time.
  float t = time();
  // The range test comes before the loop test so that a wrap can cancel the stop. A time past the
  // range is still published before the timer goes off.
  if ((!backward_ && t > rangeEnd_) || (backward_ && t < rangeStart_)) stop_ = true;
  if (loop_) {
    bool wrapped = false;
    if (!backward_ && t > outMark_) {
      t0_ = inMark_;
      wrapped = true;
    } else if (backward_ && t < inMark_) {
      t0_ = outMark_;
      wrapped = true;
    }
    if (wrapped) {
      k_ = 0;
      t_ = t0_;
      // Looping never ends on the wrap itself.
      stop_ = false;
    }
  }
  publish();
  if (stop_) timerOn_ = false;
  int64_t elapsed = now_() - started;
  // With skip_ at 1 and an interval of 33 ms, a tick that took 100 ms gives 100 / 33, rounded to
  // 3, so the next tick advances three steps.
  if (skipping_ && elapsed > interval_ / skip_) {
    double f = std::nearbyint(static_cast<double>(elapsed) / interval_);
    skip_ = static_cast<int>(std::clamp(f, 1.0, 1e6));
  }
  busy_ = false;
}

}  // namespace zen::shell
