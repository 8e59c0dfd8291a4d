/*
 * The flag and the optional mutex change together, so after Delete the next Init or Lock builds a
 * fresh mutex.
 */
#include "kzvLib/Utility/CriticalSection.h"

CriticalSection::CriticalSection(bool init) {
  if (init) Init();
}

void CriticalSection::Init() {
  if (m_initialized) return;
  m_mutex.emplace();
  m_initialized = 1;
}

void CriticalSection::Lock() {
  if (!m_initialized) Init();
  m_mutex->lock();
}

void CriticalSection::Unlock() {
  if (m_initialized) m_mutex->unlock();
}

void CriticalSection::Delete() {
  if (!m_initialized) return;
  m_mutex.reset();
  m_initialized = 0;
}
