// Fuzz inputs that reach the fields behind the checksums. A mutation of a
// recording almost always breaks the CRC of the section or header block it
// lands in, and a reader that checks CRCs then refuses the file before it
// reads the mutated field. FixVsffChecksums stores the right CRC wherever the
// input stores one (a stored 0 means "none" and stays 0), so the readers see
// the mutated values as a camera that wrote them would have sealed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kzvLib/Crc32.h"
#include "vsff/VsffHeader.h"
#include "zen/base/byteorder.h"

namespace zen_fuzz {

// True when it changed a byte. Anything that is no VSFF header block, or a
// directory entry that leaves the input, is left as it is.
inline bool FixVsffChecksums(std::vector<uint8_t>& b) {
  if (b.size() < kVsffHeaderSize || b[0] != 'V' || b[1] != 'S' || b[2] != 'F' || b[3] != 'F') return false;
  const VsffHeader h = VsffHeader::Parse(b.data());
  const bool big = h.IsBigEndian();
  auto load = [big](const uint8_t* p) { return big ? zen::load_be32(p) : zen::load_le32(p); };
  auto store = [big](uint8_t* p, uint32_t v) { big ? zen::store_be32(p, v) : zen::store_le32(p, v); };
  const uint64_t H = h.headLength;
  if (H < 84 || H > b.size() || 68 + 20 * uint64_t(h.nSections) > H) return false;
  bool changed = false;
  uint64_t end = H;
  for (uint64_t i = 0; i < h.nSections; ++i) {
    uint8_t* e = b.data() + 48 + 16 * i;
    const uint64_t offset = end + load(e + 4);
    const uint32_t length = load(e + 8);
    end = offset + length;
    if (load(e + 12) == 0 || offset > b.size() || length > b.size() - offset) continue;
    const uint32_t crc = Crc32(length, b.data() + offset);
    if (crc != load(e + 12)) {
      store(e + 12, crc);
      changed = true;
    }
  }
  if (h.crc != 0) {
    const uint32_t crc = Crc32(std::size_t(H - 8), b.data() + 8);
    if (crc != h.crc) {
      store(b.data() + 4, crc);
      changed = true;
    }
  }
  return changed;
}

}  // namespace zen_fuzz
