// The converters bound to the raw-image library and to the RWK library, built
// in-process from synthetic section objects over the real libraries of a
// scratch converter folder.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "krd/tone.hpp"
#include "pipeline/KRDFc.h"
#include "pipeline/RWKFc.h"
#include "pipeline/SyntheticSeries.h"
#include "sections/Dsp.h"
#include "sections/JoPlay.h"
#include "sections/VqPlay.h"
#include "object/QxIVSFF.h"
#include "VsffGen.h"

using libtest::LibraryTest;
namespace fs = std::filesystem;

namespace {

// Device names are four characters in the sections: shorter ones are padded with spaces, longer
// ones cut. "t3" becomes "t3" and two spaces.
std::string Dev(std::string d) {
  if (d.size() < 4) d.append(4 - d.size(), ' ');
  return d.substr(0, 4);
}

// An empty device is passed on as empty, because Dev would turn it into four spaces and so name a
// device. A failed generation is recorded with its reason, but the recording is still returned and
// the test goes on.
synth::SeriesRecording Make(const std::string& series, int w, int h, const std::string& device = "",
                            int colorType = -1, int fpnType = 0, const std::string& pattern = "bars") {
  synth::SeriesOptions o;
  o.series = series;
  o.width = w;
  o.height = h;
  o.device = device.empty() ? "" : Dev(device);
  o.colorType = colorType;
  o.fpnType = fpnType;
  o.pattern = pattern;
  synth::SeriesRecording rec;
  std::string err;
  EXPECT_TRUE(synth::MakeSeries(o, rec, err)) << err;
  return rec;
}

// Returns the converter before init, so that a test can wrap init in Code and look at the refusal.
// Construction already loads and binds the libraries.
std::unique_ptr<BaseFc> Build(const synth::SeriesRecording& rec, int cls) {
  auto fc = rec.MakeConverter(cls);
  return fc;
}

// Returns 0 when f finishes, otherwise the code of the kzvException. Exceptions of other types
// pass through to gtest. message and line are written on a kzvException alone, so after a success
// they still hold what an earlier call left there.
int Code(const std::function<void()>& f, std::string* message = nullptr, int* line = nullptr) {
  try {
    f();
  } catch (const kzvException& e) {
    if (message) *message = e.GetMessage();
    if (line) *line = e.GetLine();
    return e.GetCode();
  }
  return 0;
}

// ---- tone tables ------------------------------------------------------------

TEST(KRDGammaTable, Edges) {
  // The setters rebuild the table themselves, which is why no Rebuild call appears in this test.
  // The linear 10-bit table runs from 1 to 254, not from 0 to 255.
  KRDGamma a(10);
  a.SetLutType(7);
  ASSERT_EQ(a.size(), 1024);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(a.table[size_t(k)], 1) << k;
  EXPECT_EQ(a.table[1023], 254);

  // With 12-bit input and 16-bit output the curve reaches its ceiling of 4000 at code 2316.
  // Checking that 2315 is still below pins the start of the flat part to a single entry.
  KRDGamma b(12);
  b.out24 = 0;
  b.SetGainType(1);
  b.SetGammaType(1);
  b.SetKneeType(1);
  ASSERT_EQ(b.size(), 4096);
  EXPECT_EQ(b.table[64], 128);
  EXPECT_EQ(b.table[2111], 3648);
  for (int k = 2316; k < 4096; ++k) ASSERT_EQ(b.table[size_t(k)], 4000) << k;
  EXPECT_LT(b.table[2315], 4000);

  // Equal custom levels at the top: the lower one moves down.
  KRDGamma c(10);
  // The curve turns into a step: 112 up to code 1022, then 1135 at code 1023, which is 112 + 1023.
  c.out24 = 0;
  c.customLower = 1023;
  c.customUpper = 1023;
  c.SetLutType(9);
  for (int k = 0; k <= 1022; ++k) ASSERT_EQ(c.table[size_t(k)], 112) << k;
  EXPECT_EQ(c.table[1023], 1135);

  // Lower above upper: a falling curve.
  KRDGamma f(10);
  // The ends are swapped, 254 at code 0 and 1 at code 1023. The loop starts with the pair 100 and
  // 101, so it checks the fall from the custom upper level onwards.
  f.customLower = 900;
  f.customUpper = 100;
  f.SetLutType(9);
  EXPECT_EQ(f.table[0], 254);
  EXPECT_EQ(f.table[1023], 1);
  for (int k = 101; k < 1024; ++k) ASSERT_LE(f.table[size_t(k)], f.table[size_t(k - 1)]) << k;

  // A D-range mode the builders do not know develops as mode 0.
  KRDGamma m4(10), m0(10);
  m4.SetDRange(4);
  m0.SetDRange(0);
  EXPECT_EQ(m4.table, m0.table);
}

// Every table against the library's own rules.
TEST(KRDGammaTable, MatchesTheLibrarysBuilder) {
  // Luts 4 and 7 run through the full product, 2 depths x 2 luts x 3 gammas x 2 knees x 3 gains x
  // 4 ranges x 2 outputs = 576 tables. Lut 9 adds 4, one for each depth and output width.
  for (int depth : {10, 12})
    for (int lut : {4, 7, 9})
      for (int gammaType : {1, 2, 3})
        for (int knee : {1, 2})
          for (int gain : {1, 2, 3})
            for (int dr : {0, 1, 2, 3})
              for (int out24 : {0, 1}) {
                // The custom table is compared at one setting of gamma, knee, gain and range,
                // which leaves depth and output width to vary.
                if (lut == 9 && (gammaType != 1 || knee != 1 || gain != 1 || dr != 0)) continue;
                KRDGamma g(depth);
                g.out24 = uint8_t(out24);
                // The fields are written directly and the table is built once by Rebuild, where
                // the setters would build it after each change.
                g.gammaType = gammaType;
                g.kneeType = knee;
                g.gainType = gain;
                g.dRangeMode = uint8_t(dr);
                g.lutType = lut;
                g.customLower = 100;
                g.customUpper = uint16_t(depth == 12 ? 3000 : 900);
                g.customGamma = 0.45f;
                g.Rebuild();
                krd::ToneSpec s{};
                s.entries = depth == 12 ? 4096 : 1024;
                s.depth12 = depth == 12;
                s.out16 = !out24;
                // The two sides number the settings differently. Gain 1, 2, 3 becomes 1, 2, 4
                // here, and range mode 0, 1, 2, 3 becomes 0, 2, 3, 6 below; VqKeysMatricesAndRange
                // expects the same range codes in the library handle.
                s.gainCode = gain == 1 ? 1 : (gain == 2 ? 2 : 4);
                s.gammaClass = gammaType;
                s.knee = knee == 2;
                s.dres = dr == 0 ? 0 : (dr == 1 ? 2 : (dr == 2 ? 3 : 6));
                s.customLo = g.customLower;
                s.customHi = g.customUpper;
                s.customExp = double(g.customGamma);
                // The order of the cases matters: custom goes first, whatever the range mode. A
                // range mode changes the linear table for 16-bit output only, so lut 7 with out24
                // set stays plain linear, while the gamma table changes for both widths.
                if (lut == 9) s.kind = krd::kToneCustom;
                else if (lut == 7) s.kind = (dr != 0 && !out24) ? krd::kToneWhiteLinear : krd::kToneLinear;
                else s.kind = dr != 0 ? krd::kToneWhiteGamma : krd::kToneGamma;
                for (int k = 0; k < s.entries; ++k) {
                  const int lib = krd::ToneEntry(s, k);
                  const int ours = g.table[size_t(k)];
                  // The custom curve may differ by one step; the other tables have to match
                  // exactly.
                  if (lut == 9)
                    ASSERT_LE(std::abs(lib - ours), 1) << depth << " custom k=" << k;
                  else
                    ASSERT_EQ(lib, ours) << "depth " << depth << " lut " << lut << " gamma " << gammaType << " knee "
                                         << knee << " gain " << gain << " dr " << dr << " 24 " << out24 << " k=" << k;
                }
              }
}

// ---- DSP block and defect table --------------------------------------------

TEST(JoDspBlock, FieldsFromPlayAndFsz) {
  // The section is built by hand: zero bytes with the record length in bytes 8 to 11, high byte
  // first, and then the few fields whose effect is checked below.
  std::vector<uint8_t> p(JoPlay::kRecordSize, 0);
  p[8] = uint8_t(p.size() >> 24);
  p[9] = uint8_t(p.size() >> 16);
  p[10] = uint8_t(p.size() >> 8);
  p[11] = uint8_t(p.size());
  // Mode 1's weights: pairs (0x05, 200), (0x00, 3), (0x02, 255), (0x06, 255).
  p[734] = 1;
  // The last two pairs have the same weight and differ in bit 0x04 of the first byte. They come
  // out as 15360 and -15360, so that bit carries the sign. The first pair has it set too and gives
  // -25600, which is -200 x 128.
  const uint8_t pairs[4][2] = {{0x05, 200}, {0x00, 3}, {0x02, 255}, {0x06, 255}};
  for (int k = 0; k < 4; ++k) {
    p[1288 + 24 + 2 * k] = pairs[k][0];
    p[1288 + 24 + 2 * k + 1] = pairs[k][1];
  }
  // These bytes are read as signed. 0xFE is -2 and arrives as -2 x 1024 = -2048 at 0x100, and 3
  // arrives as 3 x 1024 = 3072 at 0x104, so the two neighbours change places. 0x80 is scaled by
  // 2048 instead.
  p[1241] = 0xFE;  // -2
  p[1240] = 3;
  p[1256] = 0x80;  // -128
  p[1218] = 7;
  JoPlay play(p.data(), p.size());
  sdp_dsp_param block;
  block.FillFromPlay(&play);
  // The block is little-endian while the sections are big-endian. Putting the value together from
  // bytes keeps the check independent of the host's byte order and of alignment.
  auto s32 = [&](size_t off) {
    return int32_t(uint32_t(block.bytes[off]) | uint32_t(block.bytes[off + 1]) << 8 |
                   uint32_t(block.bytes[off + 2]) << 16 | uint32_t(block.bytes[off + 3]) << 24);
  };
  auto u16 = [&](size_t off) { return uint16_t(block.bytes[off] | block.bytes[off + 1] << 8); };
  EXPECT_EQ(u16(0), 0x200);
  EXPECT_EQ(u16(2), 0x1000);
  EXPECT_EQ(std::memcmp(block.bytes + 4, "JODP", 4), 0);
  EXPECT_EQ(s32(0x10), -25600);
  EXPECT_EQ(s32(0x14), 0);
  EXPECT_EQ(s32(0x18), 15360);
  EXPECT_EQ(s32(0x1C), -15360);
  EXPECT_EQ(s32(0xF0), 0);
  EXPECT_EQ(s32(0x100), -2048);
  EXPECT_EQ(s32(0x104), 3072);
  EXPECT_EQ(s32(0x110), -128 * 2048);
  EXPECT_EQ(block.bytes[0x80], 7);
  EXPECT_EQ(block.bytes[0x11C], 8);
  EXPECT_EQ(block.bytes[0x14D], 8);

  // The frame size section goes into the block that PLAY has already filled, so the two fill steps
  // are checked on one object, as they add up to the block that is sent.
  std::vector<uint8_t> f(JoFsz::kRecordSize, 0);
  f[8] = uint8_t(f.size() >> 24);
  f[9] = uint8_t(f.size() >> 16);
  f[10] = uint8_t(f.size() >> 8);
  f[11] = uint8_t(f.size());
  f[210] = 0x90;
  f[210 + 6] = 0;
  f[210 + 192 + 6] = 0xFF;
  JoFsz fsz(f.data(), f.size());
  block.FillFromFsz(&fsz);
  EXPECT_EQ(u16(0x50), 0x10);
  EXPECT_EQ(u16(0x52), 0xFF00);
  EXPECT_EQ(u16(0x62), 0xFFFF);
}

// The table is a 20-byte header of little-endian words followed by four bytes for a point, x
// before y. Two points give 20 + 2 x 4 = 28 bytes. Word 3 holds the byte count of the points, 8,
// word 4 their number, 2, and word 7 the header size.
TEST(DefectTable, LayoutAndCap) {
  std::vector<Point2D<int>> pts = {Point2D<int>(3, 4, true), Point2D<int>(0x1234, 0x0102, true)};
  auto t = MakeDefectTable(1, 2, 3, 640, 480, pts);
  ASSERT_EQ(t.size(), 28u);
  const uint16_t expect[8] = {1, 2, 3, 8, 2, 640, 480, 20};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(uint16_t(t[2 * i] | t[2 * i + 1] << 8), expect[i]) << i;
  EXPECT_EQ(t[20], 3);
  EXPECT_EQ(t[22], 4);
  EXPECT_EQ(t[24], 0x34);
  EXPECT_EQ(t[25], 0x12);
  // 16-bit counts: at most 65535 points, a byte count held at 0xFFFF.
  std::vector<Point2D<int>> many(70000, Point2D<int>(1, 1, true));
  // 65535 points take 262140 bytes, which does not fit the 16-bit byte count, so that word stops
  // at 0xFFFF while the points themselves are all there. The point count in bytes 8 and 9 is the
  // one to read the table by.
  auto big = MakeDefectTable(0, 0, 0, 1, 1, many);
  EXPECT_EQ(big.size(), 20u + 4u * 65535u);
  EXPECT_EQ(uint16_t(big[8] | big[9] << 8), 65535);
  EXPECT_EQ(uint16_t(big[6] | big[7] << 8), 0xFFFF);
}

// ---- binding and loading ---------------------------------------------------

TEST_F(LibraryTest, BindingTables) {
  // The counts below hold for the full libraries, so a run with a variant skips this test;
  // ReducedRawLibrary expects 53 instead of 65. No init is needed, since the constructors do the
  // binding.
  if (!libtest::Variant().empty()) GTEST_SKIP();
  auto rec = Make("qx10", 640, 480, "qxl1");
  // The converter is given plain pointers to the sections and rec keeps the ownership, so rec is
  // declared first and outlives it.
  QxKRDFc krd(rec.gen.get(), rec.play.get(), rec.dsp.get(), rec.fpn.get(), rec.fsz.get(), rec.defect.get());
  EXPECT_EQ(krd.BoundCount(), 65);
  EXPECT_EQ(krd.t.sdp_cs, nullptr);
  EXPECT_EQ(krd.LastLoadPath(), (lib / "libKRDlib.so").string());
  QxRWKFc rwk(rec.gen.get(), rec.play.get(), rec.dsp.get(), rec.fpn.get(), rec.fsz.get(), rec.defect.get());
  EXPECT_EQ(rwk.BoundCount(), 57);
  EXPECT_NE(rwk.t.krd_cs, nullptr);
  // krd_cs is the raw library's own entry.
  EXPECT_EQ(reinterpret_cast<void*>(rwk.t.krd_cs), reinterpret_cast<void*>(LibSym<krd_cs_fn>("krd_cs")));
}

// Loading happens in the constructor, so the construction itself is wrapped in Code here, unlike
// the tests that catch a refusal from init.
TEST_F(LibraryTest, LoadFailures) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  auto rec = Make("qx10", 640, 480, "qxl1");
  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  Register(empty);
  std::string msg;
  int line = 0;
  EXPECT_EQ(Code([&] { QxKRDFc fc(rec.gen.get(), rec.play.get(), nullptr, nullptr, rec.fsz.get(), nullptr); }, &msg,
                 &line),
            210);
  EXPECT_EQ(msg, "KRDLib Load error!");
  // The line is the place of the throw in the converter's own source. An edit above that place
  // moves it, and this number and the similar ones in this file then have to be updated.
  EXPECT_EQ(line, 30);
  // The raw library alone: the RWK converter fails, and says so in its log.
  fs::copy_file(lib / "libKRDlib.so", empty / "libKRDlib.so");
  // The log folder is named before the construction that fails, because the message looked for
  // below is written during it.
  LogHere();
  EXPECT_EQ(Code([&] { QxRWKFc fc(rec.gen.get(), rec.play.get(), nullptr, nullptr, rec.fsz.get(), nullptr); }, &msg,
                 &line),
            210);
  EXPECT_EQ(msg, "RWKLib Load error!");
  EXPECT_EQ(line, 35);
  EXPECT_NE(ReadLog("RWK-IF.log").find("RWKLib Load error!"), std::string::npos);
}

