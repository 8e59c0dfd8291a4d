// Unpack, FPN, defect, demosaic, low-pass, enhancement and tone-curve stages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "pipeline/BayerFC.h"
#include "pipeline/C5281Fc.h"
#include "pipeline/Defect.h"
#include "pipeline/Enhance.h"
#include "pipeline/Gamma.h"
#include "pipeline/RowPool.h"

namespace {

// Exercises the pipeline's stages one at a time on small buffers, from unpacking through demosaic,
// low-pass, defect correction, enhancement and tone curves to the row pool. A test sizes its
// stage, points it at an input plane with whatever border the filter reads beyond the picture, and
// compares the result with hand-worked values or with a second code path. The fast-path switch is
// static and outlives a test, so tests that flip it first create this guard, which puts the old
// value back.
struct FastPathRestore {
  // Read when the guard is constructed, so the guard has to be declared before the first
  // SetFastPath call.
  bool was = C5281Fc::UseFastPath();
  // Runs even when a fatal assertion leaves the test early.
  ~FastPathRestore() { C5281Fc::SetFastPath(was); }
};

TEST(Unpack, StandardGroupBits) {
  C5281Fc u;
  u.SetWidth(64);
  u.SetHeight(1);
  // 64 pixels of ten bits fill 80 bytes, as two groups of 32 pixels in 40 bytes each.
  EXPECT_EQ(u.GetPackedSize(), 80u);
  std::vector<uint8_t> f(80, 0);
  f[0] = 0xFF;
  // The fill of 7 shows that the zeros checked below were really written.
  std::vector<uint16_t> out(64, 7);
  ASSERT_TRUE(u.Decompress(out.data(), f.data()));
  // Byte 0 holds the upper eight bits of pixel 0: 255 x 4 = 1020.
  EXPECT_EQ(out[0], 1020);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0) << i;

  f.assign(80, 0);
  // Pixel 24 takes its ten bits from the two low bits of byte 24 and the whole of byte 32, so 1023
  // needs every bit set here.
  f[24] = 0x03;
  f[32] = 0xFF;
  u.Decompress(out.data(), f.data());
  EXPECT_EQ(out[24], 1023);
  // Pixel 33 is pixel 1 of the second group, bytes 40..79.
  f.assign(80, 0);
  f[41] = 0x80;
  EXPECT_EQ(u.GetPixel(33, 0, f.data()), 512);
  EXPECT_EQ(u.GetPixel(1, 0, f.data()), 0);
  // Outside the frame the answer is -1, a value no ten-bit sample can have; x is tested at both
  // ends.
  EXPECT_EQ(u.GetPixel(64, 0, f.data()), -1);
  EXPECT_EQ(u.GetPixel(0, 1, f.data()), -1);
  EXPECT_EQ(u.GetPixel(-1, 0, f.data()), -1);
}

// Pack reads its words high byte first, so the bytes are placed by shifts, whatever the host's
// order: 0x03FC becomes 03 FC.
std::vector<uint8_t> BigEndian(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> b(v.size() * 2);
  for (size_t i = 0; i < v.size(); ++i) {
    b[2 * i] = uint8_t(v[i] >> 8);
    b[2 * i + 1] = uint8_t(v[i]);
  }
  return b;
}

