/*
 * Checks the point searches on images drawn in memory, where the true position is known before the
 * search runs. Noise frames exercise template matching: a template is captured at one place, the
 * start is moved, and the resulting map is compared with OpenCV and with a plain reference loop.
 * Drawn discs, sectors and Gaussian spots exercise the ring and spot searches, which must land
 * within a fraction of a pixel. The remaining tests cover the helpers underneath and the inputs
 * that must be refused. Coordinates put a pixel's centre at its index plus 0.5, except for region
 * centroids, which are plain indices.
 */
#include "zen/tracking/search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "zen/tracking/tracking_point.h"

namespace {

using namespace zen::tracking;

// The seed fixes the noise, so a failure repeats. The blur ties neighbouring pixels together,
// which gives the correlation peak a slope instead of a single spike. The upper bound of the fill
// is exclusive, so 256 yields bytes from 0 to 255.
cv::Mat textured(int seed, int w = 200, int h = 200) {
  cv::RNG rng(static_cast<uint64_t>(seed) + 1);
  cv::Mat m(h, w, CV_8UC3);
  rng.fill(m, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
  cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
  return m;
}

// Weights follow OpenCV's blue, green, red channel order. The sum stays in floating point, since
// rounding to bytes here would add differences to the comparison of the maps.
cv::Mat luma32(const cv::Mat& bgr) {
  cv::Mat f, g;
  bgr.convertTo(f, CV_32FC3);
  cv::transform(f, g, cv::Matx13f(0.114f, 0.587f, 0.299f));
  return g;
}

// A point whose template was captured at (x, y) of `frame`.
TTrackingPoint pointAt(const cv::Mat& frame, double x, double y, int t, int percent) {
  // The template is captured around the Shown position while the correlation search starts from
  // the Confirmed one, so a test can move the latter afterwards without changing the template. The
  // search size is rounded to whole pixels: 9 at 180 percent is 16.2, hence 16.
  TTrackingPoint p;
  p.TemplateWidth = p.TemplateHeight = t;
  p.SearchAreaPercent = percent;
  p.SearchWidth = p.SearchHeight = static_cast<int>(std::lround(t * percent / 100.0));
  p.ShownX = p.ConfirmedX = x;
  p.ShownY = p.ConfirmedY = y;
  // A non-fatal check is needed here, because the ASSERT macros return without a value and so
  // cannot be used in a function that returns a point.
  EXPECT_TRUE(CaptureTemplate(frame, p));
  return p;
}

TEST(CorrelationSearch, MapMatchesOpenCvAndTheReferenceLoop) {
  for (int seed = 0; seed < 20; ++seed) {
    const cv::Mat frame = textured(seed);
    const cv::Mat grey32 = luma32(frame);
    for (int t : {9, 18, 31, 64})
      for (int percent : {180, 300}) {
        // Search from a point moved off the template's place so that the peak is not at the origin.
        TTrackingPoint p = pointAt(frame, 100.3, 99.6, t, percent);
        // The start becomes about (102.0, 97.4). For a template of 9 and a window of 16 the window
        // top is trunc(97.4 - 8) = 89 and the template's top is 95, so the peak lies at vertical
        // offset 6, the last one visited.
        p.ConfirmedX += 1.7;
        p.ConfirmedY -= 2.2;
        const CorrelationResult r = CorrelationSearch(frame, p);
        ASSERT_TRUE(r.ok);
        const cv::Mat window = GreyWindow(frame, r.window);
        cv::Mat cv32;
        // The template rectangle repeats the capture rule by hand: the position is truncated to
        // (100, 99) and half the size, also truncated, is taken off.
        cv::matchTemplate(grey32(r.window), grey32(cv::Rect(100 - t / 2, 99 - t / 2, t, t)), cv32,
                          cv::TM_CCOEFF_NORMED);
        // The map leaves out the last offset that OpenCV visits: a window of 16 and a template of
        // 9 give 7 columns here and 8 there. The loop below therefore runs over the smaller map.
        ASSERT_EQ(r.map.cols, r.window.width - t);
        ASSERT_EQ(cv32.cols, r.window.width - t + 1);
        double worst = 0;
        for (int i = 0; i < r.map.rows; ++i)
          for (int j = 0; j < r.map.cols; ++j) worst = std::max(worst, std::abs(r.map.at<double>(i, j) - cv32.at<float>(i, j)));
        // OpenCV returns single precision, so this limit is far wider than the one for the double
        // precision reference below.
        EXPECT_LT(worst, 1e-4) << "seed " << seed << " T " << t << " P " << percent;
        // Templates of 31 and 64 pixels meet the reference loop for the first three seeds only,
        // which bounds the number of large comparisons; sizes 9 and 18 meet it on every seed.
        if (seed < 3 || t < 31) {
          const cv::Mat ref = CorrelationMapReference(window, p.Template);
          EXPECT_LT(cv::norm(ref, r.map, cv::NORM_INF), 1e-9) << "seed " << seed << " T " << t;
        }
        double mx = 0;
        cv::minMaxLoc(r.map, nullptr, &mx);
        // Exact equality is intended: the reported correlation is the map's own value at the peak,
        // not one interpolated between offsets.
        EXPECT_EQ(r.correlation, mx);
        EXPECT_EQ(r.map.at<double>(r.peak), mx);
        EXPECT_NEAR(r.correlation, 1.0, 1e-9) << "the template's own place is in the window";
      }
  }
}

TEST(CorrelationSearch, WindowSizesAndOffsets) {
  const cv::Mat frame = textured(1);
  struct Case {
    int t, percent, window, offsets;
  };
  // The sizes follow from rounding: 16.2 gives 16 and 7 offsets, 13.5 rounds up to 14 and leaves
  // 5, and 100 percent gives a window as large as the template, with no offset at all.
  for (const Case& c : {Case{9, 180, 16, 7}, Case{9, 150, 14, 5}, Case{9, 100, 9, 0}}) {
    TTrackingPoint p = pointAt(frame, 80.5, 70.5, c.t, c.percent);
    const CorrelationResult r = CorrelationSearch(frame, p);
    EXPECT_EQ(r.window.width, c.window) << c.percent;
    EXPECT_EQ(r.window.height, c.window) << c.percent;
    EXPECT_EQ(r.map.cols, c.offsets) << c.percent;
    EXPECT_EQ(r.map.rows, c.offsets) << c.percent;
    if (c.offsets == 0) {
      // Nothing to visit: the position stays and the correlation is 0.
      EXPECT_FALSE(r.ok);
      // The start must come back untouched, so the comparison is exact.
      EXPECT_EQ(r.x, 80.5);
      EXPECT_EQ(r.y, 70.5);
      EXPECT_EQ(r.correlation, 0);
    } else {
      // The peak is the template's own place; the weighted centroid of the
      // neighbours above the threshold moves it by hundredths only.
      EXPECT_EQ(r.peak, cv::Point(76 - r.window.x, 66 - r.window.y)) << c.percent;
      EXPECT_NEAR(r.x, 80.5, 0.05);
      EXPECT_NEAR(r.y, 70.5, 0.05);
    }
  }
}

// A template's prepared statistics and spectrum are kept between calls: a
// template changed in place, the same template over windows of other sizes,
// and several templates in turn must each still give their own map.
TEST(CorrelationSearch, KeptTemplatesFollowTheirValues) {
  const cv::Mat frame = textured(7);
  cv::Mat templ = GreyWindow(frame, cv::Rect(60, 60, 18, 18));
  // The address is remembered to prove that the later edit happens in the same buffer; a lookup by
  // address alone would then return results for the old values.
  const double* data = templ.ptr<double>(0);
  // An empty map ends the check before the norm is taken.
  const auto check = [](const cv::Mat& s, const cv::Mat& t) {
    const cv::Mat fast = CorrelationMap(s, t);
    ASSERT_FALSE(fast.empty());
    EXPECT_LT(cv::norm(fast, CorrelationMapReference(s, t), cv::NORM_INF), 1e-9) << s.size() << " " << t.size();
  };
  // Size 32 comes up twice with other sizes in between, so returning to an earlier window size is
  // covered as well.
  for (int side : {20, 32, 45, 60, 32}) check(GreyWindow(frame, cv::Rect(50, 50, side, side + 3)), templ);
  templ.at<double>(4, 5) += 40.0;  // same buffer, other values
  templ.at<double>(0, 0) = 0.0;
  ASSERT_EQ(templ.ptr<double>(0), data);
  for (int side : {32, 60}) check(GreyWindow(frame, cv::Rect(50, 50, side, side)), templ);
  // More templates than are kept, then the first again.
  for (int k = 0; k < 20; ++k)
    check(GreyWindow(frame, cv::Rect(40, 40, 40, 40)), GreyWindow(frame, cv::Rect(20 + k, 30, 12 + k % 3, 12)));
  check(GreyWindow(frame, cv::Rect(50, 50, 32, 32)), templ);
}

TEST(CorrelationSearch, FlatBlackAndBorders) {
  cv::Mat frame = textured(2, 100, 100);
  // Rows and columns 40 to 79 turn black, while the template around (20.5, 20.5) keeps its
  // texture.
  frame(cv::Rect(40, 40, 40, 40)).setTo(cv::Scalar::all(0));
  TTrackingPoint p = pointAt(frame, 20.5, 20.5, 9, 180);
  const cv::Mat black = GreyWindow(frame, cv::Rect(40, 40, 20, 20));
  // Each block under the template has zero variance, which would make the normalised correlation 0
  // / 0; the map has to hold 0 there.
  const cv::Mat map = CorrelationMap(black, p.Template);
  EXPECT_EQ(cv::countNonZero(map != 0), 0) << "a flat black block correlates as 0";
  // Exact sums: a black block does not spoil the statistics of later offsets.
  const cv::Mat mixed = GreyWindow(frame, cv::Rect(30, 30, 20, 20));
  // The black area starts 10 pixels into this window, so the 9 pixel block at offset (10, 10) is
  // wholly black while the other blocks still hold texture.
  EXPECT_LT(cv::norm(CorrelationMap(mixed, p.Template), CorrelationMapReference(mixed, p.Template), cv::NORM_INF), 1e-9);

  // The template box leaving the bitmap fails with the start position.
  p.ConfirmedX = 3.2;
  // The box would start at column 3 - 4 = -1.
  const CorrelationResult r = CorrelationSearch(frame, p);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.x, 3.2);
  EXPECT_EQ(r.correlation, 0);
  // A clipped window at the border still searches inside the bitmap.
  TTrackingPoint q = pointAt(frame, 5.5, 94.5, 9, 300);
  const CorrelationResult b = CorrelationSearch(frame, q);
  // A 27 pixel window around (5.5, 94.5) would start left of column 0 and end below row 100, so it
  // is cut on both sides.
  EXPECT_EQ(b.window.x, 0);
  EXPECT_LE(b.window.y + b.window.height, 100);
  EXPECT_NEAR(b.x, 5.5, 0.05);
  EXPECT_NEAR(b.y, 94.5, 0.05);
}

TEST(CorrelationSearch, PeakInTheFirstRowStaysWhole) {
  // The template's own place at offset (0, k): the peak keeps whole pixels.
  const cv::Mat frame = textured(3, 100, 100);
  TTrackingPoint p = pointAt(frame, 50.5, 50.5, 9, 180);
  p.ConfirmedY = 50.5 + 3.4;  // window top = trunc(53.9 - 8) = 45, template top 46: offset 1
  p.ConfirmedY = 50.5 + 4.0;  // window top 46: the peak is in the first row
  const CorrelationResult r = CorrelationSearch(frame, p);
  EXPECT_EQ(r.peak.y, 0);
  // Equality holds because no fraction is added in this direction: 46 + 4 + 0.5 = 50.5.
  EXPECT_EQ(r.y, 50.5);
}

// A quadrant target: a disc whose quarters are dark and light alternately.
cv::Mat quadrant(double cx, double cy, double radius, int w = 64, int h = 64) {
  cv::Mat m(h, w, CV_8UC3, cv::Scalar::all(128));
  constexpr int kS = 8;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each pixel averages 8 x 8 samples, so an edge that crosses a pixel leaves a grey level
      // proportional to the covered area. That is what lets a centre such as 30.3 be recovered.
      double acc = 0;
      for (int sy = 0; sy < kS; ++sy)
        for (int sx = 0; sx < kS; ++sx) {
          const double px = x + (sx + 0.5) / kS - cx, py = y + (sy + 0.5) / kS - cy;
          // Quarters in which both distances have the same sign are dark and the other two light.
          // Their mean, 125, is close to the surrounding 128.
          acc += px * px + py * py > radius * radius ? 128 : ((px >= 0) == (py >= 0) ? 30 : 220);
        }
      m.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<uchar>(std::lround(acc / (kS * kS))));
    }
  return m;
}

