// Live video inputs: driver n is the V4L2 device /dev/video<n>;
// ZENTARO_CAPTURE_INPUT="FORMAT:DEVICE" replaces driver 0 with any input
// libavdevice knows (for instance "lavfi:testsrc=size=320x240:rate=25").
// A reader thread decodes the input at its own frame rate into BGR frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

namespace zen::capture {

struct InputSpec {
  std::string format;  // libavdevice input format ("v4l2", "lavfi", ...)
  std::string device;
};

// "FORMAT:DEVICE", split at the first colon only; nothing when either side
// is empty.
std::optional<InputSpec> ParseInputSpec(std::string_view text);
// The input of driver n, or nothing when n is out of range (0..9).
std::optional<InputSpec> DriverInput(int n);

struct DeviceInfo {
  int driver = 0;
  std::string name;
  InputSpec input;
};
// Drivers that have an input now.
std::vector<DeviceInfo> ListDevices();

// What the "Format" dialog asks for; zero fields are left to the input.
struct FormatRequest {
  int width = 0, height = 0;
  int fps = 0;
};

class CaptureSession {
 public:
  CaptureSession();
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // Opens the input and starts the reader thread; false with errorText().
  bool open(const InputSpec& input, const FormatRequest& format = {});
  bool openDriver(int n, const FormatRequest& format = {});
  void close();
  bool isOpen() const;
  std::string errorText() const;
  int width() const;
  int height() const;
  double fps() const;

  // A copy of the newest frame (CV_8UC3, BGR); empty before the first.
  cv::Mat latest() const;
  // Waits up to timeoutMs for a frame newer than the one the last call
  // returned; false on timeout or when the input ended.
  bool next(cv::Mat& out, int timeoutMs);
  // Frames decoded since open.
  int64_t framesRead() const;

  // Continuous capture: every frame the reader gets goes into an
  // uncompressed AVI at `usPerFrame` microseconds per frame. Returns 0 or
  // the AVI error code.
  uint32_t startSequence(const std::string& path, uint32_t usPerFrame = 40000);
  // Completes the AVI; returns the number of frames written.
  int stopSequence();
  bool sequenceRunning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace zen::capture
