/*
 * Reads and edits a recording's settings straight in the bytes of rec_, with no decoded copy, so a
 * setter is visible to the next getter. Blocks have record, block and play ranges with inclusive
 * ends, where 0 to -1 means empty. Block -1 stands for all play blocks in the range getters and in
 * the setters that go through SetBegin and SetEnd. Many setting getters turn a stored code into a
 * value and give -1 for a code they do not know.
 */
#include "sections/VqPlay.h"

#include <algorithm>
#include <limits>

#include "zen/base/byteorder.h"

int16_t VqPlay::GetNumBlocks() const {
  const uint8_t v = rec_.U8(168);
  // A stored 0 counts as one block, and the cap keeps loops over the blocks within the entries.
  return v == 0 ? 1 : std::min<int16_t>(v, kMaxBlocks);
}
int16_t VqPlay::GetNumPlayBlocks() const {
  const uint8_t v = rec_.U8(169);
  return v == 0 ? 1 : std::min<int16_t>(v, kMaxBlocks);
}

int32_t VqPlay::First(int32_t block, RangeKind k) const {
  // k doubles as the byte offset of the range inside the entry; the last frame follows four bytes
  // later.
  return ValidIndex(block) ? static_cast<int32_t>(rec_.U32(Entry(block) + k)) : 0;
}
int32_t VqPlay::Last(int32_t block, RangeKind k) const {
  // Together with the 0 from First, this makes a bad index look like an empty range.
  return ValidIndex(block) ? static_cast<int32_t>(rec_.U32(Entry(block) + k + 4)) : -1;
}
void VqPlay::SetFirst(int32_t block, RangeKind k, int32_t v) {
  if (ValidIndex(block)) rec_.SetU32(Entry(block) + k, static_cast<uint32_t>(v));
}
void VqPlay::SetLast(int32_t block, RangeKind k, int32_t v) {
  if (ValidIndex(block)) rec_.SetU32(Entry(block) + k + 4, static_cast<uint32_t>(v));
}
bool VqPlay::RangeEmpty(int32_t block, RangeKind k) const {
  // Tests for the exact pair 0 and -1; another inverted pair such as 5 to 4 does not count as
  // empty.
  return First(block, k) == 0 && Last(block, k) == -1;
}
void VqPlay::EmptyRange(int32_t block, RangeKind k) {
  SetFirst(block, k, 0);
  SetLast(block, k, -1);
}

// Empty blocks take part with their first frame of 0, so with one empty block and one from 100 to
// 200 the result is 0, where MinFirstNonEmpty gives 100.
int32_t VqPlay::MinFirstAll(RangeKind k) const {
  int32_t best = std::numeric_limits<int32_t>::max();
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) best = std::min(best, First(i, k));
  return best == std::numeric_limits<int32_t>::max() ? 0 : best;
}
int32_t VqPlay::MinFirstNonEmpty(RangeKind k) const {
  // A separate flag is needed because frame numbers may be negative, so no start value of best
  // could mark "none yet".
  bool any = false;
  int32_t best = 0;
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
    if (RangeEmpty(i, k)) continue;
    best = any ? std::min(best, First(i, k)) : First(i, k);
    any = true;
  }
  return any ? best : 0;
}
int32_t VqPlay::MaxLastNonEmpty(RangeKind k) const {
  bool any = false;
  int32_t best = -1;
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
    if (RangeEmpty(i, k)) continue;
    best = any ? std::max(best, Last(i, k)) : Last(i, k);
    any = true;
  }
  return any ? best : -1;
}

int32_t VqPlay::GetBlockBegin(int32_t b) const {
  return b == -1 ? MinFirstNonEmpty(kBlockRange) : First(b, kBlockRange);
}
int32_t VqPlay::GetBlockEnd(int32_t b) const {
  return b == -1 ? MaxLastNonEmpty(kBlockRange) : Last(b, kBlockRange);
}
int32_t VqPlay::GetRecordStart(int32_t b) const {
  return b == -1 ? MinFirstAll(kRecordRange) : First(b, kRecordRange);
}
int32_t VqPlay::GetRecordEnd(int32_t b) const {
  return b == -1 ? MaxLastNonEmpty(kRecordRange) : Last(b, kRecordRange);
}
int32_t VqPlay::GetPlayBegin(int32_t b) const {
  return b == -1 ? MinFirstAll(kPlayRange) : First(b, kPlayRange);
}
int32_t VqPlay::GetPlayEnd(int32_t b) const {
  return b == -1 ? MaxLastNonEmpty(kPlayRange) : Last(b, kPlayRange);
}

