/*
 * Checks the rotation of sample grids with an added constant, bounded text formatting, and the
 * construction and ordering of two small value types. Hand-written cases pin the layouts, then
 * random shapes are compared with a second placement that computes each destination index from a
 * start and two steps. Destination buffers in the fixed cases are pre-filled with a marker, so an
 * element that was never written shows up. The generator has a fixed seed, so a failing trial can
 * be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kzvLib/Point2D.h"
#include "kzvLib/RotateCopy.h"

namespace {

using V16 = std::vector<uint16_t>;

// Drops the result of RotateCopy16; a call that wrote nothing shows as a buffer still full of
// 0xAAAA.
V16 Turn(int angle, int cols, int rows, int group, const V16& src, uint16_t add = 0) {
  V16 dst(src.size(), 0xAAAA);
  RotateCopy16(int16_t(angle), int16_t(cols), int16_t(rows), int16_t(group), src, dst, add);
  return dst;
}

TEST(KzvRotateCopy, DocumentedExamples) {
  const V16 src = {1, 2, 3, 4, 5, 6};  // 3 columns, 2 rows
  EXPECT_EQ(Turn(0, 3, 2, 1, src), src);
  // A clockwise turn: each output row is a source column read from the bottom up, so the left
  // column 1, 4 becomes the first row 4, 1.
  EXPECT_EQ(Turn(90, 3, 2, 1, src), (V16{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(Turn(270, 3, 2, 1, src), (V16{3, 6, 2, 5, 1, 4}));
  EXPECT_EQ(Turn(180, 3, 2, 1, src), (V16{6, 5, 4, 3, 2, 1}));
  // Angles are not normalised: -90 and 360 are left undone like 45, and the destination keeps its
  // marker.
  for (int angle : {45, -90, 360, 1})
    EXPECT_EQ(Turn(angle, 3, 2, 1, src), V16(6, 0xAAAA)) << angle;
  // The sum wraps at 16 bits: 65500 + 128 = 65628, less 65536 is 92.
  EXPECT_EQ(Turn(0, 1, 1, 1, V16{65500}, 128), V16{92});
  EXPECT_EQ(Turn(180, 1, 1, 1, V16{65535}, 1), V16{0});
}

TEST(KzvRotateCopy, TripletsKeepTheirOrder) {
  // 2 columns x 1 row of RGB triplets.
  const V16 src = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Turn(90, 2, 1, 3, src), (V16{1, 2, 3, 4, 5, 6}));   // a 1 x 2 column
  EXPECT_EQ(Turn(270, 2, 1, 3, src), (V16{4, 5, 6, 1, 2, 3}));
  // The triplets change places but their samples do not: 4, 5, 6 comes first as 14, 15, 16.
  EXPECT_EQ(Turn(180, 2, 1, 3, src, 10), (V16{14, 15, 16, 11, 12, 13}));
}

TEST(KzvRotateCopy, RefusesShortBuffersAndEmptyShapes) {
  V16 src(6, 1), dst(6, 0xAAAA), small(5, 0xAAAA);
  EXPECT_FALSE(RotateCopy16(90, 3, 2, 1, std::span<const uint16_t>(src).first(5), dst, 0));
  EXPECT_FALSE(RotateCopy16(90, 3, 2, 1, src, small, 0));
  EXPECT_FALSE(RotateCopy16(0, 0, 2, 1, src, dst, 0));
  EXPECT_FALSE(RotateCopy16(0, 3, -2, 1, src, dst, 0));
  EXPECT_FALSE(RotateCopy16(0, 3, 2, 0, src, dst, 0));
  EXPECT_FALSE(RotateCopy16(0, 3, 2, 3, src, dst, 0));  // 18 samples needed
  // All refused calls share these buffers, so one check proves that none wrote a partial result.
  // The accepted call after it uses the same src and dst.
  EXPECT_EQ(dst, V16(6, 0xAAAA));
  EXPECT_EQ(small, V16(5, 0xAAAA));
  EXPECT_TRUE(RotateCopy16(0, 3, 2, 1, src, dst, 0));
}

// Every element placed by the table of starts and steps.
template <typename T>
std::vector<T> Placed(int angle, int cols, int rows, int group, const std::vector<T>& src, T add) {
  // Source group (r, c) lands at start + r * rowStep + c * colStep. For 3 x 2 at 90 degrees that
  // is start 1, steps -1 and 2: row 0 goes to 1, 3, 5 and row 1 to 0, 2, 4, giving 4 1 5 2 6 3.
  long start = 0, rowStep = 0, colStep = 0;
  switch (angle) {
    case 0: start = 0; rowStep = long(cols) * group; colStep = group; break;
    case 90: start = long(rows - 1) * group; rowStep = -group; colStep = long(rows) * group; break;
    case 180:
      start = (long(rows) * cols - 1) * group; rowStep = -long(cols) * group; colStep = -group;
      break;
    case 270:
      start = long(cols - 1) * rows * group; rowStep = group; colStep = -long(rows) * group;
      break;
  }
  std::vector<T> dst(src.size());
  size_t s = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int k = 0; k < group; ++k) dst[start + r * rowStep + c * colStep + k] = T(src[s++] + add);
  return dst;
}

TEST(KzvRotateCopy, RandomShapesMatchTheStepTable) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 60; ++trial) {
    const int cols = 1 + int(rng() % 80), rows = 1 + int(rng() % 80), group = 1 + int(rng() % 5);
    const int angle = int(rng() % 4) * 90;
    const uint16_t add16 = uint16_t(rng());
    V16 src(size_t(cols) * rows * group);
    for (auto& v : src) v = uint16_t(rng());
    V16 dst(src.size(), 0);
    ASSERT_TRUE(RotateCopy16(int16_t(angle), int16_t(cols), int16_t(rows), int16_t(group), src,
                             dst, add16));
    ASSERT_EQ(dst, Placed<uint16_t>(angle, cols, rows, group, src, add16))
        << angle << " " << cols << "x" << rows << "x" << group;

    std::vector<uint8_t> bsrc(src.size()), bdst(src.size());
    // The byte variant runs on the low bytes of the same samples, with the low byte of the same
    // constant.
    for (size_t i = 0; i < src.size(); ++i) bsrc[i] = uint8_t(src[i]);
    const uint8_t add8 = uint8_t(add16);
    ASSERT_TRUE(RotateCopyBytes(int16_t(angle), int16_t(cols), int16_t(rows), int16_t(group),
                                bsrc, bdst, add8));
    ASSERT_EQ(bdst, Placed<uint8_t>(angle, cols, rows, group, bsrc, add8));
  }
}

TEST(KzvFormatText, BoundedAt1023Characters) {
  // Eight bytes of slack, so that a write past the limit lands in buf and is seen.
  char buf[kFormatTextSize + 8];
  std::memset(buf, 'Z', sizeof buf);
  const unsigned char mac[6] = {0x00, 0x1A, 0x2b, 0xff, 0x09, 0x10};
  EXPECT_EQ(FormatText(buf, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                       mac[4], mac[5]),
            17);
  EXPECT_STREQ(buf, "00-1A-2B-FF-09-10");

  const std::string exact(1023, 'x');
  EXPECT_EQ(FormatText(buf, "%s", exact.c_str()), 1023);
  EXPECT_EQ(std::string(buf), exact);

  std::memset(buf, 'Z', sizeof buf);
  const std::string longer(5000, 'y');
  // Text that does not fit gives -1, yet the first 1023 characters stay in the buffer, terminated.
  EXPECT_EQ(FormatText(buf, "%s!", longer.c_str()), -1);
  EXPECT_EQ(std::strlen(buf), 1023u);
  EXPECT_EQ(buf[1024], 'Z');  // nothing past the 1024 bytes
}

TEST(KzvSmallTypes, Point2DAndBlkFrm) {
  Point2D<int> p;
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_TRUE(p.flag);
  Point2D<int> q(-3, 7, false);
  Point2D<int> copy(q);
  EXPECT_EQ(copy, q);
  EXPECT_FALSE(copy.flag);

  struct Case {
    BlkFrm a, b;
    bool less;
  };
  // The extreme frames would overflow a comparison made by 32-bit subtraction.
  const Case cases[] = {
      {{1, 0}, {2, -5}, true},   {{2, 3}, {2, 4}, true},      {{-1, 9}, {0, 0}, true},
      {{2, -5}, {1, 0}, false},  {{2, 4}, {2, 4}, false},     {{2, 4}, {2, 3}, false},
      {{-32768, 0}, {32767, INT32_MIN}, true}, {{0, INT32_MIN}, {0, INT32_MAX}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.a < c.b, c.less) << c.a.block << "," << c.a.frame << " < " << c.b.block << ","
                                 << c.b.frame;
  std::vector<BlkFrm> keys = {{2, 1}, {-1, 5}, {2, -1}, {0, 0}};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<BlkFrm>{{-1, 5}, {0, 0}, {2, -1}, {2, 1}}));
}

}  // namespace
