/*
 * Keeps a marker and label for each tracking point, keyed by the point's address. sync() first
 * drops pairs whose point is no longer listed, then creates, places and raises the rest. The
 * points belong to the caller.
 */
#include "zen/tracking/ui/point_markers.h"

#include <algorithm>

namespace zen::tracking::ui {

PointMarkers::~PointMarkers() {
  for (auto& [p, w] : widgets_) {
    // The viewport may have deleted its children already; the QPointer is then null and the delete
    // does nothing.
    delete w.marker.data();
    delete w.label.data();
  }
}

void PointMarkers::sync(const std::vector<TTrackingPoint*>& points, double zoom, int offsetX, int offsetY) {
  if (!viewport_) return;
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    if (std::find(points.begin(), points.end(), it->first) == points.end()) {
      delete it->second.marker.data();
      delete it->second.label.data();
      it = widgets_.erase(it);
    } else {
      ++it;
    }
  }
  for (TTrackingPoint* p : points) {
    Pair& w = widgets_[p];
    if (!w.marker) {
      w.marker = new MarkerWidget(viewport_);
      w.label = new NameLabel(viewport_);
    }
    // View position is zoom times the distance from the offset: at zoom 2, ShownX 60 and offsetX
    // 10 give 100. A dragged marker is skipped so that the mouse keeps control of it.
    if (!p->Dragging && p->ShownX != kNoPosition)
      p->ScaleMarker(zoom, zoom * (p->ShownY - offsetY), zoom * (p->ShownX - offsetX));
    w.marker->bindPoint(p);
    w.label->setState(p->NameLabel);
    w.marker->raise();
    w.label->raise();
  }
}

MarkerWidget* PointMarkers::marker(const TTrackingPoint* p) const {
  const auto it = widgets_.find(p);
  return it == widgets_.end() ? nullptr : it->second.marker.data();
}

NameLabel* PointMarkers::label(const TTrackingPoint* p) const {
  const auto it = widgets_.find(p);
  return it == widgets_.end() ? nullptr : it->second.label.data();
}

}  // namespace zen::tracking::ui
