/*
 * Maps points and rectangles between display and sensor coordinates for sensor angles of 0, 90,
 * 180 and 270 degrees, and rejects rectangles that break the range or alignment rules. A rectangle
 * is tested against the extent from TestExtent first; ToSensor then takes two opposite corners
 * through a mirror, a turn and a second mirror and sorts them into a window. The point functions
 * change their arguments in place, so the order of the calls matters. The right and bottom of a
 * rectangle are its last column and row, which is why sizes add 1.
 */
#include "geometry.h"

#include <cmath>
#include <utility>

#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "zen/base/lasterror.h"

namespace qxfc_impl {

namespace {

// The caller passes its own __LINE__, because one taken here would name this helper instead of the
// test that failed.
[[noreturn]] void Refuse(const char* message, int line) {
  throw kzvException(215, message, zen::GetLastError(), kSource, line);
}

void Order(int16_t& a, int16_t& b) {
  if (a > b) std::swap(a, b);
}

}  // namespace

void RotatePoint(int angle, int16_t& x, int16_t& y) {
  // The constant is single precision, widened.
  const double t = angle * static_cast<double>(3.1415f) / 180.0;
  const int32_t s = static_cast<int32_t>(std::sin(t) * 4096.0);
  const int32_t c = static_cast<int32_t>(std::cos(t) * 4096.0);
  // Both results need the original pair, and x and y are overwritten below.
  const int32_t x0 = x, y0 = y;
  // Adding 2048, half of 4096, before the shift rounds to the nearest integer. At 90 degrees s is
  // 4095 and c is 0, so x = 3000 gives y = 12287048 >> 12 = 2999, while values from 0 to 2048 come
  // through unchanged.
  const int32_t xr = (x0 * c - y0 * s + 2048) >> 12;
  const int32_t yr = (y0 * c + x0 * s + 2048) >> 12;
  x = static_cast<int16_t>(xr);
  y = static_cast<int16_t>(yr);
}

void MirrorPoint(int angle, int P, int Q, int16_t& x, int16_t& y) {
  switch (angle) {
    case 90:
      y = static_cast<int16_t>(-y);
      break;
    case 180:
      // Moves columns 0..P-1 to 1-P..0, so that the half turn that follows in ToSensor brings them
      // back to 0..P-1 in reverse order.
      x = static_cast<int16_t>(x + 1 - P);
      y = static_cast<int16_t>(-y);
      break;
    case 270:
      x = static_cast<int16_t>(x + 1 - P);
      y = static_cast<int16_t>(Q - y - 1);
      break;
    case 0:
      y = static_cast<int16_t>(Q - y - 1);
      break;
    default:
      break;
  }
}

void ShiftSampleCorner(int angle, int w, int h, int16_t& x, int16_t& y) {
  switch (angle) {
    case 90:
      // The corner moves back by the window's size less one: y = 10 with h = 3 becomes 8, and rows
      // 8..10 still include the given one.
      y = static_cast<int16_t>(y + 1 - h);
      break;
    case 180:
      x = static_cast<int16_t>(x + 1 - w);
      y = static_cast<int16_t>(y + 1 - h);
      break;
    case 270:
      x = static_cast<int16_t>(x + 1 - w);
      break;
    default:
      break;
  }
}

void SwapForAngle(int angle, int16_t& a, int16_t& b) {
  if (angle == 90 || angle == 270) std::swap(a, b);
}

Extent TestExtent(int sensorAngle, int dispWidth, int dispHeight) {
  if (sensorAngle == 90 || sensorAngle == 270) return {dispHeight, dispWidth};
  return {dispWidth, dispHeight};
}

void CheckConvertRect(const Extent& e, const ConvRect& r) {
  const int l = r.left, t = r.top, rt = r.right, b = r.bottom;
  if (l < 0 || l >= e.W) Refuse("Offset-X range error.", __LINE__);
  if (t < 0 || t >= e.H) Refuse("Offset-Y range error.", __LINE__);
  // Equal edges are refused too, so a rectangle is at least two pixels wide.
  if (l >= rt || rt >= e.W) Refuse("Size-X range error.", __LINE__);
  if (t >= b || b >= e.H) Refuse("Size-Y range error.", __LINE__);
  if (l % 4 != 0) Refuse("Offset-X alignment error.", __LINE__);
  if (t % 4 != 0) Refuse("Offset-Y alignment error.", __LINE__);
  // A width that is no multiple of 4 passes only when it reaches the last column: with W = 1022,
  // columns 1016..1021 are 6 wide and accepted.
  if ((rt - l + 1) % 4 != 0 && rt != e.W - 1) Refuse("Size-X alignment error.", __LINE__);
  if ((b - t + 1) % 4 != 0 && b != e.H - 1) Refuse("Size-Y alignment error.", __LINE__);
}

SensorWindow ToSensor(int a, int dispWidth, int dispHeight, const ConvRect& r) {
  ConvRect s = r;
  if (a != 0) {
    const Extent e = TestExtent(a, dispWidth, dispHeight);
    for (auto* corner : {&s.left, &s.right}) {
      int16_t& x = *corner;
      int16_t& y = corner == &s.left ? s.top : s.bottom;
      // With a 1024 x 512 display at 90 degrees, (4, 8) becomes (4, -8), then (8, 4) by the turn,
      // then (8, 507) by the last mirror.
      MirrorPoint(a, e.W, e.H, x, y);
      RotatePoint(a, x, y);
      MirrorPoint(0, dispWidth, dispHeight, x, y);
    }
    // The mapping can exchange the edges, and the sizes below need left <= right and top <=
    // bottom. In the same example corner (11, 23) maps to (23, 500), so rows 507 and 500 are
    // swapped and the window is x 8, y 500, 16 x 8.
    Order(s.left, s.right);
    Order(s.top, s.bottom);
  }
  return {s.left, s.top, static_cast<int16_t>(s.right - s.left + 1), static_cast<int16_t>(s.bottom - s.top + 1)};
}

ConvRect FromSensor(int a, int dispWidth, int dispHeight, const SensorWindow& w) {
  ConvRect r{w.x, w.y, static_cast<int16_t>(w.x + w.width - 1), static_cast<int16_t>(w.y + w.height - 1)};
  if (a != 0) {
    const Extent e = TestExtent(a, dispWidth, dispHeight);
    std::swap(r.top, r.bottom);
    for (auto* corner : {&r.left, &r.right}) {
      int16_t& x = *corner;
      int16_t& y = corner == &r.left ? r.top : r.bottom;
      MirrorPoint(0, dispWidth, dispHeight, x, y);
      RotatePoint(360 - a, x, y);
      MirrorPoint(a, e.W, e.H, x, y);
    }
    Order(r.left, r.right);
    Order(r.top, r.bottom);
  }
  return r;
}

void CheckCuttingRect(const Extent& e, bool qxj8Alignment, const ConvRect& r) {
  const int l = r.left, t = r.top, rt = r.right, b = r.bottom;
  if (l < 0 || l >= e.W) Refuse("Offset-X range error.", __LINE__);
  if (t < 0 || t >= e.H) Refuse("Offset-Y range error.", __LINE__);
  if (l >= rt || rt >= e.W) Refuse("Size-X range error.", __LINE__);
  if (!(t < b && b < e.H)) Refuse("Size-Y range error.", __LINE__);
  const int w = rt - l + 1, h = b - t + 1;
  if (!qxj8Alignment) {
    if (l % 4 != 0) Refuse("Offset-X alignment error.", __LINE__);
    if (t % 4 != 0) Refuse("Offset-Y alignment error.", __LINE__);
    if (w % 4 != 0 && rt != e.W - 1) Refuse("Size-X alignment error.", __LINE__);
    if (h % 4 != 0 && b != e.H - 1) Refuse("Size-Y alignment error.", __LINE__);
  } else {
    if (l % 32 != 0) Refuse("Offset-X alignment error.", __LINE__);
    if (t % 8 != 0) Refuse("Offset-Y alignment error.", __LINE__);
    // Since the left edge is a multiple of 32 as well, a frame 1000 wide can be cut no further
    // than column 991.
    if (w % 32 != 0) Refuse("Size-X alignment error.", __LINE__);
    if (h % 8 != 0) Refuse("Size-Y alignment error.", __LINE__);
  }
}

}  // namespace qxfc_impl
