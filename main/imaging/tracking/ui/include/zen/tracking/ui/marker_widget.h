// The widgets that show a tracking point on a video window: the marker, a
// transparent child of the image view's viewport painted through
// DrawQelShape, and the name label beside it. Both follow the GUI-free state
// of a TTrackingPoint (MarkerLook, LabelState); the marker also works alone,
// for markers that belong to the window rather than to a point.
#pragma once

#include <QLabel>
#include <QWidget>

#include "zen/imaging/marker_shape.h"
#include "zen/tracking/tracking_point.h"

namespace zen::tracking::ui {

class MarkerWidget : public QWidget {
  Q_OBJECT
 public:
  // Without a bound point the marker lets every mouse event through.
  explicit MarkerWidget(QWidget* parent = nullptr);

  // stDefault keeps the current shape.
  void setShape(TQELShapeType s);
  TQELShapeType shape() const { return shape_; }
  void setColour(uint32_t bgr);  // 0x00BBGGRR
  uint32_t colour() const { return colour_; }
  void setPenWidth(int w);
  // Shape, colour, geometry and visibility at once.
  void setLook(const MarkerLook& look);

  // Mouse input goes through the point's press/move/release handling; the
  // widget then follows the point's marker state. Null unbinds.
  void bindPoint(TTrackingPoint* p);
  TTrackingPoint* point() const { return point_; }

  // Exactly what a paint shows, on a transparent background.
  QImage render() const;

 signals:
  // The bound point's state changed through the mouse (a drag, a click).
  void pointChanged();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void forward(QMouseEvent* e);
  void follow();
  TQELShapeType shape_ = TQELShapeType::stRectangle;
  uint32_t colour_ = kClBlue;
  int penWidth_ = 1;
  TTrackingPoint* point_ = nullptr;
};

// The point's name beside its marker: transparent, in the marker's colour.
class NameLabel : public QLabel {
  Q_OBJECT
 public:
  explicit NameLabel(QWidget* parent = nullptr);
  void setState(const LabelState& s);
};

}  // namespace zen::tracking::ui
