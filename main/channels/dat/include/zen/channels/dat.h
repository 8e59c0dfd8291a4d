// DIAdem DAT data sets: one text header file (".dat") with a global header and
// one channel header per channel, and binary or text data files beside it.
// This library is shared by the program and the channel-import plug-in, so it
// depends on the base platform library alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zen/channels/load_result.h"

namespace zen {

// One channel header. Strings are UTF-8, decoded from the system code page
// after being cut to 255 bytes; the numbered fields keep keys that are read
// and stored only.
struct TDiaChannelHeader {
  std::string Name;            // 200
  std::string Comment;         // 201
  std::string Unit;            // 202
  std::string ChannelType;     // 210: "EXPLICIT" or "IMPLICIT"
  std::string DataFile;        // 211: relative to the header file's folder
  std::string Storage;         // 213: "CHANNEL" or "BLOCK"
  std::string DataType;        // 214
  int32_t Key215 = 0;          // 215
  int32_t ValueCount = 0;      // 220
  int32_t FirstValue = 0;      // 221: first value / column in a row / first line, 1-based
  int32_t Key222 = 0;          // 222
  int32_t AsciiColumn = 0;     // 223: field number within a text line, 1-based
  char AsciiSeparator = 0;     // 230
  char Key231 = 0;             // 231
  char Key232 = 0;             // 232
  long double Offset = 0;      // 240: added after scaling; first value of an implicit channel
  long double Factor = 0;      // 241: scale factor; step of an implicit channel
  long double Key250 = 0;      // 250
  long double Key251 = 0;      // 251
  std::string Key252;          // 252
  std::string Key253;          // 253
  long double Key254 = 0;      // 254
  std::string Key260;          // 260
  long double Key270 = 0;      // 270
  long double TimeStep = 0;    // 271: step of a generated time axis
  long double TimeStart = 0;   // 272: first value of a generated time axis
  int32_t TimeUnit = 0;        // set by the owner: 1 means the time values are in ms
  bool GenerateTime = false;   // set by the owner: time axis from TimeStep and TimeStart
  int32_t ChannelCount = 0;    // channel headers in the file (the row length of block layout)
};

void CopyDiaChannelHeader(const TDiaChannelHeader& from, TDiaChannelHeader& to);

// A test-object description: nine strings (name, velocity, mass, driver
// position, impact side, type, class, code, reference number).
using DiaTestObject = std::array<std::string, 9>;

// What the global header carries: the ISO test header and the test objects.
struct DiaGlobalHeader {
  static constexpr int kHeaderStrings = 27;
  // Element n - 1 holds the string of test-header code n.
  std::array<std::string, kHeaderStrings> Header;
  std::vector<DiaTestObject> TestObjects;
};

}  // namespace zen
