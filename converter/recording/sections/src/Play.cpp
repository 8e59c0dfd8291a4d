// Base behaviour of the recording-conditions interface and the start-time
// record shared by the series.
#include "sections/Play.h"

namespace {
// Shared answer of the four RecordedTimeText and RecordedStampText defaults below, so a series
// that overrides none of them shows dashes instead of a date.
const char kEmptyLongTime[] = "----/--/-- --:--:-- --- ---";
}  // namespace

// Takes 12 bytes from off: a 16-bit year, six single bytes, then two signed 16-bit fractions.
// Write uses the same offsets, so the two must be changed together.
PlayTimeStamp PlayTimeStamp::Read(const SectionRecord& rec, std::size_t off) {
  PlayTimeStamp t;
  t.year = rec.U16(off);
  t.month = rec.U8(off + 2);
  t.day = rec.U8(off + 3);
  // Kept although it carries no time, so that a Read followed by a Write puts the same byte back.
  t.reserved = rec.U8(off + 4);
  t.hour = rec.U8(off + 5);
  t.minute = rec.U8(off + 6);
  t.second = rec.U8(off + 7);
  t.millisecond = rec.S16(off + 8);
  t.subMillisecond = rec.S16(off + 10);
  return t;
}

void PlayTimeStamp::Write(SectionRecord& rec, std::size_t off) const {
  rec.SetU16(off, year);
  rec.SetU8(off + 2, month);
  rec.SetU8(off + 3, day);
  rec.SetU8(off + 4, reserved);
  rec.SetU8(off + 5, hour);
  rec.SetU8(off + 6, minute);
  rec.SetU8(off + 7, second);
  // The cast keeps the bit pattern: -1 is stored as 65535 and comes back as -1 through S16 in
  // Read.
  rec.SetU16(off + 8, static_cast<uint16_t>(millisecond));
  rec.SetU16(off + 10, static_cast<uint16_t>(subMillisecond));
}

Range<int32_t> BasePlay::GetBlockRange(int32_t block) const {
  // End first: the series that compute both from one walk expect this order.
  const int32_t end = GetPlayEnd(block);
  const int32_t begin = GetPlayBegin(block);
  // Both values are fetched into locals first because C++ sets no order for evaluating the
  // arguments of a call; nesting the getters here could swap them.
  return Range<int32_t>(begin, end);
}

