/*
 * Turns a path into an opened frame source with a filled-in video state, or into a message and a
 * reason for refusing it. OpenMediaFile classifies the path, has MakeFileSource create the
 * matching source, checks the file on disk and lets the source's open fill the state.
 * SetupFrameRange runs after that, because it normalises the rate the source may have stored and
 * places currentFrame on the first frame.
 */
#include "zen/video/media_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "zen/base/wholefile.h"
#include "zen/video/timing.h"
#ifdef ZEN_HAVE_CAMERA_FILES
#include "zen/video/cine_source.h"
#endif
#ifdef ZEN_HAVE_QKF
#include "zen/video/qkf_source.h"
#endif

namespace zen::video {

OpenResult AviSource::open(VideoState& state) {
  try {
    if (uint32_t code = reader_.open(state.fileName); code != 0)
      return {false, avi::aviErrorText("Open", code) + ": " + reader_.error()};
    // The chunk is applied before the fields below are set, so the size and frame range of the AVI
    // itself win over whatever applyQlzt stored there.
    if (auto chunk = avi::findChunkInFile(state.fileName, avi::FourCC("qlzt"), VideoState::kSize))
      applyQlzt(state, *chunk);
    const avi::AviInfo& i = reader_.info();
    state.sourceType = kSourceAvi;
    state.width = i.width;
    state.height = i.height;
    state.frameCount = i.frameCount;
    state.firstFrame = 0;
    // The range is inclusive: 10 frames give 0..9, and the marks and the batch range start out
    // covering all of it.
    state.lastFrame = i.frameCount - 1;
    state.batchFirst = state.markIn = 0;
    state.batchLast = state.markOut = state.lastFrame;
    name_ = std::filesystem::path(state.fileName).filename().string();
    return {true, {}};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

std::string AviSource::openNotice() const {
  const avi::AviInfo& i = reader_.info();
  if (!i.indexRebuilt) return {};
  std::string t = name_ + ": the file's index was missing or incomplete; rebuilt by reading the file, " +
                  std::to_string(i.frameCount) + " frames found";
  if (i.lastFrameCut) t += " (the file ends inside the last one, shown as far as its data goes)";
  return t;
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

std::unique_ptr<FrameSource> MakeFileSource(shell::MediaKind kind, bool singleImage) {
  using shell::MediaKind;
  switch (kind) {
    case MediaKind::Avi: return std::make_unique<AviSource>();
    case MediaKind::Tif: return std::make_unique<SequenceSource>(kSourceTif, singleImage);
    case MediaKind::Jpg: return std::make_unique<SequenceSource>(kSourceJpg, singleImage);
    case MediaKind::Bmp: return std::make_unique<SequenceSource>(kSourceBmp, singleImage);
    case MediaKind::Bay: return std::make_unique<SequenceSource>(kSourceBay, singleImage);
#ifdef ZEN_HAVE_CAMERA_FILES
    case MediaKind::Cine: return std::make_unique<CineSource>();
#endif
#ifdef ZEN_HAVE_QKF
    case MediaKind::Qkf: return std::make_unique<QkfSource>();
#endif
    default: return nullptr;
  }
}

OpenedMedia OpenMediaFile(const std::string& path, bool singleImageOption, int defaultFps) {
  using shell::MediaKind;
  OpenedMedia m;
  shell::MediaClass c = shell::classifyMedia(path, singleImageOption);
  m.kind = c.kind;
  m.message = shell::OpenFailureMessage(c.kind);
  m.source = MakeFileSource(c.kind, c.singleImage);
  if (!m.source) {
    // A null source has two meanings. These kinds are recognised but have no case in
    // MakeFileSource, or lose it when their build macro is unset; anything else is an unreachable
    // or unknown file.
    if (c.kind == MediaKind::Vsf || c.kind == MediaKind::Qkf || c.kind == MediaKind::Cine) {
      m.reason = path + ": not supported in this build";
    } else if (struct stat st {}; ::stat(path.c_str(), &st) != 0) {
      // A missing or unreachable file is named as such, whatever its
      // extension: "Unrecognised file type" would send the user looking
      // at the wrong thing.
      const int e = errno;
      m.message = "The file cannot be opened";
      m.reason = path + ": " + std::strerror(e);
    } else {
      m.message = "Unrecognised file type";
      m.reason = path;
    }
    return m;
  }
  if (const std::string problem = RegularFileProblem(path); !problem.empty()) {
    // The text is matched literally, so rewording it in RegularFileProblem would turn this reason
    // into the general "path: problem" form.
    m.reason = problem == "file does not exist" ? "file not found: " + path : path + ": " + problem;
    // A refused file leaves with no source, so m.source and m.ok agree on every failing path.
    m.source.reset();
    return m;
  }
  m.state.fileName = path;
  OpenResult r = m.source->open(m.state);
  if (!r.ok) {
    if (const std::string h = m.source->failureHeadline(); !h.empty()) m.message = h;
    // The reason names the file, as every refusal does; a reader's own text
    // may name it already.
    m.reason = r.error.find(path) != std::string::npos ? r.error
               : r.error.empty()                        ? path
                                                        : path + ": " + r.error;
    m.source.reset();
    return m;
  }
  // Must be taken before SetupFrameRange, which overwrites frameRate with the normalised value and
  // so hides whether the file supplied one.
  m.rateFromFile = m.state.frameRate > 0;
  if (auto* a = dynamic_cast<AviSource*>(m.source.get())) m.fourcc = a->info().fourcc;
  if (auto* s = dynamic_cast<SequenceSource*>(m.source.get())) m.singleImage = s->singleImage();
  SetupFrameRange(m.state, defaultFps);
  m.ok = true;
  return m;
}

}  // namespace zen::video
