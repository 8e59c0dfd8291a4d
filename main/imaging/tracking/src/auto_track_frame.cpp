/*
 * Runs the tracking tool on a window's points: it adds, selects, confirms and deletes them, tracks
 * them frame by frame, and keeps the state of the rows, message and zoom view. A run goes from
 * StartTracking through the scheduler to OnTimer and RunTracking, then one Step per shot, so input
 * is handled between frames. running_, continuing_, inRun_, stopReason_ and resumeFrame_ carry it
 * from shot to shot. Rows match points by index, so both lists have to change together.
 * LoadFromWindow opens the tool and CloseTool undoes its wiring.
 */
#include "zen/tracking/auto_track_frame.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "zen/base/numerics.h"
#include "zen/tracking/defaults.h"
#include "zen/tracking/search.h"
#include "rounding.h"

namespace zen::tracking {

namespace {

constexpr const char* kTitle = "Zentaro";
constexpr uint32_t kClGreen = 0x008000, kClOlive = 0x008080, kClRedC = 0x0000FF, kClBlueC = 0xFF0000;

// A frame outside the history counts as having no position. Y is not tested, so X and Y have to be
// set and cleared together.
bool hasPos(const TTrackingPoint& p, int frame) {
  const TTrackHistoryRec* r = p.Record(frame);
  return r && r->X != kNoPosition;
}

// Whether the point has a position in some frame of [a, b].
bool hasDataIn(const TTrackingPoint& p, int a, int b) {
  for (int f = a; f <= b; ++f)
    if (hasPos(p, f)) return true;
  return false;
}


// fmt must hold exactly one %s and no other conversion. Longer results are cut to 511 characters,
// still zero-terminated.
std::string printf1(const char* fmt, const std::string& s) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, s.c_str());
  return buf;
}

}  // namespace

std::string ZoomViewState::zoomText() const { return std::to_string(zoom * 100) + "%"; }

TAutoTRackFrame::TAutoTRackFrame(TrackingWindow* window, shell::UiServices& ui, RunScheduler& scheduler)
    : window_(window), ui_(ui), scheduler_(scheduler) {}

TAutoTRackFrame::~TAutoTRackFrame() {
  // Dropped first because CloseTool notifies, and the listener would otherwise be called in the
  // middle of destruction.
  changed = nullptr;
  if (toolActive_) CloseTool();
}

void TAutoTRackFrame::notify() {
  if (changed) changed();
}

int TAutoTRackFrame::indexOf(const TTrackingPoint* p) const {
  if (!window_ || !p) return -1;
  const auto& v = window_->points();
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].get() == p) return static_cast<int>(i);
  return -1;
}

// Stores an index into the status texts, which rowStatus turns into words. A point that is not in
// the window's list, or has no row yet, is passed over.
void TAutoTRackFrame::setStatus(TTrackingPoint& p, int text) {
  const int i = indexOf(&p);
  if (i >= 0 && i < static_cast<int>(rows_.size())) rows_[static_cast<size_t>(i)].statusText = text;
}

std::string TAutoTRackFrame::rowStatus(int index) const {
  if (!window_ || index < 0 || index >= static_cast<int>(rows_.size())) return "";
  const auto& v = window_->points();
  const bool checked = index < static_cast<int>(v.size()) ? v[static_cast<size_t>(index)]->Active : true;
  return TrackingStatusText(rows_[static_cast<size_t>(index)].statusText, checked);
}

void TAutoTRackFrame::scaleMarker(TTrackingPoint& p) {
  const double z = window_->zoom();
  // ScaleMarker takes top before left, so the Y product comes first. ShownX 300 with scroll 100
  // and zoom 2 gives left = 2 x 200 = 400.
  p.ScaleMarker(z, z * (p.ShownY - window_->scrollY()), z * (p.ShownX - window_->scrollX()));
}

// The handlers capture this frame while the points belong to the window, so CloseTool has to clear
// them. The mouse-down handler just notes the modifier keys, which MarkerClicked reads later.
void TAutoTRackFrame::wirePoint(TTrackingPoint& p) {
  p.OnDragStart = [this](TTrackingPoint& q) { DragStart(q); };
  p.OnDragMove = [this](TTrackingPoint& q) { DragMove(q); };
  p.OnDragEnd = [this](TTrackingPoint& q) { DragEnd(q); };
  p.OnMarkerMouseDown = [this](TTrackingPoint&, int, int shift, int, int) { pressShift_ = shift; };
  p.OnMarkerClick = [this](TTrackingPoint& q) { MarkerClicked(q); };
}

// ---- Host wiring -------------------------------------------------------------

void TAutoTRackFrame::LoadFromWindow() {
  if (!window_) return;
  const cv::Mat& pic = window_->picture();
  // The tool works on its own copy of the picture. Without a picture it gets a black bitmap of at
  // least 1 x 1, so that bitmap_ is not left empty.
  if (pic.type() == CV_8UC3)
    bitmap_ = pic.clone();
  else if (!pic.empty())
    pic.convertTo(bitmap_, CV_8UC3);
  else
    bitmap_ = cv::Mat(std::max(1, window_->imageHeight()), std::max(1, window_->imageWidth()), CV_8UC3,
                      cv::Scalar::all(0));
  // The window receives the address of bitmap_, so it has to be given null before bitmap_ is
  // released.
  window_->setTrackingBitmap(&bitmap_);
  window_->setToolOpen(true);
  toolActive_ = true;
  originX_ = originY_ = 0;
  originText_ = "X : 0; Y : 0 ";
  selected_ = nullptr;
  rows_.clear();
  for (auto& p : window_->points()) {
    wirePoint(*p);
    rows_.push_back(PointRow{1, p->Selected});
  }
  resultsEnabled_ = !window_->points().empty();
  zoom_ = ZoomViewState{};
  notify();
}

