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
  m_state = state == HandleState::Valid ? HandleState::Invalid : state;
}
