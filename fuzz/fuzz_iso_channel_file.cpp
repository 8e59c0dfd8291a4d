// Both ISO channel readers over arbitrary file contents.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "zen/channels/readers.h"

#include "scratch.h"

// Puts the input in a per-process temporary file, runs both readers on it in turn and traps if
// either leaves X and Y with different lengths.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = (std::filesystem::temp_directory_path() / ("fuzz_iso_channel_" + std::to_string(::getpid()) + ".001")).string();
  {
    // The inner scope closes the stream, so the bytes are on disk before a reader opens the path.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  zen::TISOChannelHeader h;
  std::vector<float> x, y;
  zen::LoadResult r = zen::LoadISOChannelFile(path, h, x, y);
  if (x.size() != y.size()) __builtin_trap();
  // A negative count is tested first because the cast would turn -1 into a huge size.
  if (h.sampleCount() >= 0 && static_cast<std::size_t>(h.sampleCount()) != x.size() && r.code == 0) __builtin_trap();
  zen::TPlugChannelHeader p;
  zen::ReadISOChannelToPlugHeader(path, p, x, y);
  if (x.size() != y.size()) __builtin_trap();
  std::remove(path.c_str());
  return 0;
}
