// The shell in the real main window: menus and the Standard toolbar,
// Preferences, the about box and its game, the updater against a loopback
// FTP server, and a screenshot of each window.
#include <gtest/gtest.h>

// GCC sees a DefaultFont inside a disengaged optional as maybe-uninitialised
// when the scripted answers copy it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <fstream>
#include <sstream>

#include "ftp_fixture.h"
#include "main_window_fixture.h"
#include "zen/app/ui/control_bar.h"
#include "zen/app/ui/export_dialogs.h"
#include "zen/app/ui/main_menus.h"
#include "zen/app/ui/shell_dialogs.h"
#include "zen/shell/nt_registry.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace shell_gui_test {

using namespace zen;
using namespace zen::app;
namespace fs = std::filesystem;

namespace {

struct Gui : test::MainWindowRig {
  Gui() : test::MainWindowRig("zen_app_shell_gui_tests", [](test::MainWindowRig& r) {
            setenv("XDG_CONFIG_HOME", (r.dir / "config").c_str(), 1);
          }) {}
};

// Titles are compared with their "&" shortcut marks included. Null means there is no such menu.
QMenu* Menu(MainWindow& mw, const QString& title) {
  for (QAction* a : mw.menuBar()->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

// Hidden items are found too, so null means the item is missing from the menu altogether; `m`
// itself must not be null.
QAction* Item(QMenu* m, const QString& text) {
  for (QAction* a : m->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Binary mode keeps CR LF pairs as they are. A file that cannot be opened reads as an empty
// string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Asks the separate zreg program, which finds the scratch registry through the inherited
// environment. It therefore sees what has really been written to the file, not what this process
// holds in memory. A failed query returns a text that none of the callers' searches match.
std::string Zreg(const test::TempDir& dir, const std::string& value) {
  const fs::path out = dir / ("zreg_" + value + ".txt");
  const std::string cmd = std::string(ZEN_BINARY_DIR) +
                          "/platform/registry/zreg query 'HKCU\\Software\\Tarnel\\Zentaro2009' /v " + value + " > '" +
                          out.string() + "'";
  if (std::system(cmd.c_str()) != 0) return "zreg failed";
  return Slurp(out);
}

// Runs `f` on the first visible T once the modal loop has started.
template <class T>
void WhenShown(std::function<void(T&)> f, bool* seen = nullptr) {
  // The timer cannot fire before control returns to an event loop, and that is the loop of the
  // dialog opened next. `f` and the pointer are copied into the timer, but what `seen` points to
  // must still exist when it fires. If no T is visible, `f` does not run and `*seen` is false, so
  // callers pass `seen` to notice a dialog that never came.
  QTimer::singleShot(0, [f, seen] {
    T* w = test::VisibleTopLevel<T>();
    if (seen) *seen = w != nullptr;
    if (w) f(*w);
  });
}

bool SingleColour(const QImage& img) {
  // With 32 bits for each pixel the rows below can be read as QRgb. The image must not be empty,
  // because pixel (0, 0) is read as the reference colour.
  const QImage i = img.convertToFormat(QImage::Format_RGB32);
  const QRgb first = i.pixel(0, 0);
  for (int y = 0; y < i.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(i.constScanLine(y));
    for (int x = 0; x < i.width(); ++x)
      if (row[x] != first) return false;
  }
  return true;
}

}  // namespace

TEST(ShellMenus, FullTableWithDisabledTargets) {
  Gui g;
  QMenu* file = Menu(*g.mw, "&File");
  ASSERT_NE(file, nullptr);
  // Separators and hidden items are left out, so the comparison covers wording and order as the
  // user sees them.
  QStringList visible;
  for (QAction* a : file->actions())
    if (!a->isSeparator() && a->isVisible()) visible << a->text();
  // ReOpen shows only with recent files; "Open VUR Test" only for MME customers.
  EXPECT_EQ(visible, (QStringList{"&Open ...", "&Save As...", "Close &All", "Save to Batch File ...",
                                  "Process Batch File ...", "Save Desktop...", "Load Desktop...", "Export Desktop...",
                                  "Import Channel Data", "P&rinter Setup", "Aquire", "&Preferences ...",
                                  "Create CD / DVD ...", "E&xit"}));
  // These items exist but are hidden; if one were missing, Item would return null here.
  EXPECT_FALSE(Item(file, "&Close Analysis")->isVisible());
  EXPECT_FALSE(Item(file, "New Batch Process ...")->isVisible());
  EXPECT_TRUE(Item(file, "Aquire")->isEnabled());
  QMenu* acquire = Item(file, "Aquire")->menu();
  ASSERT_NE(acquire, nullptr);
  ASSERT_EQ(acquire->actions().size(), 2);
  EXPECT_EQ(acquire->actions()[0]->text(), "Select Source...");
  EXPECT_EQ(acquire->actions()[1]->text(), "Acquire Image...");
  for (const char* on : {"&Open ...", "&Save As...", "Save Desktop...", "Load Desktop...", "Export Desktop...",
                         "P&rinter Setup", "&Preferences ...", "E&xit"})
    EXPECT_TRUE(Item(file, on)->isEnabled()) << on;
  for (QAction* a : acquire->actions()) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

  QMenu* window = Menu(*g.mw, "&Window");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Item(window, "Show / Hide Video Tools"), nullptr);  // the toolbar's ToolButton5
  EXPECT_EQ(window->actions().at(0)->objectName(), "ToolsMenu1");
  QMenu* help = Menu(*g.mw, "&Help");
  ASSERT_NE(help, nullptr);
  QStringList helpTexts;
  for (QAction* a : help->actions())
    if (!a->isSeparator()) helpTexts << a->text();
  EXPECT_EQ(helpTexts.first(), "&User  Manual");
  EXPECT_EQ(helpTexts.last(), "&About...");
  EXPECT_TRUE(helpTexts.contains("Check For Updates.."));
  // The plug-in host's entry sits before the program's own About.
  if (helpTexts.contains("About Plugins")) {
    // The entry is there only when the menu offers plug-ins. Index size - 2 is the place directly
    // before the last entry, which was checked to be About.
    EXPECT_EQ(helpTexts.indexOf("About Plugins"), helpTexts.size() - 2);
  }

  // A hook wired later enables its item and its button.
  int saved = 0;
  // The replacement hook only counts, so triggering the button below opens no save dialog.
  g.mw->commands().hooks().saveDesktop = [&] { ++saved; };
  g.mw->refreshCommands();
  EXPECT_TRUE(Item(file, "Save Desktop...")->isEnabled());
  auto* bar = g.mw->findChild<QToolBar*>("Standard");
  ASSERT_NE(bar, nullptr);
  QAction* b1 = bar->findChild<QAction*>("ToolButton1");
  ASSERT_NE(b1, nullptr);
  EXPECT_TRUE(b1->isEnabled());
  b1->trigger();
  EXPECT_EQ(saved, 1);

  // The about box finds its pictures beside the executable; the updater
  // opens with its button enabled.
  bool about = false, updater = false;
  WhenShown<AboutBox>(
      [](AboutBox& b) {
        EXPECT_TRUE(b.resourcesLoaded());
        // Closes the box, which lets the trigger() that opened it return.
        b.BitBtn1->click();
      },
      &about);
  // Does not return until the box has closed, so `about` is already set on the next line.
  Item(help, "&About...")->trigger();
  EXPECT_TRUE(about);
  WhenShown<UpdaterWindow>(
      [](UpdaterWindow& u) {
        EXPECT_EQ(u.windowTitle(), "Zentaro Updater");
        EXPECT_TRUE(u.GetUpdateBut->isEnabled());
        u.CancelBut->click();
      },
      &updater);
  Item(help, "Check For Updates..")->trigger();
  EXPECT_TRUE(updater);
  // The about box has been opened by now; had it failed to load its pictures, this message would
  // be among those recorded.
  for (const auto& shown : g.ui.shown) EXPECT_NE(shown.text, "Missing DLL - ZETSARES.DLL");

  // User manual: none ships.
  Item(help, "&User  Manual")->trigger();
  ASSERT_FALSE(g.ui.shown.empty());
  EXPECT_EQ(g.ui.shown.back().kind, "error");
  // rfind from position 0 tests for a prefix; the path after it depends on where the program is
  // built.
  EXPECT_EQ(g.ui.shown.back().text.rfind("Unable to locate Help File : ", 0), 0u);
}

TEST(ShellMenus, StandardToolbarButtonsAndHints) {
  Gui g;
  auto* bar = g.mw->findChild<QToolBar*>("Standard");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->windowTitle(), "Standard");
  QStringList names;
  for (QAction* a : bar->actions()) names << a->objectName();
  EXPECT_EQ(names, (QStringList{"OpenFileBut", "SaveFileBut", "ToolButton1", "ToolButton3", "ToolButton4",
                                "ToolButton5", "RLXBut", "HSVBut"}));
  // Docked before the Control bar, on the same row.
  EXPECT_EQ(g.mw->toolBarArea(bar), Qt::TopToolBarArea);
  // Both bars share one row, so the smaller x is the one further left.
  EXPECT_LT(bar->geometry().x(), g.mw->controlBar()->geometry().x());
  for (const char* on : {"ToolButton1", "ToolButton3", "ToolButton4"})
    EXPECT_TRUE(bar->findChild<QAction*>(on)->isEnabled()) << on;
  EXPECT_TRUE(bar->findChild<QAction*>("HSVBut")->isEnabled());

  // Hints reach status panel 0.
  QAction* open = bar->findChild<QAction*>("OpenFileBut");
  // Sends the hint as hovering over the button would, without moving a mouse pointer.
  open->showStatusText(bar->widgetForAction(open));
  EXPECT_EQ(g.mw->statusPanel(0)->text(), "Open File");

  // OpenFileBut is File > Open.
  g.ui.answerFiles({});
  // An empty selection was queued, so the command ends without opening a file; the record shows
  // which dialog it asked for.
  open->trigger();
  EXPECT_EQ(g.ui.shown.back().kind, "open");
  EXPECT_EQ(g.ui.shown.back().text, "Open File");

  // ToolButton5 shows and hides the video windows' tool bands.
  test::MakeAvi(g.dir / "a.avi", 32, 16, 5, 25, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  VideoWindow* w = g.mw->videoAt(0);
  // The test relies on the change and not on a particular starting state of the tool bands.
  const bool before = w->toolBandsVisible();
  bar->findChild<QAction*>("ToolButton5")->trigger();
  EXPECT_NE(w->toolBandsVisible(), before);
  // Save File with a window is the window's Save As.
  g.ui.answerFile(std::nullopt);
  // The queued answer picks no file, so the save dialog is asked for and then left.
  bar->findChild<QAction*>("SaveFileBut")->trigger();
  EXPECT_EQ(g.ui.shown.back().kind, "save");
}

TEST(ShellMenus, DuplicateAndProcessReturnsToItsWindow) {
  Gui g;
  // Turns on the debug log, in which the command's window index is looked up at the end.
  g.settings.Debugon = true;
  test::MakeAvi(g.dir / "a.avi", 32, 16, 5, 25, 0);
  test::MakeAvi(g.dir / "b.avi", 32, 16, 5, 25, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "b.avi"), 0);
  // b.avi was opened last. Setting index 0 by hand gives both the log line and the final check a
  // value that differs from the latest window's.
  g.mw->workspace().currentVideo = 0;
  bool seen = false;
  // Rejecting the dialog stops the command before it duplicates anything, which leaves its return
  // to the starting window to be checked.
  WhenShown<DuplicateDialog>([](DuplicateDialog& d) { d.reject(); }, &seen);
  // The hidden File item runs the same command as the tools' "Duplicate + Save".
  QAction* item = Item(Menu(*g.mw, "&File"), "New Batch Process ...");
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->isVisible());
  item->trigger();
  EXPECT_TRUE(seen);
  EXPECT_EQ(g.mw->workspace().currentVideo, 0);
  const std::string log = Slurp(shell::TempFolder(g.settings) / "ZET09_Debug.log");
  // The log is printed on failure, because a missing line alone would not tell what ran.
  EXPECT_NE(log.find("[MSTR] InitNewBatchProcess Vid Index = 0"), std::string::npos) << log;
}

// A first start (nothing in the registry) plays at 25 frames a second
// everywhere: the Control bar's box, the clock's 40 ms and Preferences.
TEST(ShellPreferences, AFirstStartAgreesOnTheSpeed) {
  // The folder is new, so registry.db does not exist yet and the load below finds no stored
  // values.
  test::TempDir dir;
  setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
  shell::Settings fresh;
  EXPECT_TRUE(shell::LoadSettings(fresh).empty());
  EXPECT_EQ(fresh.GSpeed, 25);
  // The rig's window is made from settings as a first start leaves them.
  Gui g;
  // The rig does not load its settings from the registry, so this compares the built-in default
  // with what a load from an empty registry gives.
  EXPECT_EQ(g.settings.GSpeed, fresh.GSpeed);
  EXPECT_EQ(g.mw->controlBar()->speedBox()->value(), 25);
  // 1000 ms / 25 frames = 40 ms for each frame.
  EXPECT_EQ(g.mw->clock().interval(), 40);
  bool seen = false;
  WhenShown<PreferencesDialog>(
      [&](PreferencesDialog& d) {
        EXPECT_EQ(d.PlaySpeedSpin->value(), 25);
        d.CancelBtn->click();
      },
      &seen);
  g.mw->showPreferences();
  EXPECT_TRUE(seen);
  // Cancelling must leave the clock's interval as it was before the dialog.
  EXPECT_EQ(g.mw->clock().interval(), 40);
}

TEST(ShellPreferences, OkThroughTheDialogReachesTheRegistry) {
  Gui g;
  // Zero is below what the speed box can show, so the dialog is expected to open with 1.
  g.settings.GSpeed = 0;
  bool seen = false;
  WhenShown<PreferencesDialog>(
      [&](PreferencesDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Preferences");
        EXPECT_EQ(d.tabs()->tabText(0), "General");
        EXPECT_EQ(d.tabs()->tabText(1), "MME Preferences");
        EXPECT_EQ(d.PlaySpeedSpin->value(), 1);  // 0 in the registry
        EXPECT_FALSE(d.defCLinebutton->isEnabled());
        // The axis limits can be edited only once FixXCheck is ticked, which happens further down.
        EXPECT_FALSE(d.XMinFloatEdit->isEnabled());
        d.PlaySpeedSpin->setValue(40);
        d.SkipFrameCheck->setChecked(true);
        d.DefFPSSPin->setValue(500);
        // The answer has to be queued before the click, since the click asks for the colour at
        // once. The same holds for the folder answers below.
        g.ui.answerColour(0x00336699u);
        d.VidBkColour->click();
        g.ui.answerFile(std::string("/picked/folder"));
        d.Button2->click();
        EXPECT_EQ(d.Tpath->text(), "/picked/folder");
        // An answer without a value means that no folder was picked.
        g.ui.answerFile(std::optional<std::string>());
        d.mmedbButton->click();  // the MME "..." buttons pick folders too
        d.FixXCheck->setChecked(true);
        EXPECT_TRUE(d.XMinFloatEdit->isEnabled());
        // Both limits are exact in binary (-2.5 and 12.125), so writing and reading them back
        // loses nothing.
        d.XMinFloatEdit->setValue(-2.5);
        d.XMaxFloatEdit->setValue(12.125);
        d.OKBtn->click();
      },
      &seen);
  Item(Menu(*g.mw, "&File"), "&Preferences ...")->trigger();
  ASSERT_TRUE(seen);
  // Nothing left in the queue proves that each button really asked its question, the one picking
  // no folder included.
  EXPECT_EQ(g.ui.pending(), 0u);
  // zreg prints numbers in hexadecimal: the speed 40 is 0x28, and the 500 on the next line is
  // 0x1f4.
  EXPECT_NE(Zreg(g.dir, "GSpeed").find("0x28"), std::string::npos) << Zreg(g.dir, "GSpeed");
  EXPECT_NE(Zreg(g.dir, "DefVidFPS").find("0x1f4"), std::string::npos) << Zreg(g.dir, "DefVidFPS");
  EXPECT_NE(Zreg(g.dir, "VidBkColour").find("0x336699"), std::string::npos) << Zreg(g.dir, "VidBkColour");
  // Only the presence of the value is looked for in the printed text; its number is read through
  // NTRegistry below.
  EXPECT_NE(Zreg(g.dir, "MMETMinX").find("MMETMinX"), std::string::npos);
  shell::NTRegistry reg;
  ASSERT_EQ(reg.OpenKey(shell::kSettingsKey, false), 0);
  EXPECT_DOUBLE_EQ(reg.ReadFloat("MMETMinX"), -2.5);
  EXPECT_DOUBLE_EQ(reg.ReadFloat("MMETMaxX"), 12.125);
  EXPECT_EQ(reg.ReadString("Templates"), "/picked/folder");
  EXPECT_EQ(g.mw->clock().interval(), 25);  // round(1000 / 40)
  // OK must reach the running window as well as the registry, so the play timer is expected to
  // follow the clock.
  EXPECT_EQ(g.mw->playTimer().interval(), 25);
  EXPECT_TRUE(g.mw->clock().frameSkipping());
  EXPECT_TRUE(g.mw->controlBar()->skipBox()->isChecked());
  EXPECT_EQ(g.mw->controlBar()->speedBox()->value(), 40);

  // Cancel restores what the registry holds, the earlier OK included.
  WhenShown<PreferencesDialog>([&](PreferencesDialog& d) {
    EXPECT_EQ(d.PlaySpeedSpin->value(), 40);
    EXPECT_TRUE(d.FixXCheck->isChecked());
    d.PlaySpeedSpin->setValue(90);
    // Changed behind the dialog's back, directly in memory. Cancel brings 500 back, which shows
    // that it reloads the settings from the registry and does not merely drop the edits made in
    // the boxes.
    g.settings.DefVidFPS = 7;
    d.CancelBtn->click();
  });
  g.mw->showPreferences();
  EXPECT_EQ(g.settings.GSpeed, 40);
  EXPECT_EQ(g.settings.DefVidFPS, 500);

  // The default font is written whether the font dialog is confirmed or not.
  WhenShown<PreferencesDialog>([&](PreferencesDialog& d) {
    // The font dialog is left without a choice and Preferences is cancelled too, yet the font file
    // must exist afterwards.
    g.ui.answerFont(std::nullopt);
    d.BitBtn5->click();
    d.CancelBtn->click();
  });
  g.mw->showPreferences();
  // Stops the test here if the file is missing, because file_size would throw.
  ASSERT_TRUE(fs::exists(shell::DefaultFontPath()));
  // The exact size guards the file's layout: adding or resizing a field would show here.
  EXPECT_EQ(fs::file_size(shell::DefaultFontPath()), 267u);
}

TEST(ShellAbout, PicturesKeysAndGame) {
  test::GuiApplication("zen_app_shell_gui_tests");
  const std::string rcc = std::string(ZEN_BINARY_DIR) + "/main/app/zetsares.rcc";
  ASSERT_TRUE(fs::exists(rcc));
  shell::ScriptedUi ui;
  {
    // The path does not exist, so the box must report the missing library and still open.
    AboutBox missing(ui, "0.1", QDate(2026, 5, 3), {"https://web.invalid/", "a@b.invalid"}, "/nowhere/zetsares.rcc");
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Missing DLL - ZETSARES.DLL");
    EXPECT_FALSE(missing.resourcesLoaded());
    EXPECT_FALSE(missing.Image1->pixmap().isNull());  // plain pictures
  }
  QImage normal, april;
  // The order matters. 31 March fills `normal`, 1 April fills `april`, and 2 April is compared
  // with `normal`. Testing for day 1 is enough to pick out April the first, as no other date in
  // the list falls on the first of a month.
  for (QDate day : {QDate(2026, 3, 31), QDate(2026, 4, 1), QDate(2027, 4, 2)}) {
    AboutBox box(ui, "0.1", day, {"https://web.invalid/", "a@b.invalid"}, rcc);
    ASSERT_TRUE(box.resourcesLoaded());
    EXPECT_EQ(box.BuildLab->text(), "0.1");
    EXPECT_EQ(box.Label1->text(), "Version 5.0");
    const QImage img = box.Image1->pixmap().toImage();
    if (day.day() == 1)
      april = img;
    else if (normal.isNull())
      normal = img;
    else
      EXPECT_EQ(img, normal);  // 2 April is an ordinary day
  }
  EXPECT_NE(april, normal);
  // Still the one message from the missing file: the three boxes with real pictures added none.
  EXPECT_EQ(ui.shown.size(), 1u);

  AboutBox box(ui, "0.1", QDate(2026, 5, 3), {"https://web.invalid/", "a@b.invalid"}, rcc);
  box.show();
  int games = 0;
  // Takes the place of running the game, so the window is inspected at the moment it would start
  // and the test does not wait for a player.
  box.runGame = [&](GameWindow& gw) {
    ++games;
    EXPECT_EQ(gw.windowTitle(), "All play and No work...");
    EXPECT_FALSE(box.isVisible());  // the about box hides while the game runs
  };
  QTest::keyClicks(&box, "PLAY");
  EXPECT_EQ(games, 0);  // not without the flag
  // Clicking the picture with Shift, Ctrl and Alt held is what switches the hidden features on.
  QTest::mouseClick(box.Image1, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(box.keys().hiddenFeatures());
  // The x interrupts the word, so it must not count. The next line types it whole and in lower
  // case, which does.
  QTest::keyClicks(&box, "pxlay");
  EXPECT_EQ(games, 0);
  QTest::keyClicks(&box, "play");
  EXPECT_EQ(games, 1);
  // The box has to come back once the game has returned.
  EXPECT_TRUE(box.isVisible());

  // Credits, then OK stops them.
  QTest::mouseClick(box.Label1, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  // The same three keys with a click on the version label start the credits, which take over the
  // label and blank the contact lines.
  EXPECT_TRUE(box.creditsRunning());
  EXPECT_EQ(box.Label1->text(), "Role of Honour");
  EXPECT_FALSE(box.BuildLab->isVisible());
  EXPECT_EQ(box.Contact1->text(), "");
  box.BitBtn1->click();
  EXPECT_FALSE(box.creditsRunning());

  // The scripted services record the address, so no browser is started.
  box.BitBtn3->click();
  EXPECT_EQ(ui.shown.back().kind, "url");
  EXPECT_EQ(ui.shown.back().text, "https://web.invalid/");
  // A new box is used because the credits emptied the contact texts of the previous one.
  AboutBox fresh(ui, "0.1", QDate(2026, 5, 3), {"https://web.invalid/", "a@b.invalid"}, rcc);
  fresh.show();
  QTest::mouseClick(fresh.Contact2, Qt::LeftButton);
  EXPECT_EQ(ui.shown.back().text, "mailto:a@b.invalid");
}

TEST(ShellAbout, GameRunsOnItsTimer) {
  test::GuiApplication("zen_app_shell_gui_tests");
  GameWindow gw(42);
  gw.show();
  // Lets the window's show events be handled before the timer is looked at.
  QCoreApplication::processEvents();
  EXPECT_TRUE(gw.timer().isActive());
  EXPECT_EQ(gw.timer().interval(), 200);
  const int row = gw.board().piece().row;
  // Waits until the piece has fallen, for at most 250 * 20 ms = 5 s, which is 25 ticks of the 200
  // ms timer. qWait keeps the event loop running; without it the timer could not fire.
  for (int i = 0; i < 250 && gw.board().piece().row == row; ++i) QTest::qWait(20);
  EXPECT_GT(gw.board().piece().row, row);
  QTest::keyClick(&gw, Qt::Key_Space);
  QTest::keyClick(&gw, Qt::Key_Left);
  // Filling the board ends the game; the timer stops and "Game Over" shows.
  for (int i = 0; i < 400 && !gw.board().gameOver(); ++i) gw.board().Drop();
  // The pieces were dropped on the board directly, past the window, so the window learns of the
  // end only from its timer. Going on without a finished game would make the wait below pointless.
  ASSERT_TRUE(gw.board().gameOver());
  // The next tick sees the end and stops the timer.
  for (int i = 0; i < 250 && gw.timer().isActive(); ++i) QTest::qWait(20);
  EXPECT_FALSE(gw.timer().isActive());
  EXPECT_TRUE(gw.labEnd->isVisible());
}

namespace {

// What a run leaves behind, copied out because the window and its scripted services are gone when
// RunUpdater returns.
struct UpdaterRun {
  std::vector<std::string> memo;
  std::vector<shell::ScriptedUi::Shown> shown;
  std::string local;
};

// Runs one update check from click to finish. Without `answer` no reply is queued, which suits the
// runs that end before the question. With one, the check for an empty queue at the end proves that
// the question was asked.
UpdaterRun RunUpdater(const test::TempDir& dir, const std::string& url, const std::string& password,
                      std::optional<bool> answer) {
  shell::ScriptedUi ui;
  if (answer) ui.answerQuestion(*answer);
  UpdaterWindow::Server s{url, "zentaro", password, "https://download.invalid/"};
  // The window is given this folder for its download, and a later run finds it already there,
  // which create_directories accepts.
  fs::create_directories(dir / "tmp");
  UpdaterWindow w(ui, "5.9.0.0", dir / "tmp", s);
  w.show();
  w.GetUpdateBut->click();
  EXPECT_FALSE(w.GetUpdateBut->isEnabled());  // disabled while the check runs
  // Waits for at most 600 * 50 ms = 30 s. The events handled inside qWait are what let the check
  // report back and finish.
  for (int i = 0; i < 600 && w.busy(); ++i) QTest::qWait(50);
  EXPECT_FALSE(w.busy());
  EXPECT_TRUE(w.GetUpdateBut->isEnabled());
  UpdaterRun r;
  for (const QString& l : w.UpdateMemo->toPlainText().split('\n')) r.memo.push_back(l.toStdString());
  r.shown = ui.shown;
  // The folder is shared by the runs of a test, so after a failed download this may still hold an
  // earlier file. Only the first run's copy is compared.
  r.local = Slurp(dir / "tmp/zetupdate09.inf");
  EXPECT_EQ(ui.pending(), 0u);
  return r;
}

}  // namespace

TEST(ShellUpdater, MemoSequencesAgainstALoopbackServer) {
  test::GuiApplication("zen_app_shell_gui_tests");
  test::TempDir dir;
  fs::create_directories(dir / "root");
  // 5.10 is newer than 5.9 only when the parts are compared as numbers; as text, "5.1" sorts
  // before "5.9". The second line is not part of the version.
  const std::string served = "5.10.0.0\r\nfixes\r\n";
  std::ofstream(dir / "root/zetupdate.inf", std::ios::binary) << served;
  test::FtpFixture server(dir / "root", ZEN_FTP_FIXTURE);
  // Without a port the server did not start, and the runs below would fail for the wrong reason.
  ASSERT_GT(server.port(), 0);
  const std::vector<std::string> head = {"Checking Internet Connection...", "Connecting ...", "Connected",
                                         "Downloading Version Info...", "Checking Current Version ......"};
  // Runs that get as far as comparing versions share the first five memo lines and differ in the
  // tail.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> v = head;
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };

  UpdaterRun yes = RunUpdater(dir, server.url(), "quiver", true);
  EXPECT_EQ(yes.memo, with({"Locating Update", "Finished"}));
  // The comparison includes the CR LF pairs, so the file must arrive byte for byte.
  EXPECT_EQ(yes.local, served);
  int urls = 0;
  // Each comparison adds 0 or 1, which counts the addresses opened.
  for (const auto& s : yes.shown) urls += s.kind == "url";
  EXPECT_EQ(urls, 1);
  EXPECT_EQ(yes.shown.back().text, "Please close Zentaro and run the new Installation");
  const std::string log = Slurp(server.log());
  // Either command for passive mode will do; which one is sent is up to the client.
  EXPECT_TRUE(log.find("<- EPSV") != std::string::npos || log.find("<- PASV") != std::string::npos);
  EXPECT_NE(log.find("<- TYPE I"), std::string::npos);

  EXPECT_EQ(RunUpdater(dir, server.url(), "quiver", false).memo, with({"Update Aborted", "Finished"}));

  // The served version now equals the one RunUpdater passes in, so no question comes and no answer
  // is queued.
  std::ofstream(dir / "root/zetupdate.inf", std::ios::binary | std::ios::trunc) << "5.9.0.0\r\n";
  EXPECT_EQ(RunUpdater(dir, server.url(), "quiver", std::nullopt).memo, with({"~~~Zentaro is Up To Date~~~~"}));

  // Login still works but the file is gone, so the memo stops before the version check and cannot
  // be built from `head`.
  fs::remove(dir / "root/zetupdate.inf");
  EXPECT_EQ(RunUpdater(dir, server.url(), "quiver", std::nullopt).memo,
            (std::vector<std::string>{"Checking Internet Connection...", "Connecting ...", "Connected",
                                      "Downloading Version Info...", "Unable to Download Version Info",
                                      "Finished"}));
  // A wrong password and a port where nothing listens look the same to the user, so both runs
  // expect this list.
  const std::vector<std::string> refused = {"Checking Internet Connection...", "Connecting ...", "Unable to Connect",
                                            "Finished"};
  EXPECT_EQ(RunUpdater(dir, server.url(), "wrong", std::nullopt).memo, refused);
  const test::ClosedPort closed;
  ASSERT_GT(closed.port(), 0);
  EXPECT_EQ(RunUpdater(dir, closed.url(), "quiver", std::nullopt).memo, refused);
}

TEST(QtUiServicesFont, FontDialogWithColourButton) {
  test::GuiApplication("zen_app_shell_gui_tests");
  QtUiServices ui;
  shell::DefaultFont start;
  start.name = "DejaVu Sans";
  start.size = 11;
  start.colour = 0x000000FFu;  // red
  // Cancel gives nothing.
  QTimer::singleShot(0, [] {
    // The dialog is found by its title because its class is not used here. The timer is armed
    // before ChooseFont, which blocks until the dialog closes.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "Font") d->reject();
  });
  EXPECT_FALSE(ui.ChooseFont(start).has_value());

  QTimer::singleShot(0, [] {
    QDialog* dlg = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "Font") dlg = d;
    ASSERT_NE(dlg, nullptr);
    // The font chooser sits inside the dialog as a child, next to the colour button.
    auto* fonts = dlg->findChild<QFontDialog*>();
    ASSERT_NE(fonts, nullptr);
    QFont f("DejaVu Sans");
    f.setPointSize(14);
    f.setBold(true);
    f.setItalic(true);
    fonts->setCurrentFont(f);
    // The colour button opens the colour dialog over the font dialog.
    QTimer::singleShot(0, [] {
      // This timer has to be armed before the click below: the click opens the colour dialog and
      // does not return until it is closed.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<QColorDialog*>(w); c && c->isVisible()) {
          c->setCurrentColor(QColor(0x11, 0x22, 0x33));
          c->accept();
        }
    });
    // By the time click() returns the colour has been chosen, so accepting the font dialog hands
    // back font and colour together.
    dlg->findChild<QPushButton*>("FontColourButton")->click();
    dlg->accept();
  });
  std::optional<shell::DefaultFont> got = ui.ChooseFont(start);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->name, "DejaVu Sans");
  EXPECT_EQ(got->size, 14);
  EXPECT_TRUE(got->bold);
  EXPECT_TRUE(got->italic);
  EXPECT_FALSE(got->underline);
  // Red is in the lowest byte, so red 0x11, green 0x22 and blue 0x33 give 0x00332211. The red
  // passed in at the start has been replaced.
  EXPECT_EQ(got->colour, 0x00332211u);  // 0x00BBGGRR
}

