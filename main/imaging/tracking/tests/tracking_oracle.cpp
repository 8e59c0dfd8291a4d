// Tracking against independent Python: scenes rendered by tools/trackscene.py
// and tracked by zttrack, compared with the scene's truth and with the
// searches' Python model (tools/track_model.py); the exports read back with
// Python's csv module and openpyxl; the results' series against numpy.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zen/tracking/track_results.h"
#include "zen/tracking/tracking_point.h"

namespace fs = std::filesystem;

namespace {

using namespace zen::tracking;

// The code stays -1 when the command could not be started or was ended by a signal, so it cannot
// be taken for a real exit status.
struct ShellRun {
  int code = -1;
  std::string out;
};

// Reads the pipe to its end before closing it, so a child with much output is not stopped halfway.
// Only standard output is caught; callers that also want the error stream redirect it in the
// command.
ShellRun Shell(const std::string& cmd) {
  ShellRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = pclose(p);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Tool(const char* rel) { return std::string(ZEN_SOURCE_DIR) + "/" + rel; }

// The folder lives in the build tree and is not emptied, so files of an earlier run remain until
// they are overwritten or removed by the caller.
fs::path Scratch(const std::string& name) {
  const fs::path d = fs::path(ZEN_BINARY_DIR) / "tracking-oracle" / name;
  fs::create_directories(d);
  return d;
}

struct Errors {
  double max = 0, rms = 0;
};

// zttrack's "--print" lines of point 0 against truth.csv.
Errors Measure(const std::string& printed, const fs::path& truth, std::vector<std::array<double, 2>>* track) {
  // Truth is keyed by frame number, so the printed lines are matched by frame and not by their
  // order.
  std::map<int, std::array<double, 2>> t;
  std::ifstream in(truth);
  std::string line;
  // Drops the heading line of the table.
  std::getline(in, line);
  while (std::getline(in, line)) {
    int f;
    double x, y;
    if (std::sscanf(line.c_str(), "%d,%lf,%lf", &f, &x, &y) == 3) t[f] = {x, y};
  }
  Errors e;
  double sum = 0;
  int n = 0;
  std::istringstream ps(printed);
  while (std::getline(ps, line)) {
    int point, frame, status;
    double x, y;
    // The caller merges the error stream into this text, so lines without the five expected fields
    // are passed over, as are those of other points.
    if (std::sscanf(line.c_str(), "%d %d %lf %lf %d", &point, &frame, &x, &y, &status) != 5 || point != 0) continue;
    EXPECT_EQ(status, 1) << "frame " << frame;
    if (track) track->push_back({x, y});
    // The error is the straight distance in pixels, so a shift in both axes counts once.
    const double d = std::hypot(x - t[frame][0], y - t[frame][1]);
    e.max = std::max(e.max, d);
    sum += d * d;
    ++n;
  }
  // A track that stops early prints fewer points than the truth has frames and fails here, however
  // accurate those points were.
  EXPECT_EQ(n, static_cast<int>(t.size()));
  // With nothing printed an rms of 0 would look perfect; the huge value makes the limit check fail
  // instead.
  e.rms = n ? std::sqrt(sum / n) : 1e9;
  return e;
}

// One rendered target with an optional extra setting for the tracker, and the largest and rms
// errors in pixels aimed for on it.
struct SceneCase {
  const char* kind;
  const char* param;  // "" or KEY=VALUE
  double goalMax, goalRms;
};

class TrackingOracle : public ::testing::TestWithParam<SceneCase> {};

TEST_P(TrackingOracle, SubPixelTrackAgainstTheRendererAndTheModel) {
  const SceneCase c = GetParam();
  // The suffix separates the folders of two runs that share a kind, so one does not overwrite the
  // other's scene and exports.
  const std::string tag = std::string(c.kind) + (*c.param ? "_cog" : "");
  const fs::path dir = Scratch(tag);
  const fs::path cfg = Scratch(tag + "_config");
  // Settings left here by an earlier run would be read again through XDG_CONFIG_HOME below, so the
  // run starts without them.
  fs::remove_all(cfg / "zentaro");
  ASSERT_EQ(Shell(std::string(ZEN_PYTHON) + " " + Tool("tools/trackscene.py") + " " + dir.string() +
                  " --target " + c.kind)
                .code,
            0);
  // The start: the centre at t = 0, moved off it where the wide search
  // brings the point back.
  const double x0 = 48.123, y0 = 48.377 + 2;
  const bool corr = std::string(c.kind) == "corr";
  char at[64];
  // A correlation point starts on the exact centre because its template is cut there: an offset
  // would stay in the whole track as a constant error. The other kinds start 0.7 and -0.4 px off
  // and must find the centre themselves.
  std::snprintf(at, sizeof at, "%s@%.3f,%.3f", c.kind, corr ? x0 : x0 + 0.7, corr ? y0 : y0 - 0.4);
  const std::string param = *c.param ? std::string(" --param ") + c.param : "";
  const fs::path csv = dir / "track.csv", xlsx = dir / "track.xlsx";
  const ShellRun run = Shell("XDG_CONFIG_HOME=" + cfg.string() + " " + ZTTRACK_EXE + " " + (dir / "scene.avi").string() +
                        " --point " + at + param + " --print --csv " + csv.string() + " --xlsx " + xlsx.string() +
                        " 2>&1");
  ASSERT_EQ(run.code, 0) << run.out;
  std::vector<std::array<double, 2>> track;
  const Errors got = Measure(run.out, dir / "truth.csv", &track);

  // The model gets the same scene and the same extra setting, so its error is comparable with the
  // measured one.
  const ShellRun model = Shell(std::string(ZEN_PYTHON) + " " + Tool("tools/track_model.py") + " " + dir.string() +
                          " --target " + c.kind + param);
  ASSERT_EQ(model.code, 0) << model.out;
  Errors mod;
  ASSERT_EQ(std::sscanf(model.out.c_str(), "max %lf rms %lf", &mod.max, &mod.rms), 2) << model.out;
  // Where the model misses a goal the searches cannot meet it on this
  // scene; the limit is then half as much again as the model's error.
  const double maxLimit = mod.max > c.goalMax ? 1.5 * mod.max : c.goalMax;
  const double rmsLimit = mod.rms > c.goalRms ? 1.5 * mod.rms : c.goalRms;
  std::printf("%s: measured max %.3f rms %.3f; model max %.3f rms %.3f; limits %.3f %.3f\n", tag.c_str(), got.max,
              got.rms, mod.max, mod.rms, maxLimit, rmsLimit);
  RecordProperty("measured_max", std::to_string(got.max));
  RecordProperty("measured_rms", std::to_string(got.rms));
  RecordProperty("model_max", std::to_string(mod.max));
  RecordProperty("model_rms", std::to_string(mod.rms));
  EXPECT_LE(got.max, maxLimit);
  EXPECT_LE(got.rms, rmsLimit);

  // The exports carry the printed coordinates.
  std::ofstream pts(dir / "printed.txt");
  for (const auto& p : track) pts << p[0] << " " << p[1] << "\n";
  // Closing flushes the points to disk before Python opens the file.
  pts.close();
  // The script stands in single quotes for the shell, so it must not contain one itself. It skips
  // the 12 heading lines of the CSV and starts at row 13 of the sheet, then compares X and Y as
  // text with two decimals.
  const std::string check = std::string(ZEN_PYTHON) + " -c '" R"PY(
import csv, sys
import openpyxl
pts = [tuple(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
rows = list(csv.reader(open(sys.argv[1], newline="")))[12:]
assert len(rows) == len(pts), (len(rows), len(pts))
for r, (x, y) in zip(rows, pts):
    assert r[2] == "%.2f" % x and r[3] == "%.2f" % y, (r, x, y)
ws = openpyxl.load_workbook(sys.argv[2])["Zentaro Data"]
for i, (x, y) in enumerate(pts):
    assert ws.cell(13 + i, 3).value == "%.2f" % x, (i, ws.cell(13 + i, 3).value, x)
    assert ws.cell(13 + i, 4).value == "%.2f" % y
print("ok")
)PY" "' " + csv.string() + " " + xlsx.string() + " " + (dir / "printed.txt").string() + " 2>&1";
  const ShellRun checked = Shell(check);
  EXPECT_EQ(checked.code, 0) << checked.out;
}

INSTANTIATE_TEST_SUITE_P(Scenes, TrackingOracle,
                         ::testing::Values(SceneCase{"quad", "", 0.2, 0.1}, SceneCase{"light", "", 0.35, 0.2},
                                           SceneCase{"light", "COGType=1", 0.35, 0.2},
                                           SceneCase{"dark", "", 0.35, 0.2},
                                           SceneCase{"dark", "COGType=1", 0.35, 0.2},
                                           SceneCase{"corr", "", 0.45, 0.25}),
                         [](const auto& info) {
                           // Test names must be unique within the suite, and two kinds appear
                           // twice, so the setting has to show in the name.
                           return std::string(info.param.kind) + (*info.param.param ? "_cog1" : "");
                         });

// zttrack's exit codes: usage, a medium that does not open, a run that
// halts on a point (with the message and the frame on stderr).
TEST(Zttrack, ExitCodes) {
  const fs::path dir = Scratch("exits");
  // Six frames are enough here, since only the exit code and message matter.
  ASSERT_EQ(Shell(std::string(ZEN_PYTHON) + " " + Tool("tools/trackscene.py") + " " + dir.string() +
                  " --target light --frames 6")
                .code,
            0);
  const std::string avi = (dir / "scene.avi").string();
  const std::string env = "XDG_CONFIG_HOME=" + Scratch("exits_config").string() + " ";
  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  // Code 2 stands for arguments that are refused, 1 for a file that does not open, 3 for a point
  // that is lost during the run and 0 for success.
  const std::vector<Case> cases = {
      {"", 2, "usage"},
      {avi, 2, "usage"},
      {avi + " --point blob@1,2", 2, "unknown kind"},
      {avi + " --point light@1", 2, "KIND@X,Y"},
      {avi + " --point light@48,50 --range 4:99", 2, "--range"},
      {(dir / "missing.avi").string() + " --point light@48,50", 1, ""},
      // A quadrant point on a round spot: its ring search finds no centre.
      {avi + " --point quad@48.8,50 --param Threshhold=1", 3, "Point 0 is LOST (Can't Find Centre)\nframe 1"},
      {avi + " --point light@48.8,50", 0, ""},
  };
  for (const Case& c : cases) {
    // The order of the redirections matters: the error stream is first sent to the pipe and only
    // then is standard output thrown away. The other way round both would be lost.
    const ShellRun r = Shell(env + ZTTRACK_EXE + " " + c.args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    // An empty text means that the case pins the exit code only.
    if (!c.says.empty()) {
      EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
  }
}

// A point on a circle of radius 20 about the image centre, 72 frames.
TEST(TrackResultsOracle, SeriesAgainstNumpy) {
  TTrackingPoint p;
  p.InitHistory(0, 71, 0, 512);
  for (int k = 0; k < 72; ++k) {
    // Five degrees per frame, so 72 frames make exactly one turn and frame 36 is opposite the
    // start.
    const double a = k * 5.0 * M_PI / 180;
    p.History[static_cast<size_t>(k)].X = 64 + 20 * std::cos(a);
    p.History[static_cast<size_t>(k)].Y = 48 + 20 * std::sin(a);
    p.History[static_cast<size_t>(k)].Status = 1;
  }
  p.Name = "Point 0";
  TrackContext c;
  c.rate = 512;
  c.width = 128;
  c.height = 96;
  c.calibScale = 2;
  c.calibUnit = 1;
  c.fileName = "scene.avi";
  const GraphSeries vel = ComputeGraph(p, c, 0, 2);
  const GraphSeries rpm = ComputeGraph(p, c, 0, 4);
  const Series ang = ComputeAngles(p, c);
  // RPM straight from the angles, kept apart from the graph's series so that each is compared with
  // its own reference.
  const Series raw = ComputeRPM(ang, ComputePositions(p, c).t);
  EXPECT_EQ(vel.name, "scene.avi : Point 0 X Velocity");
  EXPECT_EQ(vel.unit, "mm/sec");
  EXPECT_EQ(vel.xUnit, "s");
  // Angles rise from 0 to 180 and fall back.
  EXPECT_FLOAT_EQ(ang[0], 0);
  EXPECT_NEAR(ang[36], 180, 1e-3);
  for (int k = 1; k <= 36; ++k) EXPECT_GE(ang[static_cast<size_t>(k)], ang[static_cast<size_t>(k - 1)] - 1.0f) << k;
  // Frames 35 and 37 are both 175 degrees from the start direction, so the difference across the
  // turn is zero.
  EXPECT_FLOAT_EQ(raw[36], 0) << "the turn at 180 degrees";
  // The angle falls during the second half, yet the graph must show a positive speed throughout.
  for (float v : rpm.ys)
    if (v != kMissing) {
      EXPECT_GT(v, 0);
    }

  const fs::path dir = Scratch("results");
  {
    std::ofstream in(dir / "in.txt");
    in << "128 96 512 0 0 2 0 0 1\n";
    // Seventeen digits carry a double through text without loss, so both sides start from the same
    // positions. The enclosing block closes the file before the reference script reads it.
    in.precision(17);
    for (const auto& r : p.History) in << r.X << " " << r.Y << " " << int(r.Status) << "\n";
  }
  const ShellRun ref =
      Shell(std::string(ZEN_PYTHON) + " " + Tool("tools/track_results_ref.py") + " " + (dir / "in.txt").string());
  ASSERT_EQ(ref.code, 0) << ref.out;
  std::istringstream lines(ref.out);
  std::vector<std::vector<double>> series;
  // Each output line is one whole series, in the order velocity, graph RPM, raw RPM, angles.
  for (std::string l; std::getline(lines, l);) {
    std::istringstream ls(l);
    series.emplace_back();
    for (double v; ls >> v;) series.back().push_back(v);
  }
  ASSERT_EQ(series.size(), 4u);
  const auto same = [](const Series& ours, const std::vector<double>& theirs, const char* what) {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (size_t i = 0; i < ours.size(); ++i) {
      // A gap has to be a gap on both sides, so the marker is compared exactly and kept out of the
      // tolerance below.
      if (theirs[i] == kMissing || ours[i] == kMissing) {
        EXPECT_EQ(ours[i], theirs[i]) << what << " " << i;
        continue;
      }
      // The tolerance is relative above 1 and absolute below it: 5 for a value of 5000, 0.001 for
      // 0.2.
      EXPECT_NEAR(ours[i], theirs[i], 1e-3 * std::max(1.0, std::abs(theirs[i]))) << what << " " << i;
    }
  };
  same(vel.ys, series[0], "velocity");
  same(rpm.ys, series[1], "rpm");
  same(raw, series[2], "raw rpm");
  same(ang, series[3], "angles");
}

}  // namespace
