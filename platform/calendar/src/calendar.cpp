#include "zen/calendar/calendar.h"

#include <algorithm>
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

CalendarFields FieldsOf(const std::tm& tm) {
  CalendarFields f;
  f.year = tm.tm_year + 1900;
  f.month = tm.tm_mon + 1;
  f.day = tm.tm_mday;
  f.hour = tm.tm_hour;
  f.minute = tm.tm_min;
  f.second = tm.tm_sec;
  return f;
}

bool InWindow(int64_t t) { return t >= LocalCalendar::kFirstTime && t <= LocalCalendar::kLastTime; }

constexpr int64_t kDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// Days from 1970-01-01 to the first of the month (proleptic Gregorian).
int64_t DaysToMonth(int64_t y, int64_t m) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The fields as seconds of a zone-less local clock, carried the way mktime
// carries them: the month into the year first, then day, hour, minute and
// second linearly.
int64_t LocalSeconds(const CalendarFields& f) {
  const int64_t mon = int64_t(f.month) - 1;
  const int64_t years = FloorDiv(mon, 12);
  const int64_t days = DaysToMonth(int64_t(f.year) + years, mon - years * 12 + 1) + f.day - 1;
  return days * kDay + int64_t(f.hour) * 3600 + int64_t(f.minute) * 60 + f.second;
}

std::time_t Mktime(const CalendarFields& f, int isdst) {
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = isdst;
  return std::mktime(&tm);
}

// Standard-time conversions on a day of daylight saving. mktime answers them
// by walking week by week to the nearest standard time and taking its UTC
// offset, some thirty zone look-ups per call. Within one local day that has
// no transition and whose daylight-saving stretch has the same standard
// offset on both sides, the answer is the local seconds minus that offset, so
// the offset is remembered per day. Days of standard time are left to mktime,
// which answers them directly.
struct StandardDay {
  bool valid = false;
  bool usable = false;
  uint64_t generation = 0;
  int64_t day = 0;       // local day number (LocalSeconds / kDay)
  int64_t offset = 0;    // standard UTC offset, seconds east
  std::tm anchor{};      // local fields of an instant of that standard time
  std::time_t anchorTime = 0;
};
thread_local StandardDay standardDays[2];
thread_local unsigned nextStandardDay = 0;

// mktime keeps the UTC offset of its last answer as the first guess of the
// next call, and for a local time that occurs twice (isdst -1) that guess
// picks the occurrence. Converting the remembered standard instant leaves it
// where the skipped mktime would have left it; it also confirms the zone
// still gives that instant.
bool ReplayAnchor(const StandardDay& d) {
  std::tm tm = d.anchor;
  tm.tm_isdst = 0;
  return std::mktime(&tm) == d.anchorTime;
}

bool StateAt(std::time_t t, int& isdst, long& gmtoff) {
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return false;
  isdst = tm.tm_isdst;
  gmtoff = tm.tm_gmtoff;
  return true;
}

// The nearest standard time from t in one direction, probed with mktime's
// own stride and reach.
bool ProbeStandard(std::time_t t, int direction, std::time_t& at, std::tm& fields) {
  constexpr int64_t kStride = 601200, kReach = 536454000 / 2 + kStride;
  for (int64_t delta = kStride; delta < kReach; delta += kStride) {
    const std::time_t u = t + direction * delta;
    std::tm tm{};
    if (::localtime_r(&u, &tm) == nullptr) return false;
    if (tm.tm_isdst == 0) {
      at = u;
      fields = tm;
      return true;
    }
  }
  return false;
}

