/*
 * Turns the history of a tracked point into positions, displacements, velocities, accelerations
 * and RPM, and delivers them as a graph, CSV text or an XLSX sheet. The series run parallel, one
 * entry per history record, and kMissing stands where a record yields no value. Positions feed the
 * displacements and derivatives, while RPM comes from angles taken on the raw pixel coordinates.
 * Graphs and exports first refresh the times stored in the point, so they may modify it. Graphs
 * smooth velocity, acceleration and RPM; the exports write them unsmoothed.
 */
#include "zen/tracking/track_results.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "zen/base/numerics.h"
#include "zen/base/replace_file.h"
#include "zen/tracking/tracking_point.h"
#include "zen/xlsx/xlsx.h"
#include "rounding.h"

namespace zen::tracking {

namespace {

// The exact comparison works because kMissing is stored unchanged. Arithmetic on it would give an
// ordinary-looking number, so test the inputs before calculating.
bool valid(float v) { return v != kMissing; }
std::string fixed2(double v) { return zen::formatFixed(v, 7, 2); }

// Index i means history record i in every member, which lets the exports walk them with one
// counter.
struct AllSeries {
  Positions pos, disp;
  Series vx, vy, ax, ay, rpm;
};

// Times must be refreshed before anything is copied or divided by them. Differentiate overwrites
// its arguments, so velocity starts as a copy of position and acceleration as a copy of velocity.
AllSeries computeAll(TTrackingPoint& p, const TrackContext& c) {
  RecomputeTimes(p, c);
  AllSeries a;
  a.disp = ComputeDisplacement(p, c);
  a.pos = ComputePositions(p, c);
  a.vx = a.pos.x;
  a.vy = a.pos.y;
  Differentiate(a.vx, a.vy, a.pos.t);
  a.ax = a.vx;
  a.ay = a.vy;
  Differentiate(a.ax, a.ay, a.pos.t);
  a.rpm = ComputeRPM(ComputeAngles(p, c), a.pos.t);
  return a;
}

}  // namespace

// Pixels per unit. This condition must stay the same as the one in UnitLabel, or values and labels
// disagree: scale 4 with unit 1 turns 100 pixels into 25 mm, while unit 7 leaves 100 labelled as
// pixels.
double EffectiveScale(const TrackContext& c) {
  return std::isfinite(c.calibScale) && c.calibScale > 0 && c.calibUnit >= 0 && c.calibUnit <= 6 ? c.calibScale
                                                                                                   : 1.0;
}

const char* UnitLabel(const TrackContext& c) {
  static constexpr std::array<const char*, 7> kUnits = {"µm", "mm", "cm", "m", "inches", "feet", "pixels"};
  const bool calibrated = std::isfinite(c.calibScale) && c.calibScale > 0 && c.calibUnit >= 0 && c.calibUnit <= 6;
  return calibrated ? kUnits[static_cast<size_t>(c.calibUnit)] : "pixels";
}

// Record i belongs to frame FirstFrame + i, and time counts from frame tzero. With FirstFrame 10,
// tzero 4 and rate 25, record 2 gets 8 / 25 = 0.32 s. Frames before tzero get negative times.
void RecomputeTimes(TTrackingPoint& p, const TrackContext& c) {
  if (p.History.empty() || c.rate <= 0) return;
  const double first = static_cast<double>(p.FirstFrame - c.tzero) / c.rate;
  if (static_cast<float>(p.History[0].Time) == static_cast<float>(first)) return;
  // The index is made signed before the addition, since an unsigned sum would wrap for frames
  // before tzero.
  for (size_t i = 0; i < p.History.size(); ++i)
    p.History[i].Time = static_cast<double>(static_cast<long long>(i) + p.FirstFrame - c.tzero) / c.rate;
}

Positions ComputePositions(const TTrackingPoint& p, const TrackContext& c) {
  const size_t n = p.History.size();
  // Times are filled for every record; the coordinates start as missing and are replaced where
  // Status is 1, so x, y, cx and cy go missing together.
  Positions r{Series(n), Series(n, kMissing), Series(n, kMissing), Series(n, kMissing), Series(n, kMissing)};
  const double scale = EffectiveScale(c);
  // Image rows grow downwards, so y is negated to grow upwards. With height 480, originY 0, scale
  // 2 and Y 100, yDefault gives (480 - 100) / 2 = 190; without it the result is -50.
  const double h = c.yDefault ? c.height : 0;
  for (size_t i = 0; i < n; ++i) {
    const TTrackHistoryRec& rec = p.History[i];
    r.t[i] = static_cast<float>(rec.Time);
    if (rec.Status != 1) continue;
    r.x[i] = static_cast<float>((rec.X - c.originX) / scale);
    r.y[i] = static_cast<float>((h - (rec.Y - c.originY)) / scale);
    // These stay in image pixels, without origin or scale, for the Coordinate columns of the
    // exports.
    r.cx[i] = static_cast<float>(rec.X);
    r.cy[i] = static_cast<float>(rec.Y);
  }
  return r;
}

// Measures from the first record that has a position, not from record 0: x of missing, 5, 8
// becomes missing, 0, 3. The raw cx and cy are left alone, and a point without any position comes
// back unchanged.
Positions ComputeDisplacement(const TTrackingPoint& p, const TrackContext& c) {
  Positions r = ComputePositions(p, c);
  size_t first = 0;
  while (first < r.x.size() && !valid(r.x[first])) ++first;
  if (first == r.x.size()) return r;
  const float x0 = r.x[first], y0 = r.y[first];
  for (size_t i = 0; i < r.x.size(); ++i)
    if (valid(r.x[i])) {
      r.x[i] -= x0;
      r.y[i] -= y0;
    }
  return r;
}

// Central difference, in place: values 0 and 4 at times 0 and 2 give 2 for the record between
// them. That record's own value is not used, so a single gap is bridged but its two neighbours
// become missing. Testing x alone is enough because x and y go missing together.
void Differentiate(Series& x, Series& y, const Series& t) {
  // The copies are needed because entry i - 1 has already been overwritten when entry i is
  // calculated.
  const Series ox = x, oy = y;
  const size_t n = x.size();
  for (size_t i = 1; i + 1 < n; ++i) {
    if (valid(ox[i - 1]) && valid(ox[i + 1]) && t[i + 1] != t[i - 1]) {
      x[i] = (ox[i + 1] - ox[i - 1]) / (t[i + 1] - t[i - 1]);
      y[i] = (oy[i + 1] - oy[i - 1]) / (t[i + 1] - t[i - 1]);
    } else {
      x[i] = y[i] = kMissing;
    }
  }
  // The end records lack a neighbour on one side, so each call loses one value at either end.
  if (n > 0) x[0] = y[0] = x[n - 1] = y[n - 1] = kMissing;
}

// Angle at v between the arms to a and b, in radians from 0 to pi, or -1 when an arm has no
// length. With v (0,0), a (10,0) and b (0,5) the cosine is 0 and the result pi / 2. Both arms are
// taken reversed, which leaves the angle unchanged.
float VertexAngle(float vx, float vy, float ax, float ay, float bx, float by) {
  const float px = vx - ax, py = vy - ay, qx = vx - bx, qy = vy - by;
  const float lp = std::sqrt(px * px + py * py), lq = std::sqrt(qx * qx + qy * qy);
  if (lp == 0 || lq == 0) return -1;
  const float cosv = (px * qx + py * qy) / (lp * lq);
  // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN.
  if (cosv <= -1) return static_cast<float>(M_PI);
  if (cosv >= 1) return 0;
  return std::acos(cosv);
}

// Degrees from 0 to 180 between the horizontal arm towards x = width and the arm to the record. An
// origin of exactly (0,0) counts as not set, and the image centre becomes the vertex.
Series ComputeAngles(const TTrackingPoint& p, const TrackContext& c) {
  const bool useOrigin = c.originX != 0 || c.originY != 0;
  const int vx = useOrigin ? roundInt(c.originX) : c.width / 2;
  const int vy = useOrigin ? roundInt(c.originY) : c.height / 2;
  Series a(p.History.size(), kMissing);
  for (size_t i = 0; i < a.size(); ++i) {
    const TTrackHistoryRec& r = p.History[i];
    if (r.Status != 1) continue;
    const float rad = VertexAngle(static_cast<float>(vx), static_cast<float>(vy), static_cast<float>(c.width),
                                  static_cast<float>(vy), static_cast<float>(roundInt(r.X)),
                                  static_cast<float>(roundInt(r.Y)));
    // A record on the centre itself has no direction.
    if (rad >= 0) a[i] = static_cast<float>(rad * 57.295779513082320877);
  }
  return a;
}

// Uses the same neighbour rule as Differentiate, but drops the sign. Angles 10 and 100 at times 0
// and 0.5 give 180 degrees per second, which is 30 RPM.
Series ComputeRPM(const Series& A, const Series& t) {
  const size_t n = A.size();
  Series r(n, kMissing);
  for (size_t i = 1; i + 1 < n; ++i)
    if (valid(A[i - 1]) && valid(A[i + 1]) && t[i + 1] != t[i - 1]) {
      const float q = (A[i + 1] - A[i - 1]) / (t[i + 1] - t[i - 1]);
      r[i] = std::abs(q) * 60.0f / 360.0f;
    }
  return r;
}

// Repeated 1-2-1 averaging over a buffer three times as long, whose outer thirds give the end
// samples neighbours. For values 1, 3, 4 the buffer is 4, 2, -1, then 1, 3, 4, then 4, 2, -1; one
// pass turns the middle third into 1, 2.75, 3.75.
Series SmoothSeries(const Series& /*t*/, const Series& v, int passes) {
  const size_t L = v.size();
  if (L == 0) return {};
  Series s(3 * L, kMissing);
  for (size_t i = 0; i < L; ++i) s[L + i] = v[i];
  for (size_t i = 0; i < L; ++i) {
    const float next = i + 1 < L ? v[i + 1] : v[L - 1];
    const float m = valid(v[i]) && valid(next) ? 2 * v[i] - next : kMissing;
    s[L - 1 - i] = m;
    s[3 * L - 1 - i] = m;
  }
  for (int pass = 0; pass < passes; ++pass) {
    // Each pass reads from s and writes to out, so already smoothed values do not leak into their
    // neighbours. A sample beside a gap keeps its value, so gaps do not grow.
    Series out = s;
    for (size_t j = 1; j + 1 < s.size(); ++j)
      if (valid(s[j - 1]) && valid(s[j]) && valid(s[j + 1])) out[j] = (s[j - 1] + 2 * s[j] + s[j + 1]) / 4.0f;
    s.swap(out);
  }
  Series r(s.begin() + static_cast<long>(L), s.begin() + static_cast<long>(2 * L));
  for (size_t i = 0; i < L; ++i)
    if (!valid(v[i])) r[i] = kMissing;
  return r;
}

// quantity selects position 0, displacement 1, velocity 2, acceleration 3 or RPM 4; kind selects X
// 0, Y 1 or X against Y 2. RPM has no axes, so kind is ignored there.
GraphSeries ComputeGraph(TTrackingPoint& p, const TrackContext& c, int kind, int quantity) {
  RecomputeTimes(p, c);
  GraphSeries g;
  static constexpr std::array<const char*, 5> kWords = {"Position", "Displacement", "Velocity", "Acceleration",
                                                        "RPM"};
  static constexpr std::array<const char*, 3> kAxes = {"X", "Y", "X/Y"};
  const std::string unit = UnitLabel(c);
  std::string suffix = quantity == 2 ? "/sec" : quantity == 3 ? "/sec²" : "";
  Series t;
  if (quantity == 4) {
    const Positions pos = ComputePositions(p, c);
    t = pos.t;
    g.xs = t;
    g.ys = SmoothSeries(t, ComputeRPM(ComputeAngles(p, c), t), 5);
    g.unit = "RPM";
    // Moved in from a built string, as below: assigning the literal makes
    // GCC 12 warn falsely (-Wstringop-overflow) about the copy it inlines.
    g.xUnit = std::string("s");
  } else {
    Positions pos = quantity == 1 ? ComputeDisplacement(p, c) : ComputePositions(p, c);
    t = pos.t;
    // All differentiation comes before smoothing. Velocity has no end values, so the second round
    // loses another record on each side, and an acceleration needs at least five records.
    if (quantity >= 2) Differentiate(pos.x, pos.y, t);
    if (quantity == 3) {
      Differentiate(pos.x, pos.y, t);
      // The size check also keeps size() - 2 from wrapping around on a single record.
      if (pos.x.size() >= 3) {
        pos.x[1] = pos.y[1] = kMissing;
        pos.x[pos.x.size() - 2] = pos.y[pos.y.size() - 2] = kMissing;
      }
    }
    if (quantity == 2 || quantity == 3) {
      const int passes = quantity == 2 ? 3 : 5;
      pos.x = SmoothSeries(t, pos.x, passes);
      pos.y = SmoothSeries(t, pos.y, passes);
    }
    if (kind == 2) {
      g.xs = pos.x;
      g.ys = pos.y;
      g.unit = g.xUnit = unit + suffix;
      g.xIsTime = false;
    } else {
      g.xs = t;
      g.ys = kind == 1 ? pos.y : pos.x;
      g.unit = unit + suffix;
      // Moved in from a built string: assigning the literal makes GCC 12
      // warn falsely (-Wstringop-overflow) about the copy it inlines.
      g.xUnit = std::string("s");
    }
  }
  // Clamping keeps the table lookups in range whatever the caller passes.
  const std::string axis = quantity == 4 ? "RPM" : kAxes[static_cast<size_t>(std::clamp(kind, 0, 2))];
  g.name = c.fileName + " : " + p.Name + " " + axis + " " + kWords[static_cast<size_t>(std::clamp(quantity, 0, 4))];
  // Without a positive rate both values are 0 instead of a division by zero. The first time uses
  // the same formula as RecomputeTimes for record 0.
  g.sampleInterval = c.rate > 0 ? 1.0 / c.rate : 0;
  g.timeOfFirst = c.rate > 0 ? static_cast<double>(p.FirstFrame - c.tzero) / c.rate : 0;
  return g;
}

// Frame No is the record index from 0, not the video frame. Gaps are written as VANISH, which
// keeps the columns aligned.
std::string TrackCsvText(TTrackingPoint& p, const TrackContext& c) {
  const AllSeries a = computeAll(p, c);
  std::string out;
  const auto line = [&](const std::string& s) { out += s + "\r\n"; };
  line("ZENTARO Tracking Point");
  line("Point Name ," + p.Name);
  line("FPS ," + std::to_string(c.rate));
  line("Width ," + std::to_string(c.width));
  line("Height ," + std::to_string(c.height));
  line("Calibration ," + fixed2(EffectiveScale(c)));
  line(std::string("Calibration Units ,") + UnitLabel(c));
  line("Origin ,X,Y");
  line(" ," + fixed2(c.originX) + "," + fixed2(c.originY));
  line("Point Data");
  line("Frame No, Time [s],Coordinate, ,Position, ,Displacement, ,Velocity, ,Acceleration, ,RPM");
  line(",,X,Y,X,Y,X,Y,X,Y,X,Y");
  for (size_t i = 0; i < a.pos.t.size(); ++i) {
    std::string s = std::to_string(i) + "," + zen::formatFixed(a.pos.t[i], 7, 3) + ",";
    // This order must match the two heading lines above, and the same list in WriteTrackXlsx.
    for (float v : {a.pos.cx[i], a.pos.cy[i], a.pos.x[i], a.pos.y[i], a.disp.x[i], a.disp.y[i], a.vx[i], a.vy[i],
                    a.ax[i], a.ay[i], a.rpm[i]})
      s += valid(v) ? fixed2(v) + "," : "VANISH ,";
    line(s);
  }
  return out;
}

// The whole text is built before the file is touched. error may be null, in which case the caller
// learns just that it failed.
bool WriteTrackCsv(const std::string& path, TTrackingPoint& p, const TrackContext& c, std::string* error) {
  const std::string text = TrackCsvText(p, c);
  std::string why;
  if (zen::WriteFileReplacing(path, text, &why)) return true;
  if (error) *error = "Cannot write " + path + ": " + why;
  return false;
}

bool WriteTrackXlsx(const std::string& path, TTrackingPoint& p, const TrackContext& c, std::string* error) {
  const AllSeries a = computeAll(p, c);
  zen::XlsxWriter w;
  const auto fail = [&](const std::string& why) {
    if (error) *error = "Cannot write " + path + ": " + why;
    return false;
  };
  if (!w.create(path)) return fail(w.error());
  if (!w.addSheet("Zentaro Data")) return fail(w.error());
  // Collects the result of every cell write, so the layout code needs no check per cell; it is
  // tested once before closing.
  bool ok = true;
  // Rows and columns counted from 1, as the sheet shows them.
  const auto text = [&](int r, int col, const std::string& s) { ok &= w.writeString(r - 1, col - 1, s); };
  const auto num = [&](int r, int col, double v) { ok &= w.writeNumber(r - 1, col - 1, v); };
  text(1, 1, "Zentaro Tracking Data");
  text(2, 1, "Point Name");
  text(2, 2, p.Name);
  text(3, 1, "FPS");
  num(3, 2, c.rate);
  text(4, 1, "Width");
  num(4, 2, c.width);
  text(5, 1, "Height");
  num(5, 2, c.height);
  text(6, 1, "Calibration");
  num(6, 2, EffectiveScale(c));
  text(7, 1, "Calibration Units");
  text(7, 2, UnitLabel(c));
  text(8, 1, "Origin");
  text(8, 2, "X");
  text(8, 3, "Y");
  num(9, 2, c.originX);
  num(9, 3, c.originY);
  text(10, 1, "Point Data");
  const std::array<std::pair<int, const char*>, 8> heads = {{{1, "Frame No"},
                                                             {2, "Time [s]"},
                                                             {3, "Coordinate"},
                                                             {5, "Position"},
                                                             {7, "Displacement"},
                                                             {9, "Velocity"},
                                                             {11, "Acceleration"},
                                                             {13, "RPM"}}};
  for (const auto& [col, s] : heads) text(11, col, s);
  // Odd columns are X and even ones Y, from 3 to 12. RPM in column 13 has no pair.
  for (int col = 3; col <= 12; ++col) text(12, col, col % 2 ? "X" : "Y");
  for (size_t i = 0; i < a.pos.t.size(); ++i) {
    // Rows 11 and 12 hold the headings, so record 0 lands in row 13.
    const int r = 13 + static_cast<int>(i);
    num(r, 1, static_cast<double>(i));
    if (valid(a.pos.t[i]))
      num(r, 2, a.pos.t[i]);
    else
      text(r, 2, "Vanish");
    int col = 3;
    // Measurements are stored as formatted text, whereas the frame number and time above are
    // numeric cells.
    for (float v : {a.pos.cx[i], a.pos.cy[i], a.pos.x[i], a.pos.y[i], a.disp.x[i], a.disp.y[i], a.vx[i], a.vy[i],
                    a.ax[i], a.ay[i], a.rpm[i]})
      text(r, col++, valid(v) ? fixed2(v) : "Vanish");
  }
  if (!ok) return fail(w.error().empty() ? "a cell cannot be written" : w.error());
  // close() reports through its returned text: empty means success, so the file counts as written
  // only after this check.
  const std::string closed = w.close();
  if (!closed.empty()) return fail(closed);
  return true;
}

}  // namespace zen::tracking
