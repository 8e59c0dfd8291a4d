// The rules of the dialogs' multi-thumb slider, without a window: scale and
// track geometry, thumb rectangles, hit tests and the drag that reports
// each new value. The widget forwards mouse events here and paints what the
// model says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dialogs/Geometry.h"

namespace qxfc_dialogs {

class SliderModel {
 public:
  struct Thumb {
    int width = 16, height = 16;
    int min = 0, max = 0;
    int value = 0;
    int icon = 0;  // a marker's icon resource; thumbs take theirs from the widget
  };
  // What a drag step reports: the thumb's index and its value's low word,
  // as the owner receives them (read back as signed).
  struct Moved {
    int index = 0;
    uint16_t lowWord = 0;
    int16_t Value() const { return static_cast<int16_t>(lowWord); }
  };

  void SetScale(int min, int max) { scaleMin_ = min, scaleMax_ = max; }
  int ScaleMin() const { return scaleMin_; }
  int ScaleMax() const { return scaleMax_; }

  int AddThumb(int value, int min, int max, int width = 16, int height = 16);
  int AddThumb(int value) { return AddThumb(value, scaleMin_, scaleMax_); }
  // A fixed icon at `value`, drawn with icon resource `icon`.
  int AddMarker(int value, int icon, int width = 16, int height = 16);
  // An index outside the markers does nothing.
  bool RemoveMarker(std::size_t index);
  // Stores the value unclamped; an index outside the thumbs throws
  // std::out_of_range.
  void SetThumbValue(std::size_t index, int value);
  std::vector<int>& Ticks() { return ticks_; }
  const std::vector<int>& Ticks() const { return ticks_; }
  const std::vector<Thumb>& Thumbs() const { return thumbs_; }
  const std::vector<Thumb>& Markers() const { return markers_; }

  // The client rectangle; the track ends lie half the widest thumb inside.
  void SetClient(const DlgRect& client);
  int TrackMargin() const;
  DlgRect TrackRect() const;
  float Step() const;
  int ValueToX(int value) const;
  int XToValue(int x) const;
  DlgRect ThumbRect(const Thumb& t) const;

  // Mouse: press picks the first thumb under the point; a move while
  // dragging clamps to that thumb's range and reports; release ends the
  // drag and answers whether one was going on.
  bool Press(int x, int y);
  std::optional<Moved> Drag(int x);
  bool Release();
  int DragIndex() const { return dragIndex_; }

 private:
  int MaxWidth() const;
  int MaxHeight() const;

  int dragIndex_ = -1;
  std::vector<Thumb> thumbs_, markers_;
  std::vector<int> ticks_;
  int scaleMin_ = 0, scaleMax_ = 0;
  DlgRect client_;
  int trackLeft_ = 0, trackRight_ = 0;
};

}  // namespace qxfc_dialogs
