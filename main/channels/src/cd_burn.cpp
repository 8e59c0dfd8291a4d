#include "zen/channels/cd_burn.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "zen/base/numerics.h"
#include "zen/burn/file_drive.h"

namespace zen::channels {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == "/" || folder == "\\") return "/" + name;
  return folder + "/" + name;
}

}  // namespace

CdBurnCore::CdBurnCore(burn::DiscBurner* burner, shell::UiServices& ui, NumberSeparators sep)
    : burner_(burner), ui_(ui), sep_(sep) {}

std::string CdBurnCore::pattern(double v, const char* p) const {
  return formatPattern(v, p, sep_.thousands, sep_.decimal);
}

std::string CdBurnCore::megabytes(int64_t blocks) const {
  return pattern(static_cast<double>(blocks) * 2048.0 / 1048576.0, "#,##0.00 MB");
}

void CdBurnCore::show() {
  if (!burner_) {
    progressStatic = "NotInitialized";
    return;
  }
  // A new window starts with an empty project.
  if (!burner_->Busy()) burner_->ClearImage();
  deviceNames = burner_->DriveNames();
  driveLetters = burner_->DriveAddresses();
  if (deviceNames.empty()) {
    progressStatic = "No CD/DVD writer found";
    speeds = {"Max"};
    speedIndex = 0;
    showSize();
    return;
  }
  initialised = true;
  deviceChange(0);
}

void CdBurnCore::deviceChange(int index) {
  if (!initialised || !burner_ || index < 0 || index >= static_cast<int>(deviceNames.size())) return;
  device = index;
  // The bars show this drive: nothing of the last one's write or erase.
  if (work == Work::None) {
    resetProgress();
    gaugeMax = 100;
    pHBufMax = 0;
  }
  // A drive that cannot be taken says why in the writer's last line.
  collect();
  lastDebug_.clear();
  discButtonsEnabled = burner_->SelectDrive(index);
  const burn::DriveCaps c = burner_->Capabilities();
  discType_ = burner_->DiscType();
  rebuildSpeeds();
  showAvailable();
  showSize();
  collect();
  driveProblem.clear();
  // A writer at work takes no other drive: that is no fault of the drive.
  if (!burner_->Busy()) {
    // A file drive whose folder is not there is named plainly: libburn's
    // words for it do not say which folder, and a folder that is a file it
    // takes, to fail the write.
    const std::string address = static_cast<size_t>(index) < driveLetters.size()
                                    ? driveLetters[static_cast<size_t>(index)]
                                    : std::string();
    std::string why = burn::FileDriveProblem(address);
    if (why.empty() && !discButtonsEnabled) why = burn::OneLine(lastDebug_);
    if (!why.empty() || !discButtonsEnabled)
      driveProblem = "The drive " + (address.empty() ? deviceNames[static_cast<size_t>(index)] : address) +
                     " cannot be used" + (why.empty() ? "" : ": " + why);
  }
  if (!driveProblem.empty()) discButtonsEnabled = false;
  // BURN stays pressable on a drive that cannot be used, so that it says
  // why rather than do nothing.
  burnEnabled = (discButtonsEnabled && (c.writeCdr || c.writeDvdR || c.writeDvdRam)) || !driveProblem.empty();
  // The status line tells this drive: what the last one said (a refused
  // import, a write's result) is no longer about the disc shown.
  progressStatic = driveProblem;
  // Leaving a drive drops a project imported from its disc.
  ++projectVersion;
  tellCleared(driveProblem);
}

void CdBurnCore::rebuildSpeeds() {
  const int remembered = speedIndex;
  speeds = {"Max"};
  const burn::DriveCaps c = burner_->Capabilities();
  const bool cd = isCd();
  const int step = cd ? 176 : 700;
  for (int v = c.maxWriteSpeed; v > 0; v -= step) {
    burner_->SetWriteSpeed(v);
    const int accepted = burner_->WriteSpeed();
    const std::string text = cd ? pattern(accepted / 176.4, "0X ") + pattern(accepted, "(#,##0 KB/s)")
                                : pattern(accepted / 1385.0, "0.0X ") + pattern(accepted, "(#,##0 KB/s)");
    if (std::find(speeds.begin(), speeds.end(), text) == speeds.end()) speeds.push_back(text);
  }
  speedIndex = speedChosen_ && remembered < static_cast<int>(speeds.size()) ? remembered : 0;
  burner_->SetWriteSpeed(chosenSpeed());
}

void CdBurnCore::chooseSpeed(int index) {
  if (index < 0 || index >= static_cast<int>(speeds.size())) return;
  speedIndex = index;
  speedChosen_ = true;
  if (burner_) burner_->SetWriteSpeed(chosenSpeed());
}

