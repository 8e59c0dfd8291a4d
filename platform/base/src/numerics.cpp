/*
 * Converts between doubles or integers and text, and rounds doubles to int64. The formatters share
 * one path: toDecimal rounds the value once into a digit string with a decimal exponent, and the
 * layout code afterwards only places digits, so no second rounding can creep in. formatNumber and
 * formatPattern build on the text of formatFixed and regroup it. The parsers walk the text by
 * index and turn the index where they stop into a 1-based error position. No state is kept between
 * calls.
 */
#include "zen/base/numerics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace zen {

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

// Expects an already integral t. The upper test uses >= because 2^63 is a double but the int64
// maximum is not; the lower uses < because -2^63 itself fits. Casting a value outside these bounds
// would be undefined behaviour.
int64_t saturate(double t) {
  if (std::isnan(t)) return 0;
  if (t >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (t < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

// A value as 0.d1d2d3... x 10^exponent with no trailing zero digit; no
// digits at all means zero.
struct Decimal {
  bool negative = false;
  // When positive, the number of integer digits: 1234.5 is digits "12345" with exponent 4, and
  // 0.05 is "5" with exponent -1. It means nothing once digits is empty.
  int exponent = 0;
  std::string digits;
};

// Significant digits of |v| (no sign, no point) and the exponent e with
// |v| = 0.d1d2... x 10^e. `count` digits, correctly rounded, or every digit of
// the exact expansion when count is 0.
std::string decimalDigits(double v, int count, int& exponent) {
  // Room for the longest result: 771 digits, a point and an exponent such as "e-308". A double has
  // at most 767 significant digits, so the 770 decimals asked for below make the expansion exact.
  char buf[800];
  const auto res = count > 0
      ? std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, count - 1)
      : std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 770);
  const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = s.find('e');  // "d.ddd...e[+-]xx"
  std::string digits;
  digits.reserve(e);
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits.push_back(s[i]);
  int exp10 = 0;
  // from_chars takes a "-" but not a "+", so the plus is stepped over. "1.2345e+03" gives 3, and
  // the exponent becomes 4 because the point moves in front of the first digit.
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
  exponent = exp10 + 1;
  return digits;
}

// The value rounded once, halves away from zero, to at most `precision`
// significant digits (at most 18) and at most `decimals` digits after the
// point.
Decimal toDecimal(double v, int precision, int decimals) {
  Decimal d;
  // Also catches -0.0, which therefore loses its sign.
  if (v == 0) return d;
  d.negative = std::signbit(v);
  // 19 correctly rounded digits decide every rounding at 18 digits or fewer,
  // except when the digits after the cut read exactly 5000...: then the value
  // may lie just below the half, and the exact expansion decides.
  std::string digits = decimalDigits(v, 19, d.exponent);
  // The number of digits that survive: 1234.56789 with precision 7 and 4 decimals has exponent 4,
  // so min(7, 8) = 7 digits stay and the following 8 rounds them up to 1234568.
  const long keep = std::min<long>(precision, static_cast<long>(d.exponent) + decimals);
  if (keep >= 0 && static_cast<std::size_t>(keep) < digits.size() && digits[static_cast<std::size_t>(keep)] == '5' &&
      digits.find_first_not_of('0', static_cast<std::size_t>(keep) + 1) == std::string::npos) {
    // This exponent can be dropped: with a 5 at the cut, the 19 digits cannot have been carried up
    // to a power of ten, so both expansions have the same one.
    int exact = 0;
    digits = decimalDigits(v, 0, exact);
  }
  // The value is then below a tenth of the last decimal's unit and cannot round up. With keep 0 it
  // still can: 0.5 at no decimals becomes 1.
  if (keep < 0) {
    digits.clear();
  } else if (static_cast<std::size_t>(keep) < digits.size()) {
    const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      // Carries through trailing nines: 9.996 at 2 decimals keeps "999", turns it into "000", then
      // gains a leading 1 and exponent 2, which reads as 10.
      long i = keep - 1;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
      if (i >= 0) {
        ++digits[static_cast<std::size_t>(i)];
      } else {
        digits.insert(digits.begin(), '1');  // 999.. carried into a new digit
        ++d.exponent;
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  d.digits = std::move(digits);
  if (d.digits.empty()) d.negative = false;  // rounded to zero: no sign
  return d;
}

std::string special(double v) {
  if (std::isnan(v)) return "NAN";
  return v > 0 ? "INF" : "-INF";
}

// Needs at least one digit, so zero must be handled by the caller. The first digit stands before
// the point here, hence the exponent is one less than in Decimal.
std::string scientific(const Decimal& d, int expDigits) {
  std::string out = d.negative ? "-" : "";
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('E');
  const int e = d.exponent - 1;
  if (e < 0) out.push_back('-');
  std::string n = std::to_string(e < 0 ? -e : e);
  if (static_cast<int>(n.size()) < expDigits) n.insert(0, static_cast<std::size_t>(expDigits) - n.size(), '0');
  out += n;
  return out;
}

// The upper bound of 18 is what lets toDecimal decide with 19 digits.
int clampPrecision(int precision) { return std::clamp(precision, 1, 18); }

std::string general(const Decimal& d, int precision, int digits) {
  if (d.digits.empty()) return "0";
  // Exponent -3 is the last one written in fixed notation: 0.0001 is 0.1 x 10^-3.
  if (d.exponent > precision || d.exponent < -3) return scientific(d, std::clamp(digits, 0, 4));
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent), '0');
    out += d.digits;
    return out;
  }
  // Puts back the zeros that toDecimal stripped: "12" with exponent 4 is written as 1200.
  for (int k = 0; k < d.exponent; ++k) out.push_back(k < n ? d.digits[static_cast<std::size_t>(k)] : '0');
  if (n > d.exponent) {
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(d.exponent));
  }
  return out;
}

}  // namespace

