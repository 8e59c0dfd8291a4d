// The video window: one opened medium in a top-level window owned by the
// main window, following the master clock or its own transport.
#pragma once

#include <memory>

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "zen/widgets/band_bar.h"
#include "zen/app/video_window_core.h"
#include "zen/shell/settings.h"
#include "zen/shell/ui_services.h"

class QAction;
class QSpinBox;
class QLineEdit;
class QStatusBar;
class QScrollBar;
class QSlider;

namespace zen::tracking::ui {
class PointMarkers;
class MarkerWidget;
}

namespace zen::app {

using widgets::BandBar;
class ImageView;
class FrameSlider;
class VideoWindow;

// What a video window needs of the main window.
class VideoWindowHost {
 public:
  virtual ~VideoWindowHost() = default;
  virtual shell::UiServices& Ui() = 0;
  virtual shell::Settings& AppSettings() = 0;
  virtual float MasterTime() const = 0;
  virtual int OpenMedia(const std::string& path) = 0;
  virtual void VideoActivated(VideoWindow* w) = 0;
  virtual void VideoClosing(VideoWindow* w) = 0;
  virtual VideoWindow* VideoById(quint64 id) = 0;
  // A window was dropped onto `target` as its overlay, or the overlay ended.
  virtual void OverlayChanged(VideoWindow* target, bool attached) {
    (void)target;
    (void)attached;
  }
};

// The full-screen view: borderless, black, a copy of the picture; Esc hides.
class FullScreenView : public QWidget {
 public:
  explicit FullScreenView(QWidget* parent = nullptr);
  void setPicture(const cv::Mat& bgr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  cv::Mat pic_;
};

class VideoWindow : public QWidget, public VideoWindowCore {
  Q_OBJECT
 public:
  static constexpr const char* kMimeType = "application/x-zentaro-video-window";

  VideoWindow(VideoWindowHost& host, QWidget* owner);
  ~VideoWindow() override;

  quint64 id() const { return id_; }
  ImageView* view() const { return view_; }
  FrameSlider* frameSlider() const { return slider_; }
  BandBar* transportBar() const { return transport_; }
  // The bands: commands, transport, zoom and speed.
  QList<BandBar*> bands() const { return {tools_, transport_, zoomBar_}; }
  // The zoom bar's steps: about 1 % of the zoom an arrow click, about 10 %
  // a page (at 100 %, where one unit of the bar is 0.13 % of the zoom).
  static constexpr int kZoomArrowStep = 8;
  static constexpr int kZoomPageStep = 74;
  QScrollBar* zoomBar() const { return zoomTB_; }
  QString panelText(int i) const;
  void setTransportEnabled(bool on);
  void setToolBandsVisible(bool on);
  bool toolBandsVisible() const;
  FullScreenView* fullScreen() { return full_; }
  QTimer& playTimer() { return playTimer_; }
  QAction* action(const QString& text) const;

  // Paints the working picture (the one copy per frame).
  void paintFrame();
  void updateStatus();

  // Commands.
  void printFrame();
  void copyToClipboard();
  std::string extractFrame();
  void zoomBy(double delta);
  void fitToScreen();
  void resizeAndUnzoom();
  void showFullScreen_();
  bool dropWindow(VideoWindow* source);
  void removeJoinUi();
  void removeOverlayUi();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  bool acceptsDropOf(quint64 sourceId);
  // Ends this window's joins and overlays, both ways, with their looks.
  void unlinkUi();
  void build();
  void onPress(QPointF p, Qt::MouseButtons b);
  void onMove(QPointF p, Qt::MouseButtons b);
  void onRelease(QPointF p, Qt::MouseButtons b);
  void drawMagnifier(int x, int y);
  void syncMouseView();
  unsigned buttonsOf(Qt::MouseButtons b) const;

  VideoWindowHost& host_;
  quint64 id_;
  ImageView* view_ = nullptr;
  // The tracking points' markers on the viewport.
  std::unique_ptr<tracking::ui::PointMarkers> markers_;
  void syncTrackingMarkers();
  // The window's own marker, over the picture.
  tracking::ui::MarkerWidget* ownMarker_ = nullptr;
  void syncOwnMarker();
  FrameSlider* slider_ = nullptr;
  BandBar* tools_ = nullptr;
  BandBar* transport_ = nullptr;
  BandBar* zoomBar_ = nullptr;
  QStatusBar* status_ = nullptr;
  QLabel* panels_[5] = {};
  QLineEdit* inEdit_ = nullptr;
  QLineEdit* outEdit_ = nullptr;
  QSpinBox* speed_ = nullptr;
  QLabel* zoomText_ = nullptr;
  QScrollBar* zoomTB_ = nullptr;
  bool settingZoomBar_ = false;
  QAction* speedAction_ = nullptr;
  QWidget* zoomRow_ = nullptr;
  QSlider* speedTrack_ = nullptr;
  QAction* fitAction_ = nullptr;
  QAction* allowDrag_ = nullptr;
  QAction* removeOverlay_ = nullptr;
  QAction* joinAction_ = nullptr;
  QAction* syncAction_ = nullptr;
  QTimer playTimer_;
  qint64 lastTickMs_ = 0;
  FullScreenView* full_ = nullptr;
  bool moving_ = false;
  bool shownOnce_ = false;
  QPointF dragStart_;
  bool dragArmed_ = false;
};

}  // namespace zen::app
