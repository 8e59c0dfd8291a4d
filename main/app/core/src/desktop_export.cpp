/*
 * Records the main window into an AVI file by stepping the time through a schedule and capturing
 * the window at each step. MakeExportSchedule turns a time range into evenly spaced steps, Run
 * asks for a file name, and RunTo does the work: one trial capture fixes the frame size, then each
 * shot is stretched to it and written. The exporting flag is raised only during the frame loop,
 * and abort_ can end that loop early.
 */
#include "zen/app/desktop_export.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "zen/avi/writer.h"
#include "zen/shell/desktop_size.h"

namespace zen::app {

namespace {
// With a scale of 1 this plays at 25 frames per second, whatever time lies between two captured
// steps.
constexpr uint32_t kExportRate = 25;
constexpr uint32_t kExportBuffer = 0x3C0000;
constexpr int kExportQuality = 8500;

// Clears the exporting state however the loop ends.
struct ExportingScope {
  bool& flag;
  const std::function<void(bool)>& changed;
  // The flag changes before the callback runs, here and in the destructor, so a listener that
  // reads it sees the new state.
  ExportingScope(bool& f, const std::function<void(bool)>& c) : flag(f), changed(c) {
    flag = true;
    if (changed) changed(true);
  }
  ~ExportingScope() {
    flag = false;
    if (changed) changed(false);
  }
};
}  // namespace

ExportSchedule MakeExportSchedule(double in, double out, int skip, double step) {
  ExportSchedule s;
  s.in = in;
  s.stride = static_cast<double>(skip < 1 ? 1 : skip) * step;
  // Written as a negated comparison so that a NaN stride is refused along with zero and negative
  // ones.
  if (!(s.stride > 0) || !std::isfinite(in) || !std::isfinite(out)) return s;
  // Rounding keeps a quotient such as 24.9999 from losing the final step.
  const double k = std::round((out - in) / s.stride);
  // A range past what any AVI could hold is not a schedule.
  s.last = (k < 0 || k > 1e9) ? -1 : static_cast<long long>(k);
  return s;
}

void StretchFrame(const cv::Mat& capture, cv::Mat& out, int width, int height) {
  if (capture.cols == width && capture.rows == height) {
    capture.copyTo(out);
    return;
  }
  // Area averaging is used only if neither side grows; 1000x1000 to 1920x800 is therefore
  // interpolated linearly.
  const bool shrink = width <= capture.cols && height <= capture.rows;
  cv::resize(capture, out, cv::Size(width, height), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
}

int DesktopExport::Run(int outputIndex, const ExportSchedule& schedule) {
  shell::FileDialog d;
  d.title = "Export Desktop";
  d.filter = "Windows AVI|*.AVI";
  auto path = ui_.SaveFile(d);
  if (!path || path->empty()) return -1;
  return RunTo(*path, outputIndex, schedule);
}

// Returns 0 also after an abort, with the frames written so far kept in the file; a cancelled
// compressor choice returns -1 without a message.
int DesktopExport::RunTo(const std::string& path, int outputIndex, const ExportSchedule& schedule) {
  frames_ = 0;
  abort_ = false;
  if (!capture) return -1;
  // One capture tells the native size.
  const cv::Mat first = capture();
  if (first.empty() || first.type() != CV_8UC3) {
    ui_.Error("The main window cannot be captured");
    return -1;
  }
  // The size holds for the whole file, so later shots are stretched to it even if the window is
  // resized meanwhile.
  const shell::PixelSize size = shell::OutputFrameSize(outputIndex, {first.cols, first.rows});
  auto choice = ui_.ChooseCompressor(avi::FourCC("DIB "), kExportQuality);
  if (!choice) return -1;

  avi::AviWriter writer;
  avi::WriterOptions o;
  o.handler = choice->first == 0 ? avi::FourCC("DIB ") : choice->first;
  o.quality = choice->second;
  o.rate = kExportRate;
  o.scale = 1;
  o.width = size.width;
  o.height = size.height;
  o.suggestedBuffer = kExportBuffer;
  if (uint32_t code = writer.create(path, o); code != 0) {
    ui_.Error(avi::aviErrorText("Create Stream", code));
    return -1;
  }
  std::string failure;
  {
    ExportingScope scope(exporting_, exportingChanged);
    cv::Mat frame;
    for (long long k = 0; k < schedule.frames() && !abort_; ++k) {
      if (setTime) setTime(schedule.timeOf(k));
      if (pump) pump();
      // abort_ may be set while pump runs; without this second test one more frame would be
      // captured and written.
      if (abort_) break;
      const cv::Mat shot = capture();
      if (shot.empty() || shot.type() != CV_8UC3) {
        failure = "The main window cannot be captured";
        break;
      }
      StretchFrame(shot, frame, size.width, size.height);
      if (uint32_t code = writer.writeFrame(frames_, frame); code != 0) {
        failure = avi::aviErrorText("Write Frame", code);
        break;
      }
      ++frames_;
      if (frameWritten) frameWritten(k);
    }
  }
  // The headers count the frames written, also after Escape.
  if (uint32_t code = writer.close(); code != 0 && failure.empty()) failure = avi::aviErrorText("Close", code);
  // The first failure is the one reported; an error from close counts only if the loop had none.
  if (!failure.empty()) {
    ui_.Error(failure);
    return -1;
  }
  ui_.Information("Desktop Capture Complete");
  return 0;
}

}  // namespace zen::app
