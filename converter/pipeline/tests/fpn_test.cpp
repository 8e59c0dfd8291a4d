// FPN correction filters over FPN sections built in memory.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "pipeline/FpnFilter.h"
#include "pipeline/Synthetic.h"
#include "pipeline/SyntheticSeries.h"
#include "TestSections.h"

using testsec::FpnSpec;
using testsec::MakeFpn;

namespace {

std::vector<uint8_t> BE(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> b;
  for (uint16_t x : v) {
    b.push_back(uint8_t(x >> 8));
    b.push_back(uint8_t(x));
  }
  return b;
}
std::vector<uint8_t> LE(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> b;
  for (uint16_t x : v) {
    b.push_back(uint8_t(x));
    b.push_back(uint8_t(x >> 8));
  }
  return b;
}

TEST(Fpn, PassThroughClampsAndUnknownTypes) {
  for (int type : {0, 5, 8}) {
    auto f = CreateFpnFilter(type);
    const uint16_t src[4] = {0, 1030, 500, 2};
    uint16_t dst[4];
    f->Apply(dst, src, 1, 4, -3);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 1023);
    EXPECT_EQ(dst[2], 497);
    EXPECT_EQ(dst[3], 0);
  }
}

TEST(Fpn, Type1PhaseTargetsAndNegative) {
  // A 4x4 table, frame 2x2 centred at (1, 1); planes hold 2 bytes per point
  // (planes = 2 points per pixel so n bytes cover one 16-bit value each).
  FpnSpec s;
  s.type = 1;
  s.w = 4;
  s.h = 4;
  s.planes = 2;
  std::vector<uint16_t> dark(16, 100), bright(16, 600);
  s.data = {LE(dark), LE(bright)};
  for (int k = 0; k < 4; ++k) {
    s.low[k] = uint16_t(10 * (k + 1));
    s.high[k] = uint16_t(500 + k);
  }
  QxFpn fpn = MakeFpn(s);
  FpnOffsetGainFilter f;
  f.Setup(&fpn, nullptr, 10);
  std::string why;
  ASSERT_TRUE(f.Covers(2, 2, why)) << why;
  const uint16_t src[4] = {600, 600, 600, 50};
  uint16_t dst[4];
  f.Apply(dst, src, 2, 2, 0);
  EXPECT_EQ(dst[0], 500);
  EXPECT_EQ(dst[1], 501);
  EXPECT_EQ(dst[2], 502);  // odd row, even column: low[2]/high[2]
  // 40 + (503 - 40) x (50 - 100) / 500 = 40 - 46 = -6 -> 0
  EXPECT_EQ(dst[3], 0);
}

TEST(Fpn, Type1EqualDarkAndBrightGivesLow) {
  FpnSpec s;
  s.type = 1;
  s.w = 2;
  s.h = 2;
  s.planes = 2;
  s.data = {LE({7, 7, 7, 7}), LE({7, 7, 7, 7})};
  QxFpn fpn = MakeFpn(s);
  FpnOffsetGainFilter f;
  f.Setup(&fpn, nullptr, 10);
  const uint16_t src[4] = {1, 2, 3, 4};
  uint16_t dst[4];
  f.Apply(dst, src, 2, 2, 0);
  EXPECT_EQ(dst[0], 16);
}

TEST(Fpn, Type2RowClassesAndShortTables) {
  // P = 1: each position's LUT is four copies of its point; interpolation
  // with equal planes leaves the points unchanged.
  FpnSpec s;
  s.type = 2;
  s.w = 3;
  s.h = 4;
  s.planes = 1;
  std::vector<uint16_t> pts(12);
  for (int i = 0; i < 12; ++i) pts[i] = uint16_t(100 * (i / 3) + i % 3);
  s.data = {BE(pts), BE(pts), BE(pts), BE(pts)};
  s.temps[3] = 10;
  QxFpn fpn = MakeFpn(s);
  FpnLUTFilter f;
  f.Setup(&fpn, nullptr, 10);
  std::string why;
  ASSERT_TRUE(f.Covers(5, 3, why)) << why;
  std::vector<uint16_t> src(15, 0), dst(15);
  f.Apply(dst.data(), src.data(), 5, 3, 0);
  // rows/2 = 2: row 0 class 0, 1 class 1, 2 class 2, 3 class 3, 4 (odd last) class 2.
  const int cls[5] = {0, 1, 2, 3, 2};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[r * 3 + c], 100 * cls[r] + c) << r << "," << c;
  // Source values past the table's 4P entries read its last entry.
  src.assign(15, 900);
  f.Apply(dst.data(), src.data(), 5, 3, 0);
  EXPECT_EQ(dst[0], 0);

  FpnSpec shortPlane = s;
  shortPlane.data[3].resize(10);
  QxFpn bad = MakeFpn(shortPlane);
  FpnLUTFilter g;
  g.Setup(&bad, nullptr, 10);
  EXPECT_FALSE(g.Covers(4, 3, why));
  EXPECT_NE(why.find("plane 3"), std::string::npos) << why;
}

