// The host backend: device memory is tagged processor memory, textures are
// views of it, and a launch walks its grid one thread at a time calling the
// kernel bodies that the device module compiles for the GPU.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "gpulib/GpuBackend.h"
#include "gpulib/kernels/KernelBodies.h"
#include "zen/base/trace.h"

namespace zen::gpu {

namespace {

// Stands in for a GPU with ordinary processor memory. Allocate records a block by its base address
// with a device or host tag, and copies, fills and texture creation look their ranges up in that
// map before they touch memory. Launch checks the grid, sets two thread-local pointers and calls
// the kernel body once per grid thread. HostCheckAccess and HostCheckTex find the running backend
// and its audit through those pointers, so they work only on the launching thread. A bad access
// throws AccessFault, which Launch turns into an error that stays for the life of the backend.
struct AccessFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// bytes is at least 1, because Allocate stores 1 for a request of 0.
struct Allocation {
  size_t bytes;
  bool device;
};

class HostBackend;
// Set by Launch for its duration. It is null outside a launch, and HostCheckAccess throws in that
// case too.
thread_local HostBackend* t_running = nullptr;
// Launches left until one fails; 0 means none will. With 3, two launches run and the third fails.
std::atomic<int32_t> g_failLaunch{0};
std::atomic<bool> g_audit{false};

// Per launch: which thread wrote or read each byte. A byte written by two
// threads, or written by one and read by another, would make the device's
// result depend on thread order.
struct Audit {
  struct Entry {
    // -1 means no thread yet. For reader, -2 means that several threads read the byte.
    int64_t writer = -1, reader = -1;
  };
  std::unordered_map<uintptr_t, Entry> bytes;
  int64_t thread = 0;
  std::string fault;
  // Stops at the first fault, so the message names the earliest conflict. A thread may read and
  // rewrite its own bytes freely.
  void Note(const void* p, size_t n, bool write) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    for (size_t k = 0; k < n && fault.empty(); ++k) {
      Entry& e = bytes[a + k];
      const bool otherWriter = e.writer >= 0 && e.writer != thread;
      if (write) {
        if (otherWriter) fault = "a byte written by two threads";
        else if (e.reader == -2 || (e.reader >= 0 && e.reader != thread)) fault = "a byte written after another thread read it";
        e.writer = thread;
      } else {
        if (otherWriter) fault = "a byte read after another thread wrote it";
        // Thread 4 reading sets 4, and reading again keeps 4. Thread 7 then sets -2, which no
        // later read can undo, so a later write by either thread is a fault.
        e.reader = e.reader == -1 || e.reader == thread ? thread : -2;
      }
    }
  }
};
thread_local Audit* t_audit = nullptr;
thread_local std::vector<HostLaunchWrites> t_log;

class HostBackend final : public GpuBackend {
 public:
  // Frees whatever the caller did not release, host and device blocks alike.
  ~HostBackend() override {
    for (auto& [p, a] : allocs_) std::free(reinterpret_cast<void*>(p));
  }
  int32_t GetDeviceCount(int32_t* count) override {
    if (!count) return Fail(kGpuInvalidValue);
    *count = 1;
    return kGpuSuccess;
  }
  int32_t GetDeviceInfo(int32_t device, GpuDeviceInfo* info) override {
    if (device != 0 || !info) return Fail(kGpuInvalidValue);
    *info = GpuDeviceInfo{};
    info->name = "Host backend";
    info->warpSize = 32;
    info->maxThreadsPerBlock = 1024;
    info->maxThreadsDim[0] = 1024;
    info->maxThreadsDim[1] = 1024;
    info->maxThreadsDim[2] = 64;
    info->maxGridSize[0] = 2147483647;
    info->maxGridSize[1] = 65535;
    info->maxGridSize[2] = 65535;
    info->major = 7;
    info->minor = 5;
    info->multiProcessorCount = 1;
    return kGpuSuccess;
  }
  int32_t SetDevice(int32_t device) override { return device == 0 ? kGpuSuccess : Fail(kGpuInvalidValue); }
  int32_t Malloc(void** p, size_t bytes) override { return Allocate(p, bytes, true); }
  int32_t MallocHost(void** p, size_t bytes) override { return Allocate(p, bytes, false); }
  int32_t Free(void* p) override { return Release(p, true); }
  int32_t FreeHost(void* p) override { return Release(p, false); }

