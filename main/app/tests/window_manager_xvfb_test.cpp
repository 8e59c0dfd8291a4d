// The program's windows under a real window manager (openbox on Xvfb, see
// scripts/with-xvfb --wm), driven by xdotool and read back from the X
// server: owned windows stay above the main window when it is clicked, open
// with their title bars on the screen and are minimised with it; every
// window the program shows at start and through its main commands stands
// above the window it belongs to from the moment it shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QStatusBar>
#include <QScreen>
#include <QStringList>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "loop_device.h"
#include "media_fixture.h"
#include "zen/app/ui/control_bar.h"
#include "zen/app/ui/disc_writer.h"
#include "zen/base/write_signals.h"
#include "zen/app/ui/data_sets.h"
#include "zen/datasets/ui/mme_tree_view.h"
#include "zen/app/ui/desktop_ui.h"
#include "zen/app/ui/export_dialogs.h"
#include "zen/burn/burner.h"
#include "zen/burn/xorriso_toc.h"
#include "zen/channels/ui/cd_burn_form.h"
#include "zen/video/batch_file.h"
#include "zen/app/desktop_commands.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/owned_form.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/tabgraph.h"
#include "zen/app/ui/shell_dialogs.h"
#include "zen/shell/scripted_ui.h"
#include "zen/datasets/ui/data_set_host.h"
#include "zen/video/fake_converter.h"
#ifdef ZEN_HAVE_IMAGETOOLS
#include "zen/imagetools/ui/tools_ui.h"
#endif
#ifdef ZEN_HAVE_CONVERTER_DIALOGS
#include "ui/Dialogs.h"
#endif

using namespace zen;
using namespace zen::app;
namespace fs = std::filesystem;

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

// The X window as it is now (a window whose flags changed has a new one).
unsigned long Id(QWidget* w) {
  if (QWindow* h = w->windowHandle(); h && h->handle()) return static_cast<unsigned long>(h->winId());
  return static_cast<unsigned long>(w->winId());
}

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

std::string StackingText() {
  std::string t;
  for (unsigned long id : Stacking()) {
    const std::string name = Shell("xprop -id " + std::to_string(id) + " WM_NAME");
    const std::size_t q = name.find('"');
    t += "\n  " + std::to_string(id) + " " + (q == std::string::npos ? name : name.substr(q));
  }
  return t;
}

xcb_connection_t* X11() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Where the X server has the point `p` of window `from` in the coordinates
// of window `to`, and the child of `to` that holds it (or none).
std::optional<xcb_translate_coordinates_reply_t> Translate(xcb_window_t from, xcb_window_t to, QPoint p) {
  xcb_connection_t* c = X11();
  if (!c) return std::nullopt;
  std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> r(
      xcb_translate_coordinates_reply(
          c, xcb_translate_coordinates(c, from, to, static_cast<int16_t>(p.x()), static_cast<int16_t>(p.y())), nullptr),
      &std::free);
  if (!r) return std::nullopt;
  return *r;
}

// Why a click at `local` in `w` would not reach `w` now, or "" when it
// would: `w` shows, the program's idea of where its window stands is the
// server's (a window the window manager has just placed or moved reaches the
// program a little later, and a click sent before lands where the window
// was thought to be), and the window the server gives a click at that point
// is `w`'s own (or lies inside it).
std::string WhyNotClickable(QWidget* w, QPoint local) {
  if (!w->isVisible()) return "it is not shown";
  QWidget* top = w->window();
  QWindow* handle = top->windowHandle();
  if (!handle || !handle->isExposed()) return "its window is not exposed";
  xcb_connection_t* c = X11();
  if (!c) return "no X connection";
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto id = static_cast<xcb_window_t>(Id(top));
  const auto place = Translate(id, root, QPoint(0, 0));
  if (!place) return "the server does not know its window";
  const QPoint server(place->dst_x, place->dst_y), program = top->mapToGlobal(QPoint(0, 0));
  if (server != program)
    return "the program has its window at " + std::to_string(program.x()) + "," + std::to_string(program.y()) +
           ", the server at " + std::to_string(server.x()) + "," + std::to_string(server.y());
  // Down from the root, the mapped window at the point in each, topmost first.
  const QPoint g = w->mapToGlobal(local);
  xcb_window_t at = root;
  bool inside = false;
  for (int depth = 0; depth < 32; ++depth) {
    const auto r = Translate(root, at, g);
    if (!r || r->child == XCB_NONE) break;
    at = r->child;
    inside = inside || at == id;
  }
  if (!inside)
    return "the server gives a click at " + std::to_string(g.x()) + "," + std::to_string(g.y()) + " to window " +
           std::to_string(at) + ", not to " + std::to_string(id);
  return "";
}

// Waits until `w` can take a click at `local` (see WhyNotClickable); a
// failure, naming the reason, when it cannot.
bool WaitUntilClickable(QWidget* w, QPoint local) {
  std::string why;
  if (ServeUntil([&] { return (why = WhyNotClickable(w, local)).empty(); }, 10000)) return true;
  ADD_FAILURE() << w->metaObject()->className() << " \"" << w->objectName().toStdString()
                << "\" cannot take a click at " << local.x() << "," << local.y() << ": " << why
                << "; bottom to top:" << StackingText();
  return false;
}

// Clicks `w` at `local` once it can take the click.
bool Click(QWidget* w, QPoint local) {
  if (!WaitUntilClickable(w, local)) return false;
  const QPoint g = w->mapToGlobal(local);
  Shell("xdotool mousemove --sync " + std::to_string(g.x()) + " " + std::to_string(g.y()) + " click 1");
  return true;
}

