#include "zen/tracking/search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "zen/base/numerics.h"
#include "zen/tracking/tracking_point.h"

namespace zen::tracking {

namespace {

constexpr double kPi = 3.14159265358979323846;
int roundInt(double v) { return static_cast<int>(zen::roundHalfEven(v)); }
int truncInt(double v) {
  if (!(std::abs(v) < 2e9)) return v > 0 ? 2000000000 : -2000000000;
  return static_cast<int>(v);
}
bool validTemplate(const cv::Mat& t) {
  return !t.empty() && t.type() == CV_64FC1 && t.cols >= 1 && t.rows >= 1 && t.cols <= 999 && t.rows <= 999;
}

// Bilinear grey at (x - 0.5, y - 0.5).
double sampleGrey(const cv::Mat& bgr, double x, double y) {
  const double fx = x - 0.5, fy = y - 0.5;
  const int px = truncInt(fx), py = truncInt(fy);
  const double wx = fx - px, wy = fy - py;
  if (px >= 0 && py >= 0 && px + 1 < bgr.cols && py + 1 < bgr.rows) {
    // All four inside: straight from the two rows.
    const cv::Vec3b* r0 = bgr.ptr<cv::Vec3b>(py) + px;
    const cv::Vec3b* r1 = bgr.ptr<cv::Vec3b>(py + 1) + px;
    const auto l = [](const cv::Vec3b& c) { return 0.299 * c[2] + 0.587 * c[1] + 0.114 * c[0]; };
    return (1 - wy) * ((1 - wx) * l(r0[0]) + wx * l(r0[1])) + wy * ((1 - wx) * l(r1[0]) + wx * l(r1[1]));
  }
  return (1 - wy) * ((1 - wx) * PixelLuma(bgr, px, py) + wx * PixelLuma(bgr, px + 1, py)) +
         wy * ((1 - wx) * PixelLuma(bgr, px, py + 1) + wx * PixelLuma(bgr, px + 1, py + 1));
}

}  // namespace

double PixelLuma(const cv::Mat& bgr, int x, int y) {
  if (x < 0 || y < 0 || x >= bgr.cols || y >= bgr.rows) return 0.0;
  const cv::Vec3b& c = bgr.at<cv::Vec3b>(y, x);
  return 0.299 * c[2] + 0.587 * c[1] + 0.114 * c[0];
}

cv::Mat GreyWindow(const cv::Mat& bgr, const cv::Rect& w) {
  cv::Mat out(std::max(0, w.height), std::max(0, w.width), CV_64FC1, cv::Scalar(0));
  const cv::Rect inside = w & cv::Rect(0, 0, bgr.cols, bgr.rows);
  for (int y = inside.y; y < inside.y + inside.height; ++y) {
    const cv::Vec3b* src = bgr.ptr<cv::Vec3b>(y);
    double* dst = out.ptr<double>(y - w.y);
    for (int x = inside.x; x < inside.x + inside.width; ++x) {
      const cv::Vec3b& c = src[x];
      dst[x - w.x] = 0.299 * c[2] + 0.587 * c[1] + 0.114 * c[0];
    }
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
  const double denom = std::sqrt(nvT * n * vS);
  return denom == 0 ? 0.0 : cross / denom;
}

struct TemplateStats {
  cv::Mat dev;  // T - mT
  double n = 0, nvT = 0;
};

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

cv::Mat CorrelationMap(const cv::Mat& s, const cv::Mat& t) {
  const int cols = s.cols - t.cols, rows = s.rows - t.rows;
  if (cols <= 0 || rows <= 0 || !validTemplate(t)) return {};
  const TemplateStats st = templateStats(t);
  // Product sums with the deviations, at the visited offsets only while that
  // is cheap; a correlation filter (transform-based) for large windows.
  cv::Mat cross;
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
          for (; u < tw; ++u) a0 += dr[u] * sr[u];
        }
        out[j] = (a0 + a1) + (a2 + a3);
      }
    }
  } else {
    // Through the transform, on a size that holds the window: the visited
    // offsets never reach the wrapped part.
    const int nw = cv::getOptimalDFTSize(s.cols), nh = cv::getOptimalDFTSize(s.rows);
    cv::Mat a = cv::Mat::zeros(nh, nw, CV_64FC1), b = cv::Mat::zeros(nh, nw, CV_64FC1);
    s.copyTo(a(cv::Rect(0, 0, s.cols, s.rows)));
    st.dev.copyTo(b(cv::Rect(0, 0, t.cols, t.rows)));
    cv::dft(a, a, 0, s.rows);
    cv::dft(b, b, 0, t.rows);
    cv::mulSpectrums(a, b, a, 0, true);
    cv::dft(a, a, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT, rows);
    cross = a(cv::Rect(0, 0, cols, rows));
  }
  cv::Mat sum, sqsum;
  cv::integral(s, sum, sqsum, CV_64F, CV_64F);
  cv::Mat map(rows, cols, CV_64FC1);
  const int tw = t.cols, th = t.rows;
  for (int i = 0; i < rows; ++i) {
    const double *s0 = sum.ptr<double>(i), *s1 = sum.ptr<double>(i + th);
    const double *q0 = sqsum.ptr<double>(i), *q1 = sqsum.ptr<double>(i + th);
    const double* c = cross.ptr<double>(i);
    double* out = map.ptr<double>(i);
    for (int j = 0; j < cols; ++j) {
      const double bs = s1[j + tw] - s1[j] - s0[j + tw] + s0[j];
      const double bq = q1[j + tw] - q1[j] - q0[j + tw] + q0[j];
      out[j] = correlationOf(c[j], st.nvT, bs, bq, st.n);
    }
  }
  return map;
}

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

