// Speed of the library-bound Qx converters on a 1280 x 1024 qxl1 frame (FPN
// type 1), one thread:
//   BM_QxKRDPath: SetImage + conv of the class 2 converter.
//   BM_Sd2dibBare: sdp_sd2dib alone on the same plane and parameters.
//   BM_QxKRDHostSteps: SetImage of the class 2 converter alone (the host's
//                      share of the path).
//   BM_QxRWKPath: SetImage + conv of the class 3 converter.
//   BM_AnchorEdgeAware: cv::cvtColor Bayer -> BGR, edge-aware, CV_16UC1.
//   BM_KRDGammaRebuild: one rebuild of a 12-bit library tone table.
// The paths report their heap allocations per frame; after the run the
// ratios to their anchors are printed with their limits.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "pipeline/KRDFc.h"
#include "pipeline/RWKFc.h"
#include "pipeline/Synthetic.h"
#include "pipeline/SyntheticSeries.h"
#include "ratio_table.h"
#include "zen/registry/registry.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The new above takes from malloc, so free is its match; GCC 12 pairs free
// with the built-in new once it inlines these and warns falsely.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kW = 1280, kH = 1024;

void RegisterConverterFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  char tmpl[] = "/tmp/conv-library-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return;
  ::setenv("ZENTARO_REGISTRY", (std::string(tmpl) + "/reg.db").c_str(), 1);
  zen::HKEY k = nullptr;
  if (zen::RegCreateKeyEx(zen::HKEY_CLASSES_ROOT, "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}\\InprocServer32", 0,
                          nullptr, 0, zen::KEY_ALL_ACCESS, nullptr, &k, nullptr) == 0) {
    const std::string module = std::string(ZEN_CONVERTER_DIR) + "/libqx_vsff_fc.so";
    zen::RegSetValueEx(k, "", 0, zen::REG_SZ, reinterpret_cast<const zen::BYTE*>(module.c_str()),
                       zen::DWORD(module.size() + 1));
    zen::RegCloseKey(k);
  }
}

struct Scene {
  synth::SeriesRecording rec;
  Scene() {
    RegisterConverterFolder();
    synth::SeriesOptions o;
    o.series = "qx10";
    o.width = kW;
    o.height = kH;
    o.device = "qxl1";
    o.fpnType = 1;
    o.pattern = "bars";
    std::string err;
    if (!synth::MakeSeries(o, rec, err)) std::abort();
  }
};

Scene& TheScene() {
  static Scene s;
  return s;
}

void RunPath(benchmark::State& state, int cls) {
  Scene& s = TheScene();
  auto fc = s.rec.MakeConverter(cls);
  fc->init();
  std::vector<uint8_t> out(fc->GetDibSize());
  fc->SetImage(s.rec.FrameData());
  fc->conv(out.data());
  long frames = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    fc->SetImage(s.rec.FrameData());
    fc->conv(out.data());
    benchmark::DoNotOptimize(out.data());
    ++frames;
  }
  state.counters["allocs/frame"] = double(g_allocations.load() - before) / double(frames ? frames : 1);
  state.SetItemsProcessed(int64_t(frames) * kW * kH);
}

void BM_QxKRDPath(benchmark::State& state) { RunPath(state, 2); }

// The host's share of BM_QxKRDPath: SetImage alone (unpacking, borders,
// FPN correction), reported without a limit beside the ratio to the bare
// library call.
void BM_QxKRDHostSteps(benchmark::State& state) {
  Scene& s = TheScene();
  auto fc = s.rec.MakeConverter(2);
  fc->init();
  for (auto _ : state) {
    fc->SetImage(s.rec.FrameData());
    benchmark::DoNotOptimize(fc->GetBayerBuf());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
void BM_QxRWKPath(benchmark::State& state) { RunPath(state, 3); }

void BM_Sd2dibBare(benchmark::State& state) {
  Scene& s = TheScene();
  auto fc = s.rec.MakeConverter(2);
  fc->init();
  fc->SetImage(s.rec.FrameData());
  auto* lib = dynamic_cast<KRDLibDll*>(fc.get());
  krd_bitmapinfoheader h = lib->outHeader;
  h.biWidth = kW;
  h.biHeight = kH;
  std::vector<uint8_t> out(fc->GetDibSize());
  const int16_t* plane = reinterpret_cast<const int16_t*>(fc->GetBayerBuf());
  for (auto _ : state) {
    lib->t.sdp_sd2dib(lib->handle, plane, &h, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

void BM_AnchorEdgeAware(benchmark::State& state) {
  cv::Mat in(kH, kW, CV_16UC1), out;
  cv::randu(in, 0, 1023);
  for (auto _ : state) {
    cv::cvtColor(in, out, cv::COLOR_BayerGR2BGR_EA);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

void BM_KRDGammaRebuild(benchmark::State& state) {
  KRDGamma g(12);
  g.out24 = 0;
  g.SetGammaType(3);
  int mode = 0;
  for (auto _ : state) {
    g.SetDRange(mode);
    mode = (mode + 1) % 4;
    benchmark::DoNotOptimize(g.table.data());
  }
}

BENCHMARK(BM_AnchorEdgeAware)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sd2dibBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QxKRDPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QxKRDHostSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QxRWKPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KRDGammaRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  // The path and the bare call differ by a few per cent.
  zenbench::InitializeInterleaved(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {{"BM_QxKRDPath", "BM_AnchorEdgeAware", 10.0},
                              {"BM_QxKRDPath", "BM_Sd2dibBare", 1.10},
                              {"BM_QxRWKPath", "BM_QxKRDPath", 1.05},
                              {"BM_QxKRDHostSteps", "BM_Sd2dibBare", 0.10}});
  benchmark::Shutdown();
  return 0;
}
