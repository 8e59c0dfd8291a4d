// Point-list maths, the calibration units and the measurement CSV file:
// what the measuring frames share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zen::imagetools {

// A picked point: rounded for drawing, as picked for the maths.
struct MeasurePoint {
  int32_t ix = 0, iy = 0;
  float x = 0, y = 0;
  static MeasurePoint At(float x, float y);
};
using PointList = std::vector<MeasurePoint>;

// All intermediates are 32-bit floats, so results agree digit for digit
// with the figures in measurement files users already hold.
float PointDistance(float scale, const MeasurePoint& a, const MeasurePoint& b);
// 0 for fewer than 2 points.
float PolylineLength(const PointList& pts, float scale);
// 0 for fewer than 3 points; either winding gives the same area.
float PolygonArea(const PointList& pts, float scale);
// Angle at the first point from the second to the third; degrees when
// `degrees` is 1, else radians; 0 .. 360 degrees. 0 for fewer than 3 points,
// NaN when a leg has no length (the angle is undefined).
float Angle3Points(const PointList& pts, int degrees);
// Angle between the lines P1-P2 and P3-P4, as Angle3Points.
float Angle4Points(const PointList& pts, int degrees);

// The calibration units, in the order of the unit list.
struct CalibUnitRow {
  const char* listText;
  const char* label;  // printed after every measured value
};
constexpr int kCalibUnitCount = 7;
const CalibUnitRow& CalibUnitOf(int index);  // out of range: "Pixels"
inline std::string UnitLabel(int index) { return CalibUnitOf(index).label; }

// Measurement CSV files: "." decimals, UTF-8, CR LF line ends.
// Writes `lines` as a new file (through a temporary name), or appends them.
// False with `error` set to the reason when the file cannot be written.
bool WriteCsvLines(const std::string& path, const std::vector<std::string>& lines, bool append,
                   std::string* error);
// The first header line: "# " maker " - " web address.
std::string CsvMakerLine();
// A name without an extension gets ".csv".
std::string WithCsvExtension(const std::string& path);

}  // namespace zen::imagetools
