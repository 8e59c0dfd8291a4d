/*
 * Paints a tracking point's marker and name label as see-through child widgets, and carries mouse
 * input between the marker, its point and the view below. The point decides what a press or
 * release means, and its answer says whether the event is also re-sent to the parent. The marker
 * then copies its look back from the point, so the point's state stays the authority and the
 * widget only mirrors it.
 */
#include "zen/tracking/ui/marker_widget.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <opencv2/core.hpp>

namespace zen::tracking::ui {

namespace {

// The lowest byte is red: 0x0000FF gives QColor(255, 0, 0).
QColor qcolour(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Packs the modifiers as bits 1, 2 and 4, so Shift with Control gives 5.
int shiftState(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::AltModifier ? 2 : 0) | (m & Qt::ControlModifier ? 4 : 0);
}

}  // namespace

MarkerWidget::MarkerWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Without tracking, Qt reports moves only while a button is held, and the view would miss plain
  // hovering over a bound marker.
  setMouseTracking(true);
  resize(65, 65);
}

void MarkerWidget::setShape(TQELShapeType s) {
  if (s == TQELShapeType::stDefault || s == shape_) return;
  shape_ = s;
  update();
}

void MarkerWidget::setColour(uint32_t bgr) {
  if (bgr == colour_) return;
  colour_ = bgr;
  update();
}

void MarkerWidget::setPenWidth(int w) {
  penWidth_ = std::max(0, w);
  update();
}

void MarkerWidget::setLook(const MarkerLook& look) {
  setShape(look.shape);
  setColour(look.colour);
  // An empty rectangle is widened to one pixel, so render() has an image to draw into.
  setGeometry(look.rect.x, look.rect.y, std::max(1, look.rect.width), std::max(1, look.rect.height));
  setVisible(look.visible && look.paint);
}

void MarkerWidget::bindPoint(TTrackingPoint* p) {
  // The point is not owned. It must outlive the binding, or be unbound first with null, which
  // leaves the last look in place.
  point_ = p;
  setAttribute(Qt::WA_TransparentForMouseEvents, p == nullptr);
  if (p) follow();
}

QImage MarkerWidget::render() const {
  cv::Mat bgra(height(), width(), CV_8UC4, cv::Scalar::all(0));
  DrawQelShape(bgra, cv::Rect(0, 0, width(), height()), shape_,
               cv::Scalar((colour_ >> 16) & 0xFF, (colour_ >> 8) & 0xFF, colour_ & 0xFF, 255), penWidth_);
  // BGRA bytes are ARGB32 words on little-endian machines.
  return QImage(bgra.data, bgra.cols, bgra.rows, static_cast<qsizetype>(bgra.step), QImage::Format_ARGB32)
      .copy();
}

void MarkerWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, render());
}

void MarkerWidget::forward(QMouseEvent* e) {
  QWidget* parent = parentWidget();
  if (!parent) return;
  // The parent expects its own coordinates: (5, 5) in a marker placed at (42, 42) becomes (47,
  // 47).
  const QPointF at = mapToParent(e->position());
  QMouseEvent copy(e->type(), at, parent->mapToGlobal(at), e->button(), e->buttons(), e->modifiers());
  QCoreApplication::sendEvent(parent, &copy);
}

void MarkerWidget::follow() {
  if (!point_) return;
  setLook(point_->Marker);
}

void MarkerWidget::mousePressEvent(QMouseEvent* e) {
  if (!point_) return QWidget::mousePressEvent(e);
  const QPoint at = e->position().toPoint();
  const bool pass = point_->MarkerPress(static_cast<int>(e->button()), shiftState(e->modifiers()), at.x(), at.y());
  // Forwarding comes before follow(), which may move the widget and so change the mapping to the
  // parent.
  if (pass) forward(e);
  follow();
  emit pointChanged();
}

void MarkerWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!point_) return QWidget::mouseMoveEvent(e);
  const QPoint at = e->position().toPoint();
  // The view below keeps its cursor read-outs while the mouse is over a marker.
  if (point_->ForwardMoves && !point_->IgnoreMouse) forward(e);
  // Remembered before the call so that a move which ends the drag is still followed and signalled.
  // Plain hovering does neither.
  const bool wasDragging = point_->Dragging;
  point_->MarkerMove(at.x(), at.y());
  if (point_->Dragging || wasDragging) {
    follow();
    emit pointChanged();
  }
}

void MarkerWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!point_) return QWidget::mouseReleaseEvent(e);
  const QPoint at = e->position().toPoint();
  const bool pass = point_->MarkerRelease(at.x(), at.y());
  if (pass) forward(e);
  follow();
  emit pointChanged();
}

NameLabel::NameLabel(QWidget* parent) : QLabel(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(false);
}

void NameLabel::setState(const LabelState& s) {
  setText(QString::fromStdString(s.caption));
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, qcolour(s.colour));
  setPalette(pal);
  adjustSize();
  move(s.pos.x, s.pos.y);
  setVisible(s.visible && s.paint);
}

}  // namespace zen::tracking::ui
