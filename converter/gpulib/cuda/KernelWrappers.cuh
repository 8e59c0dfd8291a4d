// The device module's kernels: an extern "C" __global__ wrapper per kernel
// over the body the host backend runs, and a table of their addresses that
// CudaBackend launches through.
#pragma once

#include "gpulib/kernels/KernelBodies.h"

namespace zen::gpu {
__device__ inline ThreadPos CurrentPos() {
  ThreadPos p;
  p.block = Dim3{blockIdx.x, blockIdx.y, blockIdx.z};
  p.thread = Dim3{threadIdx.x, threadIdx.y, threadIdx.z};
  p.blockDim = Dim3{blockDim.x, blockDim.y, blockDim.z};
  p.gridDim = Dim3{gridDim.x, gridDim.y, gridDim.z};
  return p;
}
}  // namespace zen::gpu

#define ZEN_PARAM0(t, n) zen::gpu::t n
#define ZEN_PARAM(t, n) , zen::gpu::t n
#define ZEN_INIT0(t, n) n
#define ZEN_INIT(t, n) , n
#define ZEN_WRAP(name)                                                        \
  extern "C" __global__ void name(ZEN_K_##name(ZEN_PARAM0, ZEN_PARAM)) {      \
    const zen::gpu::Args_##name a{ZEN_K_##name(ZEN_INIT0, ZEN_INIT)};         \
    zen::gpu::Body_##name(a, zen::gpu::CurrentPos());                         \
  }
#define ZEN_ADDRESS(name) table[zen::gpu::kK_##name] = reinterpret_cast<const void*>(&name);
// Defines the module's kernels and the function that lists their addresses.
#define ZEN_DEVICE_MODULE(group, LIST)                                  \
  LIST(ZEN_WRAP)                                                        \
  namespace zen::gpu {                                                  \
  void RegisterKernels_##group(const void** table) { LIST(ZEN_ADDRESS) } \
  }
