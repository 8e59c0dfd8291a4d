// Bytes make a bitmap of up to 64 x 64 and a point's parameters; the searches
// must stay inside the bitmap and end.
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

#include "zen/tracking/search.h"
#include "zen/tracking/tracking_point.h"

namespace {

// Bytes hands the input out piece by piece: first the bitmap size, then the point's parameters,
// and what is left becomes pixels. The entry point then runs template capture, the correlation
// step, both searches and region labelling on that one bitmap and point.
struct Bytes {
  const uint8_t* d;
  size_t n, at = 0;
  // Past the end this yields 0 without advancing, so short inputs still set every parameter.
  int next() { return at < n ? d[at++] : 0; }
  int16_t next16() { return static_cast<int16_t>(next() | (next() << 8)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b{data, size};
  // The added 1 keeps the bitmap from being empty: a byte of 64 gives 1, 63 gives 64.
  const int w = 1 + b.next() % 64, h = 1 + b.next() % 64;
  zen::tracking::TTrackingPoint p;
  p.TargetType = static_cast<uint8_t>(b.next() % 4);
  p.TemplateWidth = b.next16();
  p.TemplateHeight = b.next16();
  p.SearchWidth = b.next16();
  p.SearchHeight = b.next16();
  p.CentringPercent = b.next16();
  p.MaxCentreMove = b.next16();
  p.ThresholdType = b.next() % 3;
  p.CentroidType = b.next() % 3;
  p.ThresholdPercent = b.next16();
  p.ThresholdMin = b.next16();
  p.ThresholdMax = b.next16();
  p.CorrThreshold = b.next() / 200.0;
  // Sixteenths give fractional positions, and the signed range puts many points outside the
  // bitmap.
  p.ShownX = p.ConfirmedX = p.SearchX = b.next16() / 16.0;
  p.ShownY = p.ConfirmedY = p.SearchY = b.next16() / 16.0;
  cv::Mat bgr(h, w, CV_8UC3, cv::Scalar::all(0));
  const size_t want = bgr.total() * 3;
  const size_t have = b.at < size ? size - b.at : 0;
  // Copies no more than either side holds; pixels without input stay black.
  if (have > 0) std::memcpy(bgr.data, data + b.at, want < have ? want : have);
  p.InitHistory(0, 2, 0, 50);
  p.CurrentFrame = 1;
  zen::tracking::CaptureTemplate(bgr, p);
  zen::tracking::CorrelationStep(bgr, p);
  zen::tracking::Search(bgr, p);
  zen::tracking::SearchWide(bgr, p);
  cv::Mat grey = zen::tracking::GreyWindow(bgr, cv::Rect(0, 0, w, h));
  const cv::Mat labels = zen::tracking::LabelRegions(grey, p.ThresholdMin, p.ThresholdMax);
  if (labels.size() != grey.size()) __builtin_trap();
  return 0;
}
