// The DAT reader against plain reads of the same bytes: channel layout
// REAL32, one INT16 column of a 64-channel block file, an ASCII block, and
// the plug-in's data mode through dlopen against the direct reader call.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "ratio_table.h"
#include "zen/channels/dat.h"
#include "zen/channels/plug_abi.h"

namespace fs = std::filesystem;
using namespace zen;

namespace {

constexpr int kValues = 1'000'000;
constexpr int kRows = 250'000, kCols = 64, kCol = 17;

// Writes the three data files and one header describing them, then parses that header into chans.
// The benchmarks pick channels by position, which follows the chan() calls: 0 Time, 1 R32, 2 Blk,
// 3 Asc, 4 RowTime. A new channel belongs at the end, or those indexes shift.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("bench_dat_" + std::to_string(::getpid()));
  // Initialised from dir, so it must stay declared after it.
  fs::path header = dir / "bench.dat";
  std::vector<TDiaChannelHeader> chans;
  Fixture() {
    fs::create_directories(dir);
    std::vector<float> r32(kValues);
    for (int i = 0; i < kValues; ++i) r32[i] = float(i % 1000) * 0.25f;
    // The temporary stream closes at the end of the statement, so the data is on disk before
    // anything reads it.
    std::ofstream(dir / "v.r32", std::ios::binary).write(reinterpret_cast<const char*>(r32.data()), kValues * 4);
    std::vector<int16_t> blk(std::size_t(kRows) * kCols);
    // The modulus keeps each value below the int16_t limit of 32 767. The block is 250 000 * 64
    // values, or 32 000 000 bytes, stored row by row.
    for (std::size_t i = 0; i < blk.size(); ++i) blk[i] = int16_t(i % 30000);
    std::ofstream(dir / "b.i16", std::ios::binary).write(reinterpret_cast<const char*>(blk.data()), long(blk.size()) * 2);
    std::ofstream asc(dir / "a.txt", std::ios::binary);
    for (int i = 0; i < kValues; ++i) asc << i << ';' << (i % 977) * 0.5 << '\n';
    asc.close();
    std::ofstream h(header, std::ios::binary);
    h << "#BEGINGLOBALHEADER\r\n#ENDGLOBALHEADER\r\n";
    // Appends one channel section. The lines passed in must end with CRLF, because the end marker
    // is written directly after them.
    auto chan = [&](const std::string& name, const std::string& lines) {
      h << "#BEGINCHANNELHEADER\r\n200," << name << "\r\n" << lines << "#ENDCHANNELHEADER\r\n";
    };
    // Entries 240 and 241 give offset and step of the implicit axis: value i is 0 + i * 0.001,
    // which Ramp repeats for the anchors.
    chan("Time", "210,IMPLICIT\r\n220," + std::to_string(kValues) + "\r\n240,0\r\n241,0.001\r\n");
    chan("R32", "210,EXPLICIT\r\n211,v.r32\r\n213,CHANNEL\r\n214,REAL32\r\n220," + std::to_string(kValues) +
                    "\r\n221,1\r\n240,1\r\n241,2\r\n");
    // The column is written counting from one, so kCol = 17 becomes 18, while the anchor's
    // col(kCol) counts from zero. Both mean the same column.
    chan("Blk", "210,EXPLICIT\r\n211,b.i16\r\n213,BLOCK\r\n214,INT16\r\n220," + std::to_string(kRows) + "\r\n221," +
                    std::to_string(kCol + 1) + "\r\n240,1\r\n241,2\r\n");
    chan("Asc", "210,EXPLICIT\r\n211,a.txt\r\n213,BLOCK\r\n214,ASCII\r\n220," + std::to_string(kValues) +
                    "\r\n221,1\r\n223,2\r\n230,;\r\n240,1\r\n241,2\r\n");
    // The block has 250 000 rows instead of 1 000 000 values, so it needs a time axis of its own
    // length.
    chan("RowTime", "210,IMPLICIT\r\n220," + std::to_string(kRows) + "\r\n240,0\r\n241,0.001\r\n");
    // Flushes the header text; the parse on the next line would otherwise miss whatever is still
    // buffered.
    h.close();
    ReadDiaChannelHeaders(header, chans);
    // The block file holds 64 channels; this header describes one of them.
    chans[2].ChannelCount = kCols;
  }
  ~Fixture() { fs::remove_all(dir); }
};

// Built on the first call and destroyed at program exit, which is when the directory is deleted.
Fixture& F() {
  static Fixture f;
  return f;
}

// Allocates a new matrix and reads the start of the file straight into it, which works because a
// newly created matrix is continuous. Allocation is therefore part of each anchor's time.
// Returning it hands over the buffer without copying the pixels.
cv::Mat Pread(const fs::path& p, int rows, int cols, int type) {
  cv::Mat m(rows, cols, type);
  const int fd = ::open(p.c_str(), O_RDONLY);
  const ssize_t n = ::pread(fd, m.data, m.total() * m.elemSize(), 0);
  ::close(fd);
  benchmark::DoNotOptimize(n);
  return m;
}

