// One tracking point's search in one frame against OpenCV's normalised
// correlation of the same sizes, one thread. The point's work includes the
// grey read from the BGR frame and the sub-pixel refinement; the anchor is
// cv::matchTemplate (TM_CCOEFF_NORMED) on a CV_32F window and template.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ratio_table.h"
#include "zen/tracking/defaults.h"
#include "zen/tracking/search.h"
#include "zen/tracking/tracking_point.h"

using namespace zen::tracking;

namespace {

constexpr int kSize = 512;

// Noise from a fixed seed, the same in each run. The blur ties neighbouring pixels together, so
// the correlation peak is wider than a single pixel.
const cv::Mat& Textured() {
  static const cv::Mat m = [] {
    cv::Mat f(kSize, kSize, CV_8UC3);
    cv::RNG rng(11);
    rng.fill(f, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(f, f, cv::Size(0, 0), 1.5);
    return f;
  }();
  return m;
}

// A quadrant target or a light spot of template size t at the centre, on
// the textured frame.
cv::Mat Target(int kind, int t) {
  // Dimming to 0.3 keeps the background at or below about 77, so the target stands out. The result
  // is a new image and the shared frame stays untouched.
  cv::Mat f = Textured().clone() * 0.3;
  const double c = kSize / 2.0, r = t / 2.0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Distances are taken from pixel centres. With c = 256, pixels 255 and 256 lie at -0.5 and
      // +0.5, so the target is symmetric about the middle of the frame.
      const double dx = x + 0.5 - c, dy = y + 0.5 - c, d2 = dx * dx + dy * dy;
      cv::Vec3b& px = f.at<cv::Vec3b>(y, x);
      // Where dx and dy have the same sign, top left and bottom right, the disc is dark (30); the
      // other two quarters are bright (220).
      if (kind == 0 && d2 <= r * r) px = cv::Vec3b::all((dx < 0) == (dy < 0) ? 30 : 220);
      if (kind == 1) {
        // A Gaussian with sigma r / 3. For t = 18, r is 9 and sigma is 3, so at the template's
        // edge the spot has faded to about 2 of its 200 levels.
        const double v = 200 * std::exp(-d2 / (2 * (r / 3) * (r / 3)));
        for (int k = 0; k < 3; ++k) px[k] = cv::saturate_cast<uint8_t>(px[k] + v);
      }
    }
  return f;
}

TTrackingPoint MakePoint(int type, int t, int percent, const cv::Mat& frame, double at) {
  TTrackingPoint p;
  p.TargetType = static_cast<uint8_t>(type);
  // The defaults are applied after the type is set and before the sizes and thresholds below,
  // which would otherwise be overwritten.
  SetTrackingDefaults(p, TrackingDefaults());
  p.TemplateWidth = p.TemplateHeight = t;
  p.SearchAreaPercent = percent;
  // Rounded to whole pixels: 9 at 180 percent is 16.2, giving 16; 31 at 180 percent is 55.8,
  // giving 56.
  p.SearchWidth = p.SearchHeight = static_cast<int>(std::lround(t * percent / 100.0));
  p.CorrThreshold = 0.5;
  p.MaxCentreMove = t;
  p.InitHistory(0, 0, 0, 500);
  p.ShownX = p.ShownY = p.SearchX = p.SearchY = p.ConfirmedX = p.ConfirmedY = at;
  // Capturing comes last because it needs the template size and the position set above.
  CaptureTemplate(frame, p);
  return p;
}

void BM_PointSearch(benchmark::State& st) {
  const int t = static_cast<int>(st.range(0)), pc = static_cast<int>(st.range(1));
  const cv::Mat& f = Textured();
  TTrackingPoint p = MakePoint(3, t, pc, f, kSize / 2.0 + 0.3);
  for (auto _ : st) {
    // The template was taken at 256.3 and the search is put back to 257.7 each time. Every
    // iteration thus starts 1.4 pixels off, instead of from where the last one ended.
    p.ConfirmedX = p.ConfirmedY = kSize / 2.0 + 1.7;
    CorrelationStep(f, p);
    benchmark::DoNotOptimize(p.SearchX);
  }
}

// Times both stages, CorrelationStep and then Search, on a drawn target. Type 0 gets the quadrant
// picture and any other type the light spot.
void Refined(benchmark::State& st, int type) {
  const int t = static_cast<int>(st.range(0)), pc = static_cast<int>(st.range(1));
  const cv::Mat f = Target(type == 0 ? 0 : 1, t);
  TTrackingPoint p = MakePoint(type, t, pc, f, kSize / 2.0);
  for (auto _ : st) {
    p.ConfirmedX = p.ConfirmedY = kSize / 2.0 + 1.4;
    CorrelationStep(f, p);
    Search(f, p);
    benchmark::DoNotOptimize(p.SearchX);
  }
}
void BM_QuadPointSearch(benchmark::State& st) { Refined(st, 0); }
void BM_SpotPointSearch(benchmark::State& st) { Refined(st, 1); }

void Anchor_MatchTemplate(benchmark::State& st) {
  const int t = static_cast<int>(st.range(0)), pc = static_cast<int>(st.range(1));
  // The same rounding as in MakePoint, so the anchor searches a window of the same size as the
  // point does.
  const int s = static_cast<int>(std::lround(t * pc / 100.0));
  cv::Mat grey;
  cv::cvtColor(Textured(), grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(grey, CV_32F);
  // Cloning gives the window and the template their own compact buffers instead of views into the
  // 512-pixel rows. The largest window, 192, spans 160 to 351 and fits in the frame.
  const cv::Mat window = grey(cv::Rect(kSize / 2 - s / 2, kSize / 2 - s / 2, s, s)).clone();
  const cv::Mat templ = grey(cv::Rect(kSize / 2 - t / 2, kSize / 2 - t / 2, t, t)).clone();
  cv::Mat out;
  for (auto _ : st) {
    cv::matchTemplate(window, templ, out, cv::TM_CCOEFF_NORMED);
    benchmark::DoNotOptimize(out.data);
  }
}

// Ten default points (quadrant, spots, correlation) searched in one frame.
void BM_FrameOfTenPoints(benchmark::State& st) {
  const cv::Mat& f = Textured();
  std::vector<TTrackingPoint> pts;
  for (int i = 0; i < 10; ++i) {
    TTrackingPoint p;
    // The types run 0, 1, 2, 3 and repeat, so types 0 and 1 occur three times and the others
    // twice.
    p.TargetType = static_cast<uint8_t>(i % 4);
    SetTrackingDefaults(p, TrackingDefaults());
    p.InitHistory(0, 0, 0, 500);
    // The points lie on the diagonal from 60 to 420, 40 pixels apart.
    p.ShownX = p.ShownY = p.SearchX = p.SearchY = p.ConfirmedX = p.ConfirmedY = 60.0 + 40 * i;
    CaptureTemplate(f, p);
    pts.push_back(std::move(p));
  }
  for (auto _ : st) {
    for (size_t i = 0; i < pts.size(); ++i) {
      TTrackingPoint& p = pts[i];
      // Puts each point half a pixel from where its template was taken, so all iterations start
      // alike.
      p.ConfirmedX = p.ConfirmedY = 60.5 + 40 * static_cast<double>(i);
      CorrelationStep(f, p);
      Search(f, p);
    }
    benchmark::DoNotOptimize(pts[0].SearchX);
  }
}

// Registers eight size and percentage pairs. Args({9, 180}) appears in the benchmark's name as
// "/9/180", which main relies on to find the matching anchor.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int t : {9, 18, 31, 64})
    for (int p : {180, 300}) b->Args({t, p});
}

}  // namespace

