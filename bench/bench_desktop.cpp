// Desktop files and the desktop export's frame step, each beside a plain
// anchor measured in the same run:
//   - writing and reading a desktop of 4 video windows and 2 graphs with 2
//     channels of 1,000,000 samples each (32 MB), each against the same
//     necessary work done the plain way (goal: at most 1.5 times), in a
//     process with the program's heap policy, which keeps freed arrays for
//     the next load.
//     A save must survive a crash: it writes a temporary, flushes it to the
//     disk and renames it over the old file. The write's anchor does the same
//     with one fwrite of the bytes (Fwrite_Sync_Rename); a bare fwrite
//     (Fwrite_Block, timed beside it) leaves the bytes in the page cache and
//     measures only their copy there, whatever the disk costs.
//     A load must split the stored X, Y pairs into the two sample arrays the
//     program keeps. The read's anchor reads the file with one fread and
//     splits it with a plain loop (Fread_Split); a bare fread into a reused
//     block (Fread_Block, timed beside it) makes neither the split nor its
//     writes to the arrays, a third of the memory traffic a load makes.
//     A further anchor reads into freshly mapped pages, as a first load does;
//   - one export frame (1280 x 1024 stretched to 640 x 512, written
//     uncompressed) against cv::resize (INTER_AREA) plus fwrite of the result
//     (goal: at most 1.3 times).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "ratio_table.h"
#include "zen/app/desktop_export.h"
#include "zen/app/desktop_file.h"
#include "zen/app/heap.h"
#include "zen/avi/writer.h"

namespace fs = std::filesystem;
using namespace zen;
using namespace zen::app;

namespace {

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("bench_desktop_" + std::to_string(::getpid()));
  std::vector<video::VideoState> states;
  std::vector<std::vector<TAdjustmentRec>> steps;
  std::vector<std::unique_ptr<TABChannel>> channels;
  DesktopOut out;
  fs::path file, anchorFile;
  std::vector<uint8_t> bytes;
  cv::Mat screen;

  Fixture() {
    fs::create_directories(dir);
    file = dir / "desk.zdt";
    anchorFile = dir / "anchor.bin";
    states.resize(4);
    steps.resize(4);
    for (int v = 0; v < 4; ++v) {
      states[v] = video::VideoState::NewWindow();
      states[v].fileName = "/media/clip" + std::to_string(v) + ".avi";
      steps[v].resize(3);
      for (auto& s : steps[v]) s.OpCode = opInvert;
    }
    for (int c = 0; c < 4; ++c) {
      std::vector<float> x(1000000), y(1000000);
      for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 0.0001f * static_cast<float>(i);
        y[i] = static_cast<float>((i * 7 + c) % 1000) * 0.5f;
      }
      channels.push_back(std::make_unique<TABChannel>(TABChannel::CreateFromSingle(std::move(x), std::move(y))));
      channels.back()->Header.setSampleCount(1000000);
    }
    for (int v = 0; v < 4; ++v) out.videos.push_back({&states[v], {v, v, 640, 480}, &steps[v]});
    for (int g = 0; g < 2; ++g) {
      DesktopGraphOut o;
      o.channels = {channels[2 * g].get(), channels[2 * g + 1].get()};
      o.geometry = {g, g, 700, 400};
      out.graphs.push_back(std::move(o));
    }
    if (!WriteDesktop(file, out).empty()) std::abort();
    bytes.resize(fs::file_size(file));
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    screen.create(1024, 1280, CV_8UC3);
    cv::randu(screen, cv::Scalar::all(0), cv::Scalar::all(255));
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void Desktop_Write(benchmark::State& st) {
  for (auto _ : st) {
    if (!WriteDesktop(F().file, F().out).empty()) st.SkipWithError("write failed");
  }
}

void Fwrite_Block(benchmark::State& st) {
  for (auto _ : st) {
    std::FILE* f = std::fopen(F().anchorFile.c_str(), "wb");
    std::fwrite(F().bytes.data(), 1, F().bytes.size(), f);
    std::fclose(f);
  }
}

// The one block under a temporary name, flushed to the disk and renamed over
// the file, the folder flushed after it: what a save must do.
void Fwrite_Sync_Rename(benchmark::State& st) {
  const fs::path temp = F().dir / "anchor.tmp";
  for (auto _ : st) {
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(F().bytes.data(), 1, F().bytes.size(), f) == F().bytes.size();
    ok = f && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0 && ok;
    if (f) std::fclose(f);
    ok = ok && std::rename(temp.c_str(), F().anchorFile.c_str()) == 0;
    const int dir = ::open(F().dir.c_str(), O_RDONLY | O_DIRECTORY);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    if (!ok) st.SkipWithError("anchor write failed");
  }
}

void Desktop_Read(benchmark::State& st) {
  for (auto _ : st) {
    Desktop d = ReadDesktop(F().file);
    if (!d.error.empty() || d.graphs.size() != 2) st.SkipWithError("read failed");
    benchmark::DoNotOptimize(d.graphs.data());
  }
}

void Fread_Block(benchmark::State& st) {
  for (auto _ : st) {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[F().bytes.size()]);
    std::FILE* f = std::fopen(F().file.c_str(), "rb");
    if (std::fread(buf.get(), 1, F().bytes.size(), f) != F().bytes.size()) st.SkipWithError("read failed");
    std::fclose(f);
    benchmark::DoNotOptimize(buf.get());
  }
}