// As the program starts: the main window over the screen's free area,
// maximised, with the Tools palette and the tool host when `tools`.
struct Desk {
  test::TempDir dir;
  shell::Settings settings;
  shell::ScriptedUi ui;
  std::unique_ptr<MainWindow> mw;
#ifdef ZEN_HAVE_IMAGETOOLS
  std::unique_ptr<imagetools::ImageToolsUi> tools;
#endif
  explicit Desk(bool withTools = false) {
    setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
    settings.DefVidFPS = 25;
    settings.Tempfldr = dir / "tmp";
    settings.MMETShowTools = withTools;
    mw = std::make_unique<MainWindow>(settings, ui, [] { return int64_t(0); });
#ifdef ZEN_HAVE_IMAGETOOLS
    if (withTools) tools = std::make_unique<imagetools::ImageToolsUi>(*mw);
#endif
    mw->setGeometry(QApplication::primaryScreen()->availableGeometry());
    mw->showMaximized();
    Serve(500);
  }
  ~Desk() {
#ifdef ZEN_HAVE_IMAGETOOLS
    tools.reset();
#endif
    mw.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// `w` is managed, stacked above the window `below` from the moment it shows
// (within the time a window manager takes to map it), and, when `owner` is
// given, declared transient for it.
void ExpectAbove(QWidget* w, unsigned long below, const std::string& what, unsigned long owner = 0) {
  ASSERT_NE(w, nullptr) << what;
  // A window whose flags change (a tool bar that floats) gets a new X
  // window: its id is read each time.
  const bool above = ServeUntil(
      [&] {
        const auto s = Stacking();
        const int i = StackIndex(s, Id(w)), j = StackIndex(s, below);
        return i >= 0 && j >= 0 && i > j;
      },
      3000);
  EXPECT_TRUE(above) << what << " (" << Id(w) << ") is not above " << below << "; bottom to top:" << StackingText();
  if (owner) {
    EXPECT_TRUE(ServeUntil([&] { return TransientFor(Id(w)) == owner; }, 2000))
        << what << ": WM_TRANSIENT_FOR " << TransientFor(Id(w)) << ", not " << owner;
  }
}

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

  // Checked once the window the click went to is the active one (the
  // window manager has acted on the click), and a moment later.
  const auto above = [&](const char* after, QWidget* clicked = nullptr) {
    if (clicked) {
      EXPECT_TRUE(ServeUntil([&] { return clicked->isActiveWindow(); }))
          << clicked->metaObject()->className() << " is not active after " << after;
    }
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
  above("a click on the menu bar", d.mw.get());
  // The Escape goes to the menu once it is open; sent before, the menu
  // would stay open and take the next click.
  EXPECT_TRUE(ServeUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "the click opened no menu";
  Shell("xdotool key --clearmodifiers Escape");
  EXPECT_TRUE(ServeUntil([] { return QApplication::activePopupWidget() == nullptr; })) << "Escape left the menu open";

  // The Control bar's time box.
  auto* time = d.mw->controlBar()->findChild<QLineEdit*>();
  ASSERT_NE(time, nullptr);
  Click(time, time->rect().center());
  above("a click on the Control bar", d.mw.get());

  // The main window itself, then the video window and back.
  Click(d.mw->statusBar(), d.mw->statusBar()->rect().center());
  above("a click on the status bar", d.mw.get());
  // The graph window opens over the video window: moved beside it first, so
  // the click goes to the video window.
  graph->move(video->frameGeometry().topRight() + QPoint(20, 0));
  Click(video, QPoint(video->width() / 2, video->height() / 2));
  EXPECT_TRUE(ServeUntil([&] { return video->isActiveWindow(); })) << "the click did not activate the video window";
  Click(d.mw->statusBar(), d.mw->statusBar()->rect().center());
  above("a click on the video window and the main window again", d.mw.get());

  // Minimising the main window takes its owned windows along.
  Shell("xdotool windowminimize --sync " + std::to_string(owner));
  EXPECT_TRUE(ServeUntil([&] {
    return Shell("xprop -id " + std::to_string(vid) + " WM_STATE").find("Iconic") != std::string::npos &&
           Shell("xprop -id " + std::to_string(gra) + " WM_STATE").find("Iconic") != std::string::npos;
  })) << Shell("xprop -id " + std::to_string(vid) + " WM_STATE _NET_WM_STATE");
}

// Every top-level window the program shows at start and through its main
// commands, each checked as the window manager stacks it: the Tools palette
// at start, the Control bar floating, a video and a graph window, the tool
// host "Settings", a converter dialog and its message, Preferences and a
// message box raised from it, and the channel-import plug-in's dialog (made
// without an owner: only above the main window) with the message box it
// raises.
TEST(WindowManager, EveryWindowStandsAboveItsOwnerFromTheStart) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  Desk d(true);
  const unsigned long main = Id(d.mw.get());
  ASSERT_TRUE(ServeUntil([&] { return StackIndex(Stacking(), main) >= 0; }));
#ifdef ZEN_HAVE_IMAGETOOLS
  // At start, before any click: the Tools palette.
  QWidget* palette = d.tools->paletteWindow();
  ASSERT_TRUE(palette->isVisible());
  ExpectAbove(palette, main, "the Tools palette at start", main);
#endif

  // The Control bar dragged off the main window by its handle floats above it.
  ControlBar* bar = d.mw->controlBar();
  ASSERT_TRUE(WaitUntilClickable(bar, QPoint(4, bar->height() / 2)));
  const QPoint grip = bar->mapToGlobal(QPoint(4, bar->height() / 2));
  const QPoint away = d.mw->mapToGlobal(QPoint(d.mw->width() / 2, d.mw->height() / 2));
  Shell("xdotool mousemove --sync " + std::to_string(grip.x()) + " " + std::to_string(grip.y()) + " mousedown 1");
  Serve(150);
  for (int step = 1; step <= 8; ++step) {
    const QPoint p = grip + (away - grip) * step / 8;
    Shell("xdotool mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()));
    Serve(60);
  }
  Shell("xdotool mouseup 1");
  ASSERT_TRUE(ServeUntil([&] { return bar->isFloating() && bar->isVisible(); }, 3000)) << "the Control bar did not float";
  ExpectAbove(bar, main, "the floating Control bar", main);

  // A video window, then a graph window.
  test::MakeAvi(d.dir / "a.avi", 320, 240, 10, 100, 0);
  ASSERT_EQ(d.mw->OpenMedia(d.dir / "a.avi"), 0);
  VideoWindow* video = d.mw->videoAt(0);
  ExpectAbove(video, main, "a video window", main);
  std::vector<float> x, y;
  for (int i = 0; i < 50; ++i) {
    x.push_back(0.001f * i);
    y.push_back(float(i));
  }
  ExpectAbove(OpenChannelGraph(*d.mw, TABChannel::CreateFromSingle(x, y)), main, "a graph window", main);

#ifdef ZEN_HAVE_IMAGETOOLS
  // The tool host, from a palette button over the current video window.
  video->activateWindow();
  ServeUntil([&] { return video->isActiveWindow(); }, 2000);
  QToolButton* brightness = d.tools->paletteWindow()->buttonFor(3);
  ASSERT_NE(brightness, nullptr);
  brightness->click();
  QWidget* host = d.tools->hostWindow();
  ASSERT_TRUE(ServeUntil([&] { return host->isVisible(); }));
  EXPECT_EQ(host->objectName(), "TGenericToolFrm");
  ExpectAbove(host, main, "the tool host", main);
  // Placed in the free area below the bars, clear of the palette.
  ServeUntil([&] { return host->frameGeometry() != host->geometry(); }, 2000);
  EXPECT_TRUE(d.mw->freeArea().contains(host->frameGeometry().topLeft()))
      << host->frameGeometry().x() << "," << host->frameGeometry().y();
  EXPECT_FALSE(host->frameGeometry().intersects(palette->frameGeometry()));
#endif

  QtUiServices boxes(d.mw.get());
#ifdef ZEN_HAVE_CONVERTER_DIALOGS
  // A converter dialog asked for from the main window, and the message the
  // converter shows over it.
  d.mw->activateWindow();
  ServeUntil([&] { return d.mw->isActiveWindow(); }, 2000);
  bool converterSeen = false;
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    ASSERT_NE(dlg, nullptr);
    converterSeen = true;
    ExpectAbove(dlg, main, "a converter dialog", main);
    qxfc_ui::QtDialogHost inner;
    QTimer::singleShot(0, [&] {
      QWidget* msg = QApplication::activeModalWidget();
      ExpectAbove(msg, Id(dlg), "the converter's message over its dialog", Id(dlg));
      if (auto* m = qobject_cast<QDialog*>(msg)) m->accept();
    });
    // The same host runs one dialog at a time; a second host shows the
    // message as the converter does over whatever dialog is up.
    inner.LutSelMessage();
    static_cast<QDialog*>(dlg)->reject();
  });
  qxfc_ui::QtDialogHost converter;
  converter.GammaDialog();
  EXPECT_TRUE(converterSeen);
#endif

  // Preferences, and a message box raised while it is up.
  bool prefsSeen = false;
  QTimer::singleShot(0, [&] {
    auto* prefs = qobject_cast<PreferencesDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(prefs, nullptr);
    prefsSeen = true;
    ExpectAbove(prefs, main, "Preferences", main);
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ExpectAbove(box, Id(prefs), "a message box raised from Preferences", Id(prefs));
      if (auto* b = qobject_cast<QMessageBox*>(box)) b->accept();
    });
    boxes.Error("The folder cannot be created");
    prefs->reject();
  });
  d.mw->showPreferences();
  EXPECT_TRUE(prefsSeen);

  // The plug-in's dialog, and the message box it raises when the chosen
  // time channel is shorter than the channel previewed.
  QMenu* import = d.mw->pluginMenus().importMenu();
  QAction* item = nullptr;
  for (QAction* a : import->actions())
    if (a->text().startsWith("Import DiaDem")) item = a;
  ASSERT_NE(item, nullptr) << "the plug-in is not in " << QCoreApplication::applicationDirPath().toStdString()
                           << "/Plugins";
  const fs::path datDir = d.dir / "time_lengths";
  Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/datgen.py --case time_lengths '" + datDir.string() +
        "'");
  d.ui.answerFile((datDir / "time_lengths.dat").string());
  bool dialogSeen = false, boxSeen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    if (!dlg || dlg->objectName() != "TTHISSmart" || dialogSeen) return;
    dialogSeen = true;
    poll.stop();
    ExpectAbove(dlg, main, "the plug-in's dialog");
    auto* list = dlg->findChild<QListWidget*>("CheckListBox1");
    list->setCurrentRow(1);  // "Short", two values
    dlg->findChild<QPushButton*>("SetTimeBut")->click();
    list->setCurrentRow(2);  // "V", four values
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, dlg);
      boxSeen = true;
      ExpectAbove(box, Id(dlg), "the plug-in's message box over its dialog", Id(dlg));
      if (auto* b = qobject_cast<QMessageBox*>(box)) b->accept();
    });
    dlg->findChild<QPushButton*>("PreviewBut")->click();
    dlg->findChild<QPushButton*>("Cancelbut")->click();
  });
  poll.start(20);
  item->trigger();
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(boxSeen);
}

// The main window maximised with the program's own box services, and a
// batch file of two jobs over one medium (frames 1 to 3 of a 64 x 48 AVI as
// BMP pictures), as "Process Batch File" runs it.
struct BatchDesk {
  test::TempDir dir;
  shell::Settings settings;
  QtUiServices boxes;
  std::unique_ptr<MainWindow> mw;
  unsigned long main = 0;
  BatchDesk() {
    setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
    settings.DefVidFPS = 25;
    settings.Tempfldr = dir / "tmp";
    mw = std::make_unique<MainWindow>(settings, boxes, [] { return int64_t(0); });
    boxes.setParent(mw.get());
    mw->setGeometry(QApplication::primaryScreen()->availableGeometry());
    mw->showMaximized();
    Serve(500);
    main = Id(mw.get());
    test::MakeAvi(dir / "m.avi", 64, 48, 10, 25, 0);
    fs::create_directories(dir.path / "out");
    const std::string batch = dir / "b.qpb";
    for (int k = 0; k < 2; ++k) {
      video::VideoState s = video::VideoState::NewWindow();
      s.fileName = dir / "m.avi";
      s.camera[video::kBatchOutputFile] = dir / ("out/job" + std::to_string(k) + ".bmp");
      s.batchFormat = 4;
      s.markIn = 1;
      s.markOut = 3;
      EXPECT_TRUE(video::AppendBatchJob(batch, s, {}));
    }
    settings.LastBatch = batch;
  }
  ~BatchDesk() {
    mw.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Clicks the batch dialog's GO and answers the box that ends the run by a
  // click on its button, once `seen` has run with it; the box must stand
  // above the dialog and belong to it. `eachTick` runs while the box is
  // awaited. With ZEN_SCREENSHOT_DIR set, the screen with the box up is
  // saved there as `shot`. Returns the box's text.
  std::string RunToTheLastBox(QWidget* run, const std::function<void()>& eachTick,
                              const std::function<void(QMessageBox*)>& seen, const char* shot) {
    bool boxSeen = false;
    std::string text;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (eachTick) eachTick();
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || boxSeen) return;
      boxSeen = true;
      poll.stop();
      if (seen) seen(box);
      text = box->text().toStdString();
      ExpectAbove(box, Id(run), "the box that ends the run over the batch dialog", Id(run));
      // Answered by a click on its button, where the user sees it.
      QAbstractButton* ok = box->buttons().value(0);
      ASSERT_NE(ok, nullptr);
      if (!WaitUntilClickable(ok, ok->rect().center())) {
        box->done(QMessageBox::Ok);
        return;
      }
      if (const char* shots = std::getenv("ZEN_SCREENSHOT_DIR"))
        Shell(std::string("import -window root '") + shots + "/" + shot + "'");
      Click(ok, ok->rect().center());
      // A click that lands elsewhere (the box under the dialog) would leave
      // the run waiting in the box for ever: the box is closed after a
      // while, and the test fails instead of hanging.
      QTimer::singleShot(10000, box, [box] {
        ADD_FAILURE() << "the click did not answer the box";
        box->done(QMessageBox::Ok);
      });
    });
    poll.start(5);
    QPushButton* go = nullptr;
    for (QPushButton* b : run->findChildren<QPushButton*>())
      if (b->text() == "GO") go = b;
    EXPECT_NE(go, nullptr);
    if (!go || !Click(go, go->rect().center())) return text;
    EXPECT_TRUE(ServeUntil([&] { return boxSeen && !QApplication::activeModalWidget(); }, 120000))
        << "the box was not answered by a click";
    return text;
  }
};

// "Process Batch File" run to its end: the box that says the run is
// complete belongs to the batch dialog, which stays on top, and stands
// above it, where a click answers it (a box below the dialog leaves the
// program waiting for a blind Enter). The boxes come through the program's
// own services, as in the program. With ZEN_SCREENSHOT_DIR set, the screen
// with the box up is saved there as batch_complete_box.png.
TEST(WindowManager, TheBatchRunsCompletionBoxStandsAboveTheBatchDialog) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  BatchDesk d;
  ASSERT_TRUE(ServeUntil([&] { return StackIndex(Stacking(), d.main) >= 0; }));
  ProcessBatchFileCommand(*d.mw);
  RunBatchDialog* run = nullptr;
  ASSERT_TRUE(ServeUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* r = dynamic_cast<RunBatchDialog*>(w); r && r->isVisible()) run = r;
    return run != nullptr;
  }));
  ASSERT_EQ(run->model.jobs.size(), 2u);
  ExpectAbove(run, d.main, "the batch dialog", d.main);
  // As a user works: the main window clicked while the dialog is up.
  Click(d.mw.get(), QPoint(d.mw->width() / 2, d.mw->height() - 40));
  Serve(300);

  bool mainActivated = false;
  // While a job's video window is up, the main window becomes the active
  // one, as when the window manager gives it the focus back once a job's
  // window has closed: the box must not follow the active window there.
  auto activateMain = [&] {
    if (mainActivated) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<VideoWindow*>(w) && w->isVisible()) {
        mainActivated = true;
        d.mw->activateWindow();
        ServeUntil([&] { return d.mw->isActiveWindow(); }, 2000);
      }
  };
  EXPECT_EQ(d.RunToTheLastBox(run, activateMain, {}, "batch_complete_box.png"), "Batch Processing Completed");
  EXPECT_TRUE(mainActivated);
  // Both jobs ran: frames 1 to 3 of each as pictures.
  int written = 0;
  for (const auto& e : fs::directory_iterator(d.dir.path / "out")) written += e.is_regular_file();
  EXPECT_EQ(written, 6);
  run->close();
}

