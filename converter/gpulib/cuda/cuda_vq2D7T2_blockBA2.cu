// Device module cuda_vq2D7T2_blockBA2: its kernels over the shared bodies.
#include "gpulib/cuda/KernelWrappers.cuh"

ZEN_DEVICE_MODULE(vq2d7t2, ZEN_KERNELS_VQ2D7T2)
