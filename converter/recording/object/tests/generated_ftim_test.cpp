// T3 recordings with a frame-time table written by the C++ generator: the
// table opens with the recording and dates block 0's frames as the recipe
// places them, so C++ tests need no Python to get such a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "object/QxIVSFF.h"
#include "sections/FTime.h"
#include "vsff/IVSFF.h"
#include "zen/base/byteorder.h"

namespace fs = std::filesystem;

namespace {

class GeneratedFrameTable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zen_gen_ftim_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// 2024-01-02 03:04:05.000000 (block 0's start) moved by `us` microseconds;
// the cases stay within that day.
FrameTime At(int64_t us) {
  const int64_t t = ((3 * 60 + 4) * 60 + 5) * 1000000LL + us;
  FrameTime f;
  f.year = 2024;
  f.month = 1;
  f.day = 2;
  f.hour = uint32_t(t / 3600000000LL);
  f.minute = uint8_t(t / 60000000 % 60);
  f.second = uint8_t(t / 1000000 % 60);
  f.millisecond = int16_t(t / 1000 % 1000);
  f.microsecond = int16_t(t % 1000);
  return f;
}

TEST_F(GeneratedFrameTable, BlockZeroFramesCarryTheRecipeTimes) {
  struct Case {
    int blocks, frames;
    bool ply0;
  };
  // One block; three blocks of 3, 3 and 5 frames; 12000 frames, which reach
  // back across the minute; two blocks with a saved play record (offset 0).
  const Case cases[] = {{1, 4, false}, {3, 11, false}, {1, 12000, false}, {2, 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.blocks) + " blocks, " + std::to_string(c.frames) + " frames");
    VsffGenOptions o;
    o.series = "t3";
    o.blocks = c.blocks;
    o.frames = c.frames;
    o.ply0 = c.ply0;
    o.width = 8;
    o.height = 2;
    o.ftim = true;
    const std::string p = Path("t3.vsf");
    WriteSyntheticVsff(p, o);

    QxIVSFF r(p, true);
    const BaseFTime* t = r.GetFTime();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetTag(), VsffTag("FTIM"));
    EXPECT_EQ(t->GetFrameRate(), 1000u);
    EXPECT_EQ(t->GetSize(), 80u + 12u * uint32_t(c.frames));
    EXPECT_EQ(t->Entries().size(), std::size_t(c.frames));
    ASSERT_EQ(t->Blocks().size(), std::size_t(c.blocks));

    // Frame 0 runs from 200 us before the trigger second to 100 us after it,
    // so its middle, the trigger time, lies 50 us before the second.
    EXPECT_EQ(t->GetTriggerTime(0), At(-50)) << t->GetTriggerTime(0).Text();

    const auto [begin0, end0] = t->Blocks().at(0);
    const int n0 = c.frames / c.blocks;
    EXPECT_EQ(begin0, -(n0 / 2));
    EXPECT_EQ(end0, n0 - 1 - n0 / 2);
    for (int32_t f = begin0; f <= end0; ++f) {
      FrameTime s, m, e;
      ASSERT_TRUE(t->GetFrameTimes(0, f, s, m, e)) << "frame " << f;
      EXPECT_EQ(s, At(f * 1000LL - 200)) << "frame " << f << ": " << s.Text();
      EXPECT_EQ(e, At(f * 1000LL + 100)) << "frame " << f << ": " << e.Text();
      EXPECT_EQ(m, At(f * 1000LL - 50)) << "frame " << f << ": " << m.Text();
      if (HasFailure()) break;  // one wrong frame tells enough
    }
    std::string s, m, e;
    t->GetFrameTimeTexts(0, 0, s, m, e);
    EXPECT_EQ(s, "2024/01/02 03:04:04 999 800");
    EXPECT_EQ(m, "2024/01/02 03:04:04 999 950");
    EXPECT_EQ(e, "2024/01/02 03:04:05 000 100");

    // Outside block 0's frames, and in later blocks (never dated), no times.
    FrameTime s0, m0, e0;
    EXPECT_FALSE(t->GetFrameTimes(0, end0 + 1, s0, m0, e0));
    EXPECT_FALSE(t->GetFrameTimes(0, begin0 - 1, s0, m0, e0));
    for (int b = 1; b < c.blocks; ++b) {
      EXPECT_FALSE(t->GetFrameTimes(b, 0, s0, m0, e0)) << "block " << b;
      t->GetFrameTimeTexts(b, 0, s, m, e);
      EXPECT_TRUE(s.empty() && m.empty() && e.empty()) << "block " << b;
    }
    fs::remove(p);
  }
}

TEST_F(GeneratedFrameTable, CarriedBitsAreWrittenAndIgnored) {
  VsffGenOptions o;
  o.series = "t3";
  o.frames = 40;
  o.ftim = true;
  const std::string p = Path("bits.vsf");
  WriteSyntheticVsff(p, o);
  std::vector<uint8_t> ftim;
  uint32_t attr = 0;
  {
    IVSFF v(p, true, 1);
    ASSERT_EQ(v.ReadSection(VsffTag("FTIM"), ftim, attr, true), 80u + 12u * 40u);
  }
  EXPECT_EQ(attr, 0x00020000u);
  EXPECT_EQ(zen::load_be32(&ftim[64]), 40u);
  // The six words' carried bits: set somewhere in every one of them.
  const uint16_t carried[6] = {0xC0C0, 0xFC00, 0xFC00, 0xC0C0, 0xFC00, 0xFC00};
  uint16_t seen[6] = {};
  for (std::size_t i = 0; i < 40; ++i)
    for (std::size_t j = 0; j < 6; ++j)
      seen[j] |= uint16_t(zen::load_be16(&ftim[80 + 12 * i + 2 * j]) & carried[j]);
  for (std::size_t j = 0; j < 6; ++j) EXPECT_NE(seen[j], 0) << "word " << j;

  // Read through the recording, the carried bits are masked off: frame -20
  // starts at 03:04:04.979800 and ends at 03:04:04.980100.
  QxIVSFF r(p, true);
  ASSERT_NE(r.GetFTime(), nullptr);
  FrameTime s, m, e;
  ASSERT_TRUE(r.GetFTime()->GetFrameTimes(0, -20, s, m, e));
  EXPECT_EQ(s, At(-20200)) << s.Text();
  EXPECT_EQ(e, At(-19900)) << e.Text();
}

TEST_F(GeneratedFrameTable, OnlyT3RecordingsGetATable) {
  VsffGenOptions o;
  o.series = "t3";
  const std::string plain = Path("plain.vsf");
  WriteSyntheticVsff(plain, o);
  EXPECT_EQ(QxIVSFF(plain, true).GetFTime(), nullptr);

  for (const char* series : {"qx", "vq", "z8", "jo"}) {
    VsffGenOptions bad;
    bad.series = series;
    bad.ftim = true;
    const std::string p = Path(std::string(series) + ".vsf");
    try {
      WriteSyntheticVsff(p, bad);
      ADD_FAILURE() << series;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("--ftim is for T3"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(p)) << series;
  }
  std::string out;
  EXPECT_TRUE(ParseVsffGenArgs({"--series", "t3", "--ftim", "f"}, out).ftim);
  EXPECT_FALSE(ParseVsffGenArgs({"--series", "t3", "f"}, out).ftim);
}

}  // namespace
