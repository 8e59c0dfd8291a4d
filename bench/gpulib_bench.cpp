// The GPU worker's cost per request beside a plain two-thread hand-off, one
// request in flight each:
//   BM_WorkerRoundTrip (an empty request through CCudaProxy)
//     vs BM_CondVarPingPong (std::condition_variable, two threads): at most 3
// The white-balance statistics on 1280 x 1024 planes (padded 1312 x 1056):
//   BM_FrameWB vs BM_CvHistAndMaskedMean (cv::calcHist of Y, cv::mean of R, G,
//     B under a cv::inRange mask): at most 2
//   BM_FrameWB2Pass vs BM_CvInRangeMean3 (one cv::inRange and cv::mean over
//     three planes): at most 3; BM_FrameWB2Search (the whole search) reported
// The converter's host side of one frame with a backend that returns at once:
//   BM_GpuFrameHostOverhead (upload + convert, 1280 x 1024 J7) vs
//     BM_MemcpyPackedFrame: at most 1
// BM_HostBackendPipeline (the kernels on the processor) is reported only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "gpulib/CudaConverter.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "gpulib/CudaProxy.h"
#include "ratio_table.h"

namespace {

// A CUDA converter that does nothing: the cost measured is the worker's.
struct IdleFc : CCudaFc {
  // The bodies leave their output pointers unwritten, so an image or gain read back through this
  // converter holds whatever the caller put there before.
  void SetLutYRGB(const void*, uint32_t) override {}
  void SetEnhCoefH(const void*, uint32_t) override {}
  void SetEnhCoefV(const void*, uint32_t) override {}
  void SetLutU(const void*, uint32_t) override {}
  void SetLutV(const void*, uint32_t) override {}
  void SetFpn(const void*, uint32_t, uint32_t) override {}
  void UploadFrame(const void*, uint32_t) override {}
  void Convert(void*, uint32_t) override {}
  void GetBayer1(void*, uint32_t) override {}
  void GetBayer2(void*, uint32_t) override {}
  void SetDefects(const uint32_t*, uint32_t) override {}
  void GetFrameWB(float*, float*, float*) override {}
  void GetFrameWB2(float*, float*, float*) override {}
  void GetAreaWB(int32_t, int32_t, int32_t, int32_t, float*, float*, float*) override {}
};

void BM_WorkerRoundTrip(benchmark::State& state) {
  // Installed before the proxy exists, so the idle converter is the one in place whether the proxy
  // asks for it on construction or in Start().
  zen::gpu::SetConverterMaker([](const CudaProxySpec&) { return std::make_unique<IdleFc>(); });
  CCudaQxJ7Proxy proxy{CudaProxySpec{}};
  proxy.Start();
  // Status 2 is the state in which the loop may send requests. Any other value ends the case with
  // an error, so that no time is reported for a worker that is not up.
  if (proxy.GetStatus() != 2) {
    state.SkipWithError("worker did not start");
    return;
  }
  // One request object serves the whole loop. Beyond its kind it keeps its default fields, so
  // there is no frame to hand over.
  GpuRequest r;
  r.kind = kReqUploadFrame;
  for (auto _ : state) benchmark::DoNotOptimize(proxy.Request(r));
  // The maker is set through a free function and is not tied to this proxy, so it is cleared here
  // to keep it from reaching later converters.
  zen::gpu::SetConverterMaker({});
}
// The work happens on another thread, so wall time is what counts. UseRealTime also appends
// "/real_time" to the reported name, and the pair in main() has to spell it that way.
BENCHMARK(BM_WorkerRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Both directions share one mutex and one condition variable, told apart by turn. One iteration
// sets 1, sleeps, the worker turns it into 2, and the caller wakes. The 2 stays until the next
// iteration overwrites it.
void BM_CondVarPingPong(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 1: a request waits, 2: its answer
  bool quit = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      // The predicate is checked under the lock before sleeping, so a request posted before this
      // thread first gets here is still seen although its notification found nobody waiting.
      cv.wait(lock, [&] { return turn == 1 || quit; });
      if (quit) return;
      turn = 2;
      // The lock is still held here. The caller can go on once the next wait releases the mutex.
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(m);
    turn = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return turn == 2; });
  }
  {
    // quit changes under the mutex. Set without it, the change could fall between the worker's
    // check and its sleep, the wake-up would be lost, and join() would hang.
    std::lock_guard<std::mutex> lock(m);
    quit = true;
  }
  cv.notify_all();
  // The worker captured the locals by reference, so it has to end before they go out of scope.
  worker.join();
}
BENCHMARK(BM_CondVarPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Planes of a colour-cast 10-bit frame in the padded layout.
struct StatPlanes {
  static constexpr int32_t kPw = 1312, kPh = 1056;
  // The order of declaration matters: g, b and y take their size from r, which therefore has to be
  // constructed first. Each plane holds 1312 * 1056 = 1,385,472 values.
  std::vector<int16_t> r, g, b, y;
  StatPlanes() : r(size_t(kPw) * kPh), g(r.size()), b(r.size()), y(r.size()) {
    // A fixed seed gives the same planes in each run, so times of different runs compare the same
    // work.
    std::mt19937 rng(1);
    // Levels reach 1100, past the 10-bit maximum of 1023, so about 7% of the pixels lie above the
    // range.
    std::uniform_int_distribution<int> level(0, 1100), noise(-16, 16);
    for (size_t i = 0; i < r.size(); ++i) {
      const int v = level(rng);
      y[i] = int16_t(v);
      g[i] = int16_t(v + noise(rng));
      // Red is stretched by 1.3 and blue shrunk to 0.8 around 128, which maps to itself. For v =
      // 628 that gives r = 778, g = 628 and b = 528 before noise. For v = 0 red is 128 - 166 =
      // -38, so the planes need a signed type.
      r[i] = int16_t(128 + (v - 128) * 13 / 10 + noise(rng));
      b[i] = int16_t(128 + (v - 128) * 8 / 10 + noise(rng));
    }
  }
  // The view borrows the vectors' memory and must not outlive this object.
  zen::gpu::WbPlanes View() const { return {r.data(), g.data(), b.data(), y.data(), kPw, kPh}; }
  // Wraps the plane without copying. cv::Mat takes a mutable pointer, hence the cast. Planes()
  // hands out a const object, so users of this Mat must only read from it.
  cv::Mat M(const std::vector<int16_t>& p) const { return cv::Mat(kPh, kPw, CV_16S, const_cast<int16_t*>(p.data())); }
};
// Built on the first call and then shared, so both sides of a ratio work on the same pixels. The
// benchmarks call it before their loops, which keeps the filling out of the measured time.
const StatPlanes& Planes() {
  static const StatPlanes p;
  return p;
}

void BM_FrameWB(benchmark::State& state) {
  const auto v = Planes().View();
  int32_t gains[3];
  for (auto _ : state) {
    zen::gpu::FrameWBGains(v, 10, gains);
    benchmark::DoNotOptimize(gains);
  }
}
BENCHMARK(BM_FrameWB)->Unit(benchmark::kMillisecond);

void BM_CvHistAndMaskedMean(benchmark::State& state) {
  const StatPlanes& p = Planes();
  cv::Mat y32;
  // cv::calcHist does not accept signed 16-bit input. The conversion is done once outside the
  // loop, so its cost is not charged to the anchor.
  p.M(p.y).convertTo(y32, CV_32F);
  const int bins = 1024;
  // The upper bound is exclusive, which makes 1024 bins of width 1 for levels 0 to 1023. Values
  // outside are not counted.
  const float range[] = {0, 1024};
  const float* ranges[] = {range};
  for (auto _ : state) {
    cv::Mat hist, mask;
    const int ch = 0;
    cv::calcHist(&y32, 1, &ch, cv::Mat(), hist, 1, &bins, ranges);
    // Both bounds are inclusive, so 160 and 850 themselves are selected. The mask is a fresh Mat
    // in each iteration, and its allocation is part of the anchor's time.
    cv::inRange(p.M(p.y), 160, 850, mask);
    benchmark::DoNotOptimize(cv::mean(p.M(p.r), mask));
    benchmark::DoNotOptimize(cv::mean(p.M(p.g), mask));
    benchmark::DoNotOptimize(cv::mean(p.M(p.b), mask));
  }
}
BENCHMARK(BM_CvHistAndMaskedMean)->Unit(benchmark::kMillisecond);

void BM_FrameWB2Pass(benchmark::State& state) {
  const auto v = Planes().View();
  int64_t sums[3];
  for (auto _ : state) {
    zen::gpu::FrameWB2Pass(v, 255, 141, 10, sums);
    benchmark::DoNotOptimize(sums);
  }
}
BENCHMARK(BM_FrameWB2Pass)->Unit(benchmark::kMillisecond);

// Uses the same planes as BM_FrameWB2Pass, so the two times can be read against each other. No
// pair in main() names it.
void BM_FrameWB2Search(benchmark::State& state) {
  const auto v = Planes().View();
  const uint8_t lim[6] = {168, 255, 115, 212, 134, 147};
  int32_t gains[3];
  for (auto _ : state) {
    zen::gpu::FrameWB2Gains(v, lim, 10, gains);
    benchmark::DoNotOptimize(gains);
  }
}
BENCHMARK(BM_FrameWB2Search)->Unit(benchmark::kMillisecond);

// Works on the 16-bit plane directly and builds no histogram, unlike the other OpenCV anchor. One
// mask serves the three means.
void BM_CvInRangeMean3(benchmark::State& state) {
  const StatPlanes& p = Planes();
  for (auto _ : state) {
    cv::Mat mask;
    cv::inRange(p.M(p.y), 64, 768, mask);
    benchmark::DoNotOptimize(cv::mean(p.M(p.r), mask));
    benchmark::DoNotOptimize(cv::mean(p.M(p.g), mask));
    benchmark::DoNotOptimize(cv::mean(p.M(p.b), mask));
  }
}
BENCHMARK(BM_CvInRangeMean3)->Unit(benchmark::kMillisecond);

// A backend that does no work: memory is real, copies and launches return at once.
class NullBackend final : public zen::gpu::GpuBackend {
 public:
  // The comma expression stores the result first and then returns 0, which is the status
  // throughout this class.
  int32_t GetDeviceCount(int32_t* n) override { return *n = 1, 0; }
  int32_t GetDeviceInfo(int32_t, zen::gpu::GpuDeviceInfo* info) override { return info->name = "null", 0; }
  int32_t SetDevice(int32_t) override { return 0; }
  // A request for 0 bytes still gets a block of its own. The memory is zeroed because Memcpy and
  // Launch never fill it, so reading it stays defined.
  int32_t Malloc(void** p, size_t bytes) override { return *p = std::calloc(bytes ? bytes : 1, 1), 0; }
  int32_t Free(void* p) override { return std::free(p), 0; }
  int32_t MallocHost(void** p, size_t bytes) override { return Malloc(p, bytes); }
  int32_t FreeHost(void* p) override { return Free(p); }
  int32_t Memcpy(void*, const void*, size_t, zen::gpu::CopyKind) override { return 0; }
  int32_t Memset(void*, int32_t, size_t) override { return 0; }
  int32_t CreateTexture(zen::gpu::GpuTex* t, const void* p, size_t bytes, zen::gpu::TexElement) override {
    // The texture keeps the caller's pointer and owns nothing, so DestroyTexture has nothing to
    // free. The length is given in 2-byte elements whatever the element type: 2048 bytes become
    // 1024.
    return *t = zen::gpu::GpuTex{1, p, int32_t(bytes / 2), 2}, 0;
  }
  int32_t DestroyTexture(zen::gpu::GpuTex*) override { return 0; }
  int32_t Launch(zen::gpu::KernelId, zen::gpu::Dim3, zen::gpu::Dim3, const void*) override { return 0; }
  int32_t Synchronize() override { return 0; }
  int32_t GetLastError() override { return 0; }
};

constexpr int32_t kW = 1280, kH = 1024;
CudaProxySpec J7Spec() {
  CudaProxySpec s;
  s.model = CudaModel::QxJ7;
  s.dispWidth = s.fullWidth = kW;
  s.dispHeight = s.fullHeight = kH;
  s.pixelBits = 10;
  s.colour = true;
  return s;
}
std::vector<uint8_t> PackedFrame() {
  // Four 10-bit pixels take five bytes: 1280 * 1024 * 10 / 8 = 1,638,400. Multiplying before
  // dividing keeps the result exact.
  std::vector<uint8_t> f(size_t(kW) * kH * 10 / 8);
  std::mt19937 rng(2);
  for (auto& b : f) b = uint8_t(rng());
  return f;
}

void BM_GpuFrameHostOverhead(benchmark::State& state) {
  auto fc = zen::gpu::MakeCudaConverter(J7Spec(),
                                        std::make_unique<NullBackend>());
  const auto frame = PackedFrame();
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  for (auto _ : state) {
    fc->UploadFrame(frame.data(), uint32_t(frame.size()));
    fc->Convert(out.data(), uint32_t(out.size()));
  }
}
BENCHMARK(BM_GpuFrameHostOverhead)->Unit(benchmark::kMicrosecond);

void BM_MemcpyPackedFrame(benchmark::State& state) {
  const auto frame = PackedFrame();
  std::vector<uint8_t> copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    // The copy is never read, so without these two calls the compiler could drop the memcpy.
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyPackedFrame)->Unit(benchmark::kMicrosecond);

void BM_HostBackendPipeline(benchmark::State& state) {
  auto fc = zen::gpu::MakeHostConverter(J7Spec());
  std::vector<uint16_t> lut(1024);
  // Maps 10 bits to 8 by dropping the two lowest bits: 1023 becomes 255. The 1024 entries of 2
  // bytes make the 2048 passed below.
  for (int i = 0; i < 1024; ++i) lut[size_t(i)] = uint16_t(i / 4);
  fc->SetLutYRGB(lut.data(), 2048);
  const auto frame = PackedFrame();
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  for (auto _ : state) {
    fc->UploadFrame(frame.data(), uint32_t(frame.size()));
    fc->Convert(out.data(), uint32_t(out.size()));
  }
}
// A fixed count replaces the library's search for a long enough run.
BENCHMARK(BM_HostBackendPipeline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Keeps the OpenCV anchors on one thread. With its own pool they would gain from extra cores and
  // the ratios would depend on the machine.
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names must match the reported ones exactly, since a pair with an unknown name is left out
  // without a message. A ratio above its limit prints SLOW but does not change the exit code.
  zenbench::PrintRatios(reporter, {{"BM_WorkerRoundTrip/real_time", "BM_CondVarPingPong/real_time", 3.0},
                                   {"BM_FrameWB", "BM_CvHistAndMaskedMean", 2.0},
                                   {"BM_FrameWB2Pass", "BM_CvInRangeMean3", 3.0},
                                   {"BM_GpuFrameHostOverhead", "BM_MemcpyPackedFrame", 1.0}});
  benchmark::Shutdown();
  return 0;
}
