/*
 * Edits 24-bit BGR pictures held in a cv::Mat: tone tables, histogram stretches, spatial and
 * frequency filters, edge maps, rotation and overlays. The editing functions share one path: the
 * pixel type is checked, an empty picture or an unknown selector leaves the pixels as they are,
 * numeric settings are clamped, and the result is built in a new Mat. The caller's header is then
 * pointed at that new buffer, so another Mat that shared the old pixels still sees the old
 * picture. Tone operations reduce to a 256-entry table, while the frequency filters hand a
 * callback to one shared DFT routine. No state is carried from one call to the next.
 */
#include "zen/qlim/qlim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace zen {
namespace {

// cvRound is round-half-to-even in the default rounding mode; this also clamps.
inline uint8_t sat(double v) { return cv::saturate_cast<uint8_t>(v); }

// An empty Mat passes whatever its type, so callers test empty() themselves before they read
// pixels. The throw comes before any pixel is touched.
void checkBitmap(const cv::Mat& bmp) {
  if (!bmp.empty() && bmp.type() != CV_8UC3) throw std::invalid_argument("bitmap is not 24-bit");
}

// A one-channel table given to cv::LUT is used for all three channels alike. Assigning the header
// at the end rebinds bmp to the new buffer instead of writing through the old one.
void applyLut(cv::Mat& bmp, const std::array<uint8_t, 256>& lut) {
  // The Mat header wants a non-const pointer; the table is only read as a lookup source, so the
  // cast does not lead to a write. The header borrows the array and must not outlive it.
  cv::Mat table(1, 256, CV_8U, const_cast<uint8_t*>(lut.data()));
  cv::Mat out;
  cv::LUT(bmp, table, out);
  bmp = out;
}

// One table per channel, in B, G, R order.
void applyLut3(cv::Mat& bmp, const std::array<std::array<uint8_t, 256>, 3>& luts) {
  // With a three-channel table cv::LUT looks each channel up in its own column, so the entries are
  // interleaved: value i of channel c sits at byte i * 3 + c.
  cv::Mat table(1, 256, CV_8UC3);
  auto* t = table.ptr<uint8_t>();
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) t[i * 3 + c] = luts[c][i];
  cv::Mat out;
  cv::LUT(bmp, table, out);
  bmp = out;
}

int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }
// Even sizes go up, so 4 becomes 5 and 98 becomes 99. Callers need an odd window so that it has a
// centre pixel; GaussianBlur and medianBlur reject even sizes.
int makeOdd(int n) { return (n % 2 == 0) ? n + 1 : n; }

// Weighted grey, about 0.299 R + 0.587 G + 0.114 B, rounded to 8 bits by OpenCV. A pixel that is
// already grey keeps its value.
cv::Mat luma8(const cv::Mat& bmp) {
  cv::Mat g;
  cv::cvtColor(bmp, g, cv::COLOR_BGR2GRAY);
  return g;
}

cv::Mat grey3(const cv::Mat& g) {
  cv::Mat out;
  cv::cvtColor(g, out, cv::COLOR_GRAY2BGR);
  return out;
}

// Float result to 8-bit with rounding half to even and clamping.
cv::Mat to8u(const cv::Mat& f) {
  cv::Mat out;
  f.convertTo(out, CV_8U);
  return out;
}

}  // namespace

void QLIM_Brightness(cv::Mat& bmp, int32_t offset) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  std::array<uint8_t, 256> lut;
  // The sum is formed in double, where i + offset cannot overflow as it could in int. With offset
  // 40, level 250 gives 290 and is stored as 255.
  for (int i = 0; i < 256; ++i) lut[i] = sat(static_cast<double>(i) + offset);
  applyLut(bmp, lut);
}

void QLIM_Contrast(cv::Mat& bmp, int32_t amount) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  const double c = clampInt(amount, -255, 255);
  // The gain is 1 at amount 0, 0 at -255 (the whole picture turns to 128) and 259 * 510 / (255 *
  // 4) = 129.5 at 255. The clamp above keeps 259 - c at 4 or more, so the divisor cannot reach
  // zero.
  const double f = 259.0 * (c + 255.0) / (255.0 * (259.0 - c));
  std::array<uint8_t, 256> lut;
  // Level 128 is the pivot and does not move. At gain 129.5, 127 gives -1.5 and becomes 0, while
  // 129 gives 257.5 and becomes 255.
  for (int i = 0; i < 256; ++i) lut[i] = sat(128.0 + f * (i - 128.0));
  applyLut(bmp, lut);
}

void QLIM_BinaryImg(cv::Mat& bmp, int32_t level) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  cv::Mat g = luma8(bmp), b;
  std::array<uint8_t, 256> lut;
  // The comparison is strict, so a pixel whose luma equals level turns black. A level of 255 or
  // more gives an all-black picture and a negative one an all-white picture.
  for (int i = 0; i < 256; ++i) lut[i] = i > level ? 255 : 0;
  cv::LUT(g, cv::Mat(1, 256, CV_8U, lut.data()), b);
  bmp = grey3(b);
}

void QLIM_WorkOutColours(int32_t r, int32_t g, int32_t b, cv::Mat& bmp) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  // Arguments arrive as red, green, blue but are stored in the blue, green, red order of the
  // pixels, so that index c matches the channel number in the tables.
  const int vals[3] = {clampInt(b, -100, 100), clampInt(g, -100, 100), clampInt(r, -100, 100)};
  std::array<std::array<uint8_t, 256>, 3> luts;
  for (int c = 0; c < 3; ++c) {
    // Percent to levels: 10 gives 25.5, which rounds to the even 26, and -100 gives -255, which
    // blacks the channel out. Rounding here moves all levels of a channel by the same whole step.
    const double add = std::nearbyint(2.55 * vals[c]);
    for (int i = 0; i < 256; ++i) luts[c][i] = sat(i + add);
  }
  applyLut3(bmp, luts);
}

