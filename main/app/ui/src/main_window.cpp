#include "zen/app/ui/main_window.h"
#include "zen/app/ui/main_menus.h"
#include "zen/tracking/defaults.h"
#include "zen/app/ui/export_dialogs.h"
#include "zen/app/ui/desktop_ui.h"

#ifdef ZEN_HAVE_GRAPHS
#include "zen/app/ui/data_sets.h"
#include "zen/datasets/ui/mme_tree_view.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QSpinBox>
#include <QMimeData>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QUrl>
#include <filesystem>

#include "zen/app/ui/control_bar.h"
#include "zen/app/ui/frame_slider.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/shell/templates_folder.h"
#ifdef ZEN_HAVE_GRAPHS
#include <QToolBar>
#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/tabgraph.h"
#endif

#ifndef ZENTARO_VERSION
#define ZENTARO_VERSION ""
#endif
#ifndef ZENTARO_SUPPORT_EMAIL
#define ZENTARO_SUPPORT_EMAIL "support@zentaro.invalid"
#endif

namespace zen::app {

namespace {
constexpr int kNoticeMs = 20000;
const char* const kOpenFilter =
    "Supported Media|*.AVI;*.VSF;*.QKF;*.TIF;*.JPG;*.BMP;*.BAY;*.MII;*.CIN;*.CINE; *.CCI|Video File|*.AVI|"
    "VEM Vistrom File|*.VSF|VEM Quickarn File|*.QKF|Tagged Image File Format|*.tif|"
    "Joint Photographics Experts Group|*.jpg|Windows Bitmap|*.bmp|Bayer File (Kodak)|*.bay|MII Movie Set|*.mii"
    "|ISO MME Data Set|*.MME";
}

MainWindow::MainWindow(shell::Settings& settings, shell::UiServices& ui, shell::TimeSource now)
    : settings_(settings), ui_(ui), clock_(std::move(now)) {
  QString caption = "Tarnel's Zentaro Plus";
  caption += "  + MME";
  if (settings_.CustMME == 1) caption += QString(" [Build : %1]").arg(ZENTARO_VERSION);
  setWindowTitle(caption);
  setAcceptDrops(true);
  ZentaroApplication::errorHandler = [this](const std::string& m) { appException(m); };

  clock_.setFrameSkipping(false);
  bar_ = std::make_unique<shell::ControlBarModel>(clock_);
  dispatcher_ = std::make_unique<Dispatcher>(ws_, clock_, *bar_, settings_, ui_, *this);
  dispatcher_->recentFilesChanged = [this] { buildReopenMenu(); };
  dispatcher_->timeRangeChanged = [this] {
    if (controlBar_) controlBar_->refresh();
  };
  // Shown once, as the file opens, for long enough to be read.
  dispatcher_->statusNotice = [this](const std::string& text) {
    statusBar()->showMessage(QString::fromStdString(text), kNoticeMs);
  };

  controlBar_ = new ControlBar(*bar_, this);
  addToolBar(Qt::TopToolBarArea, controlBar_);
  connect(controlBar_, &ControlBar::timerChanged, this, [this] { syncTimer(); });
  connect(controlBar_->slider(), &FrameSlider::changeFrame, this, [this] { syncTimer(); });
  connect(controlBar_, &QToolBar::topLevelChanged, this, [this](bool floating) {
    controlBar_->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    if (floating) controlBar_->show();
  });
  auto showTime = clock_.showTime;
  clock_.showTime = [this, showTime](float t) {
    showTime(t);
    controlBar_->refresh();
  };
  clock_.broadcast = [this](float t) {
    // A window may close while it produces its frame; the list is walked by
    // copy and each window checked.
#ifdef ZEN_HAVE_GRAPHS
    std::vector<QPointer<TABgraph>> gs(ws_.graphs.begin(), ws_.graphs.end());
    for (auto& g : gs)
      if (g) g->SyncToTime(t);
#endif
    std::vector<QPointer<VideoWindow>> ws;
    for (VideoWindow* w : videoWindows()) ws.emplace_back(w);
    for (auto& w : ws)
      if (w) w->syncToTime(t);
  };
  clock_.enableTransports = [this](bool enabled) { enableVideoTransport(!enabled); };
  controlBar_->speedBox()->setValue(settings_.GSpeed);

  timer_.setInterval(clock_.interval());
  connect(&timer_, &QTimer::timeout, this, [this] { tickClock(); });

  desktop_ = std::make_unique<DesktopUi>(*this);
  commands_ = std::make_unique<shell::MainCommands>(settings_, ui_, commandHooks(),
                                                    QCoreApplication::applicationDirPath().toStdString());
  menus_ = std::make_unique<MainMenus>();
  BuildMainMenus(*this, *commands_, *menus_, controlBar_);
  reopen_ = menus_->reopen;
  toolsMenu1_ = menus_->items.at(shell::MainCommand::Tools);
#ifdef ZEN_HAVE_GRAPHS
  dataSets_ = new DataSetDesk(*this, menus_->window);
  plugins_ = std::make_unique<PluginMenus>(*this, ui_, settings_, menus_->import, menus_->help);
  dataSets_->commands().plugins = &plugins_->host();
  scanPlugins(QCoreApplication::applicationDirPath().toStdString());
#endif

  const int widths[3] = {300, 100, 50};
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setMinimumWidth(widths[i]);
    statusBar()->addWidget(panels_[i]);
  }
  setStyleSheet("QMainWindow { background: black; }");
  // The status bar draws on the window's black otherwise, its black text
  // unreadable (hints, and the notices of how a file was read).
  statusBar()->setAutoFillBackground(true);
  clock_.lowerStepTo(0.001f);
  buildReopenMenu();
  // A damaged store keeps what could be read; the message waits for the
  // window to be shown.
  stores_.setFolder(shell::TemplatesFolder(settings_));
  for (const std::string& m : {stores_.LoadTemplates(), stores_.LoadKernels()})
    if (!m.empty()) storeMessages_.push_back(m);
  std::string fontError;
  defaultFont_ = shell::LoadDefaultFont(QCoreApplication::applicationDirPath().toStdString(), &fontError);
  if (!fontError.empty()) storeMessages_.push_back(fontError);
  resize(1000, 700);
}