// Every box and dialog belongs to the window that raised it: the modal
// dialog that is up, else the active window, else the main window; and a
// box is wide enough for its title beside a title bar's buttons.
TEST(QtUiServicesOwner, BoxesBelongToTheActiveWindowAndFitTheirTitles) {
  Gui g;
  // The real services are tested here, not the rig's scripted ones. The main window passed in is
  // the owner of last resort.
  QtUiServices ui(g.mw.get());
  // Copies of what the checks need, since the box itself is gone by then; `parent` is used just
  // for comparing.
  struct Seen {
    QWidget* parent = nullptr;
    QString title;
    int width = 0;
    QFont font;
  };
  std::vector<Seen> seen;
  // Arms a timer that records the next box and closes it, so it is called before each box is
  // raised. If no modal window is up, nothing is recorded and the size checks below fail.
  const auto closeNext = [&] {
    QTimer::singleShot(0, [&] {
      QWidget* m = QApplication::activeModalWidget();
      if (!m) return;
      seen.push_back({m->parentWidget(), m->windowTitle(), m->width(), m->font()});
      if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
    });
  };
  // A box raised while a modal dialog is up goes over that dialog.
  QDialog modal(g.mw.get());
  modal.setWindowTitle("Modal");
  // Runs inside modal.exec() and raises three boxes one after another, each blocking until its own
  // timer closes it. The reject() at the end lets exec() return.
  QTimer::singleShot(0, [&] {
    closeNext();
    ui.Error("time channel shorter than the value channel: cut to 12 values");
    closeNext();
    ui.Question("Are you sure?");
    closeNext();
    ui.OpenFile(shell::FileDialog{});
    modal.reject();
  });
  modal.exec();
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) EXPECT_EQ(s.parent, &modal) << s.title.toStdString();

  // Without one, over the active window (an owned video window here).
  seen.clear();
  test::MakeAvi(g.dir / "a.avi", 64, 48, 3, 100, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  VideoWindow* video = g.mw->videoAt(0);
  video->activateWindow();
  // Activation arrives as an event some time after the request; raising the box earlier could give
  // it another owner.
  ASSERT_TRUE(QTest::qWaitForWindowActive(video));
  closeNext();
  ui.Message("Save Complete.");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].parent, video);
  // "Save Complete." makes a narrow box: it is widened so that a title bar
  // has room for "Zentaro" beside an icon and three buttons.
  QFont bold = seen[0].font;
  bold.setBold(true);
  EXPECT_EQ(seen[0].title, "Zentaro");
  // The width is measured with a bold copy of the box's own font, plus 120 pixels for the icon and
  // buttons.
  EXPECT_GE(seen[0].width, QFontMetrics(bold).horizontalAdvance("Zentaro") + 120);

  // With no active window, the main window.
  seen.clear();
  video->close();
  // Closing the video window could make another window active, so the active window is cleared
  // explicitly.
  QApplication::setActiveWindow(nullptr);
  closeNext();
  ui.Information("x");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].parent, g.mw.get());
}

