/*
 * Exercises the C interface, mostly through a shared session helper, and looks into the library's
 * internals where a getter cannot show the stored value. The lifecycle tests follow the reference
 * count of the context and check that old tokens stay dead; the parameter tests set values, read
 * them back and try rejected ones. Expected codes and numbers are written out by hand, so a change
 * to the tables or limits shows up here. The context outlives a single call, so a test must not
 * leave it initialised.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "internal.hpp"
#include "krd_test_util.hpp"
#include "zen/base/byteorder.h"
#include "zen/base/trace.h"
#include "zen/dib/dib.h"

using krdtest::kDevices;
using krdtest::Session;

namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Takes the count through 1, 2, 1 and 0, then looks for the same path in the trace log.
TEST(KrdLifecycle, ReferenceCountedContextAndTrace) {
  namespace fs = std::filesystem;
  // The process id keeps test runs in parallel from sharing one log.
  const fs::path log = fs::temp_directory_path() / ("krd-trace-" + std::to_string(::getpid()) + ".log");
  fs::remove(log);
  ::setenv("ZENTARO_TRACE", log.c_str(), 1);
  zen::TraceReconfigure();

  const int32_t ctx = krd_init(2, kDevices, 0);
  ASSERT_GT(ctx, 0);
  EXPECT_EQ(krd_init(9, kDevices, 77), ctx);  // same context, count 2
  const int32_t h = sdp_open(ctx, 9);
  ASSERT_GT(h, 0);
  EXPECT_EQ(krd_term(ctx), 0);  // count 1: everything kept
  EXPECT_EQ(sdp_get_width(h), 640);
  EXPECT_EQ(krd_ref(5), -1);
  EXPECT_EQ(krd_term(ctx), 0);  // frees context and the open handle
  // The token is unchanged, but with the context gone the answer is about initialisation, while
  // the old handle counts as unregistered.
  EXPECT_EQ(krd_term(ctx), KRD_E_NOT_INIT);
  EXPECT_EQ(sdp_get_width(h), KRD_E_NOT_REGISTERED);
  EXPECT_EQ(sdp_open(ctx, 9), KRD_E_NOT_INIT);

  ::unsetenv("ZENTARO_TRACE");
  // Switches tracing away from this log before it is read, so that later tests do not write to it.
  zen::TraceReconfigure();
  const std::string text = ReadFile(log);
  EXPECT_NE(text.find("RefCount(krd_ref_init) = 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("RefCount(krd_ref_inc) = 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("RefCount(krd_ref_dec) = 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("RefCount(krd_ref_term) = 0\n"), std::string::npos) << text;
  fs::remove(log);

  // A new context gets a new token.
  const int32_t again = krd_init(1, kDevices, 0);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, ctx);
  EXPECT_EQ(krd_term(again), 0);
}

// Relies on no context being left over from an earlier test. Token 0 is refused as null even then,
// while token 1 reports the missing initialisation.
TEST(KrdLifecycle, BadInitArgumentsCreateNothing) {
  EXPECT_EQ(krd_init(0, kDevices, 0), KRD_E_NULL);
  EXPECT_EQ(krd_init(-1, kDevices, 0), KRD_E_NULL);
  EXPECT_EQ(krd_init(1, nullptr, 0), KRD_E_NULL);
  EXPECT_EQ(krd_term(1), KRD_E_NOT_INIT);
  EXPECT_EQ(krd_term(0), KRD_E_NULL);
  EXPECT_EQ(sdp_close(5), KRD_E_NOT_INIT);
}

// The session has a single slot, so the second open has to fail without harming the first.
TEST(KrdLifecycle, HandlesAndSlots) {
  Session s(1);
  ASSERT_GT(s.ctx, 0);
  // A refused key must not use up the only slot; the open of type 9 below proves that it did not.
  EXPECT_EQ(s.Open(11), KRD_E_BAD_KEY);
  EXPECT_EQ(sdp_open(0, 1), KRD_E_NULL);
  EXPECT_EQ(sdp_open(s.ctx + 1000, 1), KRD_E_NULL);
  const int32_t h = s.Open(9);
  ASSERT_GT(h, 0);
  EXPECT_EQ(s.Open(9), KRD_E_NO_SLOT);
  // The first handle still converts.
  sdp_set_fsize(h, 32, 32);
  // Setting the frame size leaves the old 640 by 480 rectangle in place, so it has to be shrunk as
  // well.
  sdp_set_brect(h, 0, 0, 32, 32);
  std::vector<int16_t> frame(32 * 32, 300);
  int32_t r = -1;
  krdtest::Dib(h, frame, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(sdp_close(h), 0);
  EXPECT_EQ(sdp_close(h), KRD_E_NOT_REGISTERED);
  EXPECT_EQ(sdp_get_width(h), KRD_E_NOT_REGISTERED);
  EXPECT_EQ(sdp_get_width(0), KRD_E_NULL);
  const int32_t h2 = s.Open(1);
  EXPECT_GT(h2, h);  // tokens are never reused
}

// Sizes, colour kinds and mosaic codes are repeated here rather than read from CameraTypes(), so
// an accidental edit of that table fails the test.
TEST(KrdLifecycle, OpenStartsFromTheCameraType) {
  Session s;
  struct Case { int32_t key, w, h, colour, ptn; };
  const Case cases[] = {{1, 1280, 1024, 1, 3}, {2, 512, 512, 1, 3},  {4, 512, 240, 2, 1},   {3, 572, 217, 2, 2},
                        {5, 1280, 1024, 1, 3}, {6, 1600, 1200, 1, 3}, {7, 1280, 1024, 1, 3}, {8, 640, 480, 1, 2},
                        {9, 640, 480, 1, 3},   {10, 360, 412, 1, 3}};
  for (const auto& c : cases) {
    const int32_t h = s.Open(c.key);
    ASSERT_GT(h, 0) << c.key;
    EXPECT_EQ(sdp_get_width(h), c.w);
    EXPECT_EQ(sdp_get_height(h), c.h);
    EXPECT_EQ(sdp_get_depth(h), 10);
    EXPECT_EQ(sdp_get_btype(h), 2);
    EXPECT_EQ(sdp_get_brect_x(h), 0);
    EXPECT_EQ(sdp_get_brect_y(h), 0);
    EXPECT_EQ(sdp_get_brect_w(h), c.w);
    EXPECT_EQ(sdp_get_brect_h(h), c.h);
    EXPECT_EQ(sdp_get_colorf(h), c.colour);
    EXPECT_EQ(sdp_get_filter_ptn(h), c.ptn);
    EXPECT_EQ(sdp_get_gamma(h), 2);
    EXPECT_EQ(sdp_get_knee(h), 1);
    EXPECT_EQ(sdp_get_enh(h), 4);
    EXPECT_EQ(sdp_get_gain(h), 0);
    EXPECT_EQ(sdp_get_lut(h), 4);
    // The stored chroma of 128 is reported in 16.16: 128 << 9 = 0x10000.
    EXPECT_EQ(sdp_get_chroma(h), 0x10000);
    EXPECT_EQ(sdp_get_contrast(h), 0x10000);
    EXPECT_EQ(sdp_close(h), 0);
  }
}

TEST(KrdWorkBuffer, BothLayoutsOfEveryTypeFit) {
  const std::size_t size = krd::WorkBufferSize();
  EXPECT_GE(size, 35383008u);
  for (const auto& t : krd::CameraTypes()) {
    EXPECT_LE(krd::ConversionLayoutBytes(t), size) << t.key;
    EXPECT_LE(krd::MeasurementLayoutBytes(t), size) << t.key;
  }
}

// A refused value must leave the old one in place, which is why getters follow some of the failing
// setters.
TEST(KrdParams, RangesAndFixedPoint) {
  Session s;
  const int32_t h = s.Open(1);
  EXPECT_EQ(sdp_set_chroma(h, 0x20000), 0);
  EXPECT_EQ(sdp_get_chroma(h), 0x20000);
  // The limit is 256 in 1/128 units: 0x20000 >> 9 is 256 and passes, 0x20200 >> 9 is 257 and
  // fails.
  EXPECT_EQ(sdp_set_chroma(h, 0x20200), KRD_E_RANGE);
  EXPECT_EQ(sdp_set_chroma(h, -1 << 9), KRD_E_RANGE);
  EXPECT_EQ(sdp_get_chroma(h), 0x20000);

  const int32_t g[3] = {0x10123, 0x20000, 0x8000};
  EXPECT_EQ(sdp_set_rgbgain(h, g), 0);
  int32_t back[3];
  EXPECT_EQ(sdp_get_rgbgain(h, back), 0);
  // The low nine bits are lost: 0x10123 >> 9 is 128, which reads back as 0x10000.
  EXPECT_EQ(back[0], 0x10000);
  EXPECT_EQ(back[1], 0x20000);
  EXPECT_EQ(back[2], 0x8000);
  EXPECT_EQ(sdp_get_rgbgain(h, nullptr), KRD_E_NULL);

  EXPECT_EQ(sdp_set_hue(h, -461 * 256), 0);
  EXPECT_EQ(sdp_get_hue(h), -461 * 256);
  // The hue limits are not symmetric: -461 * 256 is accepted, but 461 * 256 is not, and the value
  // one below it is.
  EXPECT_EQ(sdp_set_hue(h, -462 * 256), KRD_E_RANGE);
  EXPECT_EQ(sdp_set_hue(h, 461 * 256), KRD_E_RANGE);
  EXPECT_EQ(sdp_set_hue(h, 460 * 256 + 255), 0);

  EXPECT_EQ(sdp_set_contrast(h, 64000 << 9), 0);
  EXPECT_EQ(sdp_set_contrast(h, 64001 << 9), KRD_E_RANGE);
  EXPECT_EQ(sdp_set_brightness(h, -255), 0);
  EXPECT_EQ(sdp_set_brightness(h, 256), KRD_E_RANGE);
  EXPECT_EQ(sdp_get_brightness(h), -255);

  // On success this setter returns the depth and not 0. It also resets the custom upper bound to
  // 4000 or 1096, the same tops MakeOutputLimits uses when lut is neither 7 nor 9.
  EXPECT_EQ(sdp_set_depth(h, 12), 12);
  EXPECT_EQ(sdp_get_custom_dmax(h), 4000);
  EXPECT_EQ(sdp_set_depth(h, 8), KRD_E_NULL);
  EXPECT_EQ(sdp_get_depth(h), 12);
  EXPECT_EQ(sdp_set_depth(h, 10), 10);
  EXPECT_EQ(sdp_get_custom_dmax(h), 1096);
  for (int32_t key : {3, 4, 10}) {  // 1024-entry tables only
    const int32_t k = s.Open(key);
    EXPECT_EQ(sdp_set_depth(k, 12), KRD_E_NULL) << key;
    EXPECT_EQ(sdp_get_depth(k), 10);
    sdp_close(k);
  }

  EXPECT_EQ(sdp_set_fsize(h, 1281, 10), KRD_E_RANGE);
  EXPECT_EQ(sdp_set_fsize(h, -1, 10), KRD_E_RANGE);
  EXPECT_EQ(sdp_set_brect(h, 1, 0, 1280, 1024), KRD_E_RANGE);
  EXPECT_EQ(sdp_set_brect(h, 10, 20, 100, 50), 0);
  EXPECT_EQ(sdp_set_fsize(h, 64, 32), 0);  // the rectangle stays, stale
  EXPECT_EQ(sdp_get_brect_w(h), 100);
  EXPECT_EQ(sdp_set_fsize(h, 0, 0), 0);
}

// Each row pairs a setter and a getter with one valid and one invalid code. The rows share a
// handle, so later ones run on what earlier ones stored.
TEST(KrdParams, CodesTable) {
  Session s;
  const int32_t h = s.Open(9);
  struct Case {
    const char* name;
    int32_t (*set)(sdp_handle_id, int32_t);
    int32_t (*get)(sdp_handle_id);
    int32_t good, bad;
  };
  const Case cases[] = {
      {"enh", sdp_set_enh, sdp_get_enh, 2, 3},          {"gain", sdp_set_gain, sdp_get_gain, 12, 3},
      {"colorf", sdp_set_colorf, sdp_get_colorf, 3, 4}, {"gamma", sdp_set_gamma, sdp_get_gamma, 4, 1},
      {"knee", sdp_set_knee, sdp_get_knee, 0, 2},       {"btype", sdp_set_btype, sdp_get_btype, 6, 1},
      {"filter", sdp_set_filter_ptn, sdp_get_filter_ptn, 4, 5}, {"lpf", sdp_set_lpf, sdp_get_lpf, 0, 2},
      {"rgbmatrix", sdp_set_rgbmatrix, sdp_get_rgbmatrix, 0, 2}, {"dres", sdp_set_dres, sdp_get_dres, 6, 1},
      {"lut", sdp_set_lut, sdp_get_lut, 9, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.set(h, c.good), 0) << c.name;
    EXPECT_EQ(c.get(h), c.good) << c.name;
    EXPECT_EQ(c.set(h, c.bad), KRD_E_CODE) << c.name;
    EXPECT_EQ(c.get(h), c.good) << c.name;
    EXPECT_EQ(c.set(0, c.good), KRD_E_NULL) << c.name;
  }
  // colorf 3 switched the matrix off; 2 switches it on.
  EXPECT_EQ(sdp_set_rgbmatrix(h, 1), 0);
  EXPECT_EQ(sdp_set_colorf(h, 3), 0);
  EXPECT_EQ(sdp_get_rgbmatrix(h), 0);
  EXPECT_EQ(sdp_set_colorf(h, 2), 0);
  EXPECT_EQ(sdp_get_rgbmatrix(h), 1);

  const int32_t zero[9] = {};
  const int32_t m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  int32_t mb[9];
  EXPECT_EQ(sdp_set_rgbmatdat(h, zero), KRD_E_CODE);
  EXPECT_EQ(sdp_set_rgbmatdat(h, m), 0);
  EXPECT_EQ(sdp_get_rgbmatdat(h, mb), 0);
  EXPECT_EQ(0, std::memcmp(m, mb, sizeof m));

  const uint8_t lim[6] = {1, 2, 3, 4, 5, 6}, badLim[6] = {1, 2, 0, 4, 5, 6};
  uint8_t lb[6];
  EXPECT_EQ(sdp_get_awblimit(h, lb), 0);
  EXPECT_EQ(lb[0], 144);  // set B
  // A single zero among the six limits refuses the whole set.
  EXPECT_EQ(sdp_set_awblimit(h, badLim), KRD_E_CODE);
  EXPECT_EQ(sdp_set_awblimit(h, lim), 0);
  EXPECT_EQ(sdp_get_awblimit(h, lb), 0);
  EXPECT_EQ(0, std::memcmp(lim, lb, 6));

  // Custom bounds and gamma are stored as given, even when negative or far above the sample range;
  // MakeToneSpec separates equal bounds later.
  EXPECT_EQ(sdp_set_custom_lut(h, -5, 99999, -3), 0);
  EXPECT_EQ(sdp_get_custom_dmin(h), -5);
  EXPECT_EQ(sdp_get_custom_dmax(h), 99999);
  EXPECT_EQ(sdp_get_custom_gamma(h), -3);
}

// The same code means different strengths: 6 is 384 on a complementary sensor and 512 on a primary
// one. After the switch to colour 1 the stored 384 matches no code, so the getter fails until the
// setter runs again.
TEST(KrdParams, EnhancementDependsOnColourKind) {
  Session s;
  const int32_t h = s.Open(4);  // complementary
  EXPECT_EQ(sdp_set_enh(h, 6), 0);
  EXPECT_EQ(krd::FindHandle(h)->block.hEnh, 384);
  EXPECT_EQ(sdp_get_enh(h), 6);
  EXPECT_EQ(sdp_set_colorf(h, 1), 0);
  EXPECT_EQ(sdp_get_enh(h), KRD_E_CODE);
  EXPECT_EQ(sdp_set_enh(h, 6), 0);
  EXPECT_EQ(krd::FindHandle(h)->block.hEnh, 512);
  EXPECT_EQ(sdp_get_enh(h), 6);
}

// These conversions run without a session and with handle 0, since they depend on their arguments
// alone.
TEST(KrdParams, GainRatioConversions) {
  int32_t out[3];
  const int32_t unit[3] = {0x10000, 12345, 0x10000};
  EXPECT_EQ(sdp_rb2rgbgain(0, unit, out), 0);
  // Unit ratios come out one step below 0x10000, so the exact integer is expected. The middle
  // input, 12345, leaves no trace in the result.
  EXPECT_EQ(out[0], 0x0000FFFF);
  EXPECT_EQ(out[1], 0x0000FFFF);
  EXPECT_EQ(out[2], 0x0000FFFF);
  const int32_t zeroR[3] = {0, 1, 0x20000};
  EXPECT_EQ(sdp_rb2rgbgain(0, zeroR, out), 0);
  EXPECT_EQ(out[0], 0x10000);
  EXPECT_EQ(out[1], 0x10000);
  EXPECT_EQ(out[2], 0x10000);
  // 0.5 and 2.0: g = 0.598 + 0.587 + 0.057 = 1.242.
  const int32_t ratios[3] = {0x8000, 0, 0x20000};
  EXPECT_EQ(sdp_rb2rgbgain(0, ratios, out), 0);
  // Truncated to 16.16 this gives green 81395, red 40697 and blue 162791.
  const double g = 0.299 / 0.5 + 0.587 + 0.114 / 2.0;
  EXPECT_EQ(out[1], int32_t(g * 65536));
  EXPECT_EQ(out[0], int32_t(0.5 * g * 65536));
  EXPECT_EQ(out[2], int32_t(2.0 * g * 65536));
  EXPECT_EQ(sdp_rb2rgbgain(0, nullptr, out), KRD_E_NULL);

  const int32_t gains[3] = {0x20000, 0x10000, 0x8000};
  int32_t r[3] = {7, 7, 7};
  EXPECT_EQ(sdp_rgb2rbgain(0, gains, r), 0);
  EXPECT_EQ(r[0], 0x20000);
  EXPECT_EQ(r[1], 7);  // never written
  EXPECT_EQ(r[2], 0x8000);
  const int32_t zeroG[3] = {5, 0, 5};
  EXPECT_EQ(sdp_rgb2rbgain(0, zeroG, r), 0);
  EXPECT_EQ(r[0], 0x10000);
  EXPECT_EQ(r[2], 0x10000);
  EXPECT_EQ(sdp_rgb2rbgain(0, gains, nullptr), KRD_E_NULL);
  // Huge ratios saturate instead of wrapping.
  const int32_t huge[3] = {0x7FFF0000, 0, 1};
  // The last ratio is 1/65536, so g is about 7472, and red at 32767 times that is far beyond
  // 16.16.
  EXPECT_EQ(sdp_rb2rgbgain(0, huge, out), 0);
  EXPECT_EQ(out[0], INT32_MAX);
}

// The source entries start at byte 20 and the library's copy at byte 16, so a plain byte copy that
// ignores the offset would fail.
TEST(KrdParams, DefectTableCopyAndGrowth) {
  Session s;
  const int32_t h = s.Open(1);
  EXPECT_EQ(sdp_set_defect(h, nullptr), KRD_E_CODE);
  auto table = [](int count, uint16_t offset) {
    std::vector<uint8_t> t(offset + 4 * count, 0);
    zen::store_le16(&t[0], 0x1111);
    zen::store_le16(&t[KRD_DEFECT_ROOM], uint16_t(4 * count));
    zen::store_le16(&t[KRD_DEFECT_COUNT], uint16_t(count));
    zen::store_le16(&t[KRD_DEFECT_REF_WIDTH], 1280);
    zen::store_le16(&t[KRD_DEFECT_REF_HEIGHT], 1024);
    zen::store_le16(&t[KRD_DEFECT_OFFSET], offset);
    for (int i = 0; i < count; ++i) {
      zen::store_le16(&t[offset + 4 * i], uint16_t(i));
      // The second value drops below zero after entry 1000 and wraps to 16 bits: entry 1499 holds
      // 1000 - 1499 + 65536 = 65037.
      zen::store_le16(&t[offset + 4 * i + 2], uint16_t(1000 - i));
    }
    return t;
  };
  const auto* own = static_cast<const uint8_t*>(sdp_get_defect(h));
  ASSERT_TRUE(own);
  EXPECT_EQ(zen::load_le16(own + KRD_DEFECT_ROOM), 4096);
  EXPECT_EQ(zen::load_le16(own + KRD_DEFECT_COUNT), 0);
  EXPECT_EQ(sdp_set_defect(h, table(0, 20).data()), KRD_E_CODE);

  const auto big = table(1500, 20);
  EXPECT_EQ(sdp_set_defect(h, big.data()), 0);
  // The entries need 4 * 1500 = 6000 bytes, more than the initial 4096, so the table grows and its
  // pointer has to be fetched again.
  own = static_cast<const uint8_t*>(sdp_get_defect(h));
  EXPECT_EQ(zen::load_le16(own + KRD_DEFECT_ROOM), 6000);
  EXPECT_EQ(zen::load_le16(own + KRD_DEFECT_COUNT), 1500);
  EXPECT_EQ(zen::load_le16(own + KRD_DEFECT_OFFSET), 16);
  EXPECT_EQ(zen::load_le16(own + 0), 0x1111);
  EXPECT_EQ(zen::load_le16(own + 16 + 4 * 1499), 1499);
  EXPECT_EQ(zen::load_le16(own + 16 + 4 * 1499 + 2), 1000 - 1499 + 65536);

  const auto small = table(10, 20);
  EXPECT_EQ(sdp_set_defect(h, small.data()), 0);
  EXPECT_EQ(sdp_get_defect(h), own);  // reused
  EXPECT_EQ(zen::load_le16(own + KRD_DEFECT_ROOM), 6000);
  EXPECT_EQ(zen::load_le16(own + KRD_DEFECT_COUNT), 10);
  EXPECT_EQ(sdp_get_defect(0), nullptr);
  EXPECT_EQ(sdp_get_defect(h + 999), nullptr);
}

TEST(KrdParams, DspBlockOnComplementarySensor) {
  Session s;
  const int32_t h = s.Open(4);
  krd::Handle& hd = *krd::FindHandle(h);
  EXPECT_EQ(hd.block.compOffset[0], -8);
  EXPECT_EQ(sdp_set_gain(h, 6), 0);  // no DSP block yet: offsets become 0
  EXPECT_EQ(hd.block.compOffset[0], 0);
  EXPECT_EQ(hd.block.compOffset[1], 0);
  EXPECT_EQ(hd.block.compOffset[2], 0);

  uint8_t dsp[512] = {};
  // Coefficient at byte 16 + 4j of each row, value = 512 * (100 * row + j + 1).
  for (int row = 0; row < 3; ++row)
    for (int j = 0; j < 4; ++j) zen::store_le32(&dsp[16 + 16 * row + 4 * j], uint32_t(512 * (100 * row + j + 1)));
  zen::store_le32(&dsp[16], uint32_t(-1023));  // truncates toward zero: -1
  // Three sets of offsets, one of which is picked by the gain code. The values leave a remainder
  // when divided by 4, so -87 gives -21 only if the division truncates toward zero.
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) zen::store_le16(&dsp[82 + 16 * i + 2 * c], uint16_t(int16_t(-(10 * i + c + 1) * 4 - 3)));
  zen::store_le16(&dsp[64], 7);  // bad gain code
  // The bad gain code is reported after the matrix has been taken, so this failing call still
  // changes the handle.
  EXPECT_EQ(sdp_set_dsp_param(h, dsp), KRD_E_CODE);
  // Matrix taken: DSP order (1,0), (1,1), (0,0), (0,1) -> columns 2, 3, 0, 1.
  EXPECT_EQ(hd.block.compMatrix[0], 3);
  EXPECT_EQ(hd.block.compMatrix[1], 4);
  EXPECT_EQ(hd.block.compMatrix[2], -1);
  EXPECT_EQ(hd.block.compMatrix[3], 2);
  EXPECT_EQ(hd.block.compMatrix[4], 103);
  EXPECT_EQ(hd.block.compMatrix[6], 101);
  EXPECT_EQ(hd.block.compMatrix[8], 203);
  EXPECT_EQ(hd.block.compMatrix[11], 202);
  EXPECT_EQ(hd.block.compOffset[0], 0);  // offsets unchanged
  zen::store_le16(&dsp[64], 12);
  EXPECT_EQ(sdp_set_dsp_param(h, dsp), 0);
  EXPECT_EQ(hd.block.compOffset[0], -(21 * 4 + 3) / 4);
  EXPECT_EQ(hd.block.compOffset[2], -(23 * 4 + 3) / 4);
  // Gain code 0 switches from the third set to the first without a new block: -11 / 4 = -2.
  EXPECT_EQ(sdp_set_gain(h, 0), 0);
  EXPECT_EQ(hd.block.compOffset[1], -(2 * 4 + 3) / 4);
  uint8_t back[512];
  EXPECT_EQ(sdp_get_dsp_param(h, back), 0);
  // The block comes back byte for byte, with gain code 12 still at byte 64 although the gain has
  // since been set to 0.
  EXPECT_EQ(0, std::memcmp(back, dsp, 512));

  // A primary sensor keeps the block but derives nothing from it.
  const int32_t p = s.Open(1);
  EXPECT_EQ(sdp_set_dsp_param(p, dsp), 0);
  // The default matrix starts with 0; one derived from this block would start with 3.
  EXPECT_EQ(krd::FindHandle(p)->block.compMatrix[0], 0);
}

// Reads the same header in two ways, at fixed byte positions and as a copy over the struct. They
// agree only if the struct has no unexpected padding.
TEST(KrdHeader, BitmapInfoHeaderMatchesPlatformDib) {
  zen::DibImage img(7, 5);
  krd_bitmapinfoheader bih;
  const auto b = img.packed();
  // Field by field from the bytes the DIB layer wrote.
  bih.biSize = zen::load_le32(&b[0]);
  bih.biWidth = int32_t(zen::load_le32(&b[4]));
  bih.biHeight = int32_t(zen::load_le32(&b[8]));
  bih.biPlanes = zen::load_le16(&b[12]);
  bih.biBitCount = zen::load_le16(&b[14]);
  bih.biCompression = zen::load_le32(&b[16]);
  EXPECT_EQ(offsetof(krd_bitmapinfoheader, biWidth), 4u);
  EXPECT_EQ(offsetof(krd_bitmapinfoheader, biPlanes), 12u);
  EXPECT_EQ(offsetof(krd_bitmapinfoheader, biCompression), 16u);
  EXPECT_EQ(offsetof(krd_bitmapinfoheader, biClrImportant), 36u);
  // And the same bytes seen through the struct layout.
  krd_bitmapinfoheader viaLayout;
  std::memcpy(&viaLayout, b.data(), sizeof viaLayout);
  EXPECT_EQ(viaLayout.biSize, bih.biSize);
  EXPECT_EQ(viaLayout.biWidth, 7);
  EXPECT_EQ(viaLayout.biHeight, 5);
  EXPECT_EQ(viaLayout.biPlanes, 1);
  EXPECT_EQ(viaLayout.biBitCount, 24);
  EXPECT_EQ(viaLayout.biCompression, 0u);
}
