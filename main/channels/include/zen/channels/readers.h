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
#include "zen/channels/dat.h"
#include "zen/channels/load_result.h"
#include "zen/channels/plug_header.h"

namespace zen {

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

// The DIAdem DAT reader, implemented over the DAT library and faked in tests.
class DiaChannelReader {
 public:
  virtual ~DiaChannelReader() = default;
  // The test header and test objects of the file's global header. Code 0.
  virtual LoadResult ReadDiaGlobalHeader(const std::filesystem::path& headerFile, DiaGlobalHeader& out) = 0;
  // Appends one record per channel header, in file order. Code 0, or -2 when
  // the global header never ends (then nothing is appended).
  virtual LoadResult ReadDiaChannelHeaders(const std::filesystem::path& headerFile,
                                           std::vector<TDiaChannelHeader>& out) = 0;
  // X from the time channel, Y from the value channel. The reader sizes both
  // arrays itself; on return they have the same length, which is the number of
  // samples read. Code -1 with an error diagnostic when the channel could not
  // be read completely; the values read so far stay.
  virtual LoadResult ReadDiaChannelData(const std::filesystem::path& headerFile, const TDiaChannelHeader& timeHeader,
                                        const TDiaChannelHeader& valueHeader, std::vector<float>& x,
                                        std::vector<float>& y, int32_t timeUnit, bool generateTime) = 0;
};

// The DAT library behind the interface: what the program uses.
class DatChannelReader final : public DiaChannelReader {
 public:
  LoadResult ReadDiaGlobalHeader(const std::filesystem::path& headerFile, DiaGlobalHeader& out) override;
  LoadResult ReadDiaChannelHeaders(const std::filesystem::path& headerFile,
                                   std::vector<TDiaChannelHeader>& out) override;
  LoadResult ReadDiaChannelData(const std::filesystem::path& headerFile, const TDiaChannelHeader& timeHeader,
                                const TDiaChannelHeader& valueHeader, std::vector<float>& x, std::vector<float>& y,
                                int32_t timeUnit, bool generateTime) override;
};

// Finds a channel file in its folder by name. A data set lists thousands of
// channels whose files are mostly never opened, so their paths are looked up
// only when asked for.
class ChannelFileFinder {
 public:
  virtual ~ChannelFileFinder() = default;
  // The path of the file `name`; must be safe to call from several threads.
  virtual std::string find(const std::string& name) const = 0;
};

struct TZETCHANInfo {
  std::string Name;
  std::string Code;
  int32_t Number = 0;
  std::string TestName;
  bool Processed = false;
  float Velocity = 0;
  int32_t Kind = 1;  // 0 DIAdem, 1 ISO channel file, 2 T/HIS

  // The channel's file.
  std::string FileName() const { return finder_ ? finder_->find(file_) : file_; }
  void SetFileName(std::string path) {
    file_ = std::move(path);
    finder_.reset();
  }
  // The file `name`, found through `finder` whenever FileName() is asked.
  void SetFileName(std::shared_ptr<const ChannelFileFinder> finder, std::string name) {
    file_ = std::move(name);
    finder_ = std::move(finder);
  }

 private:
  std::string file_;  // the path, or the name the finder looks up
  std::shared_ptr<const ChannelFileFinder> finder_;
};

// A DIAdem channel header held behind a pointer: only DIAdem channels carry
// one, and a data set lists thousands of ISO channels that never do. Reads of
// an empty slot see a default header; the first write through a non-const
// slot allocates it.
class TDiaHeaderSlot {
 public:
  TDiaHeaderSlot() = default;
  TDiaHeaderSlot(const TDiaHeaderSlot& o) : p_(o.p_ ? std::make_unique<TDiaChannelHeader>(*o.p_) : nullptr) {}
  TDiaHeaderSlot& operator=(const TDiaHeaderSlot& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<TDiaChannelHeader>(*o.p_) : nullptr;
    return *this;
  }
  TDiaHeaderSlot(TDiaHeaderSlot&&) noexcept = default;
  TDiaHeaderSlot& operator=(TDiaHeaderSlot&&) noexcept = default;
  TDiaHeaderSlot& operator=(const TDiaChannelHeader& h) {
    edit() = h;
    return *this;
  }

  const TDiaChannelHeader& operator*() const { return p_ ? *p_ : empty(); }
  const TDiaChannelHeader* operator->() const { return &**this; }
  TDiaChannelHeader& operator*() { return edit(); }
  TDiaChannelHeader* operator->() { return &edit(); }

 private:
  static const TDiaChannelHeader& empty();
  TDiaChannelHeader& edit() {
    if (!p_) p_ = std::make_unique<TDiaChannelHeader>();
    return *p_;
  }
  std::unique_ptr<TDiaChannelHeader> p_;
};

// A report channel: knows where its samples are and loads them on demand.
class TZETMMEChan {
 public:
  TZETCHANInfo Info;
  TZETMMEChan* GroupHead = nullptr;  // DIAdem: first channel of the same file
  TDiaHeaderSlot DiaHeader;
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
