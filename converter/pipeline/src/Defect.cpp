/*
 * Repairs listed defect positions in a 16-bit frame, in place. Setup stores the geometry and
 * builds the interpolation filter, LoadPoints collects sensor positions, and Correct blanks or
 * interpolates each one inside the frame. The plane is borrowed, so it must outlive Correct.
 */
#include "pipeline/Defect.h"

void MatrixFilter::SetSize(int cols, int rows) { ResizeFilterRows(rowFilters, cols, rows); }

bool CDefect::Setup(uint16_t* plane_, int sw, int sh, int fw, int fh, int cols, int rows) {
  plane = plane_;
  sensorWidth = sw;
  sensorHeight = sh;
  frameWidth = fw;
  frameHeight = fh;
  // The set-up starts from an empty filter: nothing of an earlier one stays.
  rowFilters.clear();
  SetSize(cols, rows);
  if (!rowFilters.empty()) {
    if (rowFilters[0].coef.size() > 0) rowFilters[0].coef[0] = 50;
    if (rowFilters[0].coef.size() > 4) rowFilters[0].coef[4] = 50;
  }
  for (filter& f : rowFilters) f.divisor = 100;
  return true;
}

// Appends to the points already held; Setup does not clear them.
void CDefect::LoadPoints(const std::vector<Point2D<int>>& list) {
  points.insert(points.end(), list.begin(), list.end());
}

namespace {
// Mirrors about the edge sample without repeating it: with n = 10, -2 becomes 2 and 11 becomes 7.
int Reflect(int i, int n) {
  if (i < 0) i = -i;
  if (i >= n) i = 2 * (n - 1) - i;
  return i;
}
}  // namespace

void CDefect::Correct() {
  if (correctType == 0) return;
  if (correctType != 1 && correctType != 2)
    throw DefectException(215, "Unknown correct type", 0, ".\\DefectCorrect", 12);
  if (!plane || frameWidth <= 0 || frameHeight <= 0) return;
  // The frame sits centred in the sensor: widths 110 and 100 give dx = 5, so sensor column 7 is
  // frame column 2.
  const int dx = (sensorWidth - frameWidth) >> 1, dy = (sensorHeight - frameHeight) >> 1;
  const int R = int(rowFilters.size());
  const int L = R ? int(rowFilters[0].coef.size()) : 0;
  const int div = R ? rowFilters[0].divisor : 0;
  for (const Point2D<int>& p : points) {
    const int64_t c64 = int64_t(p.x) - dx, r64 = int64_t(p.y) - dy;
    if (c64 < 0 || r64 < 0 || c64 >= frameWidth || r64 >= frameHeight) continue;
    const int c = int(c64), r = int(r64);
    uint16_t& px = plane[size_t(r) * frameWidth + c];
    if (correctType == 1) {
      px = 0;
      continue;
    }
    if (div == 0) continue;
    uint32_t sum = 0;
    for (int i = 0; i < R; ++i) {
      const int sr = Reflect(r - R / 2 + i, frameHeight);
      if (sr < 0 || sr >= frameHeight) continue;  // a frame too small to reflect into
      for (int j = -(L / 2); j <= L / 2 && j + L / 2 < L; ++j) {
        const int sc = Reflect(c + j, frameWidth);
        if (sc < 0 || sc >= frameWidth) continue;
        sum += uint32_t(rowFilters[i].coef[j + L / 2] *
                        int32_t(int16_t(plane[size_t(sr) * frameWidth + sc])));
      }
    }
    // With one row of five taps, 200 and 300 two columns either side give (50 x 200 + 50 x 300) /
    // 100 = 250. Later points nearby read this new value.
    px = uint16_t(sum / uint32_t(div));
  }
}
