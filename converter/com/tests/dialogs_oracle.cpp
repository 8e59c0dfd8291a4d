// The dialogs' slider, thumb-field, histogram-bar, tone-curve and graph numbers against
// tools/qxdlg_expect.py, which computes them from the same rules in Python
// (single precision where the rules say so).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "dialogs/CustomLut.h"
#include "dialogs/GainDialogLogic.h"
#include "dialogs/GammaGraph.h"
#include "dialogs/HistogramModel.h"
#include "dialogs/SliderModel.h"

namespace {

// Runs the command through the shell and returns its standard output. A failed popen gives an
// empty string, which the caller's line count turns into a test failure.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The first letter of a line picks the branch. The branch reads that line's inputs and expected
// numbers in the order the script prints them, so a change of column order must be made on both
// sides. A failed ASSERT ends the whole test and leaves the later lines unchecked.
TEST(DialogOracle, SliderThumbFieldsBarsToneCurveAndGraph) {
  const std::string text =
      Capture(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/qxdlg_expect.py");
  std::istringstream in(text);
  int lines = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    char kind = 0;
    f >> kind;
    ++lines;
    if (kind == 'S') {
      int lo, hi, width, v, xOfV, x, vOfX;
      f >> lo >> hi >> width >> v >> xOfV >> x >> vOfX;
      qxfc_dialogs::SliderModel s;
      s.SetScale(lo, hi);
      s.AddThumb(lo);
      s.SetClient({0, 0, width, 30});
      EXPECT_EQ(s.ValueToX(v), xOfV) << line;
      EXPECT_EQ(s.XToValue(x), vOfX) << line;
    } else if (kind == 'C') {
      int t0, t1, c;
      f >> t0 >> t1 >> c;
      EXPECT_EQ(qxfc_dialogs::GainDialogLogic::ContrastFromThumbs(t0, t1), c) << line;
    } else if (kind == 'T') {
      int t0, c, t1;
      f >> t0 >> c >> t1;
      EXPECT_EQ(qxfc_dialogs::GainDialogLogic::Thumb1FromContrast(t0, c), t1) << line;
    } else if (kind == 'B') {
      int width, lower, upper, i, x;
      f >> width >> lower >> upper >> i >> x;
      qxfc_dialogs::HistogramModel h;
      h.lower = static_cast<uint16_t>(lower);
      h.upper = static_cast<uint16_t>(upper);
      int pen = 0;
      const auto bars = h.Bars({2, 2, width - 2, 100}, pen);
      // The cast turns a negative index into a huge one, so this bound also stops -1 before bars
      // is indexed.
      ASSERT_LT(static_cast<size_t>(i), bars.size()) << line;
      EXPECT_EQ(bars[static_cast<size_t>(i)].x, x) << line;
    } else if (kind == 'L') {
      int u, l, g, twelve, crossing, lo, hi;
      f >> u >> l >> g >> twelve >> crossing >> lo >> hi;
      qxfc_dialogs::CustomLut lut;
      ASSERT_TRUE(lut.Init(u, l, g, twelve != 0)) << u << " " << l << " " << g;
      EXPECT_EQ(lut.Crossing(), crossing) << u << " " << l << " " << g;
      EXPECT_EQ(lut.LowEnd(), lo);
      EXPECT_EQ(lut.HighEnd(), hi);
      std::size_t i = 0, wrong = 0;
      // The rest of the line is the expected table, read until extraction fails at its end. The
      // size test comes first, so a line longer than the table counts as wrong instead of reading
      // past it.
      for (int v; f >> v; ++i) wrong += i >= lut.Table().size() || lut.Table()[i] != v;
      // Catches a table longer than the line, which the loop above cannot see.
      EXPECT_EQ(i, lut.Table().size()) << u << " " << l << " " << g;
      EXPECT_EQ(wrong, 0u) << u << " " << l << " " << g;
    } else if (kind == 'G') {
      qxfc_dialogs::DlgRect outer;
      int a, b;
      f >> outer.left >> outer.top >> outer.right >> outer.bottom >> a >> b;
      qxfc_dialogs::GammaGraph g;
      g.SetLayout(outer, {}, a, b);
      const auto& bottom = g.Axes().at(0).labels;
      const auto& left = g.Axes().at(1).labels;
      // The line gives three bottom positions, three bottom values, three left positions and three
      // left values, so the four loops must stay in this order.
      for (int i = 0; i < 3; ++i) {
        int x;
        f >> x;
        EXPECT_EQ(bottom.at(i).x, x) << line;
      }
      for (int i = 0; i < 3; ++i) {
        int v;
        f >> v;
        EXPECT_EQ(bottom.at(i).value, v) << line;
      }
      for (int i = 0; i < 3; ++i) {
        int y;
        f >> y;
        EXPECT_EQ(left.at(i).y, y) << line;
      }
      for (int i = 0; i < 3; ++i) {
        int v;
        f >> v;
        EXPECT_EQ(left.at(i).value, v) << line;
      }
    } else if (kind == 'D') {
      int w, a, b, code, dx, delta;
      f >> w >> a >> b >> code >> dx >> delta;
      qxfc_dialogs::GammaGraph g;
      g.SetLayout({0, 0, w + 44, 100}, {}, a, b);  // inner width w
      // The drag starts at x 100 and keeps y at 10, so a cursor at 100 + dx has moved by dx
      // horizontally and not vertically.
      g.SetLastPoint(100, 10);
      EXPECT_EQ(g.DragDelta(100 + dx, 10, code), delta) << line;
    } else if (kind == 'P') {
      qxfc_dialogs::DlgRect outer;
      int u, l, gm, twelve, n;
      qxfc_dialogs::DlgPoint lower, middle, upper;
      f >> outer.left >> outer.top >> outer.right >> outer.bottom >> u >> l >> gm >> twelve;
      f >> lower.x >> lower.y >> middle.x >> middle.y >> upper.x >> upper.y >> n;
      qxfc_dialogs::CustomLut lut;
      ASSERT_TRUE(lut.Init(u, l, gm, twelve != 0));
      qxfc_dialogs::GammaGraph g;
      // The value range follows the sample depth: 0 to 4095 for twelve bits, 0 to 1023 for ten.
      g.SetLayout(outer, {outer.left + 32, outer.bottom + 2, outer.right - 12, outer.bottom + 10}, 0, twelve ? 4095 : 1023);
      qxfc_dialogs::GraphDisplayList d;
      g.Draw(lut, d);
      EXPECT_EQ(g.LowerPoint(), lower) << u << " " << l << " " << gm;
      EXPECT_EQ(g.MiddlePoint(), middle) << u << " " << l << " " << gm;
      EXPECT_EQ(g.UpperPoint(), upper) << u << " " << l << " " << gm;
      // The loop below indexes the curve up to n, so a different length has to end the test here.
      ASSERT_EQ(d.curve.size(), static_cast<std::size_t>(n)) << u << " " << l << " " << gm;
      std::size_t wrong = 0;
      for (int i = 0; i < n; ++i) {
        qxfc_dialogs::DlgPoint p;
        f >> p.x >> p.y;
        // Mismatches are counted and reported once, so a shifted curve gives one failure instead
        // of one per point.
        wrong += !(d.curve[static_cast<std::size_t>(i)] == p);
      }
      EXPECT_EQ(wrong, 0u) << u << " " << l << " " << gm;
    } else {
      ADD_FAILURE() << "unknown line " << line;
    }
  }
  // Without this floor, a script that could not start or stopped early would pass, because the
  // loop would have little or nothing to compare.
  EXPECT_GT(lines, 500);
}

}  // namespace
