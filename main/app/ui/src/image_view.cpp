/*
 * Shows a picture, or an overlay in its place, with zoom and scrolling, and reports mouse events
 * to listeners. The offsets offX_ and offY_, in picture pixels, are what painting uses; the scroll
 * bars mirror them. settingBars_ is set while code moves the bars, so that scrollContentsBy writes
 * the offsets only when the user scrolls.
 */
#include "zen/app/ui/image_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "zen/video/timing.h"

namespace zen::app {

namespace {
// Borrows the Mat's pixels without copying, so the image must be wrapped again whenever the Mat
// gets a new buffer. An empty Mat gives a null image, which paintTo tests for.
QImage Wrap(const cv::Mat& m) {
  if (m.empty()) return {};
  return QImage(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), QImage::Format_BGR888);
}
}  // namespace

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent) {
  viewport()->setMouseTracking(true);
  // Qt no longer erases the viewport before a paint, so paintTo must cover every pixel itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  horizontalScrollBar()->setSingleStep(8);
  verticalScrollBar()->setSingleStep(8);
}

void ImageView::setPicture(const cv::Mat& bgr) {
  if (bgr.type() == CV_8UC3) {
    // The view keeps its own copy, so the caller may reuse bgr. A buffer of the right size is
    // reused. Any type other than 8-bit BGR clears the view to the background.
    if (shown_.size() != bgr.size() || shown_.type() != CV_8UC3) shown_.create(bgr.size(), CV_8UC3);
    bgr.copyTo(shown_);
  } else {
    shown_.release();
  }
  image_ = Wrap(shown_);
  overlay_.release();
  overlayImage_ = QImage();
  updateScrollBars();
  viewport()->update();
}

void ImageView::pictureChanged() {
  // A drawing may have given the copy another size or buffer.
  if (shown_.type() != CV_8UC3) shown_.release();
  image_ = Wrap(shown_);
  updateScrollBars();
  viewport()->update();
}

void ImageView::setOverlayPicture(const cv::Mat& bgr) {
  // Must be 8-bit BGR, as Wrap assumes. An empty picture makes the overlay image null and brings
  // the normal picture back.
  overlay_ = bgr.clone();
  overlayImage_ = Wrap(overlay_);
  viewport()->update();
}

void ImageView::setZoom(double z) {
  // Written this way to reject NaN as well as zero and negative values.
  if (!(z > 0)) return;
  zoom_ = z;
  // The offsets follow the zoom: none where the picture now fits, and no
  // empty strip past the picture's far edge where it does not.
  offX_ = video::ZoomModel::correctOffset(viewport()->width(), 0, shown_.cols, zoom_, offX_);
  offY_ = video::ZoomModel::correctOffset(viewport()->height(), 0, shown_.rows, zoom_, offY_);
  updateScrollBars();
  viewport()->update();
  emit zoomChanged(zoom_);
}

void ImageView::setOffsets(int x, int y) {
  offX_ = x;
  offY_ = y;
  // Without the flag, moving the horizontal bar would call scrollContentsBy, which would overwrite
  // offY_ with the vertical bar's old value.
  settingBars_ = true;
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
  settingBars_ = false;
  viewport()->update();
}

void ImageView::setBackground(const QColor& c) {
  bg_ = c;
  viewport()->update();
}

void ImageView::updateScrollBars() {
  settingBars_ = true;
  const QSize vp = viewport()->size();
  // The bars count picture pixels: a viewport 400 wide at zoom 2 shows 200, so a picture 640 wide
  // scrolls from 0 to 440.
  const int visW = static_cast<int>(vp.width() / zoom_);
  const int visH = static_cast<int>(vp.height() / zoom_);
  horizontalScrollBar()->setRange(0, std::max(0, shown_.cols - visW));
  horizontalScrollBar()->setPageStep(std::max(1, visW));
  verticalScrollBar()->setRange(0, std::max(0, shown_.rows - visH));
  verticalScrollBar()->setPageStep(std::max(1, visH));
  horizontalScrollBar()->setValue(offX_);
  verticalScrollBar()->setValue(offY_);
  settingBars_ = false;
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  paintTo(p, viewport()->rect());
}

void ImageView::paintTo(QPainter& p, const QRect& area) const {
  const QImage& img = overlayImage_.isNull() ? image_ : overlayImage_;
  if (img.isNull()) {
    p.fillRect(area, bg_);
    return;
  }
  // Only the visible part is drawn, and only the strips the picture leaves
  // free get the background, so a paint touches each pixel once.
  const QRectF source(offX_, offY_, img.width() - offX_, img.height() - offY_);
  const QRectF target(0, 0, source.width() * zoom_, source.height() * zoom_);
  // For a 100 x 80 picture at zoom 2 with offsets 10 and 0, the target is 180 x 160. In an area of
  // 300 x 200 the right strip is 120 wide at full height, and the bottom strip is 180 wide and 40
  // high, so they don't overlap.
  const QRect covered = target.toAlignedRect().intersected(area);
  if (covered.right() < area.right())
    p.fillRect(QRect(covered.right() + 1, area.top(), area.right() - covered.right(), area.height()), bg_);
  if (covered.bottom() < area.bottom())
    p.fillRect(QRect(area.left(), covered.bottom() + 1, covered.right() + 1 - area.left(), area.bottom() - covered.bottom()), bg_);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(target, img, source);
}

void ImageView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  updateScrollBars();
}

void ImageView::scrollContentsBy(int, int) {
  if (settingBars_) return;
  offX_ = horizontalScrollBar()->value();
  offY_ = verticalScrollBar()->value();
  viewport()->update();
}

void ImageView::mousePressEvent(QMouseEvent* e) {
  if (handDrag_ && e->button() == Qt::LeftButton && e->modifiers() & Qt::ShiftModifier) {
    dragging_ = true;
    dragStart_ = e->position();
    dragOffX_ = offX_;
    dragOffY_ = offY_;
  }
  emit mousePressed(e->position(), e->buttons() | e->button());
}

void ImageView::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) {
    // Measured from the press, not the last move, so rounding doesn't add up. At zoom 2, dragging
    // 50 pixels right lowers the offset by 25.
    QPointF d = (e->position() - dragStart_) / zoom_;
    setOffsets(std::clamp(dragOffX_ - static_cast<int>(d.x()), 0, horizontalScrollBar()->maximum()),
               std::clamp(dragOffY_ - static_cast<int>(d.y()), 0, verticalScrollBar()->maximum()));
  }
  emit mouseMoved(e->position(), e->buttons());
}

void ImageView::mouseReleaseEvent(QMouseEvent* e) {
  dragging_ = false;
  emit mouseReleased(e->position(), e->buttons());
}

}  // namespace zen::app
