/*
 * Reads and writes header fields in place, at byte offsets into bytes_, which is the only state.
 * Each accessor puts a short-lived RecordReader or RecordWriter over those bytes, so a set value
 * is seen by the next get. Text passes through the system code page. Extended values given as long
 * double are packed here by hand, because the ext80 writer is handed a double.
 */
#include "zen/channels/plug_channel_header.h"

#include <cmath>

#include "zen/base/codepage.h"
#include "zen/base/record.h"

namespace zen {

std::string TPlugChannelHeader::textAt(std::size_t offset) const {
  return RecordReader(bytes_).shortText(offset, kTextSize, SystemCodePage());
}
void TPlugChannelHeader::setTextAt(std::size_t offset, std::string_view utf8) {
  RecordWriter(bytes_).shortText(offset, kTextSize, utf8, SystemCodePage());
}
double TPlugChannelHeader::samplingInterval() const { return RecordReader(bytes_).ext80(kSamplingInterval); }
void TPlugChannelHeader::setSamplingInterval(double v) { RecordWriter(bytes_).ext80(kSamplingInterval, v); }
int32_t TPlugChannelHeader::numberOfSamples() const { return RecordReader(bytes_).i32(kNumberOfSamples); }
void TPlugChannelHeader::setNumberOfSamples(int32_t v) { RecordWriter(bytes_).i32(kNumberOfSamples, v); }
double TPlugChannelHeader::timeOfFirst() const { return RecordReader(bytes_).ext80(kTimeOfFirst); }
void TPlugChannelHeader::setTimeOfFirst(double v) { RecordWriter(bytes_).ext80(kTimeOfFirst, v); }
int32_t TPlugChannelHeader::i32At(std::size_t off) const { return RecordReader(bytes_).i32(off); }
void TPlugChannelHeader::setI32At(std::size_t off, int32_t v) { RecordWriter(bytes_).i32(off, v); }
int16_t TPlugChannelHeader::i16At(std::size_t off) const { return RecordReader(bytes_).i16(off); }
void TPlugChannelHeader::setI16At(std::size_t off, int16_t v) { RecordWriter(bytes_).i16(off, v); }

void TPlugChannelHeader::setExtendedAt(std::size_t off, long double v) {
  uint8_t b[10] = {};
  if (std::isfinite(v) && v != 0) {
    int e = 0;
    const long double m = std::frexp(std::fabs(v), &e);  // [0.5, 1)
    // frexp gives a fraction below 1 while the format counts from 1.x, hence e - 1. For 1.0, m is
    // 0.5 and e is 1, so biased is 16383 (0x3fff).
    const int biased = e - 1 + 16383;
    if (biased > 0 && biased < 0x7fff) {
      // Scaling by 2^64 sets bit 63, the format's explicit integer bit; 1.0 gives 2^63, so b[7] is
      // 0x80.
      const auto mant = static_cast<uint64_t>(std::ldexp(m, 64));
      for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(mant >> (8 * i));
      b[8] = static_cast<uint8_t>(biased & 0xff);
      b[9] = static_cast<uint8_t>((biased >> 8) | (std::signbit(v) ? 0x80 : 0));
    } else {
      // Outside the normal range: what a double holds is enough.
      RecordWriter(bytes_).ext80(off, static_cast<double>(v));
      return;
    }
  } else if (v != 0 || std::signbit(v)) {
    // Infinities, NaN and negative zero come here; positive zero falls through and is stored as
    // ten zero bytes.
    RecordWriter(bytes_).ext80(off, static_cast<double>(v));
    return;
  }
  for (int i = 0; i < 10; ++i) bytes_.at(off + static_cast<std::size_t>(i)) = b[i];
}

}  // namespace zen
