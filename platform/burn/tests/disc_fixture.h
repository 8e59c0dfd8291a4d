// Small media built block by block for the tests of what the writer reads
// of a disc: descriptors, folders, checksum tags.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "disc_layout.h"
#include "iso_md5_hex.h"
#include "read_all.h"
#include "scratch_dir.h"
#include "shell.h"

namespace zen::burn::layout::fixture {

// A medium of 2048-byte blocks; blocks never set read as zeros up to
// `size`, past it not at all.
struct Medium {
  std::map<int64_t, std::string> blocks;
  int64_t size = 1000;

  std::string& At(int64_t lba) {
    std::string& b = blocks[lba];
    b.resize(kBlock, '\0');
    return b;
  }
  // Blocks that cannot be read, as a device's bad sectors.
  std::set<int64_t> bad;

  ReadBlocks Reader() {
    return [this](int64_t lba, int count, std::string& out) {
      if (lba < 0 || lba + count > size) return false;
      for (int i = 0; i < count; ++i)
        if (bad.count(lba + i)) return false;
      out.clear();
      for (int i = 0; i < count; ++i) {
        auto it = blocks.find(lba + i);
        out += it == blocks.end() ? std::string(kBlock, '\0') : it->second;
      }
      return true;
    };
  }
};

// A medium held whole in `bytes` (its whole blocks read; it may change
// between reads): the reader of what a kind's tool made, with what a test
// put around it.
inline ReadBlocks BytesReader(const std::string& bytes) {
  return [&bytes](int64_t lba, int count, std::string& out) {
    const int64_t blocks = static_cast<int64_t>(bytes.size()) / kBlock;
    if (lba < 0 || count < 0 || lba + count > blocks) return false;
    out = bytes.substr(static_cast<size_t>(lba) * kBlock, static_cast<size_t>(count) * kBlock);
    return true;
  };
}

// What a kind's own tool makes: `command` (%F: the file) run on a file of
// `bytes` zeros; the file's bytes after it, or empty when the tool failed
// (`said` then holds what it said). A tool that is not installed fails.
inline std::string MadeBy(const std::string& command, size_t bytes, std::string* said = nullptr) {
  // Made once a process: tables of rows ask for the same kinds again.
  static std::map<std::pair<std::string, size_t>, std::string> made;
  if (auto it = made.find({command, bytes}); it != made.end()) return it->second;
  zen::testing::ScratchDir dir("zen_kind_");
  const std::string file = dir.prefix() + "kind.img";
  std::string cmd = command;
  for (size_t p = cmd.find("%F"); p != std::string::npos; p = cmd.find("%F", p)) cmd.replace(p, 2, file);
  int status = 0;
  const std::string out =
      zen::testing::Shell("truncate -s " + std::to_string(bytes) + " " + file + " && bash -c '" + cmd + "'", &status);
  if (said) *said = out;
  if (status != 0) return {};
  return made[{command, bytes}] = zen::testing::ReadAll(file);
}

// Puts `bytes` on the medium from byte `at` on (any 512-byte sector), its
// blocks of zeros left out where the medium holds none.
inline void Put(Medium& m, int64_t at, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const int64_t byte = at + static_cast<int64_t>(i), lba = byte / kBlock;
    const size_t off = static_cast<size_t>(byte % kBlock), n = std::min(bytes.size() - i, kBlock - off);
    if (bytes.find_first_not_of('\0', i) < i + n || m.blocks.count(lba)) m.At(lba).replace(off, n, bytes, i, n);
    i += n;
  }
}

inline void Put32(std::string& b, size_t at, uint32_t v, bool bothOrders = true) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<char>(v >> (8 * i));
    if (bothOrders) b[at + 7 - i] = static_cast<char>(v >> (8 * i));
  }
}

// A descriptor of `type` with identifier `id` ("CD001", "BEA01", ...).
inline void Descriptor(std::string& b, int type, const char* id) {
  b[0] = static_cast<char>(type);
  b.replace(1, 5, id);
  b[6] = 1;
}

