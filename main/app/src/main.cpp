// zentaro [FILE]: the program.
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <cstdlib>
#include <cstring>

#include "zen/app/heap.h"
#include "zen/app/ui/disc_writer.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/base/write_signals.h"
#include "zen/shell/settings.h"
#include "zen/tracking/defaults.h"
#ifdef ZEN_HAVE_COM_CONVERTER
#include "zen/app/com_converter.h"
#endif
#ifdef ZEN_HAVE_IMAGETOOLS
#include "zen/imagetools/ui/tools_ui.h"
#include "zen/tracking/tool/auto_track_view.h"
#include "zen/base/tool_main.h"
#endif

static int RunTool(int argc, char** argv) {
  zen::app::KeepFreedMemoryForReuse();
  // SIGXFSZ ignored (a file past the size limit fails its write with the
  // reason); SIGINT and SIGTERM during a disc write abort it, and the
  // program leaves with status 1 once the write has ended and put back what
  // it changed. At other times they end the program as usual.
  zen::HoldSignalsDuringWrites();
  zen::app::ZentaroApplication app(argc, argv);
  zen::app::HeldSignalWatcher heldSignals([] { QCoreApplication::exit(1); });
  QApplication::setApplicationName("Zentaro");
  QApplication::setApplicationVersion(ZENTARO_VERSION);
  zen::shell::Settings settings;
  zen::app::QtUiServices ui;
  zen::shell::SettingsHooks hooks;
  // The tracking defaults live in the same folder, section "SPT".
  hooks.afterLoad = [] {
    zen::tracking::CurrentTrackingDefaults() = zen::tracking::LoadTrackingIni(zen::tracking::TrackingIniPath());
  };
  std::vector<std::string> messages = zen::shell::LoadSettings(settings, hooks);

  const char* noSplash = std::getenv("ZENTARO_NO_SPLASH");
  const bool pauses = !(noSplash && std::strcmp(noSplash, "1") == 0);
  std::unique_ptr<QLabel> splash;
  if (pauses) {
    splash = std::make_unique<QLabel>(QString("Zentaro %1").arg(ZENTARO_VERSION), nullptr,
                                      Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen);
    splash->setStyleSheet("background: black; color: white; font-size: 28px; padding: 40px;");
    splash->setAlignment(Qt::AlignCenter);
    splash->setWindowOpacity(0);
    splash->show();
    QApplication::processEvents();
    for (int i = 0; i <= 10; ++i) {
      splash->setWindowOpacity(i * 25 / 255.0);
      QThread::msleep(10);
    }
    splash->setWindowOpacity(1.0);
    QThread::msleep(1000);
  }

  zen::app::MainWindow w(settings, ui);
  ui.setParent(&w);
#ifdef ZEN_HAVE_IMAGETOOLS
  // The palette and the host come right after the main window.
  zen::imagetools::ImageToolsUi tools(w);
  // The manager's "Duplicate + Save" works on the window the tools serve, which
  // is the current one.
  tools.setDuplicateAndProcess([&w](zen::app::VideoWindowCore*) { w.DuplicateAndProcess(); });
  // The palette's top button opens the about box.
  tools.setShowAbout([&w] { w.showAbout(); });
  // Auto Tracking works on the program's windows and opens graph windows.
  tools.registerTool(
      15,
      [&ui](zen::imagetools::ToolContext& c, zen::app::VideoWindowCore* win) -> std::unique_ptr<zen::ToolFrame> {
        return zen::tracking::tool::CreateAutoTrackFrame(win, c.ui ? *c.ui : ui);
      },
      true,
      [&w](zen::ToolFrame& f, zen::imagetools::ToolContext&, QWidget* parent) {
#ifdef ZEN_HAVE_GRAPHS
        return zen::tracking::tool::CreateAutoTrackView(f, &w, parent);
#else
        return zen::tracking::tool::CreateAutoTrackView(f, nullptr, parent);
#endif
      });
#endif
#ifdef ZEN_HAVE_COM_CONVERTER
  w.dispatcher().converterFactory = [](std::string* error) { return zen::app::CreateComConverter(error); };
#endif
  if (pauses) QThread::msleep(1000);
  if (argc > 1 && argv[1][0] != '\0') w.setCommandLineFile(argv[1]);
  splash.reset();
  // Without a window manager (a virtual display) maximising does nothing;
  // the screen's free area is the same size.
  if (QScreen* screen = QApplication::primaryScreen()) w.setGeometry(screen->availableGeometry());
  w.showMaximized();
  for (const std::string& m : messages) ui.Error(m);
  return QApplication::exec();
}

int main(int argc, char** argv) {
  return zen::GuardedMain("zentaro", [&] { return RunTool(argc, argv); });
}
