// Seeded mutants of generated magazines: flipped bytes, the directory's and
// scene headers' numbers set to edge values, truncation. Every one must end
// in result codes; the sanitizers watch the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "MagzGen.h"
#include "scratch_dir.h"

void ExerciseMagazineFile(const char* path);

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Generate(std::initializer_list<const char*> scenes) {
  magzgen::Options o;
  for (const char* a : scenes) {
    magzgen::Scene s;
    std::string err;
    EXPECT_TRUE(magzgen::ParseScene(a, s, err)) << err;
    o.scenes.push_back(s);
  }
  return magzgen::Build(o);
}

void PutBe32(std::vector<uint8_t>& b, std::size_t o, uint32_t v) {
  if (o + 4 > b.size()) return;
  for (int k = 0; k < 4; ++k) b[o + std::size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

}  // namespace

TEST(MagazineMutation, MutantsEndInResultCodes) {
  const zen::testing::ScratchDir scratch("magazine_mutation_");
  const fs::path& dir = scratch.path();
  const std::vector<std::vector<uint8_t>> bases = {
      Generate({"jo,w=16,h=4,frames=3,fpn=8x4", "dav7,w=8,h=4,frames=2"}),
      Generate({"d5w", "h8", "ypla,w=8,h=2,frames=2"}),
      Generate({"Jo,w=12,h=3,frames=4"}),
  };
  std::mt19937 rng(20261212);
  const std::string path = (dir / "m.vsf").string();
  for (int m = 0; m < 2000; ++m) {
    std::vector<uint8_t> b = bases[std::size_t(m) % bases.size()];
    const uint32_t edges[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, uint32_t(b.size())};
    switch (rng() % 4) {
      case 0:  // flipped bytes
        for (int k = 0; k < 1 + int(rng() % 8); ++k) b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
        break;
      case 1: {  // count, positions, offsets
        const std::size_t fields[] = {12, 24, 32 + 16, 96 + 16, 160 + 16, 32 + 32, 96 + 32};
        PutBe32(b, fields[rng() % 7], edges[rng() % 5]);
        break;
      }
      case 2: {  // block sizes of the first scene, FPN size and window words
        const std::size_t fields[] = {512 + 6, 512 + 10, 512 + 14, 512 + 18, 512 + 1026 + 14, 512 + 1026 + 20};
        PutBe32(b, fields[rng() % 6], edges[rng() % 5]);
        break;
      }
      default:  // truncation
        b.resize(rng() % b.size());
        break;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    ExerciseMagazineFile(path.c_str());
  }
}
