// The converter object's own cost on a 1280 x 1024 frame, each printed as a
// ratio to an OpenCV anchor timed in the same run:
//   BM_ConvertOverhead  Convert with a converter whose conv does nothing: the
//                       handle bitmap, the deletion of the previous one and
//                       one sink call (anchor: copyTo of a CV_8UC3 image).
//   BM_BayerBits90      GetBayerBits at sensor angle 90 (anchor: cv::rotate
//                       of a CV_16UC1 plane by 90 degrees clockwise).
//   BM_GetFrameTime2Qx, BM_GetFrameTime2VqStamped, BM_TimeStampStatusVq
//                       one member call, BSTR included (anchor: one mktime
//                       plus localtime_r in the zone TZ names).
//   BM_AwbSamplingQx    AWBSampling per frame processed by the Qx converter
//                       (anchor: the edge-aware demosaic of OpenCV).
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
#include <opencv2/imgproc.hpp>

#include "FakeFc.h"
#include "mktime_anchor.h"
#include "QxVsffFc.h"
#include "VsffGen.h"
#include "zen/com/connection.h"

using namespace zen::com;
using namespace zen::qxfc;

namespace {

// These sizes are shared by the synthetic recording, the anchors' images and the output buffer of
// BM_BayerBits90, which must all agree.
constexpr int kW = 1280, kH = 1024;

// Writes the two-frame recording on the first call and returns the same path afterwards. That
// first call comes during a benchmark's setup, before its timed loop; main deletes the file at the
// end.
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

// Creates a converter object and opens the shared recording while a FakeFcCell with the given
// settings is alive. The cell ends when this function returns, so creation and opening both have
// to happen here. The caller receives the one reference and must Release it.
IQxVsffFc* OpenWith(const FakeFcSettings& s) {
  FakeFcCell cell(s);
  IQxVsffFc* fc = nullptr;
  ComObject<qxfc_impl::CQxVsffFc>::CreateInstance(IID_IQxVsffFc, reinterpret_cast<void**>(&fc));
  BSTR p = BstrFromUtf8(Recording());
  fc->Open(p);
  // The caller of a COM method keeps ownership of a BSTR it passes in, so the string is freed here
  // after Open.
  SysFreeString(p);
  return fc;
}

void Anchor_CopyTo8UC3(benchmark::State& state) {
  cv::Mat src(kH, kW, CV_8UC3), dst;
  cv::randu(src, cv::Scalar::all(0), cv::Scalar::all(256));
  for (auto _ : state) {
    // dst is allocated in the first iteration only; later ones copy into the same buffer.
    src.copyTo(dst);
    benchmark::DoNotOptimize(dst.data);
  }
}

void BM_ConvertOverhead(benchmark::State& state) {
  FakeFcSettings s;
  s.convDoesNothing = true;
  IQxVsffFc* fc = OpenWith(s);
  int64_t fired = 0;
  // The sink only counts events. The lambda holds fired by reference, so the counter must stay
  // alive until the sink is disconnected below.
  EventSink* sink = EventSink::Create(DIID__IQxVsffFcEvents, DISPID_Converted, [&](int32_t) { ++fired; });
  const uint32_t cookie = AdviseSink(fc, DIID__IQxVsffFcEvents, sink);
  for (auto _ : state) fc->Convert();
  // Checks that each Convert delivered exactly one event. If events went missing, the measured
  // time would leave out the sink call it is meant to include.
  if (fired != static_cast<int64_t>(state.iterations())) state.SkipWithError("Convert fired no event");
  // The sink is disconnected while both objects still exist; only then are the references to the
  // sink and the converter given up.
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
  // A quarter turn swaps width and height but keeps the number of values, so kW * kH still fits:
  // 1,310,720 values, or 2,621,440 bytes.
  std::vector<uint16_t> out(static_cast<std::size_t>(kW) * kH);
  const int32_t bytes = static_cast<int32_t>(out.size() * 2);
  int32_t need = 0;
  for (auto _ : state) {
    fc->GetBayerBits(reinterpret_cast<int32_t*>(out.data()), bytes, &need);
    benchmark::DoNotOptimize(out.data());
  }
  // need starts at 0, so a call that leaves it unset, or asks for another size, is reported
  // instead of being timed as a success.
  if (need != bytes) state.SkipWithError("GetBayerBits refused the buffer");
  fc->Release();
}


// A small recording of the series for the time members.
std::string SmallRecording(const char* series, bool stamped) {
  // The name carries the series and the process id but not the stamped flag. Both "vq" benchmarks
  // therefore use the same path, which works because each deletes its file before the next one
  // starts.
  const std::string p = (std::filesystem::temp_directory_path() /
                         ("bench-qxfc-" + std::string(series) + std::to_string(::getpid()) + ".vsf"))
                            .string();
  VsffGenOptions o;
  o.series = series;
  o.frames = 64;
  if (stamped) {
    o.version = 0x10001;
    o.word36 = 1;
    o.stampDay = std::array<int, 3>{2, 3, 0};
  }
  WriteSyntheticVsff(p, o);
  return p;
}

// Like OpenWith, but for a given file and series. The series passed here has to match the one the
// recording was written with; the callers pass the two side by side.
IQxVsffFc* OpenSmall(const std::string& path, qxfc_impl::Series series) {
  FakeFcSettings s;
  s.packedBytes = 16;
  FakeFcCell cell(s, series);
  IQxVsffFc* fc = nullptr;
  ComObject<qxfc_impl::CQxVsffFc>::CreateInstance(IID_IQxVsffFc, reinterpret_cast<void**>(&fc));
  BSTR p = BstrFromUtf8(path);
  fc->Open(p);
  SysFreeString(p);
  return fc;
}

void Anchor_MktimeLocaltime(benchmark::State& state) { zenbench::MktimeLocaltimeLoop(state); }

void FrameTime2(benchmark::State& state, const char* series, qxfc_impl::Series cell, bool stamped) {
  const std::string path = SmallRecording(series, stamped);
  IQxVsffFc* fc = OpenSmall(path, cell);
  int32_t first = 0, last = 0;
  // The frame range is read from the opened recording instead of being assumed to start at 0.
  fc->get_RecordedBegin(&first);
  fc->get_RecordedEnd(&last);
  int32_t f = first;
  for (auto _ : state) {
    // t is reset in each iteration because SysFreeString accepts null, so a call that returns no
    // string does no harm. Freeing inside the loop makes the string's whole life part of the time.
    BSTR t = nullptr;
    int32_t n = 0, d = 0;
    fc->GetFrameTime2(0, f, &t, &n, &d);
    benchmark::DoNotOptimize(t);
    SysFreeString(t);
    // Walks the range with both ends included and then returns to first. With frames 0 to 63,
    // frame 63 is followed by 0, so consecutive calls ask for different frames.
    f = f == last ? first : f + 1;
  }
  // The converter lets go of the recording before the file is deleted.
  fc->Release();
  std::filesystem::remove(path);
}

void BM_GetFrameTime2Qx(benchmark::State& state) { FrameTime2(state, "qx", qxfc_impl::Series::Qx, false); }
void BM_GetFrameTime2VqStamped(benchmark::State& state) { FrameTime2(state, "vq", qxfc_impl::Series::Vq, true); }

// The same walk over the frames as in FrameTime2, but the result is a plain 16-bit number, so no
// string is allocated or freed in the loop.
void BM_TimeStampStatusVq(benchmark::State& state) {
  const std::string path = SmallRecording("vq", true);
  IQxVsffFc* fc = OpenSmall(path, qxfc_impl::Series::Vq);
  int32_t first = 0, last = 0;
  fc->get_RecordedBegin(&first);
  fc->get_RecordedEnd(&last);
  int32_t f = first;
  for (auto _ : state) {
    int16_t status = 0;
    fc->GetTimeStampStatus(0, f, &status);
    benchmark::DoNotOptimize(status);
    f = f == last ? first : f + 1;
  }
  fc->Release();
  std::filesystem::remove(path);
}

void Anchor_DemosaicEA(benchmark::State& state) {
  cv::Mat bayer(kH, kW, CV_8UC1), bgr;
  cv::randu(bayer, cv::Scalar::all(0), cv::Scalar::all(256));
  for (auto _ : state) {
    cv::cvtColor(bayer, bgr, cv::COLOR_BayerGR2BGR_EA);
    benchmark::DoNotOptimize(bgr.data);
  }
}

// AWBSampling(1) on frame 1 processes frames 0 and 1 (unless the balance
// settles) and loads frame 1 again: the time is given per processed frame.
void BM_AwbSamplingQx(benchmark::State& state) {
  IQxVsffFc* fc = nullptr;
  // Unlike OpenWith, this sets up no FakeFcCell, so the object is created without the fake
  // settings used by the other benchmarks.
  ComObject<qxfc_impl::CQxVsffFc>::CreateInstance(IID_IQxVsffFc, reinterpret_cast<void**>(&fc));
  BSTR p = BstrFromUtf8(Recording());
  fc->Open(p);
  SysFreeString(p);
  int32_t first = 0;
  fc->get_RecordedBegin(&first);
  // Moves to the second frame, which exists because the recording is written with two.
  fc->put_CurrentFrame(first + 1);
  for (auto _ : state) fc->AWBSampling(1);
  // This only adds a throughput figure to the output. The time per iteration still covers both
  // frames, which is why main halves it before comparing.
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);
  fc->Release();
}
}  // namespace

