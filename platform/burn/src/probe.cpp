#include "probe.h"

#include <blkid/blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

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
  // libblkid names NTFS only with its master file table's first records,
  // which Windows puts gigabytes in on a large volume.
  if (c.head.size() >= kSector && c.head.compare(3, 8, "NTFS    ") == 0) {
    auto le = [&](size_t off, int bytes) {
      uint64_t v = 0;
      for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(c.head[off + size_t(i)]);
      return v;
    };
    const uint64_t sector = le(11, 2), cluster = le(13, 1), lcn = le(0x30, 8);
    if (sector >= 512 && sector <= 4096 && cluster > 0 && lcn < (uint64_t{1} << 40)) {
      const int64_t mft = static_cast<int64_t>(lcn * cluster * sector);
      if (mft >= static_cast<int64_t>(c.head.size()) && mft < c.size) {
        const std::string records = ReadBytes(read, at + mft, std::min<int64_t>(64 * 1024, c.size - mft), c.unreadable);
        if (!file.Put(records, mft)) c.size = 0;
      }
    }
  }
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
        // Its anchor lies 256 sectors in, of up to 4 KiB.
        {"udf", "BEA01"sv, 32768 + 1, false, 1 << 20},
        {"udf", "NSR02"sv, 32768 + 1, false, 1 << 20},
        {"udf", "NSR03"sv, 32768 + 1, false, 1 << 20},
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
    for (int64_t off = 16 * 1024; off <= 4 * 1024 * 1024; off *= 2)
      k.push_back({"crypto_LUKS", "SKUL\xBA\xBE"sv, off, true});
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

std::vector<Candidate> Candidates(std::string_view data, int64_t base, bool erase) {
  std::vector<Candidate> out;
  const int64_t end = base + static_cast<int64_t>(data.size());
  const Residues& residues = ByResidue();
  // The sectors from `base` on, and one before it: a magic's sector.
  for (int64_t sector = base - base % kSector; sector < end; sector += kSector) {
    for (const Residues::Group& g : residues.groups) {
      const int64_t p = sector + g.residue;
      if (p < base || p >= end || !g.first[static_cast<unsigned char>(data[static_cast<size_t>(p - base)])]) continue;
      for (const Kind* k : g.kinds) {
        if (k->erase && !erase) continue;
        const int64_t len = static_cast<int64_t>(k->magic.size());
        if (p + len > end || std::memcmp(data.data() + (p - base), k->magic.data(), static_cast<size_t>(len)) != 0)
          continue;
        if (p - k->offset < 0) continue;
        const int64_t head = k->head > 0 ? k->head : std::max<int64_t>(64 * 1024, (k->offset + 8191) / 4096 * 4096);
        out.push_back({p - k->offset, head});
      }
    }
  }
  // Each place once, with the most any kind there needs.
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.at < b.at; });
  std::vector<Candidate> once;
  for (const Candidate& c : out) {
    if (!once.empty() && once.back().at == c.at) {
      once.back().head = std::max(once.back().head, c.head);
    } else {
      once.push_back(c);
    }
  }
  return once;
}

