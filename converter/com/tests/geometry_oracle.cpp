// RotatePoint against an independent Python model: single-precision pi
// constant widened, truncated sine and cosine, arithmetic shift.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "geometry.h"

namespace {

// Python's int() drops the fraction toward zero and its >> floors negative values, so adding 2048
// before the shift by 12 rounds to the nearest unit. wrap() folds a result into the int16_t range:
// 32768 becomes -32768.
const char kScript[] = R"PY(
import math, numpy
pi = float(numpy.float32(3.1415))
pts = [-32768, -4097, -4096, -640, -101, -1, 0, 1, 3, 99, 479, 639, 2047, 4095, 4096, 32767]
def wrap(v): return (v + 32768) % 65536 - 32768
for a in (0, 90, 180, 270):
    t = a * pi / 180
    s, c = int(math.sin(t) * 4096), int(math.cos(t) * 4096)
    for x in pts:
        for y in pts:
            xr = (x * c - y * s + 2048) >> 12
            yr = (y * c + x * s + 2048) >> 12
            print(a, x, y, wrap(xr), wrap(yr))
)PY";

TEST(GeometryOracle, RotatePointMatchesThePythonModel) {
  // The shell gets the script inside single quotes, so the script itself must not contain one.
  std::string cmd = std::string(ZEN_PYTHON) + " -c '" + kScript + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int a, x, y, ex, ey, lines = 0;
  while (std::fscanf(p, "%d %d %d %d %d", &a, &x, &y, &ex, &ey) == 5) {
    int16_t rx = static_cast<int16_t>(x), ry = static_cast<int16_t>(y);
    qxfc_impl::RotatePoint(a, rx, ry);
    EXPECT_EQ(rx, ex) << a << " " << x << "," << y;
    EXPECT_EQ(ry, ey) << a << " " << x << "," << y;
    ++lines;
  }
  EXPECT_EQ(::pclose(p), 0);
  // 1024 lines; without this count, a script that printed nothing would leave the loop with no
  // comparison made.
  EXPECT_EQ(lines, 4 * 16 * 16);
}

}  // namespace