// A directory record at `at` in `b`; returns its length.
inline size_t Record(std::string& b, size_t at, uint32_t extent, uint32_t bytes, bool folder, const std::string& name) {
  const size_t len = (33 + name.size() + 1) / 2 * 2;
  b[at] = static_cast<char>(len);
  Put32(b, at + 2, extent);
  Put32(b, at + 10, bytes);
  b[at + 25] = folder ? 2 : 0;
  b[at + 32] = static_cast<char>(name.size());
  b.replace(at + 33, name.size(), name);
  return len;
}

// A folder at `lba` (one block) holding "." and ".." and `entries`.
struct Entry {
  uint32_t extent, bytes;
  bool folder;
  std::string name;
};
inline void Folder(Medium& m, int64_t lba, uint32_t parent, const std::vector<Entry>& entries) {
  std::string& b = m.At(lba);
  size_t at = Record(b, 0, static_cast<uint32_t>(lba), kBlock, true, std::string(1, '\0'));
  at += Record(b, at, parent, kBlock, true, std::string(1, '\1'));
  for (const Entry& e : entries) at += Record(b, at, e.extent, e.bytes, e.folder, e.name);
}

// Primary descriptor at 16 whose root folder is at `root`, terminator at 17.
inline void Volume(Medium& m, uint32_t size, uint32_t root) {
  Descriptor(m.At(16), 1, "CD001");
  Put32(m.At(16), 80, size);
  Record(m.At(16), 156, root, kBlock, true, std::string(1, '\0'));
  Descriptor(m.At(17), 255, "CD001");
}

// A session checksum tag, as libisofs writes it last in a session, in
// block `at`: it says it lies at `pos` and covers `size` blocks from
// `from`, whose MD5 it holds as `m` holds them now; with `md5From`, the MD5
// is that of the blocks from there up to `at` instead.
inline void Tag(Medium& m, int64_t at, uint32_t pos, uint32_t from, uint32_t size, int64_t md5From = -1) {
  std::string covered;
  if (md5From >= 0) {
    for (int64_t lba = md5From; lba < at; ++lba) covered += m.At(lba);
  } else {
    for (uint32_t lba = from; lba < from + size; ++lba) covered += m.At(lba);
  }
  char text[256];
  int n = std::snprintf(text, sizeof text, "libisofs_checksum_tag_v1 pos=%u range_start=%u range_size=%u md5=%s", pos,
                        from, size, zen::testing::IsoMd5Hex(covered.data(), covered.size()).c_str());
  n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " self=%s\n",
                     zen::testing::IsoMd5Hex(text, static_cast<size_t>(n)).c_str());
  m.At(at).assign(kBlock, '\0').replace(0, static_cast<size_t>(n), text, static_cast<size_t>(n));
}

// A superblock ("sb") or tree ("tree") checksum tag, as libisofs writes
// them before the session tag, in block `at` of a session at `start`: it
// names the block of the tag that follows it.
inline void NextTag(Medium& m, int64_t at, const char* kind, uint32_t start, uint32_t next) {
  std::string covered;
  for (int64_t lba = start; lba < at; ++lba) covered += m.At(lba);
  char text[256];
  int n = std::snprintf(text, sizeof text, "libisofs_%s_checksum_tag_v1 pos=%u range_start=%u range_size=%u next=%u md5=%s",
                        kind, static_cast<uint32_t>(at), start, static_cast<uint32_t>(at - start), next,
                        zen::testing::IsoMd5Hex(covered.data(), covered.size()).c_str());
  n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " self=%s\n",
                     zen::testing::IsoMd5Hex(text, static_cast<size_t>(n)).c_str());
  m.At(at).assign(kBlock, '\0').replace(0, static_cast<size_t>(n), text, static_cast<size_t>(n));
}

}  // namespace zen::burn::layout::fixture
