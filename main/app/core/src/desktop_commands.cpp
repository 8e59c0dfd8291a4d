#include "zen/app/desktop_commands.h"

#include <algorithm>
#include <filesystem>

#include "zen/app/export_jobs.h"
#include "zen/app/reports.h"

namespace zen::app {

namespace fs = std::filesystem;

namespace {
const char* const kDesktopFilter = "Zentaro Desktop |*.zdt";

// Clears the desktop-loading flag however the load ends.
struct LoadingFlag {
  bool& flag;
  explicit LoadingFlag(bool& f) : flag(f) { flag = true; }
  ~LoadingFlag() { flag = false; }
};
}  // namespace

DesktopCommands::DesktopCommands(Workspace& ws, Dispatcher& dispatcher, shell::MasterClock& clock,
                                 shell::UiServices& ui, DesktopWindows& windows)
    : ws_(ws), dispatcher_(dispatcher), clock_(clock), ui_(ui), windows_(windows) {
  openDataSets = [this] {
    std::vector<DesktopDataSet> r;
    for (const auto& rep : ws_.reports)
      if (rep) r.push_back({rep->Folder, rep->FileName});
    return r;
  };
  isReportOpen = [this](const std::string& path) {
    return dispatcher_.reports ? dispatcher_.reports->IsReportOpen(path) : false;
  };
  openReport = [this](const std::string& path) { return dispatcher_.OpenReport(path); };
}

DesktopOut DesktopCommands::Collect() const {
  DesktopOut d;
  for (VideoWindowCore* w : ws_.videos) d.videos.push_back({&w->state, windows_.videoGeometry(*w), &w->adjustments});
  for (int g = 0; g < windows_.graphCount(); ++g) d.graphs.push_back(windows_.graphEntry(g));
  if (openDataSets) d.dataSets = openDataSets();
  return d;
}

int DesktopCommands::SaveDesktop() {
  shell::FileDialog dlg;
  dlg.title = "Save Zentaro Desktop";
  dlg.filter = kDesktopFilter;
  auto chosen = ui_.SaveFile(dlg);
  if (!chosen || chosen->empty()) return 0;
  SaveDesktopTo(*chosen);
  return 0;
}

int DesktopCommands::SaveDesktopTo(const std::string& chosen) {
  const std::string name = DesktopFileName(chosen);
  const std::string err = WriteDesktop(fs::path(name), Collect());
  if (!err.empty()) {
    ui_.Error(err);
    return -1;
  }
  ui_.Message("Desktop Saved");
  return 0;
}

int DesktopCommands::LoadDesktop() {
  shell::FileDialog dlg;
  dlg.title = "Load Zentaro Desktop";
  dlg.filter = kDesktopFilter;
  auto chosen = ui_.OpenFile(dlg);
  if (!chosen || chosen->empty()) return 0;
  LoadDesktopFrom(*chosen);
  return 0;
}

void DesktopCommands::LoadVideo(const DesktopVideo& v) {
  const std::size_t before = ws_.videos.size();
  windows_.placeNextVideo(&v.geometry);
  const int opened = dispatcher_.OpenMedia(v.state.fileName);
  windows_.placeNextVideo(nullptr);
  if (opened != 0) {
    ui_.Error("Can Find Desktop file : " + v.state.fileName + "\n\r" + "Ignoring!");
    return;
  }
  // Data sets and movie sets open without a window of their own.
  if (ws_.videos.size() <= before) return;
  VideoWindowCore* w = ws_.newestVideo();
  // The medium's own frame range holds; the marks stay inside it should the
  // medium have changed since the desktop was saved.
  const int lf = w->state.firstFrame, ll = w->state.lastFrame;
  // The name the medium opened under (absolute) stays, not the stored one.
  const std::string openedName = w->state.fileName;
  video::CopyVideoState(v.state, w->state);
  w->state.fileName = openedName;
  w->state.firstFrame = lf;
  w->state.lastFrame = ll;
  w->state.markIn = std::clamp(w->state.markIn, lf, std::max(lf, ll));
  w->state.markOut = std::clamp(w->state.markOut, lf, std::max(lf, ll));
  w->slider.setSubRange(w->state.markIn, w->state.markOut);
  windows_.setVideoGeometry(*w, v.geometry);
  ApplyConverterSettings(*w);
  w->AppendAdjustments(v.adjustments);
  w->synchronise(clock_.time());
}

void DesktopCommands::LoadDataSet(const DesktopDataSet& s) {
  std::error_code ec;
  if (!s.fileName.empty() && fs::is_regular_file(s.fileName, ec) && !isReportOpen(s.fileName)) {
    openReport(s.fileName);
    return;
  }
  std::string folder = s.folder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  if (!folder.empty() && fs::is_directory(folder, ec) && !isReportOpen(folder)) openReport(folder);
}

int DesktopCommands::LoadDesktopFrom(const std::string& path) {
  Desktop d = ReadDesktop(fs::path(path));
  if (d.refused) {
    ui_.Message(kOlderDesktopText);
    return -1;
  }
  // A damaged desktop opens nothing: a count that is wrong shifts the entries
  // after it, so the entries that read before the fault are no sure part of
  // the desktop either, and half a desktop would be left to sort out.
  if (!d.error.empty()) {
    ui_.Error(d.error);
    return -1;
  }
  for (const DesktopVideo& v : d.videos) LoadVideo(v);
  for (const DesktopGraph& g : d.graphs) windows_.addGraph(g);
  if (d.hasDataSets) {
    LoadingFlag flag(dispatcher_.desktopLoading);
    for (const DesktopDataSet& s : d.dataSets) LoadDataSet(s);
  }
  if (!d.notice.empty() && dispatcher_.statusNotice) dispatcher_.statusNotice(d.notice);
  return 0;
}

}  // namespace zen::app
