// Bayer (.BAY) development: white balance through per-colour tables, then
// interpolation of the missing colours from the balanced mosaic.
#include <algorithm>
#include <vector>

#include "zen/imaging/routines.h"
#include "zen/video/frame_source.h"

namespace zen::video {

void DevelopBayer(const uint8_t* m, const int levelsIn[3], cv::Mat& out) {
  constexpr int W = kBayerWidth, H = kBayerHeight;
  int levels[3];
  for (int i = 0; i < 3; ++i) levels[i] = std::max(levelsIn[i], 1);
  int maxLevel = std::max({levels[0], levels[1], levels[2]});
  auto tr = BayerTable(levels[0], maxLevel), tg = BayerTable(levels[1], maxLevel), tb = BayerTable(levels[2], maxLevel);

  // Balanced mosaic in image layout: row 2k holds G R G R ..., row 2k+1
  // B G B G ... The demosaic gives every site its own colour from this
  // balanced copy too, so unequal gains leave no checkerboard.
  thread_local cv::Mat plane;
  plane.create(H, W, CV_8U);
  for (int by = 0; by < H / 2; ++by) {
    uint8_t* top = plane.ptr<uint8_t>(2 * by);
    uint8_t* bottom = plane.ptr<uint8_t>(2 * by + 1);
    const uint8_t* blk = m + static_cast<size_t>(by) * (W / 2) * 4;
    for (int bx = 0; bx < W / 2; ++bx, blk += 4) {
      top[2 * bx] = tg[blk[0]];
      top[2 * bx + 1] = tr[blk[1]];
      bottom[2 * bx] = tb[blk[2]];
      bottom[2 * bx + 1] = tg[blk[3]];
    }
  }
  zen::BayerDemosaicPlane(plane, out);
}

cv::Mat DevelopBayer(const uint8_t* m, const int levels[3]) {
  cv::Mat out;
  DevelopBayer(m, levels, out);
  return out;
}

}  // namespace zen::video