// For block -1 this trims and never extends: with ranges -100 to -1 and 0 to 50, a value of 10
// empties the first and makes the second 10 to 50. Ranges that start after the value stay as they
// are.
void VqPlay::SetBegin(int32_t block, RangeKind k, int32_t value) {
  if (block == -1) {
    for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
      if (RangeEmpty(i, k)) continue;
      if (value > Last(i, k)) EmptyRange(i, k);
      else if (value >= First(i, k)) SetFirst(i, k, value);
    }
    return;
  }
  if (!ValidIndex(block)) return;
  // A begin in one block means nothing before it is kept, so the earlier blocks are emptied. The
  // value is not compared with the block's last frame.
  for (int32_t i = 0; i < block; ++i) EmptyRange(i, k);
  SetFirst(block, k, value);
}

// Mirror of SetBegin: with ranges -100 to -1 and 0 to 50, a value of -20 gives -100 to -20 and
// empties the second. For a single block, the later play blocks are emptied instead.
void VqPlay::SetEnd(int32_t block, RangeKind k, int32_t value) {
  if (block == -1) {
    for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
      if (RangeEmpty(i, k)) continue;
      if (value < First(i, k)) EmptyRange(i, k);
      else if (value <= Last(i, k)) SetLast(i, k, value);
    }
    return;
  }
  if (!ValidIndex(block)) return;
  for (int32_t i = block + 1; i < GetNumPlayBlocks(); ++i) EmptyRange(i, k);
  SetLast(block, k, value);
}

void VqPlay::SetBlockBegin(int32_t b, int32_t v) { SetBegin(b, kBlockRange, v); }
void VqPlay::SetBlockEnd(int32_t b, int32_t v) { SetEnd(b, kBlockRange, v); }
void VqPlay::SetPlayBegin(int32_t b, int32_t v) { SetBegin(b, kPlayRange, v); }
void VqPlay::SetPlayEnd(int32_t b, int32_t v) { SetEnd(b, kPlayRange, v); }
// The record range is set in the given block alone; unlike the block and play setters, this does
// not trim or empty others.
void VqPlay::SetRecordStart(int32_t b, int32_t v) { SetFirst(b, kRecordRange, v); }
void VqPlay::SetRecordEnd(int32_t b, int32_t v) { SetLast(b, kRecordRange, v); }

// Finds the first unbroken run of blocks with a play range: empty, used, used, empty, used gives 1
// to 2. With no used block the result is 0 to 0, the same as when block 0 alone is used.
Range<int16_t> VqPlay::GetValidBlockRange() const {
  const int16_t count = GetNumPlayBlocks();
  int16_t i = 0;
  while (i < count && RangeEmpty(i, kPlayRange)) ++i;
  if (i >= count) return Range<int16_t>(0, 0);
  int16_t last = i;
  for (int16_t j = i + 1; j < count && !RangeEmpty(j, kPlayRange); ++j) last = j;
  return Range<int16_t>(i, last);
}

Range<int32_t> VqPlay::GetBlockRange(int32_t block) const {
  const int32_t end = GetPlayEnd(block);
  const int32_t begin = GetPlayBegin(block);
  // Inverted limits are normalised to the empty pair.
  if (end < begin) return Range<int32_t>(0, -1);
  return Range<int32_t>(GetPlayBegin(block), GetPlayEnd(block));
}

int32_t VqPlay::GetTotalFrames() const {
  // Summed in 64 bits because the length of one range can already exceed 32 bits. An empty block
  // adds -1 - 0 + 1 = 0.
  int64_t total = 0;
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i)
    total += int64_t(GetBlockEnd(i)) - GetBlockBegin(i) + 1;
  return ClampFrames(total);
}

std::string VqPlay::GetComment() const {
  // The text keeps its full 256 characters, NULs included; callers must cut it themselves.
  std::string s(256, '\0');
  for (std::size_t i = 0; i < 256; ++i) s[i] = static_cast<char>(rec_.U8(1268 + i));
  return s;
}

bool VqPlay::IsTriggerMode4() const {
  const uint8_t m = rec_.U8(167);
  return m >= 6 && m <= 8;
}

