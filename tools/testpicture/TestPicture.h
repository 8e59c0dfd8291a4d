// The pictures the synthetic-recording generators draw (cinegen, qkfgen) and
// their tests expect: colour bars, grey from colour, mosaic site colours.
// One copy, so that a generator and the test that checks what it wrote
// cannot drift apart.
#pragma once

#include <cstdint>

namespace zen::testpicture {

// The eight bars as 8-bit (red, green, blue), left to right: white, yellow,
// cyan, green, magenta, red, blue, black.
inline constexpr int kBarColours[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

// The bar under column x (0 <= x < width) of frame f: the bars move one place
// per frame, so that frames differ.
inline int BarAt(int x, int width, int f) { return int((int64_t(x) * 8 / width + f) % 8); }

// Grey of a (red, green, blue) with the 0.299/0.587/0.114 weights, rounded down.
inline int Grey(const int rgb[3]) { return (rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000; }

// Colour (0 red, 1 green, 2 blue) of site (x, y) of a 2x2 colour mosaic named
// by its sites, top row first: "GBRG", "RGGB", "GRBG", "BGGR".
inline int MosaicColour(const char* order, int x, int y) {
  const char c = order[(y % 2) * 2 + x % 2];
  return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

}  // namespace zen::testpicture
