// QKF files of any content: open, then read the first and the last frame.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "zen/video/qkf_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the path is built once and later inputs reuse it; the process id keeps parallel
  // fuzzing processes off each other's file.
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("zen_fuzz_qkf_" + std::to_string(::getpid()) + ".qkf")).string();
  // The temporary stream is destroyed at the semicolon, which flushes and closes the file before
  // open reads it.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), long(size));
  zen::video::VideoState s = zen::video::VideoState::NewWindow();
  s.fileName = path;
  zen::video::QkfSource src;
  if (src.open(s).ok) {
    cv::Mat m;
    if (s.firstFrame > s.lastFrame || s.width < 2 || s.height < 2) __builtin_trap();
    src.readFrame(s.firstFrame, m, nullptr);
    src.readFrame(s.lastFrame, m, nullptr);
  }
  std::remove(path.c_str());
  return 0;
}
