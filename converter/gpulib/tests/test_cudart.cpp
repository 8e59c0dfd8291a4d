// A stand-in for the CUDA runtime's device queries. ZEN_TEST_CUDA scripts the
// devices: "error" fails the count, "" (or unset) has none, otherwise a comma
// list of "major.minor" or "major.minor:totalGlobalMem".
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpulib/GpuEnvironment.h"

namespace {
struct Dev {
  int major = 0, minor = 0;
  // An item without a colon keeps this default of 1 GiB, 1073741824 bytes.
  unsigned long long mem = 1ull << 30;
};
// Reads the environment on each call, so a test can change the devices between two queries. The
// result is false for "error" alone; an unset or empty variable succeeds and adds no device.
bool Script(std::vector<Dev>& devs) {
  const char* s = std::getenv("ZEN_TEST_CUDA");
  std::string text = s ? s : "";
  if (text == "error") return false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(pos, comma - pos);
    Dev d;
    // atoi stops at the first non-digit, so for "3.5:1000" it yields 3 here, 5 after the dot and
    // 1000 bytes after the colon.
    d.major = std::atoi(item.c_str());
    const size_t dot = item.find('.');
    if (dot != std::string::npos) d.minor = std::atoi(item.c_str() + dot + 1);
    const size_t colon = item.find(':');
    if (colon != std::string::npos) d.mem = std::strtoull(item.c_str() + colon + 1, nullptr, 10);
    devs.push_back(d);
    // Steps over the comma. After the last item pos ends up one past the text's size, which stops
    // the loop.
    pos = comma + 1;
  }
  return true;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int cudaGetDeviceCount(int* count) {
  std::vector<Dev> devs;
  // On failure *count is left unwritten.
  if (!Script(devs)) return 35;
  *count = int(devs.size());
  return 0;
}

extern "C" __attribute__((visibility("default"))) int cudaGetDeviceProperties(zen::gpu::CudaDeviceProp13* p,
                                                                            int device) {
  std::vector<Dev> devs;
  // A scripted error and an index out of range give the same code, and the record stays untouched.
  if (!Script(devs) || device < 0 || device >= int(devs.size())) return 101;
  // Fields not assigned below must read as zero instead of the caller's old memory.
  std::memset(p, 0, sizeof *p);
  std::string name = "Test Device " + std::to_string(device);
  std::memcpy(p->name, name.c_str(), name.size() + 1);
  p->totalGlobalMem = devs[size_t(device)].mem;
  p->sharedMemPerBlock = 49152;
  p->regsPerBlock = 65536;
  p->warpSize = 32;
  p->memPitch = 2147483647;
  p->maxThreadsPerBlock = 1024;
  p->maxThreadsDim[0] = 1024;
  p->maxThreadsDim[1] = 1024;
  p->maxThreadsDim[2] = 64;
  p->maxGridSize[0] = 2147483647;
  p->maxGridSize[1] = 65535;
  p->maxGridSize[2] = 65535;
  p->totalConstMem = 65536;
  p->major = devs[size_t(device)].major;
  p->minor = devs[size_t(device)].minor;
  p->textureAlignment = 512;
  p->multiProcessorCount = 40;
  return 0;
}

#ifndef TEST_CUDART_WITHOUT_ATTRIBUTE
// Succeeds for every attribute and ignores the device index; an attribute other than the two known
// ones reads 0. Defining TEST_CUDART_WITHOUT_ATTRIBUTE drops the symbol, giving a runtime that
// lacks this entry point.
extern "C" __attribute__((visibility("default"))) int cudaDeviceGetAttribute(int* value, int attr, int) {
  *value = attr == zen::gpu::kCudaDevAttrClockRate ? 1590000 : attr == zen::gpu::kCudaDevAttrGpuOverlap ? 1 : 0;
  return 0;
}
#endif
