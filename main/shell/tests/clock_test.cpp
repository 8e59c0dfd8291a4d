/*
 * Checks the playback clock and the frame and time ranges against worked numbers. The clock tests
 * call tick() by hand instead of waiting for a timer, and where lateness matters a FakeTime
 * supplies the time, so the result does not depend on the speed of the machine. Several tests
 * collect the times handed to broadcast and compare them with the expected steps or limits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zen/shell/clock.h"
#include "zen/shell/frame_range.h"
#include "zen/shell/media.h"

using namespace zen::shell;

TEST(Clock, IntervalForSpeed) {
  // 1000/16 is 62.5 and 1000/400 is 2.5; both are expected to come out at the lower whole number.
  // Speeds of zero or less give 0.
  struct { double fps; int ms; } cases[] = {{30, 33}, {25, 40}, {16, 62}, {400, 2}, {0, 0}, {-5, 0}};
  for (auto c : cases) EXPECT_EQ(IntervalForSpeed(c.fps), c.ms) << c.fps;
  MasterClock clock;
  clock.setPlaySpeed(25, false);
  EXPECT_EQ(clock.interval(), 40);
  clock.setPlaySpeed(0, false);
  EXPECT_EQ(clock.interval(), 40);  // speed 0 changes nothing
}

// A fake monotonic clock that a broadcast can move forward.
struct FakeTime {
  int64_t now = 1000;
  // The source refers to this object, so a FakeTime has to outlive the clock that uses it and is
  // declared before it.
  TimeSource source() { return [this] { return now; }; }
};

TEST(Clock, SkipFactorFromLateTicks) {
  for (bool skipping : {true, false}) {
    FakeTime ft;
    MasterClock clock(ft.source());
    clock.widenRange(0, 10);
    clock.setInterval(40);
    clock.setFrameSkipping(skipping);
    // Each broadcast takes 100 ms against an interval of 40, a ratio of 2.5.
    clock.broadcast = [&](float) { ft.now += 100; };
    clock.startPlay(0);
    clock.tick();
    EXPECT_EQ(clock.skipFactor(), skipping ? 2 : 1);  // 2.5 rounds to even
    if (skipping) {
      clock.tick();
      EXPECT_NEAR(clock.time(), 0.003f, 1e-6);  // one step, then two
    }
  }
}

TEST(Clock, LongPlayDoesNotDrift) {
  FakeTime ft;
  MasterClock clock(ft.source());
  clock.widenRange(0, 1000);
  clock.startPlay(0);
  // Adding 0.001 in a plain float this often would miss 100 by far more than the tolerance.
  for (int i = 0; i < 100000; ++i) clock.tick();
  EXPECT_NEAR(clock.exactTime(), 100.0, 1e-5);
  EXPECT_NEAR(clock.time(), 100.0f, 1e-5);
}

TEST(Clock, StopsPastRangeEndAndBackwardPastStart) {
  FakeTime ft;
  MasterClock clock(ft.source());
  clock.widenRange(0, 0.005);
  std::vector<float> seen;
  clock.broadcast = [&](float t) { seen.push_back(t); };
  clock.startPlay(0);
  // The limit of 20 makes a clock that never stops fail the test instead of hanging it.
  for (int i = 0; i < 20 && clock.timerOn(); ++i) clock.tick();
  EXPECT_FALSE(clock.timerOn());
  // The tick that passes the range end is shown and stops the timer.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_GT(seen.back(), clock.rangeEnd());
  for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_LE(seen[i], clock.rangeEnd());
  clock.startPlay(1);
  for (int i = 0; i < 20 && clock.timerOn(); ++i) clock.tick();
  EXPECT_FALSE(clock.timerOn());
  EXPECT_LT(clock.time(), 0.0f);
}

TEST(Clock, LoopWrapsWithoutStopping) {
  FakeTime ft;
  MasterClock clock(ft.source());
  clock.widenRange(0, 0.003);
  clock.setInMark(0);
  clock.setOutMark(0.003f);
  clock.setLoopMode(true);
  clock.startPlay(0);
  std::vector<float> seen;
  clock.broadcast = [&](float t) { seen.push_back(t); };
  for (int i = 0; i < 8; ++i) clock.tick();
  EXPECT_TRUE(clock.timerOn());
  // The out mark itself is shown before time returns to the in mark.
  std::vector<float> want = {0.001f, 0.002f, 0.003f, 0.0f, 0.001f, 0.002f, 0.003f, 0.0f};
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(seen[i], want[i], 1e-6) << i;
}

TEST(Clock, StepBelowRangeAndBusyGuard) {
  MasterClock clock;
  clock.widenRange(0, 1);
  clock.stepTime(true);
  EXPECT_NEAR(clock.time(), -0.001f, 1e-7);
  // A tick arriving while a time is being pushed out is dropped.
  int ticks = 0;
  clock.broadcast = [&](float) {
    ++ticks;
    // Without the guard this nested call would recurse without end.
    clock.tick();
  };
  clock.startPlay(0);
  clock.tick();
  EXPECT_EQ(ticks, 1);
}

TEST(Clock, StepOnlyLowers) {
  MasterClock clock;
  clock.lowerStepTo(0.01f);
  EXPECT_FLOAT_EQ(clock.step(), 0.001f);
  clock.lowerStepTo(0.0005f);
  EXPECT_FLOAT_EQ(clock.step(), 0.0005f);
}

TEST(FrameRange, ClampAndNotify) {
  FrameRangeModel m;
  std::vector<int> events;
  m.onChangeFrame = [&](int f) { events.push_back(f); };
  m.setRange(10, 20);
  EXPECT_EQ(m.current(), 10);
  m.setCurrent(25);
  m.setCurrent(5);
  m.setCurrent(15, false);
  // 25 is held at 20 and 5 at 10; neither setRange nor the silent move to 15 adds an event.
  EXPECT_EQ(events, (std::vector<int>{20, 10}));
  EXPECT_EQ(m.current(), 15);
  m.setRange(10, 9);  // single image: last = first - 1
  EXPECT_EQ(m.current(), 10);
  m.setCurrent(100);
  EXPECT_EQ(m.current(), 10);
}

TEST(FrameRange, RewindAndFastForward) {
  FrameRangeModel m;
  m.setRange(0, 100);
  m.setSubRange(10, 90);
  m.setCurrent(50);
  m.rewind();
  EXPECT_EQ(m.current(), 10);
  // The first rewind stops at the start of the sub-range, the second goes on to that of the full
  // range.
  m.rewind();
  EXPECT_EQ(m.current(), 0);
  m.fastForward();
  EXPECT_EQ(m.current(), 90);
  m.fastForward();
  EXPECT_EQ(m.current(), 100);
  m.stepBy(-1);
  EXPECT_EQ(m.current(), 99);
}

TEST(TimeRange, WidenFromFirstFrame) {
  TimeRange r;
  r.widen(TimeRange::ofFrames(0, 199, 100, 1000));
  r.widen(TimeRange::ofFrames(0, 199, 0, 1000));
  // Time 0 lies at frame 100 in the first call, so it starts at -100/1000. The end is one frame
  // past the last: 200/1000.
  EXPECT_NEAR(r.start, -0.1, 1e-12);
  EXPECT_NEAR(r.end, 0.2, 1e-12);
  TimeRange s;
  s.widen(TimeRange::ofFrames(12, 100, 0, 1000));  // shot0012..shot0100
  EXPECT_EQ(s.start, 0);
  EXPECT_NEAR(s.end, 0.101, 1e-12);
  TimeRange v;
  v.widen(TimeRange::ofRecording(-50, 200, 100));
  EXPECT_NEAR(v.start, -0.5, 1e-12);
  EXPECT_NEAR(v.end, 2.0, 1e-12);
}
