// The application object of a widget test executable: one per process,
// made on first use and shared by every test file linked into it.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <string>

namespace zen::tracking::testing {

// `App` is the application class (QApplication, or the program's own where
// the tests need the program's windows); `name` becomes argv[0].
template <class App>
QApplication& TestApplication(const char* name) {
  static std::string argv0 = name;
  static int argc = 1;
  static char* argv[] = {argv0.data(), nullptr};
  static App* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new App(argc, argv);
  }();
  return *app;
}

}  // namespace zen::tracking::testing
