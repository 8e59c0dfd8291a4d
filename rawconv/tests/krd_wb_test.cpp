/*
 * Measures white balance through the public sdp calls and checks the returned gains, which are
 * 16.16 fixed point in R, G, B order. Each test opens its own Session and a handle with key 9,
 * then passes in either a constant frame or one mosaicked to the handle's filter pattern. One test
 * also feeds the measured gains back into the handle and develops flat patches, and another looks
 * behind the public interface at the context's work buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "internal.hpp"
#include "krd_test_util.hpp"

using krdtest::Mosaic;
using krdtest::Session;

namespace {

double G(int32_t v) { return v / 65536.0; }

}  // namespace

TEST(KrdWhiteBalance, MonochromeGivesUnityWithoutTouchingTheWorkBuffer) {
  Session s;
  const int32_t h = s.Open(9);
  sdp_set_colorf(h, 3);
  uint8_t* work = krd::Lib().context->work.get();
  // Marks the first 1 MiB of the work buffer, so that a write of any other value by the three
  // measuring calls shows up in the final loop.
  std::memset(work, 0x5A, 1 << 20);
  std::vector<int16_t> frame(640 * 480, 500);
  int32_t g[3] = {};
  EXPECT_EQ(sdp_get_frame_wb(h, frame.data(), g), 0);
  EXPECT_EQ(g[0], 0x10000);
  EXPECT_EQ(g[1], 0x10000);
  EXPECT_EQ(g[2], 0x10000);
  // Cleared so that the unity left by the previous call cannot satisfy the next check.
  g[0] = 0;
  EXPECT_EQ(sdp_get_frame_wb2(h, frame.data(), g), 0);
  EXPECT_EQ(g[0], 0x10000);
  g[0] = 0;
  EXPECT_EQ(sdp_get_area_wb(h, frame.data(), 0, 0, 10, 10, g), 0);
  EXPECT_EQ(g[0], 0x10000);
  for (int i = 0; i < (1 << 20); ++i) ASSERT_EQ(work[i], 0x5A) << i;
}

TEST(KrdWhiteBalance, FallbacksAndRectangleChecks) {
  Session s;
  const int32_t h = s.Open(9);
  std::vector<int16_t> dark(640 * 480, 20);  // no mid-tones at all
  int32_t g[3];
  EXPECT_EQ(sdp_get_frame_wb(h, dark.data(), g), 0);
  EXPECT_EQ(g[0], 0x10000);
  EXPECT_EQ(g[1], 0x10000);
  EXPECT_EQ(g[2], 0x10000);
  EXPECT_EQ(sdp_get_frame_wb2(h, dark.data(), g), 0);
  // The fallback here is not unity: 255 << 9 is 130560, about 1.99, 128 << 9 is exactly 1.0 and
  // 141 << 9 is about 1.10.
  EXPECT_EQ(g[0], 255 << 9);
  EXPECT_EQ(g[1], 128 << 9);
  EXPECT_EQ(g[2], 141 << 9);
  // A zero width counts as success with unity gains, whereas the rectangles below, which leave the
  // frame by one pixel, are range errors.
  EXPECT_EQ(sdp_get_area_wb(h, dark.data(), 5, 5, 0, 10, g), 0);
  EXPECT_EQ(g[0], 0x10000);
  EXPECT_EQ(g[2], 0x10000);
  EXPECT_EQ(sdp_get_area_wb(h, dark.data(), 1, 0, 640, 480, g), KRD_E_RANGE);
  EXPECT_EQ(sdp_get_area_wb(h, dark.data(), 0, 0, 640, 481, g), KRD_E_RANGE);
  EXPECT_EQ(sdp_get_area_wb(h, dark.data(), -1, 0, 5, 5, g), KRD_E_RANGE);
  EXPECT_EQ(sdp_get_frame_wb(h, nullptr, g), KRD_E_NULL);
  EXPECT_EQ(sdp_get_frame_wb(h, dark.data(), nullptr), KRD_E_NULL);
  sdp_set_fsize(h, 8, 8);
  EXPECT_EQ(sdp_get_frame_wb(h, dark.data(), g), KRD_E_RANGE);
}

TEST(KrdWhiteBalance, CastIsMeasuredAndCorrected) {
  Session s;
  const int32_t h = s.Open(9);
  const int32_t ptn = sdp_get_filter_ptn(h);
  const double cast[3] = {1.3, 1.0, 0.8};
  // The grey level runs from 150 to 700 across the frame, so red sites span about 195 to 910 and
  // blue sites 120 to 560.
  const auto gradient = Mosaic(640, 480, ptn, [&](int x, int, int ch) { return int(cast[ch] * (150 + x * 550 / 639)); });
  int32_t g[3];
  ASSERT_EQ(sdp_get_frame_wb(h, gradient.data(), g), 0);
  EXPECT_NEAR(G(g[0]), 1 / 1.3, 0.03 / 1.3);
  EXPECT_NEAR(G(g[1]), 1.0, 0.03);
  EXPECT_NEAR(G(g[2]), 1 / 0.8, 0.03 / 0.8);

  ASSERT_EQ(sdp_set_rgbgain(h, g), 0);
  ASSERT_EQ(sdp_set_fsize(h, 96, 80), 0);
  ASSERT_EQ(sdp_set_brect(h, 0, 0, 96, 80), 0);
  ASSERT_EQ(sdp_set_btype(h, 5), 0);
  for (int level : {200, 450, 650}) {
    const auto patch = Mosaic(96, 80, ptn, [&](int, int, int ch) { return int(cast[ch] * level); });
    std::vector<uint8_t> out(96 * 80 * 3);
    ASSERT_EQ(sdp_sd2rgb(h, patch.data(), out.data()), 0);
    // Leaves out a 9-pixel border, so only pixels well inside the patch are compared.
    for (int y = 9; y < 80 - 9; ++y)
      for (int x = 9; x < 96 - 9; ++x) {
        const uint8_t* p = &out[(y * 96 + x) * 3];
        ASSERT_LE(std::abs(p[0] - p[1]), 2) << level << " at " << x << "," << y;
        ASSERT_LE(std::abs(p[2] - p[1]), 2) << level << " at " << x << "," << y;
      }
  }
}

// A histogram bin holding more than 65535 pixels must still count them all:
// here the grey band alone is 60 % of the mid-tones, so the percentile stops
// in its bin and the red-cast band below is left out. Wrapping 16-bit
// counters would see the grey band as small and include the cast band.
TEST(KrdWhiteBalance, LargeBinKeepsThePercentileRight) {
  Session s;
  const int32_t h = s.Open(9);
  const int32_t ptn = sdp_get_filter_ptn(h);
  const auto frame = Mosaic(640, 480, ptn, [](int, int y, int ch) {
    if (y < 163) return 500;                 // grey band, about 80,000 inner pixels
    if (y < 215) return ch == 0 ? 450 : 300;  // red cast, about 30,000
    return 1000;                             // above the upper level
  });
  int32_t g[3];
  ASSERT_EQ(sdp_get_frame_wb(h, frame.data(), g), 0);
  // Red is 1.5 times green in the cast band, so letting that band in would pull the red gain below
  // 1.0.
  EXPECT_NEAR(G(g[0]), 1.0, 0.02);
  EXPECT_NEAR(G(g[1]), 1.0, 0.02);
  EXPECT_NEAR(G(g[2]), 1.0, 0.02);
}

TEST(KrdWhiteBalance, SearchStaysWithinLimits) {
  Session s;
  const int32_t h = s.Open(9);
  const int32_t ptn = sdp_get_filter_ptn(h);
  const auto frame = Mosaic(640, 480, ptn, [](int x, int, int ch) { return (ch == 2 ? 2 : 1) * (200 + x / 4); });
  int32_t g[3];
  ASSERT_EQ(sdp_get_frame_wb2(h, frame.data(), g), 0);
  uint8_t lim[6];
  sdp_get_awblimit(h, lim);
  // Shifting by 9 brings a gain to the scale of the limit bytes, where 128 stands for 1.0.
  const int32_t u = g[0] >> 9, t = g[2] >> 9;
  EXPECT_EQ(g[1], 128 << 9);
  EXPECT_GE(u, lim[0]);
  EXPECT_LE(u, lim[1]);
  EXPECT_GE(t, lim[2]);
  EXPECT_LE(t, lim[3]);
  EXPECT_EQ(t, lim[2]);  // the blue-heavy frame drives the B gain to its lower bound
}
