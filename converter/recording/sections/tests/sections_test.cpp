/*
 * Feeds hand-built payloads to the general section classes of several device series and compares
 * the getters' answers with the bytes put in. SectionPayload supplies the bytes; a test passes its
 * pointer and a length to a constructor and then queries the object, in places through the shared
 * BaseGen interface. Other tests cover the record type lookup, the tag values and a bounded
 * formatter. The last one holds the padding and date-time helpers to the output of snprintf. The
 * tests share no objects, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sections/Dsp.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/RecordType.h"
#include "zen/base/byteorder.h"

namespace {

// A zeroed payload with big-endian fields poked in.
struct SectionPayload {
  std::vector<uint8_t> b;
  explicit SectionPayload(std::size_t n) : b(n, 0) {}
  SectionPayload& u8(std::size_t o, uint8_t v) { b.at(o) = v; return *this; }
  // at() checks the last byte of the field before the pointer steps back to the first, so a field
  // that overruns the payload throws out_of_range with nothing written. In a 576-byte payload,
  // be16 at 575 fails on index 576.
  SectionPayload& be16(std::size_t o, uint16_t v) { zen::store_be16(&b.at(o + 1) - 1, v); return *this; }
  SectionPayload& be32(std::size_t o, uint32_t v) { zen::store_be32(&b.at(o + 3) - 3, v); return *this; }
  SectionPayload& chars(std::size_t o, const char* s, std::size_t n) {
    // Copying by length carries embedded zero bytes along and adds no terminator, which the code
    // with a zero in its third place relies on.
    std::memcpy(&b.at(o + n - 1) - (n - 1), s, n);
    return *this;
  }
  const uint8_t* p() const { return b.data(); }
  std::size_t n() const { return b.size(); }
};

TEST(RecordType, Lookup) {
  // Codes match on all four bytes, case included: Jo and jo are both found, JO is not, and a zero
  // in place of the padding space is a miss. On a miss the last column is the untouched fill.
  struct Case { const char* code; int result; const char* creator; };
  const Case cases[] = {
      {"dav7", 0, "VD6 "}, {"Sync", 0, "sync"}, {"Jo  ", 0, "jo  "}, {"jo  ", 0, "jo  "},
      {"JO  ", -1, "xxxx"}, {"ypla", 0, "Ex  "}, {"h8  ", 0, "h8  "}, {"h8 \0", -1, "xxxx"},
  };
  for (const auto& c : cases) {
    // A hit writes four characters and a terminator, hence five bytes. The y in the last place
    // shows whether a miss wrote anything.
    char out[5] = {'x', 'x', 'x', 'x', 'y'};
    EXPECT_EQ(FindRecordType(c.code, out), c.result) << c.code;
    EXPECT_EQ(std::string(out, 4), c.creator) << c.code;
    EXPECT_EQ(out[4], c.result == 0 ? '\0' : 'y');
  }
  const uint8_t* t = RecordTypeTable();
  EXPECT_EQ(std::memcmp(t, "DTAB", 4), 0);
  EXPECT_EQ(zen::load_le32(t + 8), 8u);
  // Behind the first 16 bytes the table is stepped through in units of 32, so this compares the
  // second half of unit 6, at 16 + 192 + 16 = 224.
  EXPECT_EQ(std::memcmp(t + 16 + 32 * 6 + 16, "VISTROMjo/VD-6  ", 16), 0);
}

TEST(StrFormat, Truncates) {
  char d[256];
  StrFormat256(d, "cannot dismount volume[%u]\n", 7u);
  EXPECT_STREQ(d, "cannot dismount volume[7]\n");
  std::string longer(400, 'a');
  // The terminator takes one of the 256 bytes, so 400 characters are cut to 255.
  StrFormat256(d, "%s", longer.c_str());
  EXPECT_EQ(std::strlen(d), 255u);
}

TEST(Gen, TagsAndDeviceTypes) {
  // The first character lands in the lowest byte: G, E, N, P are 0x47, 0x45, 0x4E, 0x50 and give
  // 0x504E4547. Tags are therefore little-endian numbers, unlike the big-endian fields of the
  // payloads.
  EXPECT_EQ(SectionTag("GENP"), 0x504E4547u);
  EXPECT_EQ(SectionTag("FSZP"), 0x505A5346u);
  EXPECT_EQ(SectionTag("FPNP"), 0x504E5046u);
  EXPECT_EQ(SectionTag("DSPP"), 0x50505344u);
  EXPECT_EQ(SectionTag("PLAY"), 0x59414C50u);

  // Qx-like records keep all four bytes, a zero byte included.
  QxGen withZero(SectionPayload(576).chars(80, "qx\0m", 4).p(), 576);
  EXPECT_EQ(withZero.GetDeviceType(), std::string("qx\0m", 4));
  EXPECT_FALSE(withZero.IsTovDevice());

  struct Case { const char* stored; std::size_t n; std::string expected; };
  // A z8 code ends at the first zero byte or after four characters: pfedxy gives pfed, and ab
  // stays two characters long.
  const Case z8[] = {{"pfedxy", 6, "pfed"}, {"", 0, ""}, {"ab", 2, "ab"}};
  for (const auto& c : z8) {
    SectionPayload pl(256);
    pl.chars(68, c.stored, c.n);
    z8Gen g(pl.p(), pl.n());
    EXPECT_EQ(g.GetDeviceType(), c.expected);
    EXPECT_FALSE(g.IsTovDevice() || g.IsVq6Device() || g.IsJ7Group());
  }

  // The codes come from several series but are all stored in a VqGen, so the answer has to follow
  // from the four characters and not from the class. The code zzzz catches a predicate that is
  // true for everything.
  struct Pred { const char* code; std::function<bool(const BaseGen&)> pred; };
  const Pred preds[] = {
      {"qxm3", &BaseGen::IsTovDevice},  {"qgm3", &BaseGen::IsTovDevice},
      {"qxj8", &BaseGen::IsQxj8Device}, {"qxj9", &BaseGen::IsQxj9Device},
      {"qx4 ", &BaseGen::IsQx4Device},  {"NL4_", &BaseGen::IsVq4Group},
      {"vq7 ", &BaseGen::IsVq4Group},   {"vq2 ", &BaseGen::IsVq2Device},
      {"vq6 ", &BaseGen::IsVq6Device},  {"vq9 ", &BaseGen::IsVq9Device},
      {"qgv3", &BaseGen::IsJ7Group},    {"qx3w", &BaseGen::IsJ7Group},
      {"qx7 ", &BaseGen::Is7300Group},  {"qgn3", &BaseGen::IsLT3QD9Group},
  };
  for (const auto& c : preds) {
    VqGen g(SectionPayload(512).chars(80, c.code, 4).p(), 512);
    EXPECT_TRUE(c.pred(g)) << c.code;
    VqGen other(SectionPayload(512).chars(80, "zzzz", 4).p(), 512);
    EXPECT_FALSE(c.pred(other)) << c.code;
  }
  RawGen raw("vq6");  // three characters never match a four-character code
  EXPECT_FALSE(raw.IsVq6Device());
}

TEST(Gen, MediaTypes) {
  struct Case { const char* series; int stored; int32_t expected; const char* text; };
  // Each series filters the stored number in its own way. Qx and T3 turn 7 into -1, Vq accepts 7
  // as USB but rejects 3, and z8 hands back 200 unchanged although its text is Unknown.
  const Case cases[] = {
      {"qx", 7, -1, "Unknown"}, {"qx", 0, 0, "NON"},  {"qx", 6, 6, "NET"}, {"qx", -1, -1, "Unknown"},
      {"t3", 7, -1, "Unknown"}, {"t3", 2, 2, "SCSI"}, {"vq", 3, -1, "Unknown"},
      {"vq", 0, 0, "NON"},      {"vq", 7, 7, "USB"},  {"vq", 6, 6, "NET"},
      {"z8", 200, 200, "Unknown"}, {"z8", 4, 4, "RMD"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<BaseGen> g;
    const std::string s = c.series;
    // Place and width differ: 16 bits at 90 for Qx and T3, one byte at 98 for Vq and at 74 for z8.
    // The stored -1 therefore goes in as 0xFFFF.
    if (s == "qx") g.reset(new QxGen(SectionPayload(576).be16(90, uint16_t(c.stored)).p(), 576));
    if (s == "t3") g.reset(new T3Gen(SectionPayload(640).be16(90, uint16_t(c.stored)).p(), 640));
    if (s == "vq") g.reset(new VqGen(SectionPayload(512).u8(98, uint8_t(c.stored)).p(), 512));
    if (s == "z8") g.reset(new z8Gen(SectionPayload(256).u8(74, uint8_t(c.stored)).p(), 256));
    EXPECT_EQ(g->GetMediaType(), c.expected) << s << c.stored;
    EXPECT_STREQ(g->MediaTypeText(), c.text) << s << c.stored;
  }
}

TEST(Gen, SeriesFields) {
  SectionPayload qx(576);
  // Values with the top bit set show which getters are signed: 0xFFFE reads as -2, 0x8001 as
  // -32767 and 0xFFC0 as -64. In field 336 the value 0x4 turns on EST mode alone.
  qx.be32(8, 576).be16(12, 0xFFFE).be32(64, 0x10D00).chars(80, "qxj8", 4).be16(84, 0x8001)
      .be16(86, 77).be16(280, 0xFFFF).be32(292, 0x40000000).be16(302, 0xFFC0).be32(336, 0x4);
  const uint8_t mac[6] = {0x00, 0x1A, 0xFF, 0x0B, 0xC0, 0x01};
  std::memcpy(&qx.b[130], mac, 6);
  QxGen g(qx.p(), qx.n());
  EXPECT_EQ(g.GetTag(), SectionTag("GENP"));
  EXPECT_EQ(g.GetSize(), 576u);
  EXPECT_EQ(g.GetVersion(), -2);
  EXPECT_EQ(g.GetDrpVersion(), 0x10D00u);
  EXPECT_EQ(g.GetDrpFirmwareSN(), -32767);
  EXPECT_EQ(g.GetDrpId(), 77);
  EXPECT_EQ(g.GetBlockMode(), 0x70);
  EXPECT_EQ(g.GetMemorySize(), 0x40000000u);
  EXPECT_EQ(g.GetBlackLevel(), -64);
  EXPECT_TRUE(g.IsESTMode());
  EXPECT_FALSE(g.IsAESupported());
  EXPECT_FALSE(g.IsExposureTimming());
  EXPECT_EQ(g.GetDrpMACAddress(), "00-1A-FF-0B-C0-01");
  EXPECT_EQ(g.GetSyncMode(), 255);
  EXPECT_FALSE(g.IsShort());
  // 0x180 sets bits 7 and 8 and clears bit 2, so both exposure answers turn true and EST mode
  // turns false.
  QxGen ae(qx.be32(336, 0x180).p(), qx.n());
  EXPECT_TRUE(ae.IsExposureTimming());
  EXPECT_TRUE(ae.IsAESupported());
  EXPECT_FALSE(ae.IsESTMode());

  SectionPayload t3(640);
  t3.chars(80, "vqe3", 4).be16(302, 0x0102).be32(336, 0x180);
  T3Gen t(t3.p(), t3.n());
  EXPECT_TRUE(t.HasExtRecord());
  EXPECT_EQ(t.GetBlackLevel(), 0x0102);
  EXPECT_FALSE(t.IsAESupported());  // bit 7 is a Qx field only
  EXPECT_EQ(t.GetDrpMACAddress(), "");

  SectionPayload vq(512);
  // 0xFFFF at 266 is signed and reads as -1, but 0xABCD at 328 must stay 43981; read as signed it
  // would be -21555.
  vq.be32(256, 1234).u8(92, 3).u8(248, 9).be16(266, 0xFFFF).be16(328, 0xABCD).be16(330, 5)
      .u8(337, 1).u8(339, 2).u8(344, 4).u8(346, 6).u8(347, 7);
  VqGen v(vq.p(), vq.n());
  EXPECT_EQ(v.GetMemorySize(), 1234u);
  EXPECT_EQ(v.GetVideoOutType(), 3);
  EXPECT_EQ(v.GetTimingCode(), 9);
  EXPECT_EQ(v.GetBlackLevel(), -1);
  EXPECT_EQ(v.GetTriggerFilter(), 0xABCD);
  EXPECT_EQ(v.GetESTFilter(), 5);
  EXPECT_EQ(v.GetFTimeMode(), 1);
  EXPECT_EQ(v.GetExpPolar(), 2);
  EXPECT_EQ(v.GetBBValid(), 4);
  EXPECT_EQ(v.GetSyncMode(), 6);
  EXPECT_EQ(v.GetIRIGSyncOnOff(), 7);
  EXPECT_FALSE(v.IsESTMode());

  SectionPayload z8(256);
  z8.be16(106, 12).u8(72, 8);
  z8Gen z(z8.p(), z8.n());
  EXPECT_EQ(z.GetDrpId(), 12);
  // The payload is zero apart from two fields, so -1 and 0xFFFFFFFF are not stored values but the
  // answers for what z8 does not supply.
  EXPECT_EQ(z.GetDrpFirmwareSN(), -1);
  EXPECT_EQ(z.GetMemorySize(), 0xFFFFFFFFu);
  EXPECT_EQ(z.GetVideoOutType(), 8);
}

TEST(Gen, ShortPayloadAnswersZeros) {
  SectionPayload full(576);
  full.be32(64, 0x11111111).chars(80, "qx4 ", 4);
  QxGen g(full.p(), 100);  // device code lies inside, firmware too, memory size not
  EXPECT_TRUE(g.IsShort());
  EXPECT_EQ(g.PayloadLength(), 100u);
  // The record keeps its full size whatever the payload length, so a getter's offset stays valid
  // and a field beyond the payload reads as zero.
  EXPECT_EQ(g.Record().size(), 576u);
  EXPECT_EQ(g.GetDrpVersion(), 0x11111111u);
  EXPECT_TRUE(g.IsQx4Device());
  EXPECT_EQ(g.GetMemorySize(), 0u);
  // A null pointer with length 0 is accepted. The device code is then four zero bytes, not an
  // empty string, because Qx codes keep their zeros.
  QxGen none(nullptr, 0);
  EXPECT_TRUE(none.IsShort());
  EXPECT_EQ(none.GetDeviceType(), std::string(4, '\0'));
}

TEST(Gen, JoAndRaw) {
  SectionPayload jo(2008);
  // The device type is not the stored code: dav7 becomes VD6 by the same mapping as in the lookup
  // test. The version is put together as 0x01 << 16 | 0x20 << 8 = 0x12000.
  jo.chars(152, "dav7", 4).u8(160, 0x01).u8(161, 0x20).be16(162, 3).be16(184, 9);
  JoGen g(jo.p(), jo.n());
  EXPECT_EQ(g.GetAttribute(), 0x00003200u);
  EXPECT_EQ(g.GetDeviceType(), "VD6 ");
  EXPECT_TRUE(g.IsVd6Tag());
  EXPECT_FALSE(g.IsJoTag());
  EXPECT_EQ(g.GetDrpVersion(), 0x00012000u);
  EXPECT_EQ(g.GetDrpFirmwareSN(), 3);
  EXPECT_EQ(g.GetDrpId(), 9);
  EXPECT_EQ(g.GetMemorySize(), 0xFFFFFFFFu);

  // A code that the lookup does not know gives an empty device type, not the stored characters.
  JoGen unknown(SectionPayload(2008).chars(152, "JO  ", 4).p(), 2008);
  EXPECT_EQ(unknown.GetDeviceType(), "");
  JoGen lower(SectionPayload(2008).chars(152, "Jo  ", 4).p(), 2008);
  EXPECT_TRUE(lower.IsJoTag());

  // Scene form: the record behind the header, the header values filled in.
  SectionPayload scene(1960);
  scene.chars(152 - 48, "jo  ", 4);
  JoGen s = JoGen::FromScene(scene.p(), scene.n());
  const auto r = s.Record();
  EXPECT_EQ(std::memcmp(r.data(), "CmnH", 4), 0);
  EXPECT_EQ(s.GetSize(), 2008u);
  EXPECT_EQ(s.GetVersion(), 1);
  EXPECT_EQ(r[14], 1);
  EXPECT_EQ(std::memcmp(r.data() + 16, "GENP", 4), 0);
  EXPECT_EQ(zen::load_be16(r.data() + 20), 3);
  EXPECT_EQ(zen::load_be16(r.data() + 22), 1);
  EXPECT_EQ(std::memcmp(r.data() + 32, "GEN ", 4), 0);
  EXPECT_EQ(zen::load_be16(r.data() + 36), 16);
  EXPECT_EQ(std::memcmp(r.data() + 40, "GEN BIN ", 8), 0);
  EXPECT_TRUE(s.IsJoTag());
  EXPECT_FALSE(s.IsShort());
  EXPECT_EQ(s.GetAttribute(), 0x00003200u);

  // A raw object is built from a device code alone. Its version and firmware version answer all
  // ones and its size 0, yet the device predicates work as they do for the other classes.
  RawGen raw("qxj8");
  EXPECT_EQ(raw.GetTag(), SectionTag("GENP"));
  EXPECT_EQ(raw.GetSize(), 0u);
  EXPECT_EQ(raw.GetVersion(), -1);
  EXPECT_EQ(raw.GetDeviceType(), "qxj8");
  EXPECT_TRUE(raw.IsQxj8Device());
  EXPECT_EQ(raw.GetDrpVersion(), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// The date-time texts built without printf give printf's bytes for every
// field value a damaged record can carry: negative, wider than the field,
// the 32-bit extremes.
TEST(DateTimeTexts, EqualPrintfForEveryFieldValue) {
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, and the
  // minus sign would apply only after the literal had taken a wider type.
  const int values[] = {0, 1, 5, 9, 10, 59, 99, 100, 255, 999, 1000, 1969, 2024, 9999, 65535,
                        -1, -5, -10, -99, -100, -32768, 2147483647, -2147483647 - 1};
  char buf[256];
  for (int v : values) {
    for (int w : {0, 1, 2, 3, 4}) {
      // The width is a minimum and the sign counts toward it: -5 at width 3 gives -05, while 1969
      // at width 2 keeps all four digits.
      std::snprintf(buf, sizeof buf, "%0*d", w, v);
      std::string s;
      AppendPadded(s, v, w);
      EXPECT_EQ(s, buf) << v << " width " << w;
    }
    // Each field in turn takes the value, the others a plain date.
    for (int field = 0; field < 8; ++field) {
      int f[8] = {2024, 5, 6, 10, 7, 8, 9, 123};
      f[field] = v;
      std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d %03d %03d", f[0], f[1], f[2],
                    f[3], f[4], f[5], f[6], f[7]);
      EXPECT_EQ(LongDateTimeText(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], 3), buf);
      // The last argument is the minimum width of the final field: a value of 5 prints as 005 with
      // 3 and as 5 with 1.
      std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d %03d %d", f[0], f[1], f[2],
                    f[3], f[4], f[5], f[6], f[7]);
      EXPECT_EQ(LongDateTimeText(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], 1), buf);
      // The remainder keeps the sign of the year: 2024 gives 24, but -32768 gives -68, which is
      // already wider than two columns and must come out whole.
      std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d %03d %03d", f[0] % 100, f[1], f[2],
                    f[3], f[4], f[5], f[6], f[7]);
      EXPECT_EQ(CompactDateTimeText(f[0] % 100, f[1], f[2], f[3], f[4], f[5], f[6], f[7]), buf);
    }
  }
}

}  // namespace
