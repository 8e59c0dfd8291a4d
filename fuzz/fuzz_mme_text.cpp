// The text readers of data sets, picked by the first byte: the .MME file, the
// channel index (through Open), the photo list and both movie-set readers.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "zen/datasets/movie_set.h"
#include "zen/datasets/report.h"

#include "scratch.h"

namespace fs = std::filesystem;
using namespace zen::datasets;

// Uses the first byte to choose a reader and writes the remaining bytes to the file that reader
// takes. Three of the five cases go through TMMEReport::Open; the others call ReadPhotoList or
// MiiDialogModel directly. Results are not compared, so only a crash or a sanitizer report counts
// as failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fs::path& dir = zen_fuzz::Scratch("fuzz_mme");
  fs::create_directories(dir / "Channel");
  fs::create_directories(dir / "Movie");
  fs::create_directories(dir / "Photo");
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // opened for reading.
  auto put = [&](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << body; };
  Diagnostics diag;
  OpenOptions opt;
  opt.thumbnails = false;
  // A first byte of 7 gives 2, the photo list.
  switch (data[0] % 5) {
    case 0: {
      put(dir / "T.mme");
      TMMEReport r;
      r.Open((dir / "T.mme").string(), opt, diag, nullptr);
      break;
    }
    case 1: {
      // A fixed one-line .mme gives Open a data set, leaving the fuzz bytes for the channel index.
      std::ofstream(dir / "T.mme") << "Title                       :x\r\n";
      put(dir / "Channel" / "T.chn");
      TMMEReport r;
      r.Open((dir / "T.mme").string(), opt, diag, nullptr);
      break;
    }
    case 2: {
      put(dir / "Photo" / "T.pho");
      std::vector<PhotoRec> list;
      ReadPhotoList(list, dir / "Photo" / "T.pho", diag);
      break;
    }
    case 3: {
      put(dir / "Movie" / "T.mii");
      std::ofstream(dir / "T.mme") << "Title                       :x\r\n";
      TMMEReport r;
      r.Open((dir / "T.mme").string(), opt, diag, nullptr);
      break;
    }
    default: {
      put(dir / "Movie" / "D.mii");
      MiiDialogModel m;
      m.path = dir / "Movie" / "D.mii";
      m.load(diag);
      (void)m.boxes();
      break;
    }
  }
  return 0;
}
