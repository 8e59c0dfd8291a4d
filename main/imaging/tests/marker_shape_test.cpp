/*
 * Draws marker shapes on small images and checks which pixels carry ink. One test compares chosen
 * pixels for each shape, another compares the bounding box of all ink with the expected box, and
 * the last covers clipping, colour channels and boxes too small to draw. Most images start at 0
 * and are drawn with 255, so any pixel that is not 0 was drawn.
 */
#include "zen/imaging/marker_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zen::DrawQelShape;
using zen::TQELShapeType;
using S = TQELShapeType;

cv::Mat blank() { return cv::Mat(24, 24, CV_8UC1, cv::Scalar(0)); }

// An image without ink gives an empty rectangle.
cv::Rect inkBox(const cv::Mat& m) {
  std::vector<cv::Point> ink;
  cv::findNonZero(m, ink);
  return ink.empty() ? cv::Rect() : cv::boundingRect(ink);
}

// Pixels that must be drawn and pixels that must stay 0. For the curved shapes the first list is
// empty, so only the corners and the inside are checked.
struct PixelCase {
  S shape;
  std::vector<cv::Point> on, off;
};

// Box (2, 3) 10 x 8 with a one-pixel pen: X = 2, Y = 3, W = 10, H = 8.
TEST(MarkerShape, EachShapeDrawsTheTablesPixels) {
  // The last column is 2 + 10 - 1 = 11 and the last row is 3 + 8 - 1 = 10. The cross is the
  // exception that leaves the box: its arms meet at (7, 7) and start at 0.
  const std::vector<PixelCase> cases = {
      {S::stRectangle, {{2, 3}, {11, 3}, {11, 10}, {2, 10}, {6, 3}, {2, 7}}, {{3, 4}, {12, 3}, {6, 6}, {2, 11}}},
      {S::stMPLost, {{2, 3}, {11, 3}, {11, 10}, {2, 10}}, {{3, 4}, {6, 6}}},
      // The square is centred: m = 8, X += 1.
      {S::stSquare, {{3, 3}, {10, 3}, {10, 10}, {3, 10}}, {{2, 3}, {11, 3}, {2, 10}}},
      {S::stMPconfirm, {{2, 3}, {3, 4}, {12, 3}}, {{12, 11}, {2, 11}, {2, 4}, {11, 3}}},
      {S::stMPUnconfirm, {{2, 3}, {11, 10}, {7, 4}, {7, 9}, {3, 7}, {10, 7}}, {{4, 5}, {9, 9}, {12, 7}}},
      {S::stMPVanish, {{2, 3}, {7, 11}}, {{12, 3}, {2, 4}, {7, 3}, {6, 6}}},
      {S::stEllipse, {}, {{2, 3}, {11, 3}, {2, 10}, {11, 10}, {6, 6}, {7, 7}}},
      {S::stCircle, {}, {{3, 3}, {10, 3}, {3, 10}, {10, 10}, {6, 6}}},
      {S::stCross, {{0, 7}, {7, 0}, {11, 7}, {7, 10}}, {{1, 3}, {3, 1}, {12, 7}, {7, 11}}},
      {S::stDefault, {}, {{2, 3}, {11, 3}, {7, 7}}},
  };
  for (const PixelCase& c : cases) {
    cv::Mat m = blank();
    DrawQelShape(m, {2, 3, 10, 8}, c.shape, cv::Scalar(255), 1);
    const std::string what = "shape " + std::to_string(static_cast<int>(c.shape));
    for (const cv::Point& p : c.on) EXPECT_EQ(m.at<uchar>(p), 255) << what << " at " << p;
    for (const cv::Point& p : c.off) EXPECT_EQ(m.at<uchar>(p), 0) << what << " at " << p;
  }
}

// Outlines reach their box's edges and never leave it, whatever the pen.
TEST(MarkerShape, OutlinesFillTheirBoxExactly) {
  struct Case {
    S shape;
    int pen;
    cv::Rect box;
  };
  // The expected box is the same for pens 0, 1 and 3, so a wider pen must grow inwards. Square
  // shapes take the shorter side, 8, and move right by (10 - 8) / 2 = 1, giving (3, 3, 8, 8).
  const std::vector<Case> cases = {
      {S::stRectangle, 0, {2, 3, 10, 8}},  {S::stRectangle, 1, {2, 3, 10, 8}},
      {S::stRectangle, 3, {2, 3, 10, 8}},  {S::stMPUnconfirm, 1, {2, 3, 10, 8}},
      {S::stEllipse, 1, {2, 3, 10, 8}},    {S::stCircle, 1, {3, 3, 8, 8}},
      {S::stRoundRect, 1, {2, 3, 10, 8}},  {S::stRoundSquare, 1, {3, 3, 8, 8}},
      {S::stSquare, 1, {3, 3, 8, 8}},
  };
  for (const Case& c : cases) {
    cv::Mat m = blank();
    DrawQelShape(m, {2, 3, 10, 8}, c.shape, cv::Scalar(255), c.pen);
    EXPECT_EQ(inkBox(m), c.box) << "shape " << static_cast<int>(c.shape) << " pen " << c.pen;
    // Nothing is filled.
    EXPECT_EQ(m.at<uchar>(6, 6), 0) << "shape " << static_cast<int>(c.shape);
  }
}

TEST(MarkerShape, ClipsAtTheImageAndKeepsChannelOrder) {
  cv::Mat bgra(10, 10, CV_8UC4, cv::Scalar::all(0));
  // The box starts outside the image, and its middle column is -5 + 12 / 2 = 1.
  DrawQelShape(bgra, {-5, -5, 12, 30}, S::stMPUnconfirm, cv::Scalar(10, 20, 30, 255), 1);
  DrawQelShape(bgra, {5, 5, 40, 40}, S::stCross, cv::Scalar(10, 20, 30, 255), 2);
  EXPECT_EQ(bgra.at<cv::Vec4b>(0, 1), cv::Vec4b(10, 20, 30, 255));  // the plus's vertical at x = 1
  EXPECT_EQ(bgra.at<cv::Vec4b>(4, 4), cv::Vec4b(0, 0, 0, 0));

  // Degenerate boxes draw nothing and do not fail.
  cv::Mat m = blank();
  // The 2 x 2 box is narrower than the pen of 3, and the last one has a negative width.
  for (const cv::Rect& r : {cv::Rect(5, 5, 0, 0), cv::Rect(5, 5, 2, 2), cv::Rect(5, 5, -3, 4)})
    DrawQelShape(m, r, S::stRectangle, cv::Scalar(255), 3);
  EXPECT_EQ(cv::countNonZero(m), 0);
  // A Mat without pixels must be accepted without an exception.
  cv::Mat empty;
  DrawQelShape(empty, {0, 0, 5, 5}, S::stRectangle, cv::Scalar(255), 1);
}

}  // namespace