// ---- keys and refusals -----------------------------------------------------

TEST_F(LibraryTest, CameraKeysAndColourKinds) {
  // key is the camera type the converter picks for the device, and colorf the colour kind read
  // back from the library. The qxm3 rows show that they are independent: colour type 1 keeps key 4
  // but changes the colour kind from 2 to 3.
  if (!libtest::Variant().empty()) GTEST_SKIP();
  struct Row {
    const char* series;
    const char* device;
    int colorType;
    int key, colorf;
  };
  // Frame sizes within each camera type's sensor.
  const Row rows[] = {
      {"qx10", "qxl1", -1, 1, 1}, {"qx10", "qxl8", -1, 2, 1}, {"tov10", "qxm3", -1, 4, 2},
      {"tov10", "qxm3", 1, 4, 3}, {"qx10", "qxj8", -1, 5, 1}, {"qx10", "qxn3", -1, 9, 1},
  };
  for (const Row& r : rows) {
    const bool tov = std::string(r.series) == "tov10";
    auto rec = Make(r.series, 512, tov ? 240 : 480, r.device, r.colorType);
    auto fc = Build(rec, 2);
    ASSERT_NE(fc, nullptr);
    std::string why;
    ASSERT_EQ(Code([&] { fc->init(); }, &why), 0) << r.device << " " << why;
    // The lookup comes after init because LibSym finds the library only while it is loaded.
    auto colorf = LibSym<sdp_get_colorf_fn>("sdp_get_colorf");
    ASSERT_NE(colorf, nullptr);
    // key and handle belong to the library side of the converter and are not reachable through
    // BaseFc, hence the cast.
    auto* k = dynamic_cast<KRDLibDll*>(fc.get());
    EXPECT_EQ(k->key, r.key) << r.device;
    EXPECT_EQ(colorf(k->handle), r.colorf) << r.device;
  }
  std::string msg;
  int line = 0;
  // A device without a camera type is still accepted by the constructor; the refusal comes from
  // init.
  auto rec = Make("qx10", 640, 480, "qx4");
  auto fc = Build(rec, 2);
  EXPECT_EQ(Code([&] { fc->init(); }, &msg, &line), 213);
  EXPECT_EQ(msg, "Not support Device Type!");
  EXPECT_EQ(line, 92);
  // T3: only the byte-per-pixel head has a camera type.
  auto t3 = Make("t3", 640, 480, "t3");
  auto t3fc = Build(t3, 2);
  EXPECT_EQ(Code([&] { t3fc->init(); }), 213);
  auto vqe3 = Make("t3", 640, 480, "vqe3");
  auto vqe3fc = Build(vqe3, 2);
  EXPECT_EQ(Code([&] { vqe3fc->init(); }), 0);
  EXPECT_EQ(dynamic_cast<KRDLibDll*>(vqe3fc.get())->key, 6);
}

