#include "zen/calendar/calendar.h"

#include <gtest/gtest.h>

#include "zen/calendar/testing.h"

namespace zen {
namespace {

CalendarFields F(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return CalendarFields{y, mo, d, h, mi, s};
}

TEST(LocalCalendar, WindowStartDependsOnZone) {
  {
    ScopedTz tz("UTC");
    EXPECT_EQ(LocalCalendar::toTime(F(1970, 1, 1)), 0);
    EXPECT_EQ(LocalCalendar::toFields(0), F(1970, 1, 1));
    EXPECT_FALSE(LocalCalendar::toFields(-1));
  }
  {
    ScopedTz tz("Europe/Berlin");
    // Local midnight there is 23:00 UTC of the day before: -3600.
    EXPECT_FALSE(LocalCalendar::toTime(F(1970, 1, 1)));
    EXPECT_EQ(LocalCalendar::toTime(F(1970, 1, 1, 1)), 0);
    EXPECT_EQ(LocalCalendar::toFields(0), F(1970, 1, 1, 1));
  }
}

TEST(LocalCalendar, WindowEnd) {
  ScopedTz tz("UTC");
  EXPECT_EQ(LocalCalendar::toTime(F(3000, 12, 31, 23, 59, 59)), LocalCalendar::kLastTime);
  EXPECT_FALSE(LocalCalendar::toTime(F(3001, 1, 1)));
  EXPECT_EQ(LocalCalendar::toFields(LocalCalendar::kLastTime), F(3000, 12, 31, 23, 59, 59));
  EXPECT_FALSE(LocalCalendar::toFields(LocalCalendar::kLastTime + 1));
}

TEST(LocalCalendar, StandardTimeReadsSummerFieldsAsWinter) {
  ScopedTz tz("Europe/Berlin");
  const auto platform = LocalCalendar::toTime(F(2008, 7, 1, 12), Dst::Platform);
  const auto standard = LocalCalendar::toTime(F(2008, 7, 1, 12), Dst::Standard);
  ASSERT_TRUE(platform && standard);
  EXPECT_EQ(*standard - *platform, 3600);
  // In winter the two agree.
  EXPECT_EQ(LocalCalendar::toTime(F(2008, 1, 1, 12), Dst::Standard),
            LocalCalendar::toTime(F(2008, 1, 1, 12), Dst::Platform));
}

TEST(LocalCalendar, StandardFieldsRoundTripStandardTimes) {
  // Summer fields read as standard time come back unchanged on the standard
  // clock; on the platform's clock they are an hour later. Winter instants
  // give the same fields on both clocks.
  struct Case { const char* tz; CalendarFields summer; int64_t dstHours; };
  for (const Case& c : {Case{"Europe/Berlin", F(2008, 7, 1, 12), 1},
                        Case{"America/New_York", F(2024, 8, 15, 23, 30, 5), 1},
                        Case{"Australia/Sydney", F(2024, 1, 15, 0, 10), 1},
                        Case{"Asia/Tokyo", F(2024, 7, 1, 12), 0}, Case{"UTC", F(2024, 7, 1, 12), 0}}) {
    SCOPED_TRACE(c.tz);
    ScopedTz tz(c.tz);
    const auto t = LocalCalendar::toTime(c.summer, Dst::Standard);
    ASSERT_TRUE(t);
    EXPECT_EQ(LocalCalendar::toFields(*t, Dst::Standard), c.summer);
    const auto platform = LocalCalendar::toFields(*t - 3600 * c.dstHours);
    EXPECT_EQ(platform, c.summer);
  }
  ScopedTz tz("Europe/Berlin");
  const auto winter = LocalCalendar::toTime(F(2008, 1, 1, 12));
  ASSERT_TRUE(winter);
  EXPECT_EQ(LocalCalendar::toFields(*winter, Dst::Standard), LocalCalendar::toFields(*winter));
  EXPECT_FALSE(LocalCalendar::toFields(LocalCalendar::kLastTime + 1, Dst::Standard));
}

TEST(LocalCalendar, YearsBefore1900FailAndFieldsCarry) {
  EXPECT_FALSE(LocalCalendar::toTime(F(1899, 12, 31)));
  EXPECT_FALSE(LocalCalendar::toTime(F(0, 0, 0)));
  // Out-of-range fields carry as mktime carries them, in every zone.
  const auto a = LocalCalendar::toTime(F(2008, 2, 30, 12));
  const auto b = LocalCalendar::toTime(F(2008, 3, 1, 12));
  EXPECT_EQ(a, b);
  EXPECT_EQ(LocalCalendar::toTime(F(2008, 12, 31, 36)), LocalCalendar::toTime(F(2009, 1, 1, 12)));
  EXPECT_EQ(LocalCalendar::toTime(F(2008, 13, 1, 12)), LocalCalendar::toTime(F(2009, 1, 1, 12)));
}

TEST(LocalCalendar, RoundTripInTheCurrentZone) {
  for (int y : {1971, 1999, 2008, 2038, 2100, 2999}) {
    for (int m : {1, 3, 7, 10, 12}) {
      const auto t = LocalCalendar::toTime(F(y, m, 15, 13, 14, 15));
      ASSERT_TRUE(t) << y << "-" << m;
      EXPECT_EQ(LocalCalendar::toFields(*t), F(y, m, 15, 13, 14, 15));
    }
  }
}

TEST(LocalCalendar, MidnightFollowsTheZone) {
  const char* zones[] = {"UTC", "Asia/Tokyo", "UTC", "America/New_York"};
  const int64_t expected[] = {1210032000, 1210032000 - 9 * 3600, 1210032000,
                              1210032000 + 4 * 3600};
  for (int i = 0; i < 4; ++i) {
    ScopedTz tz(zones[i]);
    // Asked twice: the second answer comes from the memo and must match.
    EXPECT_EQ(LocalCalendar::midnight(2008, 5, 6), expected[i]) << zones[i];
    EXPECT_EQ(LocalCalendar::midnight(2008, 5, 6), expected[i]) << zones[i];
  }
  {
    ScopedTz tz("Europe/Berlin");
    EXPECT_FALSE(LocalCalendar::midnight(1970, 1, 1));
  }
}

// What the C library answers for the fields read as standard time.
std::optional<int64_t> LibraryStandard(const CalendarFields& f) {
  std::tm tm{};
  tm.tm_year = f.year - 1900, tm.tm_mon = f.month - 1, tm.tm_mday = f.day;
  tm.tm_hour = f.hour, tm.tm_min = f.minute, tm.tm_sec = f.second, tm.tm_isdst = 0;
  const std::time_t t = std::mktime(&tm);
  if (t == -1 || t < LocalCalendar::kFirstTime || t > LocalCalendar::kLastTime) return {};
  return t;
}

// Standard-time answers are remembered per day; every day of a few years, in
// zones with daylight saving both ways round (Dublin's winter is its saving
// time), half-hour saving (Lord Howe), changes of the standard offset
// (Moscow 2011 and 2014, Casablanca 2018) and transitions at midnight
// (Sao Paulo), must still match the library, whether the day is asked once,
// many times, or alternately with the day before.
TEST(LocalCalendar, StandardTimeMatchesTheLibraryEveryDay) {
  const char* zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Tokyo",
                         "Europe/Dublin", "Australia/Lord_Howe", "Europe/Moscow",
                         "America/Sao_Paulo", "Africa/Casablanca"};
  const int years[] = {1971, 1996, 2008, 2011, 2014, 2018, 2038, 2999};
  const int times[][3] = {{0, 0, 0}, {0, 30, 0}, {1, 59, 59}, {2, 0, 0}, {2, 30, 0},
                          {3, 0, 0}, {12, 34, 56}, {23, 59, 59}};
  for (const char* zone : zones) {
    ScopedTz tz(zone);
    int mismatches = 0;
    for (int y : years) {
      for (int yday = 0; yday < 366 && mismatches < 5; ++yday) {
        for (int pass = 0; pass < 2; ++pass) {
          // Day 0 of January carries into the last day of the year before.
          const int day = pass == 0 ? yday + 1 : yday;
          for (const auto& hms : times) {
            const CalendarFields f = F(y, 1, day, hms[0], hms[1], hms[2]);
            const auto expected = LibraryStandard(f);
            const auto got = LocalCalendar::toTime(f, Dst::Standard);
            if (got != expected && ++mismatches <= 5)
              ADD_FAILURE() << zone << " " << y << " day " << day << " " << hms[0] << ":"
                            << hms[1] << ":" << hms[2] << " got " << got.value_or(-1)
                            << " want " << expected.value_or(-1);
          }
        }
      }
    }
  }
}

TEST(LocalCalendar, StandardTimeFollowsZoneSwitches) {
  const CalendarFields summer = F(2008, 5, 6, 10, 20, 30);
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Europe/Berlin", "UTC",
                         "Australia/Lord_Howe", "Europe/Berlin"};
  for (const char* zone : zones) {
    ScopedTz tz(zone);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(LocalCalendar::toTime(summer, Dst::Standard), LibraryStandard(summer)) << zone;
  }
  // A caller that changes TZ without tzset still gets the new zone.
  ScopedTz tz("Europe/Berlin");
  EXPECT_EQ(LocalCalendar::toTime(summer, Dst::Standard), 1210069230 - 3600);
  ::setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(LocalCalendar::toTime(summer, Dst::Standard), 1210069230 + 5 * 3600);
  ::setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(LocalCalendar::toTime(summer, Dst::Standard), 1210069230 - 3600);
}

