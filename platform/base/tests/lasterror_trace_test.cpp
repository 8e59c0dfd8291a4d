/*
 * Checks that the last-error value is kept per thread and set from errno, and that tracing follows
 * an environment variable. Each change of that variable is followed by TraceReconfigure before
 * tracing is used again.
 */
#include "zen/base/lasterror.h"
#include "zen/base/trace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

TEST(LastError, IsPerThread) {
  zen::SetLastError(5);
  // 99 is neither thread's value, so the 0 seen later must come from the new thread's own fresh
  // state.
  uint32_t other = 99;
  std::thread t([&] { other = zen::GetLastError(); zen::SetLastError(7); });
  t.join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(zen::GetLastError(), 5u);
}

TEST(LastError, ErrnoMapping) {
  const std::pair<int, uint32_t> cases[] = {
      {ENOENT, 2}, {EACCES, 5}, {EBADF, 6}, {ENOSPC, 112}, {EINVAL, 87}, {0, 0}};
  for (auto [err, code] : cases) {
    EXPECT_EQ(zen::SetLastErrorFromErrno(err), code) << err;
    EXPECT_EQ(zen::GetLastError(), code);
  }
}

TEST(Trace, OffByDefaultAndAppendsToFile) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time apart.
  const fs::path file = fs::temp_directory_path() / ("zen-trace-" + std::to_string(::getpid()) + ".log");
  fs::remove(file);

  ::unsetenv("ZENTARO_TRACE");
  zen::TraceReconfigure();
  EXPECT_FALSE(zen::TraceEnabled());
  zen::Trace("dropped");

  ::setenv("ZENTARO_TRACE", file.c_str(), 1);
  zen::TraceReconfigure();
  EXPECT_TRUE(zen::TraceEnabled());
  zen::Trace("CQxVsffFc::SetCurrentFrame\n");
  zen::Trace("second");
  ::unsetenv("ZENTARO_TRACE");
  zen::TraceReconfigure();

  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  // A newline is added only where the message lacks one, and the message sent while tracing was
  // off is absent.
  EXPECT_EQ(ss.str(), "CQxVsffFc::SetCurrentFrame\nsecond\n");
  fs::remove(file);
}
