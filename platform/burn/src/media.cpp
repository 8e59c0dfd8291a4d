/*
 * Turns raw drive data into the values the burn code reports: disc type, capabilities, a write
 * speed and an error text. The functions are independent and keep no state, so each result depends
 * on the arguments alone. Drive capabilities come from three sources: feature flags, the profile
 * list and the speed descriptors.
 */
#include "zen/burn/media.h"

#include <algorithm>

namespace zen::burn {

int DiscTypeFromProfile(int profile) {
  switch (profile) {
    case 0x08: return kCdRom;
    case 0x09: return kCdR;
    case 0x0A: return kCdRw;
    case 0x10: return kDvdRom;
    case 0x11:
    case 0x15:
    case 0x16: return kDvdR;
    case 0x12: return kDvdRam;
    case 0x13:
    case 0x14: return kDvdRw;
    case 0x1B:
    case 0x2B: return kDvdPlusR;
    case 0x1A: return kDvdPlusRw;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43: return kBd;
    default: return kNoDisc;
  }
}

DriveCaps CapsFrom(const DriveInfoFlags& info, const std::vector<int>& profiles,
                   const std::vector<SpeedDescriptor>& speeds, bool underrunProtection) {
  auto has = [&](int p) { return std::find(profiles.begin(), profiles.end(), p) != profiles.end(); };
  DriveCaps c;
  c.readCdr = info.readCdr;
  c.readCdrw = info.readCdrw;
  c.readDvd = info.readDvdRom;
  c.readDvdR = info.readDvdR;
  c.readDvdRam = info.readDvdRam;
  c.writeCdr = info.writeCdr;
  c.writeCdrw = info.writeCdrw;
  c.writeDvdR = info.writeDvdR;
  c.writeDvdRam = info.writeDvdRam;
  c.writeTest = info.writeSimulate;
  c.underrunProtection = underrunProtection;
  // These formats are judged from the profile list, not the info flags, and one match sets both
  // the read and the write capability.
  const bool dvdRw = has(0x13) || has(0x14);
  const bool dvdPlusR = has(0x1B) || has(0x2B);
  const bool dvdPlusRw = has(0x1A);
  c.readDvdRw = c.writeDvdRw = dvdRw;
  c.readDvdPlusR = c.writeDvdPlusR = dvdPlusR;
  c.readDvdPlusRw = c.writeDvdPlusRw = dvdPlusRw;
  for (const SpeedDescriptor& s : speeds) {
    // Each maximum is taken on its own, so the two may come from different descriptors; an empty
    // list leaves the defaults.
    c.maxWriteSpeed = std::max(c.maxWriteSpeed, s.writeSpeed);
    c.maxReadSpeed = std::max(c.maxReadSpeed, s.readSpeed);
  }
  return c;
}

DriveCaps FileDriveCaps() {
  DriveCaps c;
  c.readDvdRam = c.writeDvdRam = true;
  c.writeTest = true;
  return c;
}

// Picks the fastest listed speed not above v, or the slowest listed one when all exceed it. With
// 8, 16 and 24 listed, 20 gives 16 and 4 gives 8. Zero comes back for a non-positive v or when no
// positive speed is listed.
int AcceptedWriteSpeed(const std::vector<SpeedDescriptor>& speeds, int v) {
  if (v <= 0) return 0;
  int best = 0, slowest = 0;
  for (const SpeedDescriptor& s : speeds) {
    if (s.writeSpeed <= 0) continue;
    if (slowest == 0 || s.writeSpeed < slowest) slowest = s.writeSpeed;
    if (s.writeSpeed <= v && s.writeSpeed > best) best = s.writeSpeed;
  }
  return best > 0 ? best : slowest;
}

std::string OperationReason(const std::string& firstError, const std::string& lastError,
                            const std::string& summary) {
  const std::string cancelled = "Image write cancelled";
  // The generator's word came after the summary of what stopped it: the
  // summary stands in its place.
  if (lastError == cancelled && !summary.empty() && summary != cancelled)
    return OperationReason(firstError, summary, summary);
  // The recursive call above cannot loop, because it passes a summary that differs from the cancel
  // text.
  if (lastError == cancelled)
    return firstError.empty() || firstError == cancelled
               ? "The session's data stopped before its end (libisofs: " + cancelled + ")"
               : firstError;
  // The last error leads and the first follows as its cause, unless they are equal or one is
  // empty.
  if (lastError.empty() || firstError.empty() || firstError == lastError) return lastError;
  return lastError + ": " + firstError;
}

}  // namespace zen::burn
