/*
 * Copies a plug-in channel header into a channel header, field by field between two byte layouts
 * that agree at the start and differ later on. Texts are copied as raw 256-byte blocks, numbers
 * through their accessors.
 */
#include "zen/channels/plug_header.h"

namespace zen {

void CopyPlugHeaderToChannel(const TPlugChannelHeader& p, TISOChannelHeader& h, bool copyDataKind) {
  auto& dst = h.bytes();
  const auto& src = p.bytes();
  auto copyRaw = [&](std::size_t from, std::size_t to, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) dst[to + i] = src[from + i];
  };
  copyRaw(0, 0, 26 * 256);               // ISO fields 301..326
  // The plug-in layout has one more ISO slot, 327 at offset 6656, which is left out. The texts
  // after it therefore move down by 256 bytes.
  copyRaw(6912, 6656, 256);              // first further text
  copyRaw(7168, 6912, 256);              // second further text
  h.setSampleInterval(p.samplingInterval());
  h.setSampleCount(p.numberOfSamples());
  h.setTimeOfFirst(p.timeOfFirst());
  copyRaw(TPlugChannelHeader::kFileName, TISOChannelHeader::kSourcePath, 256);
  copyRaw(TPlugChannelHeader::kTestName, TISOChannelHeader::kTestName, 256);
  dst[TISOChannelHeader::kFlag7706] = src[TPlugChannelHeader::kFlag1];
  dst[TISOChannelHeader::kFlag7707] = src[TPlugChannelHeader::kFlag2];
  copyRaw(TPlugChannelHeader::kXUnit, TISOChannelHeader::kXUnit, 256);
  copyRaw(TPlugChannelHeader::kText8218, TISOChannelHeader::kText7964, 256);
  copyRaw(TPlugChannelHeader::kText8474, TISOChannelHeader::kText8220, 256);
  // Without the flag the target keeps the data kind it already had.
  if (copyDataKind) h.setDataKind(p.i32At(TPlugChannelHeader::kDataKind));
}

}  // namespace zen