// The device is known, so init gets past the camera type and fails when the library is told the
// frame size. Code 219 carries the name of the library call that refused, here for a width of
// 1312.
TEST_F(LibraryTest, FrameTheLibraryRefuses) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  auto rec = Make("qx10", 1312, 480, "qxl1");
  auto fc = Build(rec, 2);
  std::string msg;
  EXPECT_EQ(Code([&] { fc->init(); }, &msg), 219);
  EXPECT_NE(msg.find("sdp_set_fsize"), std::string::npos) << msg;
}

TEST_F(LibraryTest, OpenCountAndSharedContext) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  // The limit is stored before the first converter opens. With two opens allowed the third gets
  // 212.
  libtest::SetDword("MaxOpenCount", 2);
  auto rec = Make("qx10", 640, 480, "qxl1");
  auto a = Build(rec, 2), b = Build(rec, 2), c = Build(rec, 2);
  ASSERT_EQ(Code([&] { a->init(); }), 0);
  ASSERT_EQ(Code([&] { b->init(); }), 0);
  std::string msg;
  int line = 0;
  EXPECT_EQ(Code([&] { c->init(); }, &msg, &line), 212);
  EXPECT_EQ(msg, "sdp_open error!");
  EXPECT_EQ(line, 98);
  // Converters in one process share a single library context. The steps below check its lifetime:
  // destroying c, which never opened, must leave a working, and destroying a must leave b working.
  EXPECT_EQ(dynamic_cast<KRDLibDll*>(a.get())->context, dynamic_cast<KRDLibDll*>(b.get())->context);
  c.reset();
  std::vector<uint8_t> out(a->GetDibSize());
  a->SetImage(rec.FrameData());
  EXPECT_EQ(Code([&] { a->conv(out.data()); }), 0);
  a.reset();
  b->SetImage(rec.FrameData());
  EXPECT_EQ(Code([&] { b->conv(out.data()); }), 0);
}

// ---- values that reach the library -----------------------------------------

