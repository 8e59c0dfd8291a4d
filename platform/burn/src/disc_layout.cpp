#include "disc_layout.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace zen::burn::layout {
namespace {

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

bool Tagged(const std::string& block, const char* id) { return block.size() >= 6 && block.compare(1, 5, id) == 0; }

// A walk stops here: hostile trees may name any number of folders, each
// as large as they like.
constexpr size_t kMaxFolders = 200000;
constexpr uint32_t kMaxFolderBytes = 16u * 1024 * 1024;
constexpr uint64_t kMaxBytes = 64u * 1024 * 1024;
constexpr int kMaxDepth = 255;

int64_t Blocks(uint32_t bytes) { return (int64_t{bytes} + kBlock - 1) / kBlock; }

}  // namespace

std::optional<uint32_t> PrimarySize(const std::string& block) {
  if (block.size() < kBlock || block[0] != 1 || !Tagged(block, "CD001") || block[6] != 1) return std::nullopt;
  return Le32(block, 80);
}

bool HoldsUdf(const ReadBlocks& read) {
  // ISO 9660 descriptors first (at most a few), then the recognition
  // sequence; the sequence ends at the first block it does not know.
  bool extended = false;
  std::string b;
  for (int64_t lba = 16; lba < 16 + 64; ++lba) {
    if (!read(lba, 1, b) || b.size() < kBlock) return false;
    if (b[0] != 0 && Tagged(b, "CD001") && !extended) continue;
    if (b[0] != 0) return false;
    if (Tagged(b, "BEA01")) {
      extended = true;
    } else if (Tagged(b, "NSR02") || Tagged(b, "NSR03")) {
      if (extended) return true;
    } else if (Tagged(b, "TEA01")) {
      extended = false;
    } else if (!Tagged(b, "BOOT2") && !Tagged(b, "CDW02") && !Tagged(b, "CD001")) {
      return false;
    }
  }
  return false;
}

TreeEnd TreeExtent(const ReadBlocks& read, int64_t descriptors) {
  TreeEnd out;
  auto note = [&](int64_t end, const std::string& path) {
    if (end > out.end) {
      out.end = end;
      out.path = path;
    }
  };
  struct Folder {
    uint32_t extent, bytes;
    std::string path;
    int depth;
  };
  std::vector<Folder> todo;
  std::set<uint32_t> seen;
  std::string b;
  for (int64_t lba = descriptors; lba < descriptors + 32; ++lba) {
    if (!read(lba, 1, b) || b.size() < kBlock || !Tagged(b, "CD001")) break;
    const unsigned char type = static_cast<unsigned char>(b[0]);
    if (type == 255) break;
    if (type != 1 && type != 2) continue;
    // The root's directory record, 34 bytes at 156.
    const uint32_t extent = Le32(b, 156 + 2), bytes = Le32(b, 156 + 10);
    if (seen.insert(extent).second) todo.push_back({extent, bytes, "/", 0});
  }
  size_t folders = 0;
  uint64_t bytesRead = 0;
  while (!todo.empty()) {
    if (folders == kMaxFolders) {
      out.complete = false;
      break;
    }
    const Folder f = std::move(todo.back());
    todo.pop_back();
    ++folders;
    note(int64_t{f.extent} + Blocks(f.bytes), f.path);
    if (f.bytes == 0) continue;
    if (f.bytes > kMaxFolderBytes || f.depth > kMaxDepth || bytesRead + f.bytes > kMaxBytes) {
      out.complete = false;
      continue;
    }
    bytesRead += f.bytes;
    std::string data;
    if (!read(f.extent, static_cast<int>(Blocks(f.bytes)), data)) continue;
    data.resize(std::min<size_t>(data.size(), f.bytes));
    size_t at = 0;
    while (at < data.size()) {
      const size_t len = static_cast<unsigned char>(data[at]);
      if (len == 0) {
        // Records do not cross a block: the rest of this one is padding.
        at = (at / kBlock + 1) * kBlock;
        continue;
      }
      if (len < 34 || at + len > data.size()) break;
      const size_t nameLen = static_cast<unsigned char>(data[at + 32]);
      if (33 + nameLen > len) break;
      const uint32_t extent = Le32(data, at + 2), bytes = Le32(data, at + 10);
      const bool folder = (static_cast<unsigned char>(data[at + 25]) & 2) != 0;
      const std::string name = data.substr(at + 33, nameLen);
      at += len;
      // "." and ".." are the folder itself and its parent.
      if (nameLen == 1 && (name[0] == 0 || name[0] == 1)) continue;
      const std::string path = (f.path == "/" ? "/" : f.path + "/") + name;
      if (folder) {
        if (seen.insert(extent).second) todo.push_back({extent, bytes, path, f.depth + 1});
      } else if (bytes > 0) {
        note(int64_t{extent} + Blocks(bytes), path);
      }
    }
  }
  return out;
}

int64_t PartitionsEnd(const std::string& block0) {
  if (block0.size() < 512 || static_cast<unsigned char>(block0[510]) != 0x55 ||
      static_cast<unsigned char>(block0[511]) != 0xAA)
    return 0;
  int64_t end = 0;
  for (size_t i = 0; i < 4; ++i) {
    const size_t e = 446 + 16 * i;
    if (block0[e + 4] == 0) continue;  // an unused entry
    const int64_t sectors = int64_t{Le32(block0, e + 8)} + Le32(block0, e + 12);
    end = std::max(end, (sectors * 512 + kBlock - 1) / kBlock);
  }
  return end;
}

}  // namespace zen::burn::layout
