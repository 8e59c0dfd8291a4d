// Device module cuda_vq4_blockBB: its kernels over the shared bodies.
#include "gpulib/cuda/KernelWrappers.cuh"

ZEN_DEVICE_MODULE(vq4bb, ZEN_KERNELS_VQ4BB)
