/*
 * Collects sections in memory and writes them to a temporary that replaces the target on Commit.
 * entries_ and data_ run in parallel, one index for both. The directory holds gaps and no offsets,
 * so sections must reach the file in the order they were registered, the first one right behind
 * the header block. WriteHeader belongs after the last change to a section or its CRC, and Commit
 * comes last.
 */
#include "vsff/IVSFFW.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kzvLib/Crc32.h"
#include "zen/base/lasterror.h"
#include "zen/base/replace_file.h"

namespace {
constexpr const char* kVsffWriterSource = "VSFF";
}  // namespace

IVSFFW::IVSFFW(const std::string& path) : target_(path), replace_(std::make_unique<zen::ReplaceFile>(path)) {
  // The writer's descriptor shares the temporary's open file (and its lock):
  // a second description would conflict with that lock.
  if (replace_->ok()) {
    Adopt(::dup(replace_->Fd()));
    m_path = replace_->TempPath().string();
  }
  if (!IsValid()) {
    const std::string why = replace_->ok() ? std::string() : ": " + replace_->Error();
    throw kzvException(1, "can't open " + path + why, 0, kVsffWriterSource, 522);
  }
  header_.headLength = 256;
  header_.version = kVsffVersion;
}

IVSFFW::~IVSFFW() = default;  // an uncommitted temporary goes with replace_

void IVSFFW::SetSection(uint32_t tag, uint32_t gap, uint32_t length, uint32_t crc,
                        uint32_t attribute, std::vector<uint8_t>&& data, bool withCrc) {
  if (withCrc) {
    if (data.size() < length)
      throw kzvException(7, "VSFF write error : data shorter than the section length", 0,
                         kVsffWriterSource, 808);
    crc = Crc32(length, data.data());
  }
  const VsffEntry e{tag, gap, length, crc, attribute};
  // Repeated frames each get their own entry. Any other tag is replaced at its old index, which
  // keeps the directory order.
  if (tag != 0x4D415246u /* "FRAM" */) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].tag == tag) {
        entries_[i] = e;
        data_[i] = std::move(data);
        return;
      }
    }
  }
  entries_.push_back(e);
  data_.push_back(std::move(data));
}

std::size_t IVSFFW::WriteSection(uint32_t tag, bool withCrc) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].tag != tag) continue;
    VsffEntry& e = entries_[i];
    const std::vector<uint8_t>& d = data_[i];
    if (d.empty() || d.size() < e.length) return 0;
    try {
      if (e.gap) {
        // The gap is written out as zeros so that the data lands where a reader summing gaps and
        // lengths looks for it.
        const std::vector<uint8_t> zeros(e.gap, 0);
        kzvWfile::Write(zeros.data(), zeros.size());
      }
      kzvWfile::Write(d.data(), e.length);
    } catch (const kzvWfile::XWrite&) {
      return 0;
    } catch (const kzvWfile::XSeek&) {
      return 0;
    }
    // Changes the entry in memory; only a WriteHeader after this call carries the new CRC into the
    // file.
    if (withCrc) e.crc = Crc32(e.length, d.data());
    return std::size_t(e.gap) + e.length;
  }
  return 0;
}

std::size_t IVSFFW::WriteHeader(uint64_t pos, uint16_t packingCode, bool withCrc) {
  // The length grows with the number of sections, so register them all before choosing where the
  // first one is written.
  const uint32_t H = VsffHeaderLength(entries_.size());
  VsffHeader h = header_;
  std::memcpy(h.fccTag, "VSFF", 4);
  std::memcpy(h.fccByteOrder, "MMMM", 4);
  std::memset(h.reserved28, 0, sizeof h.reserved28);
  std::memset(h.reserved42, 0, sizeof h.reserved42);
  h.SetPackingCode(packingCode);
  header_ = h;
  header_.headLength = H;
  header_.nSections = uint32_t(entries_.size());
  const std::vector<uint8_t> blk = BuildVsffHeaderBlock(h, H, entries_, withCrc);
  // Kept for callers of Header(). The header length counts twice and the sum is rounded up to 256:
  // a 256-byte block and one section of 1000 bytes without gap give 1512, stored as 1536.
  header_.length = [&] {
    uint64_t total = 2 * uint64_t(H);
    for (const auto& e : entries_) total += uint64_t(e.gap) + e.length;
    return (total + 255) / 256 * 256;
  }();
  try {
    kzvWfile::Seek(int64_t(pos), FILE_BEGIN);
  } catch (const kzvWfile::XSeek&) {
    throw kzvException(2, "VSFF seek error ", 0, kVsffWriterSource, 802);
  }
  try {
    return kzvWfile::Write(blk.data(), blk.size());
  } catch (const kzvWfile::XWrite&) {
    WriteFailed(808);
  }
}

void IVSFFW::WriteFailed(int32_t line) const {
  const int err = kzvWfile::LastWriteErrno();
  // EIO stands in when no errno was recorded, or the message would report success.
  throw kzvException(7, "VSFF write error " + target_ + ": " + std::strerror(err ? err : EIO), zen::GetLastError(),
                     kVsffWriterSource, line);
}

void IVSFFW::Commit() {
  if (committed_) return;
  // The writer's own descriptor is given up before the rename. If that fails, committed_ stays
  // false; after a success a second call does nothing.
  ReleaseHandle();
  if (!replace_->Commit())
    throw kzvException(7, "VSFF write error : cannot rename into " + target_ + ": " + replace_->Error(), 0, kVsffWriterSource,
                       808);
  committed_ = true;
}
