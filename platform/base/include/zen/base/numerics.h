// Numerics that behave as the Delphi runtime does, for texts and numbers that
// stored files, peers and users see: Round, Trunc, FloatToStrF (ffFixed and
// ffGeneral) and Val. A float argument is widened to double exactly once;
// nothing here rounds a value twice on the way in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zen {

// Round: nearest integer, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// Values beyond the int64 range saturate; NaN gives 0.
int64_t roundHalfEven(double v);

// Trunc: toward zero, saturating like roundHalfEven; NaN gives 0.
int64_t delphiTrunc(double v);

// FloatToStrF(v, ffFixed, precision, digits): the value is rounded to
// `precision` significant digits (1..18) and to `digits` decimals (0..18),
// whichever keeps fewer, then written with exactly
// `digits` decimals: (1234.56789, 7, 4) -> "1234.5680". A value with more
// integer digits than `precision` is written as formatGeneral would.
// A negative value that rounds to zero has no sign. NaN, INF, -INF as text.
//
// Rounding is done once, on the exact binary value, halves away from zero:
// 0.125 -> "0.13" but 0.285 (0.28499999999999998...) -> "0.28". Nothing is
// rounded to a shorter decimal form first.
std::string formatFixed(double v, int precision, int digits);

// FloatToStrF(v, ffNumber, precision, digits): formatFixed with ","
// between groups of three integer digits: (1234567.891, 10, 2) ->
// "1,234,567.89". Values formatFixed writes in scientific form stay so.
std::string formatNumber(double v, int precision, int digits);

// FloatToStrF(v, ffGeneral, precision, digits): `precision` significant
// digits, trailing zeros dropped; fixed notation when the value has at most
// `precision` integer digits and is at least 0.0001 in magnitude, else
// scientific with no "+" and at least `digits` (0..4) exponent digits:
// (1234.5, 3, 4) -> "1.23E0003", (0.00001, 15, 0) -> "1E-5".
std::string formatGeneral(double v, int precision, int digits);

// FormatFloat with a number pattern such as "#,##0.00 MB", "0X ", "0.0X " or
// "(#,##0 KB/s)": the placeholders "#", "0", "," and "." form the number,
// text before and after stands as it is. "," groups thousands, the zeros
// after "." fix the decimals, the zeros before it the least integer digits.
// Rounded once, halves away from zero; separators as given (the user's
// locale): (7056, "(#,##0 KB/s)", ',', '.') -> "(7,056 KB/s)".
std::string formatPattern(double v, std::string_view pattern, char thousands, char decimal);

// FloatToStr(v): formatGeneral(v, 15, 0).
std::string floatToStr(double v);

// Val for integers. errorPos is 0 on success, else the 1-based position of
// the first character that cannot be taken (length + 1 when the text ends
// too early), and value is then 0. Accepted: leading blanks, one sign, then
// decimal digits or "$" / "0x" / "0X" and hexadecimal digits, and nothing
// after. A decimal number outside the range fails at the digit that leaves
// it; hexadecimal takes up to the type's width in digits and wraps into the
// negative ("$FFFFFFFF" is -1 for the 32-bit parse).
struct ValIntResult {
  int64_t value = 0;
  int errorPos = 0;
  bool ok() const { return errorPos == 0; }
};
ValIntResult valInt(std::string_view text);    // 64-bit range
ValIntResult valInt32(std::string_view text);  // 32-bit range (Delphi Integer)

// Val for floating-point numbers: leading blanks, a sign, digits with an
// optional "." (at least one digit), an optional exponent "E"/"e" with sign
// and digits; "." is the only decimal separator. Same error positions.
struct ValFloatResult {
  double value = 0;
  int errorPos = 0;
  bool ok() const { return errorPos == 0; }
};
ValFloatResult valFloat(std::string_view text);

}  // namespace zen
