/*
 * Checks the picture routines on small matrices, mostly against values worked out by hand or
 * against an untouched copy of the input. pattern() supplies pictures whose neighbouring pixels
 * differ, so a result shifted by a row or column shows up, and same() compares size, type and
 * bytes. Two tests instead compare two ways to one result: the wide and narrow edge loops, and the
 * demosaic against its single-pixel averages. The tests don't depend on their order, but the text
 * test has to call ensureGuiApp() before it draws, since Qt's fonts need an application object.
 */
#include "zen/imaging/routines.h"

#include <gtest/gtest.h>

#include <tuple>

#include <QGuiApplication>

#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace {

using namespace zen;

// The same picture for the same size on each call, so a test can build it again instead of keeping
// a copy. Pixel (x 1, y 0) is (37, 5, 3) and its right neighbour (74, 10, 3).
cv::Mat pattern(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b((x * 37 + y * 11) % 256, (x * 5 + y * 23) % 256, (x * y * 7 + 3) % 256);
  return m;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  // Size and type are compared first because cv::norm throws when they differ. Two empty pictures
  // of one type count as equal without reaching the norm; a largest difference of 0 means equal
  // bytes.
  return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

void ensureGuiApp() {
  // QGuiApplication keeps a reference to argc and the argv pointer for as long as it lives, so
  // these are static; locals would dangle once this function returned.
  static int argc = 1;
  static char name[] = "zen_imaging_tests";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) {
    // Qt picks its platform while the application is being built, so the variable has to be set
    // before that. A value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Left alive until the process ends. The instance() test above keeps a later call from
    // building a second one, which Qt does not allow.
    new QGuiApplication(argc, argv);
  }
}

