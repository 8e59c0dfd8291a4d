/*
 * Checks the arithmetic behind playback: times against frame numbers, clamping, fallback rates,
 * the zoom bar and the play model. Everything runs as plain calls without a window or timer; the
 * play tests hand the frame returned by tick back to it as the current one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zen/video/timing.h"

using namespace zen::video;

TEST(Timing, FrameForTime) {
  EXPECT_EQ(FrameForTime(0.0f, 0.001f, 150, 0), 150);
  EXPECT_EQ(FrameForTime(1.25f, 0.5f, 0, 0), 2);  // 2.5 ties to even
  // 3.5 also goes to its even neighbour, but rounding half up would give 4 too; the 2.5 above
  // tells the rules apart.
  EXPECT_EQ(FrameForTime(1.75f, 0.5f, 0, 0), 4);
  EXPECT_EQ(FrameForTime(0.0f, 0.5f, 0, 3), 3);
  // Times before zero give negative frames, as nothing is clamped here.
  EXPECT_EQ(FrameForTime(-0.1f, 0.001f, 0, 0), -100);
}

TEST(Timing, ClampEverySource) {
  // n is wider than int, so a value such as -2^40 has to be clamped before it is narrowed.
  struct { long long n; int first, last, want; } cases[] = {
      {5, 10, 20, 10}, {25, 10, 20, 20}, {15, 10, 20, 15},
      {99, 7, 6, 7},  // single image: count 0, last = first - 1
      {-1LL << 40, 0, 5, 0},
  };
  for (auto c : cases) EXPECT_EQ(ClampFrame(c.n, c.first, c.last), c.want) << c.n;
}

TEST(Timing, RatesOfZeroOrLessMeanNone) {
  // A rate of zero or less takes def, or 1000 if def is no better, and tzero is then dropped to 0.
  struct { int rate, tzero, def, wantRate, wantTzero; } cases[] = {
      {-1, 150, 1000, 1000, 0}, {0, 150, 500, 500, 0}, {-7, 3, 0, 1000, 0},
      {-1, 3, -5, 1000, 0},     {25, 150, 1000, 25, 150},
  };
  for (auto c : cases) {
    auto r = NormalizeRate(c.rate, c.tzero, c.def);
    EXPECT_EQ(r.rate, c.wantRate);
    EXPECT_EQ(r.tzero, c.wantTzero);
    EXPECT_FLOAT_EQ(r.period, 1.0f / c.wantRate);
  }
  EXPECT_FLOAT_EQ(TimeForFrame(0, 150, 0.001f), -0.15f);
}

TEST(Zoom, BarAndFactor) {
  // The values fit zoom = 20 * (position / 10000)^exponent: 0.725^9.3156 is about 0.05, and 20 *
  // 0.05 = 1.
  EXPECT_NEAR(ZoomModel::exponent(), 9.3156, 1e-4);
  EXPECT_NEAR(ZoomModel::zoomForPosition(7250), 1.0, 1e-12);
  EXPECT_NEAR(ZoomModel::zoomForPosition(10000), 20.0, 1e-12);
  EXPECT_NEAR(ZoomModel::zoomForPosition(4500), 0.011762769, 1e-8);
  EXPECT_EQ(ZoomModel::positionForZoom(1.0), 7250);
  EXPECT_EQ(ZoomModel::positionForZoom(0.5), 6730);
  EXPECT_EQ(ZoomModel::positionForZoom(25), 10000);
  EXPECT_EQ(ZoomModel::positionForZoom(0.001), ZoomModel::positionForZoom(0.01));
}

TEST(Zoom, ScrollCorrection) {
  // 400 - 17 leaves 383 visible, so the largest offset is 640 - 383 = 257. At zoom 2 they cover
  // 191.5 image pixels, and 640 - 191.5 is cut to 448.
  EXPECT_EQ(ZoomModel::correctOffset(400, 17, 640, 1.0, 300), 257);
  EXPECT_EQ(ZoomModel::correctOffset(400, 17, 640, 1.0, 100), 100);  // far edge still outside
  EXPECT_EQ(ZoomModel::correctOffset(400, 17, 300, 1.0, 50), 0);      // fits
  EXPECT_EQ(ZoomModel::correctOffset(400, 17, 640, 2.0, 600), 448);
}

TEST(LocalPlay, ForwardStopsOnMarkOutAndLoops) {
  LocalPlayModel p;
  p.play(false);
  std::vector<int> shown;
  int cur = 7;
  while (p.running() && shown.size() < 10) shown.push_back(cur = p.tick(cur, 5, 10, 0));
  EXPECT_EQ(shown, (std::vector<int>{8, 9, 10}));
  // Looping: the tick that reaches the mark-out shows it, the next shows
  // the mark-in.
  p.play(false);
  // A second play while running turns looping on.
  p.play(false);
  EXPECT_TRUE(p.loop());
  shown.clear();
  cur = 8;
  for (int i = 0; i < 6; ++i) shown.push_back(cur = p.tick(cur, 5, 10, 0));
  EXPECT_EQ(shown, (std::vector<int>{9, 10, 5, 6, 7, 8}));
}

TEST(LocalPlay, BackwardStopsOnMarkInAndSpeed) {
  LocalPlayModel p;
  p.play(true);
  int cur = 7;
  while (p.running()) cur = p.tick(cur, 5, 10, 0);
  EXPECT_EQ(cur, 5);
  p.setSpeed(0);
  EXPECT_EQ(p.speed(), 1);
  EXPECT_EQ(p.interval(), 1000);
  p.setSpeed(400);
  EXPECT_EQ(p.interval(), 2);
  p.setSpeed(25);
  p.play(false);
  // Speed 25 gives an interval of 1000 / 25 = 40, so 41 is late and 40 is not.
  p.tick(0, 0, 100, 41);
  EXPECT_TRUE(p.late());
  p.tick(1, 0, 100, 40);
  EXPECT_FALSE(p.late());
  p.stop();
  EXPECT_FALSE(p.running());
  EXPECT_FALSE(p.loop());
}