TEST(LocalCalendar, StandardTimeCarriesFieldsAsTheLibrary) {
  ScopedTz tz("Europe/Berlin");
  const CalendarFields cases[] = {
      F(2008, 5, 6, 10, 0, 0),    F(2008, 5, 6, 10, 0, 60),  F(2008, 5, 6, 10, 0, -1),
      F(2008, 5, 6, 10, 0, 7200), F(2008, 5, 6, 34, 0, 0),   F(2008, 5, 6, -1, 0, 0),
      F(2008, 5, 6, 10, 90, 0),   F(2008, 5, 36, 10, 0, 0),  F(2008, 5, 0, 10, 0, 0),
      F(2008, 17, 6, 10, 0, 0),   F(2008, -3, 6, 10, 0, 0),  F(2008, 0, 6, 10, 0, 0),
      F(2008, 3, 30, 2, 30, 0),   F(2008, 10, 26, 2, 30, 0), F(2008, 10, 26, 1, 30, 0),
  };
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& f : cases)
      EXPECT_EQ(LocalCalendar::toTime(f, Dst::Standard), LibraryStandard(f))
          << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute << ":"
          << f.second;
}

// mktime starts from the offset of its previous answer, and for a local time
// that occurs twice that start decides which one it gives. A remembered
// standard-time answer must leave that start as mktime would have.
TEST(LocalCalendar, StandardTimeLeavesTheLibraryAsMktimeWould) {
  ScopedTz tz("Europe/Berlin");
  const CalendarFields summer = F(2008, 5, 6, 10), twice = F(2008, 10, 26, 2, 30);
  auto library = [](CalendarFields f, int isdst) {
    std::tm tm{};
    tm.tm_year = f.year - 1900, tm.tm_mon = f.month - 1, tm.tm_mday = f.day;
    tm.tm_hour = f.hour, tm.tm_min = f.minute, tm.tm_isdst = isdst;
    return int64_t(std::mktime(&tm));
  };
  LocalCalendar::toTime(summer, Dst::Standard);  // learnt
  for (int round = 0; round < 2; ++round) {
    library(summer, -1);
    library(summer, 0);
    const int64_t expected = library(twice, -1);
    library(summer, -1);
    ASSERT_TRUE(LocalCalendar::toTime(summer, Dst::Standard));
    EXPECT_EQ(LocalCalendar::toTime(twice, Dst::Platform), expected);
  }
}

TEST(DateError, CarriesStatus) {
  EXPECT_EQ(static_cast<uint32_t>(DateError::kFail), 0x80004005u);
  EXPECT_EQ(static_cast<uint32_t>(DateError::kInvalidArg), 0x80070057u);
  try {
    throw DateError(DateError::kInvalidArg);
  } catch (const DateError& e) {
    EXPECT_EQ(e.status(), DateError::kInvalidArg);
    EXPECT_STREQ(e.what(), "date error 0x80070057");
  }
}

}  // namespace
}  // namespace zen
