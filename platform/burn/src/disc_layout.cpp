#include "disc_layout.h"

#include <libisofs/libisofs.h>

#include "probe.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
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

TreeEnd TreeExtent(const ReadBlocks& read, int64_t descriptors, bool marked) {
  TreeEnd out;
  auto note = [&](int64_t first, int64_t end, const std::string& path) {
    if (end > first) out.files.push_back({first, end});
    if (end > out.end) {
      out.end = end;
      out.path = path;
    }
  };
  struct Folder {
    uint32_t extent, bytes;
    std::string path;
    int depth;
    bool joliet;
  };
  std::vector<Folder> todo;
  std::set<uint32_t> seen;
  std::string b;
  for (int64_t lba = descriptors; lba < descriptors + 32; ++lba) {
    if (!read(lba, 1, b) || b.size() < kBlock || !(Tagged(b, "CD001") || (marked && Tagged(b, "CDXX1")))) break;
    const unsigned char type = static_cast<unsigned char>(b[0]);
    if (type == 255) break;
    if (type != 1 && type != 2) continue;
    // The root's directory record, 34 bytes at 156. A supplementary
    // descriptor whose escape sequences (bytes 88-90) name UCS-2 is Joliet.
    const uint32_t extent = Le32(b, 156 + 2), bytes = Le32(b, 156 + 10);
    const bool joliet = type == 2 && b.compare(88, 2, "%/") == 0 && (b[90] == '@' || b[90] == 'C' || b[90] == 'E');
    if (seen.insert(extent).second) todo.push_back({extent, bytes, "/", 0, joliet});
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
    note(f.extent, int64_t{f.extent} + Blocks(f.bytes), f.path);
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
      const std::string path = (f.path == "/" ? "/" : f.path + "/") + NameText(name, f.joliet);
      if (folder) {
        if (seen.insert(extent).second) todo.push_back({extent, bytes, path, f.depth + 1, f.joliet});
      } else if (bytes > 0) {
        note(extent, int64_t{extent} + Blocks(bytes), path);
      }
    }
  }
  std::sort(out.files.begin(), out.files.end(), [](const Extent& a, const Extent& b) { return a.first < b.first; });
  std::vector<Extent> merged;
  for (const Extent& e : out.files) {
    if (!merged.empty() && e.first <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, e.end);
    } else {
      merged.push_back(e);
    }
  }
  out.files = std::move(merged);
  return out;
}

bool Inside(const std::vector<Extent>& extents, int64_t lba) {
  // The last extent starting at or before `lba`.
  auto it = std::upper_bound(extents.begin(), extents.end(), lba, [](int64_t l, const Extent& e) { return l < e.first; });
  return it != extents.begin() && lba < std::prev(it)->end;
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

std::vector<Partition> Partitions(const std::string& block0) {
  std::vector<Partition> out;
  if (PartitionsEnd(block0) == 0) return out;
  for (size_t i = 0; i < 4; ++i) {
    const size_t e = 446 + 16 * i;
    if (block0[e + 4] == 0) continue;
    const int64_t first = Le32(block0, e + 8), sectors = Le32(block0, e + 12);
    out.push_back({first * 512 / kBlock, ((first + sectors) * 512 + kBlock - 1) / kBlock, first * 512, sectors * 512});
  }
  return out;
}

std::vector<Partition> MbrPartitions(const ReadBlocks& read, bool protective) {
  std::vector<Partition> out;
  std::string block0;
  if (!read(0, 1, block0) || PartitionsEnd(block0) == 0) return out;
  auto partition = [](int64_t sector, int64_t sectors) {
    return Partition{sector * 512 / kBlock, ((sector + sectors) * 512 + kBlock - 1) / kBlock, sector * 512,
                     sectors * 512};
  };
  auto extended = [](unsigned char type) { return type == 0x05 || type == 0x0F || type == 0x85; };
  std::string sector;
  // The 512-byte sector `s` of the medium.
  auto readSector = [&](int64_t s) {
    std::string b;
    if (!read(s * 512 / kBlock, 1, b) || b.size() < kBlock) return false;
    sector = b.substr(static_cast<size_t>(s * 512 % kBlock), 512);
    return sector.compare(510, 2, "\x55\xAA") == 0;
  };
  for (size_t i = 0; i < 4; ++i) {
    const size_t e = 446 + 16 * i;
    const unsigned char type = static_cast<unsigned char>(block0[e + 4]);
    const int64_t first = Le32(block0, e + 8), sectors = Le32(block0, e + 12);
    if (type == 0 || sectors == 0 || (type == 0xEE && !protective)) continue;
    if (!extended(type)) {
      out.push_back(partition(first, sectors));
      continue;
    }
    // Each extended boot record names one logical partition (relative to
    // itself) and the next record (relative to the extended partition).
    // A chain that loops or runs long ends.
    std::set<int64_t> seen;
    for (int64_t ebr = first; ebr > 0 && seen.size() < 128 && seen.insert(ebr).second && readSector(ebr);) {
      const int64_t start = Le32(sector, 446 + 8), count = Le32(sector, 446 + 12);
      if (sector[446 + 4] != 0 && count > 0) out.push_back(partition(ebr + start, count));
      const unsigned char next = static_cast<unsigned char>(sector[462 + 4]);
      const int64_t link = Le32(sector, 462 + 8);
      ebr = extended(next) && link > 0 ? first + link : 0;
    }
  }
  return out;
}

GptTable GptPartitions(const ReadBlocks& read) {
  GptTable out;
  std::string block0;
  if (!read(0, 1, block0) || block0.size() < 1024) {
    out.failedAt = 0;
    return out;
  }
  const size_t h = 512;
  if (block0.compare(h, 8, "EFI PART") != 0) return out;
  auto le64 = [&](size_t at) { return (uint64_t{Le32(block0, at + 4)} << 32) | Le32(block0, at); };
  const uint32_t headerSize = Le32(block0, h + 12);
  const uint64_t entriesAt = le64(h + 72);
  const uint32_t count = Le32(block0, h + 80), entrySize = Le32(block0, h + 84);
  // The fields of a sane table: a header that fits its sector, entries of
  // at least the standard size, a table of at most 1 MiB that starts past
  // the header and within the first 2^31 sectors.
  if (headerSize < 92 || headerSize > 512 || entrySize < 128 || entrySize % 8 != 0 || count == 0 ||
      uint64_t{count} * entrySize > (1u << 20) || entriesAt < 2 || entriesAt > 0x7fffffffu)
    return out;
  out.present = true;
  const uint64_t from = entriesAt * 512, bytes = uint64_t{count} * entrySize;
  const int64_t firstBlock = static_cast<int64_t>(from / kBlock);
  const int64_t blocks = static_cast<int64_t>((from + bytes + kBlock - 1) / kBlock) - firstBlock;
  std::string table;
  if (!read(firstBlock, static_cast<int>(blocks), table) || table.size() < size_t(blocks) * kBlock) {
    out.failedAt = firstBlock;
    return out;
  }
  const size_t base = static_cast<size_t>(from - uint64_t(firstBlock) * kBlock);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = base + size_t{i} * entrySize;
    if (table.compare(e, 16, std::string(16, '\0')) == 0) continue;  // an unused entry
    const uint64_t first = (uint64_t{Le32(table, e + 36)} << 32) | Le32(table, e + 32);
    const uint64_t last = (uint64_t{Le32(table, e + 44)} << 32) | Le32(table, e + 40);
    // Past 2^40 sectors (512 TiB) an entry names nothing a medium holds.
    if (last < first || last >= (uint64_t{1} << 40)) continue;
    out.partitions.push_back({static_cast<int64_t>(first * 512 / kBlock),
                              static_cast<int64_t>(((last + 1) * 512 + kBlock - 1) / kBlock),
                              static_cast<int64_t>(first * 512), static_cast<int64_t>((last + 1 - first) * 512)});
  }
  return out;
}