void QLIM_HistUpdate(int32_t lo, int32_t hi, int32_t ch, cv::Mat& bmp) {
  checkBitmap(bmp);
  // hi <= lo would give a zero or negative span in the division below, so it counts as no change,
  // as does a channel number outside 0 to 3.
  if (bmp.empty() || hi <= lo || ch < 0 || ch > 3) return;
  std::array<std::array<uint8_t, 256>, 3> luts;
  // Identity tables first, so channels that are not selected pass through unchanged.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) luts[c][i] = static_cast<uint8_t>(i);
  std::array<uint8_t, 256> stretch;
  // Maps lo to 0 and hi to 255 and clamps what lies outside. With lo 50 and hi 150, level 100
  // gives 127.5 and is stored as 128. Both differences are taken in double, so extreme bounds do
  // not overflow.
  for (int i = 0; i < 256; ++i)
    stretch[i] = sat((static_cast<double>(i) - lo) * 255.0 / (static_cast<double>(hi) - lo));
  if (ch == 0)
    luts = {stretch, stretch, stretch};
  else
    luts[3 - ch] = stretch;  // 1 red (index 2), 2 green (1), 3 blue (0)
  applyLut3(bmp, luts);
}

void QLIM_InvertColour(cv::Mat& bmp) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  std::array<uint8_t, 256> lut;
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - i);
  applyLut(bmp, lut);
}

void QLIM_Solar(cv::Mat& bmp) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  std::array<uint8_t, 256> lut;
  // The upper half is folded back: 127 stays 127, 128 also becomes 127, and 255 becomes 0. The
  // curve therefore has no jump at the fold.
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(i >= 128 ? 255 - i : i);
  applyLut(bmp, lut);
}

void QLIM_Sepia(uint32_t tint, cv::Mat& bmp) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  // The tint holds red in its lowest byte, then green, then blue; the top byte is ignored.
  const double tr = tint & 0xFF, tg = (tint >> 8) & 0xFF, tb = (tint >> 16) & 0xFF;
  const double yt = 0.299 * tr + 0.587 * tg + 0.114 * tb;
  // Factors in blue, green, red order. Dividing by the tint's own luma means a pixel keeps its
  // brightness, apart from clamping, and takes on the tint's proportions. A tint of red 128, green
  // 64, blue 32 has luma 79.488, so grey 100 becomes red 161, green 81, blue 40. A black tint has
  // no proportions to take and falls back to 1, which gives plain grey.
  const double k[3] = {yt > 0 ? tb / yt : 1.0, yt > 0 ? tg / yt : 1.0, yt > 0 ? tr / yt : 1.0};
  cv::Mat out(bmp.size(), CV_8UC3);
  for (int y = 0; y < bmp.rows; ++y) {
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < bmp.cols; ++x, s += 3, d += 3) {
      const double Y = 0.299 * s[2] + 0.587 * s[1] + 0.114 * s[0];
      for (int c = 0; c < 3; ++c) d[c] = sat(Y * k[c]);
    }
  }
  bmp = out;
}

void QLIM_Greyscale(cv::Mat& bmp, int32_t mode) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  // Mode 1 is the weighted grey and mode 0 the plain mean of the channels; other modes fall
  // through and leave the picture as it was.
  if (mode == 1) {
    bmp = grey3(luma8(bmp));
  } else if (mode == 0) {
    cv::Mat out(bmp.size(), CV_8UC3);
    for (int y = 0; y < bmp.rows; ++y) {
      const uint8_t* s = bmp.ptr<uint8_t>(y);
      uint8_t* d = out.ptr<uint8_t>(y);
      // Dividing by 3.0 keeps the fraction, so the mean is rounded and not cut off: a sum of 5
      // gives 2, not 1.
      for (int x = 0; x < bmp.cols; ++x, s += 3, d += 3)
        d[0] = d[1] = d[2] = sat((s[0] + s[1] + s[2]) / 3.0);
    }
    bmp = out;
  }
}

void QLIM_ExtractColour(cv::Mat& bmp, int32_t channel) {
  checkBitmap(bmp);
  if (bmp.empty() || channel < 0 || channel > 2) return;
  // mixChannels writes into an existing destination and does not allocate one. The zeros are also
  // what the two channels that are not copied keep.
  cv::Mat out = cv::Mat::zeros(bmp.size(), CV_8UC3);
  const int from_to[] = {channel, channel};
  cv::mixChannels(&bmp, 1, &out, 1, from_to, 1);
  bmp = out;
}