int16_t VqPlay::GetTriggerSelect() const {
  // The mode byte takes precedence over the stored selection.
  if (IsTriggerMode4()) return 4;
  const uint8_t v = rec_.U8(170);
  return v <= 4 ? v : -1;
}

int16_t VqPlay::GetUsedBlockCount() const {
  int16_t n = 0;
  // Goes through all kMaxBlocks entries, not just the play blocks given by the header count.
  for (int32_t i = 0; i < kMaxBlocks; ++i)
    if (rec_.U16(Entry(i) + 2) != 0) ++n;
  return n;
}

int32_t VqPlay::ShutterFromCode() const {
  static constexpr int32_t kSpeeds[] = {0,     100,   250,    500,    1000,   2000,  5000,
                                        10000, 20000, 50000, 100000, 200000, 333000};
  // The code is a signed byte, so 0xFF reads as -1 and ends in the -1 result. -9999 is a separate
  // answer for when IsIISupported holds.
  const int32_t code = IsIISupported() ? -9999 : static_cast<int8_t>(rec_.U8(1626));
  if (code >= 0 && code <= 12) return kSpeeds[code];
  if (code == -9999) return -9999;
  return -1;
}

// Three stored values are special: -2 gives 0, 0 falls back to the older code byte through
// ShutterFromCode, and other negatives give -1.
int32_t VqPlay::GetShutterSpeed() const {
  const int32_t s = static_cast<int32_t>(rec_.U32(1736));
  if (s == -2) return 0;
  if (s == 0) return ShutterFromCode();
  if (s > 0) return s;
  return -1;
}

int16_t VqPlay::GetLiveRotate() const {
  const uint8_t b = rec_.U8(1746);
  // If several bits are set, the lowest one decides.
  if (b & 1) return 90;
  if (b & 2) return 180;
  if (b & 4) return 270;
  return 0;
}
int16_t VqPlay::GetLiveFlip() const {
  const uint8_t b = rec_.U8(1746);
  // Moves bits 4 and 5 down to bits 0 and 1, so both set gives 3.
  return static_cast<int16_t>(((b >> 4) & 1) + (((b >> 5) & 1) << 1));
}

int16_t VqPlay::GetWhiteBalance() const {
  const uint8_t v = rec_.U8(1620);
  return v <= 4 ? v : -1;
}

// Preset 4 is stored as record 0, and unknown presets use record 2. colour is added as a byte
// offset to a pair of bytes, not scaled as an index.
uint16_t VqPlay::PresetGain(int32_t preset, std::size_t colour) const {
  int32_t record;
  switch (preset) {
    case 1: record = 1; break;
    case 2: record = 2; break;
    case 3: record = 3; break;
    case 4: record = 0; break;
    default: record = 2; break;
  }
  const std::size_t at = 1632 + 8 * static_cast<std::size_t>(record) + colour;
  // The first byte is a shift and the second the value: 3 and 5 give 5 << 3 = 40. The remainder
  // keeps the shift below the 32 bits of the operand, and the result is cut to 16 bits.
  return static_cast<uint16_t>(static_cast<uint32_t>(rec_.U8(at + 1)) << (rec_.U8(at) % 32));
}

int16_t VqPlay::GetGain() const {
  const uint8_t c = rec_.U8(1623);
  return c <= 2 ? static_cast<int16_t>(6 * c) : -1;
}
int16_t VqPlay::GetEnhance() const {
  const uint8_t c = rec_.U8(1622);
  return c <= 3 ? static_cast<int16_t>(2 * c) : -1;
}
int16_t VqPlay::GetGamma() const {
  const uint8_t c = rec_.U8(1621);
  return c <= 2 ? static_cast<int16_t>(2 * c) : -1;
}
int16_t VqPlay::GetKnee() const {
  const uint8_t c = rec_.U8(1625);
  // Any code other than 0 and 0xFF counts as on.
  return c == 0 ? 0 : (c == 0xFF ? -1 : 1);
}

// out must have room for nine int32_t values. They are written even when all are zero, in which
// case the result is false.
bool VqPlay::GetRgbMatrixData(void* out) const {
  auto* o = static_cast<int32_t*>(out);
  bool any = false;
  for (std::size_t i = 0; i < 9; ++i) {
    o[i] = rec_.S16(1674 + 2 * i);
    any = any || o[i] != 0;
  }
  return any;
}

