// .DVR and .DV5 (+ .5DO) bytes with a fixed test key, through the report
// decoders and FillReportFromDVR.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "zen/datasets/report.h"

#include "scratch.h"

namespace fs = std::filesystem;
using namespace zen::datasets;

// The first byte steers the run and the rest becomes file content. Bit 0 set means a .DVR file
// that DVRToReport converts; clear means a .DV5 and .5DO pair loaded directly. Both branches fill
// the same block and objects, which FillReportFromDVR receives even when loading failed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fs::path& dir = zen_fuzz::Scratch("fuzz_dvr");
  DvrKey key;
  for (std::size_t i = 0; i < kDvrKeyLength; ++i) key.chars[i] = static_cast<unsigned char>('A' + i % 26);
  const char* body = reinterpret_cast<const char*>(data) + 1;
  const std::size_t n = size - 1;
  Diagnostics diag;
  TDV5Block block;
  std::vector<TestObjectRec> objects;
  if (data[0] & 1) {
    std::ofstream(dir / "T.DVR", std::ios::binary | std::ios::trunc).write(body, static_cast<std::streamsize>(n));
    TDVRRecord rec;
    // Bit 1 decides whether a key is offered: a first byte of 3 passes it, 1 passes null.
    if (LoadDVRFile(dir / "T.DVR", (data[0] & 2) ? &key : nullptr, "k", rec, diag, nullptr))
      DVRToReport(rec, block, objects);
  } else {
    // The first 13844 bytes are the block, the rest the objects file.
    const std::size_t b = std::min<std::size_t>(n, TDV5Block::kSize);
    std::ofstream(dir / "T.DV5", std::ios::binary | std::ios::trunc).write(body, static_cast<std::streamsize>(b));
    // With no more than kSize bytes, b equals n and this file is written empty.
    std::ofstream(dir / "T.5DO", std::ios::binary | std::ios::trunc)
        .write(body + b, static_cast<std::streamsize>(n - b));
    LoadDV5File(dir / "T.DV5", &key, "k", block, objects, diag, nullptr);
  }
  TMMEReport r;
  FillReportFromDVR(r, block, objects);
  return 0;
}
