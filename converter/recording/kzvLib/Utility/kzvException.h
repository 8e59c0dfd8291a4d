// The converter's failure values. Every layer throws one of these by value and
// catches by reference to the most derived type it cares about; a handler for
// kzvException sees them all. The base class lives in the COM runtime's shared
// library (one definition per process); the layers' types are declared here.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "zen/com/kzvException.h"

// One type per layer; each adds nothing but its type.
#define KZV_DERIVED_EXCEPTION(Name)                        \
  class ZEN_COM_API Name : public kzvException {           \
  public:                                                  \
    using kzvException::kzvException;                      \
    explicit Name(const kzvException& e) : kzvException(e) {} \
  }

KZV_DERIVED_EXCEPTION(VSFFException);
KZV_DERIVED_EXCEPTION(BaseFcException);
KZV_DERIVED_EXCEPTION(C5281FcException);
KZV_DERIVED_EXCEPTION(DefectException);
KZV_DERIVED_EXCEPTION(GPUFcException);
KZV_DERIVED_EXCEPTION(CudaRuntimeException);

#undef KZV_DERIVED_EXCEPTION

// The registry wrapper's failure: code 0, message "RegError", the thread's last
// error read when it is built.
class RegError : public kzvException {
public:
  RegError(const char* sourceFile, int32_t line);
};

// An inclusive range of block numbers, frame numbers or time values. The pair
// (0, all bits set) stands for "empty" and is accepted as it is; any other pair
// whose last lies before its first is refused with Range<T>::illegal.
template <typename T>
class __attribute__((visibility("default"))) Range {
  static_assert(std::is_integral_v<T>, "Range holds integers");

public:
  struct __attribute__((visibility("default"))) illegal {};

  Range(T first, T last) : m_first(first), m_last(last) { Check(); }
  Range(const Range& other) : m_first(other.m_first), m_last(other.m_last) { Check(); }
  Range& operator=(const Range& other) {
    Range checked(other);
    m_first = checked.m_first;
    m_last = checked.m_last;
    return *this;
  }

  T First() const { return m_first; }
  T Last() const { return m_last; }
  // Only the signed ranges have an empty pair; for the unsigned ones
  // (0, all bits set) is simply the whole range.
  bool IsEmpty() const { return std::is_signed_v<T> && IsEmptyPair(); }

  bool operator==(const Range& o) const { return m_first == o.m_first && m_last == o.m_last; }

private:
  bool IsEmptyPair() const { return m_first == T(0) && m_last == static_cast<T>(~T(0)); }
  void Check() const {
    if (m_last < m_first && !IsEmptyPair()) throw illegal{};
  }

  T m_first;
  T m_last;
};

extern template class Range<int16_t>;
extern template class Range<uint16_t>;
extern template class Range<int32_t>;
extern template class Range<uint64_t>;
