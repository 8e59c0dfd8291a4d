// The device kernels of the GPU converters: one list names every kernel with
// its parameters (as the launch sequences pass them) followed by the texture
// objects it reads. From the list come the argument records both backends
// launch with, the kernel ids, the host backend's runners and the device
// module's extern "C" __global__ wrappers. `long` parameters are int32_t.
#pragma once

#include <stdint.h>

// ZEN_HD (host and device functions) comes with the raw-frame rules the
// kernels share with the processor converters.
#include "pipeline/PixelRules.h"

namespace zen::gpu {

// A texture object over linear device memory, passed by value to a kernel.
// `object` is the runtime's texture handle (the host backend leaves it 0);
// `data` and `count` describe the buffer it was made over (elements).
struct GpuTex {
  unsigned long long object;
  // Carries no element type, so the body that reads it must name the right one, as the 8-bit Vq
  // unpack does with Fetch<uint16_t>.
  const void* data;
  int32_t count;
  int32_t elementBytes;
};

using u8p = uint8_t*;
using u16p = uint16_t*;
using s16p = int16_t*;
using u32p = uint32_t*;
using cu8p = const uint8_t*;
using cu16p = const uint16_t*;
using cs16p = const int16_t*;
using cu32p = const uint32_t*;
using i16 = int16_t;
using i32 = int32_t;
using f32 = float;
using b8 = bool;

// Parameter lists: F0 names the first parameter, F every further one.
#define ZEN_K_cuda_krd_blockA0_(F0, F) \
  F0(u16p, plane) F(i32, w) F(i32, h) F(i32, borderX) F(i32, borderY) F(i32, pitch) F(GpuTex, tex_bayer)
// F0 stands apart from F so that an expansion into a comma-separated list can put the comma in F
// alone. The record expansion below passes one macro for both.
#define ZEN_K_cuda_krd_blockA1_(F0, F) F0(u16p, plane) F(i32, pw) F(i32, ph) F(i32, border)
#define ZEN_K_cuda_krd_blockA2_(F0, F) F0(u16p, plane) F(i32, pw) F(i32, ph) F(i32, border) F(i32, w)
#define ZEN_K_cuda_krd_blockB_(F0, F) F0(s16p, plane) F(i32, pw) F(i32, ph) F(i32, offset)
#define ZEN_K_cuda_krd_blockC_(F0, F) \
  F0(s16p, r) F(s16p, g) F(s16p, b) F(i32, pw) F(i32, ph) F(i16, phaseX) F(i16, phaseY) F(GpuTex, tex_exbayer)
#define ZEN_K_cuda_krd_blockD1_(F0, F)                                                                   \
  F0(s16p, g) F(i32, w) F(i32, h) F(i32, borderX) F(i32, borderY) F(i32, pitch) F(b8, mode2) \
      F(GpuTex, tex_defectG)
#define ZEN_K_cuda_krd_blockD2_(F0, F) F0(s16p, g) F(i32, pw) F(i32, ph) F(i32, apronX) F(i32, apronY)
#define ZEN_K_cuda_krd_blockD3_(F0, F)                                                                       \
  F0(s16p, r) F(s16p, g) F(s16p, b) F(i32, w) F(i32, h) F(i32, borderX) F(i32, borderY) F(i32, pitch) \
      F(b8, mode2) F(GpuTex, tex_defectRB)
#define ZEN_K_cuda_krd_blockD4_(F0, F) \
  F0(s16p, out) F(i32, pw) F(i32, ph) F(i32, apronX) F(i32, apronY) F(GpuTex, tex_tmp)
// Same list as D6B but for the first texture, tex_r here and tex_b there; both take redParam and
// blueParam and read tex_g.
#define ZEN_K_cuda_krd_blockD6R_(F0, F)                                                                     \
  F0(s16p, out) F(i32, pw) F(i32, ph) F(i32, apronX) F(i32, apronY) F(i32, redParam) F(i32, blueParam) \
      F(GpuTex, tex_r) F(GpuTex, tex_g)
#define ZEN_K_cuda_krd_blockD6B_(F0, F)                                                                     \
  F0(s16p, out) F(i32, pw) F(i32, ph) F(i32, apronX) F(i32, apronY) F(i32, redParam) F(i32, blueParam) \
      F(GpuTex, tex_b) F(GpuTex, tex_g)
#define ZEN_K_cuda_krd_blockD7_(F0, F) \
  F0(s16p, out) F(i32, pw) F(i32, ph) F(i32, apronX) F(i32, apronY) F(GpuTex, tex_tmp)
#define ZEN_K_cuda_krd_blockMonoD_(F0, F) \
  F0(s16p, plane) F(i32, pw) F(i32, ph) F(i32, borderX) F(i32, borderY) F(b8, mode2) F(GpuTex, tex_defectG)
#define ZEN_K_cuda_krd_blockE_(F0, F)                                                                       \
  F0(s16p, r) F(s16p, g) F(s16p, b) F(i32, pw) F(i32, ph) F(i32, m0) F(i32, m1) F(i32, m2) F(i32, m3) \
      F(i32, m4) F(i32, m5) F(i32, m6) F(i32, m7) F(i32, m8)
#define ZEN_K_cuda_krd_blockP_(F0, F) \
  F0(s16p, r) F(s16p, g) F(s16p, b) F(i32, pw) F(i32, ph) F(f32, gainR) F(f32, gainG) F(f32, gainB) F(i32, unused)
// Joins the lists of E and P: the shared planes and size, then m0 to m8 from E, then the gains and
// `unused` from P, with two 16-bit values at the end.
#define ZEN_K_cuda_krd_blockEP_(F0, F)                                                                      \
  F0(s16p, r) F(s16p, g) F(s16p, b) F(i32, pw) F(i32, ph) F(i32, m0) F(i32, m1) F(i32, m2) F(i32, m3) \
      F(i32, m4) F(i32, m5) F(i32, m6) F(i32, m7) F(i32, m8) F(f32, gainR) F(f32, gainG) F(f32, gainB)  \
          F(i32, unused) F(i16, unused2) F(i16, scale)
#define ZEN_K_cuda_krd_blockH1_(F0, F) \
  F0(s16p, out) F(i32, pw) F(i32, ph) F(i32, apronX) F(i32, apronY) F(GpuTex, tex_tmp)
#define ZEN_K_cuda_krd_blockH2_(F0, F) F0(s16p, out) F(i32, pw) F(i32, ph) F(GpuTex, tex_y) F(GpuTex, tex_yl)
#define ZEN_K_cuda_krd_blockG_(F0, F)                                                                 \
  F0(s16p, out) F(i32, pw) F(i32, ph) F(i32, apronX) F(i32, apronY) F(i32, clipA) F(i32, clipB) \
      F(GpuTex, tex_y) F(GpuTex, tex_EnhCoefH) F(GpuTex, tex_EnhCoefV)
// Order and width of the small fields decide the padding. With 64-bit pointers, `variant` sits at
// byte 76 and toneMaxF at 80, and the first texture starts at byte 104 of a 176-byte record.
#define ZEN_K_cuda_krd_blockQXRSTUV_(F0, F)                                                                   \
  F0(s16p, y) F(s16p, r) F(s16p, g) F(s16p, b) F(i32, pw) F(i32, ph) F(i32, clipMin) F(i32, clipMax)     \
      F(i32, toneIndex) F(f32, contrast) F(i32, brightness) F(f32, chroma) F(i32, hueAngle) F(f32, hueSin) \
          F(f32, hueCos) F(b8, variant) F(f32, toneMaxF) F(i16, toneLimit) F(f32, chromaMin)              \
              F(f32, chromaMax) F(i16, unused) F(i16, toneMax) F(GpuTex, tex_yh) F(GpuTex, tex_enh)     \
                  F(GpuTex, tex_lut)
#define ZEN_K_cuda_krd_blockMonoQ_(F0, F) \
  F0(s16p, plane) F(i32, pw) F(i32, ph) F(i32, toneIndex) F(GpuTex, tex_y) F(GpuTex, tex_enh) F(GpuTex, tex_lut)
#define ZEN_K_cuda_krd_blockXRWV_(F0, F)                                                                      \
  F0(s16p, r) F(s16p, g) F(s16p, b) F(i32, pw) F(i32, ph) F(i32, clipMin) F(i32, clipMax) F(f32, contrast) \
      F(i32, brightness) F(i32, toneIndex) F(i32, unused) F(i32, toneMax) F(GpuTex, tex_tmp)
#define ZEN_K_PACK(F0, F)                                                                                  \
  F0(u8p, out) F(i32, w) F(i32, h) F(i32, borderX) F(i32, borderY) F(i16, phaseX) F(i16, phaseY) F(i32, pitch) \
      F(GpuTex, tex_r) F(GpuTex, tex_g) F(GpuTex, tex_b) F(GpuTex, tex_y)
#define ZEN_K_cuda_krd_blockK_mono8_(F0, F) ZEN_K_PACK(F0, F)
#define ZEN_K_cuda_krd_blockK_mono16_(F0, F) ZEN_K_PACK(F0, F)
#define ZEN_K_cuda_krd_blockK_rgb24_(F0, F) ZEN_K_PACK(F0, F)
#define ZEN_K_cuda_krd_blockK_rgb48_(F0, F) ZEN_K_PACK(F0, F)
// Not ZEN_K_PACK: `angle` comes between borderY and phaseX, and there is no tex_y.
#define ZEN_K_cuda_krd_blockK_dib24_(F0, F)                                                                \
  F0(u8p, out) F(i32, w) F(i32, h) F(i32, borderX) F(i32, borderY) F(i32, angle) F(i16, phaseX) F(i16, phaseY) \
      F(i32, pitch) F(GpuTex, tex_r) F(GpuTex, tex_g) F(GpuTex, tex_b)
#define ZEN_K_cuda_krd_copy_tmp_(F0, F) F0(s16p, out) F(i32, pw) F(i32, ph) F(GpuTex, tex_tmp)

// The pointers are 32-bit but the bodies read single bytes and write 16-bit samples through them.
// byteCount is in bytes, not words, and is what stops the last threads.
#define ZEN_K_VQ4BA(F0, F) F0(cu32p, packed) F(u32p, out) F(i32, byteCount)
// Thread t converts bytes 4t to 4t + 3, one sample per byte, and a partial last word is still
// converted up to byteCount. The byte itself is the table index, so the table needs 256 entries.
#define ZEN_K_cuda_vq4_blockBA_8bit_(F0, F) ZEN_K_VQ4BA(F0, F) F(GpuTex, tex_vq4_8to10)
// Each thread unpacks two five-byte groups into eight samples: thread 3 reads bytes 30 to 39 and
// writes samples 24 to 31. With byteCount 38 its second group is incomplete, so only samples 24 to
// 27 are written.
#define ZEN_K_cuda_vq4_blockBA_10bit_(F0, F) ZEN_K_VQ4BA(F0, F)
// Each thread unpacks two three-byte groups into four samples: thread 2 reads bytes 12 to 17 and
// writes samples 8 to 11. An incomplete group writes nothing.
#define ZEN_K_cuda_vq4_blockBA_12bit_(F0, F) ZEN_K_VQ4BA(F0, F)
// quarterWidth is a quarter of the frame width, while h is the full height and must be a multiple
// of 16, or nothing is written. With quarterWidth 2 and h 16, row 8 columns 4 and 5 come from
// in[0] and in[1], and row 7 takes the same columns from in[16] and in[17].
#define ZEN_K_cuda_vq4_blockBA2_R_(F0, F) F0(cu16p, in) F(u16p, out) F(i32, quarterWidth) F(i32, h)
// Fills the columns that R leaves, so a whole frame needs both launches. With quarterWidth 2 and h
// 16, in[32] goes to row 8 column 3 and in[33] to column 2.
#define ZEN_K_cuda_vq4_blockBA2_L_(F0, F) F0(cu16p, in) F(u16p, out) F(i32, quarterWidth) F(i32, h)
// Corrects the plane in place, two samples a thread. `offsets` and `gains` use the plane's own
// index, so each needs 2 * pairCount entries.
#define ZEN_K_cuda_vq4_blockBB_(F0, F) \
  F0(u16p, plane) F(cs16p, offsets) F(cu16p, gains) F(i16, blackOffset) F(i32, pairCount) F(i32, depth)
// subPlane is indexed from 0 for its own quarter, and four launches fill the frame. An odd
// halfWidth, or an h that is not a multiple of 16, writes nothing. For RD with halfWidth 4 and h
// 16, pair 1 at row offset 2 puts subPlane[20] and [21] in row 10, columns 6 and 7.
#define ZEN_K_VQ2BA2(F0, F) F0(cu16p, subPlane) F(u16p, out) F(i32, halfWidth) F(i32, h)
#define ZEN_K_cuda_vq2D7T2_blockBA2_LU_(F0, F) ZEN_K_VQ2BA2(F0, F)
#define ZEN_K_cuda_vq2D7T2_blockBA2_LD_(F0, F) ZEN_K_VQ2BA2(F0, F)
#define ZEN_K_cuda_vq2D7T2_blockBA2_RU_(F0, F) ZEN_K_VQ2BA2(F0, F)
#define ZEN_K_cuda_vq2D7T2_blockBA2_RD_(F0, F) ZEN_K_VQ2BA2(F0, F)
// One block per 40-byte group and one thread per byte column, 0 to 7. With blocksPerRow 10, block
// (3, 2) is group 23: bytes 920 to 959 become samples 736 to 767. A group that would pass
// byteCount is skipped whole.
#define ZEN_K_cuda_qxJ7_blockBA_10bit_(F0, F) \
  F0(cu8p, packed) F(u16p, out) F(i32, blocksPerRow) F(i32, rows) F(i32, byteCount)
#define ZEN_K_cuda_qxJ7_blockBB_(F0, F) \
  F0(u16p, plane) F(cs16p, fpn) F(i16, offset) F(i32, pairCount) F(i32, depth)
// ShadingPair serves this kernel and the J7 one and reads the fields by name, so both lists must
// keep the same names.
#define ZEN_K_cuda_qxLT3QD9_blockBB_(F0, F) \
  F0(u16p, plane) F(cs16p, fpn) F(i16, offset) F(i32, pairCount) F(i32, depth)
// `w` is also the row stride, in samples: with w 100, row 2 copies plane[202] to plane[200].
// Frames narrower than three columns are left alone.
#define ZEN_K_cuda_qxLT3QD9_blockBC1_(F0, F) F0(u16p, plane) F(i32, w) F(i32, h)
#define ZEN_K_cuda_qxJ8_blockBA_10bit_(F0, F) \
  F0(cu8p, packed) F(u16p, out) F(i32, blocksPerRow) F(i32, rows) F(i32, byteCount)
// The body takes 128 threads a block as four rows of 32 samples; more would run into the next
// quarter's groups. With halfWidth 16 and halfHeight 8, LU thread 35 of block 0 copies in[49] to
// row 1, column 15.
#define ZEN_K_J8BA2(F0, F) F0(cu16p, in) F(u16p, out) F(i32, halfWidth) F(i32, halfHeight)
#define ZEN_K_cuda_qxJ8_blockBA2_LU_(F0, F) ZEN_K_J8BA2(F0, F)
#define ZEN_K_cuda_qxJ8_blockBA2_LD_(F0, F) ZEN_K_J8BA2(F0, F)
#define ZEN_K_cuda_qxJ8_blockBA2_RU_(F0, F) ZEN_K_J8BA2(F0, F)
#define ZEN_K_cuda_qxJ8_blockBA2_RD_(F0, F) ZEN_K_J8BA2(F0, F)
// `level` and `offset` are summed once before the per-sample rule, so only their sum matters: 100
// and -20 act as 80.
#define ZEN_K_cuda_qxJ8_blockBB_(F0, F) \
  F0(u16p, plane) F(cs16p, offsets) F(cu16p, gains) F(i32, level) F(i16, offset) F(i32, pairCount) F(i32, depth)

// Every kernel, grouped by the device module (.cu file) that holds it.
#define ZEN_KERNELS_KRDLIB(K)                                                                               \
  K(cuda_krd_blockA0_) K(cuda_krd_blockA1_) K(cuda_krd_blockA2_) K(cuda_krd_blockB_) K(cuda_krd_blockC_)   \
  K(cuda_krd_blockD1_) K(cuda_krd_blockD2_) K(cuda_krd_blockD3_) K(cuda_krd_blockD4_) K(cuda_krd_blockD6R_) \
  K(cuda_krd_blockD6B_) K(cuda_krd_blockD7_) K(cuda_krd_blockMonoD_) K(cuda_krd_blockE_) K(cuda_krd_blockP_) \
  K(cuda_krd_blockEP_) K(cuda_krd_blockH1_) K(cuda_krd_blockH2_) K(cuda_krd_blockG_)                      \
  K(cuda_krd_blockQXRSTUV_) K(cuda_krd_blockMonoQ_) K(cuda_krd_blockXRWV_) K(cuda_krd_blockK_mono8_)       \
  K(cuda_krd_blockK_mono16_) K(cuda_krd_blockK_dib24_) K(cuda_krd_blockK_rgb24_) K(cuda_krd_blockK_rgb48_) \
  K(cuda_krd_copy_tmp_)
#define ZEN_KERNELS_VQ4BB(K) K(cuda_vq4_blockBB_)
#define ZEN_KERNELS_VQ4BA2(K) K(cuda_vq4_blockBA2_L_) K(cuda_vq4_blockBA2_R_)
#define ZEN_KERNELS_VQ4BA(K) K(cuda_vq4_blockBA_12bit_) K(cuda_vq4_blockBA_8bit_) K(cuda_vq4_blockBA_10bit_)
#define ZEN_KERNELS_QXJ7(K) K(cuda_qxJ7_blockBB_) K(cuda_qxJ7_blockBA_10bit_)
#define ZEN_KERNELS_QXJ8(K)                                                                                   \
  K(cuda_qxJ8_blockBB_) K(cuda_qxJ8_blockBA2_RD_) K(cuda_qxJ8_blockBA2_RU_) K(cuda_qxJ8_blockBA2_LD_)        \
  K(cuda_qxJ8_blockBA2_LU_) K(cuda_qxJ8_blockBA_10bit_)
#define ZEN_KERNELS_VQ2D7T2(K) \
  K(cuda_vq2D7T2_blockBA2_LD_) K(cuda_vq2D7T2_blockBA2_LU_) K(cuda_vq2D7T2_blockBA2_RD_) K(cuda_vq2D7T2_blockBA2_RU_)
#define ZEN_KERNELS_QXLT3QD9(K) K(cuda_qxLT3QD9_blockBC1_) K(cuda_qxLT3QD9_blockBB_)

// The order here sets the KernelId values: the 28 KRDLIB kernels take 0 to 27, and
// cuda_vq4_blockBB_ is 28. Inserting or moving a name renumbers those after it.
#define ZEN_ALL_KERNELS(K)                                                                          \
  ZEN_KERNELS_KRDLIB(K) ZEN_KERNELS_VQ4BB(K) ZEN_KERNELS_VQ4BA2(K) ZEN_KERNELS_VQ4BA(K) ZEN_KERNELS_QXJ7(K) \
  ZEN_KERNELS_QXJ8(K) ZEN_KERNELS_VQ2D7T2(K) ZEN_KERNELS_QXLT3QD9(K)

// Argument records, one per kernel, fields in parameter order.
#define ZEN_FIELD(t, n) t n;
// Pastes the name into ZEN_K_, so a listed kernel without a parameter list does not compile. The
// trailing underscore is part of the name.
#define ZEN_ARGS_STRUCT(name) \
  struct Args_##name {        \
    ZEN_K_##name(ZEN_FIELD, ZEN_FIELD)  \
  };
ZEN_ALL_KERNELS(ZEN_ARGS_STRUCT)
#undef ZEN_ARGS_STRUCT

enum KernelId : int32_t {
#define ZEN_KERNEL_ID(name) kK_##name,
  // Ids run from 0 without gaps, so kKernelCount, now 48, can size an array indexed by id.
  ZEN_ALL_KERNELS(ZEN_KERNEL_ID)
#undef ZEN_KERNEL_ID
  kKernelCount
};

// The kernel's name as the module's symbol table lists it.
const char* KernelName(KernelId id);

// Position of one thread in its launch, as the device reports it.
struct Dim3 {
  // Ones suit extents, but an index left at its default means the second block or thread, not the
  // first.
  uint32_t x = 1, y = 1, z = 1;
};
struct ThreadPos {
  // Bodies use these differently: the Qx unpack takes `block` as the group and thread.x as the
  // byte column, while the J8 reorder flattens the thread as thread.y * blockDim.x + thread.x.
  Dim3 block, thread, blockDim, gridDim;
};

}  // namespace zen::gpu
