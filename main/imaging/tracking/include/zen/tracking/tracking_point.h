// A tracking point: one target followed through the frames of a video
// window, with its search parameters, template, positions, one history record
// per frame of the window's loaded range, and the state of its on-screen
// marker and name label. Memory only; nothing here touches widgets, so the
// marker widgets and the tests read and drive the same state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/imaging/marker_shape.h"

namespace zen::tracking {

// "No value" in positions and history records.
inline constexpr double kNoPosition = -1.0;

struct TTrackHistoryRec {
  double Time = 0;  // seconds from the T-zero frame
  double X = kNoPosition;
  double Y = kNoPosition;
  double Z = kNoPosition;  // reserved
  int32_t FrameNo = 0;
  int32_t Reserved1 = 0, Reserved2 = 0;
  uint8_t Status = 0;  // 0 no data, 1 position known
  uint8_t TargetType = 0;

  void Clear() {
    X = Y = Z = kNoPosition;
    Reserved1 = Reserved2 = 0;
    Status = 0;
  }
};

// Colours are 0x00BBGGRR.
inline constexpr uint32_t kClRed = 0x0000FF;
inline constexpr uint32_t kClBlue = 0xFF0000;
// The colour stored with a point of that ID.
uint32_t MarkerPaletteColour(int id);

// What a marker widget shows. The rectangle is in viewport pixels.
struct MarkerLook {
  TQELShapeType shape = TQELShapeType::stRectangle;
  uint32_t colour = kClBlue;
  cv::Rect rect{0, 0, 65, 65};
  bool visible = false;
  bool paint = true;
  std::string caption;
};

struct LabelState {
  std::string caption;
  cv::Point pos{0, 0};  // top-left, viewport pixels
  uint32_t colour = kClRed;
  bool visible = false;
  bool paint = true;
};

// Status texts of the point list; index 0 is empty.
const std::string& TrackingStatusText(int index, bool checked = true);

class TTrackingPoint {
 public:
  using PointEvent = std::function<void(TTrackingPoint&)>;
  using MouseDownEvent = std::function<void(TTrackingPoint&, int button, int shift, int x, int y)>;

  // `onInit` fills the parameters (the tracking defaults); it is called once
  // at the end of construction.
  explicit TTrackingPoint(PointEvent onInit = {});

  PointEvent OnDragStart, OnDragMove, OnDragEnd, OnMarkerClick;
  MouseDownEvent OnMarkerMouseDown;

  cv::Mat Template;  // CV_64F, TemplateHeight x TemplateWidth
  double TemplateFracX = 0, TemplateFracY = 0;
  std::string Name;
  uint8_t MarkerState = 0;  // 0 confirmed, 1 needs confirming, 2 lost, 3 vanished
  bool Selected = false;
  uint8_t TrackMode = 0;  // 0 automatic, 1 semi-automatic, 2 manual
  bool Active = true;
  bool GraphMe = true;
  bool ShowMarker = true;
  int32_t ZoomFactor = 1;
  double ConfirmedX = kNoPosition, ConfirmedY = kNoPosition;
  int32_t TemplateWidth = 9, TemplateHeight = 9;
  bool Found = false, Confirmed = false, Placed = false;
  int32_t UpdateFrequency = 1, UpdateType = 1;
  bool DynamicSearch = false;
  int32_t SearchMarginX = 0, SearchMarginY = 0;
  int32_t SearchAreaPercent = 180;
  int32_t SearchWidth = 16, SearchHeight = 16;
  int32_t StartFrame = 0, CurrentFrame = 0, FirstFrame = 0;
  double SearchX = kNoPosition, SearchY = kNoPosition;
  double ShownX = kNoPosition, ShownY = kNoPosition;
  uint8_t TargetType = 0;  // 0 quadrant, 1 light spot, 2 dark spot, 3 correlation only
  uint32_t Colour = kClRed;
  int8_t ID = 0;
  double CorrThreshold = 0.8;
  double LastCorrelation = 0;
  bool PredictiveSearch = false;
  bool Lost = false;
  int32_t ConfirmedFrame = 0;
  bool MarkedForDelete = false;
  bool ForceSquare = true;
  bool CorrelationDone = false;
  int32_t CentringPercent = 80, MaxCentreMove = 20;
  int32_t ThresholdType = 0, CentroidType = 0, ThresholdPercent = 70, ThresholdMin = 135, ThresholdMax = 255;
  int32_t UpdateCounter = 0;
  bool ForceTemplateUpdate = false;
  bool Busy = false;

  MarkerLook Marker;
  LabelState NameLabel;
  bool ForwardClicks = false, ForwardMoves = true, IgnoreMouse = false;
  int32_t DragOffsetX = 0, DragOffsetY = 0;
  bool MousePending = false;
  int32_t DownX = 0, DownY = 0;
  uint8_t DownShift = 0;
  uint32_t SelectedColour = kClRed, UnselectedColour = kClBlue;
  bool Dragging = false;

  std::vector<TTrackHistoryRec> History;

  // One cleared record per frame of [firstFrame, lastFrame]; times from the
  // window's T-zero frame and rate (frames per second; 0 gives time 0).
  void InitHistory(int firstFrame, int lastFrame, int tzeroFrame, int rate);
  // The record of `frame`, or null when the frame lies outside the history.
  TTrackHistoryRec* Record(int frame);
  const TTrackHistoryRec* Record(int frame) const;
  TTrackHistoryRec* CurrentRecord() { return Record(CurrentFrame); }

  void AcceptPosition();
  void UndoToHistory();
  void StoreSearch();
  bool CheckPlaced();
  void UpdateMarker(bool take);
  // zoom: the window's display zoom; top/left: the marker centre in viewport pixels.
  void ScaleMarker(double zoom, double top, double left);

  // First index from `from` towards `to` (either direction, inclusive) with a
  // position, or -1.
  int FindNextValid(int from, int to) const;
  // True when some frame from `from` to `to` (frame numbers) has no position.
  bool HasGap(int fromFrame, int toFrame) const;
  // Distance in frames to the nearest record with a position, copied into
  // SearchX/SearchY; -1 (and no search position) when there is none.
  int NearestValid();

  // Marker mouse input, in marker coordinates. Return true when the event
  // should also reach the image below (moves while ForwardMoves is set,
  // presses and releases while ForwardClicks is set).
  bool MarkerPress(int button, int shift, int x, int y);
  bool MarkerMove(int x, int y);
  bool MarkerRelease(int x, int y);

 private:
  void Click();
  void PlaceLabel();
  PointEvent onInit_;
};

// The status code of the per-frame decision of a run.
int TrackingStatus(const TTrackingPoint& p);

}  // namespace zen::tracking
