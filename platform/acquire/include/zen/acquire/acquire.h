// Image sources (scanners, cameras) through SANE: list them, pick the
// default, and acquire one image as a BGR frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zen::acquire {

// The parameters of one SANE frame, as sane_get_parameters gives them.
struct FrameParams {
  enum Format { Gray, Rgb, Red, Green, Blue };
  Format format = Gray;
  bool lastFrame = true;
  int bytesPerLine = 0;
  int pixelsPerLine = 0;
  int lines = 0;  // -1: unknown until the data ends (hand scanners)
  int depth = 8;
};

// Turns the frames of one scan into a 24-bit BGR image: grey in 1, 8 or 16
// bits, colour in 8 or 16 bits, in one pass or in three (red, green, blue).
// Sixteen-bit samples (host order) keep their high byte; a set bit of a
// 1-bit image is black.
class SaneFrameAssembler {
 public:
  static constexpr int kMaxSide = 65535;
  static constexpr size_t kMaxBytes = size_t(1) << 30;
  static constexpr size_t kReserveAtMost = size_t(64) << 20;

  // Starts the next frame. False with `error` when the parameters cannot be
  // used or do not match the frames before.
  bool Begin(const FrameParams& p, std::string* error);
  // Data of the current frame. False when it exceeds what the frame holds.
  bool Add(const uint8_t* data, size_t n, std::string* error);
  // Ends the current frame; false when the data does not fill whole lines
  // or falls short of the lines announced.
  bool End(std::string* error);
  // True once the last frame has ended.
  bool complete() const { return complete_; }
  // The image (CV_8UC3) once complete; empty before.
  cv::Mat Image() const { return complete_ ? image_ : cv::Mat(); }

 private:
  bool Fail(std::string* error, const std::string& text);
  size_t NeededBytes(const FrameParams& p) const;
  void ConvertLines(size_t fromLine, size_t toLine);

  FrameParams cur_;
  bool inFrame_ = false;
  bool complete_ = false;
  bool failed_ = false;
  int passes_ = 0;          // frames ended
  unsigned passMask_ = 0;   // colours of three-pass frames seen
  int width_ = 0, height_ = -1;
  std::vector<uint8_t> data_;  // current frame's bytes
  cv::Mat image_;
};

struct Source {
  std::string name, vendor, model, type;
};

// Devices SANE finds now; empty with `error` set when SANE fails to start.
std::vector<Source> ListSources(std::string* error = nullptr);
// The remembered source when it is still listed, else the first; empty when
// there is none.
std::string ChooseSource(const std::vector<Source>& sources, const std::string& remembered);

struct AcquireResult {
  cv::Mat image;        // CV_8UC3 on success
  std::string error;    // empty on success
  bool cancelled = false;
};
// Scans one image from `device` with its current options. Setting `cancel`
// from another thread stops the scan (sane_cancel).
AcquireResult AcquireImage(const std::string& device, const std::atomic<bool>& cancel);

}  // namespace zen::acquire
