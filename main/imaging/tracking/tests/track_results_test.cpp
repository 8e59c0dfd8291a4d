/*
 * Checks what is derived from a tracked point's history: positions, velocity, acceleration, angles
 * and RPM, and the CSV and XLSX exports that carry them. A fixture fills a short straight track
 * whose derivatives can be worked out by hand, and the export tests compare exact text against it.
 * Smaller tests feed the series functions directly to pin down how gaps spread. A missing value is
 * the marker kMissing in a series and a word in the exports, so a gap is not mistaken for zero.
 */
#include "zen/tracking/track_results.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zen/tracking/tracking_point.h"

namespace {

using namespace zen::tracking;
namespace fs = std::filesystem;

// Splits at CRLF only, so a bare line feed would stay inside a line and fail the comparisons. A
// final CRLF adds no empty entry, and text without one keeps its last piece.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t e = text.find("\r\n", at);
    if (e == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

// 128 x 96, 20 frames at 512 fps, T-zero 10; "Point 0" in frames 5 to 9.
struct ExactExport : ::testing::Test {
  TTrackingPoint p;
  TrackContext c;
  void SetUp() override {
    p.Name = "Point 0";
    p.InitHistory(0, 19, 10, 512);
    for (int k = 0; k <= 4; ++k) {
      // Records are fetched by frame number, so frames 0 to 4 and 10 to 19 keep no position and
      // have to be exported as gaps.
      TTrackHistoryRec& r = *p.Record(5 + k);
      r.X = 40.5 + 1.5 * k;
      r.Y = 30.5 + k;
      r.Status = 1;
    }
    c.firstFrame = 0;
    c.tzero = 10;
    c.rate = 512;
    c.width = 128;
    c.height = 96;
    // Two pixels make one millimetre, so the step of 1.5 px per frame becomes 0.75 mm.
    c.calibScale = 2;
    c.calibUnit = 1;
    c.fileName = "scene.avi";
    c.originX = 10;
    c.originY = 20;
  }
};

TEST_F(ExactExport, CsvLines) {
  const std::vector<std::string> l = lines(TrackCsvText(p, c));
  ASSERT_EQ(l.size(), 32u);
  const std::vector<std::string> head = {"ZENTARO Tracking Point", "Point Name ,Point 0", "FPS ,512", "Width ,128",
                                         "Height ,96", "Calibration ,2.00", "Calibration Units ,mm", "Origin ,X,Y",
                                         " ,10.00,20.00", "Point Data"};
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(l[i], head[i]);
  EXPECT_EQ(l[10], "Frame No, Time [s],Coordinate, ,Position, ,Displacement, ,Velocity, ,Acceleration, ,RPM");
  EXPECT_EQ(l[11], ",,X,Y,X,Y,X,Y,X,Y,X,Y");
  // The time is (0 - 10) / 512 = -0.0195, shown with three decimals. All eleven measured columns
  // are marked, and the row ends with a comma.
  EXPECT_EQ(l[12], "0,-0.020,VANISH ,VANISH ,VANISH ,VANISH ,VANISH ,VANISH ,VANISH ,VANISH ,VANISH ,VANISH ,VANISH ,");
  // Position X is (40.5 - 10) / 2 = 15.25. Displacement counts from this first tracked frame, and
  // velocity is missing because frame 4 has no position.
  EXPECT_EQ(l[17], "5,-0.010,40.50,30.50,15.25,42.75,0.00,0.00,VANISH ,VANISH ,VANISH ,VANISH ,VANISH ,");
  // Velocity is 0.75 x 512 = 384. The Y values are negative although the image row grows, since
  // exported Y points upwards. Acceleration needs velocities on both sides, and frame 5 has none.
  EXPECT_EQ(l[18], "6,-0.008,42.00,31.50,16.00,42.25,0.75,-0.50,384.00,-256.00,VANISH ,VANISH ,42.88,");
  EXPECT_EQ(l[19], "7,-0.006,43.50,32.50,16.75,41.75,1.50,-1.00,384.00,-256.00,0.00,0.00,53.14,");
  EXPECT_EQ(l[21], "9,-0.002,46.50,34.50,18.25,40.75,3.00,-2.00,VANISH ,VANISH ,VANISH ,VANISH ,VANISH ,");
  // A comma-decimal locale writes the same bytes.
  const std::string before = TrackCsvText(p, c);
  // The call returns null where this locale is not installed, and the check is then skipped. The
  // locale belongs to the whole process, so it is set back for the tests that follow.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    EXPECT_EQ(TrackCsvText(p, c), before);
    std::setlocale(LC_ALL, "C");
  }
}

TEST_F(ExactExport, FilesAndTheirFailures) {
  // The process id keeps runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("zen-track-export-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string csv = (dir / "out.csv").string(), xlsx = (dir / "out.xlsx").string();
  std::string error;
  ASSERT_TRUE(WriteTrackCsv(csv, p, c, &error)) << error;
  ASSERT_TRUE(WriteTrackXlsx(xlsx, p, c, &error)) << error;
  // Binary mode leaves the CRLF pairs as they were written.
  std::ifstream f(csv, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), TrackCsvText(p, c));
  // Frame n is in sheet row 13 + n. Frame number and time are real numbers, the time unrounded at
  // -10 / 512, while measured values are text with two decimals and a gap reads Vanish.
  const std::string py = std::string(ZEN_PYTHON) + " -c \"import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1])['Zentaro Data'];"
                         " ok = ws['B3'].value==512 and ws['B6'].value==2.0 and ws['B9'].value==10 and ws['C9'].value==20"
                         " and ws['A13'].value==0 and ws['B13'].value==-0.01953125 and ws['B7'].value=='mm'"
                         " and ws['C13'].value=='Vanish' and ws['C19'].value=='42.00' and ws['I19'].value=='384.00'"
                         " and ws['J19'].value=='-256.00' and ws['M19'].value=='42.88' and ws['K20'].value=='0.00';"
                         " sys.exit(0 if ok else 1)\" " + xlsx;
  EXPECT_EQ(std::system(py.c_str()), 0);

