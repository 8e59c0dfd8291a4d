#include "zen/calendar/calendar.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "zen/com/types.h"

namespace zen {

const int32_t DateError::kFail = zen::com::E_FAIL;
const int32_t DateError::kInvalidArg = zen::com::E_INVALIDARG;

namespace {

std::string StatusText(int32_t status) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "date error 0x%08X", static_cast<unsigned>(status));
  return buf;
}

// The zone of the conversions is TZ as it was at the last tzset. A caller that
// changes TZ without tzset would otherwise get a mix of zones: mktime re-reads
// TZ, localtime_r need not. Re-reading it on a change keeps both on one zone,
// and a change also drops the remembered midnight.
struct ZoneState {
  bool known = false;
  bool set = false;
  std::string tz;
  uint64_t generation = 0;
};
thread_local ZoneState zone;

uint64_t SyncZone() {
  const char* tz = std::getenv("TZ");
  const bool set = tz != nullptr;
  if (!zone.known || set != zone.set || (set && zone.tz != tz)) {
    ::tzset();
    zone.known = true;
    zone.set = set;
    zone.tz = set ? tz : "";
    ++zone.generation;
  }
  return zone.generation;
}

struct MidnightMemo {
  bool valid = false;
  uint64_t generation = 0;
  int year = 0, month = 0, day = 0;
  std::optional<int64_t> value;
};
thread_local MidnightMemo memo;

bool InWindow(int64_t t) { return t >= LocalCalendar::kFirstTime && t <= LocalCalendar::kLastTime; }

}  // namespace

DateError::DateError(int32_t status) : std::runtime_error(StatusText(status)), status_(status) {}

std::optional<int64_t> LocalCalendar::toTime(const CalendarFields& f, Dst dst) {
  SyncZone();
  if (f.year < 1900) return std::nullopt;
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = dst == Dst::Standard ? 0 : -1;
  static_assert(sizeof(std::time_t) == 8, "the calendar needs a 64-bit time_t");
  const std::time_t t = std::mktime(&tm);
  // -1 is both mktime's failure and 1969-12-31 23:59:59 UTC; both lie outside.
  if (t == static_cast<std::time_t>(-1) || !InWindow(t)) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<CalendarFields> LocalCalendar::toFields(int64_t time) {
  SyncZone();
  if (!InWindow(time)) return std::nullopt;
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return std::nullopt;
  CalendarFields f;
  f.year = tm.tm_year + 1900;
  f.month = tm.tm_mon + 1;
  f.day = tm.tm_mday;
  f.hour = tm.tm_hour;
  f.minute = tm.tm_min;
  f.second = tm.tm_sec;
  return f;
}

std::optional<int64_t> LocalCalendar::midnight(int year, int month, int day) {
  const uint64_t gen = SyncZone();
  if (memo.valid && memo.generation == gen && memo.year == year && memo.month == month &&
      memo.day == day)
    return memo.value;
  CalendarFields f;
  f.year = year;
  f.month = month;
  f.day = day;
  const auto v = toTime(f, Dst::Platform);
  memo.valid = true;
  memo.generation = gen;
  memo.year = year;
  memo.month = month;
  memo.day = day;
  memo.value = v;
  return v;
}

}  // namespace zen