TEST_F(LibraryTest, ParameterValuesReachTheHandle) {
  // Each setter is checked at up to three places: the field the converter keeps, the line in the
  // log, and the value read back from the handle. These can differ on purpose when a value is
  // limited or refused.
  if (!libtest::Variant().empty()) GTEST_SKIP();
  LogHere();
  auto rec = Make("qx10", 640, 480, "qxl1");
  auto fc = Build(rec, 2);
  ASSERT_EQ(Code([&] { fc->init(); }), 0);
  const int32_t h = dynamic_cast<KRDLibDll*>(fc.get())->handle;
  auto get = [&](const char* name) { return LibSym<int32_t (*)(int32_t)>(name)(h); };
  auto logged = [&](const std::string& line) { return ReadLog().find(line) != std::string::npos; };

  const int32_t hueBefore = get("sdp_get_hue");
  // The field is limited to 40, yet the value sent comes from the input: 400 x 65536 / 100 =
  // 262144. For -30 the product is -19660.8 and the fraction is dropped.
  fc->SetHue(400);
  EXPECT_EQ(fc->hue, 40);
  EXPECT_TRUE(logged("        SDP set hue = 262144\n"));
  EXPECT_EQ(get("sdp_get_hue"), hueBefore);  // refused: the library keeps its hue
  fc->SetHue(-30);
  EXPECT_TRUE(logged("        SDP set hue = -19660\n"));

  // The range of 1024 is scaled to 255 and the fraction dropped: 100 x 255 / 1024 = 24.9 gives 24.
  fc->SetBrightness(1024);
  EXPECT_EQ(get("sdp_get_brightness"), 255);
  fc->SetBrightness(-1024);
  EXPECT_EQ(get("sdp_get_brightness"), -255);
  fc->SetBrightness(100);
  EXPECT_EQ(get("sdp_get_brightness"), 24);

  // Percentages go out in 16.16 fixed point, so 150 becomes 1.5 x 65536 = 98304.
  fc->SetChromaGain(150);
  EXPECT_EQ(fc->chroma, 150);
  EXPECT_EQ(get("sdp_get_chroma"), 98304);
  fc->SetContrast(150);
  EXPECT_EQ(get("sdp_get_contrast"), 98304);

  fc->SetGamma(4);
  EXPECT_EQ(get("sdp_get_gamma"), 4);
  // The converter remembers gamma 3 while the library is given 0, so the field alone does not tell
  // what the handle uses.
  fc->SetGamma(3);
  EXPECT_EQ(fc->gamma, 3);
  EXPECT_EQ(get("sdp_get_gamma"), 0);

  // An unknown white balance falls back to set 6, whose gains are 1.0, or 0x10000 in 16.16. The
  // log prints the gains in hexadecimal.
  fc->SetWB(9);
  EXPECT_EQ(fc->wbType, 6);
  int32_t gains[3] = {0, 0, 0};
  LibSym<sdp_get_rgbgain_fn>("sdp_get_rgbgain")(h, gains);
  EXPECT_EQ(gains[0], 0x10000);
  EXPECT_EQ(gains[1], 0x10000);
  EXPECT_EQ(gains[2], 0x10000);
  EXPECT_TRUE(logged("        sdp_set_rgbgain = 10000, 10000, 10000\n"));

  // Gains of a set not in force change nothing in the library.
  fc->SetWB(3);
  const std::string before = ReadLog();
  // SetWBGainG writes to set 0 while set 3 is selected. The part of the log added by the call is
  // compared as a whole, so an extra library call would show up as an extra line.
  fc->SetWBGainG(1.2);
  EXPECT_DOUBLE_EQ(fc->wbGains[0].g, 1.2);
  const std::string after = ReadLog().substr(before.size());
  EXPECT_EQ(after, "QxKRDFc::SetWBGainG()\n        input gain = 1.200000\n");

  // The upper level comes first in the arguments, the lower one second. The library reports them
  // as dmax 4000 and dmin 100.
  EXPECT_TRUE(fc->SetCustomLut(4000, 100, 45));
  EXPECT_EQ(get("sdp_get_custom_dmin"), 100);
  EXPECT_EQ(get("sdp_get_custom_dmax"), 4000);
  EXPECT_EQ(get("sdp_get_custom_gamma"), 45);
  int16_t u = 0, l = 0, g = 0;
  EXPECT_TRUE(fc->GetCustomLut(u, l, g));
  EXPECT_EQ(u, 4000);
  EXPECT_EQ(l, 100);
  // Selection 2 is the library's table 9, the custom one, and selection 1 its table 7, the linear
  // one.
  EXPECT_EQ(fc->SetLutSel(2), 0);
  EXPECT_EQ(get("sdp_get_lut"), 9);
  EXPECT_EQ(fc->SetLutSel(1), 0);
  EXPECT_EQ(get("sdp_get_lut"), 7);

  // The ratios 0.5 and 2.0 give green 0.598 + 0.587 + 0.057 = 1.242, red 0.621 and blue 2.484. The
  // tolerances allow for 16.16 rounding; blue gets twice as much because it doubles the rounding
  // error of green.
  double r = 0, gg = 0, b = 0;
  EXPECT_TRUE(fc->RB2RGBGain(0.5, 2.0, r, gg, b));
  // g = 0.299 / 0.5 + 0.587 + 0.114 / 2.0 for the ratios 32768 / 65536 and 131072 / 65536.
  EXPECT_NEAR(gg, 0.299 / 0.5 + 0.587 + 0.114 / 2.0, 2.0 / 65536);
  EXPECT_NEAR(r, 0.5 * gg, 2.0 / 65536);
  EXPECT_NEAR(b, 2.0 * gg, 4.0 / 65536);

  // AWB kind 1 measures with the first method and stores set 5.
  libtest::SetDword("AWBKind", 1);
  // A frame has to be set before it can be measured, and set 5, the one the measurement fills, is
  // selected beforehand.
  fc->SetImage(rec.FrameData());
  fc->SetWB(5);
  fc->SetAwbFrame();
  EXPECT_GT(fc->wbGains[5].g, 0.0);
  EXPECT_TRUE(logged("        sdp_get_frame_wb = "));
}

TEST_F(LibraryTest, MonochromeCallsNoColourEntry) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  LogHere();
  auto rec = Make("qx10", 640, 480, "qxl1", 1);
  auto fc = Build(rec, 2);
  ASSERT_EQ(Code([&] { fc->init(); }), 0);
  fc->SetImage(rec.FrameData());
  // Marked after init and SetImage, so that the library calls made there do not count. What
  // follows must log the setters without a single library entry.
  const size_t mark = ReadLog().size();
  fc->SetWB(2);
  fc->SetChromaSel(50);
  fc->SetHue(30);
  fc->SetWBGainR(1.5);
  const std::string part = ReadLog().substr(mark);
  EXPECT_EQ(part.find("SDP"), std::string::npos) << part;
  EXPECT_EQ(part.find("sdp_"), std::string::npos) << part;
  libtest::SetDword("AWBKind", 1);
  fc->wbGains[5] = BaseFc::WBParam();
  // Cleared to 0, so that the 1.0 expected below can only come from the measurement and not from
  // the default of WBParam.
  fc->wbGains[5].r = 0;
  fc->SetAwbFrame();
  EXPECT_DOUBLE_EQ(fc->wbGains[5].r, 1.0);  // monochrome handles measure 1.0
}

TEST_F(LibraryTest, GeometryAndOutputHeader) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  auto rec = Make("qx10", 640, 480, "qxl1");
  auto fc = Build(rec, 2);
  ASSERT_EQ(Code([&] { fc->init(); }), 0);
  auto* k = dynamic_cast<KRDLibDll*>(fc.get());
  const krd_bitmapinfoheader before = k->outHeader;
  // A refused angle must leave the output header as it was, byte for byte.
  EXPECT_FALSE(fc->SetConvertAngle(45));
  EXPECT_EQ(std::memcmp(&before, &k->outHeader, sizeof before), 0);
  // Turning by 90 degrees swaps the sides, so the height 250 becomes the width and is rounded up
  // to 252, a multiple of 4. GetBitmapInfo reports the rounded width.
  fc->SetConvSize(320, 250);
  EXPECT_TRUE(fc->SetConvertAngle(90));
  BitmapInfoHeader h;
  fc->GetBitmapInfo(h);
  EXPECT_EQ(h.biWidth, 252);
  EXPECT_EQ(h.biHeight, 320);
  // 333 is the answer of a series without conv2, as Conv2ResultsPerSeries shows. Any other result
  // passes here, even though no buffer is given.
  EXPECT_EQ(fc->conv2(nullptr, 3) == 333, false);

  // A window the library refuses: no picture, 216 instead of the last one.
  auto g = Build(rec, 2);
  ASSERT_EQ(Code([&] { g->init(); }), 0);
  g->SetImage(rec.FrameData());
  // 400 + 320 = 720 goes past the frame width of 640. The setters let the window through and conv
  // reports it; the 0xAB filling shows that the start of the buffer was not written.
  g->SetConvOffs(400, 0);
  g->SetConvSize(320, 480);
  std::vector<uint8_t> out(g->GetDibSize(), 0xAB);
  std::string msg;
  EXPECT_EQ(Code([&] { g->conv(out.data()); }, &msg), 216);
  EXPECT_EQ(msg, "sdp_sd2dib error!");
  EXPECT_EQ(out[0], 0xAB);
}

