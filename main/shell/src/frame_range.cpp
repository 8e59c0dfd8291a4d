/*
 * Holds a frame range, a sub-range and a current frame, and reports changes through optional
 * callbacks. New values are stored before a callback runs, and unchanged ones are not reported.
 */
#include "zen/shell/frame_range.h"

#include <algorithm>
#include <climits>

namespace zen::shell {

int FrameRangeModel::clamp(int n) const {
  if (end_ < beg_) return beg_;
  return std::clamp(n, beg_, end_);
}

// The current frame is pulled into the new range without a callback, and the sub-range is left as
// it was.
void FrameRangeModel::setRange(int beg, int end) {
  beg_ = beg;
  end_ = end;
  current_ = clamp(current_);
}

void FrameRangeModel::setSubRange(int subBeg, int subEnd) {
  subBeg_ = subBeg;
  subEnd_ = subEnd;
}

void FrameRangeModel::setCurrent(int n, bool notify) {
  n = clamp(n);
  if (n == current_) return;
  current_ = n;
  if (notify && onChangeFrame) onChangeFrame(n);
}

void FrameRangeModel::setSubBeg(int n, bool notify) {
  if (n == subBeg_) return;
  subBeg_ = n;
  if (notify && onChangeSubBeg) onChangeSubBeg(n);
}

void FrameRangeModel::setSubEnd(int n, bool notify) {
  if (n == subEnd_) return;
  subEnd_ = n;
  if (notify && onChangeSubEnd) onChangeSubEnd(n);
}

// Goes to the sub-range start first and to the range start on a second call: with 0 and 10, frame
// 25 goes to 10, then to 0.
void FrameRangeModel::rewind() { setCurrent(current_ == subBeg_ ? beg_ : subBeg_); }

void FrameRangeModel::fastForward() { setCurrent(current_ == subEnd_ ? end_ : subEnd_); }

void FrameRangeModel::stepBy(int delta) {
  // Added in 64 bits, since a large delta could overflow int.
  long long n = static_cast<long long>(current_) + delta;
  setCurrent(static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX)));
}

}  // namespace zen::shell
