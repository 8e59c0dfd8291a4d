/*
 * Decodes and edits play-condition records: a set of block entries plus settings for the whole
 * record. Values are read from the record bytes at each call and nothing is cached, so an edit
 * shows in the next read. Block access goes through index checks that give a fallback or ignore
 * the write. A block with begin 0 and end -1 is empty, and index -1 addresses the play blocks
 * together. QxPlay and T3Play share this layout but interpret trigger and shutter differently.
 */
#include "sections/QxPlay.h"

#include <algorithm>
#include <limits>

// Multiplies by ten for each step the exponent lies below 9: mantissa 5 with exponent 6 gives
// 5000. From 9 upwards the mantissa is returned as it is, with no division.
int64_t ScaledToNanoseconds(int32_t mantissa, int32_t exponent) {
  if (exponent >= 9) return mantissa;
  int64_t scale = 1;
  for (int32_t i = exponent; i < 9; ++i) scale *= 10;
  return static_cast<int64_t>(mantissa) * scale;
}

// The upper 12 bits are the mantissa and the lower 4 the exponent, so 0x0056 gives 5000. The mask
// removes the sign bits that the shift brings in when the top bit is set.
int64_t CodedTimeToNanoseconds(uint16_t coded) {
  const int16_t v = static_cast<int16_t>(coded);
  return ScaledToNanoseconds((v >> 4) & 0xFFF, v & 0xF);
}

namespace {
// Byte offsets within one block entry. PlayTexts.cpp uses the same offsets as plain numbers, so a
// change here has to be made there too.
constexpr std::size_t kInUse = 2, kRecStart = 4, kRecEnd = 8, kBegin = 12, kEnd = 16,
                      kPhase = 28, kEvents = 30, kStartTime = 32;

// Default white-balance preset words, for words stored as all zero.
struct PresetDefault {
  std::size_t offset;
  uint8_t bytes[4];
};
constexpr PresetDefault kPresetDefaults[] = {
    {1600, {0x01, 0x8D, 0x00, 0xDD}},
    {1604, {0x01, 0xA8, 0x00, 0xB4}},
    {1608, {0x01, 0xB7, 0x00, 0x9D}},
};

// Mantissa shifted left by the exponent: 100 with exponent 3 gives 800. The remainder keeps the
// shift below 32, as a larger one is undefined, and only the low 16 bits of the result survive.
uint16_t ExpGain(uint8_t exponent, uint8_t mantissa) {
  return static_cast<uint16_t>(static_cast<uint32_t>(mantissa) << (exponent % 32));
}
}  // namespace

QxLayoutPlay::QxLayoutPlay(std::size_t recordSize, const uint8_t* p, std::size_t n)
    : rec_(recordSize, p, n) {
  // Filling the zero words once on loading lets PresetGain read them without a special case. A
  // word with any bit set is kept, and preset 4 at 1596 has no default.
  for (const auto& d : kPresetDefaults) {
    if (rec_.U32(d.offset) == 0) rec_.CopyIn(d.offset, d.bytes, 4);
  }
}

int32_t QxLayoutPlay::Field(int32_t block, std::size_t off, int32_t fallback) const {
  if (!ValidIndex(block)) return fallback;
  return static_cast<int32_t>(rec_.U32(Entry(block) + off));
}

void QxLayoutPlay::SetField(int32_t block, std::size_t off, int32_t value) {
  if (!ValidIndex(block)) return;
  rec_.SetU32(Entry(block) + off, static_cast<uint32_t>(value));
}

// An index out of range also counts as empty, because the fallbacks are the same two values that
// mark an empty block.
bool QxLayoutPlay::IsBlockEmpty(int32_t block) const {
  return Field(block, kBegin, 0) == 0 && Field(block, kEnd, -1) == -1;
}

void QxLayoutPlay::EmptyBlock(int32_t block) {
  SetField(block, kBegin, 0);
  SetField(block, kEnd, -1);
}

