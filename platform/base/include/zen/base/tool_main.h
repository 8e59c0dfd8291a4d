// The outermost frame of a command-line tool: whatever escapes its body is
// reported in one line and the tool ends with status 1, never by abort().
#pragma once

#include <functional>

namespace zen {

// Runs `body` and returns its status. An escaped exception prints
// "NAME: error: WHAT" on stderr and gives 1.
int GuardedMain(const char* name, const std::function<int()>& body) noexcept;

}  // namespace zen