  // A zero-byte copy succeeds before the pointers are looked at, so null is accepted there. It
  // also keeps bytes - 1 in Side from wrapping.
  int32_t Memcpy(void* dst, const void* src, size_t bytes, CopyKind kind) override {
    if (bytes == 0) return kGpuSuccess;
    if (!dst || !src) return Fail(kGpuInvalidValue);
    const bool dstDevice = kind == CopyKind::HostToDevice || kind == CopyKind::DeviceToDevice;
    const bool srcDevice = kind == CopyKind::DeviceToHost || kind == CopyKind::DeviceToDevice;
    // Device sides must lie inside one device allocation; host sides must not
    // be device memory (a mixed-up pointer fails as it would on the device).
    if (!Side(dst, bytes, dstDevice) || !Side(src, bytes, srcDevice)) return Fail(kGpuInvalidMemcpyDirection);
    // Two ranges in one device allocation may overlap, which memcpy does not allow.
    std::memmove(dst, src, bytes);
    return kGpuSuccess;
  }
  int32_t Memset(void* p, int32_t value, size_t bytes) override {
    if (bytes == 0) return kGpuSuccess;
    if (!Inside(p, bytes, true)) return Fail(kGpuInvalidDevicePointer);
    std::memset(p, value, bytes);
    return kGpuSuccess;
  }
  // The texture only points into the allocation and owns nothing. The element count rounds down:
  // 10 bytes of a 4-byte element give 2 elements.
  int32_t CreateTexture(GpuTex* tex, const void* devicePtr, size_t bytes, TexElement element) override {
    if (!tex || !devicePtr || !Inside(devicePtr, bytes, true)) return Fail(kGpuInvalidValue);
    const int32_t size = element == TexElement::U32 || element == TexElement::F32 ? 4 : 2;
    *tex = GpuTex{++nextTexture_, devicePtr, int32_t(bytes / size_t(size)), size};
    return kGpuSuccess;
  }
  // Clears the descriptor only and leaves the memory allocated. HostCheckTex rejects the cleared
  // texture because its data is null.
  int32_t DestroyTexture(GpuTex* tex) override {
    if (tex) *tex = GpuTex{0, nullptr, 0, 0};
    return kGpuSuccess;
  }
  int32_t Launch(KernelId kernel, Dim3 grid, Dim3 block, const void* args) override;
  // Launch has finished its work when it returns, so there is nothing to wait for and only the
  // lasting error is reported.
  int32_t Synchronize() override { return sticky_; }
  int32_t GetLastError() override {
    const int32_t e = last_;
    // Falls back to the lasting error, not to success, so a fault keeps being reported on later
    // calls.
    last_ = sticky_;
    return e;
  }

  // Whether [p, p + bytes) lies inside one allocation of the given kind.
  bool Inside(const void* p, size_t bytes, bool device) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    // Tries the allocation of the last hit first, since kernels ask about the same buffers many
    // times. A cacheBase_ of 0 means nothing is cached.
    if (cacheBase_ && a >= cacheBase_ && a + bytes <= cacheBase_ + cacheBytes_ && cacheDevice_ == device) return true;
    // upper_bound gives the first base above the address, so one step back is the only block that
    // can hold it. With bases 1000 and 2000, address 1500 finds 2000 and steps back to 1000.
    auto it = allocs_.upper_bound(a);
    if (it == allocs_.begin()) return false;
    --it;
    if (a + bytes > it->first + it->second.bytes || it->second.device != device) return false;
    cacheBase_ = it->first;
    cacheBytes_ = it->second.bytes;
    cacheDevice_ = it->second.device;
    return true;
  }

