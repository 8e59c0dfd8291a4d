// The device module's backend: the CUDA runtime behind GpuBackend, and the
// module's entry point that makes a CUDA converter over it.
#include <cuda_runtime_api.h>

#include <cstddef>
#include <memory>

#include "gpulib/CudaConverter.h"
#include "gpulib/GpuBackend.h"
#include "gpulib/GpuEnvironment.h"

namespace zen::gpu {

// Forwards each GpuBackend call to the CUDA runtime and returns the runtime's own error code, so
// callers see the same numbers whichever backend runs. Compile-time checks first tie the
// converter's hand-written device record to the toolkit's. Kernels are then reached through two
// tables indexed by KernelId: one holds the handles that the group registration functions fill in
// while the backend is constructed, the other holds functions that turn an argument record into
// the pointer array a launch needs. The exported entry point at the end builds such a backend and
// gives it to a new converter.
#define ZEN_DECLARE_GROUP(group) void RegisterKernels_##group(const void** table);
// A new kernel group needs both a declaration here and a matching call in the CudaBackend
// constructor; without the call its table entries stay null.
ZEN_DECLARE_GROUP(krdlib)
ZEN_DECLARE_GROUP(vq4bb)
ZEN_DECLARE_GROUP(vq4ba2)
ZEN_DECLARE_GROUP(vq4ba)
ZEN_DECLARE_GROUP(qxj7)
ZEN_DECLARE_GROUP(qxj8)
ZEN_DECLARE_GROUP(vq2d7t2)
ZEN_DECLARE_GROUP(qxlt3qd9)
#undef ZEN_DECLARE_GROUP

namespace {

// The environment check reads the runtime's record through its own
// declaration; it must match the toolkit's.
using Ours = CudaDeviceProp13;
// Compares offset and size only, so a member whose type changes but keeps its width still passes.
#define SAME(m)                                                                                       \
  static_assert(offsetof(Ours, m) == offsetof(cudaDeviceProp, m) && sizeof(Ours::m) == sizeof(cudaDeviceProp::m), \
                #m)
static_assert(sizeof(Ours) == sizeof(cudaDeviceProp), "record size");
SAME(name);
SAME(totalGlobalMem);
SAME(sharedMemPerBlock);
SAME(regsPerBlock);
SAME(warpSize);
SAME(memPitch);
SAME(maxThreadsPerBlock);
SAME(maxThreadsDim);
SAME(maxGridSize);
SAME(totalConstMem);
SAME(major);
SAME(minor);
SAME(textureAlignment);
SAME(multiProcessorCount);
#undef SAME
static_assert(kCudaDevAttrClockRate == cudaDevAttrClockRate, "clock rate attribute");
static_assert(kCudaDevAttrGpuOverlap == cudaDevAttrGpuOverlap, "overlap attribute");
// GpuTex stores the runtime's handle directly, and the kernels pass it on to tex1Dfetch, so the
// widths must agree.
static_assert(sizeof(GpuTex::object) == sizeof(cudaTextureObject_t), "texture handle");

// The kernels' argument slots, field by field, for cudaLaunchKernel.
#define ZEN_SLOT0(t, n) slots[i++] = const_cast<void*>(static_cast<const void*>(&r->n));
#define ZEN_SLOT(t, n) slots[i++] = const_cast<void*>(static_cast<const void*>(&r->n));
// Generates one function per kernel that stores the address of each record field in declaration
// order and returns the number of fields. The slots point into the caller's record; nothing is
// copied here.
#define ZEN_SLOTS(name)                                       \
  int Slots_##name(const void* rec, void** slots) {           \
    const auto* r = static_cast<const Args_##name*>(rec);     \
    int i = 0;                                                \
    ZEN_K_##name(ZEN_SLOT0, ZEN_SLOT) return i;               \
  }
ZEN_ALL_KERNELS(ZEN_SLOTS)
#undef ZEN_SLOTS
using SlotFn = int (*)(const void*, void**);
#define ZEN_SLOT_ENTRY(name) &Slots_##name,
// Launch indexes this table by KernelId, so its order must be that of the enumeration.
const SlotFn kSlots[kKernelCount] = {ZEN_ALL_KERNELS(ZEN_SLOT_ENTRY)};
#undef ZEN_SLOT_ENTRY

// HostToHost and any value outside the enumeration take the default branch.
cudaMemcpyKind Kind(CopyKind k) {
  switch (k) {
    case CopyKind::HostToDevice: return cudaMemcpyHostToDevice;
    case CopyKind::DeviceToHost: return cudaMemcpyDeviceToHost;
    case CopyKind::DeviceToDevice: return cudaMemcpyDeviceToDevice;
    default: return cudaMemcpyHostToHost;
  }
}

class CudaBackend final : public GpuBackend {
 public:
  CudaBackend() {
    RegisterKernels_krdlib(kernels_);
    RegisterKernels_vq4bb(kernels_);
    RegisterKernels_vq4ba2(kernels_);
    RegisterKernels_vq4ba(kernels_);
    RegisterKernels_qxj7(kernels_);
    RegisterKernels_qxj8(kernels_);
    RegisterKernels_vq2d7t2(kernels_);
    RegisterKernels_qxlt3qd9(kernels_);
  }
  int32_t GetDeviceCount(int32_t* count) override {
    int n = 0;
    const cudaError_t r = cudaGetDeviceCount(&n);
    // Written even when the query fails; n starts at 0, so the caller never reads an indeterminate
    // count.
    if (count) *count = n;
    return r;
  }
  int32_t GetDeviceInfo(int32_t device, GpuDeviceInfo* info) override {
    cudaDeviceProp p{};
    const cudaError_t r = cudaGetDeviceProperties(&p, device);
    // On failure the caller's record is left untouched.
    if (r != cudaSuccess || !info) return r;
    info->name = p.name;
    info->totalGlobalMem = p.totalGlobalMem;
    info->sharedMemPerBlock = p.sharedMemPerBlock;
    info->regsPerBlock = p.regsPerBlock;
    info->warpSize = p.warpSize;
    info->memPitch = p.memPitch;
    info->maxThreadsPerBlock = p.maxThreadsPerBlock;
    for (int i = 0; i < 3; ++i) {
      info->maxThreadsDim[i] = p.maxThreadsDim[i];
      info->maxGridSize[i] = p.maxGridSize[i];
    }
    info->totalConstMem = p.totalConstMem;
    info->major = p.major;
    info->minor = p.minor;
    info->textureAlignment = p.textureAlignment;
    info->multiProcessorCount = p.multiProcessorCount;
    int v = 0;
    // These two values are optional: a failed query leaves the field as the caller had it and the
    // call still reports success.
    if (cudaDeviceGetAttribute(&v, cudaDevAttrClockRate, device) == cudaSuccess) info->clockRate = v;
    if (cudaDeviceGetAttribute(&v, cudaDevAttrGpuOverlap, device) == cudaSuccess) info->deviceOverlap = v;
    return cudaSuccess;
  }
  int32_t SetDevice(int32_t device) override { return cudaSetDevice(device); }
  int32_t Malloc(void** p, size_t bytes) override { return cudaMalloc(p, bytes); }
  int32_t Free(void* p) override { return cudaFree(p); }
  int32_t MallocHost(void** p, size_t bytes) override { return cudaMallocHost(p, bytes); }
  int32_t FreeHost(void* p) override { return cudaFreeHost(p); }
  int32_t Memcpy(void* dst, const void* src, size_t bytes, CopyKind kind) override {
    return cudaMemcpy(dst, src, bytes, Kind(kind));
  }
  int32_t Memset(void* p, int32_t value, size_t bytes) override { return cudaMemset(p, value, bytes); }
  int32_t CreateTexture(GpuTex* tex, const void* devicePtr, size_t bytes, TexElement element) override {
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeLinear;
    res.res.linear.devPtr = const_cast<void*>(devicePtr);
    res.res.linear.sizeInBytes = bytes;
    // Element size in bytes; the two 16-bit formats keep this default.
    int32_t size = 2;
    switch (element) {
      case TexElement::S16: res.res.linear.desc = cudaCreateChannelDesc(16, 0, 0, 0, cudaChannelFormatKindSigned); break;
      case TexElement::U16: res.res.linear.desc = cudaCreateChannelDesc(16, 0, 0, 0, cudaChannelFormatKindUnsigned); break;
      case TexElement::U32:
        res.res.linear.desc = cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindUnsigned);
        size = 4;
        break;
      case TexElement::F32:
        res.res.linear.desc = cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindFloat);
        size = 4;
        break;
    }
    cudaTextureDesc desc{};
    desc.addressMode[0] = desc.addressMode[1] = desc.addressMode[2] = cudaAddressModeClamp;
    desc.filterMode = cudaFilterModePoint;
    // Element mode hands kernels the stored integers; a normalised mode would convert them to
    // floats and break Fetch<int16_t>.
    desc.readMode = cudaReadModeElementType;
    desc.normalizedCoords = 0;
    cudaTextureObject_t object = 0;
    const cudaError_t r = cudaCreateTextureObject(&object, &res, &desc, nullptr);
    if (r != cudaSuccess) return r;
    *tex = GpuTex{object, devicePtr, int32_t(bytes / size_t(size)), size};
    return cudaSuccess;
  }
  int32_t DestroyTexture(GpuTex* tex) override {
    // A null pointer or a zero handle counts as success. The record is cleared even if the runtime
    // reports an error, so a second call does nothing.
    const cudaError_t r = tex && tex->object ? cudaDestroyTextureObject(tex->object) : cudaSuccess;
    if (tex) *tex = GpuTex{0, nullptr, 0, 0};
    return r;
  }
  int32_t Launch(KernelId kernel, Dim3 grid, Dim3 block, const void* args) override {
    // The null test catches a kernel that no group registered, before its handle reaches the
    // runtime.
    if (kernel < 0 || kernel >= kKernelCount || !kernels_[kernel]) return cudaErrorInvalidDeviceFunction;
    // Upper limit on the fields of one argument record; the slot functions do not check it, so a
    // larger record needs a larger array.
    void* slots[32];
    kSlots[kernel](args, slots);
    // No dynamic shared memory and the default stream, so launches run in the order issued. The
    // call may return before the kernel finishes, and a fault inside it can surface only at a
    // later call such as Synchronize.
    return cudaLaunchKernel(kernels_[kernel], dim3(grid.x, grid.y, grid.z), dim3(block.x, block.y, block.z), slots,
                            0, nullptr);
  }
  int32_t Synchronize() override { return cudaDeviceSynchronize(); }
  int32_t GetLastError() override { return cudaGetLastError(); }

 private:
  // Zero-initialised, which is what lets Launch recognise unregistered kernels.
  const void* kernels_[kKernelCount] = {};
};

}  // namespace
}  // namespace zen::gpu

// The worker's entry into the module: the CUDA converter of a model over the
// CUDA runtime. Throws CudaRuntimeException when the runtime has no device.
extern "C" __attribute__((visibility("default"))) CCudaFc* zen_gpu_create_converter(const CudaProxySpec* spec) {
  if (!spec) return nullptr;
  // The converter takes over the backend, and release() passes ownership of the converter to the
  // caller, who must destroy it.
  return zen::gpu::MakeCudaConverter(*spec, std::make_unique<zen::gpu::CudaBackend>()).release();
}
