#include "zen/video/dpx.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string_view>

#include <opencv2/imgproc.hpp>

#include "zen/base/replace_file.h"

namespace zen::video {

namespace {
constexpr size_t kImageOffset = 8192;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutFloat(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(b, at, v);
}
// Text fields keep at least one terminating zero.
void PutText(std::vector<uint8_t>& b, size_t at, size_t size, const std::string& text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(b.data() + at, text.data(), n);
}

size_t DpxRowBytes(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

// The 8192 bytes before the pixels.
std::vector<uint8_t> DpxHeader(const std::string& fileName, const cv::Mat& frame, const std::string& localTime) {
  const uint32_t w = static_cast<uint32_t>(frame.cols), h = static_cast<uint32_t>(frame.rows);
  std::vector<uint8_t> b(kImageOffset, 0);

  // File information.
  Put32(b, 0, 0x53445058);
  Put32(b, 4, kImageOffset);
  PutText(b, 8, 8, "V1.0");
  Put32(b, 16, static_cast<uint32_t>(kImageOffset + DpxRowBytes(frame.cols) * h));
  Put32(b, 24, 1664);
  PutText(b, 36, 100, fileName);
  PutText(b, 136, 24, localTime);
  PutText(b, 160, 100, "ZENTARO - TARNEL Imaging");
  PutText(b, 260, 200, "Vistrom J8");
  Put32(b, 660, 0xFFFFFFFF);

  // Image information: one interleaved RGB element.
  Put16(b, 768, 0);
  Put16(b, 770, 1);
  Put32(b, 772, w);
  Put32(b, 776, h);
  const size_t e = 780;
  Put32(b, e + 12, 255);
  PutFloat(b, e + 16, 255.0f);
  b[e + 20] = 50;  // RGB
  b[e + 21] = 2;   // linear
  b[e + 22] = 0;
  b[e + 23] = 8;
  Put16(b, e + 24, 1);
  Put16(b, e + 26, 0);
  Put32(b, e + 28, kImageOffset);
  PutText(b, e + 40, 32, "RGB QelIE");

  // Orientation.
  PutFloat(b, 1416, static_cast<float>(w) / 2.0f);
  PutFloat(b, 1420, static_cast<float>(h) / 2.0f);
  Put32(b, 1424, w);
  Put32(b, 1428, h);
  Put32(b, 1628, 1);
  Put32(b, 1632, 1);
  return b;
}

// Rows [y, y + n) of the frame as the file stores them (R, G, B, each row
// padded with zeros to whole words) into `d`: OpenCV's vector swap, not a
// loop over pixels.
void DpxPutRows(const cv::Mat& frame, int y, int n, uint8_t* d) {
  const size_t rowBytes = DpxRowBytes(frame.cols), used = static_cast<size_t>(frame.cols) * 3;
  cv::Mat rows(n, frame.cols, CV_8UC3, d, rowBytes);
  cv::cvtColor(frame.rowRange(y, y + n), rows, cv::COLOR_BGR2RGB);
  if (rowBytes != used)
    for (int r = 0; r < n; ++r) std::memset(d + rowBytes * static_cast<size_t>(r) + used, 0, rowBytes - used);
}

// Rows go to the file a band of about this many bytes at a time, converted
// into a buffer that stays in the cache.
constexpr size_t kDpxBandBytes = size_t{256} << 10;

std::string_view DpxBytes(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

}  // namespace

std::string DpxTimeNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y:%m:%d:%H:%M:%S:LTZ", &tm);
  return buf;
}

std::vector<uint8_t> EncodeDPX(const std::string& fileName, const cv::Mat& frame, const std::string& localTime) {
  std::vector<uint8_t> b = DpxHeader(fileName, frame, localTime);
  b.resize(kImageOffset + DpxRowBytes(frame.cols) * static_cast<size_t>(frame.rows));
  if (!frame.empty()) DpxPutRows(frame, 0, frame.rows, b.data() + kImageOffset);
  return b;
}

bool WriteDPX(const std::string& fileName, const cv::Mat& frame, int, const std::string&, std::string* error) {
  if (frame.empty() || frame.type() != CV_8UC3) {
    if (error) *error = "DPX: needs a 24-bit frame";
    return false;
  }
  // The header, then the rows band by band: no copy of the whole file is
  // built in memory, so a frame costs its conversion and its write.
  ReplaceFile out(fileName);
  const std::vector<uint8_t> header = DpxHeader(fileName, frame, DpxTimeNow());
  bool ok = out.ok() && out.Write(DpxBytes(header.data(), header.size()));
  const size_t rowBytes = DpxRowBytes(frame.cols);
  const int band = static_cast<int>(std::clamp<size_t>(kDpxBandBytes / rowBytes, 1, static_cast<size_t>(frame.rows)));
  std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(band));
  for (int y = 0; ok && y < frame.rows; y += band) {
    const int n = std::min(band, frame.rows - y);
    DpxPutRows(frame, y, n, rows.data());
    ok = out.Write(DpxBytes(rows.data(), rowBytes * static_cast<size_t>(n)));
  }
  ok = ok && out.Commit();
  if (!ok && error) *error = "Cannot write " + fileName + ": " + out.Error();
  return ok;
}

}  // namespace zen::video
