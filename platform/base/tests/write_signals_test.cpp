// Signals during a write, each case in a child process of its own (the
// handlers are the process's): what ends the child, and how.
#include "zen/base/write_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace {

// How a child running `body` ended: "exit N" or "signal NAME".
std::string Ends(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    // The child starts from the defaults, whatever the test runner set.
    for (int s : {SIGINT, SIGTERM, SIGXFSZ}) signal(s, SIG_DFL);
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return "waitpid failed";
  if (WIFSIGNALED(status)) return std::string("signal ") + sigabbrev_np(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// Inside a hold: the signal is held, wakes the loop, and the hold's abort
// runs once; then the child exits on its own.
int HeldThenExit(int sig) {
  zen::HoldSignalsDuringWrites();
  int aborted = 0;
  {
    zen::WriteHold hold([&] { ++aborted; });
    raise(sig);
    if (zen::HeldSignal() != sig) return 10;
    if (zen::WaitForHeldSignal(5000) != sig) return 11;
    // Emptied: no second wake for the same signal.
    pollfd p{zen::HeldSignalFd(), POLLIN, 0};
    if (poll(&p, 1, 0) != 0) return 12;
    zen::AbortHeldWrites();
    if (aborted != 1) return 13;
  }
  return zen::WritesHeld() ? 14 : 0;
}

TEST(WriteSignals, HeldDuringAWriteOnlyAndFileLimitsFailTheWrite) {
  const struct {
    const char* what;
    std::function<int()> body;
    std::string ends;
  } cases[] = {
      {"SIGINT in a write", [] { return HeldThenExit(SIGINT); }, "exit 0"},
      {"SIGTERM in a write", [] { return HeldThenExit(SIGTERM); }, "exit 0"},
      {"SIGINT with no write",
       [] {
         zen::HoldSignalsDuringWrites();
         raise(SIGINT);
         return 0;
       },
       "signal INT"},
      {"SIGTERM after the write ended",
       [] {
         zen::HoldSignalsDuringWrites();
         { zen::WriteHold hold([] {}); }
         raise(SIGTERM);
         return 0;
       },
       "signal TERM"},
      {"SIGTERM after a held SIGINT, the write ended",
       [] {
         zen::HoldSignalsDuringWrites();
         {
           zen::WriteHold hold([] {});
           raise(SIGINT);
         }
         raise(SIGTERM);
         return 0;
       },
       "signal TERM"},
      {"SIGINT ignored from the start stays ignored",
       [] {
         signal(SIGINT, SIG_IGN);
         zen::HoldSignalsDuringWrites();
         {
           zen::WriteHold hold([] {});
           raise(SIGINT);
         }
         raise(SIGINT);
         return zen::HeldSignal();
       },
       "exit 0"},
      // Past the file-size limit a write fails with EFBIG and its caller
      // goes on, where SIGXFSZ would end the process.
      {"a write past the file-size limit",
       [] {
         zen::HoldSignalsDuringWrites();
         char name[] = "/tmp/zen_write_signals_XXXXXX";
         const int fd = mkstemp(name);
         if (fd < 0) return 20;
         unlink(name);
         const rlimit limit{4096, 4096};
         if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 21;
         const std::string block(4096, 'x');
         if (write(fd, block.data(), block.size()) != 4096) return 22;
         const bool failed = write(fd, block.data(), block.size()) < 0 && errno == EFBIG;
         close(fd);
         return failed ? 0 : 23;
       },
       "exit 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ends(c.body), c.ends) << c.what;
}

}  // namespace
