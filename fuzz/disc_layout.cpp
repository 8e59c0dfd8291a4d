// What the disc writer reads of a disc's blocks on its own is outside data:
// the input is the medium from block 16 on (the blocks before it read as
// zeros, its first 512 bytes also stand for an MBR), and the writer's walk
// of the ISO 9660 tree, its look for UDF and its reading of descriptors and
// partitions run over it.
#include <cstdint>
#include <string>

#include "disc_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace l = zen::burn::layout;
  const std::string medium(reinterpret_cast<const char*>(data), size);
  const int64_t blocks = 16 + static_cast<int64_t>(size / l::kBlock);
  const l::ReadBlocks read = [&](int64_t lba, int count, std::string& out) {
    if (lba < 0 || count <= 0 || lba + count > blocks) return false;
    out.assign(static_cast<size_t>(count) * l::kBlock, '\0');
    for (int64_t b = std::max<int64_t>(lba, 16); b < lba + count; ++b)
      out.replace(static_cast<size_t>(b - lba) * l::kBlock, l::kBlock, medium, static_cast<size_t>(b - 16) * l::kBlock,
                  l::kBlock);
    return true;
  };
  const l::TreeEnd tree = l::TreeExtent(read, 16);
  if (tree.end < 0) __builtin_trap();
  l::HoldsUdf(read);
  std::string block;
  if (read(16, 1, block)) l::PrimarySize(block);
  l::PartitionsEnd(medium.substr(0, 512));
  return 0;
}
