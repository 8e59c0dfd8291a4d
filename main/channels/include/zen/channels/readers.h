// Readers of channel files: ISO 13499 channel files and T/HIS time-history
// files. Readers never show anything: they return a result with diagnostics
// in the program's own words, which the program shows and the CLI prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zen/channels/channel.h"
#include "zen/channels/plug_header.h"

namespace zen {

struct Diagnostic {
  enum class Level { Warning, Error };
  Level level = Level::Warning;
  std::string text;
  std::string file;
  long line = 0;  // 1-based; 0 when not tied to a line
};

struct LoadResult {
  int code = 0;  // 0 or -1, as the callers expect
  std::vector<Diagnostic> diagnostics;
  bool hasError() const;
  void warn(std::string text, const std::string& file, long line);
  void error(std::string text, const std::string& file, long line);
  // "file:line: text" lines, for the CLI.
  std::string describe() const;
};

// Samples read from an ISO channel file, before they go into a header.
struct IsoChannelData {
  std::vector<float> x, y;
};

// Reads an ISO channel file into a channel header and two arrays. A missing
// file returns code 0 and changes nothing (the arrays stay as they were).
LoadResult LoadISOChannelFile(const std::filesystem::path& file, TISOChannelHeader& header,
                              std::vector<float>& x, std::vector<float>& y);
// The same file into a plug-in header (codes 301-317, 319-327), arrays always
// new; a missing file returns -1.
LoadResult ReadISOChannelToPlugHeader(const std::filesystem::path& file, TPlugChannelHeader& header,
                                      std::vector<float>& x, std::vector<float>& y);

// T/HIS: header then samples. -1 when the file is missing or has no
// "$T/HIS_DATA" line (then no samples are read).
LoadResult ReadTHISHeader(const std::filesystem::path& file, TPlugChannelHeader& header, bool& milliseconds);
LoadResult ReadTHISData(const std::filesystem::path& file, std::vector<float>& x, std::vector<float>& y,
                        bool milliseconds);
LoadResult ReadTHISChannel(const std::filesystem::path& file, TPlugChannelHeader& header, std::vector<float>& x,
                           std::vector<float>& y);

// True when one of the file's lines equals "$T/HIS_DATA".
bool IsTHISFile(const std::filesystem::path& file);

// DIAdem channel description: the fields the channel loader needs of the
// DIAdem reader's channel header record.
struct TDiaChannelHeader {
  std::string Name;
  std::string Unit;
  int32_t ValueCount = 0;
  int32_t ChannelNumber = 0;
  int32_t TimeUnit = 0;       // 1: time values in milliseconds
  bool GenerateTime = false;  // time axis from step and start
};

// The DIAdem data reader, implemented by the DIAdem reader and faked in tests.
class DiaChannelReader {
 public:
  virtual ~DiaChannelReader() = default;
  // X and Y are sized by the caller to at least the value count.
  virtual void ReadDiaChannelData(const std::filesystem::path& headerFile, const TDiaChannelHeader& timeHeader,
                                  const TDiaChannelHeader& valueHeader, std::vector<float>& x,
                                  std::vector<float>& y, int32_t timeUnit, bool generateTime) = 0;
};

struct TZETCHANInfo {
  std::string Name;
  std::string Code;
  int32_t Number = 0;
  std::string FileName;
  std::string TestName;
  bool Processed = false;
  float Velocity = 0;
  int32_t Kind = 1;  // 0 DIAdem, 1 ISO channel file, 2 T/HIS
};

// A report channel: knows where its samples are and loads them on demand.
class TZETMMEChan {
 public:
  TZETCHANInfo Info;
  TZETMMEChan* GroupHead = nullptr;  // DIAdem: first channel of the same file
  TDiaChannelHeader DiaHeader;
  std::optional<std::vector<float>> X, Y;
  TISOChannelHeader Header;

  LoadResult LoadData(DiaChannelReader* dia = nullptr);
  LoadResult LoadISOChannel();
  LoadResult LoadTHISChannel();
  LoadResult LoadDiaChannel(DiaChannelReader& dia);
};

// Reads an ISO or T/HIS channel file (by content) into a new data channel.
LoadResult LoadChannelFile(const std::filesystem::path& file, TABChannel& out);

}  // namespace zen
