// DIAdem DAT data sets: one text header file (".dat") with a global header and
// one channel header per channel, and binary or text data files beside it.
// This library is shared by the program and the channel-import plug-in, so it
// depends on the base platform library alone.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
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
  // The row length of block layout: key 222 when positive, else the number
  // of block-layout channels naming the same data file. Channels in other
  // layouts hold the number of channel headers in the file.
  int32_t ChannelCount = 0;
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

// How header lines are taken. The program strips NUL characters from every
// line; the plug-in keeps them, so a header whose marker lines carry NULs is
// no DAT file to it.
struct DatReadOptions {
  bool keepNul = false;
};

// The test header and the test objects of the global header. Code 0; a file
// that cannot be opened gives an error diagnostic.
LoadResult ReadDiaGlobalHeader(const std::filesystem::path& headerFile, DiaGlobalHeader& out,
                               const DatReadOptions& options = {});

// Appends one record per channel header, in file order, each with
// ChannelCount set (see the record). A channel without a 241 line has the
// factor 1. Code 0, or -2
// when the file cannot be read or the global header never ends (nothing is
// appended then).
LoadResult ReadDiaChannelHeaders(const std::filesystem::path& headerFile, std::vector<TDiaChannelHeader>& out,
                                 const DatReadOptions& options = {});

// X from the time channel (or generated from its step and start), Y from the
// value channel; data files are looked for in the header file's folder. The
// arrays are sized here, never beyond what the data files hold; on return they
// have the same length. Code -1 with an error diagnostic when the channel could
// not be read completely; the values read before the failure stay.
LoadResult ReadDiaChannelData(const std::filesystem::path& headerFile, const TDiaChannelHeader& timeHeader,
                              const TDiaChannelHeader& valueHeader, std::vector<float>& x, std::vector<float>& y,
                              int32_t timeUnit, bool generateTime);

// A float array in one malloc block with 8 spare bytes before the first
// value: the plug-in hands such a block to its host as it stands, where a
// vector would be copied. Only what the reader needs of a vector.
class PrefixedFloats {
 public:
  static constexpr std::size_t kPrefix = 8;
  PrefixedFloats() = default;
  PrefixedFloats(const PrefixedFloats&) = delete;
  PrefixedFloats& operator=(const PrefixedFloats&) = delete;
  ~PrefixedFloats();

  std::size_t size() const { return size_; }
  float* data() { return values(); }
  float& operator[](std::size_t i) { return values()[i]; }
  float* begin() { return values(); }
  float* end() { return values() + size_; }
  void clear() { size_ = 0; }
  // Throws std::bad_alloc when the block cannot grow.
  void reserve(std::size_t n);
  // New values are zero, as a vector's are.
  void resize(std::size_t n);
  // New values are left unset, for a caller that writes them next.
  void resize_for_overwrite(std::size_t n);
  void assign(std::size_t n, float v);
  // The block (kPrefix spare bytes, then size() values), now the caller's to
  // free(); null when empty. The array is left empty.
  unsigned char* release();

 private:
  float* values() { return block_ ? reinterpret_cast<float*>(block_ + kPrefix) : nullptr; }
  unsigned char* block_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

// The same into prefixed arrays.
LoadResult ReadDiaChannelData(const std::filesystem::path& headerFile, const TDiaChannelHeader& timeHeader,
                              const TDiaChannelHeader& valueHeader, PrefixedFloats& x, PrefixedFloats& y,
                              int32_t timeUnit, bool generateTime);

// The most values an implicit or generated channel may have.
inline constexpr int64_t kMaxGeneratedValues = 100'000'000;

// Decodes a 6-byte real (exponent byte, 39-bit fraction, sign bit).
double DecodeReal48(const uint8_t b[6]);

}  // namespace zen
