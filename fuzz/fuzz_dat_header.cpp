// A DAT header file through both header readers, in both line modes.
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
  // Static, so the path is built once and each input overwrites the same file.
  static const std::filesystem::path file = zen_fuzz::Scratch("zen_fuzz_dat_header") / "h.dat";
  // The temporary stream closes at the end of this statement, so the bytes are on file before a
  // reader opens it. Truncation drops the tail of a longer earlier input.
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
  for (bool keepNul : {false, true}) {
    std::vector<TDiaChannelHeader> headers;
    (void)ReadDiaChannelHeaders(file, headers, DatReadOptions{keepNul});
    DiaGlobalHeader g;
    (void)ReadDiaGlobalHeader(file, g, DatReadOptions{keepNul});
  }
  return 0;
}
