/*
 * Ties the frame slider and the time boxes to the master clock. Clock times arrive through
 * showTime and move the slider silently; slider changes come back through the onChange handlers,
 * which convert frames to seconds by the clock's step and set the clock's time or marks. The two
 * directions are kept from feeding each other by the notify argument and the clock's
 * slider-is-source flag.
 */
#include "zen/shell/control_bar.h"

#include <climits>
#include <cmath>

#include "zen/base/numerics.h"

namespace zen::shell {

std::string ControlTimeText(double t, int decimals) {
  return zen::formatFixed(t, 7, decimals) + "s";
}

// Quotients within 0.001 of a whole frame snap to it, the rest are cut toward zero: 2.9996 gives
// 3, 2.99 gives 2. The negated comparisons also catch NaN, which ends as INT_MIN.
int FramesForTime(float t, float step) {
  double p = static_cast<double>(t) * (1.0 / static_cast<double>(step));
  double r = std::nearbyint(p);
  double f = std::fabs(p - r) <= 1e-3 ? r : std::trunc(p);
  if (!(f > INT_MIN)) return INT_MIN;
  if (!(f < INT_MAX)) return INT_MAX;
  return static_cast<int>(f);
}

// The callbacks capture this, so the model must stay at its address and outlive any showTime call
// from the clock.
ControlBarModel::ControlBarModel(MasterClock& clock) : clock_(clock) {
  clock_.showTime = [this](float t) { showTime(t); };
  slider_.onChangeFrame = [this](int f) { onChangeFrame(f); };
  slider_.onChangeSubBeg = [this](int f) { onChangeSubBeg(f); };
  slider_.onChangeSubEnd = [this](int f) { onChangeSubEnd(f); };
}

float ControlBarModel::sliderTime() const {
  return static_cast<float>(static_cast<double>(slider_.current()) * clock_.step());
}

void ControlBarModel::showTime(float t) {
  double p = std::nearbyint(static_cast<double>(t) * (1.0 / static_cast<double>(clock_.step())));
  int frame = p >= INT_MAX ? INT_MAX : p <= INT_MIN ? INT_MIN : static_cast<int>(p);
  // Outside loop mode, leaving the marked sub-range ends playback, even when the clock's own range
  // goes on.
  if ((frame > slider_.subEnd() || frame < slider_.subBeg()) && !clock_.loopMode()) clock_.stopPlay();
  slider_.setCurrent(frame, false);
  // The time box follows every time pushed out, as the slider's own change
  // would write it: the master time's text.
  timeEdit_ = ControlTimeText(t);
}

int ControlBarModel::updateTimeRange() {
  int begin = FramesForTime(clock_.rangeStart(), clock_.step());
  int end = FramesForTime(clock_.rangeEnd(), clock_.step());
  // Has to be read before setRange overwrites the old limits. The marks follow the new range only
  // if they covered the whole old one; a selection set by the user stays.
  bool whole = slider_.subBeg() == slider_.beg() && slider_.subEnd() == slider_.end();
  slider_.setRange(begin, end);
  if (whole) {
    slider_.setSubRange(begin, end);
    inEdit_ = ControlTimeText(clock_.rangeStart(), 4);
    outEdit_ = ControlTimeText(clock_.rangeEnd(), 5);
    clock_.setOutMark(clock_.rangeEnd());
    clock_.setInMark(clock_.rangeStart());
  }
  samplingTime_ = 1000;
  return 0;
}

// Pressing play while the timer already runs turns looping on; from standstill it plays once. The
// timer state is read first because startPlay sets it.
void ControlBarModel::play(int direction) {
  bool running = clock_.timerOn();
  clock_.setLoopMode(running);
  if (running) loopImages_ = true;
  clock_.startPlay(direction);
}

void ControlBarModel::stop() {
  clock_.setLoopMode(false);
  loopImages_ = false;
  clock_.stopPlay();
}

// The slider is set silently and the handler called directly, since the slider's own notification
// is left out when the value has not changed. Thus the box and the clock's mark are rewritten each
// time.
void ControlBarModel::markIn() {
  slider_.setSubBeg(slider_.current(), false);
  onChangeSubBeg(slider_.subBeg());
}

void ControlBarModel::markOut() {
  slider_.setSubEnd(slider_.current(), false);
  onChangeSubEnd(slider_.subEnd());
}

void ControlBarModel::setSkipBox(bool on) {
  skipBox_ = on;
  clock_.setFrameSkipping(on);
}

void ControlBarModel::onChangeFrame(int f) {
  float t = static_cast<float>(static_cast<double>(f) * clock_.step());
  // While this flag is set, publish leaves out showTime, so the slider is not moved by its own
  // change; the time box is therefore written here.
  clock_.setSliderIsSource(true);
  clock_.setTime(t);
  clock_.setSliderIsSource(false);
  timeEdit_ = ControlTimeText(t);
}

void ControlBarModel::onChangeSubBeg(int f) {
  float t = static_cast<float>(static_cast<double>(f) * clock_.step());
  inEdit_ = ControlTimeText(t);
  clock_.setInMark(t);
}

void ControlBarModel::onChangeSubEnd(int f) {
  float t = static_cast<float>(static_cast<double>(f) * clock_.step());
  outEdit_ = ControlTimeText(t);
  clock_.setOutMark(t);
}

}  // namespace zen::shell
