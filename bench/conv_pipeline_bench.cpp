// Speed of the Qx processor path on a 1024 x 1024 10-bit packed frame, its
// stages, and OpenCV's Bayer demosaic on the same frame as anchors.
//   BM_QxPath/0 and /90: SetImage + conv into the DIB (FPN type 6, 200
//   defects, class 1, enhancement level 4, hue 10), items = pixels; the
//   counters x_EA and x_bilinear give its time over the one-thread anchors
//   (the goal at rotation 0 is x_EA <= 3).
//   BM_QxOpen/side: a new converter, its init and first frame (opening a
//   file of that geometry again).
//   BM_QxPath_MT/threads/side: the same split across N row bands on a side
//   x side frame (1024 and 2048); speedup is the one-thread wall time over
//   this one (both fastest of 15). Goals at 1024: 4 bands 3.2x, 8 bands 5x.
//   BM_QxHalf_MT/threads/half: SetImage (0) or conv (1) alone across N row
//   bands at 1024, to tell which half does not scale.
//   Stages: BM_Unpack, BM_Fpn/type, BM_Demosaic, BM_SetImage (unpack to
//   input gains), BM_Pass1, BM_Enhance, BM_Pass2/angle (enhancement rows,
//   second pass and the DIB rows), BM_Output/angle (rotation of a DIB),
//   BM_Conv (both passes).
//   Anchors: cv::cvtColor Bayer -> BGR, edge-aware and bilinear, one thread.
//   BM_VqPath12/0 and /90: a 1024 x 1024 12-bit quad-head frame, FPN type 9
//   with about 200 flagged defects, class 1, enhancement 4, gamma 2, hue 10.
//   BM_VqUnpack12: the 12-bit stream and the quad placement. BM_TovPath and
//   BM_JoPath: the companding paths. Each prints its time over the anchors.
//   --plain: the sample-by-sample loops instead of the vector ones.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "pipeline/C5281VqFc.h"
#include "pipeline/QxFc.h"
#include "pipeline/Synthetic.h"
#include "pipeline/SyntheticSeries.h"

