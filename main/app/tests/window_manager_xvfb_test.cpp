// The program's windows under a real window manager (openbox on Xvfb, see
// scripts/with-xvfb --wm), driven by xdotool and read back from the X
// server: owned windows stay above the main window when it is clicked, open
// with their title bars on the screen and are minimised with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QScreen>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media_fixture.h"
#include "zen/app/ui/control_bar.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/owned_form.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/tabgraph.h"
#include "zen/shell/scripted_ui.h"

using namespace zen;
using namespace zen::app;

namespace {

// Runs a command while the event loop keeps serving the program's windows,
// so a click it sends is handled; returns its output.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

void Serve(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool ServeUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (done()) return true;
  }
  return done();
}

unsigned long Id(QWidget* w) { return static_cast<unsigned long>(w->winId()); }

// The managed windows, bottom to top, as the window manager stacks them.
std::vector<unsigned long> Stacking() {
  const std::string out = Shell("xprop -root _NET_CLIENT_LIST_STACKING");
  std::vector<unsigned long> ids;
  const std::size_t hash = out.find('#');
  if (hash == std::string::npos) return ids;
  const char* s = out.c_str() + hash + 1;
  while (*s) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(s, &end, 16);
    if (end == s) {
      ++s;
      continue;
    }
    ids.push_back(v);
    s = end;
  }
  return ids;
}

int StackIndex(const std::vector<unsigned long>& stack, unsigned long id) {
  for (std::size_t i = 0; i < stack.size(); ++i)
    if (stack[i] == id) return static_cast<int>(i);
  return -1;
}

// WM_TRANSIENT_FOR as xprop prints it: the owner's id, or 0.
unsigned long TransientFor(unsigned long id) {
  const std::string out = Shell("xprop -id " + std::to_string(id) + " WM_TRANSIENT_FOR");
  const std::size_t hash = out.find('#');
  return hash == std::string::npos ? 0 : std::strtoul(out.c_str() + hash + 1, nullptr, 16);
}

void Click(QWidget* w, QPoint local) {
  const QPoint g = w->mapToGlobal(local);
  Shell("xdotool mousemove --sync " + std::to_string(g.x()) + " " + std::to_string(g.y()) + " click 1");
}

struct Desk {
  test::TempDir dir;
  shell::Settings settings;
  shell::ScriptedUi ui;
  std::unique_ptr<MainWindow> mw;
  Desk() {
    setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
    settings.DefVidFPS = 25;
    settings.Tempfldr = dir / "tmp";
    mw = std::make_unique<MainWindow>(settings, ui, [] { return int64_t(0); });
    // As the program starts: the screen's free area, maximised.
    mw->setGeometry(QApplication::primaryScreen()->availableGeometry());
    mw->showMaximized();
    Serve(500);
  }
  ~Desk() {
    mw.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

}  // namespace

TEST(WindowManager, OwnedWindowsStayAboveTheMainWindow) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos)
      << "no window manager runs on " << std::getenv("DISPLAY");
  Desk d;
  test::MakeAvi(d.dir / "a.avi", 320, 240, 10, 100, 0);
  ASSERT_EQ(d.mw->OpenMedia(d.dir / "a.avi"), 0);
  VideoWindow* video = d.mw->videoAt(0);
  ASSERT_NE(video, nullptr);
  std::vector<float> x, y;
  for (int i = 0; i < 50; ++i) {
    x.push_back(0.001f * i);
    y.push_back(float(i));
  }
  TABgraph* graph = OpenChannelGraph(*d.mw, TABChannel::CreateFromSingle(x, y));
  ASSERT_NE(graph, nullptr);

  const unsigned long owner = Id(d.mw.get());
  const unsigned long vid = Id(video);
  const unsigned long gra = Id(graph);
  EXPECT_TRUE(ServeUntil([&] { return TransientOwnerOf(video) == owner && TransientOwnerOf(graph) == owner; }));
  // What the window manager reads, by a tool of its own.
  EXPECT_EQ(TransientFor(vid), owner);
  EXPECT_EQ(TransientFor(gra), owner);
  ASSERT_TRUE(ServeUntil([&] {
    const auto s = Stacking();
    return StackIndex(s, owner) >= 0 && StackIndex(s, vid) >= 0 && StackIndex(s, gra) >= 0;
  }));

  // Each opens on the screen's free area with its title bar showing.
  const QRect free = QApplication::primaryScreen()->availableGeometry();
  for (QWidget* w : {static_cast<QWidget*>(video), static_cast<QWidget*>(graph)}) {
    ServeUntil([&] { return w->frameGeometry() != w->geometry(); }, 2000);
    const QRect frame = w->frameGeometry();
    EXPECT_LT(frame.top(), w->geometry().top()) << w->metaObject()->className() << ": no title bar";
    EXPECT_GE(frame.top(), free.top()) << w->metaObject()->className() << ": title bar above the screen";
    EXPECT_TRUE(free.contains(w->geometry().topLeft()))
        << w->metaObject()->className() << " at " << w->geometry().x() << "," << w->geometry().y();
  }

  const auto above = [&](const char* after) {
    Serve(400);
    const auto s = Stacking();
    const int m = StackIndex(s, owner);
    ASSERT_GE(m, 0) << after;
    EXPECT_GT(StackIndex(s, vid), m) << "video window below the main window after " << after;
    EXPECT_GT(StackIndex(s, gra), m) << "graph window below the main window after " << after;
  };
  above("opening");

  // The menu bar: the File menu opens (the main window is activated and
  // raised), and closes again.
  QMenuBar* bar = d.mw->menuBar();
  ASSERT_FALSE(bar->actions().isEmpty());
  Click(bar, bar->actionGeometry(bar->actions().first()).center());
  above("a click on the menu bar");
  Shell("xdotool key --clearmodifiers Escape");
  Serve(200);

  // The Control bar's time box.
  auto* time = d.mw->controlBar()->findChild<QLineEdit*>();
  ASSERT_NE(time, nullptr);
  Click(time, time->rect().center());
  above("a click on the Control bar");

  // The main window itself, then the video window and back.
  Click(d.mw->statusBar(), d.mw->statusBar()->rect().center());
  above("a click on the status bar");
  Click(video, QPoint(video->width() / 2, video->height() / 2));
  Click(d.mw->statusBar(), d.mw->statusBar()->rect().center());
  above("a click on the video window and the main window again");

  // Minimising the main window takes its owned windows along.
  Shell("xdotool windowminimize --sync " + std::to_string(owner));
  EXPECT_TRUE(ServeUntil([&] {
    return Shell("xprop -id " + std::to_string(vid) + " WM_STATE").find("Iconic") != std::string::npos &&
           Shell("xprop -id " + std::to_string(gra) + " WM_STATE").find("Iconic") != std::string::npos;
  })) << Shell("xprop -id " + std::to_string(vid) + " WM_STATE _NET_WM_STATE");
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The platform comes from the environment (xcb on the test's own server).
  setenv("ZENTARO_NO_SPLASH", "1", 1);
  ZentaroApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
