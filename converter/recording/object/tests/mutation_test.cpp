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

// Reads at most eight frames over all the blocks. A frame that throws still counts towards the
// eight, so a damaged range of millions of frames cannot make the loop long.
void Exercise(QxIVSFF& r) {
  int reads = 0;
  for (std::size_t b = 0; b < r.GetBlockCount() && reads < 8; ++b) {
    const auto& range = r.GetBlockIndex(int32_t(b)).PlayRange();
    if (range.IsEmpty()) continue;
    // The counter has 64 bits because a damaged range may end at 2147483647, where a 32-bit ++f
    // would overflow.
    for (int64_t f = range.First(); f <= range.Last() && reads < 8; ++f, ++reads) {
      try {
        const uint8_t* p = r.ReadFrame(int32_t(b), int32_t(f));
        // Reading the last image byte reaches the far end of the image, and volatile keeps the
        // compiler from dropping the read. A zero image length falls back to byte 0, since 0 - 1
        // would wrap to a huge index.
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

void Exercise(MagazineRecording& r) {
  (void)r.ReadFrame(r.Scene()->BeginFrame());
}

// One test per series, so that the runs spread over the test runner's jobs.
class Mutation : public testing::TestWithParam<const char*> {};

TEST_P(Mutation, DamagedRecordingsFailCleanly) {
  const std::string series = GetParam();
  const fs::path dir =
      fs::temp_directory_path() / ("zen_mutation_" + series + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The seed depends on the series name alone, so a failing mutant comes back at the same m on the
  // next run: "vq" adds 2 * 31 + 113 = 175 and "vq1" adds 3 * 31 + 49 = 142.
  std::mt19937 rng(20261212u + uint32_t(series.size() * 31 + uint8_t(series.back())));
  int opened = 0, refused = 0;
  {
    VsffGenOptions o;
    o.series = series;
    o.frames = 4;
    o.blocks = series == "qx" ? 2 : 1;
    o.version = 0x00010001;
    o.word36 = 1;
    const std::string seed = (dir / (series + ".vsf")).string();
    WriteSyntheticVsff(seed, o);
    const auto original = Slurp(seed);
    const std::string path = (dir / "m.vsf").string();
    for (int m = 0; m < 2000; ++m) {
      auto bytes = original;
      const int edits = 1 + int(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        // Bias towards the header block and the sections, where the fields are.
        const std::size_t span = rng() % 2 ? std::min<std::size_t>(bytes.size(), 4096) : bytes.size();
        bytes[rng() % span] = uint8_t(rng());
      }
      if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
      // The temporary stream closes at the end of the statement, so the bytes are in the file
      // before openRecording reads it.
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      // Most mutants go past the CRC check, so that the loaders meet them.
      try {
        Recording rec = openRecording(path, m % 4 == 0, 1);
        // The opened count rises after Exercise returns, so a kzvException that escapes Exercise
        // counts as refused instead.
        std::visit([](auto& r) { Exercise(*r); }, rec);
        ++opened;
      } catch (const kzvException&) {
        ++refused;
      }
    }
  }
  fs::remove_all(dir);
  // With one of the counts at zero the loop would have tested just one of the two outcomes.
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Series, Mutation,
                         testing::Values("qx", "t3", "vq", "vq1", "z8", "jo", "vd6"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param);
                         });

}  // namespace
