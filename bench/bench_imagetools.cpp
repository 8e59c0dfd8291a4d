// The histogram frame's counting against OpenCV's, and the host's preview
// against the same work done bare, on 1024 x 1024 frames.
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "ratio_table.h"
#include "zen/imagetools/fake_tool_window.h"
#include "zen/imagetools/filter_frames.h"
#include "zen/imagetools/host.h"
#include "zen/imagetools/measure_frames.h"
#include "zen/imagetools/record_frames.h"

using namespace zen;
using namespace zen::imagetools;

namespace {

// One noise frame shared by the benchmarks here, filled once from a fixed seed so that each run
// works on the same pixels. Copying a cv::Mat shares its pixels, so code that alters the frame
// must clone it first.
const cv::Mat& Frame() {
  static const cv::Mat m = [] {
    cv::Mat f(1024, 1024, CV_8UC3);
    // The upper bound is exclusive for integers: 256 yields values 0 to 255.
    cv::RNG(7).fill(f, cv::RNG::UNIFORM, 0, 256);
    return f;
  }();
  return m;
}

// range 0 is paired with the all-channel anchor and range 1 with the red one. The window and the
// histogram frame are built before the loop, so only DoHistogram is timed.
void Histo(benchmark::State& st, int range) {
  test::FakeToolWindow w([](int) { return Frame().clone(); }, 1);
  THistoFrame f(&w);
  f.ColourRange = range;
  for (auto _ : st) {
    f.DoHistogram();
    benchmark::DoNotOptimize(f.counts.data());
  }
}
void DoHistogram_RGB(benchmark::State& st) { Histo(st, 0); }
void DoHistogram_Red(benchmark::State& st) { Histo(st, 1); }

void Anchor_CalcHist_RGB(benchmark::State& st) {
  // reshape(1) views the same memory as 1024 rows of 3072 single-channel values. One calcHist call
  // therefore counts all 3,145,728 samples into a single histogram, with the three colours pooled.
  const cv::Mat flat = Frame().reshape(1);
  const int channels[] = {0};
  const int size[] = {256};
  // The upper limit is exclusive, so 256 bins over 0 to 256 give one bin for each 8-bit value.
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::Mat hist;
  for (auto _ : st) {
    cv::calcHist(&flat, 1, channels, cv::Mat(), hist, 1, size, ranges);
    benchmark::DoNotOptimize(hist.data);
  }
}

void Anchor_CalcHist_Red(benchmark::State& st) {
  const cv::Mat& m = Frame();
  // OpenCV stores colour pixels as B, G, R, so index 2 is red.
  const int channels[] = {2};
  const int size[] = {256};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::Mat hist;
  for (auto _ : st) {
    cv::calcHist(&m, 1, channels, cv::Mat(), hist, 1, size, ranges);
    benchmark::DoNotOptimize(hist.data);
  }
}

// The stored adjustments, shared by HostPreview_Op100 and Anchor_ReadListStep. Both sides must
// take the list and the step from the same functions, or their ratio would compare different work.
std::vector<TAdjustmentRec> List() {
  TAdjustmentRec sharpen;
  sharpen.OpCode = opWeightedSharpener;
  sharpen.FParam1 = 1.0f;
  TAdjustmentRec cut;
  cut.OpCode = opCutOut;
  cut.IParam1 = 16;
  cut.IParam2 = 16;
  cut.IParam3 = 1007;
  cut.IParam4 = 1007;
  return {sharpen, cut};
}

TAdjustmentRec Step() {
  TAdjustmentRec s;
  s.OpCode = opBrightContGamma;
  s.IParam1 = 20;
  s.IParam2 = 10;
  s.FParam1 = 0.8f;
  return s;
}

void HostPreview_Op100(benchmark::State& st) {
  app::Workspace ws;
  ToolContext ctx;
  ctx.workspace = &ws;
  ToolRegistry reg;
  TGenericToolFrm host(ctx, reg);
  test::FakeToolWindow w([](int) { return Frame().clone(); }, 1);
  ws.videos.push_back(&w);
  ws.currentVideo = 0;
  for (const TAdjustmentRec& r : List()) w.addAdjustment(r);
  const TAdjustmentRec step = Step();
  for (auto _ : st) {
    // The step goes to Preview by pointer and is not added to the window's list here, so every
    // iteration asks for the same preview on top of the same two adjustments.
    host.Preview(&step);
    benchmark::DoNotOptimize(w.shown.data);
  }
}

void Anchor_ReadListStep(benchmark::State& st) {
  std::vector<TAdjustmentRec> list = List();
  AdjustContext ctx;
  cv::Mat m;
  for (auto _ : st) {
    // The clone belongs in the loop because the adjustments work on m itself. Without a fresh
    // copy, each iteration would start from the previous one's result.
    m = Frame().clone();
    ApplyAdjustmentList(m, list, ctx);
    TAdjustmentRec s = Step();
    ApplyAdjustment(m, s, ctx);
    benchmark::DoNotOptimize(m.data);
  }
}

// The crop mask, shown on every drag move.
void CropShowMask(benchmark::State& st) {
  app::Workspace ws;
  ToolContext ctx;
  ctx.workspace = &ws;
  test::FakeToolWindow w([](int) { return Frame().clone(); }, 1);
  ws.videos.push_back(&w);
  ws.currentVideo = 0;
  w.refreshFrame();
  TCropFrame f(ctx, &w);
  f.LoadFromWindow();
  // The rectangle is set after LoadFromWindow so that these values are the ones in force when the
  // loop starts.
  f.left = 100, f.top = 120, f.width = 640, f.height = 512;
  // Right and bottom are inclusive: 100 + 640 - 1 = 739 and 120 + 512 - 1 = 631.
  f.right = f.left + f.width - 1, f.bottom = f.top + f.height - 1;
  for (auto _ : st) {
    f.ShowMask();
    benchmark::DoNotOptimize(w.shown.data);
  }
}

void Anchor_MaskAnd(benchmark::State& st) {
  cv::Mat shown, mask(Frame().size(), CV_8UC3);
  for (auto _ : st) {
    // This restores the pixels that the previous AND overwrote. After the first iteration shown
    // already has the right size, so its buffer is reused.
    Frame().copyTo(shown);
    // The mask is red outside the crop and white inside it. ANDing with white keeps a pixel, while
    // ANDing with red keeps only its third channel: (10, 20, 30) becomes (0, 0, 30).
    mask.setTo(cv::Scalar(0, 0, 255));
    // The same rectangle as in CropShowMask, but cv::Rect takes width and height, not the right
    // and bottom edges.
    mask(cv::Rect(100, 120, 640, 512)).setTo(cv::Scalar::all(255));
    cv::bitwise_and(shown, mask, shown);
    benchmark::DoNotOptimize(shown.data);
  }
}

// A colour-peek report on a window whose list holds ops 100 and 9: the
// refresh it asks for must be nearly all of its cost.
std::vector<TAdjustmentRec> PeekList() {
  TAdjustmentRec sharpen;
  sharpen.OpCode = opWeightedSharpener;
  sharpen.FParam1 = 1.0f;
  return {Step(), sharpen};
}

void PeekReport_Mode19(benchmark::State& st) {
  app::Workspace ws;
  ToolContext ctx;
  ctx.workspace = &ws;
  ToolRegistry reg;
  TGenericToolFrm host(ctx, reg);
  test::FakeToolWindow w([](int) { return Frame().clone(); }, 1);
  ws.videos.push_back(&w);
  ws.currentVideo = 0;
  for (const TAdjustmentRec& r : PeekList()) w.addAdjustment(r);
  TColorPeekFrame f(&w);
  // The handler holds host by reference. host is declared before f and so is destroyed after it,
  // which keeps the reference valid for as long as f can call it.
  f.SetPreviewHandler([&host](const TAdjustmentRec* s) { host.Preview(s); });
  f.down = TColorPeekFrame::RGB;
  int i = 0;
  for (auto _ : st) {
    // The mask makes x run from 100 to 355 and then start again at 100, so consecutive reports
    // never repeat a position and stay inside the 1024-pixel frame.
    f.ToolMouse(19, static_cast<float>(100 + (i++ & 255)), 300.0f);
    benchmark::DoNotOptimize(w.shown.data);
  }
}

// Uses the same adjustment list as PeekReport_Mode19 but calls the refresh directly, so the ratio
// shows what the report adds to it.
void Anchor_RefreshFrame(benchmark::State& st) {
  test::FakeToolWindow w([](int) { return Frame().clone(); }, 1);
  for (const TAdjustmentRec& r : PeekList()) w.addAdjustment(r);
  for (auto _ : st) {
    w.refreshFrame();
    benchmark::DoNotOptimize(w.shown.data);
  }
}

}  // namespace