TEST(Unpack, PackRoundTripsAndPathsAgree) {
  FastPathRestore guard;
  std::mt19937 rng(5);
  for (bool j8 : {false, true}) {
    std::unique_ptr<C5281Fc> u = j8 ? std::unique_ptr<C5281Fc>(new C5281J8Fc) : std::make_unique<C5281Fc>();
    u->SetWidth(64);
    u->SetHeight(32);
    std::vector<uint16_t> px(64 * 32);
    // Samples must fit ten bits or the round trip could not return them. The fixed seed repeats
    // the same input in each run.
    for (auto& v : px) v = uint16_t(rng() & 0x3FF);
    std::vector<uint8_t> packed(u->GetPackedSize());
    ASSERT_TRUE(u->Pack(packed.data(), BigEndian(px).data()));
    std::vector<uint16_t> a(px.size()), b(px.size());
    C5281Fc::SetFastPath(false);
    u->Decompress(a.data(), packed.data());
    C5281Fc::SetFastPath(true);
    u->Decompress(b.data(), packed.data());
    // Comparing both paths with the source, not with each other, also catches an error they share.
    EXPECT_EQ(a, px) << "j8=" << j8;
    EXPECT_EQ(b, px) << "j8=" << j8;
    for (int y = 0; y < 32; y += 3)
      for (int x = 0; x < 64; x += 5) EXPECT_EQ(u->GetPixel(int16_t(x), int16_t(y), packed.data()), px[y * 64 + x]);
    // PutPixel takes the value as a big-endian word and touches only its bits.
    ASSERT_TRUE(u->PutPixel(packed.data(), 33, 7, uint16_t(0x2301)));  // 0x0123
    u->Decompress(a.data(), packed.data());
    // Only this pixel is updated in the expected frame, so the whole-frame comparison also proves
    // that neighbours sharing bytes with it kept their bits.
    px[7 * 64 + 33] = 0x123;
    EXPECT_EQ(a, px);
    EXPECT_FALSE(u->PutPixel(packed.data(), 64, 0, 0));
  }
}

TEST(Unpack, J8PlacementFromTheCentre) {
  C5281J8Fc u;
  u.SetWidth(64);
  u.SetHeight(32);
  std::vector<uint8_t> f(u.GetPackedSize(), 0);
  f[0] = 0xFF;   // group 0 pixel 0 = 1020
  f[16] = 0x10;  // group 0 pixel 16: (b[16] & 0x0F) x 64 = 0
  f[16] = 0x01;  // -> 64
  std::vector<uint16_t> out(64 * 32, 0);
  u.Decompress(out.data(), f.data());
  // The stream starts near the middle of the picture, at row 12, column 30, and the pixel to its
  // right is stream pixel 16, not 1. GetPixel has to follow the same placement as Decompress.
  EXPECT_EQ(out[12 * 64 + 30], 1020);
  EXPECT_EQ(out[12 * 64 + 31], 64);
  EXPECT_EQ(u.GetPixel(30, 12, f.data()), 1020);
  EXPECT_EQ(u.GetPixel(31, 12, f.data()), 64);
}

TEST(Unpack, T3EightBit) {
  C5281T3Fc u8(8), u10(10);
  for (auto* u : {&u8, &u10}) {
    u->SetWidth(4);
    u->SetHeight(2);
  }
  const uint8_t f[8] = {0, 1, 2, 255, 4, 5, 6, 7};
  std::vector<uint16_t> out(8, 9);
  EXPECT_TRUE(u8.Decompress(out.data(), f));
  EXPECT_EQ(out[3], 1020);
  EXPECT_EQ(u8.GetPixel(3, 0, f), 1020);
  std::vector<uint16_t> untouched(8, 9);
  // At ten bits this class reports success but writes nothing, and its GetPixel gives -1; only the
  // eight-bit form unpacks, with 255 x 4 = 1020. The packed size is still 4 x 2 x 10 / 8 = 10.
  EXPECT_TRUE(u10.Decompress(untouched.data(), f));
  EXPECT_EQ(untouched, std::vector<uint16_t>(8, 9));
  EXPECT_EQ(u10.GetPixel(0, 0, f), -1);
  EXPECT_EQ(u10.GetPackedSize(), 10u);
}

// ---- demosaic and low-pass ---------------------------------------------------

struct Bordered {
  int w, h;
  std::vector<uint16_t> buf;
  // Leaves w + 1 samples before the picture and as many after it, just what a 3 x 3 window needs
  // at the first and last pixel. The stride stays w, so the left neighbour of column 0 is the last
  // sample of the row above.
  Bordered(int w_, int h_, uint16_t v) : w(w_), h(h_), buf(size_t(h_ + 2) * w_ + 2, v) {}
  uint16_t* frame() { return buf.data() + w + 1; }
};

