// Any bytes as a single-kernel file; a kernel that loads is applied.
#include <cstdint>
#include <cstdlib>

#include <opencv2/core.hpp>

#include "zen/imaging/adjustment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zen::Kernel k;
  if (zen::ParseKernelFile(std::span<const uint8_t>(data, size), k) != zen::KernelLoad::Loaded) return 0;
  if (k.a < 1 || k.a > 7 || k.a != k.b) std::abort();
  cv::Mat frame(9, 11, CV_8UC3);
  for (size_t i = 0; i < frame.total() * 3; ++i) frame.data[i] = static_cast<uint8_t>(i * 37);
  try {
    zen::ConvolveKernel(frame, k);
  } catch (const zen::AdjustRefused&) {
    std::abort();  // a kernel that loaded must be usable
  }
  return 0;
}
