#include "zen/app/video_window_core.h"

#include <cmath>
#include <filesystem>

#include "zen/video/status_texts.h"

namespace zen::app {

using namespace zen::video;

VideoWindowCore::VideoWindowCore() {
  slider.onChangeFrame = [this](int f) {
    state.currentFrame = f;
    showFrame(f, true);
    if (statusChanged) statusChanged();
  };
  slider.onChangeSubBeg = [this](int f) { state.markIn = f; };
  slider.onChangeSubEnd = [this](int f) { state.markOut = f; };
}

void VideoWindowCore::setupFrameRange(shell::MasterClock* clock) {
  slider.setRange(state.firstFrame, state.lastFrame);
  slider.setSubRange(state.firstFrame, state.lastFrame);
  if (state.markIn < state.firstFrame || state.markIn > state.lastFrame) state.markIn = state.firstFrame;
  if (state.markOut < state.firstFrame || state.markOut > state.lastFrame) state.markOut = state.lastFrame;
  if (clock && state.period > 0) clock->lowerStepTo(state.period);
  state.currentFrame = state.firstFrame;
  slider.setCurrent(state.firstFrame, false);
  showFrame(state.firstFrame, true);
  if (transportVisible) transportVisible(!singleImage);
  if (statusChanged) statusChanged();
}

int VideoWindowCore::showFrame(int n, bool doPaint) {
  BusyHold hold(*this);
  if (joinPartner_ && n > state.markOut) {
    VideoWindowCore& p = *joinPartner_;
    p.slider.setCurrent(p.state.markIn + n - state.markOut, true);
    p.showFrame(p.slider.current(), false);
    picture = p.picture.clone();
    state.currentFrame = n;
    currentTime = TimeForFrame(n, state.tzero, state.period);
    applyAdjustments();
    if (doPaint && paint) paint();
    return 0;
  }
  n = ClampFrame(n, state.firstFrame, state.lastFrame);
  state.currentFrame = n;
  currentTime = TimeForFrame(n, state.tzero, state.period);
  if (source) {
    std::string error;
    if (source->readFrame(n, picture, &error)) {
      if (auto* seq = dynamic_cast<SequenceSource*>(source.get()); seq && !seq->singleImage())
        fileStatus = std::filesystem::path(SequenceFrameFile(seq->name(), n)).filename().string();
      else
        fileStatus = std::filesystem::path(state.fileName).filename().string();
    } else {
      // The previous picture stays; the panel says why.
      fileStatus = error;
    }
  }
  applyAdjustments();
  if (doPaint && paint) paint();
  mouse.afterFrame(false);
  return 1;
}

void VideoWindowCore::applyAdjustments() {
  if (picture.empty()) return;
  for (TAdjustmentRec& r : adjustments) {
    if (r.OpCode == opTimeStamp)
      r.Text = TimeStampText(r.IParam5, r.IParam6, currentTime, state.currentFrame, state.tzero);
    else if (r.OpCode == opCutOut)
      r.CurrentFrame = state.currentFrame;
    StepOutcome o = ApplyAdjustment(picture, r, adjustContext);
    if (o.result == StepResult::Refused) {
      if (o.message != refused_ && reportRefused) reportRefused(o.message);
      refused_ = o.message;
      break;
    }
  }
  if (smartZoom != 100) {
    TAdjustmentRec resize;
    resize.OpCode = opResizeLanczos;
    resize.IParam1 = static_cast<int32_t>(std::lround(picture.cols * smartZoom / 100.0));
    resize.IParam2 = static_cast<int32_t>(std::lround(picture.rows * smartZoom / 100.0));
    ApplyAdjustment(picture, resize, adjustContext);
  }
}

void VideoWindowCore::refreshFrame() {
  showFrame(state.currentFrame, true);
  if (statusChanged) statusChanged();
}

void VideoWindowCore::syncToTime(float t) {
  if (singleImage || !synchronised_ || joinedTo_) return;
  currentTime = t;
  int64_t n = FrameForTime(t, state.period, state.tzero, syncOffset);
  int f = static_cast<int>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
  slider.setCurrent(f, true);
}

void VideoWindowCore::synchronise(float masterTime) {
  synchronised_ = true;
  syncToTime(masterTime);
}

std::string VideoWindowCore::statusFrameText() const {
  return StatusFrameText(state.currentFrame, state.firstFrame, state.lastFrame, state.frameCount, singleImage);
}

std::string VideoWindowCore::statusTimeText() const {
  return StatusTimeText(TimeForFrame(state.currentFrame, state.tzero, state.period));
}

void VideoWindowCore::localRewind() {
  release();
  slider.rewind();
}
void VideoWindowCore::localFastForward() {
  release();
  slider.fastForward();
}
void VideoWindowCore::localStep(int delta) {
  release();
  slider.stepBy(delta);
}
void VideoWindowCore::gotoTZero() {
  release();
  slider.setCurrent(state.tzero);
}
void VideoWindowCore::markIn() {
  slider.setSubBeg(slider.current(), true);
}
void VideoWindowCore::markOut() {
  slider.setSubEnd(slider.current(), true);
}
void VideoWindowCore::localPlay_(bool backward) {
  release();
  localPlay.play(backward);
}
void VideoWindowCore::localStop() { localPlay.stop(); }

void VideoWindowCore::localTick(int64_t elapsedMs) {
  if (inLocalTick_ || !localPlay.running()) return;
  inLocalTick_ = true;
  int n = localPlay.tick(slider.current(), slider.subBeg(), slider.subEnd(), elapsedMs);
  slider.setCurrent(n, true);
  inLocalTick_ = false;
}

bool VideoWindowCore::join(VideoWindowCore* partner) {
  if (!partner || partner == this || joinPartner_ || partner->joinedTo_ || partner->joinPartner_) return false;
  joinPartner_ = partner;
  partner->joinedTo_ = this;
  joinEndBefore_ = slider.end();
  slider.setRange(slider.beg(), partner->state.frameCount + state.lastFrame);
  partner->synchronised_ = false;
  return true;
}

void VideoWindowCore::removeJoin() {
  if (!joinPartner_) return;
  joinPartner_->joinedTo_ = nullptr;
  joinPartner_ = nullptr;
  slider.setRange(slider.beg(), state.lastFrame);
  showFrame(slider.current(), true);
  if (statusChanged) statusChanged();
}

void VideoWindowCore::detachAll() {
  localStop();
  removeJoin();
  if (joinedTo_) joinedTo_->removeJoin();
}

}  // namespace zen::app
