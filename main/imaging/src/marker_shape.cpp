/*
 * Draws marker outlines straight into the caller's picture, placed by a given rectangle.
 * DrawQelShape insets that rectangle for the pen width, makes it square for the shapes that need
 * it, and then picks the strokes. Those go through Pen, which walks straight lines pixel by pixel
 * and leaves ellipses and arcs to OpenCV. A straight line leaves out its last pixel, so the next
 * stroke of a chain can start there without painting it twice.
 */
#include "zen/imaging/marker_shape.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace zen {

namespace {

struct Pen {
  cv::Mat& img;
  cv::Scalar colour;
  int width;  // at least 1

  // A thin dot checks the picture bounds itself because it writes through a raw pointer, while
  // cv::rectangle clips wide ones. colour has four entries, so img may have at most four channels.
  void dot(int x, int y) {
    if (width <= 1) {
      if (x < 0 || y < 0 || x >= img.cols || y >= img.rows) return;
      uchar* p = img.ptr<uchar>(y) + static_cast<size_t>(x) * img.channels();
      for (int c = 0; c < img.channels(); ++c) p[c] = cv::saturate_cast<uchar>(colour[c]);
      return;
    }
    // A wide pen centres a square nib on the line.
    const int lo = -(width / 2), hi = lo + width - 1;
    // Width 3 covers offsets -1 to 1, and width 4 covers -2 to 1.
    cv::rectangle(img, cv::Point(x + lo, y + lo), cv::Point(x + hi, y + hi), colour, cv::FILLED, cv::LINE_8);
  }

  // From a to b, leaving out b (Bresenham).
  void line(cv::Point a, cv::Point b) {
    int x = a.x, y = a.y;
    const int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
    const int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    while (x != b.x || y != b.y) {
      dot(x, y);
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }

  void polyline(std::initializer_list<cv::Point> pts) {
    const cv::Point* prev = nullptr;
    for (const cv::Point& p : pts) {
      if (prev) line(*prev, p);
      prev = &p;
    }
  }

  // The outline of an ellipse inscribed in [x0, x1) x [y0, y1), or an arc of
  // it from angle a0 to a1 (degrees, clockwise from +x).
  void ellipse(int x0, int y0, int x1, int y1, double a0 = 0, double a1 = 360) {
    if (x1 - x0 < 1 || y1 - y0 < 1) return;
    constexpr int kShift = 4;  // quarter-pixel centres need fractional points
    // A box of 10 pixels from 0 has its centre and half axis at 4.5, passed as 72 sixteenths, so
    // the outline runs through the first and last pixel of the box.
    const double cx = (x0 + x1 - 1) / 2.0, cy = (y0 + y1 - 1) / 2.0;
    const double ax = (x1 - x0 - 1) / 2.0, ay = (y1 - y0 - 1) / 2.0;
    const auto fx = [](double v) { return static_cast<int>(std::lround(v * (1 << kShift))); };
    cv::ellipse(img, cv::Point(fx(cx), fx(cy)), cv::Size(fx(ax), fx(ay)), 0, a0, a1, colour, width, cv::LINE_8,
                kShift);
  }
};

}  // namespace

void DrawQelShape(cv::Mat& img, const cv::Rect& rect, TQELShapeType shape, const cv::Scalar& colour,
                  int penWidth) {
  if (img.empty() || img.depth() != CV_8U || img.channels() > 4) return;
  if (shape == TQELShapeType::stDefault) return;
  const int w = std::max(0, penWidth);
  // The inset keeps the pen inside rect: 20 wide with a pen of 3 gives X one pixel in and W = 18,
  // so the pen centre runs from 1 to 18 and its edges reach 0 and 19. A width of 0 takes back the
  // added 1 and gives the same box as width 1.
  int X = rect.x + w / 2, Y = rect.y + w / 2;
  int W = rect.width - w + 1, H = rect.height - w + 1;
  if (w == 0) {
    --W;
    --H;
  }
  if (W <= 0 || H <= 0) return;
  const int m = std::min(W, H);
  if (shape == TQELShapeType::stSquare || shape == TQELShapeType::stRoundSquare ||
      shape == TQELShapeType::stCircle) {
    X += (W - m) / 2;
    Y += (H - m) / 2;
    W = H = m;
  }
  Pen pen{img, colour, std::max(1, w)};
  const cv::Point tl(X, Y), tr(X + W - 1, Y), br(X + W - 1, Y + H - 1), bl(X, Y + H - 1);
  switch (shape) {
    case TQELShapeType::stRectangle:
    case TQELShapeType::stSquare:
    case TQELShapeType::stMPLost:
      pen.polyline({tl, tr, br, bl, tl});
      break;
    case TQELShapeType::stRoundRect:
    case TQELShapeType::stRoundSquare: {
      // Corner ellipse m/4 across: straight sides between four quarter arcs.
      const int r = std::max(1, m / 4), h = r / 2;
      const int x1 = X + W, y1 = Y + H;  // exclusive
      pen.line({X + h, Y}, {x1 - 1 - h, Y});
      pen.line({x1 - 1, Y + h}, {x1 - 1, y1 - 1 - h});
      pen.line({x1 - 1 - h, y1 - 1}, {X + h, y1 - 1});
      pen.line({X, y1 - 1 - h}, {X, Y + h});
      // Angles run clockwise because y points down, so 180 to 270 is the top left corner. With m =
      // 40 each arc sits in a box of 10, and the straight sides begin 5 pixels in.
      pen.ellipse(X, Y, X + r, Y + r, 180, 270);
      pen.ellipse(x1 - r, Y, x1, Y + r, 270, 360);
      pen.ellipse(x1 - r, y1 - r, x1, y1, 0, 90);
      pen.ellipse(X, y1 - r, X + r, y1, 90, 180);
      break;
    }
    case TQELShapeType::stEllipse:
    case TQELShapeType::stCircle:
      pen.ellipse(X, Y, X + W, Y + H);
      break;
    case TQELShapeType::stCross:
      pen.ellipse(X + W / 4, Y + H / 4, X + W - W / 4, Y + H - H / 4);
      pen.line({X - W, Y + H / 2}, {X + W, Y + H / 2});
      pen.line({X + W / 2, Y - H}, {X + W / 2, Y + H});
      break;
    case TQELShapeType::stMPconfirm:
      pen.line({X, Y}, {X + W, Y + H});
      pen.line({X + W, Y}, {X, Y + H});
      break;
    case TQELShapeType::stMPUnconfirm:
      pen.polyline({tl, tr, br, bl, tl});
      pen.line({X + W / 2, Y}, {X + W / 2, Y + H});
      pen.line({X, Y + H / 2}, {X + W, Y + H / 2});
      break;
    case TQELShapeType::stMPVanish:
      pen.polyline({{X, Y}, {X + W / 2, Y + H}, {X + W, Y}});
      break;
    case TQELShapeType::stDefault:
      break;
  }
}

}  // namespace zen
