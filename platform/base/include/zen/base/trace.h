// Debug trace sink. Off when ZENTARO_TRACE is unset or empty, stderr when it
// is "1", otherwise lines are appended to the file it names. Thread-safe; one
// line per call (a trailing newline in the text is not doubled).
#pragma once

#include <string_view>

namespace zen {

void Trace(std::string_view text);
// True when tracing is on; lets callers skip building expensive texts.
bool TraceEnabled();
// Re-reads ZENTARO_TRACE (tests change it at run time).
void TraceReconfigure();

}  // namespace zen