TEST(QuadrantSearch, FindsTheCrossAndRejectsLongMoves) {
  const cv::Mat frame = quadrant(30.3, 31.7, 9);
  double x = 0, y = 0;
  // The ring of radius 4.5 stays inside the disc of radius 9 although the start is 0.7 px off in
  // both directions.
  ASSERT_TRUE(RingSearch(frame, 4.5, 31.0, 31.0, x, y));
  EXPECT_NEAR(x, 30.3, 0.15);
  EXPECT_NEAR(y, 31.7, 0.15);
  // The wide search starts about 5.4 px from the centre and must still reach it.
  ASSERT_TRUE(RingSearchWide(frame, 5.4, 35.0, 29.0, x, y));
  EXPECT_NEAR(x, 30.3, 0.15);
  EXPECT_NEAR(y, 31.7, 0.15);
  // A plain field has no edges; a ring beyond the border is refused.
  EXPECT_FALSE(RingSearch(cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(90)), 4.5, 31, 31, x, y));
  // The ring's left edge would be at 3.0 - 4.5 = -1.5.
  EXPECT_FALSE(RingSearch(frame, 4.5, 3.0, 31.0, x, y));

  TTrackingPoint p;
  p.TemplateWidth = 9;
  p.CentringPercent = 100;
  p.InitHistory(0, 0, 0, 50);
  p.SearchX = 31.0;
  p.SearchY = 31.0;
  // The first search moves the point by about 0.99 px, from (31, 31) to (30.3, 31.7), which is
  // inside this limit.
  p.MaxCentreMove = 2;
  Search(frame, p);
  EXPECT_TRUE(p.Found);
  EXPECT_NEAR(p.SearchX, 30.3, 0.15);
  // A start 2.4 px away: the centre found lies 0.4 px beyond the limit.
  p.SearchX = 30.3 + 2.4;
  p.SearchY = 31.7;
  Search(frame, p);
  EXPECT_FALSE(p.Found);
  EXPECT_EQ(p.SearchX, 30.3 + 2.4) << "a rejected result keeps the start";
  EXPECT_EQ(p.History[0].X, 30.3 + 2.4) << "yet the record still receives it";
  // The rejected search left the start in place, so only the limit differs in the next call: 2.4
  // is over 2 but under 3.
  p.MaxCentreMove = 3;
  Search(frame, p);
  EXPECT_TRUE(p.Found) << "the same centre is taken within the limit";
}