TEST(Fpn, ShadingTypes) {
  FpnSpec s;
  s.type = 4;  // mapped to 3 by the section; test both through the filter's own type
  s.w = 8;
  s.h = 2;
  s.planes = 1;
  std::vector<uint8_t> plane(16);
  for (int i = 0; i < 16; ++i) plane[i] = uint8_t(int8_t(i % 2 ? -2 : 3));
  s.data = {plane};
  QxFpn fpn = MakeFpn(s);
  FpnShadingFilter f;
  f.Setup(&fpn, nullptr, 10);
  f.fpnType = 4;
  f.fpnLevel = 1;
  std::vector<uint16_t> src(8 * 3, 100), dst(24);
  std::string why;
  ASSERT_TRUE(f.Covers(3, 8, why)) << why;
  f.Apply(dst.data(), src.data(), 3, 8, 0);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(dst[c], 101);          // offset only
  EXPECT_EQ(dst[4], 100 + 3 + 1);                               // table col 0
  EXPECT_EQ(dst[5], 100 - 2 + 1);                               // table col 1
  for (int c = 0; c < 8; ++c) EXPECT_EQ(dst[16 + c], 100) << c;  // row past the table copied
  f.fpnType = 3;
  f.Apply(dst.data(), src.data(), 2, 8, 0);
  EXPECT_EQ(dst[0], 104);
  // Type 7 unpacks (b >> 2) & 1023.
  FpnShadingFilter2 g;
  g.Setup(&fpn, nullptr, 10);
  EXPECT_EQ(g.GetTable0()[0], 0);
  EXPECT_EQ(g.GetTable0()[1], 1023);  // -2 >> 2 = -1
  // Offsets that leave the table are refused.
  f.colOffset = 2;
  EXPECT_FALSE(f.Covers(2, 8, why));
}

TEST(Fpn, Type6BothPlaneForms) {
  const int N = 4;
  std::vector<uint16_t> plane0 = {uint16_t(0x7FF), 3, 0, 5, 512, 1024, 512, 512};  // -1, 3, 0, 5
  FpnSpec s;
  s.type = 6;
  s.w = 2;
  s.h = 2;
  s.data = {BE(plane0)};
  QxFpn fpn = MakeFpn(s);
  FpnOffsetGainFilter2 f;
  f.Setup(&fpn, nullptr, 10);
  f.fpnLevel = 2;
  std::string why;
  ASSERT_TRUE(f.Covers(2, 2, why)) << why;
  EXPECT_EQ(int16_t(f.GetTable0()[0]), -1);
  const uint16_t src[N] = {101, 100, 0, 10};
  uint16_t dst[N];
  f.Apply(dst, src, 2, 2, 1);
  EXPECT_EQ(dst[0], 1 + 2 + 100);               // (101 - 1) x 512 >> 9
  EXPECT_EQ(dst[1], 1 + 2 + 206);               // 103 x 1024 >> 9
  EXPECT_EQ(dst[2], 3);
  EXPECT_EQ(dst[3], 3 + 15);
  // Interpolated form: four equal planes blend to themselves.
  FpnSpec t = s;
  t.temps[2] = 1;
  t.temps[4] = 2;
  t.data = {BE(plane0), BE(plane0), BE(plane0), BE(plane0)};
  QxFpn fpn2 = MakeFpn(t);
  FpnOffsetGainFilter2 g;
  g.Setup(&fpn2, nullptr, 10);
  ASSERT_TRUE(g.Covers(2, 2, why)) << why;
  g.fpnLevel = 2;
  uint16_t dst2[N];
  g.Apply(dst2, src, 2, 2, 1);
  // (The blend rounds -1 towards zero, so pixel 0 is not compared.)
  for (int i = 1; i < N; ++i) EXPECT_EQ(dst2[i], dst[i]) << i;
  // A negative result is 0, not a wrapped large value.
  const uint16_t dark[N] = {0, 0, 0, 0};
  f.fpnLevel = -50;
  f.Apply(dst, dark, 2, 2, 0);
  EXPECT_EQ(dst[0], 0);
}

