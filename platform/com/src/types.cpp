/*
 * Implements the basic COM value types: GUID text, length-prefixed UTF-16 strings, and variants
 * with their conversions. Text from UTF-8 is decoded to UTF-16 and copied into a block whose
 * prefix, just before the returned pointer, records the byte count. A variant conversion runs in
 * two stages: the source is reduced to a neutral scalar, then the scalar is checked and written as
 * the target type. Ownership follows the type tag, so clearing a variant frees its string or
 * releases its interface, and a destination is replaced only once its new value is complete.
 */
#include "zen/com/types.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zen/com/interfaces.h"

namespace zen::com {

// ---------------------------------------------------------------- GUID

std::string GuidToString(const GUID& g) {
  // The text is 38 characters plus the terminator, so 40 bytes are enough.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Does no bounds check: the caller must know that pos + digits lies within s. Sixteen digits are
// the most that fit the result. *out is written only on success.
bool ParseHex(std::string_view s, std::size_t pos, std::size_t digits, uint64_t* out) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    int h = HexValue(s[pos + i]);
    if (h < 0) return false;
    v = (v << 4) | uint64_t(h);
  }
  *out = v;
  return true;
}
}  // namespace

std::optional<GUID> GuidFromString(std::string_view s) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-')
    return std::nullopt;
  GUID g;
  uint64_t v;
  if (!ParseHex(s, 1, 8, &v)) return std::nullopt;
  g.Data1 = uint32_t(v);
  if (!ParseHex(s, 10, 4, &v)) return std::nullopt;
  g.Data2 = uint16_t(v);
  if (!ParseHex(s, 15, 4, &v)) return std::nullopt;
  g.Data3 = uint16_t(v);
  // The list steps over the dash at position 24: two bytes come from the fourth group, at 20 and
  // 22, and six from the last group, starting at 25.
  const std::size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ParseHex(s, bytePos[i], 2, &v)) return std::nullopt;
    g.Data4[i] = uint8_t(v);
  }
  return g;
}

// ---------------------------------------------------------------- BSTR

namespace {
constexpr uint32_t kMaxBstrChars = 0x3FFFFFF0u;  // byte count must fit the 4-byte prefix

// Lays out a 4-byte length prefix, the characters and a terminating zero, and returns a pointer to
// the characters. Three characters take 4 + 6 + 2 = 12 bytes with a prefix of 6; the terminator is
// not counted. Since the pointer is not the start of the block, it must be released with
// SysFreeString and not with free.
BSTR AllocBytes(uint32_t chars) {
  if (chars > kMaxBstrChars) return nullptr;
  const std::size_t bytes = 4 + std::size_t(chars) * 2 + 2;
  auto* block = static_cast<uint8_t*>(std::malloc(bytes));
  if (block == nullptr) return nullptr;
  const uint32_t byteLen = chars * 2;
  std::memcpy(block, &byteLen, 4);
  auto* text = reinterpret_cast<OLECHAR*>(block + 4);
  text[chars] = 0;
  return text;
}
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  BSTR s = AllocBytes(length);
  if (s == nullptr) return nullptr;
  // A null source asks for a zero-filled string of the given length, to be filled in later.
  if (text != nullptr)
    std::memcpy(s, text, std::size_t(length) * 2);
  else
    std::memset(s, 0, std::size_t(length) * 2);
  return s;
}

// Null stays null, whereas empty text gives an allocated string of length zero.
BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR s) {
  if (s != nullptr) std::free(reinterpret_cast<uint8_t*>(s) - 4);
}

// Reads the prefix instead of looking for a terminator, so embedded zeros count; a null string has
// length zero.
uint32_t SysStringByteLen(BSTR s) {
  if (s == nullptr) return 0;
  uint32_t byteLen;
  std::memcpy(&byteLen, reinterpret_cast<uint8_t*>(s) - 4, 4);
  return byteLen;
}

uint32_t SysStringLen(BSTR s) { return SysStringByteLen(s) / 2; }

bool SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (target == nullptr) return false;
  // The copy is made before the old string is freed, so text may point into *target, and a failed
  // allocation leaves *target as it was.
  BSTR copy = SysAllocString(text);
  if (copy == nullptr && text != nullptr) return false;
  SysFreeString(*target);
  *target = copy;
  return true;
}

