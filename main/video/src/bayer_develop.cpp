// Bayer (.BAY) development: white balance through per-colour tables, then
// interpolation of the missing colours from the balanced mosaic.
#include <algorithm>
#include <vector>

#include "zen/imaging/routines.h"
#include "zen/video/frame_source.h"

namespace zen::video {

cv::Mat DevelopBayer(const uint8_t* m, const int levelsIn[3]) {
  constexpr int W = kBayerWidth, H = kBayerHeight;
  int levels[3];
  for (int i = 0; i < 3; ++i) levels[i] = std::max(levelsIn[i], 1);
  int maxLevel = std::max({levels[0], levels[1], levels[2]});
  auto tr = BayerTable(levels[0], maxLevel), tg = BayerTable(levels[1], maxLevel), tb = BayerTable(levels[2], maxLevel);

  // Balanced mosaic in image layout: row 2k holds G R G R ..., row 2k+1 B G B G ...
  std::vector<int32_t> bal(static_cast<size_t>(W) * H);
  for (int by = 0; by < H / 2; ++by) {
    for (int bx = 0; bx < W / 2; ++bx) {
      const uint8_t* blk = m + (static_cast<size_t>(by) * (W / 2) + bx) * 4;
      size_t top = static_cast<size_t>(2 * by) * W + 2 * bx, bottom = top + W;
      bal[top] = tg[blk[0]];
      bal[top + 1] = tr[blk[1]];
      bal[bottom] = tb[blk[2]];
      bal[bottom + 1] = tg[blk[3]];
    }
  }
  cv::Mat out(H, W, CV_8UC3);
  zen::Nbhd n;
  for (int y = 0; y < H; ++y) {
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < W; ++x, d += 3) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int yy = y + dy, xx = x + dx;
          n[static_cast<size_t>((dy + 1) * 3 + dx + 1)] =
              (yy < 0 || yy >= H || xx < 0 || xx >= W) ? -1 : bal[static_cast<size_t>(yy) * W + xx];
        }
      int own = n[4];
      int16_t a = 0, b = 0;
      bool evenRow = (y & 1) == 0, evenCol = (x & 1) == 0;
      // Every site takes its own colour from the balanced copy too, so that
      // unequal gains leave no checkerboard.
      if (evenRow == evenCol) {  // green
        if (evenRow) zen::BayerAvgHorzVert(n, a, b);  // red left/right, blue up/down
        else zen::BayerAvgVertHorz(n, a, b);          // red up/down, blue left/right
        d[0] = static_cast<uint8_t>(std::clamp<int>(b, 0, 255));
        d[1] = static_cast<uint8_t>(own);
        d[2] = static_cast<uint8_t>(std::clamp<int>(a, 0, 255));
      } else if (evenRow) {  // red
        zen::BayerAvgCrossDiag(n, a, b);  // green from the sides, blue from the diagonals
        d[0] = static_cast<uint8_t>(std::clamp<int>(b, 0, 255));
        d[1] = static_cast<uint8_t>(std::clamp<int>(a, 0, 255));
        d[2] = static_cast<uint8_t>(own);
      } else {  // blue
        zen::BayerAvgDiagCross(n, a, b);  // red from the diagonals, green from the sides
        d[0] = static_cast<uint8_t>(own);
        d[1] = static_cast<uint8_t>(std::clamp<int>(b, 0, 255));
        d[2] = static_cast<uint8_t>(std::clamp<int>(a, 0, 255));
      }
    }
  }
  return out;
}

}  // namespace zen::video
