/*
 * Builds a table of eight fixed type rows as raw bytes, searches it for the code paired with a
 * type, and formats numbers and dates as text. The table is filled once, on first use, and the
 * search reads it back from those bytes, so the offsets in the constructor and in the search must
 * change together. The date texts are assembled by a shared integer writer that returns the
 * position after its last character; it adds no terminator, so strings are built from a pointer
 * pair.
 */
#include "sections/RecordType.h"

#include <cstdio>
#include <cstring>

#include "zen/base/byteorder.h"

namespace {

struct Row {
  const char* type;
  const char* creator;
  const char* name;
};
constexpr Row kRows[] = {
    {"Jo  ", "jo  ", "VISTROMjo"},      {"jo  ", "jo  ", "VISTROMjo"},
    {"D5  ", "d5w ", "VISTROMd5w"},     {"d5w ", "d5w ", "VISTROMd5w"},
    {"Sync", "sync", "VISTROMsync"},    {"ypla", "Ex  ", "VISTROM Ex"},
    {"dav7", "VD6 ", "VISTROMjo/VD-6"}, {"h8  ", "h8  ", "VISTROMh8"},
};

// A 16-byte header holds the tag, then 1 and the row count 8 in little-endian. Rows follow every
// 32 bytes: type at 0, creator at 4, a fixed tag at 8, name at 16.
struct RecordTypeBytes {
  uint8_t bytes[kRecordTypeTableSize];
  RecordTypeBytes() {
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, "DTAB", 4);
    zen::store_le32(bytes + 4, 1);
    zen::store_le32(bytes + 8, 8);
    for (int i = 0; i < 8; ++i) {
      uint8_t* r = bytes + 16 + 32 * i;
      std::memcpy(r, kRows[i].type, 4);
      std::memcpy(r + 4, kRows[i].creator, 4);
      std::memcpy(r + 8, "TTX ", 4);
      std::memset(r + 16, ' ', 16);
      // Copied over the spaces without its terminator, so a name may have at most 16 characters;
      // the longest here has 14.
      std::memcpy(r + 16, kRows[i].name, std::strlen(kRows[i].name));
    }
  }
};

const RecordTypeBytes& TheTable() {
  static const RecordTypeBytes t;
  return t;
}

}  // namespace

const uint8_t* RecordTypeTable() { return TheTable().bytes; }

// Needs four readable characters in code, space padded and in matching case: "D5  " gives "d5w ".
// On -1, out is left unwritten.
int FindRecordType(const char* code, char out[5]) {
  const uint8_t* t = RecordTypeTable();
  const uint32_t rows = zen::load_le32(t + 8);
  // The second test keeps a row from being read unless it lies wholly inside the table, whatever
  // the stored count.
  for (uint32_t i = 0; i < rows && 16 + 32 * (i + 1) <= uint32_t(kRecordTypeTableSize); ++i) {
    const uint8_t* r = t + 16 + 32 * i;
    if (std::memcmp(r, code, 4) == 0) {
      std::memcpy(out, r + 4, 4);
      out[4] = '\0';
      return 0;
    }
  }
  return -1;
}

void StrFormat256(char (&dst)[256], const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(dst, sizeof dst, fmt, ap);
  va_end(ap);
}

std::string Format256(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

namespace {

// printf("%0*d", width, v) written at p (room for 20 + width characters);
// returns the end.
char* PutPadded(char* p, int64_t v, int width) {
  char digits[20];
  int n = 0;
  // Negating in unsigned arithmetic keeps the lowest int64_t value from overflowing.
  uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  do {
    digits[n++] = char('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *p++ = '-';
  // The sign counts towards the width: -5 at width 3 needs one zero and gives "-05".
  for (int pad = width - n - (v < 0 ? 1 : 0); pad > 0; --pad) *p++ = '0';
  while (n > 0) *p++ = digits[--n];
  return p;
}

}  // namespace

void AppendPadded(std::string& out, int64_t v, int width) {
  char buf[48];
  // The cap keeps the padding inside buf; longer numbers are still written in full.
  const int w = width < 24 ? width : 24;
  out.append(buf, PutPadded(buf, v, w));
}

std::string LongDateTimeText(int year, int month, int day, int hour, int minute, int second,
                             int millisecond, int sub, int subWidth) {
  char buf[128];  // eight fields of at most 11 characters and their separators
  char* p = PutPadded(buf, year, 4);
  *p++ = '/';
  p = PutPadded(p, month, 2);
  *p++ = '/';
  p = PutPadded(p, day, 2);
  *p++ = ' ';
  p = PutPadded(p, hour, 2);
  *p++ = ':';
  p = PutPadded(p, minute, 2);
  *p++ = ':';
  p = PutPadded(p, second, 2);
  *p++ = ' ';
  p = PutPadded(p, millisecond, 3);
  *p++ = ' ';
  p = PutPadded(p, sub, subWidth < 3 ? subWidth : 3);
  return std::string(buf, p);
}

std::string CompactDateTimeText(int yy, int month, int day, int hour, int minute, int second,
                                int millisecond, int sub) {
  char buf[128];
  char* p = buf;
  // Two digits is a minimum, not a cut: a yy of 2024 would print all four digits.
  for (int v : {yy, month, day, hour, minute, second}) p = PutPadded(p, v, 2);
  *p++ = ' ';
  p = PutPadded(p, millisecond, 3);
  *p++ = ' ';
  p = PutPadded(p, sub, 3);
  return std::string(buf, p);
}
