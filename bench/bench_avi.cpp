// AVI reading and writing, each printed beside the plain operation that
// moves the same bytes, measured in the same run on one thread.
#include <benchmark/benchmark.h>

#include "ratio_table.h"

#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "zen/avi/avi.h"
#include "zen/avi/writer.h"

namespace {

namespace fs = std::filesystem;
using namespace zen::avi;

// Times the AVI reader and writer on uncompressed and MJPEG files, beside plain file calls and
// direct turbojpeg calls. fixtures() makes two sets of 24 pictures, writes one file from each and
// keeps the pictures in memory, where the writing benchmarks and the turbojpeg anchors take their
// input. The reading benchmarks share readFrames() and the writing ones writeFrames(), so variants
// differ by path, frame order or handler alone. main builds the fixtures before it starts the run,
// then prints the ratios.
constexpr int kFrames = 24;

// A picture with the detail of a camera frame: smoothed noise plus a
// gradient, different for every frame.
cv::Mat picture(int w, int h, int seed) {
  cv::Mat m(h, w, CV_8UC3);
  // Seeded from the frame number, so a given frame has the same noise in every run.
  cv::RNG rng(static_cast<uint64_t>(seed) + 1);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = m.ptr<uint8_t>(y);
    // x counts bytes, so x / 3 is the pixel column and the three channels get the same gradient.
    // Each half is at most 127, so the sum stays within 254 and the cast cannot wrap. With p[x] =
    // 200, x = 9, y = 10 and seed = 2 the result is 100 + ((3 + 10 + 14) & 127) = 127.
    for (int x = 0; x < 3 * w; ++x) p[x] = static_cast<uint8_t>(p[x] / 2 + ((x / 3 + y + 7 * seed) & 127));
  }
  return m;
}

