// The date and time fields of the stamp types (PlayTimeStamp, its extended
// form, FrameTime, ...) to and from the local calendar's fields. Only year
// to second take part; the fields below the second are the caller's.
#pragma once

#include <cstdint>

#include "zen/calendar/calendar.h"

// The time of 1 January 00:00 of `year`, where a stamp's day count starts.
// Throws zen::DateError: kFail for a year below 1900, kInvalidArg when the
// calendar cannot give that time.
inline int64_t YearStartTime(int year) {
  if (year < 1900) throw zen::DateError(zen::DateError::kFail);
  const auto t = zen::LocalCalendar::toTime(zen::CalendarFields{year, 1, 1, 0, 0, 0});
  if (!t) throw zen::DateError(zen::DateError::kInvalidArg);
  return *t;
}

// The calendar fields of a stamp, `yearShift` added to its year.
template <class Stamp>
zen::CalendarFields CalendarFieldsOf(const Stamp& t, int yearShift = 0) {
  return zen::CalendarFields{int(t.year) + yearShift, int(t.month),  int(t.day),
                             int(t.hour),             int(t.minute), int(t.second)};
}

// Writes calendar fields into a stamp, `yearShift` taken off the year.
template <class Stamp>
void SetCalendarFields(Stamp& t, const zen::CalendarFields& f, int yearShift = 0) {
  t.year = static_cast<decltype(t.year)>(f.year - yearShift);
  t.month = static_cast<decltype(t.month)>(f.month);
  t.day = static_cast<decltype(t.day)>(f.day);
  t.hour = static_cast<decltype(t.hour)>(f.hour);
  t.minute = static_cast<decltype(t.minute)>(f.minute);
  t.second = static_cast<decltype(t.second)>(f.second);
}