int CdBurnCore::chosenSpeed() const {
  if (speedIndex <= 0 || speedIndex >= static_cast<int>(speeds.size())) return 0;
  std::string number = speeds[static_cast<size_t>(speedIndex)];
  number = number.substr(0, number.find('X'));
  std::replace(number.begin(), number.end(), sep_.decimal, '.');
  const double x = std::strtod(number.c_str(), nullptr);
  return static_cast<int>(roundHalfEven(x * (isCd() ? 177 : 1385)));
}

burn::DriveCaps CdBurnCore::capabilities() {
  return burner_ && device >= 0 ? burner_->Capabilities() : burn::DriveCaps{};
}

void CdBurnCore::showAvailable() {
  availableSpace = "Available Disk Space : " + megabytes(burner_ && device >= 0 ? burner_->FreeBlocks() : 0);
}

void CdBurnCore::showSize() {
  imageBlocks_ = burner_ ? burner_->ImageBlocks() : 0;
  const int64_t capacity = burner_ && device >= 0 ? burner_->CapacityBlocks() : 0;
  sizest = "Size : " + megabytes(imageBlocks_) + "/" + megabytes(capacity);
  collect();
}

std::vector<CdBurnCore::Item> CdBurnCore::list(const std::string& folder) {
  std::vector<Item> out;
  if (!burner_) return out;
  for (const burn::ImageEntry& e : burner_->List(folder)) {
    Item i;
    i.name = e.name;
    i.folder = e.folder;
    i.image = e.folder ? (e.fromDisc ? 7 : 0) : (e.fromDisc ? 6 : 5);
    if (!e.folder) i.size = pattern(static_cast<double>(e.size) / 1024.0, "#,##0 KB");
    out.push_back(std::move(i));
  }
  return out;
}

std::vector<std::string> CdBurnCore::subFolders(const std::string& folder) {
  std::vector<std::string> out;
  if (!burner_) return out;
  for (const burn::ImageEntry& e : burner_->List(folder))
    if (e.folder) out.push_back(e.name);
  return out;
}

void CdBurnCore::addLocal(const std::string& folder, const std::vector<std::string>& paths) {
  if (!burner_) return;
  std::vector<burn::NotAdded> left;
  for (const std::string& p : paths) {
    std::string local = p;
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    std::error_code ec;
    // A folder goes in under its own name with its whole content.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(local, ec)))
      burner_->AddFolder(folder, local, &left);
    else
      burner_->AddFile(folder, local, &left);
  }
  showSize();
  if (left.empty()) return;
  // Nothing already in the project is replaced: the user learns which
  // names stayed out, and where the entry in the way lies.
  if (changed) changed();
  ui_.Warning(LeftOutText("Not added to the project", left));
}

std::string CdBurnCore::LeftOutText(const std::string& heading, const std::vector<burn::NotAdded>& left) {
  std::string text = left.size() == 1 ? heading + ":" : heading + " (" + std::to_string(left.size()) + "):";
  for (const burn::NotAdded& n : left) {
    const size_t slash = n.discPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? n.discPath : n.discPath.substr(slash + 1);
    const std::string in = slash == std::string::npos || slash == 0 ? "/" : n.discPath.substr(0, slash);
    text += "\n" + name + " in " + in + ": " + n.reason;
  }
  return text;
}

void CdBurnCore::deleteItems(const std::string& folder, const std::vector<std::string>& names) {
  if (!burner_) return;
  for (const std::string& n : names) burner_->RemoveEntry(Join(folder, n));
  showSize();
}

void CdBurnCore::clearProject(const std::string& folder) {
  std::vector<std::string> names;
  for (const Item& i : list(folder)) names.push_back(i.name);
  deleteItems(folder, names);
}

bool CdBurnCore::createFolder(const std::string& folder) {
  if (!burner_) return false;
  const std::optional<std::string> name = ui_.InputBox("New Folder", "Enter Folder Name", "New Folder");
  if (!name || name->empty() || name->find_first_of("/\\") != std::string::npos) return false;
  const bool ok = burner_->CreateFolder(Join(folder, *name));
  collect();
  return ok;
}

bool CdBurnCore::renameRoot(const std::string& text) {
  if (text.empty() || text.size() > 32) return false;
  volumeLabel = text;
  return true;
}

void CdBurnCore::resetProgress() {
  gaugePos = 0;
  pBuf = 0;
  pHBuf = 0;
}

