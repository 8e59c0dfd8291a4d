/*
 * Pins down the CRC routines and the text helpers. The CRC tests compare fixed check values first,
 * then compare the fast path with a slow bitwise register over pseudo-random bytes. The splitting
 * tests run tables of input text and expected fields through SplitString and SplitStringEx, whose
 * treatment of separators and empty fields differs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kzvLib/Crc32.h"
#include "kzvLib/StrUtil.h"

namespace {

// Bit-at-a-time register, straight from the definition: the table and the
// eight-byte slices must agree with it at every length and alignment.
uint32_t BitwiseRegister(const uint8_t* p, size_t n) {
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    // Each byte enters at the top of the register and bits leave from the top, so this is the
    // unreflected form of the polynomial.
    r ^= uint32_t(p[i]) << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
  }
  return r;
}

TEST(KzvCrc32, CheckValues) {
  // Crc32 returns the register with its bytes reversed and no final inversion: 0x0376E6E7 from
  // Crc32Update becomes 0xE7E67603 here.
  EXPECT_EQ(Crc32(9, "123456789"), 0xE7E67603u);
  EXPECT_EQ(Crc32Update(0xFFFFFFFFu, "123456789", 9), 0x0376E6E7u);
  EXPECT_EQ(Crc32(3, "abc"), 0x8C44739Bu);
  EXPECT_EQ(Crc32Update(0xFFFFFFFFu, "abc", 3), 0x9B73448Cu);
  EXPECT_EQ(Crc32(0, ""), 0xFFFFFFFFu);
  // With length 0 the pointer is not needed, so null gives the untouched starting register.
  EXPECT_EQ(Crc32(0, nullptr), 0xFFFFFFFFu);
}

TEST(KzvCrc32, SlicedPathMatchesBitwiseAtEveryLengthAndOffset) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  std::vector<uint8_t> buf(300);
  for (auto& b : buf) b = uint8_t(rng());
  // Offsets 0 to 7 cover each position within an eight-byte word, and the lengths run from nothing
  // through several full slices plus a remainder.
  for (size_t off = 0; off < 8; ++off)
    for (size_t n = 0; n + off <= 80; ++n)
      ASSERT_EQ(Crc32Update(0xFFFFFFFFu, buf.data() + off, n), BitwiseRegister(buf.data() + off, n))
          << "offset " << off << " length " << n;
  // Split runs continue the register.
  uint32_t r = Crc32Update(0xFFFFFFFFu, buf.data(), 13);
  // 13 + 287 = 300 bytes; since 13 is not a multiple of eight, the second run starts in the middle
  // of a slice.
  r = Crc32Update(r, buf.data() + 13, 287);
  EXPECT_EQ(r, BitwiseRegister(buf.data(), 300));
}

TEST(KzvText, Int64ToString) {
  // INT64_MIN has no positive counterpart in 64 bits, so negating it as a signed value would
  // overflow.
  EXPECT_EQ(Int64ToString(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(Int64ToString(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(Int64ToString(0), "0");
  EXPECT_EQ(Int64ToString(-42), "-42");
  EXPECT_EQ(Int64ToString(4294967296LL), "4294967296");
}

TEST(KzvText, SplitStringTable) {
  struct Case {
    const char* text;
    char sep, term;
    bool skip;
    std::vector<std::string> want;
  };
  // Empty text yields no field, but a terminator at the very start yields one empty field, and a
  // trailing separator opens a last empty one.
  const std::vector<Case> cases = {
      {"", ',', ';', false, {}},
      {"a,b", ',', ';', false, {"a", "b"}},
      {"a,,b", ',', ';', false, {"a", "", "b"}},
      {",a", ',', ';', false, {"", "a"}},
      {"a,", ',', ';', false, {"a", ""}},
      {" a , b ", ',', ';', true, {"a", "b"}},
      {" a b , c", ',', ';', true, {"ab", "c"}},   // blanks vanish inside fields too
      {" a , b", ',', ';', false, {" a ", " b"}},  // a blank is printable: it opens a field
      {"a,b;c,d", ',', ';', false, {"a", "b"}},
      {";a,b", ',', ';', false, {""}},
      {"\x01\x02x\x01y,z", ',', ';', false, {"x\x01y", "z"}},  // control chars only inside
      {"\xe9t\xe9,b", ',', ';', false, {"t\xe9", "b"}},
  };
  for (const Case& c : cases) {
    // The entry already present must survive, because SplitString appends to the vector and does
    // not clear it.
    std::vector<std::string> out = {"kept"};
    SplitString(out, c.text, c.sep, c.term, c.skip);
    std::vector<std::string> want = {"kept"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(out, want) << "text \"" << c.text << "\"";
  }
  std::vector<std::string> out;
  SplitString(out, nullptr, ',', ';', false);
  EXPECT_TRUE(out.empty());
}

TEST(KzvText, SplitStringExTable) {
  struct Case {
    const char* text;
    bool skip, omit;
    unsigned char lo, hi;
    std::vector<std::string> want;
  };
  // With omit false the separator stays at the end of its field, so "a,,b" gives "a,", "," and
  // "b". A trailing separator adds no empty field here, unlike in SplitString: "a," gives just "a"
  // when omit is true.
  const std::vector<Case> cases = {
      {"a,b", false, false, 0x20, 0x7E, {"a,", "b"}},
      {"a,", false, false, 0x20, 0x7E, {"a,"}},
      {"a,b", false, true, 0x20, 0x7E, {"a", "b"}},
      {"a,,b", false, false, 0x20, 0x7E, {"a,", ",", "b"}},
      {"a,,b", false, true, 0x20, 0x7E, {"a", "", "b"}},
      {"a,", false, true, 0x20, 0x7E, {"a"}},
      {",a", false, true, 0x20, 0x7E, {"", "a"}},
      // Only 'a'..'z' start a field; a separator outside a field is ignored
      // when out of range.
      {"1a2,,b", false, true, 'a', 'z', {"a2", "b"}},
      {"\xc1\xc2,\xc3", false, true, 0xC0, 0xFF, {"\xc1\xc2", "\xc3"}},
      {" x , y ", true, false, 0x21, 0x7E, {"x,", "y"}},
      {"x,y;z", false, true, 0x20, 0x7E, {"x", "y"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    SplitStringEx(out, c.text, ',', ';', c.skip, c.omit, c.lo, c.hi);
    EXPECT_EQ(out, c.want) << "text \"" << c.text << "\"";
  }
}

}  // namespace
