/*
 * Turns the packed bytes of a frame into one 16-bit value per sample, for six storage layouts.
 * UnpackSamples first asks PackedBytes how much input the layout needs, and because that size is
 * rounded up to whole groups, its loops can read a full group even when the last one is only
 * partly used.
 */
#include "Unpack.h"

#include "pipeline/PixelRules.h"

// Rounds up to whole groups. In Groups10, 33 samples need two groups of 32, so 80 bytes; in
// Stream10, 5 samples need 10 bytes.
std::size_t PackedBytes(FrameLayout layout, std::size_t samples) {
  switch (layout) {
    case FrameLayout::Groups10: return (samples + 31) / 32 * 40;
    case FrameLayout::Bytes4:
    case FrameLayout::Stream8: return samples;
    case FrameLayout::Le16: return samples * 2;
    case FrameLayout::Stream10: return (samples + 3) / 4 * 5;
    case FrameLayout::Stream12: return (samples + 1) / 2 * 3;
  }
  return 0;
}

bool UnpackSamples(FrameLayout layout, const uint8_t* d, std::size_t length, std::size_t samples,
                   std::vector<uint16_t>& out) {
  if (length < PackedBytes(layout, samples)) return false;
  out.assign(samples, 0);
  switch (layout) {
    case FrameLayout::Groups10:
      for (std::size_t g = 0; g * 32 < samples; ++g) {
        const uint8_t* b = d + 40 * g;
        uint16_t px[32];
        // The five bytes of a set lie 8 apart, and so do its four samples: bytes 0, 8, 16, 24 and
        // 32 give samples 0, 8, 16 and 24.
        for (int k = 0; k < 8; ++k) {
          uint16_t s[4];
          pixel::Unpack10(b[k], b[8 + k], b[16 + k], b[24 + k], b[32 + k], s);
          for (int j = 0; j < 4; ++j) px[8 * j + k] = s[j];
        }
        // Drops the surplus of the last group.
        for (std::size_t k = 0; k < 32 && g * 32 + k < samples; ++k) out[g * 32 + k] = px[k];
      }
      break;
    case FrameLayout::Bytes4:
      for (std::size_t i = 0; i < samples; ++i) out[i] = pixel::Unpack8To10(d[i]);
      break;
    case FrameLayout::Stream8:
      for (std::size_t i = 0; i < samples; ++i) out[i] = d[i];
      break;
    case FrameLayout::Le16:
      for (std::size_t i = 0; i < samples; ++i) out[i] = uint16_t(d[2 * i] | d[2 * i + 1] << 8);
      break;
    case FrameLayout::Stream10:
      // Whole groups: PackedBytes rounds up to them.
      for (std::size_t g = 0; 4 * g < samples; ++g) {
        const uint8_t* b = d + 5 * g;
        uint16_t s[4];
        pixel::Unpack10(b[0], b[1], b[2], b[3], b[4], s);
        for (std::size_t k = 0; k < 4 && 4 * g + k < samples; ++k) out[4 * g + k] = s[k];
      }
      break;
    case FrameLayout::Stream12:
      for (std::size_t g = 0; 2 * g < samples; ++g) {
        const uint8_t* b = d + 3 * g;
        uint16_t s[2];
        pixel::Unpack12(b[0], b[1], b[2], s);
        for (std::size_t k = 0; k < 2 && 2 * g + k < samples; ++k) out[2 * g + k] = s[k];
      }
      break;
  }
  return true;
}
