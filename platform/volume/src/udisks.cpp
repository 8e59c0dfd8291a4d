// Unmount through udisks2 on the system bus (sd-bus).
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "zen/volume/volume.h"

namespace zen::volume {
namespace {

struct BusDeleter {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};

// A bus for the view: its named address, the live system bus, or none.
sd_bus* OpenBus(const SystemView& view) {
  sd_bus* bus = nullptr;
  if (!view.bus.empty()) {
    if (sd_bus_new(&bus) < 0) return nullptr;
    // A connection built by hand needs its address, and the bus client flag that makes it
    // introduce itself to a message bus, before it starts. No owner holds it yet, so a failure
    // must release it here.
    if (sd_bus_set_address(bus, view.bus.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
      sd_bus_unref(bus);
      return nullptr;
    }
    return bus;
  }
  if (!view.live) return nullptr;
  return sd_bus_open_system(&bus) < 0 ? nullptr : bus;
}

// A null s counts as no match, so an error without a name can be passed in.
bool StartsWith(const char* s, const char* prefix) {
  return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// Sets error_ only when it returns 0. On -1 it is left alone, and Dismount() goes on to umount2.
int VolumeDevice::UDisksUnmount() {
  if (info_.deviceName.empty()) return -1;
  std::unique_ptr<sd_bus, BusDeleter> bus(OpenBus(view_));
  if (!bus) return -1;
  sd_bus_message* raw = nullptr;
  const std::string object = UDisksObjectPath(info_.deviceName);
  if (sd_bus_message_new_method_call(bus.get(), &raw, "org.freedesktop.UDisks2", object.c_str(),
                                     "org.freedesktop.UDisks2.Filesystem", "Unmount") < 0) {
    return -1;
  }
  std::unique_ptr<sd_bus_message, MessageDeleter> call(raw);
  // The options hold one entry, which makes udisks2 refuse rather than wait for someone to enter a
  // password.
  if (sd_bus_message_append(call.get(), "a{sv}", 1, "auth.no_user_interaction", "b", 1) < 0) return -1;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The timeout is in microseconds: ten seconds.
  const int r = sd_bus_call(bus.get(), call.get(), 10ULL * 1000 * 1000, &error, &reply);
  sd_bus_message_unref(reply);
  if (r >= 0) {
    sd_bus_error_free(&error);
    return 1;
  }
  int result = -1;  // no udisks2 to answer: the caller unmounts itself
  // Only an error named by udisks2 itself is a refusal. Others, such as a missing service, keep
  // -1.
  if (StartsWith(error.name, "org.freedesktop.UDisks2.Error.")) {
    result = 0;
    if (std::strcmp(error.name, "org.freedesktop.UDisks2.Error.DeviceBusy") == 0) {
      error_ = EBUSY;
    } else if (StartsWith(error.name, "org.freedesktop.UDisks2.Error.NotAuthorized")) {
      // The prefix also takes in the longer names, such as NotAuthorizedCanObtain.
      error_ = EACCES;
    } else {
      error_ = EIO;
    }
  }
  sd_bus_error_free(&error);
  return result;
}

}  // namespace zen::volume
