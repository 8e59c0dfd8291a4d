/*
 * Carries out the commands on open data sets: opening and closing them, and loading the photos,
 * movies and channels that belong to them. The workspace owns the reports, while the tree and list
 * are told of each change and the selection comes back as an index into the workspace's vector.
 * Most commands therefore start with Selected() and do nothing when it gives null. Media files go
 * on to the dispatcher and channel files to the plug-in host. A report has to leave the tree
 * before it is erased, because erasing destroys it.
 */
#include "zen/app/reports.h"

#include <filesystem>
#include <variant>

#include "zen/base/paths.h"
#include "zen/datasets/dvr.h"
#include "zen/datasets/text_file.h"
#include "zen/shell/media.h"
#include "zen/video/video_state.h"

namespace zen::app {

namespace fs = std::filesystem;
using datasets::TMMEReport;

ReportCommands::ReportCommands(Workspace& ws, Dispatcher& d, shell::MasterClock& clock, shell::Settings& settings,
                               shell::UiServices& ui, ReportUi& rui)
    : ws_(ws), dispatcher_(d), clock_(clock), settings_(settings), ui_(ui), rui_(rui) {}

// Anything that is neither an error nor a warning goes out as a plain message, in the order it was
// recorded.
void ReportCommands::ShowDiagnostics(const datasets::Diagnostics& d) {
  using L = datasets::ReportDiagnostic::Level;
  for (const auto& item : d.items) {
    if (item.level == L::Error)
      ui_.Error(item.text);
    else if (item.level == L::Warning)
      ui_.Warning(item.text);
    else
      ui_.Message(item.text);
  }
}

// Returns 0 when the data set is open and in the workspace, and -1 after telling the user why not.
int ReportCommands::OpenReport(const std::string& path) {
  datasets::OpenOptions opt;
  opt.dia = dia;
  opt.defVidFPS = settings_.DefVidFPS;
  opt.keyPath = datasets::DefaultDvrKeyPath().string();
  datasets::DvrKey key;
  auto k = datasets::LoadDvrKey(opt.keyPath);
  // The key is optional: if it cannot be loaded, opt.key is left as it was and opening goes on.
  // The key variable stands outside this block because opt.key points to it during Open.
  if (auto* p = std::get_if<datasets::DvrKey>(&k)) {
    key = *p;
    opt.key = &key;
  }
  auto report = std::make_unique<TMMEReport>();
  datasets::Diagnostics diag;
  std::string reason;
  const int r = report->Open(path, opt, diag, &reason);
  // Shown before the result is tested, so the findings on a data set that fails to open are seen
  // too.
  ShowDiagnostics(diag);
  if (r != 0) {
    // Nothing of a data set that does not open is kept.
    ui_.Error(reason.empty() ? std::string("Invalid Report File") : "Invalid Report File\n\r" + reason);
    return -1;
  }
  // Only a data set that opened is offered again by ReOpen.
  shell::AddRecentFile(settings_, path);
  if (dispatcher_.recentFilesChanged) dispatcher_.recentFilesChanged();
  rui_.ShowTreeView();
  // The workspace takes ownership first, and the tree is then given the stored object. Its address
  // stays the same when the vector grows, since the vector holds pointers.
  ws_.reports.push_back(std::move(report));
  rui_.TreeAddReport(*ws_.reports.back());
  // The new report is the last one: with three open, its index is 2.
  rui_.ReportListChanged(static_cast<int>(ws_.reports.size()) - 1);
  ShowReportInfo();
  return 0;
}

// Returns 0 even when the user cancels or the opening fails; OpenReport has then shown the error
// itself.
int ReportCommands::OpenReportDialog() {
  const std::string start = shell::DefaultFolder(settings_).string();
  if (settings_.CustMME == 1) {
    auto f = ui_.Folder("Select Test Folder", start);
    std::error_code ec;
    if (f && fs::is_directory(*f, ec)) OpenReport(*f);
    return 0;
  }
  shell::FileDialog d;
  d.title = "Open File";
  d.filter = "ISO MME Data Set|*.MME|Any File|*.*";
  d.folder = start;
  auto f = ui_.OpenFile(d);
  std::error_code ec;
  if (f && fs::exists(*f, ec)) OpenReport(*f);
  return 0;
}

// Gives null when nothing is selected or the index lies past the end. The pointer is borrowed and
// ends with the report's closing.
TMMEReport* ReportCommands::Selected() const {
  const int k = rui_.SelectedReport();
  if (k < 0 || k >= static_cast<int>(ws_.reports.size())) return nullptr;
  return ws_.reports[static_cast<std::size_t>(k)].get();
}

void ReportCommands::ShowReportInfo() {
  if (dispatcher_.desktopLoading) return;
  if (TMMEReport* r = Selected()) rui_.ShowReportInfo(*r);
}

void ReportCommands::OpenReportPhoto() {
  TMMEReport* r = Selected();
  if (!r) return;
  if (r->Kind == 4 || r->Kind == 5) {
    ui_.Error("Please load Non MME Photos from tree view");
    return;
  }
  // For a report named T1 this looks for Photo/T1.PHO in its folder.
  const fs::path p = datasets::Locate(r->Folder, "Photo/" + r->Name + ".PHO");
  if (!datasets::FileExists(p)) {
    ui_.Error("Can't locate PHO file : " + p.string());
    return;
  }
  dispatcher_.OpenMedia(p.string());
}

void ReportCommands::OpenReportMovies() {
  TMMEReport* r = Selected();
  if (!r) return;
  if (r->Kind == 4 || r->Kind == 5) {
    ui_.Error("Please load Non MME Videos from tree view");
    return;
  }
  // For a report named T1 this looks for Movie/T1.MII in its folder.
  const fs::path p = datasets::Locate(r->Folder, "Movie/" + r->Name + ".MII");
  if (!datasets::FileExists(p)) {
    ui_.Error("Can't locate MMI file : " + p.string());
    return;
  }
  dispatcher_.OpenMedia(p.string());
}

// Returns 0 when there is nothing to import, otherwise what PluginImport returns, which may be -1.
int ReportCommands::OpenReportChannels() {
  TMMEReport* r = Selected();
  if (!r) return 0;
  if (r->Kind == 4 || r->Kind == 5) {
    ui_.Error("Please load Non MME Data from tree view");
    return 0;
  }
  if (!plugins) return 0;
  // IsTestFolder picks both the file and, below, the plug-in, so the two always match.
  const fs::path file = r->IsTestFolder ? datasets::Locate(r->Paths.Channels, r->Name + ".dat")
                                        : datasets::Locate(r->Folder, "Channel/" + r->Name + ".chn");
  const int index = r->IsTestFolder ? plugins->DatPlugin() : plugins->MmePlugin();
  // No plug-in for this kind (none reads MME channel lists yet), or no file:
  // there is nothing to import and nothing to say.
  if (index < 0 || !datasets::FileExists(file)) return 0;
  return plugins->PluginImport(index, file.string());
}

// Null stands for the selected report. A pointer that is not in the workspace changes nothing.
int ReportCommands::CloseReport(const TMMEReport* report) {
  if (!report) report = Selected();
  if (!report) return 0;
  for (std::size_t i = 0; i < ws_.reports.size(); ++i) {
    if (ws_.reports[i].get() != report) continue;
    rui_.TreeRemoveReport(report);
    ws_.reports.erase(ws_.reports.begin() + static_cast<std::ptrdiff_t>(i));
    rui_.ReportListChanged(0);
    // The erase has destroyed the report and moved the later ones down, so the search must end
    // here.
    break;
  }
  return 0;
}

// The list hears of the change once, after the last report is gone.
void ReportCommands::CloseAllReports() {
  while (!ws_.reports.empty()) {
    rui_.TreeRemoveReport(ws_.reports.front().get());
    ws_.reports.erase(ws_.reports.begin());
  }
  rui_.ReportListChanged(0);
}

bool ReportCommands::IsReportOpen(const std::string& path) const {
  std::vector<const TMMEReport*> open;
  for (const auto& r : ws_.reports) open.push_back(r.get());
  // The qualifier is needed: the bare name would find this member function.
  return datasets::IsReportOpen(open, path);
}

int ReportCommands::OpenMII(const std::string& path) {
  datasets::TCameraViewRec view;
  std::string movie;
  if (!rui_.RunMiiDialog(path, view, movie)) return 0;
  OpenCameraView(movie, view);
  return 0;
}

int ReportCommands::OpenPhotoSet(const std::string& path) {
  rui_.RunPhotoChooser(path);
  // The chooser has opened every ticked photograph already.
  rui_.SetTime(clock_.time());
  return 0;
}

// Returns -1 if the movie is missing, does not open or leaves no video window.
int ReportCommands::OpenCameraView(const std::string& movie, const datasets::TCameraViewRec& view) {
  std::error_code ec;
  if (fs::is_directory(movie, ec)) {
    ui_.Message("under construction");
    return 0;
  }
  if (!fs::exists(movie, ec)) return -1;
  if (dispatcher_.OpenMedia(movie) != 0) return -1;
  // Relies on OpenMedia having just added its window to the workspace.
  VideoWindowCore* w = ws_.newestVideo();
  if (!w) return -1;
  // A view without a usable rate keeps the window's own; T-zero is taken.
  const int rate = view.FrameRate > 0 ? view.FrameRate : w->state.frameRate;
  video::applyCameraView(w->state, view.TimeZero, rate, view.textsByCode());
  if (w->state.period > 0) {
    const double p = w->state.period;
    // Frame TimeZero lies at time 0. With TimeZero 100, 1000 frames and a period of 0.5 the range
    // has to cover -50 to 450.
    clock_.widenRange(-view.TimeZero * p, (w->state.frameCount - view.TimeZero) * p);
    dispatcher_.UpdateTimeRange();
  }
  w->slider.setCurrent(view.TimeZero);
  rui_.CameraViewApplied(w);
  rui_.SetTime(clock_.time());
  return 0;
}

}  // namespace zen::app
