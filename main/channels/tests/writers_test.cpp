/*
 * Tests the channel writers: number format, T/HIS line layout, a write-then-read round trip,
 * spreadsheet decimation and failed writes. One builder makes the synthetic channels, so the
 * expected text can be worked out by hand. The writers return an error text, and an empty one
 * means success. Tests that touch the disk work in a temporary folder named with the process id,
 * cleared first and removed at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "zen/channels/readers.h"
#include "zen/channels/writers.h"

using namespace zen;
namespace fs = std::filesystem;

namespace {

// Builds a ramp with x = t0 + i * dt and y = 0.001 * i. The header gets the same n, dt and t0 that
// shaped the samples, so both agree.
TABChannel Make(std::size_t n, double dt, double t0) {
  std::vector<float> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Each x is computed from its index and narrowed once, so rounding does not build up along the
    // channel.
    x[i] = static_cast<float>(t0 + static_cast<long double>(i) * dt);
    y[i] = static_cast<float>(0.001 * double(i));
  }
  TABChannel c = TABChannel::CreateFromSingle(x, y);
  c.Header.setSampleInterval(dt);
  c.Header.setTimeOfFirst(t0);
  c.Header.setSampleCount(static_cast<int32_t>(n));
  c.Header.setName("Belt force");
  c.Header.setUnit("kN");
  c.Header.setXUnit("s");
  c.Header.setTimeGrid(1);
  c.Header.setXIsTime(-1);
  return c;
}

// Binary mode keeps the "\r\n" pairs that the round trip test looks for. A file that cannot be
// opened gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(Writers, ExportValueFormat) {
  // Rounded to 12345.68 first, then padded to five decimals.
  EXPECT_EQ(FormatExportValue(12345.678912), "12345.68000");
  EXPECT_EQ(FormatExportValue(0.5), "0.50000");
  EXPECT_EQ(FormatExportValue(-0.0199f), "-0.01990");
}

TEST(Writers, THISExportLayout) {
  TABChannel c = Make(1500, 0.0005, -0.01);
  c.YValues[3] = -1.0f;
  c.Inverted = 1;
  auto lines = THISExportLines(c);
  // An ASSERT, because the indexing below needs these lines to exist.
  ASSERT_EQ(lines.size(), 19u + 1500u);
  EXPECT_EQ(lines[0], "ZENTARO Export");
  EXPECT_EQ(lines[1], "s");
  EXPECT_EQ(lines[2], "kN");
  EXPECT_EQ(lines[3], "Belt force");
  EXPECT_EQ(lines[6], "$LOC_Belt force");
  EXPECT_EQ(lines[12], "$MUN_kN");
  EXPECT_EQ(lines[14], "$NOS_1500");
  EXPECT_EQ(lines[15], "$SPS_2000");
  EXPECT_EQ(lines[16], "$TOF_-0.01");
  EXPECT_EQ(lines[18], "$T/HIS_DATA");
  EXPECT_EQ(lines[19], "-0.01000 0.00000");
  EXPECT_EQ(lines[20], "-0.00950 -0.00100");  // inverted
  EXPECT_EQ(lines[22], "-0.00850 0");         // missing stays "0" when inverted

  // Every second sample leaves 1500 / 2 = 750, and a zero interval must give rate 0, not a
  // division by zero.
  c.Header.setSampleStep(2);
  c.Header.setSampleInterval(0.0);
  lines = THISExportLines(c);
  EXPECT_EQ(lines[14], "$NOS_750");
  EXPECT_EQ(lines[15], "$SPS_0");
  EXPECT_EQ(lines.size(), 19u + 750u);
}

TEST(Writers, THISFileRoundTripsThroughTheReader) {
  const fs::path dir = fs::temp_directory_path() / ("zen_channels_writers_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  TABChannel c = Make(1500, 0.0005, -0.01);
  const fs::path out = dir / "out.dat";
  ASSERT_EQ(WriteTHISFile(out, c), "");
  const std::string text = Slurp(out);
  EXPECT_NE(text.find("$NOS_1500\r\n$SPS_2000\r\n$TOF_-0.01\r\n"), std::string::npos);
  TABChannel back;
  LoadResult r = LoadChannelFile(out, back);
  EXPECT_EQ(r.code, 0) << r.describe();
  EXPECT_EQ(back.Header.sampleCount(), 1500);
  // Compared exactly: the text carries the rate 2000, yet the interval must come back as the same
  // double.
  EXPECT_EQ(back.Header.sampleInterval(), 0.0005);
  EXPECT_EQ(back.Header.timeOfFirst(), -0.01);
  ASSERT_EQ(back.size(), 1500u);
  EXPECT_FLOAT_EQ(back.YValues[1499], 1.499f);

  // A failed write leaves what was there: here the target is a folder.
  const fs::path folder = dir / "taken";
  fs::create_directories(folder);
  EXPECT_NE(WriteTHISFile(folder, c), "");
  EXPECT_TRUE(fs::is_directory(folder));
  // Only out.dat counts, since "taken" is a directory.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary left behind
  fs::remove_all(dir);
}

TEST(Writers, SpreadsheetStep) {
  // For fine sampling, step times interval comes to 0.001 s: 10 * 0.0001 and 2 * 0.0005.
  EXPECT_EQ(SpreadsheetStep(0.0001), 10);
  EXPECT_EQ(SpreadsheetStep(0.0005), 2);
  EXPECT_EQ(SpreadsheetStep(1.0 / 400), 1);
  EXPECT_EQ(SpreadsheetStep(1.0 / 500), 1);
  EXPECT_EQ(SpreadsheetStep(0.0), 1);
  EXPECT_EQ(SpreadsheetStep(-1.0), 1);
  // 0.001 / 1e-300 is far beyond any integer type, so the step must stop at a cap.
  EXPECT_EQ(SpreadsheetStep(1e-300), 1000000000);
}

TEST(Writers, SpreadsheetFailureLeavesTheEarlierFile) {
  const fs::path dir = fs::temp_directory_path() / ("zen_channels_xlsx_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  TABChannel c = Make(100, 0.001, 0.0);
  const fs::path good = dir / "a.xlsx";
  ASSERT_EQ(WriteChannelsSpreadsheet(good, {&c}, "T"), "");
  const std::string before = Slurp(good);
  EXPECT_EQ(before.substr(0, 2), "PK");  // a zip container
  EXPECT_NE(WriteChannelsSpreadsheet(dir / "missing" / "b.xlsx", {&c}, "T"), "");
  // The target is a folder: the rename fails and nothing else changes.
  fs::create_directories(dir / "c.xlsx");
  EXPECT_NE(WriteChannelsSpreadsheet(dir / "c.xlsx", {&c}, "T"), "");
  EXPECT_EQ(Slurp(good), before);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  fs::remove_all(dir);
}
