/*
 * Checks which tool modes report the mouse, how window points become image coordinates, and how
 * the mode moves on at a release. Reports leave the protocol through its callback, and the tests
 * compare the recorded list with the expected one. The mode lives in the protocol object, so the
 * order of calls matters: a release may change it, and the next call acts in the new mode.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zen/video/tool_mouse.h"

using namespace zen::video;

struct Report {
  int mode;
  float x, y;
  bool operator==(const Report&) const = default;
};

// The callback holds this, so a Recorder has to stay where it was built; a copy would still report
// into the first one.
struct Recorder {
  std::vector<Report> got;
  ToolMouseProtocol proto;
  Recorder(uint8_t mode) {
    proto.mode = mode;
    proto.callback = [this](uint8_t m, const float* xy) { got.push_back({m, xy[0], xy[1]}); };
  }
};

TEST(ToolMouse, ModeFilter) {
  for (int m = 0; m < 256; ++m) {
    bool want = (m >= 1 && m <= 5) || (m >= 7 && m <= 11) || (m >= 13 && m <= 27) || m == 29;
    EXPECT_EQ(ToolMouseProtocol::Reports(static_cast<uint8_t>(m)), want) << m;
  }
  for (int m : {6, 12, 28}) {
    Recorder r(static_cast<uint8_t>(m));
    r.proto.report(1, 2);
    r.proto.press(5, 5, kLeft);
    EXPECT_TRUE(r.got.empty());
    // A filtered mode does not even store the last point.
    EXPECT_EQ(r.proto.lastX(), 0);
  }
  ToolMouseProtocol bare;  // no callback: only the last point changes
  bare.mode = 1;
  bare.report(3, 4);
  EXPECT_EQ(bare.lastY(), 4);
}

TEST(ToolMouse, Coordinates) {
  Recorder r(1);
  r.proto.zoom = 2;
  r.proto.offsetX = 10;
  r.proto.offsetY = 20;
  r.proto.press(6, 7, kLeft);
  r.proto.release(6, 7);
  r.proto.mode = 1;
  r.proto.press(6, 7, kRight);  // magnifier: nothing reported on press
  r.proto.release(6, 7);        // but the release reports
  // 6 / 2 + 10 = 13 and 7 / 2 + 20 = 23.5; the second report has lost the half.
  EXPECT_EQ(r.got, (std::vector<Report>{{1, 13, 23.5f}, {1, 13, 23}}));
}

TEST(ToolMouse, MovesByMode) {
  struct { int mode; unsigned buttons; bool reports; } cases[] = {
      {5, kLeft, true}, {5, 0, false}, {10, kLeft, true}, {15, kLeft, true}, {23, kLeft, true},
      {7, 0, true},     {19, 0, true}, {27, 0, true},     {1, kLeft, false}, {0, kLeft, false},
  };
  for (auto c : cases) {
    Recorder r(static_cast<uint8_t>(c.mode));
    auto p = r.proto.move(4.9, 3.2, c.buttons);
    // The returned point is cut to whole pixels, 4.9 to 4, whether or not the move is reported.
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(r.got.size(), c.reports ? 1u : 0u) << c.mode;
  }
}

TEST(ToolMouse, ReleaseTransitions) {
  struct { int from, to; size_t reports; } cases[] = {
      {5, 4, 0}, {15, 14, 0}, {19, 20, 0}, {10, 11, 1}, {7, 8, 1}, {23, 24, 1}, {3, 3, 0},
  };
  for (auto c : cases) {
    Recorder r(static_cast<uint8_t>(c.from));
    r.proto.release(2, 2);
    EXPECT_EQ(r.proto.mode, c.to);
    // Asserted, because got[0] is read below.
    ASSERT_EQ(r.got.size(), c.reports);
    if (c.reports) {
      EXPECT_EQ(r.got[0].mode, c.to);
    }
  }
  // A mode-10 drag: one report per move, one in mode 11 at the end.
  Recorder d(10);
  d.proto.move(1, 1, kLeft);
  d.proto.move(2, 2, kLeft);
  d.proto.release(3, 3);
  d.proto.release(3, 3);
  EXPECT_EQ(d.got, (std::vector<Report>{{10, 1, 1}, {10, 2, 2}, {11, 3, 3}}));  // a second release in 11 is silent
  EXPECT_EQ(d.proto.mode, 11);
}

TEST(ToolMouse, AfterFrame) {
  Recorder r(15);
  r.proto.report(4, 5);
  r.proto.afterFrame(false);
  Recorder q(25);
  q.proto.afterFrame(false);
  Recorder t(1);
  t.proto.afterFrame(true);
  EXPECT_EQ(r.got, (std::vector<Report>{{15, 4, 5}, {15, 4, 5}}));
  // Mode 25 sends -1, -1 instead of a stored point, while mode 15 repeats its last one.
  EXPECT_EQ(q.got, (std::vector<Report>{{25, -1, -1}}));
  EXPECT_EQ(t.got, (std::vector<Report>{{17, -1, -1}}));
}

TEST(ToolMouse, StatusTexts) {
  EXPECT_EQ(PointStatusText(3, -4), "x: 3     y: -4");
  uint8_t px[3] = {1, 2, 3};
  // The bytes come in the order blue, green, red.
  EXPECT_EQ(ColourStatusText(px), "R3,G2,B1");
  EXPECT_EQ(ColourStatusText(nullptr), "-");
}
