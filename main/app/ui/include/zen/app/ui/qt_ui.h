// The user-interface services with Qt dialogs, and the application object
// that keeps exceptions from crossing an event handler.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

#include "zen/shell/ui_services.h"

class QMessageBox;

namespace zen::app {

// "desc|*.AVI;*.vsf|..." as a Qt filter list, each pattern in both cases.
QString QtFilter(const std::string& filter);
// Error-box text as shown: each "\n\r" becomes one line break.
QString DisplayText(const std::string& text);
// Widens a message box so that its title fits the window manager's title
// bar beside the bar's own buttons (a short text makes a narrow box whose
// title the window manager elides).
void FitTitle(QMessageBox& box);
// Keeps a box on its screen: a text taller than three fifths of the screen
// (a long list of names left out) scrolls inside the box, and the box and
// its buttons stay where they can be reached.
void FitScreen(QMessageBox& box);

class QtUiServices : public shell::UiServices {
 public:
  explicit QtUiServices(QWidget* parent = nullptr);
  void setParent(QWidget* p) { parent_ = p; }
  // The parent of every box and dialog, which the window manager keeps
  // above it: the active modal dialog; else, while a window of the program
  // that stays on top is shown, the active window if it stays on top, else
  // the stay-on-top window activated last (else any shown); else the active
  // window; else the window given at construction.
  QWidget* owner() const;
  // Runs a box over owner() with room for its title; the button pressed.
  int ExecBox(QMessageBox& box);
  void Error(const std::string& text) override;
  void Warning(const std::string& text) override;
  bool OpenUrl(const std::string& url) override;
  void Information(const std::string& text) override;
  bool Question(const std::string& text) override;
  bool Confirm(const std::string& title, const std::string& text) override;
  bool Ask(const std::string& title, const std::string& text, shell::AskButtons buttons) override;
  void Message(const std::string& text) override;
  std::optional<std::string> OpenFile(const shell::FileDialog& d) override;
  std::vector<std::string> OpenFiles(const shell::FileDialog& d) override;
  std::optional<std::string> SaveFile(const shell::FileDialog& d) override;
  std::optional<std::string> Folder(const std::string& title, const std::string& start) override;
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& value) override;
  std::optional<shell::PrintTarget> PrintDialog() override;
  std::optional<std::pair<uint32_t, int>> ChooseCompressor(uint32_t handler, int quality) override;
  std::optional<uint32_t> ChooseColour(uint32_t initial) override;
  std::optional<shell::DefaultFont> ChooseFont(const shell::DefaultFont& initial) override;
  bool PrinterSetup() override;

 private:
  QWidget* parent_;
};

class ZentaroApplication : public QApplication {
 public:
  ZentaroApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
  // Receives the message of every exception that reached the event loop.
  static std::function<void(const std::string&)> errorHandler;
};

// Runs f; an escaping exception goes to the error handler as the event loop
// would send it.
void RunGuarded(const std::function<void()>& f);

}  // namespace zen::app