TEST_F(LibraryTest, Conv2ResultsPerSeries) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  struct Row {
    const char* series;
    const char* device;
    bool library;
  };
  // In these rows just the qx10 converter passes conv2 on to the library; the others answer 333
  // and make no picture that way.
  for (const Row& r : {Row{"qx10", "qxl1", true}, Row{"tov10", "qxm3", false}, Row{"t3", "vqe3", false},
                       Row{"raw8", "", false}, Row{"jo8", "jo", false}}) {
    const std::string series = r.series;
    auto rec = Make(r.series, series == "jo8" ? 568 : 512, series == "jo8" ? 216 : 240, r.device);
    auto fc = Build(rec, 2);
    ASSERT_EQ(Code([&] { fc->init(); }), 0) << r.series;
    fc->SetImage(rec.FrameData());
    // Sized for 640 x 480 at six bytes a pixel, which is more than the 512 x 240 and 568 x 216
    // frames need at that depth.
    std::vector<uint8_t> out(640 * 480 * 6 + 64);
    const int res = fc->conv2(out.data(), 3);
    if (r.library) {
      EXPECT_EQ(res, 0) << r.series;
      EXPECT_EQ(LibSym<sdp_get_btype_fn>("sdp_get_btype")(dynamic_cast<KRDLibDll*>(fc.get())->handle), 2);
    } else {
      EXPECT_EQ(res, 333) << r.series;
    }
    // Every series develops a picture.
    std::vector<uint8_t> dib(fc->GetDibSize());
    EXPECT_EQ(Code([&] { fc->conv(dib.data()); }), 0) << r.series;
  }
}

TEST_F(LibraryTest, RawBytesAndJoBlock) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  // The recording holds one byte a pixel, so the level 1023 is stored as 255 and widened again to
  // 255 x 4 = 1020. The two low bits are lost.
  auto raw = Make("raw8", 64, 32, "", -1, 0, "flat:1023");
  auto fc = Build(raw, 2);
  ASSERT_EQ(Code([&] { fc->init(); }), 0);
  fc->SetImage(raw.FrameData());
  EXPECT_EQ(fc->GetBayerBuf()[0], 1020);
  EXPECT_EQ(fc->kind, 9);

  auto jo = Make("jo8", 568, 216, "jo");
  auto j = Build(jo, 2);
  ASSERT_EQ(Code([&] { j->init(); }), 0);
  auto* jk = dynamic_cast<JoKRDFc*>(j.get());
  ASSERT_NE(jk, nullptr);
  std::vector<uint8_t> got(512);
  ASSERT_EQ(LibSym<sdp_get_dsp_param_fn>("sdp_get_dsp_param")(jk->handle, got.data()), 0);
  // The block read back from the handle has to equal the converter's own copy in all 512 bytes,
  // which shows that init sent it complete.
  EXPECT_EQ(got, jk->DspBlock());
  EXPECT_EQ(std::memcmp(got.data() + 4, "JODP", 4), 0);
  // The converter is its own library binding, so Binding has to return the same object and not a
  // copy.
  EXPECT_EQ(&jk->Binding(), static_cast<KRDLibDll*>(jk));
  // Jo at 2000 fps with mode word 0: pattern 1.
  EXPECT_EQ(LibSym<sdp_get_filter_ptn_fn>("sdp_get_filter_ptn")(jk->handle), 1);
}

// ---- interface logs --------------------------------------------------------

std::string Golden(const char* name) {
  // A golden file that cannot be opened reads as empty text, so the comparison fails instead of
  // passing unnoticed.
  std::ifstream in(std::string(ZEN_SOURCE_DIR) + "/converter/pipeline/tests/library/golden/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(LibraryTest, InterfaceLogsMatchGoldenFiles) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  for (int cls : {2, 3}) {
    LogHere();
    auto rec = Make("qx10", 640, 480, "qxl1");
    {
      // The converter lives in an inner block and is destroyed before the log is read, so that
      // lines written while it closes are part of the comparison.
      auto fc = Build(rec, cls);
      fc->init();
      fc->SetGamma(2);
      fc->SetConvSize(320, 240);
      fc->SetImage(rec.FrameData());
      std::vector<uint8_t> out(fc->GetDibSize());
      fc->conv(out.data());
    }
    const char* logName = cls == 2 ? "KRD-IF.log" : "RWK-IF.log";
    const char* golden = cls == 2 ? "qxl1_class2.log" : "qxl1_class3.log";
    // With this variable set the golden file is written from the same log it is then compared
    // with, so such a run refreshes the files but proves nothing.
    if (std::getenv("ZEN_WRITE_GOLDEN")) {
      // Refreshes the golden files after a deliberate change of the log.
      std::ofstream(std::string(ZEN_SOURCE_DIR) + "/converter/pipeline/tests/library/golden/" + golden) << ReadLog(logName);
    }
    EXPECT_EQ(ReadLog(logName), Golden(golden)) << cls;
  }
  // No folder named: no log anywhere.
  ::unsetenv("ZENTARO_IF_LOG_DIR");
  // The class 2 round above left its log here. Without removing it, the check that no log appears
  // would fail for the wrong reason.
  fs::remove(dir / "KRD-IF.log");
  auto rec = Make("qx10", 640, 480, "qxl1");
  { auto fc = Build(rec, 2); fc->init(); }
  EXPECT_FALSE(fs::exists(dir / "KRD-IF.log"));
  EXPECT_FALSE(fs::exists("KRD-IF.log"));
}

// ---- RWK converters --------------------------------------------------------

