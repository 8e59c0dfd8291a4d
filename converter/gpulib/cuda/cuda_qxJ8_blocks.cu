// Device module cuda_qxJ8_blocks: its kernels over the shared bodies.
#include "gpulib/cuda/KernelWrappers.cuh"

ZEN_DEVICE_MODULE(qxj8, ZEN_KERNELS_QXJ8)
