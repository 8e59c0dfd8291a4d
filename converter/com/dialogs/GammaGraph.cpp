/*
 * Computes the geometry of a tone curve graph and emits it as lines, texts and rectangles for a
 * caller to paint. SetLayout fixes the plot area and axes and has to come before Draw, which adds
 * the curve, the grey bar and three drag handles. Draw also stores the handle rectangles that
 * HitTest searches, so hits refer to the last drawn curve. The code HitTest returns selects how
 * DragDelta turns mouse travel into a value change. CurvePlotPoints stands apart and uses none of
 * this state.
 */
#include "dialogs/GammaGraph.h"

#include <algorithm>
#include <cmath>

namespace qxfc_dialogs {

int GammaGraph::SetLayout(const DlgRect& outer, const DlgRect& bar, int a, int b) {
  outer_ = outer, bar_ = bar, a_ = a, b_ = b;
  // The left and bottom margins are wider because only those two axes carry labels.
  plot_ = {outer.left + 30, outer.top + 10, outer.right - 10, outer.bottom - 20};
  inner_ = plot_.Shrunk(2);
  const int W = inner_.right - inner_.left, H = inner_.bottom - inner_.top;
  axes_.clear();
  AxisParam bottom;
  bottom.orientation = AxisParam::kHorizontal;
  bottom.x1 = plot_.left, bottom.y1 = plot_.bottom, bottom.x2 = plot_.right + 1, bottom.y2 = plot_.bottom;
  bottom.tickDirection = AxisParam::kDown;
  for (int i = 0; i <= 4; ++i) bottom.tickPoints.push_back({inner_.left + i * W / 4, plot_.bottom});
  // Labels are rounded by adding 0.5 and truncating: a 0 and b 4095 give 0, 2048 and 4095.
  for (int i = 0; i <= 2; ++i)
    bottom.labels.emplace_back(inner_.left + i * W / 2, plot_.bottom,
                               static_cast<int>(std::trunc(i * (b - a + 0.1) * 0.5 + a + 0.5)));
  AxisParam left;
  left.orientation = AxisParam::kVertical;
  left.x1 = plot_.left, left.y1 = plot_.bottom, left.x2 = plot_.left, left.y2 = plot_.top - 1;
  left.tickDirection = AxisParam::kLeft;
  for (int j = 0; j <= 4; ++j) left.tickPoints.push_back({plot_.left, inner_.top + j * H / 4});
  // Screen y grows downwards, so (2 - j) puts 0 at the bottom, 128 in the middle and 255 at the
  // top.
  for (int j = 0; j <= 2; ++j)
    left.labels.emplace_back(plot_.left, inner_.top + (2 - j) * H / 2,
                             static_cast<int>(std::trunc(j * 255.1 * 0.5 + 0.5)));
  AxisParam top;
  top.orientation = AxisParam::kHorizontal;
  top.x1 = plot_.left, top.y1 = plot_.top, top.x2 = plot_.right + 1, top.y2 = plot_.top;
  top.tickDirection = AxisParam::kUp;
  for (const DlgPoint& p : bottom.tickPoints) top.tickPoints.push_back({p.x, plot_.top});
  AxisParam right;
  right.orientation = AxisParam::kVertical;
  right.x1 = plot_.right, right.y1 = plot_.bottom, right.x2 = plot_.right, right.y2 = plot_.top - 1;
  right.tickDirection = AxisParam::kRight;
  for (const DlgPoint& p : left.tickPoints) right.tickPoints.push_back({plot_.right, p.y});
  axes_ = {bottom, left, top, right};
  return 0;
}

// h counts pixels with both edges included: for h 200, level 0 lies on the bottom edge and level
// 255 is 199 pixels higher, on the top edge.
int GammaGraph::LevelY(int level) const {
  const int h = inner_.bottom - inner_.top + 1;
  return inner_.bottom - h * level / 256;
}

std::vector<DlgPoint> GammaGraph::CurvePolyline(const DlgRect& inner, const uint16_t* table, int n) {
  std::vector<DlgPoint> pts;
  if (table == nullptr || n <= 0) return pts;
  const int w = inner.right - inner.left + 1, h = inner.bottom - inner.top + 1;
  // Takes about one sample per pixel column: 4096 entries over 200 pixels give step 20. A table
  // shorter than the width uses each entry.
  const int step = std::max(1, n / std::max(1, w));
  auto y = [&](int i) { return inner.bottom - h * int(table[i]) / 256; };
  pts.reserve(static_cast<std::size_t>(n / step + 2));
  pts.push_back({inner.left, y(0)});
  for (int i = step; i < n; i += step)
    pts.push_back({static_cast<int>(int64_t(i) * w / n) + inner.left, y(i)});
  // The stepping can miss the last entry (20 does not divide 4095), so it is added explicitly to
  // carry the curve to its end.
  pts.push_back({static_cast<int>(int64_t(n - 1) * w / n) + inner.left, y(n - 1)});
  return pts;
}

void GammaGraph::Draw(const CustomLut& curve, GraphDisplayList& out) {
  out.background = outer_;
  out.lines.clear();
  out.rects.clear();
  out.texts.clear();
  for (const AxisParam& axis : axes_) {
    out.lines.push_back({axis.x1, axis.y1, axis.x2, axis.y2, 0});
    for (const DlgPoint& p : axis.tickPoints) {
      const int dx = axis.tickDirection == AxisParam::kLeft ? -4 : axis.tickDirection == AxisParam::kRight ? 4 : 0;
      const int dy = axis.tickDirection == AxisParam::kUp ? -4 : axis.tickDirection == AxisParam::kDown ? 4 : 0;
      out.lines.push_back({p.x, p.y, p.x + dx, p.y + dy, 0});
    }
    for (const TickVal& t : axis.labels)
      out.texts.push_back({t.x, t.y, t.value,
                           axis.orientation == AxisParam::kVertical ? GraphDisplayList::Text::kLeftOf
                                                                    : GraphDisplayList::Text::kBelow});
  }
  const std::vector<uint16_t>& table = curve.Table();
  const int n = static_cast<int>(table.size());
  out.curve = CurvePolyline(inner_, table.data(), n);
  // Without a table the handles keep the places of the previous draw.
  if (n == 0) return;
  const int barW = bar_.right - bar_.left;
  if (barW > 0) {
    const int step2 = std::max(1, n / barW);
    for (int p = 0; p < n; p += step2) {
      // Multiplying the low byte by 0x010101 repeats it in all three colour channels, which gives
      // a grey.
      const uint32_t g = table[static_cast<std::size_t>(p)] & 0xFFu;
      const int x = static_cast<int>(int64_t(p) * barW / n) + bar_.left;
      out.lines.push_back({x, bar_.top, x, bar_.bottom, g * 0x010101u});
    }
  }
  const int w = inner_.right - inner_.left + 1, h = inner_.bottom - inner_.top + 1;
  // An end outside the table reads the nearest entry for its height, while xOf does not clamp, so
  // such a handle may lie outside the plot.
  auto at = [&](int i) { return table[static_cast<std::size_t>(std::clamp(i, 0, n - 1))]; };
  auto xOf = [&](int i) { return inner_.left + static_cast<int>(int64_t(i) * w / n); };
  lowerPt_ = {xOf(curve.LowEnd()), LevelY(at(curve.LowEnd()))};
  upperPt_ = {xOf(curve.HighEnd()), LevelY(at(curve.HighEnd()))};
  const int c = curve.Crossing();
  // When the crossing lies outside the two ends, the middle handle goes halfway between the other
  // two; its height is always the plot's middle.
  middlePt_.x = c < curve.LowEnd() || c > curve.HighEnd() ? (lowerPt_.x + upperPt_.x) / 2 : xOf(c);
  middlePt_.y = inner_.bottom - h / 2;
  lowerRect_ = HandleRect(lowerPt_), middleRect_ = HandleRect(middlePt_), upperRect_ = HandleRect(upperPt_);
  for (const DlgRect& r : {lowerRect_, middleRect_, upperRect_}) out.rects.push_back({r, 0x0000FFu});
}

// Where handles overlap, the lower one wins, then the middle one. With allHandles false only the
// middle handle reacts, and with code 2 instead of 4.
int GammaGraph::HitTest(int x, int y, bool allHandles) const {
  if (allHandles) {
    if (lowerRect_.Contains(x, y)) return 1;
    if (middleRect_.Contains(x, y)) return 4;
    if (upperRect_.Contains(x, y)) return 3;
    return 0;
  }
  return middleRect_.Contains(x, y) ? 2 : 0;
}

// Codes 1 to 3 scale the travel to the input range: with a 0, b 4095 and W 200, one pixel gives
// 20. Code 4 counts 10 for each full two pixels, so 5 pixels give 20.
int GammaGraph::DragDelta(int x, int y, int code) {
  const int dx = x - last_.x;
  int delta = 0;
  if (code >= 1 && code <= 3) {
    const int W = inner_.right - inner_.left;
    delta = W != 0 ? static_cast<int>(int64_t(b_ - a_) * dx / W) : 0;
  } else if (code == 4) {
    delta = (dx / 2) * 10;
  }
  // last_ moves only when a change came out, so travel too small to count adds up over several
  // calls instead of being lost.
  if (delta != 0) last_ = {x, y};
  return delta;
}

// table[0] belongs to input min, so the table must hold maxX - min + 1 entries. An empty range
// returns no points, which also keeps the scale divisions away from zero. Values above maxY are
// not clamped and land above the area.
std::vector<DlgPoint> CurvePlotPoints(int width, int height, int min, int maxX, int maxY, const int16_t* table) {
  std::vector<DlgPoint> pts;
  if (table == nullptr) return pts;
  const int64_t nx = int64_t(maxX) - min + 1, ny = int64_t(maxY) - min + 1;
  if (nx <= 0 || ny <= 0) return pts;
  const DlgRect area{3, 3, width - 3, height - 3};
  const float sx = static_cast<float>(double(area.right - area.left + 1) / double(nx));
  const float sy = static_cast<float>(double(area.bottom - area.top + 1) / double(ny));
  pts.push_back({area.left, static_cast<int>(std::trunc(area.bottom - (table[0] - min) * double(sy)))});
  for (int64_t i = int64_t(min) + 1; i <= maxX; ++i)
    pts.push_back({static_cast<int>(std::trunc(double(i - min) * sx + area.left)),
                   static_cast<int>(std::trunc(area.bottom - (table[i - min] - min) * double(sy)))});
  return pts;
}

}  // namespace qxfc_dialogs
