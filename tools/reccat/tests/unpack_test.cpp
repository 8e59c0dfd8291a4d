/*
 * Checks UnpackSamples against samples worked out by hand for five frame layouts, and for the
 * grouped 10-bit layout also against a packer that inverts it. Each call gets the bytes, their
 * size and the number of samples wanted, and fills a vector that the tests reuse from call to
 * call. Data one byte too short must make it return false.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Unpack.h"

namespace {

// Packs samples into standard 10-bit groups (the inverse of the unpack).
std::vector<uint8_t> Pack10(const std::vector<uint16_t>& s) {
  std::vector<uint8_t> out((s.size() + 31) / 32 * 40, 0);
  for (std::size_t g = 0; g * 32 < s.size(); ++g) {
    uint8_t* b = &out[40 * g];
    // Reads zero past the last sample, so a partly filled group is padded.
    auto px = [&](std::size_t i) -> unsigned { return g * 32 + i < s.size() ? s[g * 32 + i] : 0; };
    for (int k = 0; k < 8; ++k) {
      const uint64_t run = uint64_t(px(k)) << 30 | uint64_t(px(8 + k)) << 20 |
                           uint64_t(px(16 + k)) << 10 | px(24 + k);
      for (int j = 0; j < 5; ++j) b[8 * j + k] = uint8_t(run >> (32 - 8 * j));
    }
  }
  return out;
}

TEST(Unpack, StandardGroups) {
  std::vector<uint8_t> f(80, 0);
  f[0] = 0xFF;
  std::vector<uint16_t> s;
  ASSERT_TRUE(UnpackSamples(FrameLayout::Groups10, f.data(), f.size(), 64, s));
  // Byte 0 holds the upper 8 bits of sample 0, so 0xFF gives 255 * 4 = 1020.
  EXPECT_EQ(s[0], 1020);
  for (std::size_t i = 1; i < 64; ++i) ASSERT_EQ(s[i], 0) << i;
  f[0] = 0;
  // Sample 24 ends the first run: its top two bits are the low bits of byte 24, and the other
  // eight are byte 32.
  f[24] = 0x03;
  f[32] = 0xFF;
  ASSERT_TRUE(UnpackSamples(FrameLayout::Groups10, f.data(), f.size(), 64, s));
  EXPECT_EQ(s[24], 1023);

  std::vector<uint16_t> want(64 * 16);
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = uint16_t((i % 64 + 37 * (i / 64) + 303) % 1024);
  const auto packed = Pack10(want);
  ASSERT_TRUE(UnpackSamples(FrameLayout::Groups10, packed.data(), packed.size(), want.size(), s));
  EXPECT_EQ(s, want);
  EXPECT_FALSE(UnpackSamples(FrameLayout::Groups10, packed.data(), packed.size() - 1, want.size(), s));
}

TEST(Unpack, OtherLayouts) {
  const uint8_t bytes[] = {0x01, 0xFF, 0x80, 0x00, 0x12, 0x34};
  std::vector<uint16_t> s;
  ASSERT_TRUE(UnpackSamples(FrameLayout::Bytes4, bytes, 6, 3, s));
  EXPECT_EQ(s, (std::vector<uint16_t>{4, 1020, 512}));
  ASSERT_TRUE(UnpackSamples(FrameLayout::Le16, bytes, 6, 3, s));
  EXPECT_EQ(s, (std::vector<uint16_t>{0xFF01, 0x0080, 0x3412}));
  // 10-bit stream: samples 0x3FF, 0, 0x155, 0x2AA -> 11111111 11000000 00000101 01010110 10101010
  const uint8_t s10[] = {0xFF, 0xC0, 0x05, 0x56, 0xAA};
  ASSERT_TRUE(UnpackSamples(FrameLayout::Stream10, s10, 5, 4, s));
  EXPECT_EQ(s, (std::vector<uint16_t>{0x3FF, 0, 0x155, 0x2AA}));
  const uint8_t s12[] = {0xAB, 0xCD, 0xEF};
  ASSERT_TRUE(UnpackSamples(FrameLayout::Stream12, s12, 3, 2, s));
  EXPECT_EQ(s, (std::vector<uint16_t>{0xABC, 0xDEF}));
  // Two samples of 12 bits need 3 bytes.
  EXPECT_FALSE(UnpackSamples(FrameLayout::Stream12, s12, 2, 2, s));
  EXPECT_FALSE(UnpackSamples(FrameLayout::Le16, bytes, 5, 3, s));
}

}  // namespace
