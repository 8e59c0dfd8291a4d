// The dialogs' slider, thumb-field and histogram-bar numbers against
// tools/qxdlg_expect.py, which computes them from the same rules in Python
// (single precision where the rules say so).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "dialogs/GainDialogLogic.h"
#include "dialogs/HistogramModel.h"
#include "dialogs/SliderModel.h"

namespace {

std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(DialogOracle, SliderThumbFieldsAndBars) {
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
      ASSERT_LT(static_cast<size_t>(i), bars.size()) << line;
      EXPECT_EQ(bars[static_cast<size_t>(i)].x, x) << line;
    } else {
      ADD_FAILURE() << "unknown line " << line;
    }
  }
  EXPECT_GT(lines, 500);
}

}  // namespace
