// "Auto Tracking": places tracking points on a video window, runs them
// frame by frame over the slider's sub-range, halts where a point needs the
// user, and turns the selected point's track into graphs and exports. No
// widgets here: the view shows the state below and calls the commands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/imaging/tool_frame.h"
#include "zen/shell/ui_services.h"
#include "zen/tracking/track_results.h"
#include "zen/tracking/tracking_window.h"

namespace zen::tracking {

// One row of the point list, parallel to the window's points.
struct PointRow {
  int statusText = 1;  // index into TrackingStatusText
  bool selected = false;
};

// The message panel above the list while a run goes.
struct TrackingMessage {
  bool visible = false;
  uint32_t colour = 0x008000;  // 0x00BBGGRR: clGreen
  std::string text = "Tracking";
  std::string frameText, threshText, percentText;
  int percent = 0;
};

// The zoom view: the tracking bitmap enlarged about the selected point.
struct ZoomViewState {
  bool visible = false;
  int zoom = 8;
  int scrollX = 0, scrollY = 0;  // image pixels at the view's top left
  int width = 154, height = 141;
  TQELShapeType markerShape = TQELShapeType::stMPconfirm;
  cv::Rect markerRect;  // view pixels
  bool markerVisible = false;
  bool crossHair = false;
  cv::Point crossAt;  // view pixels
  bool greenFrame = false;
  std::string zoomText() const;
};

class TAutoTRackFrame : public ToolFrame {
 public:
  // `window` may be null (the tool then does nothing until one is given).
  TAutoTRackFrame(TrackingWindow* window, shell::UiServices& ui, RunScheduler& scheduler);
  ~TAutoTRackFrame() override;

  // ToolFrame.
  void ToolMouse(int mode, float x, float y) override;
  void LoadFromWindow() override;
  void CloseTool() override;
  void SetToolMode(int mode) { Command(mode); }
  TrackingWindow* window() const { return window_; }
  bool toolActive() const { return toolActive_; }

  // ---- Tracking page ----
  // The add-point group: 0 none, 1 quadrant, 2 light spot, 3 dark spot,
  // 4 correlation. Pressing one releases the others.
  void SetAddButton(int which);
  int addButton() const { return addButton_; }
  // A point at an image position of the current frame, of the kind of the
  // add button that is down (correlation when none is).
  TTrackingPoint* AddPoint(double x, double y);
  TTrackingPoint* AddPoint(double x, double y, int targetType);

  // "Auto Track" pressed (true) or released (false).
  void AutoTrackClick(bool down);
  bool autoTrackDown() const { return autoTrackDown_; }
  std::string autoTrackCaption() const { return running_ ? "Stop Tracking" : "Auto Track"; }
  bool StartTracking();
  void StopTracking();
  // The timer fired.
  void OnTimer();
  bool running() const { return running_; }
  bool halted() const { return halted_; }
  bool waiting() const { return waiting_; }
  int stopReason() const { return stopReason_; }
  int resumeFrame() const { return resumeFrame_; }
  int reportedPoint() const { return reported_; }

  void ConfirmSelected();
  void Undo();
  void DeleteSelectedPoints();
  void DeleteTrackedData();
  void Settings();
  // The list's pop-up menu and method buttons, on the selected rows.
  void SetTargetType(int type);
  void SetTrackMode(int mode);
  void ToggleTracking();
  // The caption of row i edited.
  void RenamePoint(int index, const std::string& name);

  // Selection: rows by index (the list), or one point by selector entry
  // (0 = none).
  void SelectRows(const std::vector<int>& rows);
  void ChooseSelector(int entry);
  // A click on a point's marker (Ctrl at the press toggles).
  void MarkerClicked(TTrackingPoint& p);
  TTrackingPoint* selected() const { return selected_; }
  int selectorIndex() const;
  std::vector<std::string> selectorItems() const;
  const std::vector<PointRow>& rows() const { return rows_; }
  std::string rowStatus(int index) const;

