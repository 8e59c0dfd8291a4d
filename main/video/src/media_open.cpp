#include "zen/video/media_open.h"

#include <filesystem>

#include "zen/video/timing.h"

namespace zen::video {

OpenResult AviSource::open(VideoState& state) {
  try {
    if (uint32_t code = reader_.open(state.fileName); code != 0)
      return {false, avi::aviErrorText("Open", code) + ": " + reader_.error()};
    if (auto chunk = avi::findChunkInFile(state.fileName, avi::FourCC("qlzt"), VideoState::kSize))
      applyQlzt(state, *chunk);
    const avi::AviInfo& i = reader_.info();
    state.sourceType = kSourceAvi;
    state.width = i.width;
    state.height = i.height;
    state.frameCount = i.frameCount;
    state.firstFrame = 0;
    state.lastFrame = i.frameCount - 1;
    state.batchFirst = state.markIn = 0;
    state.batchLast = state.markOut = state.lastFrame;
    return {true, {}};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

bool AviSource::readFrame(int n, cv::Mat& out, std::string* error) {
  try {
    if (reader_.readFrame(n, out)) return true;
    if (error) *error = "frame " + std::to_string(n) + " does not decode";
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return false;
}

void SetupFrameRange(VideoState& s, int defaultFps) {
  RateSetup r = NormalizeRate(s.frameRate, s.tzero, defaultFps);
  s.frameRate = r.rate;
  s.tzero = r.tzero;
  s.period = r.period;
  s.currentFrame = s.firstFrame;
}

OpenedMedia OpenMediaFile(const std::string& path, bool singleImageOption, int defaultFps) {
  using shell::MediaKind;
  OpenedMedia m;
  shell::MediaClass c = shell::classifyMedia(path, singleImageOption);
  m.kind = c.kind;
  m.message = shell::OpenFailureMessage(c.kind);
  switch (c.kind) {
    case MediaKind::Avi: m.source = std::make_unique<AviSource>(); break;
    case MediaKind::Tif: m.source = std::make_unique<SequenceSource>(kSourceTif, c.singleImage); break;
    case MediaKind::Jpg: m.source = std::make_unique<SequenceSource>(kSourceJpg, c.singleImage); break;
    case MediaKind::Bmp: m.source = std::make_unique<SequenceSource>(kSourceBmp, c.singleImage); break;
    case MediaKind::Bay: m.source = std::make_unique<SequenceSource>(kSourceBay, c.singleImage); break;
    case MediaKind::Vsf:
    case MediaKind::Qkf:
    case MediaKind::Cine:
      m.reason = "not supported in this build";
      return m;
    default:
      m.message = "Unrecognised file type";
      m.reason = path;
      return m;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    m.reason = "file not found: " + path;
    m.source.reset();
    return m;
  }
  m.state.fileName = path;
  OpenResult r = m.source->open(m.state);
  if (!r.ok) {
    m.reason = r.error;
    m.source.reset();
    return m;
  }
  m.rateFromFile = m.state.frameRate > 0;
  if (auto* a = dynamic_cast<AviSource*>(m.source.get())) m.fourcc = a->info().fourcc;
  if (auto* s = dynamic_cast<SequenceSource*>(m.source.get())) m.singleImage = s->singleImage();
  SetupFrameRange(m.state, defaultFps);
  m.ok = true;
  return m;
}

}  // namespace zen::video
