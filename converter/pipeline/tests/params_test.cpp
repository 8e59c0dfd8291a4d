// The parameter file: defaults, search order and the names it is found by.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pipeline/FcParams.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own root, named by process id and test name, so tests running in parallel
// never see each other's parameter files.
class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("fcparams_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left under the same name by an earlier run would be found by Read and spoil the
    // defaults test.
    fs::remove_all(root);
    fs::create_directories(root / "exe");
    fs::create_directories(root / "conv");
    const std::string e = (root / "exe").string(), c = (root / "conv").string();
    // The order is exe, then conv. The lambda holds copies of both strings, so it does not depend
    // on the fixture.
    T3QxFcParams::SetFolderProvider([e, c] { return std::vector<std::string>{e, c}; });
  }
  void TearDown() override {
    // The provider is shared by the whole class, so it must not keep naming folders that are about
    // to be removed.
    T3QxFcParams::SetFolderProvider(nullptr);
    fs::remove_all(root);
  }
  void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  fs::path root;
};

TEST_F(ParamsTest, DefaultsWithoutAFile) {
  T3QxFcParams p;
  p.Read("qx10");
  // With no file in either folder, GetPath still names one: in conv, the last folder, with Read's
  // argument as the extension.
  EXPECT_EQ(p.GetPath(), (root / "conv" / "QxFcParam.qx10").string());
  EXPECT_EQ(p.sensorOffsX, 1);
  EXPECT_EQ(p.sensorOffsY, 0);
  EXPECT_EQ(p.dbGain0, 10);
  EXPECT_EQ(p.dbGain6, 20);
  EXPECT_EQ(p.dbGain12, 40);
  EXPECT_EQ(p.dbGainNum, 10);
  EXPECT_EQ(p.dbGainDenom, 10);
  for (int v : {p.inGainR, p.inGainG, p.inGainB, p.inGainDenom}) EXPECT_EQ(v, 100);
  EXPECT_EQ(p.yGain, 64);
  EXPECT_EQ(p.yGainDenom, 64);
  EXPECT_EQ(p.setupR, 15);
  EXPECT_EQ(p.setupG, 15);
  EXPECT_EQ(p.setupB, 15);
  EXPECT_EQ(p.setupY, 0);
  for (int v : {p.fileOffsetR, p.fileOffsetG, p.fileOffsetB, p.offsetR, p.offsetG, p.offsetB}) EXPECT_EQ(v, 0);
  EXPECT_EQ(p.crGain, 100);
  EXPECT_EQ(p.cbGain, 100);
  EXPECT_EQ(p.crClip, 0);
  EXPECT_EQ(p.cbClip, 0);
}

TEST_F(ParamsTest, ExecutableFolderFirstAndNamesKeepTheBlank) {
  Write(root / "conv" / "QxFcParam.qx4 ", "[Sensor]\nOffs.X=0\n");
  T3QxFcParams p;
  p.Read("qx4 ");
  EXPECT_EQ(p.sensorOffsX, 0);
  // The same object is read again, so getting 1 also shows that Read goes back to the defaults and
  // does not keep the earlier 0.
  p.Read("qx4");  // without the blank the file is not found
  EXPECT_EQ(p.sensorOffsX, 1);
  // Both folders now hold a match and exe's 3 wins over conv's 0. File name, section and key are
  // matched whatever their case, and GetPath returns the spelling on disk.
  Write(root / "exe" / "qxfcparam.QX4 ", "[sensor]\noffs.x=3\n");
  p.Read("qx4 ");
  EXPECT_EQ(p.GetPath(), (root / "exe" / "qxfcparam.QX4 ").string());
  EXPECT_EQ(p.sensorOffsX, 3);
}

TEST_F(ParamsTest, ValuesAndBadNumbers) {
  Write(root / "conv" / "QxFcParam.qx10",
        "[DbGain]\n0=12\nD=0\n[InputGain]\nR=abc\nD=0\n[YGain]\nY=-5\nD=0\n[Offset]\nR=5\n[CyClip]\nB= 0x10\n");
  T3QxFcParams p;
  p.Read("qx10");
  EXPECT_EQ(p.dbGain0, 12);
  // The numerator follows key 0 of the section, so it is 12 here and not its default 10.
  EXPECT_EQ(p.dbGainNum, 12);
  EXPECT_EQ(p.dbGainDenom, 10);   // 0 would divide by zero: default
  EXPECT_EQ(p.inGainR, 100);      // not a number: default
  EXPECT_EQ(p.inGainDenom, 100);
  // A negative gain is accepted; only the zero denominator falls back.
  EXPECT_EQ(p.yGain, -5);
  EXPECT_EQ(p.yGainDenom, 64);
  EXPECT_EQ(p.fileOffsetR, 5);
  EXPECT_EQ(p.offsetR, 5);
  // The blank before the number is skipped and the 0x prefix is read as hexadecimal: 0x10 is 16.
  EXPECT_EQ(p.cbClip, 16);
}

}  // namespace
