// Marker shapes: the outlines that mark tracking points, calibration points
// and the video window's own marker. The marker widgets paint through
// DrawQelShape, so what is drawn on screen and what is burnt into a picture
// never differ.
#pragma once

#include <opencv2/core.hpp>

namespace zen {

// The order is stored in settings and passed between tools: do not reorder.
enum class TQELShapeType : int {
  stRectangle = 0,
  stSquare,
  stRoundRect,
  stRoundSquare,
  stEllipse,
  stCircle,
  stCross,
  stMPconfirm,
  stMPUnconfirm,
  stMPLost,
  stMPVanish,
  stDefault,
};

// Draws `shape` in the box `rect` of `img` (any 8-bit type of 1 to 4
// channels) with a pen of `penWidth` pixels in `colour` (channel values in
// the image's channel order; a 4-channel image takes the alpha from
// colour[3]). Lines leave out their end pixel, as a pen moved from point to
// point does; pixels outside the image are skipped. Nothing is filled.
// stDefault draws nothing: it means "keep the shape already chosen", which
// only the caller knows.
void DrawQelShape(cv::Mat& img, const cv::Rect& rect, TQELShapeType shape, const cv::Scalar& colour,
                  int penWidth);

}  // namespace zen