BENCHMARK(Anchor_MatchTemplate)->Apply(Sizes);
BENCHMARK(BM_PointSearch)->Apply(Sizes);
BENCHMARK(BM_QuadPointSearch)->Apply(Sizes);
BENCHMARK(BM_SpotPointSearch)->Apply(Sizes);
BENCHMARK(BM_FrameOfTenPoints)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  zenbench::InitializeInterleaved(&argc, argv);
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // Every size against the anchor of the same size.
  std::vector<std::string> names;
  // These lists must repeat the values in Sizes: a size added only there would be measured but get
  // no row in the table.
  for (int t : {9, 18, 31, 64})
    for (int p : {180, 300})
      for (const char* b : {"BM_PointSearch", "BM_QuadPointSearch", "BM_SpotPointSearch"})
        names.push_back(std::string(b) + "/" + std::to_string(t) + "/" + std::to_string(p));
  std::printf("\n%-28s %-30s %8s %8s\n", "measured", "anchor", "ratio", "limit");
  for (const std::string& n : names) {
    // Keeps the size suffix and swaps the name: "BM_PointSearch/18/300" is compared with
    // "Anchor_MatchTemplate/18/300".
    const std::string anchor = "Anchor_MatchTemplate" + n.substr(n.find('/'));
    const auto m = rep.times.find(n), a = rep.times.find(anchor);
    // A benchmark left out by a command-line filter has no time, so its row is skipped instead of
    // dereferencing end().
    if (m == rep.times.end() || a == rep.times.end()) continue;
    const double ratio = m->second / a->second;
    // SLOW is only printed; the exit status stays 0 whatever the ratios are.
    std::printf("%-28s %-30s %8.2f %8.2f %s\n", n.c_str(), anchor.c_str(), ratio, 1.2, ratio <= 1.2 ? "ok" : "SLOW");
  }
  benchmark::Shutdown();
  return 0;
}
