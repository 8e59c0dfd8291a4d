// Cross-checks against independent tools (ImageMagick, scipy, skimage,
// OpenCV's Python build and a struct-based record script).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zen/imaging/adjustment.h"
#include "zen/imaging/stores.h"

namespace {

namespace fs = std::filesystem;

// Files left by an earlier run stay in the folder. Tests that need an empty one remove it first
// and create it again.
fs::path workDir(const std::string& name) {
  const fs::path d = fs::path(ZEN_BINARY_DIR) / "oracle-work" / "imaging" / name;
  fs::create_directories(d);
  return d;
}

// Hands the script the name of the check, a work folder of the same name, the command line tool
// and the source tree. The result is 0 only when the script could be started and itself ended with
// 0.
int check(const std::string& name) {
  const std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/main/imaging/tests/oracle/check.py " +
                          name + " " + workDir(name).string() + " " + ZEN_BINARY_DIR +
                          "/main/imaging/zen-adjust " + ZEN_SOURCE_DIR;
  return std::system(cmd.c_str());
}

TEST(AdjustOracle, RecordLayoutMatchesTheStructScript) { EXPECT_EQ(check("layout"), 0); }

// The script writes a record, the C++ code reads it and writes it back, and the script then looks
// at the outcome. Both files lie in the folder that check("roundtrip") passes on, because the two
// names are the same.
TEST(AdjustOracle, DistinctRecordReadsBackAndWritesBackIdentically) {
  const fs::path d = workDir("roundtrip");
  const std::string make = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/adjrec.py distinct " +
                           (d / "distinct.rec").string() + " > /dev/null";
  // ASSERT stops here if the script fails, as the reads below would otherwise work on a missing or
  // stale file.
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
  // Text fields hold their own name and number, so two swapped strings show up as clearly as two
  // swapped integers.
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
  // Closing flushes the buffered bytes, which has to happen before the script opens the file in
  // another process.
  std::fclose(f);
  EXPECT_EQ(check("roundtrip"), 0);
}

// The comparisons in this group are made by the script. A mismatch reaches the test only as a
// non-zero status.
TEST(AdjustOracle, OrientationAndPointOpsMatchImageMagick) { EXPECT_EQ(check("magick"), 0); }
TEST(AdjustOracle, FiltersMatchScipyNdimage) { EXPECT_EQ(check("scipy"), 0); }
TEST(AdjustOracle, YiqAndButterworthMatchSkimage) { EXPECT_EQ(check("skimage"), 0); }
TEST(AdjustOracle, HistogramCannyHsvAndWienerMatchOpenCvAndPython) { EXPECT_EQ(check("opencv"), 0); }
TEST(AdjustOracle, EdgeEnhanceMatchesItsReplicas) { EXPECT_EQ(check("replicas"), 0); }
TEST(AdjustOracle, CommandLineExitCodes) { EXPECT_EQ(check("cli"), 0); }
TEST(AdjustOracle, TemplatesListAndApplyInOrder) { EXPECT_EQ(check("templates"), 0); }

}  // namespace

