// Speed of the kzv library's hot routines beside a third-party anchor run in
// the same process, one thread each; prints each ratio (ours / anchor time).
//   Crc32 (1 MiB, 64 MiB)          vs Boost.CRC with the same parameters
//   RotateCopy16 1920x1080x3       vs cv::rotate (90, 180, 270) and copyTo (0)
//   InterpolateFpnTables 1.3 M     vs three cv::addWeighted passes over CV_16U
#include <benchmark/benchmark.h>

#include <boost/crc.hpp>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "kzvLib/Crc32.h"
#include "kzvLib/InterpolateFpn.h"
#include "kzvLib/RotateCopy.h"

namespace {

// The ratios depend on these settings: RatioReporter stores just the median aggregate, which
// exists because the case is repeated. A case registered without Repeat leaves no time behind, and
// its pair is skipped in main().
void Repeat(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.1);
}

// Keeps one random buffer per size, so both CRC routines read the same bytes and the filling
// happens once. References into a std::map survive later insertions, so the 1 MiB buffer stays
// valid when the 64 MiB one is added.
const std::vector<uint8_t>& Bytes(size_t n) {
  static std::map<size_t, std::vector<uint8_t>> cache;
  auto& v = cache[n];
  if (v.empty()) {
    v.resize(n);
    std::mt19937 rng(1);
    for (auto& b : v) b = uint8_t(rng());
  }
  return v;
}

