// The check's own declaration of the device-property record against the
// toolkit's, member by member.
#include <cuda_runtime_api.h>

#include <cstddef>

#include "gpulib/GpuEnvironment.h"

using Ours = zen::gpu::CudaDeviceProp13;
// Offset and size are compared separately because a member of another width can still start at the
// right place. The stringised #m puts the member's name in the compile error.
#define SAME(m) static_assert(offsetof(Ours, m) == offsetof(cudaDeviceProp, m) && \
                              sizeof(Ours::m) == sizeof(cudaDeviceProp::m), #m)
// Catches what the member list leaves out: extra fields at the end would make the runtime write
// past our record.
static_assert(sizeof(Ours) == sizeof(cudaDeviceProp), "record size");
SAME(name);
SAME(totalGlobalMem);
SAME(sharedMemPerBlock);
SAME(regsPerBlock);
SAME(warpSize);
SAME(memPitch);
SAME(maxThreadsPerBlock);
SAME(maxThreadsDim);
SAME(maxGridSize);
SAME(totalConstMem);
SAME(major);
SAME(minor);
SAME(textureAlignment);
SAME(multiProcessorCount);
// Attribute numbers are passed as plain ints, so a wrong value would compile and query something
// else.
static_assert(zen::gpu::kCudaDevAttrClockRate == cudaDevAttrClockRate, "clock rate attribute");
static_assert(zen::gpu::kCudaDevAttrGpuOverlap == cudaDevAttrGpuOverlap, "overlap attribute");
