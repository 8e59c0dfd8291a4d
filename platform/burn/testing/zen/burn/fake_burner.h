// A scripted DiscBurner for tests: every call is recorded, the disc is
// ready or not, and a started write ends at the next Poll() with the
// finalizing and write-done events.
#pragma once

#include <string>
#include <vector>

#include "zen/burn/burner.h"

namespace zen::burn {

class FakeBurner : public DiscBurner {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> drives = {"stdio file /tmp/disc.iso"};
  std::string address = "stdio:/tmp/disc.iso";
  bool ready = true;
  int sessions = 1;
  bool writeSucceeds = true;
  bool ejectSucceeds = true;
  int64_t blocks = 0;
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> files;  // disc folder, local path
  // Disc paths ("/folder/name") the disc's session holds: a file added under
  // one of them is left out, as the writer keeps what is there.
  std::vector<std::string> onDisc;
  bool writing = false;
  DriveCaps caps = [] {
    DriveCaps c;
    c.readDvdRam = c.writeDvdRam = c.writeTest = true;
    return c;
  }();
  int discType = kDvdRam;
  std::string discTypeName = "stdio file";
  bool erasable = true;
  int64_t freeBlocks = 1000000;
  int64_t capacityBlocks = 1000000;
  // What HeldDataRefusal() says: a medium holding data the writer keeps.
  std::string heldData;
  // Speed descriptors in KB/s, fastest first; the accepted speed is the
  // fastest not above the one asked for, else the slowest.
  std::vector<int> speeds;
  int writeSpeed = 0;
  bool erasing = false;
  bool eraseSucceeds = true;
  // An erase refused at once: StartErase logs this line, as the writer
  // says why, and returns false.
  std::string eraseRefusal;
  // The polls a started erase lasts before it ends at the next one.
  int erasePolls = 0;
  int erasePollsLeft = 0;
  int64_t bufferSize = 0, bufferFree = 0;

