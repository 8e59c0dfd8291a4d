// Developing 1280 x 1024 QKF frames (white balance 2, gamma 0; enhancement 0
// for the interpolation alone, 2 for the whole decode), beside OpenCV's
// edge-aware Bayer conversion of the same mosaic, one thread.
#include <benchmark/benchmark.h>

#include "ratio_table.h"

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "QkfGen.h"
#include "zen/video/qkf_source.h"

namespace {

// kFrames feeds the generator options, the wrap of the frame index in Decode and the offset
// computed in the anchor, so all three change together.
constexpr int kW = 1280, kH = 1024, kFrames = 4;

zen::qkfgen::Options Opts(bool colour, int enhance) {
  zen::qkfgen::Options o;
  o.colour = colour;
  o.width = kW;
  o.height = kH;
  o.frames = kFrames;
  o.settingsVersion = 70;
  o.wb = 2;
  o.gamma = 0;
  o.enhance = enhance;
  o.pattern = "bars";
  return o;
}

// The process id keeps simultaneous runs apart, and the tag separates the variants: colour with
// enhancement 2 gives "12", mono with enhancement 2 gives "02".
std::string Write(const zen::qkfgen::Options& o, const std::string& tag) {
  const std::string f =
      (std::filesystem::temp_directory_path() / ("zen_bench_qkf_" + std::to_string(::getpid()) + tag + ".qkf")).string();
  zen::qkfgen::WriteQkf(f, o);
  return f;
}

void Decode(benchmark::State& s, bool colour, int enhance) {
  const std::string f = Write(Opts(colour, enhance), std::to_string(colour) + std::to_string(enhance));
  zen::video::TQKSCFILECAM r;
  std::string why;
  // Create returns 0 on success; otherwise why carries the message shown for the skipped
  // benchmark.
  if (r.Create(f, &why) != 0) {
    s.SkipWithError(why.c_str());
    return;
  }
  int n = 0;
  for (auto _ : s) {
    if (!r.ReadFrame(n, &why)) s.SkipWithError(why.c_str());
    // Cycles through frames 0, 1, 2, 3 and back to 0, so consecutive reads never ask for the same
    // frame.
    n = (n + 1) % kFrames;
    benchmark::DoNotOptimize(r.output().data);
  }
  std::filesystem::remove(f);
}

void Anchor_BayerGR2BGR_EA(benchmark::State& s) {
  // The same mosaic: G R on even rows, B G on odd rows.
  const auto bytes = zen::qkfgen::MakeQkf(Opts(true, 0));
  // Finds the first frame's pixels by counting back from the end, without needing the size of the
  // file header. Each frame takes 16 + 384 + 1,310,720 = 1,311,120 bytes, so the four start
  // 5,244,480 bytes before the end, and another 400 bytes lead to the pixels. This holds only
  // while nothing follows the last frame.
  const size_t frame = bytes.size() - size_t(kFrames) * (16 + 384 + size_t(kW) * kH) + 16 + 384;
  // plane wraps the vector's memory without copying, so bytes must outlive it. The cast is needed
  // because this constructor takes a non-const pointer; cvtColor only reads its source.
  cv::Mat plane(kH, kW, CV_8U, const_cast<uint8_t*>(bytes.data() + frame));
  cv::Mat out;
  for (auto _ : s) {
    cv::cvtColor(plane, out, cv::COLOR_BayerGR2BGR_EA);
    benchmark::DoNotOptimize(out.data);
  }
}

void Qkf_Interpolation(benchmark::State& s) { Decode(s, true, 0); }
void Qkf_WholeDecode(benchmark::State& s) { Decode(s, true, 2); }
void Qkf_Mono(benchmark::State& s) { Decode(s, false, 2); }

}  // namespace

BENCHMARK(Anchor_BayerGR2BGR_EA)->Unit(benchmark::kMillisecond);
BENCHMARK(Qkf_Interpolation)->Unit(benchmark::kMillisecond);
BENCHMARK(Qkf_WholeDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(Qkf_Mono)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // All three rows divide by the same anchor, so their limits compare directly: if the anchor
  // takes 2 ms, the interpolation is allowed 8 ms and the other two 16 ms.
  zenbench::PrintRatios(rep, {{"Qkf_Interpolation", "Anchor_BayerGR2BGR_EA", 4.0},
                             {"Qkf_WholeDecode", "Anchor_BayerGR2BGR_EA", 8.0},
                             {"Qkf_Mono", "Anchor_BayerGR2BGR_EA", 8.0}});
  benchmark::Shutdown();
  return 0;
}
