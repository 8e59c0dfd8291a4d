// libisofs' MD5 of some bytes, in lower-case hex: what a checksum tag of a
// session holds, for tests and fuzz targets that make tags of their own.
// The includer defines HAVE_STDINT_H, as libisofs' header needs.
#pragma once

#include <libisofs/libisofs.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace zen::testing {

inline std::string IsoMd5Hex(const char* data, std::size_t size) {
  void* ctx = nullptr;
  char sum[16] = {0};
  if (iso_md5_start(&ctx) == 1) {
    iso_md5_compute(ctx, const_cast<char*>(data), static_cast<int>(size));
    iso_md5_end(&ctx, sum);
  }
  std::string hex;
  char two[3];
  for (unsigned char c : std::string(sum, 16)) {
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

}  // namespace zen::testing
