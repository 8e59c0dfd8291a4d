// Runs one of the Python oracles beside these tests on a case file and
// returns its exit status and everything it printed.
#pragma once

#include <cstdio>
#include <string>

namespace oracle {

struct Result {
  int status = -1;
  std::string text;
};

// script: a file name in tests/oracle/; args: appended to the command line.
inline Result Run(const char* script, const std::string& args) {
  const std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR +
                          "/converter/recording/sections/tests/oracle/" + script + " " + args +
                          " 2>&1";
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.text += buf;
  r.status = ::pclose(p);
  return r;
}

}  // namespace oracle