void TAutoTRackFrame::CloseTool() {
  if (!toolActive_ || !window_) {
    toolActive_ = false;
    return;
  }
  // The order matters: the pending shot goes first, then the run is stopped while toolActive_
  // still lets StopTracking refresh the markers, and the window lets go of the bitmap before it is
  // released.
  scheduler_.Cancel();
  if (running_) StopTracking();
  releaseHold();
  // The points stay with the window; nothing of theirs may call back here.
  for (auto& p : window_->points()) {
    p->OnDragStart = p->OnDragMove = p->OnDragEnd = p->OnMarkerClick = nullptr;
    p->OnMarkerMouseDown = nullptr;
  }
  window_->setTrackingBitmap(nullptr);
  window_->setToolOpen(false);
  toolActive_ = false;
  if (autoTrackingActive) *autoTrackingActive = false;
  bitmap_.release();
  selected_ = nullptr;
  notify();
}

void TAutoTRackFrame::ToolMouse(int mode, float x, float y) {
  if (!bound()) return;
  switch (mode) {
    case 16: AddPoint(x, y); break;
    case 17:
      RefreshMarkers();
      // The window falls back to mode 17 after every frame; a pressed
      // button keeps asking for its own.
      if (addButton_ != 0) Command(16);
      else if (placeOrigin_) Command(29);
      break;
    case 29:
      // The origin takes one click. placeOrigin_ is dropped before Command(0), so the next mode 17
      // does not ask for mode 29 again.
      originX_ = x;
      originY_ = y;
      originText_ = "X: " + formatFixed(x, 7, 2) + ":: Y: " + formatFixed(y, 7, 2);
      placeOrigin_ = false;
      Command(0);
      notify();
      break;
    default: break;
  }
}

void TAutoTRackFrame::SetAddButton(int which) {
  if (!bound()) return;
  // Anything outside 1 to 4 means no button. The add buttons and the origin button exclude each
  // other, so each setter clears the other's state.
  addButton_ = which < 0 || which > 4 ? 0 : which;
  if (addButton_ != 0) placeOrigin_ = false;
  Command(addButton_ != 0 ? 16 : 0);
  notify();
}

void TAutoTRackFrame::SetPlaceOrigin(bool down) {
  if (!bound()) return;
  placeOrigin_ = down;
  if (down) addButton_ = 0;
  Command(down ? 29 : 0);
  notify();
}

// ---- Adding points -------------------------------------------------------------

TTrackingPoint* TAutoTRackFrame::AddPoint(double x, double y) {
  // Buttons 1 to 3 stand for target types 0 to 2; button 4, or none pressed, gives type 3.
  const int type = addButton_ >= 1 && addButton_ <= 3 ? addButton_ - 1 : 3;
  return AddPoint(x, y, type);
}

TTrackingPoint* TAutoTRackFrame::AddPoint(double x, double y, int targetType) {
  if (!bound() || !std::isfinite(x) || !std::isfinite(y)) return nullptr;
  auto owned = std::make_unique<TTrackingPoint>(
      [](TTrackingPoint& q) { SetTrackingDefaults(q, CurrentTrackingDefaults()); });
  TTrackingPoint& p = *owned;
  p.TargetType = static_cast<uint8_t>(std::clamp(targetType, 0, 3));
  SetTrackingDefaults(p, CurrentTrackingDefaults());
  p.SearchX = x;
  p.SearchY = y;
  p.CurrentFrame = p.StartFrame = window_->currentFrame();
  p.FirstFrame = window_->firstFrame();
  // Aims at the zoom where the search area fills the zoom view: a 160 wide view and a search width
  // of 16 ask for 10. The lower bound of 1 avoids a division by zero.
  p.ZoomFactor = NearestZoom(static_cast<double>(zoom_.width) / std::max(1, p.SearchWidth));
  wirePoint(p);
  int id = 0;
  // Finds the lowest free ID; the break leaves before the increment. With 0, 1 and 3 in use it
  // stops at 2, so the ID of a deleted point is given out again.
  for (bool used = true; used; ++id) {
    used = false;
    for (const auto& q : pts())
      if (q->ID == id) used = true;
    if (!used) break;
  }
  p.ID = static_cast<int8_t>(id);
  p.Name = "Point " + std::to_string(id);
  p.NameLabel.caption = p.Name;
  p.Colour = MarkerPaletteColour(id);
  // One record per frame of the loaded range.
  p.InitHistory(window_->firstFrame(), window_->lastFrame(), window_->tzero(), window_->rate());
  // The clicked position goes into the record at once, because RefreshMarkers and ShowZoom below
  // read it from there.
  if (TTrackHistoryRec* r = p.Record(p.CurrentFrame)) {
    r->X = x;
    r->Y = y;
    r->Status = 1;
  }
  // Row and point are added as a pair before anything looks up a row. Moving the unique_ptr does
  // not move the point itself, so p stays valid.
  rows_.push_back(PointRow{1, false});
  pts().push_back(std::move(owned));
  window_->setShowPoints(true, true);
  RefreshMarkers();
  // ConfirmSelected works on selected_, so the point has to be selected first. The wide search
  // comes before the template capture, and a position is accepted here only if the search found
  // one.
  SelectAlone(&p);
  SearchWide(bitmap_, p);
  if (p.Found) p.AcceptPosition();
  CaptureTemplate(bitmap_, p);
  ConfirmSelected();
  resultsEnabled_ = true;
  notify();
  return &p;
}

// ---- Runs ------------------------------------------------------------------------

void TAutoTRackFrame::AutoTrackClick(bool down) {
  if (!bound()) return;
  if (down) {
    autoTrackDown_ = true;
    addButton_ = 0;
    placeOrigin_ = false;
    Command(0);
    // StartTracking also returns false when a run is already on. The button must stay down then,
    // so it is released only if nothing is running.
    if (!StartTracking() && !running_) autoTrackDown_ = false;
  } else {
    autoTrackDown_ = false;
    StopTracking();
  }
  notify();
}

