// Frame copies turned by a multiple of 90 degrees (clockwise), and the bounded
// text formatter.
//
// The source holds rows x columns elements of `group` consecutive samples,
// row by row; every sample is written plus `add` (wrapping at the sample
// width) into the destination, turned by `angle`:
//   0    rows x columns, unchanged order
//   90   columns x rows; source row 0 becomes the last column
//   180  rows x columns, reversed
//   270  columns x rows; source row 0 becomes the first column, bottom to top
// A group's samples keep their order. Nothing is copied for any other angle,
// for a non-positive count, or when either span holds fewer than
// rows x columns x group samples. The spans must not overlap. Returns whether
// it copied.
#pragma once

#include <cstdint>
#include <span>

bool RotateCopy16(int16_t angle, int16_t columns, int16_t rows, int16_t group,
                  std::span<const uint16_t> src, std::span<uint16_t> dst, uint16_t add = 0);
bool RotateCopyBytes(int16_t angle, int16_t columns, int16_t rows, int16_t group,
                     std::span<const uint8_t> src, std::span<uint8_t> dst, uint8_t add = 0);

// printf-style formatting into a buffer of 1024 bytes, terminator included.
// Returns the number of characters written; a longer result is cut to 1023
// characters plus the terminator and -1 is returned.
int FormatText(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline constexpr int kFormatTextSize = 1024;
