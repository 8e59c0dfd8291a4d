/*
 * Locates targets in a BGR bitmap to a fraction of a pixel, by a method that depends on
 * TargetType: edge crossings on a ring for quadrant targets, the centroid of a thresholded region
 * for spots, and normalised correlation with a stored grey template. Search and SearchWide start
 * from the point's SearchX and SearchY, refine them and store the outcome. For type 3 they accept
 * the position already there, which CorrelationStep supplies from the template made by
 * CaptureTemplate. Prepared templates and the transform buffer are kept per thread between calls.
 */
#include "zen/tracking/search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "zen/base/numerics.h"
#include "zen/tracking/tracking_point.h"
#include "rounding.h"

namespace zen::tracking {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Cuts towards zero, so -0.5 gives 0. Values of 2e9 and beyond are limited, because casting a
// double outside int's range is undefined; NaN fails the comparison and gives -2000000000.
int truncSaturating(double v) {
  if (!(std::abs(v) < 2e9)) return v > 0 ? 2000000000 : -2000000000;
  return static_cast<int>(v);
}
// The pixel loops read rows as double without further checks, so any other element type must be
// refused here.
bool validTemplate(const cv::Mat& t) {
  return !t.empty() && t.type() == CV_64FC1 && t.cols >= 1 && t.rows >= 1 && t.cols <= 999 && t.rows <= 999;
}

// The three weighted channel values of every byte. A table entry is the very
// product 0.299 * R (and so on), so the grey is the same sum of the same
// terms as computing it, at the cost of three loads.
struct LumaTables {
  double r[256]{}, g[256]{}, b[256]{};
  constexpr LumaTables() {
    for (int v = 0; v < 256; ++v) {
      r[v] = 0.299 * v;
      g[v] = 0.587 * v;
      b[v] = 0.114 * v;
    }
  }
};
constexpr LumaTables kLuma;

// The bytes lie in the order blue, green, red, hence index 2 for red.
inline double luma(const uint8_t* bgr) { return kLuma.r[bgr[2]] + kLuma.g[bgr[1]] + kLuma.b[bgr[0]]; }

// Bilinear grey at (x - 0.5, y - 0.5).
double sampleGrey(const cv::Mat& bgr, double x, double y) {
  // Pixel centres lie at half units: x = 10.75 becomes 10.25, which takes 0.75 of pixel 10 and
  // 0.25 of pixel 11.
  const double fx = x - 0.5, fy = y - 0.5;
  const int px = truncSaturating(fx), py = truncSaturating(fy);
  const double wx = fx - px, wy = fy - py;
  if (px >= 0 && py >= 0 && px + 1 < bgr.cols && py + 1 < bgr.rows) {
    // All four inside: straight from the two rows.
    const cv::Vec3b* r0 = bgr.ptr<cv::Vec3b>(py) + px;
    const cv::Vec3b* r1 = bgr.ptr<cv::Vec3b>(py + 1) + px;
    const auto l = [](const cv::Vec3b& c) { return luma(c.val); };
    return (1 - wy) * ((1 - wx) * l(r0[0]) + wx * l(r0[1])) + wy * ((1 - wx) * l(r1[0]) + wx * l(r1[1]));
  }
  // At the border PixelLuma supplies 0 for each neighbour outside the bitmap, so the value fades
  // to black there.
  return (1 - wy) * ((1 - wx) * PixelLuma(bgr, px, py) + wx * PixelLuma(bgr, px + 1, py)) +
         wy * ((1 - wx) * PixelLuma(bgr, px, py + 1) + wx * PixelLuma(bgr, px + 1, py + 1));
}

}  // namespace

double PixelLuma(const cv::Mat& bgr, int x, int y) {
  if (x < 0 || y < 0 || x >= bgr.cols || y >= bgr.rows) return 0.0;
  return luma(bgr.ptr<uint8_t>(y) + 3 * x);
}

// The result has the size of the window even where it leaves the bitmap, so window coordinates
// stay valid for callers. A window wholly outside gives all zeros, and a negative width or height
// an empty matrix.
cv::Mat GreyWindow(const cv::Mat& bgr, const cv::Rect& w) {
  const cv::Rect inside = w & cv::Rect(0, 0, bgr.cols, bgr.rows);
  cv::Mat out(std::max(0, w.height), std::max(0, w.width), CV_64FC1);
  if (inside != w) out = cv::Scalar(0);  // only a window over the border has pixels left at 0
  for (int y = inside.y; y < inside.y + inside.height; ++y) {
    const uint8_t* src = bgr.ptr<uint8_t>(y) + 3 * inside.x;
    // Shifts the target by the part of the window cut off on the left: a window at x = -3 starts
    // writing in column 3.
    double* dst = out.ptr<double>(y - w.y) + (inside.x - w.x);
    for (int x = 0; x < inside.width; ++x, src += 3) dst[x] = luma(src);
  }
  return out;
}

