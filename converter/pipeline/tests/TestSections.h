// In-memory section objects for the converter tests: real section classes
// over records built here, and minimal recording conditions and defect lists.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "sections/Defect.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"

namespace testsec {

// Stores the high byte first: 0x0240 at offset 10 puts 02 in r[10] and 40 in r[11]. The record
// must already reach past off + 1, as indexing does not grow it.
inline void PutBE16(std::vector<uint8_t>& r, size_t off, uint16_t v) {
  r[off] = uint8_t(v >> 8);
  r[off + 1] = uint8_t(v);
}
// The shifts run 24, 16, 8, 0, so 576 is stored as 00 00 02 40.
inline void PutBE32(std::vector<uint8_t>& r, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[off + i] = uint8_t(v >> (24 - 8 * i));
}

// Fills a zeroed 576-byte record with the tag, its own size, the device name and the black level.
// At most four characters of the name are used, and a shorter one leaves zero bytes behind it. A
// negative black level is stored in two's complement.
inline QxGen MakeGen(const std::string& device = "qx10", int16_t black = 0) {
  std::vector<uint8_t> r(576, 0);
  std::memcpy(r.data(), "CmnH", 4);
  PutBE32(r, 8, 576);
  for (size_t i = 0; i < 4 && i < device.size(); ++i) r[80 + i] = uint8_t(device[i]);
  PutBE16(r, 302, uint16_t(black));
  return QxGen(r.data(), r.size());
}

// Width and height are written twice, at 52 and 54 and again at 60 and 62. A frameLength of 0
// means 10 bits per pixel, so 64 x 32 gives 2560 bytes. Z8KRDFc needs two bytes per sample, 4096
// here, so its tests have to pass a length. The packing code goes in through the setter, not the
// record.
inline QxFsz MakeFsz(int w, int h, uint32_t frameLength = 0, int packing = 0) {
  std::vector<uint8_t> r(400, 0);
  PutBE32(r, 8, 400);
  PutBE16(r, 52, uint16_t(w));
  PutBE16(r, 54, uint16_t(h));
  PutBE16(r, 60, uint16_t(w));
  PutBE16(r, 62, uint16_t(h));
  PutBE32(r, 96, frameLength ? frameLength : uint32_t(uint64_t(w) * h * 10 / 8));
  QxFsz f(r.data(), r.size());
  f.SetPackingCode(uint16_t(packing));
  return f;
}

// planes is written to the record as given and is not derived from data, so a test has to keep the
// two in step.
struct FpnSpec {
  int type = 1;
  int w = 0, h = 0, planes = 1;
  uint8_t temps[5] = {0, 0, 0, 0, 0};
  std::vector<std::vector<uint8_t>> data;  // one entry per plane
  int blackLevel = -1;                     // >= 0 sets the flag
  uint16_t low[4] = {16, 16, 16, 16}, high[4] = {511, 511, 511, 511};
};

// Lays out a 128-byte header followed by the planes back to back. Two planes of 100 bytes get the
// offsets 128 and 228 and a total size of 328.
inline QxFpn MakeFpn(const FpnSpec& s) {
  std::vector<uint8_t> r(128, 0);
  size_t total = 0;
  for (auto& d : s.data) total += d.size();
  PutBE32(r, 8, uint32_t(128 + total));
  PutBE16(r, 48, uint16_t(s.type));
  PutBE16(r, 56, uint16_t(s.w));
  PutBE16(r, 58, uint16_t(s.h));
  PutBE16(r, 62, uint16_t(s.planes));
  for (int i = 0; i < 5; ++i) r[104 + i] = s.temps[i];
  size_t off = 0;
  // The offset table has four slots, from 112 up to the end of the header. A fifth plane would
  // still be appended and counted in the size, but gets no offset.
  for (size_t i = 0; i < s.data.size() && i < 4; ++i) {
    PutBE32(r, 112 + 4 * i, uint32_t(128 + off));
    off += s.data[i].size();
  }
  // A level of 0 is a real value and sets the flag at 74; only a negative one leaves both fields
  // zero.
  if (s.blackLevel >= 0) {
    PutBE16(r, 74, 1);
    PutBE16(r, 76, uint16_t(s.blackLevel));
  }
  // The four low limits fill bytes 78 to 85 and the four high limits 86 to 93, as two runs rather
  // than as pairs.
  for (int i = 0; i < 4; ++i) {
    PutBE16(r, 78 + 2 * i, s.low[i]);
    PutBE16(r, 86 + 2 * i, s.high[i]);
  }
  for (auto& d : s.data) r.insert(r.end(), d.begin(), d.end());
  return QxFpn(r.data(), r.size());
}

// Tests set the public fields directly and the getters return them. This is not a VqPlay, so VqFc
// finds no head kind in it and CheckVqGeometry() refuses it.
class Play : public BasePlay {
 public:
  uint32_t GetTag() const override { return 0; }
  uint32_t GetSize() const override { return 1648; }
  int32_t GetVersion() const override { return 1; }
  // One block of one frame; the converters never read the block table.
  int32_t GetTotalFrames() const override { return 1; }
  int32_t GetBlockBegin(int32_t) const override { return 0; }
  int32_t GetBlockEnd(int32_t) const override { return 0; }
  void SetBlockBegin(int32_t, int32_t) override {}
  void SetBlockEnd(int32_t, int32_t) override {}
  int32_t GetRecordStart(int32_t) const override { return 0; }
  int32_t GetRecordEnd(int32_t) const override { return 0; }
  void SetRecordStart(int32_t, int32_t) override {}
  void SetRecordEnd(int32_t, int32_t) override {}
  int16_t GetLutSel() const override { return lutSel; }
  int32_t GetSensorTemp() const override { return temp; }
  int16_t GetColorType() const override { return colorType; }
  int16_t GetWhiteBalance() const override { return wb; }
  // The mask keeps the index inside the eight presets: 8 reads entry 0 and -1 reads entry 7.
  uint16_t GetWBPresetR(int32_t i) const override { return pr[i & 7]; }
  uint16_t GetWBPresetG(int32_t i) const override { return pg[i & 7]; }
  uint16_t GetWBPresetB(int32_t i) const override { return pb[i & 7]; }
  int16_t GetGain() const override { return gain; }
  int16_t GetEnhance() const override { return enh; }
  int16_t GetGamma() const override { return gamma; }
  int16_t GetKnee() const override { return knee; }
  int16_t GetChroma() const override { return chroma; }

  int16_t lutSel = 0, colorType = 0, wb = 0, gain = 0, enh = 0, gamma = 0, knee = 0, chroma = 100;
  int32_t temp = 0;
  // Equal presets for red, green and blue keep the channels in balance unless a test changes them.
  uint16_t pr[8] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
  uint16_t pg[8] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
  uint16_t pb[8] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
};

// Passing 0 for either reference side makes Z8KRDFc::init() fall back to the picture size. The
// points go into the inherited points_ list in the order given, without a range check.
class Defect : public BaseDefect {
 public:
  Defect(uint16_t refW, uint16_t refH, std::vector<Point2D<int>> pts) : w(refW), h(refH) {
    points_ = std::move(pts);
  }
  uint32_t GetTag() const override { return 0; }
  uint32_t GetSize() const override { return 64; }
  int32_t GetVersion() const override { return 0x100; }
  uint16_t GetParam2() const override { return 1; }
  uint16_t GetParam3() const override { return 0; }
  uint16_t GetRefWidth() const override { return w; }
  uint16_t GetRefHeight() const override { return h; }
  uint16_t w, h;
};

}  // namespace testsec
