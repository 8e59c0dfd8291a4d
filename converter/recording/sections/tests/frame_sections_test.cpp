/*
 * Checks how frame size, fixed pattern and DSP sections decode their fields and how their setters
 * change them. Each test writes known big-endian values at chosen offsets into a zeroed Payload,
 * builds one or more section objects from it and compares the getters with results worked out by
 * hand. Short, inconsistent or negative input is covered next to the normal cases. The tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sections/Dsp.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "zen/base/byteorder.h"

namespace {

// A zero-filled byte buffer whose setters return the object, so that fields can be chained. Bytes
// that a test does not set read as zero.
struct Payload {
  std::vector<uint8_t> b;
  explicit Payload(std::size_t n) : b(n, 0) {}
  Payload& u8(std::size_t o, uint8_t v) { b.at(o) = v; return *this; }
  // at(o + 1) is there for its bounds check: it throws if the last byte of the value lies outside,
  // before the raw store runs. be32 does the same with o + 3.
  Payload& be16(std::size_t o, uint16_t v) { b.at(o + 1); zen::store_be16(&b[o], v); return *this; }
  Payload& be32(std::size_t o, uint32_t v) { b.at(o + 3); zen::store_be32(&b[o], v); return *this; }
  const uint8_t* p() const { return b.data(); }
  std::size_t n() const { return b.size(); }
};

// Sizes are signed and stored as their 16-bit patterns. Frame length 99 does not match any real
// picture size, so a test can tell a stored length from a computed one.
Payload QxFszPayload(int16_t w, int16_t h, int16_t dw, int16_t dh) {
  Payload p(400);
  p.be32(8, 400).be16(12, 1).be32(48, 1000).be16(52, uint16_t(w)).be16(54, uint16_t(h))
      .be16(60, uint16_t(dw)).be16(62, uint16_t(dh)).be32(96, 99).be32(100, 10).u8(107, 2)
      .be16(390, 0xFFFF);
  return p;
}

// The arguments come as left, right, top, bottom, while the record holds left, top, right, bottom.
// Horizontal edges count in units of four pixels, so 0 to 160 is 640 wide.
Payload JoFszPayload(int16_t left, int16_t right, int16_t top, int16_t bottom) {
  Payload p(848);
  p.be16(116, uint16_t(left)).be16(118, uint16_t(top)).be16(120, uint16_t(right))
      .be16(122, uint16_t(bottom)).be16(54, 500);
  return p;
}

TEST(Fsz, QxHalfLine) {
  const Payload pl = QxFszPayload(640, 480, 640, 470);
  QxFsz off(pl.p(), pl.n());
  EXPECT_EQ(off.GetLineCount(), 480);
  EXPECT_EQ(off.GetDispHeight(), 470);
  // Without half-line mode the two maps return their input.
  EXPECT_EQ(off.SensorToDisp(100), 100);
  EXPECT_EQ(off.DispToSensor(384), 384);
  EXPECT_EQ(off.GetShutterMax(), -1);
  EXPECT_EQ(off.GetRateUnit(), 2);
  EXPECT_EQ(off.GetFrameLength(), 99u);
  EXPECT_EQ(off.GetRecNumFrames(), 10u);
  EXPECT_EQ(off.GetFrameRate(), 1000u);
  EXPECT_EQ(off.GetPixelBitLength(), 0);

  QxFsz f(pl.p(), pl.n());
  f.SetHalfLineMode();
  EXPECT_TRUE(f.HalfLineFits());
  EXPECT_EQ(f.GetLineCount(), 240);
  // 192000 is 240 lines of 800 bytes, with 640 pixels at 10 bits each.
  EXPECT_EQ(f.GetFirstLineOffset(), 192000);
  EXPECT_EQ(f.GetDispHeight(), 384);
  EXPECT_EQ(f.GetFrameLength(), 99u);  // the stored frame length stays
  struct Map { int32_t in, toDisp, toSensor; };
  // The expected values follow in * 8 / 5 and (in * 5 + 7) / 8, both truncated toward zero. So 384
  // gives 3072 / 5 = 614, and -5 gives -25 / 5's counterpart -40 / 5 = -8 one way and -18 / 8 = -2
  // the other.
  const Map maps[] = {{100, 160, 63}, {384, 614, 240}, {1, 1, 1}, {-5, -8, -2}, {0, 0, 0}};
  for (const auto& m : maps) {
    EXPECT_EQ(f.SensorToDisp(m.in), m.toDisp) << m.in;
    EXPECT_EQ(f.DispToSensor(m.in), m.toSensor) << m.in;
  }

  // Fewer than 240 lines cannot hold the half-line window.
  const Payload small = QxFszPayload(64, 16, 64, 16);
  QxFsz s(small.p(), small.n());
  s.SetHalfLineMode();
  EXPECT_FALSE(s.HalfLineFits());
  EXPECT_EQ(s.GetFirstLineOffset(), 0);
}

TEST(Fsz, PlainSetters) {
  const Payload pl = QxFszPayload(100, 480, 100, 480);
  QxFsz f(pl.p(), pl.n());
  // Both ends are included, so 0 to 639 makes 640. The display size follows, and the stored frame
  // length is replaced by one computed at 10 bits per pixel.
  f.SetWidthRange(0, 639);
  EXPECT_EQ(f.GetWidth(), 640);
  EXPECT_EQ(f.GetDispWidth(), 640);
  EXPECT_EQ(f.GetFrameLength(), 640u * 480 * 10 / 8);
  f.SetHeightRange(10, 249);
  EXPECT_EQ(f.GetHeight(), 240);
  EXPECT_EQ(f.GetDispHeight(), 240);
  EXPECT_EQ(f.GetFrameLength(), 640u * 240 * 10 / 8);
  // The setters must also reach the record bytes, not just the values that the getters return.
  const auto r = f.Record();
  EXPECT_EQ(zen::load_be16(r.data() + 52), 640);
  EXPECT_EQ(zen::load_be32(r.data() + 96), 640u * 240 * 10 / 8);
}

TEST(Fsz, VqAndZ8) {
  Payload vq(84);
  vq.be32(4, 2000).be16(8, 1024).be16(10, 512).be16(16, 1000).be16(18, 500).be32(52, 7)
      .be32(56, 8).u8(60, 12).be32(64, 0xFFFFFFFF);
  VqFsz plain(vq.p(), vq.n(), false);
  EXPECT_EQ(plain.GetWidth(), 1024);
  EXPECT_EQ(plain.GetHeight(), 512);
  EXPECT_EQ(plain.GetAttribute(), 0xFFFFFFFFu);
  EXPECT_EQ(plain.GetPixelBitLength(), 12);
  EXPECT_EQ(plain.GetShutterMax(), -1);
  EXPECT_EQ(plain.GetSize(), 0u);
  EXPECT_EQ(plain.GetVersion(), 0);
  // The flag exchanges width and height for the picture and for the display: 1024 x 512 becomes
  // 512 x 1024, and 1000 x 500 becomes 500 x 1000.
  VqFsz swapped(vq.p(), vq.n(), true);
  EXPECT_EQ(swapped.GetWidth(), 512);
  EXPECT_EQ(swapped.GetHeight(), 1024);
  EXPECT_EQ(swapped.GetLineCount(), 1024);
  EXPECT_EQ(swapped.GetDispWidth(), 500);
  EXPECT_EQ(swapped.GetDispHeight(), 1000);

  Payload z8(1024);
  z8.be32(448, 5000).be16(452, 128).be16(454, 64).be16(460, 128).be16(462, 64)
      .be32(496, 16384).be32(500, 20).u8(504, 16);
  z8Fsz z(z8.p(), z8.n());
  EXPECT_EQ(z.GetFrameRate(), 5000u);
  EXPECT_EQ(z.GetWidth(), 128);
  EXPECT_EQ(z.GetHeight(), 64);
  EXPECT_EQ(z.GetFrameLength(), 16384u);
  EXPECT_EQ(z.GetRecNumFrames(), 20u);
  EXPECT_EQ(z.GetPixelBitLength(), 16);
  EXPECT_EQ(z.GetShutterMax(), 0);
  // 300 bytes end before the width at offset 452, so the section reports itself short and the
  // field reads as zero.
  z8Fsz shortZ(z8.p(), 300);
  EXPECT_TRUE(shortZ.IsShort());
  EXPECT_EQ(shortZ.GetWidth(), 0);
}

TEST(Fsz, JoWindowAndMaps) {
  // The offsets set here include entry 9 of the shutter table, which starts at 188 with four bytes
  // an entry.
  Payload pl = JoFszPayload(0, 160, 10, 250);
  pl.be16(50, 0x8001).be16(52, 2).u8(180, 0xF0).u8(181, 0xFF).be32(188 + 4 * 9, 1234)
      .u8(210, 0xC5).u8(402 + 12, 7);
  JoFsz f(pl.p(), pl.n());
  EXPECT_EQ(f.GetAttribute(), 0x00003200u);
  EXPECT_EQ(f.GetWidth(), 640);
  EXPECT_EQ(f.GetHeight(), 240);
  EXPECT_EQ(f.GetDispWidth(), 640);
  EXPECT_EQ(f.GetDispHeight(), 478);
  // 640 x 240 at one byte per pixel.
  EXPECT_EQ(f.GetFrameLength(), 153600u);
  EXPECT_EQ(f.GetWindowY(), 40);
  EXPECT_EQ(f.GetFrameRate(), 500u);
  EXPECT_EQ(f.GetFpnBlackLevel(), -16);  // little-endian 0xFFF0
  EXPECT_EQ(f.GetPostStart(), -16);
  EXPECT_EQ(f.GetFpnOffsetX(), 0x8001);
  EXPECT_EQ(f.GetFpnOffsetY(), 2);
  EXPECT_EQ(f.GetModeWord(), 2);
  EXPECT_EQ(f.GetShutterMax(), -1);
  EXPECT_EQ(f.GetShutterSpeed(9), 1234);
  EXPECT_EQ(f.GetShutterTableValue(9), 1234);
  EXPECT_EQ(f.GetShutterSpeed(165), 0);   // 188 + 660 = 848: first entry outside
  EXPECT_EQ(f.GetShutterSpeed(-1), 0);
  // The stored byte is 0xC5; its top bit is not part of the offset.
  EXPECT_EQ(f.GetLumaOffset(), 0x45);
  EXPECT_EQ(f.GetGainByte(1, 2), 7);
  EXPECT_EQ(f.GetGainByte(3, 0), 0);
  struct Map { int32_t in, toDisp, toSensor; };
  // From 2 up the expected values are (in - 1) * 2 and in / 2 + 1, so 240 gives 478 and 121.
  // Inputs 0 and 1 both give 0 either way.
  const Map maps[] = {{0, 0, 0}, {1, 0, 0}, {2, 2, 2}, {5, 8, 3}, {240, 478, 121}};
  for (const auto& m : maps) {
    EXPECT_EQ(f.SensorToDisp(m.in), m.toDisp) << m.in;
    EXPECT_EQ(f.DispToSensor(m.in), m.toSensor) << m.in;
  }

  // Reversed edges give negative sizes without overflow.
  const Payload rev = JoFszPayload(160, 0, 250, 10);
  JoFsz r(rev.p(), rev.n());
  EXPECT_EQ(r.GetWidth(), -640);
  EXPECT_EQ(r.GetHeight(), -240);
  // Two negative sides multiply to a positive length, the same as for the edges in normal order.
  EXPECT_EQ(r.GetFrameLength(), 153600u);

  f.SetWidthRange(8, 647);
  // The pixel edges are divided by four and truncated: 8 gives 2 and 647 gives 161, so the width
  // is 636 and not 640.
  EXPECT_EQ(f.GetWidth(), (161 - 2) * 4);
  f.SetHeightRange(-8, 100);
  // Height edges are divided by four as well, -8 to -2 and 100 to 25, but the difference is not
  // multiplied back.
  EXPECT_EQ(f.GetHeight(), 25 - (-2));
}

TEST(Fsz, Vd6) {
  struct Case { int16_t top, bottom; int32_t offset; bool fits; };
  // The window needs 240 lines. Exactly 240 start at offset 0, 300 leave 60 lines of 640 bytes in
  // front, and 200 do not fit and keep offset 0.
  const Case cases[] = {{10, 250, 0, true}, {0, 300, 60 * 640, true}, {0, 200, 0, false}};
  for (const auto& c : cases) {
    Payload pl = JoFszPayload(0, 160, c.top, c.bottom);
    Vd6Fsz f(pl.p(), pl.n());
    EXPECT_EQ(f.GetFirstLineOffset(), c.offset) << c.bottom;
    EXPECT_EQ(f.HalfLineFits(), c.fits) << c.bottom;
    EXPECT_EQ(f.GetLineCount(), 240);
    EXPECT_EQ(f.GetDispHeight(), 384);
    EXPECT_TRUE(f.IsHalfLineMode());
  }
  Payload pl = JoFszPayload(0, 160, 10, 250);
  Vd6Fsz f(pl.p(), pl.n());
  // The payload stores 500 as its rate. A speed just above it comes back as itself, and the rate
  // itself gives 0.
  EXPECT_EQ(f.GetShutterSpeed(501), 501);
  EXPECT_EQ(f.GetShutterSpeed(500), 0);
  EXPECT_EQ(f.SensorToDisp(-5), -8);

  // A scene holds the record from byte 48 on. FromScene has to supply the missing 48 bytes, which
  // brings the 800 given back to 848.
  std::vector<uint8_t> scene(pl.b.begin() + 48, pl.b.end());
  Vd6Fsz s = Vd6Fsz::FromScene(scene.data(), scene.size());
  EXPECT_EQ(s.GetSize(), 848u);
  EXPECT_EQ(s.GetHeight(), 240);
  EXPECT_FALSE(s.IsShort());
  JoFsz j = JoFsz::FromScene(scene.data(), scene.size());
  EXPECT_EQ(std::memcmp(j.Record().data() + 32, "FSZ ", 4), 0);
  EXPECT_EQ(j.GetLineCount(), 240);
}

TEST(Fsz, Raw) {
  RawFsz r(320, 200, 80000);
  EXPECT_EQ(r.GetFrameRate(), 2000u);
  EXPECT_EQ(r.GetRateUnit(), 1);
  EXPECT_EQ(r.GetVersion(), -1);
  EXPECT_EQ(r.GetDispHeight(), 200);
  EXPECT_EQ(r.GetLineCount(), 200);
  EXPECT_EQ(r.GetFrameLength(), 80000u);
  EXPECT_EQ(r.GetAttribute(), 0u);
}

// Builds a 128-byte header followed by data. The length field counts the header too, and plane
// offsets are measured from the start of the record at two bytes per sample. Each data byte equals
// its index modulo 256, so a wrong offset shows up as a wrong value.
Payload FpnPayload(uint16_t type, uint16_t w, uint16_t h, uint16_t planes, std::size_t data) {
  Payload p(128 + data);
  p.be32(8, uint32_t(128 + data)).be16(48, type).be16(56, w).be16(58, h).be16(60, 1)
      .be16(62, planes);
  for (uint16_t i = 0; i < 4; ++i) p.be32(112 + 4 * i, 128 + i * 2u * w * h);
  for (std::size_t i = 0; i < data; ++i) p.b[128 + i] = uint8_t(i);
  return p;
}

TEST(Fpn, TypeMapping) {
  struct Case { uint16_t stored; int16_t qx, vq; };
  // Bit 7 of the stored type is ignored, so 0x0081 reads as 1, while 0x8001 is rejected. Stored 4
  // maps to 3, and 9 is known to the Vq section alone.
  const Case cases[] = {{0, 0, 0},   {1, 1, 1},     {0x0081, 1, 1}, {0x8001, -1, -1},
                        {2, 2, 2},   {3, 3, 3},     {4, 3, 3},      {5, -1, -1},
                        {6, 6, 6},   {7, -1, -1},   {8, -1, -1},    {9, -1, 9}, {10, -1, -1}};
  for (const auto& c : cases) {
    Payload pl(128);
    pl.be16(48, c.stored);
    EXPECT_EQ(QxFpn(pl.p(), pl.n()).GetFpnType(), c.qx) << c.stored;
    EXPECT_EQ(T3Fpn(pl.p(), pl.n()).GetFpnType(), c.qx) << c.stored;
    EXPECT_EQ(VqFpn(pl.p(), pl.n()).GetFpnType(), c.vq) << c.stored;
  }
  EXPECT_EQ(RawFpn().GetFpnType(), 0);
}

TEST(Fpn, QxFieldsAndPlanes) {
  // A 4 x 2 plane of two-byte samples takes 16 bytes, so the two planes fill the 32 data bytes
  // exactly.
  Payload pl = FpnPayload(1, 4, 2, 2, 32);
  pl.be16(74, 1).be16(76, 0x40).be16(78, 10).be16(84, 13).be16(86, 20).be16(92, 23)
      .u8(104, 5).u8(111, 9).be16(50, 7).be16(52, 8).be16(54, 9);
  QxFpn f(pl.p(), pl.n());
  EXPECT_EQ(f.GetTag(), SectionTag("FPNP"));
  EXPECT_EQ(f.GetDataSize(), 32);
  EXPECT_EQ(f.GetHeldDataBytes(), 32u);
  EXPECT_TRUE(f.HasBlackLevel());
  EXPECT_EQ(f.GetBlackLevel(), 64);
  EXPECT_EQ(f.GetPhaseValue(0), 10);
  EXPECT_EQ(f.GetPhaseValue(3), 13);
  EXPECT_EQ(f.GetPhaseValue2(0), 20);
  EXPECT_EQ(f.GetPhaseValue2(3), 23);
  EXPECT_EQ(f.GetPlaneParam(0), 5);
  EXPECT_EQ(f.GetPlaneParam(7), 9);
  EXPECT_EQ(f.GetPlaneParam(8), 0);
  EXPECT_EQ(f.GetPlaneParam(-1), 0);
  EXPECT_EQ(f.GetFpnParamA(), 7);
  EXPECT_EQ(f.GetFpnParamC(), 9);
  EXPECT_EQ(f.GetFpnParamD(), 0);
  EXPECT_EQ(f.GetDataOffset(), 128);
  // The record stores 128 for plane 0, and the getter returns the offset relative to the data.
  EXPECT_EQ(f.GetPlaneOffset(0), 0);
  EXPECT_EQ(f.GetPlane(0), f.GetData());
  EXPECT_EQ(f.GetPlaneOffset(1), 16);
  EXPECT_EQ(f.GetPlane(1), f.GetData() + 16);
  EXPECT_EQ(f.GetPlaneBytes(1), 16u);
  EXPECT_EQ(f.GetPlane(2), nullptr);  // offset 32: past the data
  EXPECT_EQ(f.GetPlaneBytes(2), 0u);
  for (int32_t i : {-1, 4, 8}) EXPECT_EQ(f.GetPlane(i), nullptr) << i;
  EXPECT_EQ(f.GetData()[5], 5);

  // 0x0100 leaves the low byte of the flag word zero. The level 0x40 is still stored but must read
  // as 0.
  QxFpn flagOff(pl.be16(74, 0x0100).p(), pl.n());
  EXPECT_EQ(flagOff.GetBlackLevel(), 0);
  EXPECT_FALSE(flagOff.HasBlackLevel());

  // A length field claiming more than the payload holds copies what is there;
  // one below 128 means no data.
  Payload lying = FpnPayload(1, 4, 2, 2, 8);
  lying.be32(8, 1u << 30);
  QxFpn l(lying.p(), lying.n());
  EXPECT_EQ(l.GetHeldDataBytes(), 8u);
  lying.be32(8, 100);
  QxFpn neg(lying.p(), lying.n());
  // 100 - 128 = -28: the size is reported as computed, but no data or plane pointer may come from
  // it.
  EXPECT_EQ(neg.GetDataSize(), -28);
  EXPECT_EQ(neg.GetData(), nullptr);
  EXPECT_EQ(neg.GetPlane(0), nullptr);
}

TEST(Fpn, T3DefaultAndVq) {
  T3Fpn d = T3Fpn::Default();
  EXPECT_EQ(d.GetFpnType(), 0);
  EXPECT_EQ(d.GetFpnParamA(), 1);
  EXPECT_EQ(d.GetSize(), 0u);
  EXPECT_EQ(d.GetVersion(), 1);
  EXPECT_EQ(d.GetData(), nullptr);
  // The default section reports size 0, yet its record still has to carry the tags and header
  // fields.
  const auto r = d.Record();
  EXPECT_EQ(std::memcmp(r.data(), "CmnH", 4), 0);
  EXPECT_EQ(std::memcmp(r.data() + 16, "FPNP", 4), 0);
  EXPECT_EQ(zen::load_be32(r.data() + 24), 32u);
  EXPECT_EQ(std::memcmp(r.data() + 32, "FPN4", 4), 0);
  EXPECT_EQ(zen::load_be16(r.data() + 36), 1);
  EXPECT_EQ(zen::load_be16(r.data() + 38), 0);
  EXPECT_EQ(std::memcmp(r.data() + 40, "FPN4BIN ", 8), 0);

  Payload vq = FpnPayload(9, 4, 1, 2, 16);  // two planes: 4 elements of 4 bytes
  vq.be16(74, 0).be16(76, 0x33).be16(78, 12);
  // Sets the first word of each four-byte element. The top bit marks a defect, so elements 1 and 3
  // are expected as points and 0x7FFF is not.
  for (int e = 0; e < 4; ++e) vq.be16(128 + 4 * e, e == 1 || e == 3 ? 0x8000 : 0x7FFF);
  VqFpn v(vq.p(), vq.n());
  EXPECT_EQ(v.GetFpnType(), 9);
  // Phases 0 and 3 both return the word at offset 76; this section has one value where the Qx
  // section has one for each phase.
  EXPECT_EQ(v.GetPhaseValue(3), 0x33);
  EXPECT_EQ(v.GetPhaseValue(0), 0x33);
  EXPECT_EQ(v.GetPhaseValue2(2), 511);
  EXPECT_EQ(v.GetBlackLevel(), 0);
  EXPECT_EQ(v.GetFpnParamD(), 12);
  ASSERT_EQ(v.GetDefectPoints().size(), 2u);
  EXPECT_EQ(v.GetDefectPoints()[0].x, 1);
  EXPECT_EQ(v.GetDefectPoints()[1].x, 3);
  EXPECT_EQ(v.GetDefectPoints()[1].y, 0);

  std::vector<uint8_t> src(40000, 0);
  // 100 x 50 x 2 x 2 is 20000, so half of the source is copied. The reported size is 128 plus four
  // times that amount.
  v.SetData(6, 100, 50, 2, 2, src.data(), src.size());
  EXPECT_EQ(v.GetSize(), 80128u);
  EXPECT_EQ(v.GetFpnType(), 6);
  EXPECT_EQ(v.GetFpnWidth(), 100);
  EXPECT_EQ(v.GetFpnPlanes(), 2);
  EXPECT_EQ(v.GetHeldDataBytes(), 20000u);
  // The points found for type 9 must not outlive the change to type 6.
  EXPECT_TRUE(v.GetDefectPoints().empty());
  // Bit 7 of the type word survives a type change.
  Payload b7 = FpnPayload(0x0080, 1, 1, 1, 2);
  VqFpn keeps(b7.p(), b7.n());
  // A null source with length 0 is accepted; the new type 2 joins the kept 0x80 to give 0x0082.
  keeps.SetData(2, 1, 1, 1, 1, nullptr, 0);
  EXPECT_EQ(zen::load_be16(keeps.Record().data() + 48), 0x0082);
  // Source shorter than the planes: copy what it holds, scan only whole elements.
  std::vector<uint8_t> flags(6, 0x80);
  keeps.SetData(9, 4, 1, 1, 1, flags.data(), flags.size());
  EXPECT_EQ(keeps.GetHeldDataBytes(), 6u);
  // Six bytes hold one whole four-byte element, and the two bytes left over must not be scanned.
  EXPECT_EQ(keeps.GetDefectPoints().size(), 1u);
  // Two negative values multiply to a positive size, so a check of the product alone would let
  // this through. Nothing may be held, and the size falls back to the 128-byte header.
  keeps.SetData(9, -4, 100, -1, 3, flags.data(), flags.size());
  EXPECT_EQ(keeps.GetHeldDataBytes(), 0u);
  EXPECT_EQ(keeps.GetSize(), 128u);
}

TEST(Fpn, JoAndRaw) {
  // This section's header is 80 bytes long, followed by 12 bytes for a 4 x 3 picture.
  Payload jo(80 + 12);
  jo.be16(12, 1).be16(52, 3).be16(54, 4).be16(62, 4).be16(64, 3).u8(68, 11).u8(69, 22);
  for (int i = 0; i < 12; ++i) jo.b[80 + i] = uint8_t(100 + i);
  JoFpn f(jo.p(), jo.n());
  EXPECT_EQ(f.GetFpnType(), 4);
  EXPECT_EQ(f.GetDataOffset(), 80);
  EXPECT_EQ(f.GetDataSize(), 12);
  EXPECT_EQ(f.GetSize(), 92u);
  EXPECT_EQ(f.GetFpnSampleSize(), 12);
  EXPECT_EQ(f.GetFpnPlanes(), 1);
  EXPECT_EQ(f.GetBlackLevel(), 0);
  EXPECT_FALSE(f.HasBlackLevel());
  EXPECT_EQ(f.GetPlaneParam(0), 11);
  EXPECT_EQ(f.GetPlaneParam(3), 22);
  EXPECT_EQ(f.GetFpnParamC(), 0xFFFF);
  // There is a single plane, and any index returns it, where the Qx section gives null for an
  // index out of range.
  for (int32_t i : {-1, 0, 1, 8}) EXPECT_EQ(f.GetPlane(i), f.GetData()) << i;
  EXPECT_EQ(f.GetData()[11], 111);

  JoFpn s = JoFpn::ForScene();
  EXPECT_EQ(s.GetAttribute(), 0x00003200u);
  EXPECT_EQ(zen::load_be32(s.Record().data() + 8), 80u);
  EXPECT_EQ(std::memcmp(s.Record().data() + 32, "FPN4", 4), 0);
  std::vector<uint8_t> px(6, 9);
  s.SetData(3, 2, px.data(), px.size());
  EXPECT_EQ(s.GetFpnWidth(), 3);
  EXPECT_EQ(s.GetDataSize(), 6);
  EXPECT_EQ(s.GetPlaneBytes(0), 6u);
  // The size claims a million pixels, but no more than the six source bytes may be copied.
  s.SetData(1000, 1000, px.data(), px.size());  // more claimed than held
  EXPECT_EQ(s.GetHeldDataBytes(), 6u);

  RawFpn r;
  EXPECT_EQ(r.GetSize(), 0u);
  EXPECT_EQ(r.GetVersion(), -1);
  EXPECT_EQ(r.GetFpnSampleSize(), 1);
  EXPECT_EQ(r.GetData(), nullptr);
  EXPECT_EQ(r.GetPlane(0), nullptr);
  EXPECT_EQ(r.GetPhaseValue(0), 16);
  EXPECT_EQ(r.GetPhaseValue2(0), 511);
}

TEST(Dsp, QxTablesAndGains) {
  // The word at offset 60 switches the gain tables on; the same payload is used again below with
  // it cleared.
  Payload pl(316);
  pl.be32(8, 316).be16(60, 1);
  // Each channel takes 28 bytes from offset 152, with exponents at 14, 16 and 18 and mantissas six
  // bytes further on. The mantissa is halved before the shift: (10 / 2) << 3 is 40, (1 / 2) << 3
  // is 0, and (4 / 2) << (35 % 32) is 16.
  pl.u8(152 + 14, 3).u8(152 + 20, 10).u8(152 + 16, 3).u8(152 + 22, 1)
      .u8(152 + 28 * 3 + 18, 35).u8(152 + 28 * 3 + 24, 4);
  QxDsp d(pl.p(), pl.n());
  EXPECT_EQ(d.GetTag(), SectionTag("DSPP"));
  EXPECT_EQ(d.GetSize(), 316u);
  EXPECT_EQ(d.GetHeaderSize(), 256);
  EXPECT_EQ(d.GetChannelGain1(0), 40);
  EXPECT_EQ(d.GetChannelGain2(0), 0);
  EXPECT_EQ(d.GetChannelGain3(3), 16);  // exponent 35 taken modulo 32
  EXPECT_EQ(d.GetChannelGain1(4), 0);
  EXPECT_EQ(d.GetChannelGain1(-1), 0);
  EXPECT_FALSE(d.IsShort());

  pl.be16(60, 0);
  T3Dsp noTables(pl.p(), pl.n());
  EXPECT_EQ(noTables.GetChannelGain1(0), 0);
  EXPECT_FALSE(noTables.IsShort());
  // With the tables off, their bytes are not carried into the record either, although the payload
  // holds a 3 here.
  EXPECT_EQ(noTables.Record()[152 + 14], 0);

  T3Dsp empty;
  EXPECT_EQ(empty.GetSize(), 0u);
  EXPECT_EQ(empty.GetTag(), SectionTag("DSPP"));

  JoDsp jo;
  EXPECT_EQ(jo.GetTag(), SectionTag("DSPP"));
  EXPECT_EQ(jo.GetSize(), 0u);
  EXPECT_EQ(jo.GetHeaderSize(), 0);
}

TEST(Dsp, VqMatrices) {
  Payload pl(80);
  // The nine entries are signed 16-bit values from offset 62 to 78, so 0xFFFE reads as -2 and
  // 0x0100 as 256.
  pl.be32(8, 80).be32(56, 1).u8(62, 0xFF).u8(63, 0xFE).be16(78, 0x0100);
  VqDsp d(pl.p(), pl.n());
  int32_t m[9];
  EXPECT_TRUE(d.HasRgbMatrix());
  EXPECT_TRUE(d.GetRgbMatrix(m));
  EXPECT_EQ(m[0], -2);
  EXPECT_EQ(m[8], 256);
  EXPECT_EQ(d.GetSize(), 80u);

  Payload play(1792);
  play.be16(1672, 1).be16(1674, 0xFFFF).be16(1690, 300);
  VqDsp later = VqDsp::FromPlay(play.p(), play.n());
  EXPECT_EQ(later.GetMatrixFlags(), 1);
  EXPECT_TRUE(later.GetRgbMatrix2(m));
  EXPECT_EQ(m[0], -1);
  EXPECT_EQ(m[8], 300);
  EXPECT_FALSE(later.HasRgbMatrix());
  EXPECT_FALSE(later.IsShort());
  // The cut at 1680 keeps the flags and the first three entries. The last one, at 1690, is gone
  // and reads as 0, while the matrix still counts as present.
  VqDsp cut = VqDsp::FromPlay(play.p(), 1680);
  EXPECT_TRUE(cut.IsShort());
  EXPECT_TRUE(cut.GetRgbMatrix2(m));
  EXPECT_EQ(m[8], 0);
}

}  // namespace
