/*
 * Keeps an editable copy of one tracking point's parameters together with a bitmap preview and a
 * zoomable view. LoadFromPoint fills the values, the setters change them, and ApplyTo writes them
 * to a point; until then the point keeps its old parameters. Preview repaints the working copy and
 * leaves the grey band in lo_ and hi_, which Overlay reads for its spot search, so Preview has to
 * run first for kinds 1 and 2. Those kinds use the threshold fields, kind 0 the centring ones.
 */
#include "zen/tracking/adjust_param.h"

#include <algorithm>
#include <cmath>

#include "zen/base/numerics.h"
#include "zen/tracking/defaults.h"
#include "zen/tracking/search.h"
#include "zen/tracking/tracking_point.h"
#include "rounding.h"

namespace zen::tracking {

namespace {

// Casting NaN or an out-of-range double to int is undefined, so non-finite values become 0 and the
// rest is clamped to a range that fits 32 bits.
int truncInt(double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -2e9, 2e9)) : 0; }
std::string percentText(double zoom) { return std::to_string(truncInt(zoom * 100)) + " %"; }

}  // namespace

TAdjustParamForm::TAdjustParamForm(int kind, TTrackingPoint& point, const cv::Mat& bitmap, int viewWidth,
                                   int viewHeight)
    : kind_(kind), point_(point), bitmap_(bitmap), working_(bitmap.clone()), viewW_(viewWidth), viewH_(viewHeight) {}

void TAdjustParamForm::LoadFromPoint() {
  const TTrackingPoint& p = point_;
  AdjustParamValues& v = values;
  v.forceSquare = p.ForceSquare;
  v.name = p.Name;
  v.templateX = p.TemplateWidth;
  v.templateY = p.TemplateHeight;
  v.updateFrequency = p.UpdateFrequency;
  v.searchArea = p.SearchAreaPercent;
  v.predictive = p.PredictiveSearch;
  v.dynamic = p.DynamicSearch;
  v.threshold = roundInt(p.CorrThreshold * 100);
  // Aims at a zoom where twice the search width fills the view: 640 / (2 x 16) = 20 is handed to
  // NearestZoom. A width of 0 would divide by zero, so it gets 32.
  zoom_ = p.SearchWidth > 0 ? NearestZoom(viewW_ / (2.0 * p.SearchWidth)) : 32;
  zoomText_ = percentText(zoom_);
  v.updateManual = p.UpdateType != 0;
  if (kind_ == 1 || kind_ == 2) {
    v.thrDynamic = p.ThresholdType == 0;
    v.cogWeighted = p.CentroidType != 0;
    v.thrPercent = p.ThresholdPercent;
    v.thrMin = p.ThresholdMin;
    v.thrMax = p.ThresholdMax;
  } else if (kind_ == 0) {
    v.qcentre = p.CentringPercent;
    v.centreMove = p.MaxCentreMove;
  }
}

void TAdjustParamForm::SetTemplateX(int v) {
  values.templateX = std::clamp(v, 3, 999);
  // The clamped value is copied, so a square template stays square at the limits too.
  if (values.forceSquare) values.templateY = values.templateX;
  Preview();
}

void TAdjustParamForm::SetTemplateY(int v) {
  values.templateY = std::clamp(v, 3, 999);
  if (values.forceSquare) values.templateX = values.templateY;
  Preview();
}

void TAdjustParamForm::ApplyTo(TTrackingPoint& p) const {
  const AdjustParamValues& v = values;
  p.TemplateWidth = v.templateX;
  p.TemplateHeight = v.templateY;
  p.UpdateFrequency = v.updateFrequency;
  p.SearchAreaPercent = v.searchArea;
  // Reads back the template size stored above, so that has to come first. A width of 9 at 180
  // percent gives 16.2, rounded to 16, and a margin of 16 - 9 = 7.
  p.SearchWidth = roundInt(p.TemplateWidth * v.searchArea / 100.0);
  p.SearchHeight = roundInt(p.TemplateHeight * v.searchArea / 100.0);
  p.SearchMarginX = p.SearchWidth - p.TemplateWidth;
  p.SearchMarginY = p.SearchHeight - p.TemplateHeight;
  p.ForceSquare = v.forceSquare;
  p.PredictiveSearch = v.predictive;
  p.DynamicSearch = v.dynamic;
  p.CorrThreshold = v.threshold / 100.0;
  p.UpdateType = v.updateManual ? 1 : 0;
  if (kind_ == 1 || kind_ == 2) {
    p.ThresholdType = v.thrDynamic ? 0 : 1;
    p.CentroidType = v.cogWeighted ? 1 : 0;
    p.ThresholdPercent = v.thrPercent;
    p.ThresholdMin = v.thrMin;
    p.ThresholdMax = v.thrMax;
  } else if (kind_ == 0) {
    p.CentringPercent = v.qcentre;
    p.MaxCentreMove = v.centreMove;
  }
}