TEST(Demosaic, DirectSiteAndClasses) {
  Bordered b(8, 6, 1024);
  BayerFC bayer;
  bayer.Init(b.frame(), 8, 6, 1, true);
  bayer.phaseX = 0;
  bayer.phaseY = 0;
  std::vector<uint16_t> out(3 * 8 * 6);
  bayer.Apply(out.data(), 0, 0, 8, 6);
  // The output is three planes of 48 samples, one after another. A direct sample is weighted
  // 63/64, so 1024 x 63 / 64 = 1008, while an interpolated one keeps 1024.
  EXPECT_EQ(out[2 * 8 + 2], 1008);                  // R at a red site: 63/64
  EXPECT_EQ(out[48 + 2 * 8 + 3], 1008);             // G at a green site
  EXPECT_EQ(out[48 + 2 * 8 + 2], 1024);             // G interpolated at a red site

  // Class 0 on colour: R only at red sites.
  bayer.Init(b.frame(), 8, 6, 0, true);
  bayer.phaseX = 0;
  bayer.phaseY = 0;
  bayer.Apply(out.data(), 0, 0, 8, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(out[y * 8 + x], (y % 2 == 0 && x % 2 == 0) ? 1008 : 0) << x << "," << y;
}

TEST(Demosaic, PhaseXSwapsPhases) {
  Bordered b(8, 4, 0);
  std::mt19937 rng(1);
  for (auto& v : b.buf) v = uint16_t(rng() & 0x3FF);
  BayerFC bayer;
  bayer.Init(b.frame(), 8, 4, 0, true);
  std::vector<uint16_t> p1(3 * 32), p0(3 * 32);
  bayer.phaseX = 1;
  bayer.Apply(p1.data(), 0, 0, 8, 4);
  // The phase takes effect at Apply, so it can change between calls without another Init.
  bayer.phaseX = 0;
  bayer.Apply(p0.data(), 0, 0, 8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // With Offs.X 1 red sits at odd columns of even rows, with 0 at even ones.
      const bool red1 = y % 2 == 0 && x % 2 == 1, red0 = y % 2 == 0 && x % 2 == 0;
      // A sample of 1 gives 63 / 64 = 0 even at a red site, so samples below 2 are exempt: the
      // second operand makes both sides true for them.
      EXPECT_EQ(p1[y * 8 + x] != 0 || b.frame()[y * 8 + x] < 2, red1 || b.frame()[y * 8 + x] < 2);
      EXPECT_EQ(p0[y * 8 + x] != 0 || b.frame()[y * 8 + x] < 2, red0 || b.frame()[y * 8 + x] < 2);
    }
}

TEST(Demosaic, FlatFieldThroughLowPassStays) {
  FastPathRestore guard;
  // Twelve rows for a picture of eight: the filter reads two rows above and two below.
  std::vector<uint16_t> src(10 * 12, 800), dst(10 * 8);
  for (bool fast : {false, true}) {
    C5281Fc::SetFastPath(fast);
    LPF lpf;
    lpf.Init(src.data() + 10 * 2, 10, 8);
    lpf.Apply(dst.data());
    for (uint16_t v : dst) ASSERT_EQ(v, 800);
  }
}

TEST(Demosaic, LowPassPathsAgreeOnRandomInput) {
  FastPathRestore guard;
  std::mt19937 rng(3);
  // Full 16-bit values test the sums at their largest, and the odd width of 33 leaves a remainder
  // for a path that works in even batches.
  std::vector<uint16_t> src(33 * 20);
  for (auto& v : src) v = uint16_t(rng());
  std::vector<uint16_t> a(33 * 16), b(33 * 16);
  LPF lpf;
  lpf.Init(src.data() + 33 * 2, 33, 16);
  lpf.ApplyPlain(a.data());
  lpf.ApplyFast(b.data());
  EXPECT_EQ(a, b);
}

TEST(Demosaic, CellWeightsAndColourMatrixClassZero) {
  BayerFC bayer;
  const int8_t w[12] = {int8_t(193), 51, 25, 12, 63, int8_t(235), int8_t(235), 63, 20, int8_t(255), int8_t(208), 63};
  SetCellWeights(bayer, w, 0);
  // Weight 4 x colour + phase lands at the kernel's centre, read as a signed byte: 193 is -63, 235
  // is -21 and 208 is -48.
  EXPECT_EQ(bayer.kernels[0][0][1][1], -63);
  EXPECT_EQ(bayer.kernels[1][1][1][1], -21);
  EXPECT_EQ(bayer.kernels[2][2][1][1], -48);
  EXPECT_EQ(bayer.kernels[0][0][1][2], 0);  // own phase only
  // With class 1 the neighbours count too, each with the weight of its own phase: right is 1,
  // below is 2, and the diagonal is 3.
  SetCellWeights(bayer, w, 1);
  EXPECT_EQ(bayer.kernels[0][0][1][2], 51);  // right neighbour has phase 1
  EXPECT_EQ(bayer.kernels[0][0][2][1], 25);
  EXPECT_EQ(bayer.kernels[0][0][2][2], 12);
  const int16_t m[9] = {256, -128, 0, 0, 128, 0, 0, 0, 384};
  // Class 0 ignores the matrix: each colour takes the centre sample at 64/64, which gives a grey
  // picture.
  SetColourMatrix(bayer, m, 0);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(bayer.kernels[c][k][1][1], 64);
    }
  SetColourMatrix(bayer, m, 1);
  // Matrix entries are scaled by 1/128: 256 becomes 2, -128 becomes -1 and 384 becomes 3.
  EXPECT_EQ(bayer.kernels[0][0][1][1], 2);   // R at red site: M[0][0]
  EXPECT_EQ(bayer.kernels[0][0][0][1], -1);  // side neighbours are green
  EXPECT_EQ(bayer.kernels[0][0][0][0], 0);   // diagonals are blue
  EXPECT_EQ(bayer.kernels[2][3][0][0], 0);
  EXPECT_EQ(bayer.kernels[2][0][0][0], 3);   // B at red site from blue diagonals
}

