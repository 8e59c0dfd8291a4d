// Frame reads of the recording object against plain pread of the same
// offsets into one buffer, sequential and strided, with heap allocations per
// read reported as a counter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  for (const char* arg : {"0", "1"}) {
    const std::string a = std::string("/") + arg, kind = arg[0] == '0' ? "sequential" : "strided";
    std::printf("ReadFrame / pread, %s: %.2f (target >= 0.9)\n", kind.c_str(),
                rep.Ratio("BM_ReadFrame" + a, "BM_PreadFrames" + a));
    std::printf("ReadFrame stamped / pread, %s: %.2f (target >= 0.85)\n", kind.c_str(),
                rep.Ratio("BM_ReadFrameStamped" + a, "BM_PreadFramesStamped" + a));
  }
  for (bool s : {false, true}) {
    std::error_code ec;
    std::filesystem::remove(File(s), ec);
  }
  benchmark::Shutdown();
  return 0;
}