  // A folder that cannot take the file: the error names it, an earlier file stays.
  const std::string bad = (dir / "missing" / "out.csv").string();
  EXPECT_FALSE(WriteTrackCsv(bad, p, c, &error));
  EXPECT_NE(error.find(bad), std::string::npos);
  // A folder already holding the target's name must make the write fail too.
  fs::create_directories(dir / "dir.csv");
  EXPECT_FALSE(WriteTrackCsv((dir / "dir.csv").string(), p, c, &error));
  EXPECT_FALSE(WriteTrackXlsx((dir / "missing" / "x.xlsx").string(), p, c, &error));
  EXPECT_NE(error.find("x.xlsx"), std::string::npos);
  fs::remove_all(dir);
}

TEST_F(ExactExport, TimesCalibrationAndGraphNames) {
  c.tzero = 0;
  // The stored times were built with T-zero 10. Changing the context does not alter them, so they
  // are recomputed; frame 3 moves from -7 / 512 to 3 / 512.
  RecomputeTimes(p, c);
  EXPECT_DOUBLE_EQ(p.History[3].Time, 3.0 / 512);
  // Zero, negative, NaN and infinite scales and units outside the table all fall back to plain
  // pixels. Scale and unit fall back together, so a value never carries a unit it was not
  // converted to.
  for (const auto& [scale, unit] : std::vector<std::pair<double, int>>{{0, 1}, {-2, 1}, {NAN, 1}, {INFINITY, 1}, {2, 7}, {2, -1}}) {
    c.calibScale = scale;
    c.calibUnit = unit;
    EXPECT_EQ(EffectiveScale(c), 1.0) << scale << " " << unit;
    EXPECT_STREQ(UnitLabel(c), "pixels") << scale << " " << unit;
  }
  c.calibScale = 2;
  c.calibUnit = 1;
  // The first number picks the axis, 0 for X, and the second the quantity: 2 velocity, 3
  // acceleration, 4 RPM. RPM has no axis, so its name is the same word twice.
  const GraphSeries g = ComputeGraph(p, c, 0, 2);
  EXPECT_EQ(g.name, "scene.avi : Point 0 X Velocity");
  EXPECT_EQ(g.unit, "mm/sec");
  EXPECT_EQ(g.xUnit, "s");
  EXPECT_EQ(g.ys[0], kMissing);
  EXPECT_EQ(g.ys[5], kMissing) << "velocity is missing at the first tracked frame";
  EXPECT_NE(g.ys[6], kMissing);
  EXPECT_EQ(ComputeGraph(p, c, 2, 3).unit, "mm/sec²");
  EXPECT_EQ(ComputeGraph(p, c, 1, 4).name, "scene.avi : Point 0 RPM RPM");
}

