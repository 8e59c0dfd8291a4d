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

#include "media_fixture.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/app/ui/video_window.h"
#include "zen/channels/splice.h"
#include "zen/channels/ui/cd_burn_form.h"
#include "zen/channels/ui/splice_forms.h"
#include "zen/shell/scripted_ui.h"

using namespace zen;
using namespace zen::app;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "zen_app_archive_gui_tests";
  static char* argv[] = {name, nullptr};
  static ZentaroApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZENTARO_NO_SPLASH", "1", 1);
    return new ZentaroApplication(argc, argv);
  }();
  return *app;
}

struct Gui {
  TempDir dir;
  shell::Settings settings;
  shell::ScriptedUi ui;
  std::unique_ptr<MainWindow> mw;
  Gui() {
    App();
    setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
    settings.DefVidFPS = 25;
    settings.Tempfldr = dir / "tmp";
    settings.RLXDBPath = dir / "splice.db";
    settings.RLXMediaPath = dir / "media/";
    fs::create_directories(dir / "media");
    mw = std::make_unique<MainWindow>(settings, ui, [] { return int64_t(0); });
    mw->show();
  }
  ~Gui() {
    mw.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

template <class T>
T* TopLevel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

TEST(ArchiveCommands, FileItemAndStandardToolbar) {
  Gui g;
  QMenu* file = nullptr;
  for (QAction* a : g.mw->menuBar()->actions())
    if (a->text() == "&File") file = a->menu();
  ASSERT_NE(file, nullptr);
  QStringList texts;
  for (QAction* a : file->actions()) texts << a->text();
  const qsizetype burn = texts.indexOf("Create CD / DVD ...");
  ASSERT_GE(burn, 0);
  EXPECT_EQ(texts.value(burn + 1), "E&xit");
  auto* bar = g.mw->findChild<QToolBar*>("Standard");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->windowTitle(), "Standard");
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions()[0]->objectName(), "RLXBut");

  // The burn window opens modally and closes.
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* f = TopLevel<channels::TCDBurnForm>();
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
    channels::SpliceDb db(g.settings.RLXDBPath);
    channels::SpliceEvent e;
    e.machine = "line1";
    e.triggerDt = "2024-03-05 10:00:00.000";
    e.process = "winding";
    e.status = 0;
    e.mediaFile = "ev.avi";
    e.sps = 1000;
    e.tzero = 4;
    db.insert(e);
    e.mediaFile = "bad.avi";
    e.sps = 60;
    e.tzero = 1;
    db.insert(e);
  }
  bool done = false;
  QTimer::singleShot(0, [&] {
    auto* f = TopLevel<channels::TRLXMainForm>();
    if (!f) return;
    EXPECT_EQ(f->ListView1->topLevelItemCount(), 2);
    f->BitBtn1->click();  // the first event, selected on show
    f->ListView1->setCurrentItem(f->ListView1->topLevelItem(1));
    f->BitBtn1->click();  // the damaged movie
    done = true;
    f->close();
  });
  g.mw->findChild<QToolBar*>("Standard")->actions()[0]->trigger();
  ASSERT_TRUE(done);
  ASSERT_EQ(g.mw->videoWindows().size(), 1u);
  VideoWindow* w = g.mw->videoAt(0);
  EXPECT_EQ(w->state.frameRate, 1000);
  EXPECT_EQ(w->state.tzero, 4);
  bool error = false;
  for (const auto& s : g.ui.shown) error = error || s.kind == "error";
  EXPECT_TRUE(error);
}

}  // namespace
