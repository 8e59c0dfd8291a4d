/*
 * Checks the control bar model against a real MasterClock, with slider positions counted in frames
 * and clock times in seconds. Opening a medium widens the clock's range, and the bar then takes
 * its slider range from the clock. The buttons go the other way: they move the slider, the slider
 * sets the clock, and the clock broadcasts the new time. The last tests cover three helpers used
 * beside the bar: time to frame conversion, counting up a file name, and the default font's record
 * with its order of lookup on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "zen/shell/control_bar.h"
#include "zen/shell/helpers.h"
#include "zen/shell/media.h"
#include "zen/shell/settings.h"

using namespace zen::shell;

namespace {
// The clock has to be widened first, because updateTimeRange() takes the new ends from it. The end
// lies one frame past the last: frames 0 to 199 with tzero 100 at rate 1000 run from -0.1 s to
// (200 - 100) / 1000 = 0.1 s.
void Open(MasterClock& clock, ControlBarModel& bar, int first, int last, int tzero, int rate) {
  TimeRange r = TimeRange::ofFrames(first, last, tzero, rate);
  clock.widenRange(r.start, r.end);
  bar.updateTimeRange();
}
}  // namespace

TEST(ControlBar, TwoMediaMakeTheRange) {
  MasterClock clock;
  ControlBarModel bar(clock);
  // The first medium covers -0.1 to 0.1 s and the second 0 to 0.2 s. The range is their union,
  // -0.1 to 0.2 s, which is -100 to 200 in frames of 1 ms.
  Open(clock, bar, 0, 199, 100, 1000);
  Open(clock, bar, 0, 199, 0, 1000);
  EXPECT_FLOAT_EQ(clock.rangeStart(), -0.1f);
  EXPECT_FLOAT_EQ(clock.rangeEnd(), 0.2f);
  EXPECT_EQ(bar.slider().beg(), -100);
  EXPECT_EQ(bar.slider().end(), 200);
  EXPECT_EQ(bar.slider().subBeg(), -100);
  EXPECT_EQ(bar.slider().subEnd(), 200);
  // Both texts are eight characters long: the minus sign costs one decimal.
  EXPECT_EQ(bar.inEdit(), "-0.1000s");
  EXPECT_EQ(bar.outEdit(), "0.20000s");
  EXPECT_EQ(bar.samplingTime(), 1000);
}

TEST(ControlBar, NarrowedSubRangeSurvivesAnOpen) {
  MasterClock clock;
  ControlBarModel bar(clock);
  Open(clock, bar, 0, 99, 0, 1000);
  bar.slider().setCurrent(20);
  bar.markIn();
  bar.slider().setCurrent(60);
  bar.markOut();
  EXPECT_EQ(bar.inEdit(), "0.0200s");
  EXPECT_FLOAT_EQ(clock.outMark(), 0.06f);
  // The range grows from 100 to 300, but marks that were narrowed to 20 and 60 stay. Marks
  // standing at both ends count as not narrowed and follow the range, as the last open shows with
  // 300 becoming 500.
  Open(clock, bar, 0, 299, 0, 1000);
  EXPECT_EQ(bar.slider().end(), 300);
  EXPECT_EQ(bar.slider().subBeg(), 20);
  EXPECT_EQ(bar.slider().subEnd(), 60);
  // Marks back at the ends: the next open resets them.
  bar.slider().setSubRange(0, 300);
  Open(clock, bar, 0, 499, 0, 1000);
  EXPECT_EQ(bar.slider().subEnd(), 500);
}

TEST(ControlBar, ButtonsMoveTheClockThroughTheSlider) {
  MasterClock clock;
  ControlBarModel bar(clock);
  std::vector<float> seen;
  clock.broadcast = [&](float t) { seen.push_back(t); };
  // Opening broadcasts nothing, so the three times counted below come from the three buttons
  // alone.
  Open(clock, bar, 0, 99, 0, 1000);
  bar.stepForward();
  EXPECT_NEAR(clock.time(), 0.001f, 1e-7);
  EXPECT_EQ(bar.timeEdit(), "0.0010s");
  bar.fastForward();
  // Fast forward goes to the end of the range, 100, which is one past the last frame, 99.
  EXPECT_EQ(bar.slider().current(), 100);
  bar.gotoTZero();
  EXPECT_EQ(clock.time(), 0.0f);
  EXPECT_EQ(seen.size(), 3u);
  // Setting the time from elsewhere moves the slider without a second push.
  clock.setTime(0.05);
  EXPECT_EQ(bar.slider().current(), 50);
  EXPECT_EQ(seen.size(), 4u);
}

TEST(ControlBar, PlayStopsWhenLeavingTheMarksAndLoopsWhenPressedTwice) {
  // The time source stays at 0, so the test depends on counted tick() calls and not on elapsed
  // time.
  MasterClock clock([] { return int64_t(0); });
  ControlBarModel bar(clock);
  Open(clock, bar, 0, 9, 0, 1000);
  bar.slider().setCurrent(5);
  bar.markOut();
  bar.slider().setCurrent(0);
  bar.playForward();
  EXPECT_FALSE(clock.loopMode());
  // The out mark is at 5, so play ends at the first position beyond it, 6. The cap of 20 keeps a
  // clock that fails to stop from hanging the test.
  for (int i = 0; i < 20 && clock.timerOn(); ++i) clock.tick();
  EXPECT_FALSE(clock.timerOn());
  EXPECT_EQ(bar.slider().current(), 6);  // shown, and play stopped there
  bar.slider().setCurrent(0);
  bar.playForward();
  // A second press while playing switches to looping. Thirty ticks are far more than the way from
  // 0 to the mark, yet the timer must still run.
  bar.playForward();
  EXPECT_TRUE(clock.loopMode());
  EXPECT_TRUE(bar.loopImages());
  for (int i = 0; i < 30; ++i) clock.tick();
  EXPECT_TRUE(clock.timerOn());
  bar.stop();
  EXPECT_FALSE(clock.timerOn());
  EXPECT_FALSE(clock.loopMode());
}

// A quotient that misses a whole number by float noise snaps to it, so 0.2 / 0.001 gives 200 and
// not 199. A real fraction is not rounded up: 0.0125 / 0.001 is about 12.5 and gives 12.
TEST(ControlBar, FramesForTimeSnapsNoise) {
  EXPECT_EQ(FramesForTime(-0.1f, 0.001f), -100);
  EXPECT_EQ(FramesForTime(0.2f, 0.001f), 200);
  EXPECT_EQ(FramesForTime(0.0125f, 0.001f), 12);
}

TEST(Helpers, IncrementTrailingNumber) {
  // The number is parsed and written back in plain decimal, so 007 loses its zeros and becomes 8.
  // A minus belongs to the number (-12 becomes -11), and $ and 0x mark hex: $10 is 16, which
  // becomes 17. The largest 32-bit value counts on without wrapping.
  struct { const char* in; const char* out; bool changed; } cases[] = {
      {"clip007", "clip8", true},  {"frame-12", "frame-11", true}, {"a1b2", "a1b3", true},
      {"a$10", "a17", true},       {"abc", "abc", false},          {"", "", false},
      {"n2147483647", "n2147483648", true}, {"x-", "x-", false},   {"0x1f", "32", true},
  };
  for (auto c : cases) {
    std::string s = c.in;
    EXPECT_EQ(IncrementTrailingNumber(s), c.changed) << c.in;
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(DefaultFont, RecordAndFiles) {
  DefaultFont f;
  f.size = 12;
  f.bold = f.underline = true;
  f.colour = 0x0000FF;
  f.name = "DejaVu Sans";
  auto b = f.encode();
  ASSERT_EQ(b.size(), 267u);
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(b[5], 0);
  // Byte 12 holds the length of the name, 11 for "DejaVu Sans". The 254 bytes after it hold the
  // text, which makes 13 + 254 = 267.
  EXPECT_EQ(b[12], 11);
  DefaultFont g;
  ASSERT_TRUE(g.decode(b));
  EXPECT_EQ(g.name, "DejaVu Sans");
  EXPECT_TRUE(g.underline);
  b[12] = 255;  // longer than the field: clamped
  ASSERT_TRUE(g.decode(b));
  EXPECT_EQ(g.name.size(), 254u);
  // A record one byte short is refused, and the font falls back to the built-in one instead of
  // keeping the earlier values.
  EXPECT_FALSE(g.decode(std::span(b.data(), 266)));
  EXPECT_EQ(g.name, "MS Sans Serif");

  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("zen_font_" + std::to_string(::getpid()));
  fs::create_directories(dir / "prog" / "system");
  // Points the user's configuration at the scratch folder, so that saving below does not overwrite
  // a real font file.
  setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  std::string err;
  // With neither a user file nor a shipped one, the built-in font is a normal result and not an
  // error.
  EXPECT_EQ(LoadDefaultFont(dir / "prog", &err).name, "MS Sans Serif");
  EXPECT_TRUE(err.empty());
  {
    std::ofstream shipped(dir / "prog" / "system" / "deffnt.bin", std::ios::binary);
    auto bytes = f.encode();
    shipped.write(reinterpret_cast<const char*>(bytes.data()), 267);
  }
  EXPECT_EQ(LoadDefaultFont(dir / "prog", &err).name, "DejaVu Sans");
  f.name = "Mine";
  ASSERT_TRUE(SaveDefaultFont(f, &err)) << err;
  EXPECT_EQ(fs::file_size(DefaultFontPath()), 267u);
  // The user's file now wins over the shipped one, which is still in place.
  EXPECT_EQ(LoadDefaultFont(dir / "prog", &err).name, "Mine");
  // A damaged user file leads to the built-in font with an error, not to the shipped "DejaVu
  // Sans".
  fs::resize_file(DefaultFontPath(), 100);
  EXPECT_EQ(LoadDefaultFont(dir / "prog", &err).name, "MS Sans Serif");
  EXPECT_FALSE(err.empty());
  unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(dir);
}