// What a load must do, done plainly: the file in one block into a reused
// buffer, then its pairs split into the two sample arrays the program keeps
// (new arrays, from the heap like a load's).
void Fread_Split(benchmark::State& st) {
  const std::size_t n = F().bytes.size(), pairs = n / 8;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[n]);
  for (auto _ : st) {
    std::FILE* f = std::fopen(F().file.c_str(), "rb");
    if (std::fread(buf.get(), 1, n, f) != n) st.SkipWithError("read failed");
    std::fclose(f);
    std::unique_ptr<float[]> x(new float[pairs]), y(new float[pairs]);
    for (std::size_t i = 0; i < pairs; ++i) {
      std::memcpy(&x[i], buf.get() + 8 * i, 4);
      std::memcpy(&y[i], buf.get() + 8 * i + 4, 4);
    }
    benchmark::DoNotOptimize(x.get());
    benchmark::DoNotOptimize(y.get());
  }
}

// The same block into freshly mapped pages, as a load's new sample arrays
// are: their first touch costs page faults that a reused heap block does not.
void Fread_FreshPages(benchmark::State& st) {
  const std::size_t n = F().bytes.size();
  for (auto _ : st) {
    void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::FILE* f = std::fopen(F().file.c_str(), "rb");
    if (m == MAP_FAILED || std::fread(m, 1, n, f) != n) st.SkipWithError("read failed");
    std::fclose(f);
    benchmark::DoNotOptimize(m);
    munmap(m, n);
  }
}

void Export_Frame(benchmark::State& st) {
  avi::AviWriter w;
  avi::WriterOptions o;
  o.width = 640;
  o.height = 512;
  o.rate = 25;
  if (w.create((F().dir / "frames.avi").string(), o) != 0) st.SkipWithError("create failed");
  cv::Mat frame;
  int k = 0;
  for (auto _ : st) {
    StretchFrame(F().screen, frame, 640, 512);
    if (w.writeFrame(k++, frame) != 0) st.SkipWithError("write failed");
  }
  w.close();
}

void Resize_Fwrite(benchmark::State& st) {
  std::FILE* f = std::fopen((F().dir / "frames.raw").c_str(), "wb");
  cv::Mat frame;
  for (auto _ : st) {
    cv::resize(F().screen, frame, cv::Size(640, 512), 0, 0, cv::INTER_AREA);
    std::fwrite(frame.data, 1, frame.total() * frame.elemSize(), f);
  }
  std::fclose(f);
}

}  // namespace

BENCHMARK(Desktop_Write)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Fwrite_Block)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Fwrite_Sync_Rename)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Desktop_Read)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Fread_Block)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Fread_Split)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Fread_FreshPages)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Export_Frame)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(Resize_Fwrite)->Unit(benchmark::kMillisecond)->Iterations(100);

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  // The read is measured with the program's own heap policy.
  KeepFreedMemoryForReuse();
  zenbench::InitializeInterleaved(&argc, argv);
  F();
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {
      {"Desktop_Write/iterations:10", "Fwrite_Sync_Rename/iterations:10", 1.5},
      {"Desktop_Read/iterations:10", "Fread_Split/iterations:10", 1.5},
      {"Desktop_Read/iterations:10", "Fread_FreshPages/iterations:10", 1.5},
      {"Export_Frame/iterations:100", "Resize_Fwrite/iterations:100", 1.3},
  });
  benchmark::Shutdown();
  return 0;
}