#ifdef ZEN_HAVE_GRAPHS
void MainWindow::scanPlugins(const std::filesystem::path& programFolder) { plugins_->Scan(programFolder); }
#endif

MainWindow::~MainWindow() {
  ZentaroApplication::errorHandler = nullptr;
  timer_.stop();
  clock_.broadcast = nullptr;
  clock_.enableTransports = nullptr;
  for (VideoWindow* w : videoWindows()) delete w;
  ws_.videos.clear();
#ifdef ZEN_HAVE_GRAPHS
  // Freed here, while the list they leave still exists.
  while (!ws_.graphs.empty()) {
    TABgraph* g = ws_.graphs.back();
    ws_.graphs.pop_back();
    delete g;
  }
#endif
}

std::vector<VideoWindow*> MainWindow::videoWindows() const {
  std::vector<VideoWindow*> r;
  for (VideoWindowCore* c : ws_.videos) r.push_back(static_cast<VideoWindow*>(c));
  return r;
}

VideoWindow* MainWindow::videoAt(int i) const {
  if (i < 0 || i >= static_cast<int>(ws_.videos.size())) return nullptr;
  return static_cast<VideoWindow*>(ws_.videos[static_cast<size_t>(i)]);
}

void MainWindow::setTime(float t) {
  clock_.setTime(t);
  syncTimer();
}

void MainWindow::stepTime(bool backward) {
  clock_.stepTime(backward);
  syncTimer();
}

void MainWindow::tickClock() {
  clock_.tick();
  syncTimer();
}

void MainWindow::syncTimer() {
  if (timer_.interval() != clock_.interval()) timer_.setInterval(clock_.interval());
  if (clock_.timerOn() && !timer_.isActive()) timer_.start();
  if (!clock_.timerOn() && timer_.isActive()) timer_.stop();
  controlBar_->refresh();
}

