// Shows a picture with a zoom factor and scroll offsets in image pixels.
// The picture is copied once when it changes, never on a paint.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>

#include <opencv2/core.hpp>

namespace zen::app {

class ImageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);

  // Copies the picture (CV_8UC3, BGR) and repaints.
  void setPicture(const cv::Mat& bgr);
  const cv::Mat& picture() const { return shown_; }
  // The view's own copy, for drawings that last until the next setPicture;
  // call pictureChanged() after drawing.
  cv::Mat* mutablePicture() { return &shown_; }
  void pictureChanged();
  // The picture as shown, sharing the view's copy.
  const QImage& image() const { return image_; }
  // A picture shown until the next setPicture or clearOverlay (the lens).
  void setOverlayPicture(const cv::Mat& bgr);
  bool hasOverlay() const { return !overlay_.empty(); }
  const cv::Mat& overlayPicture() const { return overlay_; }

  double zoom() const { return zoom_; }
  void setZoom(double z);
  int offsetX() const { return offX_; }
  int offsetY() const { return offY_; }
  void setOffsets(int x, int y);
  bool handDrag() const { return handDrag_; }
  void setHandDrag(bool on) { handDrag_ = on; }
  QColor background() const { return bg_; }
  void setBackground(const QColor& c);
  // What a paint draws, on any painter over an area of the viewport's size.
  void paintTo(QPainter& p, const QRect& area) const;

 signals:
  void mousePressed(QPointF control, Qt::MouseButtons buttons);
  void mouseMoved(QPointF control, Qt::MouseButtons buttons);
  void mouseReleased(QPointF control, Qt::MouseButtons buttons);
  void zoomChanged(double zoom);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void updateScrollBars();
  cv::Mat shown_;
  QImage image_;
  cv::Mat overlay_;
  QImage overlayImage_;
  double zoom_ = 1.0;
  int offX_ = 0, offY_ = 0;
  bool handDrag_ = true;
  bool dragging_ = false;
  QPointF dragStart_;
  int dragOffX_ = 0, dragOffY_ = 0;
  QColor bg_ = Qt::black;
  bool settingBars_ = false;
};

}  // namespace zen::app