TEST_F(LibraryTest, RwkKeysValuesAndGeometry) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  LogHere();
  auto l8 = Make("qx10", 512, 480, "qxl8");
  auto fc = Build(l8, 3);
  ASSERT_EQ(Code([&] { fc->init(); }), 0);
  auto* rw = dynamic_cast<QxRWKFc*>(fc.get());
  EXPECT_EQ(rw->key, 2);
  auto logged = [&](const std::string& line) { return ReadLog("RWK-IF.log").find(line) != std::string::npos; };
  // Gains are logged in hexadecimal 16.16. Set 7 sends 10000, that is 1.0, while the default gains
  // of set 0 come out one step lower as ffff.
  fc->SetWB(7);
  EXPECT_TRUE(logged("        rwk_set_rgbgain = 10000, 10000, 10000\n"));
  fc->wbGains[0] = BaseFc::WBParam();
  fc->SetWB(0);
  EXPECT_TRUE(logged("        rwk_set_rgbgain = ffff, ffff, ffff\n"));
  // Set 0 is the one in force, so the new gain goes to the library at once: 1.5 x 65536 is 18000
  // in hexadecimal.
  fc->SetWBGainR(1.5);
  EXPECT_TRUE(logged("        rwk_set_rgbgain = 18000, 10000, 10000\n"));
  fc->SetContrast(150);
  EXPECT_TRUE(logged("        SDP set contrast = 98304\n"));
  fc->SetBrightness(100);
  EXPECT_TRUE(logged("        SDP set brightness = 24\n"));
  fc->SetHue(-30);
  EXPECT_EQ(fc->hue, -30);
  EXPECT_TRUE(logged("        SDP set hue = -19660\n"));
  // FPN type 1 hands the library nothing.
  EXPECT_EQ(rw->SetEnableFPNWord(1), 0);
  EXPECT_FALSE(fc->IsEnableFPN());
  auto getFpn = LibSym<rwk_get_fpn_fn>("rwk_get_fpn", "libRWKLib.so");
  // Both outputs start with values other than the expected ones, so the 0 and the null pointer
  // have to come from the library.
  int32_t en = 7;
  const void* data = &en;
  ASSERT_EQ(getFpn(rw->handle, &en, &data), 0);
  EXPECT_EQ(en, 0);
  EXPECT_EQ(data, nullptr);

  auto l1 = Make("qx10", 640, 480, "qxl1");
  auto f1 = Build(l1, 3);
  ASSERT_EQ(Code([&] { f1->init(); }), 0);
  EXPECT_TRUE(f1->SetConvertAngle(90));
  EXPECT_EQ(dynamic_cast<QxRWKFc*>(f1.get())->outHeader.biWidth, 480);
  EXPECT_EQ(dynamic_cast<QxRWKFc*>(f1.get())->outHeader.biHeight, 640);
  // 482 lines turned by 90 degrees would be 482 wide; the output is rounded up to 484.
  auto odd = Make("qx10", 640, 482, "qxl1");
  auto fo = Build(odd, 3);
  ASSERT_EQ(Code([&] { fo->init(); }), 0);
  fo->SetConvertAngle(90);
  BitmapInfoHeader h;
  fo->GetBitmapInfo(h);
  EXPECT_EQ(h.biWidth, 484);

  std::string msg;
  int line = 0;
  // Class 3 takes fewer devices than class 2: qxn3 has key 9 there and vqe3 key 6, and both are
  // refused here with 213, from two different places. The handle stays 0, so nothing was opened.
  auto n3 = Make("qx10", 640, 480, "qxn3");
  auto fn = Build(n3, 3);
  EXPECT_EQ(Code([&] { fn->init(); }, &msg, &line), 213);
  EXPECT_EQ(line, 96);
  EXPECT_EQ(dynamic_cast<QxRWKFc*>(fn.get())->handle, 0);
  auto t3 = Make("t3", 640, 480, "vqe3");
  auto ft = Build(t3, 3);
  EXPECT_EQ(Code([&] { ft->init(); }, &msg, &line), 213);
  EXPECT_EQ(line, 97);
  // No driver library on this process's search path: qxj8 cannot open.
  auto j8 = Make("qx10", 640, 480, "qxj8");
  auto fj = Build(j8, 3);
  EXPECT_EQ(Code([&] { fj->init(); }, &msg, &line), 218);
  EXPECT_EQ(msg, "Kwdz.dll was not able to be loaded.");
  EXPECT_EQ(line, 751);
}

// With LD_LIBRARY_PATH naming the converter folder (its own CTest entry).
TEST_F(LibraryTest, BareNameLoadsAndDriverPresent) {
  // This variant names no library folder of its own, so the scratch folder holds the regular
  // files; the name just selects this test. The driver is found through LD_LIBRARY_PATH, which the
  // qxj8 refusal in the test above lacks.
  if (libtest::Variant() != "search_path") GTEST_SKIP();
  // The stand-in driver is found: qxj8 opens.
  auto j8 = Make("qx10", 640, 480, "qxj8");
  auto fj = Build(j8, 3);
  std::string msg;
  EXPECT_EQ(Code([&] { fj->init(); }, &msg), 0) << msg;
  EXPECT_EQ(dynamic_cast<QxRWKFc*>(fj.get())->key, 5);
  fj.reset();
  // No registered converter module: the libraries load by bare name.
  ::setenv("ZENTARO_REGISTRY", (dir / "empty.db").c_str(), 1);
  // The registry now points at a database without the module entry, so the converter has no folder
  // to start from. LastLoadPath then shows the bare file name in place of a full path.
  auto rec = Make("qx10", 640, 480, "qxl1");
  auto fc = Build(rec, 2);
  ASSERT_EQ(Code([&] { fc->init(); }, &msg), 0) << msg;
  EXPECT_EQ(dynamic_cast<KRDLibDll*>(fc.get())->LastLoadPath(), "libKRDlib.so");
  fc->SetImage(rec.FrameData());
  std::vector<uint8_t> out(fc->GetDibSize());
  EXPECT_EQ(Code([&] { fc->conv(out.data()); }), 0);
}

// Class 3 develops through the raw library: the same picture as class 2
// wherever both send the same values.
TEST_F(LibraryTest, RwkPictureEqualsClass2) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  for (int fpnType : {0, 3}) {
    auto rec = Make("qx10", 640, 480, "qxl1", -1, fpnType);
    std::vector<uint8_t> pics[2];
    for (int cls : {2, 3}) {
      auto fc = Build(rec, cls);
      ASSERT_EQ(Code([&] { fc->init(); }), 0);
      // Both classes are put on the same white balance set before the pictures are compared. Class
      // 3 can send default gains as ffff, one step below 1.0, which could change a pixel.
      fc->SetWB(6);
      fc->SetImage(rec.FrameData());
      pics[cls - 2].assign(fc->GetDibSize(), 0);
      fc->conv(pics[cls - 2].data());
    }
    EXPECT_EQ(pics[0], pics[1]) << fpnType;
  }
}

// ---- reduced libraries (own CTest entries through ZEN_LIB_VARIANT) ---------

TEST_F(LibraryTest, ReducedRawLibrary) {
  if (libtest::Variant() != "krd_reduced") GTEST_SKIP();
  auto rec = Make("qx10", 640, 480, "qxl1");
  auto fc = Build(rec, 2);
  ASSERT_EQ(Code([&] { fc->init(); }), 0);
  auto* k = dynamic_cast<KRDLibDll*>(fc.get());
  // Twelve entries fewer than the 65 of the full library. The converter still opens; functions
  // whose entry is absent are switched off or report it when they are called.
  EXPECT_EQ(k->BoundCount(), 53);
  EXPECT_EQ(fc->matrixCorrect, 0);
  // The return value 0 does not mean that the selection took effect. lutSel goes to -1 to show
  // that there is none, whereas the Z8 converter below keeps 2.
  EXPECT_EQ(fc->SetLutSel(2), 0);
  EXPECT_EQ(fc->lutSel, -1);
  EXPECT_FALSE(fc->SetCustomLut(4000, 100, 45));
  fc->SetImage(rec.FrameData());
  std::string msg;
  // Without an AWBKind value the second measuring method is used, and its entry is not in this
  // library. Kind 1 selects the first method, and the change is picked up by a converter that is
  // already open.
  EXPECT_EQ(Code([&] { fc->SetAwbFrame(); }, &msg), 217);
  EXPECT_EQ(msg, "not support sdp_get_frame_wb2");
  libtest::SetDword("AWBKind", 1);
  EXPECT_EQ(Code([&] { fc->SetAwbFrame(); }), 0);
  std::vector<uint8_t> out(fc->GetDibSize());
  EXPECT_EQ(Code([&] { fc->conv(out.data()); }), 0);
  // Z8 keeps its selection without the entry; its second method is missing.
  auto z8 = Make("z8", 320, 240);
  auto z = Build(z8, 2);
  ASSERT_EQ(Code([&] { z->init(); }), 0);
  EXPECT_EQ(z->SetLutSel(2), 0);
  EXPECT_EQ(z->lutSel, 2);
  z->SetImage(z8.FrameData());
  EXPECT_EQ(Code([&] { z->SetAwbFrame2(); }, &msg), 217);
  EXPECT_EQ(msg, "not support sdp_get_frame_wb2");
}

