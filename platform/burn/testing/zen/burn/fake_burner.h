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
  bool writing = false;

  std::vector<std::string> DriveNames() override { return drives; }
  bool SelectDrive(int index) override {
    calls.push_back("SelectDrive " + std::to_string(index));
    return index >= 0 && index < static_cast<int>(drives.size());
  }
  std::string DriveAddress() override { return address; }
  bool TestUnitReady(int timeoutMs) override {
    calls.push_back("TestUnitReady " + std::to_string(timeoutMs));
    return ready;
  }
  int SessionCount() override { return sessions; }
  bool ImportSession(int session) override {
    calls.push_back("ImportSession " + std::to_string(session));
    return ready;
  }
  void SetVolumeId(const std::string& id) override { calls.push_back("SetVolumeId " + id); }
  bool CreateFolder(const std::string& p) override {
    calls.push_back("CreateFolder " + p);
    folders.push_back(p);
    return true;
  }
  bool AddFile(const std::string& folder, const std::string& local) override {
    calls.push_back("AddFile " + folder + " " + local);
    files.emplace_back(folder, local);
    blocks += 1;
    return true;
  }
  int64_t ImageBlocks() override { return blocks + 16; }
  bool StartWrite() override {
    calls.push_back("StartWrite");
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
    if (!writing) return {};
    writing = false;
    return {{BurnEvent::DebugMessage, true, "writing"},
            {BurnEvent::FinalizingTrack, true, ""},
            {BurnEvent::WriteDone, writeSucceeds, writeSucceeds ? "ok" : "write failed"}};
  }
};

}  // namespace zen::burn
