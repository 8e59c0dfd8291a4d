// What a reader hands back: a result code and the diagnostics in the
// program's own words. Readers never show anything; the program shows these
// texts through its UI services, the CLI prints them, the plug-in puts them
// in its own message boxes.
#pragma once

#include <string>
#include <vector>

namespace zen {

struct Diagnostic {
  enum class Level { Warning, Error };
  Level level = Level::Warning;
  std::string text;
  std::string file;
  long line = 0;  // 1-based; 0 when not tied to a line
};

struct LoadResult {
  int code = 0;  // 0 or negative, as the callers expect
  std::vector<Diagnostic> diagnostics;
  bool hasError() const;
  void warn(std::string text, const std::string& file, long line);
  void error(std::string text, const std::string& file, long line);
  // Appends another result's diagnostics (the code stays).
  void append(const LoadResult& other);
  // "file:line: text" lines, for the CLI.
  std::string describe() const;
};

}  // namespace zen