void CdBurnCore::burnDisc() {
  if (!burner_ || work != Work::None || device < 0) return;
  // Whatever follows, the bars show this press, not the last write.
  resetProgress();
  if (!driveProblem.empty()) {
    progressStatic = "Process Aborted: " + driveProblem;
    return;
  }
  // A session of nothing costs room on a write-once disc, and a mounted
  // disc shows its newest session: an empty one would hide every file.
  if (burner_->List("/").empty()) {
    progressStatic = "Nothing to write: the project is empty";
    return;
  }
  progressStatic = "Preparing CD / DVD...Please Wait";
  burner_->SetVolumeId(volumeLabel);
  showSize();
  if (imageBlocks_ > burner_->FreeBlocks()) {
    // A medium holding data the writer keeps has no free room either: the
    // user is told to erase it, not to insert another disc.
    if (const std::string held = burner_->HeldDataRefusal(); !held.empty()) {
      collect();
      progressStatic = "Process Aborted: " + burn::OneLine(held);
      return;
    }
    ui_.Error("Not Enough Space on Disk, Insert another disk.");
    progressStatic = "Process Aborted";
    ejectMedium();
    tellCleared(progressStatic);
    return;
  }
  progressStatic = "Writing CD / DVD...Please Wait";
  burner_->SetWriteSpeed(chosenSpeed());
  lastDebug_.clear();
  hold_.emplace([this] { burner_->Abort(); });
  if (!burner_->StartWrite()) {
    hold_.reset();
    // The writer says why in its last debug line.
    collect();
    progressStatic = lastDebug_.empty() ? "Process Aborted" : "Process Aborted: " + lastDebug_;
    return;
  }
  work = Work::Writing;
  gaugeMax = imageBlocks_;
  gaugePos = 0;
  timerRunning = true;
}

void CdBurnCore::erase(bool quick) {
  if (!burner_ || work != Work::None || device < 0) return;
  const bool erasable = burner_->DiscErasable();
  const bool allowed = quick ? (erasable || burner_->DiscType() == burn::kDvdRam) : erasable;
  if (!allowed) {
    ui_.Error("Disc is not Erasable");
    return;
  }
  const std::string title =
      quick ? "Want to Quick Erase the Disc ?" : "Want to Complete Erase the Disc ? (may take 10-70 mins)";
  if (!ui_.Confirm(title, "All Data on the CD will be lost")) return;
  timerRunning = true;
  burner_->SetWriteSpeed(chosenSpeed());
  progressStatic = quick ? "Quick Erasing CD...Please Wait" : "Complete Erasing CD...Please Wait";
  resetProgress();
  lastDebug_.clear();
  // SIGINT and SIGTERM during the erase wait for its end (a complete erase
  // stops at them), as during a write.
  hold_.emplace([this] { burner_->Abort(); });
  if (!burner_->StartErase(quick)) {
    hold_.reset();
    timerRunning = false;
    // The writer says why in its last debug line.
    collect();
    progressStatic = burn::OneLine(lastDebug_);
    return;
  }
  work = Work::Erasing;
  gaugeMax = 100;
  gaugePos = 0;
  showAvailable();
  showSize();
}

void CdBurnCore::tick() {
  if (!burner_) return;
  if (work == Work::Erasing) {
    gaugeMax = 100;
    gaugePos = burner_->EraseProgress();
  } else if (work == Work::Writing) {
    const int64_t written = burner_->BytesWritten();
    sizest = pattern(static_cast<double>(written) / 1048576.0, "#,##0.00") + "/" +
             pattern(static_cast<double>(imageBlocks_) * 2048.0 / 1048576.0, "#,##0.00") + " MB";
    pBuf = burner_->BufferFill();
    gaugeMax = imageBlocks_;
    gaugePos = written / 2048;
    const int64_t size = burner_->DeviceBufferSize();
    const int64_t used = size - burner_->DeviceBufferFree();
    if (used >= 0) {
      pHBuf = used;
      pHBufMax = size;
    }
  }
  collect();
}

void CdBurnCore::collect() {
  if (!burner_) return;
  for (const burn::BurnEvent& e : burner_->Poll()) {
    switch (e.kind) {
      case burn::BurnEvent::DebugMessage:
        memo.push_back(e.text);
        lastDebug_ = e.text;
        break;
      case burn::BurnEvent::ProjectCleared:
        memo.push_back(e.text);
        cleared_ = true;
        ++projectVersion;
        break;
      case burn::BurnEvent::FinalizingTrack: progressStatic = "Finalizing CD / DVD...Please Wait"; break;
      case burn::BurnEvent::EraseDone:
        hold_.reset();
        work = Work::None;
        memo.push_back(e.success ? ">>> ERASE PROCESS DONE" : ">>> ERASE PROCESS DONE WITH ERROR");
        timerRunning = false;
        gaugePos = 0;
        // The status line says how the erase ended, as it does for a write.
        progressStatic = !e.text.empty() ? e.text : e.success ? "Erase successful" : "Erase failed";
        ++projectVersion;
        showAvailable();
        showSize();
        tellCleared(progressStatic);
        break;
      case burn::BurnEvent::WriteDone:
        hold_.reset();
        work = Work::None;
        timerRunning = false;
        // A written session stands full; the size line is the project's
        // again, not the bytes of the write; the buffers have drained.
        if (e.success) gaugePos = gaugeMax;
        pBuf = 0;
        pHBuf = 0;
        progressStatic = e.text;
        ejectMedium();
        ++projectVersion;
        showAvailable();
        showSize();
        tellCleared(e.text);
        break;
    }
  }
}

