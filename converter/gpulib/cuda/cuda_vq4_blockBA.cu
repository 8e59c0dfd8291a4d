// Device module cuda_vq4_blockBA: its kernels over the shared bodies.
#include "gpulib/cuda/KernelWrappers.cuh"

ZEN_DEVICE_MODULE(vq4ba, ZEN_KERNELS_VQ4BA)
