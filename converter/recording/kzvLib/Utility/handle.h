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

// A Win32-style event over an eventfd: Set signals it; Wait returns 0 once it
// is signalled (an auto-reset event is then cleared again, one wake-up per
// signal) or kWaitTimeout after timeoutMs (kInfinite waits for ever).
class Event : public Handle {
public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
  static constexpr uint32_t kWaitTimeout = 258;
  static constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
  // Throws kzvException ("Event : Fail create event. ") when no descriptor
  // can be made.
  explicit Event(bool manualReset);
  void Set();
  void Reset();
  uint32_t Wait(uint32_t timeoutMs);
  // After poll reported the descriptor readable: clears an auto-reset event.
  void Consume();
  bool IsManualReset() const { return m_manual; }

private:
  bool m_manual;
};
