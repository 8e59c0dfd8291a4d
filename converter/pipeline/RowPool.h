// A fixed set of worker threads that runs one row-split job at a time: rows
// [0, n) are cut into equal bands, each band runs on one thread, and Run
// returns when all are done. Results never depend on the number of threads.
#pragma once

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

 private:
  void Loop(int index);
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable start_, done_;
  const std::function<void(int, int)>* job_ = nullptr;
  int rows_ = 0;
  unsigned generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
};
