// Hostile bmp files: a clear error, never a crash or an over-read.
#include <cstddef>
#include <cstdint>

#include "zen/imagefile/imagefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = zen::imagefile::decodeBmp(std::span<const uint8_t>(data, size));
  if (r.ok() && (r.image.type() != CV_8UC3 || r.image.empty())) __builtin_trap();
  return 0;
}
