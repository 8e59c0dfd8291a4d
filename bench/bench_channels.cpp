// Channel benchmarks, each beside its anchor from the same run:
//   CFC filter, 1 M samples (absolute budget 60 ms);
//   ISO channel file of 1 M lines vs a glibc strtod loop over the same lines;
//   SyncToTime with the cursor-layer replot vs a full replot (8 x 200 k);
//   Redraw of 8 x 1 M samples; the list view of a 1 M-sample channel.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "qcustomplot.h"
#include "zen/channels/maths.h"
#include "zen/channels/readers.h"
#include "zen/channels/ui/tabgraph.h"

using namespace zen;

namespace {

// Stands in for the application behind a graph window. It holds real state only for the window
// list; the time and range setters drop their arguments and the getters give 0, so nothing a graph
// reports back can alter later iterations. The graphs are built on a reference to it, so each
// benchmark declares the host first and deletes the graph before the host goes out of scope.
class BenchHost : public GraphHost {
 public:
  // Answers every request at once without a dialog, so no run can stall waiting for input:
  // questions get yes, and file, folder, text and print requests come back empty, as if cancelled.
  struct NoUi : shell::UiServices {
    void Error(const std::string&) override {}
    void Information(const std::string&) override {}
    bool Question(const std::string&) override { return true; }
    void Message(const std::string&) override {}
    std::optional<std::string> OpenFile(const shell::FileDialog&) override { return {}; }
    std::vector<std::string> OpenFiles(const shell::FileDialog&) override { return {}; }
    std::optional<std::string> SaveFile(const shell::FileDialog&) override { return {}; }
    std::optional<std::string> Folder(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
    std::optional<shell::PrintTarget> PrintDialog() override { return {}; }
  } ui;
  // Holds plain pointers and does not own them; the benchmark that created a graph also deletes
  // it.
  std::vector<TABgraph*> graphs;
  std::vector<TABgraph*>& GraphWindows() override { return graphs; }
  QWidget* OwnerWindow() override { return nullptr; }
  shell::UiServices& Ui() override { return ui; }
  void SetTime(double) override {}
  double RangeStart() const override { return 0; }
  double RangeEnd() const override { return 0; }
  void SetRange(double, double) override {}
  void UpdateTimeRange() override {}
  double MMETMinX() const override { return 0; }
  double MMETMaxX() const override { return 0; }
  int QVDLastFilter() const override { return 0; }
  void SetQVDLastFilter(int) override {}
};

// The seed fixes both the samples and the name, so seed 3 gives the same "ch3" data in each run.
// The x values are 1e-5 apart, which puts the last of 200 000 samples just below 2.0.
std::unique_ptr<TABChannel> Noise(std::size_t n, int seed, const std::string& unit) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::normal_distribution<float> d(0.0f, 1.0f);
  std::vector<float> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The product is formed in double and narrowed once, so rounding errors do not add up along
    // the axis as they would with a running float sum.
    x[i] = static_cast<float>(static_cast<double>(i) * 1e-5);
    y[i] = d(rng);
  }
  auto c = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(x, y));
  c->Header.setName("ch" + std::to_string(seed));
  c->Header.setUnit(unit);
  c->Header.setXUnit("s");
  // Must agree with the step used for x above; the sample count below likewise follows the vector
  // length.
  c->Header.setSampleInterval(1e-5);
  c->Header.setSampleCount(static_cast<int32_t>(n));
  c->Header.setTimeGrid(1);
  c->Header.setXIsTime(-1);
  return c;
}

// The text file of a million samples; one per process, removed after the run.
std::string IsoPath() {
  // The process id keeps parallel runs apart. The name is the same on each call within a process,
  // which lets main delete the file without having kept the path.
  return (std::filesystem::temp_directory_path() / ("bench_channels_1M_" + std::to_string(::getpid()) + ".001"))
      .string();
}

const std::string& IsoFile() {
  // The static initialiser writes the file on the first call only. Both ISO benchmarks call this
  // before their timed loop, so generation is not measured, and the stream is closed and flushed
  // when the lambda returns.
  static const std::string path = [] {
    std::string p = IsoPath();
    std::ofstream f(p);
    f << "Sampling interval           :0.0001\nTime of first sample        :0\nNumber of samples           :1000000\n";
    std::mt19937 rng(1);
    std::normal_distribution<double> d(0, 1);
    // A line such as "-1.234567E+00" plus newline and terminator takes 15 bytes, well inside 32.
    char buf[32];
    for (int i = 0; i < 1000000; ++i) {
      std::snprintf(buf, sizeof buf, "%E\n", d(rng));
      f << buf;
    }
    return p;
  }();
  return path;
}

