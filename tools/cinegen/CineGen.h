// Synthetic cine recordings for tests, the benchmark, the demo and the fuzz
// seeds: grey, GBRG or RGGB mosaics, or BGR pictures, 8 or 16 bits, and
// grey or mosaic images of packed 10-bit samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zen::cinegen {

enum class Kind { Grey, Gbrg, Rggb, Bgr };
// Ramp: smooth gradients; Bars: eight vertical colour bars; Steps: the bars
// shifted by one place every quarter of the height, so the picture has sharp
// edges and is not the same upside down.
enum class Pattern { Ramp, Bars, Steps };

struct Options {
  int bits = 8;          // bits per sample: 8 or 16
  int realBpp = 0;       // stored RealBPP; 0 = bits
  Kind kind = Kind::Grey;
  int width = 64, height = 48;
  int frames = 10;
  int first = 0;         // number of the first image
  uint32_t rate = 1000;
  bool flipV = false;    // the setup's flip flag: top row first, or for packed images bottom row first
  bool packed10 = false; // 10-bit samples, four in five bytes (bits 16, RealBPP 10; grey or mosaic)
  Pattern pattern = Pattern::Ramp;
  uint32_t cfaHighBits = 0;  // extra bits above the CFA code (bits 24..31)
};

// Sample maximum of the pattern: 2^RealBPP - 1 for 16-bit files with RealBPP
// 9..16, 65535 for other 16-bit files, 255 for 8-bit ones.
int SampleMax(const Options& o);
// The pattern's picture colour (red, green, blue, each 0..SampleMax) at
// (x, y) of frame index f, top row first.
void PatternRgb(const Options& o, int x, int y, int f, int rgb[3]);

// The whole file.
std::vector<uint8_t> MakeCine(const Options& o);
// Written to a temporary name, then renamed into place; throws on failure.
void WriteCine(const std::string& path, const Options& o);
// Parses the tool's arguments (output path last); throws std::invalid_argument.
Options ParseArgs(const std::vector<std::string>& args, std::string& output);

}  // namespace zen::cinegen
