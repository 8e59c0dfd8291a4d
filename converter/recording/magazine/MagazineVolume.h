// Locks a magazine's removable medium while it is open and dismounts it when
// it is closed, through a volume device of the system.
#pragma once

#include <functional>
#include <memory>
#include <string>

// The system's view of the volume that holds a path. Drive types as stored:
// 0 unknown, 1 no root directory, 2 removable, 3 fixed, 4 remote, 5 CD-ROM,
// 6 RAM disk. Requests answer true on success; LastError is errno-like.
class VolumeDeviceApi {
 public:
  virtual ~VolumeDeviceApi() = default;
  virtual int DriveType() = 0;
  virtual bool Open() = 0;
  virtual bool LockOnce() = 0;
  virtual bool Dismount() = 0;
  virtual bool PreventRemoval(bool prevent) = 0;
  virtual void Close() = 0;
  virtual int LastError() const = 0;
};

struct MagazineVolumeEnv {
  // Builds the device for the volume holding a path; empty: a device of
  // unknown type, so no request ever reaches the system.
  std::function<std::unique_ptr<VolumeDeviceApi>(const std::string& path)> device;
  // Pauses between lock attempts; empty: a real sleep.
  std::function<void(int ms)> sleep;
};

// The volume steps on the running system (what the converter object uses):
// the volume that holds the file, from the mount table and sysfs.
MagazineVolumeEnv MagazineVolumeLive();

class MagazineVolume {
 public:
  static constexpr int kRemovable = 2, kFixed = 3, kCdrom = 5;

  MagazineVolume(const std::string& path, const MagazineVolumeEnv& env);
  ~MagazineVolume() = default;

  // 0 with the device open, -1 when the drive type is not supported or the
  // device does not open (both traced).
  int Open();
  void Close();
  // 1 once locked, 0 after 20 attempts 500 ms apart.
  int Lock();
  int Dismount();
  int PreventRemoval(bool prevent);
  void ReportError(const char* text);
  int DriveType() const { return driveType_; }
  int LastError() const;

 private:
  std::string path_;
  MagazineVolumeEnv env_;
  std::unique_ptr<VolumeDeviceApi> device_;
  bool open_ = false;
  int driveType_ = 0;
};
