// Target searches over the tracking bitmap (CV_8UC3, BGR): the normalised
// cross-correlation of a point's grey template, the quadrant-target ring
// search, and the light/dark spot search by threshold, region labelling and
// centre of gravity. Positions are image pixels with the centre of pixel
// (i, j) at (i + 0.5, j + 0.5). Reads outside the bitmap give grey 0.
#pragma once

#include <opencv2/core.hpp>

namespace zen::tracking {

class TTrackingPoint;

// 0.299 R + 0.587 G + 0.114 B; 0 outside the bitmap.
double PixelLuma(const cv::Mat& bgr, int x, int y);
// The grey values (CV_64F) of a window; pixels outside the bitmap are 0.
cv::Mat GreyWindow(const cv::Mat& bgr, const cv::Rect& window);

struct CorrelationResult {
  double x = 0, y = 0;
  double correlation = 0;
  bool ok = false;             // false: the template box left the bitmap, or no offset to visit
  cv::Rect window;             // the search window
  cv::Mat map;                 // CV_64F, one value per visited offset (rows: i, columns: j)
  cv::Point peak{0, 0};        // first maximum in row order
};

// The correlation map of `templ` (CV_64F) over the grey window `s`, offsets
// 0 <= j < s.cols - templ.cols, 0 <= i < s.rows - templ.rows. Block means and
// variances come from exact sums, raised to 1 only where r is computed, so a
// flat black block correlates as 0. Empty when there is no offset.
cv::Mat CorrelationMap(const cv::Mat& s, const cv::Mat& templ);
// The same from plain loops, to check the fast path against.
cv::Mat CorrelationMapReference(const cv::Mat& s, const cv::Mat& templ);

// The correlation search of a point around (ConfirmedX, ConfirmedY).
CorrelationResult CorrelationSearch(const cv::Mat& bgr, const TTrackingPoint& p);

// Labels (CV_32S, window-sized; 0 = background) of the pixels of `values`
// (CV_64F, window-sized) within [lo, hi], by contour tracing.
cv::Mat LabelRegions(const cv::Mat& values, double lo, double hi);
// Span centroid of `label` in window coordinates; false when no pixel has it.
bool RegionCentroid(const cv::Mat& labels, int label, double& x, double& y);
// Centroid weighted by `weights` (CV_64F); mode 2 weighs 255 - value.
bool RegionWeightedCentroid(const cv::Mat& labels, const cv::Mat& weights, int label, int mode, double& x,
                            double& y);

bool LineIntersection(cv::Point2d r1, cv::Point2d r2, cv::Point2d f1, cv::Point2d f2, cv::Point2d& out);
bool RingSearch(const cv::Mat& bgr, double radius, double cx, double cy, double& x, double& y);
bool RingSearchWide(const cv::Mat& bgr, double radius, double cx, double cy, double& x, double& y);

// A square spiral from (x, y) to the first pixel with grey in [lo, hi]; fails
// once the spiral's side exceeds twice the larger image dimension.
bool FindSeedPixel(const cv::Mat& bgr, int x, int y, double lo, double hi, cv::Point& seed);
// The region of `seed` within `window`: its centroid (+0.5, image pixels) and size.
bool BlobAtSeed(const cv::Mat& bgr, const cv::Rect& window, cv::Point seed, double lo, double hi,
                bool weighted, double& x, double& y, int& count);
// The spot's grey range in `window` for the point's threshold settings.
void SpotRange(const cv::Mat& bgr, const TTrackingPoint& p, const cv::Rect& window, double& lo, double& hi);

// The point's searches: they move SearchX/SearchY and set Found.
void CorrelationStep(const cv::Mat& bgr, TTrackingPoint& p);
void QuadrantSearch(const cv::Mat& bgr, TTrackingPoint& p, bool wide);
void SpotSearch(const cv::Mat& bgr, TTrackingPoint& p, bool wide);
void Search(const cv::Mat& bgr, TTrackingPoint& p);
void SearchWide(const cv::Mat& bgr, TTrackingPoint& p);
// Captures the template at (ShownX, ShownY); false for a size outside 1..999.
bool CaptureTemplate(const cv::Mat& bgr, TTrackingPoint& p);

}  // namespace zen::tracking
