// Tests that bound a tool's memory: the tool run through peakrss
// (tools/peakrss), which reports the tool's own peak resident size. The
// test's own wait4 would not do: Linux counts the forked copy of the test
// process in the figure of a child it starts, so that a tool of 5 MB started
// by a test of 200 MB reads 200 MB and could take 100 MB more unseen.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zen::testing {

struct PeakRun {
  int status = -1;         // the exit status; -1 when ended by a signal
  int signal = 0;          // the signal that ended it, 0 for none
  bool timedOut = false;   // killed at the limit (signal is then SIGKILL)
  long peakKb = 0;         // the tool's own peak resident size; 0 when unknown
};

// Runs argv (argv[0] a path; no shell) through the peakrss launcher at
// `peakrss`, standard input from /dev/null, standard output into `outFile`
// (/dev/null when empty) and standard error into `errFile`; the peak is
// passed in `errFile` + ".peak-kb". A run longer than `limitSeconds` is
// killed, the tool with its launcher.
inline PeakRun RunWithPeak(const std::string& peakrss, const std::vector<std::string>& argv,
                           const std::filesystem::path& outFile, const std::filesystem::path& errFile,
                           int limitSeconds = 600) {
  PeakRun r;
  const std::string peakFile = errFile.string() + ".peak-kb";
  std::filesystem::remove(peakFile);
  std::vector<char*> args{const_cast<char*>(peakrss.c_str()), const_cast<char*>(peakFile.c_str())};
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string out = outFile.empty() ? std::string("/dev/null") : outFile.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid < 0) return r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return r;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);  // the launcher; the tool gets its parent-death signal
      ::waitpid(pid, &status, 0);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::ifstream peak(peakFile);
  peak >> r.peakKb;
  return r;
}

}  // namespace zen::testing