// A writer whose only drive is the image file IMAGE, as ZENTARO_BURN_DRIVES
// names one.
static std::unique_ptr<burn::DiscBurner> OpenFileDrive(const std::string& image) {
  setenv("ZENTARO_BURN_DRIVES", ("stdio:" + image).c_str(), 1);
  std::unique_ptr<burn::DiscBurner> burner = burn::OpenDiscBurner();
  unsetenv("ZENTARO_BURN_DRIVES");
  return burner;
}

// "Process Batch File" with "Auto-Burn After Processing" on a disc that
// cannot take the session (a file drive that may not grow past a limit, as
// a full disc): the box that ends the run says the disc was not written and
// why, above the batch dialog, where a click answers it. With
// ZEN_SCREENSHOT_DIR set, the screen with the box up is saved there as
// batch_burn_failed_box.png.
TEST(WindowManager, TheBatchRunsBurnBoxSaysTheDiscWasNotWritten) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  BatchDesk d;
  std::unique_ptr<burn::DiscBurner> burner = OpenFileDrive(d.dir / "disc.iso");
  ASSERT_TRUE(burner);
  auto* run = new RunBatchDialog(*d.mw, d.mw.get(), burner.get());
  run->setAttribute(Qt::WA_DeleteOnClose);
  run->show();
  ASSERT_TRUE(ServeUntil([&] { return StackIndex(Stacking(), Id(run)) >= 0; }));
  auto* group = run->findChild<BurnGroup*>();
  ASSERT_NE(group, nullptr);
  auto* drives = group->findChild<QComboBox*>();
  ASSERT_NE(drives, nullptr);
  drives->setCurrentIndex(drives->count() - 1);
  group->autoBurn->setChecked(true);

  // Six pictures of about 9 KB: with the session's tree and the disc's head
  // more than 128 KiB, each picture well below.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 128 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string text =
      d.RunToTheLastBox(run, {}, [&](QMessageBox*) { setrlimit(RLIMIT_FSIZE, &old); }, "batch_burn_failed_box.png");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(text.rfind("Processing Complete\nThe disc was not written: Burn run failed: Cannot write desired amount of ", 0),
            0u)
      << text;
  EXPECT_NE(text.find("(File too large)"), std::string::npos) << text;
  EXPECT_EQ(burner->SessionCount(), 0);
  run->close();
}

// Shows "Burn CD/DVD" and picks the last drive it lists, the file drive of
// ZENTARO_BURN_DRIVES, as a choice in its drive list does; false when the
// window is not stacked or no drive is listed.
static bool ShowOnTheFileDrive(channels::TCDBurnForm& form) {
  form.show();
  if (!ServeUntil([&] { return StackIndex(Stacking(), Id(&form)) >= 0; })) return false;
  const int last = form.ComboBoxEx1->count() - 1;
  if (last < 0) return false;
  form.ComboBoxEx1->setCurrentIndex(last);
  emit form.ComboBoxEx1->activated(last);
  return true;
}

// "Burn CD/DVD" after the write of an imported project and the eject that
// follows it: the imported entries read through the disc that went away,
// so the writer's project is empty and the window shows it empty, with the
// result and what became of the project in its status line. With
// ZEN_SCREENSHOT_DIR set, the screen is saved there as
// cd_burn_after_imported_write.png.
TEST(WindowManager, TheBurnWindowAfterTheWriteOfAnImportedProject) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  test::TempDir dir;
  fs::create_directories(dir.path / "Test 17" / "channels");
  std::ofstream(dir / "Test 17/channels/ch1.dat") << std::string(4000, 'c');
  std::ofstream(dir / "Test 17/report.txt") << "report";
  std::ofstream(dir / "extra.txt") << "extra";
  std::unique_ptr<burn::DiscBurner> burner = OpenFileDrive(dir / "disc.iso");
  ASSERT_TRUE(burner);
  QtUiServices boxes;
  channels::TCDBurnForm form(burner.get(), boxes);
  ASSERT_TRUE(ShowOnTheFileDrive(form));
  auto burn = [&] {
    form.bBurn->click();
    ServeUntil([&] { return form.core.work == channels::CdBurnCore::Work::None; }, 120000);
  };
  form.addLocal({QString::fromStdString(dir / "Test 17")});
  burn();
  ASSERT_EQ(form.ProgressStatic->text().toStdString(), "Write successful");
  form.core.clearProject("/");
  form.core.importSession(0);
  form.refresh();
  QTreeWidgetItem* root = form.CDTreeView->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  form.addLocal({QString::fromStdString(dir / "extra.txt")});
  ASSERT_EQ(form.ListView1->topLevelItemCount(), 2);
  burn();
  Serve(300);
  EXPECT_EQ(form.ProgressStatic->text().toStdString(),
            "Write successful. The project held entries of the disc and was cleared");
  EXPECT_EQ(root->childCount(), 0);
  EXPECT_EQ(form.ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(form.Gauge1->value(), form.Gauge1->maximum());
  EXPECT_EQ(burner->SessionCount(), 2);
  if (const char* shots = std::getenv("ZEN_SCREENSHOT_DIR"))
    Shell(std::string("import -window root '") + shots + "/cd_burn_after_imported_write.png'");
  form.close();
}

// "Burn CD/DVD" onto an image of two sessions it wrote, whose head says the
// image ends at session 2's start (libisoburn then lists session 1 alone),
// put in the drive as a disc is, the window opened on it: the write goes
// after session 2, says "Write successful", and each session's files still
// read at its own start, the new file from the newest session. With
// ZEN_SCREENSHOT_DIR set, the screen is saved there as
// cd_burn_after_a_short_head.png.
TEST(WindowManager, TheBurnWindowWritesAfterEverySessionOfTheDisc) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  test::TempDir dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(dir / name) << "the file " << name;
  const std::string iso = dir / "disc.iso";
  QtUiServices boxes;
  // A window over a writer of its own, and a burn of one file through it.
  auto window = [&] {
    std::unique_ptr<burn::DiscBurner> burner = OpenFileDrive(iso);
    EXPECT_TRUE(burner);
    auto form = std::make_unique<channels::TCDBurnForm>(burner.get(), boxes);
    EXPECT_TRUE(ShowOnTheFileDrive(*form));
    return std::make_pair(std::move(burner), std::move(form));
  };
  auto burnFile = [&](channels::TCDBurnForm& form, const char* name) {
    form.addLocal({QString::fromStdString(dir / name)});
    form.bBurn->click();
    ServeUntil([&] { return form.core.work == channels::CdBurnCore::Work::None; }, 120000);
    Serve(300);
    return form.ProgressStatic->text().toStdString();
  };
  auto toc = [&] { return burn::XorrisoSessions(Shell("xorriso -indev 'stdio:" + iso + "' -toc")); };
  // A file of the session at `sbsector` (-1: the newest), as xorriso reads it.
  auto extract = [&](const std::string& discPath, int sbsector) {
    const std::string out = dir / "extracted";
    std::error_code ec;
    fs::remove(out, ec);
    Shell("xorriso -osirrox on " + (sbsector >= 0 ? "-load sbsector " + std::to_string(sbsector) + " " : "") +
          "-indev 'stdio:" + iso + "' -extract '" + discPath + "' '" + out + "'");
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  {
    auto [burner, form] = window();
    ASSERT_TRUE(burner && form);
    ASSERT_EQ(burnFile(*form, "a.txt"), "Write successful");
    ASSERT_EQ(burnFile(*form, "b.txt").rfind("Write successful", 0), 0u);
    form->close();
  }
  const auto two = toc();
  ASSERT_EQ(two.size(), 2u) << Shell("xorriso -indev 'stdio:" + iso + "' -toc");
  const int s1 = two[0].first, s2 = two[1].first, end2 = s2 + two[1].second;
  {
    // The head's volume-space size, both byte orders, at block 16.
    char both[8];
    for (int i = 0; i < 4; ++i) both[i] = both[7 - i] = static_cast<char>(static_cast<uint32_t>(s2) >> (8 * i));
    std::fstream f(iso, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(16 * 2048 + 80);
    f.write(both, 8);
    ASSERT_TRUE(f.good());
  }
  auto [burner, form] = window();
  ASSERT_TRUE(burner && form);
  EXPECT_EQ(burnFile(*form, "c.txt").rfind("Write successful", 0), 0u) << form->ProgressStatic->text().toStdString();
  if (const char* shots = std::getenv("ZEN_SCREENSHOT_DIR"))
    Shell(std::string("import -window root '") + shots + "/cd_burn_after_a_short_head.png'");
  const auto three = toc();
  ASSERT_EQ(three.size(), 3u) << Shell("xorriso -indev 'stdio:" + iso + "' -toc");
  EXPECT_EQ(three[0].first, s1);
  EXPECT_EQ(three[1].first, s2);
  EXPECT_GE(three[2].first, end2) << "the new session lies over session 2";
  EXPECT_EQ(extract("/a.txt", s1), "the file a.txt");
  EXPECT_EQ(extract("/b.txt", s2), "the file b.txt");
  EXPECT_EQ(extract("/c.txt", -1), "the file c.txt");
  form->close();
}

namespace {

// An image file put in the drive as a disc is, and what xorriso reads of it.
struct DiscImage {
  test::TempDir dir;
  std::string iso = dir / "disc.iso";

  // The file's bytes in one read; empty when it cannot be read.
  static std::string Slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  // `bytes` bytes of noise from `seed`, as the file `name` of the folder.
  std::string Noise(const std::string& name, size_t bytes, uint32_t seed) const {
    std::string s(bytes, '\0');
    for (char& c : s) {
      seed = seed * 1664525u + 1013904223u;
      c = static_cast<char>(seed >> 24);
    }
    fs::create_directories((dir.path / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << s;
    return s;
  }
  std::string Toc() const { return Shell("xorriso -indev 'stdio:" + iso + "' -toc"); }
  std::vector<std::pair<int, int>> Sessions() const { return burn::XorrisoSessions(Toc()); }
  // A file of the session at `sbsector` (-1: the newest), as xorriso reads
  // it; empty when it cannot.
  std::string Extract(const std::string& discPath, int sbsector = -1) const {
    const std::string out = dir / "extracted";
    std::error_code ec;
    fs::remove(out, ec);
    Shell("xorriso -osirrox on " + (sbsector >= 0 ? "-load sbsector " + std::to_string(sbsector) + " " : "") +
          "-indev 'stdio:" + iso + "' -extract '" + discPath + "' '" + out + "'");
    return Slurp(out);
  }
  // The head's volume-space size, both byte orders, at block 16.
  void CutHead(uint32_t blocks) const {
    char both[8];
    for (int i = 0; i < 4; ++i) both[i] = both[7 - i] = static_cast<char>(blocks >> (8 * i));
    std::fstream f(iso, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(16 * 2048 + 80);
    f.write(both, 8);
    EXPECT_TRUE(f.good());
  }
};

// The screen, as ZEN_SCREENSHOT_DIR/`name` when that is set.
void Screenshot(const std::string& name) {
  if (const char* shots = std::getenv("ZEN_SCREENSHOT_DIR"))
    Shell(std::string("import -window root '") + shots + "/" + name + "'");
}

// Click, with the pointer first taken off the point: xdotool's move to the
// point where the pointer already stands waits seconds for a move that
// never comes (a second BURN in one place, say).
bool ClickAfresh(QWidget* w, QPoint local) {
  Shell("xdotool mousemove 0 0");
  return Click(w, local);
}

// "Burn CD/DVD" over a writer of its own on the image, shown on its drive.
struct BurnWindow {
  QtUiServices boxes;
  std::unique_ptr<burn::DiscBurner> burner;
  std::unique_ptr<channels::TCDBurnForm> form;

  explicit BurnWindow(const std::string& iso) : burner(OpenFileDrive(iso)) {
    if (!burner) return;
    form = std::make_unique<channels::TCDBurnForm>(burner.get(), boxes);
    if (!ShowOnTheFileDrive(*form)) form.reset();
  }
  ~BurnWindow() {
    if (form) form->close();
  }
  std::string Status() const { return form->ProgressStatic->text().toStdString(); }
  // A click on Q.Erase, its box answered yes, until the erase is done;
  // false when no box asked.
  bool QuickErase() {
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || answered) return;
      for (QAbstractButton* b : box->buttons()) {
        const QMessageBox::ButtonRole role = box->buttonRole(b);
        if (role != QMessageBox::YesRole && role != QMessageBox::AcceptRole) continue;
        answered = true;
        poll.stop();
        ClickAfresh(b, b->rect().center());
        return;
      }
    });
    poll.start(20);
    if (!ClickAfresh(form->bQErase, form->bQErase->rect().center())) return false;
    ServeUntil([&] { return answered && form->core.work == channels::CdBurnCore::Work::None; }, 60000);
    poll.stop();
    Serve(300);
    return answered;
  }
  // A click on BURN, and the window's status line once the write is done.
  std::string Burn() {
    const std::string before = Status();
    if (!ClickAfresh(form->bBurn, form->bBurn->rect().center())) return "BURN could not be clicked";
    ServeUntil([&] { return form->core.work != channels::CdBurnCore::Work::None || Status() != before; }, 5000);
    ServeUntil([&] { return form->core.work == channels::CdBurnCore::Work::None; }, 120000);
    Serve(300);
    return Status();
  }
  // Two sessions written through the window on `iso`: the file `first`,
  // then the file `second`, with session 1 imported first when `import`.
  // Empty when both were written, else the status line of the one that
  // was not.
  static std::string TwoSessions(const std::string& iso, const std::string& first, const std::string& second,
                                 bool import) {
    BurnWindow bw(iso);
    if (!bw.form) return "the window could not be shown on the drive";
    bw.form->addLocal({QString::fromStdString(first)});
    if (const std::string s = bw.Burn(); s != "Write successful") return s;
    bw.form->core.clearProject("/");
    if (import) bw.form->core.importSession(0);
    bw.form->refresh();
    bw.form->addLocal({QString::fromStdString(second)});
    if (const std::string s = bw.Burn(); s.rfind("Write successful", 0) != 0) return s;
    return {};
  }

  // A click on "Import Session"; its dialog's list as it opens, the last
  // session (or the one in `row`) clicked, then OK (the screen saved as
  // `shot` first).
  QStringList ImportTheLast(const std::string& shot, int row = -1) {
    QStringList listed;
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = dynamic_cast<channels::ImportSessionDialog*>(QApplication::activeModalWidget());
      if (!d || done) return;
      done = true;
      poll.stop();
      for (int i = 0; i < d->sessions->count(); ++i) listed << d->sessions->item(i)->text();
      QListWidgetItem* last = d->sessions->item(row >= 0 ? row : d->sessions->count() - 1);
      QPushButton* ok = nullptr;
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text().remove('&') == "OK") ok = b;
      if (last) ClickAfresh(d->sessions->viewport(), d->sessions->visualItemRect(last).center());
      ServeUntil([&] { return last && last->isSelected(); }, 2000);
      Screenshot(shot);
      if (!ok || !ClickAfresh(ok, ok->rect().center()) || !ServeUntil([&] { return !d->isVisible(); }, 10000)) {
        ADD_FAILURE() << "OK did not close the dialog";
        d->reject();
      }
    });
    poll.start(20);
    if (!ClickAfresh(form->BitBtn1, form->BitBtn1->rect().center())) return listed;
    ServeUntil([&] { return done && !QApplication::activeModalWidget(); }, 20000);
    poll.stop();
    Serve(200);
    return listed;
  }
};