struct Fixtures {
  fs::path dir;
  std::string dib, mjpeg;
  std::vector<cv::Mat> frames1280, frames1mp;
  Fixtures() {
    char templ[] = "/tmp/zen-bench-avi-XXXXXX";
    // Without its files no reading benchmark means anything, so a failed setup ends the program
    // here and in write().
    if (!mkdtemp(templ)) std::abort();
    dir = templ;
    dib = (dir / "bgr24.avi").string();
    mjpeg = (dir / "mjpeg.avi").string();
    for (int i = 0; i < kFrames; ++i) {
      frames1280.push_back(picture(1280, 1024, i));
      frames1mp.push_back(picture(1024, 1024, i));
    }
    write(dib, FourCC("DIB "), frames1280);
    write(mjpeg, FourCC("MJPG"), frames1mp);
  }
  ~Fixtures() {
    // Uses the error_code overload because an exception leaving a destructor would end the
    // program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The writer's calls return 0 for success. The frame size is taken from the first picture, so
  // the pictures in one call have to share it.
  static void write(const std::string& path, uint32_t handler, const std::vector<cv::Mat>& frames) {
    AviWriter w;
    WriterOptions o;
    o.handler = handler;
    o.width = frames[0].cols;
    o.height = frames[0].rows;
    o.quality = 8500;
    if (w.create(path, o) != 0) std::abort();
    for (int i = 0; i < static_cast<int>(frames.size()); ++i)
      if (w.writeFrame(i, frames[static_cast<size_t>(i)]) != 0) std::abort();
    if (w.close() != 0) std::abort();
  }
};

// main calls this once before the run, so building the files does not fall into a benchmark's
// time.
Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

// Frame order of the random-access runs: a fixed permutation that never
// repeats a frame twice in a row.
int randomFrame(int i) { return (i * 7 + 3) % kFrames; }

// ---- reading ---------------------------------------------------------------

void Anchor_PreadFlip_1280x1024(benchmark::State& s) {
  const auto& f = fixtures();
  const int fd = ::open(f.dib.c_str(), O_RDONLY);
  // 3,932,160 bytes: one uncompressed frame, with rows of 3,840 bytes that need no padding.
  const size_t bytes = size_t{1280} * 3 * 1024;
  // Taking the offset modulo fileSize - bytes leaves room for a full frame, so the read cannot run
  // past the end. The first index is 3, which gives 4096 + 3 * 3,932,168 = 11,800,600.
  const auto fileSize = fs::file_size(f.dib);
  std::vector<uint8_t> buf(bytes);
  cv::Mat out;
  int i = 0;
  for (auto _ : s) {
    // Somewhere in the frame data; the page cache holds the whole file.
    const off_t at = static_cast<off_t>((4096 + static_cast<uint64_t>(randomFrame(i++)) * (bytes + 8)) %
                                        (fileSize - bytes));
    // pread may return fewer bytes than asked for, and a short read would make the anchor look too
    // fast.
    if (::pread(fd, buf.data(), bytes, at) != static_cast<ssize_t>(bytes)) s.SkipWithError("pread");
    // Flip code 0 turns the picture upside down: uncompressed AVI frames are normally stored
    // bottom row first. The Mat around buf copies nothing.
    cv::flip(cv::Mat(1024, 1280, CV_8UC3, buf.data()), out, 0);
    benchmark::DoNotOptimize(out.data);
  }
  ::close(fd);
}

void readFrames(benchmark::State& s, const std::string& path, bool random) {
  AviReader r;
  // Opened before the loop, so parsing the file's headers is not part of the time per frame.
  if (r.open(path) != 0) {
    s.SkipWithError(r.error().c_str());
    return;
  }
  cv::Mat out;
  int i = 0;
  for (auto _ : s) {
    const int n = random ? randomFrame(i) : i % kFrames;
    ++i;
    if (!r.readFrame(n, out)) s.SkipWithError("readFrame");
    benchmark::DoNotOptimize(out.data);
  }
}
void AviRead_Sequential_1280x1024(benchmark::State& s) { readFrames(s, fixtures().dib, false); }
void AviRead_Random_1280x1024(benchmark::State& s) { readFrames(s, fixtures().dib, true); }

void Anchor_TjDecompress_1MP(benchmark::State& s) {
  const cv::Mat& img = fixtures().frames1mp[0];
  tjhandle c = tjInitCompress(), d = tjInitDecompress();
  // With a null buffer and no flags, turbojpeg allocates the output itself, which is why tjFree
  // releases it below.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(c, img.data, img.cols, static_cast<int>(img.step[0]), img.rows, TJPF_BGR, &jpeg, &size, TJSAMP_420,
                  85, 0) != 0)
    s.SkipWithError("tjCompress2");
  // Allocated once at full size, because tjDecompress2 writes into the caller's memory and does
  // not allocate it.
  cv::Mat out(img.size(), CV_8UC3);
  for (auto _ : s) {
    if (tjDecompress2(d, jpeg, size, out.data, out.cols, static_cast<int>(out.step[0]), out.rows, TJPF_BGR, 0) != 0)
      s.SkipWithError("tjDecompress2");
    benchmark::DoNotOptimize(out.data);
  }
  tjFree(jpeg);
  tjDestroy(c);
  tjDestroy(d);
}
void AviRead_MJPEG_Sequential_1MP(benchmark::State& s) { readFrames(s, fixtures().mjpeg, false); }

// ---- writing ---------------------------------------------------------------

// Both sides append to a fresh file and start over every 32 frames, so the
// page cache grows the same way for each.
constexpr int kFramesPerFile = 32;

void Anchor_Write_1MP(benchmark::State& s) {
  const cv::Mat& img = fixtures().frames1mp[0];
  // 3,145,728 bytes written in one call, which relies on the picture's rows lying next to each
  // other without gaps.
  const size_t bytes = img.total() * 3;
  const std::string path = (fixtures().dir / "plain.bin").string();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int n = 0;
  for (auto _ : s) {
    if (::write(fd, img.data, bytes) != static_cast<ssize_t>(bytes)) {
      s.SkipWithError("write");
      break;
    }
    // Here n keeps counting, and the remainder marks each 32nd frame, after about 100 MB. Closing
    // and truncating happen with the timer stopped.
    if (++n % kFramesPerFile == 0) {
      s.PauseTiming();
      ::close(fd);
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      s.ResumeTiming();
    }
  }
  ::close(fd);
  fs::remove(path);
}

