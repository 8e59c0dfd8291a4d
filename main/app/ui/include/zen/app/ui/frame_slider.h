// A frame slider over a FrameRangeModel: the whole range, the marked
// sub-range and the current frame, all three draggable.
#pragma once

#include <QWidget>

#include "zen/shell/frame_range.h"

namespace zen::app {

class FrameSlider : public QWidget {
  Q_OBJECT
 public:
  FrameSlider(shell::FrameRangeModel& model, QWidget* parent = nullptr);
  shell::FrameRangeModel& model() { return model_; }
  // Clamps to the range; notifying runs the model's change event.
  void setCurrentFrame(int n, bool notify);
  QSize sizeHint() const override { return {240, 22}; }
  // Without the current mark only the sub-range ends are shown and dragged;
  // a press picks the nearer end.
  void setCurrentShown(bool on) {
    currentShown_ = on;
    update();
  }
  int frameAt(double x) const;
  double xOf(int frame) const;

 signals:
  void changeFrame(int frame);
  void changeSubBeg(int frame);
  void changeSubEnd(int frame);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  enum class Drag { None, Current, SubBeg, SubEnd };
  void dragTo(double x);
  shell::FrameRangeModel& model_;
  Drag drag_ = Drag::None;
  bool currentShown_ = true;
};

}  // namespace zen::app
