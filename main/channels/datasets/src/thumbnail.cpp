#include "zen/datasets/thumbnail.h"

#include <turbojpeg.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zen/base/wholefile.h"
#include "zen/datasets/jpeg_eighth.h"
#include "zen/imagefile/imagefile.h"

namespace zen::datasets {

namespace {

cv::Mat Fit(const cv::Mat& src, int w, int h) {
  if (src.empty() || w <= 0 || h <= 0) return {};
  const double s = std::min(static_cast<double>(w) / src.cols, static_cast<double>(h) / src.rows);
  if (s >= 1.0) return src.clone();
  cv::Mat out;
  cv::resize(src, out, cv::Size(std::max(1, static_cast<int>(src.cols * s)), std::max(1, static_cast<int>(src.rows * s))),
             0, 0, cv::INTER_AREA);
  return out;
}

// The smallest reduced-scale decode that still covers the box, or the
// picture itself when it is no larger than the box.
cv::Mat ScaledJpeg(std::span<const unsigned char> bytes, int w, int h) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return {};
  cv::Mat out;
  int width = 0, height = 0, sub = 0, cs = 0;
  if (tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &sub, &cs) == 0 &&
      width > 0 && height > 0) {
    int n = 0;
    tjscalingfactor* f = tjGetScalingFactors(&n);
    int bw = width, bh = height;
    tjscalingfactor chosen{1, 1};
    for (int i = 0; f && i < n; ++i) {
      int sw = TJSCALED(width, f[i]), sh = TJSCALED(height, f[i]);
      if (sw >= std::min(w, width) && sh >= std::min(h, height) && sw * sh < bw * bh) bw = sw, bh = sh, chosen = f[i];
    }
    // At one eighth each pixel is a block's DC value, which our own reader
    // gets without decoding the rest of the coefficients; it declines
    // anything but a plain sequential JPEG, and the library does those.
    if (chosen.num == 1 && chosen.denom == 8) out = detail::JpegEighth(bytes.data(), bytes.size());
    if (out.empty() || out.cols != bw || out.rows != bh) {
      cv::Mat m(bh, bw, CV_8UC3);
      if (tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), m.data, bw, static_cast<int>(m.step),
                        bh, TJPF_BGR, TJFLAG_FASTDCT) == 0)
        out = m;
      else
        out.release();
    }
  }
  tjDestroy(tj);
  return out;
}

}  // namespace

cv::Mat PhotoThumbnail(const std::string& path, int w, int h) {
  // One read of the whole file into a buffer of its size: a photograph is
  // megabytes, and growing the buffer as it comes costs copies. A folder, a
  // FIFO or a device is no photograph.
  const std::optional<std::string> read = ReadWholeFile(path, nullptr, std::uintmax_t{1} << 31);
  if (!read) return {};
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(read->data()), read->size());
  if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    cv::Mat m = ScaledJpeg(bytes, w, h);
    if (!m.empty()) return Fit(m, w, h);
  }
  auto r = imagefile::loadMemory(bytes);
  if (!r.ok()) return {};
  return Fit(r.image, w, h);
}

}  // namespace zen::datasets
