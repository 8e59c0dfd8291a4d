// Device module cuda_qxLT3QD9_blocks: its kernels over the shared bodies.
#include "gpulib/cuda/KernelWrappers.cuh"

ZEN_DEVICE_MODULE(qxlt3qd9, ZEN_KERNELS_QXLT3QD9)