TEST(Routines, ValuesTheRoutinesArePromisedToGive) {
  EXPECT_EQ(NearestSquare(3), 4);
  EXPECT_EQ(NearestSquare(2.5), 1);
  // 26 gives 32 and not 25, so the result need not be a perfect square. The step between 1 and 4
  // lies above 2.5, which goes down, and at or below 3, which goes up.
  EXPECT_EQ(NearestSquare(26), 32);
  EXPECT_EQ(NearestSquare(16), 16);

  cv::Mat white(2, 2, CV_8UC3, cv::Scalar::all(255));
  std::vector<uint32_t> palette;
  BitmapToGrey8(white, &palette);
  EXPECT_EQ(white.type(), CV_8UC1);
  // White ends at index 254, not 255, which is why the palette has 255 entries (0 to 254) and its
  // last one is 0xFE in each colour.
  EXPECT_EQ(white.at<uint8_t>(1, 1), 254);
  ASSERT_EQ(palette.size(), 255u);
  EXPECT_EQ(palette[254], 0x00FEFEFEu);

  // 12-bit samples: the word 0x0FFF becomes 255 in the bottom-left pixel.
  cv::Mat frame(2, 2, CV_8UC3);
  // Four little-endian words: 0x0FFF, 0x0010, 0x0020, 0x0030. Rows fill from the bottom up, and
  // 12-bit samples lose their low 4 bits, so the bottom row becomes 255, 1 and the top row 2, 3.
  std::vector<uint8_t> raw = {0xFF, 0x0F, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00};
  EXPECT_TRUE(RawFrameToBitmap(frame, raw, 7, 12, 0));
  EXPECT_EQ(frame.at<cv::Vec3b>(1, 0), cv::Vec3b::all(255));
  EXPECT_EQ(frame.at<cv::Vec3b>(1, 1), cv::Vec3b::all(1));
  EXPECT_EQ(frame.at<cv::Vec3b>(0, 1), cv::Vec3b::all(3));
  // Short data fills what is there and zeroes the rest.
  cv::Mat shortFrame(2, 2, CV_8UC3, cv::Scalar::all(9));
  EXPECT_FALSE(RawFrameToBitmap(shortFrame, raw, 100, 8, 1));  // 8 bytes: two BGR pixels
  EXPECT_EQ(shortFrame.at<cv::Vec3b>(1, 0), cv::Vec3b(0xFF, 0x0F, 0x10));
  // The frame started out filled with 9, so a 0 here was written by the routine and is not left
  // over.
  EXPECT_EQ(shortFrame.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  // Any depth from 9 to 16 bits keeps its top eight; other wide depths the low byte.
  for (auto [bits, word, shown] : {std::tuple{14, 16383, 255}, std::tuple{9, 0x1FF, 255}, std::tuple{11, 0x400, 128},
                                   std::tuple{16, 0x8000, 128}, std::tuple{20, 0x1234, 0x34}}) {
    cv::Mat one(1, 1, CV_8UC3);
    const uint8_t* before = one.data;
    // One sample, low byte first. The expected values come from dropping the bits above eight:
    // 0x400 at 11 bits is 1024 >> 3 = 128, and 0x1FF at 9 bits is 511 >> 1 = 255.
    std::vector<uint8_t> w = {uint8_t(word & 0xFF), uint8_t(word >> 8)};
    EXPECT_TRUE(RawFrameToBitmap(one, w, 1, bits, 0));
    EXPECT_EQ(one.at<cv::Vec3b>(0, 0), cv::Vec3b::all(uint8_t(shown))) << bits;
    EXPECT_EQ(one.data, before) << "a picture nobody else holds is filled in place";
  }
  // Copying a cv::Mat copies only its header, so both names share one buffer here. The routine has
  // to give held a buffer of its own before writing, or other would change with it.
  cv::Mat held(2, 2, CV_8UC3, cv::Scalar::all(9)), other = held;
  EXPECT_TRUE(RawFrameToBitmap(held, raw, 7, 16, 0));
  EXPECT_EQ(other.at<cv::Vec3b>(0, 0), cv::Vec3b::all(9)) << "a shared picture is left alone";
  // At 16 bits the first word, 0x0FFF, keeps its high byte, 0x0F; the 12-bit run above made 255 of
  // the same word.
  EXPECT_EQ(held.at<cv::Vec3b>(1, 0), cv::Vec3b::all(0x0F));

  cv::Mat p = pattern(9, 7), q = p.clone();
  PowerLut(q, 1.0f);
  EXPECT_TRUE(same(p, q));
  // Exponents that give no usable curve leave the picture as it was, without an error.
  for (float g : {0.0f, -1.0f, NAN, INFINITY}) {
    q = p.clone();
    PowerLut(q, g);
    EXPECT_TRUE(same(p, q)) << g;
  }
  q = p.clone();
  PowerLut(q, 0.5f);
  EXPECT_EQ(q.at<cv::Vec3b>(0, 0)[0], 0);  // 0 stays 0
  cv::Mat ends(1, 2, CV_8UC3, cv::Scalar::all(255));
  // 254 is the brightest value below full scale, so it shows the limit best: a fraction under 1
  // raised to a huge power falls to 0, while 1 stays 1.
  ends.at<cv::Vec3b>(0, 0) = cv::Vec3b::all(254);
  PowerLut(ends, 4.6e27f);  // the powers overflow: still the curve's limits
  EXPECT_EQ(ends.at<cv::Vec3b>(0, 0), cv::Vec3b::all(0));
  EXPECT_EQ(ends.at<cv::Vec3b>(0, 1), cv::Vec3b::all(255));

  // Mosaic then demosaic of a uniform colour gives the colour back everywhere.
  cv::Mat uni(6, 7, CV_8UC3, cv::Scalar(30, 140, 220)), m = uni.clone();
  BayerMosaic(m);
  // The mosaic keeps one colour per pixel. Even rows run green, red, and odd rows run blue, green,
  // starting at the top-left pixel; the other two channels become 0.
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 140, 0));
  EXPECT_EQ(m.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 220));
  EXPECT_EQ(m.at<cv::Vec3b>(1, 0), cv::Vec3b(30, 0, 0));
  BayerDemosaic(m);
  EXPECT_TRUE(same(m, uni));

  cv::Mat dot(7, 7, CV_8UC3, cv::Scalar::all(0));
  dot.at<cv::Vec3b>(3, 3) = cv::Vec3b::all(255);
  cv::Mat dil = dot.clone();
  MorphErodeDilate(dil, 0, 3, false);
  // reshape(1) lays the three channels side by side, because countNonZero takes one channel only.
  // A dot grown to 3 x 3 is 9 pixels, or 27 values.
  EXPECT_EQ(cv::countNonZero(dil.reshape(1)), 27);
  // A diagonal neighbour of the dot, so the neighbourhood is the full square and not a cross.
  EXPECT_EQ(dil.at<cv::Vec3b>(2, 4), cv::Vec3b::all(255));
  cv::Mat corner(4, 4, CV_8UC3, cv::Scalar::all(0));
  corner.at<cv::Vec3b>(0, 0) = cv::Vec3b::all(200);
  MorphErodeDilate(corner, 0, 3, false);
  EXPECT_EQ(cv::countNonZero(corner.reshape(1)), 12);  // the 2x2 inside the picture

  Kernel identity{3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}};
  q = p.clone();
  ConvolveKernel(q, identity);
  EXPECT_TRUE(same(p, q));
  // values[i * 3 + k]: i the column, k the row; this is v - the pixel above.
  Kernel zeroSum{3, 3, {0, 0, 0, -1, 1, 0, 0, 0, 0}};
  q = p.clone();
  ConvolveKernel(q, zeroSum);
  // With the pattern's numbers, blue at row 3, column 4 is 148 + 33 = 181 and the pixel above is
  // 148 + 22 = 170, so 11 is expected. The weights add up to 0, and the result must be this plain
  // difference, not one divided by their sum.
  const int expect = std::clamp(p.at<cv::Vec3b>(3, 4)[0] - p.at<cv::Vec3b>(2, 4)[0], 0, 255);
  EXPECT_EQ(q.at<cv::Vec3b>(3, 4)[0], expect);

  cv::Mat bright(5, 5, CV_8UC3, cv::Scalar::all(0));
  bright.at<cv::Vec3b>(2, 1) = cv::Vec3b(10, 200, 90);
  BinariseMeanLuma(bright);
  // One pixel of three channels is white. The other 24 are black, below a mean that the single
  // bright pixel lifts just above 0.
  EXPECT_EQ(cv::countNonZero(bright.reshape(1)), 3);
  EXPECT_EQ(bright.at<cv::Vec3b>(2, 1), cv::Vec3b::all(255));
}