int MainWindow::videoIndexOf(QWidget* w) const {
  auto* v = dynamic_cast<VideoWindow*>(w);
  if (!v) return -1;
  return ws_.videoIndexOf(v);
}

void MainWindow::VideoActivated(VideoWindow* w) {
  int i = videoIndexOf(w);
  if (i >= 0) ws_.currentVideo = i;
  if (i >= 0 && tools_) tools_->windowActivated(w);
}

void MainWindow::OverlayChanged(VideoWindow* target, bool attached) {
  if (!tools_) return;
  if (attached)
    tools_->overlayAttached(target);
  else
    tools_->overlayRemoved(target);
}

void MainWindow::ToolsMenu1Click() {
  if (!tools_) return;
  tools_->setPaletteVisible(!tools_->paletteVisible());
  setToolsChecked(tools_->paletteVisible());
}

void MainWindow::setToolsChecked(bool on) { toolsMenu1_->setChecked(on); }

void MainWindow::VideoClosing(VideoWindow* w) {
  if (tools_) tools_->windowClosing(w);
  int i = ws_.videoIndexOf(w);
  debugLog("[V08] Close Video Vid Index = " + std::to_string(i));
  ws_.removeVideo(w);
  w->deleteLater();
}

VideoWindow* MainWindow::VideoById(quint64 id) {
  for (VideoWindow* w : videoWindows())
    if (w->id() == id) return w;
  return nullptr;
}

VideoWindowCore* MainWindow::createVideoWindow() { return new VideoWindow(*this, this); }

QRect MainWindow::placementArea() const {
  QRect a = freeArea();
  if (tools_ && tools_->paletteVisible()) {
    const ToolsGeometry p = tools_->paletteGeometry();
    const QRect palette(p.x, p.y, p.width, p.height);
    // A palette lying over the area's left edge keeps that strip.
    if (palette.intersects(a) && palette.left() <= a.left() + 40 && palette.right() + 1 < a.right() - 200)
      a.setLeft(palette.right() + 1);
  }
  return a;
}

void MainWindow::showVideoWindow(VideoWindowCore* w) {
  auto* v = static_cast<VideoWindow*>(w);
  v->setTransportEnabled(!clock_.timerOn());
  if (const WindowGeometry* g = desktop_->pendingVideoPlace()) {
    // A desktop's window opens where it was saved.
    PlaceFrame(*v, {g->left, g->top}, QSize(g->width, g->height));
  } else {
    // Cascaded over the main window's free area, below all its tool bars.
    const int n = static_cast<int>(ws_.videos.size()) - 1;
    v->move(CascadePosition(placementArea().topLeft() + QPoint(20, 20), n));
  }
  v->show();
}

void MainWindow::destroyVideoWindow(VideoWindowCore* w) {
  ws_.removeVideo(w);
  delete static_cast<VideoWindow*>(w);
}

void MainWindow::closeAllWindows() {
  while (!ws_.videos.empty()) {
    VideoWindow* w = videoAt(0);
    w->close();
    if (!ws_.videos.empty() && ws_.videos.front() == w) {
      // A window that refuses here still goes: the caller asked every
      // window first.
      ws_.removeVideo(w);
      w->deleteLater();
    }
  }
  ws_.currentVideo = -1;
  closeGraphs();
#ifdef ZEN_HAVE_GRAPHS
  // At exit the test data sets go too, each tree branch first.
  if (dataSets_) dataSets_->commands().CloseAllReports();
#endif
}

void MainWindow::closeGraphs() {
#ifdef ZEN_HAVE_GRAPHS
  // A graph window leaves the list as it closes; one the user keeps stays
  // listed (at exit the main window frees it).
  std::vector<QPointer<TABgraph>> gs(ws_.graphs.begin(), ws_.graphs.end());
  for (auto& g : gs)
    if (g) g->close();
#endif
}

void MainWindow::closeAllCommand() {
  for (VideoWindow* w : videoWindows()) w->close();
  closeGraphs();
  if (ws_.videos.empty()) ws_.currentVideo = -1;
}

void MainWindow::enableVideoTransport(bool disable) {
  for (VideoWindow* w : videoWindows()) w->setTransportEnabled(!disable);
}

