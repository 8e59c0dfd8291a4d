// Save Desktop and Load Desktop over the window lists and the dispatcher.
// Graph windows and window places come through DesktopWindows, which the
// main window implements.
#pragma once

#include <functional>
#include <string>

#include "zen/app/desktop_file.h"
#include "zen/app/workspace.h"

namespace zen::app {

class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;
  virtual WindowGeometry videoGeometry(const VideoWindowCore& w) const = 0;
  virtual void setVideoGeometry(VideoWindowCore& w, const WindowGeometry& g) = 0;
  // The place the next video window opens at (its frame's top left and its
  // size, as videoGeometry gives them), so that it shows there rather than
  // moving after it is shown; null: the usual place again.
  virtual void placeNextVideo(const WindowGeometry* g) { (void)g; }
  // Graph windows in list order: their channels, places and manual X range
  // (0 and 0 when the chart scales by itself).
  virtual int graphCount() const = 0;
  virtual DesktopGraphOut graphEntry(int index) const = 0;
  // A new listed graph window with copies of the channels, placed; the X
  // range is applied when the entry has one with min < max; then shown.
  virtual void addGraph(const DesktopGraph& graph) = 0;
};

class DesktopCommands {
 public:
  DesktopCommands(Workspace& ws, Dispatcher& dispatcher, shell::MasterClock& clock, shell::UiServices& ui,
                  DesktopWindows& windows);

  // The open data sets: folder and file name of each, in list order. By
  // default the workspace's report list.
  std::function<std::vector<DesktopDataSet>()> openDataSets;
  // Whether a data set with this path's folder is already open. By default
  // the report commands' answer (false without them).
  std::function<bool(const std::string&)> isReportOpen;
  // Opens one data set. By default Dispatcher::OpenReport.
  std::function<int(const std::string&)> openReport;

  // The dialogs, then the file. Always 0.
  int SaveDesktop();
  int LoadDesktop();
  // Without the dialog: `chosen` as a save dialog would return it. 0, or -1
  // when the file could not be written.
  int SaveDesktopTo(const std::string& chosen);
  // 0, or -1 when the file was refused or damaged: then nothing of it is
  // opened. Bytes after its last entry go to the status bar as a notice.
  int LoadDesktopFrom(const std::string& path);

  // The desktop as it would be saved now.
  DesktopOut Collect() const;

 private:
  void LoadVideo(const DesktopVideo& v);
  void LoadDataSet(const DesktopDataSet& s);

  Workspace& ws_;
  Dispatcher& dispatcher_;
  shell::MasterClock& clock_;
  shell::UiServices& ui_;
  DesktopWindows& windows_;
};

}  // namespace zen::app
