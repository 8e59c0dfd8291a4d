/*
 * Pairs one descriptor with a state, then builds a poll-based event on top of it. Adopt, Forget
 * and CloseHandle change number and state together, so neither goes stale. Set adds to the eventfd
 * counter, Wait polls it, and Consume drains it through Reset unless the event is manual-reset.
 */
#include "kzvLib/Utility/handle.h"

#include <unistd.h>

Handle::Handle(int fd) { Adopt(fd); }

Handle::~Handle() { CloseHandle(); }

void Handle::CloseHandle() {
  if (m_state == HandleState::Valid) {
    // POSIX leaves the descriptor's state unspecified after EINTR; on Linux it
    // is always released, so closing again could hit a reused number.
    ::close(m_fd);
  }
  m_fd = -1;
  m_state = HandleState::Null;
}

void Handle::Adopt(int fd) {
  m_fd = fd;
  m_state = fd >= 0 ? HandleState::Valid : HandleState::Invalid;
}

void Handle::Forget(HandleState state) {
  m_fd = -1;
  // A handle without a descriptor cannot be Valid, so that request becomes Invalid.
  m_state = state == HandleState::Valid ? HandleState::Invalid : state;
}

// ------------------------------------------------------------------ Event

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>

#include "kzvLib/Utility/kzvException.h"

Event::Event(bool manualReset) : m_manual(manualReset) {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    throw kzvException(err, "Event : Fail create event. ", uint32_t(err), "kzvLib/Utility/handle", 54);
  }
  Adopt(fd);
}

void Event::Set() {
  const uint64_t one = 1;
  ssize_t n;
  do {
    n = ::write(Fd(), &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

void Event::Reset() {
  uint64_t value = 0;
  ssize_t n;
  do {
    // One read takes the whole counter, so several Sets collapse into one wake-up; at zero the
    // non-blocking read fails at once.
    n = ::read(Fd(), &value, sizeof value);
  } while (n < 0 && errno == EINTR);
}

void Event::Consume() {
  if (!m_manual) Reset();
}

uint32_t Event::Wait(uint32_t timeoutMs) {
  pollfd p{Fd(), POLLIN, 0};
  // Anything above 0x7FFFFFFF is clamped, since a negative int would make poll wait for ever.
  const int timeout = timeoutMs == kInfinite ? -1 : int(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs);
  int r;
  do {
    r = ::poll(&p, 1, timeout);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return kWaitFailed;
  if (r == 0) return kWaitTimeout;
  Consume();
  return 0;
}