TEST(QuadrantSearch, TooManyOrTooFewCrossingsAndParallelLines) {
  // Six sectors cross the mean six times; two halves only twice.
  const auto sectors = [](int n) {
    cv::Mat m(64, 64, CV_8UC3);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // The half pixel keeps both distances away from zero, so the angle stays strictly between
        // 0 and a full turn and the sector index between 0 and n - 1. An even n is needed for
        // light and dark to alternate all the way round.
        const double a = std::atan2(y + 0.5 - 32, x + 0.5 - 32) + M_PI;
        m.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<int>(a / (2 * M_PI) * n) % 2 ? 220 : 30);
      }
    return m;
  };
  double x = 0, y = 0;
  // Four crossings give two lines whose intersection is the centre; other counts are refused.
  EXPECT_TRUE(RingSearch(sectors(4), 6, 32, 32, x, y));
  EXPECT_FALSE(RingSearch(sectors(6), 6, 32, 32, x, y));
  EXPECT_FALSE(RingSearch(sectors(2), 6, 32, 32, x, y));
  cv::Point2d out;
  EXPECT_FALSE(LineIntersection({0, 0}, {1, 1}, {0, 1}, {1, 2}, out));
  // Two vertical lines have no slope to compare, yet must be recognised as parallel.
  EXPECT_FALSE(LineIntersection({3, 0}, {3, 1}, {5, 1}, {5, 2}, out));
  // The lines count as endless: (3, 3) lies beyond the points given for either of them.
  ASSERT_TRUE(LineIntersection({3, 0}, {3, 1}, {0, 0}, {1, 1}, out));
  EXPECT_EQ(out, cv::Point2d(3, 3));
}

