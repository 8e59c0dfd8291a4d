// "Adjust Parameter": the editor of one point's search parameters, without
// widgets. It holds the values of the form's controls, copies them from and
// to the point, previews the spot threshold on a working copy of the frame,
// and computes what the enlarged view draws and where it scrolls.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace zen::tracking {

class TTrackingPoint;

struct AdjustParamValues {
  std::string name = "Point0";
  int templateX = 9, templateY = 9;
  bool forceSquare = true;
  bool updateManual = true;  // "Update" rather than "Use First"
  int updateFrequency = 1;
  int searchArea = 180;
  bool predictive = false, dynamic = false;
  int threshold = 90;
  // Light and dark spots.
  bool thrDynamic = true;
  int thrPercent = 70, thrMin = 0, thrMax = 100;
  bool cogWeighted = false;
  // Quadrant targets.
  int qcentre = 80, centreMove = 10;
};

// What the enlarged view draws, in image pixels.
struct AdjustOverlay {
  cv::Point2d point;          // the blue X
  cv::Rect2d templateBox;     // fuchsia
  cv::Rect2d searchBox;       // aqua
  double circleDiameter = 0;  // quadrant: the red centring circle
  bool spotFound = false;     // spot: the white plus
  cv::Point2d spot;
};

class TAdjustParamForm {
 public:
  // kind: the point's target type (0 quadrant, 1/2 spots, 3 correlation).
  TAdjustParamForm(int kind, TTrackingPoint& point, const cv::Mat& bitmap, int viewWidth, int viewHeight);

  int kind() const { return kind_; }
  AdjustParamValues values;

  void LoadFromPoint();
  // Changing one size of a forced-square template changes the other.
  void SetTemplateX(int v);
  void SetTemplateY(int v);
  void SetForceSquare(bool on) { values.forceSquare = on; }
  // The OK copy into a point.
  void ApplyTo(TTrackingPoint& p) const;

  // Re-paints the working bitmap: the template box's pixels within the
  // threshold range in red (spot kinds only).
  void Preview();
  const cv::Mat& working() const { return working_; }
  // The preview's current range; lo > hi when there is none.
  double rangeLo() const { return lo_; }
  double rangeHi() const { return hi_; }
  AdjustOverlay Overlay() const;

  double zoom() const { return zoom_; }
  int scrollX() const { return scrollX_; }
  int scrollY() const { return scrollY_; }
  std::string zoomText() const { return zoomText_; }
  void CentreView();
  void ZoomIn();
  void ZoomOut();
  // The zoom box's entries 0 to 5: 1, 2, 4, 8, 16 or 32.
  void ChooseZoom(int index);
  // The two hidden view buttons: the whole frame stretched into the view
  // (the zoom's percent without decimals), and back to 100 %; both scroll to
  // the origin.
  void StretchToFit();
  void ActualSize();
  void Resize(int viewWidth, int viewHeight);

 private:
  cv::Rect templateBox() const;
  int kind_;
  TTrackingPoint& point_;
  const cv::Mat& bitmap_;
  cv::Mat working_;
  int viewW_, viewH_;
  double zoom_ = 8;
  int scrollX_ = 0, scrollY_ = 0;
  std::string zoomText_ = "800%";
  double lo_ = 1, hi_ = 0;
};

}  // namespace zen::tracking
