#!/bin/sh
# Compiles the stage functions as device code; skipped (77) without nvcc.
NVCC=/usr/local/cuda/bin/nvcc
[ -x "$NVCC" ] || { echo "nvcc not found: skipped"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
exec "$NVCC" -std=c++20 -arch=sm_75 --fmad=false -I"$1/include" -c "$1/tests/cuda_check.cu" -o "$out/check.o"