namespace {

// r from the product sum with (T - mT), the template's n x vT and the block's exact sums.
inline double correlationOf(double cross, double nvT, double sum, double sumSq, double n) {
  const double mS = sum / n;
  // The floor keeps nearly flat blocks from dividing by almost nothing. The
  // product sum does not depend on the block mean: the template's deviations
  // sum to zero.
  const double vS = std::max(1.0, sumSq / n - mS * mS);
  // nvT already holds one factor n, so this is n times the product of both standard deviations,
  // matching `cross`, which is a sum and not a mean.
  const double denom = std::sqrt(nvT * n * vS);
  // A flat template has no deviations and would give 0 / 0; it counts as uncorrelated instead.
  return denom == 0 ? 0.0 : cross / denom;
}

struct TemplateStats {
  cv::Mat dev;  // T - mT
  double n = 0, nvT = 0;
};

// The deviations are stored once so that each offset needs just one product sum; the block mean
// drops out of it.
TemplateStats templateStats(const cv::Mat& t) {
  TemplateStats st;
  st.n = static_cast<double>(t.total());
  const double mT = cv::sum(t)[0] / st.n;
  st.dev = t - mT;
  double ss = 0;
  for (int y = 0; y < t.rows; ++y) {
    const double* d = st.dev.ptr<double>(y);
    for (int x = 0; x < t.cols; ++x) ss += d[x] * d[x];
  }
  st.nvT = ss;  // n x vT
  return st;
}

}  // namespace

namespace {

// What the correlation needs of a template alone: its deviations, their sum
// of squares and, for the transform path, their spectrum at the transform
// size of the window. A point keeps its template from frame to frame until
// it is captured again, so these are kept per thread for the last few
// templates and found again by comparing the template's values.
struct PreparedTemplate {
  cv::Mat values;  // the template they were made from
  TemplateStats st;
  // The size `spectrum` was made for; 0 x 0 means there is none yet.
  cv::Size dftSize{0, 0};
  cv::Mat spectrum;
};

// Compares row by row because a matrix may have padding between rows. An unused cache entry is
// empty and so differs in size from any valid template.
bool sameValues(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  const size_t rowBytes = static_cast<size_t>(a.cols) * a.elemSize();
  for (int y = 0; y < a.rows; ++y)
    if (std::memcmp(a.ptr(y), b.ptr(y), rowBytes) != 0) return false;
  return true;
}

// Templates and spectra above these sizes are prepared afresh each time, so
// that the kept ones stay a few MB at most.
constexpr size_t kCachedTemplates = 12;
constexpr double kMaxCachedTemplate = 128.0 * 128.0, kMaxCachedSpectrum = 256.0 * 256.0;

// Returns a cache entry or `scratch`. An entry is overwritten once twelve further templates have
// been prepared on the thread, so the reference is meant for use within one call.
PreparedTemplate& prepareTemplate(const cv::Mat& t, PreparedTemplate& scratch) {
  thread_local std::array<PreparedTemplate, kCachedTemplates> cache;
  thread_local size_t next = 0;
  if (static_cast<double>(t.total()) > kMaxCachedTemplate) {
    scratch.st = templateStats(t);
    return scratch;
  }
  for (PreparedTemplate& e : cache)
    if (sameValues(e.values, t)) return e;
  // No match: the oldest entry is replaced, in rotation.
  PreparedTemplate& e = cache[next];
  next = (next + 1) % cache.size();
  // A deep copy, since a shared header would change along with the caller's matrix and then match
  // wrongly.
  t.copyTo(e.values);
  e.st = templateStats(t);
  // The old spectrum belongs to the replaced template; without this reset templateSpectrum would
  // return it for the same size.
  e.dftSize = {0, 0};
  e.spectrum.release();
  return e;
}

// The spectrum of the deviations, zero-padded to `size`.
const cv::Mat& templateSpectrum(PreparedTemplate& pt, cv::Size size, cv::Mat& scratch) {
  const bool keep = static_cast<double>(size.area()) <= kMaxCachedSpectrum;
  if (keep && pt.dftSize == size && !pt.spectrum.empty()) return pt.spectrum;
  cv::Mat& b = keep ? pt.spectrum : scratch;
  b = cv::Mat::zeros(size, CV_64FC1);
  pt.st.dev.copyTo(b(cv::Rect(0, 0, pt.st.dev.cols, pt.st.dev.rows)));
  // The last argument tells the transform that just the first rows hold data, which lets it skip
  // the zero rows.
  cv::dft(b, b, 0, pt.st.dev.rows);
  if (keep) pt.dftSize = size;
  return b;
}

}  // namespace