void writeFrames(benchmark::State& s, uint32_t handler) {
  const cv::Mat& img = fixtures().frames1mp[0];
  const std::string path = (fixtures().dir / "written.avi").string();
  WriterOptions o;
  o.handler = handler;
  o.width = img.cols;
  o.height = img.rows;
  o.quality = 8500;
  AviWriter w;
  // A nonzero result is an error code. Nothing has been timed yet, so the benchmark ends before
  // its loop.
  if (uint32_t e = w.create(path, o)) {
    s.SkipWithError(aviErrorText("create", e).c_str());
    return;
  }
  int n = 0;
  for (auto _ : s) {
    if (uint32_t e = w.writeFrame(n, img)) {
      s.SkipWithError(aviErrorText("writeFrame", e).c_str());
      break;
    }
    // n is the frame number within the current file, so it goes back to 0 when a new file is
    // created, unlike the running count in Anchor_Write_1MP.
    if (++n == kFramesPerFile) {
      s.PauseTiming();
      // Closing falls in the paused stretch, so the time covers the frames and not the work of
      // finishing a file.
      w.close();
      if (uint32_t e = w.create(path, o)) {
        s.SkipWithError(aviErrorText("create", e).c_str());
        break;
      }
      n = 0;
      s.ResumeTiming();
    }
  }
  w.close();
  fs::remove(path);
}
void AviWrite_DIB_1MP(benchmark::State& s) { writeFrames(s, FourCC("DIB ")); }

void Anchor_TjCompress_1MP(benchmark::State& s) {
  const cv::Mat& img = fixtures().frames1mp[0];
  tjhandle c = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  for (auto _ : s) {
    // The buffer allocated by the first call is passed in again by the later ones, which leaves a
    // single tjFree after the loop.
    if (tjCompress2(c, img.data, img.cols, static_cast<int>(img.step[0]), img.rows, TJPF_BGR, &jpeg, &size,
                    TJSAMP_420, 85, 0) != 0)
      s.SkipWithError("tjCompress2");
    benchmark::DoNotOptimize(jpeg);
  }
  tjFree(jpeg);
  tjDestroy(c);
}
void AviWrite_MJPEG_1MP(benchmark::State& s) { writeFrames(s, FourCC("MJPG")); }


}  // namespace

// The library names a benchmark after its function, and the table in main looks times up by these
// names, so a renamed function needs its row changed too.
BENCHMARK(Anchor_PreadFlip_1280x1024);
BENCHMARK(AviRead_Sequential_1280x1024);
BENCHMARK(AviRead_Random_1280x1024);
BENCHMARK(Anchor_TjDecompress_1MP);
BENCHMARK(AviRead_MJPEG_Sequential_1MP);
BENCHMARK(Anchor_Write_1MP);
BENCHMARK(AviWrite_DIB_1MP);
BENCHMARK(Anchor_TjCompress_1MP);
BENCHMARK(AviWrite_MJPEG_1MP);

int main(int argc, char** argv) {
  // Set before the fixtures, so their blurring and the anchor's flip run on one thread as well.
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  fixtures();
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {
    {"AviRead_Sequential_1280x1024", "Anchor_PreadFlip_1280x1024", 1.5},
    {"AviRead_Random_1280x1024", "Anchor_PreadFlip_1280x1024", 2.0},
    {"AviRead_MJPEG_Sequential_1MP", "Anchor_TjDecompress_1MP", 1.5},
    {"AviWrite_DIB_1MP", "Anchor_Write_1MP", 1.5},
    {"AviWrite_MJPEG_1MP", "Anchor_TjCompress_1MP", 1.2},
  });
  benchmark::Shutdown();
  return 0;
}
