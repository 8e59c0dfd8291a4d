// A pair of connected pseudo-terminals made by socat, for tests that need a
// serial port and a peer. Each end is reachable through a symlink.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace zen::test {

class SocatPair {
 public:
  // Links `a` and `b` (absolute paths) to the two ends.
  SocatPair(std::filesystem::path a, std::filesystem::path b) : a_(std::move(a)), b_(std::move(b)) {
    std::filesystem::remove(a_);
    std::filesystem::remove(b_);
    pid_ = fork();
    if (pid_ == 0) {
      const std::string ea = "pty,raw,echo=0,link=" + a_.string();
      const std::string eb = "pty,raw,echo=0,link=" + b_.string();
      execlp("socat", "socat", ea.c_str(), eb.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && !(exists(a_) && exists(b_)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~SocatPair() { stop(); }
  bool ready() const { return pid_ > 0 && exists(a_) && exists(b_); }
  // Ends the pair: both devices vanish.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  const std::filesystem::path& a() const { return a_; }
  const std::filesystem::path& b() const { return b_; }

 private:
  static bool exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
  }
  std::filesystem::path a_, b_;
  pid_t pid_ = -1;
};

}  // namespace zen::test