// Gives r for each offset of the template in `s`, which must be CV_64FC1. The number of offsets is
// the plain difference of the sizes: a window of 16 and a template of 9 give 7, offsets 0 to 6.
// The numerator comes from direct sums or a transform, the block's mean and variance from running
// sums, and the last loop joins them. Without an offset to visit, or with an invalid template, the
// map is empty.
cv::Mat CorrelationMap(const cv::Mat& s, const cv::Mat& t) {
  const int cols = s.cols - t.cols, rows = s.rows - t.rows;
  if (cols <= 0 || rows <= 0 || !validTemplate(t)) return {};
  PreparedTemplate uncached;
  PreparedTemplate& pt = prepareTemplate(t, uncached);
  const TemplateStats& st = pt.st;
  // Product sums with the deviations, at the visited offsets only while that
  // is cheap; a correlation filter (transform-based) for large windows.
  cv::Mat cross;
  // The estimate is the number of products: a 9 x 9 template at 7 x 7 offsets needs 3969 and is
  // summed directly, while 40 x 40 at 32 x 32 offsets needs about 1.6 million and goes through the
  // transform.
  if (static_cast<double>(rows) * cols * static_cast<double>(t.total()) <= 3.0e4) {
    cross.create(rows, cols, CV_64FC1);
    const int tw = t.cols, th = t.rows;
    for (int i = 0; i < rows; ++i) {
      double* out = cross.ptr<double>(i);
      for (int j = 0; j < cols; ++j) {
        // Four partial sums let the compiler keep several products in flight.
        double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (int v = 0; v < th; ++v) {
          const double* sr = s.ptr<double>(i + v) + j;
          const double* dr = st.dev.ptr<double>(v);
          int u = 0;
          for (; u + 4 <= tw; u += 4) {
            a0 += dr[u] * sr[u];
            a1 += dr[u + 1] * sr[u + 1];
            a2 += dr[u + 2] * sr[u + 2];
            a3 += dr[u + 3] * sr[u + 3];
          }
          // The columns left over when the width is no multiple of four.
          for (; u < tw; ++u) a0 += dr[u] * sr[u];
        }
        out[j] = (a0 + a1) + (a2 + a3);
      }
    }
  } else {
    // Through the transform, on a size that holds the window: the visited
    // offsets never reach the wrapped part.
    const cv::Size size(cv::getOptimalDFTSize(s.cols), cv::getOptimalDFTSize(s.rows));
    // The window's transform; its buffer is reused from call to call unless large.
    thread_local cv::Mat kept;
    cv::Mat local;
    cv::Mat& a = static_cast<double>(size.area()) <= kMaxCachedSpectrum ? kept : local;
    a.create(size, CV_64FC1);
    // The reused buffer still holds the previous call's output, so the padding right of and below
    // the window has to be cleared each time.
    if (size.width > s.cols) a(cv::Rect(s.cols, 0, size.width - s.cols, s.rows)) = cv::Scalar(0);
    if (size.height > s.rows) a(cv::Rect(0, s.rows, size.width, size.height - s.rows)) = cv::Scalar(0);
    s.copyTo(a(cv::Rect(0, 0, s.cols, s.rows)));
    cv::Mat bScratch;
    const cv::Mat& b = templateSpectrum(pt, size, bScratch);
    cv::dft(a, a, 0, s.rows);
    // The final `true` conjugates the template's spectrum, which makes this a correlation; without
    // it the product would be a convolution, with the template mirrored.
    cv::mulSpectrums(a, b, a, 0, true);
    // For an inverse transform the last argument is the number of output rows wanted; rows beyond
    // it must not be read. DFT_SCALE divides by the element count, so `cross` has the scale of the
    // direct sums.
    cv::dft(a, a, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT, rows);
    // A view into the buffer, not a copy. It is valid until the next transform on this thread, and
    // it is last read when the map is filled below.
    cross = a(cv::Rect(0, 0, cols, rows));
  }
  // Block sums from running sums (row prefix added to the row above, as
  // cv::integral adds them), without its set-up cost on small windows.
  cv::Mat sum(s.rows + 1, s.cols + 1, CV_64FC1), sqsum(s.rows + 1, s.cols + 1, CV_64FC1);
  std::fill_n(sum.ptr<double>(0), s.cols + 1, 0.0);
  std::fill_n(sqsum.ptr<double>(0), s.cols + 1, 0.0);
  int y = 0;
  // Two rows at a time: their running sums are independent chains, so the
  // additions of one overlap those of the other.
  for (; y + 2 <= s.rows; y += 2) {
    const double *src0 = s.ptr<double>(y), *src1 = s.ptr<double>(y + 1);
    const double *up = sum.ptr<double>(y), *upq = sqsum.ptr<double>(y);
    double *out0 = sum.ptr<double>(y + 1), *outq0 = sqsum.ptr<double>(y + 1);
    double *out1 = sum.ptr<double>(y + 2), *outq1 = sqsum.ptr<double>(y + 2);
    double rs0 = 0, rq0 = 0, rs1 = 0, rq1 = 0;
    out0[0] = outq0[0] = out1[0] = outq1[0] = 0;
    for (int x = 0; x < s.cols; ++x) {
      const double v0 = src0[x], v1 = src1[x];
      rs0 += v0;
      rq0 += v0 * v0;
      rs1 += v1;
      rq1 += v1 * v1;
      const double a = up[x + 1] + rs0, aq = upq[x + 1] + rq0;
      out0[x + 1] = a;
      outq0[x + 1] = aq;
      // `a` is already the running sum down to the first row of the pair, so adding the second
      // row's prefix completes the next one.
      out1[x + 1] = a + rs1;
      outq1[x + 1] = aq + rq1;
    }
  }
  // The last row of a window with an odd height.
  for (; y < s.rows; ++y) {
    const double* src = s.ptr<double>(y);
    const double *up = sum.ptr<double>(y), *upq = sqsum.ptr<double>(y);
    double *out = sum.ptr<double>(y + 1), *outq = sqsum.ptr<double>(y + 1);
    double rs = 0, rq = 0;
    out[0] = outq[0] = 0;
    for (int x = 0; x < s.cols; ++x) {
      const double v = src[x];
      rs += v;
      rq += v * v;
      out[x + 1] = up[x + 1] + rs;
      outq[x + 1] = upq[x + 1] + rq;
    }
  }
  cv::Mat map(rows, cols, CV_64FC1);
  const int tw = t.cols, th = t.rows;
  for (int i = 0; i < rows; ++i) {
    const double *s0 = sum.ptr<double>(i), *s1 = sum.ptr<double>(i + th);
    const double *q0 = sqsum.ptr<double>(i), *q1 = sqsum.ptr<double>(i + th);
    const double* c = cross.ptr<double>(i);
    double* out = map.ptr<double>(i);
    int j = 0;
#ifdef __SSE2__
    // Two offsets per step with the same operations in the same order as
    // correlationOf, so the values are the same to the last bit (square
    // root and division are exactly rounded either way).
    const __m128d vn = _mm_set1_pd(st.n), vnvT = _mm_set1_pd(st.nvT), one = _mm_set1_pd(1.0),
                  zero = _mm_setzero_pd();
    for (; j + 2 <= cols; j += 2) {
      // Sum of the block from four corners: bottom right less bottom left less top right plus top
      // left, which was subtracted twice.
      const __m128d bs = _mm_add_pd(
          _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(s1 + j + tw), _mm_loadu_pd(s1 + j)), _mm_loadu_pd(s0 + j + tw)),
          _mm_loadu_pd(s0 + j));
      const __m128d bq = _mm_add_pd(
          _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(q1 + j + tw), _mm_loadu_pd(q1 + j)), _mm_loadu_pd(q0 + j + tw)),
          _mm_loadu_pd(q0 + j));
      const __m128d mS = _mm_div_pd(bs, vn);
      // max(v, 1) gives 1 for v <= 1, as std::max(1.0, v) does.
      const __m128d vS = _mm_max_pd(_mm_sub_pd(_mm_div_pd(bq, vn), _mm_mul_pd(mS, mS)), one);
      const __m128d denom = _mm_sqrt_pd(_mm_mul_pd(_mm_mul_pd(vnvT, vn), vS));
      const __m128d r = _mm_div_pd(_mm_loadu_pd(c + j), denom);
      // Clears the lanes whose denominator is 0, where the division gave NaN, to match the 0 that
      // correlationOf returns.
      _mm_storeu_pd(out + j, _mm_andnot_pd(_mm_cmpeq_pd(denom, zero), r));
    }