 private:
  int32_t Fail(int32_t e) {
    last_ = e;
    return e;
  }
  bool Side(const void* p, size_t bytes, bool device) {
    if (device) return Inside(p, bytes, true);
    // Host side: ordinary or page-locked memory, never device memory.
    const auto a = reinterpret_cast<uintptr_t>(p);
    // Searches from the last byte, so a range that starts before a device block and runs into it
    // is caught. With a block at 1000, the range 990 to 1005 finds it and overlaps.
    auto it = allocs_.upper_bound(a + bytes - 1);
    if (it == allocs_.begin()) return true;
    --it;
    const bool overlaps = a < it->first + it->second.bytes;
    return !overlaps || !it->second.device;
  }
  int32_t Allocate(void** p, size_t bytes, bool device) {
    if (!p) return Fail(kGpuInvalidValue);
    // A request of 0 bytes still gets one byte. malloc(0) may return null, which would be taken
    // for a lack of memory.
    void* m = std::malloc(bytes ? bytes : 1);
    if (!m) return Fail(kGpuMemoryAllocation);
    allocs_[reinterpret_cast<uintptr_t>(m)] = Allocation{bytes ? bytes : 1, device};
    *p = m;
    return kGpuSuccess;
  }
  int32_t Release(void* p, bool device) {
    if (!p) return kGpuSuccess;
    auto it = allocs_.find(reinterpret_cast<uintptr_t>(p));
    // Only the exact base address is accepted, and only through the call of its own kind: Free for
    // device blocks, FreeHost for host blocks.
    if (it == allocs_.end() || it->second.device != device) return Fail(kGpuInvalidDevicePointer);
    allocs_.erase(it);
    // Without this, Inside could still accept addresses in the freed block from its cache.
    cacheBase_ = 0;
    std::free(p);
    return kGpuSuccess;
  }

  std::map<uintptr_t, Allocation> allocs_;
  uintptr_t cacheBase_ = 0;
  size_t cacheBytes_ = 0;
  bool cacheDevice_ = false;
  unsigned long long nextTexture_ = 0;
  int32_t last_ = kGpuSuccess;
  // Set by an illegal access or a forced launch failure. Nothing in the class resets it.
  int32_t sticky_ = kGpuSuccess;
};