TEST(Fpn, Type9ClampAndDepth) {
  // gain 1024 (x2), offset -8 (shifted by 2 -> -2), and gain 512 offset 400.
  std::vector<uint16_t> pairs = {0x8400, uint16_t(-8), 512, 1600, 512, 0, 512, 0};
  FpnSpec s;
  s.type = 9;
  s.w = 2;
  s.h = 2;
  s.planes = 2;
  s.data = {BE(pairs)};
  QxFpn fpn = MakeFpn(s);
  FpnOffsetGainFilterGx f;
  f.Setup(&fpn, nullptr, 10);
  std::string why;
  ASSERT_TRUE(f.Covers(2, 2, why)) << why;
  EXPECT_EQ(f.gain[0], 0x400);
  EXPECT_EQ(f.offsetPlane[0], -2);
  const uint16_t src[4] = {600, 800, 5, 0};
  uint16_t dst[4];
  f.Apply(dst, src, 2, 2, 0);
  EXPECT_EQ(dst[0], 1023);  // 2 x 598 clamped
  EXPECT_EQ(dst[1], 1023);  // 800 + 400 clamped
  f.SetClamp(false);
  f.Apply(dst, src, 2, 2, -10);
  EXPECT_EQ(dst[0], 1186);
  EXPECT_EQ(dst[1], 1190);
  EXPECT_EQ(int16_t(dst[3]), -10);
  // Depth 12 leaves the offset unshifted.
  FpnOffsetGainFilterGx g;
  g.Setup(&fpn, nullptr, 12);
  EXPECT_EQ(g.offsetPlane[0], -8);
}

// A caller developing 12-bit samples clears the clamp: the base, LUT and
// shading filters set up for depth 12 then keep samples up to 4095; with the
// clamp set, or at depth 10, they limit to 1023 as before.
TEST(Fpn, ClearedClampKeepsTwelveBitSamples) {
  // Shading tables of zero offsets over one 8-sample row.
  FpnSpec shade;
  shade.w = 8;
  shade.h = 1;
  shade.data = {std::vector<uint8_t>(8, 0)};
  // A LUT over one column and four row classes whose 1024 points 0, 4, 8, ...
  // make every entry below 4092 map to itself.
  FpnSpec lut;
  lut.type = 2;
  lut.w = 1;
  lut.h = 4;
  lut.planes = 1024;
  std::vector<uint16_t> pts(1024 * 4);
  for (size_t i = 0; i < pts.size(); ++i) pts[i] = uint16_t(4 * (i % 1024));
  lut.data = {BE(pts), BE(pts), BE(pts), BE(pts)};
  lut.temps[3] = 10;
  const struct {
    int type, rows, cols;
    const FpnSpec* spec;
  } filters[] = {{0, 1, 8, nullptr}, {2, 4, 1, &lut}, {3, 1, 8, &shade}, {4, 1, 8, &shade}, {7, 1, 8, &shade}};
  // src + offset (-3): 2800, 4197, -2 (sign set), 497.
  const uint16_t values[4] = {2803, 4200, 1, 500};
  for (const auto& f : filters) {
    for (int depth : {10, 12}) {
      for (bool clamp : {true, false}) {
        SCOPED_TRACE(testing::Message() << "type " << f.type << " depth " << depth << " clamp " << clamp);
        FpnSpec spec = f.spec ? *f.spec : FpnSpec{};
        spec.type = f.type;
        QxFpn fpn = MakeFpn(spec);
        auto filter = CreateFpnFilter(f.type);
        filter->Setup(f.spec ? &fpn : nullptr, nullptr, depth);
        filter->fpnType = f.type;
        std::string why;
        ASSERT_TRUE(filter->Covers(f.rows, f.cols, why)) << why;
        filter->SetClamp(clamp);
        EXPECT_EQ(filter->GetClamp(), clamp);
        const size_t n = size_t(f.rows) * f.cols;
        for (int v = 0; v < 4; ++v) {
          std::vector<uint16_t> src(n, values[v]), dst(n, 0xABCD);
          filter->Apply(dst.data(), src.data(), f.rows, f.cols, -3);
          const bool wide = depth == 12 && !clamp;
          const uint16_t expect[4] = {uint16_t(wide ? 2800 : 1023), uint16_t(wide ? (f.type == 2 ? 4092 : 4095) : 1023),
                                      0, 497};
          for (size_t i = 0; i < n; ++i) EXPECT_EQ(dst[i], expect[v]) << "value " << values[v] << " sample " << i;
        }
      }
    }
  }
}

