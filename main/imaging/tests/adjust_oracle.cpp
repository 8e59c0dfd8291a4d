// Cross-checks against independent tools (ImageMagick, scipy, skimage,
// OpenCV's Python build and a struct-based record script).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zen/imaging/adjustment.h"

namespace {

namespace fs = std::filesystem;

fs::path workDir(const std::string& name) {
  const fs::path d = fs::path(ZEN_BINARY_DIR) / "oracle-work" / "imaging" / name;
  fs::create_directories(d);
  return d;
}

int check(const std::string& name) {
  const std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/main/imaging/tests/oracle/check.py " +
                          name + " " + workDir(name).string() + " " + ZEN_BINARY_DIR +
                          "/main/imaging/zen-adjust " + ZEN_SOURCE_DIR;
  return std::system(cmd.c_str());
}

TEST(AdjustOracle, RecordLayoutMatchesTheStructScript) { EXPECT_EQ(check("layout"), 0); }

TEST(AdjustOracle, DistinctRecordReadsBackAndWritesBackIdentically) {
  const fs::path d = workDir("roundtrip");
  const std::string make = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/adjrec.py distinct " +
                           (d / "distinct.rec").string() + " > /dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(zen::ReadWholeFile(d / "distinct.rec", bytes));
  const zen::TAdjustmentRec r = zen::ReadAdjustmentRec(bytes);
  // Field n of the layout holds 1000 n + 7 (integers), n + 0.25 (reals), n (bytes).
  EXPECT_EQ(r.OpCode, 1007);
  EXPECT_EQ(r.IParam3, 4007);
  EXPECT_FLOAT_EQ(r.FParam1, 5.25f);
  EXPECT_DOUBLE_EQ(r.DParam3, 8.25);
  EXPECT_EQ(r.Colour, 9007u);
  EXPECT_EQ(r.FileName, "FileName-11");
  EXPECT_EQ(r.Disabled, 13);
  EXPECT_EQ(r.Text, "Text-15");
  EXPECT_EQ(r.Flag, 20);
  EXPECT_FLOAT_EQ(r.FParam2, 23.25f);
  EXPECT_EQ(r.Caption, "Caption-25");
  EXPECT_EQ(r.IParam8, 30007);
  EXPECT_EQ(r.FontStrikeOut, 36);
  EXPECT_EQ(r.FontColour, 37007u);
  EXPECT_EQ(r.FontName, "FontName-38");
  const std::vector<uint8_t> back = zen::WriteAdjustmentRec(r);
  FILE* f = std::fopen((d / "back.rec").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(back.data(), 1, back.size(), f);
  std::fclose(f);
  EXPECT_EQ(check("roundtrip"), 0);
}

TEST(AdjustOracle, OrientationAndPointOpsMatchImageMagick) { EXPECT_EQ(check("magick"), 0); }
TEST(AdjustOracle, FiltersMatchScipyNdimage) { EXPECT_EQ(check("scipy"), 0); }
TEST(AdjustOracle, YiqAndButterworthMatchSkimage) { EXPECT_EQ(check("skimage"), 0); }
TEST(AdjustOracle, HistogramCannyHsvAndWienerMatchOpenCvAndPython) { EXPECT_EQ(check("opencv"), 0); }
TEST(AdjustOracle, EdgeEnhanceMatchesItsReplicas) { EXPECT_EQ(check("replicas"), 0); }
TEST(AdjustOracle, CommandLineExitCodes) { EXPECT_EQ(check("cli"), 0); }
TEST(AdjustOracle, TemplatesListAndApplyInOrder) { EXPECT_EQ(check("templates"), 0); }

}  // namespace