TEST(ShellUpdater, CancelAbortsAHangingConnect) {
  test::GuiApplication("zen_app_shell_gui_tests");
  test::ClearProxies();
  test::TempDir dir;
  // Accepts connections in its backlog and never greets: only Cancel ends it.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which makes bind choose a free one; getsockname reads it back for the
  // address below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The system completes connections for a listening socket even though accept is never called, so
  // the client connects and then waits for a greeting.
  ASSERT_EQ(::listen(s, 4), 0);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  shell::ScriptedUi ui;
  // The port is stored in network byte order and has to be converted before it is printed.
  UpdaterWindow w(ui, "5.9.0.0", dir.path,
                  {"ftp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", "zentaro", "quiver", "u"});
  w.show();
  w.GetUpdateBut->click();
  // Gives the worker time to reach its wait for the greeting, so that Cancel meets a check in
  // progress.
  QTest::qWait(300);
  ASSERT_TRUE(w.busy());
  w.CancelBut->click();
  // Checked straight after the click with no event loop in between, so Cancel must not wait for
  // the worker.
  EXPECT_FALSE(w.busy());
  EXPECT_FALSE(w.isVisible());
  QTest::qWait(50);  // a late answer of the worker changes nothing
  // Neither "Unable to Connect" nor "Finished" may follow, since the check was dropped and did not
  // fail.
  EXPECT_EQ(w.UpdateMemo->toPlainText(), "Checking Internet Connection...\nConnecting ...");
  ::close(s);
}

