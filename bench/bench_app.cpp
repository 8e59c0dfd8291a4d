// Program benchmarks, each beside its anchor from the same run, one thread:
//   a master tick with three synchronised 1280 x 1024 raw-AVI windows vs
//   three bare readFrame calls on the same frames (budget 1.5x);
//   ImageView painting a 1 MP picture at zoom 1.0 and 0.37 vs
//   QPainter::drawImage of the same QImage into an offscreen image of the
//   view's size (budget 1.5x).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <opencv2/core.hpp>

#include "zen/app/ui/image_view.h"
#include "zen/app/workspace.h"
#include "zen/avi/avi.h"
#include "zen/avi/writer.h"

using namespace zen;
namespace fs = std::filesystem;

namespace {

// Drives the program's playback and picture painting without a visible window, and times the bare
// reads and draws they rest on. Media() writes three short AVI files once and shares them between
// the tick benchmark and its anchor. In the tick benchmark a hand-driven clock broadcasts its time
// to the windows, whose paint callbacks count pictures instead of drawing them. The painting pair
// renders into an offscreen QImage, at a zoom passed as a percentage through the benchmark
// argument.
constexpr int kW = 1280, kH = 1024, kFrames = 40;

struct Fixture {
  fs::path dir;
  std::vector<std::string> files;
  Fixture() {
    // A process-wide setting, which takes effect here when Media() is first called.
    cv::setNumThreads(1);
    // The process id keeps two runs at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("zen_bench_app_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (int k = 0; k < 3; ++k) {
      // Appended, not "w" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
      std::string f = (dir / (std::string("w").append(std::to_string(k)) + ".avi")).string();
      avi::AviWriter wr;
      avi::WriterOptions o;
      o.width = kW;
      o.height = kH;
      o.rate = 1000;
      wr.create(f, o);
      cv::Mat m(kH, kW, CV_8UC3);
      for (int i = 0; i < kFrames; ++i) {
        // A flat colour that differs by frame and by file: frame 5 of file 2 is (5, 80, 195).
        m.setTo(cv::Scalar(i, k * 40, 200 - i));
        wr.writeFrame(i, m);
      }
      wr.close();
      files.push_back(f);
    }
    // Both sides read from a warm page cache; otherwise whichever runs
    // first pays for the disk.
    for (const auto& f : files) {
      avi::AviReader r;
      r.open(f);
      cv::Mat out;
      for (int i = 0; i < kFrames; ++i) r.readFrame(i, out);
    }
  }
  ~Fixture() { fs::remove_all(dir); }
};

// Built on first use and removed at program exit, so a run filtered down to the painting
// benchmarks writes no AVI files.
Fixture& Media() {
  static Fixture f;
  return f;
}

// Owns the windows it hands out. The unique_ptr elements keep each window at a fixed address while
// the vector grows, and since destroyVideoWindow does nothing, the windows last as long as the
// factory.
struct NoWindows : app::VideoWindowFactory {
  std::vector<std::unique_ptr<app::VideoWindowCore>> alive;
  app::VideoWindowCore* createVideoWindow() override {
    alive.push_back(std::make_unique<app::VideoWindowCore>());
    return alive.back().get();
  }
  void showVideoWindow(app::VideoWindowCore*) override {}
  void destroyVideoWindow(app::VideoWindowCore*) override {}
};

