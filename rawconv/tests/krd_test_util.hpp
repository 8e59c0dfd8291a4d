// Helpers shared by the library's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "krd.h"

namespace krdtest {

inline const int32_t kDevices[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};

// One context with `slots` handles for the life of a test.
struct Session {
  int32_t ctx;
  explicit Session(int32_t slots = 4) : ctx(krd_init(slots, kDevices, 0)) {}
  ~Session() {
    while (!KRD_FAILED(krd_term(ctx))) {
    }
  }
  int32_t Open(int32_t key) { return sdp_open(ctx, key); }
};

// A frame mosaicked by the handle's phase from per-channel functions of (x, y).
template <class F>
std::vector<int16_t> Mosaic(int32_t w, int32_t h, int32_t code, F&& rgb) {
  const int32_t px = (code == 3 || code == 4) ? 1 : 0, py = (code == 2 || code == 4) ? 1 : 0;
  std::vector<int16_t> f(std::size_t(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool rowR = ((y - py) & 1) == 0, colR = ((x - px) & 1) == 0;
      const int ch = rowR && colR ? 0 : (!rowR && !colR ? 2 : 1);
      f[std::size_t(y) * w + x] = int16_t(rgb(x, y, ch));
    }
  return f;
}

inline std::vector<uint8_t> Dib(int32_t h, const std::vector<int16_t>& frame, int32_t* result = nullptr) {
  const int32_t w = sdp_get_brect_w(h), hh = sdp_get_brect_h(h);
  std::vector<uint8_t> out(std::size_t((w * 3 + 3) & ~3) * hh, 0xA5);
  krd_bitmapinfoheader bih{};
  bih.biSize = 40;
  bih.biWidth = w;
  bih.biHeight = hh;
  const int32_t r = sdp_sd2dib(h, frame.data(), &bih, out.data());
  if (result) *result = r;
  return out;
}

}  // namespace krdtest