TEST(ShellScreenshots, EveryShellWindow) {
  Gui g;
  g.mw->resize(1100, 600);
  const fs::path out = fs::path(ZEN_BINARY_DIR) / "screenshots";
  fs::create_directories(out);
  // Pictures are kept as images and judged at the end, after the windows they came from have been
  // destroyed.
  std::vector<std::pair<std::string, QImage>> shots;
  // Layout and painting happen through events, so these are handled before each picture is taken.
  QCoreApplication::processEvents();
  shots.emplace_back("shell_main_window", g.mw->grab().toImage());

  // The model works on the rig's own settings and clock, and is opened before the dialog that
  // shows it.
  shell::PreferencesModel model(g.settings, g.mw->clock(), g.mw->defaultFont(), g.ui);
  model.Open();
  {
    PreferencesDialog d(model, g.mw.get());
    d.show();
    QCoreApplication::processEvents();
    shots.emplace_back("shell_preferences_general", d.grab().toImage());
    // The second page is laid out only when it is selected, so it gets a round of events and a
    // picture of its own.
    d.tabs()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    shots.emplace_back("shell_preferences_mme", d.grab().toImage());
  }
  {
    AboutBox box(g.ui, "0.1", QDate(2026, 5, 3), {"https://web.invalid/", "a@b.invalid"},
                 std::string(ZEN_BINARY_DIR) + "/main/app/zetsares.rcc", g.mw.get());
    box.show();
    QCoreApplication::processEvents();
    shots.emplace_back("shell_about", box.grab().toImage());
  }
  {
    GameWindow gw(5, g.mw.get());
    gw.show();
    // Drops up to 60 pieces to fill the board for the picture. On each third drop the next piece
    // is moved, right for i = 0, left for 3, right for 6, so that the pieces spread out.
    for (int i = 0; i < 60 && !gw.board().gameOver(); ++i) {
      gw.board().Drop();
      if (i % 3 == 0) gw.board().MovePiece(i % 2 ? shell::GameBoard::Move::Left : shell::GameBoard::Move::Right);
    }
    QCoreApplication::processEvents();
    shots.emplace_back("shell_game", gw.grab().toImage());
  }
  {
    // The update button is not clicked, so the empty server entry is not used. The memo lines are
    // written by hand to show a check in progress.
    UpdaterWindow w(g.ui, "0.1", g.dir / "tmp", UpdaterWindow::Server{}, g.mw.get());
    w.UpdateMemo->appendPlainText("Checking Internet Connection...");
    w.UpdateMemo->appendPlainText("Connecting ...");
    w.show();
    QCoreApplication::processEvents();
    shots.emplace_back("shell_updater", w.grab().toImage());
  }
  for (const auto& [name, img] : shots) {
    // Has to come first, because SingleColour reads pixel (0, 0).
    ASSERT_FALSE(img.isNull()) << name;
    // A window that was never painted would come out as one flat colour.
    EXPECT_FALSE(SingleColour(img)) << name;
    EXPECT_TRUE(img.save(QString::fromStdString((out / (name + ".png")).string()))) << name;
  }
}

}  // namespace shell_gui_test
