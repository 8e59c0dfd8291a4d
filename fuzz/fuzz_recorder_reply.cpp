// Recorder replies in arbitrary chunks: the line buffer finds exactly the
// complete ";D4" lines of the whole stream, whatever the chunking, and never
// holds more than its limit.
#include <string_view>

#include "zen/video/recorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = data[0] % 64 + 1;
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  zen::video::ReplyLineBuffer b;
  int ends = 0;
  for (size_t at = 0; at < stream.size(); at += step) {
    ends += b.Feed(stream.substr(at, step));
    if (b.pending() > zen::video::ReplyLineBuffer::kMaxPartial) __builtin_trap();
  }
  int expected = 0;
  size_t start = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] != '\n') continue;
    std::string_view line = stream.substr(start, i - start);
    if (line == ";D4" || line == ";D4\r") ++expected;
    start = i + 1;
  }
  if (ends != expected) __builtin_trap();
  return 0;
}
