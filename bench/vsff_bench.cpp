// Container speed against plain-I/O anchors measured in the same run, on one
// thread: opening a Qx recording with an 8 MiB FPN section (CRC check on) and
// reading every section but the frames, against pread of the same ranges plus
// Boost.CRC over them; and writing 256 MiB of 1.6 MB frames through IVSFFW,
// against a plain write loop of the same bytes in the same folder, flushed
// and renamed as the writer's Commit does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/crc.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "flushed_file.h"
#include "vsff/IVSFF.h"
#include "vsff/IVSFFW.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Dir() {
  static const fs::path d = [] {
    fs::path p = fs::temp_directory_path() / ("vsff_bench_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return d;
}

const std::string& QxFile() {
  static const std::string path = [] {
    VsffGenOptions o;
    o.series = "qx";
    o.width = 1024;
    o.height = 1024;
    o.frames = 2;
    o.fpnPlanes = 4;  // 4 x 1024 x 1024 x 2 bytes = 8 MiB
    const std::string p = (Dir() / "fpn8.vsf").string();
    WriteSyntheticVsff(p, o);
    return p;
  }();
  return path;
}

void BM_OpenAndReadSections(benchmark::State& state) {
  const std::string& p = QxFile();
  for (auto _ : state) {
    IVSFF v(p, true, 1);
    std::vector<uint8_t> buf;
    uint32_t attr = 0;
    for (const auto& s : v.Directory())
      if (s.tag != VsffTag("FRAM")) benchmark::DoNotOptimize(v.ReadSection(s.tag, buf, attr, true));
  }
}

void BM_AnchorPreadCrc(benchmark::State& state) {
  const std::string& p = QxFile();
  std::vector<std::pair<uint64_t, uint32_t>> ranges;
  {
    IVSFF v(p, true, 1);
    ranges.emplace_back(0, v.Header().headLength);
    for (const auto& s : v.Directory())
      if (s.tag != VsffTag("FRAM")) ranges.emplace_back(s.offset, s.length);
  }
  for (auto _ : state) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    for (const auto& [off, len] : ranges) {
      std::vector<uint8_t> buf(len);
      benchmark::DoNotOptimize(::pread(fd, buf.data(), len, off_t(off)));
      boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false> crc;
      crc.process_bytes(buf.data(), buf.size());
      benchmark::DoNotOptimize(crc.checksum());
    }
    ::close(fd);
  }
}

constexpr std::size_t kFrame = 1600000;
constexpr std::size_t kFrames = (256u << 20) / kFrame;

void WriteThroughIvsffw(const std::string& p, const std::vector<uint8_t>& frame) {
  IVSFFW w(p);
  w.SetSection(VsffTag("FRAM"), 0, uint32_t(kFrame * kFrames), 0, 0x00010000, {}, false);
  const std::size_t H = w.WriteHeader(0, 0, true);
  for (std::size_t i = 0; i < kFrames; ++i) w.Write(frame.data(), frame.size());
  const uint64_t pad = w.Header().length - H - (H + kFrame * kFrames);
  std::vector<uint8_t> zeros(pad, 0);
  w.Write(zeros.data(), zeros.size());
  w.WriteHeader(w.Header().length - H, 0, false);
  w.Commit();
}

// The anchor saves as the writer does (a temporary flushed and renamed), so
// that the ratio does not measure the disk's flush.
void WritePlainLoop(const std::string& p, const std::vector<uint8_t>& frame) {
  zenbench::FlushedFile f(p);
  for (std::size_t i = 0; i < kFrames; ++i) benchmark::DoNotOptimize(f.write(frame.data(), frame.size()));
  benchmark::DoNotOptimize(f.commit());
}

void BM_WriteFrames(benchmark::State& state) {
  const std::vector<uint8_t> frame(kFrame, 0x5A);
  const std::string p = (Dir() / "w.vsf").string();
  for (auto _ : state) {
    // Both sides write a fresh file: removing the last one is not timed.
    state.PauseTiming();
    fs::remove(p);
    state.ResumeTiming();
    WriteThroughIvsffw(p, frame);
  }
  fs::remove(p);
}

void BM_AnchorWriteLoop(benchmark::State& state) {
  const std::vector<uint8_t> frame(kFrame, 0x5A);
  const std::string p = (Dir() / "plain.bin").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(p);
    state.ResumeTiming();
    WritePlainLoop(p, frame);
  }
  fs::remove(p);
}

// The two writes above, alternating within each iteration (the order swapped
// every time), each timed on its own. Page-cache writes of 256 MiB meet
// writeback throttling at moments the process does not choose (single writes
// here took from 35 ms to over 2 s on a shared machine), and whichever side met
// it would lose; the printed ratio is that of the two sides' median times.
double g_pairWriterMedian = 0, g_pairAnchorMedian = 0;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_WritePair(benchmark::State& state) {
  const std::vector<uint8_t> frame(kFrame, 0x5A);
  const std::string w = (Dir() / "pair.vsf").string(), a = (Dir() / "pair.bin").string();
  std::vector<double> writer, anchor;
  bool writerFirst = true;
  for (auto _ : state) {
    auto timed = [&](auto&& f) {
      const auto t0 = std::chrono::steady_clock::now();
      f();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    auto runWriter = [&] { writer.push_back(timed([&] { WriteThroughIvsffw(w, frame); })); };
    auto runAnchor = [&] { anchor.push_back(timed([&] { WritePlainLoop(a, frame); })); };
    if (writerFirst) {
      runWriter();
      runAnchor();
    } else {
      runAnchor();
      runWriter();
    }
    writerFirst = !writerFirst;
    state.PauseTiming();
    fs::remove(w);
    fs::remove(a);
    state.ResumeTiming();
  }
  g_pairWriterMedian = Median(writer);
  g_pairAnchorMedian = Median(anchor);
  state.counters["writer_median_ms"] = 1000 * g_pairWriterMedian;
  state.counters["anchor_median_ms"] = 1000 * g_pairAnchorMedian;
}

BENCHMARK(BM_OpenAndReadSections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorPreadCrc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFrames)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_AnchorWriteLoop)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_WritePair)->Unit(benchmark::kMillisecond)->Iterations(15);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto ratio = [&](const char* a, const char* b) {
    const auto ia = rep.times_.find(a), ib = rep.times_.find(b);
    return (ia == rep.times_.end() || ib == rep.times_.end() || ib->second == 0)
               ? -1.0 : ia->second / ib->second;
  };
  std::printf("open+read / pread+crc: %.2f (target <= 1.25)\n",
              ratio("BM_OpenAndReadSections", "BM_AnchorPreadCrc"));
  const double w = ratio("BM_WriteFrames/iterations:8", "BM_AnchorWriteLoop/iterations:8");
  std::printf("IVSFFW throughput / write loop, run apart: %.2f\n", w > 0 ? 1.0 / w : -1.0);
  std::printf("IVSFFW throughput / write loop, alternating: %.2f (target >= 0.9)\n",
              g_pairWriterMedian > 0 ? g_pairAnchorMedian / g_pairWriterMedian : -1.0);
  std::error_code ec;
  fs::remove_all(Dir(), ec);
  benchmark::Shutdown();
  return 0;
}
