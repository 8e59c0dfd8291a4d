// The vectorised stage loops against the plain ones: every buffer the
// converter leaves behind must be the same, byte for byte, on random frames
// and random calibration data over the settings that change the loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "pipeline/C5281VqFc.h"
#include "pipeline/FpnFilter.h"
#include "pipeline/PixelRules.h"
#include "pipeline/QxFc.h"
#include "pipeline/Synthetic.h"
#include "pipeline/src/FastKernels.h"

namespace {

// The vector levels the processor offers: the widest, then AVX2 alone.
std::vector<int> VectorLevels() {
  std::vector<int> levels = {fastk::MaxLevel()};
  if (fastk::MaxLevel() > 2) levels.push_back(2);
  return levels;
}

struct FastPathGuard {
  bool was = C5281Fc::UseFastPath();
  ~FastPathGuard() {
    C5281Fc::SetFastPath(was);
    fastk::LimitLevel(3);
  }
};

// Reads the work planes that only the converter's own stages see.
struct Probe : QxFc {
  using QxFc::QxFc;
  std::vector<uint16_t> WorkA() const { return {workA.begin(), workA.end()}; }
  // The white-balanced planes as the sample rectangle would see them.
  std::vector<uint16_t> WorkB() {
    MakeWbPlanes();
    return {workB.begin(), workB.end()};
  }
  std::vector<uint16_t> YPlane() const { return {yPlane.begin(), yPlane.end()}; }
  std::vector<uint16_t> Raw() const { return {raw.begin(), raw.end()}; }
  std::vector<uint16_t> AllPlanes() const { return {planesBuf.begin(), planesBuf.end()}; }
  std::vector<uint16_t> Lpf() const { return {planes2.begin(), planes2.end()}; }
};

void PutBE(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// FPN data of the type with values over the whole range the filters accept.
std::unique_ptr<BaseFpn> RandomFpn(int type, int w, int h, std::mt19937& rng) {
  const uint8_t none[5] = {0, 0, 0, 0, 0};
  const size_t N = size_t(w) * h;
  std::vector<std::vector<uint8_t>> data;
  int planes = 1;
  if (type == 1) {
    planes = 2;
    std::vector<uint8_t> d, b;
    for (size_t i = 0; i < N; ++i) {
      const uint16_t dv = uint16_t(rng() % 200), bv = uint16_t(rng() % 1200);
      d.push_back(uint8_t(dv));
      d.push_back(uint8_t(dv >> 8));
      b.push_back(uint8_t(bv));
      b.push_back(uint8_t(bv >> 8));
    }
    data = {d, b};
  } else if (type == 6) {
    std::vector<uint8_t> p;
    for (size_t i = 0; i < N; ++i) PutBE(p, uint16_t(rng() & 0x7FF));
    for (size_t i = 0; i < N; ++i) PutBE(p, uint16_t(rng() % 3 == 0 ? rng() & 0xFFFF : 400 + rng() % 300));
    data = {p};
  } else {
    return synth::MakeFpn(type, w, h);
  }
  const auto rec = synth::FpnRecord(type, w, h, planes, none, data, 30);
  return std::make_unique<QxFpn>(rec.data(), rec.size());
}

struct Case {
  int W, H;
  int fpnType, convClass, colorType;
  bool lpf;
  int enh, hue;
  // 0 defaults, 1 odd gains and clips, 2 negative and saturating gains,
  // 3 clips at unit gains, 4 chroma gain without clips
  int params;
  int kernels;  // 0 built-in, 1 random signed weights
  int threads;
  int wx, wy, ww, wh;  // conversion window, ww 0 for the whole frame
};

struct Result {
  std::vector<std::vector<uint8_t>> dibs;
  std::vector<std::vector<uint16_t>> planes;
};

Result Develop(const Case& c, bool fast) {
  C5281Fc::SetFastPath(fast);
  std::mt19937 rng(uint32_t(c.W * 131 + c.H * 7 + c.fpnType * 3 + c.params + c.enh * 11 + c.kernels));
  auto gen = synth::MakeGen("qx10", 37);
  auto fsz = synth::MakeFsz(c.W, c.H, uint32_t(size_t(c.W) * c.H * 10 / 8), 0);
  synth::MemPlay play;
  play.colorType = int16_t(c.colorType);
  auto fpn = c.fpnType ? RandomFpn(c.fpnType, c.W + 4, c.H + 2, rng) : nullptr;
  synth::MemDefect defect(uint16_t(c.W), uint16_t(c.H), synth::DefectPoints(12, c.W, c.H));
  Probe fc(gen.get(), &play, nullptr, fpn.get(), fsz.get(), &defect, c.convClass);
  fc.init();
  fc.SetThreads(c.threads);
  fc.SetEnableLPF(c.lpf);
  fc.SetEnh(c.enh);
  fc.SetHue(int16_t(c.hue));
  fc.SetFpnBlackOffset(c.fpnType == 6 ? -20 : 0);
  if (c.params == 1) {
    fc.SetInputGain(130, 97, 211, 100);
    fc.params.crClip = 6;
    fc.params.cbClip = -11;
    fc.params.crGain = 140;
    fc.params.yGain = 70;
    fc.params.yGainDenom = 61;
    fc.SetSetupB(3000);
    fc.SetWBGainR(1.7);
  } else if (c.params == 2) {
    fc.SetInputGain(100000, -100, 7, 3);
    fc.SetBrightness(-300);
    fc.SetContrast(300);
  } else if (c.params == 3) {
    fc.params.crClip = 40;
    fc.params.cbClip = 3;
  } else if (c.params == 4) {
    fc.SetChromaGain(250);
  }
  if (c.kernels == 1)
    for (auto& a : fc.bayer.kernels)
      for (auto& b : a)
        for (auto& r : b)
          for (auto& v : r) v = int16_t(int(rng() % 400) - 200);
  if (c.ww) {
    fc.SetConvOffs(int16_t(c.wx), int16_t(c.wy));
    fc.SetConvSize(int16_t(c.ww), int16_t(c.wh));
  }
  std::vector<uint16_t> px(size_t(c.W) * c.H);
  for (auto& v : px) v = uint16_t(rng() % 5 == 0 ? rng() & 0x3FF : 200 + rng() % 600);
  const auto packed = synth::Pack(px, c.W, c.H, false);
  fc.SetImage(packed.data());
  Result r;
  const int side = std::max(c.W, c.H);
  for (int angle : {0, 90, 180, 270}) {
    fc.SetConvertAngle(int16_t(angle));
    std::vector<uint8_t> out(DibStride(side) * side, 0xA5);
    fc.conv(out.data());
    r.dibs.push_back(out);
    r.planes.push_back(fc.WorkA());
  }
  r.planes.push_back(fc.WorkB());
  r.planes.push_back(fc.YPlane());
  r.planes.push_back(fc.Raw());
  r.planes.push_back(fc.AllPlanes());
  r.planes.push_back(fc.Lpf());
  return r;
}

TEST(FastPath, WholeConversionEqualsThePlainLoops) {
  FastPathGuard guard;
  C5281Fc::SetFastPath(true);
  if (!fastk::Enabled()) GTEST_SKIP() << "no vector path on this processor";
  const Case cases[] = {
      {64, 16, 0, 1, 0, false, 0, 0, 0, 0, 1, 0, 0, 0, 0},
      {64, 16, 6, 1, 0, false, 4, 10, 0, 0, 1, 0, 0, 0, 0},
      {96, 9, 6, 1, 0, true, 6, -77, 0, 0, 1, 0, 0, 0, 0},
      {64, 16, 1, 0, 0, false, 11, 200, 0, 0, 1, 0, 0, 0, 0},
      {64, 16, 0, 0, 1, false, 12, 0, 0, 0, 1, 0, 0, 0, 0},
      {64, 16, 2, 1, 3, false, 13, 33, 1, 0, 1, 0, 0, 0, 0},
      {64, 16, 6, 1, 0, false, 14, 10, 1, 0, 1, 0, 0, 0, 0},
      {64, 16, 6, 1, 0, true, 15, 10, 2, 0, 1, 0, 0, 0, 0},
      {64, 16, 6, 1, 0, false, 4, 10, 2, 0, 1, 0, 0, 0, 0},
      {64, 16, 6, 1, 0, false, 4, 45, 3, 0, 1, 0, 0, 0, 0},
      {64, 16, 6, 1, 0, false, 6, -45, 4, 0, 1, 0, 0, 0, 0},
      {64, 16, 0, 1, 0, false, 4, 10, 0, 1, 1, 0, 0, 0, 0},
      {64, 16, 0, 0, 0, true, 4, 10, 0, 1, 1, 0, 0, 0, 0},
      {128, 37, 6, 1, 0, false, 4, 10, 0, 0, 3, 0, 0, 0, 0},
      {128, 37, 6, 1, 0, true, 4, 10, 1, 0, 4, 3, 5, 61, 23},
      {128, 37, 6, 1, 0, false, 4, 10, 0, 0, 1, 3, 5, 61, 23},
      {128, 37, 6, 1, 0, false, 4, 10, 0, 0, 2, 127, 35, 1, 2},
      {32, 2, 0, 1, 0, true, 14, 10, 0, 0, 1, 0, 0, 0, 0},
      {128, 37, 6, 1, 0, false, 4, -30, 4, 0, 1, 3, 5, 61, 23},
  };
  for (int level : VectorLevels())
  for (const Case& c : cases) {
    fastk::LimitLevel(level);
    SCOPED_TRACE(testing::Message() << "level " << level << " " << c.W << "x" << c.H << " fpn " << c.fpnType << " class " << c.convClass
                                    << " lpf " << c.lpf << " enh " << c.enh << " params " << c.params
                                    << " kernels " << c.kernels << " threads " << c.threads << " window "
                                    << c.ww << "x" << c.wh);
    const Result plain = Develop(c, false), fast = Develop(c, true);
    ASSERT_EQ(plain.dibs.size(), fast.dibs.size());
    for (size_t i = 0; i < plain.dibs.size(); ++i) EXPECT_TRUE(plain.dibs[i] == fast.dibs[i]) << "angle " << 90 * i;
    for (size_t i = 0; i < plain.planes.size(); ++i) EXPECT_TRUE(plain.planes[i] == fast.planes[i]) << "buffer " << i;
  }
}

TEST(FastPath, RowBandsGiveTheBytesOfOneBand) {
  // Every buffer the converter leaves behind, developed in one band and in
  // several, on both the vector and the plain loops; band counts that do
  // and do not divide the rows, and more bands than fit.
  FastPathGuard guard;
  const Case cases[] = {
      {128, 37, 6, 1, 0, false, 4, 10, 0, 0, 1, 0, 0, 0, 0},
      {96, 9, 6, 1, 0, true, 6, -77, 1, 0, 1, 0, 0, 0, 0},
      {64, 40, 1, 0, 0, false, 11, 200, 2, 1, 1, 0, 0, 0, 0},
      {128, 37, 6, 1, 0, true, 15, 10, 1, 0, 1, 3, 5, 61, 23},
      {64, 16, 0, 1, 1, false, 12, 0, 0, 0, 1, 0, 0, 0, 0},
  };
  for (bool fast : {true, false})
    for (const Case& one : cases)
      for (int bands : {2, 3, 8, 40}) {
        Case many = one;
        many.threads = bands;
        SCOPED_TRACE(testing::Message() << (fast ? "vector " : "plain ") << one.W << "x" << one.H << " lpf "
                                        << one.lpf << " window " << one.ww << " bands " << bands);
        const Result a = Develop(one, fast), b = Develop(many, fast);
        ASSERT_EQ(a.dibs.size(), b.dibs.size());
        for (size_t i = 0; i < a.dibs.size(); ++i) EXPECT_TRUE(a.dibs[i] == b.dibs[i]) << "angle " << 90 * i;
        for (size_t i = 0; i < a.planes.size(); ++i) EXPECT_TRUE(a.planes[i] == b.planes[i]) << "buffer " << i;
      }
}

TEST(FastPath, InputGainIsExactOverTheSampleRange) {
  // (gain, denominator) pairs: unity, ordinary, fractional, negative,
  // saturating, sign-mixed and large.
  const int64_t pairs[][2] = {{1, 1},     {100, 100}, {130, 100}, {97, 100},   {7, 3},     {1, 1000},
                              {-100, -7}, {-3, 5},    {0, 9},     {100000, 1}, {33, -7},   {2000000, 1000},
                              {3, 999983}, {65535, 65521}, {1, 2}, {2047, 2048}};
  for (const auto& p : pairs) {
    const fastk::GainOp op = fastk::GainOp::Make(p[0], p[1]);
    if (!op.exact) continue;  // the caller takes the plain loop
    for (uint32_t d = 0; d < 65536; ++d) {
      const uint16_t expect = op.Apply(uint16_t(d));
      uint16_t got;
      if (op.zero) {
        got = 0;
      } else {
        const uint64_t q = (uint64_t(std::min(d, op.T)) * op.M) >> op.S;
        got = uint16_t(std::min<uint64_t>(q, 2047));
      }
      ASSERT_EQ(got, expect) << p[0] << "/" << p[1] << " at " << d;
    }
  }
  // The common gains take the multiply.
  EXPECT_TRUE(fastk::GainOp::Make(100, 100).exact);
  EXPECT_TRUE(fastk::GainOp::Make(1, 1).exact);
}

TEST(FastPath, EnhancementRowsEqualThePlainLoop) {
  // Every level's kernel, then taps chosen for the ways the vector rows
  // divide: shared factors of 100, 50 and 25 with symmetric taps (a shift),
  // the same factors on one side only, taps that are not symmetric, and
  // factors that leave an odd divisor (a division), on samples over the
  // whole 16-bit range so that the sums reach both signs.
  FastPathGuard guard;
  const int W = 77, H = 9;
  std::mt19937 rng(5);
  std::vector<uint16_t> y(size_t(H + 4) * W + 4);
  for (auto& v : y) v = uint16_t(rng() % 3 == 0 ? rng() & 0xFFFF : rng() & 0x3FF);
  struct Taps {
    std::vector<int32_t> h, v;
  };
  const Taps custom[] = {
      {{0, -100, 300, -100, 0}, {-100, 0, 200, 0, -100}},
      {{0, -50, 150, -50, 0}, {50, -50, 100, -50, 50}},
      {{-25, 75, -75, 75, -25}, {0, -100, 300, -100, 0}},
      {{0, -25, 100, -50, 0}, {0, -25, 100, -25, 0}},
      {{0, -25, 100, -25, 0}, {25, -25, 100, -25, 0}},
      {{0, -30, 160, -30, 0}, {0, -25, 100, -25, 0}},
      {{-7, -3, 120, -3, -7}, {0, 5, 90, 5, 0}},
  };
  for (int level : VectorLevels()) {
    auto check = [&](T3QxEnhance& e, const std::string& what) {
      std::vector<uint16_t> a(size_t(W) * H), b(size_t(W) * H);
      C5281Fc::SetFastPath(false);
      e.ApplyRows(a.data(), 0, H);
      C5281Fc::SetFastPath(true);
      fastk::LimitLevel(level);
      e.ApplyRows(b.data(), 0, H);
      EXPECT_EQ(a, b) << "level " << level << " " << what;
    };
    for (int kind = -1; kind <= 7; ++kind) {
      T3QxEnhance e;
      e.SetPlane(y.data() + 2 * W, W, H);
      e.SizeTables(5);
      e.SetLevel(kind);
      check(e, "kind " + std::to_string(kind));
    }
    for (size_t k = 0; k < std::size(custom); ++k) {
      T3QxEnhance e;
      e.SetPlane(y.data() + 2 * W, W, H);
      e.SizeTables(5);
      e.SetCoef1(custom[k].h, 100);
      e.SetCoef2(custom[k].v, 100);
      check(e, "taps " + std::to_string(k));
    }
  }
}

TEST(FastPath, GainedDemosaicAgreesAtEveryVectorWidth) {
  // The demosaic with input gains at the widest vector level against AVX2
  // alone. Samples below 32768 take paired-word products, so a few rows
  // carry samples above that: the rows that read them, and only those, take
  // the 32-bit products. Class-1 kernels and random ones (negative weights,
  // every tap), unit and other gains with a zero one, a window with a tail,
  // the whole window and a band inside it.
  FastPathGuard guard;
  C5281Fc::SetFastPath(true);
  if (fastk::MaxLevel() < 3) GTEST_SKIP() << "one vector level on this processor";
  const int stride = 104, rows = 14, x0 = 2, y0 = 0, w = 93, h = 12;
  std::mt19937 rng(23);
  std::vector<uint16_t> src(size_t(stride) * rows);
  for (auto& v : src) v = uint16_t(rng() % 1024);
  for (int r : {4, 9})
    for (int k = 0; k < 5; ++k) src[size_t(r) * stride + rng() % stride] = uint16_t(32768 + rng() % 32768);
  const fastk::GainOp unit[3] = {fastk::GainOp::Make(100, 100), fastk::GainOp::Make(100, 100),
                                 fastk::GainOp::Make(100, 100)};
  const fastk::GainOp other[3] = {fastk::GainOp::Make(130, 100), fastk::GainOp::Make(0, 100),
                                  fastk::GainOp::Make(211, 100)};
  for (bool randomKernels : {false, true})
    for (const fastk::GainOp* gains : {unit, other})
      for (auto [ya, yb] : {std::pair{0, h}, std::pair{2, 7}}) {
        SCOPED_TRACE(testing::Message() << "random kernels " << randomKernels << " unit gains " << (gains == unit)
                                        << " rows " << ya << "-" << yb);
        BayerFC bayer;
        bayer.Init(src.data() + stride, stride, rows - 2, 1, true);
        if (randomKernels)
          for (auto& a : bayer.kernels)
            for (auto& b : a)
              for (auto& r : b)
                for (auto& v : r) v = int16_t(int(rng() % 200) - 100);
        auto run = [&](int level) {
          fastk::LimitLevel(level);
          std::vector<uint16_t> dst(3 * size_t(w) * h, 0x5A5A);
          EXPECT_TRUE(fastk::DemosaicRows(bayer, dst.data(), x0, y0, w, h, ya, yb, gains));
          return dst;
        };
        EXPECT_EQ(run(fastk::MaxLevel()), run(2));
      }
}

TEST(FastPath, FirstPassAgreesAtEveryVectorWidth) {
  // The tone tables and colour matrix of the Qx conv at the widest vector
  // level against AVX2 alone: tables whose entries all fit in 15 bits (the
  // paired-word products) and tables reaching 65535, tables shorter than
  // the samples (which then clamp), with and without the white-balanced
  // planes, over a range that starts and ends inside a vector.
  FastPathGuard guard;
  C5281Fc::SetFastPath(true);
  if (fastk::MaxLevel() < 3) GTEST_SKIP() << "one vector level on this processor";
  struct Case {
    int top;       // largest table entry
    int nTab[3];   // last index of each table
    bool words, wb;
  };
  const Case cases[] = {
      {1023, {2047, 2047, 2047}, true, false},
      {32767, {2047, 1023, 700}, true, true},
      {65535, {2047, 2047, 2047}, false, false},
      {40000, {1500, 2047, 999}, false, true},
  };
  std::mt19937 rng(17);
  const size_t N = 16 * 13 + 5;
  std::vector<uint16_t> planes(3 * N);
  for (auto& v : planes) v = uint16_t(rng() % 8 ? rng() % 2048 : rng() % 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "top " << c.top << " words " << c.words << " wb " << c.wb);
    std::vector<int32_t> tab[3];
    for (int k = 0; k < 3; ++k) {
      tab[k].resize(size_t(c.nTab[k]) + 1);
      for (auto& v : tab[k]) v = int32_t(rng() % (uint32_t(c.top) + 1));
      tab[k][size_t(rng() % tab[k].size())] = c.top;
    }
    auto run = [&](int level) {
      fastk::LimitLevel(level);
      std::vector<uint16_t> out(6 * N, 0x5A5A);
      fastk::Pass1Args a{};
      a.planes = planes.data();
      a.N = N;
      for (int k = 0; k < 3; ++k) {
        a.tab[k] = tab[k].data();
        a.nTab[k] = c.nTab[k];
        a.setup[k] = 40 * k - 30;
        a.wb[k] = 100 + 20 * k;
      }
      a.workB = c.wb ? out.data() + 3 * N : nullptr;
      a.y = out.data();
      a.cr = reinterpret_cast<int16_t*>(out.data() + N);
      a.cb = reinterpret_cast<int16_t*>(out.data() + 2 * N);
      a.words = c.words;
      EXPECT_TRUE(fastk::Pass1(a, 3, N - 2));
      return out;
    };
    EXPECT_EQ(run(fastk::MaxLevel()), run(2));
  }
}

TEST(FastPath, SecondPassRowsAgreeAtEveryVectorWidth) {
  // The second pass of the Qx conv on one row, at the widest vector level
  // against AVX2 alone, over colour differences and luminance across their
  // whole 16-bit range: the output bytes and the rotated colour differences
  // left behind. Factors at the ends of 16 bits, the extreme rotations, gains
  // other than one, factors past 16 bits (the 16-lane pass then takes them),
  // and widths with and without part steps and a tail.
  FastPathGuard guard;
  C5281Fc::SetFastPath(true);
  if (fastk::MaxLevel() < 3) GTEST_SKIP() << "one vector level on this processor";
  const fastk::Pass2Args cases[] = {
      {0, 128, 128, 128, 128, 0, 0, 128, 0},
      {-12, 140, 128, 128, 128, 0, 0, 126, -22},
      {5, 77, 128, 128, 128, 0, 0, -128, 128},
      {32767, -32768, 128, 128, 128, 0, 0, 0, -128},
      {-32768, 32767, 128, 128, 128, 0, 0, 90, 90},
      {3, 128, 200, 300, -50, 0, 0, 126, -22},
      {40000, 128, 128, 128, 128, 0, 0, 126, -22},
      {0, 40000, 96, 128, 128, 0, 0, 126, -22},
      {0, 128, 128, 128, 128, 6, -11, 126, -22},
  };
  std::mt19937 rng(11);
  for (int W : {7, 16, 32, 47, 64, 93, 1000}) {
    const size_t n = static_cast<size_t>(W);
    std::vector<uint16_t> y(n);
    std::vector<int16_t> cr(n), cb(n);
    for (int i = 0; i < W; ++i) {
      y[size_t(i)] = uint16_t(rng());
      // Small values most of the time, as a picture has, and the extremes.
      cr[size_t(i)] = int16_t(rng() % 4 ? int(rng() % 512) - 256 : int(uint16_t(rng())));
      cb[size_t(i)] = int16_t(rng() % 4 ? int(rng() % 512) - 256 : int(uint16_t(rng())));
    }
    for (const auto& a : cases) {
      SCOPED_TRACE(testing::Message() << "width " << W << " Yoff " << a.Yoff << " Yk " << a.Yk << " C " << a.C
                                      << " S " << a.S << " gains " << a.CrK << "," << a.CbK << "," << a.Ck);
      auto run = [&](int level, std::vector<int16_t>& r, std::vector<int16_t>& b) {
        fastk::LimitLevel(level);
        r = cr;
        b = cb;
        std::vector<uint8_t> o(3 * size_t(W) + 64, 0xA5);
        EXPECT_TRUE(fastk::Pass2Row(a, y.data(), r.data(), b.data(), W, o.data()));
        return o;
      };
      std::vector<int16_t> r1, b1, r2, b2;
      const auto wide = run(fastk::MaxLevel(), r1, b1), narrow = run(2, r2, b2);
      EXPECT_EQ(wide, narrow);
      EXPECT_EQ(r1, r2);
      EXPECT_EQ(b1, b2);
    }
  }
}

// A Qx converter over a random W x H frame in memory, for tests that follow
// one converter through several steps.
struct Scene {
  int W, H;
  std::unique_ptr<QxGen> gen = synth::MakeGen("qx10", 37);
  std::unique_ptr<QxFsz> fsz;
  synth::MemPlay play;
  std::vector<uint8_t> frames[2];
  Scene(int w, int h, uint32_t seed) : W(w), H(h), fsz(synth::MakeFsz(w, h, uint32_t(size_t(w) * h * 10 / 8), 0)) {
    std::mt19937 rng(seed);
    for (auto& f : frames) {
      std::vector<uint16_t> px(size_t(W) * H);
      for (auto& v : px) v = uint16_t(rng() % 5 == 0 ? rng() & 0x3FF : 200 + rng() % 600);
      f = synth::Pack(px, W, H, false);
    }
  }
  std::unique_ptr<Probe> Make(int threads = 1) {
    auto fc = std::make_unique<Probe>(gen.get(), &play, nullptr, nullptr, fsz.get(), nullptr, 1);
    fc->init();
    fc->SetThreads(threads);
    fc->SetEnh(6);  // five taps each way: two rows of luminance either side
    fc->SetHue(10);
    return fc;
  }
  static std::vector<uint8_t> Conv(QxFc& fc, int angle = 0) {
    fc.SetConvertAngle(int16_t(angle));
    BitmapInfoHeader h;
    fc.GetBitmapInfo(h);
    std::vector<uint8_t> out(DibStride(h.biWidth) * size_t(h.biHeight), 0xA5);
    fc.conv(out.data());
    return out;
  }
};

TEST(ConvHistory, AWindowsPictureIgnoresEarlierWindows) {
  // The enhancement reads luminance rows above and below the window; a
  // window developed earlier, wider or taller, must not show through them.
  FastPathGuard guard;
  struct Win {
    int x, y, w, h;
  };
  const Win full{0, 0, 128, 37}, low{32, 6, 64, 20}, narrow{0, 0, 32, 30}, wide{0, 4, 96, 31};
  const std::pair<Win, Win> sequences[] = {{full, low}, {narrow, wide}, {full, narrow}, {low, full}};
  Scene b(128, 37, 3);
  for (bool fast : {true, false})
    for (int threads : {1, 3})
      for (const auto& [first, second] : sequences) {
        C5281Fc::SetFastPath(fast);
        SCOPED_TRACE(testing::Message() << (fast ? "vector " : "plain ") << threads << " threads, "
                                        << first.w << "x" << first.h << " then " << second.w << "x" << second.h);
        auto window = [](QxFc& fc, const Win& w) {
          fc.SetConvOffs(int16_t(w.x), int16_t(w.y));
          fc.SetConvSize(int16_t(w.w), int16_t(w.h));
        };
        auto seen = b.Make(threads);
        window(*seen, first);
        seen->SetImage(b.frames[0].data());
        Scene::Conv(*seen);
        window(*seen, second);
        seen->SetImage(b.frames[1].data());
        auto fresh = b.Make(threads);
        window(*fresh, second);
        fresh->SetImage(b.frames[1].data());
        EXPECT_TRUE(Scene::Conv(*seen) == Scene::Conv(*fresh));
      }
}

// A converter that takes every plane cleared, as a reference.
struct ClearedPlanes : Probe {
  using Probe::Probe;
  bool PlanesWrittenBeforeRead() const override { return false; }
};

TEST(ConvHistory, PlanesOfAClosedConverterCarryNothingOver) {
  // A converter opened after another of the same geometry is closed takes
  // its work planes as they were left; it must develop and measure what a
  // converter on cleared planes does, before its first frame and after.
  FastPathGuard guard;
  Scene b(160, 22, 11);
  struct Seen {
    std::vector<uint8_t> blank, upright, turned;
    double sample[3];
  };
  for (bool sampleFirst : {true, false}) {
    SCOPED_TRACE(sampleFirst ? "sample before the first conv" : "conv before the first sample");
    auto run = [&](QxFc& fc) {
      fc.init();
      fc.SetEnh(6);
      fc.SetHue(10);
      Seen s;
      auto sample = [&] {
        fc.SetAwbSampleRange(8, 6);
        fc.SetAwbSamplePos(40, 7);
        fc.GetCurrentWBGain(s.sample[0], s.sample[1], s.sample[2]);
      };
      if (sampleFirst) sample();
      s.blank = Scene::Conv(fc);
      if (!sampleFirst) sample();
      fc.SetImage(b.frames[1].data());
      s.turned = Scene::Conv(fc, 90);
      s.upright = Scene::Conv(fc);
      return s;
    };
    ClearedPlanes cleared(b.gen.get(), &b.play, nullptr, nullptr, b.fsz.get(), nullptr, 1);
    const Seen ref = run(cleared);
    {
      // Something else in every plane: the low-pass planes, a window, the
      // rotation scratch.
      auto other = b.Make(2);
      other->SetEnableLPF(true);
      other->SetImage(b.frames[0].data());
      Scene::Conv(*other, 270);
      other->SetConvOffs(16, 2);
      other->SetConvSize(64, 16);
      other->SetImage(b.frames[0].data());
      Scene::Conv(*other, 90);
    }
    const size_t kept = PlanePool<uint16_t>::Kept();
    Probe fc(b.gen.get(), &b.play, nullptr, nullptr, b.fsz.get(), nullptr, 1);
    const Seen seen = run(fc);
    EXPECT_LT(PlanePool<uint16_t>::Kept(), kept) << "the closed converter's planes were not taken";
    for (int c = 0; c < 3; ++c) EXPECT_EQ(seen.sample[c], ref.sample[c]) << "colour " << c;
    EXPECT_TRUE(seen.blank == ref.blank);
    EXPECT_TRUE(seen.turned == ref.turned);
    EXPECT_TRUE(seen.upright == ref.upright);
  }
}

TEST(ConvHistory, SampleRectangleMeasuresTheFrameAsConverted) {
  // The sample reads the white-balanced planes of the last conv; a balance
  // changed after that conv does not change what it measures.
  Scene b(64, 32, 5);
  double gains[2][3];
  for (int changed : {0, 1}) {
    auto fc = b.Make();
    fc->SetImage(b.frames[0].data());
    Scene::Conv(*fc);
    if (changed) fc->SetWBGainG(1.9);
    fc->SetAwbSampleRange(6, 5);
    fc->SetAwbSamplePos(20, 9);
    fc->GetCurrentWBGain(gains[changed][0], gains[changed][1], gains[changed][2]);
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(gains[0][c], gains[1][c]) << "colour " << c;
  EXPECT_NE(gains[0][0], 1.0);
}

}  // namespace

TEST(FastPath, QuadHeadPlacementMatchesThePlainLoop) {
  FastPathGuard guard;
  C5281Fc::SetFastPath(true);
  if (!fastk::Enabled()) GTEST_SKIP() << "no vector path on this processor";
  std::mt19937 rng(12);
  // Widths with whole groups of eight column pairs, with a remainder, and
  // with fewer pairs than one group; both output depths.
  const struct {
    int W, H, outDepth;
  } cases[] = {{32, 16, 10}, {64, 32, 12}, {40, 48, 10}, {44, 16, 12}, {8, 16, 10}, {1024, 64, 10}, {96, 160, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " depth " << c.outDepth);
    C5281Vq4Fc u(12, uint16_t(c.W), uint16_t(c.H), c.outDepth, 0);
    // The packed frame in a buffer of exactly its size: the sanitizer sees
    // any read past it.
    std::vector<uint8_t> packed(u.GetPackedSize());
    for (auto& b : packed) b = uint8_t(rng());
    const size_t n = size_t(c.W) * c.H;
    std::vector<uint16_t> plain(n, 0xBEEF), fast(n, 0xBEEF);
    C5281Fc::SetFastPath(false);
    ASSERT_TRUE(u.Decompress(plain.data(), packed.data()));
    C5281Fc::SetFastPath(true);
    ASSERT_TRUE(u.Decompress(fast.data(), packed.data()));
    EXPECT_TRUE(plain == fast);
    EXPECT_EQ(std::count(fast.begin(), fast.end(), uint16_t(0xBEEF)), 0) << "pixels left unwritten";
  }
}

TEST(FastPath, PerPixelGainFpnMatchesThePlainLoop) {
  FastPathGuard guard;
  C5281Fc::SetFastPath(true);
  if (!fastk::Enabled()) GTEST_SKIP() << "no vector path on this processor";
  std::mt19937 rng(9);
  // Frames centred in larger tables, a width with a tail, samples and
  // offsets over their whole range (negative sums, sums above 16 bits),
  // with and without the output clamp, in place and not.
  const struct {
    int cols, rows, tw, th, offset;
    bool clamp, inPlace;
  } cases[] = {{64, 8, 64, 8, 0, true, true},     {37, 5, 41, 9, 0, false, false}, {128, 4, 132, 6, 17, true, false},
               {16, 3, 20, 3, -40, false, true},  {7, 2, 7, 2, 3, true, true},     {250, 3, 256, 4, 0, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows << " offset " << c.offset << " clamp " << c.clamp);
    FpnOffsetGainFilterGx f;
    f.fpnWidth = c.tw;
    f.fpnHeight = c.th;
    f.SetClamp(c.clamp);
    const size_t N = size_t(c.tw) * c.th, n = size_t(c.cols) * c.rows;
    f.gain.resize(N);
    f.offsetPlane.resize(N);
    for (size_t i = 0; i < N; ++i) {
      // Mostly ordinary gains, some at the extremes.
      f.gain[i] = uint16_t(i % 7 == 0 ? (rng() & 1 ? 0x7FFF : 0) : 300 + rng() % 600);
      f.offsetPlane[i] = int16_t(i % 5 == 0 ? rng() : int(rng() % 200) - 100);
    }
    std::vector<uint16_t> src(n);
    for (size_t i = 0; i < n; ++i) src[i] = uint16_t(i % 3 == 0 ? rng() : rng() % 4096);
    auto run = [&](bool fastPath, int level) {
      fastk::LimitLevel(level);
      C5281Fc::SetFastPath(fastPath);
      std::vector<uint16_t> out = src;
      if (c.inPlace)
        f.Apply(out.data(), out.data(), c.rows, c.cols, c.offset);
      else
        f.Apply(out.data(), src.data(), c.rows, c.cols, c.offset);
      return out;
    };
    const std::vector<uint16_t> plain = run(false, 3);
    // The widest level the processor offers, then AVX2 alone.
    EXPECT_TRUE(plain == run(true, fastk::MaxLevel()));
    EXPECT_TRUE(plain == run(true, 2));
  }
}

// Each vector FPN row against the per-sample rule it restates, sample for
// sample: widths with and without a tail, samples over 16 bits, references
// that are equal or 0 and samples below them, offsets and gains that take
// the sums negative and past 16 bits, bases on both sides of 0.
TEST(FastPath, FpnRowsFollowThePixelRules) {
  FastPathGuard guard;
  C5281Fc::SetFastPath(true);
  if (!fastk::Enabled()) GTEST_SKIP() << "no vector path on this processor";
  std::mt19937 rng(21);
  const struct {
    int low[2], high[2], base, offset;
  } params[] = {{{16, 16}, {511, 511}, 0, 0},
                {{0, 300}, {4095, 20}, -20, 17},
                {{4000, 7}, {3, 2000}, 300, -40}};
  for (int level : VectorLevels())
    for (int cols : {16, 37, 64, 250})
      for (const auto& p : params) {
        SCOPED_TRACE(testing::Message() << "level " << level << " cols " << cols << " base " << p.base);
        fastk::LimitLevel(level);
        std::vector<uint16_t> s(cols), dark(cols), bright(cols), off(cols), gain(cols), gxGain(cols);
        std::vector<int16_t> gxOff(cols);
        for (int c = 0; c < cols; ++c) {
          s[c] = uint16_t(c % 4 == 0 ? rng() : rng() % 1024);
          dark[c] = uint16_t(rng() % 1024);
          const int kind = c % 5;  // bright: equal, 0, below, above
          bright[c] = uint16_t(kind == 0 ? dark[c] : kind == 1 ? 0 : kind == 2 ? rng() % 1024 : dark[c] + rng() % 1200);
          off[c] = uint16_t(c % 3 == 0 ? rng() : rng() % 2048);
          gain[c] = uint16_t(c % 7 == 0 ? rng() : 400 + rng() % 300);
          gxGain[c] = uint16_t(c % 6 == 0 ? (rng() & 1 ? 0x7FFF : 0) : 300 + rng() % 600);
          gxOff[c] = int16_t(c % 5 == 0 ? rng() : int(rng() % 200) - 100);
        }
        std::vector<uint16_t> got(cols), want(cols);
        ASSERT_TRUE(fastk::FpnDarkBrightRow(got.data(), s.data(), dark.data(), bright.data(), cols, p.low, p.high));
        for (int c = 0; c < cols; ++c)
          want[c] = pixel::FpnDarkBright(s[c], dark[c], bright[c], p.low[c % 2], p.high[c % 2]);
        EXPECT_EQ(got, want) << "type 1";
        ASSERT_TRUE(fastk::FpnOffsetGainRow(got.data(), s.data(), off.data(), gain.data(), cols, p.base));
        for (int c = 0; c < cols; ++c) want[c] = pixel::FpnOffsetGain(s[c], off[c], gain[c], p.base);
        EXPECT_EQ(got, want) << "type 6";
        for (bool clamp : {true, false}) {
          ASSERT_TRUE(fastk::FpnGxRow(got.data(), s.data(), gxGain.data(), gxOff.data(), cols, p.offset, clamp));
          for (int c = 0; c < cols; ++c)
            want[c] = FpnOffsetGainFilterGx::Word(pixel::FpnGainOffset(s[c], gxGain[c], gxOff[c], p.offset), clamp);
          EXPECT_EQ(got, want) << "type 9, clamp " << clamp;
        }
      }
}

// The vector unpack of Qx 40-byte groups and of the 12-bit quad-head frames
// against the bit rules: every sample of a random frame where the rule and
// the layout put it.
TEST(FastPath, UnpackFollowsThePixelRules) {
  FastPathGuard guard;
  C5281Fc::SetFastPath(true);
  if (!fastk::Enabled()) GTEST_SKIP() << "no vector path on this processor";
  std::mt19937 rng(33);
  for (int level : VectorLevels()) {
    fastk::LimitLevel(level);
    // Qx: widths of whole groups and with a part group that stays unwritten.
    for (const int W : {32, 96, 100}) {
      const int H = 6;
      SCOPED_TRACE(testing::Message() << "level " << level << " Qx width " << W);
      C5281Fc qx;
      qx.SetWidth(uint16_t(W));
      qx.SetHeight(uint16_t(H));
      std::vector<uint8_t> packed(qx.GetPackedSize());
      for (auto& b : packed) b = uint8_t(rng());
      const int perRow = W / 32;
      std::vector<uint16_t> got(size_t(perRow) * 32 * H, 0xBEEF), want(got.size(), 0xBEEF);
      ASSERT_TRUE(qx.Decompress(got.data(), packed.data()));
      for (int y = 0; y < H; ++y)
        for (int g = 0; g < perRow; ++g) {
          const uint8_t* b = packed.data() + (size_t(y) * W + size_t(g) * 32) * 10 / 8;
          uint16_t* o = want.data() + (size_t(y) * perRow + size_t(g)) * 32;
          for (int k = 0; k < 8; ++k) {
            uint16_t s[4];
            pixel::Unpack10(b[k], b[8 + k], b[16 + k], b[24 + k], b[32 + k], s);
            for (int j = 0; j < 4; ++j) o[8 * j + k] = s[j];
          }
        }
      EXPECT_EQ(got, want);
    }
    // Vq 12-bit quad head at both output depths (12 keeps the samples, 10
    // drops their two low bits); widths with and without whole groups of
    // eight column pairs.
    for (const int W : {64, 44})
      for (const int depth : {10, 12}) {
        const int H = 32;
        SCOPED_TRACE(testing::Message() << "level " << level << " Vq width " << W << " depth " << depth);
        C5281Vq4Fc vq(12, uint16_t(W), uint16_t(H), depth, 0);
        std::vector<uint8_t> packed(vq.GetPackedSize());
        for (auto& b : packed) b = uint8_t(rng());
        const size_t n = size_t(W) * H;
        std::vector<uint16_t> got(n, 0xBEEF), want(n, 0xBEEF);
        ASSERT_TRUE(vq.Decompress(got.data(), packed.data()));
        for (size_t k = 0; k < n; k += 2) {
          uint16_t s[2];
          pixel::Unpack12(packed[3 * k / 2], packed[3 * k / 2 + 1], packed[3 * k / 2 + 2], s);
          for (size_t j = 0; j < 2; ++j) want[vq.Place(k + j)] = uint16_t(depth == 12 ? s[j] : s[j] >> 2);
        }
        EXPECT_EQ(got, want);
      }
  }
}
