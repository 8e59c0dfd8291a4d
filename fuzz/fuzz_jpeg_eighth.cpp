// Hostile JPEG bytes through the one-eighth DC reader: declined or a picture
// of the header's size, never a crash, an over-read or a huge allocation.
#include <cstddef>
#include <cstdint>

#include "zen/datasets/jpeg_eighth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const cv::Mat m = zen::datasets::detail::JpegEighth(data, size);
  if (!m.empty() && (m.type() != CV_8UC3 || m.cols > 8192 || m.rows > 8192)) __builtin_trap();
  return 0;
}
