/*
 * Builds the main menus and the standard tool bar from the command tables, and connects the
 * commands to the main window's functions and dialogs. Menu items and tool buttons both run a
 * command by its id through the shared commands object, which reaches the window through the hooks
 * filled in commandHooks. The created actions are kept by id in MainMenus, so a refresh can enable
 * or disable them without knowing the table. Menus refresh as they open, while the tool bar relies
 * on those refreshes and on refreshCommands.
 */
#include "zen/app/ui/main_menus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "zen/app/ui/main_window.h"

namespace zen::app {

using shell::MainCommand;

namespace {

QIcon ButtonIcon(MainCommand c) {
  QStyle* s = QApplication::style();
  switch (c) {
    case MainCommand::Open: return s->standardIcon(QStyle::SP_DialogOpenButton);
    case MainCommand::SaveAs: return s->standardIcon(QStyle::SP_DialogSaveButton);
    case MainCommand::SaveDesktop: return s->standardIcon(QStyle::SP_DriveFDIcon);
    case MainCommand::LoadDesktop: return s->standardIcon(QStyle::SP_DirOpenIcon);
    case MainCommand::ExportDesktop: return s->standardIcon(QStyle::SP_MediaPlay);
    case MainCommand::ShowHideVideoTools: return s->standardIcon(QStyle::SP_TitleBarShadeButton);
    case MainCommand::SpliceMonitor: return s->standardIcon(QStyle::SP_FileDialogDetailedView);
    case MainCommand::HsvControl: return s->standardIcon(QStyle::SP_ComputerIcon);
    // A command without a case gets a null icon, and its button falls back to showing text.
    default: return {};
  }
}

}  // namespace

// The lambdas keep references to commands and out, so both must live as long as the actions of mw.
// A null before puts the bar in the top area instead of in front of another bar.
void BuildMainMenus(MainWindow& mw, shell::MainCommands& commands, MainMenus& out, QToolBar* before) {
  std::map<std::string, QMenu*> menus;
  auto menuFor = [&](const char* name) {
    // The reference points into the map, so a menu made on first request is stored for the next
    // one. New names start as null.
    QMenu*& m = menus[name];
    if (!m) m = mw.menuBar()->addMenu(name);
    return m;
  };
  // The menus exist in this order even before their first item.
  for (const char* name : {"&File", "&Window", "&Help"}) menuFor(name);

  std::map<std::string, QMenu*> submenus;
  for (const shell::MenuItem& item : shell::MainCommands::Menu()) {
    QMenu* menu = menuFor(item.menu);
    // Sub-menus are found by their container's text, so the container must come earlier in the
    // table and match exactly; at() throws otherwise.
    if (*item.submenu) menu = submenus.at(item.submenu);
    if (item.separatorBefore) menu->addSeparator();
    QAction* a = nullptr;
    if (item.container) {
      QMenu* sub = menu->addMenu(item.text);
      submenus[item.text] = sub;
      // The sub-menu's own action stands for it in items, so hiding or disabling that action
      // affects the whole sub-menu.
      a = sub->menuAction();
    } else {
      const MainCommand id = item.id;
      a = menu->addAction(item.text, &mw, [&commands, id] { commands.run(id); });
    }
    // Visibility is decided once, here; only the enabled state is refreshed later.
    a->setVisible(commands.visible(item.id));
    out.items[item.id] = a;
  }
  out.file = menus.at("&File");
  out.window = menus.at("&Window");
  out.help = menus.at("&Help");
  // These names must equal the container texts in the table. Renaming one there without changing
  // it here throws at startup.
  out.reopen = submenus.at("ReOpen");
  out.import = submenus.at("Import Channel Data");
  out.acquire = submenus.at("Aquire");
  QAction* tools = out.items.at(MainCommand::Tools);
  tools->setObjectName("ToolsMenu1");
  tools->setCheckable(true);
  // Items follow their targets each time a menu opens.
  for (QMenu* m : {out.file, out.window, out.help})
    QObject::connect(m, &QMenu::aboutToShow, &mw, [&commands, &out] { RefreshMainMenus(commands, out); });

  auto* bar = new QToolBar("Standard", &mw);
  bar->setObjectName("Standard");
  for (const shell::ToolButton& b : shell::MainCommands::Toolbar()) {
    const MainCommand id = b.id;
    QAction* a = bar->addAction(ButtonIcon(id), b.hint, &mw, [&commands, id] { commands.run(id); });
    a->setObjectName(b.objectName);
    a->setToolTip(b.hint);
    // Hints go to the first status panel as the mouse passes.
    a->setStatusTip(b.hint);
    // The action and its button widget get the same object name, so a lookup by either type finds
    // it.
    if (QWidget* w = bar->widgetForAction(a)) w->setObjectName(b.objectName);
    out.buttons[id] = a;
  }
  if (before)
    mw.insertToolBar(before, bar);
  else
    mw.addToolBar(Qt::TopToolBarArea, bar);
  out.standard = bar;
  // Gives the tool buttons their first state, since no menu has opened yet to trigger a refresh.
  RefreshMainMenus(commands, out);
}

// Sets the enabled state of items and buttons from the commands' present state. Two sub-menus are
// skipped so that a refresh does not overwrite a state set elsewhere.
void RefreshMainMenus(const shell::MainCommands& commands, MainMenus& m) {
  for (auto& [id, a] : m.items) {
    // The plug-in host enables its own sub-menu.
    if (id == MainCommand::ImportChannelData || id == MainCommand::ReOpen) continue;
    a->setEnabled(commands.enabled(id));
  }
  for (auto& [id, a] : m.buttons) a->setEnabled(commands.enabled(id));
}

}  // namespace zen::app

