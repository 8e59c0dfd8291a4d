// Geometry, tone tables, raw frames and line drawing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "zen/imaging/routines.h"

namespace zen {

// The test stops at the first failure, so w * h is formed only from sides already within kMaxSide.
// The 64-bit parameters take extents computed from 32-bit corners without wrapping.
void CheckResize(int64_t w, int64_t h) {
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels)
    throw AdjustRefused("size " + std::to_string(w) + " x " + std::to_string(h) + " out of range");
}

// Both corners are included, so left 10 to right 19 is 10 columns. The result keeps the
// rectangle's full size even where it hangs over the picture; those parts are black.
void CutOutPan(cv::Mat& bmp, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t firstFrame,
               int32_t lastFrame, int32_t xStep, int32_t yStep, int32_t currentFrame, bool moving) {
  need24(bmp);
  if (left > right || top > bottom) throw AdjustRefused("cut-out rectangle is empty");
  int64_t l = left, t = top, r = right, b = bottom;
  const int64_t cw = r - l + 1, ch = b - t + 1;
  CheckResize(cw, ch);
  if (moving) {
    // Movement stops at lastFrame: with firstFrame 10, lastFrame 20, currentFrame 25 and xStep 3,
    // n is 10 and dx is 30.
    const int64_t n = static_cast<int64_t>(std::min(currentFrame, lastFrame)) - firstFrame;
    // Any move beyond 2^40 pixels sticks to an edge all the same.
    constexpr int64_t kFar = int64_t{1} << 40;
    const int64_t dx = std::clamp<int64_t>(static_cast<int64_t>(std::clamp<__int128>(static_cast<__int128>(n) * xStep, -kFar, kFar)), -kFar, kFar);
    const int64_t dy = std::clamp<int64_t>(static_cast<int64_t>(std::clamp<__int128>(static_cast<__int128>(n) * yStep, -kFar, kFar)), -kFar, kFar);
    const int64_t W = bmp.cols, H = bmp.rows;
    // The rectangle moves while it stays inside the picture and sticks to
    // the edge it would cross, its size kept.
    if (r + dx <= W - 1 && l + dx >= 0) {
      l += dx, r += dx;
    } else if (r + dx > W - 1) {
      r = W - 1, l = W - cw;
    } else {
      l = 0, r = cw - 1;
    }
    if (b + dy <= H - 1 && t + dy >= 0) {
      t += dy, b += dy;
    } else if (b + dy > H - 1) {
      b = H - 1, t = H - ch;
    } else {
      t = 0, b = ch - 1;
    }
  }
  cv::Mat out = cv::Mat::zeros(static_cast<int>(ch), static_cast<int>(cw), CV_8UC3);
  // The part inside the picture, with exclusive ends. For l = -2 and r = 5 in a wide enough
  // picture, columns 0 to 5 go to columns 2 to 7 of the 8-column result.
  const int64_t sx0 = std::max<int64_t>(l, 0), sy0 = std::max<int64_t>(t, 0);
  const int64_t sx1 = std::min<int64_t>(r + 1, bmp.cols), sy1 = std::min<int64_t>(b + 1, bmp.rows);
  if (sx0 < sx1 && sy0 < sy1) {
    const cv::Rect src(static_cast<int>(sx0), static_cast<int>(sy0), static_cast<int>(sx1 - sx0),
                       static_cast<int>(sy1 - sy0));
    bmp(src).copyTo(out(cv::Rect(static_cast<int>(sx0 - l), static_cast<int>(sy0 - t), src.width, src.height)));
  }
  bmp = out;
}

void ResizeBitmap(cv::Mat& bmp, int32_t width, int32_t height) {
  need24(bmp);
  CheckResize(width, height);
  if (bmp.empty()) throw AdjustRefused("empty picture");
  const int sw = bmp.cols, sh = bmp.rows;
  std::vector<int> xs(width);
  // The source pixel under the centre of x, in whole numbers: from 4 columns to 2 it picks 1 and
  // 3. The largest x gives less than sw, so no clamp is needed.
  for (int x = 0; x < width; ++x) xs[x] = static_cast<int>(((2ll * x + 1) * sw) / (2ll * width));
  cv::Mat out(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>(((2ll * y + 1) * sh) / (2ll * height));
    const uint8_t* s = bmp.ptr<uint8_t>(sy);
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = s + xs[x] * 3;
      d[0] = p[0], d[1] = p[1], d[2] = p[2];
      d += 3;
    }
  }
  bmp = out;
}