BENCHMARK(Anchor_CopyTo8UC3);
BENCHMARK(BM_ConvertOverhead);
BENCHMARK(Anchor_Rotate90_16U);
BENCHMARK(BM_BayerBits90);
BENCHMARK(Anchor_MktimeLocaltime);
BENCHMARK(BM_GetFrameTime2Qx);
BENCHMARK(BM_GetFrameTime2VqStamped);
BENCHMARK(BM_TimeStampStatusVq);
BENCHMARK(Anchor_DemosaicEA);
BENCHMARK(BM_AwbSamplingQx);

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // Two frames processed by every AWBSampling(1).
  if (rep.times.count("BM_AwbSamplingQx")) rep.times["BM_AwbSamplingQx per frame"] = rep.times["BM_AwbSamplingQx"] / 2;
  // The "per frame" row refers to the entry added just above, not to a registered benchmark: 30 ms
  // per iteration becomes 15 ms. The count check there matters because operator[] would otherwise
  // create a zero entry for a benchmark that was filtered out.
  zenbench::PrintRatios(rep, {{"BM_ConvertOverhead", "Anchor_CopyTo8UC3", 1.5},
                             {"BM_BayerBits90", "Anchor_Rotate90_16U", 2.0},
                             {"BM_GetFrameTime2Qx", "Anchor_MktimeLocaltime", 4.0},
                             {"BM_GetFrameTime2VqStamped", "Anchor_MktimeLocaltime", 12.0},
                             {"BM_TimeStampStatusVq", "Anchor_MktimeLocaltime", 6.0},
                             {"BM_AwbSamplingQx per frame", "Anchor_DemosaicEA", 3.0}});
  benchmark::Shutdown();
  // If no benchmark that ran needed the recording, this call writes it first and then removes it.
  std::filesystem::remove(Recording());
  return 0;
}