void CdBurnCore::tellCleared(const std::string& before) {
  if (!cleared_) return;
  cleared_ = false;
  const std::string what = "The project held entries of the disc and was cleared";
  progressStatic = before.empty() ? what : before + ". " + what;
}

void CdBurnCore::abort() {
  if (work == Work::Erasing) {
    ui_.Information("An erase cannot be stopped");
    return;
  }
  if (work != Work::Writing || !burner_) return;
  if (ui_.Question("CD / DVD might be un-useable. Really ABORT?")) burner_->Abort();
}

void CdBurnCore::load() {
  if (!burner_ || device < 0 || work != Work::None) return;
  if (burner_->Load()) memo.push_back(">>> LOAD MEDIUM COMMAND DONE.");
  collect();
  ++projectVersion;
  showAvailable();
  showSize();
  tellCleared("");
}

void CdBurnCore::eject() {
  if (!burner_ || device < 0 || work != Work::None) return;
  ejectMedium();
  ++projectVersion;
  showAvailable();
  showSize();
  tellCleared("");
}

void CdBurnCore::ejectMedium() {
  if (!burner_ || device < 0 || work != Work::None) return;
  burner_->WaitForDrive(300000);
  memo.push_back(burner_->Eject() ? ">>> EJECT MEDIUM COMMAND DONE." : ">>> EJECT MEDIUM COMMAND FAILED.");
  collect();
}

std::optional<CdBurnCore::SessionInfo> CdBurnCore::sessionInfo() {
  if (!burner_ || device < 0 || work != Work::None || !burner_->TestUnitReady(5000)) {
    ui_.Error("Error Getting Session Info");
    return std::nullopt;
  }
  SessionInfo info;
  const int n = burner_->SessionCount();
  for (int i = 1; i <= n; ++i) info.sessions.push_back("[Session " + std::to_string(i) + "]");
  info.discType = burner_->DiscTypeName();
  info.freeSpace = megabytes(burner_->FreeBlocks());
  return info;
}

void CdBurnCore::importCancelled() {
  ++projectVersion;
  showAvailable();
  showSize();
}

void CdBurnCore::importSession(int listIndex) {
  if (!burner_) return importCancelled();
  if (listIndex < 0) {
    // OK with no session chosen: the status line tells this press, not an
    // earlier import's result.
    importCancelled();
    progressStatic = burner_->SessionCount() > 0 ? "No session chosen: nothing was imported"
                                                 : "The disc holds no session: nothing was imported";
    return;
  }
  const std::string session = "Session " + std::to_string(listIndex + 1);
  std::vector<burn::NotAdded> left;
  // The writer's reason for a refusal is the last debug line it gives.
  lastDebug_.clear();
  const bool imported = burner_->ImportSession(listIndex + 1, &left);
  collect();
  ++projectVersion;
  showAvailable();
  showSize();
  if (!imported) {
    const std::string why = burn::OneLine(lastDebug_);
    const std::string reason = ImportRefusalReason(listIndex + 1, why);
    progressStatic = session + " was not imported" + (reason.empty() ? "" : ": " + reason);
    if (changed) changed();
    ui_.Error("Error Getting Session Info" + (why.empty() ? "" : "\n" + why));
    return;
  }
  // The status line tells this import, not what came before it.
  progressStatic = session + " imported";
  if (!left.empty())
    progressStatic += ": " + std::to_string(left.size()) + (left.size() == 1 ? " entry" : " entries") +
                      " of the project left out";
  if (changed) changed();
  if (!left.empty()) ui_.Warning(LeftOutText("Left out of the project by the import", left));
}

std::string CdBurnCore::ImportRefusalReason(int session, const std::string& why) {
  const std::string own = "Session " + std::to_string(session) + " was not imported";
  if (why.compare(0, own.size(), own) != 0) return why;
  std::string rest = why.substr(own.size());
  // "Session 1 was not imported" is no prefix of "Session 1 was not
  // imported yet": only the whole words followed by ':' or the end go.
  if (!rest.empty() && rest.front() != ':') return why;
  if (!rest.empty()) rest.erase(0, 1);
  const size_t text = rest.find_first_not_of(' ');
  return text == std::string::npos ? std::string() : rest.substr(text);
}

bool CdBurnCore::mayClose() {
  if (work == Work::Writing) {
    progressStatic = "Busy - press ABORT to stop";
    return false;
  }
  if (work == Work::Erasing) {
    progressStatic = "Erasing - please wait";
    return false;
  }
  return true;
}

}  // namespace zen::channels