namespace {

// sinc(x) * sinc(x / 3) as one fraction. At x = 0 that is 0 / 0 with the limit 1, hence the early
// return.
double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Weights for one axis in flat arrays: output position x uses count[x] entries of index and
// weight, beginning at start[x].
struct Taps {
  std::vector<int> start, count;
  std::vector<int> index;      // source indices, clamped (replicated edges)
  std::vector<float> weight;   // normalised
  int maxCount = 0;
};

Taps lanczosTaps(int src, int dst) {
  Taps t;
  // When shrinking, the kernel is stretched so that the pixels in between contribute too; when
  // enlarging it reaches 3 pixels each way. From 8 to 4, support is 6, and position 0 with its
  // centre u at 0.5 looks at j from -5 to 6.
  const double scale = std::max(1.0, static_cast<double>(src) / dst);
  const double support = 3.0 * scale;
  t.start.resize(dst);
  t.count.resize(dst);
  for (int x = 0; x < dst; ++x) {
    const double u = (x + 0.5) * src / dst - 0.5;
    const int j0 = static_cast<int>(std::ceil(u - support)), j1 = static_cast<int>(std::floor(u + support));
    t.start[x] = static_cast<int>(t.index.size());
    double sum = 0;
    const size_t first = t.weight.size();
    for (int j = j0; j <= j1; ++j) {
      const double w = lanczos3((u - j) / scale);
      if (w == 0.0) continue;
      t.index.push_back(std::clamp(j, 0, src - 1));
      t.weight.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum != 0)
      for (size_t i = first; i < t.weight.size(); ++i) t.weight[i] = static_cast<float>(t.weight[i] / sum);
    t.count[x] = static_cast<int>(t.weight.size() - first);
    t.maxCount = std::max(t.maxCount, t.count[x]);
  }
  return t;
}

}  // namespace

// Filters columns first into sh rows of the new width, then blends those rows into the new height,
// so the tap counts of the two axes add up rather than multiply.
void ResizeLanczos(cv::Mat& bmp, int32_t width, int32_t height) {
  need24(bmp);
  CheckResize(width, height);
  if (bmp.empty()) throw AdjustRefused("empty picture");
  const int sw = bmp.cols, sh = bmp.rows;
  const Taps tx = lanczosTaps(sw, width), ty = lanczosTaps(sh, height);
  // Horizontal pass into float rows, then the vertical pass.
  cv::Mat mid(sh, width, CV_32FC3);
  for (int y = 0; y < sh; ++y) {
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    float* d = mid.ptr<float>(y);
    for (int x = 0; x < width; ++x) {
      float a0 = 0, a1 = 0, a2 = 0;
      const int st = tx.start[x], n = tx.count[x];
      for (int k = 0; k < n; ++k) {
        const uint8_t* p = s + tx.index[st + k] * 3;
        const float w = tx.weight[st + k];
        a0 += w * p[0], a1 += w * p[1], a2 += w * p[2];
      }
      d[3 * x] = a0, d[3 * x + 1] = a1, d[3 * x + 2] = a2;
    }
  }
  cv::Mat out(height, width, CV_8UC3);
  std::vector<float> acc(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.f);
    const int st = ty.start[y], n = ty.count[y];
    for (int k = 0; k < n; ++k) {
      const float* s = mid.ptr<float>(ty.index[st + k]);
      const float w = ty.weight[st + k];
      for (int i = 0; i < width * 3; ++i) acc[i] += w * s[i];
    }
    uint8_t* d = out.ptr<uint8_t>(y);
    // The kernel has negative lobes, so next to a sharp edge a sum can fall below 0 or pass 255.
    // The float rows carry that excess through both passes, and it is clamped here.
    for (int i = 0; i < width * 3; ++i) d[i] = cv::saturate_cast<uint8_t>(acc[i]);
  }
  bmp = out;
}