#endif
    // Takes the last offset of an odd count, or the whole row without SSE2.
    for (; j < cols; ++j) {
      const double bs = s1[j + tw] - s1[j] - s0[j + tw] + s0[j];
      const double bq = q1[j + tw] - q1[j] - q0[j + tw] + q0[j];
      out[j] = correlationOf(c[j], st.nvT, bs, bq, st.n);
    }
  }
  return map;
}

// Computes the same map directly from its definition, one block at a time. It shares
// templateStats, correlationOf, the offset range and the empty result with CorrelationMap, so a
// change to any of these rules must keep the two in step; their values can differ by rounding in
// the sums.
cv::Mat CorrelationMapReference(const cv::Mat& s, const cv::Mat& t) {
  const int cols = s.cols - t.cols, rows = s.rows - t.rows;
  if (cols <= 0 || rows <= 0 || !validTemplate(t)) return {};
  const TemplateStats st = templateStats(t);
  cv::Mat map(rows, cols, CV_64FC1);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      double sum = 0, sq = 0, cross = 0;
      for (int v = 0; v < t.rows; ++v)
        for (int u = 0; u < t.cols; ++u) {
          const double g = s.at<double>(i + v, j + u);
          sum += g;
          sq += g * g;
          cross += st.dev.at<double>(v, u) * g;
        }
      map.at<double>(i, j) = correlationOf(cross, st.nvT, sum, sq, st.n);
    }
  return map;
}

// Looks for the template around the confirmed position. The result starts out as that position and
// keeps it on each early return. `ok` means that a map could be searched, not that the correlation
// reached the threshold; the caller has to compare that itself.
CorrelationResult CorrelationSearch(const cv::Mat& bgr, const TTrackingPoint& p) {
  CorrelationResult r;
  const double cx = p.ConfirmedX, cy = p.ConfirmedY;
  r.x = cx;
  r.y = cy;
  const cv::Mat& T = p.Template;
  if (!validTemplate(T)) return r;
  const int TW = T.cols, TH = T.rows;
  // The template placed at the starting position must lie inside the bitmap, or nothing is
  // searched.
  if (roundInt(cx - TW / 2.0) < 0 || roundInt(cx + TW / 2.0) > bgr.cols || roundInt(cy - TH / 2.0) < 0 ||
      roundInt(cy + TH / 2.0) > bgr.rows)
    return r;
  // Cuts the search span at the bitmap's border instead of shifting it. With a size of 16, c = 5
  // gives start 0 and length 13; c = 95 in an extent of 100 gives start 87 and again length 13.
  const auto axis = [](double c, int size, int extent, int& lo, int& len) {
    if (truncSaturating(c - size / 2.0) < 0) {
      lo = 0;
      len = truncSaturating(c + size / 2.0);
    } else if (c + size / 2.0 > extent) {
      lo = truncSaturating(c - size / 2.0);
      len = truncSaturating(size / 2.0 + extent - c);
    } else {
      lo = truncSaturating(c - size / 2.0);
      len = size;
    }
  };
  axis(cx, std::clamp(p.SearchWidth, 0, 9999), bgr.cols, r.window.x, r.window.width);
  axis(cy, std::clamp(p.SearchHeight, 0, 9999), bgr.rows, r.window.y, r.window.height);
  r.map = CorrelationMap(GreyWindow(bgr, r.window), T);
  if (r.map.empty()) return r;  // no offset to visit: no better place than the start
  // Below any correlation, so the first offset is always taken. The strict comparison then keeps
  // the first of several equal maxima in row order.
  double best = -999;
  for (int i = 0; i < r.map.rows; ++i) {
    const double* m = r.map.ptr<double>(i);
    for (int j = 0; j < r.map.cols; ++j)
      if (m[j] > best) {
        best = m[j];
        r.peak = {j, i};
      }
  }
  double px = r.peak.x, py = r.peak.y;
  // A peak in the first row or column, or one under the threshold, keeps its whole-pixel offset;
  // otherwise the peak's region is averaged for a fractional one.
  if (r.peak.x > 0 && r.peak.y > 0 && best >= p.CorrThreshold) {
    // Correlation does not exceed 1 apart from rounding, so 1.1 leaves the range open at the top.
    const cv::Mat labels = LabelRegions(r.map, p.CorrThreshold, 1.1);
    const int label = labels.at<int>(r.peak);
    double wx = 0, wy = 0;
    if (label > 0 && RegionWeightedCentroid(labels, r.map, label, 1, wx, wy)) {
      px = wx;
      py = wy;
    }
  }
  // Turns the offset of the template's left edge into the tracked position, undoing
  // CaptureTemplate, which puts TW / 2 whole pixels left of the centre. With window.x = 92, px =
  // 4, TW = 9 and a fraction of 0.25 this is 92 + 4 + 4.5 + 0.25 - 0.5 = 100.25.
  r.x = r.window.x + px + TW / 2.0 + p.TemplateFracX - 0.5 * (TW % 2);
  r.y = r.window.y + py + TH / 2.0 + p.TemplateFracY - 0.5 * (TH % 2);
  r.correlation = best;
  r.ok = true;
  return r;
}