// ---------------------------------------------------------------------------
// The main window's side of the table: its targets, and the shell dialogs.

#include <QDate>
#include <QCheckBox>
#include <QSpinBox>

#include "zen/app/ui/control_bar.h"
#include "zen/app/ui/export_dialogs.h"
#include "zen/app/ui/image_view.h"
#include "zen/app/ui/shell_dialogs.h"
#ifdef ZEN_HAVE_GRAPHS
#include "zen/app/ui/data_sets.h"
#endif
#include "zen/tracking/defaults.h"

#ifndef ZENTARO_VERSION
// Each of these three defaults applies only when the build does not define its own value.
#define ZENTARO_VERSION ""
#endif
#ifndef ZENTARO_WEB_URL
#define ZENTARO_WEB_URL "https://www.zentaro.invalid/"
#endif
#ifndef ZENTARO_SUPPORT_EMAIL
#define ZENTARO_SUPPORT_EMAIL "support@zentaro.invalid"
#endif

namespace zen::app {

shell::MainCommandHooks MainWindow::commandHooks() {
  shell::MainCommandHooks h;
  // Looks the window up when a command runs, not when the hooks are made, so a command always acts
  // on the video that is current then. With none, the save commands do nothing.
  auto current = [this]() -> VideoWindow* { return videoAt(ws_.currentVideo); };
  h.videoCount = [this] { return static_cast<int>(ws_.videos.size()); };
  h.openFile = [this] { openFileCommand(); };
#ifdef ZEN_HAVE_GRAPHS
  // In a build without graphs this hook is left unset.
  h.openReportDialog = [this] {
    if (dataSets_) dataSets_->commands().OpenReportDialog();
  };
#endif
  h.saveAs = [this, current] {
    if (VideoWindow* w = current()) VideoWindowSaveAs(*w, ui_, settings_);
  };
  h.closeAll = [this] { closeAllCommand(); };
  h.saveToBatch = [this, current] {
    if (VideoWindow* w = current()) VideoWindowSaveToBatch(*w, ui_, settings_);
  };
  h.processBatch = [this] { ProcessBatchFileCommand(*this); };
  h.duplicateAndProcess = [this] { DuplicateAndProcess(); };
  h.saveDesktop = [this] { saveDesktop(); };
  h.loadDesktop = [this] { loadDesktop(); };
  h.exportDesktop = [this] { exportDesktop(); };
  h.selectAcquireSource = [this] { selectAcquireSource(); };
  h.acquireImage = [this] { acquireImage(); };
  h.showHsvControl = [this] { showHsvControl(); };
  h.preferences = [this] { showPreferences(); };
  h.showBurnDialog = [this] { showBurnDialog(); };
  h.exit = [this] { close(); };
  h.toggleTools = [this] { ToolsMenu1Click(); };
  h.checkForUpdates = [this] { checkForUpdates(); };
  h.showAbout = [this] { showAbout(); };
  h.showHideVideoTools = [this] { showHideVideoTools(); };
  h.showSpliceMonitor = [this] { showSpliceMonitor(); };
  return h;
}

// commands_ and menus_ must both be set before the first call.
void MainWindow::refreshCommands() { RefreshMainMenus(*commands_, *menus_); }

void MainWindow::showAbout() {
  AboutBox box(ui_, ZENTARO_VERSION, QDate::currentDate(), {ZENTARO_WEB_URL, ZENTARO_SUPPORT_EMAIL},
               (QCoreApplication::applicationDirPath() + "/zetsares.rcc").toStdString(), this);
  box.exec();
}

// Edits the settings through a model that the dialog works on. The model and hooks are locals,
// which is enough because exec() returns only after the dialog closes.
void MainWindow::showPreferences() {
  shell::SettingsHooks hooks;
  // The tracking parameters are read and written with the settings.
  hooks.afterLoad = [] { tracking::CurrentTrackingDefaults() = tracking::LoadTrackingIni(tracking::TrackingIniPath()); };
  hooks.afterSave = [this] {
    std::string why;
    const std::string path = tracking::TrackingIniPath();
    if (!tracking::SaveTrackingIni(tracking::CurrentTrackingDefaults(), path, &why))
      ui_.Error("Cannot write " + path + ": " + why);
  };
  shell::PreferencesModel model(settings_, clock_, defaultFont_, ui_, hooks);
  model.report = [this](const std::string& m) { ui_.Error(m); };
  // The colour holds red in its lowest byte: 0xFF8040 gives red 64, green 128 and blue 255. It is
  // applied to every open video window.
  model.applyBackColour = [this](uint32_t c) {
    for (VideoWindow* w : videoWindows())
      w->view()->setBackground(QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                      static_cast<int>((c >> 16) & 0xFF)));
  };
  model.Open();
  PreferencesDialog dlg(model, this);
  if (dlg.exec() == QDialog::Accepted) {
    // The edits must reach the model before Ok() acts on them. Closing the dialog in any other
    // way, Escape included, goes to Cancel().
    dlg.toModel();
    model.Ok();
    // The Control bar shows the new speed and skip choice; both lead to the
    // same clock settings the dialog made.
    controlBar_->skipBox()->setChecked(settings_.KeepSpeed == 1);
    controlBar_->speedBox()->setValue(settings_.GSpeed);
    // Called after both controls are set, so the timer is brought into line with the final speed
    // and skip choice.
    syncTimer();
  } else {
    model.Cancel();
  }
}

void MainWindow::checkForUpdates() {
  UpdaterWindow w(ui_, ZENTARO_VERSION, shell::TempFolder(settings_), UpdaterWindow::DefaultServer(), this);
  w.exec();
}

}  // namespace zen::app
