// Hostile RIFF trees: sizes past the end, zero sizes, nested lists.
#include <cstring>

#include "zen/avi/avi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zen::avi::ReadAt read = [&](uint64_t off, uint8_t* buf, size_t len) -> size_t {
    if (off >= size) return 0;
    size_t n = std::min<size_t>(len, size - off);
    std::memcpy(buf, data + off, n);
    return n;
  };
  auto c = zen::avi::findChunk(read, size, zen::avi::FourCC("qlzt"), 8378);
  if (c && c->size() > 8378) __builtin_trap();
  return 0;
}
