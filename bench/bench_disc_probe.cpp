// The disc writer's survey of 64 MiB of a medium past its sessions: every
// block read, every 512-byte sector looked at for where a kind's magic lies
// and libblkid asked there (layout::Walk, as over an image file read to its
// end), over random bytes (where libblkid names a few kinds whose fields the
// writer then finds absurd) and over zeros. Beside it, in the same run:
// libblkid asked once at the medium's start over the same bytes, and a
// plain memchr scan of them.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include <blkid/blkid.h>

#include "disc_layout.h"
#include "probe.h"
#include "ratio_table.h"

namespace {

namespace l = zen::burn::layout;

constexpr size_t kBytes = 64u << 20;

const std::string& Random() {
  static const std::string bytes = [] {
    std::string b(kBytes, '\0');
    std::mt19937_64 random(1);
    for (size_t i = 0; i < b.size(); i += 8) {
      const uint64_t v = random();
      std::memcpy(&b[i], &v, 8);
    }
    return b;
  }();
  return bytes;
}

const std::string& Zeros() {
  static const std::string bytes(kBytes, '\0');
  return bytes;
}

void Survey(benchmark::State& s, const std::string& medium) {
  const int64_t blocks = static_cast<int64_t>(medium.size()) / l::kBlock;
  const l::ReadBlocks read = [&](int64_t lba, int count, std::string& out) {
    if (lba < 0 || lba + count > blocks) return false;
    out.assign(medium, static_cast<size_t>(lba) * l::kBlock, static_cast<size_t>(count) * l::kBlock);
    return true;
  };
  size_t found = 0;
  for (auto _ : s) {
    l::WalkInput in;
    in.read = read;
    in.from = in.start = 32;
    in.end = blocks;
    in.toEnd = true;
    in.maxBytes = UINT64_MAX;
    const l::WalkOutput out = l::Walk(in);
    found += out.fileSystems.size();
    benchmark::DoNotOptimize(out.lastData);
  }
  if (found > 0) s.SkipWithError("the survey named something in bytes that hold nothing");
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(medium.size()));
}

void Survey_Random64MiB(benchmark::State& s) { Survey(s, Random()); }
void Survey_Zeros64MiB(benchmark::State& s) { Survey(s, Zeros()); }

// libblkid over the same bytes in a memory file, asked once at its start
// for every kind and table it knows.
void Anchor_Libblkid_Once(benchmark::State& s) {
  const int fd = ::memfd_create("bench", MFD_CLOEXEC);
  if (fd < 0 || ::pwrite(fd, Random().data(), kBytes, 0) != static_cast<ssize_t>(kBytes)) {
    s.SkipWithError("no memory file");
    return;
  }
  for (auto _ : s) {
    blkid_probe pr = blkid_new_probe();
    blkid_probe_set_device(pr, fd, 0, static_cast<blkid_loff_t>(kBytes));
    blkid_probe_enable_partitions(pr, 1);
    int named = 0;
    while (blkid_do_probe(pr) == 0) ++named;
    benchmark::DoNotOptimize(named);
    blkid_free_probe(pr);
  }
  ::close(fd);
}

// A scan of the same number of bytes that finds nothing.
void Anchor_Memchr_64MiB(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(std::memchr(Zeros().data(), 1, Zeros().size()));
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(kBytes));
}

}  // namespace

BENCHMARK(Anchor_Memchr_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(Anchor_Libblkid_Once)->Unit(benchmark::kMillisecond);
BENCHMARK(Survey_Zeros64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(Survey_Random64MiB)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // About a second per 64 MiB where memchr scans them in 2 ms.
  zenbench::PrintRatios(rep, {{"Survey_Random64MiB", "Anchor_Memchr_64MiB", 500.0},
                             {"Survey_Zeros64MiB", "Anchor_Memchr_64MiB", 500.0}});
  benchmark::Shutdown();
  return 0;
}
