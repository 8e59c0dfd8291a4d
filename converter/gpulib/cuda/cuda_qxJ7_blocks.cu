// Device module cuda_qxJ7_blocks: its kernels over the shared bodies.
#include "gpulib/cuda/KernelWrappers.cuh"

ZEN_DEVICE_MODULE(qxj7, ZEN_KERNELS_QXJ7)
