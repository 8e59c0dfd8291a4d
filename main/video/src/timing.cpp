/*
 * Converts between frames and times, maps slider positions to zoom factors and back, and steps
 * local playback. The conversions depend only on their arguments and constants; LocalPlayModel
 * holds state, which play, stop and setSpeed change and tick uses to choose the next frame.
 */
#include "zen/video/timing.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zen::video {

int ClampFrame(int64_t n, int first, int last) {
  if (last < first) return first;
  return static_cast<int>(std::clamp<int64_t>(n, first, last));
}

int64_t FrameForTime(float t, float period, int tzero, int syncOffset) {
  if (!(period > 0)) return tzero;
  double f = static_cast<double>(t) / static_cast<double>(period) + tzero + syncOffset;
  f = std::nearbyint(f);
  // Written as negations so that a NaN ends here too. Half the limit leaves callers room to add
  // offsets.
  if (!(f > -9e18)) return INT64_MIN / 2;
  if (!(f < 9e18)) return INT64_MAX / 2;
  return static_cast<int64_t>(f);
}

float TimeForFrame(int n, int tzero, float period) {
  return static_cast<float>((static_cast<double>(n) - tzero) * period);
}

// A rate of zero or less counts as unset: -1 with default 500 gives rate 500, tzero 0 and period
// 0.002.
RateSetup NormalizeRate(int rate, int tzero, int defaultFps) {
  if (rate <= 0) {
    rate = defaultFps > 0 ? defaultFps : 1000;
    tzero = 0;
  }
  return {rate, tzero, static_cast<float>(1.0 / rate)};
}

// Chosen so that the slider's middle gives 2000 * 0.05 = 100 percent.
double ZoomModel::exponent() {
  double mid = (kMax - kMin) / 2.0 + kMin;
  return std::log2(0.05) / std::log2(mid / kMax);
}

double ZoomModel::zoomForPosition(int position) {
  double p = std::clamp(position, kMin, kMax);
  double percent = std::max(1.0, 2000.0 * std::pow(p / kMax, exponent()));
  return percent / 100.0;
}

int ZoomModel::positionForZoom(double zoom) {
  double percent = std::clamp(zoom * 100.0, 1.0, 2000.0);
  double pos = std::nearbyint(kMax * std::pow(percent / 2000.0, 1.0 / exponent()));
  return static_cast<int>(std::clamp(pos, double(kMin), double(kMax)));
}

int ZoomModel::correctOffset(int controlSize, int scrollBarSize, int imageSize, double zoom, int offset) {
  if (!(zoom > 0)) return 0;
  double visible = controlSize - scrollBarSize;
  if (imageSize * zoom <= visible) return 0;
  if (offset < 0) offset = 0;
  // Pulls the view back to the image's end: size 1000, zoom 2 and 400 visible pixels show 200
  // image pixels, so offset 900 becomes 800.
  if ((offset + visible / zoom) > imageSize) offset = static_cast<int>(-std::trunc((visible - imageSize * zoom) / zoom));
  return std::max(offset, 0);
}

void LocalPlayModel::play(bool backward) {
  // Calling play while already playing switches looping on.
  if (running_) loop_ = true;
  backward_ = backward;
  running_ = true;
  wrapNext_ = false;
}

void LocalPlayModel::stop() {
  running_ = false;
  step_ = 1;
  loop_ = false;
  late_ = false;
  wrapNext_ = false;
}

void LocalPlayModel::setSpeed(int fps) {
  speed_ = fps <= 0 ? 1 : fps;
  interval_ = static_cast<int>(std::nearbyint(1000.0 / speed_));
  if (interval_ < 1) interval_ = 1;
}

int LocalPlayModel::tick(int current, int subBeg, int subEnd, int64_t elapsedMs) {
  if (!running_) return current;
  late_ = elapsedMs > interval_ / step_;
  if (wrapNext_) {
    // The mark was shown by the previous tick; looping goes on from the
    // other mark.
    wrapNext_ = false;
    return backward_ ? subEnd : subBeg;
  }
  // Widened so a step cannot overflow. Passing a mark stops on it: current 9, step 2 and end 10
  // give 10, and when looping the next tick returns the start.
  int64_t n = static_cast<int64_t>(current) + (backward_ ? -step_ : step_);
  if (!backward_ && n >= subEnd) {
    n = subEnd;
    if (loop_) wrapNext_ = true; else running_ = false;
  } else if (backward_ && n <= subBeg) {
    n = subBeg;
    if (loop_) wrapNext_ = true; else running_ = false;
  }
  return static_cast<int>(n);
}

}  // namespace zen::video
