// Seeded mutations of the frame-time fuzz corpora, run through the fuzz entry
// points in the ordinary sanitizer build: damaged records must neither crash
// nor leave a sanitizer report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

int FuzzFrameTimes(const uint8_t* data, std::size_t size);
int FuzzFrameTimeTable(const uint8_t* data, std::size_t size);

namespace {

// Directory order is unspecified, so which seed a given round gets can differ between machines.
std::vector<std::vector<uint8_t>> Seeds(const char* corpus) {
  std::vector<std::vector<uint8_t>> out;
  const auto dir = std::filesystem::path(ZEN_SOURCE_DIR) / "fuzz" / "corpus" / corpus;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return out;
}

template <class F>
void Mutate(const char* corpus, int rounds, F entry) {
  const auto seeds = Seeds(corpus);
  // Returns before the loop, where an empty list would make the modulo divide by zero.
  ASSERT_FALSE(seeds.empty());
  // A fixed seed makes the edits repeat from run to run for the same seed order.
  std::mt19937 rng(12345);
  for (int r = 0; r < rounds; ++r) {
    std::vector<uint8_t> d = seeds[std::size_t(r) % seeds.size()];
    const int edits = 1 + int(rng() % 16);
    // An empty seed file is passed on unedited, since rng() % d.size() needs a byte to pick.
    // Truncation cannot empty the data: it keeps at + 1 bytes, at least one.
    for (int k = 0; k < edits && !d.empty(); ++k) {
      const std::size_t at = rng() % d.size();
      switch (rng() % 4) {
        case 0: d[at] = uint8_t(rng()); break;
        case 1: d[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 2: d[at] = (rng() & 1) ? 0xFF : 0x00; break;
        default: d.resize(at + 1); break;
      }
    }
    entry(d.data(), d.size());
  }
}

TEST(FrameTimesMutation, TextsAndFrameTimes) { Mutate("frame_times", 150, FuzzFrameTimes); }
TEST(FrameTimesMutation, FrameTimeTable) { Mutate("frame_time_table", 400, FuzzFrameTimeTable); }

}  // namespace
