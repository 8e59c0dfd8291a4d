#include "probe.h"

#include <blkid/blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zen::burn::probe {
namespace {

using namespace std::string_view_literals;

constexpr int64_t kBlock = layout::kBlock;
constexpr int64_t kTail = 256 * 1024;
// A LUKS2 header keeps its second copy up to 4 MiB in; the clearing asks
// again once the first is gone, so it copies that far.
constexpr int64_t kClearHead = (4 << 20) + 64 * 1024;
// Every place asked is cleared in at most this many steps (a kind names one
// magic a step): a bound against a probe that keeps naming.
constexpr int kMaxSteps = 64;

// An anonymous memory file, closed with its owner.
struct MemoryFile {
  int fd = -1;
  MemoryFile() : fd(::memfd_create("zen-probe", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd >= 0) ::close(fd);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool Put(const std::string& bytes, int64_t at) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at) + off_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool Get(std::string& bytes, int64_t at) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at) + off_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
};

struct ProbeDeleter {
  void operator()(blkid_probe pr) const { blkid_free_probe(pr); }
};
using ProbePtr = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter>;

// Bytes [from, from + n) of the medium, read in whole blocks; what cannot be
// read (past the medium's end, a bad block) stays zeros and is told.
std::string ReadBytes(const layout::ReadBlocks& read, int64_t from, int64_t n, bool& unreadable) {
  std::string out(static_cast<size_t>(std::max<int64_t>(n, 0)), '\0');
  if (n <= 0) return out;
  const int64_t first = from / kBlock, last = (from + n + kBlock - 1) / kBlock;
  std::string buf;
  auto place = [&](int64_t lba, const std::string& blocks) {
    // Block `lba` onwards, copied where it meets [from, from + n).
    const int64_t b0 = lba * kBlock, b1 = b0 + static_cast<int64_t>(blocks.size());
    const int64_t lo = std::max(b0, from), hi = std::min(b1, from + n);
    if (hi > lo) out.replace(static_cast<size_t>(lo - from), static_cast<size_t>(hi - lo), blocks, static_cast<size_t>(lo - b0),
                             static_cast<size_t>(hi - lo));
  };
  for (int64_t lba = first; lba < last;) {
    const int count = static_cast<int>(std::min<int64_t>(512, last - lba));
    if (read(lba, count, buf) && buf.size() >= static_cast<size_t>(count) * kBlock) {
      buf.resize(static_cast<size_t>(count) * kBlock);
      place(lba, buf);
    } else {
      for (int i = 0; i < count; ++i) {
        if (read(lba + i, 1, buf) && buf.size() >= kBlock) {
          buf.resize(kBlock);
          place(lba + i, buf);
        } else {
          unreadable = true;
        }
      }
    }
    lba += count;
  }
  return out;
}

bool Lookup(blkid_probe pr, const char* name, std::string& value) {
  const char* data = nullptr;
  size_t len = 0;
  if (blkid_probe_lookup_value(pr, name, &data, &len) != 0 || !data) return false;
  // String values count their terminating NUL; a magic is its bytes.
  value.assign(data, len);
  return true;
}

std::string Text(blkid_probe pr, const char* name) {
  std::string v;
  if (!Lookup(pr, name, v)) return {};
  while (!v.empty() && v.back() == '\0') v.pop_back();
  return v;
}

// The signature libblkid's last step named, its magic placed on the medium
// (the probe's byte 0 is the medium's byte `at`).
Signature Named(blkid_probe pr, int64_t at) {
  Signature s;
  s.type = Text(pr, "TYPE");
  const char* magicName = "SBMAGIC";
  const char* offsetName = "SBMAGIC_OFFSET";
  if (s.type.empty()) {
    s.type = Text(pr, "PTTYPE");
    s.table = true;
    magicName = "PTMAGIC";
    offsetName = "PTMAGIC_OFFSET";
  }
  s.version = Text(pr, "VERSION");
  std::string magic;
  const std::string offset = Text(pr, offsetName);
  if (Lookup(pr, magicName, magic) && !offset.empty()) {
    char* end = nullptr;
    const long long off = std::strtoll(offset.c_str(), &end, 10);
    if (end && *end == '\0' && off >= 0) s.magic.push_back({at + off, static_cast<int64_t>(magic.size())});
  }
  return s;
}

// A probe over `file` (`size` bytes), superblocks (and tables) with their
// magic, bad checksums counted only with `badChecksums`.
ProbePtr NewProbe(const MemoryFile& file, int64_t size, bool tables, bool badChecksums) {
  ProbePtr pr(blkid_new_probe());
  if (!pr || blkid_probe_set_device(pr.get(), file.fd, 0, size) != 0) return nullptr;
  blkid_probe_enable_superblocks(pr.get(), 1);
  blkid_probe_set_superblocks_flags(pr.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE | BLKID_SUBLKS_VERSION |
                                                  BLKID_SUBLKS_MAGIC | (badChecksums ? BLKID_SUBLKS_BADCSUM : 0));
  blkid_probe_enable_partitions(pr.get(), tables ? 1 : 0);
  if (tables) blkid_probe_set_partitions_flags(pr.get(), BLKID_PARTS_MAGIC);
  blkid_probe_enable_topology(pr.get(), 0);
  return pr;
}

