// Device module cuda_krdlib_kernel: its kernels over the shared bodies.
#include "gpulib/cuda/KernelWrappers.cuh"

ZEN_DEVICE_MODULE(krdlib, ZEN_KERNELS_KRDLIB)
