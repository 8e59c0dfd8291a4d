#include "kzvLib/InterpolateFpn.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads one sample as the table kind stores it.
struct Unsigned12 {
  static int32_t Load(uint16_t v) { return v; }
  template <typename I>
  static uint16_t Store(I r) {
    return uint16_t(r < 0 ? 0 : (r > 4095 ? 4095 : r));
  }
};
struct Signed11 {
  static int32_t Load(uint16_t v) {
    int32_t s = int16_t(v);
    return (s & 0x400) ? (s | ~0x3FF) : s;  // bit 10 set: an 11-bit negative value
  }
  template <typename I>
  static uint16_t Store(I r) {
    return uint16_t(int16_t(r < -1024 ? -1024 : (r > 1023 ? 1023 : r)));
  }
};

// The weights the converters use (temperatures) take this path. Every
// intermediate is an integer below 2^53 and both quotients fit 32 bits,
// so double arithmetic is exact: the rounded quotient of two such integers
// never crosses an integer, and truncating conversions then divide exactly
// as integer division does. Written this way the loop vectorises.
template <class Kind>
void BlendFast(uint16_t* out, const uint16_t* t00, const uint16_t* t01, const uint16_t* t10,
               const uint16_t* t11, int32_t count, int32_t a, int32_t b, int32_t c) {
  const double da = a, db = b, dc = c, dh = c / 2;
  for (int32_t i = 0; i < count; ++i) {
    const double x00 = Kind::Load(t00[i]), x01 = Kind::Load(t01[i]);
    const double x10 = Kind::Load(t10[i]), x11 = Kind::Load(t11[i]);
    const double u = x00 * 256.0 + da * (x01 - x00);
    const double v = x10 * 256.0 + da * (x11 - x10);
    const auto w = int32_t((db * (v - u) + dh) / dc);
    const auto r = int32_t((double(w) + u + 128.0) * (1.0 / 256.0));
    out[i] = Kind::Store(r);
  }
}

template <class Kind>
void BlendWide(uint16_t* out, const uint16_t* t00, const uint16_t* t01, const uint16_t* t10,
               const uint16_t* t11, int32_t count, int64_t a, int64_t b, int64_t c) {
  using i128 = __int128;
  const i128 h = c / 2;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t x00 = Kind::Load(t00[i]), x01 = Kind::Load(t01[i]);
    const int64_t x10 = Kind::Load(t10[i]), x11 = Kind::Load(t11[i]);
    const int64_t u = x00 * 256 + a * (x01 - x00);  // |u| < 2^48
    const int64_t v = x10 * 256 + a * (x11 - x10);
    const i128 w = (i128(b) * i128(v - u) + h) / c;
    const i128 r = (w + u + 128) / 256;
    out[i] = Kind::Store(r < INT64_MIN ? INT64_MIN : (r > INT64_MAX ? INT64_MAX : int64_t(r)));
  }
}

template <class Kind>
int Blend(uint16_t* out, const uint16_t* t00, const uint16_t* t01, const uint16_t* t10,
          const uint16_t* t11, int32_t count, int32_t a, int32_t b, int32_t c) {
  if (!out || !t00 || !t01 || !t10 || !t11) return -1;
  if (count <= 0) return 0;
  if (c == 0) {
    std::memmove(out, t00, size_t(count) * sizeof(uint16_t));
    return 0;
  }
  // |x| < 2^16, so |u|, |v| <= 2^24 + |a| 2^17 and |v - u| <= 2^25 + |a| 2^18:
  // the numerator b (v - u) + c / 2 stays within `bound`.
  using i128 = __int128;
  const i128 spread = (i128(1) << 25) + i128(std::llabs(a)) * (i128(1) << 18);
  const i128 bound = i128(std::llabs(b)) * spread + std::llabs(c) / 2;
  // The fast path also needs (w + u + 128) / 256 in 32 bits: |u| <= spread / 2.
  const bool fast = spread < (i128(1) << 38) && bound < (i128(1) << 52) &&
                    bound < i128(INT32_MAX - 1) * std::llabs(c);
  if (fast)
    BlendFast<Kind>(out, t00, t01, t10, t11, count, a, b, c);
  else
    BlendWide<Kind>(out, t00, t01, t10, t11, count, a, b, c);
  return 0;
}

}  // namespace

int InterpolateFpn12(uint16_t* out, const uint16_t* t00, const uint16_t* t01, const uint16_t* t10,
                     const uint16_t* t11, int32_t count, int32_t a, int32_t b, int32_t c) {
  return Blend<Unsigned12>(out, t00, t01, t10, t11, count, a, b, c);
}

int InterpolateFpnSigned11(uint16_t* out, const uint16_t* t00, const uint16_t* t01,
                           const uint16_t* t10, const uint16_t* t11, int32_t count, int32_t a,
                           int32_t b, int32_t c) {
  return Blend<Signed11>(out, t00, t01, t10, t11, count, a, b, c);
}

int InterpolateFpnTables(uint16_t* out, const uint16_t* t00, const uint16_t* t01,
                         const uint16_t* t10, const uint16_t* t11, int32_t count, int32_t a,
                         int32_t b, int32_t c) {
  if (!out || !t00 || !t01 || !t10 || !t11) return -1;
  if (count <= 0) return 0;
  InterpolateFpnSigned11(out, t00, t01, t10, t11, count, a, b, c);
  InterpolateFpn12(out + count, t00 + count, t01 + count, t10 + count, t11 + count, count, a, b, c);
  return 0;
}