// Doubles the magnification in each pass, at most 16 times in all, with the picture size
// unchanged. Each pass reads the result of the one before; the caller's corner applies to the
// first.
void DigitalZoom(cv::Mat& bmp, int32_t x, int32_t y, int32_t doublings) {
  need24(bmp);
  if (doublings <= 0 || bmp.empty()) return;
  doublings = std::min(doublings, 4);
  const int w = bmp.cols, h = bmp.rows;
  cv::Mat cur = bmp;
  for (int p = 0; p < doublings; ++p) {
    // The corner is clamped so the magnified area starts inside the
    // picture; neighbours past an edge repeat the edge pixel.
    const int cx = p == 0 ? std::clamp(x, 0, w - 1) : std::min(1, w - 1);
    const int cy = p == 0 ? std::clamp(y, 0, h - 1) : std::min(1, h - 1);
    cv::Mat next(h, w, CV_8UC3);
    for (int r = 0; r < h; ++r) {
      const int sy = std::min(cy + r / 2, h - 1), sy1 = std::min(sy + 1, h - 1);
      const uint8_t* row0 = cur.ptr<uint8_t>(sy);
      const uint8_t* row1 = cur.ptr<uint8_t>(sy1);
      uint8_t* d = next.ptr<uint8_t>(r);
      for (int c = 0; c < w; ++c) {
        const int sx = std::min(cx + c / 2, w - 1), sx1 = std::min(sx + 1, w - 1);
        const uint8_t *S = row0 + sx * 3, *E = row0 + sx1 * 3, *D = row1 + sx * 3, *F = row1 + sx1 * 3;
        for (int k = 0; k < 3; ++k) {
          int v;
          // An even row and column copy the source pixel, one odd coordinate averages two
          // neighbours and two odd ones average four. Integer division drops the fraction, so 10
          // and 13 give 11.
          if (c % 2 == 0 && r % 2 == 0) v = S[k];
          else if (r % 2 == 0) v = (S[k] + E[k]) / 2;
          else if (c % 2 == 0) v = (S[k] + D[k]) / 2;
          else v = (S[k] + E[k] + D[k] + F[k]) / 4;
          d[c * 3 + k] = static_cast<uint8_t>(v);
        }
      }
    }
    cur = next;
  }
  bmp = cur;
}

// The fourth byte, alpha, is left alone. The sum is 64-bit, so an extreme offset cannot wrap
// before the clamp to 0..255.
void Brighten32(cv::Mat& bgra, int32_t offset) {
  if (bgra.type() != CV_8UC4) throw AdjustRefused("bitmap is not 32-bit");
  cv::Mat out = bgra.clone();
  for (int y = 0; y < out.rows; ++y) {
    uint8_t* p = out.ptr<uint8_t>(y);
    for (int x = 0; x < out.cols; ++x, p += 4)
      for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<uint8_t>(static_cast<int64_t>(p[c]) + offset);
  }
  bgra = out;
}

// Maps each sample i to 255 * (i / 255)^g with one table for the three channels. The fraction is
// cut off: g = 2 turns 128 into 64, from 64.25.
void PowerLut(cv::Mat& bmp, float g) {
  need24(bmp);
  // 0^g is infinite for g < 0, so only positive finite exponents make a table.
  if (!(g > 0.0f) || !std::isfinite(g) || bmp.empty()) return;
  cv::Mat table(1, 256, CV_8U);
  const float top = std::pow(255.0f, g);
  for (int i = 0; i < 256; ++i) {
    float v = std::pow(static_cast<float>(i), g) * 255.0f / top;
    // Exponents so large that the powers overflow: the same curve, scaled first.
    if (!std::isfinite(v)) v = static_cast<float>(255.0 * std::pow(i / 255.0, static_cast<double>(g)));
    if (!(v >= 0.0f)) v = 0.0f;
    table.at<uint8_t>(0, i) = static_cast<uint8_t>(std::min(std::trunc(v), 255.0f));
  }
  cv::Mat out;
  cv::LUT(bmp, table, out);
  bmp = out;
}

