// Developing a 512 x 384 .BAY mosaic (measuring, white balance, colour
// interpolation), printed beside OpenCV's edge-aware Bayer conversion of the
// same mosaic, measured in the same run on one thread.
#include <benchmark/benchmark.h>

#include "ratio_table.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "zen/video/frame_source.h"

namespace {

using namespace zen::video;

// File layout: one G R B G block of four bytes per 2 x 2 pixels.
const std::vector<uint8_t>& bayFile() {
  static const std::vector<uint8_t> bytes = [] {
    cv::Mat m(kBayerHeight, kBayerWidth, CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
    std::vector<uint8_t> b;
    for (int by = 0; by < kBayerHeight / 2; ++by)
      for (int bx = 0; bx < kBayerWidth / 2; ++bx) {
        const uint8_t* top = m.ptr<uint8_t>(2 * by) + 6 * bx;
        const uint8_t* bottom = m.ptr<uint8_t>(2 * by + 1) + 6 * bx;
        b.insert(b.end(), {top[1], top[5], bottom[0], bottom[4]});
      }
    return b;
  }();
  return bytes;
}

// The same mosaic in image layout, G R on even rows and B G on odd rows.
cv::Mat mosaicPlane() {
  const auto& b = bayFile();
  cv::Mat p(kBayerHeight, kBayerWidth, CV_8U);
  for (int by = 0; by < kBayerHeight / 2; ++by)
    for (int bx = 0; bx < kBayerWidth / 2; ++bx) {
      const uint8_t* blk = &b[(static_cast<size_t>(by) * (kBayerWidth / 2) + bx) * 4];
      p.at<uint8_t>(2 * by, 2 * bx) = blk[0];
      p.at<uint8_t>(2 * by, 2 * bx + 1) = blk[1];
      p.at<uint8_t>(2 * by + 1, 2 * bx) = blk[2];
      p.at<uint8_t>(2 * by + 1, 2 * bx + 1) = blk[3];
    }
  return p;
}

void Anchor_BayerGR2BGR_EA(benchmark::State& s) {
  const cv::Mat plane = mosaicPlane();
  cv::Mat out;
  for (auto _ : s) {
    cv::cvtColor(plane, out, cv::COLOR_BayerGR2BGR_EA);
    benchmark::DoNotOptimize(out.data);
  }
}

void developMode(benchmark::State& s, int mode) {
  // As a video plays: each frame develops into the previous frame's picture.
  const auto& b = bayFile();
  cv::Mat out;
  for (auto _ : s) {
    const BayerMeans means = MeasureBayer(b.data());
    int levels[3] = {255, 255, 255};
    BayerModeLevels(mode, means, levels);
    DevelopBayer(b.data(), levels, out);
    benchmark::DoNotOptimize(out.data);
  }
}
void DevelopBay_Mode1(benchmark::State& s) { developMode(s, 1); }
void DevelopBay_Mode5(benchmark::State& s) { developMode(s, 5); }

}  // namespace

BENCHMARK(Anchor_BayerGR2BGR_EA);
BENCHMARK(DevelopBay_Mode1);
BENCHMARK(DevelopBay_Mode5);

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {{"DevelopBay_Mode1", "Anchor_BayerGR2BGR_EA", 4.0},
                             {"DevelopBay_Mode5", "Anchor_BayerGR2BGR_EA", 4.0}});
  benchmark::Shutdown();
  return 0;
}
