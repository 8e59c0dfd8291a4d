/*
 * Opens a container, settles any interrupted edit, and turns the header block into header_ and
 * dir_, on which the other methods work. The file stores the gap before each section; ReadHeader
 * sums these into absolute offsets and WriteHeader turns them back into gaps, so dir_ must stay in
 * file order. An edit takes separate steps: SetSection changes only the directory in memory,
 * WriteSectionData writes the bytes, and WriteHeader makes the new directory visible in the file.
 * Reads pass through Overlay, which covers for a journal that could not be written back.
 */
#include "vsff/IVSFF.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kzvLib/Crc32.h"
#include "vsff/EditJournal.h"
#include "zen/base/byteorder.h"
#include "zen/base/lasterror.h"
#include "zen/base/wholefile.h"

namespace {
constexpr const char* kVsffSource = "VSFF";
// Bounds the buffer that ReadHeader allocates from a length found in the file.
constexpr uint32_t kMaxHeadLength = 1u << 20;

// Undoes VsffTag: tags are loaded little-endian on any host, so "PLAY" is 0x59414C50 and storing
// it the same way gives the letters back in order.
std::string TagText(uint32_t tag) {
  char t[4];
  zen::store_le32(t, tag);
  return std::string(t, 4);
}

// Editing never creates or empties a file; every other mode reads.
int OpenModeFor(int mode) { return mode == 3 ? kzvModeEditExisting : kzvModeRead; }

// A folder, a FIFO or a device is refused before it is opened (the open of
// a FIFO would wait for a writer); an in-place edit that was cut short is
// undone before the file is read.
const std::string& AfterUndo(const std::string& path) {
  if (zen::ExistsButIsNotRegularFile(path))
    throw kzvException(1, "can't open " + path + ": not a regular file", 0, kVsffSource, 29);
  // Runs while the base class argument is evaluated, so the undo has opened, locked and closed the
  // file before this object opens it. The result is not needed: a journal that stays is looked for
  // again in the constructor.
  UndoInterruptedEdit(path);
  errno = 0;  // what the open then leaves is its own reason
  return path;
}

// A section tag as text, its unprintable bytes shown as dots.
std::string TagForMessage(uint32_t tag) {
  std::string t = TagText(tag);
  // Bytes from 0x80 up become dots whether char is signed (they compare below 0x20) or unsigned
  // (above 0x7E).
  for (char& c : t)
    if (c < 0x20 || c > 0x7E) c = '.';
  return t;
}

// Why the open failed, for its message: the system's reason, or the lock
// another open holds.
std::string OpenFailure() {
  if (zen::GetLastError() == zen::kErrorSharingViolation) return ": the file is locked by another open";
  if (errno != 0) return std::string(": ") + std::strerror(errno);
  return {};
}
}  // namespace

uint32_t VsffTag(const char* four) { return zen::load_le32(four); }

IVSFF::IVSFF(const std::string& path, bool crcCheck, int mode)
    : kzvRWfile(AfterUndo(path), OpenModeFor(mode)), crcCheck_(crcCheck) {
  if (!IsValid()) throw kzvException(1, "can't open " + path + OpenFailure(), 0, kVsffSource, 29);
  // An interrupted edit whose journal could not be written back (no write
  // permission, or the file busy): a reader sees the recording as the undo
  // would leave it, without changing the file.
  if (mode != 3 && ReadPendingEditJournal(path, kzvRfile::GetFileSize(), overlay_))
    pendingJournal_ = EditJournalPath(path);
  // Must follow the loading of overlay_, since the header block may be among the bytes the journal
  // restores.
  ReadHeader();
}

// Copies the part that each stored range shares with the bytes read. For 50 bytes read at 100 and
// a range of 60 bytes at 120, from is 120 and to is 150, so 30 bytes go to buf + 20. Callers pass
// the count really read, so a short read is not filled up.
void IVSFF::Overlay(uint64_t offset, uint8_t* buf, std::size_t n) const {
  for (const JournalRange& r : overlay_) {
    const uint64_t from = std::max<uint64_t>(offset, r.offset);
    const uint64_t to = std::min<uint64_t>(offset + n, r.offset + r.bytes.size());
    if (from < to) std::memcpy(buf + (from - offset), r.bytes.data() + (from - r.offset), std::size_t(to - from));
  }
}