void BM_Crc32_kzv(benchmark::State& state) {
  const auto& data = Bytes(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Crc32(data.size(), data.data()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
void BM_Crc32_boost(benchmark::State& state) {
  const auto& data = Bytes(size_t(state.range(0)));
  for (auto _ : state) {
    // Most significant bit first, a start value of all ones and no final inversion. The object is
    // created inside the loop because it carries the running remainder: reused, it would continue
    // from the previous iteration's result.
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false> crc;
    crc.process_bytes(data.data(), data.size());
    benchmark::DoNotOptimize(crc.checksum());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32_kzv)->Apply(Repeat)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crc32_boost)->Apply(Repeat)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

constexpr int kCols = 1920, kRows = 1080;

const cv::Mat& Frame16() {
  static cv::Mat m = [] {
    cv::Mat f(kRows, kCols, CV_16UC3);
    // The upper bound is exclusive, so the samples cover the full range from 0 to 65535.
    cv::randu(f, cv::Scalar::all(0), cv::Scalar::all(65536));
    return f;
  }();
  return m;
}

void BM_Rotate16_kzv(benchmark::State& state) {
  const cv::Mat& src = Frame16();
  const size_t n = size_t(kCols) * kRows * 3;
  // The number of samples is the same for all four angles. At 90 and 270 degrees the same buffer
  // simply holds an image 1080 wide and 1920 high.
  std::vector<uint16_t> dst(n);
  const auto angle = int16_t(state.range(0));
  for (auto _ : state) {
    // The source is passed as one flat span, which works because a Mat that allocated its own
    // memory has no gaps between rows.
    RotateCopy16(angle, kCols, kRows, 3, std::span<const uint16_t>(src.ptr<uint16_t>(), n), dst, 0);
    benchmark::ClobberMemory();
  }
}
void BM_Rotate16_cv(benchmark::State& state) {
  const cv::Mat& src = Frame16();
  cv::Mat dst;
  const int angle = int(state.range(0));
  for (auto _ : state) {
    // Angles count clockwise, so 270 is OpenCV's counterclockwise quarter turn. The values must
    // match the Arg lists below, since another angle would time an empty iteration.
    switch (angle) {
      case 0: src.copyTo(dst); break;
      case 90: cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE); break;
      case 180: cv::rotate(src, dst, cv::ROTATE_180); break;
      case 270: cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Rotate16_kzv)->Apply(Repeat)->Arg(0)->Arg(90)->Arg(180)->Arg(270)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rotate16_cv)->Apply(Repeat)->Arg(0)->Arg(90)->Arg(180)->Arg(270)->Unit(benchmark::kMicrosecond);

constexpr int kFpnValues = 1300000;

struct FpnTables {
  std::vector<uint16_t> t[4];
  // The fixed seed matters: each of the two FPN benchmarks holds its own instance, and both get
  // equal tables. The first half of a table stays within 0 to 2047, the second within 0 to 4095.
  FpnTables() {
    std::mt19937 rng(3);
    for (int k = 0; k < 4; ++k) {
      t[k].resize(kFpnValues);
      for (int i = 0; i < kFpnValues; ++i)
        t[k][i] = uint16_t(i < kFpnValues / 2 ? rng() & 0x7FF : rng() % 4096);
    }
  }
};

void BM_Fpn_kzv(benchmark::State& state) {
  static FpnTables in;
  std::vector<uint16_t> out(kFpnValues);
  // Weights as the FPN filters derive them from sensor and calibration temperatures.
  const int a = 40 + 128, b = 40 + 128 - 25, c = 60 - 25;
  for (auto _ : state) {
    // The count is half the table length, 650,000 of 1,300,000, matching the two halves that
    // FpnTables fills with different ranges. The weights come to a = 168, b = 143 and c = 35.
    InterpolateFpnTables(out.data(), in.t[0].data(), in.t[1].data(), in.t[2].data(),
                         in.t[3].data(), kFpnValues / 2, a, b, c);
    benchmark::ClobberMemory();
  }
}
void BM_Fpn_cv(benchmark::State& state) {
  static FpnTables in;
  cv::Mat m[4];
  // Headers over the tables' own memory, nothing is copied. The tables are static and so outlive
  // them.
  for (int k = 0; k < 4; ++k) m[k] = cv::Mat(1, kFpnValues, CV_16U, in.t[k].data());
  cv::Mat u, v, out;
  for (auto _ : state) {
    // Two blends and a blend of their results weigh the four tables by 0.18, 0.42, 0.12 and 0.28.
    // Each pair of weights sums to 1, so no value leaves the 16-bit range.
    cv::addWeighted(m[0], 0.3, m[1], 0.7, 0, u);
    cv::addWeighted(m[2], 0.3, m[3], 0.7, 0, v);
    cv::addWeighted(u, 0.6, v, 0.4, 0, out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Fpn_kzv)->Apply(Repeat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fpn_cv)->Apply(Repeat)->Unit(benchmark::kMicrosecond);

// Keeps every run's time per iteration so main() can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // The key is built from the function name and arguments, as in "BM_Crc32_kzv/1048576". The full
  // run name would also carry the minimum time and repetition settings, and the lookups in main()
  // would miss.
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median of the repetitions, in CPU time: both sides run on one
    // thread, and the time spent waiting for a core of a busy machine is not
    // theirs.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times[r.run_name.function_name +
              (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] = r.GetAdjustedCPUTime();
    // The base class still prints the usual console table.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  struct Pair {
    const char *ours, *anchor;
    double limit;  // the ratio we must stay at or below
  };
  // Names carry the argument in decimal: 1 << 20 is 1048576 and 64 << 20 is 67108864. A changed
  // Arg has to be changed here too.
  const Pair pairs[] = {
      {"BM_Crc32_kzv/1048576", "BM_Crc32_boost/1048576", 1.0},
      {"BM_Crc32_kzv/67108864", "BM_Crc32_boost/67108864", 1.0},
      {"BM_Rotate16_kzv/0", "BM_Rotate16_cv/0", 1.2},
      {"BM_Rotate16_kzv/90", "BM_Rotate16_cv/90", 1.5},
      {"BM_Rotate16_kzv/180", "BM_Rotate16_cv/180", 1.2},
      {"BM_Rotate16_kzv/270", "BM_Rotate16_cv/270", 1.5},
      {"BM_Fpn_kzv", "BM_Fpn_cv", 10.0},
  };
  std::printf("\n%-24s %-26s %8s %8s\n", "kzv", "anchor", "ratio", "limit");
  int over = 0;
  for (const Pair& p : pairs) {
    auto a = reporter.times.find(p.ours), b = reporter.times.find(p.anchor);
    // A pair is skipped when a filter left out one of its sides. The last test keeps a zero anchor
    // time out of the division.
    if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
    const double ratio = a->second / b->second;
    // Adds 1 for a ratio above its limit. A rotation by 180 taking 1.25 times the anchor exceeds
    // 1.2 and counts, exactly 1.2 would pass.
    over += ratio > p.limit;
    std::printf("%-24s %-26s %8.2f %8.2f%s\n", p.ours, p.anchor, ratio, p.limit,
                ratio > p.limit ? "  OVER" : "");
  }
  benchmark::Shutdown();
  // Any exceeded limit makes the process fail, so a script can act on the exit code.
  return over ? 1 : 0;
}