// ---- Region labelling --------------------------------------------------------

cv::Mat LabelRegions(const cv::Mat& values, double lo, double hi) {
  const int w = values.cols, h = values.rows;
  cv::Mat labels(h, w, CV_32SC1, cv::Scalar(0));
  if (w == 0 || h == 0) return labels;
  // In-range flags with a border of zeros, tested once per pixel; the trace
  // visits pixels many times and steps off the window.
  const int mw = w + 2;
  std::vector<uint8_t> mask(static_cast<size_t>(mw) * static_cast<size_t>(h + 2), 0);
  for (int y = 0; y < h; ++y) {
    const double* v = values.ptr<double>(y);
    uint8_t* m = mask.data() + static_cast<size_t>(y + 1) * static_cast<size_t>(mw) + 1;
    for (int x = 0; x < w; ++x) m[x] = lo <= v[x] && v[x] <= hi;
  }
  const auto fg = [&](int x, int y) {
    if (x < -1 || y < -1 || x > w || y > h) return false;
    return mask[static_cast<size_t>(y + 1) * static_cast<size_t>(mw) + static_cast<size_t>(x + 1)] != 0;
  };
  const auto lab = [&](int x, int y) -> int& { return labels.at<int>(y, x); };
  static const std::array<cv::Point, 4> kStep = {cv::Point(0, 1), cv::Point(1, 0), cv::Point(0, -1),
                                                    cv::Point(-1, 0)};  // down, right, up, left
  enum { kDown = 0, kRight = 1, kUp = 2, kLeft = 3 };
  // After a step the trace turns to its right-hand side, and after a blocked try to its left, so
  // it keeps the background on its right and follows the border.
  static constexpr std::array<int, 4> kAfterMove = {kLeft, kDown, kRight, kUp};
  static constexpr std::array<int, 4> kAfterFail = {kRight, kUp, kLeft, kDown};
  // Limits the steps so that the trace ends for every shape.
  const long long bound = 4LL * w * h + 4;
  const auto trace = [&](int sx, int sy, int dir, int label) {
    lab(sx, sy) = label;
    int x = sx, y = sy, fails = 0;
    for (long long step = 0; step < bound; ++step) {
      const int nx = x + kStep[static_cast<size_t>(dir)].x, ny = y + kStep[static_cast<size_t>(dir)].y;
      if (fg(nx, ny)) {
        x = nx;
        y = ny;
        lab(x, y) = label;
        dir = kAfterMove[static_cast<size_t>(dir)];
        fails = 0;
        // Being back at the start is not enough when the right neighbour is in range but
        // unlabelled. With one arm going down and one going right, the trace returns from the
        // lower arm first and must go on into the other.
        if (x == sx && y == sy && !(fg(sx + 1, sy) && lab(sx + 1, sy) == 0)) return;
      } else {
        dir = kAfterFail[static_cast<size_t>(dir)];
        // The fifth failure in a row means all four directions are blocked: a single pixel.
        if (++fails > 4) return;
      }
    }
  };
  int next = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!fg(x, y)) continue;
      // An unlabelled pixel with background on its left begins a new region. Facing down puts that
      // background on the right-hand side, as the trace needs.
      if (lab(x, y) == 0 && !fg(x - 1, y)) {
        trace(x, y, kDown, ++next);
      } else if (!fg(x + 1, y)) {
        // The right end of a run may border a hole, which the outer trace does not visit. Its
        // label comes from the nearest labelled pixel to the left in the same run, whose left end
        // was labelled before the scan got here.
        int label = lab(x, y);
        for (int k = x - 1; label == 0 && k >= 0; --k) label = lab(k, y);
        if (label > 0) trace(x, y, kUp, label);
      }
    }
  // Carries labels rightwards into the inside of each region. The first and last rows need no
  // filling because their pixels lie on a border and were traced.
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x < w; ++x)
      if (fg(x, y) && lab(x - 1, y) > 0) lab(x, y) = lab(x - 1, y);
  return labels;
}

// Each row counts as one solid span from its first to its last labelled pixel, so holes and gaps
// in the row are included. Columns 2 to 5 add (2 + 5) * 4 / 2 = 14, the sum of 2, 3, 4 and 5.
// Without the label the result is false and x and y stay unchanged.
bool RegionCentroid(const cv::Mat& labels, int label, double& x, double& y) {
  double sx = 0, sy = 0, total = 0;
  for (int r = 0; r < labels.rows; ++r) {
    const int* l = labels.ptr<int>(r);
    int a = -1, b = -1;
    for (int c = 0; c < labels.cols; ++c)
      if (l[c] == label) {
        if (a < 0) a = c;
        b = c;
      }
    if (a < 0) continue;
    const double len = b - a + 1;
    sx += (a + b) * len / 2.0;
    sy += len * r;
    total += len;
  }
  if (total == 0) return false;
  x = sx / total;
  y = sy / total;
  return true;
}

