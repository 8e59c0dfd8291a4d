#include "zen/base/extended.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using Bytes = std::array<uint8_t, 10>;

Bytes encode(double v) {
  Bytes b{};
  zen::EncodeExtended(v, b.data());
  return b;
}

// What the x87 itself stores for a double (x86-64 long double is the 80-bit
// format). volatile keeps the conversion at run time on the FPU.
Bytes hardwareEncode(double v) {
  volatile double in = v;
  volatile long double ld = in;
  long double copy = ld;
  Bytes b{};
  std::memcpy(b.data(), &copy, 10);
  return b;
}

double hardwareDecode(const Bytes& b) {
  long double ld = 0;
  std::memcpy(&ld, b.data(), 10);
  volatile long double in = ld;
  volatile double out = static_cast<double>(in);
  return out;
}

TEST(Extended, KnownEncodings) {
  struct Case {
    double value;
    Bytes bytes;
  };
  const Case cases[] = {
      {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xff, 0x3f}},
      {-2.5, {0, 0, 0, 0, 0, 0, 0, 0xa0, 0x00, 0xc0}},
      {0.1, {0x00, 0xd0, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xfb, 0x3f}},
      {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xff, 0x7f}},
      // Smallest subnormal 2^-1074: normalised, exponent 16383 - 1074.
      {std::numeric_limits<double>::denorm_min(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xcd, 0x3b}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.value), c.bytes) << c.value;
    EXPECT_EQ(std::bit_cast<uint64_t>(zen::DecodeExtended(c.bytes.data())),
              std::bit_cast<uint64_t>(c.value))
        << c.value;
  }
}

TEST(Extended, DecodeRoundsAndSaturatesAsTheFpu) {
  // 1 + 2^-53 exactly between 1 and the next double: ties to even gives 1.
  Bytes tie = encode(1.0);
  tie[1] = 0x04;  // mantissa bit 10 = 2^-53 relative to the integer bit
  EXPECT_EQ(zen::DecodeExtended(tie.data()), 1.0);
  tie[0] = 0x01;  // just above the tie rounds up
  EXPECT_EQ(zen::DecodeExtended(tie.data()), std::nextafter(1.0, 2.0));

  const Bytes huge = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xfe, 0x7f};  // 2^16383
  EXPECT_EQ(zen::DecodeExtended(huge.data()), std::numeric_limits<double>::infinity());
  const Bytes unnormal = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xff, 0x3f};  // integer bit clear
  EXPECT_TRUE(std::isnan(zen::DecodeExtended(unnormal.data())));
  const Bytes pseudoInf = {0, 0, 0, 0, 0, 0, 0, 0x00, 0xff, 0x7f};
  EXPECT_TRUE(std::isnan(zen::DecodeExtended(pseudoInf.data())));
  const Bytes tinyNeg = {1, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x80};
  const double z = zen::DecodeExtended(tinyNeg.data());
  EXPECT_EQ(z, 0.0);
  EXPECT_TRUE(std::signbit(z));
}

double randomDouble(std::mt19937_64& rng) {
  const uint64_t r = rng();
  switch (r % 16) {
    case 0: return std::bit_cast<double>(rng() & 0x800FFFFFFFFFFFFFull);  // subnormal or zero
    case 1: return (r & 32) ? 0.0 : -0.0;
    case 2: return (r & 32) ? std::numeric_limits<double>::infinity()
                            : -std::numeric_limits<double>::infinity();
    case 3: return std::bit_cast<double>(rng() | 0x7FF0000000000001ull);  // NaN, quiet or signalling
    default: return std::bit_cast<double>(rng());
  }
}

TEST(Extended, MillionDoublesEncodeAsTheFpu) {
  std::mt19937_64 rng(20261212);
  for (int i = 0; i < 1000000; ++i) {
    const double v = randomDouble(rng);
    const Bytes ours = encode(v);
    const Bytes fpu = hardwareEncode(v);
    ASSERT_EQ(ours, fpu) << std::hex << std::bit_cast<uint64_t>(v);
    if (!std::isnan(v)) {
      ASSERT_EQ(std::bit_cast<uint64_t>(zen::DecodeExtended(ours.data())), std::bit_cast<uint64_t>(v));
    }
  }
}

void expectDecodeAsFpu(const Bytes& b) {
  const double ours = zen::DecodeExtended(b.data());
  const double fpu = hardwareDecode(b);
  if (std::isnan(fpu)) {
    ASSERT_TRUE(std::isnan(ours));
  } else {
    uint64_t m;
    std::memcpy(&m, b.data(), 8);
    ASSERT_EQ(std::bit_cast<uint64_t>(ours), std::bit_cast<uint64_t>(fpu))
        << std::hex << (b[8] | b[9] << 8) << " " << m;
  }
}

TEST(Extended, MillionRandomPatternsDecodeAsTheFpu) {
  std::mt19937_64 rng(77);
  for (int i = 0; i < 1000000; ++i) {
    Bytes b;
    const uint64_t m = rng(), r = rng();
    std::memcpy(b.data(), &m, 8);
    b[8] = static_cast<uint8_t>(r);
    b[9] = static_cast<uint8_t>(r >> 8);
    ASSERT_NO_FATAL_FAILURE(expectDecodeAsFpu(b));
  }
}

// Uniform bytes mostly land far outside the double range; these stay where
// rounding, subnormal results, overflow and the special encodings happen.
TEST(Extended, MillionPatternsNearTheDoubleRangeDecodeAsTheFpu) {
  std::mt19937_64 rng(1212);
  for (int i = 0; i < 1000000; ++i) {
    Bytes b;
    const uint64_t m = rng();
    const uint64_t r = rng();
    std::memcpy(b.data(), &m, 8);
    uint16_t se;
    switch (r % 4) {
      case 0:  // denormals and pseudo-denormals
        se = static_cast<uint16_t>((r >> 8) & 1 ? 0x8000 : 0);
        break;
      case 1:  // around the double range, subnormal edge and overflow included
        se = static_cast<uint16_t>((16383 - 1100 + (r >> 8) % 2200) | ((r >> 40) & 1 ? 0x8000 : 0));
        break;
      case 2: se = static_cast<uint16_t>(((r >> 8) & 1 ? 0xFFFF : 0x7FFF)); break;  // inf / NaN / pseudo
      default:  // ties and near-ties: only the low 11 bits vary
        se = static_cast<uint16_t>(16383 + (r >> 8) % 64 - 32);
        b[7] |= 0x80;
        {
          const uint16_t lows[] = {0x400, 0x3FF, 0x401, 0x000, 0x7FF, static_cast<uint16_t>(r >> 48 & 0x7FF)};
          const uint16_t low = lows[(r >> 20) % 6];
          b[0] = static_cast<uint8_t>(low);
          b[1] = static_cast<uint8_t>((b[1] & 0xF8) | (low >> 8));
        }
        break;
    }
    b[8] = static_cast<uint8_t>(se);
    b[9] = static_cast<uint8_t>(se >> 8);
    ASSERT_NO_FATAL_FAILURE(expectDecodeAsFpu(b));
  }
}

}  // namespace
