/*
 * Supplies the magazine's volume operations from the running system. The device factory put into
 * the environment builds, for a given path, an adapter that identifies the volume and then hands
 * the VolumeDeviceApi calls straight to the zen::volume::VolumeDevice it owns.
 */
#include <memory>
#include <string>

#include "magazine/MagazineVolume.h"
#include "zen/volume/volume.h"

namespace {

// The volume that holds the magazine file, on the running system.
class LiveVolume : public VolumeDeviceApi {
 public:
  explicit LiveVolume(const std::string& path)
      : device_(zen::volume::IdentifyVolume(path, zen::volume::SystemView::Live()),
                zen::volume::SystemView::Live()) {}
  int DriveType() override { return device_.Info().driveType; }
  bool Open() override { return device_.Open(); }
  bool LockOnce() override { return device_.LockOnce(); }
  bool Dismount() override { return device_.Dismount(); }
  bool PreventRemoval(bool prevent) override { return device_.PreventRemoval(prevent); }
  void Close() override { device_.Close(); }
  int LastError() const override { return device_.LastError(); }

 private:
  zen::volume::VolumeDevice device_;
};

}  // namespace

MagazineVolumeEnv MagazineVolumeLive() {
  MagazineVolumeEnv env;
  // Only the device member is set here, so the others, such as sleep, keep whatever
  // MagazineVolumeEnv gives them by default.
  env.device = [](const std::string& path) -> std::unique_ptr<VolumeDeviceApi> {
    return std::make_unique<LiveVolume>(path);
  };
  return env;
}
