// A fixed set of worker threads that runs one row-split job at a time: rows
// [0, n) are cut into chunks of consecutive rows, the threads (the caller's
// among them) take chunks in turn until none is left, and Run returns when
// all are done. A thread the machine holds up takes fewer chunks rather than
// holding up the rest. Results never depend on how the rows were cut.
#pragma once

#include <atomic>
#include <condition_variable>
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
  void Run(int rows, const std::function<void(int, int)>& fn);
  // Chunks Run cuts `rows` into: a few per thread, none shorter than
  // minRows rows unless the rows do not fill one per thread.
  static int Chunks(int rows, int threads, int minRows = 8);

 private:
  void Loop();
  // Takes and runs chunks of the current job until none is left.
  void Work();
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable start_, done_;
  const std::function<void(int, int)>* job_ = nullptr;
  int rows_ = 0;
  int chunks_ = 0;
  std::atomic<int> next_{0};
  unsigned generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
};
