/*
 * Decodes fixed-offset DSP records into gains and nine-value RGB matrices. The constructors copy
 * the payload into rec_, and the getters read from that copy or from mat_, which FromPlay fills
 * from the bytes of a play record starting at 1672.
 */
#include "sections/Dsp.h"

#include <algorithm>

#include "zen/base/byteorder.h"

QxDsp::QxDsp() { rec_ = SectionRecord(kRecordSize, nullptr, 0); }

QxDsp::QxDsp(const uint8_t* p, std::size_t n) {
  rec_ = SectionRecord(kRecordSize, p, std::min<std::size_t>(n, 80));
  // Bytes past 80 belong to the record when word 60 is 1; with another value there they stay out
  // of rec_.
  if (rec_.U16(60) == 1 && p && n > 80) rec_.CopyIn(80, p + 80, std::min(n, kRecordSize) - 80);
  // Short means: fewer bytes than this layout needs.
  const std::size_t needed = rec_.U16(60) == 1 ? kRecordSize : 80;
  rec_.SetPayloadLength(!p ? 0 : n >= needed ? kRecordSize : n);
}

// The gain is 2 to the exponent times the halved mantissa: exponent 3 and mantissa 65 give 8 * 32
// = 256. The remainder by 32 keeps the shift within the width of unsigned.
uint16_t QxDsp::Gain(int32_t i, int channel) const {
  if (i < 0 || i > 3) return 0;
  const std::size_t entry = 152 + 28 * std::size_t(i);
  const unsigned exponent = rec_.U8(entry + 14 + 2 * channel) % 32u;
  const unsigned mantissa = rec_.U8(entry + 20 + 2 * channel);
  return uint16_t((1u << exponent) * (mantissa >> 1));
}

VqDsp::VqDsp() : mat_(20, nullptr, 0) { rec_ = SectionRecord(80, nullptr, 0); }

VqDsp::VqDsp(const uint8_t* p, std::size_t n) : mat_(20, nullptr, 0) {
  rec_ = SectionRecord(80, p, n);
}

VqDsp VqDsp::FromPlay(const uint8_t* play, std::size_t n) {
  VqDsp d;
  if (play && n > 1672) d.mat_ = SectionRecord(20, play + 1672, n - 1672);
  // Of this form only the matrix record counts for IsShort().
  d.rec_.SetPayloadLength(d.mat_.IsShort() ? 0 : 80);
  return d;
}

static void ReadNine(const SectionRecord& r, std::size_t off, int32_t out[9]) {
  for (int k = 0; k < 9; ++k) out[k] = r.S16(off + 2 * std::size_t(k));
}

bool VqDsp::GetRgbMatrix(int32_t out[9]) const {
  ReadNine(rec_, 62, out);
  return true;
}

bool VqDsp::GetRgbMatrix2(int32_t out[9]) const {
  ReadNine(mat_, 2, out);
  return true;
}