CorrelationResult CorrelationSearch(const cv::Mat& bgr, const TTrackingPoint& p) {
  CorrelationResult r;
  const double cx = p.ConfirmedX, cy = p.ConfirmedY;
  r.x = cx;
  r.y = cy;
  const cv::Mat& T = p.Template;
  if (!validTemplate(T)) return r;
  const int TW = T.cols, TH = T.rows;
  if (roundInt(cx - TW / 2.0) < 0 || roundInt(cx + TW / 2.0) > bgr.cols || roundInt(cy - TH / 2.0) < 0 ||
      roundInt(cy + TH / 2.0) > bgr.rows)
    return r;
  const auto axis = [](double c, int size, int extent, int& lo, int& len) {
    if (truncInt(c - size / 2.0) < 0) {
      lo = 0;
      len = truncInt(c + size / 2.0);
    } else if (c + size / 2.0 > extent) {
      lo = truncInt(c - size / 2.0);
      len = truncInt(size / 2.0 + extent - c);
    } else {
      lo = truncInt(c - size / 2.0);
      len = size;
    }
  };
  axis(cx, std::clamp(p.SearchWidth, 0, 9999), bgr.cols, r.window.x, r.window.width);
  axis(cy, std::clamp(p.SearchHeight, 0, 9999), bgr.rows, r.window.y, r.window.height);
  r.map = CorrelationMap(GreyWindow(bgr, r.window), T);
  if (r.map.empty()) return r;  // no offset to visit: no better place than the start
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
  if (r.peak.x > 0 && r.peak.y > 0 && best >= p.CorrThreshold) {
    const cv::Mat labels = LabelRegions(r.map, p.CorrThreshold, 1.1);
    const int label = labels.at<int>(r.peak);
    double wx = 0, wy = 0;
    if (label > 0 && RegionWeightedCentroid(labels, r.map, label, 1, wx, wy)) {
      px = wx;
      py = wy;
    }
  }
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
  const auto fg = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const double v = values.at<double>(y, x);
    return lo <= v && v <= hi;
  };
  const auto lab = [&](int x, int y) -> int& { return labels.at<int>(y, x); };
  static const std::array<cv::Point, 4> kStep = {cv::Point(0, 1), cv::Point(1, 0), cv::Point(0, -1),
                                                    cv::Point(-1, 0)};  // down, right, up, left
  enum { kDown = 0, kRight = 1, kUp = 2, kLeft = 3 };
  static constexpr std::array<int, 4> kAfterMove = {kLeft, kDown, kRight, kUp};
  static constexpr std::array<int, 4> kAfterFail = {kRight, kUp, kLeft, kDown};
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
        if (x == sx && y == sy && !(fg(sx + 1, sy) && lab(sx + 1, sy) == 0)) return;
      } else {
        dir = kAfterFail[static_cast<size_t>(dir)];
        if (++fails > 4) return;
      }
    }
  };
  int next = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!fg(x, y)) continue;
      if (lab(x, y) == 0 && !fg(x - 1, y)) {
        trace(x, y, kDown, ++next);
      } else if (!fg(x + 1, y)) {
        int label = lab(x, y);
        for (int k = x - 1; label == 0 && k >= 0; --k) label = lab(k, y);
        if (label > 0) trace(x, y, kUp, label);
      }
    }
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x < w; ++x)
      if (fg(x, y) && lab(x - 1, y) > 0) lab(x, y) = lab(x - 1, y);
  return labels;
}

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
  out.x = (fi - ri) / (rs - fs);
  out.y = ri + rs * out.x;
  return std::isfinite(out.x) && std::isfinite(out.y);
}