// The blocks from `from` to `to` (not included) in which image `now`
// differs from image `before`, as text; empty when none does. Past an
// image's end, blocks read as zeros.
std::string ChangedBlocks(const std::string& now, const std::string& before, int from, int to) {
  auto block = [](const std::string& image, int b) {
    std::string bytes(2048, '\0');
    const size_t at = size_t(b) * 2048;
    if (at < image.size()) bytes.replace(0, std::min<size_t>(2048, image.size() - at), image, at, 2048);
    return bytes;
  };
  std::string changed;
  for (int b = from; b < to; ++b)
    if (block(now, b) != block(before, b)) {
      changed += ' ';
      changed += std::to_string(b);
    }
  return changed;
}

}  // namespace

// "Burn CD/DVD" onto an image of two sessions of about 1.2 MB it wrote (the
// second with session 1 imported), whose head is cut back to session 1's
// end, with a file of 9 MB (more than twice the writer's 4 MiB fifo) added,
// without an import and with the last session imported through "Import
// Session" (which lists session 2, the one the head presents): BURN says
// "Write successful", the session starts after session 2, every block
// before it is as it was, each session's files read at its own start and
// the new file from the newest session, beside session 2's files when
// imported. With ZEN_SCREENSHOT_DIR set, the screens are saved there as
// cd_burn_9mb_after_a_cut_head.png, cd_burn_9mb_import_session.png and
// cd_burn_9mb_after_a_cut_head_imported.png.
TEST(WindowManager, TheBurnWindowWritesALargeSessionAfterEverySessionOfTheDisc) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  DiscImage disc;
  const std::string v = disc.Noise("v.avi", 1165228, 1), w = disc.Noise("w.avi", 1165228, 2),
                    big = disc.Noise("big.avi", 9230348, 3);
  ASSERT_EQ(BurnWindow::TwoSessions(disc.iso, disc.dir / "v.avi", disc.dir / "w.avi", true), "");
  const auto two = disc.Sessions();
  ASSERT_EQ(two.size(), 2u) << disc.Toc();
  const int s1 = two[0].first, s2 = two[1].first, after = (s2 + two[1].second + 31) / 32 * 32;
  ASSERT_TRUE(disc.Extract("/v.avi", s2) == v);
  disc.CutHead(static_cast<uint32_t>(s1 + two[0].second));
  const std::string cut = DiscImage::Slurp(disc.iso);

  for (const bool import : {false, true}) {
    SCOPED_TRACE(import ? "the last session imported" : "no import");
    std::ofstream(disc.iso, std::ios::binary | std::ios::trunc) << cut;
    BurnWindow bw(disc.iso);
    ASSERT_TRUE(bw.form);
    if (import) {
      EXPECT_EQ(bw.ImportTheLast("cd_burn_9mb_import_session.png").join(" ").toStdString(), "[Session 1] [Session 2]");
      EXPECT_EQ(bw.Status(), "Session 2 imported");
    }
    bw.form->addLocal({QString::fromStdString(disc.dir / "big.avi")});
    EXPECT_EQ(bw.Burn().rfind("Write successful", 0), 0u) << bw.Status();
    Screenshot(import ? "cd_burn_9mb_after_a_cut_head_imported.png" : "cd_burn_9mb_after_a_cut_head.png");
    const auto now = disc.Sessions();
    ASSERT_EQ(now.size(), 3u) << disc.Toc();
    EXPECT_EQ(now[0], two[0]);
    EXPECT_EQ(now[1], two[1]);
    EXPECT_EQ(now[2].first, after) << "not right after session 2";
    const std::string image = DiscImage::Slurp(disc.iso);
    EXPECT_EQ(ChangedBlocks(image, cut, 0, 16), "") << "the system area changed";
    EXPECT_EQ(ChangedBlocks(image, cut, 32, after), "") << "blocks before the new session changed";
    EXPECT_TRUE(disc.Extract("/v.avi", s1) == v);
    EXPECT_TRUE(disc.Extract("/v.avi", s2) == v);
    EXPECT_TRUE(disc.Extract("/w.avi", s2) == w);
    EXPECT_TRUE(disc.Extract("/big.avi", after) == big);
    EXPECT_TRUE(disc.Extract("/big.avi") == big);
    // The newest tree holds session 2's files exactly when imported.
    EXPECT_TRUE(disc.Extract("/v.avi") == (import ? v : "")) << "v.avi";
    EXPECT_TRUE(disc.Extract("/w.avi") == (import ? w : "")) << "w.avi";
  }
}

