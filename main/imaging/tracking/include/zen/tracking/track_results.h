// The selected point's history as calibrated series (positions,
// displacement, velocity, acceleration, angle and RPM) in 32-bit floats with
// -10000000 for "no value", and its exports as CSV text and .xlsx workbooks.
#pragma once

#include <string>
#include <vector>

namespace zen::tracking {

class TTrackingPoint;

inline constexpr float kMissing = -10000000.0f;
using Series = std::vector<float>;

// What the results need of the video window.
struct TrackContext {
  int firstFrame = 0;
  int tzero = 0;
  int rate = 1;  // frames per second
  int width = 0, height = 0;
  double calibScale = 1;  // pixels per unit
  int calibUnit = 6;
  std::string fileName;  // the window's file, without folder
  float originX = 0, originY = 0;
  bool yDefault = true;  // y grows upwards from the image's bottom edge
};

// A scale that is not a positive finite number, or a unit outside 0..6, is no
// calibration: scale 1 and "pixels".
double EffectiveScale(const TrackContext& c);
const char* UnitLabel(const TrackContext& c);

// Takes over a changed T-zero or frame rate into the records' times.
void RecomputeTimes(TTrackingPoint& p, const TrackContext& c);

struct Positions {
  Series t, x, y, cx, cy;
};
Positions ComputePositions(const TTrackingPoint& p, const TrackContext& c);
Positions ComputeDisplacement(const TTrackingPoint& p, const TrackContext& c);
// Central differences over a copy of the series, so each uses the original values.
void Differentiate(Series& x, Series& y, const Series& t);
Series ComputeAngles(const TTrackingPoint& p, const TrackContext& c);
Series ComputeRPM(const Series& angles, const Series& t);
Series SmoothSeries(const Series& t, const Series& v, int passes);
// Angle at `vertex` between the directions to a and b, radians; -1 for a zero-length side.
float VertexAngle(float vx, float vy, float ax, float ay, float bx, float by);

// The series of a graph: kind 0 "X", 1 "Y", 2 "X/Y"; quantity 0 Position,
// 1 Displacement, 2 Velocity, 3 Acceleration, 4 RPM.
struct GraphSeries {
  Series xs, ys;
  std::string name, unit, xUnit;
  bool xIsTime = true;
  double sampleInterval = 0, timeOfFirst = 0;
};
GraphSeries ComputeGraph(TTrackingPoint& p, const TrackContext& c, int kind, int quantity);

// The CSV text (CR LF lines, "." decimals) and the files; false with the file
// and the reason in *error, an earlier file left as it was.
std::string TrackCsvText(TTrackingPoint& p, const TrackContext& c);
bool WriteTrackCsv(const std::string& path, TTrackingPoint& p, const TrackContext& c, std::string* error);
bool WriteTrackXlsx(const std::string& path, TTrackingPoint& p, const TrackContext& c, std::string* error);

}  // namespace zen::tracking
