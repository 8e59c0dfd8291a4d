/*
 * Pins rounding, number formatting and text parsing to tables of exact results. The formatting
 * cases take a significant-digit limit and a digit count, and fall back to scientific notation
 * when the integer part does not fit the limit. Parsing reports a one-based error position, with
 * zero for success. Many inputs sit on or right beside a half, where rounding twice or rounding a
 * decimal approximation would give another answer.
 */
#include "zen/base/numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Numerics, RoundHalfEvenAndTrunc) {
  struct Case {
    double v;
    int64_t round, trunc;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while the doubles right beside 2.5
  // round normally. 4503599627370495.5 is a tie at a size where doubles are only 0.5 apart. Values
  // beyond int64_t saturate at its limits and NaN gives 0, so neither reaches a plain cast, which
  // would be undefined.
  const Case cases[] = {
      {2.5, 2, 2},   {3.5, 4, 3},   {-2.5, -2, -2}, {-3.5, -4, -3}, {0.5, 0, 0},
      {-0.5, 0, 0},  {1.5, 2, 1},   {13.5, 14, 13}, {2.4999999999999996, 2, 2},
      {2.5000000000000004, 3, 2},   {-1.7, -2, -1}, {4503599627370495.5, 4503599627370496, 4503599627370495},
      {1e300, INT64_MAX, INT64_MAX},  {-inf, INT64_MIN, INT64_MIN},
      {-9223372036854775808.0, INT64_MIN, INT64_MIN},
      {std::nan(""), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zen::roundHalfEven(c.v), c.round) << c.v;
    EXPECT_EQ(zen::delphiTrunc(c.v), c.trunc) << c.v;
  }
  // A float is widened once: 0.5f + 1.0f ties exactly, 2.5f too.
  EXPECT_EQ(zen::roundHalfEven(2.5f), 2);
  EXPECT_EQ(zen::roundHalfEven(13.5f), 14);
}

TEST(Numerics, FormatNumberGroupsThousands) {
  struct Case {
    double v;
    int precision, digits;
    const char* text;
  };
  // The precision limit applies before grouping: 1234567.891 has ten significant digits and keeps
  // them all, then two decimals remain. 1e30 has more integer digits than the limit and comes out
  // in scientific form, without separators. A negative value that rounds to zero loses its sign.
  const Case cases[] = {
      {1234567.891, 10, 2, "1,234,567.89"}, {-1234.5, 7, 4, "-1,234.5000"}, {999.0, 7, 4, "999.0000"},
      {100000.0, 7, 0, "100,000"},          {5.0, 7, 4, "5.0000"},          {-0.001, 7, 2, "0.00"},
      {1e30, 7, 4, "1E0030"},
  };
  for (const Case& c : cases) EXPECT_EQ(zen::formatNumber(c.v, c.precision, c.digits), c.text) << c.v;
}

