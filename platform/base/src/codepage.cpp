#include "zen/base/codepage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zen {

namespace {

#include "cp932_table.inc"

// 0x80-0x9F of code page 1252. The five bytes the code page leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 control of the same value,
// so every byte survives a decode/encode round trip.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads one UTF-8 character at s[i] and advances i. Invalid input yields -1
// and skips its maximal ill-formed subpart (at least one byte), so each bad
// sequence becomes exactly one replacement.
long nextUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return -1;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return -1;
    }
    const auto b = static_cast<uint8_t>(s[j]);
    const uint8_t l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    if (b < l || b > h) {
      i = j;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return static_cast<long>(cp);
}

bool isCp932Lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

int cp932LeadIndex(uint8_t b) { return b <= 0x9F ? b - 0x81 : b - 0xE0 + 31; }

// Bytes for a code point in 932, or -1.
long encodeCp932(char32_t cp) {
  if (cp <= 0x7F) return static_cast<long>(cp);
  if (cp > 0xFFFF) return -1;
  const auto* end = kCp932Encode + std::size(kCp932Encode);
  const auto* it = std::lower_bound(kCp932Encode, end, cp,
                                    [](const Cp932Pair& p, char32_t c) { return p.cp < c; });
  if (it == end || it->cp != cp) return -1;
  return it->code;
}

long encodeCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<long>(cp);
  for (int k = 0; k < 32; ++k)
    if (kCp1252High[k] == cp) return 0x80 + k;
  return -1;
}

}  // namespace

CodePage SystemCodePage() {
  const char* v = std::getenv("ZENTARO_CODEPAGE");
  if (v != nullptr && std::strcmp(v, "932") == 0) return CodePage::CP932;
  return CodePage::CP1252;
}

bool IsLeadByte(uint8_t b, CodePage cp) { return cp == CodePage::CP932 && isCp932Lead(b); }

std::string DecodeToUtf8(std::string_view bytes, CodePage cp, bool* replaced) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  bool bad = false;
  const std::size_t n = bytes.size();
  if (cp == CodePage::CP1252) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b < 0x80) out.push_back(static_cast<char>(b));
      else if (b < 0xA0) appendUtf8(out, kCp1252High[b - 0x80]);
      else appendUtf8(out, b);
    }
  } else {
    std::size_t i = 0;
    while (i < n) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b <= 0x80) {
        appendUtf8(out, b);
        ++i;
      } else if (b >= 0xA0 && b <= 0xDF) {
        appendUtf8(out, b == 0xA0 ? 0xF8F0 : 0xFEC0 + b);  // half-width katakana
        ++i;
      } else if (b >= 0xFD) {
        appendUtf8(out, 0xF8F1 + (b - 0xFD));
        ++i;
      } else {
        // A lead byte: a pair that is no character gives one replacement for
        // the lead alone, and decoding resumes at the byte after it.
        char32_t c = 0;
        if (i + 1 < n) {
          const auto t = static_cast<uint8_t>(bytes[i + 1]);
          if (t >= 0x40 && t <= 0xFC) c = kCp932Decode[cp932LeadIndex(b)][t - 0x40];
        }
        if (c != 0) {
          appendUtf8(out, c);
          i += 2;
        } else {
          appendUtf8(out, kReplacement);
          bad = true;
          ++i;
        }
      }
    }
  }
  if (replaced != nullptr) *replaced = bad;
  return out;
}

std::string EncodeFromUtf8(std::string_view utf8, CodePage cp, bool* replaced) {
  std::string out;
  out.reserve(utf8.size());
  bool bad = false;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const long c = nextUtf8(utf8, i);
    long code = -1;
    if (c >= 0) code = cp == CodePage::CP932 ? encodeCp932(static_cast<char32_t>(c))
                                             : encodeCp1252(static_cast<char32_t>(c));
    if (code < 0) {
      out.push_back('?');
      bad = true;
    } else if (code < 0x100) {
      out.push_back(static_cast<char>(code));
    } else {
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    }
  }
  if (replaced != nullptr) *replaced = bad;
  return out;
}

}  // namespace zen
