// Whether this machine has a CUDA device the GPU converters can use.
#pragma once

#include <cstddef>

// Loads the CUDA runtime (libcudart.so.13) from the converter's folder, or by
// the loader's search when the folder does not hold it, traces every device's
// properties and answers true when at least one real device exists. Keeps
// nothing: the runtime is unloaded again before it returns.
bool GPU_CheckEnvironment();

namespace zen::gpu {

// The check the GPU converters' constructors run. Tests replace it to build a
// converter on a machine without a device; nullptr restores the real one.
using EnvironmentCheck = bool (*)();
EnvironmentCheck SetEnvironmentCheck(EnvironmentCheck check);
bool RunEnvironmentCheck();

// The members of the CUDA 13 runtime's device-property record that the check
// reads, at the runtime's offsets; the rest of the record is kept as bytes so
// that the runtime may fill all of it. Declared here so that the converter
// builds without the toolkit's headers.
struct CudaDeviceProp13 {
  char name[256];
  unsigned char uuid[16];
  char luid[8];
  unsigned int luidDeviceNodeMask;
  std::size_t totalGlobalMem;
  std::size_t sharedMemPerBlock;
  int regsPerBlock;
  int warpSize;
  std::size_t memPitch;
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  std::size_t totalConstMem;
  int major;
  int minor;
  std::size_t textureAlignment;
  std::size_t texturePitchAlignment;
  int multiProcessorCount;
  unsigned char rest[1008 - 388];
};
static_assert(sizeof(CudaDeviceProp13) == 1008, "CUDA 13 cudaDeviceProp is 1008 bytes");

// Attribute numbers of cudaDeviceGetAttribute for the two values CUDA 13 no
// longer keeps in the record.
constexpr int kCudaDevAttrClockRate = 13;
constexpr int kCudaDevAttrGpuOverlap = 15;

}  // namespace zen::gpu
