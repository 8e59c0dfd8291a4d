// The video window without widgets: its state and source, frame production,
// following the master clock, local transport, joins, overlays and the busy
// counter.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "zen/imaging/engine.h"
#include "zen/imaging/marker_shape.h"
#include "zen/shell/clock.h"
#include "zen/shell/frame_range.h"
#include "zen/tracking/tracking_point.h"
#include "zen/video/frame_source.h"
#include "zen/video/media_open.h"
#include "zen/video/timing.h"
#include "zen/video/tool_mouse.h"
#include "zen/video/video_state.h"

namespace zen::app {

// One of the window's four logo places. An empty file name (or the legacy
// "C:\") means none.
struct LogoSlot {
  int32_t slot = 0;
  std::string fileName;
  int32_t corner = 0;       // 0 top left, 1 top right, 2 bottom left, 3 bottom right
  int32_t method = 0;       // 0 hatch, 1 solid, 2 average, 3 and, 4 or
  int32_t sizePercent = 100;
  bool hasFile() const { return !fileName.empty() && fileName != "C:\\"; }
};

class VideoWindowCore {
 public:
  VideoWindowCore();
  virtual ~VideoWindowCore() = default;
  VideoWindowCore(const VideoWindowCore&) = delete;
  VideoWindowCore& operator=(const VideoWindowCore&) = delete;

  video::VideoState state = video::VideoState::NewWindow();
  std::unique_ptr<video::FrameSource> source;
  // The current frame after the pipeline: what is shown, printed, copied.
  cv::Mat picture;
  bool singleImage = false;
  bool singleImageOption = false;
  int syncOffset = 0;
  float currentTime = 0;
  shell::FrameRangeModel slider;
  video::LocalPlayModel localPlay;
  video::ToolMouseProtocol mouse;
  // Status panel 2: the file name, or why the last frame did not come.
  std::string fileStatus;
  // What the source said about the file when it opened (a correction turned
  // off, frames the file does not hold): shown after the file name.
  std::string openNotice;
  // The file name for panel 2, with the open notice after it.
  std::string fileNameStatus(const std::string& name) const;
  // Why the source did not give the last frame asked for; empty when it did.
  std::string frameError;
  // Applied in order to every frame; the window owns the copies.
  std::vector<TAdjustmentRec> adjustments;
  AdjustContext adjustContext;
  // 100, or the percent of the resize step after the list.
  int smartZoom = 100;
  // Shown once per refused step, not once per frame.
  std::function<void(const std::string&)> reportRefused;

  void addAdjustment(const TAdjustmentRec& r) { adjustments.push_back(r); refused_.clear(); }
  // Appends copies of a stored list (a template, a batch job). Every logo
  // step fills the slot it names (0..3) and is drawn once; then the frame is
  // shown again with the longer list.
  void AppendAdjustments(const std::vector<TAdjustmentRec>& list);
  // The logo frame edits these; slot i has number i.
  std::array<LogoSlot, 4> logoSlots = MakeLogoSlots();
  static std::array<LogoSlot, 4> MakeLogoSlots();
  void applyAdjustments();

  // Hooks for the widget around it.
  std::function<void()> paint;            // show `picture`
  // The picture on screen, for drawings that last until the next paint
  // (logo placement, measuring marks); `picture` stays as the list made it.
  std::function<cv::Mat*()> displayed;
  std::function<void()> displayedChanged;
  std::function<void()> statusChanged;    // panels 0..2 changed
  std::function<void(bool)> transportVisible;

  // Sets up the frame range from the state after a loader filled it;
  // lowers the clock's step when the medium's period is shorter.
  void setupFrameRange(shell::MasterClock* clock);

  // Produces frame n; 0 when it came from the join partner, else 1.
  int showFrame(int n, bool doPaint);
  void refreshFrame();
  void syncToTime(float t);
  bool synchronised() const { return synchronised_; }
  // "Synchronize": bind back to the clock and follow it at once.
  void synchronise(float masterTime);

  std::string statusFrameText() const;
  std::string statusTimeText() const;

  // Local transport. Every action frees the window from the clock.
  void release() {
    const bool was = synchronised_;
    synchronised_ = false;
    if (was && synchronisedChanged) synchronisedChanged();
  }
  void localRewind();
  void localFastForward();
  void localStep(int delta);
  void gotoTZero();
  void markIn();
  void markOut();
  void localPlay_(bool backward);
  void localStop();
  // One local timer tick; elapsed is the previous frame's time in ms.
  void localTick(int64_t elapsedMs);

