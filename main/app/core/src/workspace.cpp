#include "zen/app/workspace.h"

#include <algorithm>
#include <filesystem>

#include "zen/app/reports.h"
#include "zen/shell/templates_folder.h"
#include "zen/video/media_open.h"

namespace zen::app {

namespace fs = std::filesystem;
using shell::MediaKind;

int Workspace::videoIndexOf(const VideoWindowCore* w) const {
  auto it = std::find(videos.begin(), videos.end(), w);
  return it == videos.end() ? -1 : static_cast<int>(it - videos.begin());
}

void Workspace::removeVideo(const VideoWindowCore* w) {
  int i = videoIndexOf(w);
  if (i < 0) return;
  videos.erase(videos.begin() + i);
  if (currentVideo >= static_cast<int>(videos.size())) currentVideo = static_cast<int>(videos.size()) - 1;
}

std::string ErrorBoxText(const std::string& message, const std::string& supportEmail) {
  return "An Application Error Has Occured\n\rPlease report this to Tarnel together with details of\n\r"
         "what you were trying to do in the software at this time.\n\r"
         "Please give as much details as possible! together with the following information\n\r>>-" +
         message + "-<<" + "\n\r" + "\n\r" + supportEmail + "\n\r" + "Thank you for your Assistance";
}

Dispatcher::Dispatcher(Workspace& ws, shell::MasterClock& clock, shell::ControlBarModel& bar,
                       shell::Settings& settings, shell::UiServices& ui, VideoWindowFactory& factory)
    : ws_(ws), clock_(clock), bar_(bar), settings_(settings), ui_(ui), factory_(factory) {}

void Dispatcher::UpdateTimeRange() {
  bar_.updateTimeRange();
  if (timeRangeChanged) timeRangeChanged();
}

std::string AbsoluteMediumPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const fs::path abs = fs::absolute(fs::path(path), ec);
  return ec ? path : abs.lexically_normal().string();
}

int Dispatcher::OpenKind(MediaKind kind, const std::string& relativeOrAbsolute, bool singleImageOption) {
  // Every medium keeps the name it opened under as an absolute path: what a
  // desktop, a batch file, an exported AVI's qlzt chunk or the recent files
  // store of it opens again from any working folder.
  const std::string path = AbsoluteMediumPath(relativeOrAbsolute);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return -1;
  // The source opens straight into the window's state: sequence sources
  // keep a reference to the state they opened.
  VideoWindowCore* w = factory_.createVideoWindow();
  w->adjustContext.templatesFolder = shell::TemplatesFolder(settings_);
  w->state.fileName = path;
  w->singleImageOption = singleImageOption;
  std::unique_ptr<video::FrameSource> src;
  std::string reason;
  if (kind == MediaKind::Vsf) {
    if (!converterFactory) {
      reason = "the converter is not available";
    } else if (auto binding = converterFactory(&reason)) {
      src = std::make_unique<video::ConverterSource>(std::move(binding), settings_.VSFConversion);
    } else if (reason.empty()) {
      reason = "the converter object cannot be created";
    }
  } else if (!(src = video::MakeFileSource(kind, singleImageOption))) {
    reason = "not supported in this build";
  }
  video::OpenResult r = src ? src->open(w->state) : video::OpenResult{false, reason};
  if (!r.ok) {
    // The window was never listed or shown: it goes, and the type's message
    // says why.
    const std::string headline = src ? src->failureHeadline() : std::string();
    factory_.destroyVideoWindow(w);
    ui_.Error((headline.empty() ? shell::OpenFailureMessage(kind) : headline) +
              (r.error.empty() ? "" : "\n" + r.error));
    return -1;
  }
  if (auto* seq = dynamic_cast<video::SequenceSource*>(src.get())) w->singleImage = seq->singleImage();
  video::SetupFrameRange(w->state, settings_.DefVidFPS);
  w->source = std::move(src);
  // What the user should know of how the file was read goes once to the main
  // window's status bar, whole, and stays in the window's own panel, where the
  // file's name stands already and the path is left out.
  const std::string notice = w->source->openNotice();
  std::string panelNotice = notice;
  for (const std::string& shown : {path + ": ", fs::path(path).filename().string() + ": "})
    for (std::size_t at = 0; (at = panelNotice.find(shown, at)) != std::string::npos;) panelNotice.erase(at, shown.size());
  w->openNotice = panelNotice;
  w->fileStatus = w->fileNameStatus(fs::path(path).filename().string());
  w->setupFrameRange(&clock_);
  const video::VideoState& s = w->state;
  shell::TimeRange range = kind == MediaKind::Vsf
                               ? shell::TimeRange::ofRecording(s.firstFrame, s.lastFrame, s.frameRate)
                               : shell::TimeRange::ofFrames(s.firstFrame, s.lastFrame, s.tzero, s.frameRate);
  clock_.widenRange(range.start, range.end);
  UpdateTimeRange();
  ws_.videos.push_back(w);
  factory_.showVideoWindow(w);
  ws_.currentVideo = static_cast<int>(ws_.videos.size()) - 1;
  if (!notice.empty() && statusNotice) statusNotice(notice);
  return 0;
}

