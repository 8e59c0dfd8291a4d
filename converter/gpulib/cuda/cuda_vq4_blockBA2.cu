// Device module cuda_vq4_blockBA2: its kernels over the shared bodies.
#include "gpulib/cuda/KernelWrappers.cuh"

ZEN_DEVICE_MODULE(vq4ba2, ZEN_KERNELS_VQ4BA2)
