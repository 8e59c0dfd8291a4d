// The program's window lists and the dispatcher that opens media into video
// windows, without widgets: windows come from an abstract factory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zen/app/video_window_core.h"
#include "zen/datasets/report.h"
#include "zen/shell/control_bar.h"
#include "zen/shell/media.h"
#include "zen/shell/settings.h"
#include "zen/shell/ui_services.h"
#include "zen/video/converter.h"

namespace zen {
class TABgraph;
}

namespace zen::app {

// The open video windows (opening order), graph windows (creation order)
// and the current video index. A window leaves its list when it closes.
struct Workspace {
  std::vector<VideoWindowCore*> videos;
  std::vector<TABgraph*> graphs;
  int currentVideo = -1;
  // Open test data sets, in opening order (the MME toolbar's box follows it).
  std::vector<std::unique_ptr<datasets::TMMEReport>> reports;

  int videoIndexOf(const VideoWindowCore* w) const;
  void removeVideo(const VideoWindowCore* w);
  VideoWindowCore* newestVideo() const { return videos.empty() ? nullptr : videos.back(); }
};

// Creates, shows and closes video windows for the dispatcher.
class VideoWindowFactory {
 public:
  virtual ~VideoWindowFactory() = default;
  virtual VideoWindowCore* createVideoWindow() = 0;
  virtual void showVideoWindow(VideoWindowCore* w) = 0;
  // Closes and frees a window, listed or not.
  virtual void destroyVideoWindow(VideoWindowCore* w) = 0;
};

// A new converter object, or null with the reason.
using ConverterFactory = std::function<std::unique_ptr<video::ConverterBinding>(std::string* error)>;

// The error box text for an exception no handler caught.
std::string ErrorBoxText(const std::string& message, const std::string& supportEmail);
// `path` made absolute against the working folder ("." and ".." parts
// resolved by name); empty stays empty, an absolute path keeps its form.
std::string AbsoluteMediumPath(const std::string& path);

class ReportCommands;

class Dispatcher {
 public:
  Dispatcher(Workspace& ws, shell::MasterClock& clock, shell::ControlBarModel& bar, shell::Settings& settings,
             shell::UiServices& ui, VideoWindowFactory& factory);

  // Makes converter objects for VSF recordings; without it they fail to open.
  ConverterFactory converterFactory;
  // The ReOpen menu must be built again.
  std::function<void()> recentFilesChanged;
  // The master range was mapped onto the Control bar again.
  std::function<void()> timeRangeChanged;
  // A medium opened with something to say once about how it was read (an
  // AVI whose index was rebuilt): the main window's status bar shows it.
  std::function<void(const std::string&)> statusNotice;
  // Image files are opened as single images.
  bool singleImageFlag = false;
  // Test data sets, movie sets and photo sets open through these commands.
  ReportCommands* reports = nullptr;
  // A desktop file is being loaded: report information stays hidden.
  bool desktopLoading = false;

  // 0 on success, -1 on failure. Every way a medium opens comes through
  // OpenMedia or OpenKind (the dialogs, ReOpen, batch runs, desktops, the
  // command line): a relative name is taken in the working folder and the
  // medium keeps it as an absolute path (its state's file name), so what is
  // saved of it opens again from any folder.
  int OpenMedia(const std::string& path);
  int OpenKind(shell::MediaKind kind, const std::string& path, bool singleImageOption);
  void OpenFromCommandLine(const std::string& path);
  // File > Open with the dialog's selection: each file opens, and each that
  // opened goes to the top of the recent files.
  void OpenSelected(const std::vector<std::string>& paths);
  void OpenDropped(const std::vector<std::string>& paths);
  void MRUClick(const std::string& path);
  // Test data sets: 0 when the set opened (without a report list also),
  // -1 when it did not.
  int OpenReport(const std::string& path);
  void UpdateTimeRange();

 private:
  Workspace& ws_;
  shell::MasterClock& clock_;
  shell::ControlBarModel& bar_;
  shell::Settings& settings_;
  shell::UiServices& ui_;
  VideoWindowFactory& factory_;
};

}  // namespace zen::app
