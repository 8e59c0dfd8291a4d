/*
 * Maps slider values to pixels and back, and runs the thumb drag. SetClient caches the track ends
 * that Step, ValueToX and XToValue work from, and the widest thumb decides how far they sit inside
 * the client area. Press stores the index of the thumb hit, Drag changes that thumb's value until
 * Release clears the index. Markers live in their own list and affect neither the margin nor hit
 * tests.
 */
#include "dialogs/SliderModel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qxfc_dialogs {

int SliderModel::AddThumb(int value, int min, int max, int width, int height) {
  thumbs_.push_back(Thumb{width, height, min, max, value, 0});
  SetClient(client_);  // the widest thumb sets the track margin
  return static_cast<int>(thumbs_.size()) - 1;
}

int SliderModel::AddMarker(int value, int icon, int width, int height) {
  markers_.push_back(Thumb{width, height, value, value, value, icon});
  return static_cast<int>(markers_.size()) - 1;
}

bool SliderModel::RemoveMarker(std::size_t index) {
  if (index >= markers_.size()) return false;
  // Later markers move down one place, so indexes the caller holds for them change.
  markers_.erase(markers_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void SliderModel::SetThumbValue(std::size_t index, int value) {
  thumbs_.at(index).value = value;
}

int SliderModel::MaxWidth() const {
  int w = 0;
  for (const Thumb& t : thumbs_) w = std::max(w, t.width);
  return w;
}

int SliderModel::MaxHeight() const {
  int h = 0;
  for (const Thumb& t : thumbs_) h = std::max(h, t.height);
  return h;
}

int SliderModel::TrackMargin() const { return MaxWidth() / 2; }

void SliderModel::SetClient(const DlgRect& client) {
  client_ = client;
  trackLeft_ = client.left + TrackMargin();
  trackRight_ = client.right - TrackMargin();
}

DlgRect SliderModel::TrackRect() const {
  // The bottom stops one pixel above the tallest thumb, as thumbs stand on the client's lower
  // edge.
  return {client_.left + TrackMargin(), client_.top, client_.right - TrackMargin(),
          client_.bottom - MaxHeight() - 1};
}

float SliderModel::Step() const {
  // Both scale ends count, hence the + 1: a scale of 0 to 99 on a track from 8 to 207 gives 200 /
  // 100 = 2 pixels per value.
  const double span = double(scaleMax_) - double(scaleMin_) + 1.0;
  return static_cast<float>((double(trackRight_) - double(trackLeft_) + 1.0) / span);
}

int SliderModel::ValueToX(int value) const {
  // Adding 0.5 before truncating rounds to the nearest pixel for values at or above the scale
  // minimum. With step 2 and track start 8, value 10 lies at 28.
  return trackLeft_ + static_cast<int>(std::trunc(double(Step()) * (double(value) - scaleMin_) + 0.5));
}

int SliderModel::XToValue(int x) const {
  const double step = Step();
  // Inverse of ValueToX: with the same numbers, x 28 gives 10.5, truncated to 10, and x 29 gives
  // 11. A zero step falls back to the scale minimum instead of dividing.
  double v = step != 0 ? (double(x) - trackLeft_) / step + scaleMin_ + 0.5 : scaleMin_;
  // Ordering the two ends keeps std::clamp valid for an inverted scale; positions beyond the track
  // give the nearest end.
  v = std::clamp(std::trunc(v), double(std::min(scaleMin_, scaleMax_)), double(std::max(scaleMin_, scaleMax_)));
  return static_cast<int>(v);
}

DlgRect SliderModel::ThumbRect(const Thumb& t) const {
  const int cx = ValueToX(t.value);
  return {cx - t.width / 2, client_.bottom - t.height, cx + t.width / 2, client_.bottom};
}

bool SliderModel::Press(int x, int y) {
  dragIndex_ = -1;
  for (std::size_t i = 0; i < thumbs_.size(); ++i) {
    // Where thumbs overlap, the one added first takes the press.
    if (ThumbRect(thumbs_[i]).Contains(x, y)) {
      dragIndex_ = static_cast<int>(i);
      break;
    }
  }
  return dragIndex_ >= 0;
}

std::optional<SliderModel::Moved> SliderModel::Drag(int x) {
  if (dragIndex_ < 0) return std::nullopt;
  Thumb& t = thumbs_[static_cast<std::size_t>(dragIndex_)];
  // A thumb's own range may be inverted by its owner; the upper end wins
  // then, as clamping against min first and max second gives.
  const int v = std::min(std::max(XToValue(x), t.min), t.max);
  t.value = v;
  // The thumb keeps the full int, but the report carries only 16 bits: -5 travels as 65531 and
  // Value() reads it back as -5. A report is made even if the value did not change.
  return Moved{dragIndex_, static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu)};
}

bool SliderModel::Release() {
  const bool was = dragIndex_ >= 0;
  dragIndex_ = -1;
  return was;
}

}  // namespace qxfc_dialogs
