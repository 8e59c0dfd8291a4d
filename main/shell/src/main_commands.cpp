/*
 * Describes the main menu and toolbar as tables and carries out their commands. Both tables name
 * commands by the same enum, and target maps a command to the hook the host supplied. enabled and
 * run both go through target, so a command whose hook is empty is shown as disabled and does
 * nothing when run. A few commands are handled in run itself, which also checks for open videos
 * where a command depends on them.
 */
#include "zen/shell/main_commands.h"

#include <system_error>

namespace zen::shell {

using C = MainCommand;

// The table is built once and the reference stays valid. The third text of the SelectSource and
// AcquireImage rows repeats the caption of the Acquire row letter for letter, so the three have to
// change together.
const std::vector<MenuItem>& MainCommands::Menu() {
  static const std::vector<MenuItem> table = {
      {C::Open, "&File", "", "&Open ..."},
      {C::OpenReport, "&File", "", "Open &VUR Test ..."},
      {C::ReOpen, "&File", "", "ReOpen", true},
      {C::SaveAs, "&File", "", "&Save As...", false, true},
      {C::CloseAnalysis, "&File", "", "&Close Analysis"},
      {C::CloseAll, "&File", "", "Close &All"},
      {C::SaveToBatch, "&File", "", "Save to Batch File ...", false, true},
      {C::ProcessBatch, "&File", "", "Process Batch File ..."},
      {C::NewBatch, "&File", "", "New Batch Process ..."},
      {C::SaveDesktop, "&File", "", "Save Desktop...", false, true},
      {C::LoadDesktop, "&File", "", "Load Desktop..."},
      {C::ExportDesktop, "&File", "", "Export Desktop..."},
      {C::ImportChannelData, "&File", "", "Import Channel Data", true, true},
      {C::PrinterSetup, "&File", "", "P&rinter Setup", false, true},
      {C::Acquire, "&File", "", "Aquire", true},
      {C::SelectSource, "&File", "Aquire", "Select Source..."},
      {C::AcquireImage, "&File", "Aquire", "Acquire Image..."},
      {C::Preferences, "&File", "", "&Preferences ...", false, true},
      {C::CreateDisc, "&File", "", "Create CD / DVD ...", false, true},
      {C::Exit, "&File", "", "E&xit"},
      {C::Tools, "&Window", "", "&Tools"},
      {C::UserManual, "&Help", "", "&User  Manual"},
      {C::CheckForUpdates, "&Help", "", "Check For Updates.."},
      {C::About, "&Help", "", "&About..."},
  };
  return table;
}

// The last three buttons use commands that have no row in Menu, so the toolbar is their only entry
// in these tables.
const std::vector<ToolButton>& MainCommands::Toolbar() {
  static const std::vector<ToolButton> table = {
      {"OpenFileBut", "Open File", C::Open},
      {"SaveFileBut", "Save File", C::SaveAs},
      {"ToolButton1", "Save Desktop", C::SaveDesktop},
      {"ToolButton3", "Load Desktop", C::LoadDesktop},
      {"ToolButton4", "Export Desktop", C::ExportDesktop},
      {"ToolButton5", "Show / Hide Video Tools", C::ShowHideVideoTools},
      {"RLXBut", "Splice Monitor", C::SpliceMonitor},
      {"HSVBut", "HSV Control", C::HsvControl},
  };
  return table;
}

MainCommands::MainCommands(const Settings& settings, UiServices& ui, MainCommandHooks hooks,
                           std::filesystem::path programFolder)
    : settings_(settings), ui_(ui), hooks_(std::move(hooks)), programFolder_(std::move(programFolder)) {}

std::filesystem::path MainCommands::ManualPath() const { return programFolder_ / "Zentaro 2009 Manual.pdf"; }

// The pointer leads into hooks_, so it must not be kept longer than this object. A non-null result
// can still point to an empty function, which callers have to test as well. A new command needs a
// case here, or it falls to the final nullptr and stays without effect.
const std::function<void()>* MainCommands::target(MainCommand c) const {
  switch (c) {
    case C::Open: return &hooks_.openFile;
    case C::OpenReport: return &hooks_.openReportDialog;
    case C::SaveAs: return &hooks_.saveAs;
    case C::CloseAll: return &hooks_.closeAll;
    case C::SaveToBatch: return &hooks_.saveToBatch;
    case C::ProcessBatch: return &hooks_.processBatch;
    case C::NewBatch: return &hooks_.duplicateAndProcess;
    case C::SaveDesktop: return &hooks_.saveDesktop;
    case C::LoadDesktop: return &hooks_.loadDesktop;
    case C::ExportDesktop: return &hooks_.exportDesktop;
    case C::SelectSource: return &hooks_.selectAcquireSource;
    case C::AcquireImage: return &hooks_.acquireImage;
    case C::Preferences: return &hooks_.preferences;
    case C::CreateDisc: return &hooks_.showBurnDialog;
    case C::Exit: return &hooks_.exit;
    case C::Tools: return &hooks_.toggleTools;
    case C::CheckForUpdates: return &hooks_.checkForUpdates;
    case C::About: return &hooks_.showAbout;
    case C::ShowHideVideoTools: return &hooks_.showHideVideoTools;
    case C::SpliceMonitor: return &hooks_.showSpliceMonitor;
    case C::HsvControl: return &hooks_.showHsvControl;
    // Containers, and the commands served here.
    case C::ReOpen:
    case C::CloseAnalysis:
    case C::ImportChannelData:
    case C::Acquire:
    case C::PrinterSetup:
    case C::UserManual: return nullptr;
  }
  return nullptr;
}

// Visibility only concerns display: NewBatch is hidden here, yet run would still call its hook.
bool MainCommands::visible(MainCommand c) const {
  switch (c) {
    case C::OpenReport: return settings_.CustMME == 1;
    case C::CloseAnalysis:
    case C::NewBatch: return false;
    default: return true;
  }
}

// Open videos are not considered here, so SaveAs can be enabled while run returns without doing
// anything.
bool MainCommands::enabled(MainCommand c) const {
  switch (c) {
    case C::ReOpen:
    case C::CloseAnalysis:
    case C::PrinterSetup:
    // These four have no hook, so the default branch would report them as disabled.
    case C::UserManual: return true;
    // Filled by the plug-in host, which enables it when a plug-in registers.
    case C::ImportChannelData: return false;
    // The sub-menu is usable as soon as one of its items is.
    case C::Acquire: return enabled(C::SelectSource) || enabled(C::AcquireImage);
    default: {
      const std::function<void()>* t = target(c);
      // Tests the pointer first, then whether the function it points to holds a target.
      return t && *t;
    }
  }
}

// Does not ask visible or enabled, so the conditions that matter are checked here. Cases that
// break go on to the hook call at the end; those that return are finished.
void MainCommands::run(MainCommand c) {
  switch (c) {
    case C::SaveAs:
    case C::SaveToBatch:
      // Both work on the current video window; without one they do nothing.
      if (videos() == 0) return;
      break;
    case C::ProcessBatch:
      // The reverse of the save commands: batch processing needs all video windows closed, and the
      // user is told so instead of the call being dropped silently.
      if (videos() > 0) {
        ui_.Information("Please close all Video Windows before processing a batch file");
        return;
      }
      break;
    case C::PrinterSetup:
      ui_.PrinterSetup();
      return;
    case C::UserManual: {
      const std::filesystem::path manual = ManualPath();
      std::error_code ec;
      // The overload with ec reports a failed lookup as false instead of throwing, so such a
      // failure ends in the same message as a missing manual.
      if (!std::filesystem::is_regular_file(manual, ec)) {
        ui_.Error("Unable to locate Help File : " + manual.string());
        return;
      }
      if (!ui_.OpenUrl("file://" + manual.string())) ui_.Error("Unable to locate Help File : " + manual.string());
      return;
    }
    default: break;
  }
  const std::function<void()>* t = target(c);
  // Calling an empty std::function would throw bad_function_call, so commands without a hook are
  // skipped.
  if (t && *t) (*t)();
}

}  // namespace zen::shell
