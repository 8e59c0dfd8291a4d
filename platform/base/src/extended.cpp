#include "zen/base/extended.h"

#include <bit>
#include <cstring>

#include "zen/base/byteorder.h"

namespace zen {

namespace {

constexpr uint64_t kIntegerBit = uint64_t(1) << 63;
constexpr uint64_t kQuietBit = uint64_t(1) << 62;

void put(uint8_t out[10], bool negative, uint16_t exponent, uint64_t mantissa) {
  store_le64(out, mantissa);
  store_le16(out + 8, static_cast<uint16_t>((negative ? 0x8000 : 0) | exponent));
}

}  // namespace

void EncodeExtended(double value, uint8_t out[10]) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int exp = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);

  if (exp == 0x7FF) {
    if (frac == 0) {
      put(out, negative, 0x7FFF, kIntegerBit);
    } else {
      // Loading a NaN into the x87 keeps its payload and makes it quiet.
      put(out, negative, 0x7FFF, kIntegerBit | kQuietBit | (frac << 11));
    }
    return;
  }
  if (exp == 0) {
    if (frac == 0) {
      put(out, negative, 0, 0);
      return;
    }
    // A subnormal double is a normal extended: shift its leading one up to the
    // explicit integer bit and lower the exponent by the same amount.
    const int lead = 63 - std::countl_zero(frac);  // 0..51
    const int shift = 63 - lead;
    const int e = 1 - 1023 + 16383 - (shift - 11);
    put(out, negative, static_cast<uint16_t>(e), frac << shift);
    return;
  }
  put(out, negative, static_cast<uint16_t>(exp - 1023 + 16383), kIntegerBit | (frac << 11));
}

double DecodeExtended(const uint8_t in[10]) {
  const uint64_t mantissa = load_le64(in);
  const uint16_t se = load_le16(in + 8);
  const bool negative = (se & 0x8000) != 0;
  const int exp = se & 0x7FFF;
  const uint64_t sign = negative ? (uint64_t(1) << 63) : 0;
  // The x87's "real indefinite", what it produces for an invalid operand.
  const double indefinite = std::bit_cast<double>(uint64_t(0xFFF8000000000000));

  if (exp == 0x7FFF) {
    if ((mantissa & kIntegerBit) == 0) return indefinite;  // pseudo-infinity / pseudo-NaN
    const uint64_t fraction = mantissa & ~kIntegerBit;
    if (fraction == 0) return std::bit_cast<double>(sign | (uint64_t(0x7FF) << 52));
    // NaN: the top 52 fraction bits travel, the result is always quiet.
    const uint64_t payload = (fraction >> 11) | (uint64_t(1) << 51);
    return std::bit_cast<double>(sign | (uint64_t(0x7FF) << 52) | payload);
  }
  if (exp != 0 && (mantissa & kIntegerBit) == 0) return indefinite;  // unnormal
  if (mantissa == 0) return std::bit_cast<double>(sign);

  // Denormals (exponent 0) have the same scale as exponent 1; every one of
  // them is far below half the smallest double and rounds to a signed zero.
  const int unbiased = (exp == 0 ? 1 : exp) - 16383;
  // value = mantissa * 2^(unbiased - 63)
  if (unbiased > 1023) return std::bit_cast<double>(sign | (uint64_t(0x7FF) << 52));

  int shift;  // bits of the mantissa dropped
  if (unbiased >= -1022) {
    shift = 11;
  } else {
    // Subnormal result: units of 2^-1074.
    shift = -1011 - unbiased;
    if (shift >= 65) return std::bit_cast<double>(sign);
  }

  uint64_t q;
  bool roundUp;
  if (shift == 64) {
    q = 0;
    const uint64_t half = kIntegerBit;
    roundUp = mantissa > half;  // a tie goes to the even zero
  } else {
    q = mantissa >> shift;
    const uint64_t rem = mantissa & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    roundUp = rem > half || (rem == half && (q & 1) != 0);
  }
  if (roundUp) ++q;

  if (shift == 11) {
    int e = unbiased;
    if (q == (uint64_t(1) << 53)) {
      q >>= 1;
      ++e;
    }
    if (e > 1023) return std::bit_cast<double>(sign | (uint64_t(0x7FF) << 52));
    const uint64_t bits = sign | (uint64_t(e + 1023) << 52) | (q & ((uint64_t(1) << 52) - 1));
    return std::bit_cast<double>(bits);
  }
  // A subnormal that rounds up to 2^52 units becomes the smallest normal,
  // which this bit pattern already is.
  return std::bit_cast<double>(sign | q);
}

}  // namespace zen
