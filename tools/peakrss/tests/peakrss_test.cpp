// peakrss: the figure is the tool's own, whatever the size of the process
// that starts it, and the tool ends as it would have without the launcher.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "peak_run.h"

namespace fs = std::filesystem;
using zen::testing::PeakRun;
using zen::testing::RunWithPeak;

namespace peakrss_test {

class PeakRss : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zen_peakrss_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  PeakRun Run(const std::vector<std::string>& argv, int limitSeconds = 60) {
    return RunWithPeak(ZEN_PEAKRSS, argv, dir_ / "out", dir_ / "err", limitSeconds);
  }
  fs::path dir_;
};

// Python holding 100 MB it wrote: about 100 MB plus the interpreter's own.
const char* const kHundredMb = "b = b'x' * (100 << 20)";

TEST_F(PeakRss, TheToolsOwnPeakWhateverItsParentHolds) {
  const PeakRun small = Run({"/usr/bin/python3", "-c", "pass"});
  ASSERT_EQ(small.status, 0);
  const PeakRun big = Run({"/usr/bin/python3", "-c", kHundredMb});
  ASSERT_EQ(big.status, 0);
  EXPECT_GT(small.peakKb, 0);
  EXPECT_GE(big.peakKb - small.peakKb, 100 * 1024 - 4 * 1024) << small.peakKb << " " << big.peakKb;
  EXPECT_LE(big.peakKb - small.peakKb, 100 * 1024 + 16 * 1024) << small.peakKb << " " << big.peakKb;

  // This process grown by 300 MB that it wrote: the small tool still reads
  // small through the launcher, while the test's own wait4 reads this
  // process's copy (the fixture shows the fault the launcher is there for).
  std::vector<char> ballast(300u << 20, 1);
  for (size_t i = 0; i < ballast.size(); i += 4096) ballast[i] = char(i);
  const PeakRun beside = Run({"/usr/bin/python3", "-c", "pass"});
  ASSERT_EQ(beside.status, 0);
  EXPECT_LE(beside.peakKb, small.peakKb + 8 * 1024) << small.peakKb << " " << beside.peakKb;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/usr/bin/python3", "python3", "-c", "pass", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ASSERT_EQ(::wait4(pid, &status, 0, &ru), pid);
  EXPECT_GE(ru.ru_maxrss, 300 * 1024) << "the fork's copy was not counted: the fixture shows nothing";
  volatile char keep = ballast[ballast.size() - 1];
  (void)keep;
}

TEST_F(PeakRss, EndsAsTheToolEnded) {
  EXPECT_EQ(Run({"/bin/sh", "-c", "exit 3"}).status, 3);
  const PeakRun segv = Run({"/bin/sh", "-c", "kill -SEGV $$"});
  EXPECT_EQ(segv.status, -1);
  EXPECT_EQ(segv.signal, SIGSEGV);
  EXPECT_GT(segv.peakKb, 0);
  const PeakRun missing = Run({(dir_ / "no such tool").string()});
  EXPECT_EQ(missing.status, 127);
  std::ifstream err(dir_ / "err");
  const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("no such tool"), std::string::npos) << said;
}

// A caller's timeout kills the launcher; the tool goes with it.
TEST_F(PeakRss, KilledAtTheLimitTakesTheToolAlong) {
  const fs::path pidFile = dir_ / "tool.pid";
  const PeakRun r = Run({"/bin/sh", "-c", "echo $$ > '" + pidFile.string() + "'; exec sleep 60"}, 1);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  pid_t tool = 0;
  std::ifstream(pidFile) >> tool;
  ASSERT_GT(tool, 0);
  // Gone, or a zombie waiting for whoever adopted it.
  bool alive = true;
  for (int i = 0; i < 500 && alive; ++i) {
    std::ifstream stat("/proc/" + std::to_string(tool) + "/stat");
    std::string pidText, name, state;
    alive = static_cast<bool>(stat >> pidText >> name >> state) && state != "Z" && name == "(sleep)";
    if (alive) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(alive) << "pid " << tool << " still runs";
}

}  // namespace peakrss_test
