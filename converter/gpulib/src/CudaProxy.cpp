/*
 * Runs a GPU converter on a dedicated worker thread and gives callers blocking calls to it.
 * Request packs its arguments into a message, Post queues it and waits, and Loop pops it, calls
 * the converter and pushes the reply that wakes Post. Loop creates, uses and releases the
 * converter on the worker, so device work stays on one thread. Start has to bring status to 2
 * before Post accepts anything. The converter comes from an installed maker or, when there is
 * none, from a shared library.
 */
#include "gpulib/CudaProxy.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

#include "kzvLib/Utility/WinRegs.h"
#include "kzvLib/Utility/kzvException.h"
#include "zen/base/trace.h"

namespace {

constexpr char kSource[] = "CCudaProxy";
constexpr const char* kServerKey = "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}\\InprocServer32";
constexpr const char* kModuleName = "libzen_gpu_cuda.so";
constexpr const char* kModuleEntry = "zen_gpu_create_converter";

std::mutex g_makerLock;
// A function-local static is built on first use, so static initialisers elsewhere may install a
// maker. Hold g_makerLock while touching the result.
zen::gpu::ConverterMaker& Maker() {
  static zen::gpu::ConverterMaker maker;
  return maker;
}

// Takes the folder from the registered server path, keeping the trailing slash: "/opt/x/a.so"
// gives "/opt/x/". A failed lookup or a path without a slash gives an empty string, and dlopen
// then searches the loader's usual places for the bare module name.
std::string ConverterFolder() {
  std::string path;
  try {
    CRreg key(kServerKey, zen::HKEY_CLASSES_ROOT);
    if (key.QueryString("", path) != 0) path.clear();
  } catch (...) {
    path.clear();
  }
  // Cut at the first NUL before looking for the slash, otherwise a slash behind it could be picked
  // and c_str() would end early in the middle of the folder.
  if (const size_t nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The device module stays loaded once found: converters it made may outlive
// any one proxy.
std::unique_ptr<CCudaFc> LoadModuleConverter(const CudaProxySpec& spec) {
  const std::string file = ConverterFolder() + kModuleName;
  // RTLD_NOW makes unresolved symbols fail here, where they become an exception, and not in the
  // middle of a conversion.
  void* lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) throw kzvException(9999, "GPU module not found: " + file, 0, kSource, __LINE__);
  using Entry = CCudaFc* (*)(const CudaProxySpec*);
  auto entry = reinterpret_cast<Entry>(::dlsym(lib, kModuleEntry));
  if (!entry) throw kzvException(9999, std::string("GPU module without ") + kModuleEntry, 0, kSource, __LINE__);
  std::unique_ptr<CCudaFc> fc(entry(&spec));
  if (!fc) throw kzvException(9999, "GPU module made no converter", 0, kSource, __LINE__);
  return fc;
}

// The worker runs at the highest priority the system grants; a refusal is
// traced once per process.
void RaisePriority() {
  static std::atomic<bool> refusedOnce{false};
  sched_param sp{};
  sp.sched_priority = ::sched_get_priority_max(SCHED_FIFO);
  if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp) != 0) {
    // exchange returns the earlier value, so of several workers refused at once only the first one
    // traces.
    if (!refusedOnce.exchange(true)) zen::Trace("CCudaProxy: real-time priority refused; the worker runs at normal priority\n");
  }
}

}  // namespace

namespace zen::gpu {

// Hands back the maker that was installed so the caller can restore it later; installing an empty
// one brings back loading from the module.
ConverterMaker SetConverterMaker(ConverterMaker maker) {
  std::lock_guard<std::mutex> lock(g_makerLock);
  ConverterMaker previous = std::move(Maker());
  Maker() = std::move(maker);
  return previous;
}

std::unique_ptr<CCudaFc> MakeConverter(const CudaProxySpec& spec) {
  ConverterMaker maker;
  {
    // Only the copy is made under the lock. Calling the maker while holding it would deadlock if
    // the maker itself called SetConverterMaker.
    std::lock_guard<std::mutex> lock(g_makerLock);
    maker = Maker();
  }
  return maker ? maker(spec) : LoadModuleConverter(spec);
}

}  // namespace zen::gpu

// ------------------------------------------------------------ CWaitObjects

void CWaitObjects::Add(Event* event) {
  // The limit also protects the fds array in WaitAny, which has kMax entries.
  if (count_ >= kMax) throw overflow{};
  events_[count_++] = event;
}