// The missing measuring entry does not stop qxl8 from opening and is reported at the call, with
// 218 where class 2 uses 217. For qxj8 the lack of rwk_set_fpn2 is already refused by init.
TEST_F(LibraryTest, ReducedRwkLibrary) {
  if (libtest::Variant() != "rwk_reduced") GTEST_SKIP();
  auto rec = Make("qx10", 512, 480, "qxl8");
  auto fc = Build(rec, 3);
  ASSERT_EQ(Code([&] { fc->init(); }), 0);
  fc->SetImage(rec.FrameData());
  std::string msg;
  EXPECT_EQ(Code([&] { fc->SetAwbFrame(); }, &msg), 218);
  EXPECT_EQ(msg, "not support rwk_get_frame_wb2");
  auto j8 = Make("qx10", 640, 480, "qxj8");
  auto fj = Build(j8, 3);
  int line = 0;
  EXPECT_EQ(Code([&] { fj->init(); }, &msg, &line), 218);
  EXPECT_EQ(msg, "RWKLib doesn't support the rwk_set_fpn2 function.");
  EXPECT_EQ(line, 751);
}

// This library opens normally, and its refusal of an alignment has to come out of SetAlignment as
// an exception instead of being dropped.
TEST_F(LibraryTest, RefusingAlignment) {
  if (libtest::Variant() != "rwk_align") GTEST_SKIP();
  auto rec = Make("qx10", 512, 480, "qxl8");
  auto fc = Build(rec, 3);
  ASSERT_EQ(Code([&] { fc->init(); }), 0);
  std::string msg;
  int line = 0;
  EXPECT_EQ(Code([&] { fc->SetAlignment(0); }, &msg, &line), 218);
  EXPECT_EQ(msg, "rwk_set_alignment() I/F error");
  EXPECT_EQ(line, 211);
}

// The driver file is found and loads, but it lacks an entry that qxj8 needs. The message therefore
// names the function, unlike the one for a driver that could not be loaded.
TEST_F(LibraryTest, DriverWithoutRevision) {
  if (libtest::Variant() != "kwdz_reduced") GTEST_SKIP();
  auto j8 = Make("qx10", 640, 480, "qxj8");
  auto fj = Build(j8, 3);
  std::string msg;
  EXPECT_EQ(Code([&] { fj->init(); }, &msg), 218);
  EXPECT_EQ(msg, "Kwdz doesn't support the kwdzGetRevision function.");
}

// ---- Vq, Z8 and Jo set-up rows ----------------------------------------------

struct VqSections {
  std::unique_ptr<VqGen> gen;
  std::unique_ptr<VqPlay> play;
  std::unique_ptr<VqDsp> dsp;
  std::unique_ptr<VqFsz> fsz;
};

// Writes the high byte first. A negative value goes through uint16_t, so -2 is stored as FF FE.
void BE16(std::vector<uint8_t>& r, size_t off, int v) {
  r[off] = uint8_t(uint16_t(v) >> 8);
  r[off + 1] = uint8_t(v);
}

// A Vq recording's sections: device, head kind, firmware, D-range mode, the
// PLAY matrix (1, 2, ... 9), the DSP matrix (11, 12, ... 19) and AWB limits.
VqSections MakeVq(const std::string& device, int head, uint32_t firmware, int dres) {
  VqSections v;
  std::vector<uint8_t> g(512, 0);
  std::memcpy(g.data(), "CmnH", 4);
  g[11] = 0;
  g[10] = 2;  // 512
  std::memcpy(g.data() + 80, Dev(device).data(), 4);
  for (int i = 0; i < 4; ++i) g[64 + i] = uint8_t(firmware >> (24 - 8 * i));
  v.gen = std::make_unique<VqGen>(g.data(), g.size());
  std::vector<uint8_t> p(VqPlay::kRecordSize, 0);
  // The head kind is stored above the low four bits, which hold colour type 2: head 1 gives 0x12.
  // The mosaic check in the test below relies on that type.
  BE16(p, 160, 2 | (head << 4));
  p[1629] = uint8_t(dres);
  // The two matrices use separate number ranges, 1 to 9 and 11 to 19, so the first element read
  // back tells which section it came from.
  for (int i = 0; i < 9; ++i) BE16(p, 1674 + 2 * i, i + 1);
  for (int i = 0; i < 6; ++i) p[1712 + i] = uint8_t(10 + i);
  v.play = std::make_unique<VqPlay>(p.data(), p.size());
  std::vector<uint8_t> d(80, 0);
  for (int i = 0; i < 9; ++i) BE16(d, 62 + 2 * i, 11 + i);
  v.dsp = std::make_unique<VqDsp>(d.data(), d.size());
  const int W = 640, H = 480;
  std::vector<uint8_t> f(84, 0);
  BE16(f, 8, W);
  BE16(f, 10, H);
  BE16(f, 16, W);
  BE16(f, 18, H);
  f[60] = 10;
  // A packed 10-bit frame: 640 x 480 x 10 / 8 = 384000 bytes, in agreement with the 10 in byte 60
  // and stored high byte first.
  const uint32_t len = uint32_t(W * H * 10 / 8);
  for (int i = 0; i < 4; ++i) f[52 + i] = uint8_t(len >> (24 - 8 * i));
  v.fsz = std::make_unique<VqFsz>(f.data(), f.size(), false);
  return v;
}

TEST_F(LibraryTest, VqKeysMatricesAndRange) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  struct Row {
    const char* device;
    int head;
    uint32_t firmware;
    int dres;
    int key;
    int matrixBase;  // 0: none sent, 1: PLAY, 11: DSP
    bool limits;
    int dresSent;
  };
  // The head kind decides the key for vq2. For vq4 the firmware decides the matrix: 0x4D00 and
  // 0x4E00 take it from DSP, 0x4F00 and 0x10D00 from PLAY, and the last also sends the AWB limits.
  // Range modes 1, 2, 3 go out as 2, 3, 6, and the unknown mode 5 as 0.
  const Row rows[] = {
      {"vq2", 1, 0x4CFF, 0, 8, 0, false, 0},  {"vq2", 2, 0x4CFF, 1, 7, 0, false, 2},
      {"vq4", 0, 0x4D00, 2, 7, 11, false, 3}, {"vq4", 0, 0x4E00, 3, 7, 11, false, 6},
      {"vq4", 0, 0x4F00, 5, 7, 1, false, 0},  {"vq4", 0, 0x10D00, 0, 7, 1, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.device) + " fw " + std::to_string(r.firmware));
    VqSections v = MakeVq(r.device, r.head, r.firmware, r.dres);
    VqKRDFc fc(v.gen.get(), v.play.get(), v.dsp.get(), nullptr, v.fsz.get());
    fc.SetFileParam(0x1B0F);
    std::string msg;
    ASSERT_EQ(Code([&] { fc.init(); }, &msg), 0) << msg;
    EXPECT_EQ(fc.key, r.key);
    int32_t m[9] = {};
    LibSym<sdp_get_rgbmatdat_fn>("sdp_get_rgbmatdat")(fc.handle, m);
    if (r.matrixBase)
      for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], r.matrixBase + i) << i;
    else
      EXPECT_NE(m[0], 1);
    // The limits in the PLAY section run from 10 to 15, so the first and last byte are enough to
    // tell whether they were sent.
    uint8_t lim[6] = {};
    LibSym<sdp_get_awblimit_fn>("sdp_get_awblimit")(fc.handle, lim);
    EXPECT_EQ(lim[0] == 10 && lim[5] == 15, r.limits);
    EXPECT_EQ(LibSym<sdp_get_dres_fn>("sdp_get_dres")(fc.handle), r.dresSent);
    // Mosaic of colour type 2.
    EXPECT_EQ(LibSym<sdp_get_filter_ptn_fn>("sdp_get_filter_ptn")(fc.handle), 3);
  }
  // A device that belongs to another series is refused by the Vq converter at init.
  VqSections bad = MakeVq("qxl1", 0, 0, 0);
  VqKRDFc fc(bad.gen.get(), bad.play.get(), bad.dsp.get(), nullptr, bad.fsz.get());
  int line = 0;
  EXPECT_EQ(Code([&] { fc.init(); }, nullptr, &line), 213);
  EXPECT_EQ(line, 115);
}

