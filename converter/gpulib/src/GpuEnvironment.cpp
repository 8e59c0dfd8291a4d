/*
 * Answers whether a usable CUDA device is present. The runtime library is opened while the program
 * runs, first from the converter module's registered folder and otherwise by its bare name, so a
 * missing library yields false. Each device found is written to the trace and counted unless it is
 * an emulation. RunEnvironmentCheck is the entry point for callers and prefers an installed
 * replacement to this probe.
 */
#include "gpulib/GpuEnvironment.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "kzvLib/Utility/WinRegs.h"
#include "zen/base/trace.h"

namespace {

constexpr const char* kServerKey = "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}\\InprocServer32";
constexpr const char* kRuntimeName = "libcudart.so.13";

using GetDeviceCountFn = int (*)(int*);
using GetDevicePropertiesFn = int (*)(zen::gpu::CudaDeviceProp13*, int);
using DeviceGetAttributeFn = int (*)(int*, int, int);

// The converter module's registered path, up to and including its last "/";
// empty when the registry has no entry.
std::string RegisteredFolder() {
  std::string path;
  // A failed lookup is not an error: the path stays empty and the caller goes on with the bare
  // library name.
  try {
    CRreg key(kServerKey, zen::HKEY_CLASSES_ROOT);
    if (key.QueryString("", path) != 0) path.clear();
  } catch (...) {
    path.clear();
  }
  if (const size_t nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
  if (path.empty()) return {};
  const size_t slash = path.rfind('/');
  // A path without a slash is taken as a folder: "conv" gives "conv/", while "/opt/a/b.so" gives
  // "/opt/a/".
  return slash == std::string::npos ? path + "/" : path.substr(0, slash + 1);
}

void TraceF(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void TraceF(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // Text beyond 511 characters is cut off, not written past the buffer.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  zen::Trace(buf);
}

void TraceDevice(int device, const zen::gpu::CudaDeviceProp13& p, int clockRate, int overlap) {
  // Sizes are printed in full: the record's members are 64-bit.
  char name[257];
  // The extra byte ends the name even if all 256 characters are in use.
  std::memcpy(name, p.name, 256);
  name[256] = '\0';
  TraceF("\n device = %d", device);
  TraceF("\n name = %s", name);
  TraceF("\n totalGlobalMem = %zu", p.totalGlobalMem);
  TraceF("\n sharedMemPerBlock = %zu", p.sharedMemPerBlock);
  TraceF("\n regsPerBlock = %d", p.regsPerBlock);
  TraceF("\n warpSize = %d", p.warpSize);
  TraceF("\n memPitch = %zu", p.memPitch);
  TraceF("\n maxThreadsPerBlock = %d", p.maxThreadsPerBlock);
  TraceF("\n maxThreadsDim[0] = %d, [1] = %d, [2] = %d", p.maxThreadsDim[0], p.maxThreadsDim[1],
         p.maxThreadsDim[2]);
  TraceF("\n maxGridSize[0] = %d, [1] = %d, [2] = %d", p.maxGridSize[0], p.maxGridSize[1], p.maxGridSize[2]);
  TraceF("\n totalConstMem = %zu", p.totalConstMem);
  TraceF("\n major = %d minor=%d", p.major, p.minor);
  TraceF("\n clockRate = %d", clockRate);
  TraceF("\n textureAlignment = %zu", p.textureAlignment);
  TraceF("\n deviceOverlap = %d", overlap);
  TraceF("\n multiProcessorCount = %d\n", p.multiProcessorCount);
}

std::atomic<zen::gpu::EnvironmentCheck> g_check{nullptr};

}  // namespace

bool GPU_CheckEnvironment() {
  const std::string folder = RegisteredFolder();
  std::string file = kRuntimeName;
  // The copy beside the module wins only if it exists; a bare name makes dlopen search the
  // system's library paths.
  if (!folder.empty() && ::access((folder + kRuntimeName).c_str(), F_OK) == 0) file = folder + kRuntimeName;
  void* lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  TraceF("  Load %s %s library\n", lib ? "Success" : "Failed", file.c_str());
  if (!lib) return false;

  int usable = 0;
  auto getCount = reinterpret_cast<GetDeviceCountFn>(::dlsym(lib, "cudaGetDeviceCount"));
  auto getProps = reinterpret_cast<GetDevicePropertiesFn>(::dlsym(lib, "cudaGetDeviceProperties"));
  auto getAttr = reinterpret_cast<DeviceGetAttributeFn>(::dlsym(lib, "cudaDeviceGetAttribute"));
  // All three functions must be found, since the loop below calls each of them. A failure here
  // still goes on to close the library.
  if (!getCount || !getProps || !getAttr) {
    zen::Trace("  Failed Load function.\n");
  } else {
    int count = 0;
    if (getCount(&count) != 0) {
      zen::Trace("GPU_CheckEnvironment::Faled cudaGetDeviceCount().\n");
    } else if (count == 0) {
      zen::Trace("GPU_CheckEnvironment::Not exist cudaDevice().\n");
    } else {
      for (int d = 0; d < count; ++d) {
        zen::gpu::CudaDeviceProp13 props;
        // Zeroed first so that the trace prints defined values for members the runtime does not
        // fill in.
        std::memset(&props, 0, sizeof props);
        getProps(&props, d);
        int clockRate = 0, overlap = 0;
        getAttr(&clockRate, zen::gpu::kCudaDevAttrClockRate, d);
        getAttr(&overlap, zen::gpu::kCudaDevAttrGpuOverlap, d);
        TraceDevice(d, props, clockRate, overlap);
        // 9999.9999 is the runtime's emulation device.
        if (!(props.major == 9999 && props.minor == 9999)) ++usable;
      }
    }
  }
  ::dlclose(lib);
  return usable > 0;
}

namespace zen::gpu {

// Returns the previous check so that it can be restored; null brings back the built-in probe.
EnvironmentCheck SetEnvironmentCheck(EnvironmentCheck check) { return g_check.exchange(check); }

bool RunEnvironmentCheck() {
  // Loaded once into a local, so a replacement made by another thread cannot turn it null between
  // the test and the call.
  const EnvironmentCheck check = g_check.load();
  return check ? check() : GPU_CheckEnvironment();
}

}  // namespace zen::gpu
