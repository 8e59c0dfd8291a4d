// White balance: the loop's measurement and steps, the sample window, the
// converter's hooks and the loop end to end on a red-cast scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "pipeline/Awb.h"
#include "pipeline/QxFc.h"
#include "pipeline/SyntheticSeries.h"
#include "pipeline/VqFc.h"

namespace {

struct AdjustCase {
  const char* name;
  int votesD, votesS;
  int dR, dB;
  int movingD, movingS;
};

TEST(Awb, AdjustTable) {
  // SetArea(0, 400, 0, 200) makes scale exactly 1, so n equals the votes.
  const AdjustCase cases[] = {
      {"dead band on both axes", 60, -60, 0, 0, 0, 0},
      {"difference far out, votes positive", 16001, 0, -300, 400, 1, 0},
      {"difference far out, votes negative", -16001, 0, 300, -400, 1, 0},
      {"sum step 0.2 truncates away", 0, 100, 0, 0, 0, 1},
      {"sum step 1.0", 0, 401, -3, -2, 0, 1},
      {"difference 8000 boundary takes the 4000 row", 8000, 0, -48, 64, 1, 0},
      {"both axes", 1201, 2401, -3 * 5 - 6 * 1, -2 * 5 + 8 * 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AWB awb(200, 128, 150);
    awb.SetArea(0, 400, 0, 200);
    ASSERT_FLOAT_EQ(awb.scale, 1.0f);
    awb.votesD = c.votesD;
    awb.votesS = c.votesS;
    awb.Adjust();
    EXPECT_EQ(awb.gainR, 200 + c.dR);
    EXPECT_EQ(awb.gainB, 150 + c.dB);
    EXPECT_EQ(awb.gainG, 128);
    EXPECT_EQ(awb.movingD, c.movingD);
    EXPECT_EQ(awb.movingS, c.movingS);
    EXPECT_EQ(awb.IsSettled(), c.movingD == 0 && c.movingS == 0);
    if (c.movingD == 0) {
      EXPECT_EQ(awb.accD, 512);
    }
  }
}

TEST(Awb, StepRows) {
  const struct { float n; float diff, sum; } rows[] = {
      {61, 0.1f, 0.2f}, {200, 0.1f, 0.2f}, {201, 0.3f, 0.5f}, {800, 0.5f, 1.0f},
      {801, 0.8f, 1.5f}, {1600, 1.0f, 2.0f}, {1601, 2.0f, 3.0f}, {16001, 50.0f, 50.0f}};
  for (const auto& r : rows) {
    EXPECT_FLOAT_EQ(AWB::StepFor(r.n, false), r.diff) << r.n;
    EXPECT_FLOAT_EQ(AWB::StepFor(r.n, true), r.sum) << r.n;
  }
}

// Planes of w x h: Y, Cr, Cb.
struct Planes {
  Planes(int w_, int h_) : w(w_), h(h_), p(size_t(3) * w_ * h_, 0) {}
  void Set(int x, int y, int Y, int cr, int cb) {
    const size_t i = size_t(y) * w + x, N = size_t(w) * h;
    p[i] = int16_t(Y);
    p[N + i] = int16_t(cr);
    p[2 * N + i] = int16_t(cb);
  }
  int w, h;
  std::vector<int16_t> p;
};

AWB LoopOver(const Planes& pl) {
  AWB awb;
  awb.SetPlanes(pl.p.data(), pl.w, pl.h);
  awb.SetLumaWindow(64, 230);
  awb.SetCentre(0, 0);
  awb.SetLimits(-32, -80, 52, 46);
  awb.SetArea(0, int16_t(pl.w - 1), 0, int16_t(pl.h - 1));
  return awb;
}

TEST(Awb, MeasureCountsRunsInsideTheWindow) {
  // One row; the even columns 0..14 are visited.
  Planes pl(16, 1);
  for (int x = 0; x < 16; x += 2) pl.Set(x, 0, 100, 10, -10);  // D = 20, S = 0
  AWB awb = LoopOver(pl);
  awb.Measure();
  EXPECT_EQ(awb.visited, 8);
  EXPECT_EQ(awb.votesD, 8 - 2);  // three in a row before the first vote
  EXPECT_EQ(awb.votesS, 0);

  pl.Set(4, 0, 231, 10, -10);  // above the window: breaks nothing, counts nothing
  awb = LoopOver(pl);
  awb.Measure();
  EXPECT_EQ(awb.votesD, 7 - 2);
  pl.Set(4, 0, 230, 10, -10);
  awb = LoopOver(pl);
  awb.Measure();
  EXPECT_EQ(awb.votesD, 8 - 2);
  // A pixel on the other side resets the run.
  pl.Set(6, 0, 100, -10, 10);
  awb = LoopOver(pl);
  awb.Measure();
  EXPECT_EQ(awb.votesD, (3 - 2) + (4 - 2));
  // Cr and Cb are clamped before the limits: 300 - (-300) is not 600.
  Planes big(8, 1);
  for (int x = 0; x < 8; x += 2) big.Set(x, 0, 100, 300, 300);
  awb = LoopOver(big);
  awb.Measure();
  EXPECT_EQ(awb.votesS, 0);  // S = 254 is outside the sum limits
}

TEST(Awb, SamplingCoversEverySecondColumn) {
  Planes pl(1024, 1024);
  // Only the positions the loop should visit are grey with a red cast; every
  // other pixel is outside the luminance window.
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) pl.Set(x, y, (y % 4 == 0 && x % 2 == 0) ? 100 : 0, 10, -10);
  AWB awb = LoopOver(pl);
  awb.SetArea(0, 1023, 0, 1023);
  EXPECT_NEAR(awb.scale, 13.0432, 1e-4);
  awb.Measure();
  EXPECT_EQ(awb.visited, 256 * 512);
  EXPECT_EQ(awb.votesD, 131072 - 2);
}

TEST(Awb, SampleWindow) {
  const int W = 4, H = 4;
  const size_t N = W * H;
  std::vector<uint16_t> a(3 * N), b(3 * N);
  for (size_t i = 0; i < N; ++i) {
    a[i] = uint16_t(100 + i);       // R
    a[2 * N + i] = uint16_t(50);    // B
    b[N + i] = uint16_t(200);       // G
  }
  AwbSample s;
  s.Reset(a.data(), b.data(), W, H);
  EXPECT_EQ(s.x, -1);
  EXPECT_FALSE(s.IsValid(W, H));
  s.SetRange(3, 3);
  s.SetGains(128, 128, 128);
  // At the last column only one column exists: rows 0..2 of column 3.
  ASSERT_TRUE(s.CalWBParam(3, 0));
  const int avgR = (103 + 107 + 111) / 3;
  EXPECT_EQ(s.gainR, int(128.0 * 200 / avgR));
  EXPECT_EQ(s.gainB, 128 * 200 / 50);
  EXPECT_EQ(s.gainG, 128);
  // An empty rectangle and a zero red average leave the gains.
  s.SetRange(0, 0);
  EXPECT_FALSE(s.CalWBParam(0, 0));
  EXPECT_EQ(s.gainB, 512);
  s.SetRange(1, 1);
  a[0] = 0;
  EXPECT_FALSE(s.CalWBParam(0, 0));
  EXPECT_EQ(s.gainB, 512);
}

synth::SeriesRecording Cast(const std::string& series, int w, int h) {
  synth::SeriesOptions o;
  o.series = series;
  o.width = w;
  o.height = h;
  o.pattern = "cast";
  synth::SeriesRecording rec;
  std::string err;
  EXPECT_TRUE(synth::MakeSeries(o, rec, err)) << err;
  return rec;
}

TEST(AwbHooks, ConvSizeResetsTheSampleAndKeepsTheLoop) {
  auto rec = Cast("vq10", 64, 64);
  auto fc = rec.MakeConverter(1);
  fc->init();
  EXPECT_EQ(fc->awb.yMin, 64);
  EXPECT_EQ(fc->awb.yMax, 230);
  EXPECT_EQ(fc->awb.lowD, -80);
  EXPECT_EQ(fc->awb.highS, 52);
  fc->SetAwbSamplePos(3, 4);
  fc->SetAwbSampleRange(4, 4);
  fc->awb.gainR = 99;
  fc->SetConvOffs(8, 16);
  fc->SetConvSize(32, 16);
  int x = 0, y = 0;
  int16_t w = 0, h = 0;
  fc->GetAwbSamplePos(x, y);
  fc->GetAwbSampleRange(w, h);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(fc->awbSample->width, 32);
  EXPECT_EQ(fc->awbSample->height, 16);
  EXPECT_EQ(fc->awbSample->gainR, 100);  // the recording's preset 2
  EXPECT_EQ(fc->awb.gainR, 99);
  EXPECT_EQ(fc->awb.width, 32);
  EXPECT_EQ(fc->awb.height, 16);
  EXPECT_EQ(fc->awb.x1, 31);
  EXPECT_EQ(fc->awb.y1, 15);
  // The window's planes are what conv writes; a frame converts in it.
  fc->SetAwbRunning(true);
  std::vector<uint8_t> out(64 * 64 * 3);
  fc->SetImage(rec.FrameData());
  fc->conv(out.data());
  fc->StoreAwbGain();
  EXPECT_DOUBLE_EQ(fc->wbGains[5].r, fc->awb.gainR / 128.0);
}

TEST(AwbHooks, SamplePositionSetsTheManualGains) {
  auto rec = Cast("vq10", 256, 256);
  auto fc = rec.MakeConverter(1);
  fc->init();
  fc->SetImage(rec.FrameData());
  std::vector<uint8_t> out(256 * 256 * 3);
  fc->conv(out.data());
  fc->SetWB(0);
  // A grey patch of the cast scene: red above green, blue below.
  fc->SetAwbSampleRange(2, 2);
  fc->SetAwbSamplePos(7 * 32 + 14, 14);
  EXPECT_LT(fc->wbGains[0].r, 1.0);
  EXPECT_GT(fc->wbGains[0].b, 1.0);
  // Outside the frame nothing is measured.
  const double r = fc->wbGains[0].r;
  fc->SetAwbSamplePos(256, 14);
  EXPECT_EQ(fc->wbGains[0].r, r);
}

// Mean |R - G| + |B - G| at the centres of the cast scene's patches.
double CastError(const std::vector<uint8_t>& bmp, int w, int h) {
  double e = 0;
  const int cw = w / 8, ch = h / 8;
  for (int cy = 0; cy < 8; ++cy)
    for (int cx = 0; cx < 8; ++cx) {
      const int x = cx * cw + cw / 2, y = h - 1 - (cy * ch + ch / 2);
      const uint8_t* p = bmp.data() + (size_t(y) * w + x) * 3;
      e += std::abs(p[2] - p[1]) + std::abs(p[0] - p[1]);
    }
  return e / 64;
}

TEST(AwbLoop, RedCastMovesTowardsGreyOnEveryLoopConverter) {
  for (const char* series : {"vq10", "qx10"}) {
    SCOPED_TRACE(series);
    const int W = 256, H = 256;
    auto rec = Cast(series, W, H);
    std::vector<uint8_t> out(size_t(W) * H * 3);
    auto before = rec.MakeConverter(1);
    before->init();
    EXPECT_EQ(RunAwbLoop(*before, rec.FrameData(), 0, out.data()), 0);
    before->SetImage(rec.FrameData());
    before->conv(out.data());
    const double e0 = CastError(out, W, H);

    auto fc = rec.MakeConverter(1);
    fc->init();
    std::vector<double> r, b;
    const int done = RunAwbLoop(*fc, rec.FrameData(), 20, out.data(), [&](int) {
      r.push_back(fc->wbGains[5].r);
      b.push_back(fc->wbGains[5].b);
      EXPECT_EQ(fc->awb.gainG, 128);
    });
    EXPECT_GT(done, 3);
    EXPECT_FALSE(fc->awbRunning);
    ASSERT_GE(r.size(), 4u);
    EXPECT_LT(r[3], 1.0);
    EXPECT_GT(b[3], 1.0);
    fc->SetWB(5);
    fc->SetImage(rec.FrameData());
    fc->conv(out.data());
    EXPECT_LT(CastError(out, W, H), e0 * 0.6) << "before " << e0;
  }
}

TEST(AwbLoop, SettledLoopProcessesNoFrame) {
  auto rec = Cast("vq10", 64, 64);
  auto fc = rec.MakeConverter(1);
  fc->init();
  fc->awb.movingD = fc->awb.movingS = 0;
  std::vector<uint8_t> out(64 * 64 * 3);
  int calls = 0;
  EXPECT_EQ(RunAwbLoop(*fc, rec.FrameData(), 10, out.data(), [&](int) { ++calls; }), 0);
  EXPECT_EQ(calls, 0);
}

TEST(AwbLoop, MonochromeIgnoresTheLoop) {
  synth::SeriesOptions o;
  o.series = "vq10";
  o.width = o.height = 64;
  o.colorType = 1;
  synth::SeriesRecording rec;
  std::string err;
  ASSERT_TRUE(synth::MakeSeries(o, rec, err)) << err;
  auto fc = rec.MakeConverter(1);
  fc->init();
  fc->SetAwbRunning(true);
  EXPECT_FALSE(fc->awbRunning);
  const double r = fc->wbGains[5].r;
  fc->awb.gainR = 10;
  fc->StoreAwbGain();
  EXPECT_EQ(fc->wbGains[5].r, r);
}

}  // namespace
