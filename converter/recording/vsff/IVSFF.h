// Reader of an existing VSFF container, and in-place editor of its sections
// and header block.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "kzvLib/Utility/kzvException.h"
#include "kzvLib/Utility/kzvFile.h"
#include "vsff/EditJournal.h"
#include "vsff/VsffHeader.h"

// One directory record: tag (memory bytes spell it), absolute offset in the
// file, length, CRC and attribute word, all in host order.
struct VsffSection {
  uint32_t tag = 0;
  uint64_t offset = 0;
  uint32_t length = 0;
  uint32_t crc = 0;
  uint32_t attribute = 0;
};

// Tag value from its four characters.
uint32_t VsffTag(const char* four);

class IVSFF : public kzvRWfile {
 public:
  // mode 1: read only; 3: read and write, for editing an existing file.
  IVSFF(const std::string& path, bool crcCheck, int mode = 1);
  ~IVSFF() override = default;

  // Reads the first section with the tag into buf (resized to its length)
  // and its attribute word into attribute; 0 when the file has no such
  // section, leaving both untouched. Throws code 8 for a section beyond the
  // end of the file and code 4 for a CRC mismatch (check set, CRC stored);
  // buf is empty after a throw.
  std::size_t ReadSection(uint32_t tag, std::vector<uint8_t>& buf, uint32_t& attribute,
                          bool check);
  // First record with the tag; VSFFException code 6 when there is none.
  VsffSection& FindSection(uint32_t tag);
  // Reads rec.length bytes at rec.offset into buf (which holds at least that).
  std::size_t ReadSectionData(const VsffSection& rec, uint8_t* buf);
  // Writes rec.length bytes of data at rec.offset; 0 when the write fails.
  [[nodiscard]] std::size_t WriteSectionData(const VsffSection& rec, const uint8_t* data);
  // Replaces the record with the tag, or appends one after the last section
  // (rec.offset is then set to that place). A CRC of 0 is computed over data.
  // A replacement longer than the section's place, or data shorter than the
  // length, throws code 7 and changes nothing.
  void SetSection(VsffSection& rec, std::span<const uint8_t> data);
  // Writes a header block built from the header and directory at pos.
  std::size_t WriteHeader(uint64_t pos, uint16_t unused, bool withCrc);
  void Dump(std::ostream& out) const;

  const VsffHeader& Header() const { return header_; }
  const std::vector<VsffSection>& Directory() const { return dir_; }
  bool CrcCheck() const { return crcCheck_; }
  void SetCrcCheck(bool on) { crcCheck_ = on; }
  uint64_t FileSize() { return kzvRfile::GetFileSize(); }
  // The journal of an interrupted edit that this read-only open could not
  // write back, and through which it reads the header and sections; empty
  // when there is none.
  const std::string& PendingJournal() const { return pendingJournal_; }

 private:
  // Lays the journal's stored bytes over `n` bytes read at `offset`.
  void Overlay(uint64_t offset, uint8_t* buf, std::size_t n) const;
  std::size_t ReadHeader();
  const VsffSection* Find(uint32_t tag) const;

  VsffHeader header_;
  std::vector<VsffSection> dir_;
  bool crcCheck_;
  std::string pendingJournal_;
  std::vector<JournalRange> overlay_;
};
