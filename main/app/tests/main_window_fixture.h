// The program's main window for GUI tests: one offscreen application per test
// program, settings and registry in a scratch folder, scripted dialogs.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "media_fixture.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/shell/scripted_ui.h"

namespace zen::test {

// Made on first use; `name` becomes argv[0].
inline QApplication& GuiApplication(const char* name) {
  static std::string argv0 = name;
  static int argc = 1;
  static char* argv[] = {argv0.data(), nullptr};
  static app::ZentaroApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZENTARO_NO_SPLASH", "1", 1);
    return new app::ZentaroApplication(argc, argv);
  }();
  return *app;
}

// A shown main window; `prepare` adjusts the settings before it is made.
struct MainWindowRig {
  TempDir dir;
  shell::Settings settings;
  shell::ScriptedUi ui;
  std::unique_ptr<app::MainWindow> mw;
  explicit MainWindowRig(const char* appName, const std::function<void(MainWindowRig&)>& prepare = {}) {
    GuiApplication(appName);
    setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
    settings.DefVidFPS = 25;
    settings.Tempfldr = dir / "tmp";
    if (prepare) prepare(*this);
    mw = std::make_unique<app::MainWindow>(settings, ui, [] { return int64_t(0); });
    mw->show();
  }
  ~MainWindowRig() {
    mw.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// The first visible top-level window of type T, or null.
template <class T>
T* VisibleTopLevel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

}  // namespace zen::test