// Inactive points count too: one unconfirmed point is enough to make StartTracking refuse.
void TAutoTRackFrame::recomputeWaiting() {
  waiting_ = false;
  if (!window_) return;
  for (const auto& p : window_->points())
    if (!p->Confirmed) waiting_ = true;
}

bool TAutoTRackFrame::StartTracking() {
  if (!bound() || running_) return false;
  // 0 means no stop was asked for, StopTracking sets 1, FinishRun turns 1 into 2, and 4 means the
  // end of the range was reached. A 1 left from an earlier stop would end the new run at its first
  // Step.
  stopReason_ = 0;
  if (waiting_) {
    ui_.Ask(kTitle, "Please confirm all the points before start tracking.", shell::AskButtons::Ok);
    return false;
  }
  auto& v = pts();
  const bool anyActive = std::any_of(v.begin(), v.end(), [](const auto& p) { return p->Active; });
  if (!anyActive) {
    ui_.Ask(kTitle, "There are no Points to be tracked", shell::AskButtons::Ok);
    return false;
  }
  const int mi = window_->markIn(), mo = window_->markOut();
  bool missing = false;
  for (const auto& p : v)
    if (p->Active && p->HasGap(mi, mo)) missing = true;
  if (!missing) {
    ui_.Ask(kTitle, "Nothing to do! All points are tracked within the current range.", shell::AskButtons::Ok);
    return false;
  }
  const int cur = window_->currentFrame();
  // The marks are compared through min and max, so they may stand in either order. From outside
  // them the run starts at the mark-in frame.
  if (cur < std::min(mi, mo) || cur > std::max(mi, mo)) {
    window_->setCurrent(mi);
    window_->showFrame(mi);
  }
  running_ = true;
  // holding_ pairs each hold() with one unhold(), so the window is not held twice.
  if (!holding_) {
    window_->hold();
    holding_ = true;
  }
  // -1 tells RunTracking to start from the frame shown and to count the steps from 0.
  resumeFrame_ = -1;
  // A run confirms every point afresh.
  for (auto& p : v) {
    p->ConfirmedX = p->ConfirmedY = kNoPosition;
    p->Confirmed = false;
  }
  const int sb = window_->subBeg(), se = window_->subEnd();
  std::string names;
  for (auto& p : v) {
    if (!p->Active) continue;
    bool found = false;
    // StartFrame becomes the first frame of the sub-range that has a position. Points without one
    // are collected by name for the question below.
    for (int f = sb; f <= se; ++f)
      if (hasPos(*p, f)) {
        p->StartFrame = f;
        found = true;
        break;
      }
    if (!found) names += p->Name + "\n\r";
  }
  if (names.empty()) {
    resumeFrame_ = FirstUntracked(sb, se);
  } else {
    const std::string q = "The Following points have no data within the current range:\n\r" + names +
                          "\n\rDo you Want To define the points on the Current Frame?";
    if (ui_.Ask(kTitle, q, shell::AskButtons::YesCancel)) {
      DefineMissingPoints();
    } else {
      // Declining does more than stop the run: the whole tool is closed. StopTracking gives back
      // the window's hold before CloseTool unwires the points.
      autoTrackDown_ = false;
      StopTracking();
      CloseTool();
      return false;
    }
  }
  // The first search is made from the timer, so this returns before any frame is processed.
  ScheduleRun(500);
  resultsEnabled_ = true;
  notify();
  return true;
}

void TAutoTRackFrame::ScheduleRun(int ms) { scheduler_.Schedule(ms); }

// Can be called repeatedly, since just a hold that was really taken is given back. StopTracking
// and CloseTool both rely on this.
void TAutoTRackFrame::releaseHold() {
  if (holding_ && window_) window_->unhold();
  holding_ = false;
}

void TAutoTRackFrame::DefineMissingPoints() {
  auto& v = pts();
  const int sb = window_->subBeg(), se = window_->subEnd();
  const int cur = window_->currentFrame();
  for (size_t k = 0; k < v.size(); ++k) {
    TTrackingPoint& p = *v[k];
    if (!p.Active || hasDataIn(p, sb, se)) continue;
    p.CurrentFrame = cur;
    // NearestValid fills SearchX and SearchY from the nearest known position. If there is none,
    // the point goes near the image centre, shifted by its index so that several do not coincide:
    // 640 x 480, index 2 and margin 7 give 334, 254.
    if (p.NearestValid() < 0) {
      p.SearchX = window_->imageWidth() / 2 + static_cast<double>(k) * p.SearchMarginX;
      p.SearchY = window_->imageHeight() / 2 + static_cast<double>(k) * p.SearchMarginX;
    }
    if (TTrackHistoryRec* r = p.CurrentRecord()) {
      r->X = p.SearchX;
      r->Y = p.SearchY;
      r->Status = 1;
      r->Reserved1 = r->Reserved2 = 0;
    }
    p.StartFrame = cur;
    p.MarkerState = 2;
    p.Marker.shape = TQELShapeType::stMPLost;
    p.Confirmed = false;
    // Lost makes the next Step halt at this point and ask for it to be placed. The position stored
    // above is just a starting place for the marker.
    p.Lost = true;
    p.LastCorrelation = 0.1;
    setStatus(p, 5);
    scaleMarker(p);
    p.Placed = true;
    p.UpdateMarker(true);
  }
  for (size_t k = 0; k < v.size(); ++k)
    if (v[k]->Selected) {
      if (k > 0) SelectAlone(v[k].get());
      break;
    }
}

// For each active point this takes the last position before its first later gap, and the smallest
// such frame wins: positions in 10 to 14 and none in 15 give 14. A gap at the very start has no
// position before it; if there are just such gaps the answer is the end of the range. -1 means
// nothing is missing.
int TAutoTRackFrame::FirstUntracked(int from, int to) const {
  if (!window_) return -1;
  int best = INT_MAX;
  bool anyMissing = false;
  for (const auto& p : window_->points()) {
    if (!p->Active) continue;
    bool prev = false;
    for (int f = from; f <= to; ++f) {
      const bool has = hasPos(*p, f);
      if (!has) {
        anyMissing = true;
        if (prev) {
          best = std::min(best, f - 1);
          break;
        }
      }
      prev = has;
    }
  }
  if (best != INT_MAX) return best;
  return anyMissing ? to : -1;
}

