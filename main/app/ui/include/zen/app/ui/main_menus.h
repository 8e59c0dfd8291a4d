// The main window's menus and its "Standard" toolbar, built from the
// command table. Each item runs its command through MainCommands, which
// adds the command's condition; an item whose target is not in the build
// stays disabled.
#pragma once

#include <map>

#include "zen/shell/main_commands.h"

class QAction;
class QMenu;
class QToolBar;

namespace zen::app {

class MainWindow;

struct MainMenus {
  QMenu* file = nullptr;
  QMenu* reopen = nullptr;
  QMenu* import = nullptr;
  QMenu* acquire = nullptr;
  QMenu* window = nullptr;
  QMenu* help = nullptr;
  QToolBar* standard = nullptr;
  std::map<shell::MainCommand, QAction*> items;   // menu items
  std::map<shell::MainCommand, QAction*> buttons;  // toolbar buttons
};

// Builds the menu bar and the toolbar (docked before `before`).
void BuildMainMenus(MainWindow& mw, shell::MainCommands& commands, MainMenus& out, QToolBar* before);
// Enables each item and button as its command's target is present.
void RefreshMainMenus(const shell::MainCommands& commands, MainMenus& m);

}  // namespace zen::app