TEST(Numerics, FormatFixed) {
  struct Case {
    double v;
    // precision limits the significant digits. digits is the number of decimals or, in scientific
    // form, the least number of exponent digits, which is why 1E07 goes with 2.
    int precision, digits;
    const char* text;
  };
  // Rounding happens once, on the exact value, at whichever limit keeps fewer digits. 1234.56789
  // would need eight digits for four decimals, so precision 7 cuts it to 1234.568 and a zero pads
  // it. 9.995 is stored slightly below the half: going through seven digits first would make it
  // 9.995000 and then 10.00, but one rounding gives 9.99.
  const Case cases[] = {
      {1234.56789, 7, 4, "1234.5680"},     // precision first, then padding
      {123.456789f, 7, 5, "123.45680"},    // the float's own digits, rounded once
      {12345.678912, 7, 5, "12345.68000"},
      {0.5, 7, 5, "0.50000"},
      {-0.0199f, 7, 5, "-0.01990"},
      {0.125, 7, 2, "0.13"},               // halves away from zero
      {-0.125, 7, 2, "-0.13"},
      {2.5, 7, 0, "3"},
      {9.995, 7, 2, "9.99"},               // 9.9949999999999992 below the half
      {9.9951, 7, 2, "10.00"},
      {0.285, 7, 2, "0.28"},               // the double lies below the half
      {0.285f, 7, 2, "0.28"},
      {2.675, 7, 2, "2.67"},
      {1.005, 7, 2, "1.00"},
      {0.00015, 4, 4, "0.0001"},           // 1.4999999999999999e-4
      {0.375, 7, 2, "0.38"},               // exact halves go away from zero
      {-0.375, 7, 2, "-0.38"},
      {5e-324, 7, 2, "0.00"},
      {0.5, 1, 0, "1"},
      {9007199254740993.0, 18, 0, "9007199254740992"},
      {0.1, 18, 18, "0.100000000000000006"},  // 18 significant digits of the double             // carry into a new digit
      {0.006, 7, 2, "0.01"},
      {0.004, 7, 2, "0.00"},
      {-0.001, 7, 2, "0.00"},              // rounds to zero: no sign
      {-0.0, 7, 2, "0.00"},
      {0.0, 15, 0, "0"},
      {1e6, 7, 1, "1000000.0"},
      {9999999.6, 7, 2, "1E07"},           // rounding adds an eighth digit: scientific
      {12345678.9, 7, 2, "1.234568E07"},   // more integer digits than precision
      {1e20, 7, 5, "1E0020"},              // exponent digits capped at four
      {0.1, 7, 20, "0.100000000000000000"},  // 18 decimals at most
      {1.0 / 3, 30, 18, "0.333333333333333315"},  // 18 significant digits at most
      {std::nan(""), 7, 2, "NAN"},
      {std::numeric_limits<double>::infinity(), 7, 2, "INF"},
      {-std::numeric_limits<double>::infinity(), 7, 2, "-INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zen::formatFixed(c.v, c.precision, c.digits), c.text) << c.v << " " << c.precision << " " << c.digits;
}

TEST(Numerics, FormatGeneral) {
  struct Case {
    double v;
    // Here digits affects only the exponent: 4 gives E0003, 2 gives E-07 and 0 gives no padding at
    // all.
    int precision, digits;
    const char* text;
  };
  // The value is rounded to precision first and the form is chosen afterwards. 99.96 at three
  // digits becomes 100, which still fits and stays plain, while 100 at two digits turns into 1E2.
  // On the small side 0.0001 stays plain and 0.00001 becomes 1E-5. Trailing zeros are dropped.
  const Case cases[] = {
      {1234.5, 3, 4, "1.23E0003"},
      {1234.5, 4, 0, "1235"},      // a half rounds away from zero
      {-0.01, 4, 0, "-0.01"},
      {0.1, 3, 4, "0.1"},
      {0.0001, 15, 0, "0.0001"},
      {0.00001, 15, 0, "1E-5"},
      {-0.00001, 15, 0, "-1E-5"},
      {1.5e-7, 15, 2, "1.5E-07"},
      {1e100, 15, 0, "1E100"},
      {123456, 6, 0, "123456"},
      {1234567, 6, 0, "1.23457E6"},
      {100, 2, 0, "1E2"},          // three integer digits, precision two
      {99.96, 3, 0, "100"},
      {0.0, 4, 0, "0"},
      {-0.0, 4, 0, "0"},
      {0.1 + 0.2, 15, 0, "0.3"},
      {0.1 + 0.2, 17, 0, "0.30000000000000004"},
      // 10000000000000002048: its 19-digit form ends in ...205, yet the value
      // itself is below the half at 18 digits.
      {10000000000000002048.0, 18, 0, "1.0000000000000002E19"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zen::formatGeneral(c.v, c.precision, c.digits), c.text) << c.v << " " << c.precision << " " << c.digits;
  // The same text as formatGeneral with precision 15, which also hides the error in sums such as
  // 0.1 + 0.2.
  EXPECT_EQ(zen::floatToStr(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(zen::floatToStr(-2.5), "-2.5");
}

TEST(Numerics, ValInt) {
  struct Case {
    const char* text;
    int64_t value;
    // One-based index of the character that stopped the parse, blanks and sign included. It is one
    // past the end if the text ran out too early, and 0 on success.
    int errorPos;
  };
  // Value is 0 on failure. Overflow is reported at the digit that causes it: 9223372036854775808
  // fails at its 19th character, the last. Hexadecimal input may fill all 64 bits and is then
  // taken as a bit pattern, so sixteen F digits are -1; a seventeenth digit is an error at
  // position 18, counting the $.
  const Case cases[] = {
      {"123", 123, 0},
      {"  -42", -42, 0},
      {"+7", 7, 0},
      {"$1F", 31, 0},
      {" 0x1f", 31, 0},
      {"0X10", 16, 0},
      {"-$10", -16, 0},
      {"0", 0, 0},
      {"007", 7, 0},
      {"", 0, 1},
      {"-", 0, 2},
      {"$", 0, 2},
      {"0x", 0, 3},                // the prefix needs digits after it
      {"12a", 0, 3},
      {"12 ", 0, 3},               // trailing blanks are not taken
      {"a1b2", 0, 1},
      {"&17", 0, 1},               // octal and binary prefixes are not ours
      {"%101", 0, 1},
      {"\t5", 0, 1},
      {"9223372036854775807", INT64_MAX, 0},
      {"-9223372036854775808", INT64_MIN, 0},
      {"9223372036854775808", 0, 19},
      {"$FFFFFFFFFFFFFFFF", -1, 0},
      {"$10000000000000000", 0, 18},
  };
  for (const auto& c : cases) {
    const auto r = zen::valInt(c.text);
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(r.errorPos, c.errorPos) << '"' << c.text << '"';
  }
  // The same rules at 32 bits: eight F digits are -1, and the limits are those of int32_t although
  // the value is compared as int64_t.
  const Case cases32[] = {
      {"2147483647", 2147483647, 0},
      {"-2147483648", -2147483648LL, 0},
      {"2147483648", 0, 10},
      {"3000000000", 0, 10},
      {"$FFFFFFFF", -1, 0},
      {"$7FFFFFFF", 2147483647, 0},
      {"$100000000", 0, 10},
  };
  for (const auto& c : cases32) {
    const auto r = zen::valInt32(c.text);
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(r.errorPos, c.errorPos) << '"' << c.text << '"';
  }
}

TEST(Numerics, ValFloat) {
  struct Case {
    const char* text;
    double value;
    int errorPos;
  };
  // Overflow is reported at position 1 and not at the end of the text, while underflow is no error
  // and gives 0. An exponent mark needs digits after it, so "1e" fails at 3 and "1e+" at 4. The
  // decimal separator is a point; a comma stops the parse.
  const Case cases[] = {
      {"1.5", 1.5, 0},     {"  -2e3", -2000, 0}, {"+.5", 0.5, 0},   {"7.", 7, 0},
      {"1E-2", 0.01, 0},   {"0.1", 0.1, 0},      {"", 0, 1},        {".", 0, 2},
      {"1,5", 0, 2},       {"1e", 0, 3},         {"1e+", 0, 4},     {"12km", 0, 3},
      {"1e400", 0, 1},     {"1e-400", 0, 0},     {"nan", 0, 1},     {"inf", 0, 1},
  };
  for (const auto& c : cases) {
    const auto r = zen::valFloat(c.text);
    // An exact comparison: the parsed text has to give the same double as the literal in the
    // table.
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(r.errorPos, c.errorPos) << '"' << c.text << '"';
  }
}

}  // namespace

TEST(Numerics, FormatPattern) {
  const struct {
    double v;
    const char* pattern;
    // Characters for the output only. The pattern itself is written with ',' and '.', so "#,##0"
    // with '.' for thousands turns 11080 into 11.080.
    char thousands, decimal;
    const char* out;
  } cases[] = {
      {7056, "(#,##0 KB/s)", ',', '.', "(7,056 KB/s)"},
      {11080, "(#,##0 KB/s)", '.', ',', "(11.080 KB/s)"},
      {7056 / 176.4, "0X ", ',', '.', "40X "},
      {1411 / 176.4, "0X ", ',', '.', "8X "},
      {11080 / 1385.0, "0.0X ", ',', '.', "8.0X "},
      {300000 * 2048.0 / 1048576, "#,##0.00 MB", ',', '.', "585.94 MB"},
      {1234567.125, "#,##0.00 MB", ',', '.', "1,234,567.13 MB"},
      {0, "#,##0.00 MB", ',', '.', "0.00 MB"},
      {1536 / 1024.0, "#,##0 KB", ',', '.', "2 KB"},
      {0.5, "#,##0 KB", ',', '.', "1 KB"},
      {2.5, "0", ',', '.', "3"},
      {-2.5, "0", ',', '.', "-3"},
      {-0.4, "0", ',', '.', "0"},
      {123, "0 KB/s", ',', '.', "123 KB/s"},
      {999999, "#,##0", ' ', '.', "999 999"},
      {5, "no number", ',', '.', "no number"},
  };
  // Halves go away from zero, unlike roundHalfEven: 2.5 gives 3 and 1234567.125 gives .13. 300000
  // * 2048 / 1048576 is 585.9375, shown as 585.94. Text around the placeholders is copied, and a
  // pattern without any comes back unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(zen::formatPattern(c.v, c.pattern, c.thousands, c.decimal), c.out) << c.v << " " << c.pattern;
}
