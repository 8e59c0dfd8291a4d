/*
 * Checks the picture operations on small synthetic images whose results can be worked out by hand
 * or recomputed from a formula in the test. The operations modify their argument, so most cases
 * start from a clone and compare it with the untouched source. Tone tables, overlays and edge maps
 * are compared exactly, while the smoothing and frequency filters may differ by one level because
 * of rounding. Selectors outside the accepted values are expected to leave the picture as it was,
 * and NaN settings are expected to throw.
 */
#include "zen/qlim/qlim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include <opencv2/imgproc.hpp>

namespace {

// Size and type are compared first, because cv::norm raises an error on Mats that do not match.
bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Per-value point operations against their definitions, over every byte.
TEST(QlimTone, PointOperationsFollowTheirDefinitions) {
  // A single row holding the greys 0 to 255 reaches all entries of a lookup table in one call.
  cv::Mat all(1, 256, CV_8UC3);
  for (int i = 0; i < 256; ++i) all.at<cv::Vec3b>(0, i) = cv::Vec3b(i, i, i);
  // op changes the picture in place; expect gives the resulting level for an input level, computed
  // independently of the table.
  struct Case {
    std::string name;
    std::function<void(cv::Mat&)> op;
    std::function<int(int)> expect;
  };
  // The step at contrast 255 follows from a gain of 129.5 around 128: 127 falls below 0, 129 rises
  // above 255, and 128 is the pivot. For the 50..150 stretch nearbyint rounds halves to even, as
  // the code under test does.
  const Case cases[] = {
      {"brightness +40", [](cv::Mat& m) { zen::QLIM_Brightness(m, 40); }, [](int v) { return std::min(255, v + 40); }},
      {"brightness -300", [](cv::Mat& m) { zen::QLIM_Brightness(m, -300); }, [](int) { return 0; }},
      {"invert", [](cv::Mat& m) { zen::QLIM_InvertColour(m); }, [](int v) { return 255 - v; }},
      {"solar", [](cv::Mat& m) { zen::QLIM_Solar(m); }, [](int v) { return v >= 128 ? 255 - v : v; }},
      {"contrast 0 is identity", [](cv::Mat& m) { zen::QLIM_Contrast(m, 0); }, [](int v) { return v; }},
      {"contrast 255 is a step at 128",
       [](cv::Mat& m) { zen::QLIM_Contrast(m, 255); }, [](int v) { return v < 128 ? 0 : v == 128 ? 128 : 255; }},
      {"hist update 50..150 on all",
       [](cv::Mat& m) { zen::QLIM_HistUpdate(50, 150, 0, m); },
       [](int v) { return std::clamp(static_cast<int>(std::nearbyint((v - 50) * 255.0 / 100.0)), 0, 255); }},
      {"hist update with hi <= lo", [](cv::Mat& m) { zen::QLIM_HistUpdate(150, 150, 0, m); }, [](int v) { return v; }},
      {"binary at 100", [](cv::Mat& m) { zen::QLIM_BinaryImg(m, 100); }, [](int v) { return v > 100 ? 255 : 0; }},
      {"greyscale average of a grey", [](cv::Mat& m) { zen::QLIM_Greyscale(m, 0); }, [](int v) { return v; }},
  };
  // The three channels start equal and must stay equal, so one expected value serves for all of
  // them.
  for (const auto& c : cases) {
    cv::Mat m = all.clone();
    c.op(m);
    for (int i = 0; i < 256; ++i)
      for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(m.at<cv::Vec3b>(0, i)[ch], c.expect(i)) << c.name << " at " << i;
  }
}

TEST(QlimTone, ChannelSelectorsAndUnknownValues) {
  // Scalar is in blue, green, red order: blue 10, green 20, red 30.
  cv::Mat px(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat m = px.clone();
  zen::QLIM_WorkOutColours(10, -100, 200, m);  // +26 red, -255 green, +255 blue (clamped to 100)
  // Red is 30 + 26 = 56, green 20 - 255 is held at 0, and blue 10 + 255 is held at 255.
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 56));
  m = px.clone();
  zen::QLIM_HistUpdate(0, 128, 1, m);  // red only
  // 30 * 255 / 128 is 59.8, stored as 60; blue and green keep their identity tables.
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 60));
  m = px.clone();
  zen::QLIM_ExtractColour(m, 1);
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 20, 0));
  // Selectors outside the accepted set must change nothing, including kind 2, which lies in the
  // gap between edge kinds 1 and 3. The last entry takes no selector and also leaves the picture
  // as it is.
  for (auto op : std::initializer_list<std::function<void(cv::Mat&)>>{
           [](cv::Mat& x) { zen::QLIM_ExtractColour(x, 3); }, [](cv::Mat& x) { zen::QLIM_Greyscale(x, 2); },
           [](cv::Mat& x) { zen::QLIM_HistUpdate(0, 10, 4, x); }, [](cv::Mat& x) { zen::QLIM_HighPass(x, 4); },
           [](cv::Mat& x) { zen::QLIM_SobelPrewittEdge(x, 2); }, [](cv::Mat& x) { zen::QLIM_ExtractYIQ(x, 3); },
           [](cv::Mat& x) { zen::QLIM_Butterworth(x, 4, 10, 10, 2); },
           [](cv::Mat& x) { zen::QLIM_ShowImageFromFrequencies(x); }}) {
    m = px.clone();
    op(m);
    EXPECT_TRUE(same(m, px));
  }
}

