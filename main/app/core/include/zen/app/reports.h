// The program's test data sets: the report list's commands (open, close,
// information, movies and photos of a report), movie-set and photo-set files,
// and camera views opened into video windows. Widgets come through ReportUi.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zen/app/plugin_host.h"
#include "zen/app/workspace.h"
#include "zen/datasets/report.h"

namespace zen::app {

class ReportUi {
 public:
  virtual ~ReportUi() = default;
  // Creates the docked tree once.
  virtual void ShowTreeView() = 0;
  virtual void TreeAddReport(datasets::TMMEReport& report) = 0;
  virtual void TreeRemoveReport(const datasets::TMMEReport* report) = 0;
  // The report list changed: the toolbar's box is refilled, `select` chosen.
  virtual void ReportListChanged(int select) = 0;
  // The box's selection, -1 for none.
  virtual int SelectedReport() const = 0;
  virtual void ShowReportInfo(const datasets::TMMEReport& report) = 0;
  // The movie-set dialog; true with the chosen view on LOAD.
  virtual bool RunMiiDialog(const std::string& path, datasets::TCameraViewRec& chosen, std::string& moviePath) = 0;
  virtual void RunPhotoChooser(const std::string& path) = 0;
  // A video window took a camera view (its caption follows the description).
  virtual void CameraViewApplied(VideoWindowCore*) {}
  virtual void SetTime(float) {}
};

class ReportCommands {
 public:
  ReportCommands(Workspace& ws, Dispatcher& dispatcher, shell::MasterClock& clock, shell::Settings& settings,
                 shell::UiServices& ui, ReportUi& rui);

  // Reads DIAdem channels; without it such channels are not read.
  DiaChannelReader* dia = nullptr;
  // Imports a data set's channel file; without it "Select Channel Data"
  // does nothing.
  PluginHost* plugins = nullptr;

  // Opens a test data set; 0 when it opened (and is recorded among the
  // recent files), -1 when it did not (its message shown, nothing recorded).
  int OpenReport(const std::string& path);
  int OpenReportDialog();
  void OpenReportPhoto();
  void OpenReportMovies();
  // The selected data set's channel file through the plug-in the host
  // remembered for it: a test folder's DAT file, else the MME channel list.
  // Returns the plug-in's result; 0 when nothing was imported.
  int OpenReportChannels();
  void ShowReportInfo();
  // No report given: the one selected in the toolbar; nothing selected does nothing.
  int CloseReport(const datasets::TMMEReport* report = nullptr);
  bool HasReports() const { return !ws_.reports.empty(); }
  bool IsReportOpen(const std::string& path) const;
  // At exit: every report, tree branch first.
  void CloseAllReports();
  datasets::TMMEReport* Selected() const;

  int OpenMII(const std::string& path);
  int OpenPhotoSet(const std::string& path);
  int OpenCameraView(const std::string& moviePath, const datasets::TCameraViewRec& view);

  void ShowDiagnostics(const datasets::Diagnostics& d);

 private:
  Workspace& ws_;
  Dispatcher& dispatcher_;
  shell::MasterClock& clock_;
  shell::Settings& settings_;
  shell::UiServices& ui_;
  ReportUi& rui_;
};

}  // namespace zen::app