int64_t roundHalfEven(double v) {
  if (std::isnan(v)) return 0;
  double t = std::trunc(v);
  const double frac = std::fabs(v - t);  // exact
  // At an exact half, only an odd t moves away from zero: 3.5 has t = 3 and gives 4, while -2.5
  // has t = -2 and stays. For an infinity frac is NaN, both tests fail and saturate picks the
  // limit.
  if (frac > 0.5 || (frac == 0.5 && std::fmod(t, 2.0) != 0)) t += v < 0 ? -1 : 1;
  return saturate(t);
}

int64_t delphiTrunc(double v) { return saturate(std::trunc(v)); }

std::string formatFixed(double v, int precision, int digits) {
  if (!std::isfinite(v)) return special(v);
  precision = clampPrecision(precision);
  digits = std::clamp(digits, 0, 18);
  const Decimal d = toDecimal(v, precision, digits);
  // Tested after rounding, since a carry can add an integer digit: 999.6 with precision 3 and 2
  // digits becomes 1000 and is written "1E03". Here `digits` sets the exponent's least width.
  if (d.exponent > precision) return general(d, precision, digits);
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  // Positions outside the stored digits read as 0, negative ones included: 0.05 has exponent -1,
  // so its two decimals come from positions -1 and 0, giving "05".
  auto digitAt = [&](int k) { return k >= 0 && k < n ? d.digits[static_cast<std::size_t>(k)] : '0'; };
  if (d.exponent <= 0) {
    out.push_back('0');
  } else {
    for (int k = 0; k < d.exponent; ++k) out.push_back(digitAt(k));
  }
  if (digits > 0) {
    out.push_back('.');
    for (int k = 0; k < digits; ++k) out.push_back(digitAt(d.exponent + k));
  }
  return out;
}

