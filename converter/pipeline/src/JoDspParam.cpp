/*
 * Fills a fixed-layout little-endian parameter block from two headers. The constructor writes the
 * leading fields, FillFromPlay the values taken from the play record, and FillFromFsz the gain
 * bytes at 0x50. The two fill methods write separate ranges, so either may run first.
 */
#include <array>
#include <cstring>

#include "pipeline/KRDFc.h"
#include "sections/Fsz.h"
#include "sections/JoPlay.h"
#include "zen/base/byteorder.h"

sdp_dsp_param::sdp_dsp_param() {
  zen::store_le16(bytes, 0x200);
  zen::store_le16(bytes + 2, 0x1000);
  std::memcpy(bytes + 4, "JODP", 4);
}

void sdp_dsp_param::FillFromPlay(const BasePlay* play) {
  // Without a play section the block stays as constructed.
  if (!play) return;
  const std::span<const uint8_t> rec = play->Record();
  // Signed record byte; 0 outside the record.
  auto s8 = [&](size_t off) -> int32_t { return off < rec.size() ? int32_t(int8_t(rec[off])) : 0; };

  std::array<uint8_t, 24> cw{};
  if (const auto* jplay = dynamic_cast<const JoPlay*>(play)) jplay->GetColourWeights(cw);
  for (int k = 0; k < 12; ++k) {
    const int c = cw[2 * k], m = cw[2 * k + 1];
    // Bit 2 of c is the sign and bits 0..1 a halving count. With c = 5 and m = 200, g is -100, w
    // is -25 and -25600 is stored. Division truncates toward zero, which a right shift of a
    // negative value would not.
    const int g = (m * ((c & 0x04) ? -1 : 1)) / (1 << (c & 3));
    const int w = g * 64 / 256;
    zen::store_le32(bytes + 0x10 + 4 * size_t(k), uint32_t(w * 1024));
  }
  const int16_t gain = play->GetGain();
  // Gains other than 0, 6 and 12 are marked with 0xFFFF.
  zen::store_le16(bytes + 0x40, (gain == 0 || gain == 6 || gain == 12) ? uint16_t(gain) : uint16_t(0xFFFF));

  static const size_t kTriples[3][3] = {{1218, 1216, 1217}, {1210, 1208, 1209}, {1214, 1212, 1213}};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) bytes[0x80 + 16 * i + j] = uint8_t(int8_t(s8(kTriples[i][j])));

  // The first slot takes preset 4, then 1, 2 and 3 follow.
  static const int kPresets[4] = {4, 1, 2, 3};
  for (size_t i = 0; i < 4; ++i) {
    zen::store_le32(bytes + 0xB0 + 16 * i, uint32_t(int32_t(play->GetWBPresetR(kPresets[i])) * 512));
    zen::store_le32(bytes + 0xB4 + 16 * i, uint32_t(int32_t(play->GetWBPresetG(kPresets[i])) * 512));
    zen::store_le32(bytes + 0xB8 + 16 * i, uint32_t(int32_t(play->GetWBPresetB(kPresets[i])) * 512));
  }
  for (size_t i = 0; i < 2; ++i) {
    // The first of the two entries is kept at zero; the second takes its values from the record.
    const int32_t a = i == 1 ? s8(1241) : 0, b = i == 1 ? s8(1240) : 0;
    zen::store_le16(bytes + 0xF8 + 16 * i, 0);
    zen::store_le32(bytes + 0xF0 + 16 * i, uint32_t(a * 1024));
    zen::store_le32(bytes + 0xF4 + 16 * i, uint32_t(b * 1024));
  }
  for (size_t i = 0; i < 4; ++i) {
    bytes[0x11C + 16 * i] = 8;
    bytes[0x11D + 16 * i] = 8;
    // Three of every four record bytes are used. A byte of 0xFF is read as -1 and stored as -2048.
    zen::store_le32(bytes + 0x110 + 16 * i, uint32_t(s8(1256 + 4 * i) * 2048));
    zen::store_le32(bytes + 0x114 + 16 * i, uint32_t(s8(1257 + 4 * i) * 2048));
    zen::store_le32(bytes + 0x118 + 16 * i, uint32_t(s8(1258 + 4 * i) * 2048));
  }
}

void sdp_dsp_param::FillFromFsz(const BaseFsz* fsz) {
  const auto* jfsz = dynamic_cast<const JoFsz*>(fsz);
  for (int i = 0; i < 3; ++i) {
    // For a section that is not a JoFsz the gain bytes read as 0, so the fields become 0 and
    // 0xFF00.
    const auto b = [&](int item) -> uint8_t { return jfsz ? jfsz->GetGainByte(i, item) : 0; };
    zen::store_le16(bytes + 0x50 + 16 * size_t(i), uint16_t(b(0) & 0x7F));
    zen::store_le16(bytes + 0x52 + 16 * size_t(i), uint16_t(0xFF00 | b(1)));
    zen::store_le16(bytes + 0x54 + 16 * size_t(i), uint16_t(0xFF00 | b(2)));
    zen::store_le16(bytes + 0x56 + 16 * size_t(i), uint16_t(0xFF00 | b(3)));
  }
}
