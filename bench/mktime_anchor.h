// The time of one glibc mktime plus localtime_r in the zone TZ names, in
// nanoseconds: the anchor the frame-time benchmarks are measured against.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace zenbench {

inline double MktimeLocaltimeNs() {
  static const double ns = [] {
    std::tm tm{};
    const int n = 400000;
    for (int i = 0; i < n / 4; ++i) {  // warm up the zone data and the caches
      tm = {};
      tm.tm_year = 108, tm.tm_isdst = -1;
      std::time_t t = std::mktime(&tm);
      localtime_r(&t, &tm);
    }
    const auto t0 = std::chrono::steady_clock::now();
    long sink = 0;
    for (int i = 0; i < n; ++i) {
      tm = {};
      tm.tm_year = 108, tm.tm_mon = 4, tm.tm_mday = 6, tm.tm_hour = 10, tm.tm_min = i % 60;
      tm.tm_isdst = -1;
      std::time_t t = std::mktime(&tm);
      std::tm out{};
      localtime_r(&t, &out);
      sink += out.tm_min;
    }
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
  }();
  return ns;
}

// The anchor as a benchmark of its own, one call an iteration.
inline void MktimeLocaltimeLoop(benchmark::State& state) {
  std::tm tm{};
  int i = 0;
  for (auto _ : state) {
    tm = {};
    tm.tm_year = 108, tm.tm_mon = 4, tm.tm_mday = 6, tm.tm_hour = 10, tm.tm_min = ++i % 60;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    std::tm out{};
    localtime_r(&t, &out);
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace zenbench