// The exponents are below 1, so middle tones get lighter: preset 2 turns 64 into 136. Any other
// preset, or an empty src, gives a plain copy. message may be empty; it is called per table entry,
// not per pixel.
void ApplyGammaPreset(const cv::Mat& src, cv::Mat& dst, int32_t preset,
                      const std::function<void(const std::string&)>& message) {
  need24(src);
  long double g;
  switch (preset) {
    case 1: g = 0.7L; break;
    case 2: g = 0.45L; break;
    case 3: g = 0.25L; break;
    default: src.copyTo(dst); return;
  }
  if (src.empty()) {
    src.copyTo(dst);
    return;
  }
  uint8_t table[256];
  const long double top = std::pow(255.0L, g);
  for (int i = 0; i < 256; ++i) {
    long double v = std::trunc(std::pow(static_cast<long double>(i), g) * 255.0L / top);
    if (v > 255) {
      if (message) message("Gamma Big");
      v = 255;
    } else if (v < 0) {
      if (message) message("Gamma Small");
      v = 0;
    }
    table[i] = static_cast<uint8_t>(v);
  }
  cv::LUT(src, cv::Mat(1, 256, CV_8U, table), dst);
}

void ApplyGammaPreset(cv::Mat& bmp, int32_t preset, const std::function<void(const std::string&)>& message) {
  need24(bmp);
  if (preset < 1 || preset > 3 || bmp.empty()) return;
  cv::Mat out;
  ApplyGammaPreset(bmp, out, preset, message);
  bmp = out;
}

void BitmapToGrey8(cv::Mat& bmp, std::vector<uint32_t>* palette) {
  need24(bmp);
  if (palette) {
    palette->resize(255);
    for (uint32_t i = 0; i < 255; ++i) (*palette)[i] = i | (i << 8) | (i << 16);
  }
  // The green sample, capped at the palette's last entry. A new image: the
  // caller's pixels are only read.
  cv::Mat out;
  cv::extractChannel(bmp, out, 1);
  cv::min(out, 254, out);
  bmp = out;
}

// Fills the picture from samples stored bottom row first and returns true when they cover every
// pixel. Only the size of bmp matters on entry; it leaves as CV_8UC3. Colour samples are copied in
// the order they come, and grey ones are repeated in three channels.
bool RawFrameToBitmap(cv::Mat& bmp, std::span<const uint8_t> raw, int32_t lastIndex, int32_t bitsPerSample,
                      int32_t colourFlag) {
  const int w = bmp.cols, h = bmp.rows;
  const int c = colourFlag == 1 ? 1 : 0;
  // Bytes the caller says it holds, never more than it gave.
  const size_t bytes = lastIndex < 0 ? 0 : std::min(static_cast<size_t>(lastIndex) + 1, raw.size());
  const bool wide = bitsPerSample > 8;
  // lastIndex is the index of the final byte, so 20 means 21 bytes. Wide samples take two, low
  // byte first, and an odd last byte is dropped.
  const size_t values = wide ? bytes / 2 : bytes;
  // Samples of 9 to 16 significant bits keep their top eight; other wide
  // depths keep the low byte.
  const int shift = bitsPerSample >= 9 && bitsPerSample <= 16 ? bitsPerSample - 8 : 0;
  // The picture's own memory is reused when nobody else holds it.
  cv::Mat out;
  if (bmp.type() == CV_8UC3 && bmp.isContinuous() && bmp.u && bmp.u->refcount == 1 && bmp.data == bmp.datastart)
    out = bmp;
  else
    out.create(h, w, CV_8UC3);
  const size_t perPixel = static_cast<size_t>(1 + 2 * c);
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  // Incomplete pixels are not drawn. A 4 x 3 colour picture given 21 bytes at 8 bits gets 7
  // pixels: the bottom row in full, then three pixels and a black one, then a black row.
  const size_t whole = std::min(pixels, values / perPixel);  // pixels the data covers
  size_t k = 0, done = 0;
  for (int y = h - 1; y >= 0 && done < whole; --y) {
    uint8_t* d = out.ptr<uint8_t>(y);
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(w), whole - done));
    if (!wide) {
      const uint8_t* s = raw.data() + k;
      if (c) {
        std::memcpy(d, s, static_cast<size_t>(n) * 3);
      } else {
        for (int x = 0; x < n; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
      }
    } else {
      const uint8_t* s = raw.data() + 2 * k;
      auto word = [&](size_t i) -> uint8_t {
        // With 12 bits, shift is 4 and the sample 0x0ABC becomes 0xAB.
        return static_cast<uint8_t>(((unsigned(s[2 * i]) | (unsigned(s[2 * i + 1]) << 8)) >> shift) & 0xFF);
      };
      if (c) {
        for (int x = 0; x < 3 * n; ++x) d[x] = word(static_cast<size_t>(x));
      } else {
        for (int x = 0; x < n; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = word(static_cast<size_t>(x));
      }
    }
    k += static_cast<size_t>(n) * perPixel;
    done += static_cast<size_t>(n);
    if (n < w) std::memset(d + 3 * n, 0, static_cast<size_t>(w - n) * 3);
  }
  // Rows the data does not reach are black.
  for (int y = h - 1 - static_cast<int>(done / std::max(w, 1)) - (done % std::max(w, 1) ? 1 : 0); y >= 0; --y)
    std::memset(out.ptr<uint8_t>(y), 0, static_cast<size_t>(w) * 3);
  bmp = out;
  return done == pixels;
}

