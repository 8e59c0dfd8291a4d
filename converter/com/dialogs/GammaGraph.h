// The tone-curve editor's graph without a window: axes with their ticks and
// labels, the curve, the grey-level bar and the three drag handles, laid out
// once and drawn into a display list that the dialog paints. Also the plain
// curve plot of the Gamma dialog.
#pragma once

#include <cstdint>
#include <vector>

#include "dialogs/CustomLut.h"
#include "dialogs/Geometry.h"

namespace qxfc_dialogs {

struct DlgPoint {
  int x = 0, y = 0;
  bool operator==(const DlgPoint&) const = default;
};

class TickVal {
 public:
  TickVal() = default;
  TickVal(int x_, int y_, int value_) : x(x_), y(y_), value(value_) {}
  virtual ~TickVal() = default;
  TickVal(const TickVal&) = default;
  TickVal& operator=(const TickVal&) = default;
  int x = 0, y = 0, value = 0;
};

class AxisParam {
 public:
  enum Orientation { kHorizontal = 0, kVertical = 1 };
  enum TickDirection { kLeft = 0, kRight = 1, kUp = 2, kDown = 3 };
  AxisParam() = default;
  virtual ~AxisParam() = default;
  AxisParam(const AxisParam&) = default;
  AxisParam& operator=(const AxisParam&) = default;

  int orientation = kHorizontal;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int reserved = 0;
  int tickDirection = kDown;
  std::vector<DlgPoint> tickPoints;
  std::vector<TickVal> labels;
};

// What Draw produces: lines in a colour (COLORREF-style 0x00BBGGRR),
// filled rectangles, and numbers anchored beside a tick.
struct GraphDisplayList {
  struct Line {
    int x1, y1, x2, y2;
    uint32_t colour;
  };
  struct Rect {
    DlgRect r;
    uint32_t colour;
  };
  struct Text {
    enum Anchor { kLeftOf = 0, kBelow = 1 };  // right-aligned 5 px left / centred 5 px below
    int x, y, value, anchor;
  };
  DlgRect background;  // filled white
  std::vector<Line> lines;
  std::vector<DlgPoint> curve;  // one polyline, blue
  std::vector<Rect> rects;
  std::vector<Text> texts;
};

class GammaGraph {
 public:
  virtual ~GammaGraph() = default;

  // outer: the graph's area; bar: the grey-level strip; a .. b: the input range.
  int SetLayout(const DlgRect& outer, const DlgRect& bar, int a, int b);
  // Draws the curve's axes, curve, bar and handles; remembers the handles.
  void Draw(const CustomLut& curve, GraphDisplayList& out);
  // 1 lower, 4 middle, 3 upper handle (with all handles), 2 the middle one
  // (without), else 0.
  int HitTest(int x, int y, bool allHandles) const;
  // The value change for a drag step to x under the given code; moves the
  // last point only when the change is not 0.
  int DragDelta(int x, int y, int code);
  void SetLastPoint(int x, int y) { last_ = {x, y}; }

  const DlgRect& Outer() const { return outer_; }
  const DlgRect& Plot() const { return plot_; }
  const DlgRect& Inner() const { return inner_; }
  const DlgRect& Bar() const { return bar_; }
  const std::vector<AxisParam>& Axes() const { return axes_; }
  DlgPoint LowerPoint() const { return lowerPt_; }
  DlgPoint MiddlePoint() const { return middlePt_; }
  DlgPoint UpperPoint() const { return upperPt_; }
  DlgPoint LastPoint() const { return last_; }

  // The curve's y for a table level, and the polyline of a table.
  int LevelY(int level) const;
  static std::vector<DlgPoint> CurvePolyline(const DlgRect& inner, const uint16_t* table, int n);

 private:
  static DlgRect HandleRect(DlgPoint p) { return {p.x - 3, p.y - 3, p.x + 4, p.y + 4}; }

  DlgRect outer_, plot_, inner_, bar_;
  std::vector<AxisParam> axes_;
  DlgPoint lowerPt_, middlePt_, upperPt_, last_;
  DlgRect lowerRect_, middleRect_, upperRect_;
  int a_ = 0, b_ = 0;
};

// The Gamma dialog's plot of a signed 16-bit table over min .. maxX, scaled
// to min .. maxY, in a window of the given size; no table, no points.
std::vector<DlgPoint> CurvePlotPoints(int width, int height, int min, int maxX, int maxY, const int16_t* table);

}  // namespace qxfc_dialogs