TEST(Routines, CutOutKeepsItsSizeAndSticksAtEdges) {
  const cv::Mat src = pattern(40, 30);
  struct Case {
    int current;      // frame
    int wantLeft, wantTop;
  } cases[] = {
      {10, 10, 5},    // at the first frame: where it was drawn
      {12, 14, 3},    // two frames on: steps 2 and -1 per frame
      {7, 4, 8},      // before the first frame: moves backwards
      {30, 30, 0},    // past the right and top edges: sticks, size kept
      {0, 0, 15},     // far before: sticks at the left, bottom edge
  };
  for (const auto& c : cases) {
    cv::Mat m = src.clone();
    // The drawn rectangle is 10..19 by 5..14, both ends included, so 10 x 10. Its left edge is 10
    // + 2 * (frame - 10), held to 0..30, and its top 5 - (frame - 10), held to 0..20: frame 30
    // gives 50 and -15, which become 30 and 0, and frame 0 gives -10 and 15, which become 0 and
    // 15.
    CutOutPan(m, 10, 5, 19, 14, 10, 100, 2, -1, c.current, true);
    ASSERT_EQ(m.size(), cv::Size(10, 10)) << c.current;
    EXPECT_TRUE(same(m, src(cv::Rect(c.wantLeft, c.wantTop, 10, 10)))) << c.current;
  }
  // Still: the inclusive rectangle copied 1:1 (no duplicated column or row).
  cv::Mat m = src.clone();
  CutOutPan(m, 3, 4, 8, 6, 0, 0, 0, 0, 0, false);
  EXPECT_TRUE(same(m, src(cv::Rect(3, 4, 6, 3))));
  // Larger than the source: black outside.
  m = src.clone();
  CutOutPan(m, -2, -1, 41, 30, 0, 0, 0, 0, 0, false);
  // Columns -2..41 are 44 and rows -1..30 are 32. The 40 x 30 source therefore sits 2 columns and
  // 1 row in, with black on each side.
  ASSERT_EQ(m.size(), cv::Size(44, 32));
  EXPECT_TRUE(same(m(cv::Rect(2, 1, 40, 30)), src));
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(m.at<cv::Vec3b>(31, 43), cv::Vec3b(0, 0, 0));
  m = src.clone();
  // The right edge, 4, lies left of the left edge, 5. The refusal has to come before any change,
  // so the caller still holds its picture.
  EXPECT_THROW(CutOutPan(m, 5, 0, 4, 3, 0, 0, 0, 0, 0, false), AdjustRefused);
  EXPECT_TRUE(same(m, src));
}

