// The SANE frame assembler with fuzzed parameters and data: it accepts or
// refuses, never reads or writes out of bounds, and an accepted image has
// the announced width.
#include <cstring>

#include "zen/acquire/acquire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zen::acquire::SaneFrameAssembler a;
  std::string err;
  size_t at = 0;
  int width = -1;
  while (size - at >= 12 && !a.complete()) {
    zen::acquire::FrameParams p;
    p.format = static_cast<zen::acquire::FrameParams::Format>(data[at] % 6);
    p.lastFrame = data[at + 1] & 1;
    p.depth = data[at + 2] % 18;
    int16_t ppl, bpl, lines;
    std::memcpy(&ppl, data + at + 3, 2);
    std::memcpy(&bpl, data + at + 5, 2);
    std::memcpy(&lines, data + at + 7, 2);
    p.pixelsPerLine = ppl;
    p.bytesPerLine = bpl;
    p.lines = lines;
    const size_t chunk = static_cast<size_t>(data[at + 9] | data[at + 10] << 8);
    at += 12;
    if (!a.Begin(p, &err)) return 0;
    if (width < 0) width = p.pixelsPerLine;
    const size_t n = chunk < size - at ? chunk : size - at;
    if (!a.Add(data + at, n / 2, &err) || !a.Add(data + at + n / 2, n - n / 2, &err)) return 0;
    at += n;
    if (!a.End(&err)) return 0;
  }
  cv::Mat m = a.Image();
  if (!m.empty() && (m.cols != width || m.type() != CV_8UC3)) __builtin_trap();
  return 0;
}