void QLIM_Histogram(cv::Mat& bmp, double percent) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  // Tested before the clamp, since clamping a NaN gives a NaN back and the cut below would then be
  // meaningless.
  if (!std::isfinite(percent)) throw std::invalid_argument("percent is not a number");
  const double p = std::clamp(percent, 1.0, 100.0);
  cv::Mat g = luma8(bmp);
  std::array<double, 256> hist{};
  for (int y = 0; y < g.rows; ++y) {
    const uint8_t* s = g.ptr<uint8_t>(y);
    for (int x = 0; x < g.cols; ++x) hist[s[x]] += 1;
  }
  // The number of pixels that may be dropped at each end, half of the discarded share. With 1000
  // pixels and 90 percent it is 50; with 100 percent it is 0.
  const double cut = static_cast<double>(g.total()) * (100.0 - p) / 200.0;
  int lo = 0, hi = 255;
  double acc = 0;
  // Stops at the first level where the running count exceeds the cut. Because the test is strict,
  // a cut of 0 still skips empty levels and lands on the darkest one in use. The second loop does
  // the same from the bright end.
  for (lo = 0; lo < 255; ++lo) {
    acc += hist[lo];
    if (acc > cut) break;
  }
  acc = 0;
  for (hi = 255; hi > 0; --hi) {
    acc += hist[hi];
    if (acc > cut) break;
  }
  // When a single level is left there is nothing to stretch, and the table below would divide by
  // zero.
  if (hi <= lo) return;
  std::array<uint8_t, 256> lut;
  for (int i = 0; i < 256; ++i) lut[i] = sat((i - lo) * 255.0 / (hi - lo));
  applyLut(bmp, lut);
}

// Remaps levels so that the luma histogram approaches a chosen shape: flat for slope 0, rising
// towards white for a positive slope, falling for a negative one. The table is measured on luma
// but applied to all three channels.
void QLIM_HistoRamp(cv::Mat& bmp, double slope) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  if (!std::isfinite(slope)) throw std::invalid_argument("slope is not a number");
  cv::Mat g = luma8(bmp);
  std::array<int, 256> hist{};
  for (int y = 0; y < g.rows; ++y) {
    const uint8_t* s = g.ptr<uint8_t>(y);
    for (int x = 0; x < g.cols; ++x) ++hist[s[x]];
  }
  const int total = static_cast<int>(g.total());
  // The scan needs no bound, because a picture that is not empty has at least one occupied bin.
  int first = 0;
  while (hist[first] == 0) ++first;
  // With one level in use the scale below would divide by zero, so such a picture is left alone.
  if (hist[first] == total) return;
  std::array<uint8_t, 256> lut{};
  if (slope == 0) {
    // The table cv::equalizeHist builds, in its own float arithmetic.
    const float scale = 255.f / static_cast<float>(total - hist[first]);
    // The darkest occupied bin is left out of the sum, so that level maps to 0 and the brightest
    // occupied level reaches 255.
    int sum = 0;
    lut[first] = 0;
    for (int i = first + 1; i < 256; ++i) {
      sum += hist[i];
      lut[i] = cv::saturate_cast<uint8_t>(static_cast<float>(sum) * scale);
    }
  } else {
    // Only the sign of slope matters here; 0.1 and 50 give the same ramp.
    const double sgn = slope > 0 ? 1.0 : -1.0;
    std::array<double, 256> target{};
    double t = 0;
    for (int v = 0; v < 256; ++v) {
      // The weight of level v is 2v / 255 when rising and 2 - 2v / 255 when falling. It does not
      // go below zero, so the running total never decreases, which the matching walk below depends
      // on.
      t += 1.0 + sgn * (2.0 * v / 255.0 - 1.0);
      target[v] = t;
    }
    // Scales the totals to end at 1, so they can be compared with the picture's own cumulative
    // share.
    for (auto& x : target) x /= t;
    double s = 0;
    // v is kept from one u to the next, since both cumulative curves only climb; one walk serves
    // all 256 levels. On the rising ramp, a level by which half the pixels have been counted maps
    // to 181, the first v with v(v + 1) / 65280 >= 0.5. The small tolerance keeps rounding noise
    // from pushing v one level too far.
    int v = 0;
    for (int u = 0; u < 256; ++u) {
      s += hist[u];
      const double su = s / total;
      while (v < 255 && target[v] < su - 1e-12) ++v;
      lut[u] = static_cast<uint8_t>(v);
    }
  }
  applyLut(bmp, lut);
}

void QLIM_MedianFilter(cv::Mat& bmp, int32_t size) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  // Clamping before makeOdd bounds its input, so a size of 0 or less becomes 1 and 200 becomes 99.
  const int n = clampInt(makeOdd(clampInt(size, 1, 99)), 1, 99);
  if (n == 1) return;
  cv::Mat out;
  if (n <= 5 || (bmp.rows >= n && bmp.cols >= n)) {
    cv::medianBlur(bmp, out, n);
  } else {
    // medianBlur needs the picture at least as large as the window for the
    // large-window path; pad with replicated edges, which is its own border.
    const int r = n / 2;
    cv::Mat pad, padOut;
    cv::copyMakeBorder(bmp, pad, r, r, r, r, cv::BORDER_REPLICATE);
    cv::medianBlur(pad, padOut, n);
    // The clone cuts the crop loose from the padded buffer, which would otherwise stay alive
    // behind bmp with gaps between its rows.
    out = padOut(cv::Rect(r, r, bmp.cols, bmp.rows)).clone();
  }
  bmp = out;
}

void QLIM_LowPassVarFilter(cv::Mat& bmp, int32_t size) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  const int n = clampInt(makeOdd(clampInt(size, 1, 99)), 1, 99);
  cv::Mat out;
  // A plain mean over n by n pixels. Point(-1, -1) puts the anchor at the window's centre, and
  // replicated edges keep the borders from darkening.
  cv::blur(bmp, out, cv::Size(n, n), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  bmp = out;
}

void QLIM_AverageMask(cv::Mat& bmp, int32_t width, int32_t height) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  cv::Mat out;
  // Even sizes are allowed here. The anchor is then at half the size, so a width of 4 averages x -
  // 2 to x + 1 and leans one pixel to the left.
  cv::blur(bmp, out, cv::Size(clampInt(width, 1, 99), clampInt(height, 1, 99)), cv::Point(-1, -1),
           cv::BORDER_REPLICATE);
  bmp = out;
}