// "Burn CD/DVD" on an image of two sessions it wrote, s1.bin (10 MB) and
// then s2.bin without an import: "Import Session" of session 1 and then of
// session 2 puts both files in the project (s1.bin is read from the disc
// before the write, not while it writes), a file is added, and BURN says
// "Write successful": the newest tree holds the three files byte for byte,
// sessions 1 and 2 are block for block as they were and still give their
// own files. With ZEN_SCREENSHOT_DIR set, the screens are saved there as
// cd_burn_merge_import_session_1.png, cd_burn_merge_import_session_2.png
// (the dialogs) and cd_burn_merge_written.png.
TEST(WindowManager, TheBurnWindowWritesAProjectMergedFromTwoImportedSessions) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  DiscImage disc;
  const std::string s1 = disc.Noise("s1.bin", 10000000, 31), s2 = disc.Noise("s2.bin", 300000, 32),
                    s3 = disc.Noise("s3.bin", 100000, 33);
  ASSERT_EQ(BurnWindow::TwoSessions(disc.iso, disc.dir / "s1.bin", disc.dir / "s2.bin", false), "");
  const auto two = disc.Sessions();
  ASSERT_EQ(two.size(), 2u) << disc.Toc();
  const std::string before = DiscImage::Slurp(disc.iso);

  BurnWindow bw(disc.iso);
  ASSERT_TRUE(bw.form);
  EXPECT_EQ(bw.ImportTheLast("cd_burn_merge_import_session_1.png", 0).join(" ").toStdString(),
            "[Session 1] [Session 2]");
  EXPECT_EQ(bw.Status(), "Session 1 imported");
  EXPECT_EQ(bw.ImportTheLast("cd_burn_merge_import_session_2.png", 1).join(" ").toStdString(),
            "[Session 1] [Session 2]");
  EXPECT_EQ(bw.Status(), "Session 2 imported");
  bw.form->addLocal({QString::fromStdString(disc.dir / "s3.bin")});
  EXPECT_EQ(bw.Burn().rfind("Write successful", 0), 0u) << bw.Status();
  Screenshot("cd_burn_merge_written.png");
  const auto now = disc.Sessions();
  ASSERT_EQ(now.size(), 3u) << disc.Toc();
  EXPECT_EQ(now[0], two[0]);
  EXPECT_EQ(now[1], two[1]);
  const std::string image = DiscImage::Slurp(disc.iso);
  EXPECT_EQ(ChangedBlocks(image, before, 32, now[2].first), "") << "blocks of sessions 1 and 2 changed";
  EXPECT_TRUE(disc.Extract("/s1.bin") == s1);
  EXPECT_TRUE(disc.Extract("/s2.bin") == s2);
  EXPECT_TRUE(disc.Extract("/s3.bin") == s3);
  EXPECT_TRUE(disc.Extract("/s1.bin", two[0].first) == s1);
  EXPECT_TRUE(disc.Extract("/s2.bin", two[1].first) == s2);
  EXPECT_TRUE(disc.Extract("/s1.bin", two[1].first).empty()) << "session 2 was written without s1.bin";
}

// "Q.Erase" in "Burn CD/DVD" on an image of two sessions it wrote, its box
// answered by a click on its Yes button: the status line says the erase is
// done and the disc reads blank, xorriso finds no session, and neither
// session's own descriptor reads "CD001" any more; BURN then writes at
// block 32 and the disc lists that one session, its file byte for byte.
// With ZEN_SCREENSHOT_DIR set, the screen after the erase is saved there as
// cd_burn_quick_erase.png.
TEST(WindowManager, TheBurnWindowsQuickEraseLeavesNoSessionToBeFoundAgain) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  DiscImage disc;
  disc.Noise("a.bin", 300000, 41);
  disc.Noise("b.bin", 200000, 42);
  const std::string c = disc.Noise("c.bin", 100000, 43);
  ASSERT_EQ(BurnWindow::TwoSessions(disc.iso, disc.dir / "a.bin", disc.dir / "b.bin", false), "");
  const auto two = disc.Sessions();
  ASSERT_EQ(two.size(), 2u) << disc.Toc();

  BurnWindow bw(disc.iso);
  ASSERT_TRUE(bw.form);
  EXPECT_TRUE(bw.QuickErase()) << "no box asked";
  EXPECT_EQ(bw.Status(), "Erase successful: the disc reads blank");
  Screenshot("cd_burn_quick_erase.png");
  EXPECT_NE(disc.Toc().find("is blank"), std::string::npos) << disc.Toc();
  const std::string erased = DiscImage::Slurp(disc.iso);
  for (const auto& [start, blocks] : two) {
    const size_t at = size_t(start + 16) * 2048;
    EXPECT_TRUE(erased.size() < at + 6 || erased.compare(at + 1, 5, "CD001") != 0)
        << "the session at block " << start << " can be found again";
  }

  bw.form->addLocal({QString::fromStdString(disc.dir / "c.bin")});
  EXPECT_EQ(bw.Burn().rfind("Write successful", 0), 0u) << bw.Status();
  const auto now = disc.Sessions();
  ASSERT_EQ(now.size(), 1u) << disc.Toc();
  EXPECT_EQ(now[0].first, 32);
  EXPECT_TRUE(disc.Extract("/c.bin") == c);
}

// "Burn CD/DVD" on an image file whose address is longer than the window's
// drive list would be at the window's first size: the window widens, and
// the list shows the address whole, the file's name at its end. With
// ZEN_SCREENSHOT_DIR set, the screen is saved there as
// cd_burn_long_image_address.png.
TEST(WindowManager, TheBurnWindowShowsAnImageFilesAddressWhole) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  DiscImage disc;
  const fs::path folder = disc.dir.path / "the archive of test series 17 and 18" / "discs burnt in the second week";
  fs::create_directories(folder);
  disc.iso = folder / "the second disc of the day.iso";
  BurnWindow bw(disc.iso);
  ASSERT_TRUE(bw.form);
  Serve(300);
  Screenshot("cd_burn_long_image_address.png");
  QComboBox* list = bw.form->ComboBoxEx1;
  const QString address = list->currentText();
  ASSERT_EQ(address.toStdString(), "stdio:" + disc.iso);
  EXPECT_GE(list->width(), list->fontMetrics().horizontalAdvance(address) + list->iconSize().width())
      << "the drive list (" << list->width() << " px) cuts the address";
  EXPECT_GE(bw.form->mapToGlobal(QPoint(0, 0)).x(), 0);
  EXPECT_LE(bw.form->frameGeometry().right(), QApplication::primaryScreen()->availableGeometry().right())
      << "the window passes the screen's edge";
}

// "Burn CD/DVD" on a loop device (a used stick: stray bytes at block 48,
// a FAT file system at block 512, no ISO 9660 head): BURN is refused, Q.Erase
// says "Erase successful: the disc reads blank", and BURN then writes the
// session at block 32. With ZEN_SCREENSHOT_DIR set, the screens are saved
// there as cd_burn_device_quick_erase.png and cd_burn_device_after_erase.png.
TEST(WindowManager, TheBurnWindowsQuickEraseLeavesADeviceItsBurnWrites) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  DiscImage disc;
  const std::string c = disc.Noise("c.bin", 300000, 44);
  const std::string backing = disc.dir / "stick.img";
  {
    std::ofstream(backing, std::ios::binary).close();
    fs::resize_file(backing, 16u << 20);
    Shell("mkfs.vfat --offset 2048 '" + backing + "' 4096");
    std::fstream f(backing, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(48 * 2048);
    f << disc.Noise("stray.bin", 2048, 45);
  }
  zen::testing::LoopDevice loop(backing);
  if (!loop) GTEST_SKIP() << "no loop device could be set up: " << loop.Error();
  const std::string dev = loop.Dev();
  disc.iso = dev;
  {
    BurnWindow bw(dev);
    ASSERT_TRUE(bw.form);
    bw.form->addLocal({QString::fromStdString(disc.dir / "c.bin")});
    EXPECT_EQ(bw.Burn(), "Process Aborted: The disc holds data that is not an ISO 9660 disc: data at block 48, erase it "
                         "first");
    EXPECT_TRUE(bw.QuickErase()) << "no box asked";
    EXPECT_EQ(bw.Status(), "Erase successful: the disc reads blank");
    Screenshot("cd_burn_device_quick_erase.png");
    // The project still holds c.bin.
    EXPECT_EQ(bw.Burn().rfind("Write successful", 0), 0u) << bw.Status();
    Screenshot("cd_burn_device_after_erase.png");
  }
  const auto now = disc.Sessions();
  ASSERT_EQ(now.size(), 1u) << disc.Toc();
  EXPECT_EQ(now[0].first, 32);
  EXPECT_TRUE(disc.Extract("/c.bin") == c);
}

namespace {

// A command that must succeed, and its output; a failure names it.
std::string ShellOk(const std::string& cmd) {
  const std::string out = Shell(cmd + "; echo \"exit $?\"");
  const size_t at = out.rfind("exit ");
  if (at == std::string::npos || out.compare(at, 7, "exit 0\n") != 0) ADD_FAILURE() << cmd << "\n" << out;
  return out.substr(0, at == std::string::npos ? out.size() : at);
}

// What the window showed while an erase ran: the longest the program's
// event loop went without being served, the status lines and gauge values
// it showed, and how often it painted the gauge.
struct EraseSeen {
  bool answered = false;
  bool ended = false;
  qint64 ms = 0, longestGapMs = 0;
  std::set<std::string> statuses;
  std::set<int> gauge;
  int gaugePaints = 0;
};

// Counts the paints of one widget.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A click on Q.Erase or C.Erase, its box answered yes, and the window
// watched until the erase is done (at most `limitMs`); the screen saved as
// `shot` once the gauge has moved.
EraseSeen EraseWatched(channels::TCDBurnForm& form, bool quick, const std::string& shot, int limitMs = 120000) {
  EraseSeen seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || seen.answered) return;
    for (QAbstractButton* b : box->buttons())
      if (box->buttonRole(b) == QMessageBox::YesRole || box->buttonRole(b) == QMessageBox::AcceptRole) {
        seen.answered = true;
        poll.stop();
        ClickAfresh(b, b->rect().center());
        return;
      }
  });
  poll.start(20);
  QPushButton* button = quick ? form.bQErase : form.bCErase;
  if (!ClickAfresh(button, button->rect().center())) return seen;
  PaintCounter painted;
  form.Gauge1->installEventFilter(&painted);
  ServeUntil([&] { return form.core.work == channels::CdBurnCore::Work::Erasing; }, 20000);
  QElapsedTimer all, gap;
  all.start();
  gap.start();
  bool shotTaken = false;
  while (form.core.work == channels::CdBurnCore::Work::Erasing && all.elapsed() < limitMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    seen.longestGapMs = std::max(seen.longestGapMs, gap.restart());
    seen.statuses.insert(form.ProgressStatic->text().toStdString());
    if (form.core.work == channels::CdBurnCore::Work::Erasing) seen.gauge.insert(form.Gauge1->value());
    if (!shotTaken && form.Gauge1->value() > 0) {
      shotTaken = true;
      Screenshot(shot);
      gap.restart();  // the screenshot's own time is the test's, not the window's
    }
  }
  seen.ms = all.elapsed();
  seen.ended = form.core.work == channels::CdBurnCore::Work::None;
  seen.gaugePaints = painted.paints;
  form.Gauge1->removeEventFilter(&painted);
  poll.stop();
  Serve(300);
  return seen;
}

}  // namespace