// Reads twice: first the fixed 48 bytes, to learn and check the block length, then the whole
// block. header_ and dir_ are assigned only at the end, so a throw leaves them as they were.
std::size_t IVSFF::ReadHeader() {
  uint8_t raw[kVsffHeaderSize];
  std::size_t got = 0;
  try {
    kzvRfile::Seek(0, FILE_BEGIN);
    got = kzvRfile::Read(raw, sizeof raw);
    Overlay(0, raw, got);
  } catch (const kzvRfile::XSeek&) {
    throw kzvException(2, "VSFF seek error ", 0, kVsffSource, 132);
  } catch (const kzvRfile::XRead&) {
    throw kzvException(3, "VSFF read error ", 0, kVsffSource, 138);
  }
  if (got < kVsffHeaderSize)
    throw VSFFException(3, "Headder readed length != sizeof(VSFFHeadder)", zen::GetLastError(),
                        kVsffSource, 65);
  if (std::memcmp(raw, "VSFF", 4) != 0)
    throw VSFFException(5, "VSFF Headder TAG error.", zen::GetLastError(), kVsffSource, 68);
  VsffHeader h = VsffHeader::Parse(raw);

  // The header length and section count come from the file: the block must
  // lie inside the file and hold its own directory.
  const uint64_t fileSize = kzvRfile::GetFileSize();
  const uint32_t H = h.headLength;
  char why[160];
  // 84 bytes is the block without sections: header 48, trailer entry 16, "VERS" 4 and the closing
  // 0x55 bytes 16.
  if (H < 84 || H > kMaxHeadLength || H > fileSize) {
    std::snprintf(why, sizeof why, "VSFF header length %" PRIu32 " out of range (file size %" PRIu64 ")",
                  H, fileSize);
    throw VSFFException(3, why, zen::GetLastError(), kVsffSource, 65);
  }
  // Each section takes 20 bytes, 16 in the directory and 4 in the attribute table. The product is
  // 64 bits wide, so a huge count cannot wrap and pass. A block of 256 bytes can be read with up
  // to 9 sections.
  if (68 + 20 * uint64_t(h.nSections) > H) {
    std::snprintf(why, sizeof why,
                  "VSFF header length %" PRIu32 " cannot hold %" PRIu32 " sections", H,
                  h.nSections);
    throw VSFFException(3, why, zen::GetLastError(), kVsffSource, 65);
  }

  std::vector<uint8_t> blk(H);
  std::size_t R = 0;
  try {
    kzvRfile::Seek(0, FILE_BEGIN);
    R = kzvRfile::Read(blk.data(), H);
    Overlay(0, blk.data(), R);
  } catch (const kzvRfile::XSeek&) {
    throw kzvException(2, "VSFF seek error ", 0, kVsffSource, 132);
  } catch (const kzvRfile::XRead&) {
    throw kzvException(3, "VSFF read error ", 0, kVsffSource, 138);
  }
  if (R < H) throw kzvException(3, "VSFF read error ", 0, kVsffSource, 138);

  // The sum starts at byte 8, after the tag and the CRC field itself. A stored 0 means that no CRC
  // was recorded.
  if (crcCheck_ && h.crc != 0 && h.crc != Crc32(H - 8, blk.data() + 8))
    throw kzvException(4, "Headder CRC Error ", 0, kVsffSource, 98);

  const bool big = h.IsBigEndian();
  auto load32 = [big](const uint8_t* p) { return big ? zen::load_be32(p) : zen::load_le32(p); };
  std::vector<VsffSection> dir;
  dir.reserve(h.nSections);
  // The first gap counts from the end of the header block. With a 256-byte block, gaps 0 and 100
  // and lengths 1000 and 50, the sections start at 256 and 1356. Offsets are not compared with the
  // file size here; ReadSection does that when a section is wanted.
  uint64_t end = R;
  const std::size_t n = h.nSections;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t* e = blk.data() + 48 + 16 * i;
    VsffSection s;
    // Loaded little-endian whatever the byte order mark says, because a tag is four characters and
    // not a number.
    s.tag = zen::load_le32(e);
    s.offset = end + load32(e + 4);
    s.length = load32(e + 8);
    s.crc = load32(e + 12);
    // The attribute words form their own table behind the directory, the trailer entry and "VERS";
    // with 3 sections it starts at byte 116.
    s.attribute = load32(blk.data() + 68 + 16 * n + 4 * i);
    end = s.offset + s.length;
    dir.push_back(s);
  }
  header_ = h;
  dir_ = std::move(dir);
  return R;
}

