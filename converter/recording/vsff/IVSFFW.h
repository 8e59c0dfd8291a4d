// Writer of a new VSFF container. The file is built under a temporary name
// beside the target, flushed and renamed into place by Commit(); a writer
// destroyed without Commit() removes its temporary file and leaves the target
// alone, and one killed leaves a temporary that the next writer of the same
// target removes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kzvLib/Utility/kzvException.h"
#include "kzvLib/Utility/kzvFile.h"
#include "vsff/VsffHeader.h"

namespace zen {
class ReplaceFile;
}

class IVSFFW : public kzvWfile {
 public:
  explicit IVSFFW(const std::string& path);
  ~IVSFFW() override;
  IVSFFW(const IVSFFW&) = delete;
  IVSFFW& operator=(const IVSFFW&) = delete;

  // Registers a section, or replaces the first one with the same tag (never
  // for "FRAM", which may appear several times). With withCrc the CRC is
  // computed over the first `length` bytes of data, which must hold them.
  void SetSection(uint32_t tag, uint32_t gap, uint32_t length, uint32_t crc, uint32_t attribute,
                  std::vector<uint8_t>&& data, bool withCrc);
  // Writes the gap and the data of the first registered section with the tag
  // at the current position; 0 when there is no such section, no data, or
  // the write fails.
  [[nodiscard]] std::size_t WriteSection(uint32_t tag, bool withCrc);
  // Writes the header block at pos with the given packing code.
  std::size_t WriteHeader(uint64_t pos, uint16_t packingCode, bool withCrc);
  // Closes the file and renames it to the target path.
  void Commit();

  VsffHeader& Header() { return header_; }
  const std::vector<VsffEntry>& Entries() const { return entries_; }
  const std::string& TargetPath() const { return target_; }

 protected:
  // Code 7 "VSFF write error " with the target and the system's reason of
  // the last failed write: a full disk names the file it could not write.
  [[noreturn]] void WriteFailed(int32_t line) const;

 private:
  VsffHeader header_;
  std::vector<VsffEntry> entries_;
  std::vector<std::vector<uint8_t>> data_;
  std::string target_;
  std::unique_ptr<zen::ReplaceFile> replace_;
  bool committed_ = false;
};
