// Bayer (.BAY) development: white balance through per-colour tables, then
// interpolation of the missing colours from the balanced mosaic.
#include <algorithm>

#include "zen/video/frame_source.h"

namespace zen::video {

BayerMeans MeasureBayer(const uint8_t* m) {
  // Blocks of 4 bytes: green, red (top row), blue, green (bottom row).
  uint64_t r = 0, g = 0, b = 0;
  for (size_t i = 0; i < kBayerBytes; i += 4) {
    g += m[i] + m[i + 3];
    r += m[i + 1];
    b += m[i + 2];
  }
  constexpr uint64_t quarter = kBayerBytes / 4;
  return {static_cast<int>(r / quarter), static_cast<int>(g / (2 * quarter)), static_cast<int>(b / quarter)};
}

std::array<uint8_t, 256> BayerTable(int level, int maxLevel) {
  std::array<uint8_t, 256> t{};
  int64_t l = std::max(level, 1);
  int64_t m = std::max(maxLevel, 1);
  for (int64_t i = 0; i < 256; ++i) {
    int64_t q = i * m / l, r = i * m % l;
    if (2 * r > l || (2 * r == l && (q & 1))) ++q;  // halves to even
    t[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min<int64_t>(255, q));
  }
  return t;
}

bool BayerModeLevels(int mode, const BayerMeans& means, int levels[3]) {
  switch (mode) {
    case 1: levels[0] = 222; levels[1] = 127; levels[2] = 80; return true;
    case 2: levels[0] = 180; levels[1] = 141; levels[2] = 95; return true;
    case 3: levels[0] = 191; levels[1] = 220; levels[2] = 112; return true;
    case 4: levels[0] = means.red; levels[1] = means.green; levels[2] = means.blue; return true;
    case 5: levels[0] = levels[1] = levels[2] = 255; return true;
    default: return false;
  }
}

}  // namespace zen::video
