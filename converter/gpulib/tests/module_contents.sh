#!/bin/sh
# The device module holds nvcc's fat binary, every kernel by name in its
# symbol table, and needs the CUDA 13 runtime.
set -u
m="$1"
fail=0
readelf -S "$m" | grep -q '\.nv_fatbin' || { echo "no .nv_fatbin section in $m"; fail=1; }
syms=$(nm "$m") || exit 1
for k in \
  cuda_krd_blockA0_ cuda_krd_blockA1_ cuda_krd_blockA2_ cuda_krd_blockB_ cuda_krd_blockC_ \
  cuda_krd_blockD1_ cuda_krd_blockD2_ cuda_krd_blockD3_ cuda_krd_blockD4_ cuda_krd_blockD6R_ \
  cuda_krd_blockD6B_ cuda_krd_blockD7_ cuda_krd_blockMonoD_ cuda_krd_blockE_ cuda_krd_blockP_ \
  cuda_krd_blockEP_ cuda_krd_blockH1_ cuda_krd_blockH2_ cuda_krd_blockG_ cuda_krd_blockQXRSTUV_ \
  cuda_krd_blockMonoQ_ cuda_krd_blockXRWV_ cuda_krd_blockK_mono8_ cuda_krd_blockK_mono16_ \
  cuda_krd_blockK_dib24_ cuda_krd_blockK_rgb24_ cuda_krd_blockK_rgb48_ cuda_krd_copy_tmp_ \
  cuda_vq4_blockBA_8bit_ cuda_vq4_blockBA_10bit_ cuda_vq4_blockBA_12bit_ cuda_vq4_blockBA2_R_ \
  cuda_vq4_blockBA2_L_ cuda_vq4_blockBB_ cuda_vq2D7T2_blockBA2_LU_ cuda_vq2D7T2_blockBA2_LD_ \
  cuda_vq2D7T2_blockBA2_RU_ cuda_vq2D7T2_blockBA2_RD_ cuda_qxJ7_blockBA_10bit_ cuda_qxJ7_blockBB_ \
  cuda_qxLT3QD9_blockBB_ cuda_qxLT3QD9_blockBC1_ cuda_qxJ8_blockBA_10bit_ cuda_qxJ8_blockBA2_LU_ \
  cuda_qxJ8_blockBA2_LD_ cuda_qxJ8_blockBA2_RU_ cuda_qxJ8_blockBA2_RD_ cuda_qxJ8_blockBB_; do
  echo "$syms" | grep -q " $k\$" || { echo "kernel $k missing"; fail=1; }
done
ldd "$m" | grep -q 'libcudart\.so\.13 => /' || { echo "libcudart.so.13 not resolved"; fail=1; }
[ $fail -eq 0 ] && echo "48 kernels, fat binary and runtime present"
exit $fail
