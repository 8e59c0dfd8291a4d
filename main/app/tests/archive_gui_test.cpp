// The archiving commands in the real main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <fstream>

#include "main_window_fixture.h"
#include "media_fixture.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/app/ui/video_window.h"
#include "zen/channels/splice.h"
#include "zen/channels/ui/cd_burn_form.h"
#include "zen/channels/ui/splice_forms.h"
#include "zen/shell/scripted_ui.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace archive_gui_test {

using namespace zen;
using namespace zen::app;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Drives the archiving commands through a real main window. Each test builds a Gui, which points
// the settings at a splice database and a media folder inside the rig's own directory, and then
// triggers the same actions a user would. The windows these commands open are modal, so a
// zero-delay timer is queued before the trigger and its callback works the window from inside the
// nested event loop. Afterwards the tests read the main window's video list and the messages
// recorded by the scripted user interface.
struct Gui : test::MainWindowRig {
  Gui() : MainWindowRig("zen_app_archive_gui_tests",
    [](test::MainWindowRig& r) {
      r.settings.RLXDBPath = r.dir / "splice.db";
      r.settings.RLXMediaPath = r.dir / "media/";
      fs::create_directories(r.dir / "media");
    }) {}
};

TEST(ArchiveCommands, FileItemAndStandardToolbar) {
  Gui g;
  QMenu* file = nullptr;
  for (QAction* a : g.mw->menuBar()->actions())
    if (a->text() == "&File") file = a->menu();
  ASSERT_NE(file, nullptr);
  QStringList texts;
  for (QAction* a : file->actions()) texts << a->text();
  // The index is used again below to trigger the action, so texts must stay parallel to
  // file->actions(), separators included. A missing item gives -1.
  const qsizetype burn = texts.indexOf("Create CD / DVD ...");
  ASSERT_GE(burn, 0);
  EXPECT_EQ(texts.value(burn + 1), "E&xit");
  auto* bar = g.mw->findChild<QToolBar*>("Standard");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->windowTitle(), "Standard");
  QAction* rlx = bar->findChild<QAction*>("RLXBut");
  ASSERT_NE(rlx, nullptr);
  EXPECT_TRUE(bar->actions().contains(rlx));

  // The burn window opens modally and closes.
  bool seen = false;
  // Must be queued before trigger(), which does not return until the modal window has closed.
  QTimer::singleShot(0, [&] {
    auto* f = test::VisibleTopLevel<channels::TCDBurnForm>();
    seen = f != nullptr;
    if (f) f->close();
  });
  file->actions()[static_cast<int>(burn)]->trigger();
  EXPECT_TRUE(seen);
}

TEST(ArchiveCommands, SpliceMonitorViewSelectedTimesTheNewWindow) {
  Gui g;
  const fs::path movie = fs::path(g.dir / "media") / "ev.avi";
  test::MakeAvi(movie, 32, 16, 10, 25, 0);
  std::ofstream(fs::path(g.dir / "media") / "bad.avi") << "RIFF not a movie";
  {
    // The block closes the database object before the form reads the same file.
    channels::SpliceDb db(g.settings.RLXDBPath);
    channels::SpliceEvent e;
    e.machine = "line1";
    e.triggerDt = "2024-03-05 10:00:00.000";
    e.process = "winding";
    e.status = 0;
    e.mediaFile = "ev.avi";
    e.sps = 1000;
    e.tzero = 4;
    // The same struct is changed and inserted again, so both rows share machine, trigger time and
    // process.
    db.insert(e);
    e.mediaFile = "bad.avi";
    e.sps = 60;
    e.tzero = 1;
    db.insert(e);
  }
  bool done = false;
  QTimer::singleShot(0, [&] {
    auto* f = test::VisibleTopLevel<channels::TRLXMainForm>();
    if (!f) return;
    EXPECT_EQ(f->ListView1->topLevelItemCount(), 2);
    f->BitBtn1->click();  // the first event, selected on show
    f->ListView1->setCurrentItem(f->ListView1->topLevelItem(1));
    f->BitBtn1->click();  // the damaged movie
    // Set last, so a form that never appeared fails the test at the ASSERT below.
    done = true;
    f->close();
  });
  g.mw->findChild<QToolBar*>("Standard")->findChild<QAction*>("RLXBut")->trigger();
  ASSERT_TRUE(done);
  ASSERT_EQ(g.mw->videoWindows().size(), 1u);
  VideoWindow* w = g.mw->videoAt(0);
  // Rate and zero are those of the first event's row, sps 1000 and tzero 4; the damaged movie's 60
  // and 1 must not show up.
  EXPECT_EQ(w->state.frameRate, 1000);
  EXPECT_EQ(w->state.tzero, 4);
  bool error = false;
  for (const auto& s : g.ui.shown) error = error || s.kind == "error";
  EXPECT_TRUE(error);
}

}  // namespace

}  // namespace archive_gui_test
