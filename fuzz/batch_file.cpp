// Batch-job files of any bytes: listing, reading every job, deleting one on
// a scratch copy and appending a movie-list line to the same bytes taken as a
// CSV never crash, and what is read stays consistent.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zen/video/batch_file.h"

#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  using namespace zen::video;
  std::span<const uint8_t> bytes(data, size);
  std::vector<std::string> names;
  std::string err;
  const int n = ReadBatchJobNames(bytes, names, &err);
  if (n != static_cast<int>(names.size())) __builtin_trap();
  for (int i = 0; i <= n; ++i) {
    VideoState s;
    std::vector<zen::TAdjustmentRec> steps;
    const bool ok = ReadBatchJob(bytes, s, i, steps);
    if (ok != (i < n)) __builtin_trap();
  }
  const fs::path& dir = zen_fuzz::Scratch("zen_fuzz_batch");
  const std::string qpb = (dir / "b.qpb").string(), mii = (dir / "set.mii").string();
  for (const std::string& f : {qpb, (dir / "set.csv").string()}) {
    std::ofstream out(f, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  if (n > 0) {
    if (!DeleteBatchJob(qpb, static_cast<int>(size % static_cast<size_t>(n)), &err)) __builtin_trap();
    std::vector<std::string> after;
    if (ReadBatchJobNames(qpb, after) != n - 1) __builtin_trap();
  }
  VideoState s = VideoState::NewWindow();
  std::vector<zen::TAdjustmentRec> firstSteps;
  if (n > 0) ReadBatchJob(bytes, s, 0, firstSteps);
  AppendMovieListLine(mii, s, &err);
  return 0;
}
