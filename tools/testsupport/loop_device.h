// A loop device over a file for a test, standing in for a USB stick, and
// detached with its owner.
//
// Partitions the kernel was told of (`partx -a`) outlive `losetup -d` on
// some kernels and stay on the loop device for whoever takes it next, where
// mkfs then refuses the whole device ("Partitions or virtual mappings"). So
// the partitions a device shows are dropped when it is taken, whatever left
// them, and again when it is let go.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "shell.h"

namespace zen::testing {

class LoopDevice {
 public:
  LoopDevice() = default;
  // `options` go to losetup before the file ("-o 1048576 --sizelimit 4096 -r").
  explicit LoopDevice(const std::string& backing, const std::string& options = "") {
    // Another process may take the free device first: try again.
    for (int tries = 0; tries < 5 && dev_.empty(); ++tries) {
      if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      int status = 0;
      std::string said = Shell("losetup -f --show " + options + " '" + backing + "'", &status);
      while (!said.empty() && said.back() == '\n') said.pop_back();
      if (status == 0 && said.rfind("/dev/", 0) == 0)
        dev_ = said;
      else
        error_ = said;
    }
    if (!dev_.empty()) DropPartitions();
  }
  ~LoopDevice() { Detach(); }
  LoopDevice(LoopDevice&& o) noexcept : dev_(std::exchange(o.dev_, {})), error_(std::move(o.error_)) {}
  LoopDevice& operator=(LoopDevice&& o) noexcept {
    if (this != &o) {
      Detach();
      dev_ = std::exchange(o.dev_, {});
      error_ = std::move(o.error_);
    }
    return *this;
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // The device ("/dev/loop3"); empty when none could be had (`Error` says why).
  const std::string& Dev() const { return dev_; }
  const std::string& Error() const { return error_; }
  explicit operator bool() const { return !dev_.empty(); }

  // Tells the kernel of the partitions the device's table names now.
  void AddPartitions() const { Shell("partx -a " + dev_); }
  void DropPartitions() const { Shell("partx -d " + dev_ + " 2>/dev/null"); }

  void Detach() {
    if (dev_.empty()) return;
    DropPartitions();
    Shell("losetup -d " + dev_);
    dev_.clear();
  }

 private:
  std::string dev_;
  std::string error_;
};

}  // namespace zen::testing