void MainWindow::showHideVideoTools() {
  std::vector<VideoWindow*> vs = videoWindows();
  bool show;
  if (!vs.empty()) {
    show = !vs.front()->toolBandsVisible();
  } else {
#ifdef ZEN_HAVE_GRAPHS
    if (ws_.graphs.empty()) return;
    show = ws_.graphs.front()->toolBar()->isHidden();
#else
    return;
#endif
  }
  for (VideoWindow* w : vs) w->setToolBandsVisible(show);
#ifdef ZEN_HAVE_GRAPHS
  for (TABgraph* g : ws_.graphs) g->toolBar()->setVisible(show);
#endif
}

int MainWindow::setNewestVideoTiming(int rate, int tzero) {
  VideoWindowCore* w = ws_.newestVideo();
  if (!w) return 0;
  w->state.frameRate = rate;
  w->state.tzero = tzero;
  if (rate > 0) w->state.period = 1.0f / static_cast<float>(rate);
  w->synchronise(clock_.time());
  if (auto* v = static_cast<VideoWindow*>(w)) v->lower();
  return 0;
}

void MainWindow::buildReopenMenu() {
  reopen_->clear();
  reopen_->menuAction()->setVisible(!settings_.recent[0].empty());
  for (const std::string& p : settings_.recent) {
    if (p.empty()) continue;
    QString text = QString::fromStdString(p);
    // No automatic hot keys: a "&" in a path is shown as it is.
    QAction* a = reopen_->addAction(QString(text).replace("&", "&&"));
    a->setData(text);
    connect(a, &QAction::triggered, this, [this, a] { dispatcher_->MRUClick(a->data().toString().toStdString()); });
  }
}

void MainWindow::openFileCommand() {
  shell::FileDialog d;
  d.title = "Open File";
  d.filter = kOpenFilter;
  d.folder = shell::DefaultFolder(settings_).string();
  // The filter of the last open comes first.
  d.filterIndex = std::max(1, settings_.LastLoad);
  std::vector<std::string> files = ui_.OpenFiles(d);
  if (files.empty()) return;
  dispatcher_->OpenSelected(files);
  settings_.Defdir = std::filesystem::path(files.front()).parent_path().string();
  if (d.filterIndex > 0) settings_.LastLoad = d.filterIndex;
}

void MainWindow::debugLog(const std::string& text) {
  // A log that cannot be written says so in the error box.
  if (!DebugLog(settings_, text))
    appException("The debug log ZET09_Debug.log cannot be written in the temporary folder \"" +
                 settings_.Tempfldr + "\"");
}

void MainWindow::appException(const std::string& message) {
  ui_.Error(ErrorBoxText(message, ZENTARO_SUPPORT_EMAIL));
}

void MainWindow::closeEvent(QCloseEvent* e) {
  for (VideoWindow* w : videoWindows()) {
    if (!w->canClose()) {
      ui_.Message("Child windows are busy. Please stop child windows tracking before closing.");
      e->ignore();
      return;
    }
  }
  acceptingDrops_ = false;
  setAcceptDrops(false);
  timer_.stop();
  closeAllWindows();
  // A store that cannot be written says so; the settings are saved anyway.
  for (const std::string& m : {stores_.SaveTemplates(), stores_.SaveKernels()})
    if (!m.empty()) ui_.Error(m);
  stores_.FreeTemplates();
  stores_.FreeKernels();
  shell::SettingsHooks hooks;
  hooks.afterSave = [this] {
    std::string why;
    const std::string path = tracking::TrackingIniPath();
    if (!tracking::SaveTrackingIni(tracking::CurrentTrackingDefaults(), path, &why))
      ui_.Error("Cannot write " + path + ": " + why);
  };
  for (const std::string& m : shell::SaveSettings(settings_, hooks)) ui_.Error(m);
  shell::DeleteTempFiles(settings_);
  e->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
    stepTime(e->key() == Qt::Key_Left);
    QApplication::processEvents();
    e->accept();
    return;
  }
  OwnerForm::keyPressEvent(e);
}

