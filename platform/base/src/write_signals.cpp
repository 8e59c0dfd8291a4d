#include "zen/base/write_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace zen {
namespace {

// What the handler reads is lock-free; the list of holds is the callers'
// alone (never touched by the handler).
std::atomic<int> holds{0};
std::atomic<int> held{0};
int wake[2] = {-1, -1};
struct sigaction before[2];
constexpr int kHeld[2] = {SIGINT, SIGTERM};

std::mutex aliveMutex;
std::vector<const std::function<void()>*> alive;

extern "C" void OnTermination(int sig) {
  if (holds.load() == 0) {
    // No write runs: the signal does what it did before, now (the default
    // action ends the process as it returns from here).
    for (int i = 0; i < 2; ++i)
      if (kHeld[i] == sig) sigaction(sig, &before[i], nullptr);
    raise(sig);
    return;
  }
  const int saved = errno;
  held.store(sig);
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t n = write(wake[1], &byte, 1);  // a full pipe has woken the loop already
  errno = saved;
}

}  // namespace

void HoldSignalsDuringWrites() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      // Without the pipe nothing can wake the loop: the signals keep their
      // usual effect.
      wake[0] = wake[1] = -1;
      return;
    }
    struct sigaction on {};
    on.sa_handler = OnTermination;
    sigemptyset(&on.sa_mask);
    for (int s : kHeld) sigaddset(&on.sa_mask, s);
    on.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) {
      sigaction(kHeld[i], nullptr, &before[i]);
      if (before[i].sa_handler == SIG_IGN && !(before[i].sa_flags & SA_SIGINFO)) continue;
      sigaction(kHeld[i], &on, nullptr);
    }
  });
}

int HeldSignalFd() { return wake[0]; }

void DrainHeldSignalFd() {
  if (wake[0] < 0) return;
  char buf[64];
  while (read(wake[0], buf, sizeof buf) > 0) {
  }
}

int HeldSignal() { return held.load(); }

int WaitForHeldSignal(int ms) {
  if (wake[0] < 0) {
    if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
    return HeldSignal();
  }
  pollfd p{wake[0], POLLIN, 0};
  const int r = poll(&p, 1, ms);
  if (r > 0) DrainHeldSignalFd();
  // A signal handled during the wait interrupts it (EINTR) after writing
  // its byte.
  return r > 0 || (r < 0 && errno == EINTR) ? HeldSignal() : 0;
}

bool WritesHeld() { return holds.load() > 0; }

void AbortHeldWrites() {
  std::vector<std::function<void()>> aborts;
  {
    std::lock_guard<std::mutex> lock(aliveMutex);
    for (const std::function<void()>* a : alive)
      if (*a) aborts.push_back(*a);
  }
  for (const auto& a : aborts) a();
}

WriteHold::WriteHold(std::function<void()> abort) : abort_(std::move(abort)) {
  std::lock_guard<std::mutex> lock(aliveMutex);
  alive.push_back(&abort_);
  holds.fetch_add(1);
}

WriteHold::~WriteHold() {
  std::lock_guard<std::mutex> lock(aliveMutex);
  holds.fetch_sub(1);
  alive.erase(std::remove(alive.begin(), alive.end(), &abort_), alive.end());
}

}  // namespace zen