TEST(QlimTone, SepiaScalesTheLumaByTheTint) {
  cv::Mat m(1, 1, CV_8UC3, cv::Scalar(100, 100, 100));
  zen::QLIM_Sepia(0x00204080u, m);  // r 0x80, g 0x40, b 0x20
  // The tint's luma is 79.488, so grey 100 should give red 161 and blue 40.
  const double yt = 0.299 * 128 + 0.587 * 64 + 0.114 * 32;
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[2], static_cast<int>(std::nearbyint(100 * 128 / yt)));
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[0], static_cast<int>(std::nearbyint(100 * 32 / yt)));
  cv::Mat k(1, 1, CV_8UC3, cv::Scalar(0, 0, 255));
  zen::QLIM_Sepia(0xFF000000u, k);  // only the low 24 bits count: black tint gives grey
  // The luma of pure red is 0.299 * 255 = 76.2, and the neutral factors used for a black tint put
  // it in all three channels.
  EXPECT_EQ(k.at<cv::Vec3b>(0, 0), cv::Vec3b(76, 76, 76));
}

TEST(QlimHistogram, ExpansionStretchesTheKeptRange) {
  // Fifty levels with two pixels each, so both ends of the range are known exactly.
  cv::Mat m(1, 100, CV_8UC3);
  for (int i = 0; i < 100; ++i) m.at<cv::Vec3b>(0, i) = cv::Vec3b::all(100 + i / 2);  // 100..149
  // Keeping 100 percent sets the cut to 0, so the stretch runs from the darkest level in use, 100,
  // to the brightest, 149.
  zen::QLIM_Histogram(m, 100);
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[0], 0);
  EXPECT_EQ(m.at<cv::Vec3b>(0, 99)[0], 255);
}

TEST(QlimEdges, CompetitiveFuzzyEdgeMarksBothSidesOfAStep) {
  // The step lies between columns 4 and 5.
  cv::Mat m(8, 10, CV_8UC3, cv::Scalar::all(0));
  m(cv::Rect(5, 0, 5, 8)).setTo(cv::Scalar::all(200));
  // Limits 0 and 80 with width 220. The differences of 200 are held at 80, which matches the
  // upright-edge prototype exactly.
  zen::QLIM_CFE_EdgeDet(m, 80, 0, 220);
  // Columns 4 and 5 each have a neighbour across the step, so the line is two pixels wide. It
  // reaches the first and last rows because the border is replicated.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(m.at<cv::Vec3b>(y, x)[1], (x == 4 || x == 5) ? 255 : 0) << x << "," << y;
  // With no differences the all-low prototype wins, so a flat picture gives no edges.
  cv::Mat flat(6, 6, CV_8UC3, cv::Scalar::all(90));
  zen::QLIM_CFE_EdgeDet(flat, 80, 0, 220);
  // reshape(1) views the three channels as one, as countNonZero accepts single-channel input only.
  EXPECT_EQ(cv::countNonZero(flat.reshape(1)), 0);
}

