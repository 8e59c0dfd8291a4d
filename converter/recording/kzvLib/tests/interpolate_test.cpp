/*
 * Checks the fixed-point blend of four sample tables, where weight a is in 256ths and b / c moves
 * between the two intermediate results. Hand-worked cases pin down rounding, clamping and sign
 * handling, and null or empty input must leave the output alone. Random tables with extreme
 * weights are then compared with a plain 128-bit version of the same formula.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kzvLib/InterpolateFpn.h"

namespace {

using Table = std::vector<uint16_t>;

// The length of t00 sets the count, so the other tables must be at least as long. The filler
// 0xBEEF lies outside 0..4095, so an entry left unwritten cannot pass for a clamped result.
Table Run12(const Table& t00, const Table& t01, const Table& t10, const Table& t11, int a, int b,
            int c) {
  Table out(t00.size(), 0xBEEF);
  EXPECT_EQ(InterpolateFpn12(out.data(), t00.data(), t01.data(), t10.data(), t11.data(),
                             int32_t(t00.size()), a, b, c),
            0);
  return out;
}
Table RunS11(const Table& t00, const Table& t01, const Table& t10, const Table& t11, int a, int b,
             int c) {
  Table out(t00.size(), 0xBEEF);
  EXPECT_EQ(InterpolateFpnSigned11(out.data(), t00.data(), t01.data(), t10.data(), t11.data(),
                                   int32_t(t00.size()), a, b, c),
            0);
  return out;
}

TEST(KzvInterpolate, DocumentedCases) {
  const Table t00 = {0, 1, 100, 4095, 2000}, t01 = {4095, 7, 300, 0, 2100};
  const Table t10 = {17, 9, 0, 12, 1900}, t11 = {33, 3000, 4000, 1, 2222};
  // c = 0 copies t00 whatever a and b are.
  EXPECT_EQ(Run12(t00, t01, t10, t11, 999, -5, 0), t00);
  EXPECT_EQ(RunS11(t00, t01, t10, t11, 999, -5, 0), t00);
  // a = 0, b = 0, c = 1 gives x00; a = 256, b = c gives x11.
  EXPECT_EQ(Run12(t00, t01, t10, t11, 0, 0, 1), t00);
  // With a = 256, U and V become 256 * x01 and 256 * x11; b = c then makes W about V - U, so the
  // sum comes back to x11. The pair -3, -3 shows that the sign of c cancels out.
  EXPECT_EQ(Run12(t00, t01, t10, t11, 256, 7, 7), t11);
  EXPECT_EQ(Run12(t00, t01, t10, t11, 256, -3, -3), t11);
  // Halfway to x11 = 3: W = (768 + 1) / 2 = 384, (384 + 128) / 256 = 2.
  EXPECT_EQ(Run12({0}, {0}, {0}, {3}, 256, 1, 2), Table{2});
}

// In the last case a = 0, b = -2 and c = 1 extrapolate away from x10 = 0: an x00 of 1000 becomes
// 3000 before the clamp to 1023.
TEST(KzvInterpolate, ClampsAndSignedInputs) {
  // U = -256 * 100 blends below zero; 5000 lies above the 12-bit range.
  EXPECT_EQ(Run12({0, 5000}, {100, 5000}, {0, 0}, {0, 0}, -256, 0, 1), (Table{0, 4095}));
  // Four inputs of -1 give 0, of -2 give -1 (stored 0xFFFF); 11-bit or 16-bit spellings.
  EXPECT_EQ(RunS11({0x7FF, 0xFFFF}, {0x7FF, 0xFFFF}, {0x7FF, 0xFFFF}, {0x7FF, 0xFFFF}, 3, 1, 1),
            (Table{0, 0}));
  // 0x7FE reads as -2, so U is -512 and (-512 + 128) / 256 = -1.5, which truncates to -1.
  EXPECT_EQ(RunS11({0x7FE}, {0x7FE}, {0x7FE}, {0x7FE}, 3, 1, 1), Table{0xFFFF});
  // 0x0400 reads as -1024 and 0x03FF as 1023: with a = b = 0 the result is
  // (256 x + 128) / 256 truncated, so -1024 comes back as -1023 (0xFC01), where
  // reading 0x0400 as +1024 would clamp to 1023.
  EXPECT_EQ(RunS11({0x0400, 0x03FF}, {0, 0}, {0, 0}, {0, 0}, 0, 0, 1), (Table{0xFC01, 0x03FF}));
  // Results clamp to -1024..1023 (0x0418 is -1000).
  EXPECT_EQ(RunS11({1000, 0x0400 | 24}, {1000, 0x0400 | 24}, {0, 0}, {0, 0}, 0, -2, 1),
            (Table{0x03FF, 0xFC00}));
}

TEST(KzvInterpolate, NullPointersWriteNothing) {
  // The 7s reveal any stray write to the output.
  Table t(4, 1), out(4, 7);
  EXPECT_EQ(InterpolateFpn12(out.data(), nullptr, t.data(), t.data(), t.data(), 4, 1, 1, 1), -1);
  EXPECT_EQ(InterpolateFpnSigned11(out.data(), t.data(), t.data(), t.data(), nullptr, 4, 1, 1, 1), -1);
  // With c = 0 the call would be a plain copy, so this shows that the null check also covers that
  // path.
  EXPECT_EQ(InterpolateFpn12(nullptr, t.data(), t.data(), t.data(), t.data(), 4, 1, 1, 0), -1);
  // The count here is per half, so 2 describes tables of four entries.
  EXPECT_EQ(InterpolateFpnTables(out.data(), t.data(), nullptr, t.data(), t.data(), 2, 1, 1, 1), -1);
  EXPECT_EQ(out, Table(4, 7));
  // A count of zero or less is success with nothing to do, unlike a null pointer.
  EXPECT_EQ(InterpolateFpn12(out.data(), t.data(), t.data(), t.data(), t.data(), 0, 1, 1, 1), 0);
  EXPECT_EQ(InterpolateFpn12(out.data(), t.data(), t.data(), t.data(), t.data(), -3, 1, 1, 1), 0);
  EXPECT_EQ(out, Table(4, 7));
}

// Straight from the formula in 128-bit arithmetic.
int64_t Reference(int64_t x00, int64_t x01, int64_t x10, int64_t x11, int64_t a, int64_t b,
                  int64_t c) {
  using i128 = __int128;
  // This must come before the division by c.
  if (c == 0) return x00;
  i128 u = i128(x00) * 256 + i128(a) * (x01 - x00);
  i128 v = i128(x10) * 256 + i128(a) * (x11 - x10);
  // b * (v - u) can outgrow 64 bits with the extreme weights below, hence the wide type.
  i128 w = (i128(b) * (v - u) + c / 2) / c;
  i128 r = (w + u + 128) / 256;
  // Saturating keeps the narrowing from wrapping, so the caller's clamp still sees the right side
  // of the range.
  return r > INT64_MAX ? INT64_MAX : (r < INT64_MIN ? INT64_MIN : int64_t(r));
}

TEST(KzvInterpolate, TablesSplitSignedThenUnsignedAndHugeWeightsStayExact) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> sample(0, 0xFFFF);
  const int32_t weights[][3] = {{128, 5, 30},          {300, -700, 11},
                                {INT32_MAX, INT32_MAX, 1}, {INT32_MIN, INT32_MAX, -1},
                                {-65536, 1 << 30, 3},  {7, INT32_MIN, INT32_MIN},
                                {881805539, 0, 4},     {1 << 22, 1, 1}};
  const int n = 257;
  for (const auto& w : weights) {
    // Entries 0..n-1 are the signed half and n..2n-1 the unsigned half.
    Table t[4];
    for (auto& tab : t) {
      tab.resize(2 * n);
      for (auto& v : tab) v = uint16_t(sample(rng));
    }
    Table out(2 * n);
    ASSERT_EQ(InterpolateFpnTables(out.data(), t[0].data(), t[1].data(), t[2].data(), t[3].data(),
                                   n, w[0], w[1], w[2]),
              0);
    for (int i = 0; i < 2 * n; ++i) {
      auto load = [&](uint16_t v) -> int64_t {
        if (i >= n) return v;
        // Bit 0x400 decides the sign whatever the higher bits hold: 0x0400 becomes -1024 and
        // 0x07FE becomes -2. With that bit clear the 16-bit value stands, so 0x0800 stays 2048.
        int32_t s = int16_t(v);
        return (s & 0x400) ? (s | ~0x3FF) : s;
      };
      int64_t r = Reference(load(t[0][i]), load(t[1][i]), load(t[2][i]), load(t[3][i]), w[0],
                            w[1], w[2]);
      uint16_t want = i >= n ? uint16_t(std::clamp<int64_t>(r, 0, 4095))
                             : uint16_t(int16_t(std::clamp<int64_t>(r, -1024, 1023)));
      ASSERT_EQ(out[i], want) << "index " << i << " weights " << w[0] << " " << w[1] << " " << w[2];
    }
  }
}

}  // namespace
