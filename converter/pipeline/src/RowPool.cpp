#include "pipeline/RowPool.h"

RowPool::RowPool(int threads) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { Loop(i); });
}

RowPool::~RowPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  start_.notify_all();
  for (auto& t : workers_) t.join();
}

namespace {
void Band(int rows, int parts, int index, int& a, int& b) {
  a = int(int64_t(rows) * index / parts);
  b = int(int64_t(rows) * (index + 1) / parts);
}
}  // namespace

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
    pending_ = parts - 1;
    ++generation_;
  }
  start_.notify_all();
  int a, b;
  Band(rows, parts, 0, a, b);
  fn(a, b);
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [this] { return pending_ == 0; });
  job_ = nullptr;
}

void RowPool::Loop(int index) {
  unsigned seen = 0;
  for (;;) {
    const std::function<void(int, int)>* job;
    int rows;
    {
      std::unique_lock<std::mutex> lock(mu_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      job = job_;
      rows = rows_;
    }
    int a, b;
    Band(rows, Threads(), index, a, b);
    (*job)(a, b);
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (--pending_ == 0) done_.notify_one();
    }
  }
}
