/*
 * Fills a bitmap header structure and writes 24-bit BMP files: 54 little-endian header bytes are
 * assembled in memory, then the pixel rows follow unchanged. The writer takes only width and
 * height from the structure it is given.
 */
#include "pipeline/Output.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zen/base/byteorder.h"
#include "zen/base/replace_file.h"

void InitBitmapInfoHeader(BitmapInfoHeader& h, int32_t width, int32_t height, uint32_t imageSize,
                          uint16_t planes, uint16_t bitCount, uint32_t compression,
                          int32_t xPels, int32_t yPels, uint32_t clrUsed, uint32_t clrImportant) {
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biSizeImage = imageSize;
  h.biPlanes = planes;
  h.biBitCount = bitCount;
  h.biCompression = compression;
  h.biXPelsPerMeter = xPels;
  h.biYPelsPerMeter = yPels;
  h.biClrUsed = clrUsed;
  h.biClrImportant = clrImportant;
}

namespace {
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

bool WriteBmpFile(const std::string& path, const BitmapInfoHeader& h, const uint8_t* bits, std::string* why) {
  const size_t stride = DibStride(h.biWidth);
  // A negative height marks top-down rows, so -480 counts 480 rows while the header keeps the
  // sign. Widening before negating keeps INT32_MIN from overflowing.
  const size_t rows = size_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
  const size_t image = stride * rows;
  std::vector<uint8_t> head;
  head.reserve(54);
  head.push_back('B');
  head.push_back('M');
  Put32(head, uint32_t(54 + image));
  Put32(head, 0);
  Put32(head, 54);
  Put32(head, 40);
  Put32(head, uint32_t(h.biWidth));
  Put32(head, uint32_t(h.biHeight));
  Put16(head, 1);
  Put16(head, 24);
  Put32(head, 0);
  Put32(head, uint32_t(image));
  Put32(head, 0);
  Put32(head, 0);
  Put32(head, 0);
  Put32(head, 0);
  zen::ReplaceFile f(path);
  // Short-circuiting means Commit runs only after both writes succeed. An empty image skips the
  // second write, so bits is not read then.
  if (f.ok() && f.Write(std::string_view(reinterpret_cast<const char*>(head.data()), head.size())) &&
      (image == 0 || f.Write(std::string_view(reinterpret_cast<const char*>(bits), image))) && f.Commit())
    return true;
  // A nonzero error number gives the system's text, otherwise the writer's own message; why may be
  // null.
  if (why) *why = f.ErrorNumber() ? std::strerror(f.ErrorNumber()) : f.Error();
  return false;
}