// ---- defects ----------------------------------------------------------------

TEST(Defects, ReflectionWindowAndTypes) {
  const int W = 8, H = 3;
  // No two samples are equal, so a value copied from the wrong place shows.
  std::vector<uint16_t> plane(W * H);
  for (int i = 0; i < W * H; ++i) plane[i] = uint16_t(100 + i);
  CDefect d;
  d.Setup(plane.data(), W + 4, H + 2, W, H, 5, 1);
  // Type 2 averages the samples two to the left and two to the right, the nearest of the same
  // colour in a Bayer row. At an edge the missing one is reflected: for x = 0, -2 becomes 2, so
  // both halves come from column 2.
  d.correctType = 2;
  // Sensor offsets 2, 1: points (2,2) -> frame (0,1); (W+1,2) -> (W-1,1); (0,0) outside.
  d.LoadPoints({{2, 2, false}, {W + 1, 2, false}, {0, 0, false}, {100, 1, false}});
  std::vector<uint16_t> before = plane;
  d.Correct();
  EXPECT_EQ(plane[W + 0], before[W + 2]);
  EXPECT_EQ(plane[W + W - 1], before[W + W - 3]);
  for (int i = 0; i < W * H; ++i) {
    if (i != W && i != 2 * W - 1) {
      EXPECT_EQ(plane[i], before[i]) << i;
    }
  }

  d.correctType = 1;
  d.Correct();
  EXPECT_EQ(plane[W], 0);
  d.correctType = 3;
  before = plane;
  try {
    d.Correct();
    FAIL();
  } catch (const DefectException& e) {
    EXPECT_EQ(e.GetCode(), 215);
    EXPECT_EQ(e.GetMessage(), "Unknown correct type");
  }
  // The unknown type is refused before a sample is written.
  EXPECT_EQ(plane, before);
}

