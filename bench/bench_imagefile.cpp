// Loading 1-megapixel TIFF, JPEG and BMP files, each printed beside
// cv::imread of the same file, measured in the same run on one thread.
#include <benchmark/benchmark.h>

#include "ratio_table.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "zen/imagefile/imagefile.h"

namespace {

namespace fs = std::filesystem;

// Writes one synthetic image to a fresh temporary directory in the three formats, and removes the
// directory again on destruction. Any failure while writing aborts the program, so no benchmark
// runs against a missing file.
struct Fixtures {
  fs::path dir;
  std::string tiff, jpeg, bmp;
  Fixtures() {
    char templ[] = "/tmp/zen-bench-image-XXXXXX";
    // mkdtemp replaces the six X characters in place, so templ has to be a writable array; it
    // holds the real directory name only after the call.
    if (!mkdtemp(templ)) std::abort();
    dir = templ;
    cv::Mat m(1024, 1024, CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
    tiff = (dir / "frame.tif").string();
    jpeg = (dir / "frame.jpg").string();
    bmp = (dir / "frame.bmp").string();
    // Uncompressed TIFF, baseline JPEG at quality 85, 24-bit BMP.
    if (!cv::imwrite(tiff, m, {cv::IMWRITE_TIFF_COMPRESSION, 1}) || !cv::imwrite(jpeg, m, {cv::IMWRITE_JPEG_QUALITY, 85}) ||
        !cv::imwrite(bmp, m))
      std::abort();
  }
  ~Fixtures() {
    // The error_code overload reports a failed removal through ec instead of throwing, which
    // matters inside a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Built on the first call and destroyed at normal program exit, so the files outlive every
// benchmark that reads them.
Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

void imread(benchmark::State& s, const std::string& path) {
  for (auto _ : s) {
    // IMREAD_COLOR converts to 8-bit BGR. The Mat dies at the end of each iteration, so allocation
    // and release are part of the time.
    cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
    if (m.empty()) s.SkipWithError("imread");
    benchmark::DoNotOptimize(m.data);
  }
}
void load(benchmark::State& s, const std::string& path) {
  for (auto _ : s) {
    auto r = zen::imagefile::load(path);
    if (!r.ok()) s.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.image.data);
  }
}

void Anchor_Imread_Tiff_1MP(benchmark::State& s) { imread(s, fixtures().tiff); }
void Load_Tiff_1MP(benchmark::State& s) { load(s, fixtures().tiff); }
void Anchor_Imread_Jpeg_1MP(benchmark::State& s) { imread(s, fixtures().jpeg); }
void Load_Jpeg_1MP(benchmark::State& s) { load(s, fixtures().jpeg); }
void Anchor_Imread_Bmp_1MP(benchmark::State& s) { imread(s, fixtures().bmp); }
void Load_Bmp_1MP(benchmark::State& s) { load(s, fixtures().bmp); }


}  // namespace

BENCHMARK(Anchor_Imread_Tiff_1MP);
BENCHMARK(Load_Tiff_1MP);
BENCHMARK(Anchor_Imread_Jpeg_1MP);
BENCHMARK(Load_Jpeg_1MP);
BENCHMARK(Anchor_Imread_Bmp_1MP);
BENCHMARK(Load_Bmp_1MP);

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  // Creating the files here keeps the image encoding out of the first benchmark function.
  fixtures();
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {
    {"Load_Tiff_1MP", "Anchor_Imread_Tiff_1MP", 1.3},
    {"Load_Jpeg_1MP", "Anchor_Imread_Jpeg_1MP", 1.3},
    {"Load_Bmp_1MP", "Anchor_Imread_Bmp_1MP", 1.3},
  });
  benchmark::Shutdown();
  return 0;
}
