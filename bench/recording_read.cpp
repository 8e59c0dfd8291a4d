// Frame reads of the recording object against plain pread of the same
// offsets into one buffer, sequential and strided, with heap allocations per
// read reported as a counter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "object/QxIVSFF.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kFrames = 64;

const std::string& File(bool stamped) {
  static std::string plain, stamps;
  std::string& path = stamped ? stamps : plain;
  if (path.empty()) {
    VsffGenOptions o;
    o.width = 1280;
    o.height = 1024;
    o.frames = kFrames;
    if (stamped) {
      // 12-bit Vq frames with interleaved stamps after the image.
      o.series = "vq";
      o.pixelBits = 12;
      o.version = 0x00010001;
      o.word36 = 0x5;
      o.word38 = 4;
    }
    path = (std::filesystem::temp_directory_path() /
            (std::string("zen_bench_recording_") + (stamped ? "vq" : "qx") + "_" +
             std::to_string(::getpid()) + ".vsf"))
               .string();
    WriteSyntheticVsff(path, o);
  }
  return path;
}

int32_t FrameAt(int64_t i, bool strided) {
  const int64_t k = strided ? (i * 17) % kFrames : i % kFrames;
  return int32_t(k - kFrames / 2);  // the single block runs from -32 to 31
}

void ReadFrames(benchmark::State& state, bool stamped) {
  const bool strided = state.range(0) != 0;
  QxIVSFF r(File(stamped), true);
  int64_t i = 0;
  long allocs = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    benchmark::DoNotOptimize(r.ReadFrame(0, FrameAt(i++, strided)));
    allocs += g_allocations.load() - before;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * r.GetFrameLength());
  state.counters["allocs_per_read"] = double(allocs) / double(state.iterations());
}

void BM_ReadFrame(benchmark::State& state) { ReadFrames(state, false); }
void BM_ReadFrameStamped(benchmark::State& state) { ReadFrames(state, true); }

// The anchor: plain pread of the same frame offsets of the same file into one
// buffer.
void PreadFrames(benchmark::State& state, bool stamped) {
  const bool strided = state.range(0) != 0;
  uint64_t offset = 0, length = 0;
  {
    QxIVSFF r(File(stamped), true);
    offset = r.GetFrameDataOffset();
    length = r.GetFrameLength();
  }
  const int fd = ::open(File(stamped).c_str(), O_RDONLY);
  std::vector<uint8_t> buf(length);
  int64_t i = 0;
  for (auto _ : state) {
    const int64_t k = FrameAt(i++, strided) + kFrames / 2;
    const ssize_t n = ::pread(fd, buf.data(), length, off_t(offset + uint64_t(k) * length));
    benchmark::DoNotOptimize(n);
  }
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}

void BM_PreadFrames(benchmark::State& state) { PreadFrames(state, false); }
void BM_PreadFramesStamped(benchmark::State& state) { PreadFrames(state, true); }

// ReadFrame and the anchor's pread, alternating read by read and each timed on
// its own, so that both meet the same load of a shared machine; the medians of
// the per-read times make the ratio printed.
std::map<std::string, double> g_pairRatio;

double Median(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_ReadPair(benchmark::State& state) {
  const bool strided = state.range(0) != 0, stamped = state.range(1) != 0;
  QxIVSFF r(File(stamped), true);
  const uint64_t offset = r.GetFrameDataOffset(), length = r.GetFrameLength();
  const int fd = ::open(File(stamped).c_str(), O_RDONLY);
  std::vector<uint8_t> buf(length);
  std::vector<double> reads, preads;
  reads.reserve(1 << 16);
  preads.reserve(1 << 16);
  int64_t i = 0;
  for (auto _ : state) {
    // Two different frames, the order swapped every time: a frame one side
    // has just read would still be in the cache for the other.
    const int32_t f1 = FrameAt(2 * i, strided), f2 = FrameAt(2 * i + 1, strided);
    const bool readerFirst = (i++ & 1) == 0;
    auto pread = [&](int32_t f) {
      benchmark::DoNotOptimize(
          ::pread(fd, buf.data(), length, off_t(offset + uint64_t(f + kFrames / 2) * length)));
    };
    const auto t0 = std::chrono::steady_clock::now();
    if (readerFirst) benchmark::DoNotOptimize(r.ReadFrame(0, f1));
    else pread(f1);
    const auto t1 = std::chrono::steady_clock::now();
    if (readerFirst) pread(f2);
    else benchmark::DoNotOptimize(r.ReadFrame(0, f2));
    const auto t2 = std::chrono::steady_clock::now();
    if (reads.size() < reads.capacity()) {
      const double a = std::chrono::duration<double>(t1 - t0).count();
      const double b = std::chrono::duration<double>(t2 - t1).count();
      reads.push_back(readerFirst ? a : b);
      preads.push_back(readerFirst ? b : a);
    }
  }
  ::close(fd);
  const double mr = Median(reads), mp = Median(preads);
  g_pairRatio[std::string(stamped ? "stamped " : "") + (strided ? "strided" : "sequential")] =
      mr > 0 ? mp / mr : -1;
  state.counters["read_median_us"] = 1e6 * mr;
  state.counters["pread_median_us"] = 1e6 * mp;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // The median of the repetitions, keyed by name and argument: one slow
    // repetition on a shared machine does not decide the ratio.
    for (const auto& r : runs)
      if (r.aggregate_name == "median")
        times_[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
  }
  // Throughput of a against its anchor b over the same bytes: b's time / a's.
  double Ratio(const std::string& a, const std::string& b) const {
    const auto ia = times_.find(a), ib = times_.find(b);
    if (ia == times_.end() || ib == times_.end() || ia->second == 0) return -1;
    return ib->second / ia->second;
  }
  std::map<std::string, double> times_;
};

}  // namespace

// Sequential (0) and strided (1) reads, each repeated for a median.
BENCHMARK(BM_PreadFrames)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadFrame)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PreadFramesStamped)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadFrameStamped)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadPair)->ArgsProduct({{0, 1}, {0, 1}});

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  for (const char* arg : {"0", "1"}) {
    const std::string a = std::string("/") + arg, kind = arg[0] == '0' ? "sequential" : "strided";
    std::printf("ReadFrame / pread, %s: run apart %.2f, alternating %.2f (target >= 0.9)\n",
                kind.c_str(), rep.Ratio("BM_ReadFrame" + a, "BM_PreadFrames" + a),
                g_pairRatio.count(kind) ? g_pairRatio[kind] : -1.0);
    std::printf(
        "ReadFrame stamped / pread, %s: run apart %.2f, alternating %.2f (target >= 0.85)\n",
        kind.c_str(), rep.Ratio("BM_ReadFrameStamped" + a, "BM_PreadFramesStamped" + a),
        g_pairRatio.count("stamped " + kind) ? g_pairRatio["stamped " + kind] : -1.0);
  }
  for (bool s : {false, true}) {
    std::error_code ec;
    std::filesystem::remove(File(s), ec);
  }
  benchmark::Shutdown();
  return 0;
}
