// Frame-time calendar arithmetic against Python's datetime and zoneinfo in
// the zone of the run: seeded cases, written to a list that the script checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "oracle_run.h"
#include "sections/FrameTime.h"
#include "sections/QxPlay.h"
#include "sections/StampArith.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"
#include "zen/calendar/calendar.h"

namespace {

constexpr int kCases = 2000;
const int kRates[] = {1, 2, 4, 5, 8, 10, 20, 25, 40, 50, 100, 125, 200, 250, 500, 1000};

// Source of the random cases. The fixed seed makes a failure repeatable with the same standard
// library; adding or reordering a draw changes the cases after it.
struct Gen {
  std::mt19937_64 rng{20081026};
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  FrameTime Time() {
    FrameTime t;
    t.year = int16_t(Uniform(1971, 2099));
    t.month = uint8_t(Uniform(1, 12));
    // Days stop at 28 so that each one exists in every month, February included.
    t.day = uint8_t(Uniform(1, 28));
    t.hour = uint32_t(Uniform(0, 23));
    t.minute = uint8_t(Uniform(0, 59));
    t.second = uint8_t(Uniform(0, 59));
    t.millisecond = int16_t(Uniform(0, 999));
    t.microsecond = int16_t(Uniform(0, 999));
    return t;
  }
};

// With sub false the format has six fields, and snprintf ignores the two arguments left over.
std::string F(const FrameTime& t, bool sub = true) {
  char b[96];
  std::snprintf(b, sizeof b, sub ? "%d %d %d %d %d %d %d %d " : "%d %d %d %d %d %d ", int(t.year),
                int(t.month), int(t.day), int(t.hour), int(t.minute), int(t.second),
                int(t.millisecond), int(t.microsecond));
  return b;
}
std::string F(const PlayTimeStamp& t) {
  char b[96];
  std::snprintf(b, sizeof b, "%d %d %d %d %d %d %d %d ", int(t.year), int(t.month), int(t.day),
                int(t.hour), int(t.minute), int(t.second), int(t.millisecond),
                int(t.subMillisecond));
  return b;
}
// The sub-millisecond part comes from sub, not from t.microsecond, so callers choose a value that
// suits the units of the play under test.
PlayTimeStamp P(const FrameTime& t, int sub) {
  PlayTimeStamp p;
  p.year = uint16_t(t.year), p.month = t.month, p.day = t.day, p.hour = uint8_t(t.hour);
  p.minute = t.minute, p.second = t.second, p.millisecond = t.millisecond;
  p.subMillisecond = int16_t(sub);
  return p;
}

TEST(CalendarOracle, MatchesPythonZoneinfo) {
  // The process id in the name keeps test processes running at the same time from sharing a list.
  const std::string path = std::string(ZEN_BINARY_DIR) + "/calendar_oracle_" +
                           std::to_string(::getpid()) + ".txt";
  {
    // The stream lives in its own scope, so the list is flushed and closed before the script reads
    // it.
    std::ofstream out(path);
    Gen g;
    for (int i = 0; i < kCases; ++i) {
      const FrameTime a = g.Time();
      // Up to three days in microseconds, enough to cross days, months and year ends.
      const uint64_t us = std::uniform_int_distribution<uint64_t>(0, 3ull * 86400000000ull)(g.rng);
      const FrameTime d = FrameTime::Duration(us);
      out << "add " << F(a) << us << " " << F(FrameTime::Add(a, d)) << "\n";
      out << "sub " << F(a) << us << " " << F(FrameTime::Subtract(a, d)) << "\n";
      // The remainder keeps b less than one day after a.
      const FrameTime b = FrameTime::Add(a, FrameTime::Duration(us % 86400000000ull));
      out << "mid " << F(a) << F(b) << F(FrameTime::Midpoint(a, b)) << "\n";
      // A range whose seconds straddle or match X's.
      FrameTime x = a;
      x.millisecond = x.microsecond = 0;
      FrameTimeRange r;
      const int kind = g.Uniform(0, 2);
      // Kind 0 puts the range one second either side of x, kind 1 puts both ends on x, and kind 2
      // starts on x and ends a second later. Adding 59 steps back a second without going negative:
      // 0 becomes 59.
      r.start.second = kind == 0 ? uint8_t((x.second + 59) % 60) : x.second;
      r.end.second = kind == 1 ? x.second : uint8_t((x.second + 1) % 60);
      r.SetDate(x);
      out << "set " << int(r.start.second) << " " << int(r.end.second) << " " << F(x, false)
          << r.start.year << " " << int(r.start.month) << " " << int(r.start.day) << " "
          << r.start.hour << " " << r.end.year << " " << int(r.end.month) << " "
          << int(r.end.day) << " " << r.end.hour << "\n";
      const int rate = kRates[g.Uniform(0, 15)];
      const int frames = g.Uniform(-200000000, 200000000) / (1000 / rate > 0 ? 1 : 1);
      const int sub = g.Uniform(0, 839);
      // Offsets reach about six years: start late enough to stay in the calendar.
      PlayTimeStamp s = P(a, sub);
      // Years 1971 to 1977 become 1981 to 1987, which leaves room for the largest backward move.
      if (s.year < 1978) s.year = uint16_t(s.year + 10);
      out << "t3 " << F(s) << rate << " " << frames << " "
          << F(T3Play::AddFrames(s, uint32_t(rate), frames, 1000)) << "\n";
      out << "qx " << F(s) << rate << " " << frames << " "
          << F(QxPlay::AddFrames(s, uint32_t(rate), frames)) << "\n";
      out << "vq " << F(s) << rate << " " << frames << " "
          << F(VqPlay::AddFramesToTime(s, rate, frames, 1000)) << "\n";
      // The stamps' own calendar (every fourth year a leap year) over 1901-2099.
      PlayTimeStamp c = s;
      c.year = uint16_t(g.Uniform(1901, 2099));
      // About 34 years either way.
      const int secs = g.Uniform(INT32_MIN / 2, INT32_MAX / 2);
      PlayTimeStamp moved = c;
      StampAddSeconds(moved, c, secs);
      // Results outside these years are left out, because 1900 and 2100 are leap years by the
      // every-fourth-year rule but not in the Gregorian calendar.
      if (moved.year >= 1901 && moved.year <= 2099)
        out << "st " << F(c) << secs << " " << F(moved) << "\n";
      std::vector<uint8_t> r8(z8Play::kRecordSize, 0);
      // Writes the start time by hand, with the year as two bytes, high byte first. Byte 180 lies
      // between day and hour and stays zero.
      r8[176] = uint8_t(a.year >> 8), r8[177] = uint8_t(a.year), r8[178] = a.month,
      r8[179] = a.day, r8[181] = uint8_t(a.hour), r8[182] = a.minute, r8[183] = a.second;
      z8Play z8(r8.data(), r8.size());
      // At most 20 million frames, which is about 231 days at the lowest rate of 1.
      const int shift = g.Uniform(-2000000000, 2000000000) / 100;
      z8.ShiftBlock(0, uint32_t(rate), shift, 0);
      // The start is read back from the shifted record, so the case covers storing the time as
      // well as computing it.
      const PlayTimeStamp m = z8.GetStartTime();
      out << "z8 " << a.year << " " << int(a.month) << " " << int(a.day) << " " << a.hour << " "
          << int(a.minute) << " " << int(a.second) << " " << rate << " " << shift << " "
          << m.year << " " << int(m.month) << " " << int(m.day) << " " << int(m.hour) << " "
          << int(m.minute) << " " << int(m.second) << "\n";
    }
  }
  // The list has to exist until the script is done, so it is removed after this call. The script's
  // text is printed if the status is not 0.
  const oracle::Result r = oracle::Run("calendar_oracle.py", path + " 1000");
  std::remove(path.c_str());
  EXPECT_EQ(r.status, 0) << r.text;
}

}  // namespace
