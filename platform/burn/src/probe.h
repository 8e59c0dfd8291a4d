// What lies on a medium as the system's own probe, libblkid (the library
// behind `blkid -p` and `wipefs`), names it: file systems, crypto
// containers, RAID members, swap areas and partition tables.
//
// libblkid reads a file descriptor, while the writer reads a medium through
// layout::ReadBlocks (a device through libburn, an image file, a test's
// blocks). So each place is asked over a copy of the bytes libblkid looks
// at there, in an anonymous memory file as long as the range it is asked
// over: what is not copied reads as zeros and takes no memory.
//
// libblkid asked at every 512-byte sector of what the writer reads would
// take about 25 s per 64 MiB, and it keeps no list of where its kinds keep
// their magic; the writer keeps its own (Kinds) and asks libblkid only at
// the sectors where one of them lies.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "disc_layout.h"

namespace zen::burn::probe {

constexpr int kSector = 512;

// One thing libblkid names at a place.
struct Signature {
  std::string type;     // libblkid's TYPE, or PTTYPE for a table: "vfat", "crypto_LUKS", "dos", "gpt"
  std::string version;  // its VERSION, where libblkid gives one ("FAT32", "2")
  bool table = false;   // a partition table
  // Where its magic lies on the medium, in bytes.
  struct Magic {
    int64_t at = 0;
    int64_t bytes = 0;
  };
  std::vector<Magic> magic;
};

// What libblkid names at one place: `at` (a byte of the medium, a multiple
// of 512) is where what it names starts.
struct Found {
  int64_t at = 0;
  std::vector<Signature> signatures;
  // The medium's bytes from `at` on, as libblkid was given them (zeros
  // where the medium ends or could not be read): the fields a size is
  // read from.
  std::string head;
  bool unreadable = false;  // a block of the window could not be read (it read as zeros)
};

// How much of the range is copied for libblkid: its first `head` bytes,
// and with `tail` its last 256 KiB (RAID members and a GPT's backup keep
// their headers at the end).
struct Window {
  int64_t head = 1 << 20;
  bool tail = false;
  // What libblkid names despite a checksum that does not match (as `wipefs`
  // asks): what an erase clears.
  bool badChecksums = false;
};

// Asks libblkid at byte `at` of the medium over the range up to byte `end`
// (where the medium or the partition ends; -1: not known, the range is then
// the window). Superblocks are asked for, and with `tables` partition tables
// too. An exFAT or NTFS boot sector also reads as a DOS partition table to
// libblkid: a boot sector is not a table, and is not named as one beside
// the file system it starts.
Found Probe(const layout::ReadBlocks& read, int64_t at, int64_t end, bool tables, Window window = {});

// The kinds looked for at every 512-byte sector: a magic at a byte offset
// from where the thing starts, as each kind's own tool writes it, and how
// many bytes from its start libblkid reads to name it.
struct Kind {
  const char* name;  // libblkid's TYPE for it
  std::string_view magic;
  int64_t offset;
  // Looked for by the erase only: an ISO 9660 volume (the writer's walk
  // finds those itself), a LUKS2 header's second copy (libblkid names the
  // container by it, with the first gone, from wherever that copy could
  // lie: the erase clears it, a write needs the first).
  bool erase = false;
  int64_t head = 0;       // 0: 64 KiB, or 4 KiB past the magic's place where that is further
};
const std::vector<Kind>& Kinds();

// Where a kind's magic lies: the start (a byte of the medium, a multiple of
// 512) of what would hold it there, and the bytes from there libblkid needs.
struct Candidate {
  int64_t at = 0;
  int64_t head = 0;
};
// Every such place for the magics found in `data`: the medium's bytes from
// byte `base` (a multiple of 512). A start may lie before `base` (a btrfs'
// magic lies 64 KiB in) but never before 0. In ascending order, each once.
// With `erase`, the erase's kinds too.
std::vector<Candidate> Candidates(std::string_view data, int64_t base, bool erase = false);

// Clears every signature libblkid names at `at` as `wipefs -a` does: the
// bytes of its magic only, the place asked again after each, until nothing
// is named (a LUKS2 header's second copy, a FAT's other magics). The blocks
// that changed are written through `write`. `cleared` names each
// signature, `failed` why a block could not be written (then empty: done).
using WriteBlocks = std::function<bool(int64_t lba, const std::string& blocks)>;
struct Cleared {
  std::vector<Signature> cleared;
  std::string head;  // the bytes from `at` on as they were before
  std::string failed;
};
Cleared Clear(const layout::ReadBlocks& read, const WriteBlocks& write, int64_t at, int64_t end, bool tables);

// The places the erase clears on a medium of `end` bytes (a block device's
// size need not be a whole number of 2048-byte blocks: its last part block
// is read and cleared too): byte 0, the start of each of `partitions`
// (asked over the partition and over the rest of the medium, as `blkid -p
// --offset` asks), and each 512-byte sector where a kind's magic lies and
// libblkid names something (the whole medium is read); a GPT's backup
// header at `gptBackup` and in the medium's last sector. Survey only reads:
// an erase looks before it writes anything, so that one stopped or failing
// while it reads leaves the medium as it was.
struct Places {
  struct Place {
    int64_t head = 0;  // the bytes a kind's magic led to ask; 0: asked whole
    int64_t partitionEnd = -1;
  };
  std::map<int64_t, Place> places;
  std::map<int64_t, std::string> copies;  // a copy's magic at a byte of the medium
  int64_t end = 0;
};
Places Survey(const layout::ReadBlocks& read, int64_t end, const std::vector<layout::Partition>& partitions,
              int64_t gptBackup);

// Clears what libblkid names at each of `places`, as `wipefs -a` clears it,
// then the copies each kind's own tools fall back to (layout::Copies, and
// the places' own copies). Each place cleared is asked again. `say` gets a
// line for each signature cleared. `write` is given whole blocks; of the
// medium's last part block only the bytes before `places.end` are the
// medium's. Empty when nothing is left that libblkid names, else why not.
std::string ClearAll(const layout::ReadBlocks& read, const WriteBlocks& write, const Places& places,
                     const std::function<void(const std::string&)>& say);

// Clears what libblkid names in bytes [0, `end`) other than partition
// tables, as ClearAll does: an image file's system area keeps its MBR or
// GPT through an erase, not a file system's superblock. Empty when nothing
// it cleared is named again, else why not.
std::string ClearFileSystems(const layout::ReadBlocks& read, const WriteBlocks& write, int64_t end,
                             const std::function<void(const std::string&)>& say);

// Survey and ClearAll at once.
std::string ClearAll(const layout::ReadBlocks& read, const WriteBlocks& write, int64_t end,
                     const std::vector<layout::Partition>& partitions, int64_t gptBackup,
                     const std::function<void(const std::string&)>& say);

}  // namespace zen::burn::probe
