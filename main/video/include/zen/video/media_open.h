// Opening a medium as the dispatcher's openers do, without a window: pick the
// source by extension, run its loader, then set up the frame range.
#pragma once

#include <memory>
#include <utility>
#include <string>

#include "zen/avi/avi.h"
#include "zen/shell/media.h"
#include "zen/video/frame_source.h"
#include "zen/video/video_state.h"

namespace zen::video {

class AviSource : public FrameSource {
 public:
  OpenResult open(VideoState& state) override;
  bool readFrame(int n, cv::Mat& out, std::string* error) override;
  const avi::AviInfo& info() const { return reader_.info(); }
  std::string openNotice() const override;

 private:
  avi::AviReader reader_;
  std::string name_;
};

struct OpenedMedia {
  bool ok = false;
  shell::MediaKind kind = shell::MediaKind::None;
  std::string message;  // the type's failure message, when not ok
  std::string reason;   // why, naming the file, when not ok
  VideoState state = VideoState::NewWindow();
  std::unique_ptr<FrameSource> source;
  bool rateFromFile = false;  // the medium named a rate > 0
  bool singleImage = false;
  uint32_t fourcc = 0;        // AVI only

  OpenedMedia() = default;
  // The source may keep a pointer to `state`; a move hands it the new one.
  OpenedMedia(OpenedMedia&& o) noexcept { *this = std::move(o); }
  OpenedMedia& operator=(OpenedMedia&& o) noexcept {
    ok = o.ok;
    kind = o.kind;
    message = std::move(o.message);
    reason = std::move(o.reason);
    state = std::move(o.state);
    source = std::move(o.source);
    rateFromFile = o.rateFromFile;
    singleImage = o.singleImage;
    fourcc = o.fourcc;
    if (source) source->rebind(state);
    return *this;
  }
  OpenedMedia(const OpenedMedia&) = delete;
  OpenedMedia& operator=(const OpenedMedia&) = delete;
};

// The loaded range's set-up: rates of 0 or less become the default rate
// with T-zero 0; period := 1 / rate; current frame := first frame.
void SetupFrameRange(VideoState& state, int defaultFps);

// A new source for an AVI, a TIFF, JPEG, BMP or Bayer series (one image
// when singleImage), a QKF recording or a cine; null for the kinds opened
// some other way.
std::unique_ptr<FrameSource> MakeFileSource(shell::MediaKind kind, bool singleImage);

OpenedMedia OpenMediaFile(const std::string& path, bool singleImageOption, int defaultFps);

}  // namespace zen::video
