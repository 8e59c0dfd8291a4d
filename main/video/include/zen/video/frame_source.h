// Where a video window's frames come from. A source fills the window's state
// when it opens and decodes frame n on demand; no exception leaves it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "zen/video/sequence_name.h"
#include "zen/video/video_state.h"

namespace zen::video {

struct OpenResult {
  bool ok = false;
  std::string error;  // the reason, when not ok
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Opens state.fileName and fills the state: source type, frame size,
  // frame count, loaded range, local marks and batch range, and whatever the
  // medium says about T-zero and rate (rate -1 when it says nothing).
  virtual OpenResult open(VideoState& state) = 0;
  // Decodes frame n (already clamped to the loaded range) into `out`
  // (CV_8UC3). On failure `out` is left as it was.
  virtual bool readFrame(int n, cv::Mat& out, std::string* error) = 0;
  // The state opened into has moved (its owner was moved): a source that
  // keeps writing into the state follows it.
  virtual void rebind(VideoState& /*state*/) {}
  // After a failed open: a first line for the message in place of the type's
  // "cannot be opened due to a corruption", when the file is sound but of a
  // kind that is not read. Empty otherwise.
  virtual std::string failureHeadline() const { return {}; }
  // After an open that succeeded: what the user should know about how the
  // file was read (read only in part, an index rebuilt, a correction turned
  // off), naming the file; empty when there is nothing to say.
  virtual std::string openNotice() const { return {}; }
};

// TIFF, JPEG, BMP and Bayer series or single images.
class SequenceSource : public FrameSource {
 public:
  SequenceSource(int32_t sourceType, bool singleImageOption, ExistsFn exists = {});
  OpenResult open(VideoState& state) override;
  bool readFrame(int n, cv::Mat& out, std::string* error) override;
  void rebind(VideoState& state) override {
    if (state_) state_ = &state;
  }
  // Bayer: a first file longer than one frame, read on its frame's bytes.
  std::string openNotice() const override { return notice_; }
  const SequenceName& name() const { return name_; }
  bool singleImage() const { return name_.single; }
  // Bayer: a batch keeps the state's white levels as they are.
  void setBatchRunning(bool on) { batchRunning_ = on; }
  // Bayer: the next frame keeps the state's levels instead of measuring
  // its own as a first frame does.
  void clearFirstBayerFrame() { firstBayerFrame_ = false; }
  bool firstBayerFrame() const { return firstBayerFrame_; }
  // Bayer: the raw mosaic of frame n, checked as a frame read checks it.
  bool readMosaic(int n, std::vector<uint8_t>& bytes, std::string* error) const;

 private:
  bool loadFile(const std::string& path, cv::Mat& out, std::string* error);
  std::string framePath(int n) const;
  // The first kBayerBytes bytes of the file (a shorter file is refused);
  // `fileSize` gets the file's whole size.
  static bool readBayerBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string* error,
                             uint64_t* fileSize = nullptr);
  int32_t type_;
  bool singleOption_;
  bool batchRunning_ = false;
  bool firstBayerFrame_ = true;
  ExistsFn exists_;
  SequenceName name_;
  VideoState* state_ = nullptr;
  uint64_t bayerFileSize_ = 0;  // of the Bayer file read last
  std::string notice_;
};

// Bayer (.BAY) files: 512 x 384 GRBG mosaic bytes.
constexpr int kBayerWidth = 512, kBayerHeight = 384;
constexpr size_t kBayerBytes = size_t(kBayerWidth) * kBayerHeight;
struct BayerMeans {
  int red = 0, green = 0, blue = 0;
};
// Channel means of a mosaic (kBayerBytes bytes).
BayerMeans MeasureBayer(const uint8_t* mosaic);
// Table entry i = min(255, round-half-even(i * M / level)), M the largest
// level; levels of 0 or less count as 1.
std::array<uint8_t, 256> BayerTable(int level, int maxLevel);
// White levels (red, green, blue) for a white-balance mode; false when the
// mode keeps the state's levels.
bool BayerModeLevels(int mode, const BayerMeans& means, int levels[3]);
// Develops a mosaic with the given white levels into a BGR image.
cv::Mat DevelopBayer(const uint8_t* mosaic, const int levels[3]);
// The same into out, whose memory is reused when it has the size already;
// the caller hands in a picture nobody else holds.
void DevelopBayer(const uint8_t* mosaic, const int levels[3], cv::Mat& out);

}  // namespace zen::video