// The parameters are unnamed because the default ignores them; no gen, fsz or etime object is
// touched, whatever the caller passes.
std::string BasePlay::RecordedTimeTextEx(const BaseGen*, const BaseFsz*, const BaseETime*,
                                         int32_t, uint32_t, uint8_t, uint16_t, uint16_t,
                                         int32_t) const {
  return kEmptyLongTime;
}
std::string BasePlay::RecordedTimeText(const BaseGen*, const BaseFsz*, int32_t, uint32_t,
                                       uint8_t, uint16_t, uint16_t) const {
  return kEmptyLongTime;
}
std::string BasePlay::RecordedStampTextEx(const BaseGen*, const BaseFsz*, const BaseETime*,
                                          int32_t, uint32_t, uint8_t, uint16_t, uint16_t,
                                          int32_t) const {
  return kEmptyLongTime;
}
std::string BasePlay::RecordedStampText(const BaseGen*, const BaseFsz*, int32_t, uint32_t,
                                        uint8_t, uint16_t, uint16_t) const {
  return kEmptyLongTime;
}
// Unlike the recorded times, a missing head time is an empty string, not dashes.
std::string BasePlay::HeadTimeText(const uint8_t*, int32_t, int32_t) const { return {}; }
// The block list defaults answer "0", neither empty nor dashes, so a caller that checks for an
// empty string will not notice that a series has no list of its own.
std::string BasePlay::BlockTimeListText(const BaseGen*, const BaseFsz*, const BaseETime*,
                                        uint32_t, uint8_t, uint16_t, uint16_t) const {
  return "0";
}
std::string BasePlay::BlockRecordListText(const BaseGen*, const BaseFsz*, const BaseETime*,
                                          uint32_t, uint8_t, uint16_t, uint16_t,
                                          int32_t) const {
  return "0";
}
std::string BasePlay::BlockRangeListText(const BaseGen*, const BaseFsz*, uint32_t, uint8_t,
                                         uint16_t, uint16_t) const {
  return "0";
}
// Hands all arguments on, so a series that overrides just BlockRecordListText answers both calls
// alike.
std::string BasePlay::BlockRecordListText2(const BaseGen* gen, const BaseFsz* fsz,
                                           const BaseETime* etime, uint32_t frameRate,
                                           uint8_t rateUnit, uint16_t blockMode,
                                           uint16_t exposureFlag, int32_t frame) const {
  return BlockRecordListText(gen, fsz, etime, frameRate, rateUnit, blockMode, exposureFlag,
                             frame);
}
// Does not forward to HeadTimeText: a series that overrides only that one still returns an empty
// string here. BlockTimeListText2 below stands apart from BlockTimeListText in the same way.
std::string BasePlay::HeadTimeText2(const uint8_t*, int32_t, int32_t) const { return {}; }
std::string BasePlay::BlockTimeListText2(const BaseGen*, const BaseFsz*, const BaseETime*,
                                         uint32_t, uint8_t, uint16_t, uint16_t) const {
  return "0";
}
std::string BasePlay::BlockPlayListText(const BaseGen*, const BaseFsz*, const BaseETime*,
                                        uint32_t, uint8_t, uint16_t, uint16_t,
                                        int32_t) const {
  return "0";
}
std::string BasePlay::BlockOffsetRangeText(const BaseGen*, const BaseFsz*, uint32_t, uint8_t,
                                           uint16_t, uint16_t) const {
  return "0";
}
// The two int32_t pointers are not written, so the caller's variables keep their former values and
// need to be set before the call. The same holds for FrameTimeText.
std::string BasePlay::FrameTimeStampText(int32_t, int32_t, int32_t, const BaseGen*,
                                         const BaseFsz*, uint16_t, int32_t*, int32_t*,
                                         const BasePlay*, const uint8_t*) const {
  return {};
}
std::string BasePlay::FrameTimeText(int32_t, int32_t, int32_t, const BaseGen*, const BaseFsz*,
                                    const BaseETime*, uint16_t, int32_t*, int32_t*) const {
  return {};
}
// Forwards to FrameTimeText with the shutter pointers included, so whether those are filled
// depends on the series' FrameTimeText; with the base version they stay untouched.
std::string BasePlay::FrameTimeText2(int32_t block, int32_t frame, int32_t triggerOffset,
                                     const BaseGen* gen, const BaseFsz* fsz,
                                     const BaseETime* etime, uint16_t exposureFlag,
                                     int32_t* shutterNumerator,
                                     int32_t* shutterDenominator) const {
  return FrameTimeText(block, frame, triggerOffset, gen, fsz, etime, exposureFlag,
                       shutterNumerator, shutterDenominator);
}

uint8_t BasePlay::ExposureTimmingCode() const {
  // One of three conditions is enough to give 0: EST active together with AEST, any mode flag that
  // CheckModeFlags reports, or trigger reset. EST active without AEST is not enough; with the
  // other two false the series' own code is returned. IsAEST is asked only while EST is active,
  // and GetExposureTimmingCode only when all three fail.
  if ((IsESTActive() && IsAEST()) || CheckModeFlags() || IsTriggerReset()) return 0;
  return GetExposureTimmingCode();
}

std::string BasePlay::SensorTypeText() const {
  // The RGB number is one less than the code, so 4 gives "RGB3". Codes outside 1 to 5 give an
  // empty string, which callers can tell from a known type.
  switch (GetColorType()) {
    case 1: return "BW";
    case 2: return "RGB1";
    case 3: return "RGB2";
    case 4: return "RGB3";
    case 5: return "RGB4";
    default: return {};
  }
}
