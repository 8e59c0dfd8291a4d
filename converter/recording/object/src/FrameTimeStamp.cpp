/*
 * Decodes a frame's big-endian stamp record into calendar times, a frame interval and a mid-frame
 * time. The stamp gives a day of the year, an hour and the time within that hour; the caller
 * supplies the year, and the stamp is added to the start of that year in the local calendar. Reads
 * past the end of a short record yield 0. The methods only read the record, so they may be called
 * in any order.
 */
#include "object/FrameTimeStamp.h"

#include "sections/StampCalendar.h"
#include "zen/base/byteorder.h"
#include "zen/calendar/calendar.h"

using zen::CalendarFields;
using zen::LocalCalendar;

namespace {
// A missing calendar time is written as a zero date with 255 in hour, minute and second, values no
// clock shows, so it can be told from midnight.
void Store(FrameTimeStamp::DateTime& out, const std::optional<CalendarFields>& f, int yearShift) {
  if (!f) {
    out.year = 0, out.month = 0, out.day = 0;
    out.hour = 255, out.minute = 255, out.second = 255;
    return;
  }
  SetCalendarFields(out, *f, yearShift);
}
}  // namespace

uint32_t FrameTimeStamp::U32(std::size_t off) const {
  return rec_.size() >= off + 4 ? zen::load_be32(rec_.data() + off) : 0;
}
uint16_t FrameTimeStamp::U16(std::size_t off) const {
  return rec_.size() >= off + 2 ? zen::load_be16(rec_.data() + off) : 0;
}

// From the top bit down: 6 bits of minute, 6 of second, 10 of millisecond, 10 of microsecond.
// 0x04200C05 gives 1 min 2 s 3 ms 5 us. Fields are not range-checked, so a minute can reach 63.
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

// Quarter 3 with a minute outside 45 to 59 gives -1: the callers take the hour as one behind the
// minutes and add an hour. Minute 2 is such a case, minute 50 is not.
int32_t FrameTimeStamp::CheckKind(int32_t minute, int32_t quarter) {
  if (quarter >= 0 && quarter <= 2) return 0;
  if (quarter == 3) return (minute >= 45 && minute <= 59) ? 0 : -1;
  return -2;
}

// At 3000 frames a second the period is cut to 333 us, so 2 ms 500 us falls in 2331 to 2664. A
// rate that is NaN or not positive, and a period under 1 us or over 32 bits, give the full range;
// this also keeps the divisor from being 0.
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

bool FrameTimeStamp::GetDateTime(int32_t year, DateTime& out) const {
  const MinSecMsUs t = GetMinSecMsUs();
  const DayHour dh = GetDayHour();
  // Days count from 1, and day 0 is taken as day 1: day 32, hour 5 is 749 hours into the year.
  const int64_t offset = ((int64_t(dh.day == 0 ? 0 : dh.day - 1)) * 24 + dh.hour) * 3600;
  // 1970 goes through 1971 (its 1 January may lie before the calendar's
  // first second) and is reported as 1970 again. Checking 1 January 1970
  // first would refuse the year in every zone east of UTC.
  const int shift = year == 1970 ? 1 : 0;
  const int64_t base = YearStartTime(year + shift);
  int64_t span = int64_t(t.minute) * 60 + t.second;
  if (CheckKind(t.minute, dh.quarter) == -1) span += 3600;
  std::optional<CalendarFields> f = LocalCalendar::toFields(base + offset);
  if (f) {
    const auto back = LocalCalendar::toTime(*f);
    f = back ? LocalCalendar::toFields(*back + span) : std::nullopt;
  }
  Store(out, f, shift);
  out.millisecond = t.millisecond;
  out.microsecond = t.microsecond;
  return true;
}

bool FrameTimeStamp::GetDateTime2(int32_t year, DateTime& out) const {
  const int64_t base = YearStartTime(year);
  const SecondTime s = GetSecondTime();
  const int64_t t = base + (int64_t(s.day) - 1) * 86400 + int64_t(s.hour) * 3600 +
                    int64_t(s.minute) * 60 + s.second;
  Store(out, LocalCalendar::toFields(t), 0);
  out.millisecond = s.millisecond;
  out.microsecond = s.microsecond;
  return true;
}

int32_t FrameTimeStamp::GetFrameInterval() const {
  const MinSecMsUs a = GetStartMinSecMsUs(), b = GetMinSecMsUs();
  // The words hold only the time within the hour: a frame that crosses the
  // hour ends "before" it starts, and is an hour longer than the difference.
  // Damaged words can span more than 32 bits of microseconds; the result
  // keeps the low 32 bits, as a 32-bit counter would.
  int64_t us = (((int64_t(b.minute) - a.minute) * 60 + (int64_t(b.second) - a.second)) *
                          1000 +
                      (int64_t(b.millisecond) - a.millisecond)) *
                         1000 +
                     (int64_t(b.microsecond) - a.microsecond);
  // From 59 min 59.999 s to 0 min 0.001 s the difference is -3599998000 us, and the added hour
  // makes it 2000.
  if (us < 0) us += 3600000000LL;
  return static_cast<int32_t>(us);
}

// time is input as well as output: its year and month on entry choose the stamp's year. A failure
// clears it and returns -1.
int32_t FrameTimeStamp::GetMidDateTime(PlayTimeStamp& time) const {
  auto inHour = [](const MinSecMsUs& m) {
    return ((int64_t(m.minute) * 60 + m.second) * 1000 + m.millisecond) * 1000 + m.microsecond;
  };
  constexpr int64_t kHour = 3600000000LL;
  const int64_t z = inHour(GetStartMinSecMsUs());
  int64_t w = inHour(GetMinSecMsUs());
  if (w < z) w += kHour;
  int64_t mid = (z + w) % 2 ? (z + w + 1) / 2 : (z + w) / 2;
  if (mid >= kHour) mid -= kHour;
  const DayHour dh = GetDayHour();
  const int64_t A = (int64_t(dh.day == 0 ? 0 : dh.day - 1) * 24 + dh.hour) * 3600;
  int y = time.year;
  const int shift = y == 1970 ? 1 : 0;
  y += shift;
  const auto mf = LocalCalendar::toFields(YearStartTime(y) + A);
  const int m = mf ? mf->month : 0;
  int year = y;
  // Near New Year the stamp and time can lie in different years: a December stamp against month 1
  // belongs to the year before (12 >= 7), a January stamp against month 12 to the year after (1 <
  // 6).
  if (m >= time.month + 6) year = y - 1;
  else if (m < time.month - 6) year = y + 1;
  const auto dayHour = LocalCalendar::toFields(YearStartTime(year) + A);
  const int minute = static_cast<int>(mid / 60000000);
  const int second = static_cast<int>((mid / 1000000) % 60);
  const int ms = static_cast<int>((mid / 1000) % 1000);
  const int us = static_cast<int>(mid % 1000);
  std::optional<CalendarFields> f;
  if (dayHour) {
    CalendarFields c = *dayHour;
    c.minute = minute;
    c.second = second;
    if (CheckKind(minute, dh.quarter) == -1) c.hour += 1;
    const auto t = LocalCalendar::toTime(c);
    if (t) f = LocalCalendar::toFields(*t);
  }
  if (!f) {
    time = PlayTimeStamp{};
    return -1;
  }
  SetCalendarFields(time, *f, shift);
  time.millisecond = static_cast<int16_t>(ms);
  time.subMillisecond = static_cast<int16_t>(us);
  return 0;
}
