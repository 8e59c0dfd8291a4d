/*
 * Tests how tracking defaults travel between the ini file, the TrackingDefaults structure and a
 * new point. The structure holds four groups, one per target type, plus settings common to them.
 * LoadTrackingIni fills it and bounds what it reads, SetTrackingDefaults copies the group of a
 * point's type into the point, and SaveTrackingDefaults copies an edited point back. The fixture
 * gives a test its own folder, so the file is absent unless the test writes one.
 */
#include "zen/tracking/defaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zen/ini/ini.h"
#include "zen/tracking/tracking_point.h"

namespace {

using namespace zen;
using namespace zen::tracking;
namespace fs = std::filesystem;

class TrackingIni : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs that go on side by side out of each other's folder.
    dir_ = fs::temp_directory_path() /
           ("zen-tracking-ini-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "zentaro.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // load follows.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() const {
    std::ifstream f(path_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  TTrackingPoint newPoint(const TrackingDefaults& d, uint8_t type) {
    return TTrackingPoint([&](TTrackingPoint& p) {
      // The type has to be set first, because SetTrackingDefaults picks the group by it.
      p.TargetType = type;
      SetTrackingDefaults(p, d);
    });
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(TrackingIni, DefaultsWithoutAFile) {
  const TrackingDefaults d = LoadTrackingIni(path_);
  const TTrackingPoint q = newPoint(d, 0);
  EXPECT_EQ(q.TemplateWidth, 9);
  EXPECT_EQ(q.TemplateHeight, 9);
  EXPECT_EQ(q.SearchWidth, 16);
  EXPECT_EQ(q.SearchHeight, 16);
  EXPECT_EQ(q.SearchMarginX, 7);
  EXPECT_DOUBLE_EQ(q.CorrThreshold, 0.8);
  EXPECT_EQ(q.CentringPercent, 80);
  EXPECT_EQ(q.MaxCentreMove, 10);
  const TTrackingPoint l = newPoint(d, 1);
  EXPECT_EQ(l.TemplateWidth, 18);
  EXPECT_DOUBLE_EQ(l.CorrThreshold, 0.75);
  EXPECT_EQ(l.ThresholdType, 0);
  EXPECT_EQ(l.ThresholdPercent, 70);
  const TTrackingPoint c = newPoint(d, 3);
  EXPECT_EQ(c.UpdateType, 0) << "correlation points keep their first template";
  EXPECT_EQ(c.UpdateFrequency, 10);
  EXPECT_FALSE(fs::exists(path_)) << "loading writes nothing";
}

TEST_F(TrackingIni, HostileValuesAreClampedOrIgnored) {
  write(
      "[SPT]\nTX=0\nTY=100000\nSA=5\nThreshhold=-4\nmcm=abc\nccDiam=101\nLTTrackmode=2\nLTCOGType=7\n"
      "LTThrMax=999\nDKThrPercent=1e9\nCCTX=99999999999999999999\nforcesquare=0\n");
  // Numbers out of range go to the nearest bound, TX=0 to 3 and SA=5 to 100, and so does a run of
  // digits too long for an int. Text that is not a whole number leaves the default.
  const TrackingDefaults d = LoadTrackingIni(path_);
  EXPECT_EQ(d.groups[0].TX, 3);
  EXPECT_EQ(d.groups[0].TY, 999);
  EXPECT_EQ(d.groups[0].SA, 100);
  EXPECT_EQ(d.groups[0].Threshhold, 1);
  EXPECT_EQ(d.mcm, 10) << "text that is no number keeps the default";
  EXPECT_EQ(d.ccDiam, 100);
  EXPECT_EQ(d.groups[1].ThrMax, 255);
  EXPECT_EQ(d.groups[2].ThrPercent, 70) << "1e9 is not a whole number";
  EXPECT_EQ(d.groups[3].TX, 999);
  EXPECT_FALSE(d.groups[0].ForceSquare) << "names compare case-insensitively";
  const TTrackingPoint l = newPoint(d, 1);
  // LTTrackmode=2 in the file does not carry over to the point.
  EXPECT_EQ(l.TrackMode, 0) << "new points always start automatic";
  EXPECT_TRUE(l.Active);
  EXPECT_TRUE(l.Selected);
  EXPECT_EQ(l.CentroidType, 0) << "only 0 and 1 are taken";
}

TEST_F(TrackingIni, SaveThenLoadRoundTripsAndKeepsOtherLines) {
  write("; mine\n[Other]\nkey=value\n[SPT]\nUnknown=7\nTX=11\n");
  TrackingDefaults d;
  // The running counter gives the numeric fields of a group differing values, so a key written or
  // read under the wrong name shows up as a mismatch: group 0 gets TX 5, TY 7 and SA 113.
  int v = 3;
  for (size_t t = 0; t < 4; ++t) {
    TrackingGroup& g = d.groups[t];
    g.TX = v += 2;
    g.TY = v += 2;
    g.ForceSquare = t % 2 == 0;
    g.TplUpdateFreq = ++v;
    g.TplUpdateType = static_cast<int>(t % 2);
    g.SA = 100 + (v += 5);
    g.Predict = t % 2 == 1;
    g.DynamicS = t % 2 == 0;
    g.Threshhold = ++v;
    g.graphme = t != 2;
    g.trackme = t != 1;
    g.Trackmode = static_cast<int>(t % 3);
    // The other two groups have no keys for these five fields, so there they keep their defaults
    // and still compare equal.
    if (t == 1 || t == 2) {
      g.ThrType = 1;
      g.COGType = 1;
      g.ThrPercent = ++v;
      g.ThrMin = ++v;
      g.ThrMax = 200 + static_cast<int>(t);
    }
  }
  d.mcm = 33;
  d.ccDiam = 44;
  d.TPSP = 123;
  d.TPDC = -5;
  d.autocentre = false;
  d.searchhiddenfor = 9;
  d.HandsFree = 2;
  std::string error;
  ASSERT_TRUE(SaveTrackingIni(d, path_, &error)) << error;
  const TrackingDefaults back = LoadTrackingIni(path_);
  for (size_t t = 0; t < 4; ++t) {
    const TrackingGroup &a = d.groups[t], &b = back.groups[t];
    EXPECT_EQ(std::tie(a.TX, a.TY, a.ForceSquare, a.TplUpdateFreq, a.TplUpdateType, a.SA, a.Predict, a.DynamicS,
                       a.Threshhold, a.graphme, a.trackme, a.Trackmode, a.ThrType, a.COGType, a.ThrPercent,
                       a.ThrMin, a.ThrMax),
              std::tie(b.TX, b.TY, b.ForceSquare, b.TplUpdateFreq, b.TplUpdateType, b.SA, b.Predict, b.DynamicS,
                       b.Threshhold, b.graphme, b.trackme, b.Trackmode, b.ThrType, b.COGType, b.ThrPercent,
                       b.ThrMin, b.ThrMax))
        << "group " << t;
  }
  EXPECT_EQ(std::tie(back.mcm, back.ccDiam, back.TPSP, back.TPDC, back.autocentre, back.searchhiddenfor,
                     back.HandsFree),
            std::tie(d.mcm, d.ccDiam, d.TPSP, d.TPDC, d.autocentre, d.searchhiddenfor, d.HandsFree));
  const std::string text = read();
  EXPECT_NE(text.find("; mine\n[Other]\nkey=value\n"), std::string::npos);
  EXPECT_NE(text.find("Unknown=7"), std::string::npos);
  EXPECT_NE(text.find("\npredict=0"), std::string::npos);
  EXPECT_NE(text.find("\nLTdynamicS=0"), std::string::npos);
  EXPECT_NE(text.find("\nCCtrackmode=0"), std::string::npos);
  EXPECT_LT(text.find("\nHandsFree="), text.find("\nLTTX=")) << "the general group comes first";
  EXPECT_LT(text.find("\nDKThrMax="), text.find("\nCCTX="));

  // Python's configparser reads every key back.
  const std::string cmd = std::string(ZEN_PYTHON) +
                          " -c \"import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]);"
                          " s=c['SPT']; sys.exit(0 if s['ltdynamics']=='0' and s['cctx']=='" +
                          std::to_string(d.groups[3].TX) + "' and len(s)==66 else 1)\" " + path_;
  // The 66 keys are 12 for each of groups 0 and 3, 17 for each of groups 1 and 2, 7 general ones
  // and the Unknown line. configparser lowers key names, hence 'ltdynamics', and rejects
  // duplicates, so the old TX=11 must have been replaced and not repeated.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(TrackingIni, WriteFailureIsReported) {
  // Opening a folder for writing fails whatever the user's rights, unlike a read-only file.
  fs::create_directories(path_);  // a folder where the file should be
  std::string error;
  EXPECT_FALSE(SaveTrackingIni(TrackingDefaults(), path_, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(TrackingIni, EditedPointBecomesItsTypesDefaults) {
  TrackingDefaults d;
  TTrackingPoint p = newPoint(d, 2);
  p.TemplateWidth = 21;
  p.CorrThreshold = 0.655;
  p.CentroidType = 5;
  p.CentringPercent = 55;
  p.TrackMode = 2;
  SaveTrackingDefaults(p, d);
  EXPECT_EQ(d.groups[2].TX, 21);
  // Stored as whole percents: 0.655 becomes 65.5 and rounds to 66. The CentroidType of 5 is
  // likewise reduced, to 1.
  EXPECT_EQ(d.groups[2].Threshhold, 66);
  EXPECT_EQ(d.groups[2].COGType, 1);
  EXPECT_EQ(d.groups[2].Trackmode, 0) << "the mode is not written back";
  EXPECT_EQ(d.ccDiam, 55);
  EXPECT_EQ(d.groups[1].TX, 18) << "other groups unchanged";
}

// The switch between two powers lies at their midpoint, which itself goes down: 12 gives 8 and
// 12.1 gives 16. Results stay within 1..32. The last two cases are the zooms for search widths 16
// and 1000 in a 512 pixel view.
TEST(NearestZoom, PowersOfTwo) {
  const std::vector<std::pair<double, int>> cases = {
      {0, 1}, {1, 1}, {1.5, 1}, {1.6, 2}, {3, 2}, {9.6, 8}, {12, 8}, {12.1, 16}, {16, 16}, {32, 32}, {1000, 32},
      {512.0 / 32, 16}, {512.0 / 2000, 1}};
  for (const auto& [x, z] : cases) EXPECT_EQ(NearestZoom(x), z) << x;
}

}  // namespace
