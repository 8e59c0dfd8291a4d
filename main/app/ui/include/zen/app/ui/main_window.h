// The main window: owner of every video window, holder of the master clock,
// the Control bar, the window lists and the dispatcher.
#pragma once

#include <QLabel>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "zen/app/tools_link.h"
#include "zen/app/ui/owned_form.h"
#include "zen/app/ui/video_window.h"
#include "zen/app/workspace.h"
#include "zen/shell/clock.h"
#include "zen/imaging/stores.h"
#include "zen/shell/control_bar.h"
#include "zen/shell/main_commands.h"
#ifdef ZEN_HAVE_GRAPHS
#include "zen/app/ui/plugin_menus.h"
#include "zen/channels/ui/graph_host.h"
#endif

class QAction;
class QMenu;
class QMimeData;

namespace zen::app {

class ControlBar;
class DataSetDesk;
class DesktopUi;
struct MainMenus;

class MainWindow : public OwnerForm,
                   public VideoWindowHost,
                   public VideoWindowFactory
#ifdef ZEN_HAVE_GRAPHS
    ,
                   public GraphHost
#endif
{
  Q_OBJECT
 public:
  MainWindow(shell::Settings& settings, shell::UiServices& ui, shell::TimeSource now = shell::MonotonicMs);
  ~MainWindow() override;

  Workspace& workspace() { return ws_; }
  shell::MasterClock& clock() { return clock_; }
  shell::ControlBarModel& controlModel() { return *bar_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  ControlBar* controlBar() const { return controlBar_; }
  QTimer& playTimer() { return timer_; }
  QMenu* reopenMenu() const { return reopen_; }
  QLabel* statusPanel(int i) const { return panels_[i]; }
  std::vector<VideoWindow*> videoWindows() const;
  VideoWindow* videoAt(int i) const;

  void setCommandLineFile(const std::string& path) { commandLine_ = path; }
#ifdef ZEN_HAVE_GRAPHS
  // Channel-import plug-ins: the scan of <programFolder>/Plugins (done at
  // start-up over the executable's folder) and the menus it builds.
  void scanPlugins(const std::filesystem::path& programFolder);
  PluginMenus& pluginMenus() { return *plugins_; }
#endif

  // The image tools: created after the main window, told of window changes.
  void setToolsLink(ToolsLink* link) { tools_ = link; }
  ToolsLink* toolsLink() const { return tools_; }
  // Templates and kernel presets, read at start-up and written at exit.
  AdjustmentStores& stores() { return stores_; }
  // Window > "&Tools": shows or hides the palette.
  void ToolsMenu1Click();
  QAction* toolsMenuItem() const { return toolsMenu1_; }
  // The palette was shown or hidden by other means (its close box).
  void setToolsChecked(bool on);
  // Where new windows go: the free area below the tool bars (freeArea()),
  // less a strip on its left that a shown Tools palette covers.
  QRect placementArea() const;

  // Master clock.
  void setTime(float t);
  void stepTime(bool backward);
  void tickClock();
  void syncTimer();

  // Window lists.
  int videoIndexOf(QWidget* w) const;
  void closeAllWindows();
  void closeAllCommand();
  void closeGraphs();
  void enableVideoTransport(bool disable);
  void showHideVideoTools();
  int setNewestVideoTiming(int rate, int tzero);
  void buildReopenMenu();
  void openFileCommand();
  // Files dropped from the desktop: each opens in order, none is recorded.
  void openDropped(const QMimeData& mime);
  // The error box for an exception that reached the event loop.
  void appException(const std::string& message);
  // One line of the debug log (when it is on); a file error reaches the
  // error box.
  void debugLog(const std::string& text);
  // "Duplicate and Process" over the current video window.
  void DuplicateAndProcess();
  // "Create CD / DVD ...": the modal "Burn CD/DVD" window, freed after.
  void showBurnDialog();
  // RLXBut: the modal splice monitor over RLXDBPath and RLXMediaPath.
  void showSpliceMonitor();
  // HSVBut: the recorder's "HSV Control" window, modal; freed when closed.
  void showHsvControl();
  // File > "Aquire": the source choice, and one image opened as a BMP from
  // the temporary folder.
  void selectAcquireSource();
  void acquireImage();
  // Desktops: "Save Desktop...", "Load Desktop..." and "Export Desktop...".
  void saveDesktop();
  void loadDesktop();
  void exportDesktop();
  DesktopUi& desktop() { return *desktop_; }

  // The menus and the Standard toolbar, over the command table.
  shell::MainCommands& commands() { return *commands_; }
  MainMenus& menus() { return *menus_; }
  // Enables the items whose targets have been wired since.
  void refreshCommands();
  // Help > "&About...", also the tools palette's top button.
  void showAbout();
  // File > "&Preferences ...", modal.
  void showPreferences();
  // Help > "Check For Updates..", modal.
  void checkForUpdates();
  // The default annotation font, read at start-up.
  shell::DefaultFont& defaultFont() { return defaultFont_; }

  // VideoWindowHost.
  shell::UiServices& Ui() override { return ui_; }
  shell::Settings& AppSettings() override { return settings_; }
  float MasterTime() const override { return clock_.time(); }
  int OpenMedia(const std::string& path) override { return dispatcher_->OpenMedia(path); }
  void VideoActivated(VideoWindow* w) override;
  void VideoClosing(VideoWindow* w) override;
  VideoWindow* VideoById(quint64 id) override;
  void OverlayChanged(VideoWindow* target, bool attached) override;

#ifdef ZEN_HAVE_GRAPHS
  // GraphHost.
  std::vector<TABgraph*>& GraphWindows() override { return ws_.graphs; }
  QWidget* OwnerWindow() override { return this; }
  QRect FreeArea() const override { return placementArea(); }
  void SetTime(double t) override { setTime(static_cast<float>(t)); }
  double RangeStart() const override { return clock_.rangeStart(); }
  double RangeEnd() const override { return clock_.rangeEnd(); }
  void SetRange(double start, double end) override { clock_.widenRange(start, end); }
  void UpdateTimeRange() override { dispatcher_->UpdateTimeRange(); }
  double MMETMinX() const override { return settings_.MMETMinX; }
  double MMETMaxX() const override { return settings_.MMETMaxX; }
  int QVDLastFilter() const override { return settings_.QVDLastFilter; }
  void SetQVDLastFilter(int v) override { settings_.QVDLastFilter = v; }
  int MakeChannelFromTreeSelection(std::unique_ptr<TABChannel>& out) override;
  // Test data sets: the report commands, the tree and the MME toolbar.
  DataSetDesk* dataSets() const { return dataSets_; }
  // The graph window a drag came from (one of the list), or null.
  TABgraph* graphFromMime(const QMimeData& mime) const;
  // Every channel selected in `source`'s legend, each in a new graph window.
  void openSelectedChannels(TABgraph& source);
#endif

  // VideoWindowFactory.
  VideoWindowCore* createVideoWindow() override;
  void showVideoWindow(VideoWindowCore* w) override;
  void destroyVideoWindow(VideoWindowCore* w) override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool event(QEvent* e) override;

 private:
  shell::Settings& settings_;
  shell::UiServices& ui_;
  shell::MasterClock clock_;
  std::unique_ptr<shell::ControlBarModel> bar_;
  Workspace ws_;
  std::unique_ptr<Dispatcher> dispatcher_;
  ControlBar* controlBar_ = nullptr;
  QTimer timer_;
  QMenu* reopen_ = nullptr;
  QLabel* panels_[3] = {};
  std::string commandLine_;
  bool firstShow_ = true;
  ToolsLink* tools_ = nullptr;
  QAction* toolsMenu1_ = nullptr;
  AdjustmentStores stores_;
  std::vector<std::string> storeMessages_;
  bool acceptingDrops_ = true;
  std::unique_ptr<DesktopUi> desktop_;
  shell::MainCommandHooks commandHooks();
  std::unique_ptr<shell::MainCommands> commands_;
  std::unique_ptr<MainMenus> menus_;
  shell::DefaultFont defaultFont_;
#ifdef ZEN_HAVE_GRAPHS
  std::unique_ptr<PluginMenus> plugins_;
  DataSetDesk* dataSets_ = nullptr;
#endif
};

}  // namespace zen::app