// "Burn CD/DVD" on a stick of 512 MiB whose MBR (made with sfdisk) names a
// partition from 1 MiB holding a LUKS2 container: BURN says the writer's
// own refusal, to erase the disc, and no box tells the user to insert
// another, the stick as it was. Q.Erase and C.Erase each run while the
// window goes on: its event loop is served throughout, it shows its wait
// text, its gauge moves and is painted; each says "Erase successful: the
// disc reads blank", leaves nothing `cryptsetup isLuks` finds (the complete
// erase zeros from block 32 to the end, `cmp`), and BURN then writes at
// block 32. With ZEN_SCREENSHOT_DIR set, the screens are saved there as
// cd_burn_stick_with_a_partition_table.png, cd_burn_luks_quick_erase_under_way.png,
// cd_burn_luks_quick_erased_written.png, cd_burn_luks_complete_erase_under_way.png
// and cd_burn_luks_complete_erased_written.png.
TEST(WindowManager, TheBurnWindowErasesAStickWhosePartitionHeldLuksAndGoesOnMeanwhile) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  for (const char* tool : {"sfdisk", "cryptsetup", "losetup", "cmp"})
    ASSERT_FALSE(Shell(std::string("command -v ") + tool).empty()) << tool << " is not installed";
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  DiscImage disc;
  const std::string c = disc.Noise("c.bin", 300000, 46), d2 = disc.Noise("d.bin", 200000, 47);
  const std::string backing = disc.dir / "stick.img";
  std::ofstream(backing, std::ios::binary).close();
  fs::resize_file(backing, 512u << 20);
  zen::testing::LoopDevice loop(backing);
  ASSERT_TRUE(loop) << "no loop device could be set up: " << loop.Error();
  const std::string dev = loop.Dev();
  disc.iso = dev;
  std::ofstream(disc.dir / "key") << "a passphrase";
  // The partition's LUKS2 header, reached through a loop device over the
  // stick's own from 1 MiB (one page cache: what it writes, the stick reads).
  auto luksInThePartition = [&](bool make) {
    zen::testing::LoopDevice partLoop(dev, "-o 1048576");
    const std::string part = partLoop.Dev();
    if (!partLoop) {
      ADD_FAILURE() << "no loop device for the partition: " << partLoop.Error();
      return false;
    }
    if (make)
      ShellOk("cryptsetup luksFormat --batch-mode --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 "
              "--key-file " + (disc.dir / "key") + " " + part);
    return Shell("cryptsetup isLuks " + part + " && echo luks").find("luks") != std::string::npos;
  };
  auto makeStick = [&] {
    ShellOk("echo 'start=2048, type=83' | sfdisk --quiet --wipe never --no-reread --no-tell-kernel " + dev);
    ASSERT_TRUE(luksInThePartition(true)) << "cryptsetup made no LUKS2 container";
  };
  // The stick's first 4 MiB: its table, the partition's start and header.
  auto stickHead = [&] {
    std::ifstream in(dev, std::ios::binary);
    std::string bytes(4u << 20, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
  };
  makeStick();
  const std::string before = stickHead();

  BurnWindow bw(dev);
  ASSERT_TRUE(bw.form);
  // Any box but the erase's question is noted and closed: the test goes on.
  std::vector<std::string> boxes;
  QTimer boxWatch;
  QObject::connect(&boxWatch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->text().startsWith("All Data on the CD will be lost")) return;
    boxes.push_back(box->text().toStdString());
    box->reject();
  });
  boxWatch.start(50);
  bw.form->addLocal({QString::fromStdString(disc.dir / "c.bin")});
  const std::string refused = bw.Burn();
  Screenshot("cd_burn_stick_with_a_partition_table.png");
  EXPECT_EQ(refused.rfind("Process Aborted: The disc holds data that is not an ISO 9660 disc: ", 0), 0u) << refused;
  EXPECT_NE(refused.find(", erase it first"), std::string::npos) << refused;
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_TRUE(stickHead() == before) << "the stick changed";

  for (const bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "Q.Erase" : "C.Erase");
    if (!quick) makeStick();
    const std::string wait = quick ? "Quick Erasing CD...Please Wait" : "Complete Erasing CD...Please Wait";
    const EraseSeen seen = EraseWatched(*bw.form, quick,
                                        quick ? "cd_burn_luks_quick_erase_under_way.png"
                                              : "cd_burn_luks_complete_erase_under_way.png");
    ASSERT_TRUE(seen.answered) << "no box asked";
    ASSERT_TRUE(seen.ended) << "the erase did not end in " << seen.ms << " ms";
    EXPECT_EQ(bw.Status(), "Erase successful: the disc reads blank");
    // The window was served throughout (the erase took seconds), showed its
    // wait text and a gauge that moved.
    EXPECT_GT(seen.ms, 1000) << "too short to tell the window went on";
    EXPECT_LT(seen.longestGapMs, 500) << "the window was not served for " << seen.longestGapMs << " ms";
    EXPECT_TRUE(seen.statuses.count(wait)) << "the wait text never showed";
    EXPECT_GE(seen.gauge.size(), 2u) << "the gauge did not move";
    EXPECT_GE(seen.gaugePaints, 2) << "the gauge was not painted";
    EXPECT_FALSE(luksInThePartition(false)) << "cryptsetup isLuks still finds the partition's container";
    if (!quick) {
      EXPECT_EQ(Shell("cmp -n " + std::to_string((512u << 20) - 65536) + " -i 65536:0 " + dev + " /dev/zero && echo zeros"),
                "zeros\n")
          << "not zeros from block 32 to the end";
    }
    bw.form->core.clearProject("/");
    bw.form->addLocal({QString::fromStdString(disc.dir / (quick ? "c.bin" : "d.bin"))});
    EXPECT_EQ(bw.Burn().rfind("Write successful", 0), 0u) << bw.Status();
    Screenshot(quick ? "cd_burn_luks_quick_erased_written.png" : "cd_burn_luks_complete_erased_written.png");
    const auto now = disc.Sessions();
    ASSERT_EQ(now.size(), 1u) << disc.Toc();
    EXPECT_EQ(now[0].first, 32);
    EXPECT_TRUE(disc.Extract(quick ? "/c.bin" : "/d.bin") == (quick ? c : d2));
  }
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// "Burn CD/DVD" on an image of two sessions another program wrote (blocks
// 32-239 holding /a, 256-465 adding /b), whose head is cut to 240, the end
// of session 1: "Import Session" lists both sessions (the table lists
// session 1 alone, the head presents session 2); with the last chosen and a
// file added, BURN says "Write successful", the session goes after session
// 2, every block before it is as it was, and the newest tree holds /a, /b
// and the new file byte for byte. With ZEN_SCREENSHOT_DIR set, the screens
// are saved there as cd_burn_import_the_heads_session.png (the dialog),
// cd_burn_heads_session_imported.png (the project before BURN) and
// cd_burn_after_importing_the_heads_session.png.
TEST(WindowManager, TheBurnWindowImportsTheSessionTheDiscsHeadPresents) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  DiscImage disc;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a/a1.bin", disc.Noise("src1/a/a1.bin", 300001, 11)},
      {"a/sub/a2.bin", disc.Noise("src1/a/sub/a2.bin", 70000, 12)},
      {"a/a3.txt", disc.Noise("src1/a/a3.txt", 5, 13)},
      {"b/b1.bin", disc.Noise("src2/b/b1.bin", 250000, 14)},
      {"b/b2.bin", disc.Noise("src2/b/b2.bin", 123457, 15)}};
  const std::string n = disc.Noise("new/n.bin", 200000, 16);
  for (const char* src : {"src1/a", "src2/b"})
    Shell("xorriso -dev 'stdio:" + disc.iso + "' -map '" + (disc.dir / src) + "' /" + std::string(src).substr(5));
  const auto two = disc.Sessions();
  ASSERT_EQ(two, (std::vector<std::pair<int, int>>{{32, 208}, {256, 210}})) << disc.Toc();
  disc.CutHead(240);
  const std::string before = DiscImage::Slurp(disc.iso);
  const int after = 480;

  BurnWindow bw(disc.iso);
  ASSERT_TRUE(bw.form);
  EXPECT_EQ(bw.ImportTheLast("cd_burn_import_the_heads_session.png").join(" ").toStdString(),
            "[Session 1] [Session 2]");
  EXPECT_EQ(bw.Status(), "Session 2 imported");
  QTreeWidgetItem* root = bw.form->CDTreeView->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  QStringList folders;
  for (int i = 0; i < root->childCount(); ++i) folders << root->child(i)->text(0);
  folders.sort();
  EXPECT_EQ(folders.join(" ").toStdString(), "a b");
  bw.form->addLocal({QString::fromStdString(disc.dir / "new/n.bin")});
  bw.form->CDTreeView->expandAll();
  Serve(200);
  Screenshot("cd_burn_heads_session_imported.png");
  EXPECT_EQ(bw.Burn().rfind("Write successful", 0), 0u) << bw.Status();
  Screenshot("cd_burn_after_importing_the_heads_session.png");
  const auto now = disc.Sessions();
  ASSERT_EQ(now.size(), 3u) << disc.Toc();
  EXPECT_EQ(now[0], two[0]);
  EXPECT_EQ(now[1], two[1]);
  EXPECT_EQ(now[2].first, after);
  const std::string image = DiscImage::Slurp(disc.iso);
  EXPECT_EQ(ChangedBlocks(image, before, 0, 16), "") << "the system area changed";
  EXPECT_EQ(ChangedBlocks(image, before, 32, after), "") << "blocks before the new session changed";
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(disc.Extract("/" + path) == bytes) << "not in the newest tree as it was";
    EXPECT_TRUE(disc.Extract("/" + path, 256) == bytes);
    if (path[0] == 'a') {
      EXPECT_TRUE(disc.Extract("/" + path, 32) == bytes);
    }
  }
  EXPECT_TRUE(disc.Extract("/n.bin") == n);
  EXPECT_TRUE(disc.Extract("/n.bin", after) == n);
}

