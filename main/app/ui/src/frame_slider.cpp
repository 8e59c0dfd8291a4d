/*
 * Draws a frame range as a slider and turns mouse drags into changes of the shared frame model. A
 * press picks what to drag, and press and moves both go through dragTo, which converts the pixel
 * to a frame, updates the model and then emits the signal. Painting reads the model afresh, so the
 * widget keeps no frame numbers of its own.
 */
#include "zen/app/ui/frame_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace zen::app {

namespace {
constexpr int kMargin = 6;
}

FrameSlider::FrameSlider(shell::FrameRangeModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setMinimumWidth(120);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FrameSlider::setCurrentFrame(int n, bool notify) {
  int before = model_.current();
  model_.setCurrent(n, notify);
  // The model is read back instead of trusting n, so a request that leaves the current frame where
  // it was emits nothing.
  if (notify && model_.current() != before) emit changeFrame(model_.current());
  update();
}

double FrameSlider::xOf(int frame) const {
  const int span = model_.end() - model_.beg();
  const double w = width() - 2 * kMargin;
  if (span <= 0) return kMargin;
  // With width 212 the groove is 200 pixels; in a range 0 to 100, frame 25 lies at 6 + 200 * 25 /
  // 100 = 56.
  return kMargin + w * (frame - model_.beg()) / span;
}

int FrameSlider::frameAt(double x) const {
  const int span = model_.end() - model_.beg();
  const double w = width() - 2 * kMargin;
  if (span <= 0 || w <= 0) return model_.beg();
  // Inverse of xOf, rounded to the nearest frame. An x outside the groove gives a frame outside
  // the range, which dragTo clamps.
  return model_.beg() + static_cast<int>(std::lround((x - kMargin) / w * span));
}

void FrameSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int mid = height() / 2;
  p.fillRect(rect(), palette().window());
  p.fillRect(QRect(kMargin, mid - 2, width() - 2 * kMargin, 4), QColor(90, 90, 90));
  const double a = xOf(model_.subBeg()), b = xOf(model_.subEnd());
  // A range of one frame has a == b; the minimum width keeps it visible.
  p.fillRect(QRectF(a, mid - 3, std::max(1.0, b - a), 6), QColor(40, 120, 220));
  p.setPen(QPen(QColor(0, 90, 0), 2));
  p.drawLine(QPointF(a, 2), QPointF(a, mid - 3));
  p.drawLine(QPointF(b, 2), QPointF(b, mid - 3));
  if (!currentShown_) return;
  const double c = xOf(model_.current());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 60, 40));
  p.drawRect(QRectF(c - 3, mid - 8, 6, 16));
}

void FrameSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const double x = e->position().x();
  const bool upper = e->position().y() < height() / 2 - 3;
  if (!currentShown_) {
    // With the current frame hidden, a press takes the nearer mark, and a tie goes to the start
    // mark.
    drag_ = std::abs(x - xOf(model_.subBeg())) <= std::abs(x - xOf(model_.subEnd())) ? Drag::SubBeg : Drag::SubEnd;
    dragTo(x);
    return;
  }
  // The marks are grabbed above the groove, the current frame anywhere else.
  if (upper && std::abs(x - xOf(model_.subBeg())) <= 4)
    drag_ = Drag::SubBeg;
  else if (upper && std::abs(x - xOf(model_.subEnd())) <= 4)
    drag_ = Drag::SubEnd;
  else
    drag_ = Drag::Current;
  dragTo(x);
}

void FrameSlider::mouseMoveEvent(QMouseEvent* e) {
  if (drag_ != Drag::None) dragTo(e->position().x());
}

void FrameSlider::mouseReleaseEvent(QMouseEvent*) { drag_ = Drag::None; }

void FrameSlider::dragTo(double x) {
  const int f = model_.clamp(frameAt(x));
  switch (drag_) {
    case Drag::Current: setCurrentFrame(f, true); break;
    case Drag::SubBeg:
      // A mark never passes the other: with marks at 10 and 20, moving the start to 25 is ignored,
      // not cut to 20. An unchanged frame emits no signal.
      if (f <= model_.subEnd() && f != model_.subBeg()) {
        model_.setSubBeg(f, true);
        emit changeSubBeg(f);
      }
      break;
    case Drag::SubEnd:
      if (f >= model_.subBeg() && f != model_.subEnd()) {
        model_.setSubEnd(f, true);
        emit changeSubEnd(f);
      }
      break;
    case Drag::None: break;
  }
  update();
}

}  // namespace zen::app