TEST(Routines, DigitalZoomInterpolatesAndStaysInside) {
  cv::Mat src(4, 4, CV_8UC3);
  // Even rows hold 0, 10, 20, 30 and odd rows 100 more, so a mixed value tells which source pixels
  // went into it.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.at<cv::Vec3b>(y, x) = cv::Vec3b::all(10 * x + 100 * (y % 2));
  cv::Mat m = src.clone();
  DigitalZoom(m, 1, 1, 1);
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[0], 110);  // S = (1, 1)
  EXPECT_EQ(m.at<cv::Vec3b>(0, 1)[0], 115);  // (S + E) / 2
  EXPECT_EQ(m.at<cv::Vec3b>(1, 0)[0], 60);   // (S + D) / 2 with D = (1, 2) = 10
  // The mean of the four source pixels around it: (110 + 120 + 10 + 20) / 4 = 65.
  EXPECT_EQ(m.at<cv::Vec3b>(1, 1)[0], 65);
  // Corner 0 is accepted; an area past the right edge repeats the edge.
  m = src.clone();
  DigitalZoom(m, 0, 0, 1);
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[0], 0);
  m = src.clone();
  DigitalZoom(m, 3, 0, 1);
  EXPECT_EQ(m.at<cv::Vec3b>(0, 3)[0], 30);
  m = src.clone();
  // A corner far outside the 4 x 4 picture and a high zoom level must neither read outside the
  // source nor change the size.
  DigitalZoom(m, 100, 100, 9);
  EXPECT_EQ(m.size(), src.size());
  m = src.clone();
  DigitalZoom(m, 1, 1, 0);
  EXPECT_TRUE(same(m, src));
}

TEST(Routines, ResizesCheckTheirSizeAndSampleCentres) {
  cv::Mat src = pattern(5, 3), m = src.clone();
  ResizeBitmap(m, 10, 6);
  // Doubling samples at pixel centres: column 9 maps to (9 + 0.5) / 2 = 4.75, so source column 4,
  // and row 5 to 2.75, so row 2. In the same way 1 maps to 0 and 2 to 1.
  EXPECT_EQ(m.at<cv::Vec3b>(5, 9), src.at<cv::Vec3b>(2, 4));
  EXPECT_EQ(m.at<cv::Vec3b>(1, 1), src.at<cv::Vec3b>(0, 0));
  EXPECT_EQ(m.at<cv::Vec3b>(2, 2), src.at<cv::Vec3b>(1, 1));
  // Both the sides and their product matter: 16385 x 1 has few pixels but a long side, while 10000
  // x 10000 has shorter sides but 100 million pixels.
  for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {16385, 1}, {10000, 10000}}) {
    m = src.clone();
    EXPECT_THROW(ResizeBitmap(m, w, h), AdjustRefused);
    EXPECT_THROW(ResizeLanczos(m, w, h), AdjustRefused);
    EXPECT_TRUE(same(m, src));
  }
  cv::Mat flat(9, 11, CV_8UC3, cv::Scalar(1, 128, 250));
  m = flat.clone();
  // Wider and lower at once, 11 to 23 columns and 9 to 4 rows. A flat colour survives exactly only
  // if the filter weights add up to 1 at each output pixel, edges included.
  ResizeLanczos(m, 23, 4);
  EXPECT_TRUE(same(m, cv::Mat(4, 23, CV_8UC3, cv::Scalar(1, 128, 250))));
}