  std::vector<std::string> DriveNames() override { return drives; }
  std::vector<std::string> DriveAddresses() override {
    return std::vector<std::string>(drives.size(), address);
  }
  bool SelectDrive(int index) override {
    calls.push_back("SelectDrive " + std::to_string(index));
    return index >= 0 && index < static_cast<int>(drives.size());
  }
  std::string DriveAddress() override { return address; }
  DriveCaps Capabilities() override { return caps; }
  void SetWriteSpeed(int kb) override {
    calls.push_back("SetWriteSpeed " + std::to_string(kb));
    writeSpeed = kb;
    if (kb <= 0 || speeds.empty()) return;
    writeSpeed = speeds.back();
    for (int v : speeds)
      if (v <= kb) {
        writeSpeed = v;
        break;
      }
  }
  int WriteSpeed() override { return writeSpeed; }
  int DiscType() override { return discType; }
  std::string DiscTypeName() override { return discTypeName; }
  bool DiscErasable() override { return erasable; }
  int64_t FreeBlocks() override { return freeBlocks; }
  int64_t CapacityBlocks() override { return capacityBlocks; }
  std::string HeldDataRefusal() override { return heldData; }
  bool StartErase(bool quick) override {
    calls.push_back(quick ? "StartErase quick" : "StartErase full");
    if (!eraseRefusal.empty()) {
      logged.push_back(eraseRefusal);
      return false;
    }
    erasing = true;
    erasePollsLeft = erasePolls;
    return true;
  }
  int EraseProgress() override { return erasing ? 50 : 0; }
  bool Load() override {
    calls.push_back("Load");
    return true;
  }
  bool AddFolder(const std::string& folder, const std::string& local,
                 std::vector<NotAdded>* left = nullptr) override {
    calls.push_back("AddFolder " + folder + " " + local);
    const std::string target = Path(folder, BaseName(local));
    if (IsFolder(target)) return true;  // merged
    if (Taken(target, left)) return false;
    folders.push_back(target);
    return true;
  }
  bool RemoveEntry(const std::string& p) override {
    calls.push_back("RemoveEntry " + p);
    return true;
  }
  bool IsFolder(const std::string& p) override {
    const std::string n = Folder(p);
    if (n == "/") return true;
    for (const std::string& f : folders)
      if (f == n) return true;
    return false;
  }
  // The files and folders added to `folder`, and what the disc holds there.
  std::vector<ImageEntry> List(const std::string& folder) override {
    std::vector<ImageEntry> out;
    const std::string f = Path(folder, "");
    auto in = [&](const std::string& p) { return p.size() > f.size() && p.compare(0, f.size(), f) == 0 &&
                                                 p.find('/', f.size()) == std::string::npos; };
    for (const std::string& d : folders)
      if (in(d)) out.push_back({d.substr(f.size()), true, 0, false});
    for (const auto& [dir, local] : files)
      if (in(Path(dir, BaseName(local)))) out.push_back({BaseName(local), false, 1, false});
    for (const std::string& d : onDisc)
      if (in(d)) out.push_back({d.substr(f.size()), false, 1, true});
    return out;
  }
  void ClearImage() override {
    calls.push_back("ClearImage");
    folders.clear();
    files.clear();
    blocks = 0;
  }
  bool Busy() override { return writing || erasing; }
  int BufferFill() override { return writing ? 50 : 0; }
  int64_t DeviceBufferSize() override { return bufferSize; }
  int64_t DeviceBufferFree() override { return bufferFree; }
  bool TestUnitReady(int timeoutMs) override {
    calls.push_back("TestUnitReady " + std::to_string(timeoutMs));
    return ready;
  }
  int SessionCount() override { return sessions; }
  // An import fails when the disc is not ready or importFails is set; the
  // entries of importLeft are handed back as the project's entries the
  // session's tree kept out.
  bool importFails = false;
  std::vector<NotAdded> importLeft;
  // Lines Poll() hands out as the writer's log, before its own events. A
  // failed import adds importRefusal to them, as the writer logs the
  // libraries' messages and then its own reason.
  std::vector<std::string> logged, importRefusal;
  bool ImportSession(int session, std::vector<NotAdded>* left = nullptr) override {
    calls.push_back("ImportSession " + std::to_string(session));
    if (!ready || importFails) {
      logged.insert(logged.end(), importRefusal.begin(), importRefusal.end());
      return false;
    }
    if (left) left->insert(left->end(), importLeft.begin(), importLeft.end());
    return true;
  }
  void SetVolumeId(const std::string& id) override { calls.push_back("SetVolumeId " + id); }
  bool CreateFolder(const std::string& p) override {
    calls.push_back("CreateFolder " + p);
    if (!IsFolder(p)) folders.push_back(Folder(p));
    return true;
  }
  bool AddFile(const std::string& folder, const std::string& local,
               std::vector<NotAdded>* left = nullptr) override {
    calls.push_back("AddFile " + folder + " " + local);
    if (Taken(Path(folder, BaseName(local)), left)) return false;
    files.emplace_back(folder, local);
    blocks += 1;
    return true;
  }
  int64_t ImageBlocks() override { return blocks + 16; }
  bool StartWrite() override {
    calls.push_back("StartWrite");
    if (List("/").empty()) return false;
    writing = true;
    return true;
  }
  int64_t BytesWritten() override { return writing ? 2048 : ImageBlocks() * 2048; }
  void Abort() override { calls.push_back("Abort"); }
  bool WaitForDrive(int timeoutMs) override {
    calls.push_back("WaitForDrive " + std::to_string(timeoutMs));
    return true;
  }
  bool Eject() override {
    calls.push_back("Eject");
    return ejectSucceeds;
  }
  std::vector<BurnEvent> Poll() override {
    std::vector<BurnEvent> out;
    for (const std::string& line : logged) out.push_back({BurnEvent::DebugMessage, true, line});
    logged.clear();
    if (erasing) {
      if (erasePollsLeft-- <= 0) {
        erasing = false;
        out.push_back({BurnEvent::EraseDone, eraseSucceeds, ""});
      }
    } else if (writing) {
      writing = false;
      out.insert(out.end(), {{BurnEvent::DebugMessage, true, "writing"},
                             {BurnEvent::FinalizingTrack, true, ""},
                             {BurnEvent::WriteDone, writeSucceeds, writeSucceeds ? "ok" : "write failed"}});
    }
    return out;
  }

  // "\\a\\b" and "a/b/" -> "/a/b/" + name ("/" + name at the root).
  static std::string Path(const std::string& folder, const std::string& name) {
    std::string out = "/";
    for (char c : folder) {
      if (c == '\\' || c == '/') {
        if (out.back() != '/') out += '/';
      } else {
        out += c;
      }
    }
    if (out.back() != '/') out += '/';
    return out + name;
  }
  // A folder's disc path: "/a/b", the root "/".
  static std::string Folder(const std::string& p) {
    std::string f = Path(p, "");
    if (f.size() > 1) f.pop_back();
    return f;
  }
  static std::string BaseName(const std::string& local) {
    const size_t slash = local.find_last_of('/');
    return slash == std::string::npos ? local : local.substr(slash + 1);
  }

 private:
  bool Taken(const std::string& target, std::vector<NotAdded>* left) {
    bool disc = false, project = false;
    for (const std::string& d : onDisc) disc = disc || d == target;
    for (const std::string& d : folders) project = project || d == target;
    for (const auto& [dir, local] : files) project = project || Path(dir, BaseName(local)) == target;
    if (!disc && !project) return false;
    if (left)
      left->push_back({target, std::string("a file of that name is already in that folder ") +
                                   (disc ? "on the disc" : "of the project")});
    return true;
  }
};

}  // namespace zen::burn