cv::Rect TAdjustParamForm::templateBox() const {
  // Near the left or top edge the box is shifted inwards, not shrunk. It can still run past the
  // right or bottom, which is why Preview intersects it with the bitmap.
  const int left = std::max(0, truncInt(point_.SearchX - values.templateX / 2.0));
  const int top = std::max(0, truncInt(point_.SearchY - values.templateY / 2.0));
  return cv::Rect(left, top, values.templateX, values.templateY);
}

void TAdjustParamForm::Preview() {
  bitmap_.copyTo(working_);
  // lo_ above hi_ means no band. It is set before the early return, so that Overlay skips the spot
  // search for other kinds.
  lo_ = 1;
  hi_ = 0;
  if (kind_ != 1 && kind_ != 2) return;
  const cv::Rect box = templateBox() & cv::Rect(0, 0, bitmap_.cols, bitmap_.rows);
  if (values.thrDynamic) {
    const cv::Mat grey = GreyWindow(bitmap_, box);
    double mn = 0, mx = 0;
    if (!grey.empty()) cv::minMaxLoc(grey, &mn, &mx);
    if (kind_ == 1) {
      // With a brightest grey of 200 and 70 percent the band is 140 to 255. The dark case measures
      // down from 255: a darkest grey of 55 gives 255 - 140 = 115, so 0 to 115.
      lo_ = roundInt(mx * values.thrPercent / 100.0);
      hi_ = 255;
    } else {
      lo_ = 0;
      hi_ = roundInt(255 - values.thrPercent * (255 - mn) / 100.0);
    }
  } else {
    lo_ = values.thrMin;
    hi_ = values.thrMax;
  }
  if (lo_ < 0 || hi_ > 255) return;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x) {
      const double g = PixelLuma(bitmap_, x, y);
      if (lo_ <= g && g <= hi_) working_.at<cv::Vec3b>(y, x) = cv::Vec3b(0, 0, 255);
    }
}

AdjustOverlay TAdjustParamForm::Overlay() const {
  AdjustOverlay o;
  const double x = point_.SearchX, y = point_.SearchY;
  const double tw = values.templateX, th = values.templateY;
  o.point = {x, y};
  o.templateBox = cv::Rect2d(x - tw / 2, y - th / 2, tw, th);
  const double sw = tw * values.searchArea / 100.0, sh = th * values.searchArea / 100.0;
  o.searchBox = cv::Rect2d(x - sw / 2, y - sh / 2, sw, sh);
  if (kind_ == 0) o.circleDiameter = tw * values.qcentre / 100.0;
  if ((kind_ == 1 || kind_ == 2) && lo_ <= hi_) {
    const cv::Rect box(truncInt(x - tw / 2), truncInt(y - th / 2), values.templateX, values.templateY);
    int count = 0;
    o.spotFound = BlobAtSeed(bitmap_, box, cv::Point(truncInt(x), truncInt(y)), lo_, hi_,
                             point_.CentroidType != 0, o.spot.x, o.spot.y, count);
  }
  return o;
}

void TAdjustParamForm::CentreView() {
  if (zoom_ == 0) zoom_ = 1;
  // The view spans viewW_ / zoom_ image pixels. For x 300, a 640 wide view and zoom 4 the offset
  // is 300 - 80 = 220; negative offsets become 0, so a point near the edge sits off centre.
  scrollX_ = std::max(0, roundInt(point_.SearchX - viewW_ / (2 * zoom_)));
  scrollY_ = std::max(0, roundInt(point_.SearchY - viewH_ / (2 * zoom_)));
}

void TAdjustParamForm::ZoomIn() {
  if (zoom_ < 64) zoom_ *= 2;
  zoomText_ = percentText(zoom_);
  CentreView();
}

void TAdjustParamForm::ZoomOut() {
  if (zoom_ > 1) zoom_ /= 2;
  zoomText_ = percentText(zoom_);
  CentreView();
}

void TAdjustParamForm::ChooseZoom(int index) {
  if (index < 0 || index > 5) return;
  zoom_ = 1 << index;
  zoomText_ = std::to_string(100 << index) + "%";
  CentreView();
}

void TAdjustParamForm::StretchToFit() {
  if (bitmap_.empty()) return;
  // The smaller ratio makes the whole bitmap fit: 1280 x 720 in a 640 x 480 view gives 0.5.
  zoom_ = std::min(static_cast<double>(viewW_) / bitmap_.cols, static_cast<double>(viewH_) / bitmap_.rows);
  zoomText_ = std::to_string(roundInt(zoom_ * 100)) + "%";
  scrollX_ = scrollY_ = 0;
}

void TAdjustParamForm::ActualSize() {
  zoom_ = 1;
  zoomText_ = "100%";
  scrollX_ = scrollY_ = 0;
}

void TAdjustParamForm::Resize(int viewWidth, int viewHeight) {
  viewW_ = viewWidth;
  viewH_ = viewHeight;
  CentreView();
}

}  // namespace zen::tracking
