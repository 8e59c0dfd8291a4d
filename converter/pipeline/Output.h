// 24-bit output bitmaps: the header, the row stride and a .bmp writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 24;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

void InitBitmapInfoHeader(BitmapInfoHeader& h, int32_t width, int32_t height, uint32_t imageSize,
                          uint16_t planes, uint16_t bitCount, uint32_t compression,
                          int32_t xPels, int32_t yPels, uint32_t clrUsed, uint32_t clrImportant);
// Every output row is 3 x width bytes raised to a multiple of 4.
inline size_t DibStride(int32_t width) { return (size_t(width < 0 ? 0 : width) * 3 + 3) & ~size_t(3); }
// Writes a bottom-up 24-bit .bmp through a temporary file; false on failure,
// with the system's reason in `why`.
bool WriteBmpFile(const std::string& path, const BitmapInfoHeader& h, const uint8_t* bits,
                  std::string* why = nullptr);