// After mktime answered fields f with r: remember the day when the shortcut
// is sure to give mktime's answer for every time of it.
void LearnStandardDay(uint64_t gen, const CalendarFields& f, std::time_t r) {
  const int64_t local = LocalSeconds(f);
  const int64_t offset = local - r;
  const int64_t day = FloorDiv(local, kDay);
  StandardDay& d = standardDays[nextStandardDay];
  nextStandardDay ^= 1u;
  d.valid = true;
  d.usable = false;  // a day of standard time or found unsure is left to mktime
  d.generation = gen;
  d.day = day;
  int isdst = 0;
  long dstOffset = 0;
  if (!StateAt(r, isdst, dstOffset) || isdst <= 0) return;
  // mktime first lands on local - dstOffset, the answer is local - offset:
  // neither may meet a transition anywhere in the day.
  const int64_t first = day * kDay - std::max<int64_t>(dstOffset, offset);
  const int64_t last = (day + 1) * kDay - 1 - std::min<int64_t>(dstOffset, offset);
  for (int64_t t = first;; t += 900) {
    const int64_t at = std::min(t, last);
    int s = 0;
    long g = 0;
    if (!StateAt(at, s, g) || s <= 0 || g != dstOffset) return;
    if (at == last) break;
  }
  // Whichever side the walk reaches first must give the same offset.
  std::time_t before = 0, after = 0;
  std::tm beforeFields{}, afterFields{};
  const std::time_t landing = local - dstOffset;
  if (!ProbeStandard(landing, -1, before, beforeFields) ||
      !ProbeStandard(landing, 1, after, afterFields) || beforeFields.tm_gmtoff != offset ||
      afterFields.tm_gmtoff != offset)
    return;
  d.offset = offset;
  d.anchor = beforeFields;
  d.anchorTime = before;
  d.usable = ReplayAnchor(d);  // also puts mktime's guess back to this offset
}

}  // namespace

DateError::DateError(int32_t status) : std::runtime_error(StatusText(status)), status_(status) {}

std::optional<int64_t> LocalCalendar::toTime(const CalendarFields& f, Dst dst) {
  const uint64_t gen = SyncZone();
  if (f.year < 1900) return std::nullopt;
  static_assert(sizeof(std::time_t) == 8, "the calendar needs a 64-bit time_t");
  // mktime pins seconds outside 0-59 before it looks for the offset (leap
  // seconds); such fields take the long way.
  const bool shortcut = dst == Dst::Standard && f.second >= 0 && f.second <= 59;
  bool known = false;
  if (shortcut) {
    const int64_t local = LocalSeconds(f);
    const int64_t day = FloorDiv(local, kDay);
    for (StandardDay& d : standardDays) {
      if (!d.valid || d.generation != gen || d.day != day) continue;
      known = true;
      if (!d.usable) break;
      if (!ReplayAnchor(d)) {
        known = false;
        d.valid = false;
        break;
      }
      const int64_t t = local - d.offset;
      if (!InWindow(t)) return std::nullopt;
      return t;
    }
  }
  const std::time_t t = Mktime(f, dst == Dst::Standard ? 0 : -1);
  if (shortcut && t != static_cast<std::time_t>(-1) && InWindow(t) && !known)
    LearnStandardDay(gen, f, t);
  // -1 is both mktime's failure and 1969-12-31 23:59:59 UTC; both lie outside.
  if (t == static_cast<std::time_t>(-1) || !InWindow(t)) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<CalendarFields> LocalCalendar::toFields(int64_t time, Dst dst) {
  SyncZone();
  if (!InWindow(time)) return std::nullopt;
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return std::nullopt;
  if (dst == Dst::Standard && tm.tm_isdst > 0) {
    // The summer fields read as standard time name another instant; the gap
    // between the two is the zone's standard offset as toTime applies it.
    const CalendarFields summer = FieldsOf(tm);
    const auto asStandard = toTime(summer, Dst::Standard);
    if (!asStandard) return std::nullopt;
    const std::time_t shifted = static_cast<std::time_t>(LocalSeconds(summer) - *asStandard + time);
    if (::gmtime_r(&shifted, &tm) == nullptr) return std::nullopt;
  }
  return FieldsOf(tm);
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
