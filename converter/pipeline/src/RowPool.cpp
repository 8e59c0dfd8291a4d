#include "pipeline/RowPool.h"

#include <algorithm>
#include <cstdint>

RowPool::RowPool(int threads) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { Loop(); });
}

RowPool::~RowPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  start_.notify_all();
  for (auto& t : workers_) t.join();
}

int RowPool::Chunks(int rows, int threads, int minRows) {
  // Four chunks per thread even out a shared machine's stalls; shorter
  // chunks would cost more in hand-over than they balance.
  constexpr int kPerThread = 4;
  const int byLength = rows / std::max(minRows, 1);
  return std::max(std::min(threads * kPerThread, byLength), std::min(threads, rows));
}

void RowPool::Work() {
  for (;;) {
    const int k = next_.fetch_add(1, std::memory_order_relaxed);
    if (k >= chunks_) return;
    const int a = int(int64_t(rows_) * k / chunks_);
    const int b = int(int64_t(rows_) * (k + 1) / chunks_);
    (*job_)(a, b);
  }
}

void RowPool::Run(int rows, const std::function<void(int, int)>& fn) {
  const int parts = Threads();
  if (parts == 1 || rows < 2 * parts) {
    fn(0, rows);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    job_ = &fn;
    rows_ = rows;
    chunks_ = Chunks(rows, parts);
    next_.store(0, std::memory_order_relaxed);
    pending_ = parts - 1;
    ++generation_;
  }
  start_.notify_all();
  Work();
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [this] { return pending_ == 0; });
  job_ = nullptr;
}

void RowPool::Loop() {
  unsigned seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    Work();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (--pending_ == 0) done_.notify_one();
    }
  }
}