TEST(QlimGeometry, RotationIsClockwiseAndRefusesNaN) {
  cv::Mat m(5, 5, CV_8UC3, cv::Scalar::all(0));
  // at() takes row before column, so this is row 0, column 2.
  m.at<cv::Vec3b>(0, 2) = cv::Vec3b(9, 9, 9);  // top middle
  zen::QLIM_RotateAngle(m, 90);
  EXPECT_EQ(m.at<cv::Vec3b>(2, 4), cv::Vec3b(9, 9, 9));  // right middle
  // The copy is needed to show that a refused angle leaves the pixels as they were, since the
  // function works in place.
  cv::Mat before = m.clone();
  EXPECT_THROW(zen::QLIM_RotateAngle(m, std::nan("")), std::invalid_argument);
  EXPECT_TRUE(same(m, before));
}

TEST(QlimOverlay, EarImageMethodsAndClipping) {
  // 0x0F and 0xF3 overlap in their two lowest bits, so replace, average, AND and OR each give a
  // different byte: 0xF3, 0x81, 0x03 and 0xFF.
  cv::Mat frame(4, 4, CV_8UC3, cv::Scalar::all(0x0F));
  cv::Mat logo(3, 3, CV_8UC3, cv::Scalar::all(0xF3));
  struct Case { int method; uint8_t inside; } cases[] = {{1, 0xF3}, {2, 0x81}, {3, 0x03}, {4, 0xFF}};
  for (auto c : cases) {
    cv::Mat f = frame.clone();
    // The negative top and the right overhang exercise clipping on two sides at once.
    zen::QLIM_OverlayEarImage(f, logo, 2, -1, c.method);  // covers x 2..3, y 0..1
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(f.at<cv::Vec3b>(y, x)[0], (x >= 2 && y <= 1) ? c.inside : 0x0F) << c.method;
  }
  cv::Mat f = frame.clone();
  // Method 0 shows the logo where x + y is even: (0, 0) and (1, 1) take it, and (0, 1) keeps the
  // frame.
  zen::QLIM_OverlayEarImage(f, logo, 0, 0, 0);
  EXPECT_EQ(f.at<cv::Vec3b>(0, 0)[0], 0xF3);
  EXPECT_EQ(f.at<cv::Vec3b>(0, 1)[0], 0x0F);
  EXPECT_EQ(f.at<cv::Vec3b>(1, 1)[0], 0xF3);
}

