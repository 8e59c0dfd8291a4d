// Block-entry edits that a trigger-frame move makes: taking a block back to
// its recorded state and renumbering the event entries that follow it.
#include "sections/QxPlay.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"

namespace {
// Frame words are added modulo 2^32, as the camera stores them.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
// The detour through uint32_t makes wrapping well defined; overflow in signed arithmetic would not
// be.
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }
}  // namespace

const uint8_t* QxLayoutPlay::StartTimeBytes(int32_t block) const {
  if (!ValidIndex(block)) return nullptr;
  return rec_.Bytes().data() + Entry(block) + 32;
}

// Takes d off four frame words. A null savedStart leaves the entry's start time as it is.
void QxLayoutPlay::RestoreBlockEntry(int32_t block, const uint8_t* savedStart, int32_t d,
                                     uint8_t rateUnit) {
  if (!ValidIndex(block)) return;
  for (std::size_t off : {std::size_t(4), std::size_t(8), std::size_t(12), std::size_t(16)})
    SetField(block, off, Sub(Field(block, off, 0), d));
  if (savedStart) rec_.CopyIn(Entry(block) + 32, savedStart, PlayTimeStamp::kSize);
  if (rateUnit >= 2) {
    // The phase moves by +d, against the frame words. The remainder keeps the dividend's sign,
    // hence the correction: phase 1, d -3 and unit 4 give -2, stored as 2. Units below 2 are
    // skipped, as 0 would divide by zero.
    const int64_t phase = (int64_t(GetBlockPhase(block)) + d) % rateUnit;
    rec_.SetU16(Entry(block) + 28, static_cast<uint16_t>(phase < 0 ? phase + rateUnit : phase));
  }
}

void QxLayoutPlay::ShiftFollowingBlocks(int32_t delta) {
  // Starts at 1, so block 0 never moves.
  for (int32_t i = 1; i < kMaxBlocks; ++i)
    if (GetEventFlags(i) & 1u) SetField(i, 12, Add(Field(i, 12, 0), delta));
}

// Works on one entry at fixed offsets, so the block index and rate unit are ignored.
void z8Play::RestoreBlockEntry(int32_t, const uint8_t* savedStart, int32_t d, uint8_t) {
  for (std::size_t off : {std::size_t(152), std::size_t(156), std::size_t(168), std::size_t(172)})
    Set32(off, Sub(S32(off), d));
  if (savedStart) rec_.CopyIn(176, savedStart, PlayTimeStamp::kSize);
}

const uint8_t* VqPlay::StartTimeBytes(int32_t block) const {
  if (!ValidIndex(block)) return nullptr;
  return rec_.Bytes().data() + Entry(block) + 40;
}

void VqPlay::ShiftFollowingBlocks(int32_t delta) {
  for (int32_t i = 1; i < kMaxBlocks; ++i) {
    // Entries without the flag keep their numbering.
    if (!(rec_.U16(Entry(i) + 36) & 1u)) continue;
    for (RangeKind k : {kRecordRange, kBlockRange, kPlayRange}) {
      SetFirst(i, k, Add(First(i, k), delta));
      SetLast(i, k, Add(Last(i, k), delta));
    }
  }
}
