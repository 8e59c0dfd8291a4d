// Copying frames of a VSFF recording into a new file, against plain pread
// and write of the same bytes in the same run. Both read from the page cache
// and write into the same temporary folder, and both save as a save must
// (a temporary flushed to the disk and renamed): the copy's writer does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "flushed_file.h"
#include "ratio_table.h"
#include "writer/QxIVSFFW.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 64;

struct Source {
  fs::path dir;
  std::string path;
  Source() {
    dir = fs::temp_directory_path() / ("zen_bench_copy_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    path = (dir / "source.vsf").string();
    VsffGenOptions o;
    o.series = "qx";
    o.width = 1280;
    o.height = 1024;
    o.frames = kFrames;
    WriteSyntheticVsff(path, o);
  }
  ~Source() { fs::remove_all(dir); }
};

Source& Shared() {
  static Source s;
  return s;
}

void BM_CopyBlocks(benchmark::State& state) {
  Source& s = Shared();
  QxIVSFF r(s.path, false, 1);
  const Range<int32_t> all = r.GetPlay()->GetBlockRange(-1);
  const std::string out = (s.dir / "copy.vsf").string();
  for (auto _ : state) {
    QxIVSFFW w(out);
    w.CopyFrames(r, all.First(), all.Last());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * r.GetFrameLength());
}

void BM_PreadWriteFrames(benchmark::State& state) {
  Source& s = Shared();
  uint32_t length = 0;
  uint64_t first = 0;
  {
    QxIVSFF r(s.path, false, 1);
    length = r.GetFrameLength();
    first = r.GetFrameDataOffset();
  }
  const int in = ::open(s.path.c_str(), O_RDONLY);
  const std::string out = (s.dir / "plain.bin").string();
  std::vector<uint8_t> frame(length);
  for (auto _ : state) {
    zenbench::FlushedFile f(out);
    for (int i = 0; i < kFrames; ++i) {
      if (::pread(in, frame.data(), length, off_t(first + uint64_t(i) * length)) != ssize_t(length) ||
          !f.write(frame.data(), length))
        state.SkipWithError("pread or write failed");
    }
    if (!f.commit()) state.SkipWithError("flush or rename failed");
  }
  ::close(in);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * length);
}

BENCHMARK(BM_CopyBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreadWriteFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  zenbench::InitializeInterleaved(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // Bytes per second at least 0.85 of the anchor's: time at most 1 / 0.85.
  zenbench::PrintRatios(rep, {{"BM_CopyBlocks/real_time", "BM_PreadWriteFrames/real_time", 1.0 / 0.85}});
  benchmark::Shutdown();
  return 0;
}
