// What a window shows with an overlay, worked out straight from the engine,
// and an exact picture comparison, for the window tests.
#pragma once

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "zen/imaging/engine.h"

namespace zen::test {

// `base` with `over` blended on by the overlay record `rec`.
inline cv::Mat Blended(const cv::Mat& base, const cv::Mat& over, const TAdjustmentRec& rec) {
  cv::Mat out = base.clone();
  AdjustContext ctx;
  EXPECT_EQ(ApplyVideoOverlay(out, over, rec, ctx).result, StepResult::Applied);
  return out;
}

inline bool SamePicture(const cv::Mat& x, const cv::Mat& y) {
  return x.size() == y.size() && x.type() == y.type() && cv::norm(x, y, cv::NORM_INF) == 0;
}

}  // namespace zen::test
