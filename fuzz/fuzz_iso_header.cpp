// A header handed over byte for byte (as desktop files do) plus short sample
// arrays, put through copying, the maths and the exports.
#include <cstdint>
#include <cstring>
#include <vector>

#include "zen/channels/maths.h"
#include "zen/channels/writers.h"

// Builds one channel from the input, header first and samples after, then runs copies of it
// through the filters and the channel itself through the calculus, combining and export functions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zen;
  // Without this the span would pass the end of the input and the subtraction for rest would wrap.
  if (size < TISOChannelHeader::kSize) return 0;
  TABChannel c;
  c.Header.assign(std::span<const uint8_t>(data, TISOChannelHeader::kSize));
  const std::size_t rest = size - TISOChannelHeader::kSize;
  // A sample takes 8 bytes, 4 for X and 4 for Y, so 20 spare bytes give 2 samples.
  const std::size_t n = std::min<std::size_t>(rest / 8, 4096);
  c.XValues.resize(n);
  c.YValues.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // memcpy copes with unaligned input, and any bit pattern may arrive, NaN and infinity
    // included.
    std::memcpy(&c.XValues[i], data + TISOChannelHeader::kSize + 8 * i, 4);
    std::memcpy(&c.YValues[i], data + TISOChannelHeader::kSize + 8 * i + 4, 4);
  }
  c.Inverted = n > 0 ? (data[TISOChannelHeader::kSize] & 1) : 0;
  TABChannel copy = TABChannel::CreateCopy(c);
  (void)copy.Header.name();
  (void)copy.Header.dataSource();
  TABChannel f1 = TABChannel::CreateCopy(c), f2 = TABChannel::CreateCopy(c);
  FilterChannel(f1, 0, 60.0f);
  FilterChannel(f2, 1, 2.0f);
  std::vector<float> ox(n), oy(n);
  Derivative(c.XValues, c.YValues, ox, oy);
  Integrate(c.XValues, c.YValues, ox, c.Header.initialVelocity(), oy);
  TABChannel r;
  SumChannels({&c, &copy}, r);
  ResultantOf3(c, copy, f1, r);
  (void)THISExportLines(c);
  return 0;
}
