// Hostile AVI files through FFmpeg, read from memory.
#include "zen/avi/avi.h"

// Reads frames 0, 1, last, middle and 0 again, so the reader must also step back; delivered
// pictures must be 8-bit three-channel at the announced width.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zen::avi::AviReader r;
  if (r.openMemory(std::span<const uint8_t>(data, size)) != 0) return 0;
  cv::Mat m;
  int n = r.info().frameCount;
  for (int i : {0, 1, n - 1, n / 2, 0}) {
    if (i >= 0 && i < n && r.readFrame(i, m) && (m.type() != CV_8UC3 || m.cols != r.info().width))
      __builtin_trap();
  }
  return 0;
}