// Unlike RegionCentroid this counts labelled pixels alone, so holes have no weight. Mode 2 inverts
// the grey for dark regions: a value of 10 weighs 245. A total weight of 0 gives false and leaves
// x and y unchanged.
bool RegionWeightedCentroid(const cv::Mat& labels, const cv::Mat& weights, int label, int mode, double& x,
                            double& y) {
  double sx = 0, sy = 0, sw = 0;
  for (int r = 0; r < labels.rows; ++r) {
    const int* l = labels.ptr<int>(r);
    const double* v = weights.ptr<double>(r);
    for (int c = 0; c < labels.cols; ++c)
      if (l[c] == label) {
        const double wgt = mode == 2 ? 255.0 - v[c] : v[c];
        sx += wgt * c;
        sy += wgt * r;
        sw += wgt;
      }
  }
  if (sw == 0) return false;
  x = sx / sw;
  y = sy / sw;
  return true;
}

// ---- Quadrant targets --------------------------------------------------------

bool LineIntersection(cv::Point2d r1, cv::Point2d r2, cv::Point2d f1, cv::Point2d f2, cv::Point2d& out) {
  const double rdx = r2.x - r1.x, fdx = f2.x - f1.x;
  // A vertical line has no slope, so its x is used directly on the other line.
  if (std::abs(rdx) < 1e-7) {
    if (std::abs(fdx) < 1e-7) return false;  // both vertical: parallel
    const double fs = (f2.y - f1.y) / fdx;
    out = {r1.x, f1.y + fs * (r1.x - f1.x)};
    return true;
  }
  const double rs = (r2.y - r1.y) / rdx;
  if (std::abs(fdx) < 1e-7) {
    out = {f1.x, r1.y + rs * (f1.x - r1.x)};
    return true;
  }
  const double fs = (f2.y - f1.y) / fdx;
  if (rs == fs) return false;
  const double ri = r1.y - rs * r1.x, fi = f1.y - fs * f1.x;
  // Equates both lines as y = intercept + slope * x. For (0,0)-(2,2) and (0,2)-(2,0) that is (2 -
  // 0) / (1 + 1) = 1, and y follows as 1.
  out.x = (fi - ri) / (rs - fs);
  out.y = ri + rs * out.x;
  return std::isfinite(out.x) && std::isfinite(out.y);
}

// Reads the grey along a circle and finds where it crosses the mean. Around a quadrant target the
// edges alternate between rising and falling, and opposite edges are of the same kind, so the line
// through the two rising ones and the line through the two falling ones meet in the target's
// centre, even if the circle is off centre. Any other number of edges gives false.
bool RingSearch(const cv::Mat& bgr, double R, double cx, double cy, double& x, double& y) {
  if (!std::isfinite(R) || !std::isfinite(cx) || !std::isfinite(cy) || R < 0 || R > 1e6) return false;
  const double c = std::ceil(R);
  // The whole circle, with its radius rounded up, has to fit the bitmap; otherwise black from
  // outside would make false edges.
  if (!(cx - 0.5 - c >= 0 && cy - 0.5 - c >= 0 && cx - 0.5 + c <= bgr.cols && cy - 0.5 + c <= bgr.rows))
    return false;
  std::array<double, 270> s{};
  // Samples are 2 degrees apart, from -90 to 448. Samples 45 to 224 are one full turn from 0 to
  // 358; the extra 45 at each end let the look-ahead and look-behind run without wrapping.
  const auto angle = [](double k) { return 2.0 * k - 90.0; };
  // Angle 0 points down the image and 90 to the right, since x uses the sine.
  const auto at = [&](double deg) {
    const double a = deg * kPi / 180.0;
    return cv::Point2d(cx + R * std::sin(a), cy + R * std::cos(a));
  };
  // The sample directions are the same for every search.
  struct Dirs {
    std::array<double, 270> sin{}, cos{};
    Dirs() {
      for (int k = 0; k < 270; ++k) {
        const double a = (2.0 * k - 90.0) * kPi / 180.0;
        sin[static_cast<size_t>(k)] = std::sin(a);
        cos[static_cast<size_t>(k)] = std::cos(a);
      }
    }
  };
  static const Dirs dirs;
  for (size_t k = 0; k < 270; ++k) s[k] = sampleGrey(bgr, cx + R * dirs.sin[k], cy + R * dirs.cos[k]);
  double M = 0;
  for (int k = 45; k <= 224; ++k) M += s[static_cast<size_t>(k)];
  M /= 180.0;
  std::vector<cv::Point2d> rising, falling;
  for (int k = 45; k <= 224; ++k) {
    const double sk = s[static_cast<size_t>(k)], sp = s[static_cast<size_t>(k - 1)];
    // Samples 40 degrees beyond either side of the step must also be on the proper side of the
    // mean, which rejects narrow streaks and noise.
    const double ahead = s[static_cast<size_t>(k + 20)], behind = s[static_cast<size_t>(k - 21)];
    const bool rise = sk > sp && sk >= M && sp < M && ahead > M && behind <= M;
    const bool fall = sk <= sp && sk < M && sp >= M && ahead <= M && behind > M;
    if (!rise && !fall) continue;
    // Interpolates where the grey equals the mean. With 80, then 120 and a mean of 90, the edge is
    // 0.5 degrees after the earlier sample. The two differ whenever `rise` or `fall` holds, so the
    // divisor is not 0.
    const double edge = angle(k - 1) + 2.0 * (M - sp) / (sk - sp);
    (rise ? rising : falling).push_back(at(edge));
  }
  if (rising.size() != 2 || falling.size() != 2) return false;
  cv::Point2d out;
  if (!LineIntersection(rising[0], rising[1], falling[0], falling[1], out)) return false;
  x = out.x;
  y = out.y;
  return true;
}