void TAutoTRackFrame::OnTimer() {
  // inRun_ turns away a shot that fires while a Step is still at work. continuing_ is set just by
  // a Step that wants a successor; shots from a start, a confirm or a toggle go through
  // RunTracking and its jump to resumeFrame_.
  if (!bound() || inRun_) return;
  if (continuing_ && running_)
    Step();
  else
    RunTracking();
}

void TAutoTRackFrame::RunTracking() {
  continuing_ = false;
  if (resumeFrame_ == -1) steps_ = 0;
  reported_ = -1;
  auto& v = pts();
  // Points can be switched off or deleted between the start and this shot, so the test is made
  // again. running_ is cleared before FinishRun, which otherwise would not stop the run.
  if (std::none_of(v.begin(), v.end(), [](const auto& p) { return p->Active; })) {
    ui_.Ask(kTitle, "There are no Points to be tracked", shell::AskButtons::Ok);
    running_ = false;
    FinishRun();
    return;
  }
  if (resumeFrame_ != -1) {
    window_->setCurrent(resumeFrame_);
    window_->showFrame(resumeFrame_);
    // Tested again after showing a frame, in case the tool was closed meanwhile.
    if (!bound()) return;
  }
  Step();
}

// One frame of a run; the next is scheduled for the next turn of the event
// loop, so the user can drag, confirm and stop between frames.
void TAutoTRackFrame::Step() {
  continuing_ = false;
  if (!bound()) return;
  if (!running_ || stopReason_ == 1) {
    FinishRun();
    return;
  }
  inRun_ = true;
  auto& v = pts();
  // A lost point halts the run before any search. No shot is scheduled and running_ stays set, so
  // the run sleeps until ConfirmSelected or ToggleTracking schedules one.
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i]->Lost) {
      setStatus(*v[i], 5);
      reported_ = static_cast<int>(i);
      SelectAlone(v[i].get());
      ShowTrackingMessage(4);
      inRun_ = false;
      notify();
      return;
    }
  const int sb = window_->subBeg(), se = window_->subEnd();
  int cur = window_->sliderCurrent();
  // If the active points all have positions in this frame and the next, there is nothing to do
  // here and the run jumps to the next gap. Without a gap it ends with reason 4.
  if (cur < se) {
    bool all = true;
    for (const auto& p : v)
      if (p->Active && (!hasPos(*p, cur) || !hasPos(*p, cur + 1))) all = false;
    if (all) {
      resumeFrame_ = FirstUntracked(sb, se);
      if (resumeFrame_ == -1) {
        stopReason_ = 4;
        running_ = false;
        inRun_ = false;
        FinishRun();
        return;
      }
      window_->setCurrent(resumeFrame_);
      window_->showFrame(resumeFrame_);
      if (!bound()) return;
    }
  }
  SearchPoints();
  const int r = CheckPoints();
  if (r >= 0) SelectAlone(v[static_cast<size_t>(r)].get());
  RefreshMarkers();
  ShowZoom(selected_);
  // A reported point halts the run in the same way as a lost one. The frame does not advance, so
  // the user corrects the point where it failed.
  if (r >= 0) {
    inRun_ = false;
    notify();
    return;
  }
  ++steps_;
  // Read again, because the jump above can have moved the slider since cur was first read.
  cur = window_->sliderCurrent();
  if (cur >= se) {
    stopReason_ = 4;
    running_ = false;
  } else {
    window_->setCurrent(cur + 1);
    window_->showFrame(cur + 1);
    if (!bound()) return;
    ConfirmSelected();
  }
  inRun_ = false;
  if (running_ && stopReason_ != 1) {
    continuing_ = true;
    // Replaces the 500 ms shot that ConfirmSelected may just have scheduled, so the run goes on at
    // the next turn.
    ScheduleRun(0);
    notify();
    return;
  }
  FinishRun();
}

void TAutoTRackFrame::FinishRun() {
  continuing_ = false;
  inRun_ = false;
  // Turned into 2 so that a later Step does not take the same request for a new one. StopTracking
  // replaces just 0 and therefore leaves it as it is.
  if (stopReason_ == 1) stopReason_ = 2;
  if (!running_) {
    autoTrackDown_ = false;
    StopTracking();
  }
  notify();
}

void TAutoTRackFrame::StopTracking() {
  scheduler_.Cancel();
  continuing_ = false;
  if (!window_) return;
  // An earlier reason is kept. A 4 in particular has to survive, since the loop below uses it to
  // decide whether the current frame's results stay.
  if (stopReason_ == 0) stopReason_ = 1;
  for (auto& p : window_->points()) {
    p->MarkerState = 0;
    // Stopping counts the points as confirmed, which is why waiting_ can be cleared below and a
    // new run started without further confirmation.
    p->Confirmed = true;
    p->Placed = false;
    setStatus(*p, 1);
    // A search left half done in this frame is not kept, unless the run
    // reached the end of its range.
    if (p->CorrelationDone && stopReason_ != 4) {
      p->LastCorrelation = -1;
      if (TTrackHistoryRec* r = p->CurrentRecord()) r->Clear();
    }
  }
  // Cleared before RefreshMarkers, which updates the zoom view only outside a run.
  running_ = false;
  autoTrackDown_ = false;
  message_.visible = false;
  halted_ = waiting_ = false;
  releaseHold();
  if (toolActive_) RefreshMarkers();
  notify();
}