uint16_t QxLayoutPlay::GetBlockPhase(int32_t block) const {
  return ValidIndex(block) ? rec_.U16(Entry(block) + kPhase) : 0;
}
uint16_t QxLayoutPlay::GetEventFlags(int32_t block) const {
  return ValidIndex(block) ? rec_.U16(Entry(block) + kEvents) : 0;
}
PlayTimeStamp QxLayoutPlay::GetBlockStartTime(int32_t block) const {
  return ValidIndex(block) ? PlayTimeStamp::Read(rec_, Entry(block) + kStartTime)
                           : PlayTimeStamp{};
}

// A stored 0 is read as one block, and larger values are capped at kMaxBlocks so that loops stay
// within the entries.
int16_t QxLayoutPlay::GetNumBlocks() const {
  const uint16_t v = rec_.U16(184);
  return v == 0 ? 1 : static_cast<int16_t>(std::min<uint16_t>(v, kMaxBlocks));
}
int16_t QxLayoutPlay::GetNumPlayBlocks() const {
  const uint16_t v = rec_.U16(186);
  return v == 0 ? 1 : static_cast<int16_t>(std::min<uint16_t>(v, kMaxBlocks));
}

// Finds the first unbroken run of filled blocks; blocks after a gap are left out. If all are empty
// the result is 0 to 0, the same as when only block 0 is filled.
Range<int16_t> QxLayoutPlay::GetValidBlockRange() const {
  const int16_t count = WalkCount();
  int16_t first = 0, last = 0;
  int16_t i = 0;
  while (i < count && IsBlockEmpty(i)) ++i;
  if (i < count) {
    first = last = i;
    for (int16_t j = i + 1; j < count && !IsBlockEmpty(j); ++j) last = j;
  }
  return Range<int16_t>(first, last);
}

// Both ends are included, so 10 to 19 counts 10 frames; an empty block adds -1 - 0 + 1 = 0.
int32_t QxLayoutPlay::GetTotalFrames() const {
  int32_t total = 0;
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i)
    total += GetBlockEnd(i) - GetBlockBegin(i) + 1;
  return total;
}

// The result is always 256 characters long, with any zero bytes kept in it.
std::string QxLayoutPlay::GetComment() const {
  std::string s(256, '\0');
  for (std::size_t i = 0; i < 256; ++i) s[i] = static_cast<char>(rec_.U8(1296 + i));
  return s;
}

int32_t QxLayoutPlay::GetBlockBegin(int32_t block) const {
  if (block == -1) {
    bool any = false;
    int32_t best = 0;
    for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
      if (IsBlockEmpty(i)) continue;
      const int32_t v = Field(i, kBegin, 0);
      // The first filled block is taken as it is; comparing with the starting 0 would hide a
      // smallest begin above 0.
      best = any ? std::min(best, v) : v;
      any = true;
    }
    return any ? best : 0;
  }
  return Field(block, kBegin, 0);
}

// For -1 this is the largest end of the filled blocks. With none filled it gives -1, which
// together with a begin of 0 forms an empty range.
int32_t QxLayoutPlay::GetBlockEnd(int32_t block) const {
  if (block == -1) {
    bool any = false;
    int32_t best = -1;
    for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
      if (IsBlockEmpty(i)) continue;
      const int32_t v = Field(i, kEnd, -1);
      best = any ? std::max(best, v) : v;
      any = true;
    }
    return any ? best : -1;
  }
  return Field(block, kEnd, -1);
}

// With -1 the value trims: for blocks 0..99 and 200..299, 250 empties the first and makes the
// second 250..299. A block that already begins later is left alone.
void QxLayoutPlay::SetBlockBegin(int32_t block, int32_t value) {
  if (block == -1) {
    for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
      if (IsBlockEmpty(i)) continue;
      if (value > Field(i, kEnd, -1)) EmptyBlock(i);
      else if (value >= Field(i, kBegin, 0)) SetField(i, kBegin, value);
    }
    return;
  }
  if (!ValidIndex(block)) return;
  // Choosing a begin in one block drops the blocks before it, so playing starts there. The value
  // is stored without comparing it with the block's end.
  for (int32_t i = 0; i < block; ++i) EmptyBlock(i);
  SetField(block, kBegin, value);
}

