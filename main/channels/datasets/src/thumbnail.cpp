#include "zen/datasets/thumbnail.h"

#include <turbojpeg.h>

#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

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

cv::Mat ScaledJpeg(const std::vector<unsigned char>& bytes, int w, int h) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return {};
  cv::Mat out;
  int width = 0, height = 0, sub = 0, cs = 0;
  if (tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &sub, &cs) == 0 &&
      width > 0 && height > 0) {
    // The smallest DCT scale that still covers the box.
    int n = 0;
    tjscalingfactor* f = tjGetScalingFactors(&n);
    int bw = width, bh = height;
    for (int i = 0; f && i < n; ++i) {
      int sw = TJSCALED(width, f[i]), sh = TJSCALED(height, f[i]);
      if (sw >= std::min(w, width) && sh >= std::min(h, height) && sw * sh < bw * bh) bw = sw, bh = sh;
    }
    cv::Mat m(bh, bw, CV_8UC3);
    if (tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), m.data, bw, static_cast<int>(m.step),
                      bh, TJPF_BGR, TJFLAG_FASTDCT) == 0)
      out = m;
  }
  tjDestroy(tj);
  return out;
}

}  // namespace

cv::Mat PhotoThumbnail(const std::string& path, int w, int h) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // One read of the whole file: a photograph is megabytes, and a byte-wise
  // stream iterator cost more than decoding it at a reduced scale.
  std::vector<unsigned char> bytes;
  std::error_code ec;
  const auto hint = std::filesystem::file_size(path, ec);
  if (!ec && hint < (std::uintmax_t{1} << 31)) bytes.reserve(static_cast<std::size_t>(hint));
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) bytes.insert(bytes.end(), buf, buf + in.gcount());
  if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    cv::Mat m = ScaledJpeg(bytes, w, h);
    if (!m.empty()) return Fit(m, w, h);
  }
  auto r = imagefile::loadMemory(bytes);
  if (!r.ok()) return {};
  return Fit(r.image, w, h);
}

}  // namespace zen::datasets
