// The converter object's own cost on a 1280 x 1024 frame, each printed as a
// ratio to an OpenCV anchor timed in the same run:
//   BM_ConvertOverhead  Convert with a converter whose conv does nothing: the
//                       handle bitmap, the deletion of the previous one and
//                       one sink call (anchor: copyTo of a CV_8UC3 image).
//   BM_BayerBits90      GetBayerBits at sensor angle 90 (anchor: cv::rotate
//                       of a CV_16UC1 plane by 90 degrees clockwise).
// Everything runs on one thread.
#include <benchmark/benchmark.h>

#include "ratio_table.h"
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "FakeFc.h"
#include "QxVsffFc.h"
#include "VsffGen.h"
#include "zen/com/connection.h"

using namespace zen::com;
using namespace zen::qxfc;

namespace {

constexpr int kW = 1280, kH = 1024;

const std::string& Recording() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("bench-qxfc-" + std::to_string(::getpid()) + ".vsf")).string();
    VsffGenOptions o;
    o.series = "qx";
    o.width = kW;
    o.height = kH;
    o.frames = 2;
    WriteSyntheticVsff(p, o);
    return p;
  }();
  return path;
}

IQxVsffFc* OpenWith(const FakeFcSettings& s) {
  FakeFcCell cell(s);
  IQxVsffFc* fc = nullptr;
  ComObject<qxfc_impl::CQxVsffFc>::CreateInstance(IID_IQxVsffFc, reinterpret_cast<void**>(&fc));
  BSTR p = BstrFromUtf8(Recording());
  fc->Open(p);
  SysFreeString(p);
  return fc;
}

void Anchor_CopyTo8UC3(benchmark::State& state) {
  cv::Mat src(kH, kW, CV_8UC3), dst;
  cv::randu(src, cv::Scalar::all(0), cv::Scalar::all(256));
  for (auto _ : state) {
    src.copyTo(dst);
    benchmark::DoNotOptimize(dst.data);
  }
}

void BM_ConvertOverhead(benchmark::State& state) {
  FakeFcSettings s;
  s.convDoesNothing = true;
  IQxVsffFc* fc = OpenWith(s);
  int64_t fired = 0;
  EventSink* sink = EventSink::Create(DIID__IQxVsffFcEvents, DISPID_Converted, [&](int32_t) { ++fired; });
  const uint32_t cookie = AdviseSink(fc, DIID__IQxVsffFcEvents, sink);
  for (auto _ : state) fc->Convert();
  if (fired != static_cast<int64_t>(state.iterations())) state.SkipWithError("Convert fired no event");
  UnadviseSink(fc, DIID__IQxVsffFcEvents, cookie);
  sink->Release();
  fc->Release();
}

void Anchor_Rotate90_16U(benchmark::State& state) {
  cv::Mat src(kH, kW, CV_16UC1), dst;
  cv::randu(src, cv::Scalar::all(0), cv::Scalar::all(4096));
  for (auto _ : state) {
    cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE);
    benchmark::DoNotOptimize(dst.data);
  }
}

void BM_BayerBits90(benchmark::State& state) {
  FakeFcSettings s;
  s.sensorAngle = 90;
  IQxVsffFc* fc = OpenWith(s);
  std::vector<uint16_t> out(static_cast<std::size_t>(kW) * kH);
  const int32_t bytes = static_cast<int32_t>(out.size() * 2);
  int32_t need = 0;
  for (auto _ : state) {
    fc->GetBayerBits(reinterpret_cast<int32_t*>(out.data()), bytes, &need);
    benchmark::DoNotOptimize(out.data());
  }
  if (need != bytes) state.SkipWithError("GetBayerBits refused the buffer");
  fc->Release();
}

}  // namespace

BENCHMARK(Anchor_CopyTo8UC3);
BENCHMARK(BM_ConvertOverhead);
BENCHMARK(Anchor_Rotate90_16U);
BENCHMARK(BM_BayerBits90);

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {{"BM_ConvertOverhead", "Anchor_CopyTo8UC3", 1.5},
                             {"BM_BayerBits90", "Anchor_Rotate90_16U", 2.0}});
  benchmark::Shutdown();
  std::filesystem::remove(Recording());
  return 0;
}
