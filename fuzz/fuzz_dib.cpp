// Parses arbitrary bytes as a packed DIB and as a .bmp file, then copies the
// pixels out, so any over-read in the checks shows under the sanitizers.
#include <cstdint>
#include <vector>

#include "zen/dib/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  for (int asFile = 0; asFile < 2; ++asFile) {
    try {
      const zen::DibImage img = asFile ? zen::DibImage::ParseBmpFile(bytes) : zen::DibImage::Parse(bytes);
      const std::size_t stride = static_cast<std::size_t>(img.width()) * 3;
      std::vector<uint8_t> out(stride * static_cast<std::size_t>(img.height()));
      img.CopyToTopDownBgr(out.data(), static_cast<std::ptrdiff_t>(stride));
      zen::DibImage copy(img.width(), img.height());
      copy.CopyFromTopDownBgr(out.data(), static_cast<std::ptrdiff_t>(stride));
      if (copy.pixels().size() != img.pixels().size()) __builtin_trap();
    } catch (const zen::DibError&) {
    }
  }
  return 0;
}
