// The desktop export: the main window's screen area, captured while the
// master clock steps from the in mark to the out mark, written to an AVI.
// Capturing, setting the time and pumping events come from outside, so the
// loop runs the same with the real screen grab and with a test's frames.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "zen/shell/ui_services.h"

namespace zen::app {

// Frame k is taken at in + k * skip * step (in double), k = 0..last, with
// last = round((out - in) / (skip * step)): both marks are included.
struct ExportSchedule {
  double in = 0;
  double stride = 0;  // skip * step
  long long last = -1;
  long long frames() const { return last < 0 ? 0 : last + 1; }
  double timeOf(long long k) const { return in + static_cast<double>(k) * stride; }
};
ExportSchedule MakeExportSchedule(double in, double out, int skip, double step);

class DesktopExport {
 public:
  explicit DesktopExport(shell::UiServices& ui) : ui_(ui) {}

  // The main window's screen area, CV_8UC3 (B, G, R).
  std::function<cv::Mat()> capture;
  // Moves the master clock and lets the windows show their frames.
  std::function<void(double t)> setTime;
  // Processes pending events (Escape among them).
  std::function<void()> pump;
  // True while frames are written (the caption says so).
  std::function<void(bool)> exportingChanged;
  // After frame k was written.
  std::function<void(long long k)> frameWritten;

  // Set by Escape; ends the loop before the next frame.
  void requestAbort() { abort_ = true; }
  bool exporting() const { return exporting_; }
  bool aborted() const { return abort_; }
  int framesWritten() const { return frames_; }

  // The save dialog, then RunTo. 0, or -1 when cancelled or failed.
  int Run(int outputIndex, const ExportSchedule& schedule);
  // The compressor dialog, then the frames into `path`.
  int RunTo(const std::string& path, int outputIndex, const ExportSchedule& schedule);

 private:
  shell::UiServices& ui_;
  bool abort_ = false;
  bool exporting_ = false;
  int frames_ = 0;
};

// Stretches a capture to the output frame size (copied when equal).
void StretchFrame(const cv::Mat& capture, cv::Mat& out, int width, int height);

}  // namespace zen::app
