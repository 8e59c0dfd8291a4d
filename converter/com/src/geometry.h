// Conversion geometry: the point functions that map between the client's
// display coordinates and the sensor's, and the checks of the conversion and
// cutting rectangles. Coordinates are 16-bit; angles are in degrees.
#pragma once

#include <cstdint>

namespace qxfc_impl {

// Turns (x, y) by angle in 1/4096 fixed point. The sine and cosine are
// truncated toward zero, so 90 degrees scales by 4095/4096: large
// coordinates come out one smaller than an exact turn, as stored settings
// of existing clients expect.
void RotatePoint(int angle, int16_t& x, int16_t& y);
// Mirrors (x, y) within a P x Q frame as the angle needs.
void MirrorPoint(int angle, int P, int Q, int16_t& x, int16_t& y);
// Moves a sample window's corner so that a w x h window starts there.
void ShiftSampleCorner(int angle, int w, int h, int16_t& x, int16_t& y);
// Swaps a and b for 90 and 270.
void SwapForAngle(int angle, int16_t& a, int16_t& b);

struct ConvRect {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};
struct SensorWindow {
  int16_t x = 0, y = 0, width = 0, height = 0;
};

// The frame extent the rectangle tests use: display width x height,
// exchanged when the sensor angle is 90 or 270.
struct Extent {
  int W = 0, H = 0;
};
Extent TestExtent(int sensorAngle, int dispWidth, int dispHeight);

// Tests a conversion rectangle against the extent; throws kzvException 215
// naming the first failed test.
void CheckConvertRect(const Extent& e, const ConvRect& r);
// Display rectangle (already checked) to the converter's sensor window.
SensorWindow ToSensor(int sensorAngle, int dispWidth, int dispHeight, const ConvRect& r);
// The converter's sensor window back to the display rectangle.
ConvRect FromSensor(int sensorAngle, int dispWidth, int dispHeight, const SensorWindow& w);

// Tests a cutting rectangle; qxj8Alignment selects the coarse alignment of
// that device family (32 x 8, no exception at the edges).
void CheckCuttingRect(const Extent& e, bool qxj8Alignment, const ConvRect& r);

}  // namespace qxfc_impl