// SIGINT while "Burn CD/DVD" writes a session of 24 MB, with the signals
// handled as the program handles them: the write is aborted as Abort does,
// the window shows its end, the image is byte for byte what it was, and
// only then does the program's end come, once. With ZEN_SCREENSHOT_DIR set,
// the screen at that end is saved there as cd_burn_aborted_by_a_signal.png.
TEST(WindowManager, ASignalDuringTheBurnWindowsWriteAbortsItBeforeTheProgramEnds) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  test::TempDir dir;
  std::ofstream(dir / "a.txt") << "the file a.txt";
  {
    std::string big(24 << 20, '\0');
    uint32_t seed = 7;
    for (char& c : big) {
      seed = seed * 1664525u + 1013904223u;
      c = static_cast<char>(seed >> 24);
    }
    std::ofstream(dir / "big.bin", std::ios::binary) << big;
  }
  const std::string iso = dir / "disc.iso";
  auto slurp = [&] {
    std::ifstream in(iso, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::unique_ptr<burn::DiscBurner> burner = OpenFileDrive(iso);
  ASSERT_TRUE(burner);
  QtUiServices boxes;
  channels::TCDBurnForm form(burner.get(), boxes);
  ASSERT_TRUE(ShowOnTheFileDrive(form));
  form.addLocal({QString::fromStdString(dir / "a.txt")});
  form.bBurn->click();
  ASSERT_TRUE(ServeUntil([&] { return form.core.work == channels::CdBurnCore::Work::None; }, 120000));
  ASSERT_EQ(form.ProgressStatic->text().toStdString(), "Write successful");
  Serve(300);
  const std::string before = slurp();

  HoldSignalsDuringWrites();
  int ends = 0;
  std::string statusAtEnd, imageAtEnd;
  auto workAtEnd = channels::CdBurnCore::Work::Writing;
  HeldSignalWatcher watcher([&] {
    ++ends;
    workAtEnd = form.core.work;
    statusAtEnd = form.ProgressStatic->text().toStdString();
    imageAtEnd = slurp();
    if (const char* shots = std::getenv("ZEN_SCREENSHOT_DIR"))
      Shell(std::string("import -window root '") + shots + "/cd_burn_aborted_by_a_signal.png'");
  });
  form.addLocal({QString::fromStdString(dir / "big.bin")});
  form.bBurn->click();
  ASSERT_EQ(form.core.work, channels::CdBurnCore::Work::Writing);
  ::kill(::getpid(), SIGINT);
  ASSERT_TRUE(ServeUntil([&] { return ends > 0; }, 120000)) << "the program's end never came";
  Serve(300);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(workAtEnd, channels::CdBurnCore::Work::None) << "the end came before the window saw the write's";
  EXPECT_FALSE(statusAtEnd.empty());
  EXPECT_NE(statusAtEnd.rfind("Write successful", 0), 0u) << statusAtEnd;
  EXPECT_TRUE(imageAtEnd == before) << "the image changed";
  form.close();
}

// "Burn CD/DVD" importing a disc whose /proj holds 60 names the project's
// proj/ holds too: the project keeps its x.txt, and one box names the 60
// entries left out. The box, whose lines would stand twice the screen's
// height, stands inside the screen with its list scrolling and its OK
// button where a click reaches it. With
// ZEN_SCREENSHOT_DIR set, the screen with the box up is saved there as
// cd_burn_import_left_out_box.png.
TEST(WindowManager, TheBurnWindowsImportBoxNamesWhatItLeftOutWithinTheScreen) {
  ASSERT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
  test::TempDir dir;
  for (const char* side : {"disc", "proj"}) {
    fs::create_directories(dir.path / side / "proj");
    std::ofstream(dir.path / side / "proj" / "report.txt") << side;
    // Names as long as a test's channel files have: each line of the box
    // wraps.
    for (int i = 1; i < 60; ++i)
      std::ofstream(dir.path / side / "proj" / ("channel " + std::to_string(i) + " of the long test run.dat")) << side;
  }
  std::ofstream(dir / "proj/proj/x.txt") << "x";
  const std::string iso = dir / "disc.iso";
  Shell("xorriso -outdev 'stdio:" + iso + "' -map '" + dir / "disc/proj" + "' /proj");
  std::unique_ptr<burn::DiscBurner> burner = OpenFileDrive(iso);
  ASSERT_TRUE(burner);
  QtUiServices boxes;
  channels::TCDBurnForm form(burner.get(), boxes);
  ASSERT_TRUE(ShowOnTheFileDrive(form));
  ASSERT_EQ(burner->SessionCount(), 1);
  form.addLocal({QString::fromStdString(dir / "proj/proj")});

  // "Import Session": session 1 chosen and OK, then the box, answered by a
  // click on its button once it stands mapped, active and decorated.
  bool chosen = false, boxSeen = false;
  std::string text;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* d = dynamic_cast<channels::ImportSessionDialog*>(modal); d && !chosen) {
      chosen = true;
      d->sessions->setCurrentRow(0);
      d->accept();
      return;
    }
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || boxSeen) return;
    boxSeen = true;
    poll.stop();
    text = box->text().toStdString();
    QAbstractButton* ok = box->buttons().value(0);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ServeUntil([&] {
      return StackIndex(Stacking(), Id(box)) >= 0 && box->isActiveWindow() &&
             box->frameGeometry().top() < box->geometry().top();
    })) << "the box is not mapped, active and decorated";
    const QRect screen = box->screen()->availableGeometry();
    const QRect okRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
    EXPECT_TRUE(screen.contains(box->frameGeometry()))
        << "the box " << box->frameGeometry().y() << "+" << box->frameGeometry().height() << " on a screen of "
        << screen.height();
    EXPECT_TRUE(screen.contains(okRect) && box->geometry().contains(okRect)) << "its OK button is out of reach";
    // The list stands in a scrolling area lower than the list.
    QWidget* scroll = box->findChild<QWidget*>("zen_msgbox_scroll");
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    EXPECT_TRUE(scroll && label && label->height() > scroll->height() && scroll->isAncestorOf(label))
        << "the list does not scroll";
    if (const char* shots = std::getenv("ZEN_SCREENSHOT_DIR"))
      Shell(std::string("import -window root '") + shots + "/cd_burn_import_left_out_box.png'");
    Click(ok, ok->rect().center());
    QTimer::singleShot(10000, box, [box] {
      ADD_FAILURE() << "the click did not answer the box";
      box->done(QMessageBox::Ok);
    });
  });
  poll.start(5);
  form.BitBtn1->click();
  poll.stop();
  EXPECT_TRUE(chosen);
  ASSERT_TRUE(boxSeen);
  EXPECT_EQ(text.rfind("Left out of the project by the import (60):\n", 0), 0u) << text;
  EXPECT_EQ(QString::fromStdString(text).count('\n'), 60);
  EXPECT_NE(text.find("\nreport.txt in /proj: a file of that name is already in that folder on the disc"),
            std::string::npos)
      << text;
  EXPECT_EQ(form.ProgressStatic->text().toStdString(), "Session 1 imported: 60 entries of the project left out");
  QTreeWidgetItem* root = form.CDTreeView->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  form.CDTreeView->setCurrentItem(root->child(0));
  ASSERT_EQ(form.ListView1->topLevelItemCount(), 61);
  EXPECT_EQ(form.ListView1->findItems("x.txt", Qt::MatchExactly).size(), 1);
  form.close();
}

// A desktop saved and loaded again puts every window where it was, frame
// and all: no creep by a title bar per cycle. A new window opens in the
// main window's free area, below all its tool bars.
TEST(WindowManager, DesktopsRestoreWhereTheyWereAndNewWindowsOpenBelowTheBars) {
  Desk d;
  const QRect free = d.mw->freeArea();
  // Below the menu bar and every tool bar, the MME bar included.
  for (QToolBar* t : d.mw->findChildren<QToolBar*>()) {
    if (t->isHidden() || t->isWindow()) continue;
    EXPECT_GE(free.top(), t->mapToGlobal(QPoint(0, t->height())).y()) << t->objectName().toStdString();
  }
  test::MakeAvi(d.dir / "a.avi", 320, 240, 10, 100, 0);
  std::vector<float> x, y;
  for (int i = 0; i < 50; ++i) {
    x.push_back(0.001f * i);
    y.push_back(float(i));
  }
  std::vector<QWidget*> opened;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(d.mw->OpenMedia(d.dir / "a.avi"), 0);
    opened.push_back(d.mw->videoAt(i));
    opened.push_back(OpenChannelGraph(*d.mw, TABChannel::CreateFromSingle(x, y)));
  }
  for (QWidget* w : opened) {
    ServeUntil([&] { return w->frameGeometry() != w->geometry(); }, 2000);
    // The frame's top left (title bar included) lies in the free area.
    EXPECT_TRUE(free.contains(w->frameGeometry().topLeft()))
        << w->metaObject()->className() << " at " << w->frameGeometry().x() << "," << w->frameGeometry().y()
        << ", the free area from " << free.x() << "," << free.y();
  }
  // Graph windows cascade 30 pixels a window from the free area's top.
  EXPECT_EQ(opened[3]->frameGeometry().top() - opened[1]->frameGeometry().top(), 30);
  // Video windows cascade 30 pixels a window right and down.
  EXPECT_EQ(opened[2]->frameGeometry().topLeft() - opened[0]->frameGeometry().topLeft(), QPoint(30, 30));

  // Moved somewhere of their own, saved, closed and loaded: each comes back
  // where it was, twice over.
  VideoWindow* video = d.mw->videoAt(0);
  TABgraph* graph = d.mw->workspace().graphs.at(0);
  video->move(free.left() + 200, free.top() + 150);
  graph->move(free.left() + 420, free.top() + 260);
  Serve(300);
  const fs::path file = d.dir / "desk.zdt";
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    std::vector<QRect> before;
    for (QWidget* w : {static_cast<QWidget*>(d.mw->videoAt(0)), static_cast<QWidget*>(d.mw->workspace().graphs.at(0))})
      before.push_back(w->frameGeometry());
    ASSERT_EQ(d.mw->desktop().commands().SaveDesktopTo(file.string()), 0);
    for (TABgraph* g : d.mw->workspace().graphs) g->setAskOnClose(false);
    d.mw->closeAllCommand();
    Serve(300);
    ASSERT_TRUE(d.mw->workspace().videos.empty());
    ASSERT_EQ(d.mw->desktop().commands().LoadDesktopFrom(file.string()), 0);
    ASSERT_FALSE(d.mw->workspace().videos.empty());
    ASSERT_FALSE(d.mw->workspace().graphs.empty());
    std::vector<QWidget*> now = {d.mw->videoAt(0), d.mw->workspace().graphs.at(0)};
    for (std::size_t i = 0; i < now.size(); ++i) {
      QWidget* w = now[i];
      EXPECT_TRUE(ServeUntil([&] { return w->frameGeometry() == before[i]; }, 3000))
          << w->metaObject()->className() << " was at " << before[i].x() << "," << before[i].y() << " "
          << before[i].width() << "x" << before[i].height() << ", is at " << w->frameGeometry().x() << ","
          << w->frameGeometry().y() << " " << w->frameGeometry().width() << "x" << w->frameGeometry().height();
    }
  }
  // A stored place off the screen is brought back onto it, title bar first.
  video = d.mw->videoAt(0);
  video->move(-400, -300);
  Serve(300);
  ASSERT_EQ(d.mw->desktop().commands().SaveDesktopTo(file.string()), 0);
  for (TABgraph* g : d.mw->workspace().graphs) g->setAskOnClose(false);
  d.mw->closeAllCommand();
  Serve(300);
  ASSERT_EQ(d.mw->desktop().commands().LoadDesktopFrom(file.string()), 0);
  QWidget* back = d.mw->videoAt(0);
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(ServeUntil([&] { return screen.contains(back->frameGeometry().topLeft()); }, 3000))
      << back->frameGeometry().x() << "," << back->frameGeometry().y();
}

namespace {

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// Waits until the window manager has framed `w` and the frame stays put
// (a window is checked again once it is framed).
QRect SettledFrame(QWidget* w) {
  ServeUntil([&] { return w->frameGeometry() != w->geometry(); }, 3000);
  QRect last;
  for (int i = 0; i < 20 && last != w->frameGeometry(); ++i) {
    last = w->frameGeometry();
    Serve(100);
  }
  return w->frameGeometry();
}

// The part of a window's command bar that shows, in screen coordinates.
QRect CommandBar(VideoWindow* v) {
  QWidget* bar = v->bands().front();
  return {bar->mapToGlobal(QPoint(0, 0)), bar->size()};
}

}  // namespace

