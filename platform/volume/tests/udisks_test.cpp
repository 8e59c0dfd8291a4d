// Unmount through a stand-in UDisks2 service on a private bus: a
// dbus-daemon of the test's own, and an sd-bus object on a thread.
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"
#include "zen/volume/volume.h"

namespace fs = std::filesystem;
using namespace zen::volume;

namespace {

// What the stand-in service saw, and how it answers.
struct ServiceState {
  std::mutex lock;
  std::vector<std::string> calls;  // object path of each Unmount
  std::vector<std::string> options;  // "key=bool" of each option
  const char* replyError = nullptr;  // null: success
};

// Runs on the service thread while the test bodies read the same state on the main thread, so the
// lock covers each access to it. The answer is copied out under the lock, which lets the reply go
// out after the lock is released.
int OnUnmount(sd_bus_message* m, void* data, sd_bus_error* error) {
  auto* s = static_cast<ServiceState*>(data);
  const char* reply = nullptr;
  {
    std::lock_guard<std::mutex> g(s->lock);
    reply = s->replyError;
    s->calls.push_back(sd_bus_message_get_path(m));
    // The body is an array of dict entries. Entering an entry returns 0 at the end of the array,
    // which ends the loop, and an entered container has to be exited before the reader can move on
    // to the next.
    if (sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
      while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        // sd-bus stores a boolean in an int, so a bool here would be overrun. The -1 stays when
        // the option is no boolean, which records it as "key=-1", distinct from 0 and 1.
        int value = -1;
        sd_bus_message_read(m, "s", &key);
        if (sd_bus_message_enter_container(m, 'v', "b") > 0) {
          sd_bus_message_read(m, "b", &value);
          sd_bus_message_exit_container(m);
        } else {
          sd_bus_message_skip(m, "v");
        }
        s->options.push_back(std::string(key ? key : "?") + "=" + std::to_string(value));
        sd_bus_message_exit_container(m);
      }
      sd_bus_message_exit_container(m);
    }
  }
  // sd_bus_error_set returns a negative errno for an error name, and sd-bus turns the filled-in
  // error into the reply.
  if (reply) return sd_bus_error_set(error, reply, "refused by the stand-in");
  return sd_bus_reply_method_return(m, "");
}

