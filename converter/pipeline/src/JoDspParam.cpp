#include <array>
#include <cstring>

#include "pipeline/KRDFc.h"
#include "sections/Fsz.h"
#include "sections/JoPlay.h"

namespace {
void Put16(uint8_t* b, size_t off, uint16_t v) {
  b[off] = uint8_t(v & 0xFF);
  b[off + 1] = uint8_t(v >> 8);
}
void Put32(uint8_t* b, size_t off, int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) b[off + i] = uint8_t((u >> (8 * i)) & 0xFF);
}
}  // namespace

sdp_dsp_param::sdp_dsp_param() {
  Put16(bytes, 0, 0x200);
  Put16(bytes, 2, 0x1000);
  std::memcpy(bytes + 4, "JODP", 4);
}

void sdp_dsp_param::FillFromPlay(const BasePlay* play) {
  if (!play) return;
  const std::span<const uint8_t> rec = play->Record();
  // Signed record byte; 0 outside the record.
  auto s8 = [&](size_t off) -> int32_t { return off < rec.size() ? int32_t(int8_t(rec[off])) : 0; };

  std::array<uint8_t, 24> cw{};
  if (const auto* jplay = dynamic_cast<const JoPlay*>(play)) jplay->GetColourWeights(cw);
  for (int k = 0; k < 12; ++k) {
    const int c = cw[2 * k], m = cw[2 * k + 1];
    const int g = (m * ((c & 0x04) ? -1 : 1)) / (1 << (c & 3));
    const int w = g * 64 / 256;
    Put32(bytes, 0x10 + 4 * size_t(k), w * 1024);
  }
  const int16_t gain = play->GetGain();
  Put16(bytes, 0x40, (gain == 0 || gain == 6 || gain == 12) ? uint16_t(gain) : uint16_t(0xFFFF));

  static const size_t kTriples[3][3] = {{1218, 1216, 1217}, {1210, 1208, 1209}, {1214, 1212, 1213}};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) bytes[0x80 + 16 * i + j] = uint8_t(int8_t(s8(kTriples[i][j])));

  static const int kPresets[4] = {4, 1, 2, 3};
  for (size_t i = 0; i < 4; ++i) {
    Put32(bytes, 0xB0 + 16 * i, int32_t(play->GetWBPresetR(kPresets[i])) * 512);
    Put32(bytes, 0xB4 + 16 * i, int32_t(play->GetWBPresetG(kPresets[i])) * 512);
    Put32(bytes, 0xB8 + 16 * i, int32_t(play->GetWBPresetB(kPresets[i])) * 512);
  }
  for (size_t i = 0; i < 2; ++i) {
    const int32_t a = i == 1 ? s8(1241) : 0, b = i == 1 ? s8(1240) : 0;
    Put16(bytes, 0xF8 + 16 * i, 0);
    Put32(bytes, 0xF0 + 16 * i, a * 1024);
    Put32(bytes, 0xF4 + 16 * i, b * 1024);
  }
  for (size_t i = 0; i < 4; ++i) {
    bytes[0x11C + 16 * i] = 8;
    bytes[0x11D + 16 * i] = 8;
    Put32(bytes, 0x110 + 16 * i, s8(1256 + 4 * i) * 2048);
    Put32(bytes, 0x114 + 16 * i, s8(1257 + 4 * i) * 2048);
    Put32(bytes, 0x118 + 16 * i, s8(1258 + 4 * i) * 2048);
  }
}

void sdp_dsp_param::FillFromFsz(const BaseFsz* fsz) {
  const auto* jfsz = dynamic_cast<const JoFsz*>(fsz);
  for (int i = 0; i < 3; ++i) {
    const auto b = [&](int item) -> uint8_t { return jfsz ? jfsz->GetGainByte(i, item) : 0; };
    Put16(bytes, 0x50 + 16 * size_t(i), uint16_t(b(0) & 0x7F));
    Put16(bytes, 0x52 + 16 * size_t(i), uint16_t(0xFF00 | b(1)));
    Put16(bytes, 0x54 + 16 * size_t(i), uint16_t(0xFF00 | b(2)));
    Put16(bytes, 0x56 + 16 * size_t(i), uint16_t(0xFF00 | b(3)));
  }
}
