// One input split into a header file and a data file (two length bytes give
// the header's size); every channel is read with each time choice. Data file
// names are pointed at the scratch data file so nothing outside is read.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zen/channels/dat.h"

#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zen;
  namespace fs = std::filesystem;
  if (size < 2) return 0;
  const fs::path& dir = zen_fuzz::Scratch("zen_fuzz_dat_data");
  const std::size_t headerSize = std::min<std::size_t>(size - 2, std::size_t(data[0]) | std::size_t(data[1]) << 8);
  const char* p = reinterpret_cast<const char*>(data + 2);
  std::ofstream(dir / "h.dat", std::ios::binary | std::ios::trunc).write(p, static_cast<std::streamsize>(headerSize));
  std::ofstream(dir / "d", std::ios::binary | std::ios::trunc)
      .write(p + headerSize, static_cast<std::streamsize>(size - 2 - headerSize));
  std::vector<TDiaChannelHeader> headers;
  if (ReadDiaChannelHeaders(dir / "h.dat", headers).code != 0) return 0;
  if (headers.size() > 8) headers.resize(8);
  for (TDiaChannelHeader& h : headers) {
    // Moved in from a built string: assigning the literal makes GCC 12 warn
    // falsely (-Wrestrict) about the copy it inlines.
    h.DataFile = std::string(1, 'd');
    // Generated channels are bounded by the reader, but not small enough for
    // a fuzzer's memory limit.
    if (h.ValueCount > 100000) h.ValueCount = 100000;
  }
  for (const TDiaChannelHeader& v : headers)
    for (const TDiaChannelHeader& t : headers)
      for (int mode = 0; mode < 3; ++mode) {
        std::vector<float> x, y;
        (void)ReadDiaChannelData(dir / "h.dat", t, v, x, y, mode == 1 ? 1 : 0, mode == 2);
      }
  return 0;
}
