/*
 * Does arithmetic on a date and time split into fields down to the microsecond. Add, Subtract and
 * Midpoint first check the date, then combine the time fields as 64-bit integers, let CarryUp
 * normalise them into whole days plus a time of day, and hand those days to MoveDate, which asks
 * the calendar for the new date. When the calendar has no answer, the result keeps its time of day
 * but has year, month and day at 0. FrameTimeRange::SetDate uses Add and Subtract to give a start
 * and end pair their dates and hours.
 */
#include "sections/FrameTime.h"

#include <cstdio>

#include "zen/calendar/calendar.h"

using zen::CalendarFields;
using zen::DateError;
using zen::Dst;
using zen::LocalCalendar;

namespace {

// Tells two failures apart: fields that HasValidDate rejects throw kFail, while a date for which
// the local calendar finds no midnight throws kInvalidArg.
void RequireDate(const FrameTime& a) {
  if (!a.HasValidDate()) throw DateError(DateError::kFail);
  if (!LocalCalendar::midnight(a.year, a.month, a.day)) throw DateError(DateError::kInvalidArg);
}

// Moves a's date by whole calendar days. Counting 86,400 s per day would land
// a day short or long when the days crossed a clock change, so the date is
// taken at noon of the shifted day instead. Fields stay 0 when the calendar
// cannot give them.
void MoveDate(FrameTime& r, const FrameTime& a, int64_t days) {
  CalendarFields f;
  f.year = a.year;
  f.month = a.month;
  // The shifted day may leave the month, as in 31 + 1 = 32 or 1 - 1 = 0; the trip through toTime
  // and toFields turns it into a real date.
  f.day = static_cast<int>(a.day + days);
  f.hour = 12;
  // r and a must be different objects: a.day is read again below, after r.day has been cleared.
  r.year = 0;
  r.month = 0;
  r.day = 0;
  if (f.day != a.day + days) return;  // out of int range: no date
  const auto t = LocalCalendar::toTime(f, Dst::Platform);
  if (!t) return;
  const auto g = LocalCalendar::toFields(*t);
  if (!g) return;
  r.year = static_cast<int16_t>(g->year);
  r.month = static_cast<uint8_t>(g->month);
  r.day = static_cast<uint8_t>(g->day);
}

struct Wide {
  int64_t hour, minute, second, ms, us;
};

// Carries 0..n overflow upward; returns whole days and writes the fields.
int64_t CarryUp(Wide w, FrameTime& r) {
  // Runs from the smallest unit up, since a carry can ripple: 999 ms with 1500 us becomes 1000 ms
  // with 500 us, and then one more second with 0 ms. Negative values must be lifted beforehand,
  // because % would leave them negative.
  w.ms += w.us / 1000, w.us %= 1000;
  w.second += w.ms / 1000, w.ms %= 1000;
  w.minute += w.second / 60, w.second %= 60;
  w.hour += w.minute / 60, w.minute %= 60;
  const int64_t days = w.hour / 24;
  w.hour %= 24;
  r.hour = static_cast<uint32_t>(w.hour);
  r.minute = static_cast<uint8_t>(w.minute);
  r.second = static_cast<uint8_t>(w.second);
  r.millisecond = static_cast<int16_t>(w.ms);
  r.microsecond = static_cast<int16_t>(w.us);
  return days;
}

}  // namespace

// Splits a count of microseconds. Hours are not reduced to a day, so 90,061,000,000 gives 25 h 1
// min 1 s, and Add later turns the surplus into days.
FrameTime FrameTime::Duration(uint64_t n) {
  FrameTime d;
  d.microsecond = static_cast<int16_t>(n % 1000);
  d.millisecond = static_cast<int16_t>((n / 1000) % 1000);
  d.second = static_cast<uint8_t>((n / 1000000) % 60);
  d.minute = static_cast<uint8_t>((n / 60000000) % 60);
  d.hour = static_cast<uint32_t>(n / 3600000000ull);
  return d;
}

std::string FrameTime::Text() const {
  // Eight ints of up to 11 characters, seven separators and the terminator come to exactly 96.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d %03d %03d", int(year),
                int(month), int(day), int(hour), int(minute), int(second), int(millisecond),
                int(microsecond));
  return buf;
}