// The two benchmarks of each compared pair are registered with the same time unit; keep it that
// way when changing one of them.
BENCHMARK(Anchor_MaskAnd)->Unit(benchmark::kMillisecond);
BENCHMARK(CropShowMask)->Unit(benchmark::kMillisecond);
BENCHMARK(Anchor_RefreshFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(PeekReport_Mode19)->Unit(benchmark::kMillisecond);
BENCHMARK(Anchor_CalcHist_RGB);
BENCHMARK(DoHistogram_RGB);
BENCHMARK(Anchor_CalcHist_Red);
BENCHMARK(DoHistogram_Red);
BENCHMARK(Anchor_ReadListStep)->Unit(benchmark::kMillisecond);
BENCHMARK(HostPreview_Op100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The final 0 keeps a platform the user has already set. The variable has to be in place before
  // QGuiApplication is constructed, because the platform plugin is chosen there.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {
    {"DoHistogram_RGB", "Anchor_CalcHist_RGB", 1.5},
    {"DoHistogram_Red", "Anchor_CalcHist_Red", 1.5},
    {"HostPreview_Op100", "Anchor_ReadListStep", 1.15},
    {"CropShowMask", "Anchor_MaskAnd", 1.5},
    {"PeekReport_Mode19", "Anchor_RefreshFrame", 1.1},
  });
  benchmark::Shutdown();
  return 0;
}