void BM_CfcFilter_1M(benchmark::State& s) {
  auto c = Noise(1'000'000, 1, "g");
  // Sized to match the input and allocated once, so the loop times the filter and not the
  // allocation.
  std::vector<float> out(c->YValues.size());
  for (auto _ : s) {
    CFCFilter(c->YValues, out, 100000.0f, 1000.0f);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CfcFilter_1M)->Unit(benchmark::kMillisecond);

void BM_ReadIsoFile_1M(benchmark::State& s) {
  const std::string& p = IsoFile();
  for (auto _ : s) {
    // Header and vectors are new in each pass, so growing them from empty is part of the measured
    // time, as it is for the vector in the anchor.
    TISOChannelHeader h;
    std::vector<float> x, y;
    LoadISOChannelFile(p, h, x, y);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_ReadIsoFile_1M)->Unit(benchmark::kMillisecond);

// Anchor: read the same file and convert every line with strtod.
void BM_Anchor_StrtodLoop_1M(benchmark::State& s) {
  const std::string& p = IsoFile();
  for (auto _ : s) {
    std::ifstream f(p, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> y;
    y.reserve(1000000);
    const char* q = text.c_str();
    const char* end = q + text.size();
    while (q < end) {
      const char* nl = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
      if (!nl) nl = end;
      // The three header lines begin with S, T and N, while a number printed with %E begins with a
      // digit or a minus sign, so the first character is enough to skip them. strtod stops at the
      // newline by itself, and the string's terminator bounds the last line.
      if (*q != 'S' && *q != 'T' && *q != 'N') y.push_back(static_cast<float>(std::strtod(q, nullptr)));
      q = nl + 1;
    }
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_Anchor_StrtodLoop_1M)->Unit(benchmark::kMillisecond);

// Builds the shared eight-channel window and registers it with the host. The caller owns the
// result and must delete it.
TABgraph* Graph(BenchHost& host, std::size_t n) {
  auto* g = new TABgraph(host);
  host.graphs.push_back(g);
  const char* units[] = {"g", "g", "kN", "kN", "mm", "mm", "m/s", "m/s"};
  for (int k = 0; k < 8; ++k) g->AddChannel(Noise(n, k, units[k]));
  g->resize(1200, 800);
  g->show();
  // Handles the events queued by show() here, so the first layout and paint do not fall into the
  // first timed iteration.
  QApplication::processEvents();
  return g;
}

void BM_SyncToTime_8x200k(benchmark::State& s) {
  BenchHost host;
  TABgraph* g = Graph(host, 200'000);
  double t = 0;
  for (auto _ : s) {
    // The data spans 2.0 at 200 000 samples, so the wrap keeps the cursor inside it. Each step of
    // 0.0001 moves on by 10 samples.
    t = std::fmod(t + 0.0001, 2.0);
    g->SyncToTime(t);
  }
  g->setAskOnClose(false);
  delete g;
}
BENCHMARK(BM_SyncToTime_8x200k)->Unit(benchmark::kMillisecond);

// Anchor: a full replot of the same plot.
void BM_Anchor_FullReplot_8x200k(benchmark::State& s) {
  BenchHost host;
  TABgraph* g = Graph(host, 200'000);
  // An immediate refresh repaints the widget inside the call; a queued one would push the painting
  // out of the measured time.
  for (auto _ : s) g->plotView()->plot()->replot(QCustomPlot::rpImmediateRefresh);
  delete g;
}
BENCHMARK(BM_Anchor_FullReplot_8x200k)->Unit(benchmark::kMillisecond);

void BM_Redraw_8x1M(benchmark::State& s) {
  BenchHost host;
  TABgraph* g = Graph(host, 1'000'000);
  for (auto _ : s) g->Redraw();
  delete g;
}
BENCHMARK(BM_Redraw_8x1M)->Unit(benchmark::kMillisecond);

void BM_ListView_1M(benchmark::State& s) {
  BenchHost host;
  auto* g = new TABgraph(host);
  host.graphs.push_back(g);
  g->AddChannel(Noise(1'000'000, 3, "g"));
  g->show();
  for (auto _ : s) {
    g->ShowChannelList(0);
    // Processes what the list view has queued, so that work is counted in the iteration that
    // caused it.
    QApplication::processEvents();
  }
  delete g;
}
BENCHMARK(BM_ListView_1M)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to run before QApplication is constructed, because the platform plug-in is chosen there. A
  // value already set in the environment wins; otherwise no display is needed.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  // With the error_code overload, a run whose filter skipped the ISO benchmarks ends normally
  // though there is no file to remove.
  std::filesystem::remove(IsoPath(), ec);
  return 0;
}
