/*
 * Keeps a video window's state and produces the picture it shows. Slider moves, time changes and
 * refreshes come together in showFrame, which reads the frame, runs the adjustment steps, the zoom
 * and the overlay over it, and then calls paint. Two windows can be linked, one as the other's
 * overlay or as its continuation after the mark-out frame. Each link is a pair of plain pointers,
 * one in either window, that are set and cleared together. A lent window gets its frames from the
 * window it serves, so the checks before linking keep a frame from needing itself.
 */
#include "zen/app/video_window_core.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "zen/video/converter.h"
#include "zen/video/status_texts.h"

namespace zen::app {

using namespace zen::video;

// The callbacks hold this object's address, so it has to stay where it was constructed.
VideoWindowCore::VideoWindowCore() {
  slider.onChangeFrame = [this](int f) {
    state.currentFrame = f;
    showFrame(f, true);
    if (statusChanged) statusChanged();
  };
  slider.onChangeSubBeg = [this](int f) { state.markIn = f; };
  slider.onChangeSubEnd = [this](int f) { state.markOut = f; };
}

// Called once state describes the opened recording. Marks outside the new range go to its ends,
// others are kept. The clock may be null, as it is when ReloadVSF calls.
void VideoWindowCore::setupFrameRange(shell::MasterClock* clock) {
  slider.setRange(state.firstFrame, state.lastFrame);
  slider.setSubRange(state.firstFrame, state.lastFrame);
  if (state.markIn < state.firstFrame || state.markIn > state.lastFrame) state.markIn = state.firstFrame;
  if (state.markOut < state.firstFrame || state.markOut > state.lastFrame) state.markOut = state.lastFrame;
  if (clock && state.period > 0) clock->lowerStepTo(state.period);
  state.currentFrame = state.firstFrame;
  slider.setCurrent(state.firstFrame, false);
  // Called directly, because the slider may already stand on the first frame and would then
  // produce nothing.
  showFrame(state.firstFrame, true);
  if (transportVisible) transportVisible(!singleImage);
  if (statusChanged) statusChanged();
}

std::string VideoWindowCore::fileNameStatus(const std::string& name) const {
  return openNotice.empty() ? name : name + " - " + openNotice;
}

// Returns 0 when the joined partner supplied the frame and 1 otherwise. Frames handled here are
// clamped to the window's own range; those past the mark-out of a joined window are not.
int VideoWindowCore::showFrame(int n, bool doPaint) {
  BusyHold hold(*this);
  if (joinPartner_ && n > state.markOut) {
    VideoWindowCore& p = *joinPartner_;
    // Counts on from the partner's mark-in: with markOut at 99 and the partner's markIn at 10,
    // frame 109 here is frame 20 there.
    p.slider.setCurrent(p.state.markIn + n - state.markOut, true);
    p.showFrame(p.slider.current(), false);
    // Assigning a cv::Mat shares its pixels. Without the clone, this window's adjustments could
    // change the partner's picture as well.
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
  // An error belongs to one frame, so the last one must not outlive it.
  frameError.clear();
  if (source) {
    std::string error;
    if (source->readFrame(n, picture, &error)) {
      if (auto* seq = dynamic_cast<SequenceSource*>(source.get()); seq && !seq->singleImage())
        fileStatus = fileNameStatus(std::filesystem::path(SequenceFrameFile(seq->name(), n)).filename().string());
      else
        fileStatus = fileNameStatus(std::filesystem::path(state.fileName).filename().string());
    } else {
      // The previous picture stays; the panel says why.
      fileStatus = error;
      frameError = error.empty() ? "the frame could not be read" : error;
    }
  }
  applyAdjustments();
  // The open tracking tool searches the frame as shown.
  if (trackingBitmap && !picture.empty()) picture.copyTo(*trackingBitmap);
  if (doPaint && paint) paint();
  mouse.afterFrame(trackingToolOpen);
  if (!trackingToolOpen) updateTrackingMarkers();
  return 1;
}

// Leaves out the markers while the tracking tool is open, as showFrame calls it only when the tool
// is closed. The label is hidden after UpdateMarker, which may have set its visibility.
void VideoWindowCore::updateTrackingMarkers() {
  for (const auto& p : trackingPoints) {
    p->CurrentFrame = state.currentFrame;
    p->ShowMarker = true;
    p->UpdateMarker(false);
    // Names show only while the show-points button is down.
    p->NameLabel.visible = p->NameLabel.visible && showPoints;
  }
  if (trackingPointsChanged) trackingPointsChanged();
}

// Changes the picture in place, each step working on the result of the one before. A refused step
// ends the list, but the zoom and the overlay still follow.
void VideoWindowCore::applyAdjustments() {
  if (picture.empty()) return;
  // Batch texts are taken in step order, from the first, on every frame.
  if (adjustContext.batch) adjustContext.batch->counter = 0;
  for (TAdjustmentRec& r : adjustments) {
    // The records are kept from frame to frame, so the values that depend on the frame are renewed
    // before each use.
    if (r.OpCode == opTimeStamp)
      r.Text = TimeStampText(r.IParam5, r.IParam6, currentTime, state.currentFrame, state.tzero);
    else if (r.OpCode == opCutOut)
      r.CurrentFrame = state.currentFrame;
    StepOutcome o = ApplyAdjustment(picture, r, adjustContext);
    if (o.result == StepResult::Refused) {
      // The same refusal would come back with each frame during play; it is reported once, until
      // the text changes or AppendAdjustments clears it.
      if (o.message != refused_ && reportRefused) reportRefused(o.message);
      refused_ = o.message;
      break;
    }
  }
  if (smartZoom != 100) {
    TAdjustmentRec resize;
    resize.OpCode = opResizeLanczos;
    // Rounded to the nearest pixel: 333 columns at 150 % are 499.5 and become 500.
    resize.IParam1 = static_cast<int32_t>(std::lround(picture.cols * smartZoom / 100.0));
    resize.IParam2 = static_cast<int32_t>(std::lround(picture.rows * smartZoom / 100.0));
    ApplyAdjustment(picture, resize, adjustContext);
  }
  applyOverlay();
}

TAdjustmentRec VideoWindowCore::DefaultOverlayRecord() {
  // What the overlay settings start from: no offset, "Average", 100 %, no
  // turn, transparent background, no pan.
  TAdjustmentRec r;
  r.IParam1 = 0;
  r.IParam2 = 3;
  r.IParam3 = 100;
  r.FParam1 = 0;
  r.IParam4 = 1;
  r.IParam5 = 0;
  r.IParam6 = 0;
  return r;
}

// Moves the overlay's source to this window's time, shifted by IParam1 of the source's own frames:
// at time 2, with 5 frames of 0.5, it shows time 4.5. A source without a period gets no shift.
void VideoWindowCore::applyOverlay() {
  if (!overlaySource_ || picture.empty()) return;
  VideoWindowCore& s = *overlaySource_;
  const double period = s.state.period > 0 ? s.state.period : 0.0;
  s.followTarget(static_cast<float>(currentTime + static_cast<double>(overlayRecord.IParam1) * period));
  if (s.picture.empty()) return;
  StepOutcome o = ApplyVideoOverlay(picture, s.picture, overlayRecord, adjustContext);
  if (o.result == StepResult::Refused) {
    if (o.message != overlayRefused_ && reportRefused) reportRefused(o.message);
    overlayRefused_ = o.message;
  } else {
    // After a success, the same refusal counts as new and is reported again.
    overlayRefused_.clear();
  }
}

int VideoWindowCore::frameAtTime(float t) const {
  const int64_t n = FrameForTime(t, state.period, state.tzero, syncOffset);
  // The 64-bit frame number is limited before the cast, so a time far outside the recording cannot
  // wrap round to a wrong frame.
  return static_cast<int>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// Does not ask whether the window is lent, unlike syncToTime, since this is how applyOverlay
// drives its source.
void VideoWindowCore::followTarget(float t) {
  if (singleImage) return;
  currentTime = t;
  // The source shows its own frame too; setCurrent produces it only when
  // the frame changes.
  slider.setCurrent(frameAtTime(t), true);
  if (picture.empty()) showFrame(slider.current(), true);
}

// The null test has to come first because later ones read through the pointer. The first reason
// that applies is the one returned.
VideoWindowCore::OverlayRefusal VideoWindowCore::canAttachOverlay(const VideoWindowCore* source) const {
  if (!source) return OverlayRefusal::NoSource;
  if (source == this) return OverlayRefusal::Self;
  if (overlaySource_) return OverlayRefusal::HasOverlay;
  // A window already lent to another one, as overlay or join partner, stays
  // with it; so does a window that is itself lent away.
  if (source->overlaidOnto_ || source->joinedTo_) return OverlayRefusal::SourceInUse;
  // A lent window cannot take one in either: its frames are made for
  // another window, and a chain back to the source would need itself.
  if (overlaidOnto_ || joinedTo_) return OverlayRefusal::TargetInUse;
  return OverlayRefusal::Accepted;
}

bool VideoWindowCore::attachOverlay(VideoWindowCore* source) {
  if (canAttachOverlay(source) != OverlayRefusal::Accepted) return false;
  // From here on the target's time decides the source's frame, so its own playback ends.
  source->localStop();
  overlaySource_ = source;
  source->overlaidOnto_ = this;
  overlayRecord = DefaultOverlayRecord();
  overlayRefused_.clear();
  source->synchronised_ = true;
  synchronised_ = true;
  refreshFrame();
  return true;
}

void VideoWindowCore::detachOverlay() {
  if (!overlaySource_) return;
  VideoWindowCore& s = *overlaySource_;
  s.overlaidOnto_ = nullptr;
  s.syncOffset = 0;
  overlaySource_ = nullptr;
  overlayRecord = TAdjustmentRec();
  overlayRefused_.clear();
  // The link is already cleared, so this draws the picture without the overlay.
  refreshFrame();
}

std::array<LogoSlot, 4> VideoWindowCore::MakeLogoSlots() {
  std::array<LogoSlot, 4> slots;
  for (int i = 0; i < 4; ++i) slots[static_cast<std::size_t>(i)].slot = i;
  return slots;
}

// Adds copies to the present steps and redraws. A logo step for slots 0 to 3 also updates that
// slot's settings, the later one winning if two name the same slot; one with another slot number
// is only appended.
void VideoWindowCore::AppendAdjustments(const std::vector<TAdjustmentRec>& list) {
  for (const TAdjustmentRec& r : list) {
    TAdjustmentRec copy;
    CopyAdjustment(r, copy);
    if (copy.OpCode == opLogo && copy.IParam1 >= 0 && copy.IParam1 <= 3) {
      LogoSlot& s = logoSlots[static_cast<std::size_t>(copy.IParam1)];
      s.fileName = copy.FileName;
      s.corner = copy.IParam2;
      s.method = copy.IParam3;
      s.sizePercent = copy.IParam4;
      if (!picture.empty())
        OverlayLogoImage(picture, s.fileName, s.slot, s.sizePercent, s.method, s.corner, adjustContext);
    }
    adjustments.push_back(std::move(copy));
  }
  refused_.clear();
  refreshFrame();
}

void VideoWindowCore::showConverted(cv::Mat& converted) {
  if (!paintOnConvert || converted.empty()) return;
  // This shares the caller's pixels and copies none, so a step that works in place changes the
  // caller's image too.
  picture = converted;
  applyAdjustments();
  if (paint) paint();
}

// Opens the converter recording again under another setting and returns to the frame that was
// showing.
bool VideoWindowCore::ReloadVSF(int conversionSetting, std::string* error) {
  auto* src = dynamic_cast<ConverterSource*>(source.get());
  if (!src) {
    if (error) *error = "the window shows no converter recording";
    return false;
  }
  src->setConversionSetting(conversionSetting);
  // Saved now, because setupFrameRange goes back to the first frame. The new recording may be
  // shorter: frame 500 becomes 399 if that is its last.
  const int frame = state.currentFrame;
  const OpenResult r = src->open(state);
  if (!r.ok) {
    if (error) *error = r.error;
    return false;
  }
  setupFrameRange(nullptr);
  showFrame(std::clamp(frame, state.firstFrame, state.lastFrame), true);
  if (statusChanged) statusChanged();
  return true;
}

void VideoWindowCore::refreshFrame() {
  showFrame(state.currentFrame, true);
  if (statusChanged) statusChanged();
}

void VideoWindowCore::syncToTime(float t) {
  // Joined and lent windows are left out, as the window they serve chooses their frame.
  if (singleImage || !synchronised_ || joinedTo_ || overlaidOnto_) return;
  currentTime = t;
  slider.setCurrent(frameAtTime(t), true);
}

// The flag must be set before syncToTime, which returns at once without it. Listeners are told
// only if it was off before.
void VideoWindowCore::synchronise(float masterTime) {
  const bool was = synchronised_;
  synchronised_ = true;
  if (!was && synchronisedChanged) synchronisedChanged();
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
  // state.markIn is not written here; the slider's onChangeSubBeg callback stores it.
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
  // Drawing the new frame below may take long or lead back here; a tick that arrives meanwhile is
  // dropped.
  if (inLocalTick_ || !localPlay.running()) return;
  inLocalTick_ = true;
  int n = localPlay.tick(slider.current(), slider.subBeg(), slider.subEnd(), elapsedMs);
  slider.setCurrent(n, true);
  inLocalTick_ = false;
}

// Changes nothing and returns false if either window has a join partner, or if the partner already
// continues another window.
bool VideoWindowCore::join(VideoWindowCore* partner) {
  if (!partner || partner == this || joinPartner_ || partner->joinedTo_ || partner->joinPartner_) return false;
  // A window lent as an overlay makes its frames for its target; joining it
  // as well could make a frame need itself.
  if (overlaidOnto_ || partner->overlaidOnto_) return false;
  joinPartner_ = partner;
  partner->joinedTo_ = this;
  // Makes room for the partner's frames: a last frame of 99 and 50 partner frames give an end of
  // 149.
  slider.setRange(slider.beg(), partner->state.frameCount + state.lastFrame);
  // The partner now takes its frames from this window and no longer from the master clock.
  partner->synchronised_ = false;
  return true;
}

// Both pointers are cleared before the redraw, so the frame comes from this window's own source
// again.
void VideoWindowCore::removeJoin() {
  if (!joinPartner_) return;
  joinPartner_->joinedTo_ = nullptr;
  joinPartner_ = nullptr;
  slider.setRange(slider.beg(), state.lastFrame);
  showFrame(slider.current(), true);
  if (statusChanged) statusChanged();
}

// Undoes links in both directions: what this window has taken in, and its place in a window it
// serves. In the second case the other window does the work, as it holds the link that must be
// undone.
void VideoWindowCore::detachAll() {
  localStop();
  removeJoin();
  if (joinedTo_) joinedTo_->removeJoin();
  detachOverlay();
  if (overlaidOnto_) overlaidOnto_->detachOverlay();
}

}  // namespace zen::app
