// Adjustment steps on a 1024x1024 BGR frame, each printed beside the OpenCV
// call that does comparable work, measured in the same run.
#include <benchmark/benchmark.h>

#include "ratio_table.h"

#include <QGuiApplication>

#include <cstdio>
#include <map>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "zen/imaging/engine.h"
#include "zen/imaging/routines.h"

namespace {

using namespace zen;

// Times adjustment steps, chosen by opcode, against plain OpenCV calls on one shared test picture.
// frame() builds that picture on its first call, as noise smoothed with a sigma of 1.5, and later
// calls return the same cv::Mat. A step benchmark gets a record from op(), adds the fields op()
// does not take, and hands it to runStep(), which applies it in the timed loop; the Bayer and
// kernel steps call their routines directly. main runs the registered benchmarks and then passes
// the collected times to PrintRatios, which pairs steps with anchors by name.
const cv::Mat& frame() {
  static const cv::Mat f = [] {
    cv::Mat m(1024, 1024, CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
    return m;
  }();
  return f;
}

void runStep(benchmark::State& state, TAdjustmentRec step) {
  // The context lives outside the loop, so its construction is not timed and whatever it keeps
  // carries over from one iteration to the next.
  AdjustContext ctx;
  for (auto _ : state) {
    cv::Mat f = frame();
    ApplyAdjustment(f, step, ctx);
    benchmark::DoNotOptimize(f.data);
  }
}

// Fields without a parameter here keep what default construction gives them. Callers that need
// Flag, the DParam fields or the text fields set them on the returned record.
TAdjustmentRec op(int32_t code, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0, float f1 = 0) {
  TAdjustmentRec r;
  r.OpCode = code, r.IParam1 = i1, r.IParam2 = i2, r.IParam3 = i3, r.FParam1 = f1;
  return r;
}

void Anchor_LUT(benchmark::State& s) {
  cv::Mat lut(1, 256, CV_8U), out;
  // An inverting table: 0 becomes 255 and 255 becomes 0. OpenCV applies a one-channel table to all
  // three channels of the frame, so the yardstick is one lookup per byte.
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = static_cast<uint8_t>(255 - i);
  for (auto _ : s) cv::LUT(frame(), lut, out);
}
void Op16_ColourBalance(benchmark::State& s) { runStep(s, op(16, 10, -20, 30)); }
void Op17_HistAlteration(benchmark::State& s) { runStep(s, op(17, 20, 200, 0)); }
void Op23_Invert(benchmark::State& s) { runStep(s, op(23)); }
void Op24_Solarize(benchmark::State& s) { runStep(s, op(24)); }
void Op56_Gamma(benchmark::State& s) { runStep(s, op(56, 0, 0, 0, 0.6f)); }
void Op100_OneField(benchmark::State& s) { runStep(s, op(100, 20, 0, 0, 1.0f)); }
void Op100_AllFields(benchmark::State& s) { runStep(s, op(100, 20, 30, 0, 0.7f)); }

void Anchor_Sobel(benchmark::State& s) {
  cv::Mat gx, gy;
  for (auto _ : s) {
    // Signed 16-bit output keeps the whole gradient: the 3x3 weights 1, 2, 1 give values from
    // -1020 to 1020, which 8 bits would clip.
    cv::Sobel(frame(), gx, CV_16S, 1, 0);
    cv::Sobel(frame(), gy, CV_16S, 0, 1);
  }
}
void Op55_EdgeEnhance(benchmark::State& s) { runStep(s, op(55, 3)); }

const cv::Mat& mosaic() {
  static const cv::Mat m = [] {
    // The clone gives BayerMosaic its own pixels to work on, so the picture shared through frame()
    // stays as it was.
    cv::Mat f = frame().clone();
    BayerMosaic(f);
    return f;
  }();
  return m;
}
void Anchor_BayerBG2BGR(benchmark::State& s) {
  cv::Mat raw(1024, 1024, CV_8U), out;
  cv::randu(raw, 0, 256);
  for (auto _ : s) cv::cvtColor(raw, out, cv::COLOR_BayerBG2BGR);
}
void Op51_BayerDemosaic(benchmark::State& s) {
  for (auto _ : s) {
    cv::Mat f = mosaic();
    BayerDemosaic(f);
  }
}

void Anchor_Filter2D_7x7(benchmark::State& s) {
  cv::Mat k(7, 7, CV_32F, cv::Scalar(1.0f / 49)), out;
  for (auto _ : s) cv::filter2D(frame(), out, -1, k);
}
void Op57_ConvolveKernel_7x7(benchmark::State& s) {
  Kernel k{7, 7, std::vector<float>(49, 1.0f)};
  // Index 24 is row 3, column 3 (3 * 7 + 3), the centre of the kernel. With 48 ones and this 3 the
  // weights add up to 51.
  k.values[24] = 3;
  for (auto _ : s) {
    cv::Mat f = frame();
    ConvolveKernel(f, k);
  }
}

void Anchor_MorphologyEx_19x19_10(benchmark::State& s) {
  cv::Mat k = cv::Mat::ones(19, 19, CV_8U), out;
  for (auto _ : s) cv::morphologyEx(frame(), out, cv::MORPH_OPEN, k, cv::Point(-1, -1), 10);
}
void Op53_Open_19x19_10(benchmark::State& s) {
  TAdjustmentRec r = op(53, 19, 0, 10);
  r.Flag = 1;
  runStep(s, r);
}

void Anchor_ResizeLanczos4_1to2MP(benchmark::State& s) {
  cv::Mat out;
  // 1448 x 1448 is 2,096,704 pixels, just under twice the 1,048,576 of the source.
  for (auto _ : s) cv::resize(frame(), out, cv::Size(1448, 1448), 0, 0, cv::INTER_LANCZOS4);
}
void Op60_ResizeLanczos_1to2MP(benchmark::State& s) { runStep(s, op(60, 1448, 1448)); }

void Anchor_ThreeDftPairs(benchmark::State& s) {
  cv::Mat f, F, r;
  cv::extractChannel(frame(), f, 0);
  // Extracted and converted once before the loop, because cv::dft needs floating-point input and
  // the conversion is not part of the comparison.
  f.convertTo(f, CV_32F);
  for (auto _ : s)
    for (int c = 0; c < 3; ++c) {
      cv::dft(f, F, cv::DFT_COMPLEX_OUTPUT);
      // DFT_SCALE divides by the 1,048,576 elements, so the round trip returns to the input's
      // range. The same plane goes through three times, once for each channel of a colour frame.
      cv::idft(F, r, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    }
}
void Op13_Butterworth(benchmark::State& s) {
  TAdjustmentRec r = op(13, 2);
  r.DParam1 = 10, r.DParam2 = 30, r.DParam3 = 2;
  runStep(s, r);
}

void TypicalList(benchmark::State& s) {
  std::vector<TAdjustmentRec> list{op(100, 10, 20, 0, 0.8f), op(9, 0, 0, 0, 1.0f), op(19), op(29, 100, 100, 899, 899)};
  list[2].Text = "Test 42";
  // Index 2 is the op(19) record. A step inserted before it in the list would put the text
  // settings on the wrong record.
  list[2].IParam1 = 20, list[2].IParam2 = 20, list[2].FontSize = 24, list[2].FontColour = 0xFFFFFF;
  AdjustContext ctx;
  for (auto _ : s) {
    cv::Mat f = frame();
    ApplyAdjustmentList(f, list, ctx);
  }
}


}  // namespace

BENCHMARK(Anchor_LUT);
BENCHMARK(Op16_ColourBalance);
BENCHMARK(Op17_HistAlteration);
BENCHMARK(Op23_Invert);
BENCHMARK(Op24_Solarize);
BENCHMARK(Op56_Gamma);
BENCHMARK(Op100_OneField);
BENCHMARK(Op100_AllFields);
BENCHMARK(Anchor_Sobel);
BENCHMARK(Op55_EdgeEnhance);
BENCHMARK(Anchor_BayerBG2BGR);
BENCHMARK(Op51_BayerDemosaic);
BENCHMARK(Anchor_Filter2D_7x7);
BENCHMARK(Op57_ConvolveKernel_7x7);
BENCHMARK(Anchor_MorphologyEx_19x19_10);
BENCHMARK(Op53_Open_19x19_10);
BENCHMARK(Anchor_ResizeLanczos4_1to2MP);
BENCHMARK(Op60_ResizeLanczos_1to2MP);
BENCHMARK(Anchor_ThreeDftPairs);
BENCHMARK(Op13_Butterworth);
BENCHMARK(TypicalList)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Qt picks its platform plugin when the application object is constructed, so this has to come
  // first. The final 0 leaves a value already set in the environment alone.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  // One thread for OpenCV, so that a ratio compares work done and not how well either side spreads
  // over cores.
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {
    {"Op16_ColourBalance", "Anchor_LUT", 1.5},      {"Op17_HistAlteration", "Anchor_LUT", 1.5},
    {"Op23_Invert", "Anchor_LUT", 1.5},             {"Op24_Solarize", "Anchor_LUT", 1.5},
    {"Op56_Gamma", "Anchor_LUT", 1.5},              {"Op100_OneField", "Anchor_LUT", 1.5},
    {"Op100_AllFields", "Anchor_LUT", 3},           {"Op55_EdgeEnhance", "Anchor_Sobel", 4},
    {"Op51_BayerDemosaic", "Anchor_BayerBG2BGR", 3}, {"Op57_ConvolveKernel_7x7", "Anchor_Filter2D_7x7", 3},
    {"Op53_Open_19x19_10", "Anchor_MorphologyEx_19x19_10", 1.5},
    {"Op60_ResizeLanczos_1to2MP", "Anchor_ResizeLanczos4_1to2MP", 2},
    {"Op13_Butterworth", "Anchor_ThreeDftPairs", 1.5},
  }, "step");
  // A --benchmark_filter can leave TypicalList out of the run; then there is no time to print.
  if (rep.times.count("TypicalList"))
    std::printf("%-28s %.2f ms per frame (limit 20 ms)\n", "TypicalList", rep.times["TypicalList"]);
  benchmark::Shutdown();
  return 0;
}