#ifdef ZEN_HAVE_IMAGETOOLS
// The tool host follows its tool's size: opened with a narrow tool, then the
// widest (the converter recording's settings), it keeps every part inside
// the screen ("Apply", "Auto WB", its title bar), and stands beside the video
// window it works on where there is room. Run on a 1600 x 1000 and a
// 1280 x 800 screen.
TEST(WindowManager, TheToolHostWithItsWidestToolStaysInsideTheScreen) {
  Desk d(true);
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  SCOPED_TRACE("screen " + Text(screen));
  d.mw->dispatcher().converterFactory = [](std::string*) -> std::unique_ptr<video::ConverterBinding> {
    return std::make_unique<video::FakeConverter>();
  };
  std::ofstream(d.dir / "q.vsf") << "x";
  ASSERT_EQ(d.mw->OpenMedia(d.dir / "q.vsf"), 0);
  VideoWindow* video = d.mw->videoAt(0);
  ASSERT_NE(video, nullptr);
  const QRect videoFrame = SettledFrame(video);
  video->activateWindow();
  ServeUntil([&] { return video->isActiveWindow(); }, 2000);

  QWidget* host = d.tools->hostWindow();
  // Each tool opened while the host shows another, or after it was closed
  // (a hidden host takes the new tool's size before it shows again).
  struct Step {
    int tool;
    const char* caption;
    bool closeFirst;
    std::vector<const char*> buttons;
  } steps[] = {
      {16, "VSFF Settings", false, {"ApplyBut", "CloseBut", "AutoWBBut"}},
      {3, "Brightness / Contrast", false, {"ApplyBut", "CloseBut"}},
      {16, "VSFF Settings", false, {"ApplyBut", "CloseBut", "AutoWBBut"}},
      {5, "Rotate / Flip", true, {"CloseBut"}},
      {16, "VSFF Settings", true, {"ApplyBut", "CloseBut", "AutoWBBut"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.caption) + (step.closeFirst ? " after the host was closed" : ""));
    if (step.closeFirst) {
      host->findChild<QPushButton*>("CloseBut")->click();
      ASSERT_TRUE(ServeUntil([&] { return !host->isVisible(); }));
    }
    QToolButton* b = d.tools->paletteWindow()->buttonFor(step.tool);
    ASSERT_NE(b, nullptr);
    b->click();
    ASSERT_TRUE(ServeUntil([&] { return host->isVisible() && host->windowTitle() == step.caption; }))
        << host->windowTitle().toStdString();
    const QRect frame = SettledFrame(host);
    EXPECT_TRUE(screen.contains(frame)) << "the tool host at " << Text(frame);
    for (const char* name : step.buttons) {
      auto* button = host->findChild<QWidget*>(name);
      ASSERT_NE(button, nullptr) << name;
      const QRect r(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_TRUE(screen.contains(r)) << name << " at " << Text(r);
    }
    // Beside the video window when the screen has room for both.
    if (screen.right() + 1 >= videoFrame.right() + 1 + 10 + frame.width()) {
      EXPECT_FALSE(frame.intersects(video->frameGeometry()))
          << "the tool host at " << Text(frame) << " over the video window at " << Text(video->frameGeometry());
    }
  }
  EXPECT_GE(host->width(), 505) << "not the widest tool";
  // A click on the picture leaves the host showing whole.
  if (!host->frameGeometry().intersects(video->frameGeometry())) {
    Click(video, video->rect().center());
    Serve(300);
    const auto s = Stacking();
    EXPECT_GE(StackIndex(s, Id(host)), 0);
  }
}

// A data set opened while a video window shows: the tree takes the main
// window's left edge, the Tools palette steps aside to the panel's width +
// 10, and no window of the program then lies over the video window's command
// bar ("Synchronize", "Print", "Copy to Clipboard") or over the tree.
TEST(WindowManager, ADataSetOpensBesideAVideoWindowClearOfItsCommands) {
  Desk d(true);
  d.settings.MMETTreeWidth = 230;
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  SCOPED_TRACE("screen " + Text(screen));
  QWidget* palette = d.tools->paletteWindow();
  ASSERT_TRUE(ServeUntil([&] { return palette->isVisible(); }));
  const QRect paletteBefore = SettledFrame(palette);
  test::MakeAvi(d.dir / "a.avi", 320, 240, 10, 100, 0);
  ASSERT_EQ(d.mw->OpenMedia(d.dir / "a.avi"), 0);
  VideoWindow* video = d.mw->videoAt(0);
  const QRect videoBefore = SettledFrame(video);
  ASSERT_FALSE(paletteBefore.intersects(videoBefore));

  const fs::path set = d.dir / "set";
  Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/mmegen.py '" + set.string() +
        "' --test T0815 --upper --samples 200");
  auto& runner = datasets::DataSetDialogRunner();
  const auto keep = runner;
  std::vector<QString> dialogs;
  runner = [&](QDialog& dlg) {
    dialogs.push_back(dlg.windowTitle());
    return int(QDialog::Rejected);
  };
  const int opened = d.mw->dispatcher().OpenMedia((set / "T0815.MME").string());
  runner = keep;
  ASSERT_EQ(opened, 0) << d.ui.shown.size();
  QWidget* tree = d.mw->dataSets()->treeView();
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(ServeUntil([&] { return tree->isVisible() && d.mw->freeArea().left() > tree->mapToGlobal(QPoint(0, 0)).x(); }));
  Serve(300);

  const int left = d.mw->mapToGlobal(QPoint(0, 0)).x();
  const QRect paletteNow = SettledFrame(palette);
  const QRect videoNow = SettledFrame(video);
  EXPECT_EQ(paletteNow.left(), left + 230 + 10);
  EXPECT_EQ(paletteNow.top(), paletteBefore.top());
  const QRect treeRect(tree->mapToGlobal(QPoint(0, 0)), tree->size());
  for (QWidget* w : {palette, static_cast<QWidget*>(video)})
    EXPECT_FALSE(w->frameGeometry().intersects(treeRect)) << Text(w->frameGeometry()) << " over the tree";
  EXPECT_TRUE(screen.contains(videoNow)) << Text(videoNow);
  EXPECT_EQ(videoNow.top(), videoBefore.top());
  const bool room = paletteNow.left() + (videoBefore.right() - paletteBefore.left()) <= screen.right();
  if (room) {
    // The video window moved along with the palette and kept its place
    // beside it.
    const QRect bar = CommandBar(video);
    EXPECT_FALSE(paletteNow.intersects(bar))
        << "the palette at " << Text(paletteNow) << " over the command bar at " << Text(bar);
    EXPECT_FALSE(paletteNow.intersects(videoNow)) << Text(paletteNow) << " and " << Text(videoNow);
    EXPECT_EQ(videoNow.left() - paletteNow.left(), videoBefore.left() - paletteBefore.left());
  } else {
    // No room for both side by side: the video window goes as far right as
    // the screen lets it.
    EXPECT_EQ(videoNow.right(), screen.right()) << Text(videoNow);
  }

  // Hidden, the tree gives its strip back and nothing moves; shown again, no
  // window lands on it.
  d.mw->dataSets()->TVClicked();
  Serve(300);
  EXPECT_EQ(SettledFrame(palette), paletteNow);
  EXPECT_EQ(SettledFrame(video), videoNow);
  d.mw->dataSets()->TVClicked();
  Serve(300);
  EXPECT_EQ(SettledFrame(palette), paletteNow);
  EXPECT_EQ(SettledFrame(video), videoNow);
}

// "Duplicate and Process" as the user opens it: a video window, the Tools
// palette's "Adjustments", its "Duplicate + Save". The dialog's frame lies
// inside the screen's free area, every control it shows lies inside the
// screen, "Conversion Start" can take a click, and a click on "Close"
// closes it. Run on a 1600 x 1000 and a 1280 x 800 screen. With
// ZEN_SCREENSHOT_DIR set, the screen with the dialog up is saved there as
// duplicate_and_process_WxH.png.
TEST(WindowManager, TheDuplicateDialogStandsWholeOnTheScreen) {
  Desk d(true);
  d.tools->setDuplicateAndProcess([&d](VideoWindowCore*) { d.mw->DuplicateAndProcess(); });
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  SCOPED_TRACE("screen " + Text(screen));
  test::MakeAvi(d.dir / "a.avi", 320, 240, 10, 100, 0);
  ASSERT_EQ(d.mw->OpenMedia(d.dir / "a.avi"), 0);
  VideoWindow* video = d.mw->videoAt(0);
  ASSERT_NE(video, nullptr);
  video->activateWindow();
  ServeUntil([&] { return video->isActiveWindow(); }, 2000);
  QToolButton* adjustments = d.tools->paletteWindow()->buttonFor(6);
  ASSERT_NE(adjustments, nullptr);
  adjustments->click();
  QWidget* host = d.tools->hostWindow();
  ASSERT_TRUE(ServeUntil([&] { return host->isVisible(); }));
  auto* duplicate = host->findChild<QPushButton*>("DuplicateBut");
  ASSERT_NE(duplicate, nullptr);
  ASSERT_TRUE(ServeUntil([&] { return duplicate->isVisible(); })) << "no \"Duplicate + Save\"";

  bool seen = false, closedByTheClick = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = dynamic_cast<DuplicateDialog*>(QApplication::activeModalWidget());
    if (!dlg || seen) return;
    seen = true;
    poll.stop();
    EXPECT_EQ(dlg->windowTitle(), "Duplicate and Process");
    const QRect frame = SettledFrame(dlg);
    EXPECT_TRUE(screen.contains(frame)) << "the dialog's frame at " << Text(frame);
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->isWindow()) continue;
      const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
      EXPECT_TRUE(screen.contains(r)) << w->metaObject()->className() << " \""
                                      << w->property("text").toString().toStdString() << "\" at " << Text(r);
    }
    QPushButton *start = nullptr, *close = nullptr;
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
      if (b->text() == "Conversion Start") start = b;
      if (b->text() == "&Close") close = b;
    }
    ASSERT_NE(start, nullptr);
    ASSERT_NE(close, nullptr);
    if (const char* shots = std::getenv("ZEN_SCREENSHOT_DIR"))
      Shell(std::string("import -window root '") + shots + "/duplicate_and_process_" +
            std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + ".png'");
    EXPECT_TRUE(WaitUntilClickable(start, start->rect().center()));
    if (Click(close, close->rect().center()))
      closedByTheClick = ServeUntil([&] { return !dlg->isVisible(); }, 5000);
    // Whatever happened, the dialog does not stay up.
    if (dlg->isVisible()) dlg->reject();
  });
  poll.start(20);
  duplicate->click();
  poll.stop();
  EXPECT_TRUE(seen) << "the dialog did not open";
  EXPECT_TRUE(closedByTheClick) << "\"Close\" did not close it";
}
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The platform comes from the environment (xcb on the test's own server).
  setenv("ZENTARO_NO_SPLASH", "1", 1);
  ZentaroApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
