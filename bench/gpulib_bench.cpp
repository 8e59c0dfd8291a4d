// The GPU worker's cost per request beside a plain two-thread hand-off, one
// request in flight each:
//   BM_WorkerRoundTrip (an empty request through CCudaProxy)
//     vs BM_CondVarPingPong (std::condition_variable, two threads): at most 3
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "gpulib/CudaProxy.h"
#include "ratio_table.h"

namespace {

// A CUDA converter that does nothing: the cost measured is the worker's.
struct IdleFc : CCudaFc {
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
  zen::gpu::SetConverterMaker([](const CudaProxySpec&) { return std::make_unique<IdleFc>(); });
  CCudaQxJ7Proxy proxy{CudaProxySpec{}};
  proxy.Start();
  if (proxy.GetStatus() != 2) {
    state.SkipWithError("worker did not start");
    return;
  }
  GpuRequest r;
  r.kind = kReqUploadFrame;
  for (auto _ : state) benchmark::DoNotOptimize(proxy.Request(r));
  zen::gpu::SetConverterMaker({});
}
BENCHMARK(BM_WorkerRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CondVarPingPong(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 1: a request waits, 2: its answer
  bool quit = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      cv.wait(lock, [&] { return turn == 1 || quit; });
      if (quit) return;
      turn = 2;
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
    std::lock_guard<std::mutex> lock(m);
    quit = true;
  }
  cv.notify_all();
  worker.join();
}
BENCHMARK(BM_CondVarPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  zenbench::PrintRatios(reporter, {{"BM_WorkerRoundTrip/real_time", "BM_CondVarPingPong/real_time", 3.0}});
  benchmark::Shutdown();
  return 0;
}
