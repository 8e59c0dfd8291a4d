// ztools-demo PICTURE [--overlay PICTURE2] [--tool N] [--press NAME]...
//                     [--set NAME=VALUE]... [--click X,Y]... [--screenshot-after MS]
//                     --screenshot OUT.png
//
// Opens PICTURE in a real main window and video window, opens tool N in the
// "Settings" host, drives the controls by name in the order given, reports
// clicks (image pixels) to the tool, grabs the screen and exits. With
// --overlay the second picture is dropped onto the first as its overlay.
// With --screenshot-after the screen is grabbed MS milliseconds after the
// controls start being driven, while the modal dialog a press opened is up,
// and that dialog is then cancelled.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <QThread>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/app/ui/video_window.h"
#ifdef ZEN_HAVE_COM_CONVERTER
#include "zen/app/com_converter.h"
#endif
#include "zen/imagetools/ui/drive.h"
#include "zen/imagetools/ui/tools_ui.h"
#include "zen/base/tool_main.h"

namespace {

// Messages go to stderr; the demo never waits for a dialog.
class DemoUi : public zen::shell::UiServices {
 public:
  void Error(const std::string& t) override { std::cerr << "error: " << t << "\n"; }
  void Information(const std::string& t) override { std::cerr << "information: " << t << "\n"; }
  bool Question(const std::string& t) override {
    std::cerr << "question: " << t << " (yes)\n";
    return true;
  }
  void Message(const std::string& t) override { std::cerr << "message: " << t << "\n"; }
  std::optional<std::string> OpenFile(const zen::shell::FileDialog&) override { return std::nullopt; }
  std::vector<std::string> OpenFiles(const zen::shell::FileDialog&) override { return {}; }
  std::optional<std::string> SaveFile(const zen::shell::FileDialog&) override { return std::nullopt; }
  std::optional<std::string> Folder(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string& v) override {
    return v;
  }
  std::optional<zen::shell::PrintTarget> PrintDialog() override { return std::nullopt; }
};

void settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

// Serves the windows until `done` holds, at most `ms` milliseconds.
bool settleUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents();
    if (done()) return true;
    QThread::msleep(10);
  }
  return done();
}

// True once a window manager has framed `w`: Qt then knows its title bar.
bool framed(const QWidget* w) { return w->frameGeometry() != w->geometry(); }

// The picture: under a window manager (run-demo's Xvfb and openbox) the X
// server's own screen, the windows framed and stacked as the manager has
// them, title bars included; without one (offscreen) the windows composed
// as a window manager would stack them.
QImage screenPicture(bool managed) {
  if (managed)
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->grabWindow(0).toImage();
  return zen::imagetools::GrabScreen();
}

int usage() {
  std::cerr << "usage: ztools-demo PICTURE [--overlay PICTURE2] [--tool N] [--press NAME]... [--set NAME=VALUE]... [--click X,Y]... "
               "[--screenshot-after MS] --screenshot OUT.png\n";
  return 2;
}

}  // namespace

