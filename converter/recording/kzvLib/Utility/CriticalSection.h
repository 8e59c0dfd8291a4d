// A recursive lock with lazy set-up: the GPU worker's request and reply queues
// are guarded by one. Lock() sets it up when nobody did; that set-up is not
// itself guarded, so an owner shared by threads builds it with init = true.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

class CriticalSection {
public:
  explicit CriticalSection(bool init = false);
  ~CriticalSection() = default;

  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // Sets the lock up; a second Init on a live lock changes nothing.
  void Init();
  void Lock();
  // Releases one level of ownership; does nothing on a lock never set up.
  void Unlock();
  // Tears the lock down when it was set up; otherwise does nothing. The
  // caller must not hold it.
  void Delete();

  bool IsInitialized() const { return m_initialized != 0; }

private:
  int32_t m_initialized = 0;
  std::optional<std::recursive_mutex> m_mutex;
};