// Mirror of SetBlockBegin: with the same blocks, 250 leaves the first as it is and cuts the second
// to 200..250. For a single block the ones after it are emptied.
void QxLayoutPlay::SetBlockEnd(int32_t block, int32_t value) {
  if (block == -1) {
    for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
      if (IsBlockEmpty(i)) continue;
      if (value < Field(i, kBegin, 0)) EmptyBlock(i);
      else if (value <= Field(i, kEnd, -1)) SetField(i, kEnd, value);
    }
    return;
  }
  if (!ValidIndex(block)) return;
  for (int32_t i = block + 1; i < WalkCount(); ++i) EmptyBlock(i);
  SetField(block, kEnd, value);
}

int32_t QxLayoutPlay::GetRecordStart(int32_t block) const { return Field(block, kRecStart, 0); }
int32_t QxLayoutPlay::GetRecordEnd(int32_t block) const { return Field(block, kRecEnd, -1); }
void QxLayoutPlay::SetRecordStart(int32_t block, int32_t value) {
  SetField(block, kRecStart, value);
}
void QxLayoutPlay::SetRecordEnd(int32_t block, int32_t value) { SetField(block, kRecEnd, value); }

// Looks at each entry up to kMaxBlocks, whatever block count the record states.
int16_t QxLayoutPlay::GetUsedBlockCount() const {
  int16_t n = 0;
  for (int32_t i = 0; i < kMaxBlocks; ++i)
    if (rec_.U16(Entry(i) + kInUse) != 0) ++n;
  return n;
}

int32_t QxLayoutPlay::GetShutterCode() const {
  if (IsIISupported()) return -11;
  const int16_t code = rec_.S16(1590);
  if (code == 0) return 0;
  if (code >= 1 && code <= 8) return -2;
  return -11;
}

int16_t QxLayoutPlay::GetWhiteBalance() const {
  const int16_t v = rec_.S16(1576);
  return (v >= 0 && v <= 4) ? v : -1;
}

// Each preset holds two byte pairs, red first and blue two bytes later. An unknown preset number
// falls back to the values of preset 2.
uint16_t QxLayoutPlay::PresetGain(int32_t preset, bool blue) const {
  std::size_t off;
  switch (preset) {
    case 1: off = 1600; break;
    case 2: off = 1604; break;
    case 3: off = 1608; break;
    case 4: off = 1596; break;
    default: off = 1604; break;
  }
  const std::size_t at = off + (blue ? 2 : 0);
  return ExpGain(rec_.U8(at), rec_.U8(at + 1));
}
uint16_t QxLayoutPlay::GetWBPresetR(int32_t preset) const { return PresetGain(preset, false); }
uint16_t QxLayoutPlay::GetWBPresetB(int32_t preset) const { return PresetGain(preset, true); }

namespace {
int16_t Lookup(int16_t code, std::initializer_list<int16_t> table, int16_t other) {
  if (code < 0 || static_cast<std::size_t>(code) >= table.size()) return other;
  return *(table.begin() + code);
}
}  // namespace

int16_t QxLayoutPlay::GetGain() const { return Lookup(rec_.S16(1582), {0, 6, 12}, -1); }
int16_t QxLayoutPlay::GetEnhance() const { return Lookup(rec_.S16(1580), {0, 4, 6}, -1); }
int16_t QxLayoutPlay::GetGamma() const { return Lookup(rec_.S16(1578), {0, 2, 4}, -1); }
int16_t QxLayoutPlay::GetKnee() const {
  const int16_t v = rec_.S16(1586);
  return v == -1 ? -1 : (v == 0 ? 0 : 1);
}
// A code outside the table is returned unchanged: 3 gives 75, but 7 stays 7.
int16_t QxLayoutPlay::GetChroma() const {
  const int16_t code = rec_.S16(1584);
  return Lookup(code, {0, 25, 50, 75, 100, 150, 200}, code);
}