void QLIM_Gaussian(cv::Mat& bmp, float f, double size) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  if (!std::isfinite(f) || !std::isfinite(size)) throw std::invalid_argument("filter value is not a number");
  // The clamp is done on the double, because converting a value outside the range of int is
  // undefined.
  const int n = clampInt(makeOdd(static_cast<int>(std::clamp(std::nearbyint(size), 1.0, 99.0))), 1, 99);
  // Sigma is inverse to f, so a smaller f blurs more: 0.1 gives about 5. For f of 0 or less, a
  // sigma of 0 makes GaussianBlur derive one from the window size.
  const double sigma = f > 0 ? 0.5 / f : 0.0;
  cv::Mat out;
  cv::GaussianBlur(bmp, out, cv::Size(n, n), sigma, sigma, cv::BORDER_REPLICATE);
  bmp = out;
}

void QLIM_WeightedSharpener(cv::Mat& bmp, float weight) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  if (!std::isfinite(weight)) throw std::invalid_argument("weight is not a number");
  // Weight 0 leaves an identity kernel. For weight 2 the centre is about 2.778 and the eight
  // neighbours -0.222 each; the sum is 1, so flat areas keep their level.
  const double w = std::clamp(static_cast<double>(weight), 0.0, 4.0);
  // v + w(v - mean) as one 3x3 kernel: centre 1 + w - w/9, the others -w/9.
  cv::Mat kernel(3, 3, CV_32F, cv::Scalar(static_cast<float>(-w / 9.0)));
  kernel.at<float>(1, 1) = static_cast<float>(1.0 + w - w / 9.0);
  cv::Mat r;
  // The float result can hold values below 0 and above 255 until to8u rounds and clamps them once.
  cv::filter2D(bmp, r, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  bmp = to8u(r);
}

