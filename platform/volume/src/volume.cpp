/*
 * Finds the mount that holds a path and the kind of drive beneath it, and flushes or unmounts that
 * volume. IdentifyVolume() goes from the canonical path to the mount table and from there through
 * sysfs to the block device and its disk; when a step finds nothing it returns early with the
 * fields filled so far. VolumeDevice works on such a result. Its Open() must succeed before the
 * other requests do anything, and a failed request leaves an errno value for LastError().
 */
#include "zen/volume/volume.h"

#include <fcntl.h>
#include <libmount.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

namespace zen::volume {
namespace {

// A missing or unreadable file gives an empty string, so absent sysfs attributes simply match
// nothing.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

std::string BaseName(const std::string& p) {
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string DirName(const std::string& p) {
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : p.substr(0, slash);
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

struct TableDeleter {
  void operator()(libmnt_table* t) const { mnt_unref_table(t); }
};

}  // namespace

SystemView SystemView::StandIn(const std::string& root, std::string bus) {
  SystemView v;
  v.mountinfo = root + "/mountinfo";
  v.sysfs = root + "/sys";
  v.dev = root + "/dev";
  v.bus = std::move(bus);
  v.live = false;
  return v;
}

std::string UDisksObjectPath(const std::string& deviceName) {
  std::string out = "/org/freedesktop/UDisks2/block_devices/";
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : deviceName) {
    // Plain ASCII ranges keep the result independent of the locale. For "dm-0" the hyphen is 0x2d,
    // giving "dm_2d0".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += char(c);
    } else {
      out += '_';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

VolumeInfo IdentifyVolume(const std::string& path, const SystemView& view) {
  VolumeInfo info;
  info.canonicalPath = RealPath(path.empty() ? std::string(".") : path);
  if (info.canonicalPath.empty()) {
    // Any path that cannot be resolved ends here, not just one that does not exist.
    info.driveType = kDriveNoRootDir;
    return info;
  }
  std::unique_ptr<libmnt_table, TableDeleter> table(mnt_new_table());
  if (!table || mnt_table_parse_file(table.get(), view.mountinfo.c_str()) != 0) return info;
  // The last mount over the longest prefix of the path holds it.
  libmnt_fs* best = nullptr;
  std::size_t bestLen = 0;
  libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
  libmnt_fs* fs = nullptr;
  while (it && mnt_table_next_fs(table.get(), it, &fs) == 0) {
    const char* target = mnt_fs_get_target(fs);
    if (!target) continue;
    const std::string t = target;
    // The "/" after the prefix keeps a mount on /mnt/a from claiming /mnt/ab/file.
    const bool covers = t == "/" || info.canonicalPath == t ||
                        (info.canonicalPath.size() > t.size() && info.canonicalPath.compare(0, t.size(), t) == 0 &&
                         info.canonicalPath[t.size()] == '/');
    // With >= a later mount on the same target wins, as it hides the earlier one.
    if (covers && t.size() >= bestLen) {
      best = fs;
      bestLen = t.size();
    }
  }
  mnt_free_iter(it);
  if (!best) return info;
  // best belongs to the table, so its strings are copied while the table is alive.
  info.mountPoint = mnt_fs_get_target(best);
  info.fsType = mnt_fs_get_fstype(best) ? mnt_fs_get_fstype(best) : "";
  info.source = mnt_fs_get_source(best) ? mnt_fs_get_source(best) : "";
  info.device = mnt_fs_get_devno(best);

  // These types are settled by name, before the sysfs lookup, because they have no local block
  // device to find.
  static const std::set<std::string> kRemote = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "fuse.sshfs"};
  static const std::set<std::string> kRam = {"tmpfs", "ramfs"};
  if (kRemote.count(info.fsType)) {
    info.driveType = kDriveRemote;
    return info;
  }
  if (kRam.count(info.fsType)) {
    info.driveType = kDriveRamDisk;
    return info;
  }
  // The block device: by the mount's device number, else by the source's name.
  std::string sysEntry;
  const std::string byNumber = view.sysfs + "/dev/block/" + std::to_string(major(info.device)) + ":" +
                               std::to_string(minor(info.device));
  // Device number 8:17 is looked up as dev/block/8:17. Some file systems, btrfs among them, report
  // a number that no block device has; then a source such as /dev/sdb1 is tried as
  // class/block/sdb1. Resolving the link gives the real sysfs directory, which the search for the
  // disk relies on.
  if (info.device != 0 && Exists(byNumber)) sysEntry = RealPath(byNumber);
  if (sysEntry.empty() && info.source.rfind("/dev/", 0) == 0) {
    const std::string byName = view.sysfs + "/class/block/" + BaseName(info.source);
    if (Exists(byName)) sysEntry = RealPath(byName);
  }
  if (sysEntry.empty()) return info;  // no block device: unknown
  info.deviceName = BaseName(sysEntry);
  info.deviceNode = view.dev + "/" + info.deviceName;
  // A partition's directory has a "partition" file and lies inside its disk's: .../block/sdb/sdb1
  // leads to .../block/sdb. Anything else counts as its own disk.
  const std::string diskEntry = Exists(sysEntry + "/partition") ? DirName(sysEntry) : sysEntry;
  info.diskName = BaseName(diskEntry);
  info.diskNode = view.dev + "/" + info.diskName;
  info.removable = ReadFirstLine(diskEntry + "/removable") == "1";
  const std::string type = ReadFirstLine(diskEntry + "/device/type");
  // Optical drives usually set the removable flag too, so they must be tested before it.
  if (info.diskName.rfind("sr", 0) == 0 || type == "5") {
    info.driveType = kDriveCdrom;
  } else if (info.diskName.rfind("ram", 0) == 0 || info.diskName.rfind("zram", 0) == 0) {
    info.driveType = kDriveRamDisk;
  } else if (info.removable || type == "SD" || type == "MMC") {
    // SD and MMC media count as removable even when the flag is not set.
    info.driveType = kDriveRemovable;
  } else {
    info.driveType = kDriveFixed;
  }
  return info;
}

VolumeDevice::VolumeDevice(VolumeInfo info, SystemView view) : info_(std::move(info)), view_(std::move(view)) {}

bool VolumeDevice::Fail(int err) {
  error_ = err;
  return false;
}

bool VolumeDevice::Open() {
  // Opening only proves that the mount point can be reached. An info without a mount point has an
  // empty path and fails here.
  const int fd = ::open(info_.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  ::close(fd);
  open_ = true;
  error_ = 0;
  return true;
}

void VolumeDevice::Close() { open_ = false; }

bool VolumeDevice::PreventRemoval(bool) {
  if (!open_) return Fail(EBADF);
  return true;
}

bool VolumeDevice::LockOnce() {
  if (!open_) return Fail(EBADF);
  // A fixed drive reports success without being flushed.
  if (info_.driveType == kDriveFixed) return true;
  const int fd = ::open(info_.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  const int r = ::syncfs(fd);
  // Saved at once, since close() may overwrite errno.
  const int err = errno;
  ::close(fd);
  return r == 0 ? true : Fail(err);
}

bool VolumeDevice::Dismount() {
  if (!open_) return Fail(EBADF);
  // A fixed drive stays mounted although the result is true.
  if (info_.driveType == kDriveFixed) return true;
  const int u = UDisksUnmount();
  if (u == 1) return true;
  // UDisksUnmount() has already set error_. A refusal is final: umount2 is tried only when udisks2
  // gave no answer.
  if (u == 0) return false;
  if (::umount2(info_.mountPoint.c_str(), 0) == 0) return true;
  return Fail(errno);
}

}  // namespace zen::volume