// 4x4 base and overlay, overlay shifted by (-1, 2): base (x, y) sees overlay
// (x + 1, y - 2); rows 0 and 1 and column 3 are not covered.
TEST(QlimOverlay, Mk2StylesAndMethodsWithPan) {
  cv::Mat base(4, 4, CV_8UC3), over(4, 4, CV_8UC3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Blue encodes the position as 10 * x + y, so reading from a wrong offset gives a wrong
      // value; the overlay adds 50 to tell the two pictures apart.
      base.at<cv::Vec3b>(y, x) = cv::Vec3b(10 * x + y, 100, 200);
      over.at<cv::Vec3b>(y, x) = cv::Vec3b(50 + 10 * x + y, 30, 60);
    }
  auto O = [&](int x, int y) { return over.at<cv::Vec3b>(y, x); };
  auto B = [&](int x, int y) { return base.at<cv::Vec3b>(y, x); };
  // The overlay pixel each style puts under base (x, y), or nothing (style 1).
  auto under = [&](int style, int x, int y, cv::Vec3b& o) {
    // Inverts the pan of (-1, 2) used in the call below.
    const int ox = x + 1, oy = y - 2;
    if (ox >= 0 && ox < 4 && oy >= 0 && oy < 4) { o = O(ox, oy); return true; }
    switch (style) {
      // Adding 4 once is enough, as ox runs from 1 to 4 and oy from -2 to 1.
      case 0: o = O((ox + 4) % 4, (oy + 4) % 4); return true;
      case 2: o = cv::Vec3b::all(0); return true;
      case 3: o = cv::Vec3b::all(255); return true;
      default: return false;
    }
  };
  // Goes through the 32 valid pairs of style and method and compares all 16 pixels of each.
  for (int style = 0; style < 4; ++style)
    for (int method = 0; method < 8; ++method) {
      cv::Mat res;
      zen::QLIM_Overlay_Mk2(base, over, -1, 2, res, static_cast<uint8_t>(style), static_cast<uint8_t>(method));
      ASSERT_EQ(res.size(), base.size());
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          cv::Vec3b o, b = B(x, y), got = res.at<cv::Vec3b>(y, x), want = b;
          // When nothing lies under the pixel, want keeps the base value it was given above,
          // whatever the method.
          if (under(style, x, y, o)) {
            switch (method) {
              case 0: want = y % 2 ? o : b; break;
              case 1: want = (x + y) % 2 ? o : b; break;
              case 2: want = cv::Vec3b(o[0], o[1], b[2]); break;
              case 3: for (int c = 0; c < 3; ++c) want[c] = (b[c] + o[c] + 1) / 2; break;
              case 4: for (int c = 0; c < 3; ++c) want[c] = b[c] & o[c]; break;
              case 5: for (int c = 0; c < 3; ++c) want[c] = b[c] | o[c]; break;
              case 6: for (int c = 0; c < 3; ++c) want[c] = cv::saturate_cast<uint8_t>(b[c] * o[c] / 255.0); break;
              case 7: {
                // Uses cvtColor on a single pixel so that its rounding is the same as in the
                // operation; a formula in double could differ by one.
                auto luma = [](cv::Vec3b p) {
                  cv::Mat a(1, 1, CV_8UC3, cv::Scalar(p[0], p[1], p[2])), g;
                  cv::cvtColor(a, g, cv::COLOR_BGR2GRAY);
                  return g.at<uint8_t>(0, 0);
                };
                want = cv::Vec3b(luma(o), luma(o), luma(b));
                break;
              }
            }
          }
          ASSERT_EQ(got, want) << "style " << style << " method " << method << " at " << x << "," << y;
        }
    }
  cv::Mat res;
  // Style 4 and, below, method 8 are the first values past the valid ones; both must yield a copy
  // of base.
  zen::QLIM_Overlay_Mk2(base, over, -1, 2, res, 4, 0);
  EXPECT_TRUE(same(res, base));
  zen::QLIM_Overlay_Mk2(base, over, -1, 2, res, 0, 8);
  EXPECT_TRUE(same(res, base));
}

TEST(QlimFrequency, ShowFrequenciesPutsTheDcTermAtTheCentre) {
  // A flat picture has energy at zero frequency alone, so one bright pixel is expected.
  cv::Mat m(6, 8, CV_8UC3, cv::Scalar::all(100));
  zen::QLIM_ShowImageFrequencies(m);
  // The centre is row 6 / 2 = 3 and column 8 / 2 = 4. As the strongest term it is scaled to 255.
  EXPECT_EQ(m.at<cv::Vec3b>(3, 4), cv::Vec3b::all(255));
  // One white pixel counts three times, once for each channel.
  EXPECT_EQ(cv::countNonZero(m.reshape(1)), 3);
}