void QLIM_HighPass(cv::Mat& bmp, int32_t amount) {
  checkBitmap(bmp);
  if (bmp.empty() || amount < 1 || amount > 3) return;
  // The centre below becomes 5, 9 or 17 for amounts 1, 2 and 3. Since 1 + 8k - 8k is 1, flat areas
  // are unchanged and only differences from the neighbours are amplified.
  const float k = amount == 1 ? 0.5f : amount == 2 ? 1.f : 2.f;
  cv::Mat kernel(3, 3, CV_32F, cv::Scalar(-k));
  kernel.at<float>(1, 1) = 1 + 8 * k;
  cv::Mat out;
  cv::filter2D(bmp, out, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  bmp = to8u(out);
}

void QLIM_SobelPrewittEdge(cv::Mat& bmp, int32_t kind) {
  checkBitmap(bmp);
  if (bmp.empty() || (kind != 0 && kind != 1 && kind != 3)) return;
  // Kinds 0 and 1 work on the colour channels separately, with Sobel and Prewitt kernels; kind 3
  // is Sobel on luma. For the first two src is another header on the caller's pixels, which are
  // only read.
  cv::Mat src = kind == 3 ? luma8(bmp) : bmp;
  cv::Mat gx, gy;
  if (kind == 1) {
    cv::Mat kx = (cv::Mat_<float>(3, 3) << -1, 0, 1, -1, 0, 1, -1, 0, 1);
    // Signed 16-bit output is needed because gradients can be negative. The largest Sobel response
    // is 4 * 255 = 1020, so two magnitudes also add up without overflow.
    cv::filter2D(src, gx, CV_16S, kx, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::filter2D(src, gy, CV_16S, kx.t(), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  } else {
    cv::Sobel(src, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(src, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  }
  // The strength is the sum of magnitudes, not the root of squares, and the conversion below caps
  // it at 255.
  cv::Mat sum = cv::abs(gx) + cv::abs(gy), out;
  sum.convertTo(out, CV_8U);
  bmp = kind == 3 ? grey3(out) : out;
}

// ---- Frequency -------------------------------------------------------------

namespace {

// Filters each channel with a real, symmetric transfer function built for
// the padded size; the picture is mirror-padded to an efficient DFT size.
// `margin` pixels of mirror image go before each edge as well, so that the
// circular convolution of the DFT meets no jump where the picture wraps.
template <typename MakeFilter>
void filterPerChannel(cv::Mat& bmp, MakeFilter makeFilter, int marginX = 0, int marginY = 0) {
  // The size must leave room for the margin on both sides; what rounding up to an efficient size
  // adds goes to the right and the bottom.
  const int pw = cv::getOptimalDFTSize(bmp.cols + 2 * marginX), ph = cv::getOptimalDFTSize(bmp.rows + 2 * marginY);
  // The padding may exceed the picture when it is tiny; copyMakeBorder's
  // reflection handles any border width.
  cv::Mat padded;
  cv::copyMakeBorder(bmp, padded, marginY, ph - bmp.rows - marginY, marginX, pw - bmp.cols - marginX,
                     cv::BORDER_REFLECT);
  // The filter is built for the padded size, not the picture's, because it must match the spectrum
  // element by element.
  cv::Mat filter = makeFilter(pw, ph);  // CV_32FC2 (real and imaginary)
  std::vector<cv::Mat> planes;
  cv::split(padded, planes);
  std::vector<cv::Mat> outs(3);
  for (int c = 0; c < 3; ++c) {
    cv::Mat f, F, G, r;
    planes[c].convertTo(f, CV_32F);
    cv::dft(f, F, cv::DFT_COMPLEX_OUTPUT);
    cv::mulSpectrums(F, filter, G, 0);
    // Real output presumes a conjugate-symmetric spectrum, so makeFilter must return a filter with
    // that symmetry, as the callers here do. DFT_SCALE divides by the pixel count, which the
    // forward transform left in.
    cv::idft(G, r, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    outs[c] = to8u(r(cv::Rect(marginX, marginY, bmp.cols, bmp.rows)));
  }
  cv::Mat out;
  cv::merge(outs, out);
  bmp = out;
}

// Turns a DFT index into cycles per pixel. Indices past the middle are negative frequencies: with
// n = 8, index 4 is 0.5 and index 5 is -0.375.
double freqOf(int i, int n) { return (i <= n / 2 ? i : i - n) / static_cast<double>(n); }

// Type 0 is a low pass at high, 1 a high pass at low, 2 a band pass between them, and 3 the
// complement of 2. The gain depends on the distance from zero frequency, so all directions are
// treated alike.
void radialFilter(cv::Mat& bmp, int32_t type, double low, double high, double order, bool gaussian) {
  checkBitmap(bmp);
  if (bmp.empty() || type < 0 || type > 3) return;
  if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(order))
    throw std::invalid_argument("filter value is not a number");
  // Cut-offs are percentages of the highest frequency, 0.5 cycles per pixel: 10 becomes 0.05.
  const double d0lo = 0.005 * std::clamp(low, 0.0, 100.0), d0hi = 0.005 * std::clamp(high, 0.0, 100.0);
  const double n = std::clamp(order, 1.0, 20.0);
  const bool wholeOrder = n == std::floor(n);
  const int in = static_cast<int>(n);
  // B from D squared; whole orders (what the tools store) need no pow().
  auto B = [&](double D2, double d0) {
    // A cut-off of zero would divide by zero; its limit is a filter that passes the mean and
    // nothing else.
    if (d0 <= 0) return D2 == 0 ? 1.0 : 0.0;
    const double q = D2 / (d0 * d0);
    // At the cut-off itself the Gaussian gain is exp(-0.5), about 0.61, where the Butterworth gain
    // below is 0.5.
    if (gaussian) return std::exp(-q / 2);
    // q is already a squared ratio, so q to the n is the usual 2n-th power of D / d0. At twice the
    // cut-off with order 2, q is 4, p is 16 and the gain 1/17.
    double p = 1;
    if (wholeOrder)
      for (int k = 0; k < in; ++k) p *= q;
    else
      p = std::pow(q, n);
    return 1.0 / (1.0 + p);
  };
  filterPerChannel(bmp, [&](int w, int h) {
    cv::Mat filt(h, w, CV_32FC2);
    std::vector<double> fx(w);
    for (int x = 0; x < w; ++x) fx[x] = freqOf(x, w);
    for (int y = 0; y < h; ++y) {
      const double fy = freqOf(y, h);
      auto* p = filt.ptr<cv::Vec2f>(y);
      for (int x = 0; x < w; ++x) {
        const double D = fx[x] * fx[x] + fy * fy;  // squared
        double g;
        // At zero frequency B is 1, so types 1 and 2 remove the mean brightness while 0 and 3 keep
        // it.
        switch (type) {
          case 0: g = B(D, d0hi); break;
          case 1: g = 1 - B(D, d0lo); break;
          case 2: g = B(D, d0hi) * (1 - B(D, d0lo)); break;
          default: g = 1 - B(D, d0hi) * (1 - B(D, d0lo)); break;
        }
        p[x] = cv::Vec2f(static_cast<float>(g), 0.f);
      }
    }
    return filt;
  });
}

}  // namespace

void QLIM_Butterworth(cv::Mat& bmp, int32_t type, double low, double high, double order) {
  radialFilter(bmp, type, low, high, order, false);
}

void QLIM_GaussianFreq(cv::Mat& bmp, int32_t type, double low, double high) {
  // The order passed here has no effect, since the Gaussian branch returns before it is used.
  radialFilter(bmp, type, low, high, 1.0, true);
}

// Undoes a straight motion blur of length pixels, along the rows for direction 0 and down the
// columns for direction 1. A length of 1 or less means no blur and leaves the picture alone.
void QLIM_Wiener(cv::Mat& bmp, int32_t length, float noise, int32_t direction) {
  checkBitmap(bmp);
  if (!std::isfinite(noise)) throw std::invalid_argument("noise is not a number");
  if (bmp.empty() || length <= 1 || (direction != 0 && direction != 1)) return;
  const int L = std::min(length, 200);
  // Noise is given in thousandths, and a negative value counts as 0. A larger k holds back
  // frequencies that the blur nearly wiped out, where a bare inverse would amplify noise.
  const double k = std::max(0.0, static_cast<double>(noise)) / 1000.0;
  // The margin passed after the callback is L on the blurred axis and 0 on the other, so the
  // mirrored strip is as long as the blur.
  filterPerChannel(bmp, [&](int w, int h) {
    // The PSF wrapped around the origin: taps at -(L-1)/2 .. L/2.
    cv::Mat psf = cv::Mat::zeros(h, w, CV_32F);
    const int n = direction == 0 ? w : h;
    for (int j = -(L - 1) / 2; j <= L / 2; ++j) {
      // In C++ the remainder of a negative j is negative; adding n wraps it to the far end. For L
      // = 4 the taps are -1, 0, 1 and 2, and -1 lands on n - 1. The taps add up to 1, which keeps
      // the mean level.
      const int i = ((j % n) + n) % n;
      if (direction == 0)
        psf.at<float>(0, i) += 1.f / L;
      else
        psf.at<float>(i, 0) += 1.f / L;
    }
    cv::Mat H;
    cv::dft(psf, H, cv::DFT_COMPLEX_OUTPUT);
    for (int y = 0; y < h; ++y) {
      auto* p = H.ptr<cv::Vec2f>(y);
      for (int x = 0; x < w; ++x) {
        const double re = p[x][0], im = p[x][1];
        // The gain is the conjugate of H over its squared magnitude plus k. The denominator can be
        // zero only when k is 0 and the blur removed the frequency entirely; that frequency is
        // then passed through unchanged.
        const double den = re * re + im * im + k;
        p[x] = den > 0 ? cv::Vec2f(static_cast<float>(re / den), static_cast<float>(-im / den))
                       : cv::Vec2f(1.f, 0.f);
      }
    }
    return H;
  }, direction == 0 ? L : 0, direction == 1 ? L : 0);
}

void QLIM_ShowImageFrequencies(cv::Mat& bmp) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  cv::Mat g = luma8(bmp), f, F;
  g.convertTo(f, CV_64F);
  // The transform uses the picture's own size without padding, so output pixels correspond one to
  // one with frequencies.
  cv::dft(f, F, cv::DFT_COMPLEX_OUTPUT);
  const int w = bmp.cols, h = bmp.rows;
  cv::Mat mag(h, w, CV_64F);
  double mx = 0;
  for (int y = 0; y < h; ++y) {
    const auto* p = F.ptr<cv::Vec2d>(y);
    // Rows and columns are shifted by half the size so that zero frequency lands in the middle:
    // row 3, column 4 for a picture 8 wide and 6 high.
    double* d = mag.ptr<double>((y + h / 2) % h);
    for (int x = 0; x < w; ++x) {
      // The logarithm keeps the large zero-frequency term from hiding the rest, and log1p stays
      // finite where the magnitude is 0.
      const double m = std::log1p(std::hypot(p[x][0], p[x][1]));
      d[(x + w / 2) % w] = m;
      mx = std::max(mx, m);
    }
  }
  cv::Mat out;
  // Scales the strongest term to 255. A black picture has a maximum of 0, and the factor 0 avoids
  // the division.
  mag.convertTo(out, CV_8U, mx > 0 ? 255.0 / mx : 0.0);
  bmp = grey3(out);
}

void QLIM_ShowImageFromFrequencies(cv::Mat& bmp) { checkBitmap(bmp); }

// ---- Colour spaces ---------------------------------------------------------

void QLIM_RGBBitmapToHSV(cv::Mat& bmp, int32_t hue, int32_t saturation, int32_t intensity) {
  checkBitmap(bmp);
  // With nothing to change, returning early also spares the pixels the rounding of a trip through
  // HSV.
  if (bmp.empty() || (hue == 0 && saturation == 0 && intensity == 0)) return;
  cv::Mat f, hsv;
  // For float input cvtColor expects channels from 0 to 1 and returns hue in degrees with
  // saturation and value from 0 to 1. The limits in the loop rest on those ranges.
  bmp.convertTo(f, CV_32F, 1.0 / 255.0);
  cv::cvtColor(f, hsv, cv::COLOR_BGR2HSV);
  // Adjustments are percentages: -50 halves, 100 doubles and -100 gives 0.
  const double sk = 1.0 + saturation / 100.0, vk = 1.0 + intensity / 100.0;
  const double dh = std::fmod(static_cast<double>(hue), 360.0);
  for (int y = 0; y < hsv.rows; ++y) {
    auto* p = hsv.ptr<cv::Vec3f>(y);
    for (int x = 0; x < hsv.cols; ++x) {
      // fmod keeps the sign of its input, so a negative hue needs one more turn: red at 0 moved by
      // -120 becomes 240, which is blue.
      double H = std::fmod(p[x][0] + dh, 360.0);
      if (H < 0) H += 360.0;
      p[x][0] = static_cast<float>(H);
      p[x][1] = static_cast<float>(std::clamp(p[x][1] * sk, 0.0, 1.0));
      p[x][2] = static_cast<float>(std::clamp(p[x][2] * vk, 0.0, 1.0));
    }
  }
  cv::Mat back, out;
  cv::cvtColor(hsv, back, cv::COLOR_HSV2BGR);
  back.convertTo(out, CV_8U, 255.0);
  bmp = out;
}

void QLIM_ExtractYIQ(cv::Mat& bmp, int32_t component) {
  checkBitmap(bmp);
  if (bmp.empty() || component < 0 || component > 2) return;
  static const double M[3][3] = {{0.299, 0.587, 0.114},
                                 {0.59590059, -0.27455667, -0.32134392},
                                 {0.21153661, -0.52273617, 0.31119955}};
  const double* m = M[component];
  const double scale = component == 0 ? 1.0 : component == 1 ? 1.0 / (2 * 0.59590059) : 1.0 / (2 * 0.52273617);
  const double offset = component == 0 ? 0.0 : 127.5;
  cv::Mat g(bmp.size(), CV_8U);
  for (int y = 0; y < bmp.rows; ++y) {
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    uint8_t* d = g.ptr<uint8_t>(y);
    for (int x = 0; x < bmp.cols; ++x, s += 3)
      d[x] = sat(offset + scale * (m[0] * s[2] + m[1] * s[1] + m[2] * s[0]));
  }
  bmp = grey3(g);
}

// ---- Edges -----------------------------------------------------------------

namespace {
void canny(cv::Mat& bmp, double lo, double hi, int32_t size, float cutoff) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  if (!std::isfinite(cutoff)) throw std::invalid_argument("cut-off is not a number");
  const int n = clampInt(makeOdd(clampInt(size, 1, 99)), 1, 99);
  cv::Mat g = luma8(bmp), b, e;
  // cutoff serves as the blur's sigma. At 0 or below, sigma 0 lets GaussianBlur choose one from
  // the window size.
  cv::GaussianBlur(g, b, cv::Size(n, n), cutoff > 0 ? cutoff : 0.0, cutoff > 0 ? cutoff : 0.0,
                   cv::BORDER_REPLICATE);
  // The last argument selects the Euclidean gradient length, so lo and hi are compared with that
  // and not with the sum of magnitudes.
  cv::Canny(b, e, lo, hi, 3, true);
  bmp = grey3(e);
}
}  // namespace

void QLIM_CannyEdgeDetect(cv::Mat& bmp, int32_t minimum, int32_t maximum, int32_t size, float cutoff) {
  canny(bmp, std::min(minimum, maximum), std::max(minimum, maximum), size, cutoff);
}

void QLIM_CannyEdgeDetect2(cv::Mat& bmp, int32_t /*minimum*/, int32_t maximum, int32_t size, float cutoff) {
  // Equal thresholds leave no band of weak edges to be linked to strong ones, so maximum alone
  // decides.
  canny(bmp, maximum, maximum, size, cutoff);
}

// Compares four local differences with six prototype patterns and marks a pixel white when one of
// the four edge patterns fits best and closely enough.
void QLIM_CFE_EdgeDet(cv::Mat& bmp, int32_t maximum, int32_t minimum, int32_t width) {
  checkBitmap(bmp);
  if (bmp.empty()) return;
  // Sorting the limits is required by std::clamp below, and the minimum width of 1 keeps W * W
  // from being zero.
  const double lo = std::min(minimum, maximum), hi = std::max(minimum, maximum);
  const double W = std::max(width, 1);
  cv::Mat g = luma8(bmp), pad;
  // The one-pixel border gives edge pixels a full neighbourhood. It also shifts the coordinates:
  // picture row y is row y + 1 of pad.
  cv::copyMakeBorder(g, pad, 1, 1, 1, 1, cv::BORDER_REPLICATE);
  cv::Mat out(g.size(), CV_8U);
  double proto[6][4];
  // Prototype 0 is low in all four directions, as in a flat area, and prototype 5 is high in all
  // four. Prototypes 1 to 4 are low in one direction, the one running along an edge, and high in
  // the others.
  for (int k = 0; k < 4; ++k) proto[0][k] = lo, proto[5][k] = hi;
  for (int e = 0; e < 4; ++e)
    for (int k = 0; k < 4; ++k) proto[1 + e][k] = (k == e) ? lo : hi;
  for (int y = 0; y < g.rows; ++y) {
    const uint8_t* up = pad.ptr<uint8_t>(y);
    const uint8_t* mid = pad.ptr<uint8_t>(y + 1);
    const uint8_t* dn = pad.ptr<uint8_t>(y + 2);
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < g.cols; ++x) {
      const int c = x + 1;
      // Differences across the centre: vertical, horizontal, then the two diagonals. At an upright
      // step from 0 to 200 with limits 0 and 80 they become 0, 80, 80, 80, exactly prototype 1.
      double v[4] = {std::abs(up[c] - dn[c]) * 1.0, std::abs(mid[c - 1] - mid[c + 1]) * 1.0,
                     std::abs(up[c - 1] - dn[c + 1]) * 1.0, std::abs(up[c + 1] - dn[c - 1]) * 1.0};
      for (double& t : v) t = std::clamp(t, lo, hi);
      int best = 0;
      double bestMu = -1;
      for (int p = 0; p < 6; ++p) {
        double d2 = 0;
        for (int k = 0; k < 4; ++k) d2 += (v[k] - proto[p][k]) * (v[k] - proto[p][k]);
        // Closeness is 1 for a perfect fit and 0.5 at distance W, so the 0.5 test below accepts
        // distances up to W.
        const double mu = 1.0 / (1.0 + d2 / (W * W));
        // On a tie the lower index stays. If both limits are equal all prototypes coincide,
        // prototype 0 wins and no pixel is marked.
        if (mu > bestMu) bestMu = mu, best = p;
      }
      d[x] = (best >= 1 && best <= 4 && bestMu >= 0.5) ? 255 : 0;
    }
  }
  bmp = grey3(out);
}

// ---- Geometry --------------------------------------------------------------

void QLIM_RotateAngle(cv::Mat& bmp, double angle) {
  checkBitmap(bmp);
  if (!std::isfinite(angle)) throw std::invalid_argument("rotation angle is not a number");
  if (bmp.empty()) return;
  // Pixel centres lie on whole coordinates, so the middle of a 5-pixel row is 2, not 2.5. Half a
  // pixel off here would blur even a quarter turn.
  const cv::Point2f centre((bmp.cols - 1) / 2.0f, (bmp.rows - 1) / 2.0f);
  // OpenCV's positive angle turns counter-clockwise on screen.
  cv::Mat m = cv::getRotationMatrix2D(centre, -angle, 1.0);
  // The cosine of 90 degrees comes out as a tiny nonzero number. Snapping such entries to whole
  // numbers keeps right-angle turns on exact source pixels.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      double& v = m.at<double>(i, j);
      if (std::abs(v - std::nearbyint(v)) < 1e-12) v = std::nearbyint(v);
    }
  cv::Mat out;
  // The picture keeps its size, so corners turned outside are lost and uncovered areas become
  // black.
  cv::warpAffine(bmp, out, m, bmp.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  bmp = out;
}

// ---- Overlays --------------------------------------------------------------

void QLIM_OverlayEarImage(cv::Mat& frame, const cv::Mat& logo, int32_t left, int32_t top, int32_t method) {
  checkBitmap(frame);
  checkBitmap(logo);
  if (frame.empty() || logo.empty() || method < 0 || method > 4) return;
  // Clips the logo to the frame in 64-bit arithmetic, because left + logo.cols could overflow 32
  // bits. A 3x3 logo at left 2, top -1 on a 4x4 frame covers x 2 to 3 and y 0 to 1.
  const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(left) + logo.cols, frame.cols);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(top) + logo.rows, frame.rows);
  if (x0 >= x1 || y0 >= y1) return;
  // Writing to a clone leaves other holders of the frame's pixels, a logo that shares them
  // included, unchanged while the loop reads.
  cv::Mat out = frame.clone();
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* d = out.ptr<uint8_t>(static_cast<int>(y));
    const uint8_t* l = logo.ptr<uint8_t>(static_cast<int>(y - top));
    for (int64_t x = x0; x < x1; ++x) {
      uint8_t* p = d + x * 3;
      const uint8_t* q = l + (x - left) * 3;
      for (int c = 0; c < 3; ++c) {
        switch (method) {
          // The checkerboard follows frame coordinates, so moving the logo by one pixel swaps
          // which of its pixels show.
          case 0: if ((x + y) % 2 == 0) p[c] = q[c]; break;
          case 1: p[c] = q[c]; break;
          // The added 1 rounds halves up: 15 and 243 give 259 / 2 = 129.
          case 2: p[c] = static_cast<uint8_t>((p[c] + q[c] + 1) / 2); break;
          case 3: p[c] &= q[c]; break;
          case 4: p[c] |= q[c]; break;
        }
      }
    }
  }
  frame = out;
}

