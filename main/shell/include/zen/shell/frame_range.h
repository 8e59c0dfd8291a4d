// A frame slider's model: the whole range, a marked sub-range and the
// current frame. Setting a value by code raises the matching change event
// only when asked to, so that mirroring the clock does not feed back.
#pragma once

#include <functional>

namespace zen::shell {

class FrameRangeModel {
 public:
  int beg() const { return beg_; }
  int end() const { return end_; }
  int subBeg() const { return subBeg_; }
  int subEnd() const { return subEnd_; }
  int current() const { return current_; }

  // Current frame limited to beg..end; beg whenever end < beg.
  int clamp(int n) const;

  void setRange(int beg, int end);
  void setSubRange(int subBeg, int subEnd);
  void setCurrent(int n, bool notify = true);
  void setSubBeg(int n, bool notify = true);
  void setSubEnd(int n, bool notify = true);

  // Transport operations shared by the Control bar and the video window.
  void rewind();       // to subBeg, or to beg when already at subBeg
  void fastForward();  // to subEnd, or to end when already at subEnd
  void stepBy(int delta);

  std::function<void(int)> onChangeFrame;
  std::function<void(int)> onChangeSubBeg;
  std::function<void(int)> onChangeSubEnd;

 private:
  int beg_ = 0, end_ = 0, subBeg_ = 0, subEnd_ = 0, current_ = 0;
};

}  // namespace zen::shell
