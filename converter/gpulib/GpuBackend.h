// What the CUDA converters need of a GPU: devices, memory, copies, texture
// objects, kernel launches and errors. Two implementations: the device
// module's CudaBackend (the CUDA runtime) and HostBackend, which runs the same
// kernel bodies on the processor. Results are CUDA error codes (0 = success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpulib/kernels/KernelTable.h"

namespace zen::gpu {

enum class CopyKind : int32_t { HostToHost = 0, HostToDevice = 1, DeviceToHost = 2, DeviceToDevice = 3 };
enum class TexElement : int32_t { S16, U16, U32, F32 };

// The properties the device selection traces.
struct GpuDeviceInfo {
  std::string name;
  uint64_t totalGlobalMem = 0, sharedMemPerBlock = 0, memPitch = 0, totalConstMem = 0, textureAlignment = 0;
  int32_t regsPerBlock = 0, warpSize = 0, maxThreadsPerBlock = 0;
  int32_t maxThreadsDim[3] = {0, 0, 0}, maxGridSize[3] = {0, 0, 0};
  int32_t major = 0, minor = 0, clockRate = 0, deviceOverlap = 0, multiProcessorCount = 0;
};

// Runtime error codes the backends report.
enum GpuError : int32_t {
  kGpuSuccess = 0,
  kGpuInvalidValue = 1,
  kGpuMemoryAllocation = 2,
  kGpuInvalidConfiguration = 9,
  kGpuInvalidDevicePointer = 17,
  kGpuInvalidMemcpyDirection = 21,
  kGpuNoDevice = 100,
  kGpuIllegalAddress = 700,
  kGpuLaunchFailure = 719,
};

class GpuBackend {
 public:
  virtual ~GpuBackend() = default;
  virtual int32_t GetDeviceCount(int32_t* count) = 0;
  virtual int32_t GetDeviceInfo(int32_t device, GpuDeviceInfo* info) = 0;
  virtual int32_t SetDevice(int32_t device) = 0;
  virtual int32_t Malloc(void** p, size_t bytes) = 0;
  virtual int32_t Free(void* p) = 0;
  virtual int32_t MallocHost(void** p, size_t bytes) = 0;
  virtual int32_t FreeHost(void* p) = 0;
  virtual int32_t Memcpy(void* dst, const void* src, size_t bytes, CopyKind kind) = 0;
  virtual int32_t Memset(void* p, int32_t value, size_t bytes) = 0;
  // A texture object over linear device memory: elements as stored, point
  // filtering, unnormalised coordinates, clamp addressing.
  virtual int32_t CreateTexture(GpuTex* tex, const void* devicePtr, size_t bytes, TexElement element) = 0;
  virtual int32_t DestroyTexture(GpuTex* tex) = 0;
  // Launches a kernel with its argument record (Args_<name> of KernelTable.h).
  virtual int32_t Launch(KernelId kernel, Dim3 grid, Dim3 block, const void* args) = 0;
  virtual int32_t Synchronize() = 0;
  // The last error of the calling thread, reset by the call.
  virtual int32_t GetLastError() = 0;
};

// Runs the kernel bodies on the calling thread. Rejects the launch shapes a
// compute-capability-7.5 device rejects, checks every plane access and
// texture fetch against its allocations, and tags them so that a copy in the
// wrong direction fails.
std::unique_ptr<GpuBackend> MakeHostBackend();

// Test seam: when set, the host backend fails the n-th launch from now
// (1 = the next) with kGpuLaunchFailure; 0 turns it off.
void SetHostLaunchFailure(int32_t n);

// Test seam: when on, every host launch records which thread reads and
// writes each byte and fails (kGpuLaunchFailure) when a byte is written by
// two threads, or written by one thread and read by another: a kernel whose
// result would depend on the device's thread order.
void SetHostAccessAudit(bool on);

// What one audited launch wrote: per allocation, its size and the bytes
// written (each at most once, or the launch failed).
struct HostLaunchWrites {
  KernelId kernel;
  size_t allocationBytes, bytesWritten;
};
// The audited launches of the calling thread since the last call.
std::vector<HostLaunchWrites> TakeHostLaunchLog();

}  // namespace zen::gpu