// The depth limit in its 16-bit form (the loops over sums of words, kept in
// 16 bits for speed) and in its 32-bit form (the formulas' results) is one
// rule: every word, both depths, the clamp set and cleared.
TEST(Fpn, WordLimitIsTheDepthLimit) {
  for (int depth : {10, 12})
    for (bool clamp : {true, false})
      for (uint32_t v = 0; v < 65536; ++v)
        ASSERT_EQ(pixel::ClampWordToDepth(uint16_t(v), depth, clamp), pixel::ClampToDepth(int16_t(v), depth, clamp))
            << "word " << v << " depth " << depth << " clamp " << clamp;
  EXPECT_EQ(pixel::ClampToDepth(4096, 12, false), 4095);
  EXPECT_EQ(pixel::ClampToDepth(4096, 12, true), 1023);
  EXPECT_EQ(pixel::ClampToDepth(4096, 10, false), 1023);
  EXPECT_EQ(pixel::ClampToDepth(-1, 12, false), 0);
}

TEST(Fpn, SmallTableIsRefused) {
  FpnSpec s;
  s.type = 6;
  s.w = 2;
  s.h = 2;
  s.data = {BE(std::vector<uint16_t>(8, 0))};
  QxFpn fpn = MakeFpn(s);
  FpnOffsetGainFilter2 f;
  f.Setup(&fpn, nullptr, 10);
  std::string why;
  EXPECT_TRUE(f.Covers(2, 2, why));
  EXPECT_FALSE(f.Covers(3, 2, why));
  s.data[0].resize(6);
  QxFpn shortFpn = MakeFpn(s);
  FpnOffsetGainFilter2 g;
  g.Setup(&shortFpn, nullptr, 10);
  EXPECT_FALSE(g.Covers(2, 2, why));
}

// The converter corrects row bands on several threads at once, in place:
// every filter must give each row the value the whole-frame pass gives it,
// whatever the cut, including frames smaller and larger than the tables.
TEST(Fpn, RowBandsGiveTheWholeFrame) {
  std::mt19937 rng(7);
  for (int type : {0, 1, 2, 3, 4, 6, 7, 9}) {
    const int tw = 40, th = 24;
    auto fpn = synth::MakeFpn(type == 4 || type == 7 ? 3 : type, tw, th);
    for (const auto& [rows, cols] : {std::pair{24, 40}, std::pair{17, 32}, std::pair{31, 40}}) {
      auto f = CreateFpnFilter(type);
      f->Setup(type ? fpn.get() : nullptr, nullptr, 10);
      f->fpnType = type;
      std::string why;
      if (!f->Covers(rows, cols, why)) continue;
      SCOPED_TRACE(testing::Message() << "type " << type << " " << cols << "x" << rows);
      std::vector<uint16_t> src(size_t(rows) * cols);
      for (auto& v : src) v = uint16_t(rng() % 1100);
      std::vector<uint16_t> whole(src.size());
      f->Apply(whole.data(), src.data(), rows, cols, -5);
      for (const std::vector<int>& cuts : {std::vector<int>{0, 1, rows}, std::vector<int>{0, 7, 8, rows - 3, rows},
                                            std::vector<int>{0, rows / 2, rows - 1, rows}}) {
        std::vector<uint16_t> banded = src;
        // In place, and the bands in reverse order.
        for (size_t k = cuts.size() - 1; k > 0; --k)
          f->ApplyRows(banded.data(), banded.data(), rows, cols, -5, cuts[k - 1], cuts[k]);
        EXPECT_TRUE(banded == whole) << "cut at " << cuts[1];
      }
    }
  }
}

