/*
 * Checks volume identification and device requests against a made-up system in a scratch folder,
 * so no real drive is needed. The fixture writes sysfs entries, device files and a mount table
 * that agree with one another, then wraps the folder in a view. The tests pass that view to
 * IdentifyVolume and hand its result to VolumeDevice. Names and device numbers tie the pieces
 * together, so a new volume needs matching entries in each of them.
 */
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "zen/volume/volume.h"

namespace fs = std::filesystem;
using namespace zen::volume;

namespace {

// The count includes the descriptor the iterator itself holds on the folder. That one is there in
// each call, so compare two counts and do not read one alone.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// An ofstream creates no folders, so the parents come first.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A stand-in system: sysfs entries, device nodes as plain files, and a
// mount table whose mounts are folders of the scratch folder.
class StandInSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "dev");
    // The arguments are the name, the text of removable, the text of device/type and the
    // partitions.
    Disk("sdb", "1", "0", {"sdb1"});
    Disk("sr0", "1", "5", {});
    // The removable flag says 0, yet ClassifiesVolumes expects kDriveRemovable, so this disk shows
    // that the flag alone does not decide.
    Disk("mmcblk0", "0", "SD", {"mmcblk0p1"});
    Disk("vda", "0", "", {});
    fs::create_directories(root_ / "sys/dev/block");
    // The link name is the device number in the mount row of sdb1 below; the two must stay equal.
    fs::create_directory_symlink("../../block/sdb/sdb1", root_ / "sys/dev/block/8:17");
    std::string table;
    int id = 20;
    // Adds a folder and its row. The first call gives "20 1 8:17 / <root>/mnt/sdb1 rw - vfat
    // /dev/sdb1 rw", with the id counting up from there.
    auto mount = [&](const std::string& name, const std::string& devno, const std::string& type,
                     const std::string& source) {
      fs::create_directories(root_ / "mnt" / name);
      table += std::to_string(id++) + " 1 " + devno + " / " + (root_ / "mnt" / name).string() + " rw - " + type +
               " " + source + " rw\n";
    };
    table += "1 0 0:1 / / rw - overlay overlay rw\n";
    mount("sdb1", "8:17", "vfat", "/dev/sdb1");
    mount("sr0", "11:0", "iso9660", "/dev/sr0");
    mount("mmc", "179:1", "exfat", "/dev/mmcblk0p1");
    mount("vda", "254:0", "ext4", "/dev/vda");
    mount("nfs", "0:50", "nfs4", "server:/export");
    mount("cifs", "0:51", "cifs", "//server/share");
    mount("sshfs", "0:52", "fuse.sshfs", "user@host:");
    mount("tmp", "0:53", "tmpfs", "tmpfs");
    mount("overlay", "0:54", "overlay", "overlay");
    WriteFile(root_ / "mountinfo", table);
    for (const char* n : {"sdb", "sdb1", "sr0", "mmcblk0", "mmcblk0p1", "vda"}) WriteFile(root_ / "dev" / n, "");
    view_ = SystemView::StandIn(root_.string());
  }

  void Disk(const std::string& name, const std::string& removable, const std::string& type,
            std::vector<std::string> parts) {
    const fs::path d = root_ / "sys/block" / name;
    WriteFile(d / "removable", removable + "\n");
    // An empty type leaves the file out altogether, as for vda, rather than writing an empty one.
    if (!type.empty()) WriteFile(d / "device/type", type + "\n");
    fs::create_directories(root_ / "sys/class/block");
    fs::create_directory_symlink("../../block/" + name, root_ / "sys/class/block" / name);
    for (const auto& p : parts) {
      // A partition is a folder inside its disk's folder, marked by the partition file; the class
      // link makes it reachable by its own name.
      WriteFile(d / p / "partition", "1\n");
      fs::create_directory_symlink("../../block/" + name + "/" + p, root_ / "sys/class/block" / p);
    }
  }

  const zen::testing::ScratchDir scratch_{"volume_"};
  const fs::path& root_ = scratch_.path();
  SystemView view_;
};

}  // namespace

