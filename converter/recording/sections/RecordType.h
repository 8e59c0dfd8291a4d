// Record-type table: maps the four-character type codes of magazine
// directories and Jo general records to creator codes.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

struct RecordTypeRow {
  char type[4];
  char creator[4];
  char format[4];
  uint32_t zero;
  char name[16];
};

// The constant table: a 16-byte "DTAB" header (tag, 1, row count, 0) and rows.
const uint8_t* RecordTypeTable();        // the table as stored bytes
constexpr int kRecordTypeTableSize = 16 + 8 * 32;

// Looks the four bytes at `code` up (case-sensitive, blanks included). Found:
// the row's creator code in out[0..3], a zero byte in out[4], result 0.
// Not found: -1 and out untouched.
int FindRecordType(const char* code, char out[5]);

// printf into a 256-character destination, always terminated.
void StrFormat256(char (&dst)[256], const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same as a string: the pieces of the time texts.
std::string Format256(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The date-time texts that clients ask for once a frame, without printf's
// format parser (which cost more than the calendar work behind them); each
// gives exactly the bytes of the printf form named.
// printf("%0*d", width, v) appended to out (the width, at most 24, counts the sign).
void AppendPadded(std::string& out, int64_t v, int width);
// "%04d/%02d/%02d %02d:%02d:%02d %03d %03d", or "... %03d %d" with subWidth 1.
std::string LongDateTimeText(int year, int month, int day, int hour, int minute, int second,
                             int millisecond, int sub, int subWidth);
// "%02d%02d%02d%02d%02d%02d %03d %03d" (yy is the caller's year % 100).
std::string CompactDateTimeText(int yy, int month, int day, int hour, int minute, int second,
                                int millisecond, int sub);
