/*
 * Checks how a screen size is snapped to a standard desktop size, and how an index in the output
 * size list becomes a frame size.
 */
#include <gtest/gtest.h>

#include "zen/shell/desktop_size.h"

using namespace zen::shell;

// Width and height must both fit: 1366 x 768 is wide enough for 1280 x 1024 but too low, so it
// gives 1280 x 768. Below 640 x 480 the answer is 0 x 0.
TEST(DesktopSize, SnapTakesTheLargestStandardSizeThatFits) {
  struct Case {
    int w, h;
    PixelSize want;
  } cases[] = {
      {1366, 768, {1280, 768}}, {1920, 1080, {1280, 1024}}, {1280, 1024, {1280, 1024}},
      {1279, 1023, {1024, 768}}, {1024, 600, {1024, 600}},  {800, 599, {800, 480}},
      {639, 479, {0, 0}},        {640, 480, {640, 480}},
  };
  for (const Case& c : cases) EXPECT_EQ(SnapSize(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(DesktopSize, TablesAndOutputFrameSize) {
  ASSERT_EQ(DesktopSizeItems().size(), 5u);
  EXPECT_EQ(DesktopSizeItems()[2].text, "1024 xs 768");
  ASSERT_EQ(OutputSizeItems().size(), 9u);
  EXPECT_EQ(OutputSizeItems()[4].text, "640 x 512");
  const PixelSize native{1000, 700};
  // Index 0 stands for the native size, and so does an index outside the nine items, such as -1 or
  // 9.
  EXPECT_EQ(OutputFrameSize(0, native), native);
  EXPECT_EQ(OutputFrameSize(4, native), (PixelSize{640, 512}));
  EXPECT_EQ(OutputFrameSize(8, native), (PixelSize{320, 240}));
  EXPECT_EQ(OutputFrameSize(9, native), native);
  EXPECT_EQ(OutputFrameSize(-1, native), native);
}
