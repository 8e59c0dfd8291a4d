// Translations of what a drive reports (MMC profiles, drive information,
// profile lists and speed descriptors) into the burner's terms. Plain data
// in, plain data out, so they are tested without a drive.
#pragma once

#include <string>
#include <vector>

#include "zen/burn/burner.h"

namespace zen::burn {

// Disc type (burner.h numbering) of an MMC profile number.
int DiscTypeFromProfile(int profile);

// The capability bits of a drive's information block.
struct DriveInfoFlags {
  bool readDvdRam = false, readDvdR = false, readDvdRom = false, readCdr = false, readCdrw = false;
  bool writeDvdRam = false, writeDvdR = false, writeCdr = false, writeCdrw = false;
  bool writeSimulate = false;
};

// One speed descriptor, in KB/s.
struct SpeedDescriptor {
  int writeSpeed = 0;
  int readSpeed = 0;
};

// Flags from the drive information, DVD+R, DVD+RW and DVD-RW from the
// profile list (the information block has no flags for them), the fastest
// speeds from the descriptors.
DriveCaps CapsFrom(const DriveInfoFlags& info, const std::vector<int>& profiles,
                   const std::vector<SpeedDescriptor>& speeds, bool underrunProtection);

// What a regular file used as a drive can do: read and write DVD-RAM and
// test-write, at one speed.
DriveCaps FileDriveCaps();

// The write speed a drive accepts when asked for v KB/s: the fastest
// descriptor not faster than v, else the slowest; 0 (the maximum) for v <= 0
// or without descriptors.
int AcceptedWriteSpeed(const std::vector<SpeedDescriptor>& speeds, int v);

// What a failed operation says, from the first and the last error libburn
// and libisofs posted during it, and the last of them other than
// libisofs' "Image write cancelled" (`summary`): the last, then the first
// where it differs ("Burn run failed: Cannot write desired amount of 32768
// bytes. ...: ... (File too large)"). "Image write cancelled", libisofs'
// word for a generator that libburn stopped reading, says nothing of why:
// when it comes last, the summary before it takes its place, else the first
// error, else a sentence that says what stopped. Empty without errors.
std::string OperationReason(const std::string& firstError, const std::string& lastError,
                            const std::string& summary);

}  // namespace zen::burn