TEST(TrackResults, AnglesAroundTheCentre) {
  TTrackingPoint p;
  p.InitHistory(0, 3, 0, 100);
  const std::vector<std::pair<double, double>> at = {{30.5, 48.4}, {100, 48}, {64, 48}, {64, 10}};
  for (size_t i = 0; i < at.size(); ++i) {
    p.History[i].X = at[i].first;
    p.History[i].Y = at[i].second;
    p.History[i].Status = 1;
  }
  TrackContext c;
  c.width = 128;
  c.height = 96;
  Series a = ComputeAngles(p, c);  // centre (64, 48)
  // A height of 48.4 against a centre of 48 would give about 179.3 degrees; the exact 180 shows
  // that the 0.4 px does not reach the angle.
  EXPECT_FLOAT_EQ(a[0], 180.0f) << "left of the centre on its horizontal";
  EXPECT_FLOAT_EQ(a[1], 0.0f);
  EXPECT_EQ(a[2], kMissing) << "on the centre itself";
  // This point is above the centre, yet the later one below its centre is positive as well: angles
  // run from 0 to 180 without a sign.
  EXPECT_NEAR(a[3], 90.0f, 1e-4);
  c.originX = 0;
  c.originY = 5;
  a = ComputeAngles(p, c);  // centre (0, 5)
  EXPECT_NEAR(a[1], std::atan2(43.0, 100.0) * 180 / M_PI, 1e-3);
}

TEST(TrackResults, DifferentiateAndSmoothKeepGaps) {
  const Series t = {0, 1, 2, 3, 4, 5, 6, 7};
  Series x = {kMissing, 0, 1, 4, 9, 16, 25, kMissing}, y = x;
  // The series is replaced in place by central differences, for instance (4 - 0) / 2 = 2 at index
  // 2. A value needs both neighbours, so each pass shortens a run by one at either end: six
  // values, then four, then two.
  Differentiate(x, y, t);
  EXPECT_EQ(x, (Series{kMissing, kMissing, 2, 4, 6, 8, kMissing, kMissing}));
  Differentiate(x, y, t);
  EXPECT_EQ(x, (Series{kMissing, kMissing, kMissing, 2, 2, kMissing, kMissing, kMissing}));
  const Series v = {1, 2, kMissing, 4, 5, 6};
  const Series s = SmoothSeries(t, v, 3);
  // Smoothing must not fill a gap from its neighbours.
  EXPECT_EQ(s[2], kMissing);
  EXPECT_NE(s[0], kMissing);
  const Series one = SmoothSeries(t, {1, 2, 3, 4, 5, 6, 7, 8}, 1);
  EXPECT_FLOAT_EQ(one[3], 4.0f) << "(3 + 2 x 4 + 5) / 4";
  // Only the neighbours count. Index 3 has no angle itself but gets (40 - 20) / 2 = 10 degrees per
  // second, while index 2 has an angle and stays missing because index 3 is.
  const Series rpm = ComputeRPM({0, 10, 20, kMissing, 40}, {0, 1, 2, 3, 4});
  EXPECT_EQ(rpm, (Series{kMissing, 10.0f * 60 / 360, kMissing, 10.0f * 60 / 360, kMissing}));
}

}  // namespace
