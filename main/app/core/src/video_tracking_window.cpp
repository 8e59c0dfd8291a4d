#include "zen/app/video_tracking_window.h"


namespace zen::app {

void VideoTrackingWindow::setCurrent(int frame) {
  w_.state.currentFrame = frame;
  w_.slider.setCurrent(frame, false);
}

void VideoTrackingWindow::showFrame(int frame) {
  w_.slider.setCurrent(frame, false);
  w_.showFrame(frame, true);
  // The slider and the status panels follow the run.
  if (w_.statusChanged) w_.statusChanged();
}

int VideoTrackingWindow::imageWidth() const { return w_.picture.empty() ? w_.state.width : w_.picture.cols; }
int VideoTrackingWindow::imageHeight() const { return w_.picture.empty() ? w_.state.height : w_.picture.rows; }

std::string VideoTrackingWindow::fileName() const {
  // Names from Windows media may carry backslashes.
  std::string f = w_.state.fileName;
  const auto cut = f.find_last_of("/\\");
  return cut == std::string::npos ? f : f.substr(cut + 1);
}

void VideoTrackingWindow::setShowPoints(bool visible, bool down) {
  (void)visible;  // the button is hidden; its state is what counts
  w_.showPoints = down;
}

void VideoTrackingWindow::pointsChanged() {
  if (w_.trackingPointsChanged) w_.trackingPointsChanged();
}

}  // namespace zen::app
