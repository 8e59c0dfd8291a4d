// A CD/DVD writer and the disc image built for it: drives, the disc, the
// image tree, writing and the events of the writer's own threads, collected
// on the caller's thread by Poll(). Disc paths take "/" or "\" as separator;
// the root is "/".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zen::burn {

struct BurnEvent {
  enum Kind { EraseDone, WriteDone, FinalizingTrack, DebugMessage };
  Kind kind = DebugMessage;
  bool success = false;
  std::string text;
};

class DiscBurner {
 public:
  virtual ~DiscBurner() = default;

  // Drives, by index in the order listed.
  virtual std::vector<std::string> DriveNames() = 0;
  virtual bool SelectDrive(int index) = 0;
  // The selected drive as the logs name it (a device path or address).
  virtual std::string DriveAddress() = 0;

  // The disc in the selected drive.
  virtual bool TestUnitReady(int timeoutMs) = 0;
  virtual int SessionCount() = 0;
  // Loads session n (from 1) into the image root.
  virtual bool ImportSession(int session) = 0;

  // The image.
  virtual void SetVolumeId(const std::string& id) = 0;
  virtual bool CreateFolder(const std::string& discPath) = 0;
  virtual bool AddFile(const std::string& discFolder, const std::string& localPath) = 0;
  // Computes the image; its size in 2048-byte blocks.
  virtual int64_t ImageBlocks() = 0;

  // Writing runs on the writer's threads; the events report its end.
  virtual bool StartWrite() = 0;
  virtual int64_t BytesWritten() = 0;
  virtual void Abort() = 0;
  virtual bool WaitForDrive(int timeoutMs) = 0;
  virtual bool Eject() = 0;
  virtual std::vector<BurnEvent> Poll() = 0;
};

// The system's writers; null when the device layer cannot start. Defined by
// the implementation library.
std::unique_ptr<DiscBurner> OpenDiscBurner();

}  // namespace zen::burn
