// Seeded mutations of synthetic recordings: every damaged file either fails
// with a kzvException or opens and reads only inside its buffers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "object/Recording.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Exercise(QxIVSFF& r) {
  int reads = 0;
  for (std::size_t b = 0; b < r.GetBlockCount() && reads < 8; ++b) {
    const auto& range = r.GetBlockIndex(int32_t(b)).PlayRange();
    if (range.IsEmpty()) continue;
    for (int64_t f = range.First(); f <= range.Last() && reads < 8; ++f, ++reads) {
      try {
        const uint8_t* p = r.ReadFrame(int32_t(b), int32_t(f));
        volatile uint8_t last = p[r.GetImageLength() ? r.GetImageLength() - 1 : 0];
        (void)last;
      } catch (const kzvException&) {
      }
    }
  }
  for (int b = -1; b <= 2; ++b) (void)r.ReadTimeStamp(b, 0);
  (void)r.GetPlay()->GetTotalFrames();
}
void Exercise(vemRowFile& r) {
  try {
    r.ReadFrame(r.GetFirstFrame());
  } catch (const kzvException&) {
  }
}

TEST(Mutation, DamagedRecordingsFailCleanly) {
  const fs::path dir = fs::temp_directory_path() / ("zen_mutation_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::mt19937 rng(20261212);
  int opened = 0, refused = 0;
  for (const char* series : {"qx", "t3", "vq", "vq1", "z8", "jo", "vd6"}) {
    VsffGenOptions o;
    o.series = series;
    o.frames = 4;
    o.blocks = std::string(series) == "qx" ? 2 : 1;
    o.version = 0x00010001;
    o.word36 = 1;
    const std::string seed = (dir / (std::string(series) + ".vsf")).string();
    WriteSyntheticVsff(seed, o);
    const auto original = Slurp(seed);
    const std::string path = (dir / "m.vsf").string();
    for (int m = 0; m < 700; ++m) {
      auto bytes = original;
      const int edits = 1 + int(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        // Bias towards the header block and the sections, where the fields are.
        const std::size_t span = rng() % 2 ? std::min<std::size_t>(bytes.size(), 4096) : bytes.size();
        bytes[rng() % span] = uint8_t(rng());
      }
      if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      for (bool crc : {m % 2 == 0}) {
        try {
          Recording rec = openRecording(path, crc, 1);
          std::visit([](auto& r) { Exercise(*r); }, rec);
          ++opened;
        } catch (const kzvException&) {
          ++refused;
        }
      }
    }
  }
  fs::remove_all(dir);
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