static int RunTool(int argc, char** argv) {
  zen::app::ZentaroApplication app(argc, argv);
  QApplication::setApplicationName("Zentaro");
  // A blinking caret would make the screen and a window's own picture of
  // itself differ by when each was taken; a steady one shows in both.
  QApplication::setCursorFlashTime(0);
  if (argc < 2) return usage();
  const std::string picture = argv[1];
  struct Action {
    char kind;
    std::string a, b;
  };
  std::vector<Action> actions;
  int tool = 0;
  std::string shot, overlay;
  int shotAfter = -1;
  for (int i = 2; i < argc; ++i) {
    const std::string o = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (o == "--tool") tool = std::atoi(v.c_str());
    else if (o == "--press") actions.push_back({'p', v, {}});
    else if (o == "--set") {
      const auto eq = v.find('=');
      if (eq == std::string::npos) return usage();
      actions.push_back({'s', v.substr(0, eq), v.substr(eq + 1)});
    } else if (o == "--click") actions.push_back({'c', v, {}});
    else if (o == "--screenshot") shot = v;
    else if (o == "--overlay") overlay = v;
    else if (o == "--screenshot-after") {
      shotAfter = std::atoi(v.c_str());
      if (shotAfter < 0) return usage();
    }
    else return usage();
  }
  if (shot.empty()) return usage();

  zen::shell::Settings settings;
  settings.DefVidFPS = 25;
  settings.MMETShowTools = true;
  DemoUi ui;
  zen::app::MainWindow w(settings, ui);
#ifdef ZEN_HAVE_COM_CONVERTER
  // Converter recordings open through the registered converter object, as
  // in the program.
  w.dispatcher().converterFactory = [](std::string* why) { return zen::app::CreateComConverter(why); };
#endif
  zen::imagetools::ImageToolsUi tools(w);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  w.setGeometry(area);
  w.showMaximized();
  settle();
  if (w.dispatcher().OpenMedia(picture) != 0) {
    std::cerr << "ztools-demo: cannot open " << picture << "\n";
    return 1;
  }
  settle();
  zen::app::VideoWindow* v = w.videoAt(0);
  zen::app::VideoWindow* o = nullptr;
  if (!overlay.empty()) {
    if (w.dispatcher().OpenMedia(overlay) != 0) {
      std::cerr << "ztools-demo: cannot open " << overlay << "\n";
      return 1;
    }
    settle();
    o = w.videoAt(1);
  }
  // Under a window manager the windows are placed once it has framed them,
  // by their frames: the palette at the left, the video window right of
  // it (not over its second column), the tool host beside that.
  QWidget* palette = tools.paletteWindow();
  const bool managed = QGuiApplication::platformName() == "xcb" &&
                       settleUntil([&] { return framed(&w) && framed(palette) && framed(v) && (!o || framed(o)); }, 3000);
  palette->move(area.topLeft() + QPoint(4, 110));
  settleUntil([&] { return palette->frameGeometry().topLeft() == area.topLeft() + QPoint(4, 110); }, managed ? 1000 : 0);
  const QPoint videoAt(palette->frameGeometry().right() + 12, area.top() + 110);
  v->move(videoAt);
  if (o) {
    o->move(videoAt + QPoint(0, v->frameGeometry().height() + 30));
    o->action("Allow Drag")->setChecked(true);
    w.VideoActivated(v);
    v->dropWindow(o);
    settle();
  }
  v->activateWindow();
  w.VideoActivated(v);
  if (tool && tool != 99) {
    tools.controller().palette.LoadTools(tool);
    settle();
  }
  if (tool) {
    // Beside the video window where the screen has room, else at its edge.
    auto* host = tools.hostWindow();
    settleUntil([&] { return !host->isVisible() || framed(host); }, managed ? 3000 : 0);
    settleUntil([&] { return v->frameGeometry().topLeft() == videoAt; }, managed ? 1000 : 0);
    const int x = std::min(v->frameGeometry().right() + 20, area.right() - host->frameGeometry().width());
    host->move(std::max(area.left(), x), area.top() + 110);
  }
  int status = 0;
  // A press that opens a modal dialog returns only when the dialog ends: the
  // picture is taken from inside its event loop, then the dialog is cancelled.
  bool shotTaken = false;
  if (shotAfter >= 0) {
    QTimer::singleShot(shotAfter, &w, [&] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dlg) {
        std::cerr << "ztools-demo: no dialog is up after " << shotAfter << " ms\n";
        status = 1;
        return;
      }
      settle();
      shotTaken = true;
      // The picture is of the dialog: where it stands, the screen shows it
      // and not a window under it. A busy machine may still be mapping or
      // painting it, so the screen is asked again for a while.
      QImage screenImage;
      const auto shown = [&] {
        screenImage = screenPicture(managed);
        const QImage own = dlg->grab().toImage().convertToFormat(screenImage.format());
        const QPoint at = dlg->geometry().topLeft();
        const QRect seen = QRect(at, own.size()) & screenImage.rect();
        return !seen.isEmpty() && screenImage.copy(seen) == own.copy(seen.translated(-at));
      };
      const bool inPicture = settleUntil(shown, 5000);
      if (!screenImage.save(QString::fromStdString(shot))) {
        std::cerr << "ztools-demo: cannot write " << shot << "\n";
        status = 1;
      }
      if (!inPicture) {
        std::cerr << "ztools-demo: the dialog " << dlg->objectName().toStdString() << " is not in the picture\n";
        status = 1;
      }
      dlg->reject();
    });
  }
  for (const Action& a : actions) {
    QString err;
    bool ok = true;
    if (a.kind == 'p') {
      // A click activates the window it lands in, so a dialog the button
      // opens comes up over that window, as in the program.
      if (QWidget* c = zen::imagetools::FindControl(QString::fromStdString(a.a)); c) {
        c->window()->activateWindow();
        settle();
      }
      ok = zen::imagetools::PressControl(QString::fromStdString(a.a), &err);
    }
    if (a.kind == 's') ok = zen::imagetools::SetControl(QString::fromStdString(a.a), QString::fromStdString(a.b), &err);
    if (a.kind == 'c') {
      const auto comma = a.a.find(',');
      if (comma == std::string::npos) return usage();
      const float x = std::stof(a.a.substr(0, comma)), y = std::stof(a.a.substr(comma + 1));
      if (auto* cur = w.videoAt(w.workspace().currentVideo)) {
        cur->mouse.report(x, y);
        std::cout << "click " << x << "," << y << " mode " << int(cur->mouse.mode) << "\n";
      }
    }
    if (!ok) {
      std::cerr << "ztools-demo: " << err.toStdString() << "\n";
      status = 1;
    }
    settle();
  }
  settle();
  if (shotAfter >= 0) {
    if (!shotTaken) {
      std::cerr << "ztools-demo: the screen was not grabbed while a dialog was up\n";
      return 1;
    }
    return status;
  }
  // The window manager's moves and the server's paints of them arrive late.
  if (managed) settleUntil([] { return false; }, 300);
  if (!screenPicture(managed).save(QString::fromStdString(shot))) {
    std::cerr << "ztools-demo: cannot write " << shot << "\n";
    return 1;
  }
  return status;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("ztools-demo", [&] { return RunTool(argc, argv); });
}
