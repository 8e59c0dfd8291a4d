// zframe: open a medium as the program does and write one frame as a 24-bit
// BMP, or print what the program knows about the medium.
//
//   zframe PATH FRAME out.bmp [--info] [--single]
//   zframe PATH --info [--single]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zen/base/numerics.h"
#include "zen/imagefile/imagefile.h"
#include "zen/shell/settings.h"
#include "zen/video/media_open.h"
#ifdef ZEN_HAVE_CAMERA_FILES
#include "zen/video/cine_source.h"
#endif
#include "zen/video/qkf_source.h"
#include "zen/video/timing.h"
#include "zen/base/tool_main.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zframe PATH FRAME out.bmp [--info] [--single]\n"
               "       zframe PATH --info [--single]\n");
  return 2;
}

bool ParseInt(const std::string& s, int& out) {
  zen::ValIntResult r = zen::valInt32(s);
  if (!r.ok()) return false;
  out = static_cast<int>(r.value);
  return true;
}

// The frames an extraction can show. A single image keeps a frame count of
// 0 in its state (as the program stores and shows it) while its one picture
// is shown as the first frame: here it counts as the one frame it is.
struct FrameRange {
  int count, first, last;
};
FrameRange ExtractableFrames(const zen::video::OpenedMedia& m) {
  const zen::video::VideoState& s = m.state;
  if (m.singleImage) return {1, s.firstFrame, s.firstFrame};
  return {s.frameCount, s.firstFrame, s.lastFrame};
}

// What the source says of how the file was read, as "PATH: what": a notice
// that names the file by its bare name is given the path.
std::string NoticeNamingPath(const std::string& path, const std::string& notice) {
  if (notice.rfind(path + ": ", 0) == 0) return notice;
  const std::string name = std::filesystem::path(path).filename().string() + ": ";
  return path + ": " + (notice.rfind(name, 0) == 0 ? notice.substr(name.size()) : notice);
}

void PrintInfo(const zen::video::OpenedMedia& m) {
  const zen::video::VideoState& s = m.state;
  const FrameRange r = ExtractableFrames(m);
  std::printf("type=%d\n", s.sourceType);
  std::printf("frames=%d\n", r.count);
  std::printf("first=%d\n", r.first);
  std::printf("last=%d\n", r.last);
  std::printf("width=%d\n", s.width);
  std::printf("height=%d\n", s.height);
  std::printf("rate=%d\n", s.frameRate);
  std::printf("rate_from=%s\n", m.rateFromFile ? "file" : "default");
  std::printf("tzero=%d\n", s.tzero);
  std::printf("period=%s\n", zen::formatGeneral(s.period, 7, 0).c_str());
  if (s.sourceType == zen::video::kSourceAvi) {
    std::printf("fourcc=%s\n", zen::avi::FourCCText(m.fourcc).c_str());
    std::printf("description=%s\n", s.description.c_str());
#ifdef ZEN_HAVE_CAMERA_FILES
  } else if (auto* c = dynamic_cast<zen::video::CineSource*>(m.source.get())) {
    std::printf("bits=%d\n", c->bitCount());
    std::printf("colour=%d\n", c->colour() ? 1 : 0);
    std::printf("significant=%d\n", c->significantBits());
#endif
  } else if (auto* q = dynamic_cast<zen::video::QkfSource*>(m.source.get())) {
    const zen::video::TQKSCFILECAM& r = q->reader();
    std::printf("colour=%d\n", r.colour() ? 1 : 0);
    std::printf("rotation=%d\n", r.rotation());
    std::printf("wb=%d\n", r.whiteBalance());
    std::printf("chroma=%d\n", r.chromaPercent());
    std::printf("gamma=%d\n", r.gammaPreset());
    std::printf("enhance=%d\n", r.enhanceLevel());
    std::printf("dark=%d\n", r.darkSubtraction() ? 1 : 0);
    std::printf("settings_version=%d\n", r.settingsVersion());
  } else {
    std::printf("digits=%d\n", s.digitCount);
    std::printf("base=%s\n", s.sequenceBase.c_str());
    std::printf("single=%d\n", m.singleImage ? 1 : 0);
  }
}

}  // namespace

static int RunTool(int argc, char** argv) {
  std::vector<std::string> pos;
  bool info = false, single = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--info") info = true;
    else if (a == "--single") single = true;
    else if (a.size() > 1 && a[0] == '-' && a[1] == '-') return Usage();
    else pos.push_back(a);
  }
  int frame = 0;
  if (pos.size() == 1) {
    if (!info) return Usage();
  } else if (pos.size() != 3 || !ParseInt(pos[1], frame)) {
    return Usage();
  }

  zen::shell::Settings settings;
  zen::shell::LoadSettings(settings);
  zen::video::OpenedMedia m = zen::video::OpenMediaFile(pos[0], single, settings.DefVidFPS);
  if (!m.ok) {
    std::fprintf(stderr, "%s\n%s\n", m.message.c_str(), m.reason.c_str());
    return 1;
  }
  if (const std::string notice = m.source->openNotice(); !notice.empty())
    std::fprintf(stderr, "zframe: warning: %s\n", NoticeNamingPath(pos[0], notice).c_str());
  if (info) PrintInfo(m);
  if (pos.size() == 1) return 0;

  const FrameRange r = ExtractableFrames(m);
  int n = zen::video::ClampFrame(frame, r.first, r.last);
  if (n != frame) std::fprintf(stderr, "zframe: frame %d is outside %d..%d; showing frame %d\n", frame, r.first,
                               r.last, n);
  cv::Mat img;
  std::string err;
  if (!m.source->readFrame(n, img, &err)) {
    std::fprintf(stderr, "%s\n%s\n", m.message.c_str(), err.c_str());
    return 1;
  }
  if (!zen::imagefile::saveBmp24(pos[2], img, &err)) {
    std::fprintf(stderr, "zframe: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("zframe", [&] { return RunTool(argc, argv); });
}