std::string formatNumber(double v, int precision, int digits) {
  const std::string fixed = formatFixed(v, precision, digits);
  if (fixed.find_first_not_of("-0123456789.") != std::string::npos) return fixed;  // NaN, INF, E
  const std::size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
  const std::size_t point = std::min(fixed.find('.'), fixed.size());
  std::string out = fixed.substr(0, start);
  for (std::size_t i = start; i < point; ++i) {
    // Counts the digits left before the point: "1234567" gets commas with 6 and 3 left. The test
    // against start keeps "-123" from becoming "-,123".
    if (i > start && (point - i) % 3 == 0) out.push_back(',');
    out.push_back(fixed[i]);
  }
  out += fixed.substr(point);
  return out;
}

std::string formatGeneral(double v, int precision, int digits) {
  if (!std::isfinite(v)) return special(v);
  precision = clampPrecision(precision);
  // 9999 decimals are more than a double's exponent can use up, so precision alone sets the cut.
  return general(toDecimal(v, precision, 9999), precision, digits);
}

std::string floatToStr(double v) { return formatGeneral(v, 15, 0); }

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `bits` is 32 or 64 and sets both the decimal limit and the number of hexadecimal digits.
ValIntResult parseInt(std::string_view s, int bits) {
  ValIntResult r;
  const std::size_t n = s.size();
  auto fail = [&](std::size_t i) {
    r.value = 0;
    r.errorPos = static_cast<int>(std::min<std::size_t>(i, std::numeric_limits<int>::max() - 1)) + 1;
    return r;
  };
  std::size_t i = 0;
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  bool hex = false;
  if (i < n && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return fail(i);
  uint64_t mag = 0;
  std::size_t count = 0;
  if (hex) {
    for (; i < n && hexValue(s[i]) >= 0; ++i, ++count) {
      // Leading zeros count towards the width: in a 32-bit parse "$000000001" fails at its ninth
      // digit, position 10.
      if (count == static_cast<std::size_t>(bits / 4)) return fail(i);
      mag = (mag << 4) | static_cast<uint64_t>(hexValue(s[i]));
    }
  } else {
    // The negative side reaches one further: 2147483648 is allowed after a minus in 32 bits, but
    // not without one.
    const uint64_t limit = (uint64_t(1) << (bits - 1)) - (negative ? 0 : 1);
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++count) {
      const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
      // Tests mag * 10 + digit > limit without overflowing. For "2147483648" the last step
      // compares 214748364 with (2147483647 - 8) / 10 = 214748363 and fails at position 10.
      if (mag > (limit - digit) / 10) return fail(i);
      mag = mag * 10 + digit;
    }
  }
  if (count == 0 || i < n) return fail(i);
  if (hex) {
    // Hexadecimal fills the type's bits, so the top digit may make it negative.
    if (bits == 32) {
      const auto v = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(mag)));
      r.value = negative ? static_cast<int64_t>(static_cast<int32_t>(0u - static_cast<uint32_t>(v))) : v;
    } else {
      const uint64_t u = negative ? 0 - mag : mag;
      r.value = static_cast<int64_t>(u);
    }
  } else {
    // Negating while unsigned lets a magnitude of 2^63 become the int64 minimum without signed
    // overflow.
    r.value = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  }
  return r;
}

}  // namespace

ValIntResult valInt(std::string_view text) { return parseInt(text, 64); }
ValIntResult valInt32(std::string_view text) { return parseInt(text, 32); }

