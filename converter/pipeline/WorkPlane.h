// Work planes of a converter. Their memory comes straight from the kernel as
// zero pages (small ones from calloc), so a plane reads as zeros without a
// pass that writes every byte, and the pages of a plane no stage touches
// (the second LPF plane, the rotation scratch, the spare orientation of the
// DIB) are never faulted in. Zero-filling planes that the first frame
// overwrites anyway would take most of the time of opening a large recording.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <list>
#include <mutex>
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

// Planes a closed converter leaves for the next one of the same geometry:
// opening a file again, or the next file of a series, then finds its work
// planes with their pages already in memory instead of faulting every page
// in anew. Only planes whose every byte is written before it is read go
// through here; what they hold when taken is whatever the last owner left.
// The pool keeps at most kBudget bytes, the planes released last.
template <class T>
class PlanePool {
 public:
  static constexpr std::size_t kBudget = std::size_t(256) << 20;
  // Keeps v's block (v is left empty); blocks too large for the budget are
  // released at once.
  static void Give(WorkPlane<T>& v) {
    WorkPlane<T> block;
    block.swap(v);
    const std::size_t bytes = block.capacity() * sizeof(T);
    if (bytes == 0 || bytes > kBudget) return;
    State& s = Get();
    std::list<WorkPlane<T>> dropped;
    std::lock_guard<std::mutex> lock(s.mu);
    s.kept.push_front(std::move(block));
    s.bytes += bytes;
    while (s.bytes > kBudget) {
      s.bytes -= s.kept.back().capacity() * sizeof(T);
      dropped.splice(dropped.end(), s.kept, std::prev(s.kept.end()));
    }
    // `dropped` releases its blocks after the lock, when it goes.
  }
  // Moves a kept block of exactly n elements into the empty v; false when
  // there is none.
  static bool Take(WorkPlane<T>& v, std::size_t n) {
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mu);
    for (auto it = s.kept.begin(); it != s.kept.end(); ++it)
      if (it->size() == n && it->capacity() == n) {
        s.bytes -= n * sizeof(T);
        it->swap(v);
        s.kept.erase(it);
        return true;
      }
    return false;
  }
  // Bytes kept now.
  static std::size_t Kept() {
    State& s = Get();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.bytes;
  }

 private:
  struct State {
    std::mutex mu;
    std::list<WorkPlane<T>> kept;
    std::size_t bytes = 0;
  };
  // Never destroyed: a converter that outlives the exit handlers still gives
  // its planes back.
  static State& Get() {
    static State* s = new State;
    return *s;
  }
};

// Makes v n elements for a plane every byte of which is written before it is
// read: v's own block when it holds n, else a pooled block of that size,
// else new zero pages. Nothing is cleared.
template <class T>
void TakeForWriting(WorkPlane<T>& v, std::size_t n) {
  if (v.capacity() >= n && !v.empty()) {
    v.resize(n);
    return;
  }
  WorkPlane<T> block;
  if (!PlanePool<T>::Take(block, n)) WorkPlane<T>(n).swap(block);
  block.swap(v);
  // The block v held before goes back to the pool.
  PlanePool<T>::Give(block);
}

// Makes v n zero elements like TakeZeroed, but from a pooled block of that
// size when there is one: clearing pages already in memory costs far less
// than faulting fresh ones in. For planes a converter touches whole.
template <class T>
void TakeCleared(WorkPlane<T>& v, std::size_t n) {
  if (v.capacity() >= n && !v.empty()) {
    v.assign(n, T{});
    return;
  }
  WorkPlane<T> block;
  if (PlanePool<T>::Take(block, n))
    std::fill(block.begin(), block.end(), T{});
  else
    WorkPlane<T>(n).swap(block);
  block.swap(v);
  PlanePool<T>::Give(block);
}