void TAutoTRackFrame::SearchPoints() {
  const int cur = window_->currentFrame();
  for (auto& up : pts()) {
    TTrackingPoint& p = *up;
    p.CorrelationDone = false;
    if (!p.Active) continue;
    p.CurrentFrame = cur;
    if (!p.CheckPlaced() && cur != p.StartFrame) {
      setStatus(p, 4);
      continue;
    }
    // A point that has not been placed is left alone before its start frame.
    if (!p.Placed && cur < p.StartFrame) continue;
    if (p.Placed) {
      p.Confirmed = false;
      const TTrackHistoryRec* r = p.CurrentRecord();
      // Just a record without a position is searched; a frame that already has one counts as
      // confirmed, so going over tracked frames does not search them again. In manual mode
      // (TrackMode 2) Search is left out and the correlation step alone is made.
      if (r && r->X == kNoPosition) {
        CorrelationStep(bitmap_, p);
        if (p.TrackMode != 2) Search(bitmap_, p);
      } else if (r) {
        p.Confirmed = true;
      }
    }
    // A point that was not yet placed is only marked here; its own search begins with the next
    // pass.
    p.Placed = true;
  }
}

int TAutoTRackFrame::CheckPoints() {
  int reported = -1, state = 1;
  auto& v = pts();
  // Keeps the first point that needs attention, because the message and the selection can name
  // just one. The loop still goes on, so the other rows get their status too.
  const auto report = [&](size_t i, int s) {
    if (reported < 0) {
      reported = static_cast<int>(i);
      state = s;
    }
  };
  for (size_t i = 0; i < v.size(); ++i) {
    TTrackingPoint& p = *v[i];
    if (!p.Active) {
      setStatus(p, 1);
      continue;
    }
    // The status codes are not the message states: 1 gives state 2, 2 gives 3, 8 gives 5 and 9
    // gives 4, and each of these halts the run. Code 7 changes the row's text but lets the run go
    // on.
    const int s = TrackingStatus(p);
    if (s == 0 || s == 3 || p.Confirmed) {
      setStatus(p, 3);
      p.AcceptPosition();
      // With UpdateFrequency 3 the counter goes 0, 1, 2 and the third accepted frame captures a
      // new template, as 2 + 1 >= 3. Other update types capture here just when ForceTemplateUpdate
      // is set.
      if ((p.UpdateType == 1 && p.UpdateCounter + 1 >= p.UpdateFrequency) || p.ForceTemplateUpdate) {
        CaptureTemplate(bitmap_, p);
        p.UpdateCounter = 0;
        p.ForceTemplateUpdate = false;
      } else {
        ++p.UpdateCounter;
      }
    } else if (s == 1) {
      p.MarkerState = 1;
      setStatus(p, 9);
      report(i, 2);
    } else if (s == 2) {
      p.MarkerState = 1;
      setStatus(p, 10);
      report(i, 3);
    } else if (s == 7) {
      setStatus(p, 4);
    } else if (s == 8) {
      p.MarkerState = 1;
      setStatus(p, 6);
      report(i, 5);
    } else if (s == 9) {
      p.MarkerState = 2;
      setStatus(p, 5);
      report(i, 4);
    }
  }
  // Set before the message is built, since ShowTrackingMessage takes the point's name from it.
  reported_ = reported;
  ShowTrackingMessage(state);
  return reported;
}

void TAutoTRackFrame::ShowTrackingMessage(int state) {
  auto& v = pts();
  TTrackingPoint* p = nullptr;
  // The reported point is preferred, then the selected one, then the first. With no points at all
  // the name and correlation stay empty.
  if (reported_ >= 0 && reported_ < static_cast<int>(v.size())) p = v[static_cast<size_t>(reported_)].get();
  else if (selected_) p = selected_;
  else if (!v.empty()) p = v.front().get();
  // Both count steps from the start of the sub-range: 100 to 300 with the slider at 150 gives 50 /
  // 200, or 25 percent, and the last frame gives exactly 100.
  const int total = window_->subEnd() - window_->subBeg();
  const int done = window_->sliderCurrent() - window_->subBeg();
  // A one-frame range is all done.
  message_.percent = total > 0 ? static_cast<int>(std::trunc(done * 100.0 / total)) : 100;
  message_.threshText = p ? formatFixed(p->LastCorrelation, 7, 3) : "";
  const std::string name = p ? p->Name : "";
  switch (state) {
    case 2: message_.colour = kClOlive; message_.text = printf1("%s is LOST (Below Threshold)", name); break;
    case 3: message_.colour = kClRedC; message_.text = printf1("%s is LOST (Can't Find Centre)", name); break;
    case 4: message_.colour = kClOlive; message_.text = printf1("%s need to place", name); break;
    case 5: message_.colour = kClBlueC; message_.text = printf1("%s needs to be Confirmed", name); break;
    default: message_.colour = kClGreen; message_.text = "Tracking"; break;
  }
  // States 2 to 5 wait for the user. DragEnd reads halted_ to tell whether a drop in the middle of
  // a run should place the point.
  halted_ = state >= 2 && state <= 5;
  message_.frameText = "Auto Tracking Frame # " + std::to_string(window_->sliderCurrent());
  message_.percentText = std::to_string(message_.percent) + "% (" + std::to_string(done) + " / " +
                         std::to_string(total) + ")";
  message_.visible = true;
}

// ---- Confirming and correcting --------------------------------------------------

void TAutoTRackFrame::ConfirmSelected() {
  if (!bound()) return;
  TTrackingPoint* p = selected_;
  // Without a search position there is nothing to confirm, and storing it would write the no-value
  // mark with a status of known.
  if (!p || p->Busy || p->SearchX == kNoPosition) return;
  if (TTrackHistoryRec* r = p->CurrentRecord()) {
    r->X = p->SearchX;
    r->Y = p->SearchY;
    r->Status = 1;
  }
  p->ConfirmedFrame = p->CurrentFrame;
  p->AcceptPosition();
  CaptureTemplate(bitmap_, *p);
  recomputeWaiting();
  p->UpdateMarker(true);
  scaleMarker(*p);
  ShowZoom(p);
  setStatus(*p, running_ ? 3 : 1);
  // In a run, confirming also wakes it: the stop reason is cleared and the run resumes from the
  // frame shown.
  if (running_) {
    stopReason_ = 0;
    resumeFrame_ = window_->currentFrame();
    ScheduleRun(500);
    RefreshMarkers();
  } else {
    window_->pointsChanged();
  }
  notify();
}