// Resizing keeps the coefficients inside the new size (new rows and columns
// empty); the set-up starts from an empty filter whatever was there before.
TEST(Defects, ResizeKeepsCoefficientsSetupStartsAfresh) {
  CDefect d;
  d.SetSize(3, 2);
  int v = 1;
  for (auto& f : d.rowFilters) {
    f.divisor = 7;
    for (auto& c : f.coef) c = v++;
  }
  d.SetSize(5, 3);
  ASSERT_EQ(d.rowFilters.size(), 3u);
  EXPECT_EQ(d.rowFilters[0].coef, (std::vector<int32_t>{1, 2, 3, 0, 0}));
  EXPECT_EQ(d.rowFilters[1].coef, (std::vector<int32_t>{4, 5, 6, 0, 0}));
  EXPECT_EQ(d.rowFilters[1].divisor, 7);
  EXPECT_EQ(d.rowFilters[2].coef, (std::vector<int32_t>(5, 0)));
  EXPECT_EQ(d.rowFilters[2].divisor, 0);
  d.SetSize(1, 1);
  ASSERT_EQ(d.rowFilters.size(), 1u);
  EXPECT_EQ(d.rowFilters[0].coef, (std::vector<int32_t>{1}));

  std::vector<uint16_t> plane(4, 0);
  CDefect fresh;
  // One filter carries old coefficients and a divisor of 7, the other is new; after Setup they
  // must be the same.
  for (CDefect* f : {&d, &fresh}) {
    f->Setup(plane.data(), 2, 2, 2, 2, 5, 2);
    ASSERT_EQ(f->rowFilters.size(), 2u);
    // 50 and 50 over 100 is the mean of the two outer taps; the second row adds nothing.
    EXPECT_EQ(f->rowFilters[0].coef, (std::vector<int32_t>{50, 0, 0, 0, 50}));
    EXPECT_EQ(f->rowFilters[1].coef, (std::vector<int32_t>(5, 0)));
    EXPECT_EQ(f->rowFilters[0].divisor, 100);
    EXPECT_EQ(f->rowFilters[1].divisor, 100);
  }
}

// ---- enhancement ------------------------------------------------------------

TEST(Enhance, IdentityAndTruncation) {
  const int W = 6, H = 3;
  // Five vertical taps reach two rows beyond the picture on each side, hence four extra rows.
  std::vector<uint16_t> y(size_t(W) * (H + 4), 0);
  for (int i = 0; i < W * H; ++i) y[2 * W + i] = uint16_t(10 + i);
  CEnhance e;
  e.SetPlane(y.data() + 2 * W, W, H);
  e.SizeTables(5);
  e.SetCoef1({0, 0, 1, 0, 0}, 1);
  e.SetCoef2({0, 0, 1, 0, 0}, 1);
  std::vector<uint16_t> out(W * H);
  e.Apply(out.data());
  // The two passes are added, not chained, so two identity kernels double the sample.
  for (int i = 0; i < W * H; ++i) EXPECT_EQ(out[i], 2 * (10 + i));
  // V = -7 over 2 truncates to -3 before H is added.
  std::fill(y.begin(), y.end(), 7);
  e.SetCoef1({0, 0, 0, 0, 0}, 1);
  e.SetCoef2({0, 0, -1, 0, 0}, 2);
  e.Apply(out.data());
  // The output is unsigned and stores -3 as 65533; the cast brings the sign back. A right shift
  // instead of a division would have given -4.
  EXPECT_EQ(int16_t(out[0]), -3);
  // A zero divisor contributes nothing.
  e.SetCoef2({0, 0, 1, 0, 0}, 0);
  e.Apply(out.data());
  EXPECT_EQ(out[0], 0);
}

TEST(Enhance, LevelKernelsKeepFlatAreas) {
  const int W = 8, H = 4;
  std::vector<uint16_t> y(size_t(W) * (H + 4), 300);
  T3QxEnhance e;
  e.SetPlane(y.data() + 2 * W, W, H);
  e.SizeTables(5);
  // Each level's combined gain has to be exactly 1, or a flat area would change brightness.
  for (int k = 0; k < 8; ++k) {
    e.SetLevel(k);
    std::vector<uint16_t> out(W * H);
    e.Apply(out.data());
    for (uint16_t v : out) ASSERT_EQ(v, 300) << "kind " << k;
  }
}

// ---- tone curves ------------------------------------------------------------

TEST(Tone, QxStandardCurve) {
  T3QxGamma g;
  g.SetGammaType(1);
  g.SetKneeType(1);
  ASSERT_EQ(g.size(), 2048);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g.table[i], 64);
  // 82 entries further on the curve has gained 82, 940 + 82 = 1022, and one more step reaches the
  // limit of 1023.
  EXPECT_EQ(g.table[511], 940);
  EXPECT_EQ(g.table[593], 1022);
  for (int i = 594; i < 2048; ++i) ASSERT_EQ(g.table[i], 1023) << i;
}