TEST(Routines, LinesExcludeTheirEndAndGridsStop) {
  cv::Mat m(20, 20, CV_8UC3, cv::Scalar::all(0));
  DrawRedCross(m, 10, 10);
  cv::Mat want(20, 20, CV_8UC3, cv::Scalar::all(0));
  // Five pixels in a plus shape, one step each way from the centre. An arm drawn with its end
  // included would reach further on one side and fail the comparison.
  for (int d = -1; d <= 1; ++d) want.at<cv::Vec3b>(10, 10 + d) = want.at<cv::Vec3b>(10 + d, 10) = cv::Vec3b(0, 0, 255);
  EXPECT_TRUE(same(m, want));

  cv::Mat far(10, 10, CV_8UC3, cv::Scalar::all(0));
  // Walking two million million steps would not finish, so the line has to be cut to the picture
  // first. Ten columns of three channels make 30.
  DrawLine(far, -1000000000000ll, 5, 1000000000000ll, 5, 0xFFFFFF);
  EXPECT_EQ(cv::countNonZero(far.reshape(1)), 30);

  const cv::Mat blank(30, 40, CV_8UC3, cv::Scalar::all(0));
  struct Case { float scale, angle, ppu; bool circle; bool drawsSomething; } cases[] = {
      {1, 0, 0.4f, false, false}, {1, 90, 10, false, false}, {0, 0, 10, false, false},
      {1, 0, 10, false, true},    {1, 30, 7, false, true},   {1, 0, 10, true, true}, {1, 0, 0.4f, true, true},
  };
  for (const auto& c : cases) {
    cv::Mat g = blank.clone();
    DrawGridLines(g, 20, 15, c.scale, c.angle, c.ppu, c.circle);
    EXPECT_EQ(cv::countNonZero(g.reshape(1)) > 0, c.drawsSomething) << c.angle << " " << c.ppu;
  }
  cv::Mat g = blank.clone();
  DrawGridLines(g, 20, 15, 1, 0, 10, false);
  EXPECT_EQ(g.at<cv::Vec3b>(15, 3), cv::Vec3b(0, 0, 255));  // base line through the origin
  EXPECT_EQ(g.at<cv::Vec3b>(5, 3), cv::Vec3b(0, 0, 255));
  // Lines lie 10 pixels apart, counted from the origin at (20, 15): rows 5, 15 and 25, columns 0,
  // 10, 20 and 30. Row 3, column 3 falls between them.
  EXPECT_EQ(g.at<cv::Vec3b>(3, 10), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(g.at<cv::Vec3b>(3, 3), cv::Vec3b(0, 0, 0));
}

TEST(Routines, EdgeEnhanceKeepsFlatPicturesAndLevelZero) {
  cv::Mat flat(12, 12, CV_8UC3, cv::Scalar(40, 90, 200));
  for (int level : {0, 1, 4, 9, -3}) {
    cv::Mat a = flat.clone(), b = flat.clone();
    EdgeEnhance(a, level);
    EdgeEnhance2(b, level);
    EXPECT_LE(cv::norm(a, flat, cv::NORM_INF), 1) << level;
    EXPECT_LE(cv::norm(b, flat, cv::NORM_INF), 1) << level;
  }
  cv::Mat p = pattern(16, 16), a = p.clone();
  EdgeEnhance(a, 0);
  std::vector<cv::Mat> pa, aa;
  cv::split(p, pa);
  cv::split(a, aa);
  EXPECT_LE(cv::norm(pa[2], aa[2], cv::NORM_INF), 0);
  EXPECT_LE(cv::norm(pa[0], aa[0], cv::NORM_INF), 0);
  // Channels are in BGR order, so index 1 is green. At level 0 red and blue come back exactly, and
  // green may be off by one.
  EXPECT_LE(cv::norm(pa[1], aa[1], cv::NORM_INF), 1);
}

// The wide row loops are a faster way to the same bytes: random pictures of
// widths around the 32-, 16- and 4-pixel steps, every level, both ways.
TEST(Routines, EdgeEnhanceWideLoopsGiveTheNarrowBytes) {
  // A fixed seed gives the same pictures on each run, so a failure can be repeated.
  cv::RNG rng(2024);
  const cv::Size sizes[] = {{1, 1}, {7, 9}, {9, 9}, {40, 12}, {41, 13}, {67, 20}, {100, 33}, {131, 17}, {1280, 16}};
  for (const cv::Size sz : sizes)
    for (int level = 0; level <= 4; ++level) {
      cv::Mat src(sz, CV_8UC3);
      rng.fill(src, cv::RNG::UNIFORM, 0, 256);
      if (level == 2) cv::GaussianBlur(src, src, cv::Size(5, 5), 1.5);  // smooth areas: small edges cored away
      cv::Mat narrow, wide;
      // The switch outlives this call. It ends up on in each round, so the in-place run below goes
      // the wide way and is still compared with the narrow result.
      SetEdgeEnhanceWide(false);
      EdgeEnhance(src, narrow, level);
      SetEdgeEnhanceWide(true);
      EdgeEnhance(src, wide, level);
      ASSERT_EQ(narrow.size(), wide.size());
      EXPECT_EQ(cv::norm(narrow, wide, cv::NORM_INF), 0) << sz << " level " << level;
      cv::Mat inPlace = src.clone();
      EdgeEnhance(inPlace, level);
      EXPECT_EQ(cv::norm(narrow, inPlace, cv::NORM_INF), 0) << sz << " level " << level;
    }
}

TEST(Routines, ChromaAndThreeByThreeMeans) {
  int16_t r = 200, g = 100, b = 50;
  AdjustPixelChroma(100, r, g, b);
  EXPECT_EQ(r, 200);
  // All three channels become the luma, 59.8 + 58.7 + 5.7 = 124.2; one unit of slack allows for
  // rounding.
  AdjustPixelChroma(0, r, g, b);
  EXPECT_EQ(r, g);
  EXPECT_EQ(b, g);
  EXPECT_NEAR(r, 0.299 * 200 + 0.587 * 100 + 0.114 * 50, 1);

  // Nine values row by row, with the pixel itself at index 4; -1 marks a neighbour outside the
  // picture. With none present the means are 0 instead of a division by zero.
  const Nbhd none{-1, -1, -1, -1, 7, -1, -1, -1, -1};
  int16_t f, s;
  BayerAvgCrossDiag(none, f, s);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(s, 0);
  const Nbhd n{1, 10, 3, 20, 0, 24, 5, 30, 9};
  BayerAvgCrossDiag(n, f, s);
  EXPECT_EQ(f, 22);  // |20 - 24| < |10 - 30|: the left-right pair
  EXPECT_EQ(s, 4);   // (1 + 3 + 5 + 9) / 4
  const Nbhd edge{-1, -1, -1, 20, 0, 24, -1, 30, -1};
  BayerAvgCrossDiag(edge, f, s);
  EXPECT_EQ(f, 24);  // (20 + 24 + 30) / 3: the up-down pair is incomplete
  // The four neighbours add up to 1020, more than a byte holds, so the sum must be formed in a
  // wider type.
  EXPECT_EQ(BayerAvgCross(Nbhd{0, 255, 0, 255, 0, 255, 0, 255, 0}), 255);
  const Nbhd P{-1, 10, -1, 20, 0, 30, -1, 40, -1}, Q{0, 50, 0, 50, 100, 50, 0, 50, 0};
  BayerDiffVertHorz(P, Q, f, s);
  EXPECT_EQ(f, 100 - (40 + 10) / 2);
  EXPECT_EQ(s, 100 - (30 + 20) / 2);
  // P has no diagonal neighbours, so nothing is taken off Q's centre value of 100.
  EXPECT_EQ(BayerDiffDiag(P, Q), 100);
}

// The demosaic built from the published 3x3 averages, pixel by pixel.
TEST(Routines, DemosaicEqualsTheThreeByThreeAveragesEverywhere) {
  // Narrow pictures take the scalar path only; from 18 columns on, the
  // interior goes 16 pixels at a time with a scalar tail. Values 0..3 make
  // many ties between the horizontal and vertical differences.
  cv::Mat ties(7, 40, CV_8UC3), noise(6, 53, CV_8UC3);
  cv::RNG rng(5);
  rng.fill(ties, cv::RNG::UNIFORM, 0, 4);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  for (const cv::Mat& input : {pattern(11, 8), pattern(37, 9), ties, noise}) {
    SCOPED_TRACE(std::to_string(input.cols) + "x" + std::to_string(input.rows));
    cv::Mat m = input.clone();
    BayerMosaic(m);
    // The demosaic works on a copy, because nb below must read the mosaic itself and not pixels
    // already filled in.
    cv::Mat got = m.clone();
    BayerDemosaic(got);
    auto nb = [&](int x, int y, int ch) {
      Nbhd n;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          n[(dy + 1) * 3 + dx + 1] = (xx < 0 || yy < 0 || xx >= m.cols || yy >= m.rows) ? -1 : m.at<cv::Vec3b>(yy, xx)[ch];
        }
      return n;
    };
    for (int y = 0; y < m.rows; ++y)
      for (int x = 0; x < m.cols; ++x) {
        int16_t a, b;
        // Starts from the mosaic pixel, so the colour sampled here is kept and the branches below
        // fill in the other two. Each helper returns two means, of which one is used per call.
        cv::Vec3b want = m.at<cv::Vec3b>(y, x);
        // A green pixel in an even row has red to its left and right and blue above and below. In
        // an odd row the two change places, hence the swapped helper in the next branch.
        if ((x + y) % 2 == 0 && y % 2 == 0) {
          BayerAvgHorzVert(nb(x, y, 2), a, b), want[2] = static_cast<uint8_t>(a);
          BayerAvgHorzVert(nb(x, y, 0), a, b), want[0] = static_cast<uint8_t>(b);
        } else if ((x + y) % 2 == 0) {
          BayerAvgVertHorz(nb(x, y, 2), a, b), want[2] = static_cast<uint8_t>(a);
          BayerAvgVertHorz(nb(x, y, 0), a, b), want[0] = static_cast<uint8_t>(b);
        } else if (y % 2 == 0) {
          BayerAvgCrossDiag(nb(x, y, 1), a, b), want[1] = static_cast<uint8_t>(a);
          BayerAvgCrossDiag(nb(x, y, 0), a, b), want[0] = static_cast<uint8_t>(b);
        } else {
          BayerAvgDiagCross(nb(x, y, 2), a, b), want[2] = static_cast<uint8_t>(a);
          BayerAvgDiagCross(nb(x, y, 1), a, b), want[1] = static_cast<uint8_t>(b);
        }
        ASSERT_EQ(got.at<cv::Vec3b>(y, x), want) << x << "," << y;
      }
  }
  for (cv::Size s : {cv::Size(1, 1), cv::Size(2, 1), cv::Size(1, 5)}) {
    cv::Mat tiny(s, CV_8UC3, cv::Scalar(5, 6, 7));
    BayerDemosaic(tiny);  // no neighbour at all: zeros, never a read outside
    EXPECT_EQ(tiny.size(), s);
  }
}

