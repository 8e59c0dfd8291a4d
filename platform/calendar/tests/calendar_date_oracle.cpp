// The local calendar against GNU date(1) on a small table of local times and
// instants on both sides of daylight-saving changes, north and south.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "zen/calendar/calendar.h"
#include "zen/calendar/testing.h"

namespace zen {
namespace {

// Gives the command's standard output with trailing line ends cut off, so it can be compared as
// text or spliced into another command. The exit status is not looked at: a failed popen and a
// command that prints nothing both give an empty string, which the tests assert against.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The zero-padded form serves twice: date -d parses it as input, and it must match the output
// format requested from date character for character.
std::string Text(const CalendarFields& f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  return buf;
}

struct LocalRow {
  const char* zone;
  CalendarFields local;  // never inside a skipped or repeated hour
};

// Rows sit on the edges of each change: in Berlin on 2008-03-30, 01:59:59 is 00:59:59 UTC and
// 03:00:00 is 01:00:00 UTC, so the two results differ by one second.
TEST(CalendarDateTable, LocalTimesGiveDatesSeconds) {
  const LocalRow rows[] = {
      {"Europe/Berlin", {2008, 3, 30, 1, 59, 59}},    {"Europe/Berlin", {2008, 3, 30, 3, 0, 0}},
      {"Europe/Berlin", {2008, 10, 26, 1, 59, 59}},   {"Europe/Berlin", {2008, 10, 26, 3, 0, 0}},
      {"Europe/Berlin", {2024, 3, 31, 12, 0, 0}},     {"America/New_York", {2014, 3, 9, 1, 59, 59}},
      {"America/New_York", {2014, 3, 9, 3, 0, 0}},    {"America/New_York", {2014, 11, 2, 0, 59, 59}},
      {"America/New_York", {2014, 11, 2, 2, 0, 0}},   {"Australia/Sydney", {2020, 4, 5, 1, 59, 59}},
      {"Australia/Sydney", {2020, 4, 5, 3, 0, 0}},    {"Australia/Sydney", {2020, 10, 4, 1, 59, 59}},
      {"Australia/Sydney", {2020, 10, 4, 3, 0, 0}},   {"Asia/Tokyo", {2008, 7, 1, 12, 0, 0}},
  };
  for (const LocalRow& r : rows) {
    // The TZ prefix applies to the date process alone; this process changes zone only through
    // ScopedTz below.
    const std::string expected =
        Shell(std::string("TZ=") + r.zone + " date -d '" + Text(r.local) + "' +%s");
    ASSERT_FALSE(expected.empty()) << r.zone << " " << Text(r.local);
    ScopedTz tz(r.zone);
    const std::optional<int64_t> t = LocalCalendar::toTime(r.local, Dst::Platform);
    ASSERT_TRUE(t.has_value()) << r.zone << " " << Text(r.local);
    EXPECT_EQ(std::to_string(*t), expected) << r.zone << " " << Text(r.local);
  }
}

// Berlin's 00:30 and 01:30 UTC on 2008-10-26 both read 02:30:00 locally, first at UTC+2, then at
// UTC+1.
TEST(CalendarDateTable, InstantsGiveDatesFields) {
  // UTC instants one second either side of each change, and inside the
  // repeated autumn hour, where the local fields are ambiguous but the
  // instant is not.
  const std::pair<const char*, const char*> rows[] = {
      {"Europe/Berlin", "2008-03-30 00:59:59"},    {"Europe/Berlin", "2008-03-30 01:00:00"},
      {"Europe/Berlin", "2008-10-26 00:30:00"},    {"Europe/Berlin", "2008-10-26 00:59:59"},
      {"Europe/Berlin", "2008-10-26 01:00:00"},    {"Europe/Berlin", "2008-10-26 01:30:00"},
      {"America/New_York", "2014-03-09 06:59:59"}, {"America/New_York", "2014-03-09 07:00:00"},
      {"America/New_York", "2014-11-02 05:59:59"}, {"America/New_York", "2014-11-02 06:30:00"},
      {"Australia/Sydney", "2020-04-04 15:59:59"}, {"Australia/Sydney", "2020-04-04 16:00:00"},
      {"Australia/Sydney", "2020-10-03 15:59:59"}, {"Australia/Sydney", "2020-10-03 16:00:00"},
  };
  for (const auto& [zone, utc] : rows) {
    // The zone-less text is resolved with -u first, so both sides start from the same count of
    // seconds.
    const std::string secs = Shell(std::string("date -u -d '") + utc + "' +%s");
    ASSERT_FALSE(secs.empty()) << utc;
    const std::string expected = Shell(std::string("TZ=") + zone + " date -d @" + secs + " '+%Y-%m-%d %H:%M:%S'");
    ScopedTz tz(zone);
    // The default Dst::Platform is needed here, as date also shows summer time.
    const std::optional<CalendarFields> f = LocalCalendar::toFields(std::stoll(secs));
    ASSERT_TRUE(f.has_value()) << zone << " " << utc;
    EXPECT_EQ(Text(*f), expected) << zone << " " << utc;
  }
}

}  // namespace
}  // namespace zen