void QLIM_Overlay_Mk2(const cv::Mat& base, const cv::Mat& over, int32_t px, int32_t py, cv::Mat& result,
                      uint8_t style, uint8_t method) {
  checkBitmap(base);
  checkBitmap(over);
  // An unknown style or method yields a plain copy of base, so result is assigned on this path
  // too.
  if (base.empty() || style > 3 || method > 7) {
    result = base.clone();
    return;
  }
  // Pixels go to a separate Mat that is assigned to result last, so result may be the same Mat as
  // base or over.
  cv::Mat out(base.size(), CV_8UC3);
  cv::Mat baseY, overY;
  if (method == 7) {
    baseY = luma8(base);
    if (!over.empty()) overY = luma8(over);
  }
  const int ow = over.cols, oh = over.rows;
  for (int y = 0; y < base.rows; ++y) {
    const uint8_t* b = base.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    const int64_t oy = static_cast<int64_t>(y) - py;
    for (int x = 0; x < base.cols; ++x) {
      const uint8_t* bp = b + x * 3;
      uint8_t* dp = d + x * 3;
      const int64_t ox = static_cast<int64_t>(x) - px;
      uint8_t o[3];
      uint8_t oLuma = 0;
      bool covered = ox >= 0 && oy >= 0 && ox < ow && oy < oh;
      int64_t sx = ox, sy = oy;
      if (!covered) {
        // Style 1 shows base where the overlay does not reach. Tiling an empty overlay is handled
        // the same way, since the remainder below would divide by zero.
        if (style == 1 || (style == 0 && over.empty())) {
          dp[0] = bp[0], dp[1] = bp[1], dp[2] = bp[2];
          continue;
        }
        if (style == 0) {
          // Wraps negative offsets too: ox = -1 with a width of 4 gives 3.
          sx = ((ox % ow) + ow) % ow;
          sy = ((oy % oh) + oh) % oh;
          covered = true;
        } else {
          const uint8_t v = style == 2 ? 0 : 255;
          // Styles 2 and 3 surround the overlay with black or white. The fill is grey, so the same
          // value serves as its luma for method 7.
          o[0] = o[1] = o[2] = oLuma = v;
        }
      }
      if (covered) {
        const uint8_t* op = over.ptr<uint8_t>(static_cast<int>(sy)) + sx * 3;
        o[0] = op[0], o[1] = op[1], o[2] = op[2];
        if (method == 7) oLuma = overY.at<uint8_t>(static_cast<int>(sy), static_cast<int>(sx));
      }
      switch (method) {
        case 0:
          for (int c = 0; c < 3; ++c) dp[c] = (y % 2 == 0) ? bp[c] : o[c];
          break;
        case 1:
          for (int c = 0; c < 3; ++c) dp[c] = ((x + y) % 2 == 0) ? bp[c] : o[c];
          break;
        // Blue and green come from the overlay and red from base, a red-cyan mix in colour; method
        // 7 builds the same mix from luma.
        case 2: dp[0] = o[0], dp[1] = o[1], dp[2] = bp[2]; break;
        case 3:
          for (int c = 0; c < 3; ++c) dp[c] = static_cast<uint8_t>((bp[c] + o[c] + 1) / 2);
          break;
        case 4:
          for (int c = 0; c < 3; ++c) dp[c] = bp[c] & o[c];
          break;
        case 5:
          for (int c = 0; c < 3; ++c) dp[c] = bp[c] | o[c];
          break;
        case 6:
          // Multiplies as fractions of 255, so white leaves the other picture unchanged and black
          // gives black.
          for (int c = 0; c < 3; ++c) dp[c] = sat(bp[c] * o[c] / 255.0);
          break;
        case 7:
          dp[2] = baseY.at<uint8_t>(y, x);
          dp[0] = dp[1] = oLuma;
          break;
      }
    }
  }
  result = out;
}

}  // namespace zen