// Needs room for six bytes in out; false again means that all were zero.
bool VqPlay::GetDspData(void* out) const {
  auto* o = static_cast<uint8_t*>(out);
  bool any = false;
  for (std::size_t i = 0; i < 6; ++i) {
    o[i] = rec_.U8(1712 + i);
    any = any || o[i] != 0;
  }
  return any;
}

bool VqPlay::IsESTActive() const {
  const int mode = rec_.U8(1628) & 0xF;
  return mode >= 1 && mode <= 3;
}
// These three tests form a chain: an active EST mode hides the trigger reset bit, and
// CheckModeFlags holds only if neither of the other two does.
bool VqPlay::IsTriggerReset() const { return (rec_.U8(1747) & 4u) && !IsESTActive(); }
bool VqPlay::IsVariableFrameRate() const { return (rec_.U8(1747) & 0x20u) && !IsTriggerMode4(); }
bool VqPlay::CheckModeFlags() const {
  return (rec_.U8(1747) & 0x10u) && !IsTriggerReset() && !IsVariableFrameRate();
}

uint16_t VqPlay::GetExposureOffset() const {
  const uint8_t code = ExposureTimmingCode();
  // Code 0 uses the phase unless one of the mode flags rules it out, code 1 uses the stored word,
  // and other codes give 0.
  if (code == 0) {
    if (CheckModeFlags() || IsTriggerReset()) return 0;
    return static_cast<uint16_t>(GetExpPhase());
  }
  if (code == 1) return rec_.U16(1614);
  return 0;
}

bool VqPlay::UsesAETiming() const {
  return GetAEMode() && !GetESTMode() && GetNumBlocks() <= 1 && !IsTriggerMode4();
}

uint64_t VqPlay::GetHubMicroseconds() const {
  // The high word comes first. It is widened before the shift, since shifting a 32-bit value by 32
  // is undefined.
  return (static_cast<uint64_t>(rec_.U32(1528)) << 32) | rec_.U32(1532);
}

void VqPlay::GetHubTime(int32_t& days, uint8_t& hour, uint8_t& minute, uint8_t& second,
                        int16_t& millisecond, int16_t& microsecond) const {
  // Peels off units from the smallest up: 90061001002 gives 2 us, 1 ms, 1 s, 1 min, 1 h and 1 day.
  uint64_t t = GetHubMicroseconds();
  microsecond = static_cast<int16_t>(t % 1000);
  t /= 1000;
  millisecond = static_cast<int16_t>(t % 1000);
  t /= 1000;
  second = static_cast<uint8_t>(t % 60);
  t /= 60;
  minute = static_cast<uint8_t>(t % 60);
  t /= 60;
  hour = static_cast<uint8_t>(t % 24);
  t /= 24;
  days = static_cast<int32_t>(t);
}

PlayTimeStamp VqPlay::GetBlockStartTime(int32_t block) const {
  return ValidIndex(block) ? PlayTimeStamp::Read(rec_, Entry(block) + 40) : PlayTimeStamp{};
}

uint16_t VqPlay::GetBlockFlags(int32_t block) const {
  return ValidIndex(block) ? rec_.U16(Entry(block) + 36) : 0;
}

std::array<uint32_t, 5> VqPlay::GetTimingRecord() const {
  return {rec_.U32(1760), rec_.U32(1764), rec_.U32(1768), rec_.U32(1772), rec_.U32(1776)};
}

// Renumbers the three ranges of a block by subtracting shift: 100 to 299 with shift 100 becomes 0
// to 199, so lengths are kept.
void VqPlay::ShiftBlockTo(int32_t block, const uint8_t* startTime, int32_t shift) {
  if (!ValidIndex(block)) return;
  for (RangeKind k : {kRecordRange, kBlockRange, kPlayRange}) {
    // Frame words wrap as the camera stores them.
    SetFirst(block, k, static_cast<int32_t>(uint32_t(First(block, k)) - uint32_t(shift)));
    SetLast(block, k, static_cast<int32_t>(uint32_t(Last(block, k)) - uint32_t(shift)));
  }
  // A null startTime leaves the stored time as it is; otherwise it must point to
  // PlayTimeStamp::kSize bytes in the record's own layout.
  if (startTime) rec_.CopyIn(Entry(block) + 40, startTime, PlayTimeStamp::kSize);
}

void VqPlay::GetCustomLut(int16_t& upper, int16_t& lower, int16_t& gamma) const {
  upper = rec_.S16(1740);
  lower = rec_.S16(1742);
  gamma = rec_.S16(1744);
}
