// A fixed set of worker threads that runs one row-split job at a time: rows
// [0, n) are cut into chunks of consecutive rows, the threads (the caller's
// among them) take chunks in turn until none is left, and Run returns when
// all are done. A thread the machine holds up takes fewer chunks rather than
// holding up the rest. Results never depend on how the rows were cut.
//
// A frame runs a few jobs back to back with little serial work between
// them. Waking a sleeping thread costs tens of microseconds on a virtual
// machine, about a tenth of a frame's work per band, so the workers spin a
// short while for the next job before they sleep, and Run waits only for the
// chunks to be done, never for a worker that has not woken to take one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class RowPool {
 public:
  explicit RowPool(int threads);
  ~RowPool();
  RowPool(const RowPool&) = delete;
  RowPool& operator=(const RowPool&) = delete;

  int Threads() const { return threads_; }
  // fn(a, b) over the chunks of [0, rows); no chunk is shorter than minRows
  // rows (with fewer rows than two such chunks, fn(0, rows) on the caller).
  void Run(int rows, const std::function<void(int, int)>& fn, int minRows = 1);
  // Chunks Run cuts `rows` into: a few per thread, none shorter than
  // minRows rows unless the rows do not fill one per thread.
  static int Chunks(int rows, int threads, int minRows = 8);

 private:
  void Loop(int self);
  // Takes and runs chunks of the current job until none is left: its own
  // in order, then the others' from their far end.
  void Work(int self);
  // Takes chunk k of the current job from slot t's front (or its back);
  // false when the slot has none left.
  bool Take(int t, bool front, int& k);
  void RunChunk(int k);
  // A slot's word: the job's generation in the high 32 bits, then the first
  // and one past the last chunk it still holds. Each thread owns a slot of
  // consecutive chunks, the same rows in every job of a frame and in every
  // frame, so a band's rows stay in its processor's cache from one pass to
  // the next; a thread that runs out takes from the others. A chunk is
  // taken by one compare-and-swap, so a thread that is late can only ever
  // take a chunk of a job that is still running.
  static uint64_t Pack(uint32_t gen, uint32_t front, uint32_t back) {
    return uint64_t(gen) << 32 | uint64_t(front) << 16 | back;
  }
  static constexpr uint32_t kMaxChunks = 0xFFFF;
  struct alignas(64) Slot {
    std::atomic<uint64_t> word{0};
  };

  const int threads_;
  std::vector<std::thread> workers_;
  std::unique_ptr<Slot[]> slots_;
  std::mutex mu_;
  std::condition_variable start_, done_;
  int sleepers_ = 0;  // workers waiting on start_, under mu_
  uint32_t generation_ = 0;
  std::atomic<bool> stop_{false};
  // Each on its own cache line: every thread writes or polls them.
  alignas(64) std::atomic<uint32_t> published_{0};
  alignas(64) std::atomic<int> finished_{0};
  // The current job, valid while one of its chunks is taken and not done.
  alignas(64) std::atomic<const std::function<void(int, int)>*> fn_{nullptr};
  std::atomic<int> rows_{0}, chunks_{0};
};