int64_t QxLayoutPlay::GetIIGate() const {
  if (!IsIISupported()) return -1;
  const int16_t code = rec_.S16(1630);
  static constexpr int64_t kGates[] = {20, 100, 1000, 10000, 100000, 1000000};
  // Codes 0 to 5 pick a fixed gate in nanoseconds; with other codes the time is taken from the
  // coded word at 1640.
  if (code >= 0 && code <= 5) return kGates[code];
  return CodedTimeToNanoseconds(rec_.U16(1640));
}

int64_t QxLayoutPlay::GetIIExposureInterval() const {
  if (!IsIISupported()) return -1;
  return CodedTimeToNanoseconds(rec_.U16(194));
}

int16_t QxLayoutPlay::GetIIGain() const {
  const int16_t code = rec_.S16(1642);
  // Codes 0 to 10 stand for steps of ten, so 4 gives 40; otherwise the word at 1644 is the gain
  // itself.
  if (code >= 0 && code <= 10) return static_cast<int16_t>(code * 10);
  return static_cast<int16_t>(rec_.U16(1644));
}

int16_t QxLayoutPlay::PlainTriggerSelect() const {
  // The top bit is masked off because the two classes judge it differently: 0x8003 gives 3 here.
  const int16_t low = GetTriggerWord() & 0x7FFF;
  return low <= 4 ? low : -1;
}

// ---- Qx

int16_t QxPlay::GetTriggerSelect() const {
  // The top bit leads to 4 only with several blocks; in T3Play it does so only without them.
  if (IsMultiBlock() && (GetTriggerWord() & 0x8000)) return 4;
  return PlainTriggerSelect();
}

// The order decides: trigger select 4 wins over the block layout, and event flags count only for
// single-block recordings. Entry 0 is not searched for events.
int16_t QxPlay::GetRecMethod() const {
  if (GetTriggerSelect() == 4) return 2;
  if (IsMultiBlock()) return (GetModeFlags() & 2u) ? 4 : 3;
  for (int32_t i = 1; i < kMaxBlocks; ++i)
    if (GetEventFlags(i) & 1u) return 1;
  return 0;
}

int32_t QxPlay::GetShutterSpeed() const {
  if (IsIISupported()) return -9999;
  const int16_t code = rec_.S16(1590);
  static constexpr int32_t kSpeeds[] = {0, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000};
  if (code >= 0 && code <= 8) return kSpeeds[code];
  if (code == -9999) return -9999;
  // FrameText takes -1 as the sign to use the stored numerator and denominator.
  return -1;
}

std::string QxPlay::BlockOffsetRangeText2(const BaseGen* gen, const BaseFsz* fsz,
                                          uint32_t frameRate, uint8_t rateUnit,
                                          uint16_t blockMode, uint16_t exposureFlag,
                                          int32_t) const {
  return BlockOffsetRangeText(gen, fsz, frameRate, rateUnit, blockMode, exposureFlag);
}

// ---- T3

int16_t T3Play::GetTriggerSelect() const {
  if (!IsMultiBlock() && (GetTriggerWord() & 0x8000)) return 4;
  return PlainTriggerSelect();
}

int32_t T3Play::GetShutterSpeed() const {
  // With II the stored code is replaced by -9999, which misses both tables and is returned below.
  const int16_t code = IsIISupported() ? int16_t(-9999) : rec_.S16(1590);
  static constexpr int32_t kVqe3[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
  static constexpr int32_t kOther[] = {0, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000};
  if (code >= 0 && code <= 8) return IsVqe3() ? kVqe3[code] : kOther[code];
  if (code == -9999) return -9999;
  return -1;
}

int32_t T3Play::GetShutterNumerator() const {
  // Vqe3 records keep a 32-bit numerator at another offset; the others use the signed 16-bit
  // field.
  if (IsVqe3()) return static_cast<int32_t>(rec_.U32(1648));
  return rec_.S16(1626);
}
