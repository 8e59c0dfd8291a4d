// The converter dialogs' per-frame and per-drag work, each printed as a
// ratio to a third-party anchor timed in the same run:
//   BM_HistogramWindowed  the histogram of a 1280 x 1024 frame inside an
//                         8-pixel border, values 64 ... 1023 (anchor:
//                         cv::calcHist of the same inner region, 1024 bins).
//   BM_GainStatistics     minimum, maximum and average of that region as the
//                         Brightness - Contrast dialog computes them (same
//                         anchor).
//   BM_CustomLutBuild12   a 12-bit tone curve with its crossing (anchor:
//                         cv::pow over 4096 doubles and their conversion to
//                         16 bits).
//   BM_GammaGraphDraw     the curve editor's graph, bar and handles into a
//                         440 x 330 image (anchor: QPainter::drawPolyline of
//                         4096 points into the same image).
// Everything runs on one thread.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dialogs/CustomLut.h"
#include "dialogs/GainDialogLogic.h"
#include "dialogs/GammaGraph.h"
#include "dialogs/HistogramModel.h"
#include "ratio_table.h"
#include "ui/Widgets.h"

namespace {

constexpr int kW = 1280, kH = 1024, kBorder = 8;

const cv::Mat& Frame() {
  static const cv::Mat m = [] {
    cv::Mat f(kH, kW, CV_16UC1);
    cv::randu(f, cv::Scalar::all(0), cv::Scalar::all(1100));
    return f;
  }();
  return m;
}

void Anchor_CalcHist1024(benchmark::State& state) {
  const cv::Mat inner = Frame()(cv::Rect(kBorder, kBorder, kW - 2 * kBorder, kH - 2 * kBorder));
  const int channels[] = {0};
  const int bins[] = {1024};
  const float range[] = {0, 1024};
  const float* ranges[] = {range};
  cv::Mat hist;
  for (auto _ : state) {
    cv::calcHist(&inner, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    benchmark::DoNotOptimize(hist.data);
  }
}

void BM_HistogramWindowed(benchmark::State& state) {
  qxfc_dialogs::HistogramModel h;
  h.border = kBorder;
  const cv::Mat& f = Frame();
  const auto* values = f.ptr<uint16_t>();
  for (auto _ : state) {
    h.SetWindowedData(kW, kH, values, f.total(), 64, 1023);
    benchmark::DoNotOptimize(h.Luminance().data());
  }
}

void BM_GainStatistics(benchmark::State& state) {
  const cv::Mat& f = Frame();
  const auto* values = f.ptr<uint16_t>();
  for (auto _ : state) {
    const auto s = qxfc_dialogs::GainDialogLogic::Statistics(kW, kH, values, f.total(), 1023, 1);
    benchmark::DoNotOptimize(s.ave);
  }
}

void Anchor_Pow4096(benchmark::State& state) {
  cv::Mat x(1, 4096, CV_64F), y, out;
  for (int i = 0; i < 4096; ++i) x.at<double>(i) = i / 4095.0;
  for (auto _ : state) {
    cv::pow(x, 0.45, y);
    y.convertTo(out, CV_16U, 255.0, 0.5);
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_CustomLutBuild12(benchmark::State& state) {
  qxfc_dialogs::CustomLut lut;
  for (auto _ : state) {
    lut.Init(3900, 100, 45, true);
    benchmark::DoNotOptimize(lut.Table().data());
  }
  if (lut.Crossing() <= 100 || lut.Crossing() >= 3900) state.SkipWithError("no crossing");
}

QGuiApplication& Gui() {
  static int argc = 1;
  static char name[] = "bench_qxdlg";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

void Anchor_DrawPolyline4096(benchmark::State& state) {
  Gui();
  QImage image(440, 330, QImage::Format_RGB32);
  QPolygon poly(4096);
  for (int i = 0; i < 4096; ++i) poly[i] = QPoint(32 + i * 397 / 4096, 308 - (i * 296 / 4096));
  for (auto _ : state) {
    QPainter p(&image);
    p.setPen(QPen(Qt::blue, 1));
    p.drawPolyline(poly);
  }
}

void BM_GammaGraphDraw(benchmark::State& state) {
  Gui();
  QImage image(440, 330, QImage::Format_RGB32);
  qxfc_dialogs::CustomLut lut;
  lut.Init(3900, 100, 45, true);
  qxfc_dialogs::GammaGraph graph;
  graph.SetLayout({0, 0, 440, 314}, {32, 316, 428, 328}, 0, 4095);
  qxfc_dialogs::GraphDisplayList list;
  for (auto _ : state) {
    graph.Draw(lut, list);
    QPainter p(&image);
    qxfc_ui::PaintGraph(p, list);
  }
}

}  // namespace

BENCHMARK(Anchor_CalcHist1024);
BENCHMARK(BM_HistogramWindowed);
BENCHMARK(BM_GainStatistics);
BENCHMARK(Anchor_Pow4096);
BENCHMARK(BM_CustomLutBuild12);
BENCHMARK(Anchor_DrawPolyline4096);
BENCHMARK(BM_GammaGraphDraw);

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {{"BM_HistogramWindowed", "Anchor_CalcHist1024", 1.5},
                             {"BM_GainStatistics", "Anchor_CalcHist1024", 1.5},
                             {"BM_CustomLutBuild12", "Anchor_Pow4096", 6.0},
                             {"BM_GammaGraphDraw", "Anchor_DrawPolyline4096", 3.0}});
  benchmark::Shutdown();
  return 0;
}