// Answers as if the user had cancelled: false, an empty optional or an empty list. A dialog would
// otherwise halt the run.
struct QuietUi : shell::UiServices {
  void Error(const std::string&) override {}
  void Information(const std::string&) override {}
  bool Question(const std::string&) override { return false; }
  void Message(const std::string&) override {}
  std::optional<std::string> OpenFile(const shell::FileDialog&) override { return {}; }
  std::vector<std::string> OpenFiles(const shell::FileDialog&) override { return {}; }
  std::optional<std::string> SaveFile(const shell::FileDialog&) override { return {}; }
  std::optional<std::string> Folder(const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::optional<shell::PrintTarget> PrintDialog() override { return {}; }
};

void BM_MasterTick3Windows(benchmark::State& st) {
  Fixture& m = Media();
  shell::Settings settings;
  QuietUi ui;
  int64_t now = 0;
  // The clock reads time through this lambda, so the loop moves it by a fixed 40 per iteration,
  // whatever the real speed of the machine.
  shell::MasterClock clock([&] { return now; });
  shell::ControlBarModel bar(clock);
  app::Workspace ws;
  NoWindows factory;
  app::Dispatcher d(ws, clock, bar, settings, ui, factory);
  clock.broadcast = [&](float t) {
    for (auto* w : ws.videos) w->syncToTime(t);
  };
  for (const auto& f : m.files) d.OpenMedia(f);
  int64_t painted = 0;
  // Set after OpenMedia, because ws.videos has no windows to visit before that.
  for (auto* w : ws.videos) w->paint = [&] { ++painted; };
  clock.setLoopMode(true);
  clock.setInMark(0);
  // The last of the 40 frames lies at 39 * 0.001 = 0.039 s. Looping between the marks keeps
  // playback inside the files however many iterations the library chooses.
  clock.setOutMark((kFrames - 1) * 0.001f);
  clock.startPlay(0);
  for (auto _ : st) {
    now += 40;
    clock.tick();
  }
  // Reads 3 when all three windows paint once per tick, for example 300 paints in 100 iterations.
  // A lower figure means that some ticks brought no new picture, and the time would then cover
  // less work.
  st.counters["frames_per_tick"] = benchmark::Counter(double(painted) / double(st.iterations()));
}
BENCHMARK(BM_MasterTick3Windows)->Unit(benchmark::kMillisecond);

void BM_ThreeBareReads(benchmark::State& st) {
  Fixture& m = Media();
  avi::AviReader r[3];
  for (int k = 0; k < 3; ++k) r[k].open(m.files[static_cast<size_t>(k)]);
  cv::Mat out[3];
  int n = 0;
  for (auto _ : st) {
    // Runs 1, 2, up to 39, then 0 again, so the index stays within the 40 frames.
    n = (n + 1) % kFrames;
    for (int k = 0; k < 3; ++k) r[k].readFrame(n, out[k]);
    benchmark::DoNotOptimize(out[2].data);
  }
}
BENCHMARK(BM_ThreeBareReads)->Unit(benchmark::kMillisecond);

// Smaller than the 1000 x 1000 picture at zoom 1.0, which is therefore clipped, and larger than
// the 370 x 370 it covers at 0.37.
constexpr int kViewW = 900, kViewH = 700;

cv::Mat Picture() {
  cv::Mat m(1000, 1000, CV_8UC3);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
  return m;
}

void BM_ImageViewPaint(benchmark::State& st) {
  // Benchmark arguments are integers, so the zoom arrives in percent: 37 becomes 0.37.
  const double zoom = st.range(0) / 100.0;
  app::ImageView v;
  v.resize(kViewW, kViewH);
  v.setPicture(Picture());
  v.setZoom(zoom);
  QImage target(v.viewport()->size(), QImage::Format_RGB32);
  for (auto _ : st) {
    QPainter p(&target);
    v.paintTo(p, target.rect());
    p.end();
    benchmark::DoNotOptimize(target.bits());
  }
}
BENCHMARK(BM_ImageViewPaint)->Arg(100)->Arg(37)->Unit(benchmark::kMillisecond);

void BM_DrawImageAnchor(benchmark::State& st) {
  const double zoom = st.range(0) / 100.0;
  // Never painted; it is here for its viewport size, so that both sides draw into targets of equal
  // size.
  app::ImageView v;
  v.resize(kViewW, kViewH);
  cv::Mat pic = Picture();
  // Wraps the pixels without copying them, so pic has to outlive img. The row stride is passed
  // explicitly, and BGR888 matches OpenCV's channel order.
  QImage img(pic.data, pic.cols, pic.rows, static_cast<qsizetype>(pic.step), QImage::Format_BGR888);
  QImage target(v.viewport()->size(), QImage::Format_RGB32);
  for (auto _ : st) {
    QPainter p(&target);
    p.drawImage(QRectF(0, 0, img.width() * zoom, img.height() * zoom), img);
    p.end();
    benchmark::DoNotOptimize(target.bits());
  }
}
BENCHMARK(BM_DrawImageAnchor)->Arg(100)->Arg(37)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // ImageView is a widget, and Qt requires a QApplication before a widget is constructed.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