// colour holds red in its lowest byte, then green, then blue: 0x0000FF is pure red and becomes (0,
// 0, 255).
cv::Vec3b ColourToBgr(uint32_t colour) {
  return cv::Vec3b((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

namespace {

// Pixel i of a line of n steps: the start plus i/n of the way, rounded.
int64_t along(int64_t a, int64_t d, int64_t i, int64_t n) {
  const __int128 num = static_cast<__int128>(2 * i) * d + (d >= 0 ? n : -n);
  return a + static_cast<int64_t>(num / (2 * static_cast<__int128>(n)));
}

}  // namespace

// Draws into bmp itself. A thin pen sets one pixel per step of the longer axis and leaves out the
// end point, so (0, 0) to (4, 2) sets (0, 0), (1, 1), (2, 1) and (3, 2). Lines with a coordinate
// beyond 2^40 either way are not drawn.
void DrawLine(cv::Mat& bmp, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour, int32_t width) {
  need24(bmp);
  const cv::Vec3b bgr = ColourToBgr(colour);
  constexpr int64_t kLimit = int64_t{1} << 40;
  if (std::abs(x0) > kLimit || std::abs(y0) > kLimit || std::abs(x1) > kLimit || std::abs(y1) > kLimit) return;
  if (width > 1) {
    // Thick pens: clip to a margin around the picture, then let OpenCV draw.
    cv::Point2d p0(static_cast<double>(x0), static_cast<double>(y0)), p1(static_cast<double>(x1), static_cast<double>(y1));
    const int m = std::min(width, 4096);
    cv::Point a, b;
    cv::Rect box(-m, -m, bmp.cols + 2 * m, bmp.rows + 2 * m);
    // clipLine works on int points; bring far points in along the line.
    auto fit = [](double v) { return std::clamp(v, -1e9, 1e9); };
    a = cv::Point(static_cast<int>(fit(p0.x)), static_cast<int>(fit(p0.y)));
    b = cv::Point(static_cast<int>(fit(p1.x)), static_cast<int>(fit(p1.y)));
    if (cv::clipLine(box, a, b)) cv::line(bmp, a, b, cv::Scalar(bgr[0], bgr[1], bgr[2]), m, cv::LINE_8);
    return;
  }
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t n = std::max(std::abs(dx), std::abs(dy));
  if (n == 0) return;  // the end point is excluded, so nothing is left
  // Both coordinates are monotonic in i, so the pixels inside the picture
  // form one run; find it by bisection rather than walking a long line.
  auto inside = [&](int64_t i) {
    const int64_t x = along(x0, dx, i, n), y = along(y0, dy, i, n);
    return x >= 0 && y >= 0 && x < bmp.cols && y < bmp.rows;
  };
  // Each bisection needs a condition that is false up to some step and true from there on; it
  // returns hi when the condition never holds. From a = -1000 with d = n = 2000 and lim = 640, the
  // run becomes [1000, 1640).
  auto range = [&](int64_t a, int64_t d, int64_t lim, int64_t& lo, int64_t& hi) {
    // i values with 0 <= along(a, d, i) < lim, within [lo, hi).
    auto coord = [&](int64_t i) { return along(a, d, i, n); };
    auto firstWhere = [&](auto pred) {
      int64_t L = lo, H = hi;
      while (L < H) {
        const int64_t M = L + (H - L) / 2;
        if (pred(M)) H = M; else L = M + 1;
      }
      return L;
    };
    // A rising or constant coordinate enters at 0 and leaves at lim. With d = 0 outside the
    // picture both searches give the same step, so the run is empty.
    if (d >= 0) {
      const int64_t s = firstWhere([&](int64_t i) { return coord(i) >= 0; });
      const int64_t e = firstWhere([&](int64_t i) { return coord(i) >= lim; });
      lo = std::max(lo, s), hi = std::min(hi, e);
    } else {
      const int64_t s = firstWhere([&](int64_t i) { return coord(i) < lim; });
      const int64_t e = firstWhere([&](int64_t i) { return coord(i) < 0; });
      lo = std::max(lo, s), hi = std::min(hi, e);
    }
  };
  int64_t lo = 0, hi = n;
  range(x0, dx, bmp.cols, lo, hi);
  if (lo < hi) range(y0, dy, bmp.rows, lo, hi);
  if (lo >= hi) return;
  for (int64_t i = lo; i < hi; ++i) {
    if (!inside(i)) continue;
    bmp.at<cv::Vec3b>(static_cast<int>(along(y0, dy, i, n)), static_cast<int>(along(x0, dx, i, n))) = bgr;
  }
}

// Drawn on a clone, so other holders of the pixels do not see it. A thin line leaves out its end
// point, so x - 1 to x + 2 covers the three columns around x.
void DrawRedCross(cv::Mat& bmp, int32_t x, int32_t y) {
  cv::Mat work = bmp.clone();
  DrawLine(work, int64_t{x} - 1, y, int64_t{x} + 2, y, 0x0000FF);
  DrawLine(work, x, int64_t{y} - 1, x, int64_t{y} + 2, 0x0000FF);
  bmp = work;
}

// A second call with the same points restores the picture. Taking the pixels from a mask inverts
// each at most once per call. Unlike DrawRedCross, it works in place.
void InvertLine(cv::Mat& bmp, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  need24(bmp);
  // The pixels DrawLine sets, found on a blank picture of the same size.
  cv::Mat mask(bmp.size(), CV_8UC3, cv::Scalar::all(0));
  DrawLine(mask, x0, y0, x1, y1, 0xFFFFFF, 1);
  for (int y = 0; y < mask.rows; ++y) {
    const cv::Vec3b* m = mask.ptr<cv::Vec3b>(y);
    cv::Vec3b* p = bmp.ptr<cv::Vec3b>(y);
    for (int x = 0; x < mask.cols; ++x)
      if (m[x][0]) p[x] = cv::Vec3b(static_cast<uint8_t>(255 - p[x][0]), static_cast<uint8_t>(255 - p[x][1]),
                                    static_cast<uint8_t>(255 - p[x][2]));
  }
}

// right and bottom are excluded. Each frame pixel must be inverted exactly once, since a second
// time would undo the first; hence the tests for a frame one row or column wide, and the sides
// starting below the corners.
void InvertRect(cv::Mat& bmp, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  need24(bmp);
  if (right <= left || bottom <= top) return;
  auto inv = [&](int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= bmp.cols || y >= bmp.rows) return;
    cv::Vec3b& p = bmp.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x));
    p = cv::Vec3b(static_cast<uint8_t>(255 - p[0]), static_cast<uint8_t>(255 - p[1]), static_cast<uint8_t>(255 - p[2]));
  };
  const int64_t l = left, t = top, r = int64_t{right} - 1, b = int64_t{bottom} - 1;
  for (int64_t x = l; x <= r; ++x) {
    inv(x, t);
    if (b != t) inv(x, b);
  }
  for (int64_t y = t + 1; y < b; ++y) {
    inv(l, y);
    if (r != l) inv(r, y);
  }
}