TEST_F(LibraryTest, Z8DeviceMosaicAndWidth) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  // Writes a real recording and opens it through QxIVSFF, so the sections come from the file
  // reader and not from the in-memory generator. The returned object owns them and has to outlive
  // the converter built on its pointers.
  auto open = [&](const std::string& device, int width) {
    VsffGenOptions o;
    o.series = "z8";
    o.width = width;
    o.height = 240;
    o.frames = 2;
    if (!device.empty()) o.device = device;
    const std::string path = (dir / (device + std::to_string(width) + ".vsf")).string();
    WriteSyntheticVsff(path, o);
    return std::make_unique<QxIVSFF>(path, false, 0);
  };
  auto v = open("", 250);
  Z8KRDFc fc(v->GetGen(), v->GetPlay(), v->GetFsz(), v->GetDefect());
  ASSERT_EQ(Code([&] { fc.init(); }), 0);
  EXPECT_EQ(fc.key, 10);
  // Colour type 0 has no mosaic code: -1 is refused, the camera type's stays.
  EXPECT_EQ(v->GetPlay()->GetColorType(), 0);
  EXPECT_EQ(LibSym<sdp_get_filter_ptn_fn>("sdp_get_filter_ptn")(fc.handle), 3);
  BitmapInfoHeader h;
  fc.GetBitmapInfo(h);
  // The width 250 is rounded up to 252 without any turning.
  EXPECT_EQ(h.biWidth, 252);
  EXPECT_EQ(fc.conv2(nullptr, 2) == 333, false);
  double rg = 0, bg = 0;
  // Z8 has no conversion from RGB gains to red and blue ratios and says so with false.
  EXPECT_FALSE(fc.RGB2RBGain(1, 1, 1, rg, bg));

  // Z8 and Vq log the gains in decimal before the call.
  LogHere();
  auto z8 = Make("z8", 320, 240);
  auto z = Build(z8, 2);
  ASSERT_EQ(Code([&] { z->init(); }), 0);
  z->SetWB(9);
  EXPECT_NE(ReadLog().find("Z8KRDFc::SetWB()\n        input whitebalance = 9\n        sdp_set_rgbgain = 65536, 65536, 65536\n"),
            std::string::npos);
  EXPECT_EQ(LibSym<sdp_get_filter_ptn_fn>("sdp_get_filter_ptn")(dynamic_cast<KRDLibDll*>(z.get())->handle), 1);

  // The device name is written as given and has no camera type in the Z8 converter, so init
  // refuses it although the series itself fits.
  auto other = open("pfeX", 64);
  Z8KRDFc bad(other->GetGen(), other->GetPlay(), other->GetFsz(), other->GetDefect());
  int line = 0;
  std::string msg;
  EXPECT_EQ(Code([&] { bad.init(); }, &msg, &line), 213);
  EXPECT_EQ(line, 105);
}

TEST_F(LibraryTest, JoMosaicByFrameRate) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  // The mosaic code depends on the frame rate, 2 at 1000 fps and 1 at 500, while the camera key
  // stays 3 for both.
  for (auto [fps, pattern] : {std::pair{1000, 2}, std::pair{500, 1}}) {
    synth::SeriesOptions o;
    o.series = "jo8";
    o.width = 568;
    o.height = 216;
    o.fps = fps;
    synth::SeriesRecording rec;
    std::string err;
    ASSERT_TRUE(synth::MakeSeries(o, rec, err)) << err;
    auto fc = Build(rec, 2);
    ASSERT_EQ(Code([&] { fc->init(); }), 0);
    EXPECT_EQ(LibSym<sdp_get_filter_ptn_fn>("sdp_get_filter_ptn")(dynamic_cast<KRDLibDll*>(fc.get())->handle),
              pattern)
        << fps;
    EXPECT_EQ(dynamic_cast<KRDLibDll*>(fc.get())->key, 3);
  }
}

TEST_F(LibraryTest, HostStepsAndDepth) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  LogHere();
  // Raw: an unknown correction type stops SetImage.
  auto raw = Make("raw8", 64, 32);
  auto r = Build(raw, 2);
  ASSERT_EQ(Code([&] { r->init(); }), 0);
  // The setter accepts the unknown type; the refusal comes with the next frame, when the
  // correction is applied.
  r->SetEnableDefect(3);
  std::string msg;
  EXPECT_EQ(Code([&] { r->SetImage(raw.FrameData()); }, &msg), 215);
  EXPECT_EQ(msg, "Unknown correct type");

  // Vq: the depth asked before the open is refused by the library (no
  // handle) and asked again by init; 10-bit data stays at depth 10.
  auto vq = Make("vq10", 640, 480);
  auto v = Build(vq, 2);
  // Called before init on purpose, while there is no handle yet. The value asked for must not make
  // init fail, and 10-bit data has to end at depth 10 both in the converter and in the handle.
  v->SetDepth(1);
  ASSERT_EQ(Code([&] { v->init(); }, &msg), 0) << msg;
  EXPECT_EQ(v->depth12, 0);
  EXPECT_EQ(LibSym<sdp_get_depth_fn>("sdp_get_depth")(dynamic_cast<KRDLibDll*>(v.get())->handle), 10);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("VqKRDFc::SetDepth()\n        input depth = 10\n"), std::string::npos);
  v->SetImage(vq.FrameData());
  std::vector<uint8_t> out(v->GetDibSize());
  EXPECT_EQ(Code([&] { v->conv(out.data()); }), 0);
  EXPECT_EQ(Code([&] { v->SetAwbFrame2(); }), 0);
  EXPECT_GT(v->wbGains[5].g, 0.0);
}

// qxn3 and qgn3 mark defective pixels with 0: the first frame's are searched
// and handed to the library.
TEST_F(LibraryTest, Lt3DefectsOnTheFirstFrame) {
  if (!libtest::Variant().empty()) GTEST_SKIP();
  // A flat frame of zeros makes each pixel count as defective, so the table must hold 64 x 32 =
  // 2048 points, well below the 65535 it can count.
  auto rec = Make("qx10", 64, 32, "qxn3", -1, 0, "flat:0");
  auto fc = Build(rec, 2);
  ASSERT_EQ(Code([&] { fc->init(); }), 0);
  const int32_t h = dynamic_cast<KRDLibDll*>(fc.get())->handle;
  auto get = LibSym<sdp_get_defect_fn>("sdp_get_defect");
  const auto* before = static_cast<const uint8_t*>(get(h));
  // Before the first frame the library has no table or an empty one. Bytes 8 and 9 are the point
  // count, as in DefectTable, and the width and height follow it.
  EXPECT_TRUE(before == nullptr || (before[8] | before[9] << 8) == 0);
  fc->SetImage(rec.FrameData());
  const auto* table = static_cast<const uint8_t*>(get(h));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[8] | table[9] << 8, 64 * 32);
  EXPECT_EQ(table[10] | table[11] << 8, 64);
  EXPECT_EQ(table[12] | table[13] << 8, 32);
}

}  // namespace
