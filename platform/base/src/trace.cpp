/*
 * Writes trace lines to stderr or appends them to a file, as the ZENTARO_TRACE environment
 * variable selects. The setting is read on first use and then kept until TraceReconfigure reads it
 * again. One mutex guards both the setting and the output, so lines from different threads do not
 * mix.
 */
#include "zen/base/trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace zen {

namespace {

struct TraceSink {
  std::mutex mutex;
  bool configured = false;
  int mode = 0;  // 0 off, 1 stderr, 2 file
  std::string path;

  // The caller must hold the mutex; locking it again here would deadlock.
  void configureLocked() {
    const char* v = std::getenv("ZENTARO_TRACE");
    if (v == nullptr || *v == '\0') {
      mode = 0;
    } else if (std::string(v) == "1") {
      mode = 1;
    } else {
      // Anything but empty or exactly "1" is taken as a file path, so "0" names a file too.
      mode = 2;
      path = v;
    }
    configured = true;
  }
};

TraceSink& sink() {
  static TraceSink s;
  return s;
}

}  // namespace

void TraceReconfigure() {
  auto& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.configureLocked();
}

bool TraceEnabled() {
  auto& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.configured) s.configureLocked();
  return s.mode != 0;
}

void Trace(std::string_view text) {
  auto& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.configured) s.configureLocked();
  if (s.mode == 0) return;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string line(text);
  // Exactly one newline ends the line: "a\r\n\n" is written as "a\n".
  line.push_back('\n');
  if (s.mode == 1) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  // Opened and closed per line, so the text has left the stdio buffer on return. If the open
  // fails, the line is dropped.
  if (std::FILE* f = std::fopen(s.path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

}  // namespace zen
