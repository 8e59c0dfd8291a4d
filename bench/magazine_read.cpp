// Frame reads of a magazine scene (one positioned read into the frame image
// kept across reads) against plain pread of the same offsets into one
// buffer; heap allocations per read as a counter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "MagzGen.h"
#include "magazine/DataMagazine.h"
#include "ratio_table.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Counts calls of the replaced global operator new. The read benchmark takes the difference around
// one call, so allocations of the benchmark library stay out of its figure.
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n) {
  ++g_allocations;
  // Asks for at least one byte, since malloc(0) may return null and would then raise bad_alloc.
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
// Frame numbers run from -32 to 31, so frame 0 is in the middle of the scene.
constexpr int kBegin = -kFrames / 2;

// One 1280 x 1024 Jo scene of 64 frames (1,310,720 bytes each).
const std::string& File() {
  // The file is written on the first call and shared by both benchmarks. The process id in its
  // name keeps runs side by side apart.
  static std::string path;
  if (path.empty()) {
    magzgen::Options o;
    magzgen::Scene s;
    s.width = 1280;
    s.height = 1024;
    s.frames = kFrames;
    s.fpnWidth = 64;
    s.fpnHeight = 16;
    o.scenes.push_back(s);
    const auto bytes = magzgen::Build(o);
    path = (std::filesystem::temp_directory_path() / ("zen_bench_magazine_" + std::to_string(::getpid()) + ".vsf"))
               .string();
    // The stream is a temporary, so it is flushed and closed before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  return path;
}

// Scene 0 lies at 512; its frames follow the header and the four blocks.
constexpr uint64_t kFramesAt = 512 + 514 + 2048 + 1664 + (32 + 64 * 16) + 832;
constexpr uint64_t kLength = 1280ull * 1024ull;

void BM_MagazineReadFrame(benchmark::State& state) {
  DataMagazine m("", File());
  if (m.Open() != 1 || m.CheckScene(0) != 0) {
    state.SkipWithError("magazine does not open");
    return;
  }
  auto* jo = dynamic_cast<JoObject*>(m.GetScene(0));
  int64_t i = 0;
  long allocs = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    // The modulo binds first: i = 0 reads frame -32, i = 63 reads 31, and i = 64 starts over.
    benchmark::DoNotOptimize(m.ReadJoFrame(0, int32_t(kBegin + i++ % kFrames), jo));
    allocs += g_allocations.load() - before;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLength));
  state.counters["allocs_per_read"] = double(allocs) / double(state.iterations());
}

void BM_PreadFrames(benchmark::State& state) {
  const int fd = ::open(File().c_str(), O_RDONLY);
  std::vector<uint8_t> buf(kLength);
  int64_t i = 0;
  for (auto _ : state) {
    // The frames start at byte 6626, so the second one is at 6626 + 1,310,720 = 1,317,346. The
    // order matches the other benchmark's, from the first frame to the last and around again.
    benchmark::DoNotOptimize(::pread(fd, buf.data(), kLength, off_t(kFramesAt + uint64_t(i++ % kFrames) * kLength)));
  }
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLength));
}

}  // namespace

BENCHMARK(BM_PreadFrames);
BENCHMARK(BM_MagazineReadFrame);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // The limit is 0.85 of pread's throughput written as a time ratio: 1 / 0.85 is about 1.18.
  zenbench::PrintRatios(rep, {{"BM_MagazineReadFrame", "BM_PreadFrames", 1.0 / 0.85}});
  // Removed after the last benchmark, since both open it by path. If a filter ran neither, File()
  // creates it here first.
  std::filesystem::remove(File());
  return 0;
}