namespace {

constexpr int kW = 1024, kH = 1024;

struct Scene {
  int w, h;
  std::unique_ptr<QxGen> gen = synth::MakeGen("qx10");
  std::unique_ptr<QxFsz> fsz;
  synth::MemPlay play;
  std::unique_ptr<BaseFpn> fpn6, fpn1;
  synth::MemDefect defect;
  std::vector<uint16_t> px;
  std::vector<uint8_t> frame;
  Scene(int w_, int h_)
      : w(w_), h(h_), fsz(synth::MakeFsz(w_, h_, uint32_t(size_t(w_) * h_ * 10 / 8), 0)),
        fpn6(synth::MakeFpn(6, w_, h_)), fpn1(synth::MakeFpn(1, w_, h_)),
        defect{uint16_t(w_), uint16_t(h_), synth::DefectPoints(200, w_, h_)} {
    T3QxFcParams::SetFolderProvider([] { return std::vector<std::string>{"/nonexistent"}; });
    synth::Pattern("ramp", w, h, px);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t((px[i] + (i * 2654435761u >> 24)) & 0x3FF);
    frame = synth::Pack(px, w, h, false);
  }
  std::unique_ptr<QxFc> Converter(const BaseFpn* fpn, int threads) {
    auto fc = std::make_unique<QxFc>(gen.get(), &play, nullptr, fpn, fsz.get(), &defect, 1);
    fc->init();
    fc->SetEnh(4);
    fc->SetHue(10);
    fc->SetThreads(threads);
    return fc;
  }
};

Scene& S() {
  static Scene s(kW, kH);
  return s;
}

// The scene at side x side (1024 or 2048).
Scene& Sized(int side) {
  if (side == kW) return S();
  static Scene big(2048, 2048);
  return big;
}

void Items(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// Wall-clock seconds, or the calling thread's processor seconds, which a
// shared machine disturbs far less for one-thread work.
double Now(bool threadCpu) {
  timespec ts{};
  clock_gettime(threadCpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Fastest of a few runs of fn, in seconds.
template <typename F>
double Fastest(F fn, int runs = 7, bool threadCpu = true) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double t0 = Now(threadCpu);
    fn();
    best = std::min(best, Now(threadCpu) - t0);
  }
  return best;
}

// One-thread OpenCV demosaic of the frame, edge-aware or bilinear, in seconds.
double AnchorSeconds(bool edgeAware) {
  cv::setNumThreads(1);
  cv::Mat bayer(kH, kW, CV_16UC1, const_cast<uint16_t*>(S().px.data()));
  cv::Mat bgr;
  const int code = edgeAware ? cv::COLOR_BayerGR2BGR_EA : cv::COLOR_BayerGR2BGR;
  return Fastest([&] { cv::cvtColor(bayer, bgr, code); }, 15);
}

// The converter with conv's two passes callable one by one.
struct StageFc : QxFc {
  using QxFc::QxFc;
  using QxFc::ConvPass1;
  using QxFc::ConvPass2;
};

void BM_QxPath(benchmark::State& state) {
  auto fc = S().Converter(S().fpn6.get(), 1);
  fc->SetConvertAngle(int16_t(state.range(0)));
  std::vector<uint8_t> out(DibStride(kW) * kH);
  auto frame = [&] {
    fc->SetImage(S().frame.data());
    fc->conv(out.data());
    benchmark::DoNotOptimize(out.data());
  };
  frame();  // the work planes' first touch
  for (auto _ : state) frame();
  Items(state);
  // The ratios compare the fastest runs of both in processor time, as a
  // shared machine slows single runs unevenly.
  const double perFrame = Fastest(frame, 15);
  state.counters["x_EA"] = perFrame / AnchorSeconds(true);
  state.counters["x_bilinear"] = perFrame / AnchorSeconds(false);
}
BENCHMARK(BM_QxPath)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_QxPath_MT(benchmark::State& state) {
  Scene& sc = Sized(int(state.range(1)));
  std::vector<uint8_t> out(DibStride(sc.w) * sc.h);
  auto frame = [&](QxFc& fc) {
    fc.SetImage(sc.frame.data());
    fc.conv(out.data());
    benchmark::DoNotOptimize(out.data());
  };
  auto fc = sc.Converter(sc.fpn6.get(), int(state.range(0)));
  // The first frame faults in the work planes' pages: it is not a frame's
  // steady cost.
  frame(*fc);
  for (auto _ : state) frame(*fc);
  state.SetItemsProcessed(int64_t(state.iterations()) * sc.w * sc.h);
  auto fc1 = sc.Converter(sc.fpn6.get(), 1);
  state.counters["speedup"] =
      Fastest([&] { frame(*fc1); }, 15, false) / Fastest([&] { frame(*fc); }, 15, false);
}
BENCHMARK(BM_QxPath_MT)
    ->ArgsProduct({{1, 2, 4, 8}, {1024, 2048}})
    ->ArgNames({"threads", "side"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each half of BM_QxPath_MT on its own at 1024: SetImage (half 0) or conv
// (half 1) across N row bands, to show which half does not scale.
void BM_QxHalf_MT(benchmark::State& state) {
  Scene& sc = S();
  std::vector<uint8_t> out(DibStride(sc.w) * sc.h);
  auto fc = sc.Converter(sc.fpn6.get(), int(state.range(0)));
  fc->SetImage(sc.frame.data());
  fc->conv(out.data());
  for (auto _ : state) {
    if (state.range(1) == 0)
      fc->SetImage(sc.frame.data());
    else
      fc->conv(out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * sc.w * sc.h);
}
BENCHMARK(BM_QxHalf_MT)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->ArgNames({"threads", "half"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Opening a recording: a new converter of the side x side geometry, its
// init and its first frame, as a file of that geometry is opened again.
void BM_QxOpen(benchmark::State& state) {
  Scene& sc = Sized(int(state.range(0)));
  std::vector<uint8_t> out(DibStride(sc.w) * sc.h);
  for (auto _ : state) {
    auto fc = sc.Converter(sc.fpn6.get(), 1);
    fc->SetImage(sc.frame.data());
    fc->conv(out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * sc.w * sc.h);
}
BENCHMARK(BM_QxOpen)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_Unpack(benchmark::State& state) {
  C5281Fc u;
  u.SetWidth(kW);
  u.SetHeight(kH);
  std::vector<uint16_t> out(size_t(kW) * kH);
  for (auto _ : state) {
    u.Decompress(out.data(), S().frame.data());
    benchmark::DoNotOptimize(out.data());
  }
  Items(state);
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);

// The filter of each FPN type: 0 the pass-through, 1 dark and bright
// references, 3 shading, 6 offset and gain, 9 gain and offset per pixel.
void BM_Fpn(benchmark::State& state) {
  const int type = int(state.range(0));
  std::unique_ptr<BaseFpn> own;
  const BaseFpn* fpn = type == 1 ? S().fpn1.get() : type == 6 ? S().fpn6.get() : nullptr;
  if (!fpn && type != 0) {
    own = synth::MakeFpn(type, kW, kH);
    fpn = own.get();
  }
  auto f = CreateFpnFilter(type);
  f->Setup(fpn, &S().play, 10);
  std::vector<uint16_t> buf(S().px);
  for (auto _ : state) {
    f->Apply(buf.data(), S().px.data(), kH, kW, 0);
    benchmark::DoNotOptimize(buf.data());
  }
  Items(state);
}
BENCHMARK(BM_Fpn)->Arg(0)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_Demosaic(benchmark::State& state) {
  std::vector<uint16_t> raw(size_t(kH + 2) * kW + 2, 500), out(size_t(3) * kW * kH);
  std::copy(S().px.begin(), S().px.end(), raw.begin() + kW + 1);
  BayerFC b;
  b.Init(raw.data() + kW + 1, kW, kH, 1, true);
  for (auto _ : state) {
    b.Apply(out.data(), 0, 0, kW, kH);
    benchmark::DoNotOptimize(out.data());
  }
  Items(state);
}
BENCHMARK(BM_Demosaic)->Unit(benchmark::kMillisecond);

void BM_Enhance(benchmark::State& state) {
  std::vector<uint16_t> y(size_t(kH + 4) * kW + 4, 300), out(size_t(kW) * kH);
  T3QxEnhance e;
  e.SetPlane(y.data() + 2 * kW, kW, kH);
  e.SizeTables(5);
  e.SetLevel(1);
  for (auto _ : state) {
    e.Apply(out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Items(state);
}
BENCHMARK(BM_Enhance)->Unit(benchmark::kMillisecond);

// SetImage alone (unpack, FPN, defects, demosaic, input gains) and conv alone
// (pass 1, enhancement, pass 2 and the DIB rows).
void BM_SetImage(benchmark::State& state) {
  auto fc = S().Converter(S().fpn6.get(), 1);
  for (auto _ : state) fc->SetImage(S().frame.data());
  Items(state);
}
BENCHMARK(BM_SetImage)->Unit(benchmark::kMillisecond);

void BM_Conv(benchmark::State& state) {
  auto fc = S().Converter(S().fpn6.get(), 1);
  fc->SetImage(S().frame.data());
  std::vector<uint8_t> out(DibStride(kW) * kH);
  for (auto _ : state) {
    fc->conv(out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Items(state);
}
BENCHMARK(BM_Conv)->Unit(benchmark::kMillisecond);

void BM_Pass1(benchmark::State& state) {
  auto fc = std::make_unique<StageFc>(S().gen.get(), &S().play, nullptr, S().fpn6.get(), S().fsz.get(),
                                      &S().defect, 1);
  fc->init();
  fc->SetEnh(4);
  fc->SetHue(10);
  fc->SetImage(S().frame.data());
  for (auto _ : state) {
    fc->ConvPass1();
    benchmark::ClobberMemory();
  }
  Items(state);
}
BENCHMARK(BM_Pass1)->Unit(benchmark::kMillisecond);

void BM_Pass2(benchmark::State& state) {
  auto fc = std::make_unique<StageFc>(S().gen.get(), &S().play, nullptr, S().fpn6.get(), S().fsz.get(),
                                      &S().defect, 1);
  fc->init();
  fc->SetEnh(4);
  fc->SetHue(10);
  fc->SetConvertAngle(int16_t(state.range(0)));
  fc->SetImage(S().frame.data());
  std::vector<uint8_t> out(DibStride(kW) * kH);
  for (auto _ : state) {
    // The second pass rewrites the colour differences in place: each
    // iteration starts from the first pass's planes.
    state.PauseTiming();
    fc->ConvPass1();
    state.ResumeTiming();
    fc->ConvPass2(out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Items(state);
}
BENCHMARK(BM_Pass2)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_Output(benchmark::State& state) {
  auto fc = S().Converter(S().fpn6.get(), 1);
  fc->SetConvertAngle(int16_t(state.range(0)));
  std::vector<uint8_t> dib(DibStride(kW) * kH, 0x40);
  for (auto _ : state) {
    fc->CopyRotated(dib.data());
    benchmark::DoNotOptimize(dib.data());
  }
  Items(state);
}
BENCHMARK(BM_Output)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);

void BM_Anchor_OpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat bayer(kH, kW, CV_16UC1, const_cast<uint16_t*>(S().px.data()));
  cv::Mat bgr;
  const int code = state.range(0) ? cv::COLOR_BayerGR2BGR_EA : cv::COLOR_BayerGR2BGR;
  for (auto _ : state) {
    cv::cvtColor(bayer, bgr, code);
    benchmark::DoNotOptimize(bgr.data);
  }
  Items(state);
  state.SetLabel(state.range(0) ? "edge-aware" : "bilinear");
}
BENCHMARK(BM_Anchor_OpenCV)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// ---- the other series ------------------------------------------------------------

synth::SeriesRecording Series(const std::string& series, int w, int h, const std::string& device = "") {
  synth::SeriesOptions o;
  o.series = series;
  o.width = w;
  o.height = h;
  o.pattern = "bars";
  o.device = device;
  synth::SeriesRecording rec;
  std::string err;
  if (!synth::MakeSeries(o, rec, err)) std::fprintf(stderr, "bench scene: %s\n", err.c_str());
  return rec;
}

struct VqScene {
  synth::SeriesRecording rec = Series("vq12", kW, kH);
  VqScene() {
    // Type 9 offsets and gains with about 200 flagged pixels.
    std::vector<uint8_t> data;
    data.reserve(size_t(kW) * kH * 4);
    uint32_t s = 99;
    for (size_t i = 0; i < size_t(kW) * kH; ++i) {
      s = s * 1103515245u + 12345u;
      const bool flag = (s >> 8) % 5243 == 0;
      const uint16_t gain = uint16_t(500 + i % 25) | (flag ? 0x8000 : 0);
      const uint16_t off = uint16_t(int16_t(int(i % 9) * 4 - 16));
      data.push_back(uint8_t(gain >> 8));
      data.push_back(uint8_t(gain));
      data.push_back(uint8_t(off >> 8));
      data.push_back(uint8_t(off));
    }
    const uint8_t none[5] = {0, 0, 0, 0, 0};
    const auto r = synth::FpnRecord(9, kW, kH, 2, none, {data}, -1);
    rec.fpn = std::make_unique<VqFpn>(r.data(), r.size());
  }
};

VqScene& Vq() {
  static VqScene s;
  return s;
}

void BM_VqPath12(benchmark::State& state) {
  auto fc = Vq().rec.MakeConverter(1);
  fc->init();
  fc->SetEnableLPF(false);
  fc->SetEnh(4);
  fc->SetGamma(2);
  fc->SetHue(10);
  fc->SetConvertAngle(int16_t(state.range(0)));
  std::vector<uint8_t> out(DibStride(kW) * kH);
  for (auto _ : state) {
    fc->SetImage(Vq().rec.FrameData());
    fc->conv(out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Items(state);
  state.counters["defects"] = double(fc->defect.points.size());
}
BENCHMARK(BM_VqPath12)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_VqUnpack12(benchmark::State& state) {
  C5281Vq4Fc u(12, kW, kH, 10, 0);
  std::vector<uint16_t> out(size_t(kW) * kH);
  for (auto _ : state) {
    u.Decompress(out.data(), Vq().rec.FrameData());
    benchmark::DoNotOptimize(out.data());
  }
  Items(state);
}
BENCHMARK(BM_VqUnpack12)->Unit(benchmark::kMillisecond);

template <int Which>
void BM_Companding(benchmark::State& state) {
  static synth::SeriesRecording rec = Which == 0 ? Series("tov10", kW, 480) : Series("jo8", kW, 480, "jo  ");
  auto fc = rec.MakeConverter(1);
  fc->init();
  fc->SetEnh(4);
  BitmapInfoHeader h;
  fc->GetBitmapInfo(h);
  std::vector<uint8_t> out(DibStride(h.biWidth) * size_t(h.biHeight));
  for (auto _ : state) {
    fc->SetImage(rec.FrameData());
    fc->conv(out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * fc->width * fc->height);
}
void BM_TovPath(benchmark::State& state) { BM_Companding<0>(state); }
void BM_JoPath(benchmark::State& state) { BM_Companding<1>(state); }
BENCHMARK(BM_TovPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoPath)->Unit(benchmark::kMillisecond);

// Prints each benchmark's time over the two anchors after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      // With repetitions only the medians are compared.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string name = r.benchmark_name();
      const double t = r.GetAdjustedRealTime();
      if (name.rfind("BM_Anchor_OpenCV/1", 0) == 0) edge = t;
      else if (name.rfind("BM_Anchor_OpenCV/0", 0) == 0) bilinear = t;
      else times.emplace_back(name, t);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (edge <= 0 || bilinear <= 0) return;
    std::printf("\n%-32s %12s %12s\n", "benchmark", "/ edge-aware", "/ bilinear");
    for (const auto& [name, t] : times) std::printf("%-32s %12.2f %12.2f\n", name.c_str(), t / edge, t / bilinear);
  }

 private:
  double edge = 0, bilinear = 0;
  std::vector<std::pair<std::string, double>> times;
};

}  // namespace

// --plain runs every stage through its sample-by-sample loop (the reference
// the vector loops are tested against), for before-and-after figures.
int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--plain")
      C5281Fc::SetFastPath(false);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
