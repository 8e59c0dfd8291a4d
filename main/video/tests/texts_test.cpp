/*
 * Pins the exact wording and rounding of the status, time stamp and zoom texts by comparing each
 * formatter's result with a literal.
 */
#include <gtest/gtest.h>

#include "zen/video/status_texts.h"
#include "zen/video/timing.h"

using namespace zen::video;

TEST(Texts, StatusPanels) {
  EXPECT_EQ(StatusFrameText(15, 12, 100, 89, false), "15 {12:100}");
  EXPECT_EQ(StatusFrameText(0, 0, -1, 0, true), "0/0");
  EXPECT_EQ(StatusTimeText(0.0f), "Time : 0 sec");
  EXPECT_EQ(StatusTimeText(1234.5f), "Time : 1.23E0003 sec");
  EXPECT_EQ(StatusTimeText(0.25f), "Time : 0.25 sec");
}

TEST(Texts, TimeStampAndZoom) {
  EXPECT_EQ(TimeStampText(0, 3, 0.125f, 0, 0), "0.125s");
  // Format 1 shows milliseconds: 0.125 s * 1000 = 125.0.
  EXPECT_EQ(TimeStampText(1, 1, 0.125f, 0, 0), "125.0ms");
  // Format 2 shows a difference of frames: 140 - 150 = -10.
  EXPECT_EQ(TimeStampText(2, 0, 0, 140, 150), "-10");
  EXPECT_EQ(TimeStampText(0, 4, -0.00001f, 0, 0), "0.0000s");  // no "-0.0000"
  EXPECT_EQ(ZoomModel::readout(1.0), "100.0%");
  EXPECT_EQ(ZoomModel::readout(ZoomModel::zoomForPosition(4500)), "1.2%");
  EXPECT_EQ(ZoomModel::readout(20.0), "2000.0%");
}
