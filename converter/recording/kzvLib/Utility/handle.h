// Owner of one operating-system descriptor. A handle is in one of three
// states: null (never opened), invalid (an open that failed) or valid. The
// states are kept apart from the descriptor number because 0 is a perfectly
// good descriptor.
#pragma once

#include <cstdint>

enum class HandleState : uint8_t { Null, Invalid, Valid };

class Handle {
public:
  Handle() = default;
  // Takes ownership of fd; a negative fd makes an invalid handle.
  explicit Handle(int fd);
  virtual ~Handle();

  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HandleState GetState() const { return m_state; }
  bool IsValid() const { return m_state == HandleState::Valid; }
  // The descriptor, or -1 unless the handle is valid.
  int Fd() const { return IsValid() ? m_fd : -1; }

protected:
  // Closes a valid descriptor and leaves the handle null.
  void CloseHandle();
  // Takes ownership of fd (a negative fd makes the handle invalid) without
  // closing what was held: callers close first.
  void Adopt(int fd);
  // Forgets the descriptor without closing it (its other owner closes it).
  void Forget(HandleState state);

private:
  int m_fd = -1;
  HandleState m_state = HandleState::Null;
};

inline bool IsValidHandle(const Handle& h) { return h.IsValid(); }
