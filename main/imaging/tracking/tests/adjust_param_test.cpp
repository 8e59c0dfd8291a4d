/*
 * Checks the parameter dialog against a 60 x 60 frame with a bright disc of value 220 on a
 * background of 20. A test fills a point, loads the form from it or sets the form's values
 * directly, and then reads the outcome from the zoom, the coupled fields, the painted preview or
 * the point the form is applied to.
 */
#include "zen/tracking/adjust_param.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "zen/tracking/tracking_point.h"

namespace {

using namespace zen::tracking;

cv::Mat spotFrame() {
  cv::Mat m(60, 60, CV_8UC3, cv::Scalar::all(20));
  cv::circle(m, cv::Point(30, 30), 3, cv::Scalar::all(220), cv::FILLED);
  return m;
}

TEST(AdjustParam, ZoomFollowsTheSearchWidth) {
  const cv::Mat frame = spotFrame();
  // The zoom is the power of two nearest to 512 / (2 x search width), at least 1: width 40 gives
  // 6.4 and so 8, width 1000 gives 0.256 and so 1.
  for (const auto& [searchWidth, zoom] : std::vector<std::pair<int, double>>{{16, 16}, {1000, 1}, {8, 32}, {40, 8}}) {
    TTrackingPoint p;
    p.SearchWidth = searchWidth;
    TAdjustParamForm f(0, p, frame, 512, 512);
    f.LoadFromPoint();
    EXPECT_EQ(f.zoom(), zoom) << searchWidth;
  }
  TTrackingPoint p;
  p.SearchWidth = 16;
  p.SearchX = p.SearchY = 30;
  TAdjustParamForm f(0, p, frame, 512, 512);
  f.LoadFromPoint();
  EXPECT_EQ(f.zoomText(), "1600 %");
  f.CentreView();
  EXPECT_EQ(f.scrollX(), 14);  // 30 - 512 / 32
  f.ZoomIn();
  f.ZoomIn();
  f.ZoomIn();
  EXPECT_EQ(f.zoom(), 64);
  f.ZoomIn();
  EXPECT_EQ(f.zoom(), 64) << "no further than 64";
  // Zooming keeps the centre: 30 - 512 / (2 x 64) = 26.
  EXPECT_EQ(f.scrollX(), 26);
  // Two steps more than the six from 64 down to 1, to show that zooming out stops there.
  for (int i = 0; i < 8; ++i) f.ZoomOut();
  EXPECT_EQ(f.zoom(), 1);
  EXPECT_EQ(f.scrollX(), 0) << "scrolls never go below 0";
  f.ChooseZoom(3);
  EXPECT_EQ(f.zoom(), 8);
}

TEST(AdjustParam, LoadCoupleAndCopyBack) {
  const cv::Mat frame = spotFrame();
  TTrackingPoint p;
  p.TargetType = 1;
  p.Name = "Point 3";
  p.TemplateWidth = p.TemplateHeight = 9;
  p.CorrThreshold = 0.75;
  p.ThresholdType = 1;
  p.UpdateType = 0;
  p.SearchWidth = 16;
  TAdjustParamForm f(1, p, frame, 300, 300);
  f.LoadFromPoint();
  EXPECT_EQ(f.values.name, "Point 3");
  EXPECT_EQ(f.values.threshold, 75);
  EXPECT_FALSE(f.values.thrDynamic);
  EXPECT_FALSE(f.values.updateManual);
  f.SetTemplateX(11);
  EXPECT_EQ(f.values.templateY, 11) << "forced square";
  f.SetForceSquare(false);
  f.SetTemplateY(15);
  EXPECT_EQ(f.values.templateX, 11);
  // 150 % of the 9 pixel template is 13.5, stored as 14, and the margin is what is left over: 14 -
  // 9 = 5.
  f.values.searchArea = 150;
  f.SetTemplateX(9);
  f.SetTemplateY(9);
  f.values.cogWeighted = true;
  TTrackingPoint q;
  f.ApplyTo(q);
  EXPECT_EQ(q.SearchWidth, 14) << "round(13.5) goes to even";
  EXPECT_EQ(q.SearchMarginX, 5);
  EXPECT_EQ(q.CentroidType, 1);
  EXPECT_EQ(q.ThresholdType, 1);
  EXPECT_EQ(q.UpdateType, 0);
  EXPECT_DOUBLE_EQ(q.CorrThreshold, 0.75);
}

TEST(AdjustParam, SpotPreviewPaintsTheRangeRed) {
  const cv::Mat frame = spotFrame();
  TTrackingPoint p;
  p.TargetType = 1;
  // Coordinates count from the pixel's corner, so the centre of pixel 30 is 30.5.
  p.SearchX = p.SearchY = 30.5;
  TAdjustParamForm f(1, p, frame, 300, 300);
  f.values.templateX = f.values.templateY = 15;
  f.values.thrDynamic = true;
  f.values.thrPercent = 70;
  f.Preview();
  EXPECT_EQ(f.rangeLo(), 154);  // round(220 x 0.7)
  EXPECT_EQ(f.rangeHi(), 255);
  EXPECT_EQ(f.working().at<cv::Vec3b>(30, 30), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(f.working().at<cv::Vec3b>(30, 40), cv::Vec3b::all(20));
  EXPECT_EQ(frame.at<cv::Vec3b>(30, 30), cv::Vec3b::all(220)) << "the frame itself is untouched";
  const AdjustOverlay o = f.Overlay();
  ASSERT_TRUE(o.spotFound);
  EXPECT_NEAR(o.spot.x, 30.5, 0.01);
  EXPECT_NEAR(o.spot.y, 30.5, 0.01);
  // A fixed range outside 0..255 paints nothing.
  f.values.thrDynamic = false;
  // 220 lies inside 10..300, so the unpainted spot shows that the range is refused and not clamped
  // to 10..255.
  f.values.thrMin = 10;
  f.values.thrMax = 300;
  f.Preview();
  EXPECT_EQ(f.working().at<cv::Vec3b>(30, 30), cv::Vec3b::all(220));
  // Dark spots: [0, 255 - p (255 - min)].
  TTrackingPoint d;
  d.TargetType = 2;
  d.SearchX = d.SearchY = 30.5;
  TAdjustParamForm g(2, d, frame, 300, 300);
  g.Preview();
  EXPECT_EQ(g.rangeLo(), 0);
  EXPECT_EQ(g.rangeHi(), 90);  // 255 - 0.7 x 235 = 90.5, to even
}

}  // namespace