// Decodes strictly and does not fail: a byte that starts no valid sequence becomes U+FFFD and
// decoding resumes at the very next byte. A broken sequence can therefore give several marks, for
// example two for the truncated pair E6 97.
std::u16string Utf16FromUtf8(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const auto* b = reinterpret_cast<const uint8_t*>(in.data());
  const std::size_t n = in.size();
  while (i < n) {
    uint32_t c = b[i];
    std::size_t len = 0;
    // Smallest code point that needs this many bytes. C0 AF decodes to 0x2F, which is below 0x80,
    // so it is rejected as overlong.
    uint32_t min = 0;
    if (c < 0x80) {
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      c &= 0x1F;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      c &= 0x0F;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      c &= 0x07;
      min = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (len > 1) {
      // A sequence cut off by the end of input fails here, before any byte past the end is read.
      bool ok = i + len <= n;
      for (std::size_t k = 1; ok && k < len; ++k) {
        if ((b[i + k] & 0xC0) != 0x80)
          ok = false;
        else
          c = (c << 6) | (b[i + k] & 0x3F);
      }
      // Surrogate values are refused too: UTF-8 may not encode them, and passing them on would put
      // unpaired halves into the output.
      if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        out.push_back(0xFFFD);
        ++i;
        continue;
      }
    }
    if (c >= 0x10000) {
      // Splits the remaining 20 bits into two halves. U+1F600 leaves 0xF600, which gives 0xD800 +
      // 0x3D = D83D and 0xDC00 + 0x200 = DE00.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
    i += len;
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    uint32_t c = in[i];
    // A high surrogate is joined only with a low one directly after it. D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600, and the extra increment skips the second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // unpaired surrogate
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // Six bits go into each trailing byte: U+65E5 becomes E6 97 A5.
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Empty input gives an allocated empty string, so a null result means that the allocation failed.
// The caller owns the string.
BSTR BstrFromUtf8(std::string_view utf8) {
  std::u16string w = Utf16FromUtf8(utf8);
  return SysAllocStringLen(w.data(), uint32_t(w.size()));
}

// Takes the stored length, so embedded zeros survive; the caller keeps ownership of s.
std::string Utf8FromBstr(BSTR s) {
  if (s == nullptr) return {};
  return Utf8FromUtf16(std::u16string_view(s, SysStringLen(s)));
}

// ---------------------------------------------------------------- VARIANT

void VariantInit(VARIANT* v) {
  // Overwrites without releasing anything, so a variant that still owns a string or interface must
  // go through VariantClear instead.
  if (v == nullptr) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->llVal = 0;
}

// Matches the exact tag, so a variant with VT_BYREF set falls to the default case and the data it
// points to, which it does not own, is left alone. The variant ends up as VT_EMPTY and can be
// cleared again.
HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (v->punkVal != nullptr) v->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (dest == src) return S_OK;
  VARIANT tmp;
  // The raw bits are copied first and then made independent: a string is duplicated and an
  // interface gets its own reference. By-reference variants keep pointing at the same target.
  tmp.vt = src->vt;
  tmp.llVal = src->llVal;
  if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
    tmp.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (tmp.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal != nullptr) {
    src->punkVal->AddRef();
  }
  // Clearing waits until the copy is complete, so running out of memory leaves dest unchanged, and
  // src may belong to something that only dest keeps alive.
  VariantClear(dest);
  *dest = tmp;
  return S_OK;
}

namespace {

// The value of a variant as one of three kinds, for conversion.
struct Scalar {
  // Says which field holds the value. None is an empty variant, which converts to zero or empty
  // text; Bad, the initial state, marks anything that cannot be read as a scalar.
  enum Kind { Int, UInt, Real, Text, None, Bad } kind = Bad;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::string text;
};

Scalar ReadScalar(const VARIANT* v) {
  Scalar s;
  const bool byref = (v->vt & VT_BYREF) != 0;
  const VARTYPE t = v->vt & VT_TYPEMASK;
  if (byref && v->byref == nullptr) return s;
  // Both union members are passed in, but the pointer is followed only when VT_BYREF is set.
  auto get = [&](auto value, auto* ptr) { return byref ? *ptr : value; };
  switch (t) {
    case VT_EMPTY: s.kind = Scalar::None; break;
    case VT_I1: s.kind = Scalar::Int; s.i = byref ? *reinterpret_cast<int8_t*>(v->byref) : v->cVal; break;
    case VT_UI1: s.kind = Scalar::Int; s.i = get(v->bVal, v->pbVal); break;
    case VT_I2: s.kind = Scalar::Int; s.i = get(v->iVal, v->piVal); break;
    case VT_UI2: s.kind = Scalar::Int; s.i = byref ? *reinterpret_cast<uint16_t*>(v->byref) : v->uiVal; break;
    // A boolean is read as its stored number, so converting it to text gives digits and not a
    // word.
    case VT_BOOL: s.kind = Scalar::Int; s.i = get(v->boolVal, v->pboolVal); break;
    case VT_I4:
    case VT_INT: s.kind = Scalar::Int; s.i = get(v->lVal, v->plVal); break;
    case VT_ERROR: s.kind = Scalar::Int; s.i = byref ? *reinterpret_cast<HRESULT*>(v->byref) : v->scode; break;
    case VT_UI4:
    case VT_UINT: s.kind = Scalar::Int; s.i = byref ? *reinterpret_cast<uint32_t*>(v->byref) : v->ulVal; break;
    case VT_I8: s.kind = Scalar::Int; s.i = byref ? *reinterpret_cast<int64_t*>(v->byref) : v->llVal; break;
    case VT_UI8: s.kind = Scalar::UInt; s.u = byref ? *reinterpret_cast<uint64_t*>(v->byref) : v->ullVal; break;
    case VT_R4: s.kind = Scalar::Real; s.d = get(v->fltVal, v->pfltVal); break;
    case VT_R8: s.kind = Scalar::Real; s.d = get(v->dblVal, v->pdblVal); break;
    case VT_BSTR: s.kind = Scalar::Text; s.text = Utf8FromBstr(get(v->bstrVal, v->pbstrVal)); break;
    case VT_VARIANT:
      // A reference to another variant is read through to the value inside; a VT_VARIANT tag
      // without VT_BYREF stays Bad.
      if (byref) return ReadScalar(v->pvarVal);
      break;
    default: break;
  }
  return s;
}

// Integer in [lo, hi] from a scalar, rounding reals half to even.
HRESULT ToInteger(const Scalar& s, long double lo, long double hi, int64_t* out, uint64_t* uout) {
  long double v;
  switch (s.kind) {
    case Scalar::None: v = 0; break;
    case Scalar::Int: v = static_cast<long double>(s.i); break;
    case Scalar::UInt: v = static_cast<long double>(s.u); break;
    case Scalar::Real:
      if (std::isnan(s.d)) return DISP_E_OVERFLOW;
      // Rounding comes before the range check: for a target limit of 255, 255.4 becomes 255 and
      // fits, while 255.5 becomes 256 and overflows. The half-to-even result relies on the default
      // floating-point rounding mode.
      v = std::nearbyint(static_cast<long double>(s.d));
      break;
    case Scalar::Text: {
      const char* begin = s.text.c_str();
      char* end = nullptr;
      double d = std::strtod(begin, &end);
      while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
      // Other text after the number is refused, so "12 " is 12 but "12x" is a type mismatch.
      if (end == begin || end == nullptr || *end != '\0') return DISP_E_TYPEMISMATCH;
      if (std::isnan(d)) return DISP_E_TYPEMISMATCH;
      v = std::nearbyint(static_cast<long double>(d));
      break;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  // Must come before the casts below, because converting an out-of-range floating value to an
  // integer is undefined.
  if (v < lo || v > hi) return DISP_E_OVERFLOW;
  if (out) *out = static_cast<int64_t>(v);
  if (uout) *uout = static_cast<uint64_t>(v);
  return S_OK;
}

// Unlike ToInteger, this lets NaN and infinity through. *out is written only when the result is
// S_OK.
HRESULT ToReal(const Scalar& s, double* out) {
  switch (s.kind) {
    case Scalar::None: *out = 0; return S_OK;
    case Scalar::Int: *out = double(s.i); return S_OK;
    case Scalar::UInt: *out = double(s.u); return S_OK;
    case Scalar::Real: *out = s.d; return S_OK;
    case Scalar::Text: {
      const char* begin = s.text.c_str();
      char* end = nullptr;
      double d = std::strtod(begin, &end);
      while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
      if (end == begin || end == nullptr || *end != '\0') return DISP_E_TYPEMISMATCH;
      *out = d;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

std::string FormatReal(double d) {
  char buf[64];
  // Fifteen significant digits hide binary rounding noise: the sum 0.1 + 0.2 prints as 0.3.
  std::snprintf(buf, sizeof buf, "%.15G", d);
  return buf;
}

}  // namespace

// Builds the result in a local variant and replaces dest last, so a failed conversion leaves dest
// untouched. dest and src may be the same variant, because the scalar holds its own copy of the
// value.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t /*flags*/, VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  // This is also the only way a VT_UNKNOWN or VT_DISPATCH target succeeds, since the switch below
  // has no case for either.
  if (src->vt == vt) return VariantCopy(dest, src);
  const Scalar s = ReadScalar(src);
  VARIANT out;
  out.vt = vt;
  HRESULT hr = S_OK;
  int64_t i = 0;
  uint64_t u = 0;
  switch (vt) {
    // Succeeds for every source, even one that has no scalar value, and simply leaves dest empty.
    case VT_EMPTY:
      break;
    case VT_I1:
      hr = ToInteger(s, -128, 127, &i, nullptr);
      out.cVal = int8_t(i);
      break;
    case VT_UI1:
      hr = ToInteger(s, 0, 255, &i, nullptr);
      out.bVal = uint8_t(i);
      break;
    case VT_I2:
      hr = ToInteger(s, -32768, 32767, &i, nullptr);
      out.iVal = int16_t(i);
      break;
    case VT_UI2:
      hr = ToInteger(s, 0, 65535, &i, nullptr);
      out.uiVal = uint16_t(i);
      break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      hr = ToInteger(s, -2147483648.0L, 2147483647.0L, &i, nullptr);
      out.lVal = int32_t(i);
      break;
    case VT_UI4:
    case VT_UINT:
      hr = ToInteger(s, 0, 4294967295.0L, &i, nullptr);
      out.ulVal = uint32_t(i);
      break;
    case VT_I8:
      hr = ToInteger(s, -9223372036854775808.0L, 9223372036854775807.0L, &i, nullptr);
      out.llVal = i;
      break;
    case VT_UI8:
      // Uses the unsigned output because the upper half of this range does not fit int64_t.
      hr = ToInteger(s, 0, 18446744073709551615.0L, nullptr, &u);
      out.ullVal = u;
      break;
    case VT_BOOL: {
      double d = 0;
      hr = ToReal(s, &d);
      // Any nonzero number is true, so 0.5 is too. Text has to be numeric: the word "true" is a
      // type mismatch.
      out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_R4: {
      double d = 0;
      hr = ToReal(s, &d);
      // Only a finite value too large for a float, such as 1e39, is an overflow; infinity stays
      // infinity.
      if (hr == S_OK && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) hr = DISP_E_OVERFLOW;
      out.fltVal = float(d);
      break;
    }
    case VT_R8:
      hr = ToReal(s, &out.dblVal);
      break;
    case VT_BSTR: {
      std::string text;
      switch (s.kind) {
        case Scalar::None: break;
        case Scalar::Int: text = std::to_string(s.i); break;
        case Scalar::UInt: text = std::to_string(s.u); break;
        case Scalar::Real: text = FormatReal(s.d); break;
        case Scalar::Text: text = s.text; break;
        default: hr = DISP_E_TYPEMISMATCH; break;
      }
      if (hr == S_OK) {
        out.bstrVal = BstrFromUtf8(text);
        if (out.bstrVal == nullptr) hr = E_OUTOFMEMORY;
      }
      break;
    }
    default:
      hr = DISP_E_BADVARTYPE;
      break;
  }
  if (FAILED(hr)) return hr;
  if (s.kind == Scalar::Bad && vt != VT_EMPTY) {
    VariantClear(&out);
    return DISP_E_TYPEMISMATCH;
  }
  VariantClear(dest);
  *dest = out;
  return S_OK;
}

// Frees the three strings but not the structure itself, and sets them to null so that a second
// call does no harm.
void ClearExcepInfo(EXCEPINFO* info) {
  if (info == nullptr) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  info->bstrSource = info->bstrDescription = info->bstrHelpFile = nullptr;
}

}  // namespace zen::com
