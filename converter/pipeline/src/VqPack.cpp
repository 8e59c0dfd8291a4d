/*
 * Builds packed Vq frames from a picture, the reverse of unpacking. PackVq() lets ToStream() put
 * the samples in the order of the head, using the Place() mappings of the C5281 classes, and
 * PackStream() then squeezes them to 8, 10 or 12 bits. Inverse8() stands apart and finds the byte
 * whose table entry lies nearest to a value.
 */
#include "pipeline/VqPack.h"

#include <cstdlib>

#include "pipeline/C5281VqFc.h"

namespace vqpack {

std::vector<uint8_t> PackStream(int bits, const std::vector<uint16_t>& s) {
  std::vector<uint8_t> out(C5281VqFc::PackedBytes(bits, s.size()), 0);
  if (bits == 8) {
    for (size_t k = 0; k < s.size(); ++k) out[k] = uint8_t(s[k]);
  } else if (bits == 10) {
    // A last group of fewer than four samples is not written. Samples 0x3FF, 0, 0, 0 give FF C0 00
    // 00 00.
    for (size_t k = 0; k + 4 <= s.size(); k += 4) {
      uint8_t* b = out.data() + k / 4 * 5;
      const uint16_t a0 = s[k] & 0x3FF, a1 = s[k + 1] & 0x3FF, a2 = s[k + 2] & 0x3FF, a3 = s[k + 3] & 0x3FF;
      b[0] = uint8_t(a0 >> 2);
      b[1] = uint8_t(((a0 & 3) << 6) | (a1 >> 4));
      b[2] = uint8_t(((a1 & 0xF) << 4) | (a2 >> 6));
      b[3] = uint8_t(((a2 & 0x3F) << 2) | (a3 >> 8));
      b[4] = uint8_t(a3);
    }
  } else if (bits == 12) {
    for (size_t k = 0; k + 2 <= s.size(); k += 2) {
      uint8_t* b = out.data() + k / 2 * 3;
      const uint16_t a0 = s[k] & 0xFFF, a1 = s[k + 1] & 0xFFF;
      // 0xABC and 0x123 give AB C1 23.
      b[0] = uint8_t(a0 >> 4);
      b[1] = uint8_t(((a0 & 0xF) << 4) | (a1 >> 8));
      b[2] = uint8_t(a1);
    }
  }
  return out;
}

bool ToStream(int head, int w, int h, uint16_t readout, const std::vector<uint16_t>& pic,
              std::vector<uint16_t>& stream) {
  const size_t n = size_t(w) * h;
  if (w <= 0 || h <= 0 || pic.size() != n) return false;
  stream.assign(n, 0);
  if (head == 1) {
    stream = pic;
    return true;
  }
  if (w % 4 != 0 || h % 16 != 0) return false;
  if (head == 0) {
    C5281Vq4Fc placer(10, uint16_t(w), uint16_t(h), 10, 0);
    for (size_t k = 0; k < n; ++k) stream[k] = pic[placer.Place(k)];
    return true;
  }
  if (head == 2) {
    for (size_t k = 0; k < n; ++k) {
      uint32_t idx = 0;
      // Failing here leaves stream partly filled, so a caller must drop it on false.
      if (!C5281Vq2D7T2Fc::Place(readout, w, h, k, idx) || idx >= n) return false;
      stream[k] = pic[idx];
    }
    return true;
  }
  return false;
}

bool PackVq(int head, int bits, int w, int h, uint16_t readout, const std::vector<uint16_t>& pic,
            std::vector<uint8_t>& out) {
  std::vector<uint16_t> stream;
  if (!ToStream(head, w, h, readout, pic, stream)) return false;
  out = PackStream(bits, stream);
  return true;
}

// The strict comparison keeps the lowest byte on a tie: with entries 0, 4, 8 and v = 6 the result
// is 1. An empty table gives 0.
uint8_t Inverse8(const std::vector<uint16_t>& lut, uint16_t v) {
  int best = 0, bestErr = 1 << 30;
  for (int b = 0; b < 256 && b < int(lut.size()); ++b) {
    const int e = std::abs(int(lut[b]) - int(v));
    if (e < bestErr) {
      bestErr = e;
      best = b;
    }
  }
  return uint8_t(best);
}

}  // namespace vqpack
