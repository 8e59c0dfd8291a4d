// Synthetic QKF recordings for tests, the benchmark, the demo and the fuzz
// seeds. tools/qkfgen.py writes the same bytes for the same options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zen::qkfgen {

struct Options {
  int width = 64, height = 48;
  int x0 = 0, y0 = 0;          // window position on the sensor
  int frames = 10;
  int first = 0;               // number of the first frame
  int rate = 500;
  bool colour = false;
  char layout = 'A';           // 'A' or 'B'
  std::string model = "10";    // two characters; "13" is the 1280 x 1024 sensor
  bool dark = false;           // a dark frame (added to the pictures)
  int settingsVersion = 0;     // 0: no settings block (ParseArgs picks one for a settings option)
  int settingsSize = 1024;
  int wb = 2, chroma = 100, gamma = 0, enhance = 2, rotation = 0;
  bool darkSwitch = false;
  bool trailingSettings = false;  // a settings block after the frames
  int body = 136;              // recording-information bytes
  int time[8] = {2024, 5, 1, 6, 7, 8, 9, 10};  // SYSTEMTIME words
  std::string pattern = "ramp";  // ramp, bars or flat:G,R,B
};

std::vector<uint8_t> MakeQkf(const Options& o);
// Written to a temporary name, then renamed into place; throws on failure.
void WriteQkf(const std::string& path, const Options& o);
// The first settings-block versions that hold the development settings
// (white balance, chroma, gamma, enhancement) and the dark switch; readers
// take neither from an older block.
constexpr int kDevelopmentSettingsVersion = 70;
constexpr int kDarkSwitchVersion = 71;
// Parses the tool's arguments (output path last); throws std::invalid_argument.
// Without --settings-version a settings option picks the oldest version that
// holds every given setting (69 for a rotation alone); a given version too
// old for a given setting is refused.
Options ParseArgs(const std::vector<std::string>& args, std::string& output);

}  // namespace zen::qkfgen
