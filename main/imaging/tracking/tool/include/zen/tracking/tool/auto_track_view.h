// The widgets of "Auto Tracking" and "Adjust Parameter": thin views over
// TAutoTRackFrame and TAdjustParamForm, the Qt timer that paces a run, and
// the pieces the program registers as tool 15.
#pragma once

#include <functional>
#include <memory>

#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include "zen/tracking/adjust_param.h"
#include "zen/tracking/auto_track_frame.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QGroupBox;

namespace zen {
class GraphHost;
namespace app {
class VideoWindowCore;
}
}  // namespace zen

namespace zen::tracking::tool {

// Our drawings for the list's image indexes 22 (quadrant) to 28 (manual).
QIcon TrackingIcon(int index);

// A single-shot QTimer behind RunScheduler.
class QtRunScheduler : public RunScheduler {
 public:
  QtRunScheduler();
  void Schedule(int delayMs) override { timer_.start(delayMs); }
  void Cancel() override { timer_.stop(); }
  std::function<void()> fire;
  bool pending() const { return timer_.isActive(); }

 private:
  QTimer timer_;
};

// The enlarged view of the tracking bitmap about the selected point.
class TrackZoomView : public QWidget {
  Q_OBJECT
 public:
  TrackZoomView(TAutoTRackFrame& frame, QWidget* parent);
  QImage render() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TAutoTRackFrame& frame_;
};

class TAutoTRackFrameView : public QWidget {
  Q_OBJECT
 public:
  TAutoTRackFrameView(TAutoTRackFrame& frame, QWidget* parent = nullptr);
  ~TAutoTRackFrameView() override;
  // Follows the frame's state.
  void sync();
  QTabWidget* pages() const { return pages_; }
  QTreeWidget* pointList() const { return list_; }
  QComboBox* selector() const { return selector_; }
  TrackZoomView* zoomView() const { return zoom_; }
  QToolButton* autoTrackButton() const { return autoTrack_; }
  QToolButton* addButton(int which) const { return add_[which - 1]; }
  QFrame* messagePanel() const { return panel_; }
  QPushButton* resultButton(const char* name) const;

 private:
  void build();
  void buildResults(QWidget* page);
  void syncRows();
  TAutoTRackFrame& frame_;
  // The host drops a view later than its frame.
  std::weak_ptr<const int> frameAlive_;
  QTabWidget* pages_ = nullptr;
  QComboBox* selector_ = nullptr;
  TrackZoomView* zoom_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QToolButton* add_[4] = {};
  QToolButton* autoTrack_ = nullptr;
  QToolButton* placeOrigin_ = nullptr;
  QFrame* panel_ = nullptr;
  QLabel *msg_ = nullptr, *frameNo_ = nullptr, *thresh_ = nullptr, *percent_ = nullptr, *originSt_ = nullptr;
  QLabel* zoomText_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::vector<QPushButton*> results_;
  bool syncing_ = false;
};

// "Adjust Parameter": the editor's controls and its enlarged view.
class TAdjustParamFormView : public QDialog {
  Q_OBJECT
 public:
  TAdjustParamFormView(TAdjustParamForm& form, QWidget* parent = nullptr);
  // The view's picture with the overlay, as painted.
  QImage renderView() const;
  void sync();

 private:
  void build();
  void takeControls();
  TAdjustParamForm& form_;
  QWidget* view_ = nullptr;
  QLineEdit* name_ = nullptr;
  QSpinBox *tx_ = nullptr, *ty_ = nullptr, *freq_ = nullptr, *area_ = nullptr, *thr_ = nullptr;
  QSpinBox *thrPercent_ = nullptr, *thrMin_ = nullptr, *thrMax_ = nullptr, *qcentre_ = nullptr, *move_ = nullptr;
  QCheckBox *square_ = nullptr, *predict_ = nullptr, *dynamic_ = nullptr;
  QRadioButton *update_ = nullptr, *useFirst_ = nullptr;
  QRadioButton *thrDyn_ = nullptr, *thrStatic_ = nullptr, *cogNormal_ = nullptr, *cogWeighted_ = nullptr;
  QComboBox* zoom_ = nullptr;
  QGroupBox *spot_ = nullptr, *quad_ = nullptr, *corr_ = nullptr;
  bool syncing_ = false;
};

// Runs the editor on a point; true when OK was pressed (the point then has
// the new parameters).
bool EditPointParameters(TTrackingPoint& p, const cv::Mat& bitmap, QWidget* parent);

// Tool 15 for the tool host: the frame over a video window (it owns its
// window adapter and timer), and its view, whose graphs go to `graphs`.
std::unique_ptr<TAutoTRackFrame> CreateAutoTrackFrame(app::VideoWindowCore* window, shell::UiServices& ui);
QWidget* CreateAutoTrackView(ToolFrame& frame, GraphHost* graphs, QWidget* parent);

}  // namespace zen::tracking::tool
