#include "Unpack.h"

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
        for (int k = 0; k < 8; ++k) {
          px[k] = uint16_t(b[k] * 4 + (b[8 + k] >> 6));
          px[8 + k] = uint16_t((b[8 + k] & 0x3F) * 16 + (b[16 + k] >> 4));
          px[16 + k] = uint16_t((b[16 + k] & 0x0F) * 64 + (b[24 + k] >> 2));
          px[24 + k] = uint16_t((b[24 + k] & 0x03) * 256 + b[32 + k]);
        }
        for (std::size_t k = 0; k < 32 && g * 32 + k < samples; ++k) out[g * 32 + k] = px[k];
      }
      break;
    case FrameLayout::Bytes4:
      for (std::size_t i = 0; i < samples; ++i) out[i] = uint16_t(d[i] * 4);
      break;
    case FrameLayout::Stream8:
      for (std::size_t i = 0; i < samples; ++i) out[i] = d[i];
      break;
    case FrameLayout::Le16:
      for (std::size_t i = 0; i < samples; ++i) out[i] = uint16_t(d[2 * i] | d[2 * i + 1] << 8);
      break;
    case FrameLayout::Stream10:
      for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t g = i / 4, k = i % 4;
        const uint8_t* b = d + 5 * g + k;
        // The big-endian word at the sample's byte, shifted by 6, 4, 2, 0.
        const unsigned w = unsigned(b[0]) << 8 | b[1];
        out[i] = uint16_t((w >> (6 - 2 * k)) & 0x3FF);
      }
      break;
    case FrameLayout::Stream12:
      for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t g = i / 2, k = i % 2;
        const uint8_t* b = d + 3 * g + k;
        const unsigned w = unsigned(b[0]) << 8 | b[1];
        out[i] = uint16_t((w >> (k == 0 ? 4 : 0)) & 0xFFF);
      }
      break;
  }
  return true;
}