// Checks the grammar by hand to find the error position, then leaves the conversion to from_chars.
// Requiring a digit also keeps out the "inf" and "nan" that from_chars would accept.
ValFloatResult valFloat(std::string_view s) {
  ValFloatResult r;
  const std::size_t n = s.size();
  auto fail = [&](std::size_t i) {
    r.value = 0;
    r.errorPos = static_cast<int>(std::min<std::size_t>(i, std::numeric_limits<int>::max() - 1)) + 1;
    return r;
  };
  std::size_t i = 0;
  while (i < n && s[i] == ' ') ++i;
  const std::size_t start = i;
  bool negative = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  const std::size_t mantissa = i;
  std::size_t digits = 0;
  long intDigits = 0;  // significant digits before the point, for range
  bool leading = true;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    if (s[i] != '0') leading = false;
    if (!leading) ++intDigits;
  }
  if (i < n && s[i] == '.') {
    ++i;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  }
  if (digits == 0) return fail(i);
  long exponent = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) expNegative = s[i++] == '-';
    const std::size_t expStart = i;
    // Past 100000 further digits are consumed but not added, so the exponent cannot overflow; it
    // only serves the range test below.
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    if (i == expStart) return fail(i);
    if (expNegative) exponent = -exponent;
  }
  if (i < n) return fail(i);
  double v = 0;
  // Starts behind the sign, because from_chars rejects a "+".
  const auto res = std::from_chars(s.data() + mantissa, s.data() + n, v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports both ends of the range alike, so the size is estimated: "1e400" gives 1 +
    // 400 and fails at its first nonblank character, "1e-400" gives 1 - 400 and becomes zero.
    if (intDigits + exponent > 0) return fail(start);  // too large for a double
    v = 0;                                             // too small: zero
  } else if (res.ec != std::errc() || res.ptr != s.data() + n) {
    return fail(static_cast<std::size_t>(res.ptr - s.data()));
  }
  r.value = negative ? -v : v;
  return r;
}

std::string formatPattern(double v, std::string_view pattern, char thousands, char decimal) {
  auto placeholder = [](char c) { return c == '#' || c == '0' || c == ',' || c == '.'; };
  size_t first = 0;
  while (first < pattern.size() && !placeholder(pattern[first])) ++first;
  // Without a placeholder the pattern is returned as it stands and the value does not appear.
  if (first == pattern.size()) return std::string(pattern);
  size_t last = first;
  while (last < pattern.size() && placeholder(pattern[last])) ++last;
  // Only the first unbroken run of placeholders forms the number; later ones are copied as text. A
  // "." or "," in the leading text would start the run.
  const std::string_view core = pattern.substr(first, last - first);
  const size_t dot = core.find('.');
  const std::string_view intPart = core.substr(0, dot);
  int decimals = 0;
  if (dot != std::string_view::npos)
    for (char c : core.substr(dot + 1))
      if (c == '0') ++decimals;
  int minInt = 0;
  for (char c : intPart)
    if (c == '0') ++minInt;
  const bool group = intPart.find(',') != std::string_view::npos;
  std::string fixed = formatFixed(v, 18, decimals);
  // Such a result is returned alone, without the pattern's text. So is a value with more than 18
  // integer digits, which formatFixed writes in scientific form.
  if (fixed.find_first_not_of("-0123456789.") != std::string::npos) return fixed;  // NaN, INF
  bool negative = !fixed.empty() && fixed[0] == '-';
  // The sign comes off so that padding and grouping count digits only; it goes back in front
  // afterwards.
  if (negative) fixed.erase(0, 1);
  const size_t point = fixed.find('.');
  std::string digits = fixed.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : fixed.substr(point + 1);
  // "#" alone writes no leading zero: FormatFloat("#", 0.4) is "".
  if (digits == "0" && minInt == 0) digits.clear();
  while (static_cast<int>(digits.size()) < minInt) digits.insert(digits.begin(), '0');
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Runs after the padding, so added zeros are grouped too: 7 with "0,000" gives "0,007".
    if (group && i > 0 && (digits.size() - i) % 3 == 0) grouped += thousands;
    grouped += digits[i];
  }
  if (negative && (grouped.find_first_not_of('0') != std::string::npos ||
                   fraction.find_first_not_of('0') != std::string::npos))
    grouped.insert(grouped.begin(), '-');
  std::string out(pattern.substr(0, first));
  out += grouped;
  if (decimals > 0) out += decimal + fraction;
  out += pattern.substr(last);
  return out;
}

}  // namespace zen
