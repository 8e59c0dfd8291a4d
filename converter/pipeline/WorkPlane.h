// Work planes of a converter. Their memory comes straight from the kernel as
// zero pages (small ones from calloc), so a plane reads as zeros without a
// pass that writes every byte, and the pages of a plane no stage touches
// (the second LPF plane, the rotation scratch, the spare orientation of the
// DIB) are never faulted in. Opening a large recording used to spend most
// of its time zero-filling planes the first frame overwrote anyway.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

template <class T>
struct ZeroPageAllocator {
  using value_type = T;
  // From this size on a block is its own mapping, returned whole on release.
  // Sanitizer builds keep every block on the heap, where overruns are seen.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr std::size_t kMapBytes = std::size_t(-1);
#else
  static constexpr std::size_t kMapBytes = std::size_t(1) << 20;
#endif

  ZeroPageAllocator() = default;
  template <class U>
  ZeroPageAllocator(const ZeroPageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kMapBytes) {
      void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      return static_cast<T*>(p);
    }
    void* p = std::calloc(n ? n : 1, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= kMapBytes)
      ::munmap(p, n * sizeof(T));
    else
      std::free(p);
  }
  // Elements made without a value are left as the allocation gave them:
  // zero. Everything else is constructed as usual.
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const ZeroPageAllocator<U>&) const noexcept { return true; }
};

template <class T>
using WorkPlane = std::vector<T, ZeroPageAllocator<T>>;

// Makes v n zero elements. A block that already holds n stays where it is
// (stages keep pointers into the planes across a second init) and is
// cleared; otherwise v takes new zero pages and the old block is released.
template <class T>
void TakeZeroed(WorkPlane<T>& v, std::size_t n) {
  if (v.capacity() >= n && !v.empty())
    v.assign(n, T{});
  else
    WorkPlane<T>(n).swap(v);
}
