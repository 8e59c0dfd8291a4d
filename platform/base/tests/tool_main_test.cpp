/*
 * Checks that GuardedMain passes on the body's status, and turns an exception that escapes it into
 * status 1 and a single line on stderr.
 */
#include "zen/base/tool_main.h"

#include <gtest/gtest.h>

#include <ios>
#include <new>
#include <stdexcept>
#include <string>

namespace {

struct NotAStdException {};

TEST(GuardedMain, AnEscapedExceptionIsOneLineAndStatusOne) {
  EXPECT_EQ(zen::GuardedMain("tool", [] { return 7; }), 7);
  struct Case {
    std::function<int()> body;
    std::string line;
  };
  const Case cases[] = {
      {[]() -> int { throw std::bad_alloc(); }, "tool: error: out of memory\n"},
      {[]() -> int { throw std::runtime_error("disk on fire"); }, "tool: error: disk on fire\n"},
      {[]() -> int { throw std::ios_base::failure("basic_ios::clear"); }, "tool: error: basic_ios::clear"},
      {[]() -> int { throw NotAStdException{}; }, "tool: error: unexpected failure ((anonymous namespace)::NotAStdException)\n"},
      {[]() -> int { throw 5; }, "tool: error: unexpected failure (int)\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(zen::GuardedMain("tool", c.body), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A prefix test, because the library adds its own error text after the ios_base::failure
    // message.
    EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
    // The first newline must be the last character. Empty output would pass here, as both sides
    // become npos, so the check above has to catch it.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

}  // namespace
