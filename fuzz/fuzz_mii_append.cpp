// AppendMovieToMII on any existing set, with the result read back.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "zen/datasets/movie_set.h"

#include "scratch.h"

namespace fs = std::filesystem;
using namespace zen::datasets;

// Seeds set.mii with the input, appends a movie described by a small VideoState, and traps if a
// reported success cannot be loaded again with at least one view.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path file = zen_fuzz::Scratch("fuzz_mii") / "set.mii";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  zen::video::VideoState s = zen::video::VideoState::NewWindow();
  s.tzero = 50;
  // The first byte does double duty: it is also the first byte of the file.
  s.batchFirst = size > 0 ? data[0] : 0;
  s.camera[zen::video::kBatchOutputFile] = "/x/out.avi";
  Diagnostics diag;
  // A non-zero result is accepted, since arbitrary content may be refused.
  if (AppendMovieToMII(file, s, diag) == 0) {
    std::vector<TCameraViewRec> views;
    Diagnostics d2;
    if (LoadMIIFile(file, views, d2) != 0 || views.empty()) __builtin_trap();  // what we wrote must read back
  }
  return 0;
}