bool RingSearch(const cv::Mat& bgr, double R, double cx, double cy, double& x, double& y) {
  if (!std::isfinite(R) || !std::isfinite(cx) || !std::isfinite(cy) || R < 0 || R > 1e6) return false;
  const double c = std::ceil(R);
  if (!(cx - 0.5 - c >= 0 && cy - 0.5 - c >= 0 && cx - 0.5 + c <= bgr.cols && cy - 0.5 + c <= bgr.rows))
    return false;
  std::array<double, 270> s{};
  const auto angle = [](double k) { return 2.0 * k - 90.0; };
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
    const double ahead = s[static_cast<size_t>(k + 20)], behind = s[static_cast<size_t>(k - 21)];
    const bool rise = sk > sp && sk >= M && sp < M && ahead > M && behind <= M;
    const bool fall = sk <= sp && sk < M && sp >= M && ahead <= M && behind > M;
    if (!rise && !fall) continue;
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

bool BlobAtSeed(const cv::Mat& bgr, const cv::Rect& w, cv::Point seed, double lo, double hi, bool weighted,
                double& x, double& y, int& count) {
  if (!(w.x < seed.x && seed.x < w.x + w.width && w.y < seed.y && seed.y < w.y + w.height)) return false;
  if (w.x < 0 || w.y < 0 || w.width <= 0 || w.height <= 0 || w.x + w.width > bgr.cols ||
      w.y + w.height > bgr.rows)
    return false;
  const cv::Mat grey = GreyWindow(bgr, w);
  const cv::Mat labels = LabelRegions(grey, lo, hi);
  const int label = labels.at<int>(seed.y - w.y, seed.x - w.x);
  if (label <= 0) return false;
  double cx = 0, cy = 0;
  const bool ok = weighted ? RegionWeightedCentroid(labels, grey, label, lo <= 255 - hi ? 2 : 1, cx, cy)
                           : RegionCentroid(labels, label, cx, cy);
  if (!ok) return false;
  x = w.x + cx + 0.5;
  y = w.y + cy + 0.5;
  count = cv::countNonZero(labels == label);
  return true;
}

void SpotRange(const cv::Mat& bgr, const TTrackingPoint& p, const cv::Rect& w, double& lo, double& hi) {
  if (p.ThresholdType == 1) {
    lo = p.ThresholdMin;
    hi = p.ThresholdMax;
    return;
  }
  const cv::Mat grey = GreyWindow(bgr, w);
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
  const double r = (p.TemplateWidth / 2.0) * (p.CentringPercent / 100.0);
  double x = 0, y = 0;
  const bool ok = wide ? RingSearchWide(bgr, 1.2 * r, p.SearchX, p.SearchY, x, y)
                       : RingSearch(bgr, r, p.SearchX, p.SearchY, x, y);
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
  cv::Rect w(truncInt(p.SearchX - p.TemplateWidth / 2.0), truncInt(p.SearchY - p.TemplateHeight / 2.0),
             std::clamp(p.TemplateWidth, 0, 999), std::clamp(p.TemplateHeight, 0, 999));
  double lo = 0, hi = 0;
  SpotRange(bgr, p, w, lo, hi);
  const bool weighted = p.CentroidType == 1;
  cv::Point seed;
  double x = 0, y = 0;
  int count = 0;
  bool ok = FindSeedPixel(bgr, roundInt(p.SearchX), roundInt(p.SearchY), lo, hi, seed) &&
            BlobAtSeed(bgr, w, seed, lo, hi, weighted, x, y, count);
  if (ok && wide) {
    for (int n = 1; n < 5; ++n) {
      const cv::Rect w2(truncInt(x - w.width / 2.0), truncInt(y - w.height / 2.0), w.width, w.height);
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

bool CaptureTemplate(const cv::Mat& bgr, TTrackingPoint& p) {
  if (p.TemplateWidth < 1 || p.TemplateHeight < 1 || p.TemplateWidth > 999 || p.TemplateHeight > 999) return false;
  if (!std::isfinite(p.ShownX) || !std::isfinite(p.ShownY)) return false;
  const int tx = truncInt(p.ShownX), ty = truncInt(p.ShownY);
  p.Template = GreyWindow(bgr, cv::Rect(tx - p.TemplateWidth / 2, ty - p.TemplateHeight / 2, p.TemplateWidth,
                                        p.TemplateHeight));
  p.TemplateFracX = p.ShownX - tx;
  p.TemplateFracY = p.ShownY - ty;
  return true;
}

}  // namespace zen::tracking
