// Bayer files of any length and content, through the sequence source.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "zen/video/frame_source.h"

// Writes the input to a scratch file, opens it as a sequence and traps unless an opened sequence
// yields a first frame of 512 by 384.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("zen_fuzz_bayer_" + std::to_string(::getpid()) + "0001.bay")).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), long(size));
  zen::video::VideoState s = zen::video::VideoState::NewWindow();
  s.fileName = path;
  // The first byte picks mode 0 to 6, as 200 % 7 = 4; empty input has none to read.
  s.bayerWbMode = size ? static_cast<int16_t>(data[0] % 7) : 0;
  zen::video::SequenceSource src(zen::video::kSourceBay, true);
  if (src.open(s).ok) {
    cv::Mat m;
    if (!src.readFrame(0, m, nullptr) || m.cols != 512 || m.rows != 384) __builtin_trap();
  }
  std::remove(path.c_str());
  return 0;
}