TEST(VolumeNames, UDisksObjectPaths) {
  EXPECT_EQ(UDisksObjectPath("sdb1"), "/org/freedesktop/UDisks2/block_devices/sdb1");
  // Bytes other than letters and digits become an underscore and two hex digits: '-' is 0x2d,
  // giving "_2d". The underscore is escaped as well, as "_5f", so two device names cannot end in
  // the same path.
  EXPECT_EQ(UDisksObjectPath("dm-0"), "/org/freedesktop/UDisks2/block_devices/dm_2d0");
  EXPECT_EQ(UDisksObjectPath("a.b_c"), "/org/freedesktop/UDisks2/block_devices/a_2eb_5fc");
}

TEST_F(StandInSystem, ClassifiesVolumes) {
  struct Case {
    const char* mount;
    int type;
    const char* device;
    const char* disk;
  } cases[] = {
      {"sdb1", kDriveRemovable, "sdb1", "sdb"}, {"sr0", kDriveCdrom, "sr0", "sr0"},
      {"mmc", kDriveRemovable, "mmcblk0p1", "mmcblk0"}, {"vda", kDriveFixed, "vda", "vda"},
      {"nfs", kDriveRemote, "", ""}, {"cifs", kDriveRemote, "", ""}, {"sshfs", kDriveRemote, "", ""},
      {"tmp", kDriveRamDisk, "", ""}, {"overlay", kDriveUnknown, "", ""},
  };
  for (const auto& c : cases) {
    // The query uses a folder below the mount, so the mount point has to be found from a path
    // inside it.
    fs::create_directories(root_ / "mnt" / c.mount / "DCIM");
    const VolumeInfo v = IdentifyVolume((root_ / "mnt" / c.mount / "DCIM").string(), view_);
    EXPECT_EQ(v.driveType, c.type) << c.mount;
    EXPECT_EQ(v.mountPoint, (root_ / "mnt" / c.mount).string()) << c.mount;
    EXPECT_EQ(v.deviceName, c.device) << c.mount;
    EXPECT_EQ(v.diskName, c.disk) << c.mount;
  }
  EXPECT_EQ(IdentifyVolume((root_ / "missing/file").string(), view_).driveType, kDriveNoRootDir);
  // A relative path finds the same volume.
  const fs::path here = fs::current_path();
  // The working directory belongs to the whole process, so it is put back before the checks. DCIM
  // exists here because the loop above made it.
  fs::current_path(root_ / "mnt/sdb1");
  const VolumeInfo rel = IdentifyVolume("DCIM/../DCIM", view_);
  fs::current_path(here);
  EXPECT_EQ(rel.deviceName, "sdb1");
  // sdb1 is the partition, but diskNode names the whole disk.
  EXPECT_EQ(rel.diskNode, (root_ / "dev/sdb").string());
}

TEST_F(StandInSystem, RequestsLeaveNoDescriptorAndNeverForceAnUnmount) {
  const VolumeInfo v = IdentifyVolume((root_ / "mnt/sdb1").string(), view_);
  ASSERT_EQ(v.driveType, kDriveRemovable);
  // Taken after IdentifyVolume, so the later counts measure the device object alone.
  const int before = OpenDescriptors();
  VolumeDevice d(v, view_);
  EXPECT_FALSE(d.LockOnce());  // nothing acts before Open
  EXPECT_EQ(d.LastError(), EBADF);
  ASSERT_TRUE(d.Open());
  // An open device holds no descriptor, since one on the mounted folder would keep the volume busy
  // during its own unmount.
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(d.PreventRemoval(true));
  EXPECT_TRUE(d.LockOnce());
  // No bus in this view: umount2, which a folder that is no mount refuses.
  EXPECT_FALSE(d.Dismount());
  EXPECT_TRUE(d.LastError() == EINVAL || d.LastError() == EPERM) << d.LastError();
  EXPECT_TRUE(fs::exists(root_ / "mnt/sdb1"));
  EXPECT_TRUE(d.PreventRemoval(false));
  d.Close();
  EXPECT_EQ(OpenDescriptors(), before);
  // A mount point that does not open: every request fails.
  VolumeInfo gone = v;
  // Only the mount point changes; the other fields still describe a known volume, so the failure
  // comes from the folder.
  gone.mountPoint = (root_ / "mnt/none").string();
  VolumeDevice g(gone, view_);
  EXPECT_FALSE(g.Open());
  EXPECT_EQ(g.LastError(), ENOENT);
  EXPECT_FALSE(g.PreventRemoval(true));
  EXPECT_FALSE(g.Dismount());
}