// Returns the index, in order of Add, of the first signalled event and consumes just that one;
// others stay signalled for the next call.
uint32_t CWaitObjects::WaitAny(uint32_t timeoutMs) {
  if (count_ == 0) return uint32_t(-1);
  pollfd fds[kMax];
  for (int i = 0; i < count_; ++i) fds[i] = pollfd{events_[i]->Fd(), POLLIN, 0};
  // poll takes a signed int where -1 means forever, so longer finite timeouts are capped at
  // 0x7FFFFFFF ms, about 24.8 days.
  const int timeout = timeoutMs == Event::kInfinite ? -1 : int(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs);
  int r;
  do {
    r = ::poll(fds, nfds_t(count_), timeout);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Event::kWaitFailed;
  if (r == 0) return Event::kWaitTimeout;
  for (int i = 0; i < count_; ++i) {
    if (fds[i].revents & POLLIN) {
      events_[i]->Consume();
      return uint32_t(i);
    }
  }
  // Reached when poll reported only error conditions, with no event readable.
  return Event::kWaitFailed;
}

// ------------------------------------------------------------ CCudaProxy

CCudaProxy::CCudaProxy(const CudaProxySpec& spec) : spec_(spec) {
  // Each wait set holds a single queue, so index 0 from WaitAny means that queue was signalled.
  replyWait.Add(&replies);
  requestWait.Add(&requests);
}

CCudaProxy::~CCudaProxy() {
  CCudaProxyMsg quit;
  quit.threadId = ThreadId();
  quit.kind = 9999;
  // Kind 9999 has no case in Loop and so ends it. The join must follow before the queues and
  // converter are destroyed, since the worker uses them.
  requests.Push(quit, 5, true, false);
  if (thread.joinable()) thread.join();
  converter.reset();
  zen::Trace("\n **** CudaProxy destructed.**** \n");
}

int32_t CCudaProxy::ThreadId() { return int32_t(::gettid()); }

CCudaFc* CCudaProxy::CreateConverter() {
  try {
    converter = zen::gpu::MakeConverter(spec_);
  } catch (const kzvException& e) {
    zen::Trace(e.GetMessage() + "\n");
    throw;
  }
  return converter.get();
}

// Returns once the worker has either built its converter or failed; status tells which, 2 or 9999.
void CCudaProxy::Start() {
  try {
    thread = std::thread([this] { Loop(); });
  } catch (...) {
    // No worker: the caller sees the failed start-up.
    status = 9999;
    // Waiting on ready here would hang, as no thread exists to set it.
    return;
  }
  ready.Wait(Event::kInfinite);
  zen::Trace("\n **** CCudaProxy ThreadInitialized !! ****\n");
}

void CCudaProxy::Loop() {
  zen::Trace("CCudaProxy Start\n");
  RaisePriority();
  // Status values: 1 while starting, 2 while serving, 9999 after a failed start, 0 once the loop
  // has ended.
  status = 1;
  try {
    CreateConverter();
    if (!converter) throw kzvException(9999, "no converter", 0, kSource, __LINE__);
  } catch (...) {
    converter.reset();
    zen::Trace("\n **** CCudaProxy::Thread initialize Fail !!! ****");
    // Set status before ready, so that Start does not return while it still reads 1.
    status = 9999;
    ready.Set();
    return;
  }
  zen::Trace("\nCCudaProxy ThreadInitialized !!\n");
  status = 2;
  ready.Set();
  int32_t failure = 0;
  stats[0] = stats[1] = stats[2] = 0.0f;
  uintptr_t replyPointer = 0;
  bool running = true;
  while (running) {
    if (requestWait.WaitAny(Event::kInfinite) != 0) continue;
    // One wake-up may stand for several queued messages, so drain the queue before waiting again.
    while (running && !requests.IsEmpty()) {
      CCudaProxyMsg m;
      if (!requests.Pop(m)) break;
      try {
        // The address belongs to the requesting thread, which stays blocked in Post while the
        // converter uses it.
        const void* p = reinterpret_cast<const void*>(m.pointer);
        void* out = reinterpret_cast<void*>(m.pointer);
        const uint32_t param = uint32_t(m.param);
        switch (m.kind) {
          case 1: converter->SetLutYRGB(p, param); break;
          case 2: converter->SetEnhCoefH(p, param); break;
          case 3: converter->SetEnhCoefV(p, param); break;
          case 4: converter->SetLutU(p, param); break;
          case 5: converter->SetLutV(p, param); break;
          case 6: converter->SetFpn(p, param, param >> 16); break;
          case 7: converter->UploadFrame(p, param); break;
          case 8: converter->Convert(out, param); break;
          case 9: converter->GetBayer1(out, param); break;
          case 10: converter->GetBayer2(out, param); break;
          case 11: converter->SetDefects(static_cast<const uint32_t*>(p), param); break;
          case 12:
            converter->GetFrameWB(&stats[0], &stats[1], &stats[2]);
            // The reply carries the address of the shared stats array; Post copies the three
            // values out before returning.
            replyPointer = reinterpret_cast<uintptr_t>(stats);
            break;
          case 13:
            converter->GetFrameWB2(&stats[0], &stats[1], &stats[2]);
            replyPointer = reinterpret_cast<uintptr_t>(stats);
            break;
          case 14: {
            const int32_t* rect = static_cast<const int32_t*>(p);
            converter->GetAreaWB(rect[0], rect[1], rect[2], rect[3], &stats[0], &stats[1], &stats[2]);
            replyPointer = reinterpret_cast<uintptr_t>(stats);
            break;
          }
          default: running = false; break;
        }
      } catch (const CudaRuntimeException& e) {
        zen::Trace(e.GetMessage() + " " + std::to_string(e.GetCode()) + "(" + std::to_string(e.GetLastErrorValue()) + ")\n");
        failure = 1;
      } catch (const kzvException& e) {
        zen::Trace(e.GetMessage() + " " + std::to_string(e.GetCode()) + "\n");
        failure = 1;
      } catch (const std::exception& e) {
        // Anything else would end the process or leave the caller waiting.
        zen::Trace(std::string("CCudaProxy: ") + e.what() + "\n");
        failure = 1;
      } catch (...) {
        zen::Trace("CCudaProxy: unknown exception\n");
        failure = 1;
      }
      CCudaProxyMsg reply;
      reply.threadId = m.threadId;
      reply.kind = m.kind;
      reply.param = m.param;
      reply.pointer = replyPointer;
      reply.result = failure;
      if (m.kind == 9999) converter.reset();  // deleted on the worker before the answer
      replies.Push(reply, 5, true, false);
    }
  }
  converter.reset();
  zen::Trace("CCudaProxy End\n");
  status = 0;
}

// Returns 0 on success and 1 on failure. The next reply popped is taken as the answer without
// comparing thread or kind, so the pairing rests on one outstanding request at a time.
int32_t CCudaProxy::Post(int32_t kind, int32_t param, uintptr_t pointer, float* out3) {
  CCudaProxyMsg m;
  m.threadId = ThreadId();
  m.kind = kind;
  m.param = param;
  m.pointer = pointer;
  // Without a running worker nothing would answer.
  if (status.load() != 2) return 1;
  requests.Push(m, 5, true, false);
  for (;;) {
    if (replyWait.WaitAny(Event::kInfinite) != 0) return 1;
    CCudaProxyMsg reply;
    if (!replies.Pop(reply)) continue;  // a stale signal
    if (reply.result == 0 && out3 && reply.pointer) {
      const float* v = reinterpret_cast<const float*>(reply.pointer);
      out3[0] = v[0];
      out3[1] = v[1];
      out3[2] = v[2];
    }
    return reply.result;
  }
}

int CCudaProxy::Request(GpuRequest& r) {
  switch (r.kind) {
    case 6:
      // Two 16-bit values share one param: 640 and 480 become 480 * 65536 + 640 = 31457920, and
      // Loop gets 480 back by shifting right 16. The mask keeps the first value out of the upper
      // half.
      return Post(6, int32_t((uint32_t(r.param[0]) & 0xFFFF) | (uint32_t(r.param[1]) << 16)),
                  reinterpret_cast<uintptr_t>(r.data), nullptr);
    case 12:
    case 13: return Post(r.kind, 0, 0, r.gains);
    case 14: {
      // A local array is enough because Post blocks until the worker has read it; 16 is its size
      // in bytes.
      int32_t rect[4] = {r.param[0], r.param[1], r.param[2], r.param[3]};
      return Post(14, 16, reinterpret_cast<uintptr_t>(rect), r.gains);
    }
    default: return Post(r.kind, int32_t(r.size), reinterpret_cast<uintptr_t>(r.data), nullptr);
  }
}

// Falls back to idleParams while there is no converter. Don't keep the reference, since it may
// point into a converter that is later released.
CudaParams& CCudaProxy::Params() { return converter ? converter->params : idleParams; }

int32_t CCudaProxy::GetRectWidth() {
  const CudaParams& p = Params();
  // Both edges are inclusive, hence the + 1: 0 to 639 gives 640.
  return p.rect[2] - p.rect[0] + 1;
}

int32_t CCudaProxy::GetRectHeight() {
  const CudaParams& p = Params();
  return p.rect[3] - p.rect[1] + 1;
}