// Tries the given centre, then ten centres at distance R, then fifteen at 2R, and takes the first
// success. A hit counts only if a second search from the found centre succeeds too, and that
// second result is returned.
bool RingSearchWide(const cv::Mat& bgr, double R, double cx, double cy, double& x, double& y) {
  const std::array<std::pair<double, double>, 3> passes = {{{0.0, 45.0}, {R, 36.0}, {2 * R, 24.0}}};
  for (const auto& [D, step] : passes)
    for (double d = 0; d < 360; d += step) {
      const double a = d * kPi / 180.0;
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      if (RingSearch(bgr, R, cx + D * std::cos(a), cy + D * std::sin(a), x1, y1) &&
          RingSearch(bgr, R, x1, y1, x2, y2)) {
        x = x2;
        y = y2;
        return true;
      }
    }
  return false;
}

// ---- Spots -------------------------------------------------------------------

bool FindSeedPixel(const cv::Mat& bgr, int x, int y, double lo, double hi, cv::Point& seed) {
  const long long limit = 2LL * std::max(bgr.cols, bgr.rows);
  const auto hit = [&](int px, int py) {
    const double g = PixelLuma(bgr, px, py);
    return lo <= g && g <= hi;
  };
  if (hit(x, y)) {
    seed = {x, y};
    return true;
  }
  // Legs of 1 up, 1 left, 2 down, 2 right, 3 up, 3 left, ...
  static const std::array<cv::Point, 4> kDir = {cv::Point(0, -1), cv::Point(-1, 0), cv::Point(0, 1),
                                                   cv::Point(1, 0)};
  int dir = 0;
  for (long long len = 1; len <= limit; ++len)
    for (int leg = 0; leg < 2; ++leg, dir = (dir + 1) % 4)
      for (long long k = 0; k < len; ++k) {
        x += kDir[static_cast<size_t>(dir)].x;
        y += kDir[static_cast<size_t>(dir)].y;
        if (hit(x, y)) {
          seed = {x, y};
          return true;
        }
      }
  return false;
}

namespace {

// BlobAtSeed on the grey values of a window that lies inside the bitmap.
bool blobInGrey(const cv::Mat& grey, const cv::Rect& w, cv::Point seed, double lo, double hi, bool weighted,
                double& x, double& y, int& count) {
  const cv::Mat labels = LabelRegions(grey, lo, hi);
  const int label = labels.at<int>(seed.y - w.y, seed.x - w.x);
  if (label <= 0) return false;
  double cx = 0, cy = 0;
  // Chooses the weighting by which end of the grey scale the range is nearer to: 0 to 120 gives 0
  // <= 135 and weighs dark pixels more, 150 to 255 gives 150 > 0 and weighs bright ones.
  const bool ok = weighted ? RegionWeightedCentroid(labels, grey, label, lo <= 255 - hi ? 2 : 1, cx, cy)
                           : RegionCentroid(labels, label, cx, cy);
  if (!ok) return false;
  // Adds the window's origin, and half a pixel because positions refer to pixel centres.
  x = w.x + cx + 0.5;
  y = w.y + cy + 0.5;
  int n = 0;
  for (int r = 0; r < labels.rows; ++r) {
    const int* l = labels.ptr<int>(r);
    for (int c = 0; c < labels.cols; ++c) n += l[c] == label;
  }
  count = n;
  return true;
}

bool blobWindowOk(const cv::Mat& bgr, const cv::Rect& w, cv::Point seed) {
  // The comparison is strict, so a seed in the window's first row or column is refused.
  if (!(w.x < seed.x && seed.x < w.x + w.width && w.y < seed.y && seed.y < w.y + w.height)) return false;
  return !(w.x < 0 || w.y < 0 || w.width <= 0 || w.height <= 0 || w.x + w.width > bgr.cols ||
           w.y + w.height > bgr.rows);
}

// SpotRange on the grey values of its window.
void spotRangeOf(const cv::Mat& grey, const TTrackingPoint& p, double& lo, double& hi) {
  // Type 1 uses the fixed limits. Otherwise the range follows the window's extremes: at 50
  // percent, a bright spot with maximum 200 starts at 100, and a dark one with minimum 55 ends at
  // 255 - 200 * 0.5 = 155.
  if (p.ThresholdType == 1) {
    lo = p.ThresholdMin;
    hi = p.ThresholdMax;
    return;
  }
  double mn = 0, mx = 0;
  if (!grey.empty()) cv::minMaxLoc(grey, &mn, &mx);
  if (p.TargetType == 2) {
    lo = 0;
    hi = roundInt(255 - (255 - mn) * p.ThresholdPercent / 100.0);
  } else {
    lo = roundInt(mx * p.ThresholdPercent / 100.0);
    hi = 255;
  }
}

}  // namespace

bool BlobAtSeed(const cv::Mat& bgr, const cv::Rect& w, cv::Point seed, double lo, double hi, bool weighted,
                double& x, double& y, int& count) {
  if (!blobWindowOk(bgr, w, seed)) return false;
  return blobInGrey(GreyWindow(bgr, w), w, seed, lo, hi, weighted, x, y, count);
}