// The window of the range [at, end) libblkid is given: its head and,
// where asked, its tail, copied into `file`. `size` is the range's length.
struct Copied {
  std::string head, tail;
  int64_t tailAt = -1;  // in the range
  int64_t size = 0;
  bool unreadable = false;
};
Copied Fill(const layout::ReadBlocks& read, const MemoryFile& file, int64_t at, int64_t end, int64_t head, bool tail) {
  Copied c;
  c.size = end >= 0 ? end - at : head;
  if (c.size <= 0 || file.fd < 0 || ::ftruncate(file.fd, static_cast<off_t>(c.size)) != 0) {
    c.size = 0;
    return c;
  }
  c.head = ReadBytes(read, at, std::min(head, c.size), c.unreadable);
  if (!file.Put(c.head, 0)) c.size = 0;
  if (tail && c.size > static_cast<int64_t>(c.head.size())) {
    c.tailAt = std::max<int64_t>(static_cast<int64_t>(c.head.size()), c.size - kTail);
    c.tail = ReadBytes(read, at + c.tailAt, c.size - c.tailAt, c.unreadable);
    if (!file.Put(c.tail, c.tailAt)) c.size = 0;
  }
  return c;
}

// A boot sector (exFAT, NTFS, FAT) ends in the bytes an MBR does: libblkid
// names a DOS table there too.
void DropBootSectorTables(std::vector<Signature>& found, int64_t at) {
  const bool bootSector = std::any_of(found.begin(), found.end(), [&](const Signature& s) {
    return !s.table && !s.magic.empty() && s.magic.front().at < at + kSector;
  });
  if (!bootSector) return;
  found.erase(std::remove_if(found.begin(), found.end(), [](const Signature& s) { return s.table && s.type == "dos"; }),
              found.end());
}

}  // namespace

const std::vector<Kind>& Kinds() {
  // Each kind's magic where its own tool writes it (mkfs.*, mkswap,
  // cryptsetup, mksquashfs, mkudffs), counted from where the thing starts.
  static const std::vector<Kind> kinds = [] {
    std::vector<Kind> k = {
        {"vfat", "FAT"sv, 0x36},
        {"vfat", "FAT32"sv, 0x52},
        {"vfat", "MSWIN"sv, 0x52},
        {"vfat", "MSDOS"sv, 0x36},
        {"ntfs", "NTFS    "sv, 3},
        {"exfat", "EXFAT   "sv, 3},
        {"ext4", "\x53\xEF"sv, 1024 + 56},
        {"xfs", "XFSB"sv, 0},
        {"btrfs", "_BHRfS_M"sv, 65536 + 64},
        {"f2fs", "\x10\x20\xF5\xF2"sv, 1024},
        {"crypto_LUKS", "LUKS\xBA\xBE"sv, 0},
        {"squashfs", "hsqs"sv, 0},
        {"squashfs", "sqsh"sv, 0},
        {"udf", "BEA01"sv, 32768 + 1},
        {"udf", "NSR02"sv, 32768 + 1},
        {"udf", "NSR03"sv, 32768 + 1},
        {"minix", "\x7F\x13"sv, 1024 + 16},
        {"minix", "\x8F\x13"sv, 1024 + 16},
        {"minix", "\x68\x24"sv, 1024 + 16},
        {"minix", "\x78\x24"sv, 1024 + 16},
        {"minix", "\x5A\x4D"sv, 1024 + 24},
        {"hfsplus", "H+"sv, 1024},
        {"hfsplus", "HX"sv, 1024},
        {"jfs", "JFS1"sv, 32768},
        {"reiserfs", "ReIsEr"sv, 65536 + 52},
        {"reiserfs", "ReIsEr"sv, 8192 + 52},
        {"cramfs", "\x45\x3D\xCD\x28"sv, 0},
        {"LVM2_member", "LABELONE"sv, 512},
        {"linux_raid_member", "\xFC\x4E\x2B\xA9"sv, 0},
        {"linux_raid_member", "\xFC\x4E\x2B\xA9"sv, 4096},
        {"iso9660", "CD001"sv, 32768 + 1, true},
    };
    // A swap area's magic ends its first page, whatever the page size.
    for (const int64_t page : {4096, 8192, 16384, 65536}) {
      k.push_back({"swap", "SWAPSPACE2"sv, page - 10});
      k.push_back({"swap", "SWAP-SPACE"sv, page - 10});
    }
    // A LUKS2 header's second copy follows the first's JSON area, 16 KiB
    // to 4 MiB in: with the first gone, libblkid names the container by it.
    for (int64_t off = 16 * 1024; off <= 4 * 1024 * 1024; off *= 2) k.push_back({"crypto_LUKS", "SKUL\xBA\xBE"sv, off});
    return k;
  }();
  return kinds;
}

