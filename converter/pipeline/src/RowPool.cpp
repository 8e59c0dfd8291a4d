#include "pipeline/RowPool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// How long a worker spins for the next job before it sleeps: longer than
// the serial steps between a frame's jobs, short against the time between
// frames of a player. The caller spins longer for the last chunks, which
// are real work already running.
constexpr auto kWorkerSpin = std::chrono::microseconds(100);
constexpr auto kCallerSpin = std::chrono::microseconds(500);

// Spins until ready() or the budget is spent; true when ready.
template <typename Ready>
bool SpinFor(std::chrono::microseconds budget, Ready ready) {
  const auto end = std::chrono::steady_clock::now() + budget;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() >= end) return ready();
  }
}

}  // namespace

RowPool::RowPool(int threads)
    : threads_(std::max(threads, 1)), slots_(std::make_unique<Slot[]>(size_t(std::max(threads, 1)))) {
  for (int i = 1; i < threads_; ++i) workers_.emplace_back([this, i] { Loop(i); });
}

RowPool::~RowPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_.store(true, std::memory_order_relaxed);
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

bool RowPool::Take(int t, bool front, int& k) {
  std::atomic<uint64_t>& w = slots_[size_t(t)].word;
  uint64_t s = w.load(std::memory_order_acquire);
  for (;;) {
    const uint32_t f = uint32_t(s >> 16) & kMaxChunks, b = uint32_t(s) & kMaxChunks;
    if (f >= b) return false;
    const uint64_t next = front ? s + (uint64_t(1) << 16) : s - 1;
    if (w.compare_exchange_weak(s, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
      k = int(front ? f : b - 1);
      return true;
    }
  }
}

void RowPool::RunChunk(int k) {
  // Chunk k is taken and not done: the job cannot end, nor the next one be
  // published, before it is, so fn_, rows_ and chunks_ are this job's.
  const int rows = rows_.load(std::memory_order_relaxed), chunks = chunks_.load(std::memory_order_relaxed);
  const int a = int(int64_t(rows) * k / chunks);
  const int b = int(int64_t(rows) * (k + 1) / chunks);
  (*fn_.load(std::memory_order_relaxed))(a, b);
  if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks) {
    std::lock_guard<std::mutex> lock(mu_);
    done_.notify_one();
  }
}

void RowPool::Work(int self) {
  int k;
  while (Take(self, true, k)) RunChunk(k);
  for (int d = 1; d < threads_; ++d) {
    const int t = (self + d) % threads_;
    while (Take(t, false, k)) RunChunk(k);
  }
}

void RowPool::Run(int rows, const std::function<void(int, int)>& fn, int minRows) {
  const int parts = threads_;
  int chunks = parts == 1 || rows < 2 * parts ? 1 : Chunks(rows, parts);
  if (minRows > 1) chunks = std::min(chunks, rows / minRows);
  chunks = std::min(chunks, int(kMaxChunks));
  if (chunks <= 1) {
    fn(0, rows);
    return;
  }
  // No thread touches these until the slots below hold chunks: every chunk
  // of the previous job is done.
  fn_.store(&fn, std::memory_order_relaxed);
  rows_.store(rows, std::memory_order_relaxed);
  chunks_.store(chunks, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const uint32_t gen = ++generation_;
    for (int t = 0; t < parts; ++t)
      slots_[size_t(t)].word.store(
          Pack(gen, uint32_t(int64_t(chunks) * t / parts), uint32_t(int64_t(chunks) * (t + 1) / parts)),
          std::memory_order_release);
    published_.store(gen, std::memory_order_release);
    wake = sleepers_ > 0;
  }
  if (wake) start_.notify_all();
  Work(0);
  auto allDone = [&] { return finished_.load(std::memory_order_acquire) == chunks; };
  if (SpinFor(kCallerSpin, allDone)) return;
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, allDone);
}

void RowPool::Loop(int self) {
  uint32_t seen = 0;
  for (;;) {
    auto published = [&] {
      return published_.load(std::memory_order_acquire) != seen || stop_.load(std::memory_order_relaxed);
    };
    if (!SpinFor(kWorkerSpin, published)) {
      std::unique_lock<std::mutex> lock(mu_);
      ++sleepers_;
      start_.wait(lock, published);
      --sleepers_;
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    seen = published_.load(std::memory_order_acquire);
    Work(self);
  }
}
