// printf-style trace lines for the converters' timing and state reports;
// nothing is formatted while tracing is off.
#pragma once

#include <cstdio>

#include "zen/base/trace.h"

namespace fctrace {

template <typename... A>
void Tracef(const char* fmt, A... args) {
  if (!zen::TraceEnabled()) return;
  char line[200];
  std::snprintf(line, sizeof line, fmt, args...);
  zen::Trace(line);
}

}  // namespace fctrace
