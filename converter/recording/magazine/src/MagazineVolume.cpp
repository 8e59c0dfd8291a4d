/*
 * Wraps a volume device so that it can be opened, locked, dismounted and have its removal
 * prevented. Construction already tries to open the device, and the open_ flag then gates the
 * later operations, which report 0 when nothing is open. Open itself returns 0 for success and -1
 * for failure, the reverse sense of the other calls.
 */
#include "magazine/MagazineVolume.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "zen/base/trace.h"

namespace {

class UnknownVolume : public VolumeDeviceApi {
 public:
  int DriveType() override { return 0; }
  bool Open() override { return false; }
  bool LockOnce() override { return false; }
  bool Dismount() override { return false; }
  bool PreventRemoval(bool) override { return false; }
  void Close() override {}
  int LastError() const override { return 0; }
};

}  // namespace

MagazineVolume::MagazineVolume(const std::string& path, const MagazineVolumeEnv& env)
    : path_(path), env_(env) {
  device_ = env_.device ? env_.device(path_) : nullptr;
  if (!device_) device_ = std::make_unique<UnknownVolume>();
  Open();
}

int MagazineVolume::Open() {
  driveType_ = device_->DriveType();
  if (driveType_ != kRemovable && driveType_ != kFixed && driveType_ != kCdrom) {
    zen::Trace("Cannot eject.  Drive type is incorrect.\n");
    return -1;
  }
  if (!device_->Open()) {
    ReportError("CreateFile");
    return -1;
  }
  open_ = true;
  return 0;
}

void MagazineVolume::Close() {
  if (open_) device_->Close();
  open_ = false;
}

int MagazineVolume::Lock() {
  // Without a device there is nothing to lock, and nothing to wait for.
  if (!open_) return 0;
  // A failed try is followed by a 500 ms wait, even the last, so giving up takes about 20 * 500 ms
  // = 10 seconds.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (device_->LockOnce()) return 1;
    if (env_.sleep) {
      env_.sleep(500);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  return 0;
}

int MagazineVolume::Dismount() { return open_ && device_->Dismount() ? 1 : 0; }

int MagazineVolume::PreventRemoval(bool prevent) {
  return open_ && device_->PreventRemoval(prevent) ? 1 : 0;
}

int MagazineVolume::LastError() const { return device_->LastError(); }

void MagazineVolume::ReportError(const char* text) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "Error %d: %s\n", LastError(), text);
  zen::Trace(buf);
}