  // The zoom view.
  const ZoomViewState& zoomView() const { return zoom_; }
  void ZoomIn();
  void ZoomOut();
  void ZoomPress(int x, int y);
  void ZoomMove(int x, int y);
  void ZoomRelease(int x, int y);
  const cv::Mat& trackingBitmap() const { return bitmap_; }
  const TrackingMessage& message() const { return message_; }

  // Correcting a dragged marker.
  void DragStart(TTrackingPoint& p);
  void DragMove(TTrackingPoint& p);
  void DragEnd(TTrackingPoint& p);

  // ---- Results page ----
  bool resultsEnabled() const { return resultsEnabled_; }
  // 0 "X", 1 "Y", 2 "X/Y".
  int axisKind = 0;
  bool yDirDefault = true;
  void SetPlaceOrigin(bool down);
  bool placeOriginDown() const { return placeOrigin_; }
  float originX() const { return originX_; }
  float originY() const { return originY_; }
  std::string originText() const { return originText_; }
  // 0 Position, 1 Displacement, 2 Velocity, 3 Acceleration, 4 RPM. The
  // series go to `graph`; false when there is no selected point.
  bool Graph(int quantity);
  void ExportCsv();
  void ExportExcel();
  TrackContext Context() const;

  // ---- Hooks for the view ----
  // Expires when the frame goes: a view that outlives it must not touch it.
  std::weak_ptr<const int> lifetime() const { return lifetime_; }
  std::function<void()> changed;
  // A graph window for these series.
  std::function<void(const GraphSeries&)> graph;
  // "Settings": the editor on a point; true when it was accepted.
  std::function<bool(TTrackingPoint&)> editPoint;
  // Whether a written workbook is opened for the user.
  std::function<bool()> openExportedFiles;

  // Exposed for tests: the per-frame steps.
  int FirstUntracked(int from, int to) const;
  void SearchPoints();
  int CheckPoints();
  void RefreshMarkers();

 private:
  void notify();
  bool bound() const { return window_ != nullptr && toolActive_; }
  std::vector<std::unique_ptr<TTrackingPoint>>& pts() { return window_->points(); }
  int indexOf(const TTrackingPoint* p) const;
  void wirePoint(TTrackingPoint& p);
  void RunTracking();
  void Step();
  void FinishRun();
  void ScheduleRun(int ms);
  void DefineMissingPoints();
  void ShowTrackingMessage(int state);
  void ShowZoom(TTrackingPoint* p);
  void PlaceSelected();
  void UpdateSelection();
  void SelectAlone(TTrackingPoint* p);
  void setStatus(TTrackingPoint& p, int text);
  void scaleMarker(TTrackingPoint& p);
  void releaseHold();
  void recomputeWaiting();

  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
  TrackingWindow* window_;
  shell::UiServices& ui_;
  RunScheduler& scheduler_;
  cv::Mat bitmap_;
  std::vector<PointRow> rows_;
  TTrackingPoint* selected_ = nullptr;
  ZoomViewState zoom_;
  TrackingMessage message_;
  bool toolActive_ = false;
  bool running_ = false, halted_ = false, waiting_ = false;
  bool continuing_ = false, inRun_ = false, holding_ = false;
  bool autoTrackDown_ = false;
  int stopReason_ = 0;
  int resumeFrame_ = -1;
  int steps_ = 0;
  int reported_ = -1;
  int addButton_ = 0;
  bool placeOrigin_ = false;
  int pressShift_ = 0;
  bool zoomDragging_ = false;
  float originX_ = 0, originY_ = 0;
  std::string originText_ = "X : 0; Y : 0 ";
  bool resultsEnabled_ = false;
};

// The shift state bit of Ctrl in a marker press.
inline constexpr int kShiftCtrl = 4;

}  // namespace zen::tracking
