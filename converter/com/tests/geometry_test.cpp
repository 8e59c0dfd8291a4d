// Conversion geometry: point functions, rectangle checks and the mapping
// between display and sensor coordinates.
#include <gtest/gtest.h>

#include <string>

#include "geometry.h"
#include "kzvLib/Utility/kzvException.h"

using namespace qxfc_impl;

namespace {

// Runs f and returns the message of the kzvException it throws, or "" when it throws none, so one
// table column can hold both refusals and passes. Code and source name are checked on each such
// throw; other exception types pass through to the test.
std::string Failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 215);
    EXPECT_STREQ(e.GetSourceFile(), "QxVsffFc");
    return e.GetMessage();
  }
  return "";
}

TEST(Geometry, RotatePointTruncatesItsSineAndCosine) {
  // At 90 degrees the sine scaled by 4096 truncates to 4095, so x = 4096 gives (4096 * 4095 +
  // 2048) >> 12 = 4095. For small coordinates the rounding hides the loss: 100 still gives 100.
  struct Case {
    int angle;
    int16_t x, y, ex, ey;
  } cases[] = {
      {90, 4096, 0, 0, 4095},  // 4095/4096: one short of an exact turn
      {0, 100, -7, 100, -7},   {180, 100, 50, -100, -50}, {270, 100, 50, 50, -100},
      {90, 16, -32, 32, 16},   {90, 99, -199, 199, 99},   {360, 5, 6, 5, 6},
  };
  for (const Case& c : cases) {
    int16_t x = c.x, y = c.y;
    RotatePoint(c.angle, x, y);
    EXPECT_EQ(x, c.ex) << c.angle << " " << c.x << "," << c.y;
    EXPECT_EQ(y, c.ey) << c.angle << " " << c.x << "," << c.y;
  }
}

TEST(Geometry, MirrorShiftAndSwap) {
  // Expected values for a 40 x 100 size: a mirrored y at angle 0 is 100 - 1 - 10 = 89, and the -29
  // in x is 10 - (40 - 1). An angle off the quarter turns, 45, leaves the point alone.
  struct Case {
    int angle;
    int16_t ex, ey;
  } mirror[] = {{0, 10, 89}, {90, 10, -10}, {180, -29, -10}, {270, -29, 89}, {45, 10, 10}};
  for (const Case& c : mirror) {
    int16_t x = 10, y = 10;
    MirrorPoint(c.angle, 40, 100, x, y);
    EXPECT_EQ(x, c.ex) << c.angle;
    EXPECT_EQ(y, c.ey) << c.angle;
  }
  // With a 4 x 8 sample a shifted x is 10 - (4 - 1) = 7 and a shifted y is 10 - (8 - 1) = 3.
  Case shift[] = {{0, 10, 10}, {90, 10, 3}, {180, 7, 3}, {270, 7, 10}};
  for (const Case& c : shift) {
    int16_t x = 10, y = 10;
    ShiftSampleCorner(c.angle, 4, 8, x, y);
    EXPECT_EQ(x, c.ex) << c.angle;
    EXPECT_EQ(y, c.ey) << c.angle;
  }
  for (int angle : {0, 90, 180, 270}) {
    int16_t a = 1, b = 2;
    SwapForAngle(angle, a, b);
    EXPECT_EQ(a, angle % 180 ? 2 : 1) << angle;
  }
}

TEST(Geometry, ConvertRectChecksInOrder) {
  const Extent e{62, 50};  // neither a multiple of 4
  // Right and bottom are inclusive, so 61 and 49 are the last column and row. Some rows break two
  // rules to pin the order: right = 62 gives a width of 63, both too large and unaligned, and the
  // range error must win.
  struct Case {
    ConvRect r;
    const char* message;
  } cases[] = {
      {{0, 0, 61, 49}, ""},  // the whole frame always passes
      {{2, 0, 9, 7}, "Offset-X alignment error."},
      {{0, 0, 6, 7}, "Size-X alignment error."},
      {{0, 0, 62, 7}, "Size-X range error."},
      {{5, 0, 5, 7}, "Size-X range error."},
      {{-1, 0, 7, 7}, "Offset-X range error."},
      {{62, 0, 7, 7}, "Offset-X range error."},
      {{0, 50, 7, 7}, "Offset-Y range error."},
      {{0, 8, 7, 8}, "Size-Y range error."},
      {{0, 0, 7, 50}, "Size-Y range error."},
      {{0, 2, 7, 9}, "Offset-Y alignment error."},
      {{0, 0, 7, 6}, "Size-Y alignment error."},
      {{4, 4, 61, 49}, ""},  // odd sizes reaching the edges
  };
  for (const Case& c : cases)
    EXPECT_EQ(Failure([&] { CheckConvertRect(e, c.r); }), c.message)
        << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
}

TEST(Geometry, SensorAngle90MapsBothWays) {
  const Extent e = TestExtent(90, 640, 480);
  EXPECT_EQ(e.W, 480);
  EXPECT_EQ(e.H, 640);
  const ConvRect r{16, 32, 99, 199};
  EXPECT_EQ(Failure([&] { CheckConvertRect(e, r); }), "");
  // The display's top becomes the sensor x, and y counts back from the far edge: 480 - 1 - 99 =
  // 380. Width and height trade places: 199 - 32 + 1 = 168 and 99 - 16 + 1 = 84.
  SensorWindow w = ToSensor(90, 640, 480, r);
  EXPECT_EQ(w.x, 32);
  EXPECT_EQ(w.y, 380);
  EXPECT_EQ(w.width, 168);
  EXPECT_EQ(w.height, 84);
  ConvRect back = FromSensor(90, 640, 480, w);
  EXPECT_EQ(back.left, 16);
  EXPECT_EQ(back.top, 32);
  EXPECT_EQ(back.right, 99);
  EXPECT_EQ(back.bottom, 199);
  // Without a sensor angle nothing is mapped.
  w = ToSensor(0, 640, 480, r);
  EXPECT_EQ(w.x, 16);
  EXPECT_EQ(w.height, 168);
}

TEST(Geometry, CuttingRectRegimes) {
  const Extent e{130, 66};
  // With qxj8 set, an offset of 4 is refused, and so is a size of 98 or 58 that ends at the
  // frame's edge. Without it, offset 4 passes and 126 x 62 is accepted because it reaches both
  // edges.
  struct Case {
    bool qxj8;
    ConvRect r;
    const char* message;
  } cases[] = {
      {true, {32, 8, 95, 23}, ""},
      {true, {4, 8, 95, 23}, "Offset-X alignment error."},
      {true, {32, 4, 95, 23}, "Offset-Y alignment error."},
      {true, {32, 8, 129, 23}, "Size-X alignment error."},  // no exception at the edge
      {true, {32, 8, 95, 65}, "Size-Y alignment error."},
      {false, {4, 4, 11, 11}, ""},
      {false, {4, 4, 129, 65}, ""},
      {false, {4, 4, 10, 11}, "Size-X alignment error."},
      {false, {0, 0, 129, 66}, "Size-Y range error."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Failure([&] { CheckCuttingRect(e, c.qxj8, c.r); }), c.message)
        << c.qxj8 << " " << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
}

}  // namespace