namespace {

std::string py() { return std::string(ZEN_PYTHON) + " "; }
std::string adjrec() { return py() + ZEN_SOURCE_DIR + "/tools/adjrec.py "; }

// Runs the struct script's dump of `file` through a Python assertion on `d`.
int pyCheck(const std::string& dumpCmd, const fs::path& file, const std::string& assertion) {
  // The shell reports the status of the last command in the pipe, the assertion. A dump that fails
  // without output is still noticed, because json.load raises on empty input. The assertion sits
  // between single quotes, so it may use double quotes but no single ones.
  const std::string cmd = adjrec() + dumpCmd + " " + file.string() + " | " + py() +
                          "-c 'import json,sys; d=json.load(sys.stdin); " + assertion + "'";
  return std::system(cmd.c_str());
}

// Checks the writing direction: the stores save, and the separate script reads the files back and
// asserts on their content.
TEST(StoreOracle, OurStoresReadByTheStructScript) {
  const fs::path d = workDir("stores");
  fs::remove_all(d);
  fs::create_directories(d);
  zen::AdjustmentStores s(d);
  // An empty string means success. Saving with no templates must still produce a valid file with a
  // version and an empty list.
  ASSERT_EQ(s.SaveTemplates(), "");
  EXPECT_EQ(pyCheck("ptf-dump", d / "QLTemplate.ptf", "assert d == {\"version\": 1, \"templates\": []}, d"), 0);
  zen::TAdjustmentRec a, b;
  a.OpCode = zen::opBrightContGamma;
  a.IParam1 = -20;
  a.Caption = "Bright / Cont / Gamma)";
  b.OpCode = zen::opWeightedSharpener;
  b.FParam1 = 1.25f;
  // The second template has no steps, which checks that an entry without records is kept.
  s.templates = {{"Night", {a, b}}, {"Empty", {}}};
  ASSERT_EQ(s.SaveTemplates(), "");
  // 8 header bytes, two entries of 260 bytes (a 256-byte name and a 4-byte step count) and two
  // records of 2465 bytes: 8 + 520 + 4930 = 5458.
  EXPECT_EQ(fs::file_size(d / "QLTemplate.ptf"), 5458u);
  EXPECT_EQ(pyCheck("ptf-dump", d / "QLTemplate.ptf",
                    "t=d[\"templates\"]; assert [x[\"name\"] for x in t] == [\"Night\", \"Empty\"]; "
                    "s=t[0][\"steps\"]; assert [x[\"OpCode\"] for x in s] == [100, 9]; "
                    "assert s[0][\"IParam1\"] == -20 and s[0][\"Caption\"] == \"Bright / Cont / Gamma)\"; "
                    "assert s[1][\"FParam1\"] == 1.25 and t[1][\"steps\"] == []"),
            0);
  zen::Kernel k;
  k.a = k.b = 5;
  // The values run row by row from -12 to 12, so row i, column k holds 5 * i + k - 12, the formula
  // the script asserts below.
  for (int i = 0; i < 25; ++i) k.values.push_back(static_cast<float>(i) - 12.0f);
  s.kernels = {{"Five", k}};
  ASSERT_EQ(s.SaveKernels(), "");
  // The 25 four-byte values take 100 of these bytes.
  EXPECT_EQ(fs::file_size(d / "QLKernal.ptf"), 372u);
  EXPECT_EQ(pyCheck("kernels-dump", d / "QLKernal.ptf",
                    "p=d[\"presets\"]; assert len(p) == 1 and p[0][\"name\"] == \"Five\"; "
                    "assert p[0][\"values\"] == [[5*i+k-12 for k in range(5)] for i in range(5)], p"),
            0);
  // The command line lists the presets.
  const std::string list = std::string(ZEN_BINARY_DIR) + "/main/imaging/zen-adjust --kernels " +
                           (d / "QLKernal.ptf").string() + " --list > " + (d / "list.txt").string();
  ASSERT_EQ(std::system(list.c_str()), 0);
  std::vector<uint8_t> text;
  ASSERT_TRUE(zen::ReadWholeFile(d / "list.txt", text));
  const std::string t(text.begin(), text.end());
  // rfind with position 0 can match only at the start, so this tests for a prefix and ignores the
  // rest of the listing.
  EXPECT_EQ(t.rfind("Five\t5 x 5\n  -12 -11 -10 -9 -8\n  -7 -6", 0), 0u) << t;
}

// Checks the other direction: files written by the script are loaded, saved over themselves and
// compared byte for byte with what the script wrote.
TEST(StoreOracle, ScriptWrittenStoresLoadAndSaveBackIdentically) {
  const fs::path d = workDir("stores-back");
  fs::remove_all(d);
  fs::create_directories(d);
  // The middle template has neither a name nor steps, yet it has to be counted and written back
  // like the others.
  const std::string ptf = adjrec() + "ptf " + (d / "QLTemplate.ptf").string() +
                          " '[{\"name\": \"Night\", \"steps\": [{\"OpCode\": 100, \"IParam1\": 5, \"Caption\": \"B\"},"
                          " {\"OpCode\": 57, \"Text\": \"QLAK00003.pkf\"}]}, {\"name\": \"\", \"steps\": []},"
                          " {\"name\": \"Third\", \"steps\": [{\"OpCode\": 9, \"FParam1\": 0.5}]}]'";
  ASSERT_EQ(std::system(ptf.c_str()), 0);
  // The second preset has 2 rows and 4 columns. A square one alone would not reveal rows and
  // columns being swapped.
  const std::string kern = adjrec() + "kernels " + (d / "QLKernal.ptf").string() +
                           " '[{\"name\": \"Three\", \"a\": 3, \"b\": 3, \"values\": [[1,2,3],[4,5,6],[7,8,9]]},"
                           " {\"name\": \"Wide\", \"a\": 2, \"b\": 4, \"values\": [[1,2,3,4],[5,6,7,8.5]]}]'";
  ASSERT_EQ(std::system(kern.c_str()), 0);
  std::vector<uint8_t> t0, k0, t1, k1;
  ASSERT_TRUE(zen::ReadWholeFile(d / "QLTemplate.ptf", t0));
  ASSERT_TRUE(zen::ReadWholeFile(d / "QLKernal.ptf", k0));
  zen::AdjustmentStores s(d);
  ASSERT_EQ(s.LoadTemplates(), "");
  ASSERT_EQ(s.LoadKernels(), "");
  ASSERT_EQ(s.templates.size(), 3u);
  ASSERT_EQ(s.kernels.size(), 2u);
  // at() takes the row first, counted from 0: row 1, column 2 of the first preset is 6.
  EXPECT_EQ(s.kernels[0].kernel.at(1, 2), 6.0f);
  EXPECT_EQ(s.kernels[1].kernel.at(1, 3), 8.5f);
  ASSERT_EQ(s.SaveTemplates(), "");
  ASSERT_EQ(s.SaveKernels(), "");
  ASSERT_TRUE(zen::ReadWholeFile(d / "QLTemplate.ptf", t1));
  ASSERT_TRUE(zen::ReadWholeFile(d / "QLKernal.ptf", k1));
  // Comparing whole files also covers bytes that none of the field checks look at.
  EXPECT_EQ(t1, t0);
  EXPECT_EQ(k1, k0);
  // A file truncated inside entry 3 keeps two entries and gives one message.
  t0.resize(t0.size() - 10);
  // The last 10 bytes belong to the only record of "Third", so the two entries before it are still
  // complete.
  FILE* f = std::fopen((d / "QLTemplate.ptf").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(t0.data(), 1, t0.size(), f);
  std::fclose(f);
  // A new object starts without templates, so the two found below must come from the shortened
  // file.
  zen::AdjustmentStores r(d);
  const std::string msg = r.LoadTemplates();
  EXPECT_EQ(r.templates.size(), 2u);
  // Entries are numbered from 1 in the message.
  EXPECT_NE(msg.find("entry 3"), std::string::npos) << msg;
  EXPECT_EQ(msg.find('\n'), std::string::npos);
}

}  // namespace