std::string NameText(const std::string& name, bool joliet) {
  if (!joliet) return name;
  std::string out;
  for (size_t i = 0; i + 1 < name.size(); i += 2) {
    uint32_t c = (static_cast<unsigned char>(name[i]) << 8) | static_cast<unsigned char>(name[i + 1]);
    // A surrogate pair is one character; a lone half is shown as U+FFFD.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < name.size()) {
      const uint32_t low = (static_cast<unsigned char>(name[i + 2]) << 8) | static_cast<unsigned char>(name[i + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if ((c >= 0xD800 && c < 0xE000) || c == 0) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string SessionMark(const std::string& mark, int64_t start) {
  return mark + " SESSION " + std::to_string(start);
}

std::string EraseMark(const std::string& mark) { return mark + " ERASED ALL"; }

std::string ApplicationOf(const std::string& block) {
  if (block.size() < kBlock || block[0] != 1 || block[6] != 1 ||
      (block.compare(1, 5, "CD001") != 0 && block.compare(1, 5, "CDXX1") != 0))
    return {};
  std::string id = block.substr(574, 128);
  while (!id.empty() && (id.back() == ' ' || id.back() == '\0')) id.pop_back();
  return id;
}

std::optional<Primary> ReadPrimary(const std::string& block) {
  const std::optional<uint32_t> size = PrimarySize(block);
  if (!size) return std::nullopt;
  Primary p;
  p.size = *size;
  p.root = Le32(block, 158);
  p.application = block.substr(574, 128);
  while (!p.application.empty() && (p.application.back() == ' ' || p.application.back() == '\0'))
    p.application.pop_back();
  return p;
}

namespace {

// Fields of a superblock, read from `h` at `at` in their byte order; 0 past
// its end (a field the copy does not hold makes no sane superblock).
uint64_t Field(const std::string& h, size_t at, int bytes, bool big) {
  if (at + static_cast<size_t>(bytes) > h.size()) return 0;
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const uint64_t byte = static_cast<unsigned char>(h[at + static_cast<size_t>(big ? i : bytes - 1 - i)]);
    v = (v << 8) | byte;
  }
  return v;
}
uint64_t L16(const std::string& h, size_t at) { return Field(h, at, 2, false); }
uint64_t L32(const std::string& h, size_t at) { return Field(h, at, 4, false); }
uint64_t L64(const std::string& h, size_t at) { return Field(h, at, 8, false); }
uint64_t B32(const std::string& h, size_t at) { return Field(h, at, 4, true); }
uint64_t B64(const std::string& h, size_t at) { return Field(h, at, 8, true); }
uint64_t B16(const std::string& h, size_t at) { return Field(h, at, 2, true); }

bool PowerOfTwo(uint64_t v, uint64_t lo, uint64_t hi) { return v >= lo && v <= hi && (v & (v - 1)) == 0; }

// Past 2^50 bytes (a petabyte) a field names nothing a medium holds.
constexpr uint64_t kMaxFieldBytes = uint64_t{1} << 50;

// The bytes a kind's own superblock gives it; nullopt: fields no real one
// holds; -1: not read for this kind.
std::optional<int64_t> OwnSize(const std::string& type, const std::string& h, int64_t at, int64_t end) {
  const std::optional<int64_t> insane;
  auto bytes = [&](uint64_t count, uint64_t unit) -> std::optional<int64_t> {
    if (count == 0 || unit == 0 || count > kMaxFieldBytes / unit) return insane;
    return static_cast<int64_t>(count * unit);
  };
  if (type == "vfat") {
    // Bytes a sector, sectors a cluster, reserved sectors, FATs, sectors.
    const uint64_t sector = L16(h, 11), cluster = Field(h, 13, 1, false);
    if (!PowerOfTwo(sector, 512, 4096) || !PowerOfTwo(cluster, 1, 128) || L16(h, 14) == 0 || Field(h, 16, 1, false) == 0)
      return insane;
    const uint64_t small = L16(h, 19);
    return bytes(small != 0 ? small : L32(h, 32), sector);
  }
  if (type == "ntfs") {
    // The count leaves out the boot sector's copy in the last sector.
    const uint64_t sector = L16(h, 11), sectors = L64(h, 40);
    if (!PowerOfTwo(sector, 512, 4096) || sectors == 0 || sectors >= kMaxFieldBytes / 4096) return insane;
    return bytes(sectors + 1, sector);
  }
  if (type == "exfat") {
    const uint64_t shift = Field(h, 108, 1, false), clusterShift = Field(h, 109, 1, false);
    if (shift < 9 || shift > 12 || clusterShift > 25 - shift) return insane;
    return bytes(L64(h, 72), uint64_t{1} << shift);
  }
  if (type == "ext2" || type == "ext3" || type == "ext4" || type == "ext4dev" || type == "jbd") {
    // Block size, first data block, blocks and inodes a group, revision,
    // blocks and inodes: a real superblock holds sane values in all, and a
    // group's blocks fit its one-block bitmap.
    const size_t sb = 1024;
    const uint64_t log = L32(h, sb + 24);
    if (log > 6 || L32(h, sb + 20) > 1 || L32(h, sb + 76) > 1 || L32(h, sb + 40) == 0 || L32(h, sb) == 0) return insane;
    const uint64_t block = uint64_t{1024} << log, perGroup = L32(h, sb + 32);
    if (perGroup == 0 || perGroup > 8 * block) return insane;
    uint64_t count = L32(h, sb + 4);
    // A 64-bit file system (incompat flag 0x80) keeps the high half apart.
    if (L32(h, sb + 0x60) & 0x80) count |= L32(h, sb + 0x150) << 32;
    return bytes(count, block);
  }
  if (type == "xfs") {
    const uint64_t block = B32(h, 4);
    if (!PowerOfTwo(block, 512, 65536)) return insane;
    return bytes(B64(h, 8), block);
  }
  if (type == "btrfs") {
    // The superblock at 64 KiB: its own place, its sector size, and this
    // device's size in its device item.
    const size_t sb = 65536;
    if (L64(h, sb + 48) != sb || !PowerOfTwo(L32(h, sb + 144), 4096, 65536)) return insane;
    return bytes(L64(h, sb + 0xC9 + 8), 1);
  }
  if (type == "f2fs") {
    const size_t sb = 1024;
    const uint64_t sectorLog = L32(h, sb + 8), blockLog = L32(h, sb + 16);
    if (sectorLog < 9 || sectorLog > 12 || blockLog != 12) return insane;
    return bytes(L64(h, sb + 36), uint64_t{1} << blockLog);
  }
  if (type == "swap") {
    // Its magic ends its first page, whose size is the unit of its size.
    for (const uint64_t page : {4096u, 8192u, 16384u, 65536u}) {
      if (h.size() < page || h.compare(page - 10, 10, "SWAPSPACE2") != 0) continue;
      if (L32(h, 1024) != 1) return insane;
      return bytes(L32(h, 1028) + 1, page);
    }
    return -1;  // the old format, or a hibernation image in it
  }
  if (type == "squashfs") {
    // Version 4 (little-endian): the bytes its image uses, which
    // mksquashfs pads to 4 KiB.
    if (h.compare(0, 4, "hsqs") != 0 || L16(h, 28) != 4) return -1;
    const std::optional<int64_t> used = bytes(L64(h, 40), 1);
    if (!used) return insane;
    return (*used + 4095) / 4096 * 4096;
  }
  if (type == "minix") {
    const size_t sb = 1024;
    const uint64_t v3 = L16(h, sb + 24), magic = L16(h, sb + 16);
    if (v3 == 0x4D5A) {
      const uint64_t block = L16(h, sb + 28);
      if (!PowerOfTwo(block, 1024, 65536) || L32(h, sb) == 0) return insane;
      return bytes(L32(h, sb + 20), block);
    }
    const uint64_t log = L16(h, sb + 10);
    if (L16(h, sb) == 0 || L16(h, sb + 4) == 0 || L16(h, sb + 6) == 0 || log > 8) return insane;
    const uint64_t zones = magic == 0x137F || magic == 0x138F ? L16(h, sb + 2) : L32(h, sb + 20);
    return bytes(zones, uint64_t{1024} << log);
  }
  if (type == "hfsplus") {
    // The volume header 1024 bytes in ("H+" version 4, "HX" version 5);
    // one inside an HFS wrapper is not read here.
    const size_t vh = 1024;
    const uint64_t signature = B16(h, vh), version = B16(h, vh + 2);
    if (signature != 0x482B && signature != 0x4858) return -1;
    if (version != (signature == 0x482B ? 4u : 5u) || !PowerOfTwo(B32(h, vh + 40), 512, 1u << 20)) return insane;
    return bytes(B32(h, vh + 44), B32(h, vh + 40));
  }
  if (type == "cramfs") return bytes(L32(h, 4), 1);
  if (type == "crypto_LUKS") return end >= 0 ? end - at : -1;
  return -1;
}

}  // namespace

std::optional<int64_t> SizeOf(const std::string& type, const std::string& head, int64_t at, int64_t end) {
  const std::optional<int64_t> size = OwnSize(type, head, at, end);
  if (!size || *size < 0) return size;
  if (*size == 0 || (end >= 0 && *size > end - at)) return std::nullopt;
  return size;
}

std::vector<Copy> Copies(const std::string& type, const std::string& h, int64_t at, int64_t end) {
  std::vector<Copy> out;
  auto add = [&](uint64_t offset, std::string magic) {
    // Past 2^50 bytes an offset names nothing a medium holds.
    if (offset == 0 || offset >= kMaxFieldBytes) return;
    const int64_t where = at + static_cast<int64_t>(offset);
    if (end >= 0 && where + static_cast<int64_t>(magic.size()) > end) return;
    out.push_back({where, std::move(magic)});
  };
  constexpr size_t kMaxCopies = 4096;
  const std::string ext = std::string("\x53\xEF", 2);
  if (type == "gpt") {
    // The header's own copy, at the sector its "alternate LBA" names.
    if (h.compare(512, 8, "EFI PART") == 0 && L64(h, 512 + 24) == 1) add(L64(h, 512 + 32) * 512, "EFI PART");
  } else if (type == "vfat") {
    const uint64_t sector = L16(h, 11), backup = L16(h, 50), reserved = L16(h, 14);
    if (!PowerOfTwo(sector, 512, 4096)) return out;
    // fsck.fat and the kernel take a boot sector without any magic: its
    // sector size goes too (in the boot sector and in FAT32's copy of it in
    // the reserved sectors).
    const std::string size = h.substr(11, 2);
    out.push_back({at + 11, size});
    if (L16(h, 22) == 0 && backup > 0 && backup < reserved) {
      add(backup * sector + 11, size);
      add(backup * sector + 0x52, "FAT32   ");
      add(backup * sector + 510, "\x55\xAA");
    }
  } else if (type == "ntfs") {
    const uint64_t sector = L16(h, 11), sectors = L64(h, 40);
    if (PowerOfTwo(sector, 512, 4096) && sectors < kMaxFieldBytes / 4096) add(sectors * sector + 3, "NTFS    ");
  } else if (type == "exfat") {
    const uint64_t shift = Field(h, 108, 1, false);
    if (shift >= 9 && shift <= 12) add((uint64_t{12} << shift) + 3, "EXFAT   ");
  } else if (type == "ext2" || type == "ext3" || type == "ext4" || type == "ext4dev" || type == "jbd") {
    const size_t sb = 1024;
    const uint64_t log = L32(h, sb + 24), first = L32(h, sb + 20), perGroup = L32(h, sb + 32);
    if (log > 6 || perGroup == 0) return out;
    const uint64_t block = uint64_t{1024} << log;
    uint64_t count = L32(h, sb + 4);
    if (L32(h, sb + 0x60) & 0x80) count |= L32(h, sb + 0x150) << 32;
    if (count <= first) return out;
    const uint64_t groups = (count - first + perGroup - 1) / perGroup;
    // Which groups keep a copy: every one, or with sparse_super (a
    // read-only feature) groups 1 and the powers of 3, 5 and 7, or with
    // sparse_super2 (a compatible one) the two its superblock names.
    const bool sparse = L32(h, sb + 0x64) & 0x1, sparse2 = L32(h, sb + 0x5C) & 0x200;
    auto backedUp = [&](uint64_t g) {
      if (sparse2) return g == L32(h, sb + 0x24C) || g == L32(h, sb + 0x250);
      if (!sparse || g == 1) return true;
      for (const uint64_t base : {3u, 5u, 7u}) {
        uint64_t p = base;
        while (p < g) p *= base;
        if (p == g) return true;
      }
      return false;
    };
    for (uint64_t g = 1; g < groups && out.size() < kMaxCopies; ++g)
      if (backedUp(g)) add((first + g * perGroup) * block + 56, ext);
  } else if (type == "xfs") {
    const uint64_t block = B32(h, 4), agBlocks = B32(h, 84), agCount = B32(h, 88);
    if (!PowerOfTwo(block, 512, 65536) || agBlocks == 0) return out;
    for (uint64_t ag = 1; ag < agCount && out.size() < kMaxCopies; ++ag) add(ag * agBlocks * block, "XFSB");
  } else if (type == "btrfs") {
    // Mirrors at 64 MiB and 256 GiB from the device's start, each 64 KiB
    // past the first's place.
    add((uint64_t{64} << 20) + 64, "_BHRfS_M");
    add((uint64_t{256} << 30) + 64, "_BHRfS_M");
  } else if (type == "f2fs") {
    add(4096 + 1024, std::string("\x10\x20\xF5\xF2", 4));
  } else if (type == "hfsplus") {
    const size_t vh = 1024;
    const uint64_t signature = B16(h, vh), block = B32(h, vh + 40), blocks = B32(h, vh + 44);
    if ((signature == 0x482B || signature == 0x4858) && PowerOfTwo(block, 512, 1u << 20) && blocks > 0)
      add(block * blocks - 1024, h.substr(vh, 2));
  } else if (type == "crypto_LUKS") {
    // LUKS2 (version 2, big-endian, at 6): its second header follows the
    // first's area, whose size the first gives.
    if (h.compare(0, 6, "LUKS\xBA\xBE") == 0 && B16(h, 6) == 2) add(B64(h, 8), "SKUL\xBA\xBE");
  }
  return out;
}

std::string KindText(const std::string& type, const std::string& version, bool table) {
  if (table) return "a partition table";
  static const std::map<std::string, std::string> names = {
      {"vfat", "a FAT file system"},
      {"ntfs", "an NTFS file system"},
      {"exfat", "an exFAT file system"},
      {"ext2", "an ext2 file system"},
      {"ext3", "an ext3 file system"},
      {"ext4", "an ext4 file system"},
      {"ext4dev", "an ext4 file system"},
      {"jbd", "an ext3/ext4 journal"},
      {"xfs", "an xfs file system"},
      {"btrfs", "a btrfs file system"},
      {"f2fs", "an f2fs file system"},
      {"swap", "a swap area"},
      {"squashfs", "a squashfs file system"},
      {"udf", "a UDF file system"},
      {"minix", "a minix file system"},
      {"hfsplus", "an HFS+ file system"},
      {"hfs", "an HFS file system"},
      {"iso9660", "an ISO 9660 file system"},
      {"linux_raid_member", "a Linux RAID member"},
      {"LVM2_member", "an LVM2 physical volume"},
  };
  if (type == "crypto_LUKS") return version == "1" || version == "2" ? "a LUKS" + version + " container" : "a LUKS container";
  if (auto it = names.find(type); it != names.end()) return it->second;
  const bool vowel = !type.empty() && std::string("aeiouAEIOU").find(type[0]) != std::string::npos;
  return std::string(vowel ? "an " : "a ") + type + " signature";
}

std::string Where(int64_t byte) {
  const std::string block = "block " + std::to_string(byte / kBlock);
  if (byte % kBlock == 0) return "at " + block;
  return "at sector " + std::to_string(byte / 512) + " (" + block + ")";
}

std::vector<Named> NamedAt(const ReadBlocks& read, int64_t at, int64_t end, bool tables, bool tail, int64_t head) {
  std::vector<Named> out;
  probe::Window window;
  window.tail = tail;
  if (head > 0) window.head = head;
  const probe::Found found = probe::Probe(read, at, end, tables, window);
  for (const probe::Signature& s : found.signatures) {
    if (s.type == "iso9660" || (s.table && !tables)) continue;
    const std::optional<int64_t> size = s.table ? std::optional<int64_t>(-1) : SizeOf(s.type, found.head, at, end);
    if (!size) continue;
    out.push_back({at, *size, s.type, KindText(s.type, s.version, s.table)});
  }
  return out;
}

Looked NamedIn(const ReadBlocks& read, int64_t from, int64_t to, int64_t notBefore, int64_t before, int64_t end,
               const std::vector<Extent>& owned, const std::function<int64_t(int64_t)>& nextData) {
  Looked out;
  std::string buf;
  // The candidates of `n` blocks from `lba` read into `buf`, in order.
  auto look = [&](int64_t lba, int n) {
    for (const probe::Candidate& c : probe::Candidates(std::string_view(buf.data(), size_t(n) * kBlock), lba * kBlock)) {
      if (c.at < notBefore || c.at >= before || Inside(owned, c.at / kBlock)) continue;
      if (std::vector<Named> named = NamedAt(read, c.at, end, false, false, c.head); !named.empty()) {
        out.named = named.front();
        return true;
      }
    }
    return false;
  };
  for (int64_t lba = std::max<int64_t>(from, 0); lba < to;) {
    if (nextData) {
      lba = std::max(lba, nextData(lba));
      if (lba >= to) break;
    }
    const int n = static_cast<int>(std::min<int64_t>(512, to - lba));
    if (read(lba, n, buf) && buf.size() >= static_cast<size_t>(n) * kBlock) {
      if (look(lba, n)) return out;
    } else {
      // Block by block: what can be read is looked at.
      for (int i = 0; i < n; ++i) {
        if (!read(lba + i, 1, buf) || buf.size() < kBlock) {
          if (out.unreadable < 0) out.unreadable = lba + i;
          continue;
        }
        if (look(lba + i, 1)) return out;
      }
    }
    lba += n;
  }
  return out;
}

bool SessionTagHolds(const ReadBlocks& read, int64_t start, uint32_t size) {
  return SessionTag(read, start, size).holds;
}

TagCheck SessionTag(const ReadBlocks& read, int64_t start, uint32_t size) {
  TagCheck out;
  if (start < 0 || size < 18) return out;
  // Which of `n` blocks from `lba` cannot be read, one by one.
  auto unreadable = [&](int64_t lba, int n) {
    std::string one;
    int64_t b = lba;
    while (b < lba + n && read(b, 1, one) && one.size() >= kBlock) ++b;
    return b;
  };
  const int64_t at = start + size - 1;
  std::string b;
  if (!read(at, 1, b) || b.size() < kBlock) {
    out.unreadable = at;
    return out;
  }
  int type = 0;
  uint32_t pos = 0, rangeStart = 0, rangeSize = 0, next = 0;
  char md5[16];
  if (iso_util_decode_md5_tag(b.data(), &type, &pos, &rangeStart, &rangeSize, &next, md5, 1) != 1 || type != 1 ||
      pos != at || rangeStart != start || int64_t{rangeStart} + rangeSize != at)
    return out;
  void* ctx = nullptr;
  if (iso_md5_start(&ctx) != 1) return out;
  std::string data;
  for (int64_t lba = start; lba < at;) {
    const int n = static_cast<int>(std::min<int64_t>(512, at - lba));
    if (!read(lba, n, data) || data.size() != static_cast<size_t>(n) * kBlock) {
      out.unreadable = unreadable(lba, n);
      break;
    }
    iso_md5_compute(ctx, data.data(), static_cast<int>(data.size()));
    lba += n;
  }
  char sum[16];
  iso_md5_end(&ctx, sum);
  out.holds = out.unreadable < 0 && iso_md5_match(sum, md5) == 1;
  return out;
}

AnnouncedTags TagsOf(const ReadBlocks& read, int64_t start, int64_t end, int64_t hashBlocks) {
  AnnouncedTags out;
  if (start < 0) return out;
  // The descriptor set, up to its terminator.
  std::string b;
  int64_t terminator = -1;
  for (int64_t lba = start + 16; lba < start + 16 + 32; ++lba) {
    if (!read(lba, 1, b) || b.size() < kBlock) {
      out.unreadable = lba;
      return out;
    }
    if (!Tagged(b, "CD001")) return out;
    if (static_cast<unsigned char>(b[0]) == 255) {
      terminator = lba;
      break;
    }
  }
  if (terminator < 0) return out;
  int type = 0;
  uint32_t pos = 0, rangeStart = 0, rangeSize = 0, next = 0;
  char md5[16];
  auto tagAt = [&](int64_t lba, int want) {
    if (end >= 0 && lba >= end) return false;  // past the medium's end: not there
    if (!read(lba, 1, b) || b.size() < kBlock) {
      out.unreadable = lba;
      return false;
    }
    return iso_util_decode_md5_tag(b.data(), &type, &pos, &rangeStart, &rangeSize, &next, md5, want) == 1 &&
           type == want && pos == lba && rangeStart == start;
  };
  if (!tagAt(terminator + 1, 2)) return out;
  out.announced = true;
  // The tree tag, then the session tag, each after the last.
  const int64_t tree = next;
  if (tree <= terminator + 1 || !tagAt(tree, 3)) return out;
  out.sessionTag = next;
  if (out.sessionTag <= tree) return out;
  if (end >= 0 && out.sessionTag >= end) return out;
  if (out.sessionTag - start > hashBlocks) {
    out.holds = tagAt(out.sessionTag, 1) && int64_t{rangeStart} + rangeSize == out.sessionTag;
    return out;
  }
  out.hashed = true;
  const TagCheck tag = SessionTag(read, start, static_cast<uint32_t>(std::min<int64_t>(out.sessionTag - start + 1, UINT32_MAX)));
  out.holds = tag.holds;
  out.unreadable = tag.unreadable;
  return out;
}

namespace {

int64_t Aligned(int64_t block) { return (block + 31) / 32 * 32; }

FoundSession Examine(const WalkInput& in, int64_t start, const Primary& p) {
  FoundSession f;
  f.start = start;
  f.root = p.root;
  f.ours = !in.mark.empty() && p.application == SessionMark(in.mark, start);
  // A tag past the medium's end is not there; a block that cannot be read
  // is not known.
  if (f.ours && (in.end < 0 || start + int64_t{p.size} <= in.end)) {
    const TagCheck tag = SessionTag(in.read, start, p.size);
    f.complete = tag.holds;
    f.unreadable = tag.unreadable;
  }
  // A session's own descriptor gives its size from its start (as this
  // writer and libisoburn write it) or from the medium's start (as
  // genisoimage -C writes it); both count. Its tree may reach further.
  int64_t end = std::max<int64_t>({start + int64_t{p.size}, int64_t{p.size}, start + 17});
  if (f.complete) end = start + p.size;
  f.size = p.size;
  if (!f.ours) {
    f.tags = TagsOf(in.read, start, in.end);
    f.unreadable = f.tags.unreadable;
  }
  f.tree = TreeExtent(in.read, start + 16);
  end = std::max(end, f.tree.end);
  // Nothing lies past the medium's end, whatever a descriptor says.
  if (in.end >= 0) end = std::min(end, std::max(in.end, start + 17));
  f.end = end;
  return f;
}

bool AllZero(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// The medium's end in bytes for the probe; -1: not known.
int64_t EndBytes(const WalkInput& in) { return in.end >= 0 ? in.end * kBlock : -1; }

// Finds what bounds the rest of a write of the writer's (`f`, its primary
// descriptor at `descriptor`): its blocks past that are read up to what it
// claims, on a device only up to 16 past the blocks the new session takes.
// What libblkid names inside a file of the rest's own tree is that file's
// data (a boot sector's copy among its files), not what bounds it. False
// when a block could not be read (`out` says where).
bool Bound(const WalkInput& in, int64_t descriptor, FoundSession& f, WalkOutput& out) {
  f.bound = f.end;
  auto at = [&](int64_t block, std::string why) {
    if (block >= f.bound || block <= f.start) return;
    f.bound = block;
    f.boundBy = std::move(why);
  };
  for (const Partition& p : in.partitions) at(p.first, "a partition the disc's MBR names");
  int64_t limit = f.bound;
  if (!in.toEnd && in.sessionBlocks > 0) limit = std::min(limit, f.start + in.sessionBlocks + 1 + kMagicReach);
  if (in.end >= 0) limit = std::min(limit, in.end);
  std::string buf;
  for (int64_t pos = descriptor + 1; pos < std::min(limit, f.bound);) {
    if (in.nextData) pos = std::max(pos, in.nextData(pos));
    const int64_t lim = std::min(limit, f.bound);
    if (pos >= lim) break;
    const int n = static_cast<int>(std::min<int64_t>(512, lim - pos));
    if (!in.read(pos, n, buf) || buf.size() < static_cast<size_t>(n) * kBlock) {
      // Block by block, to say which cannot be read.
      int64_t bad = pos;
      for (std::string one; bad < pos + n && in.read(bad, 1, one) && one.size() >= kBlock;) ++bad;
      out.bounded = true;
      out.unreadable = true;
      out.stoppedAt = bad;
      return false;
    }
    const std::vector<probe::Candidate> candidates =
        probe::Candidates(std::string_view(buf.data(), size_t(n) * kBlock), pos * kBlock);
    size_t c = 0;
    for (int i = 0; i < n; ++i) {
      const int64_t b = pos + i;
      for (; c < candidates.size() && candidates[c].at < (b + 1) * kBlock; ++c) {
        const int64_t byte = candidates[c].at, block = byte / kBlock;
        if (block <= f.start || block >= f.bound || Inside(f.tree.files, block)) continue;
        if (const std::vector<Named> named = NamedAt(in.read, byte, EndBytes(in), false, false, candidates[c].head);
            !named.empty())
          at(block, named.front().what);
      }
      if (b >= f.bound) break;
      const char* blk = buf.data() + static_cast<size_t>(i) * kBlock;
      if (AllZero(blk, kBlock)) continue;
      if (b > descriptor && blk[0] == 1 && std::string_view(blk + 1, 5) == "CD001" &&
          ReadPrimary(std::string(blk, kBlock))) {
        at(b - 16, "a session the table does not list");
        break;
      }
    }
    pos += n;
  }
  return true;
}

void Own(std::vector<Extent>& owned, const std::vector<Extent>& more) {
  owned.insert(owned.end(), more.begin(), more.end());
  std::sort(owned.begin(), owned.end(), [](const Extent& a, const Extent& b) { return a.first < b.first; });
  std::vector<Extent> merged;
  for (const Extent& e : owned) {
    if (!merged.empty() && e.first <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, e.end);
    } else {
      merged.push_back(e);
    }
  }
  owned = std::move(merged);
}

}  // namespace

WalkOutput Walk(const WalkInput& in) {
  WalkOutput out;
  int64_t next = in.start;
  // Unless read to the end, the walk reads up to where the next session
  // would start and every block that session takes, and kMagicReach more:
  // a session whose descriptor lies 16 blocks on, or a kind whose magic
  // lies up to 64 KiB past its start, would be written over.
  auto limit = [&] {
    int64_t l = in.toEnd && in.end >= 0 ? in.end : next + kMagicReach + std::max<int64_t>(in.sessionBlocks, 1);
    if (in.end >= 0) l = std::min(l, in.end);
    return l;
  };
  // A block that holds data is settled once the walk is past what may
  // claim it: a descriptor found later claims the 16 blocks before it, and
  // a kind whose magic lies up to 64 KiB past its start the blocks from
  // there.
  constexpr int64_t kClaimed = kMagicReach;
  std::vector<int64_t> pending;
  int64_t restBound = -1;  // the first rest's
  auto settle = [&](int64_t before) {
    auto it = pending.begin();
    for (; it != pending.end() && *it < before; ++it) {
      out.lastData = std::max(out.lastData, *it);
      if (restBound >= 0 && *it >= restBound && out.firstDataAfterRest < 0) out.firstDataAfterRest = *it;
      if (*it >= in.gapFrom && *it < in.gapTo) out.gapHoldsData = true;
    }
    pending.erase(pending.begin(), it);
  };
  // Blocks whose signatures are data: the listed sessions' and their trees'
  // files, and the files of sessions a take-back marked, as found.
  std::vector<Extent> owned = in.owned;
  // Whether what libblkid names at byte `byte` (where a kind's magic lies)
  // is asked: not inside what the walk holds for a session's or a file
  // system's own, nor before where it began.
  auto asked = [&](int64_t byte) {
    const int64_t block = byte / kBlock;
    if (block < in.from || Inside(owned, block)) return false;
    for (const FoundSession& f : out.sessions)
      if (block >= f.start && block < (f.ours && !f.complete ? f.bound : f.end)) return false;
    for (const FoundFileSystem& fs : out.fileSystems)
      if (byte == fs.at || (block >= fs.start && block < fs.end)) return false;
    if (!in.toEnd)
      for (const Partition& part : in.partitions)
        if (block >= part.first && block < part.end) return false;
    return true;
  };
  uint64_t bytes = 0;
  int64_t pos = std::max<int64_t>(in.from, 0);
  std::string buf;
  for (;;) {
    int64_t lim = limit();
    if (in.nextData && pos < lim) pos = std::max(pos, in.nextData(pos));
    // A partition's blocks are its own: the walk goes on past it, and so
    // does the next session.
    if (!in.toEnd) {
      bool skipped = true;
      while (skipped) {
        skipped = false;
        for (const Partition& part : in.partitions)
          if (pos >= part.first && pos < part.end) {
            settle(INT64_MAX);
            pos = part.end;
            next = std::max(next, Aligned(part.end));
            skipped = true;
          }
      }
      lim = limit();
    }
    if (pos >= lim) break;
    int64_t upTo = lim;
    if (!in.toEnd)
      for (const Partition& part : in.partitions)
        if (part.first > pos) upTo = std::min(upTo, part.first);
    const int n = static_cast<int>(std::min<int64_t>(512, upTo - pos));
    // What the new session takes is read whatever its size; the bound
    // holds for what lies between the table's end and its start.
    const bool taken = !in.toEnd && pos >= next;
    if (!taken && bytes + uint64_t(n) * kBlock > in.maxBytes) {
      out.bounded = true;
      out.stoppedAt = pos;
      break;
    }
    if (!in.read(pos, n, buf) || buf.size() < static_cast<size_t>(n) * kBlock) {
      // Which block, one by one: what lies before it is read as usual.
      int64_t bad = pos;
      for (std::string one; bad < pos + n && in.read(bad, 1, one) && one.size() >= kBlock;) ++bad;
      out.bounded = true;
      out.unreadable = true;
      out.stoppedAt = bad;
      break;
    }
    if (!taken) bytes += uint64_t(n) * kBlock;
    // Where a kind's magic lies in what was read: libblkid is asked there,
    // in order, as the walk reaches the block each starts in (or, starting
    // before what was read, its first block).
    const std::vector<probe::Candidate> candidates =
        probe::Candidates(std::string_view(buf.data(), size_t(n) * kBlock), pos * kBlock);
    size_t c = 0;
    bool jumped = false;
    for (int i = 0; i < n && !jumped; ++i) {
      const int64_t b = pos + i;
      const char* blk = buf.data() + static_cast<size_t>(i) * kBlock;
      settle(b - kClaimed);
      for (; !jumped && c < candidates.size() && candidates[c].at < (b + 1) * kBlock; ++c) {
        const int64_t byte = candidates[c].at;
        if (!asked(byte)) continue;
        const std::vector<Named> named = NamedAt(in.read, byte, EndBytes(in), false, false, candidates[c].head);
        if (named.empty()) continue;
        FoundFileSystem fs;
        fs.start = byte / kBlock;
        fs.at = byte;
        fs.end = named.front().bytes > 0 ? (byte + named.front().bytes + kBlock - 1) / kBlock : -1;
        fs.what = named.front().what;
        out.fileSystems.push_back(fs);
        // Its blocks are its own, not data beside it; the walk goes on from
        // its end, the blocks it reaches past this one read there.
        while (!pending.empty() && pending.back() >= fs.start) pending.pop_back();
        if (fs.end < 0) continue;
        next = std::max(next, Aligned(fs.end));
        if (fs.end > b + 1) {
          settle(INT64_MAX);
          pos = fs.end;
          jumped = true;
        }
      }
      if (jumped || AllZero(blk, kBlock)) continue;
      if (b >= 16 && blk[0] == 1 && std::string_view(blk + 1, 5) == "CD001") {
        if (const std::optional<Primary> p = ReadPrimary(std::string(blk, kBlock))) {
          FoundSession f = Examine(in, b - 16, *p);
          if (f.unreadable >= 0) {
            out.bounded = true;
            out.unreadable = true;
            out.stoppedAt = f.unreadable;
            return out;
          }
          // What the 16 blocks before it held is the session's own.
          while (!pending.empty() && pending.back() >= f.start) pending.pop_back();
          while (!out.fileSystems.empty() && out.fileSystems.back().start >= f.start) out.fileSystems.pop_back();
          if (f.ours && !f.complete) {
            settle(f.start);
            if (restBound < 0) out.lastDataBeforeRest = out.lastData;
            if (!Bound(in, b, f, out)) {
              out.sessions.push_back(f);
              return out;
            }
            out.sessions.push_back(f);
            if (restBound < 0) restBound = f.bound;
            pos = std::max(f.bound, b + 1);
            next = std::max(next, Aligned(f.bound));
            jumped = true;
            continue;
          }
          out.sessions.push_back(f);
          pos = std::max(f.end, b + 1);
          next = std::max(next, Aligned(f.end));
          jumped = true;
          continue;
        }
      }
      // A session whose descriptors a take-back marked is data, but what
      // its tree's files hold is theirs. Not so of a session the writer's
      // erase marked and signed once it had cleared every signature on the
      // device: what libblkid names in its files was made after that erase.
      if (b >= 16 && blk[0] == 1 && std::string_view(blk + 1, 5) == "CDXX1" && blk[6] == 1 &&
          (in.mark.empty() || ApplicationOf(std::string(blk, kBlock)) != EraseMark(in.mark)))
        Own(owned, TreeExtent(in.read, b, true).files);
      pending.push_back(b);
    }
    if (!jumped) pos += n;
  }
  settle(INT64_MAX);
  return out;
}

}  // namespace zen::burn::layout