  // Joining: the partner's frames follow this window's mark-out.
  VideoWindowCore* joinPartner() const { return joinPartner_; }
  bool join(VideoWindowCore* partner);
  void removeJoin();
  bool joinedAway() const { return joinedTo_ != nullptr; }
  VideoWindowCore* joinedTo() const { return joinedTo_; }

  // Overlays: another window's frames blended onto this window's frames.
  // Why a drop of `source` onto this window is not taken, or Accepted.
  enum class OverlayRefusal { Accepted, NoSource, Self, HasOverlay, SourceInUse, TargetInUse };
  OverlayRefusal canAttachOverlay(const VideoWindowCore* source) const;
  // Whether another window may be dropped onto this one at all.
  bool acceptsDrops() const { return overlaySource_ == nullptr && overlaidOnto_ == nullptr && joinedTo_ == nullptr; }
  bool attachOverlay(VideoWindowCore* source);
  // Ends the overlay; does nothing when there is none.
  void detachOverlay();
  VideoWindowCore* overlaySource() const { return overlaySource_; }
  VideoWindowCore* overlaidOnto() const { return overlaidOnto_; }
  // The overlay's parameters: IParam1 frame offset, IParam2 method, IParam3
  // zoom percent, FParam1 angle, IParam4 style, IParam5/IParam6 pan.
  TAdjustmentRec overlayRecord;
  static TAdjustmentRec DefaultOverlayRecord();

  // Work that must not lose the window under it (frame production, export,
  // tracking) holds the busy counter; a busy window refuses to close.
  int busy() const { return busy_; }
  void hold() { ++busy_; }
  void unhold() { --busy_; }
  bool canClose() const { return busy_ == 0; }
  // 99 asks a running export of this window to stop (batch cancel).
  int tag = 0;
  // Ends the links to other windows; the widget calls it when closing.
  void detachAll();

  // Converter recordings. While set, a picture the converter hands out
  // outside a frame read (a dialog's live preview) is shown at once.
  bool paintOnConvert = false;
  // Such a picture: through the list, painted while paintOnConvert is set.
  void showConverted(cv::Mat& converted);
  // Opens the recording again over the same converter object, asking for
  // `conversionSetting`; the frame range and the current frame follow.
  // False with the reason when the recording did not open.
  bool ReloadVSF(int conversionSetting, std::string* error);
  // The tools freed the window from the clock ("Synchronize" looks out of
  // step until pressed).
  std::function<void()> synchronisedChanged;

  // The window's own marker: a red outline of 20 x 20 pixels, hidden until
  // something shows it. The view paints it over the picture.
  struct OwnMarker {
    TQELShapeType shape = TQELShapeType::stRectangle;
    cv::Rect rect{0, 0, 20, 20};  // image pixels
    bool shown = false;
    uint32_t colour = 0x0000FF;   // 0x00BBGGRR
  };
  OwnMarker marker;
  std::function<void()> markerChanged;
  void setMarker(const OwnMarker& m) {
    marker = m;
    if (markerChanged) markerChanged();
  }

  // Tracking points, created by the auto-tracking tool; their markers stay
  // on the window after the tool closes and are freed with the window.
  std::vector<std::unique_ptr<tracking::TTrackingPoint>> trackingPoints;
  // While the tool is open: its copy of the shown frame, refreshed with
  // every frame; the mouse reports mode 17 and no markers are updated here.
  cv::Mat* trackingBitmap = nullptr;
  bool trackingToolOpen = false;
  // The hidden show-points button: names beside the markers.
  bool showPoints = false;
  // Puts each point's marker on its record of the current frame.
  void updateTrackingMarkers();
  std::function<void()> trackingPointsChanged;

 private:
  std::string refused_;
  bool synchronised_ = true;
  int busy_ = 0;
  bool inLocalTick_ = false;
  VideoWindowCore* joinPartner_ = nullptr;
  VideoWindowCore* joinedTo_ = nullptr;
  VideoWindowCore* overlaySource_ = nullptr;
  VideoWindowCore* overlaidOnto_ = nullptr;
  std::string overlayRefused_;
  void applyOverlay();
  // The overlay source follows its target's time, not the master clock.
  void followTarget(float t);
  // The frame shown at time t, with this window's sync offset.
  int frameAtTime(float t) const;
};

// Holds the busy counter for the length of a scope.
class BusyHold {
 public:
  explicit BusyHold(VideoWindowCore& w) : w_(w) { w_.hold(); }
  ~BusyHold() { w_.unhold(); }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;

 private:
  VideoWindowCore& w_;
};

}  // namespace zen::app