FrameTime FrameTime::Add(const FrameTime& a, const FrameTime& d) {
  RequireDate(a);
  FrameTime r;
  // Only the time fields of d count; its date is ignored. Widening before the sum keeps narrow
  // fields from overflowing.
  const int64_t days = CarryUp({int64_t(a.hour) + d.hour, int64_t(a.minute) + d.minute,
                                int64_t(a.second) + d.second,
                                int64_t(a.millisecond) + d.millisecond,
                                int64_t(a.microsecond) + d.microsecond},
                               r);
  MoveDate(r, a, days);
  return r;
}

FrameTime FrameTime::Subtract(const FrameTime& a, const FrameTime& d) {
  RequireDate(a);
  int64_t us = int64_t(a.microsecond) - d.microsecond;
  int64_t ms = int64_t(a.millisecond) - d.millisecond;
  int64_t s = int64_t(a.second) - d.second;
  int64_t mi = int64_t(a.minute) - d.minute;
  int64_t h = int64_t(a.hour) - int64_t(d.hour);
  // Lifts a negative low by the fewest whole units, rounding up: -1500 ms gives k = (1500 + 999) /
  // 1000 = 2, so low becomes 500 and high loses 2. The calls below must go from fine to coarse, as
  // each may push the next field below zero.
  auto borrow = [](int64_t& low, int64_t& high, int64_t unit) {
    if (low < 0) {
      const int64_t k = (-low + unit - 1) / unit;
      low += k * unit;
      high -= k;
    }
  };
  borrow(us, ms, 1000);
  borrow(ms, s, 1000);
  borrow(s, mi, 60);
  borrow(mi, h, 60);
  int64_t days = 0;
  borrow(h, days, 24);
  FrameTime r;
  const int64_t up = CarryUp({h, mi, s, ms, us}, r);  // damaged fields above range
  MoveDate(r, a, days + up);
  return r;
}

FrameTime FrameTime::Midpoint(const FrameTime& a, const FrameTime& b) {
  RequireDate(a);
  RequireDate(b);
  // Differing dates count as exactly one day apart, so b has to fall on a's day or the day after.
  // For 23:00 and 01:00 the hours sum to 48, and half of that is 24, midnight of the next day.
  const int64_t k = (a.year != b.year || a.month != b.month || a.day != b.day) ? 1 : 0;
  int64_t h = int64_t(a.hour) + b.hour + 24 * k;
  int64_t mi = int64_t(a.minute) + b.minute;
  int64_t s = int64_t(a.second) + b.second;
  int64_t ms = int64_t(a.millisecond) + b.millisecond;
  int64_t us = int64_t(a.microsecond) + b.microsecond;
  // Halving drops the remainder of an odd unit, so it is first handed down to the next finer one:
  // 10:00 and 11:00 sum to 21 h, adding 60 min, which gives 10 h 30 min. An odd microsecond is
  // lost.
  if (h % 2) mi += 60;
  if (mi % 2) s += 60;
  if (s % 2) ms += 1000;
  if (ms % 2) us += 1000;
  FrameTime r;
  const int64_t days = CarryUp({h / 2, mi / 2, s / 2, ms / 2, us / 2}, r);
  MoveDate(r, a, days);
  return r;
}

// Only date and hour are replaced; minutes, seconds and fractions stay as they were. With
// different seconds, x belongs to the start if its second matches, otherwise to the end, and the
// other side is taken one second away. For a start second of 59 and x at 10:59:59, the end
// therefore gets hour 11.
void FrameTimeRange::SetDate(const FrameTime& x) {
  auto take = [](FrameTime& t, const FrameTime& from) {
    t.year = from.year;
    t.month = from.month;
    t.day = from.day;
    t.hour = from.hour;
  };
  if (start.second == end.second) {
    take(start, x);
    take(end, x);
  } else if (start.second == x.second) {
    const FrameTime later = FrameTime::Add(x, FrameTime::Duration(1000000));
    take(start, x);
    take(end, later);
  } else {
    const FrameTime earlier = FrameTime::Subtract(x, FrameTime::Duration(1000000));
    take(start, earlier);
    take(end, x);
  }
}
