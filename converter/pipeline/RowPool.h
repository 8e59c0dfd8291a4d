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
#include <mutex>
#include <thread>
#include <vector>

class RowPool {
 public:
  explicit RowPool(int threads);
  ~RowPool();
  RowPool(const RowPool&) = delete;
  RowPool& operator=(const RowPool&) = delete;

  int Threads() const { return int(workers_.size()) + 1; }
  // fn(a, b) over the chunks of [0, rows); no chunk is shorter than minRows
  // rows (with fewer rows than two such chunks, fn(0, rows) on the caller).
  void Run(int rows, const std::function<void(int, int)>& fn, int minRows = 1);
  // Chunks Run cuts `rows` into: a few per thread, none shorter than
  // minRows rows unless the rows do not fill one per thread.
  static int Chunks(int rows, int threads, int minRows = 8);

 private:
  void Loop();
  // Takes and runs chunks of the current job until none is left.
  void Work();
  // The job word: generation in the high 32 bits, the job's chunk count in
  // the next 16 and the next chunk to take in the low 16. A thread takes a
  // chunk by one compare-and-swap, so a late thread can never take a chunk
  // of a job it did not see published.
  static uint64_t Pack(uint32_t gen, uint32_t chunks, uint32_t next) {
    return uint64_t(gen) << 32 | uint64_t(chunks) << 16 | next;
  }
  static uint32_t Gen(uint64_t s) { return uint32_t(s >> 32); }
  static constexpr uint32_t kMaxChunks = 0xFFFF;

  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable start_, done_;
  int sleepers_ = 0;  // workers waiting on start_, under mu_
  uint32_t generation_ = 0;
  std::atomic<bool> stop_{false};
  // Each on its own cache line: every thread writes them.
  alignas(64) std::atomic<uint64_t> job_{0};
  alignas(64) std::atomic<int> finished_{0};
  // The current job, valid while one of its chunks is taken and not done.
  alignas(64) std::atomic<const std::function<void(int, int)>*> fn_{nullptr};
  std::atomic<int> rows_{0};
};
