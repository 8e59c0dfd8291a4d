// The frame export engine: a range of a window's frames, each through the
// window's own pipeline, written as an AVI file, an 8-bit grey AVI file, one
// TIFF, JPEG, BMP or DPX file per frame, or one multi-page TIFF file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/shell/settings.h"
#include "zen/shell/ui_services.h"
#include "zen/video/video_state.h"

namespace zen::video {

// Numbered as the save dialog's filter index.
enum ExportFormat : int32_t {
  kExportAvi = 1,
  kExportTiff = 2,
  kExportJpeg = 3,
  kExportBmp = 4,
  kExportDpx = 5,
  kExportAvi8 = 6,
  kExportMultiTiff = 7,
};

extern const char* const kSaveFilter;
// The movie-set "Format of Movie File" text of a format; empty for others.
std::string ExportFormatName(int format);
// "-" for negative frames, then |n| padded to the wider of the bounds.
std::string FrameNumberText(int n, int first, int last);
// The format a typed name asks for: ".avi" is format 1 (6 when 6 was
// chosen), ".tif" and ".tiff" 2 (7 when 7 was chosen), ".jpg" and ".jpeg" 3,
// ".bmp" 4, ".dpx" 5, in any case; any other name keeps the chosen format.
int FormatForName(const std::string& name, int chosen);
// The AVI name of a base and the chosen name: a chosen ".avi" in any case
// keeps its spelling, anything else gets ".AVI".
std::string AviOutputName(const std::string& chosen);
// The first file a format writes for a chosen name and range: the AVI, the
// multi-page file or the first frame's file.
std::string FirstOutputName(const std::string& chosen, int format, int first, int loadedFirst, int loadedLast);

// The window being exported: current frame := n, the pipeline runs, and the
// picture (CV_8UC3) comes back. An empty picture means nothing was produced.
class FrameProducer {
 public:
  virtual ~FrameProducer() = default;
  virtual const cv::Mat& produceFrame(int n) = 0;
  virtual VideoState& exportState() = 0;
  // Why the last frame produced is not the frame asked for (a frame the
  // source could not read); empty when it is.
  virtual std::string produceError() const { return {}; }
};

// What the export needs around it.
class ExportHost {
 public:
  virtual ~ExportHost() = default;
  virtual shell::UiServices& ui() = 0;
  // Serves pending events once per frame (Abort, repaints).
  virtual void pumpEvents() {}
  // The window's abort request (its tag 99) or the Abort button.
  virtual bool abortRequested() { return false; }
  virtual void showSaving(bool) {}
  virtual void progress(int /*position*/, int /*maximum*/) {}
  virtual void busyCursor(bool) {}
  virtual void saveSettings() {}
};

struct ExportRequest {
  bool batch = false;  // unattended: no dialogs, the state's output settings
  int first = 0, last = 0;
  int loadedFirst = 0, loadedLast = 0;  // fix the width of frame numbers
  int fps = 25;
  // Frame n is written on a second thread while frame n + 1 is produced.
  // The files are the same either way; false writes each frame before the
  // next is produced.
  bool pipelined = true;
};

struct ExportResult {
  int code = 0;  // 0 written; -1 cancelled, refused, failed or aborted
  bool cancelled = false;
  bool aborted = false;
  int first = 0, last = 0;  // the range written
  std::vector<std::string> written;  // files complete on disc, in order
  std::string reason;  // why it failed; empty after a cancel
};

// Interactive exports ask for the name and format (updating LastSave and
// Defdir and the state's output name and format); batch exports take them
// from the state. Messages go to host.ui() in interactive mode only; the
// reason is always returned.
ExportResult SaveFrames(const ExportRequest& request, FrameProducer& window, ExportHost& host,
                        shell::Settings& settings);

}  // namespace zen::video
