// The main window's command table: every menu item and Standard-toolbar
// button with its text, its hint and the condition it adds before handing
// over to its target. Targets are hooks; an unset hook leaves its item
// disabled while the condition still holds.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zen/shell/settings.h"
#include "zen/shell/ui_services.h"

namespace zen::shell {

enum class MainCommand {
  Open,
  OpenReport,
  ReOpen,
  SaveAs,
  CloseAnalysis,
  CloseAll,
  SaveToBatch,
  ProcessBatch,
  NewBatch,
  SaveDesktop,
  LoadDesktop,
  ExportDesktop,
  ImportChannelData,
  PrinterSetup,
  Acquire,
  SelectSource,
  AcquireImage,
  Preferences,
  CreateDisc,
  Exit,
  Tools,
  UserManual,
  CheckForUpdates,
  About,
  ShowHideVideoTools,
  SpliceMonitor,
  HsvControl,
};

struct MainCommandHooks {
  std::function<int()> videoCount;  // open video windows
  std::function<void()> openFile, openReportDialog, saveAs, closeAll, saveToBatch, processBatch, duplicateAndProcess,
      saveDesktop, loadDesktop, exportDesktop, selectAcquireSource, acquireImage, preferences, showBurnDialog, exit,
      toggleTools, checkForUpdates, showAbout, showHideVideoTools, showSpliceMonitor, showHsvControl;
};

// One row of the menu table, in the menus' order. `submenu` names the
// sub-menu the item sits in ("" for the menu itself); `container` marks an
// item that is itself a sub-menu (filled by others).
struct MenuItem {
  MainCommand id;
  const char* menu;
  const char* submenu;
  const char* text;
  bool container = false;
  bool separatorBefore = false;
};

// One Standard-toolbar button: object name, hint and command.
struct ToolButton {
  const char* objectName;
  const char* hint;
  MainCommand id;
};

class MainCommands {
 public:
  MainCommands(const Settings& settings, UiServices& ui, MainCommandHooks hooks,
               std::filesystem::path programFolder);

  static const std::vector<MenuItem>& Menu();
  static const std::vector<ToolButton>& Toolbar();
  // "Zentaro 2009 Manual.pdf" in the program folder.
  std::filesystem::path ManualPath() const;

  // Hidden items stay hidden; "Open VUR Test ..." shows only for MME
  // customers.
  bool visible(MainCommand c) const;
  // False while the command's target is not part of this build.
  bool enabled(MainCommand c) const;
  // The command with its condition; nothing happens for a disabled one.
  void run(MainCommand c);

  MainCommandHooks& hooks() { return hooks_; }

 private:
  const std::function<void()>* target(MainCommand c) const;
  int videos() const { return hooks_.videoCount ? hooks_.videoCount() : 0; }
  const Settings& settings_;
  UiServices& ui_;
  MainCommandHooks hooks_;
  std::filesystem::path programFolder_;
};

}  // namespace zen::shell
