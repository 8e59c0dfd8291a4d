// One marker and one name label per tracking point, children of an image
// view's viewport, kept in step with the points' state and the view's zoom
// and scroll offsets.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "zen/tracking/tracking_point.h"
#include "zen/tracking/ui/marker_widget.h"

namespace zen::tracking::ui {

class PointMarkers {
 public:
  explicit PointMarkers(QWidget* viewport) : viewport_(viewport) {}
  ~PointMarkers();
  PointMarkers(const PointMarkers&) = delete;
  PointMarkers& operator=(const PointMarkers&) = delete;

  // Scales every point's marker to the view, shows it where its state says,
  // and drops the widgets of points that are gone.
  void sync(const std::vector<TTrackingPoint*>& points, double zoom, int offsetX, int offsetY);
  MarkerWidget* marker(const TTrackingPoint* p) const;
  NameLabel* label(const TTrackingPoint* p) const;
  size_t size() const { return widgets_.size(); }

 private:
  struct Pair {
    QPointer<MarkerWidget> marker;
    QPointer<NameLabel> label;
  };
  QPointer<QWidget> viewport_;
  std::map<const TTrackingPoint*, Pair> widgets_;
};

}  // namespace zen::tracking::ui