void DrawPlusMarker(cv::Mat& bmp, int32_t x, int32_t y, int32_t arm, uint32_t colour) {
  need24(bmp);
  const cv::Vec3b bgr = ColourToBgr(colour);
  const int64_t a = std::max<int32_t>(arm, 0);
  auto put = [&](int64_t px, int64_t py) {
    if (px >= 0 && py >= 0 && px < bmp.cols && py < bmp.rows)
      bmp.at<cv::Vec3b>(static_cast<int>(py), static_cast<int>(px)) = bgr;
  };
  for (int64_t d = -a; d <= a; ++d) {
    put(int64_t{x} + d, y);
    put(x, int64_t{y} + d);
  }
}

// Works on a clone that replaces bmp at the end, so the early returns leave bmp unchanged. spacing
// is the distance in pixels between neighbouring lines or rings.
void DrawGridLines(cv::Mat& bmp, int32_t x, int32_t y, float scale, float angle, float pixelsPerUnit, bool circle) {
  need24(bmp);
  if (scale == 0.0f) return;
  if (!std::isfinite(scale) || !std::isfinite(angle) || !std::isfinite(pixelsPerUnit))
    throw AdjustRefused("grid value is not a number");
  const double spacing = static_cast<double>(pixelsPerUnit) * scale;
  const int64_t W = bmp.cols, H = bmp.rows;
  const int64_t cap = W + H;
  constexpr uint32_t red = 0x0000FF;
  cv::Mat work = bmp.clone();
  if (circle) {
    DrawLine(work, int64_t{x} - 1, y, int64_t{x} + 2, y, red);
    DrawLine(work, x, int64_t{y} - 1, x, int64_t{y} + 2, red);
    const double s = std::nearbyint(spacing);
    if (s >= 1 && s < 1e9) {
      int64_t count = 0;
      for (int64_t k = static_cast<int64_t>(s); k < W && k < H && count < cap; k += static_cast<int64_t>(s), ++count)
        cv::circle(work, cv::Point(x, y), static_cast<int>(k), cv::Scalar(0, 0, 255), 1, cv::LINE_8);
    }
    bmp = work;
    return;
  }
  const float a = angle * static_cast<float>(std::numbers::pi) / 180.0f;
  const double ca = std::cos(a), ta = std::tan(a);
  if (!std::isfinite(ca) || !std::isfinite(ta) || !std::isfinite(spacing)) return;
  if (std::nearbyint(spacing) < 1 || std::abs(ca) < 1e-6) return;
  // A step wider than any picture leaves only the base lines inside it.
  const double stepD = std::min(std::abs(spacing / ca), 1e12);
  const int64_t step = static_cast<int64_t>(std::nearbyint(stepD));
  if (step < 1) return;
  auto rnd = [](double v) { return static_cast<int64_t>(std::nearbyint(std::clamp(v, -1e12, 1e12))); };
  // First family: lines from (0, r) to (W, t).
  {
    // The line through (x, y) with slope ta meets column 0 at r0 and column W at t0. Copies follow
    // upwards until both ends are above the picture, then downwards until both are below it.
    const int64_t r0 = rnd(y - ta * x), t0 = rnd(y + ta * (W - x));
    DrawLine(work, 0, r0, W, t0, red);
    int64_t r = r0, t = t0, n = 0;
    // A centre far from the picture could need a huge number of steps, so n limits the family to W
    // + H lines besides the first.
    while ((r >= 0 || t >= 0) && n++ < cap) {
      r -= step, t -= step;
      DrawLine(work, 0, r, W, t, red);
    }
    r = r0, t = t0;  // the cap counts the whole family
    while ((H >= r || H >= t) && n++ < cap) {
      r += step, t += step;
      DrawLine(work, 0, r, W, t, red);
    }
  }
  // Second family, perpendicular: from (d, 0) to (e, H).
  {
    // The same with x and y exchanged and the slope negated, which makes these lines cross the
    // first family at right angles; at 0 degrees d0 and e0 both equal x.
    const int64_t d0 = rnd(x + y * ta), e0 = rnd(x - ta * (H - y));
    DrawLine(work, d0, 0, e0, H, red);
    int64_t d = d0, e = e0, n = 0;
    while ((d >= 0 || e >= 0) && n++ < cap) {
      d -= step, e -= step;
      DrawLine(work, d, 0, e, H, red);
    }
    d = d0, e = e0;
    while ((W >= d || W >= e) && n++ < cap) {
      d += step, e += step;
      DrawLine(work, d, 0, e, H, red);
    }
  }
  bmp = work;
}

// Finds the first square not below value and returns it or the one before, whichever is nearer,
// the smaller on a tie: 7 gives 9, 6 gives 4 and 2.5 gives 1. Values above 25 give 32.
int32_t NearestSquare(double value) {
  for (int i = 1; i <= 5; ++i) {
    if (i * i / value >= 1) {
      const double a = std::abs(i * i - value), b = std::abs((i - 1) * (i - 1) - value);
      return b <= a ? (i - 1) * (i - 1) : i * i;
    }
  }
  return 32;
}

}  // namespace zen