TEST(QlimFrequency, PassTypesOnAFlatPicture) {
  // A flat picture consists of its mean alone, so the result depends on the filter's gain at zero
  // frequency.
  cv::Mat flat(20, 30, CV_8UC3, cv::Scalar(40, 80, 120));
  cv::Mat m = flat.clone();
  zen::QLIM_Butterworth(m, 0, 10, 10, 2);
  EXPECT_LE(cv::norm(m, flat, cv::NORM_INF), 1);
  m = flat.clone();
  zen::QLIM_Butterworth(m, 1, 10, 10, 2);  // a high pass drops the mean
  EXPECT_LE(cv::norm(m, cv::NORM_INF), 1);
  m = flat.clone();
  zen::QLIM_GaussianFreq(m, 3, 10, 30);  // band stop keeps the mean
  EXPECT_LE(cv::norm(m, flat, cv::NORM_INF), 1);
  // NAN goes to the lower cut-off, which type 0 does not use; the check covers all settings
  // whatever the type.
  EXPECT_THROW(zen::QLIM_Butterworth(m, 0, NAN, 10, 2), std::invalid_argument);
}

TEST(QlimFilters, TinyPicturesAndFlatPicturesSurviveEveryFilter) {
  // These sizes are smaller than most of the windows below, so borders supply much of what the
  // filters read. Median 21, for one, has to take its padded path.
  for (cv::Size s : {cv::Size(1, 1), cv::Size(2, 7), cv::Size(7, 2)}) {
    cv::Mat flat(s, CV_8UC3, cv::Scalar(7, 77, 177));
    // The settings chosen all have a gain of 1 or very nearly 1 on flat areas. The Wiener entries
    // give 1 / 1.0005, which turns 177 into 176.9 and still rounds back.
    const std::function<void(cv::Mat&)> ops[] = {
        [](cv::Mat& m) { zen::QLIM_MedianFilter(m, 21); },     [](cv::Mat& m) { zen::QLIM_LowPassVarFilter(m, 9); },
        [](cv::Mat& m) { zen::QLIM_AverageMask(m, 50, 50); }, [](cv::Mat& m) { zen::QLIM_Gaussian(m, 0.1f, 99); },
        [](cv::Mat& m) { zen::QLIM_WeightedSharpener(m, 2); }, [](cv::Mat& m) { zen::QLIM_HighPass(m, 3); },
        [](cv::Mat& m) { zen::QLIM_Wiener(m, 50, 0.5f, 0); },     [](cv::Mat& m) { zen::QLIM_Wiener(m, 50, 0.5f, 1); },
        [](cv::Mat& m) { zen::QLIM_GaussianFreq(m, 0, 0, 100); }, [](cv::Mat& m) { zen::QLIM_RGBBitmapToHSV(m, 0, 0, 0); },
    };
    int i = 0;
    for (const auto& op : ops) {
      // A fresh clone for each operation keeps one result from feeding the next.
      cv::Mat m = flat.clone();
      op(m);
      EXPECT_LE(cv::norm(m, flat, cv::NORM_INF), 1) << "op " << i << " size " << s;
      ++i;
    }
  }
}

TEST(QlimColour, HsvHueTurnAndYiq) {
  cv::Mat red(1, 1, CV_8UC3, cv::Scalar(0, 0, 255));
  cv::Mat m = red.clone();
  zen::QLIM_RGBBitmapToHSV(m, 120, 0, 0);
  // Pure red has hue 0; a turn of 120 degrees gives pure green.
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 255, 0));
  m = red.clone();
  // The hue wraps from -120 to 240, which is blue, and -50 halves the value: 127.5 is stored as
  // 128.
  zen::QLIM_RGBBitmapToHSV(m, -120, 0, -50);
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(128, 0, 0));
  m = red.clone();
  zen::QLIM_ExtractYIQ(m, 1);  // I of pure red: 0.5959 * 255
  // Pure red is the largest possible I, which the scaling puts at the top of the byte range.
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[0], 255);
  m = red.clone();
  zen::QLIM_ExtractYIQ(m, 0);
  // Component 0 is neither scaled nor offset: 0.299 * 255 = 76.2.
  EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[0], 76);
}

}  // namespace
