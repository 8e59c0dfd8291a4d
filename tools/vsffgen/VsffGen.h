// Synthetic VSFF recordings for tests, demos and fuzz seeds. The layout is the
// recipe of tools/README.md; tools/vsffgen.py writes the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct VsffGenOptions {
  std::string series = "qx";  // qx t3 vq vq1 z8 jo vd6
  int width = 64;
  std::optional<int> height;  // default 16, or 240 for vd6 and the half-line devices
  int frames = 10;
  int blocks = 1;
  std::optional<int> framesPerBlock;
  std::optional<std::string> device;
  int pixelBits = 12;
  std::optional<int> fpnType;  // default 1, or 0 with a bars or ramp picture
  int fpnPlanes = 2;
  bool ply0 = false;
  uint32_t version = 0x00010000;
  uint16_t word34 = 0, word36 = 0, word38 = 0, word40 = 0;
  bool crc = true;
  // Block entries (the in-use word also for Vq) and Qx/T3 frame-size bytes that
  // choose the exposure timing.
  int inUse = 1, events = 0, cycle = 0;
  int shutter = 0;  // Qx shutter code, signed 16-bit
  int area58 = 0, rateUnit = 0;
  uint32_t modeFlags = 0;  // Qx mode flags (exposure timing bits 5 and 6)
  int trigger = 0;         // Qx trigger word
  // Vq camera timing: hub time in microseconds, frame rate, time-stamp status,
  // mode flags and the variable-frame-rate divisor and switch frame.
  uint64_t hubTime = 0;
  uint32_t vqRate = 1000, vfrSwitch = 0;
  int stampStatus = 0, vqFlags = 0, vfrDivisor = 0;
  // Timing record: clock A, exposure count B, count C, direct count D, multiplier E.
  uint32_t timing[5] = {0, 0, 0, 0, 0};
  // Stamped Vq frames: day, hour and quarter code of every stamp record's
  // day-hour word; none when empty.
  std::optional<std::array<int, 3>> stampDay;
  // Vq recording method (6 to 8: trigger mode 4) and camera-head kind (bits
  // 4-7 of the camera word); both zero unless given.
  std::optional<int> recMethod, headKind;
  // T3: a frame-time table (FTIM) for every frame, dated from block 0's start.
  bool ftim = false;
  // Qx, T3, Z8: a defect section (DFCT) with these points and this
  // reference size, after DSPP (after PLY0 for Z8); none unless one is given.
  std::vector<std::array<int, 2>> defects;
  // Frame pictures: "flat" (the index-and-formula frames), "bars" (eight
  // colour bars) or "ramp" (grey rising from left to right); see
  // tools/README.md for the layouts.
  std::string pattern = "flat";
  std::optional<std::array<int, 2>> defectRef;
  // Qx: auto-exposure records (ETIM), each first frame, last frame, shutter
  // numerator and denominator; no section when empty.
  std::vector<std::array<int64_t, 4>> etim;
};

// Checks the options and fills the defaults; returns an empty text when they
// are usable, else what is wrong.
std::string ResolveVsffGenOptions(VsffGenOptions& o);

// Writes the recording to path (through a temporary file); throws
// kzvException on file errors and std::invalid_argument on bad options.
void WriteSyntheticVsff(const std::string& path, VsffGenOptions o);

// Parses the command-line form (the arguments after the program name, the
// output path included); throws std::invalid_argument with the reason.
VsffGenOptions ParseVsffGenArgs(const std::vector<std::string>& args, std::string& output);