int Dispatcher::OpenMedia(const std::string& relativeOrAbsolute) {
  const std::string path = AbsoluteMediumPath(relativeOrAbsolute);
  std::string ext = shell::UpperExtension(path);
  if (ext == ".AVI") return OpenKind(MediaKind::Avi, path, false);
  if (ext == ".VSF") return OpenKind(MediaKind::Vsf, path, false);
  if (ext == ".CIN" || ext == ".CINE" || ext == ".CCI") return OpenKind(MediaKind::Cine, path, false);
  if (ext == ".QKF") return OpenKind(MediaKind::Qkf, path, false);
  if (ext == ".MII") return reports ? reports->OpenMII(path) : 0;
  if (ext == ".PHO") return reports ? reports->OpenPhotoSet(path) : 0;
  if (ext == ".MME") return OpenReport(path);
  if (ext == ".TIF" || ext == ".JPG" || ext == ".BMP" || ext == ".BAY") {
    // The single-image decision is made per file, so one oddly named
    // image does not turn every later sequence into single images.
    shell::MediaClass c = shell::classifyMedia(path, singleImageFlag);
    return OpenKind(c.kind, path, c.singleImage);
  }
  return -1;
}

void Dispatcher::OpenFromCommandLine(const std::string& relativeOrAbsolute) {
  const std::string path = AbsoluteMediumPath(relativeOrAbsolute);
  shell::CommandLineDecision d = shell::commandLineDecision(path);
  settings_.Defdir = d.defdir;
  if (!d.message.empty()) {
    ui_.Message(d.message);
    return;
  }
  // A kind the command line does not open, a folder or a missing file says
  // so rather than opening nothing in silence.
  if (const std::string why = shell::UnopenableMessage(path, true); !why.empty()) {
    ui_.Error(why);
    return;
  }
  if (d.kind == MediaKind::None) return;
  shell::MediaClass c = shell::classifyMedia(path, false);
  OpenKind(d.kind, path, shell::IsImageKind(d.kind) ? c.singleImage : false);
}

void Dispatcher::OpenSelected(const std::vector<std::string>& paths) {
  for (const auto& chosen : paths) {
    const std::string p = AbsoluteMediumPath(chosen);
    // What cannot open at all says why; a file that fails in its loader has
    // said why already. Only a file that opened goes to the recent files, so
    // that ReOpen never offers one that fails again.
    if (const std::string why = shell::UnopenableMessage(p, false); !why.empty()) {
      ui_.Error(why);
      continue;
    }
    if (OpenMedia(p) != 0) continue;
    shell::AddRecentFile(settings_, p);
    if (recentFilesChanged) recentFilesChanged();
  }
}

void Dispatcher::OpenDropped(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    if (const std::string why = shell::UnopenableMessage(p, false); !why.empty())
      ui_.Error(why);
    else
      OpenMedia(p);
  }
}

void Dispatcher::MRUClick(const std::string& relativeOrAbsolute) {
  // An older list may hold a relative name: it is the working folder's.
  const std::string path = AbsoluteMediumPath(relativeOrAbsolute);
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    OpenReport(path);
    return;
  }
  if (!fs::exists(path, ec)) return;
  // A medium or data set that fails has shown its own message; only
  // extensions the dispatcher does not know are tried as test data sets.
  const std::string ext = shell::UpperExtension(path);
  if (OpenMedia(path) == -1 && shell::classifyMedia(path, false).kind == MediaKind::None && ext != ".MII" &&
      ext != ".PHO" && ext != ".MME")
    OpenReport(path);
}

int Dispatcher::OpenReport(const std::string& path) { return reports ? reports->OpenReport(path) : 0; }

}  // namespace zen::app