void TAutoTRackFrame::Undo() {
  if (!bound() || !selected_) return;
  TTrackingPoint& p = *selected_;
  p.UndoToHistory();
  recomputeWaiting();
  p.UpdateMarker(true);
  scaleMarker(p);
  ShowZoom(&p);
  // Lost is read after UndoToHistory, so the text matches the restored state.
  setStatus(p, p.Lost ? 5 : 1);
  window_->pointsChanged();
  notify();
}

void TAutoTRackFrame::DragStart(TTrackingPoint& p) {
  if (!bound()) return;
  SelectAlone(&p);
  const double z = window_->zoom() > 0 ? window_->zoom() : 1;
  // Reverses scaleMarker, from viewport pixels back to the image: left 368, width 65, zoom 2 and
  // scroll 100 give 400.5 / 2 + 100 = 300.25. A zoom of 0 or less counts as 1 to keep the division
  // valid.
  p.SearchX = (p.Marker.rect.x + p.Marker.rect.width / 2.0) / z + window_->scrollX();
  p.SearchY = (p.Marker.rect.y + p.Marker.rect.height / 2.0) / z + window_->scrollY();
  p.Confirmed = false;
  p.MarkerState = 1;
  p.Marker.shape = TQELShapeType::stMPUnconfirm;
  setStatus(p, 6);
  waiting_ = true;
  ShowZoom(&p);
  notify();
}

void TAutoTRackFrame::DragMove(TTrackingPoint& p) {
  if (!bound()) return;
  const double z = window_->zoom() > 0 ? window_->zoom() : 1;
  p.SearchX = (p.Marker.rect.x + p.Marker.rect.width / 2.0) / z + window_->scrollX();
  p.SearchY = (p.Marker.rect.y + p.Marker.rect.height / 2.0) / z + window_->scrollY();
  ShowZoom(&p);
  notify();
}

void TAutoTRackFrame::DragEnd(TTrackingPoint& p) {
  if (!bound()) return;
  DragMove(p);
  // While a run is searching, a drop just leaves the new search position. Once the run is halted,
  // or without a run, the point is searched for around the drop and placed.
  if (running_ && !halted_) return;
  zoom_.markerVisible = true;
  if (selected_) {
    SearchWide(bitmap_, *selected_);
    PlaceSelected();
  }
}

// Shows the new position as unconfirmed without writing it to the history. ConfirmSelected stores
// it later, and until then Undo can go back to the record.
void TAutoTRackFrame::PlaceSelected() {
  TTrackingPoint* p = selected_;
  if (!p) return;
  // The marker shows the working position until it is confirmed.
  p->ShownX = p->SearchX;
  p->ShownY = p->SearchY;
  p->Marker.shape = TQELShapeType::stMPUnconfirm;
  p->Marker.visible = p->NameLabel.visible = true;
  scaleMarker(*p);
  p->Confirmed = false;
  p->MarkerState = 1;
  setStatus(*p, 6);
  ShowZoom(p);
  waiting_ = true;
  window_->pointsChanged();
  notify();
}

void TAutoTRackFrame::MarkerClicked(TTrackingPoint& p) {
  if (!bound()) return;
  // Ctrl adds the point to the selection or takes it out; a plain click selects it alone.
  if (pressShift_ & kShiftCtrl) {
    p.Selected = !p.Selected;
    UpdateSelection();
  } else {
    SelectAlone(&p);
  }
}

// ---- Zoom view -----------------------------------------------------------------

void TAutoTRackFrame::ShowZoom(TTrackingPoint* p) {
  if (!p || !window_) return;
  const TTrackHistoryRec* r = p->CurrentRecord();
  // Both a recorded position in this frame and a search position are needed, so a point without
  // data here hides the view.
  if (!r || r->X == kNoPosition || p->SearchX == kNoPosition) {
    zoom_.visible = false;
    return;
  }
  zoom_.visible = true;
  zoom_.zoom = std::clamp(static_cast<int>(p->ZoomFactor), 1, 32);
  const int z = zoom_.zoom;
  // Puts the point in the middle of the view, rounded to whole image pixels: x 300.6 in a 160 wide
  // view at zoom 4 gives 280.6, so 281. The offset can be negative near the left or top edge.
  zoom_.scrollX = roundInt(p->SearchX - zoom_.width / (2.0 * z));
  zoom_.scrollY = roundInt(p->SearchY - zoom_.height / (2.0 * z));
  zoom_.markerShape = p->Marker.shape;
  int w = std::max(1, z * p->TemplateWidth), h = std::max(1, z * p->TemplateHeight);
  // A marker under 16 pixels is enlarged in proportion, the width being tested first: 10 x 20
  // becomes 16 x 32.
  if (w < 16) {
    h = roundInt(16.0 * h / w);
    w = 16;
  } else if (h < 16) {
    w = roundInt(16.0 * w / h);
    h = 16;
  }
  // Worked out from the rounded scroll, so the marker keeps its exact place: (300.6 - 281) x 4 =
  // 78.4, not the 80 of the view's middle.
  const double cx = (p->SearchX - zoom_.scrollX) * z, cy = (p->SearchY - zoom_.scrollY) * z;
  zoom_.markerRect = cv::Rect(roundInt(cx - w / 2.0), roundInt(cy - h / 2.0), w, h);
  zoom_.markerVisible =
      zoom_.markerShape == TQELShapeType::stMPconfirm || zoom_.markerShape == TQELShapeType::stMPVanish;
  zoom_.crossHair = zoom_.markerShape == TQELShapeType::stMPUnconfirm;
  zoom_.crossAt = cv::Point(roundInt(cx), roundInt(cy));
  zoom_.greenFrame = !p->Confirmed || p->MarkerState == 1;
}

