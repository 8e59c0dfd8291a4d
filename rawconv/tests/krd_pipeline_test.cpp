/*
 * Runs small made-up frames through the public sdp_ calls, and calls single stages of the krd
 * namespace with hand-worked values, to check exact results, error codes and limits. A typical
 * test opens a handle through Session, lets SetFrame give it a size and a matching rectangle,
 * changes settings, and compares the buffers that Develop or Dib return. Settings stay on the
 * handle between conversions, so later steps of a test depend on earlier ones. The last stage
 * tests set the faster forms against the plain rules. The allocation operators are replaced to
 * count what a conversion allocates.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.hpp"
#include "krd_test_util.hpp"
#include "zen/base/byteorder.h"

using krdtest::Dib;
using krdtest::Mosaic;
using krdtest::Session;

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Counts every allocation of the process, to show conversions allocate nothing.
static std::atomic<long> g_allocations{0};
// Replaces the operator for the whole program, test framework included, so only the difference
// between two readings of the counter means anything. A request for zero bytes asks malloc for
// one, since malloc(0) may return null and new may not.
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
// The memory comes from malloc, so the delete forms have to be replaced along with new and hand it
// to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Develops the frame as output type `btype` and returns the packed buffer.
std::vector<uint8_t> Develop(int32_t h, const std::vector<int16_t>& frame, int32_t btype, int32_t* result = nullptr) {
  EXPECT_EQ(sdp_set_btype(h, btype), 0);
  const int32_t w = sdp_get_brect_w(h), hh = sdp_get_brect_h(h);
  // Bytes per pixel by output type. Type 2 has padded rows instead, where 5 pixels take (15 + 3) &
  // ~3 = 16 bytes.
  const std::size_t per = btype == 3 ? 1 : btype == 4 ? 2 : btype == 5 ? 3 : btype == 6 ? 6 : 0;
  std::vector<uint8_t> out(btype == 2 ? std::size_t((w * 3 + 3) & ~3) * hh : per * w * hh, 0xA5);
  const int32_t r = sdp_sd2rgb(h, frame.data(), out.data());
  if (result) *result = r;
  else EXPECT_EQ(r, 0);
  return out;
}

int16_t Grey16(const std::vector<uint8_t>& out, int32_t w, int32_t x, int32_t y) {
  return int16_t(zen::load_le16(&out[2 * (std::size_t(y) * w + x)]));
}

void SetFrame(int32_t h, int32_t w, int32_t hh) {
  // The size goes first: a rectangle left from a larger frame makes conversions fail, as
  // KrdPacking shows. A failed ASSERT leaves this helper only, so the calling test goes on.
  ASSERT_EQ(sdp_set_fsize(h, w, hh), 0);
  ASSERT_EQ(sdp_set_brect(h, 0, 0, w, hh), 0);
}

std::vector<uint8_t> DefectTable(std::initializer_list<std::pair<int, int>> pts, int refW, int refH) {
  // The points start at byte 20, while the digest test puts them at 16, so a reader that ignored
  // the offset field would get one of the two wrong.
  std::vector<uint8_t> t(20 + 4 * pts.size(), 0);
  zen::store_le16(&t[KRD_DEFECT_COUNT], uint16_t(pts.size()));
  zen::store_le16(&t[KRD_DEFECT_REF_WIDTH], uint16_t(refW));
  zen::store_le16(&t[KRD_DEFECT_REF_HEIGHT], uint16_t(refH));
  zen::store_le16(&t[KRD_DEFECT_OFFSET], 20);
  std::size_t i = 20;
  for (auto [x, y] : pts) {
    zen::store_le16(&t[i], uint16_t(x));
    zen::store_le16(&t[i + 2], uint16_t(y));
    i += 4;
  }
  return t;
}

}  // namespace

TEST(KrdDefects, ReferenceSizeShiftAndRangeCheck) {
  Session s;
  const int32_t h = s.Open(9);
  SetFrame(h, 640, 480);
  // Monochrome without low-pass and enhancement, so that a hot sample is not blurred into the
  // neighbour it is compared with below.
  sdp_set_colorf(h, 3);
  sdp_set_lpf(h, 0);
  sdp_set_enh(h, 0);
  std::vector<int16_t> frame(640 * 480, 300);
  frame[100 * 640 + 100] = 900;
  frame[50 * 640 + 0] = 900;
  auto before = Develop(h, frame, 4);
  // Shows first that both hot samples are visible without the table; otherwise the equalities
  // after the repair would prove nothing.
  EXPECT_NE(Grey16(before, 640, 100, 100), Grey16(before, 640, 101, 100));
  EXPECT_NE(Grey16(before, 640, 0, 50), Grey16(before, 640, 1, 50));
  // Taken on 1280 x 1024: every point moves by (-320, -272). (960, 272) lands
  // on x = 640, outside the frame, and is skipped.
  const auto table = DefectTable({{420, 372}, {320, 322}, {960, 272}}, 1280, 1024);
  ASSERT_EQ(sdp_set_defect(h, table.data()), 0);
  // The first two points land on (100, 100) and (0, 50). The second sits in the first column, so
  // its repair has no neighbour to the left.
  auto after = Develop(h, frame, 4);
  EXPECT_EQ(Grey16(after, 640, 100, 100), Grey16(after, 640, 101, 100));
  EXPECT_EQ(Grey16(after, 640, 0, 50), Grey16(after, 640, 1, 50));
}

TEST(KrdDefects, Type10BuiltInColumns) {
  Session s;
  const int32_t h = s.Open(10);
  SetFrame(h, 300, 60);
  sdp_set_colorf(h, 3);
  sdp_set_lpf(h, 0);
  sdp_set_enh(h, 0);
  std::vector<int16_t> frame(300 * 60, 300);
  // The first six are 45 columns apart, starting at 44, and are mended without a table from the
  // caller; 280 is the control that must stay visible.
  const int hot[] = {44, 89, 134, 179, 224, 269, 280};
  for (int y = 0; y < 60; ++y)
    for (int x : hot) frame[y * 300 + x] = 800;
  auto out = Develop(h, frame, 4);
  const int16_t background = Grey16(out, 300, 10, 30);
  for (int x : {44, 89, 134, 179, 224, 269})
    for (int y : {0, 30, 59}) EXPECT_EQ(Grey16(out, 300, x, y), background) << x << "," << y;
  EXPECT_NE(Grey16(out, 300, 280, 30), background);  // not a built-in column
}

TEST(KrdDefects, PrimaryColourPointRepair) {
  Session s;
  const int32_t h = s.Open(9);
  SetFrame(h, 64, 48);
  sdp_set_enh(h, 0);
  std::vector<int16_t> frame(64 * 48, 400);
  frame[20 * 64 + 21] = 1000;  // a green site of key 9 (phase 1, 0)
  auto hot = Develop(h, frame, 5);
  const auto table = DefectTable({{21, 20}}, 0, 0);
  ASSERT_EQ(sdp_set_defect(h, table.data()), 0);
  auto fixed = Develop(h, frame, 5);
  auto flat = Develop(h, std::vector<int16_t>(64 * 48, 400), 5);
  EXPECT_NE(hot, flat);
  // The whole picture must match, not just the point: a repair after the colour interpolation
  // would leave traces of the 1000 in the pixels around it.
  EXPECT_EQ(fixed, flat);
}

TEST(KrdStages, MatrixLimitAndCoring) {
  int16_t r = 2100, g = 128, b = 128;
  // The matrix has 128 for 1.0, so red comes out as 2100 * 128 / 128 = 2100: cut to 2048 by the
  // first limit, kept under 8192, while a negative result ends at 0. The stage writes in place, so
  // r is loaded anew before each call.
  const int32_t id[9] = {128, 0, 0, 0, 128, 0, 0, 0, 128};
  krd::PlaneView R{&r, 1, 1, 1}, G{&g, 1, 1, 1}, B{&b, 1, 1, 1};
  krd::ColourMatrixAt(R, G, B, id, 2048, 0, 0);
  EXPECT_EQ(r, 2048);
  r = 2100;
  krd::ColourMatrixAt(R, G, B, id, 8192, 0, 0);
  EXPECT_EQ(r, 2100);
  r = -50;
  krd::ColourMatrixAt(R, G, B, id, 2048, 0, 0);
  EXPECT_EQ(r, 0);

  // Kernel kind 0 at level 128: a lone sample v two columns right gives v / 16.
  struct Case { int16_t v; int16_t detail; };
  // Coring takes 4 off the size of v / 16 and gives 0 if nothing is left; the rest is truncated
  // toward zero. 64 gives 4 and so 0; 88 gives 5.5, then 1.5 and 1; 200 gives 12.5, then 8.5 and
  // 8.
  const Case cases[] = {{62, 0}, {64, 0}, {88, 1}, {-88, -1}, {200, 8}, {0, 0}};
  for (const auto& c : cases) {
    int16_t row[11] = {};
    row[7] = c.v;
    krd::PlaneView Y{row, 11, 11, 1};
    EXPECT_EQ(krd::HorizontalDetail(Y, 128, 0, 4, 0, 5), c.detail) << c.v;
  }
  EXPECT_EQ(krd::Coring(3.9, 4), 0.0);
  EXPECT_EQ(int(krd::Coring(5.5, 4)), 1);
  EXPECT_EQ(krd::CoringInt(-7, 4), -3);
}

TEST(KrdTone, DefaultsKneeAndCustomLevels) {
  Session s;
  const int32_t h = s.Open(1);
  krd::Handle& hd = *krd::FindHandle(h);
  // Entry 0 of a table lies below signal 0: the index is the signal plus 16 at 10 bits, or plus 64
  // at 12. So -16 reads entry 0 and 1007 reads entry 1023. The spec is rebuilt on each call to
  // pick up settings changed in between.
  auto entry = [&](bool out16, int32_t signal) {
    const krd::ToneSpec spec = krd::MakeToneSpec(hd, out16);
    return krd::ToneEntry(spec, signal + (hd.depth == 12 ? 64 : 16));
  };
  EXPECT_EQ(entry(false, 0), 12);
  EXPECT_EQ(entry(false, 511), 232);
  EXPECT_EQ(entry(false, 1007), 254);
  EXPECT_EQ(entry(false, -16), 1);

  sdp_set_knee(h, 0);
  sdp_set_gamma(h, 0);
  int32_t prev = 0;
  bool reachedTop = false;
  for (int32_t i = 0; i <= 1007; ++i) {
    const int32_t v = entry(true, i);
    // A straight line from 128 at signal 0 to 1008 at 511, rounded and cut off at 1096, which it
    // first reaches at i = 562, where 1095.8 rounds up.
    const int32_t expect = std::min<int32_t>(1096, int32_t(128 + 880.0 * i / 511 + 0.5));
    EXPECT_EQ(v, expect) << i;
    EXPECT_GE(v, prev);
    prev = v;
    reachedTop |= v == 1096;
  }
  EXPECT_TRUE(reachedTop);

  sdp_set_lut(h, 9);
  // Equal levels are spread by one: 500, 500 becomes 500, 501. At the 10-bit top there is no room
  // above, so 1023, 1023 becomes 1022, 1023.
  sdp_set_custom_lut(h, 500, 500, 100);
  krd::ToneSpec spec = krd::MakeToneSpec(hd, true);
  EXPECT_EQ(spec.customLo, 500);
  EXPECT_EQ(spec.customHi, 501);
  sdp_set_custom_lut(h, 1023, 1023, 100);
  spec = krd::MakeToneSpec(hd, true);
  EXPECT_EQ(spec.customLo, 1022);
  EXPECT_EQ(spec.customHi, 1023);
  // Gamma 0 and negative: no infinity is ever converted, values stay in range.
  for (int32_t e : {0, -250, 100000}) {
    sdp_set_custom_lut(h, 300, 700, e);
    spec = krd::MakeToneSpec(hd, false);
    for (int32_t k = 0; k < spec.entries; ++k) {
      const int16_t v = krd::ToneEntry(spec, k);
      ASSERT_GE(v, 1);
      ASSERT_LE(v, 254);
    }
  }
  sdp_set_lut(h, 7);
  sdp_set_dres(h, 2);
  spec = krd::MakeToneSpec(hd, false);  // 8-bit output: the plain table
  EXPECT_EQ(spec.kind, krd::kToneLinear);
  EXPECT_EQ(krd::ToneEntry(spec, 400), 100);
  spec = krd::MakeToneSpec(hd, true);
  EXPECT_EQ(spec.kind, krd::kToneWhiteLinear);
}

TEST(KrdColour, ClipOnTypes8And9AndChromaZero) {
  krd::ColourAdjust a{{255, 127, -128, 250, 230, 232}, 9, 1, 128, 0, 128, 0};
  // With key 9 the two channels at 252 pull red up to 252, while the same colour under key 1 keeps
  // its red below 200.
  int32_t r = 100, g = 252, b = 252;
  krd::AdjustColour(a, r, g, b);
  EXPECT_EQ(r, 252);
  EXPECT_EQ(g, 252);
  EXPECT_EQ(b, 252);
  a.key = 1;
  r = 100, g = 252, b = 252;
  krd::AdjustColour(a, r, g, b);
  EXPECT_LT(r, 200);
  // Without chroma the three channels become the luminance, 136.63 here. The kept value is
  // truncated to 136 but the channels are rounded to 137, so the two can differ by one.
  a.chroma = 0;
  r = 30, g = 200, b = 90;
  const int16_t y = krd::AdjustColour(a, r, g, b);
  const double yy = 0.299 * 30 + 0.587 * 200 + 0.114 * 90;
  EXPECT_EQ(y, int(yy));
  EXPECT_EQ(r, int(yy + 0.5));
  EXPECT_EQ(g, int(yy + 0.5));
  EXPECT_EQ(b, int(yy + 0.5));
}

TEST(KrdPacking, SizesPaddingAndFailuresLeaveBufferAlone) {
  Session s;
  const int32_t h = s.Open(9);
  std::vector<int16_t> frame(640 * 480, 500);
  ASSERT_EQ(sdp_set_brect(h, 0, 0, 640, 479), 0);
  std::vector<uint8_t> buf(640 * 3 * 480, 0xA5);
  krd_bitmapinfoheader bih{40, 640, 480, 1, 24, 0, 0, 0, 0, 0, 0};
  // The header asks for 480 rows and the rectangle has 479, so the call fails, and the 0xA5 fill
  // must still be whole afterwards.
  EXPECT_EQ(sdp_sd2dib(h, frame.data(), &bih, buf.data()), KRD_E_SIZE);
  for (uint8_t v : buf) ASSERT_EQ(v, 0xA5);
  EXPECT_EQ(sdp_sd2dib(h, nullptr, &bih, buf.data()), KRD_E_NULL);
  EXPECT_EQ(sdp_sd2dib(h, frame.data(), nullptr, buf.data()), KRD_E_NULL);

  // A 5-pixel-wide rectangle: 15 pixel bytes and one zero per row.
  SetFrame(h, 64, 48);
  ASSERT_EQ(sdp_set_brect(h, 3, 4, 5, 6), 0);
  std::vector<int16_t> small(64 * 48, 0);  // black: bytes at least 1
  auto dib = Dib(h, small);
  ASSERT_EQ(dib.size(), 16u * 6);
  for (int row = 0; row < 6; ++row) {
    for (int i = 0; i < 15; ++i) EXPECT_GE(dib[row * 16 + i], 1);
    EXPECT_EQ(dib[row * 16 + 15], 0);
  }
  std::vector<int16_t> bright(64 * 48, 1023);
  for (uint8_t v : Dib(h, bright)) EXPECT_LE(v, 254);
  // Type 2 through sd2rgb writes what sd2dib writes.
  EXPECT_EQ(Develop(h, bright, 2), Dib(h, bright));

  // Tiny frames and stale rectangles are refused before any work.
  SetFrame(h, 8, 8);
  std::vector<uint8_t> tiny(8 * 3 * 8, 0xA5);
  std::vector<int16_t> tf(64, 100);
  krd_bitmapinfoheader tb{40, 8, 8, 1, 24, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(sdp_sd2dib(h, tf.data(), &tb, tiny.data()), KRD_E_RANGE);
  ASSERT_EQ(sdp_set_fsize(h, 40, 40), 0);
  ASSERT_EQ(sdp_set_brect(h, 0, 0, 40, 40), 0);
  ASSERT_EQ(sdp_set_fsize(h, 20, 20), 0);  // rectangle now stale
  std::vector<uint8_t> big(40 * 40 * 3, 0xA5);
  krd_bitmapinfoheader sb{40, 40, 40, 1, 24, 0, 0, 0, 0, 0, 0};
  // The 40 x 40 rectangle no longer fits the 20 x 20 frame. The header matches the rectangle, so
  // its size is no ground for refusal. tf holds just 64 samples, so the refusal has to come before
  // the frame is read.
  EXPECT_EQ(sdp_sd2dib(h, tf.data(), &sb, big.data()), KRD_E_RANGE);
  for (uint8_t v : big) ASSERT_EQ(v, 0xA5);
}

TEST(KrdPacking, Keys3And4ShiftRowsAndMonochromeSetsPattern) {
  Session s;
  const int32_t h4 = s.Open(4);
  std::vector<int16_t> frame(512 * 240, 600);
  const auto dib = Dib(h4, frame);
  for (int row : {0, 100, 239}) {
    // Three pixels at each end of a row are black for key 4. A row takes 512 * 3 = 1536 bytes, a
    // multiple of 4, so there is no padding to add to the stride.
    const uint8_t* r = &dib[std::size_t(row) * 512 * 3];
    for (int x : {0, 1, 2, 509, 510, 511})
      for (int c = 0; c < 3; ++c) EXPECT_EQ(r[3 * x + c], 0) << x;
    for (int x : {3, 256, 508}) EXPECT_GT(r[3 * x + 1], 0) << x;
  }
  // Key 3 at its full, odd-height size converts clean.
  const int32_t h3 = s.Open(3);
  std::vector<int16_t> f3(572 * 217);
  for (std::size_t i = 0; i < f3.size(); ++i) f3[i] = int16_t(i * 7 % 1024);
  int32_t r = -1;
  Dib(h3, f3, &r);
  EXPECT_EQ(r, 0);
  for (int bt : {3, 4, 5, 6}) Develop(h3, f3, bt);
  // A rectangle narrower than the shift stays inside its rows.
  ASSERT_EQ(sdp_set_brect(h3, 0, 0, 4, 3), 0);
  for (int bt : {2, 3, 4, 5, 6}) Develop(h3, f3, bt);

  const int32_t m = s.Open(9);
  SetFrame(m, 32, 32);
  sdp_set_colorf(m, 3);
  Develop(m, std::vector<int16_t>(32 * 32, 300), 5);
  EXPECT_EQ(sdp_get_filter_ptn(m), 1);
}

TEST(KrdPipeline, CropEqualsTheSameAreaOfTheWholeFrame) {
  Session s;
  for (int32_t key : {1, 8, 4}) {
    const int32_t h = s.Open(key);
    SetFrame(h, 200, 120);
    const auto frame = Mosaic(200, 120, sdp_get_filter_ptn(h),
                              [](int x, int y, int ch) { return 100 + (x * 3 + y * 2 + ch * 50) % 700; });
    const auto whole = Develop(h, frame, 6);
    // Pixel (x, y) of this part is pixel (x + 10, y + 20) of the whole, compared in full 16-bit
    // channels. They can agree at the rectangle's edges only if the stages read the frame around
    // it.
    ASSERT_EQ(sdp_set_brect(h, 10, 20, 100, 50), 0);
    const auto part = Develop(h, frame, 6);
    for (int y = 0; y < 50; ++y) {
      const int shift = (key == 4) ? 3 : 0;  // keys 3 and 4 move each row
      // For key 4 the columns near both ends are left out, since the black ends of a row follow
      // the rectangle and not the frame.
      for (int x = shift; x < 100 - 2 * shift; ++x)
        ASSERT_EQ(0, std::memcmp(&part[(std::size_t(y) * 100 + x) * 6],
                                 &whole[(std::size_t(y + 20) * 200 + x + 10) * 6], 6))
            << "key " << key << " at " << x << "," << y;
    }
    sdp_close(h);
  }
}

TEST(KrdPipeline, GreyStaysGrey) {
  Session s;
  struct Case { int32_t key; bool matrixOff; };
  const Case cases[] = {{7, false}, {8, false}, {9, false}, {10, false},
                        {1, true},  {2, true},  {5, true},  {6, true}};
  for (const auto& c : cases) {
    const int32_t h = s.Open(c.key);
    SetFrame(h, 96, 80);
    if (c.matrixOff) sdp_set_rgbmatrix(h, 0);
    for (int level : {60, 300, 700}) {
      const auto out = Develop(h, std::vector<int16_t>(96 * 80, int16_t(level)), 5);
      for (int y = 9; y < 80 - 9; ++y)
        for (int x = 9; x < 96 - 9; ++x) {
          const uint8_t* p = &out[(std::size_t(y) * 96 + x) * 3];
          ASSERT_LE(std::abs(p[0] - p[1]), 1) << "key " << c.key << " level " << level << " at " << x << "," << y;
          ASSERT_LE(std::abs(p[2] - p[1]), 1) << "key " << c.key << " level " << level << " at " << x << "," << y;
        }
    }
    sdp_close(h);
  }
}

TEST(KrdPipeline, LowPassSwitchAffectsMonochromeOnly) {
  Session s;
  const int32_t h = s.Open(9);
  SetFrame(h, 64, 48);
  const auto frame = Mosaic(64, 48, 3, [](int x, int y, int) { return 200 + ((x * 37 + y * 11) % 97) * 5; });
  sdp_set_lpf(h, 1);
  const auto a = Develop(h, frame, 5);
  sdp_set_lpf(h, 0);
  EXPECT_EQ(Develop(h, frame, 5), a);
  sdp_set_colorf(h, 3);
  const auto m0 = Develop(h, frame, 5);
  sdp_set_lpf(h, 1);
  EXPECT_NE(Develop(h, frame, 5), m0);
}

TEST(KrdPipeline, LuminanceKeptForYdataAndExtremeGains) {
  Session s;
  const int32_t h = s.Open(9);
  SetFrame(h, 64, 48);
  const auto frame = Mosaic(64, 48, 3, [](int x, int y, int ch) { return 100 + x * 5 + y * 3 + ch * 20; });
  const auto grey = Develop(h, frame, 3);
  std::vector<int16_t> y(64 * 48);
  EXPECT_EQ(sdp_get_ydata(h, 64, 48, y.data()), 0);
  // Type 3 is the kept luminance cut to 255. The cast reads a negative value as a large unsigned
  // one, -1 as 65535, which then also gives 255.
  for (std::size_t i = 0; i < y.size(); ++i) ASSERT_EQ(grey[i], std::min<int>(255, uint16_t(y[i]))) << i;
  EXPECT_EQ(sdp_get_ydata(h, 63, 48, y.data()), KRD_E_RANGE);
  EXPECT_EQ(sdp_get_ydata(h, 64, 48, nullptr), KRD_E_NULL);

  // Close to plus and minus 32767 in 16.16. The conversions from here on check only that extreme
  // samples and settings go through with code 0; no pixel is compared.
  const int32_t huge[3] = {0x7FFF0000, 0x7FFF0000, -0x7FFF0000};
  ASSERT_EQ(sdp_set_rgbgain(h, huge), 0);
  Develop(h, std::vector<int16_t>(64 * 48, 32767), 6);
  Develop(h, std::vector<int16_t>(64 * 48, -32768), 2);
  sdp_set_depth(h, 12);
  sdp_set_contrast(h, 64000 << 9);
  sdp_set_brightness(h, 255);
  sdp_set_hue(h, 300 << 8);
  sdp_set_chroma(h, 0x20000);
  for (int bt : {2, 4, 6}) Develop(h, std::vector<int16_t>(64 * 48, 4095), bt);
}

TEST(KrdPipeline, ConversionsAndMeasurementsAllocateNothing) {
  Session s;
  const int32_t h = s.Open(9);
  SetFrame(h, 96, 64);
  const auto frame = Mosaic(96, 64, 3, [](int x, int y, int ch) { return 200 + x + y + ch * 30; });
  std::vector<uint8_t> out(96 * 64 * 6);
  std::vector<int16_t> y(96 * 64);
  krd_bitmapinfoheader bih{40, 96, 64, 1, 24, 0, 0, 0, 0, 0, 0};
  int32_t g[3];
  // Read only once the vectors exist and the handle is open: whatever allocates must stay above
  // this line.
  const long before = g_allocations.load();
  EXPECT_EQ(sdp_sd2dib(h, frame.data(), &bih, out.data()), 0);
  for (int bt : {3, 4, 5, 6}) {
    sdp_set_btype(h, bt);
    EXPECT_EQ(sdp_sd2rgb(h, frame.data(), out.data()), 0);
  }
  EXPECT_EQ(sdp_get_ydata(h, 96, 64, y.data()), 0);
  EXPECT_EQ(sdp_get_frame_wb(h, frame.data(), g), 0);
  EXPECT_EQ(sdp_get_frame_wb2(h, frame.data(), g), 0);
  EXPECT_EQ(sdp_get_area_wb(h, frame.data(), 10, 10, 20, 20, g), 0);
  EXPECT_EQ(g_allocations.load() - before, 0);
}

// The detail stage works on exact integer sums; it must give what the
// floating-point rule gives for every kernel kind and level.
TEST(KrdStages, HorizontalDetailEqualsTheFloatingPointRule) {
  uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int32_t kind : {0, 1, 2, 3})
    for (int32_t level : {0, 128, 256, 384, 512})
      for (int i = 0; i < 2000; ++i) {
        int16_t row[11];
        for (int16_t& v : row) v = int16_t(next() % 2400) - (i % 3 == 0 ? 1200 : 0);
        krd::PlaneView Y{row, 11, 11, 1};
        double sum = 0;
        for (int t = -5; t <= 5; ++t) sum += krd::HorizontalTap(kind, t) * row[5 + t];
        const double h = krd::Coring(double(level) * sum / 128.0, 4.0);
        ASSERT_EQ(krd::HorizontalDetail(Y, level, kind, 4, 0, 5), int16_t(std::trunc(h)))
            << kind << " " << level << " " << i;
        int32_t taps64[11];
        for (int t = -5; t <= 5; ++t) taps64[t + 5] = krd::HorizontalTap64(kind, t);
        ASSERT_EQ(krd::HorizontalDetailAt32(row + 5, taps64, level, 4), int16_t(std::trunc(h)));
      }
}

TEST(KrdStages, InterpolationRulesAndTheirFallbacks) {
  // Primary: dark or flat neighbourhoods give the plain mean of the two sides.
  struct Case { int64_t c, g1, g2, p1, p2; int16_t want; };
  // The last case by hand, with 128 taken off each value: the sides give 72 * 172 / 122 and 372 *
  // 172 / 272, each weighted by the other side's green difference, 100 and 50. In integers (10150
  // + 11761) / 150 = 146, so the result is 274.
  const Case primary[] = {
      {300, 140, 400, 200, 500, (200 + 500) >> 1},   // left green dark (140 - 128 < 16)
      {300, 296, 302, 200, 500, (200 + 500) >> 1},   // flat: |c-g1| + |c-g2| < 16
      {300, 250, 400, 200, 500,                       // the ratio rule proper
       int16_t(128 + (100 * 72 * 172 / 122 + 50 * 372 * 172 / 272) / 150)},
  };
  for (const auto& c : primary) EXPECT_EQ(krd::RatioInterpolate(c.c, c.g1, c.g2, c.p1, c.p2, 16, 16), c.want);

  // Complementary: the ratio rule needs both sums above 32 and q - 128 >= 32.
  int16_t p[5] = {0, 300, 0, 400, 0};
  int16_t q[5] = {0, 0, 0, 0, 0};
  krd::PlaneView P{p, 5, 5, 1}, Q{q, 5, 5, 1};
  auto rule = [&](int16_t left, int16_t mid, int16_t right) {
    q[0] = left;
    q[2] = mid;
    q[4] = right;
    return krd::ComplementaryRowValue(P, Q, 32, 32, 0, 2);
  };
  EXPECT_EQ(rule(200, 150, 200), (300 + 400) / 2);  // q - 128 = 22 < 32: mean
  EXPECT_EQ(rule(100, 180, 100), (300 + 400) / 2);  // e = f = 24: mean
  // Each side's sum is 200 + 200 - 256 = 144, so the ratio rule gives (172 + 272) / 144 * 72 =
  // 222, and 350 after adding 128.5 and truncating.
  const double e = 200 + 200 - 256.0;
  EXPECT_EQ(rule(200, 200, 200), int16_t((172 / e + 272 / e) * 72 + 128.5));
}

// The forms the host loops run in vector lanes give the rules' own values,
// over the whole 16-bit sample range and thresholds on both sides.
TEST(KrdStages, VectorFormsEqualTheRules) {
  uint64_t s = 0x2545F4914F6CDD1Dull;
  auto next = [&] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  const int32_t extremes[] = {-32768, -32767, -129, -128, -1, 0, 1, 127, 128, 129, 144, 1151, 4223, 32766, 32767};
  auto sample = [&](int wide) {
    switch (next() % 4) {
      case 0: return extremes[next() % (sizeof extremes / sizeof extremes[0])];
      case 1: return int32_t(int16_t(uint16_t(next())));
      default: return int32_t(next() % uint64_t(wide)) + 100;  // near the data's own range
    }
  };
  // 140000 exceeds the largest possible |c - g1| + |c - g2|, 2 * 65535 = 131070, so as td it
  // forces the flat fallback; a negative td cannot trigger it, since the sum is at least 0.
  const int32_t thresholds[] = {-70000, -1, 0, 1, 16, 64, 140000};
  for (int i = 0; i < 400000; ++i) {
    const int wide = i % 2 ? 1200 : 40;
    const int32_t c = sample(wide), g1 = sample(wide), g2 = sample(wide), p1 = sample(wide), p2 = sample(wide);
    const int32_t tg = thresholds[next() % 7], td = thresholds[next() % 7];
    ASSERT_EQ(krd::RatioInterpolateD(c, g1, g2, p1, p2, tg, td), krd::RatioInterpolate(c, g1, g2, p1, p2, tg, td))
        << c << " " << g1 << " " << g2 << " " << p1 << " " << p2 << " " << tg << " " << td;
  }

  // Vertical detail in 32 bits, at the ends of its range of level and coring.
  int16_t col[3 * 4];
  krd::PlaneView Y{col, 4, 4, 3};
  const int32_t levels[] = {-16383, -256, 0, 1, 256, 512, 16383};
  const int32_t corings[] = {-(1 << 20), -4, 0, 4, 4096, 1 << 20};
  for (int i = 0; i < 20000; ++i) {
    for (int16_t& v : col) v = int16_t(sample(i % 2 ? 1200 : 40));
    for (int32_t level : levels)
      for (int32_t coring : corings)
        ASSERT_EQ(krd::VerticalDetailAt32(col + 4 + 1, 4, level, coring), krd::VerticalDetail(Y, level, coring, 1, 1))
            << level << " " << coring << " " << col[1] << " " << col[5] << " " << col[9];
  }

  // Wide smoothing as column sums equals the 3 x 11 kernel written out
  // (half the centre row's weights above and below).
  const int32_t row[11] = {8, 0, -14, 0, 40, 60, 40, 0, -14, 0, 8};
  int16_t plane[3 * 11];
  for (int i = 0; i < 20000; ++i) {
    for (int16_t& v : plane) v = int16_t(sample(i % 2 ? 1200 : 40));
    int64_t direct = 0;
    for (int x = 0; x < 11; ++x) direct += row[x] * int64_t(plane[11 + x]) + row[x] / 2 * int64_t(plane[x] + plane[22 + x]);
    ASSERT_EQ(krd::WideSmoothAt(plane + 11 + 5, 11), krd::Sat16(direct >> 8)) << i;
  }
}
