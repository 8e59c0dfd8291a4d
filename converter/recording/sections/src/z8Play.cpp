/*
 * Decodes camera settings from fixed byte offsets of a z8 record. Each getter reads rec_ afresh
 * and stores nothing, so they can be called in any order. A code outside its table comes back as
 * -1 or as a default, depending on the getter.
 */
#include "sections/z8Play.h"

// The result is 256 characters long whatever the text, so zero bytes stay in it.
std::string z8Play::GetComment() const {
  std::string s(256, '\0');
  for (std::size_t i = 0; i < 256; ++i) s[i] = static_cast<char>(rec_.U8(188 + i));
  return s;
}

int16_t z8Play::GetTriggerSelect() const {
  const uint8_t v = rec_.U8(147);
  return v <= 3 ? v : -1;
}

int32_t z8Play::GetShutterSpeed() const {
  static constexpr int32_t kSpeeds[] = {0,     100,   250,    500,    1000,   2000,  5000,
                                        10000, 20000, 50000, 100000, 200000, 333000};
  // Read as signed, so bytes from 0x80 up are negative and give -1.
  const int8_t code = static_cast<int8_t>(rec_.U8(511));
  return (code >= 0 && code <= 12) ? kSpeeds[code] : -1;
}

int16_t z8Play::GetLiveRotate() const {
  const uint8_t b = rec_.U8(584);
  // The lowest set bit wins: 3 gives 90, not 180.
  if (b & 1) return 90;
  if (b & 2) return 180;
  if (b & 4) return 270;
  return 0;
}

int16_t z8Play::GetLiveFlip() const {
  const uint8_t b = rec_.U8(584);
  return static_cast<int16_t>(((b >> 4) & 1) + (((b >> 5) & 1) << 1));
}

int16_t z8Play::GetWhiteBalance() const {
  const int8_t v = static_cast<int8_t>(rec_.U8(505));
  return (v >= 0 && v <= 4) ? v : -1;
}

uint16_t z8Play::PresetGain(int32_t preset, std::size_t colour) const {
  int32_t entry;
  switch (preset) {
    case 1: entry = 1; break;
    case 2: entry = 2; break;
    case 3: entry = 3; break;
    case 4: entry = 0; break;
    default: entry = 2; break;
  }
  const std::size_t at = 516 + 8 * static_cast<std::size_t>(entry) + colour;
  // An exponent of 3 and a mantissa of 10 give 80. The modulo keeps the shift below the 32-bit
  // width.
  return static_cast<uint16_t>(static_cast<uint32_t>(rec_.U8(at + 1)) << (rec_.U8(at) % 32));
}

int16_t z8Play::GetGain() const {
  switch (static_cast<int8_t>(rec_.U8(508))) {
    case 1: return 6;
    case 2: return 12;
    default: return 0;
  }
}

int16_t z8Play::GetEnhance() const {
  const int8_t c = static_cast<int8_t>(rec_.U8(507));
  return (c >= 0 && c <= 3) ? static_cast<int16_t>(2 * c) : -1;
}

int16_t z8Play::GetGamma() const {
  switch (static_cast<int8_t>(rec_.U8(506))) {
    case 1: return 2;
    case 2: return 4;
    default: return 0;
  }
}