namespace {

// The kinds grouped by where their magic lies in a 512-byte sector, with
// the magics' first bytes at each such place: most sectors are passed over
// by a look at a dozen bytes.
struct Residues {
  struct Group {
    int64_t residue = 0;
    bool first[256] = {};
    std::vector<const Kind*> kinds;
  };
  std::vector<Group> groups;
};
const Residues& ByResidue() {
  static const Residues r = [] {
    Residues out;
    for (const Kind& k : Kinds()) {
      const int64_t residue = k.offset % kSector;
      auto it = std::find_if(out.groups.begin(), out.groups.end(),
                             [&](const Residues::Group& g) { return g.residue == residue; });
      if (it == out.groups.end()) {
        out.groups.emplace_back();
        it = std::prev(out.groups.end());
        it->residue = residue;
      }
      it->first[static_cast<unsigned char>(k.magic[0])] = true;
      it->kinds.push_back(&k);
    }
    return out;
  }();
  return r;
}

}  // namespace

std::vector<int64_t> Candidates(std::string_view data, int64_t base, bool sessions) {
  std::vector<int64_t> out;
  const int64_t end = base + static_cast<int64_t>(data.size());
  const Residues& residues = ByResidue();
  // The sectors from `base` on, and one before it: a magic's sector.
  for (int64_t sector = base - base % kSector; sector < end; sector += kSector) {
    for (const Residues::Group& g : residues.groups) {
      const int64_t p = sector + g.residue;
      if (p < base || p >= end || !g.first[static_cast<unsigned char>(data[static_cast<size_t>(p - base)])]) continue;
      for (const Kind* k : g.kinds) {
        if (k->sessions && !sessions) continue;
        const int64_t len = static_cast<int64_t>(k->magic.size());
        if (p + len > end || std::memcmp(data.data() + (p - base), k->magic.data(), static_cast<size_t>(len)) != 0)
          continue;
        if (p - k->offset >= 0) out.push_back(p - k->offset);
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Found Probe(const layout::ReadBlocks& read, int64_t at, int64_t end, bool tables, Window window) {
  Found f;
  f.at = at;
  if (at < 0 || at % kSector != 0) return f;
  const MemoryFile file;
  Copied c = Fill(read, file, at, end, window.head, window.tail);
  f.unreadable = c.unreadable;
  if (c.size > 0) {
    if (ProbePtr pr = NewProbe(file, c.size, tables, false)) {
      for (int step = 0; step < kMaxSteps && blkid_do_probe(pr.get()) == 0; ++step) {
        Signature s = Named(pr.get(), at);
        if (!s.type.empty()) f.signatures.push_back(std::move(s));
      }
    }
  }
  DropBootSectorTables(f.signatures, at);
  f.head = std::move(c.head);
  return f;
}

Cleared Clear(const layout::ReadBlocks& read, const WriteBlocks& write, int64_t at, int64_t end, bool tables) {
  Cleared out;
  if (at < 0 || at % kSector != 0) return out;
  const MemoryFile file;
  const Copied c = Fill(read, file, at, end, kClearHead, true);
  out.head = c.head;
  if (c.size <= 0) return out;
  ProbePtr pr = NewProbe(file, c.size, tables, true);
  if (!pr) {
    out.failed = "the probe could not be made";
    return out;
  }
  for (int step = 0; step < kMaxSteps && blkid_do_probe(pr.get()) == 0; ++step) {
    Signature s = Named(pr.get(), at);
    if (s.type.empty()) continue;
    // libblkid zeroes the magic in the copy and asks the same place again.
    if (blkid_do_wipe(pr.get(), 0) != 0) {
      out.failed = "libblkid could not clear it in its copy";
      return out;
    }
    out.cleared.push_back(std::move(s));
  }
  if (out.cleared.empty()) return out;
  // The blocks whose bytes changed, written whole: the medium's bytes
  // around the copy are read again for the blocks' edges.
  auto writeBack = [&](const std::string& before, int64_t from) {
    std::string after(before.size(), '\0');
    if (!file.Get(after, from)) return std::string("the probe's copy could not be read back");
    for (size_t i = 0; i < before.size();) {
      if (before[i] == after[i]) {
        ++i;
        continue;
      }
      const int64_t lba = (at + from + static_cast<int64_t>(i)) / kBlock;
      bool unreadable = false;
      std::string block = ReadBytes(read, lba * kBlock, kBlock, unreadable);
      if (unreadable) return "block " + std::to_string(lba) + " could not be read";
      // The copy's bytes of that block, over the medium's.
      const int64_t lo = std::max<int64_t>(lba * kBlock, at + from), hi = std::min<int64_t>((lba + 1) * kBlock, at + from + int64_t(after.size()));
      block.replace(static_cast<size_t>(lo - lba * kBlock), static_cast<size_t>(hi - lo), after,
                    static_cast<size_t>(lo - at - from), static_cast<size_t>(hi - lo));
      if (!write(lba, block)) return "block " + std::to_string(lba) + " could not be written";
      i = static_cast<size_t>((lba + 1) * kBlock - at - from);
    }
    return std::string();
  };
  out.failed = writeBack(c.head, 0);
  if (out.failed.empty() && !c.tail.empty()) out.failed = writeBack(c.tail, c.tailAt);
  return out;
}

}  // namespace zen::burn::probe
