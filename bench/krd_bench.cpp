// Development speed of libKRDlib against OpenCV's demosaic on the same frame,
// single-threaded. Prints each library case's ratio to the anchors and its
// allocations per call, then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "krd.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Counts heap allocations by replacing the global operator new for the whole program. Users read
// it before and after a call and take the difference, which keeps allocations made elsewhere out
// of the figure. It is atomic because new may be called from several threads.
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n) {
  ++g_allocations;
  // malloc(0) may return null, which would be mistaken for a lack of memory, so at least one byte
  // is requested.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form, so an array counts once.
void* operator new[](std::size_t n) { return operator new(n); }
// Memory from the replaced new comes from malloc, so the matching deletes have to be replaced as
// well and end in free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kW = 1280, kH = 1024;
const int32_t kDevices[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};

// Fills a repeatable pattern with values from 0 to top. At x = 100, y = 10 and top = 1023 the sum
// is 700 + 30 + 110 % 97 = 743, which the final modulo leaves unchanged.
std::vector<int16_t> Frame(int top) {
  std::vector<int16_t> f(std::size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) f[std::size_t(y) * kW + x] = int16_t((x * 7 + y * 3 + (x ^ y) % 97) % (top + 1));
  return f;
}

struct Case {
  int32_t ctx, h;
  std::vector<int16_t> frame;
  std::vector<uint8_t> out;
  krd_bitmapinfoheader bih;
  Case(int32_t key, int32_t depth) {
    // The order is fixed: the context comes first, the handle is opened in it, and the depth is
    // set on that handle before a frame is converted.
    ctx = krd_init(4, kDevices, 0);
    h = sdp_open(ctx, key);
    sdp_set_depth(h, depth);
    // The frame's range follows the depth, 4095 for 12 bits and 1023 otherwise.
    frame = Frame(depth == 12 ? 4095 : 1023);
    out.resize(std::size_t(kW) * 3 * kH);
    // A 40-byte header for one plane of 24 bits per pixel. A row takes 1280 * 3 = 3840 bytes,
    // already a multiple of 4, so the output buffer needs no row padding.
    bih = krd_bitmapinfoheader{40, kW, kH, 1, 24, 0, 0, 0, 0, 0, 0};
  }
  ~Case() {
    // Released in reverse order, the handle before the context it was opened in.
    sdp_close(h);
    krd_term(ctx);
  }
  int32_t Run() { return sdp_sd2dib(h, frame.data(), &bih, out.data()); }
};

template <class F>
double BestSeconds(F&& f, int runs = 5) {
  // The fastest run is kept, since disturbances from the rest of the system add time and do not
  // take it away. The start value just has to exceed any real measurement.
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

cv::Mat AnchorInput() {
  const auto f = Frame(1023);
  // The Bayer conversions take unsigned samples, so the values are copied into a 16-bit unsigned
  // Mat. None is negative, so the cast keeps them. The anchors use the 10-bit pattern even beside
  // the 12-bit case.
  cv::Mat m(kH, kW, CV_16UC1);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) m.at<uint16_t>(y, x) = uint16_t(f[std::size_t(y) * kW + x]);
  return m;
}

void BM_Sd2dib(benchmark::State& state) {
  // The context, handle and buffers are set up before the loop and stay out of the time. The two
  // arguments are the key and the depth.
  Case c(int32_t(state.range(0)), int32_t(state.range(1)));
  long allocs = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    benchmark::DoNotOptimize(c.Run());
    allocs += g_allocations.load() - before;
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.counters["allocs/iter"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_Sd2dib)->Args({1, 10})->Args({7, 12})->Unit(benchmark::kMillisecond);

void BM_FrameWb(benchmark::State& state) {
  Case c(1, 10);
  int32_t g[3];
  for (auto _ : state) benchmark::DoNotOptimize(sdp_get_frame_wb(c.h, c.frame.data(), g));
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_FrameWb)->Unit(benchmark::kMillisecond);

void BM_FrameWb2Worst(benchmark::State& state) {
  // A frame whose gains keep moving runs all 100 passes.
  Case c(1, 10);
  // A checkerboard: pixels with odd x + y ramp from 200 to 499 along the row, the others are 600.
  // So (1, 0) holds 201 and (0, 0) holds 600.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) c.frame[std::size_t(y) * kW + x] = int16_t(((x + y) & 1) ? 200 + (x % 300) : 600);
  int32_t g[3];
  for (auto _ : state) benchmark::DoNotOptimize(sdp_get_frame_wb2(c.h, c.frame.data(), g));
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_FrameWb2Worst)->Unit(benchmark::kMillisecond);

void BM_AnchorBilinear(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat in = AnchorInput();
  // Kept across iterations. The size and type stay the same, so OpenCV allocates it in the first
  // one and reuses it afterwards.
  cv::Mat out;
  for (auto _ : state) cv::cvtColor(in, out, cv::COLOR_BayerGR2BGR);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_AnchorBilinear)->Unit(benchmark::kMillisecond);

void BM_AnchorEdgeAware(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat in = AnchorInput();
  cv::Mat out;
  for (auto _ : state) cv::cvtColor(in, out, cv::COLOR_BayerGR2BGR_EA);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_AnchorEdgeAware)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  const cv::Mat in = AnchorInput();
  cv::Mat out;
  // The anchors are timed first because the ratios below divide by them.
  const double bilinear = BestSeconds([&] { cv::cvtColor(in, out, cv::COLOR_BayerGR2BGR); });
  const double edgeAware = BestSeconds([&] { cv::cvtColor(in, out, cv::COLOR_BayerGR2BGR_EA); });
  struct Named { int key, depth; const char* name; };
  for (const Named n : {Named{1, 10, "key 1, defaults"}, Named{7, 12, "key 7, depth 12"}}) {
    Case c(n.key, n.depth);
    // An untimed call first, so that one-time work and allocations of the first conversion do not
    // enter the figures.
    c.Run();
    const long before = g_allocations.load();
    const double t = BestSeconds([&] { c.Run(); });
    // Covers all runs of BestSeconds, whose default of 5 is also written into the printed text.
    // Changing one means changing the other.
    const long allocs = g_allocations.load() - before;
    std::printf("sdp_sd2dib %s: %.1f ms, %.2fx edge-aware anchor (target <= 10x), %.2fx bilinear, "
                "%ld allocations in 5 calls\n",
                n.name, t * 1e3, t / edgeAware, t / bilinear, allocs);
  }
  std::printf("anchors: bilinear %.2f ms, edge-aware %.2f ms (single thread)\n", bilinear * 1e3, edgeAware * 1e3);
  // The summary is printed before the flags are parsed, so a benchmark filter does not affect it.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
