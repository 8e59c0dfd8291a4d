// Keeps every benchmark's time from a run and prints measured/anchor ratios
// against their limits after it, for benchmarks whose goals are ratios to
// an anchor measured in the same process.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace zenbench {

struct Ratio {
  const char* what;
  const char* anchor;
  double limit;
};

// With --benchmark_repetitions the median of the repetitions stands for a
// benchmark (its aggregates come after its runs), so that a ratio on a busy
// machine is a ratio of medians.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Aggregate)
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
      else if (r.aggregate_name == "median")
        times[r.run_name.str()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// benchmark::Initialize with the repetitions of the benchmarks interleaved
// unless the command line says otherwise: on a shared machine the speed
// drifts over a run by more than some of the differences a ratio measures.
inline void InitializeInterleaved(int* argc, char** argv) {
  static char flag[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + *argc);
  args.insert(args.begin() + (*argc > 0 ? 1 : 0), flag);
  args.push_back(nullptr);
  int n = int(args.size()) - 1;
  benchmark::Initialize(&n, args.data());
  // Initialize took the flag out again: what is left fits the caller's argv.
  for (int i = 0; i < n; ++i) argv[i] = args[std::size_t(i)];
  argv[n] = nullptr;
  *argc = n;
}

// One line per ratio whose two benchmarks ran (a filter may leave some out).
inline void PrintRatios(const TimesReporter& rep, std::initializer_list<Ratio> ratios,
                        const char* heading = "measured") {
  int w1 = int(std::strlen(heading)), w2 = int(std::strlen("anchor"));
  for (const Ratio& r : ratios) {
    w1 = std::max(w1, int(std::strlen(r.what)));
    w2 = std::max(w2, int(std::strlen(r.anchor)));
  }
  std::printf("\n%-*s %-*s %8s %8s\n", w1, heading, w2, "anchor", "ratio", "limit");
  for (const Ratio& r : ratios) {
    const auto m = rep.times.find(r.what), a = rep.times.find(r.anchor);
    if (m == rep.times.end() || a == rep.times.end()) continue;
    const double ratio = m->second / a->second;
    std::printf("%-*s %-*s %8.2f %8.2f %s\n", w1, r.what, w2, r.anchor, ratio, r.limit,
                ratio <= r.limit ? "ok" : "SLOW");
  }
}

}  // namespace zenbench
