/*
 * Counts 16-bit samples into 1024 luminance bins and turns one channel's counts into bar
 * rectangles. Both Set methods begin with Reset, which clears every channel and derives the scale
 * from the frame size. Bars divides by that scale later, so bar heights depend on the last frame
 * loaded. The caller sets the public channel, lower and upper before asking for bars; the counting
 * methods leave them as they are.
 */
#include "dialogs/HistogramModel.h"

#include <algorithm>
#include <cmath>

#include "kzvLib/Utility/kzvException.h"

namespace qxfc_dialogs {

void HistogramModel::Reset(int width, int height) {
  luminance_.fill(0);
  red_.fill(0);
  green_.fill(0);
  blue_.fill(0);
  // Widened to 64 bits before multiplying so large frames don't overflow; a negative side counts
  // as 0.
  pixelCount_ = int64_t(std::max(width, 0)) * std::max(height, 0);
  // Counts per pixel of bar height: 1920 x 1080 gives 2073600 / 10240 = 202. The minimum of 1
  // keeps the division in Bars valid for small or empty frames.
  scale_ = static_cast<int>(std::clamp<int64_t>(pixelCount_ / 10240, 1, INT32_MAX));
}

void HistogramModel::SetWindowedData(int width, int height, const uint16_t* values, std::size_t samples,
                                     uint16_t lo, uint16_t hi) {
  Reset(width, height);
  if (lo != 0 && lo > hi) throw Range<uint16_t>::illegal{};
  if (values == nullptr || width <= 0 || height <= 0) return;
  const int top = std::min<int>(hi, 1023);
  // Keeps bottom <= top, which std::clamp requires, even when lo is above 1023.
  const int bottom = std::min<int>(lo, top);
  for (int y = border; y <= height - border - 1; ++y) {
    for (int x = border; x <= width - border - 1; ++x) {
      const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
      if (i >= samples) return;  // rows past the plane's end hold nothing
      ++luminance_[static_cast<std::size_t>(std::clamp<int>(values[i], bottom, top))];
    }
  }
}

void HistogramModel::SetOffsetData(int width, int height, const uint16_t* values, std::size_t samples,
                                   int offset) {
  Reset(width, height);
  if (values == nullptr) return;
  const std::size_t n = std::min<std::size_t>(samples, static_cast<std::size_t>(pixelCount_));
  for (std::size_t i = 0; i < n; ++i) {
    // The sum wraps to 16 bits, so a negative one lands in the last bin: 10 with offset -20
    // becomes 65526 and counts at 1023.
    const uint16_t v = static_cast<uint16_t>(values[i] + offset);
    ++luminance_[std::min<std::size_t>(v, 1023)];
  }
}

std::vector<HistogramModel::Bar> HistogramModel::Bars(const DlgRect& plot, int& penWidth) const {
  std::vector<Bar> bars;
  penWidth = 1;
  const int32_t* counts = nullptr;
  std::size_t size = 0;
  switch (channel) {
    case 1: counts = luminance_.data(), size = luminance_.size(); break;
    case 2: counts = red_.data(), size = red_.size(); break;
    case 3: counts = green_.data(), size = green_.size(); break;
    case 4: counts = blue_.data(), size = blue_.size(); break;
    default: return bars;
  }
  const DlgRect inner = plot.Shrunk(1);
  const int hi = std::min<int>(upper, 1023);
  // At least one bar, so the division below never has a zero divisor.
  const int n = std::max(1, static_cast<int>(static_cast<int16_t>(hi - lower + 1)));
  const float step = static_cast<float>(double(inner.right - inner.left) / n);
  // Rounds a fractional step up so neighbouring bars leave no gap: 2.5 gives 3, while an exact 2
  // stays 2.
  penWidth = std::max(1, static_cast<int>(std::trunc(double(step) + 0.99999999)));
  bars.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Colour channels have 256 entries, so positions past 255 repeat the last one.
    const std::size_t at = std::min<std::size_t>(std::size_t(lower) + std::size_t(i), size - 1);
    const int x = static_cast<int>(std::trunc(double(i) * step)) + inner.left;
    // The integer division drops the remainder: 1000 counts at scale 202 stand 4 pixels high.
    const int y = static_cast<int>(std::trunc(double(inner.bottom) - double(counts[at] / scale_)));
    bars.push_back(Bar{x, std::max(y, inner.top), inner.bottom});
  }
  return bars;
}

}  // namespace qxfc_dialogs