void MainWindow::showEvent(QShowEvent* e) {
  OwnerForm::showEvent(e);
  if (!firstShow_) return;
  firstShow_ = false;
  if (tools_ && settings_.MMETShowTools) {
    // Once the main window is on the screen, so that the window manager
    // stacks the palette above it from the start; at the left of the free
    // area below the bars, which have their places by then.
    whenExposed([this] {
      if (!tools_) return;
      const QRect area = freeArea();
      tools_->movePalette(area.left() + 10, area.top() + 10);
      tools_->setPaletteVisible(true);
      setToolsChecked(tools_->paletteVisible());
    });
  } else if (tools_) {
    tools_->setPaletteVisible(false);
    setToolsChecked(false);
  }
  for (const std::string& m : storeMessages_) ui_.Error(m);
  storeMessages_.clear();
  if (!commandLine_.empty()) {
    std::string path = commandLine_;
    // Once the main window is on the screen and the palette has its place,
    // so the window opens above the main window and beside the palette.
    whenExposed([this, path] {
      QTimer::singleShot(0, this, [this, path] { RunGuarded([&] { dispatcher_->OpenFromCommandLine(path); }); });
    });
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (acceptingDrops_ && e->mimeData()->hasUrls()) e->acceptProposedAction();
#ifdef ZEN_HAVE_GRAPHS
  if (acceptingDrops_ && e->mimeData()->hasFormat(datasets::MMETreeView::kReportMime)) e->acceptProposedAction();
  if (acceptingDrops_ && graphFromMime(*e->mimeData())) e->acceptProposedAction();
#endif
}

#ifdef ZEN_HAVE_GRAPHS
TABgraph* MainWindow::graphFromMime(const QMimeData& mime) const {
  if (!mime.hasFormat(TABgraph::kGraphMime)) return nullptr;
  const quintptr p = mime.data(TABgraph::kGraphMime).toULongLong();
  // Only a window of the program's own list is believed.
  for (TABgraph* g : ws_.graphs)
    if (reinterpret_cast<quintptr>(g) == p) return g;
  return nullptr;
}

void MainWindow::openSelectedChannels(TABgraph& source) {
  // Copies first: a new window may change the source's selection.
  for (const std::unique_ptr<TABChannel>& c : source.model().CopiesOfSelected()) zen::OpenChannelGraph(*this, *c);
}

int MainWindow::MakeChannelFromTreeSelection(std::unique_ptr<TABChannel>& out) {
  if (!dataSets_ || !dataSets_->treeView()) return -1;
  return dataSets_->treeView()->MakeChannelFromSelection(out);
}
#endif

void MainWindow::dropEvent(QDropEvent* e) {
  e->acceptProposedAction();
#ifdef ZEN_HAVE_GRAPHS
  // Items dragged from the data-set tree open as a double-click would.
  if (e->mimeData()->hasFormat(datasets::MMETreeView::kReportMime)) {
    if (dataSets_ && dataSets_->treeView()) dataSets_->treeView()->OpenSelected();
    return;
  }
  // Channels dragged out of a graph window: each selected one in a graph
  // window of its own.
  if (TABgraph* source = graphFromMime(*e->mimeData())) {
    if (acceptingDrops_) openSelectedChannels(*source);
    return;
  }
#endif
  openDropped(*e->mimeData());
}

void MainWindow::openDropped(const QMimeData& mime) {
  if (!acceptingDrops_) return;
  std::vector<std::string> files;
  for (const QUrl& u : mime.urls())
    if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
  dispatcher_->OpenDropped(files);
}

bool MainWindow::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    panels_[0]->setText(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return OwnerForm::event(e);
}

void MainWindow::DuplicateAndProcess() {
  QPointer<VideoWindow> w = videoAt(ws_.currentVideo);
  if (!w) return;
  zen::app::DuplicateAndProcess(*this);
  if (!w) return;
  // The window the jobs came from is the current one again.
  w->activateWindow();
  w->setFocus();
  ws_.currentVideo = ws_.videoIndexOf(w.data());
  debugLog("[MSTR] InitNewBatchProcess Vid Index = " + std::to_string(ws_.currentVideo));
}

}  // namespace zen::app