Found Probe(const layout::ReadBlocks& read, int64_t at, int64_t end, bool tables, Window window) {
  Found f;
  f.at = at;
  if (at < 0 || at % kSector != 0) return f;
  const MemoryFile file;
  Copied c = Fill(read, file, at, end, window.head, window.tail);
  f.unreadable = c.unreadable;
  if (c.size > 0) {
    if (ProbePtr pr = NewProbe(file, c.size, tables, window.badChecksums)) {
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

Places Survey(const layout::ReadBlocks& read, int64_t end, const std::vector<layout::Partition>& partitions,
              int64_t gptBackup) {
  Places out;
  out.end = end;
  // Each place: the bytes libblkid needs there to name a kind, whether
  // tables count, and a partition's end (what starts a partition is asked
  // over the partition, a container reaching its end, and over the rest of
  // the medium).
  std::map<int64_t, Places::Place>& places = out.places;
  places[0] = {};
  for (const layout::Partition& p : partitions)
    if (p.byte > 0 && p.byte < end) places[p.byte] = {0, std::min(p.byte + p.bytes, end)};
  // Every block, the last part block of a device whose size is not a whole
  // number of blocks included (only its bytes before `end` are looked at).
  const int64_t blocks = (end + kBlock - 1) / kBlock;
  std::string buf;
  auto note = [&](const std::string& bytes, int64_t lba, int count) {
    const int64_t from = lba * kBlock;
    const size_t n = static_cast<size_t>(std::min<int64_t>(int64_t{count} * kBlock, end - from));
    for (const Candidate& c : Candidates(std::string_view(bytes.data(), n), from, true)) {
      auto [it, added] = places.emplace(c.at, Places::Place{c.head, -1});
      if (!added && it->second.head > 0) it->second.head = std::max(it->second.head, c.head);
    }
  };
  for (int64_t lba = 0; lba < blocks;) {
    const int n = static_cast<int>(std::min<int64_t>(512, blocks - lba));
    if (read(lba, n, buf) && buf.size() >= static_cast<size_t>(n) * kBlock) {
      note(buf, lba, n);
    } else {
      // A block that cannot be read holds no signature a write reads (a
      // write that reaches it is refused for it): the others are looked at.
      for (int i = 0; i < n; ++i)
        if (read(lba + i, 1, buf) && buf.size() >= kBlock) note(buf, lba + i, 1);
    }
    lba += n;
  }
  // Where only a kind's magic led, libblkid is asked over what that kind
  // needs: most such places in a used stick's data name nothing.
  for (auto it = places.begin(); it != places.end();) {
    const int64_t at = it->first;
    if (it->second.head <= 0) {
      ++it;
      continue;
    }
    const Found f = Probe(read, at, end, true, Window{it->second.head, false, true});
    // libblkid names a LUKS2 container by its header's second copy from
    // every place that copy could follow a first: only the place its own
    // header size gives is the container's start.
    const bool elsewhere = !f.signatures.empty() &&
                           std::all_of(f.signatures.begin(), f.signatures.end(), [&](const Signature& s) {
                             if (s.type != "crypto_LUKS" || s.magic.empty()) return false;
                             const int64_t m = s.magic.front().at;
                             bool unreadable = false;
                             const std::string h = ReadBytes(read, m, 16, unreadable);
                             if (h.compare(0, 4, "SKUL") != 0) return false;
                             uint64_t size = 0;
                             for (int i = 8; i < 16; ++i) size = (size << 8) | static_cast<unsigned char>(h[size_t(i)]);
                             return static_cast<int64_t>(size) != m - at;
                           });
    it = f.signatures.empty() || elsewhere ? places.erase(it) : std::next(it);
  }
  // A GPT's backup header: where its header named it, and the medium's last
  // sector, where it lies.
  if (gptBackup >= 0) out.copies.emplace(gptBackup, "EFI PART");
  if (end >= kSector) out.copies.emplace(end - kSector, "EFI PART");
  return out;
}

namespace {

// A signature as the erase's lines name it: its kind and where it lies.
std::string Named(const Signature& s, int64_t at) {
  return layout::KindText(s.type, s.version, s.table) + " " + layout::Where(at);
}

std::string NotCleared(const Signature& s, int64_t at) {
  return "The erase could not clear the signature of " + Named(s, at);
}

// Clears what libblkid names at `at` over [at, `rangeEnd`) into `c`, and
// says each signature cleared once (`said` holds what was said). Empty, or
// why a signature could not be cleared.
std::string ClearAt(const layout::ReadBlocks& read, const WriteBlocks& write, int64_t at, int64_t rangeEnd,
                    bool tables, std::set<std::string>& said, const std::function<void(const std::string&)>& say,
                    Cleared& c) {
  c = Clear(read, write, at, rangeEnd, tables);
  for (const Signature& s : c.cleared) {
    if (!c.failed.empty()) return NotCleared(s, at) + ": " + c.failed;
    if (const std::string what = Named(s, at); said.insert(what).second)
      say("The erase cleared the signature of " + what);
  }
  return {};
}

// Asks libblkid again over what was cleared: a write that did not reach
// the medium, or a kind that names itself anew, fails the erase.
std::string StillNamed(const layout::ReadBlocks& read, int64_t at, int64_t rangeEnd, bool tables) {
  const Found f = Probe(read, at, rangeEnd, tables, Window{kClearHead, true, true});
  return f.signatures.empty() ? std::string() : NotCleared(f.signatures.front(), at);
}

}  // namespace

std::string ClearAll(const layout::ReadBlocks& read, const WriteBlocks& write, const Places& survey,
                     const std::function<void(const std::string&)>& say) {
  const int64_t end = survey.end;
  std::map<int64_t, std::string> copies = survey.copies;
  std::vector<std::pair<int64_t, int64_t>> cleared;  // places and their ends, asked again below
  for (const auto& [at, place] : survey.places) {
    std::set<std::string> said;
    for (const int64_t rangeEnd : {place.partitionEnd, end}) {
      if (rangeEnd <= at) continue;
      Cleared c;
      if (std::string why = ClearAt(read, write, at, rangeEnd, true, said, say, c); !why.empty()) return why;
      for (const Signature& s : c.cleared)
        for (const layout::Copy& copy : layout::Copies(s.type, c.head, at, rangeEnd)) copies.emplace(copy.at, copy.magic);
      cleared.push_back({at, rangeEnd});
    }
  }
  for (const auto& [at, magic] : copies) {
    const int64_t lba = at / kBlock;
    const size_t off = static_cast<size_t>(at % kBlock);
    std::string block;
    if (!read(lba, 1, block) || off + magic.size() > block.size() || block.compare(off, magic.size(), magic) != 0)
      continue;
    block.resize(kBlock);
    block.replace(off, magic.size(), magic.size(), '\0');
    if (!write(lba, block)) return "The erase could not clear a copy of a signature at block " + std::to_string(lba);
    say("The erase cleared a copy of a signature at block " + std::to_string(lba));
  }
  for (const auto& [at, rangeEnd] : cleared)
    if (std::string why = StillNamed(read, at, rangeEnd, true); !why.empty()) return why;
  for (const auto& [at, magic] : copies) {
    std::string block;
    if (read(at / kBlock, 1, block) && block.compare(static_cast<size_t>(at % kBlock), magic.size(), magic) == 0)
      return "The erase could not clear a copy of a signature at block " + std::to_string(at / kBlock);
  }
  return {};
}

std::string ClearFileSystems(const layout::ReadBlocks& read, const WriteBlocks& write, int64_t end,
                             const std::function<void(const std::string&)>& say) {
  std::vector<int64_t> cleared;
  for (const auto& [at, place] : Survey(read, end, {}, -1).places) {
    std::set<std::string> said;
    Cleared c;
    if (std::string why = ClearAt(read, write, at, end, false, said, say, c); !why.empty()) return why;
    if (!c.cleared.empty()) cleared.push_back(at);
  }
  for (const int64_t at : cleared)
    if (std::string why = StillNamed(read, at, end, false); !why.empty()) return why;
  return {};
}

std::string ClearAll(const layout::ReadBlocks& read, const WriteBlocks& write, int64_t end,
                     const std::vector<layout::Partition>& partitions, int64_t gptBackup,
                     const std::function<void(const std::string&)>& say) {
  return ClearAll(read, write, Survey(read, end, partitions, gptBackup), say);
}

}  // namespace zen::burn::probe