cv::Mat spot(double cx, double cy, double sigma, double base, double amp, int w = 64, int h = 64) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      // A negative amplitude makes a dark spot on a light field. The values used here stay between
      // 20 and 230, so clamping does not flatten the peak.
      m.at<cv::Vec3b>(y, x) = cv::Vec3b::all(cv::saturate_cast<uchar>(base + amp * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma))));
    }
  return m;
}

TEST(SpotSearch, LightAndDarkSpotsBothCentroids) {
  struct Case {
    uint8_t type;
    int cog;
    double base, amp;
  };
  // Type 1 is paired with a light spot and type 2 with a dark one, each under both centroid
  // settings. The start is 0.83 and -0.91 px off the true centre.
  for (const Case& c : {Case{1, 0, 20, 200}, Case{1, 1, 20, 200}, Case{2, 0, 230, -200}, Case{2, 1, 230, -200}}) {
    const cv::Mat frame = spot(30.37, 28.81, 2.5, c.base, c.amp);
    TTrackingPoint p;
    p.TargetType = c.type;
    p.CentroidType = c.cog;
    p.TemplateWidth = p.TemplateHeight = 18;
    p.InitHistory(0, 0, 0, 50);
    p.SearchX = 31.2;
    p.SearchY = 27.9;
    SearchWide(frame, p);
    ASSERT_TRUE(p.Found) << int(c.type) << c.cog;
    EXPECT_NEAR(p.SearchX, 30.37, 0.35) << int(c.type) << c.cog;
    EXPECT_NEAR(p.SearchY, 28.81, 0.35) << int(c.type) << c.cog;
    EXPECT_EQ(p.History[0].X, p.SearchX);
  }
}