const VsffSection* IVSFF::Find(uint32_t tag) const {
  for (const auto& s : dir_)
    if (s.tag == tag) return &s;
  return nullptr;
}

// The reference points into dir_, so it may dangle once SetSection appends a record.
VsffSection& IVSFF::FindSection(uint32_t tag) {
  for (auto& s : dir_)
    if (s.tag == tag) return s;
  throw VSFFException(6, "not found tag. The directory has no " + TagForMessage(tag) + " section.",
                      zen::GetLastError(), kVsffSource, 434);
}

std::size_t IVSFF::ReadSection(uint32_t tag, std::vector<uint8_t>& buf, uint32_t& attribute,
                               bool check) {
  const VsffSection* s = Find(tag);
  if (!s) return 0;
  // Cleared only after the section was found, which keeps the caller's buffer intact when there is
  // none.
  buf.clear();
  // A length read from the file is never allocated before it is known to fit.
  const std::string where = TagForMessage(tag) + " section (" + std::to_string(s->length) + " bytes at byte " +
                            std::to_string(s->offset) + ")";
  // The first test keeps the subtraction from wrapping. In a file of 1000 bytes, 50 bytes at byte
  // 980 have only 20 left and are refused.
  if (s->offset > FileSize() || s->length > FileSize() - s->offset)
    throw kzvException(8,
                       "failed in reading the section data: the " + where + " runs past the end of the file (" +
                           std::to_string(FileSize()) + " bytes)",
                       0, kVsffSource, 190);
  buf.resize(s->length);
  std::size_t got = 0;
  try {
    got = ReadSectionData(*s, buf.data());
  } catch (...) {
    buf.clear();
    buf.shrink_to_fit();
    throw;
  }
  if (got < s->length) {
    buf.clear();
    buf.shrink_to_fit();
    throw kzvException(8, "failed in reading the section data: the " + where + " gave " + std::to_string(got) + " bytes",
                       0, kVsffSource, 190);
  }
  // Set ahead of the CRC test, so after a mismatch the caller holds the new attribute and an empty
  // buffer.
  attribute = s->attribute;
  if (!check || s->crc == 0 || Crc32(got, buf.data()) == s->crc) return got;
  buf.clear();
  buf.shrink_to_fit();
  char msg[64];
  std::snprintf(msg, sizeof msg, "%08x Section data CRC Error.", tag);
  throw kzvException(4, msg, 0, kVsffSource, 205);
}

// Trusts the place in rec without a lookup, so it can also read a repeated tag taken from
// Directory(), which Find would not reach. Seek and read failures leave as kzvRfile's own
// exceptions.
std::size_t IVSFF::ReadSectionData(const VsffSection& rec, uint8_t* buf) {
  kzvRfile::Seek(int64_t(rec.offset), FILE_BEGIN);
  const std::size_t got = kzvRfile::Read(buf, rec.length);
  Overlay(rec.offset, buf, got);
  return got;
}

std::size_t IVSFF::WriteSectionData(const VsffSection& rec, const uint8_t* data) {
  // Outside the try block: a failed seek throws, while a failed write gives 0.
  kzvWfile::Seek(int64_t(rec.offset), FILE_BEGIN);
  try {
    return kzvWfile::Write(data, rec.length);
  } catch (const kzvWfile::XWrite&) {
    return 0;
  }
}