TEST(Tone, DRangeAndJoKnee) {
  T3QxGamma g;
  g.SetDRange(1);
  g.SetGammaType(1);
  g.SetKneeType(1);
  ASSERT_EQ(g.size(), 2048);
  EXPECT_EQ(g.table[0], 49);
  // With the range setting the curve goes past 1023, so its users cannot assume ten-bit output.
  // Entries after 1007 repeat its value.
  EXPECT_EQ(g.table[1007], 1031);
  for (int i = 1008; i < 2048; ++i) ASSERT_EQ(g.table[i], g.table[1007]);
  JoGamma j;
  j.SetGammaType(1);
  j.SetKneeType(3);
  EXPECT_FLOAT_EQ(j.kneeCoef, 0.375f);
  EXPECT_EQ(j.table[511], 832);
  EXPECT_EQ(j.table[519], 835);  // 832 + 8 x 0.375 = 835
}

TEST(Tone, ShiftAndStretch) {
  CGamma g;
  g.table.resize(20);
  for (int i = 0; i < 20; ++i) g.table[i] = uint16_t(100 + i);
  auto old = g.table;
  // A negative shift moves the curve to higher inputs: entry 5 now holds old entry 0, and the gap
  // in front repeats it. A positive shift fills the far end with the last entry instead.
  g.Shift(-5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g.table[i], old[0]);
  EXPECT_EQ(g.table[5], old[0]);
  EXPECT_EQ(g.table[19], old[14]);
  g.table = old;
  g.Shift(5);
  for (int i = 15; i < 20; ++i) EXPECT_EQ(g.table[i], old[19]);
  EXPECT_EQ(g.table[0], old[5]);
  g.table = old;
  // Entry i reads old entry i x 2 / 1. From i = 10 that is past the end, so the last entry stands
  // in.
  g.Stretch(2, 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g.table[i], old[2 * i]);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(g.table[i], old[19]);
  g.table = old;
  g.Stretch(1, 2);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(g.table[i], old[i / 2]);
}

TEST(Tone, RefusedSegmentKeepsPrevious) {
  T3QxGamma g;
  // This custom coefficient takes effect only through type -1; there a zero is refused and the
  // coefficient of type 2 stays in use.
  g.SetCoefficient(0.0f);
  g.SetGammaType(2);
  const float before = g.gammaCoef;
  g.SetGammaType(-1);  // custom 0 is refused
  EXPECT_FLOAT_EQ(g.gammaCoef, before);
  EXPECT_FALSE(g.SetGammaParam(0, 10, 5, 5, 1.0f));
}

TEST(RowPool, EveryRowOnceAcrossJobsBackToBackAndAfterSleeps) {
  // Jobs follow one another at once (the workers still spinning), after a
  // pause long enough for them to sleep, and with a chunk that holds its
  // thread up so the others finish the job without it: each row of each job
  // is run exactly once, inside one chunk of at least the rows asked for,
  // and no chunk runs after its job has returned.
  std::mt19937 rng(11);
  for (int threads : {2, 3, 8}) {
    RowPool pool(threads);
    for (int job = 0; job < 400; ++job) {
      const int rows = 1 + int(rng() % 300);
      const int minRows = job % 3 == 0 ? 4 : 1;
      const bool stall = job % 7 == 3;
      // Sized once, because atomics can be neither copied nor moved. The counters are atomic since
      // chunks run on several threads, and the assertions wait until Run has returned.
      std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
      std::atomic<int> shortChunks{0}, running{0}, chunks{0};
      pool.Run(rows, [&](int a, int b) {
        running.fetch_add(1);
        chunks.fetch_add(1);
        if (b - a < minRows) shortChunks.fetch_add(1);
        // Only the chunk holding row 0 stalls, so just one thread is held up per stalled job.
        if (stall && a == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        for (int r = a; r < b; ++r) seen[size_t(r)].fetch_add(1);
        running.fetch_sub(1);
      }, minRows);
      // A chunk still running here would use references to locals that end with this iteration.
      ASSERT_EQ(running.load(), 0) << "job " << job;
      // A job with fewer rows than the minimum can only run as one short chunk, so the minimum is
      // checked only when the job was split.
      if (chunks.load() > 1) {
        EXPECT_EQ(shortChunks.load(), 0) << "job " << job << " rows " << rows;
      }
      for (int r = 0; r < rows; ++r)
        ASSERT_EQ(seen[size_t(r)].load(), 1) << threads << " threads, job " << job << ", row " << r << " of " << rows;
      if (job % 50 == 25) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

}  // namespace
