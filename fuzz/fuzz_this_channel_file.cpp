// The T/HIS reader over arbitrary file contents.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "zen/channels/readers.h"

#include "scratch.h"

// Saves the input to a per-process temporary file, reads it with ReadTHISChannel and again through
// LoadChannelFile, and traps if X and Y differ in length after either.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = (std::filesystem::temp_directory_path() / ("fuzz_this_channel_" + std::to_string(::getpid()) + ".dat")).string();
  {
    // Leaving this scope flushes and closes the file before the first read.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  zen::TPlugChannelHeader p;
  std::vector<float> x, y;
  zen::ReadTHISChannel(path, p, x, y);
  if (x.size() != y.size()) __builtin_trap();
  zen::TABChannel c;
  zen::LoadChannelFile(path, c);
  if (c.XValues.size() != c.YValues.size()) __builtin_trap();
  // Removal waits until here because both readers open the same path.
  std::remove(path.c_str());
  return 0;
}
