// Loading 1-megapixel TIFF, JPEG and BMP files, each printed beside
// cv::imread of the same file, measured in the same run on one thread.
#include <benchmark/benchmark.h>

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

struct Fixtures {
  fs::path dir;
  std::string tiff, jpeg, bmp;
  Fixtures() {
    char templ[] = "/tmp/zen-bench-image-XXXXXX";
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
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

void imread(benchmark::State& s, const std::string& path) {
  for (auto _ : s) {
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

struct Ratio {
  const char* what;
  const char* anchor;
  double limit;
};
const Ratio kRatios[] = {
    {"Load_Tiff_1MP", "Anchor_Imread_Tiff_1MP", 1.3},
    {"Load_Jpeg_1MP", "Anchor_Imread_Jpeg_1MP", 1.3},
    {"Load_Bmp_1MP", "Anchor_Imread_Bmp_1MP", 1.3},
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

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
  fixtures();
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\n%-16s %-24s %8s %8s\n", "measured", "anchor", "ratio", "limit");
  for (const auto& r : kRatios) {
    if (!rep.times.count(r.what) || !rep.times.count(r.anchor)) continue;
    const double ratio = rep.times[r.what] / rep.times[r.anchor];
    std::printf("%-16s %-24s %8.2f %8.2f %s\n", r.what, r.anchor, ratio, r.limit, ratio <= r.limit ? "ok" : "SLOW");
  }
  benchmark::Shutdown();
  return 0;
}
