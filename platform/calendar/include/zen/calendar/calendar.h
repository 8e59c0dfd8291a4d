// Local calendar: conversions between calendar fields and a 64-bit time value
// (seconds since 1970-01-01 00:00:00 UTC) in the zone named by TZ, and the
// exception that the date arithmetic throws for a date it cannot use.
//
// The conversions answer only inside 1970-01-01 00:00:00 UTC ...
// 3000-12-31 23:59:59 UTC, the range the recordings' date rules were made
// for ("1970 is taken as 1971", "a time of 0 or below is no time"). glibc
// itself accepts far more, so the window is enforced here, both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace zen {

struct CalendarFields {
  int year = 0;    // four digits
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const CalendarFields&) const = default;
};

enum class Dst {
  Platform,  // the zone decides whether daylight saving is in force
  Standard,  // the fields are standard time, whatever the date
};

class LocalCalendar {
 public:
  static constexpr int64_t kFirstTime = 0;
  static constexpr int64_t kLastTime = 32535215999;  // 3000-12-31 23:59:59 UTC

  // Fields out of their range are carried as mktime carries them (day 32 is
  // the first of the next month). A year below 1900 fails.
  static std::optional<int64_t> toTime(const CalendarFields& f, Dst dst = Dst::Platform);
  // The fields of an instant; Dst::Standard gives them on the zone's standard
  // clock, so that toFields(toTime(f, Dst::Standard), Dst::Standard) is f
  // also in summer.
  static std::optional<CalendarFields> toFields(int64_t time, Dst dst = Dst::Platform);
  // toTime of 00:00:00 on the given date with the zone's daylight saving;
  // remembered per thread, as dating a table asks the same day over and over.
  static std::optional<int64_t> midnight(int year, int month, int day);
};

// A date-time that the arithmetic cannot use: status kFail for fields that
// are no date (year below 1900, month 0, ...), kInvalidArg for a date the
// calendar cannot represent.
class DateError : public std::runtime_error {
 public:
  static const int32_t kFail;        // 0x80004005
  static const int32_t kInvalidArg;  // 0x80070057
  explicit DateError(int32_t status);
  int32_t status() const { return status_; }

 private:
  int32_t status_;
};

}  // namespace zen
