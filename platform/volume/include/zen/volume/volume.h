// The volume that holds a file, and requests on it: what a removable medium
// needs before it may be taken out (flushed, unmounted, released).
#pragma once

#include <sys/types.h>

#include <string>

namespace zen::volume {

// The drive types callers store.
enum DriveType : int {
  kDriveUnknown = 0,     // no block device under the file system
  kDriveNoRootDir = 1,   // the path does not exist
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdrom = 5,
  kDriveRamDisk = 6,
};

// Where the system is read from. A view is wholly live or wholly a
// stand-in: a stand-in has a system bus only when one is named, and never
// falls back to the live one.
struct SystemView {
  std::string mountinfo = "/proc/self/mountinfo";
  std::string sysfs = "/sys";
  std::string dev = "/dev";
  std::string bus;  // D-Bus address of the system bus; empty: live bus (live view) or none
  bool live = true;

  static SystemView Live() { return {}; }
  // ROOT/mountinfo, ROOT/sys and ROOT/dev; `bus` a private bus address.
  static SystemView StandIn(const std::string& root, std::string bus = {});
};

struct VolumeInfo {
  int driveType = kDriveUnknown;
  std::string canonicalPath;
  std::string mountPoint;
  std::string fsType;
  std::string source;       // as the mount table gives it
  std::string deviceName;   // block device of the file system: sdb1, dm-0, ...
  std::string deviceNode;   // DEV/deviceName
  std::string diskName;     // the whole disk: sdb
  std::string diskNode;     // DEV/diskName
  dev_t device = 0;
  bool removable = false;   // the disk's removable flag
};

// Canonical path, its mount, the mount's block device and its disk, then
// the drive type from the file-system type and the disk's sysfs entries.
VolumeInfo IdentifyVolume(const std::string& path, const SystemView& view);

// The object path udisks2 gives a block device: characters outside A-Z,
// a-z and 0-9 become "_" and two hex digits.
std::string UDisksObjectPath(const std::string& deviceName);

// Requests on a volume; errno values as last error. The layer keeps no
// descriptor between requests: one on the file system would make its
// dismount fail as busy.
class VolumeDevice {
 public:
  VolumeDevice(VolumeInfo info, SystemView view);

  // The mount point opens: later requests may act. Otherwise they all fail
  // without effect.
  bool Open();
  // Flushes the file system (one attempt).
  bool LockOnce();
  // Unmounts through udisks2, or with umount2 when no bus or no udisks2
  // answers. Never forced or lazy: a busy volume stays mounted (EBUSY).
  bool Dismount();
  // A mounted removable medium is held by the kernel while its file system
  // is open; nothing to ask for.
  bool PreventRemoval(bool prevent);
  void Close();
  int LastError() const { return error_; }
  const VolumeInfo& Info() const { return info_; }

 private:
  bool Fail(int err);
  // 1 unmounted, 0 refused (error_ set), -1 no answer from udisks2.
  int UDisksUnmount();

  VolumeInfo info_;
  SystemView view_;
  bool open_ = false;
  int error_ = 0;
};

}  // namespace zen::volume
