/*
 * Turns picked pixel points into lengths, areas and angles, and writes measurement lines to CSV
 * files. The scale is in pixels per unit, so a length is divided by it once and an area by its
 * square, while angles need no scale. With too few points the result is 0, and callers must pass a
 * scale above 0. The CSV helpers keep no state between calls; a failed write returns false and
 * fills the optional error text.
 */
#include "zen/imagetools/measure.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "zen/base/numerics.h"
#include "zen/base/replace_file.h"

#ifndef ZENTARO_MAKER
#define ZENTARO_MAKER "Zentaro"
#endif
#ifndef ZENTARO_WEB_URL
#define ZENTARO_WEB_URL "https://www.zentaro.invalid/"
#endif

namespace zen::imagetools {

MeasurePoint MeasurePoint::At(float x, float y) {
  MeasurePoint p;
  p.ix = static_cast<int32_t>(roundHalfEven(x));
  p.iy = static_cast<int32_t>(roundHalfEven(y));
  p.x = x;
  p.y = y;
  return p;
}

float PointDistance(float scale, const MeasurePoint& a, const MeasurePoint& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  return d / scale;
}

float PolylineLength(const PointList& pts, float scale) {
  if (pts.size() < 2) return 0.0f;
  float sum = 0.0f;
  for (std::size_t i = 1; i < pts.size(); ++i) sum += PointDistance(scale, pts[i - 1], pts[i]);
  return sum;
}

// Shoelace formula: the modulo closes the outline back to the first point, and the absolute value
// makes the picking direction irrelevant. A 10 x 10 pixel square at scale 2 sums to 200, halves to
// 100 and gives 25 square units.
float PolygonArea(const PointList& pts, float scale) {
  if (pts.size() < 3) return 0.0f;
  float sum = 0.0f;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const MeasurePoint& a = pts[i];
    const MeasurePoint& b = pts[(i + 1) % pts.size()];
    sum += a.x * b.y - a.y * b.x;
  }
  const float area = std::fabs(sum) / 2.0f;
  return area / (scale * scale);
}

namespace {
constexpr float kPi = 3.14159265358979323846f;

float angleBetween(float ux, float uy, float wx, float wy, int degrees) {
  const float lu = std::sqrt(ux * ux + uy * uy);
  const float lw = std::sqrt(wx * wx + wy * wy);
  // A leg of zero length has no direction, so the result is NaN and not a misleading 0.
  if (lu == 0.0f || lw == 0.0f) return std::nanf("");
  float c = (ux * wx + uy * wy) / (lu * lw);
  // Rounding can push collinear legs just past +-1, where arccos has no value.
  if (c > 1.0f) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  float th = std::acos(c);
  // The arccos alone stops at 180 degrees; the sign of the cross product extends it to a full
  // turn. With the vertex at (0,0), then (10,0) and (0,10), the cross product is 100 and the
  // result 270 degrees; swapping the last two points gives 90.
  if (ux * wy - uy * wx > 0.0f) th = 2.0f * kPi - th;
  if (th < 0.0f) th += 2.0f * kPi;
  return degrees == 1 ? th * 180.0f / kPi : th;
}
}  // namespace

float Angle3Points(const PointList& p, int degrees) {
  if (p.size() < 3) return 0.0f;
  return angleBetween(p[0].x - p[1].x, p[0].y - p[1].y, p[0].x - p[2].x, p[0].y - p[2].y, degrees);
}

float Angle4Points(const PointList& p, int degrees) {
  if (p.size() < 4) return 0.0f;
  return angleBetween(p[0].x - p[1].x, p[0].y - p[1].y, p[2].x - p[3].x, p[2].y - p[3].y, degrees);
}

const CalibUnitRow& CalibUnitOf(int index) {
  static const CalibUnitRow rows[kCalibUnitCount] = {
      {"MicroMetres", "\xC2\xB5m"}, {"Millimetres", "mm"}, {"Centimetres", "cm"}, {"Metres", "m"},
      {"Inches", "inches"},         {"Feet", "feet"},      {"Pixels", "pixels"},
  };
  if (index < 0 || index >= kCalibUnitCount) return rows[6];
  return rows[index];
}

bool WriteCsvLines(const std::string& path, const std::vector<std::string>& lines, bool append,
                   std::string* error) {
  namespace fs = std::filesystem;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::string body;
  for (const std::string& l : lines) body += l + "\r\n";
  if (append) {
    // Binary mode keeps the "\r\n" endings as built on platforms that translate line ends.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return fail(std::strerror(errno));
    const bool ok = std::fwrite(body.data(), 1, body.size(), f) == body.size();
    // Saved before fclose, which may overwrite the reason the write failed.
    const int err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) return fail(std::strerror(ok ? errno : err));
    return true;
  }
  std::string why;
  if (!WriteFileReplacing(path, body, &why)) return fail(why);
  return true;
}

std::string CsvMakerLine() { return std::string("# ") + ZENTARO_MAKER + " - " + ZENTARO_WEB_URL; }

std::string WithCsvExtension(const std::string& path) {
  const std::filesystem::path p(path);
  if (p.has_extension()) return path;
  return path + ".csv";
}

}  // namespace zen::imagetools