// The time axis the reader also makes (an implicit channel).
void Ramp(std::vector<float>& x, std::size_t n) {
  // Allocates in the first iteration only; later calls find the capacity already there.
  x.resize(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = float(double(i) * 0.001);
}

void BM_DatChannelReal32(benchmark::State& s) {
  // The vectors outlive the iterations, so later passes can reuse their memory.
  std::vector<float> x, y;
  for (auto _ : s) {
    ReadDiaChannelData(F().header, F().chans[0], F().chans[1], x, y, 0, false);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_DatChannelReal32)->Unit(benchmark::kMillisecond);

void BM_PreadConvertReal32(benchmark::State& s) {
  std::vector<float> x;
  cv::Mat out;
  for (auto _ : s) {
    Ramp(x, kValues);
    // Applies the channel's scaling, factor 2 and offset 1: a stored 0.25 becomes 1.5.
    Pread(F().dir / "v.r32", 1, kValues, CV_32F).convertTo(out, CV_32F, 2, 1);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_PreadConvertReal32)->Unit(benchmark::kMillisecond);

void BM_DatBlockInt16(benchmark::State& s) {
  std::vector<float> x, y;
  for (auto _ : s) {
    ReadDiaChannelData(F().header, F().chans[4], F().chans[2], x, y, 0, false);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_DatBlockInt16)->Unit(benchmark::kMillisecond);

void BM_PreadColumnInt16(benchmark::State& s) {
  std::vector<float> x;
  cv::Mat out;
  for (auto _ : s) {
    Ramp(x, kRows);
    // Reads all 32 MB although one column is kept, since the values of a column are spread over
    // every row.
    cv::Mat m = Pread(F().dir / "b.i16", kRows, kCols, CV_16S);
    // col() is a view without a copy; the conversion steps 128 bytes from row to row. Row 0 holds
    // 17 in this column, which gives 35.
    m.col(kCol).convertTo(out, CV_32F, 2, 1);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_PreadColumnInt16)->Unit(benchmark::kMillisecond);

void BM_DatAsciiBlock(benchmark::State& s) {
  std::vector<float> x, y;
  for (auto _ : s) {
    ReadDiaChannelData(F().header, F().chans[0], F().chans[3], x, y, 0, false);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_DatAsciiBlock)->Unit(benchmark::kMillisecond);

void BM_FromCharsLines(benchmark::State& s) {
  std::vector<float> x, y(kValues);
  for (auto _ : s) {
    Ramp(x, kValues);
    std::ifstream in(F().dir / "a.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* p = text.data();
    const char* end = p + text.size();
    // Both limits matter: the count protects y, and the pointer test ends the loop at the end of
    // the text.
    for (int i = 0; i < kValues && p < end; ++i) {
      const char* semi = static_cast<const char*>(std::memchr(p, ';', std::size_t(end - p)));
      const char* nl = static_cast<const char*>(std::memchr(semi, '\n', std::size_t(end - semi)));
      float v = 0;
      std::from_chars(semi + 1, nl, v);
      y[std::size_t(i)] = v * 2 + 1;
      p = nl + 1;
    }
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_FromCharsLines)->Unit(benchmark::kMillisecond);

void BM_PluginDataMode(benchmark::State& s) {
  // RTLD_NOW resolves the symbols at load time, which keeps lazy binding out of the first timed
  // call.
  void* h = ::dlopen(KORXL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    s.SkipWithError("plug-in not found");
    return;
  }
  auto get = reinterpret_cast<ZenQlgetdataFn>(::dlsym(h, "Qlgetdata"));
  auto release = reinterpret_cast<ZenFreeDataFn>(::dlsym(h, "FreeData"));
  const std::string file = F().header.string();
  // The name is passed as a length byte followed by the characters, so 256 bytes hold a path of up
  // to 255.
  std::vector<uint8_t> name(256, 0);
  name[0] = uint8_t(file.size());
  std::memcpy(name.data() + 1, file.data(), file.size());
  for (auto _ : s) {
    std::vector<uint8_t> header(ZEN_PLUG_HEADER_SIZE, 0);
    // Selects channel 1, the same one BM_DirectReaderCall reads as list[1]; the two must agree for
    // the ratio to mean anything.
    header[ZEN_PLUG_CHANNEL] = 1;
    void* x = nullptr;
    void* y = nullptr;
    benchmark::DoNotOptimize(get(name.data(), header.data(), &x, &y, nullptr));
    // The buffers go back through the plug-in's own release function, in each iteration and before
    // dlclose makes that pointer invalid.
    release(&x, &y);
  }
  ::dlclose(h);
}
BENCHMARK(BM_PluginDataMode)->Unit(benchmark::kMillisecond);

void BM_DirectReaderCall(benchmark::State& s) {
  std::vector<float> x, y;
  for (auto _ : s) {
    std::vector<TDiaChannelHeader> list;
    // The header is parsed again in each pass, because the plug-in call is likewise given only a
    // file name and a channel number. The ChannelCount change made in Fixture does not reach this
    // list, and channels 0 and 1 do not need it.
    ReadDiaChannelHeaders(F().header, list, DatReadOptions{true});
    ReadDiaChannelData(F().header, list[0], list[1], x, y, 0, false);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_DirectReaderCall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Keeps the convertTo calls of the anchors on one thread.
  cv::setNumThreads(1);
  F();  // the files are written before anything is timed
  zenbench::InitializeInterleaved(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // Each entry names a benchmark, its anchor and the goal for their time ratio. The names must
  // match the registered functions exactly.
  zenbench::PrintRatios(rep, {{"BM_DatChannelReal32", "BM_PreadConvertReal32", 1.5},
                              {"BM_DatBlockInt16", "BM_PreadColumnInt16", 1.5},
                              {"BM_DatAsciiBlock", "BM_FromCharsLines", 2.0},
                              {"BM_PluginDataMode", "BM_DirectReaderCall", 1.1}});
  return 0;
}
