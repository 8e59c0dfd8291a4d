// IdentifyVolume agrees with findmnt and lsblk on the running system.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "scratch_dir.h"
#include "zen/volume/volume.h"

using namespace zen::volume;

namespace {

// Returns what the command printed. The exit status is dropped, so a missing tool looks the same
// as one that found nothing: an empty string.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

TEST(VolumeOracle, AgreesWithFindmntAndLsblk) {
  // A folder of the temporary directory's volume that exists for this test alone.
  const zen::testing::ScratchDir scratch("volume_oracle_");
  for (const std::string& path : {scratch.path().string(), std::string("/"), std::string("/proc"), std::string("/dev/shm")}) {
    SCOPED_TRACE(path);
    const VolumeInfo v = IdentifyVolume(path, SystemView::Live());
    // -T finds the mount that contains the path, and -v leaves the bracketed subfolder of a bind
    // mount out of SOURCE.
    std::istringstream line(Shell("findmnt -nv -o TARGET,SOURCE,FSTYPE -T '" + path + "' | head -1"));
    std::string target, source, type;
    line >> target >> source >> type;
    // Skipping returns from the test, so the paths after this one go unchecked too.
    if (target.empty()) GTEST_SKIP() << "findmnt gave nothing";
    EXPECT_EQ(v.mountPoint, target);
    EXPECT_EQ(v.fsType, type);
    if (type == "tmpfs") {
      EXPECT_EQ(v.driveType, kDriveRamDisk);
    }
    if (!v.diskName.empty()) {
      // -d lists whole disks without their partitions, matching diskName rather than deviceName. A
      // disk that lsblk does not list is not compared.
      std::istringstream rm(Shell("lsblk -dnro NAME,RM 2>/dev/null"));
      std::string name, flag;
      while (rm >> name >> flag) {
        if (name == v.diskName) {
          EXPECT_EQ(v.removable, flag == "1");
        }
      }
    } else {
      EXPECT_TRUE(v.driveType == kDriveUnknown || v.driveType == kDriveRemote || v.driveType == kDriveRamDisk)
          << v.driveType;
    }
  }
}