void IVSFF::SetSection(VsffSection& rec, std::span<const uint8_t> data) {
  if (data.size() < rec.length)
    throw kzvException(7, "VSFF write error : data shorter than the section length", 0, kVsffSource,
                       390);
  uint64_t end = header_.headLength;
  VsffSection* same = nullptr;
  for (auto& s : dir_) {
    if (s.tag == rec.tag) {
      same = &s;
      break;
    }
    end = s.offset + s.length;
  }
  // The old length is all the room there is, as the next section may follow directly: 500 bytes
  // fit a place of 512, 600 do not. Pass a copy of the record from FindSection, because a
  // reference into dir_ would have its length compared with itself.
  if (same && rec.length > same->length) {
    char msg[128];
    std::snprintf(msg, sizeof msg,
                  "VSFF write error : section %s of %" PRIu32 " bytes exceeds its place of %" PRIu32,
                  TagText(rec.tag).c_str(), rec.length, same->length);
    throw kzvException(7, msg, 0, kVsffSource, 390);
  }
  VsffSection next = rec;
  // Readers take a CRC of 0 as not recorded, so 0 here asks for it to be computed. The result goes
  // into the directory, not into rec.
  if (next.crc == 0) next.crc = Crc32(rec.length, data.data());
  // A replacement is stored whole, offset included, so rec must already carry the section's place.
  if (same) {
    *same = next;
    return;
  }
  if (!dir_.empty()) end = dir_.back().offset + dir_.back().length;
  next.offset = end;
  rec.offset = end;
  dir_.push_back(next);
}

std::size_t IVSFF::WriteHeader(uint64_t pos, uint16_t, bool withCrc) {
  // The block keeps its length because sections already lie behind it. A block of 256 bytes has
  // room for 8 sections here (84 + 160 = 244); a ninth would need 264.
  const uint32_t H = header_.headLength;
  if (84 + 20 * uint64_t(dir_.size()) > H)
    throw kzvException(7, "VSFF write error : the header block cannot hold the directory", 0,
                       kVsffSource, 390);
  std::vector<VsffEntry> entries;
  entries.reserve(dir_.size());
  uint64_t end = H;
  for (const auto& s : dir_) {
    // A gap is unsigned and 32 bits wide, so a section that overlaps the one before it, or lies
    // too far behind it, cannot be expressed.
    if (s.offset < end || s.offset - end > UINT32_MAX)
      throw kzvException(7, "VSFF write error : section " + TagText(s.tag) +
                                " cannot be placed after the one before it", 0, kVsffSource, 390);
    entries.push_back({s.tag, uint32_t(s.offset - end), s.length, s.crc, s.attribute});
    end = s.offset + s.length;
  }
  // The section count and total length are recomputed inside the block only; header_ keeps the
  // values it was read with.
  const std::vector<uint8_t> blk = BuildVsffHeaderBlock(header_, H, entries, withCrc);
  try {
    kzvWfile::Seek(int64_t(pos), FILE_BEGIN);
  } catch (const kzvWfile::XSeek&) {
    throw kzvException(2, "VSFF seek error ", 0, kVsffSource, 384);
  }
  try {
    return kzvWfile::Write(blk.data(), blk.size());
  } catch (const kzvWfile::XWrite&) {
    throw kzvException(7, "VSFF write error ", 0, kVsffSource, 390);
  }
}

void IVSFF::Dump(std::ostream& out) const {
  char line[128];
  // Numbers are printed in hexadecimal without a prefix, so a header length of 256 shows as 100.
  auto put = [&](const char* indent, const char* name, uint64_t v) {
    std::snprintf(line, sizeof line, "%s%s\t%" PRIx64 "\n", indent, name, v);
    out << line;
  };
  out << "VSFF Header\n";
  out << "    m_fccTag\t" << std::string(header_.fccTag, 4) << "\n";
  put("    ", "m_CRC", header_.crc);
  std::snprintf(line, sizeof line, "    m_Length\t%" PRIx32 "%" PRIx32 "\n",
                uint32_t(header_.length >> 32), uint32_t(header_.length));
  out << line;
  put("    ", "m_HeadLength", header_.headLength);
  out << "    m_fccByteOrder\t" << std::string(header_.fccByteOrder, 4) << "\n";
  put("    ", "m_Version", header_.version);
  put("    ", "m_nSections", header_.nSections);
  for (const auto& s : dir_) {
    out << "    Section Header\n";
    out << "        m_fccTag\t" << TagText(s.tag) << "\n";
    put("        ", "m_offset", s.offset);
    put("        ", "m_length", s.length);
    put("        ", "m_CRC", s.crc);
  }
}