// Runs `body` in a child process; its exit status (-1 on a signal) and its
// own peak resident size, for the memory a filter takes.
struct ChildRun {
  int status = -1;
  long maxRssKb = 0;
};
ChildRun InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ru.ru_maxrss};
}

// Every type's tables are sized from its own fields (plane count, width,
// height, plane offsets): a section that cannot back them is refused before
// anything is sized from it, with the field named. Sized unchecked, each
// geometry here would take 130 to 270 MB for a section of a few bytes.
TEST(Fpn, EveryTypeRefusesASectionThatCannotBackItsTables) {
  const std::vector<uint8_t> few(64, 7);
  struct Case {
    const char* name;
    int type, w, h, planes;
    uint32_t planeOffset;  // 0: where the data start
    const char* why;
  };
  const Case cases[] = {
      {"type 1, plane count 0", 1, 64, 16, 0, 0, "the FPN plane count is 0"},
      {"type 1, plane count 2 over 8192 x 4096", 1, 8192, 4096, 2, 0,
       "FPN plane 0 holds 64 bytes where the FPN width 8192, height 4096 and plane count 2 need 67108864"},
      {"type 2, plane count 0", 2, 64, 16, 0, 0, "the FPN plane count is 0"},
      {"type 2, LUT points over 8192 x 4096", 2, 8192, 4096, 4, 0, "FPN plane 0 holds 64 bytes"},
      {"type 3, one plane over 8192 x 4096", 3, 8192, 4096, 1, 0,
       "FPN plane 0 holds 64 bytes where the FPN width 8192"},
      {"type 3, plane count 0", 3, 64, 16, 0, 0, "the FPN shading table holds 0 values"},
      {"type 6 over 8192 x 4096", 6, 8192, 4096, 1, 0, "FPN plane 0 holds 64 bytes where the FPN width 8192"},
      {"type 6, plane offset outside the data", 6, 4, 4, 1, 0xFFFFFFFF,
       "the FPN plane 0 offset 4294967295 lies outside the 64 bytes of FPN data"},
      {"type 9 over 8192 x 4096", 9, 8192, 4096, 2, 0, "FPN plane 0 holds 64 bytes where the FPN width 8192"},
      {"type 9, plane count 1", 9, 4, 4, 1, 0, "the FPN plane count 1 gives no gain and offset per pixel"},
      // Planes of 16-bit values that start at an odd offset.
      {"type 1, plane offset odd", 1, 4, 4, 1, 129,
       "the FPN plane 0 offset 129 is odd: the plane's 16-bit values would be read across their bytes"},
      {"type 2, plane offset odd", 2, 2, 4, 1, 131, "the FPN plane 0 offset 131 is odd"},
      {"type 6, plane offset odd", 6, 2, 2, 1, 129, "the FPN plane 0 offset 129 is odd"},
      {"type 9, plane offset odd", 9, 2, 2, 2, 129, "the FPN plane 0 offset 129 is odd"},
  };
  const long healthy = InChild([&] {
    auto fpn = synth::MakeFpn(1, 64, 16);
    auto f = CreateFpnFilter(1);
    f->Setup(fpn.get(), nullptr, 10);
    std::string why;
    return f->Covers(16, 64, why) ? 0 : 1;
  }).maxRssKb;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun r = InChild([&] {
      FpnSpec s;
      s.type = c.type;
      s.w = c.w;
      s.h = c.h;
      s.planes = c.planes;
      s.data = {few};
      std::vector<uint8_t> record;
      QxFpn q = MakeFpn(s);
      record.assign(q.Record().begin(), q.Record().end());
      record.insert(record.end(), few.begin(), few.end());
      if (c.planeOffset) testsec::PutBE32(record, 112, c.planeOffset);
      std::unique_ptr<BaseFpn> fpn;
      if (c.type == 9)
        fpn = std::make_unique<VqFpn>(record.data(), record.size());
      else
        fpn = std::make_unique<QxFpn>(record.data(), record.size());
      auto f = CreateFpnFilter(c.type);
      f->Setup(fpn.get(), nullptr, 10);
      std::string why;
      if (f->Covers(std::min(c.h, 16), std::min(c.w, 64), why)) return 2;
      return why.find(c.why) != std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(r.status, 0) << "2: covered, 3: another reason";
    EXPECT_LE(r.maxRssKb, healthy + 32 * 1024);
  }
}


// A Jo FPN section: the 80-byte record with the width and height words,
// then `planeBytes` bytes of plane (byte e = e mod 7 - 3: offsets of both
// signs). The count is 32-bit, as the section's length word, and summed in
// size_t: the record's 80 bytes are then always there (a size_t count could
// wrap the sum, and GCC warns of the record's words written past its end).
std::vector<uint8_t> JoFpnPayload(uint16_t width, uint16_t height, uint32_t planeBytes) {
  std::vector<uint8_t> r(size_t{80} + planeBytes, 0);
  std::memcpy(r.data(), "CmnH", 4);
  testsec::PutBE32(r, 8, uint32_t(r.size()));
  testsec::PutBE16(r, 62, width);
  testsec::PutBE16(r, 64, height);
  for (size_t e = 0; e < planeBytes; ++e) r[80 + e] = uint8_t(int8_t(int(e % 7) - 3));
  return r;
}

// The Jo plane holds exactly width x height bytes, width and height each 1
// to 32767. A section whose bytes disagree with its geometry, from a file
// or from a magazine scene, backs no table: the shading filter is refused
// with the field and its value before anything is sized from them, and
// the converter turns the correction off. A table that fits its bytes but
// is shorter than the frame covers what it can.
TEST(Fpn, JoSectionGeometryMustMatchItsBytes) {
  struct Case {
    const char* name;
    uint16_t width, height;
    size_t planeBytes;  // the section's payload after the record
    const char* fault;  // empty: usable
    const char* notice = "";  // what the reader says of a usable one
  };
  const Case cases[] = {
      {"64 x 16 over 1024 bytes", 64, 16, 1024, ""},
      // More bytes than the plane needs: the plane is the first width x
      // height of them, as the reader always took it.
      {"width 63 over a 64 x 16 plane", 63, 16, 1024, "",
       "the FPN section holds 16 bytes past its width 63 x height 16 plane (1008 bytes): they are left unread"},
      {"height 15 over a 64 x 16 plane", 64, 15, 1024, "",
       "the FPN section holds 64 bytes past its width 64 x height 15 plane (960 bytes): they are left unread"},
      {"one byte short", 64, 16, 1023,
       "the FPN width 64 x height 16 need 1024 plane bytes where the FPN section holds 1023"},
      {"one byte over", 64, 16, 1025, "",
       "the FPN section holds 1 byte past its width 64 x height 16 plane (1024 bytes): they are left unread"},
      {"no plane at all", 64, 16, 0,
       "the FPN width 64 x height 16 need 1024 plane bytes where the FPN section holds 0"},
      {"width 0", 0, 16, 1024, "the FPN width 0 is outside 1 to 32767"},
      {"height 0", 64, 0, 1024, "the FPN height 0 is outside 1 to 32767"},
      {"width 0x8000", 0x8000, 16, 1024, "the FPN width 32768 is outside 1 to 32767"},
      {"height 0x8000", 64, 0x8000, 1024, "the FPN height 32768 is outside 1 to 32767"},
      {"width 0xFFFF", 0xFFFF, 16, 1024, "the FPN width 65535 is outside 1 to 32767"},
      {"height 0xFFFF", 64, 0xFFFF, 1024, "the FPN height 65535 is outside 1 to 32767"},
      {"32767 x 32767 over 1024 bytes", 0x7FFF, 0x7FFF, 1024,
       "the FPN width 32767 x height 32767 need 1073676289 plane bytes where the FPN section holds 1024"},
      {"table of 8 rows over its 512 bytes", 64, 8, 512, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> payload = JoFpnPayload(c.width, c.height, c.planeBytes);
    const JoFpn fpn(payload.data(), payload.size());
    EXPECT_EQ(fpn.GetSectionPlaneBytes(), c.planeBytes);
    EXPECT_EQ(fpn.GeometryFault(), c.fault);
    EXPECT_EQ(fpn.GeometryNotice(), c.notice);
    auto f = CreateFpnFilter(fpn.GetFpnType());
    f->Setup(&fpn, nullptr, 10);
    f->fpnType = fpn.GetFpnType();
    std::string why;
    EXPECT_EQ(f->Covers(16, 64, why), *c.fault == '\0') << why;
    if (*c.fault) {
      EXPECT_EQ(why, c.fault);
      EXPECT_EQ(f->GetTable0(), nullptr);
    }
  }

  // A magazine scene's plane is what its FPN image gave (the image may be
  // larger: it is allocated for 16-bit samples).
  struct SceneCase {
    const char* name;
    int16_t width, height;
    size_t imageBytes;
    bool image;
    const char* fault;
  };
  const SceneCase scenes[] = {
      {"64 x 16 from a 2048-byte image", 64, 16, 2048, true, ""},
      {"64 x 16 from a 1000-byte image", 64, 16, 1000, true,
       "the FPN width 64 x height 16 need 1024 plane bytes where the FPN section holds 1000"},
      {"64 x 16 without an image", 64, 16, 0, false,
       "the FPN width 64 x height 16 need 1024 plane bytes where the FPN section holds 0"},
      {"width 0", 0, 16, 2048, true, "the FPN width 0 is outside 1 to 32767"},
      {"height -1", 64, -1, 2048, true, "the FPN height 65535 is outside 1 to 32767"},
  };
  for (const SceneCase& c : scenes) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image(c.imageBytes, 5);
    JoFpn fpn = JoFpn::ForScene();
    fpn.SetData(c.width, c.height, c.image ? image.data() : nullptr, image.size());
    EXPECT_EQ(fpn.GeometryFault(), c.fault);
    FpnShadingFilter f;
    f.Setup(&fpn, nullptr, 10);
    std::string why;
    EXPECT_EQ(f.Covers(16, 64, why), *c.fault == '\0') << why;
  }
}

// The refusal above costs nothing of the geometry's size: 32767 x 32767
// would have been a table of a thousand million values.
TEST(Fpn, JoGeometryRefusalTakesNoMemory) {
  const long healthy = InChild([] {
    const std::vector<uint8_t> p = JoFpnPayload(64, 16, 1024);
    const JoFpn fpn(p.data(), p.size());
    FpnShadingFilter f;
    f.Setup(&fpn, nullptr, 10);
    std::string why;
    return f.Covers(16, 64, why) ? 0 : 1;
  }).maxRssKb;
  const ChildRun r = InChild([] {
    const std::vector<uint8_t> p = JoFpnPayload(0x7FFF, 0x7FFF, 1024);
    const JoFpn fpn(p.data(), p.size());
    FpnShadingFilter f;
    f.Setup(&fpn, nullptr, 10);
    std::string why;
    return f.Covers(16, 64, why) ? 2 : 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_LE(r.maxRssKb, healthy + 16 * 1024);
}

// Through the Jo converter: what it tells the user about its FPN section and
// what it does to the frame. A section it cannot use leaves every sample as
// the converter without correction gives it; a table shorter than the frame
// corrects its own rows and leaves the rest as they are.
TEST(Fpn, JoConverterTellsAndCorrectsWhatTheTableCovers) {
  struct Case {
    const char* name;
    uint16_t width, height;
    size_t planeBytes;
    const char* notice;
    int correctedRows;  // rows the table changes (its first columns aside)
  };
  const Case cases[] = {
      {"whole table", 64, 16, 1024, "", 16},
      {"8 of 16 rows", 64, 8, 512,
       "FPN correction covers 8 of 16 rows: the FPN height is 8; rows 8 to 15 pass unchanged", 8},
      {"1 of 16 rows", 64, 1, 64,
       "FPN correction covers 1 of 16 rows: the FPN height is 1; rows 1 to 15 pass unchanged", 1},
      // A section with bytes past its plane corrects from the plane, as the
      // reader always did (a writer may pad its sections).
      {"one byte over", 64, 16, 1025,
       "the FPN section holds 1 byte past its width 64 x height 16 plane (1024 bytes): they are left unread", 16},
      {"width 63 over 1024 bytes", 63, 16, 1024,
       "the FPN section holds 16 bytes past its width 63 x height 16 plane (1008 bytes): they are left unread", 16},
      {"7 of 16 rows over 512 bytes", 64, 7, 512,
       "FPN correction covers 7 of 16 rows: the FPN height is 7; rows 7 to 15 pass unchanged; the FPN section "
       "holds 64 bytes past its width 64 x height 7 plane (448 bytes): they are left unread",
       7},
      {"one byte short", 64, 16, 1023,
       "FPN correction off: the FPN width 64 x height 16 need 1024 plane bytes where the FPN section holds 1023", 0},
      {"height 0", 64, 0, 1024, "FPN correction off: the FPN height 0 is outside 1 to 32767", 0},
      {"width 0x8000", 0x8000, 16, 1024, "FPN correction off: the FPN width 32768 is outside 1 to 32767", 0},
  };
  synth::SeriesOptions o;
  o.series = "jo8";
  o.width = 64;
  o.height = 16;
  o.pattern = "ramp";
  // The samples without correction.
  std::vector<uint16_t> plain;
  {
    synth::SeriesRecording rec;
    std::string err;
    ASSERT_TRUE(synth::MakeSeries(o, rec, err)) << err;
    auto fc = rec.MakeConverter(1);
    fc->init();
    fc->SetEnableFPN(false);
    fc->SetImage(rec.FrameData());
    plain.assign(fc->GetBayerBuf(), fc->GetBayerBuf() + 64 * 16);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    synth::SeriesRecording rec;
    std::string err;
    ASSERT_TRUE(synth::MakeSeries(o, rec, err)) << err;
    const std::vector<uint8_t> payload = JoFpnPayload(c.width, c.height, c.planeBytes);
    rec.fpn = std::make_unique<JoFpn>(payload.data(), payload.size());
    auto fc = rec.MakeConverter(1);
    fc->init();
    EXPECT_EQ(fc->fpnNotice, c.notice);
    fc->SetImage(rec.FrameData());
    const uint16_t* got = fc->GetBayerBuf();
    for (int r = 0; r < 16; ++r) {
      int changed = 0;
      for (int col = 0; col < 64; ++col) changed += got[r * 64 + col] != plain[r * 64 + col];
      // The first four columns get the offset alone; of the other 60, the
      // table's zero entries (one in seven) leave the sample as it is.
      if (r < c.correctedRows)
        EXPECT_GE(changed, 40) << "row " << r;
      else
        EXPECT_EQ(changed, 0) << "row " << r;
    }
  }
}


// A shading table of no rows would pass every row unchanged: the correction
// is off and the user is told; a table of some rows covers those and says
// which.
TEST(Fpn, ShadingTableRowsAgainstTheFrame) {
  struct Case {
    int type, tableRows, frameRows;
    bool covers;
    const char* say;  // the reason when refused, else the coverage note
  };
  const Case cases[] = {
      {3, 0, 16, false, "the FPN width 8 and height 0 with offsets 0,0 do not cover the 8 x 16 frame"},
      {7, 0, 16, false, "the FPN width 8 and height 0 with offsets 0,0 do not cover the 8 x 16 frame"},
      {3, 16, 16, true, ""},
      {3, 20, 16, true, ""},
      {3, 15, 16, true, "FPN correction covers 15 of 16 rows: the FPN height is 15; row 15 passes unchanged"},
      {7, 4, 16, true, "FPN correction covers 4 of 16 rows: the FPN height is 4; rows 4 to 15 pass unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.tableRows << " table rows");
    FpnSpec s;
    s.type = 3;
    s.w = 8;
    s.h = c.tableRows;
    s.data = {std::vector<uint8_t>(size_t(8) * c.tableRows, 1)};
    QxFpn fpn = MakeFpn(s);
    auto f = CreateFpnFilter(c.type);
    f->Setup(&fpn, nullptr, 10);
    f->fpnType = c.type;
    std::string why;
    EXPECT_EQ(f->Covers(c.frameRows, 8, why), c.covers) << why;
    EXPECT_EQ(c.covers ? f->CoverageNote(c.frameRows, 8) : why, c.say);
  }
}

}  // namespace