void TAutoTRackFrame::ZoomIn() {
  if (!bound() || !selected_) return;
  if (selected_->ZoomFactor < 32) selected_->ZoomFactor *= 2;
  ShowZoom(selected_);
  notify();
}

void TAutoTRackFrame::ZoomOut() {
  if (!bound() || !selected_) return;
  if (selected_->ZoomFactor > 2) selected_->ZoomFactor = roundInt(selected_->ZoomFactor / 2.0);
  ShowZoom(selected_);
  notify();
}

void TAutoTRackFrame::ZoomPress(int x, int y) {
  if (!bound()) return;
  // Until the release just the cross hair follows the mouse; the point itself does not move yet.
  zoomDragging_ = true;
  zoom_.markerVisible = false;
  zoom_.crossHair = true;
  zoom_.crossAt = cv::Point(x, y);
  notify();
}

void TAutoTRackFrame::ZoomMove(int x, int y) {
  if (!bound() || !zoomDragging_) return;
  zoom_.crossAt = cv::Point(x, y);
  notify();
}

void TAutoTRackFrame::ZoomRelease(int x, int y) {
  if (!bound() || !zoomDragging_) return;
  zoomDragging_ = false;
  if (!selected_) return;
  const double z = zoom_.zoom > 0 ? zoom_.zoom : 1;
  // Reverses ShowZoom and keeps fractions of a pixel: x 78 at zoom 4 with scroll 281 gives 19.5 +
  // 281 = 300.5. Unlike in DragEnd no search follows, so the point stays exactly where it was put.
  selected_->SearchX = x / z + zoom_.scrollX;
  selected_->SearchY = y / z + zoom_.scrollY;
  PlaceSelected();
}

// ---- Markers and selection -----------------------------------------------------

void TAutoTRackFrame::RefreshMarkers() {
  if (!bound()) return;
  auto& v = pts();
  if (v.empty()) zoom_.markerVisible = false;
  for (auto& up : v) {
    TTrackingPoint& p = *up;
    p.CurrentFrame = window_->currentFrame();
    p.FirstFrame = window_->firstFrame();
    const TTrackHistoryRec* r = p.CurrentRecord();
    // The marker follows the record of the current frame, so a dragged position that was not
    // confirmed disappears from view at the next refresh.
    p.ShownX = r ? r->X : kNoPosition;
    p.ShownY = r ? r->Y : kNoPosition;
    if (!running_) p.Confirmed = true;
    p.ShowMarker = window_->showPointsDown();
    p.UpdateMarker(true);
    // Without a position the values are just the no-value mark, and scaling them would move the
    // marker to a meaningless place.
    if (p.ShownX != kNoPosition) scaleMarker(p);
  }
  if (!v.empty() && !running_) ShowZoom(selected_);
  window_->pointsChanged();
  notify();
}

void TAutoTRackFrame::SelectAlone(TTrackingPoint* p) {
  if (!window_) return;
  // Null matches no point and so clears the selection.
  for (auto& q : pts()) q->Selected = q.get() == p;
  UpdateSelection();
}

void TAutoTRackFrame::UpdateSelection() {
  auto& v = pts();
  rows_.resize(v.size());
  TTrackingPoint* one = nullptr;
  int count = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    rows_[i].selected = v[i]->Selected;
    v[i]->ShowMarker = true;
    v[i]->UpdateMarker(true);
    if (v[i]->Selected) {
      one = v[i].get();
      ++count;
    }
  }
  // selected_ is set just when exactly one point is selected. With none or several it is null and
  // the zoom view is hidden, so confirming, undoing and exporting do nothing, while the list
  // commands go by each point's Selected flag.
  if (count == 1) {
    selected_ = one;
    ShowZoom(one);
  } else {
    selected_ = nullptr;
    zoom_.visible = false;
  }
  window_->pointsChanged();
  notify();
}

void TAutoTRackFrame::SelectRows(const std::vector<int>& rows) {
  if (!bound()) return;
  auto& v = pts();
  // A single row outside the list leaves the selection as it was. An empty list goes on to the
  // loop below and clears it.
  if (rows.size() == 1) {
    if (rows[0] >= 0 && rows[0] < static_cast<int>(v.size())) SelectAlone(v[static_cast<size_t>(rows[0])].get());
    return;
  }
  for (size_t i = 0; i < v.size(); ++i)
    v[i]->Selected = std::find(rows.begin(), rows.end(), static_cast<int>(i)) != rows.end();
  UpdateSelection();
}

void TAutoTRackFrame::ChooseSelector(int entry) {
  if (!bound()) return;
  auto& v = pts();
  // Entry 0 is the blank item, so points start at 1. Choosing it hides the zoom view but leaves
  // the selection alone.
  if (entry <= 0 || entry > static_cast<int>(v.size())) {
    zoom_.visible = false;
    notify();
    return;
  }
  SelectAlone(v[static_cast<size_t>(entry - 1)].get());
}

int TAutoTRackFrame::selectorIndex() const {
  const int i = indexOf(selected_);
  return i < 0 ? 0 : i + 1;
}

std::vector<std::string> TAutoTRackFrame::selectorItems() const {
  std::vector<std::string> items{" "};
  if (window_)
    for (const auto& p : window_->points()) items.push_back(p->Name);
  return items;
}

// ---- List commands ------------------------------------------------------------

void TAutoTRackFrame::SetTargetType(int type) {
  if (!bound() || type < 0 || type > 3) return;
  for (auto& p : pts())
    if (p->Selected) {
      p->TargetType = static_cast<uint8_t>(type);
      // Each history record carries its own target type, so the records are changed along with the
      // point.
      for (TTrackHistoryRec& r : p->History) r.TargetType = static_cast<uint8_t>(type);
    }
  notify();
}

void TAutoTRackFrame::SetTrackMode(int mode) {
  if (!bound() || mode < 0 || mode > 2) return;
  for (auto& p : pts())
    if (p->Selected) p->TrackMode = static_cast<uint8_t>(mode);
  notify();
}

