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
