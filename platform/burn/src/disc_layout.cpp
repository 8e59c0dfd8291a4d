#include "disc_layout.h"

#include <libisofs/libisofs.h>

#include <algorithm>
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
    bool joliet;
  };
  std::vector<Folder> todo;
  std::set<uint32_t> seen;
  std::string b;
  for (int64_t lba = descriptors; lba < descriptors + 32; ++lba) {
    if (!read(lba, 1, b) || b.size() < kBlock || !Tagged(b, "CD001")) break;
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
      const std::string path = (f.path == "/" ? "/" : f.path + "/") + NameText(name, f.joliet);
      if (folder) {
        if (seen.insert(extent).second) todo.push_back({extent, bytes, path, f.depth + 1, f.joliet});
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

std::vector<Partition> Partitions(const std::string& block0) {
  std::vector<Partition> out;
  if (PartitionsEnd(block0) == 0) return out;
  for (size_t i = 0; i < 4; ++i) {
    const size_t e = 446 + 16 * i;
    if (block0[e + 4] == 0) continue;
    const int64_t first = Le32(block0, e + 8), sectors = Le32(block0, e + 12);
    out.push_back({first * 512 / kBlock, ((first + sectors) * 512 + kBlock - 1) / kBlock});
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
                              static_cast<int64_t>(((last + 1) * 512 + kBlock - 1) / kBlock)});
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

std::string FileSystemAt(const std::string& b) {
  if (b.size() < kBlock) return {};
  if (b.compare(3, 8, "NTFS    ") == 0) return "an NTFS file system";
  if (b.compare(3, 8, "EXFAT   ") == 0) return "an exFAT file system";
  const bool bootSignature = static_cast<unsigned char>(b[510]) == 0x55 && static_cast<unsigned char>(b[511]) == 0xAA;
  if (bootSignature && (b.compare(54, 3, "FAT") == 0 || b.compare(82, 5, "FAT32") == 0)) return "a FAT file system";
  // The ext2/3/4 superblock lies 1024 bytes in; its magic at 56.
  if (static_cast<unsigned char>(b[1024 + 56]) == 0x53 && static_cast<unsigned char>(b[1024 + 57]) == 0xEF)
    return "an ext2/ext3/ext4 file system";
  if (Tagged(b, "BEA01") || Tagged(b, "NSR02") || Tagged(b, "NSR03")) return "a UDF file system";
  if (bootSignature && PartitionsEnd(b) > 0) return "a partition table";
  return {};
}

std::string FileSystemStart(const std::string& b, bool tables) {
  std::string fs = FileSystemAt(b);
  if (fs.rfind("an ext2", 0) == 0) {
    // Block size, first data block, blocks and inodes a group, revision,
    // blocks and inodes: an ext superblock holds sane values in all.
    const size_t sb = 1024;
    if (Le32(b, sb + 24) > 6 || Le32(b, sb + 20) > 1 || Le32(b, sb + 32) == 0 || Le32(b, sb + 40) == 0 ||
        Le32(b, sb + 76) > 1 || Le32(b, sb + 4) == 0 || Le32(b, sb) == 0)
      return {};
  } else if (fs == "a partition table") {
    if (!tables) return {};
    for (size_t e = 446; e < 510; e += 16) {
      const unsigned char boot = static_cast<unsigned char>(b[e]);
      if (b[e + 4] != 0 && boot != 0 && boot != 0x80) return {};
    }
  }
  return fs;
}

int64_t FileSystemBlocks(const std::string& b) {
  const std::string fs = FileSystemAt(b);
  auto le16 = [&](size_t at) { return uint32_t(static_cast<unsigned char>(b[at])) | uint32_t(static_cast<unsigned char>(b[at + 1])) << 8; };
  auto le64 = [&](size_t at) { return uint64_t{Le32(b, at + 4)} << 32 | Le32(b, at); };
  auto sectorSize = [](uint32_t s) { return s >= 512 && s <= 4096 && (s & (s - 1)) == 0; };
  uint64_t bytes = 0;
  if (fs == "a FAT file system") {
    const uint32_t sector = le16(11), small = le16(19), large = Le32(b, 32);
    if (!sectorSize(sector)) return -1;
    bytes = uint64_t{small != 0 ? small : large} * sector;
  } else if (fs == "an NTFS file system") {
    // The count leaves out the boot sector's copy in the last sector.
    const uint32_t sector = le16(11);
    const uint64_t sectors = le64(40);
    if (!sectorSize(sector) || sectors >= (uint64_t{1} << 40)) return -1;
    bytes = (sectors + 1) * sector;
  } else if (fs == "an exFAT file system") {
    const unsigned shift = static_cast<unsigned char>(b[108]);
    const uint64_t sectors = le64(72);
    if (shift < 9 || shift > 12 || sectors >= (uint64_t{1} << 40)) return -1;
    bytes = sectors << shift;
  } else if (fs.rfind("an ext2", 0) == 0) {
    const size_t sb = 1024;
    const uint32_t log = Le32(b, sb + 24);
    if (log > 6) return -1;
    uint64_t count = Le32(b, sb + 4);
    // A 64-bit file system (incompat flag 0x80) keeps the high half apart.
    if (Le32(b, sb + 0x60) & 0x80) count |= uint64_t{Le32(b, sb + 0x150)} << 32;
    if (count >= (uint64_t{1} << 40)) return -1;
    bytes = count * (uint64_t{1024} << log);
  } else {
    return -1;
  }
  if (bytes == 0) return -1;
  return static_cast<int64_t>((bytes + kBlock - 1) / kBlock);
}

bool WipeSignature(std::string& b) {
  if (b.size() < kBlock) return false;
  const std::string before = b;
  auto zero = [&](size_t at, size_t n) { b.replace(at, n, n, '\0'); };
  if (b.compare(3, 8, "NTFS    ") == 0 || b.compare(3, 8, "EXFAT   ") == 0) zero(3, 8);
  const bool bootSignature = static_cast<unsigned char>(b[510]) == 0x55 && static_cast<unsigned char>(b[511]) == 0xAA;
  if (bootSignature && (b.compare(54, 3, "FAT") == 0 || b.compare(82, 5, "FAT32") == 0)) {
    if (b.compare(54, 3, "FAT") == 0) zero(54, 8);
    if (b.compare(82, 5, "FAT32") == 0) zero(82, 8);
    zero(510, 2);
  }
  if (static_cast<unsigned char>(b[1024 + 56]) == 0x53 && static_cast<unsigned char>(b[1024 + 57]) == 0xEF)
    zero(1024 + 56, 2);
  if (Tagged(b, "BEA01") || Tagged(b, "NSR02") || Tagged(b, "NSR03")) zero(1, 5);
  return b != before;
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

// False when a block of data holds none of the bytes a file system's
// signature (FileSystemAt) needs: most data blocks, seen without a copy.
bool MaySign(const char* b) {
  const auto at = [b](size_t i) { return static_cast<unsigned char>(b[i]); };
  return (at(510) == 0x55 && at(511) == 0xAA) || (at(1024 + 56) == 0x53 && at(1024 + 57) == 0xEF) ||
         std::string_view(b + 3, 8) == "NTFS    " || std::string_view(b + 3, 8) == "EXFAT   " ||
         std::string_view(b + 1, 5) == "BEA01" || std::string_view(b + 1, 4) == "NSR0";
}

// Finds what bounds the rest of a write of the writer's (`f`, its primary
// descriptor at `descriptor`): its blocks past that are read up to what it
// claims, on a device only up to 16 past the blocks the new session takes.
// False when a block could not be read (`out` says where).
bool Bound(const WalkInput& in, int64_t descriptor, FoundSession& f, WalkOutput& out) {
  f.bound = f.end;
  auto at = [&](int64_t block, std::string why) {
    if (block >= f.bound || block <= f.start) return;
    f.bound = block;
    f.boundBy = std::move(why);
  };
  for (const Partition& p : in.partitions) at(p.first, "a partition the disc's MBR names");
  int64_t limit = f.bound;
  if (!in.toEnd && in.sessionBlocks > 0) limit = std::min(limit, f.start + in.sessionBlocks + 17);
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
    for (int i = 0; i < n; ++i) {
      const int64_t b = pos + i;
      const char* blk = buf.data() + static_cast<size_t>(i) * kBlock;
      if (AllZero(blk, kBlock)) continue;
      if (b > descriptor && blk[0] == 1 && std::string_view(blk + 1, 5) == "CD001" &&
          ReadPrimary(std::string(blk, kBlock))) {
        at(b - 16, "a session the table does not list");
        break;
      }
      if (std::string fs = FileSystemStart(std::string(blk, kBlock), true); !fs.empty()) {
        at(b, fs);
        break;
      }
    }
    pos += n;
  }
  return true;
}

}  // namespace

WalkOutput Walk(const WalkInput& in) {
  WalkOutput out;
  int64_t next = in.start;
  // Unless read to the end, the walk reads up to where the next session
  // would start and every block that session takes, and 16 more: a
  // session whose descriptor lies there would be written over.
  auto limit = [&] {
    int64_t l = in.toEnd && in.end >= 0 ? in.end : next + 16 + std::max<int64_t>(in.sessionBlocks, 1);
    if (in.end >= 0) l = std::min(l, in.end);
    return l;
  };
  // A block that holds data is settled once the walk is 16 blocks past
  // it: a descriptor found later claims only the 16 blocks before it.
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
    bool jumped = false;
    for (int i = 0; i < n && !jumped; ++i) {
      const int64_t b = pos + i;
      const char* blk = buf.data() + static_cast<size_t>(i) * kBlock;
      settle(b - 16);
      if (AllZero(blk, kBlock)) continue;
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
      pending.push_back(b);
      if (!MaySign(blk)) continue;
      const std::string block(blk, kBlock);
      if (std::string fs = FileSystemStart(block, false); !fs.empty()) {
        const int64_t blocks = FileSystemBlocks(block);
        out.fileSystems.push_back({b, blocks > 0 ? b + blocks : -1, fs});
        if (blocks > 1) {
          settle(INT64_MAX);
          pos = b + blocks;
          next = std::max(next, Aligned(b + blocks));
          jumped = true;
        }
      }
    }
    if (!jumped) pos += n;
  }
  settle(INT64_MAX);
  return out;
}

}  // namespace zen::burn::layout