using Runner = void (*)(const void* args, const ThreadPos& pos);
// Makes one lambda without captures per kernel. The cast trusts the caller: args must point to the
// argument struct of the kernel whose id is passed.
#define ZEN_RUNNER(name) \
  [](const void* a, const ThreadPos& p) { Body_##name(*static_cast<const Args_##name*>(a), p); },
// Indexed by KernelId, so the order of ZEN_ALL_KERNELS must be that of the ids. kNames depends on
// the same order.
const Runner kRunners[kKernelCount] = {ZEN_ALL_KERNELS(ZEN_RUNNER)};
#undef ZEN_RUNNER

#define ZEN_NAME(name) #name,
const char* const kNames[kKernelCount] = {ZEN_ALL_KERNELS(ZEN_NAME)};
#undef ZEN_NAME

int32_t HostBackend::Launch(KernelId kernel, Dim3 grid, Dim3 block, const void* args) {
  if (kernel < 0 || kernel >= kKernelCount || !args) return Fail(kGpuInvalidValue);
  // Limits of a compute-capability-7.5 device.
  const uint64_t threads = uint64_t(block.x) * block.y * block.z;
  if (block.x == 0 || block.y == 0 || block.z == 0 || grid.x == 0 || grid.y == 0 || grid.z == 0 ||
      threads > 1024 || block.z > 64 || grid.x > 2147483647u || grid.y > 65535 || grid.z > 65535)
    return Fail(kGpuInvalidConfiguration);
  // The countdown comes after the checks above, so a rejected launch does not use it up.
  if (int32_t n = g_failLaunch.load(); n > 0) {
    g_failLaunch.store(n - 1);
    if (n == 1) {
      sticky_ = kGpuLaunchFailure;
      return Fail(kGpuLaunchFailure);
    }
  }
  const Runner run = kRunners[kernel];
  ThreadPos pos;
  pos.gridDim = grid;
  pos.blockDim = block;
  // The previous pointers are kept and put back, so a launch started inside another one on this
  // thread does not end the outer one's checks.
  HostBackend* const outer = t_running;
  t_running = this;
  int32_t result = kGpuSuccess;
  Audit audit;
  Audit* const outerAudit = t_audit;
  t_audit = g_audit.load() ? &audit : nullptr;
  try {
    for (uint32_t bz = 0; bz < grid.z; ++bz)
      for (uint32_t by = 0; by < grid.y; ++by)
        for (uint32_t bx = 0; bx < grid.x; ++bx) {
          pos.block = Dim3{bx, by, bz};
          for (uint32_t tz = 0; tz < block.z; ++tz)
            for (uint32_t ty = 0; ty < block.y; ++ty)
              for (uint32_t tx = 0; tx < block.x; ++tx) {
                pos.thread = Dim3{tx, ty, tz};
                // A number unique over the whole grid. For a 2x1x1 grid of 4x2x1 blocks, the last
                // thread (bx 1, ty 1, tx 3) gets (1 * 2 + 1) * 4 + 3 = 15, the last of 16.
                audit.thread = ((((int64_t(bz) * grid.y + by) * grid.x + bx) * block.z + tz) * block.y + ty) * block.x + tx;
                run(args, pos);
              }
        }
  } catch (const AccessFault&) {
    // An out-of-range access kills the context on a device: the error sticks.
    result = kGpuIllegalAddress;
    sticky_ = kGpuIllegalAddress;
  }
  t_running = outer;
  t_audit = outerAudit;
  // An audit fault fails this launch but, unlike an illegal access, does not set sticky_.
  if (result == kGpuSuccess && !audit.fault.empty()) {
    zen::Trace("host backend audit: " + std::string(KernelName(kernel)) + ": " + audit.fault + "\n");
    result = kGpuLaunchFailure;
  }
  // Counts the distinct bytes written in each allocation. Bytes that were only read have no writer
  // and are skipped.
  if (g_audit.load() && result == kGpuSuccess) {
    std::map<uintptr_t, size_t> written;  // allocation base -> bytes
    for (const auto& [a, e] : audit.bytes) {
      if (e.writer < 0) continue;
      auto it = allocs_.upper_bound(a);
      if (it != allocs_.begin()) ++written[std::prev(it)->first];
    }
    for (const auto& [base, n] : written) t_log.push_back(HostLaunchWrites{kernel, allocs_[base].bytes, n});
  }
  return result == kGpuSuccess ? kGpuSuccess : Fail(result);
}

}  // namespace

// An access of 0 checks the range only, 2 notes a write, and other values note a read. The range
// check comes first, so the audit sees only addresses inside an allocation.
void HostCheckAccess(const void* p, size_t bytes, int access) {
  if (!t_running || !t_running->Inside(p, bytes, true)) throw AccessFault("device access outside its allocation");
  if (t_audit && access) t_audit->Note(p, bytes, access == 2);
}

// first and last are element indices, both inclusive. Elements 3 to 5 of a 2-byte texture are
// noted as 6 bytes from offset 6.
void HostCheckTex(const GpuTex& t, int64_t first, int64_t last, int32_t elementBytes, bool read) {
  if (!t.data || first < 0 || last >= t.count || first > last || elementBytes != t.elementBytes)
    throw AccessFault("texture fetch outside its buffer");
  if (t_audit && read)
    t_audit->Note(static_cast<const uint8_t*>(t.data) + first * elementBytes, size_t(last - first + 1) * size_t(elementBytes),
                  false);
}

void SetHostAccessAudit(bool on) { g_audit.store(on); }

// Returns the calling thread's entries and leaves its log empty, so call it on the thread that
// launched.
std::vector<HostLaunchWrites> TakeHostLaunchLog() {
  std::vector<HostLaunchWrites> log;
  log.swap(t_log);
  return log;
}

const char* KernelName(KernelId id) { return id >= 0 && id < kKernelCount ? kNames[id] : ""; }

std::unique_ptr<GpuBackend> MakeHostBackend() { return std::make_unique<HostBackend>(); }

void SetHostLaunchFailure(int32_t n) { g_failLaunch.store(n < 0 ? 0 : n); }

}  // namespace zen::gpu
