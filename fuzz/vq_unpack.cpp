// Vq unpackers on arbitrary data: head kind, depth, size and readout word
// from the first bytes, the rest the packed frame padded to its size. No
// read or write may leave the buffers.
#include <cstdint>
#include <vector>

#include "pipeline/C5281VqFc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int head = data[0] % 4;
  static const int kBits[4] = {8, 10, 12, 9};
  const int bits = kBits[data[1] % 4];
  const uint16_t w = uint16_t((data[2] | (data[3] << 8)) % 300);
  const uint16_t h = uint16_t((data[4] | (data[5] << 8)) % 300);
  const uint16_t readout = uint16_t(data[6] | (data[7] << 8));
  auto u = C5281VqNew(head, bits, w, h, (data[1] & 0x80) ? 12 : 10, readout);
  if (!u) return 0;
  std::vector<uint8_t> packed(data + 8, data + size);
  packed.resize(u->GetPackedSize(), 0);
  std::vector<uint16_t> out(size_t(w) * h);
  u->Decompress(out.data(), packed.data());
  u->GetPixel(1, 1, packed.data());
  return 0;
}