// sd-bus checks a call's signature against "a{sv}" before it runs the handler, so OnUnmount can
// rely on finding the array.
const sd_bus_vtable kFilesystem[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Unmount", "a{sv}", "", OnUnmount, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "mnt/sdb1");
    fs::create_directories(root_ / "sys/block/sdb/sdb1");
    std::ofstream(root_ / "sys/block/sdb/removable") << "1\n";
    std::ofstream(root_ / "sys/block/sdb/sdb1/partition") << "1\n";
    fs::create_directories(root_ / "sys/class/block");
    // Link targets are relative to the folder holding the link: from sys/class/block, two steps up
    // is sys, so this leads to sys/block/sdb.
    fs::create_directory_symlink("../../block/sdb", root_ / "sys/class/block/sdb");
    fs::create_directory_symlink("../../block/sdb/sdb1", root_ / "sys/class/block/sdb1");
    std::ofstream(root_ / "mountinfo") << "1 0 0:1 / / rw - overlay overlay rw\n30 1 8:17 / "
                                       << (root_ / "mnt/sdb1").string() << " rw - vfat /dev/sdb1 rw\n";
    // The daemon writes its address to descriptor 1, which the child makes the write end of this
    // pipe.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string address = "--address=unix:path=" + (root_ / "bus").string();
    daemon_ = ::fork();
    ASSERT_GE(daemon_, 0);
    // If exec fails, the child must leave through _exit: returning would run the rest of the
    // tests, and the fixture's cleanup, a second time.
    if (daemon_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", address.c_str(), "--print-address=1",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own write end, so a daemon that dies early ends this loop by end
    // of file instead of blocking it, and the address stays empty.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
    ASSERT_FALSE(address_.empty()) << "dbus-daemon gave no address";
    view_ = SystemView::StandIn(root_.string(), address_);
  }

  // Runs after a failed SetUp as well. The check on daemon_ matters then: kill with the initial -1
  // would signal all processes the user may signal. The service leaves the bus before the daemon
  // goes, and waitpid keeps no zombie behind.
  void TearDown() override {
    StopService();
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

  // Call it once per test: StopService leaves stop_ set, and a second service would leave its loop
  // at once.
  void StartService() {
    ready_ = false;
    service_ = std::thread([this] {
      sd_bus* bus = nullptr;
      sd_bus_slot* slot = nullptr;
      if (sd_bus_new(&bus) < 0) return;
      // The object is added before the name is requested, so a client that sees the name owned
      // also finds the object.
      if (sd_bus_set_address(bus, address_.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
          sd_bus_start(bus) >= 0 &&
          sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/UDisks2/block_devices/sdb1",
                                   "org.freedesktop.UDisks2.Filesystem", kFilesystem, &state_) >= 0 &&
          sd_bus_request_name(bus, "org.freedesktop.UDisks2", 0) >= 0) {
        ready_ = true;
        while (!stop_) {
          const int r = sd_bus_process(bus, nullptr);
          // A positive result means a message was handled and more may be queued, so waiting comes
          // only after 0. The wait is at most 50 ms, which bounds how long StopService takes to be
          // noticed.
          if (r > 0) continue;
          if (r < 0) break;
          sd_bus_wait(bus, 50 * 1000);
        }
      } else {
        // Set on failure too, or the spin at the end of StartService would not finish.
        ready_ = true;
      }
      sd_bus_slot_unref(slot);
      // Flushing before the close sends a reply that is still queued.
      sd_bus_flush_close_unref(bus);
    });
    while (!ready_) std::this_thread::yield();
  }

  void StopService() {
    stop_ = true;
    if (service_.joinable()) service_.join();
  }

  // Goes through the mount table and sysfs entries written by SetUp, so the device under test is
  // found the way a real one would be.
  VolumeDevice Device() {
    const VolumeInfo v = IdentifyVolume((root_ / "mnt/sdb1").string(), view_);
    EXPECT_EQ(v.driveType, kDriveRemovable);
    EXPECT_EQ(v.deviceName, "sdb1");
    return VolumeDevice(v, view_);
  }

  const zen::testing::ScratchDir scratch_{"udisks_"};
  // Refers into scratch_, which therefore has to be declared first.
  const fs::path& root_ = scratch_.path();
  pid_t daemon_ = -1;
  std::string address_;
  SystemView view_;
  ServiceState state_;
  std::thread service_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
};

}  // namespace

TEST_F(PrivateBus, UnmountGoesToUDisksWithoutUserInteraction) {
  StartService();
  VolumeDevice d = Device();
  ASSERT_TRUE(d.Open());
  EXPECT_TRUE(d.Dismount());
  std::lock_guard<std::mutex> g(state_.lock);
  ASSERT_EQ(state_.calls.size(), 1u);
  EXPECT_EQ(state_.calls[0], "/org/freedesktop/UDisks2/block_devices/sdb1");
  // Comparing the whole list also shows that no further option, such as a forced unmount, was
  // sent.
  EXPECT_EQ(state_.options, std::vector<std::string>{"auth.no_user_interaction=1"});
}

TEST_F(PrivateBus, UDisksErrorsBecomeErrnoValues) {
  struct Case {
    const char* error;
    int err;
  } cases[] = {{"org.freedesktop.UDisks2.Error.DeviceBusy", EBUSY},
               {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", EACCES},
               {"org.freedesktop.UDisks2.Error.Failed", EIO}};
  StartService();
  for (const auto& c : cases) {
    {
      std::lock_guard<std::mutex> g(state_.lock);
      // Only the pointer is stored; the names are literals and outlive the service thread.
      state_.replyError = c.error;
    }
    // A new device each round, so LastError cannot be left over from the case before.
    VolumeDevice d = Device();
    ASSERT_TRUE(d.Open());
    EXPECT_FALSE(d.Dismount()) << c.error;
    EXPECT_EQ(d.LastError(), c.err) << c.error;
    EXPECT_TRUE(fs::exists(root_ / "mnt/sdb1"));
  }
}

TEST_F(PrivateBus, WithoutUDisksTheLayerUnmountsItself) {
  // The bus runs, but nobody owns org.freedesktop.UDisks2: umount2 on a
  // folder that is no mount point (EINVAL), or EPERM without the right to.
  VolumeDevice d = Device();
  ASSERT_TRUE(d.Open());
  EXPECT_FALSE(d.Dismount());
  EXPECT_TRUE(d.LastError() == EINVAL || d.LastError() == EPERM) << d.LastError();
}
