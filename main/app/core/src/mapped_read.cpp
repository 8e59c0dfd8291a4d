#include "zen/app/mapped_read.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace zen::app {

namespace {

// The guarded range of this thread, if it is inside ReadMapped.
thread_local sigjmp_buf* t_jump = nullptr;
thread_local std::uintptr_t t_lo = 0, t_hi = 0;
struct sigaction g_previous;

void OnBus(int sig, siginfo_t* info, void* context) {
  const auto a = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (t_jump && a >= t_lo && a < t_hi) siglongjmp(*t_jump, 1);
  // Not a guarded read: whoever handled the signal before does.
  if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
    g_previous.sa_sigaction(sig, info, context);
  } else if (!(g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_handler != SIG_DFL &&
             g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
  } else {
    // The default action: returning runs the faulting access again.
    ::signal(SIGBUS, SIG_DFL);
  }
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnBus;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous);
  });
}

// Kept out of line so that nothing of the caller's frame lives in registers
// across the jump.
bool Guarded(sigjmp_buf& jump, const uint8_t* data, std::uintptr_t lo, std::uintptr_t hi,
             const std::function<void(const uint8_t*)>& use) {
  if (sigsetjmp(jump, 1) != 0) {
    t_jump = nullptr;
    return false;
  }
  t_lo = lo;
  t_hi = hi;
  t_jump = &jump;
  use(data);
  t_jump = nullptr;
  return true;
}

}  // namespace

MappedRead ReadMapped(int fd, uint64_t offset, std::size_t length, const std::function<void(const uint8_t*)>& use) {
  if (length == 0) {
    use(nullptr);
    return MappedRead::Done;
  }
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const uint64_t page = pageSize > 0 ? static_cast<uint64_t>(pageSize) : 4096;
  const uint64_t base = offset - offset % page;
  const std::size_t lead = static_cast<std::size_t>(offset - base);
  if (length > SIZE_MAX - lead) return MappedRead::NotMapped;
  const std::size_t span = lead + length;
  void* m = ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(base));
  if (m == MAP_FAILED) return MappedRead::NotMapped;
  InstallOnce();
  sigjmp_buf jump;
  const auto lo = reinterpret_cast<std::uintptr_t>(m);
  const bool ok = Guarded(jump, static_cast<const uint8_t*>(m) + lead, lo, lo + span, use);
  ::munmap(m, span);
  return ok ? MappedRead::Done : MappedRead::CutShort;
}

}  // namespace zen::app