TEST(SpotSearch, SeedOutsideTheWindowFails) {
  const cv::Mat frame = spot(50, 50, 2, 20, 200);
  TTrackingPoint p;
  p.TargetType = 1;
  p.ThresholdType = 1;
  p.ThresholdMin = 150;
  p.ThresholdMax = 255;
  p.TemplateWidth = p.TemplateHeight = 9;
  p.SearchX = 20;
  p.SearchY = 20;
  cv::Point seed;
  // Finding the seed directly shows that the thresholds do match the spot. The search below
  // therefore fails because the seed, some 40 px away, is outside its 9 pixel window.
  ASSERT_TRUE(FindSeedPixel(frame, 20, 20, 150, 255, seed)) << "the seed exists";
  Search(frame, p);
  EXPECT_FALSE(p.Found);
  // No pixel in range: the spiral gives up.
  EXPECT_FALSE(FindSeedPixel(frame, 20, 20, 254.5, 254.6, seed));
}

TEST(LabelRegions, RegionsCentroidsAndIsolatedPixels) {
  const char* rows[] = {
      "..........",
      ".xx....x..",
      ".xxx......",
      "..x..xxx..",
      ".....x.x..",
      ".....xxx..",
  };
  cv::Mat v(6, 10, CV_64FC1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) v.at<double>(y, x) = rows[y][x] == 'x' ? 200 : 10;
  const cv::Mat l = LabelRegions(v, 100, 255);
  // Matrix access takes row then column, whereas the points further down are x then y. The three
  // samples come from the left shape, the lone pixel and the ring.
  const int a = l.at<int>(1, 1), b = l.at<int>(1, 7), c = l.at<int>(3, 5);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_GT(c, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(b, c);
  for (const cv::Point& q : {cv::Point(2, 1), cv::Point(1, 2), cv::Point(3, 2), cv::Point(2, 3)})
    EXPECT_EQ(l.at<int>(q), a) << q;
  for (const cv::Point& q : {cv::Point(7, 3), cv::Point(7, 4), cv::Point(5, 5), cv::Point(7, 5)})
    EXPECT_EQ(l.at<int>(q), c) << q;
  EXPECT_EQ(l.at<int>(4, 6), 0) << "the ring's hole stays background";
  double x = 0, y = 0;
  // Columns 5 to 7 average 6 and rows 3 to 5 average 4, in pixel indices without the half pixel
  // used for positions elsewhere.
  ASSERT_TRUE(RegionCentroid(l, c, x, y));
  EXPECT_DOUBLE_EQ(x, 6.0) << "holes inside a span count";
  EXPECT_DOUBLE_EQ(y, 4.0);
  // A label that no pixel carries has no centroid, so the call reports failure.
  EXPECT_FALSE(RegionCentroid(l, 99, x, y));
}

TEST(TemplateCapture, UncheckedSizesAreRefused) {
  const cv::Mat frame = textured(4, 50, 50);
  TTrackingPoint p;
  p.ShownX = 10.25;
  p.ShownY = 12.75;
  p.TemplateWidth = 5;
  p.TemplateHeight = 3;
  ASSERT_TRUE(CaptureTemplate(frame, p));
  EXPECT_EQ(p.Template.size(), cv::Size(5, 3));
  EXPECT_DOUBLE_EQ(p.TemplateFracX, 0.25);
  // The corner is 10 - 2 = 8 and 12 - 1 = 11, with position and half size both truncated; the
  // fraction 0.25 is kept separately.
  EXPECT_DOUBLE_EQ(p.Template.at<double>(0, 0), PixelLuma(frame, 8, 11));
  // The height stays at a valid 3, so the width alone causes each refusal.
  for (int bad : {0, -3, 1000, 1 << 30}) {
    p.TemplateWidth = bad;
    EXPECT_FALSE(CaptureTemplate(frame, p)) << bad;
  }
  EXPECT_EQ(PixelLuma(frame, -1, 3), 0);
  // Column 50 is the first one past a frame 50 wide; reading outside gives 0 instead of touching
  // memory.
  EXPECT_EQ(PixelLuma(frame, 50, 3), 0);
}

}  // namespace