void SpotRange(const cv::Mat& bgr, const TTrackingPoint& p, const cv::Rect& w, double& lo, double& hi) {
  // Fixed limits need no pixels, so the grey window is not read for them.
  spotRangeOf(p.ThresholdType == 1 ? cv::Mat() : GreyWindow(bgr, w), p, lo, hi);
}

// Starts from the confirmed position, not from SearchX. When no search was possible, the position
// written to the point and its current record is the confirmed one.
void CorrelationStep(const cv::Mat& bgr, TTrackingPoint& p) {
  const CorrelationResult r = CorrelationSearch(bgr, p);
  p.CorrelationDone = true;
  p.SearchX = r.x;
  p.SearchY = r.y;
  p.LastCorrelation = r.correlation;
  if (TTrackHistoryRec* rec = p.CurrentRecord()) {
    rec->X = r.x;
    rec->Y = r.y;
    rec->Status = 1;
  }
}

void QuadrantSearch(const cv::Mat& bgr, TTrackingPoint& p, bool wide) {
  p.Busy = true;
  // The ring is a part of half the template width: 9 pixels at 80 percent give 3.6, and the wide
  // search uses 1.2 times that.
  const double r = (p.TemplateWidth / 2.0) * (p.CentringPercent / 100.0);
  double x = 0, y = 0;
  const bool ok = wide ? RingSearchWide(bgr, 1.2 * r, p.SearchX, p.SearchY, x, y)
                       : RingSearch(bgr, r, p.SearchX, p.SearchY, x, y);
  // A centre farther away than MaxCentreMove counts as not found, and the old position stays.
  if (ok && std::hypot(x - p.SearchX, y - p.SearchY) <= p.MaxCentreMove) {
    p.SearchX = x;
    p.SearchY = y;
    p.Found = true;
  } else {
    p.Found = false;
  }
  p.StoreSearch();
  p.Busy = false;
}

void SpotSearch(const cv::Mat& bgr, TTrackingPoint& p, bool wide) {
  cv::Rect w(truncSaturating(p.SearchX - p.TemplateWidth / 2.0), truncSaturating(p.SearchY - p.TemplateHeight / 2.0),
             std::clamp(p.TemplateWidth, 0, 999), std::clamp(p.TemplateHeight, 0, 999));
  // The first region is labelled in the window the threshold comes from:
  // one grey read serves both.
  const cv::Mat grey = GreyWindow(bgr, w);
  double lo = 0, hi = 0;
  spotRangeOf(grey, p, lo, hi);
  const bool weighted = p.CentroidType == 1;
  cv::Point seed;
  double x = 0, y = 0;
  int count = 0;
  // The order matters: the window check guards the label lookup at the seed.
  bool ok = FindSeedPixel(bgr, roundInt(p.SearchX), roundInt(p.SearchY), lo, hi, seed) &&
            blobWindowOk(bgr, w, seed) && blobInGrey(grey, w, seed, lo, hi, weighted, x, y, count);
  if (ok && wide) {
    // Centres the window on the blob again, up to four times, with the same seed and grey range.
    // It ends when the position no longer changes; if a window fails, the last good position is
    // kept.
    for (int n = 1; n < 5; ++n) {
      const cv::Rect w2(truncSaturating(x - w.width / 2.0), truncSaturating(y - w.height / 2.0), w.width, w.height);
      double x2 = 0, y2 = 0;
      if (!BlobAtSeed(bgr, w2, seed, lo, hi, weighted, x2, y2, count)) break;
      const bool moved = x2 != x || y2 != y;
      x = x2;
      y = y2;
      if (!moved) break;
    }
  }
  if (ok) {
    p.SearchX = x;
    p.SearchY = y;
  }
  p.Found = ok;
  p.StoreSearch();
}

// Found is cleared first, so an unknown type ends as not found and stores nothing.
void Search(const cv::Mat& bgr, TTrackingPoint& p) {
  p.Found = false;
  switch (p.TargetType) {
    case 0: QuadrantSearch(bgr, p, false); break;
    case 1:
    case 2: SpotSearch(bgr, p, false); break;
    case 3:
      p.Found = true;
      p.StoreSearch();
      break;
    default: break;
  }
}

void SearchWide(const cv::Mat& bgr, TTrackingPoint& p) {
  p.Found = false;
  switch (p.TargetType) {
    case 0: QuadrantSearch(bgr, p, true); break;
    case 1:
    case 2: SpotSearch(bgr, p, true); break;
    case 3:
      p.Found = true;
      p.StoreSearch();
      break;
    default: break;
  }
}

// Cuts the template around the shown position. On false the point is unchanged.
bool CaptureTemplate(const cv::Mat& bgr, TTrackingPoint& p) {
  if (p.TemplateWidth < 1 || p.TemplateHeight < 1 || p.TemplateWidth > 999 || p.TemplateHeight > 999) return false;
  if (!std::isfinite(p.ShownX) || !std::isfinite(p.ShownY)) return false;
  const int tx = truncSaturating(p.ShownX), ty = truncSaturating(p.ShownY);
  // The integer halves put pixel tx in the middle of an odd width: at ShownX = 100.25 and width 9
  // the template covers columns 96 to 104. CorrelationSearch relies on this placement.
  p.Template = GreyWindow(bgr, cv::Rect(tx - p.TemplateWidth / 2, ty - p.TemplateHeight / 2, p.TemplateWidth,
                                        p.TemplateHeight));
  // The fraction lost by cutting, 0.25 here, is added again by CorrelationSearch; without it the
  // point would jump on the first search.
  p.TemplateFracX = p.ShownX - tx;
  p.TemplateFracY = p.ShownY - ty;
  return true;
}

}  // namespace zen::tracking
