/*
 * Carries a tracked point between its per-frame history, its marker on screen and the mouse. A
 * position exists in three copies, Search, Shown and Confirmed: AcceptPosition moves Search into
 * the other two, StoreSearch writes it to the current record, and UpdateMarker reads a record back
 * for display. InitHistory has to run before records can be found, because Record turns frame
 * numbers into indexes from FirstFrame. Press, move and release form a small state machine over
 * MousePending and Dragging that tells a click from a drag.
 */
#include "zen/tracking/tracking_point.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "zen/base/numerics.h"
#include "rounding.h"

namespace zen::tracking {

namespace {


}  // namespace

uint32_t MarkerPaletteColour(int id) {
  static constexpr std::array<uint32_t, 16> kPalette = {
      0x0000FF, 0xFF0000, 0x008000, 0x00FF00, 0xFFFF00, 0x808080, 0xFF00FF, 0xC0C0C0,
      0x000080, 0x008080, 0x800000, 0x800080, 0xC0C0C0, 0x808000, 0x00FFFF, 0xFFFFFF};
  // C++ keeps the sign in %, so 16 is added before the second %: -1 gives 15, and 16 gives 0.
  return kPalette[static_cast<size_t>(((id % 16) + 16) % 16)];
}

const std::string& TrackingStatusText(int index, bool checked) {
  static const std::array<std::string, 11> kTexts = {
      "",        "Ready",    "Disabled..", "AutoTracking..", "Searching Target..", "Need to Place",
      "Need to Confirm", "Tracked", "Vanished", "Threshhold", "Centre"};
  if (index == 1 && !checked) index = 2;
  if (index < 0 || index >= static_cast<int>(kTexts.size())) index = 0;
  return kTexts[static_cast<size_t>(index)];
}

TTrackingPoint::TTrackingPoint(PointEvent onInit) : onInit_(std::move(onInit)) {
  NameLabel.colour = kClRed;
  if (onInit_) onInit_(*this);
}

void TTrackingPoint::InitHistory(int firstFrame, int lastFrame, int tzeroFrame, int rate) {
  FirstFrame = firstFrame;
  // Clearing first makes resize build fresh records, so no old positions survive; a reversed range
  // leaves the history empty.
  History.clear();
  if (lastFrame < firstFrame) return;
  History.resize(static_cast<size_t>(lastFrame - firstFrame) + 1);
  for (size_t i = 0; i < History.size(); ++i) {
    TTrackHistoryRec& r = History[i];
    r.FrameNo = firstFrame + static_cast<int>(i);
    // Seconds from tzeroFrame, negative before it: frame 11 with tzero 1 at rate 500 gives 10 /
    // 500 = 0.02. A rate of 0 gives 0 and avoids the division.
    r.Time = rate > 0 ? static_cast<double>(r.FrameNo - tzeroFrame) / rate : 0.0;
    r.TargetType = TargetType;
  }
}

TTrackHistoryRec* TTrackingPoint::Record(int frame) {
  // Widened before subtracting so that extreme frame numbers cannot overflow int. The returned
  // pointer dies with the next InitHistory.
  const long long i = static_cast<long long>(frame) - FirstFrame;
  if (i < 0 || i >= static_cast<long long>(History.size())) return nullptr;
  return &History[static_cast<size_t>(i)];
}

const TTrackHistoryRec* TTrackingPoint::Record(int frame) const {
  return const_cast<TTrackingPoint*>(this)->Record(frame);
}

void TTrackingPoint::AcceptPosition() {
  Marker.paint = true;
  ShownX = SearchX;
  ShownY = SearchY;
  ConfirmedX = ShownX;
  ConfirmedY = ShownY;
  Lost = false;
  Confirmed = true;
  MarkerState = 0;
  Found = true;
}

void TTrackingPoint::UndoToHistory() {
  if (const TTrackHistoryRec* r = CurrentRecord()) {
    ShownX = ConfirmedX = r->X;
    ShownY = ConfirmedY = r->Y;
  }
  Marker.paint = true;
  Lost = false;
  Confirmed = true;
  MarkerState = 0;
  Found = true;
}

void TTrackingPoint::StoreSearch() {
  if (TTrackHistoryRec* r = CurrentRecord()) {
    r->X = SearchX;
    r->Y = SearchY;
  }
}

// Returns true when nothing was left to decide on entry. A shown position without a confirmed one
// is accepted here but still yields false; the next call then returns true.
bool TTrackingPoint::CheckPlaced() {
  if ((ConfirmedX != kNoPosition && ShownX == kNoPosition) || Confirmed) return true;
  if (ShownX != kNoPosition && ConfirmedX == kNoPosition) AcceptPosition();
  if (ShownX != kNoPosition) Placed = true;
  return false;
}

void TTrackingPoint::UpdateMarker(bool take) {
  const TTrackHistoryRec* r = CurrentRecord();
  const double x = r ? r->X : kNoPosition, y = r ? r->Y : kNoPosition;
  ShownX = x;
  ShownY = y;
  if (take) {
    SearchX = x;
    SearchY = y;
  }
  if (TrackMode == 2 && !Confirmed) MarkerState = 2;
  const bool show = r && r->Status != 0 && ShowMarker && ShownX != kNoPosition;
  Marker.visible = show;
  NameLabel.visible = show;
  const uint32_t colour = Selected ? SelectedColour : UnselectedColour;
  NameLabel.paint = true;
  NameLabel.colour = colour;
  NameLabel.caption = Name;
  Marker.colour = colour;
  switch (MarkerState) {
    case 0: Marker.shape = TQELShapeType::stMPconfirm; break;
    case 1: Marker.shape = TQELShapeType::stMPUnconfirm; break;
    case 2: Marker.shape = TQELShapeType::stMPLost; break;
    case 3: Marker.shape = TQELShapeType::stMPVanish; break;
    default: break;
  }
}

void TTrackingPoint::ScaleMarker(double zoom, double top, double left) {
  // At least 1, since both serve as divisors below. An 8 x 12 template at zoom 1 grows to 16 x 24,
  // and 18 x 9 to 32 x 16, keeping the proportions.
  int w = std::max(1, roundInt(zoom * TemplateWidth));
  int h = std::max(1, roundInt(zoom * TemplateHeight));
  if (w < 16) {
    h = roundInt(16.0 * h / w);
    w = 16;
  } else if (h < 16) {
    w = roundInt(16.0 * w / h);
    h = 16;
  }
  Marker.rect = cv::Rect(roundInt(left - w / 2.0), roundInt(top - h / 2.0), w, h);
  PlaceLabel();
}

void TTrackingPoint::PlaceLabel() { NameLabel.pos = cv::Point(Marker.rect.x + Marker.rect.width, Marker.rect.y - 10); }

int TTrackingPoint::FindNextValid(int from, int to) const {
  const int n = static_cast<int>(History.size());
  const int step = from <= to ? 1 : -1;
  // Both ends are history indexes, not frame numbers, and both are included: the end test follows
  // the check so that `to` is examined too. Indexes outside the history are skipped.
  for (int i = from;; i += step) {
    if (i >= 0 && i < n && History[static_cast<size_t>(i)].X != kNoPosition) return i;
    if (i == to) break;
  }
  return -1;
}

bool TTrackingPoint::HasGap(int fromFrame, int toFrame) const {
  if (fromFrame > toFrame) std::swap(fromFrame, toFrame);
  for (int f = fromFrame; f <= toFrame; ++f) {
    const TTrackHistoryRec* r = Record(f);
    if (!r || r->X == kNoPosition) return true;
  }
  return false;
}

int TTrackingPoint::NearestValid() {
  const int cur = CurrentFrame - FirstFrame;
  int best = -1, bestDist = -1;
  for (int i = 0; i < static_cast<int>(History.size()); ++i) {
    if (History[static_cast<size_t>(i)].X == kNoPosition) {
      if (best >= 0 && i - cur > bestDist) break;  // nothing later can be nearer
      continue;
    }
    const int d = std::abs(i - cur);
    // The distance shrinks up to cur and grows after it, so the first larger one ends the search.
    // On a tie the earlier record stays: with valid indexes 3 and 7 and cur 5, 3 wins.
    if (best < 0 || d < bestDist) {
      best = i;
      bestDist = d;
    } else if (d > bestDist) {
      break;
    }
  }
  if (best < 0) {
    SearchX = SearchY = kNoPosition;
    return -1;
  }
  SearchX = History[static_cast<size_t>(best)].X;
  SearchY = History[static_cast<size_t>(best)].Y;
  return bestDist;
}

bool TTrackingPoint::MarkerPress(int button, int shift, int x, int y) {
  if (IgnoreMouse) return false;
  MousePending = true;
  DownX = x;
  DownY = y;
  DownShift = static_cast<uint8_t>(shift);
  if (OnMarkerMouseDown) OnMarkerMouseDown(*this, button, shift, x, y);
  return ForwardClicks;
}

bool TTrackingPoint::MarkerMove(int x, int y) {
  if (IgnoreMouse) return false;
  // The larger axis decides: (2, 2) is still a click, (3, 0) starts a drag. The same call then
  // enters the block below and moves the marker.
  if (MousePending && std::max(std::abs(x - DownX), std::abs(y - DownY)) >= 3) {
    MousePending = false;
    Dragging = true;
    Selected = true;
    DragOffsetX = DownX;
    DragOffsetY = DownY;
    Marker.shape = TQELShapeType::stMPUnconfirm;
    if (OnDragStart) OnDragStart(*this);
  }
  if (Dragging) {
    Marker.visible = NameLabel.visible = true;
    Marker.rect.x += x - DragOffsetX;
    Marker.rect.y += y - DragOffsetY;
    PlaceLabel();
    if (OnDragMove) OnDragMove(*this);
  }
  return ForwardMoves;
}

bool TTrackingPoint::MarkerRelease(int x, int y) {
  if (IgnoreMouse) return false;
  if (Dragging) {
    // Cleared before the handler runs, so OnDragEnd sees a finished drag. MousePending went false
    // when the drag began, which keeps a drag from ending in a click.
    Dragging = false;
    if (OnDragEnd) OnDragEnd(*this);
  } else if (MousePending) {
    MousePending = false;
    if (std::max(std::abs(x - DownX), std::abs(y - DownY)) < 3 || x < 0 || y < 0) Click();
  }
  return ForwardClicks;
}

void TTrackingPoint::Click() {
  MousePending = false;
  if (!Dragging && OnMarkerClick) OnMarkerClick(*this);
}

int TrackingStatus(const TTrackingPoint& p) {
  // Later tests win: a found point below its threshold is 3, the same point unplaced is 7, and in
  // TrackMode 2 it is 9 either way.
  int c = p.Found ? 0 : 2;
  if (p.LastCorrelation < p.CorrThreshold) c = p.Found ? 3 : 1;
  if (!p.Placed) c = 7;
  if (p.TrackMode == 1) c = 8;
  if (p.TrackMode == 2) c = 9;
  return c;
}

}  // namespace zen::tracking
