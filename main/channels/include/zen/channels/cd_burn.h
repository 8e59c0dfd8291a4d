// The logic of the "Burn CD/DVD" window: the writer and its speeds, the
// project tree of the disc image, erase, burn, import, load and eject, and
// the texts the window shows. The window only mirrors these fields and calls
// these operations; everything here runs without a GUI.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zen/base/write_signals.h"
#include "zen/burn/burner.h"
#include "zen/shell/ui_services.h"

namespace zen::channels {

// The separators of the user's locale.
struct NumberSeparators {
  char thousands = ',';
  char decimal = '.';
};

class CdBurnCore {
 public:
  // `burner` may be null: the burning libraries did not start.
  CdBurnCore(burn::DiscBurner* burner, shell::UiServices& ui, NumberSeparators sep = {});

  // Drive bar.
  std::vector<std::string> driveLetters;  // the device paths, as listed
  std::vector<std::string> deviceNames;   // vendor, product and revision
  int device = -1;
  std::vector<std::string> speeds;  // "Max" first
  int speedIndex = 0;
  bool initialised = false;
  // BURN; also on a drive that cannot be used, where it says why.
  bool burnEnabled = false;
  bool discButtonsEnabled = false;
  // Why the chosen drive cannot be used ("The drive stdio:/no/such/disc.iso
  // cannot be used: the folder /no/such does not exist"); empty when it
  // can. The status line shows it when the drive is chosen, and BURN.
  std::string driveProblem;

  // Texts and progress.
  std::string progressStatic;
  std::string availableSpace;
  std::string sizest;
  std::vector<std::string> memo;  // the writer's debug lines (hidden)
  int64_t gaugeMax = 100;
  int64_t gaugePos = 0;
  int pBuf = 0;
  int64_t pHBuf = 0;      // bytes of the device buffer in use
  int64_t pHBufMax = 0;   // the device buffer's size; 0 while unknown
  bool timerRunning = false;
  enum class Work { None, Writing, Erasing };
  Work work = Work::None;

  // The root node's text, the volume label.
  std::string volumeLabel = "CD";
  // Counts the changes to the writer's project made other than through the
  // project bar (a write and the eject after it, an erase, load, eject,
  // import): the window redraws its tree and list when it moves.
  int projectVersion = 0;
  // Runs before a box that follows a change of the project, so the window
  // behind the box shows the project the box speaks of.
  std::function<void()> changed;

  // Shows the drives and runs the device change for the first.
  void show();
  void deviceChange(int index);
  void chooseSpeed(int index);
  // KB/s for the chosen item; 0 for "Max".
  int chosenSpeed() const;
  bool isCd() const { return discType_ < 4; }
  burn::DriveCaps capabilities();

  // Project. Folders are disc paths, "/" the root.
  struct Item {
    std::string name;
    bool folder = false;
    int image = 0;     // folder 0 (7 from the disc), file 5 (6 from the disc)
    std::string size;  // "#,##0 KB" for files
  };
  std::vector<Item> list(const std::string& folder);
  std::vector<std::string> subFolders(const std::string& folder);
  // Adds files and folders; one box names every entry left out (a name
  // already in that folder of the project), with its project folder.
  void addLocal(const std::string& folder, const std::vector<std::string>& paths);
  void deleteItems(const std::string& folder, const std::vector<std::string>& names);
  void clearProject(const std::string& folder);
  // Asks for the name; false on Cancel or an empty name.
  bool createFolder(const std::string& folder);
  // Only the root is renamed; false (and unchanged) over 32 characters or empty.
  bool renameRoot(const std::string& text);

  // BURN; a project whose root holds nothing is not written.
  void burnDisc();
  void erase(bool quick);
  // Timer1 and the writer's events.
  void tick();
  void abort();
  void load();
  void eject();

  struct SessionInfo {
    std::vector<std::string> sessions;
    std::string discType;
    std::string freeSpace;
  };
  // Null after "Error Getting Session Info".
  std::optional<SessionInfo> sessionInfo();
  // OK in the session list: the session chosen (from 0); -1, none chosen,
  // imports nothing and the status line says so. The project's own entries
  // stay beside the session's; one box names every entry the import left
  // out, with its folder and why. A refused import gives the writer's
  // reason in its box (under "Error Getting Session Info") and in the
  // status line ("Session N was not imported: " + reason).
  void importSession(int listIndex);
  // Cancel in the session list: nothing is imported, nothing said.
  void importCancelled();

  // False while the writer works; the status line says why.
  bool mayClose();

  std::string megabytes(int64_t blocks) const;
  // What a refused import of `session` (from 1) says after its own words
  // ("Session N was not imported: "): the writer's reason, without those
  // words when it begins with them, so that the status line and the batch's
  // "its last session could not be imported: " say them once.
  static std::string ImportRefusalReason(int session, const std::string& why);
  // A box's text naming entries kept out of the project: the heading, the
  // count when more than one, then "NAME in FOLDER: REASON" per line.
  static std::string LeftOutText(const std::string& heading, const std::vector<burn::NotAdded>& left);
  void showAvailable();
  void showSize();

 private:
  void collect();
  // Eject as the Eject button and the end of a write do it.
  void ejectMedium();
  // After the writer cleared the project: says so after `before` in the
  // status line.
  void tellCleared(const std::string& before);
  void rebuildSpeeds();
  // The window starts each write, and each refusal of one, from empty bars.
  void resetProgress();
  std::string pattern(double v, const char* p) const;

  burn::DiscBurner* burner_;
  shell::UiServices& ui_;
  NumberSeparators sep_;
  int discType_ = 0;
  int64_t imageBlocks_ = 0;
  bool speedChosen_ = false;
  bool cleared_ = false;  // the writer cleared the project since the last tellCleared
  std::string lastDebug_;  // the writer's last debug line seen by collect()
  // From just before a write may change the disc until its end is seen:
  // SIGINT and SIGTERM then abort it as Abort does, without the question.
  std::optional<WriteHold> hold_;
};

}  // namespace zen::channels