void TAutoTRackFrame::ToggleTracking() {
  if (!bound()) return;
  std::vector<TTrackingPoint*> sel;
  for (auto& p : pts())
    if (p->Selected) sel.push_back(p.get());
  if (sel.empty()) return;
  // A mixed selection is switched on as a whole; points are switched off only if all the selected
  // ones were on.
  const bool allChecked = std::all_of(sel.begin(), sel.end(), [](auto* p) { return p->Active; });
  for (TTrackingPoint* p : sel) {
    if (allChecked) {
      p->Active = false;
      setStatus(*p, 2);
      if (running_)
        if (TTrackHistoryRec* r = p->Record(window_->currentFrame())) r->Clear();
    } else {
      p->Active = true;
      setStatus(*p, 1);
    }
  }
  // Schedules a shot even if the run was halted, so switching off a point that cannot be found
  // lets the others go on.
  if (running_) {
    resumeFrame_ = window_->currentFrame();
    ScheduleRun(500);
  }
  notify();
}

void TAutoTRackFrame::RenamePoint(int index, const std::string& name) {
  if (!bound() || index < 0 || index >= static_cast<int>(pts().size())) return;
  TTrackingPoint& p = *pts()[static_cast<size_t>(index)];
  p.Name = name;
  p.NameLabel.caption = name;
  window_->pointsChanged();
  notify();
}

void TAutoTRackFrame::DeleteSelectedPoints() {
  if (!bound()) return;
  auto& v = pts();
  if (std::none_of(v.begin(), v.end(), [](const auto& p) { return p->Selected; })) {
    ui_.Error("No Points to delete selected");
    return;
  }
  if (!ui_.Ask(kTitle, "Are you sure you want to delete ALL the selected Points?", shell::AskButtons::OkCancel))
    return;
  // Points and rows are carried over in step, so their indexes still match afterwards.
  std::vector<PointRow> kept;
  std::vector<std::unique_ptr<TTrackingPoint>> left;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i]->Selected) continue;
    left.push_back(std::move(v[i]));
    if (i < rows_.size()) kept.push_back(rows_[i]);
  }
  // Destroys the deleted points, so selected_ and reported_ are reset below before anything can
  // use them.
  v = std::move(left);
  rows_ = std::move(kept);
  rows_.resize(v.size());
  selected_ = nullptr;
  reported_ = -1;
  zoom_.visible = false;
  if (v.empty()) window_->setShowPoints(false, false);
  window_->pointsChanged();
  recomputeWaiting();
  notify();
}

// Clears the selected points within the sub-range and leaves the rest of their history. The
// records remain, without a position, so a later run sees these frames as gaps.
void TAutoTRackFrame::DeleteTrackedData() {
  if (!bound()) return;
  const int a = window_->subBeg(), b = window_->subEnd();
  for (auto& p : pts())
    if (p->Selected)
      for (int f = a; f <= b; ++f)
        if (TTrackHistoryRec* r = p->Record(f)) r->Clear();
  RefreshMarkers();
  resumeFrame_ = -1;
  steps_ = 0;
  notify();
}

void TAutoTRackFrame::Settings() {
  if (!bound()) return;
  if (!selected_) {
    ui_.Error("No Point Defined");
    return;
  }
  // Settings accepted for this point are also saved as the defaults, which AddPoint applies to new
  // points. Cancelling changes no defaults.
  if (editPoint && editPoint(*selected_)) {
    SaveTrackingDefaults(*selected_, CurrentTrackingDefaults());
    RefreshMarkers();
  }
}

// ---- Results ------------------------------------------------------------------------

TrackContext TAutoTRackFrame::Context() const {
  TrackContext c;
  if (!window_) return c;
  c.firstFrame = window_->firstFrame();
  c.tzero = window_->tzero();
  c.rate = window_->rate();
  c.width = window_->imageWidth();
  c.height = window_->imageHeight();
  c.calibScale = window_->calibScale();
  c.calibUnit = window_->calibUnit();
  c.fileName = window_->fileName();
  c.originX = originX_;
  c.originY = originY_;
  c.yDefault = yDirDefault;
  return c;
}

bool TAutoTRackFrame::Graph(int quantity) {
  if (!bound() || !selected_ || quantity < 0 || quantity > 4) return false;
  // One context serves both calls, so the times and the series rest on the same T-zero and rate.
  const TrackContext c = Context();
  RecomputeTimes(*selected_, c);
  const GraphSeries g = ComputeGraph(*selected_, c, std::clamp(axisKind, 0, 2), quantity);
  if (graph) graph(g);
  return true;
}

void TAutoTRackFrame::ExportCsv() {
  if (!bound() || !selected_) return;
  shell::FileDialog d;
  d.title = "Save As";
  d.filter = "Comma Seerated Variable File|*.csv";
  const auto path = ui_.SaveFile(d);
  // Cancelling the dialog is no error and ends the export without a message.
  if (!path) return;
  const TrackContext c = Context();
  RecomputeTimes(*selected_, c);
  std::string why;
  if (!WriteTrackCsv(*path, *selected_, c, &why)) ui_.Error(why);
}

void TAutoTRackFrame::ExportExcel() {
  if (!bound() || !selected_) return;
  shell::FileDialog d;
  d.title = "Save As";
  d.filter = "Excel Workbook (*.xlsx)|*.xlsx";
  const auto path = ui_.SaveFile(d);
  if (!path) return;
  const TrackContext c = Context();
  RecomputeTimes(*selected_, c);
  std::string why;
  if (!WriteTrackXlsx(*path, *selected_, c, &why)) {
    ui_.Error(why);
    return;
  }
  // Reached just after a successful write. If no openExportedFiles callback is set the workbook is
  // opened; otherwise the callback's answer decides.
  if (!openExportedFiles || openExportedFiles()) ui_.OpenUrl(*path);
}

}  // namespace zen::tracking
