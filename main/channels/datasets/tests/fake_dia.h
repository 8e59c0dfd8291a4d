// A DIAdem reader that hands out fixed headers and samples, so reports of
// test folders and "DIAISO" reports can be tested without DAT files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zen/channels/readers.h"

namespace zen::datasets::testing {

// A test fills the public members first and then passes the reader to the code under test. No
// method opens a file, so the paths need not exist.
class FakeDiaReader : public DiaChannelReader {
 public:
  DiaGlobalHeader global;
  std::map<std::string, std::vector<TDiaChannelHeader>> headersByFile;  // by file name
  // Counts the calls for samples, so a test can tell whether data was read and how often.
  int dataReads = 0;

  LoadResult ReadDiaGlobalHeader(const std::filesystem::path&, DiaGlobalHeader& out) override {
    out = global;
    return {};
  }
  LoadResult ReadDiaChannelHeaders(const std::filesystem::path& file, std::vector<TDiaChannelHeader>& out) override {
    // Matches the file name without its folder. Headers are added to what out already holds, and
    // an unknown file adds none.
    auto it = headersByFile.find(file.filename().string());
    if (it != headersByFile.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    return {};
  }
  LoadResult ReadDiaChannelData(const std::filesystem::path&, const TDiaChannelHeader&, const TDiaChannelHeader& value,
                                std::vector<float>& x, std::vector<float>& y, int32_t, bool) override {
    ++dataReads;
    x.clear();
    y.clear();
    // A ValueCount of 4 and a FirstValue of 10 give y = 10, 11, 12, 13 at x = 0, 0.001, 0.002,
    // 0.003.
    for (int i = 0; i < value.ValueCount; ++i) {
      x.push_back(static_cast<float>(i) * 0.001f);
      y.push_back(static_cast<float>(i) + static_cast<float>(value.FirstValue));
    }
    return {};
  }

  static TDiaChannelHeader Channel(const std::string& code, const std::string& name, int count = 4) {
    TDiaChannelHeader h;
    // The code goes into Name and the readable name into Comment.
    h.Name = code;
    h.Comment = name;
    h.Unit = "g";
    h.ValueCount = count;
    h.GenerateTime = true;
    return h;
  }
};

}  // namespace zen::datasets::testing
