#include "object/FrameTimeStamp.h"

#include "zen/base/byteorder.h"

uint32_t FrameTimeStamp::U32(std::size_t off) const {
  return rec_.size() >= off + 4 ? zen::load_be32(rec_.data() + off) : 0;
}
uint16_t FrameTimeStamp::U16(std::size_t off) const {
  return rec_.size() >= off + 2 ? zen::load_be16(rec_.data() + off) : 0;
}

FrameTimeStamp::MinSecMsUs FrameTimeStamp::Decode(uint32_t w) {
  return {uint8_t((w >> 26) & 0x3F), uint8_t((w >> 20) & 0x3F), uint16_t((w >> 10) & 0x3FF),
          uint16_t(w & 0x3FF)};
}

FrameTimeStamp::DayHour FrameTimeStamp::GetDayHour() const {
  const uint16_t w = U16(20);
  return {uint16_t((w >> 5) & 0x1FF), uint8_t(w & 0x1F), uint8_t((w >> 14) & 3)};
}

FrameTimeStamp::SecondTime FrameTimeStamp::GetSecondTime() const {
  const uint16_t dh = U16(14);
  const MinSecMsUs t = Decode(U32(16));
  return {uint16_t((dh >> 5) & 0x1FF), uint8_t(dh & 0x1F), t.minute, t.second, t.millisecond,
          t.microsecond};
}

int32_t FrameTimeStamp::CheckKind(int32_t minute, int32_t quarter) {
  if (quarter >= 0 && quarter <= 2) return 0;
  if (quarter == 3) return (minute >= 45 && minute <= 59) ? 0 : -1;
  return -2;
}

Range<uint64_t> FrameTimeStamp::GetPeriodRange(uint16_t millisecond, uint16_t microsecond,
                                               double frameRate) {
  if (!(frameRate > 0)) return Range<uint64_t>(0, ~uint64_t(0));
  const double p = 1.0 / frameRate * 1000000.0;
  if (!(p >= 1.0) || p > 4294967295.0) return Range<uint64_t>(0, ~uint64_t(0));
  const uint64_t period = uint64_t(uint32_t(p));
  const uint64_t t = uint64_t(millisecond) * 1000 + microsecond;
  const uint64_t first = t / period * period;
  return Range<uint64_t>(first, first + period);
}