TEST(Routines, NeighbourCountCleansSpeckles) {
  cv::Mat m(5, 5, CV_8UC3, cv::Scalar::all(0));
  m.at<cv::Vec3b>(2, 2) = cv::Vec3b::all(255);
  cv::Mat e = m.clone();
  ErodeByNeighbourCount(e, 8);  // all 8 neighbours dark: not fewer than 8, so it goes
  EXPECT_EQ(e.at<cv::Vec3b>(2, 2), cv::Vec3b(0, 0, 0));
  e = m.clone();
  ErodeByNeighbourCount(e, 9);
  // A pixel has only eight neighbours, so a count of 9 can't be reached and the speckle stays.
  EXPECT_EQ(e.at<cv::Vec3b>(2, 2), cv::Vec3b::all(255));
  cv::Mat g = pattern(6, 6);
  GreenMean3x3(g);
  EXPECT_EQ(g.at<cv::Vec3b>(2, 2)[0], 0);
  // Border pixels lack a full 3 x 3 neighbourhood and keep their colours, while inside the picture
  // blue becomes 0.
  EXPECT_EQ(g.at<cv::Vec3b>(0, 0), pattern(6, 6).at<cv::Vec3b>(0, 0));
}

TEST(RoutinesText, TextIsDrawnRotatedFromItsTopLeft) {
  ensureGuiApp();
  cv::Mat m(60, 120, CV_8UC3, cv::Scalar::all(0));
  TextStyle st;
  st.size = 20;
  st.colour = 0xFFFFFF;
  TextOutAngled(m, 10, 10, false, 0, "Hello", st);
  cv::Mat grey;
  cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
  // The threshold leaves out the faint smoothed rims of the letters, so the box encloses only
  // clearly drawn pixels.
  const cv::Rect box = cv::boundingRect(grey > 100);
  EXPECT_GE(box.y, 10);
  EXPECT_LE(box.y + box.height, 31);
  EXPECT_GE(box.x, 10);
  // Turned 90 degrees counter-clockwise: the text runs upwards from (x, y).
  cv::Mat r(120, 60, CV_8UC3, cv::Scalar::all(0));
  TextOutAngled(r, 10, 110, false, 90, "Hello", st);
  cv::cvtColor(r, grey, cv::COLOR_BGR2GRAY);
  const cv::Rect rb = cv::boundingRect(grey > 100);
  // Taller than wide shows the turn; the bottom limit shows that the text rises from y = 110 and
  // does not hang below it.
  EXPECT_GT(rb.height, rb.width);
  EXPECT_LE(rb.y + rb.height, 111);
  // A white box behind the text.
  cv::Mat w(40, 100, CV_8UC3, cv::Scalar::all(0));
  st.colour = 0;
  TextOutAngled(w, 5, 5, true, 0, "Hi", st);
  EXPECT_EQ(w.at<cv::Vec3b>(6, 6), cv::Vec3b::all(255));
}

}  // namespace
