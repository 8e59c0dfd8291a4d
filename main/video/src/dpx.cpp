#include "zen/video/dpx.h"

#include <cstring>
#include <ctime>

#include "zen/imagefile/imagefile.h"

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
  const uint32_t w = static_cast<uint32_t>(frame.cols), h = static_cast<uint32_t>(frame.rows);
  const size_t rowBytes = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b(kImageOffset + rowBytes * h, 0);

  // File information.
  Put32(b, 0, 0x53445058);
  Put32(b, 4, kImageOffset);
  PutText(b, 8, 8, "V1.0");
  Put32(b, 16, static_cast<uint32_t>(b.size()));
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

  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = frame.ptr<uint8_t>(static_cast<int>(y));
    uint8_t* d = b.data() + kImageOffset + rowBytes * y;
    for (uint32_t x = 0; x < w; ++x, s += 3, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return b;
}

bool WriteDPX(const std::string& fileName, const cv::Mat& frame, int, const std::string&, std::string* error) {
  if (frame.empty() || frame.type() != CV_8UC3) {
    if (error) *error = "DPX: needs a 24-bit frame";
    return false;
  }
  std::vector<uint8_t> bytes = EncodeDPX(fileName, frame, DpxTimeNow());
  return imagefile::writeFileAtomic(fileName, bytes, error);
}

}  // namespace zen::video
