// The Vq heads: stream readers, companding tables, placements, the packers'
// round trip, the converter's refusals and its series behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <typeinfo>
#include <random>
#include <string>
#include <vector>

#include "pipeline/C5281VqFc.h"
#include "pipeline/Synthetic.h"
#include "pipeline/SyntheticSeries.h"
#include "pipeline/VqFc.h"
#include "pipeline/VqPack.h"
#include "sections/VqPlay.h"
#include "zen/registry/registry.h"

namespace fs = std::filesystem;

namespace {

// Checks the Vq unpackers and packers against worked bit patterns and positions, then the
// converter built on them. The unpacker tests follow a sample from packed bytes through the
// companding table to its place in the picture, and the round trips run PackVq against Decompress.
// The converter tests build a recording with Vq, alter its play, DSP, FPN or frame data where a
// case needs it, create the converter, and call init before looking at its state. Alterations must
// come before init, which reads the records.
TEST(VqUnpack, StreamVectors) {
  {
    C5281Vq2N2R6Fc u(10, 4, 1, 10, 0);
    const uint8_t in[5] = {0xFF, 0xC0, 0x00, 0x00, 0x01};
    // Samples are packed high bit first, four in five bytes: FF C0 starts with ten ones, and the
    // last byte is the low end of the fourth sample.
    uint16_t out[4] = {9, 9, 9, 9};
    ASSERT_TRUE(u.Unpack10(out, in));
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{1023, 0, 0, 1}));
  }
  {
    C5281Vq4Fc u(12, 2, 1, 10, 0);
    const uint8_t in[3] = {0xAB, 0xCD, 0xEF};
    uint16_t out[2] = {};
    ASSERT_TRUE(u.Unpack12(out, in));
    // AB CD EF splits into 0xABC = 2748 and 0xDEF = 3567. For ten-bit output the table drops two
    // bits, so 2748 / 4 = 687 and 3567 / 4 truncates to 891.
    EXPECT_EQ(out[0], 2748);
    EXPECT_EQ(out[1], 3567);
    EXPECT_EQ(u.Lut()[out[0]], 687);
    EXPECT_EQ(u.Lut()[out[1]], 891);
    C5281Vq4Fc deep(12, 2, 1, 12, 0);
    EXPECT_EQ(deep.Lut()[2748], 2748);
  }
  {
    C5281Vq2N2R6Fc u(8, 3, 1, 10, 0);
    const uint8_t in[3] = {1, 200, 255};
    uint16_t out[3] = {};
    ASSERT_TRUE(u.Unpack8(out, in));
    EXPECT_EQ(out[1], 200);
  }
}

TEST(VqUnpack, CompandingTables) {
  C5281Vq4Fc base(8, 4, 16, 10, 0);
  C5281Vq2D7T2Fc d7(8, 4, 16, 10, 0x1B0F);
  ASSERT_EQ(base.Lut().size(), 256u);
  ASSERT_EQ(d7.Lut().size(), 256u);
  EXPECT_EQ(base.Lut()[200], 320);
  EXPECT_EQ(d7.Lut()[200], 322);
  // First and last entry of each linear segment. Each segment starts one output step above the end
  // of the one before, and the last rises by 511 over 31 inputs, about 16.48 per entry.
  const struct { int in, out; } ends[] = {{0, 0},     {127, 127}, {128, 128}, {191, 255},
                                          {192, 256}, {223, 511}, {224, 512}, {255, 1023}};
  for (const auto& e : ends) EXPECT_EQ(d7.Lut()[e.in], e.out) << e.in;
  // Extended-precision constants would give 511 and 1022 at the ends.
  EXPECT_EQ(int(224.0L * 16.483870967741936L - 3180.3870967741937L), 511);
  // The exact end values are whole numbers, so a result a hair below them loses a full step when
  // truncated. The precision of this arithmetic therefore decides the table's contents.
  EXPECT_EQ(int(255.0L * 16.483870967741936L - 3180.3870967741937L), 1022);
  // The base table ends at 1008, short of the 1023 that the D7T2 table reaches.
  EXPECT_EQ(base.Lut()[255], 16 * 255 - 3072);
  // D7T2 has no table for 10 bits; N2R6 at 10 bits is the identity.
  EXPECT_TRUE(C5281Vq2D7T2Fc(10, 4, 16, 10, 0x1B0F).Lut().empty());
  EXPECT_EQ(C5281Vq2N2R6Fc(10, 4, 16, 10, 0).Lut()[777], 777);
}

TEST(VqPlacement, QuadVectors) {
  C5281Vq4Fc u(10, 64, 64, 10, 0);
  // 64 table entries, each placing 64 samples, cover the 4096 pixels.
  EXPECT_EQ(u.quad[0].size(), size_t(64 / 4 * 64 / 16));
  // The stream grows outwards from the centre at (32, 32). Each run of 16 samples belongs to one
  // quadrant and is mirrored about the centre: 0 lower right, 16 upper right, 32 lower left, 48
  // upper left. At 64 the next group starts eight rows further down.
  const struct { size_t k; int row, col; } v[] = {{0, 32, 32},  {1, 32, 33},  {2, 33, 32}, {16, 31, 32},
                                                  {32, 32, 31}, {48, 31, 31}, {64, 40, 32}};
  for (const auto& c : v) EXPECT_EQ(u.Place(c.k), uint32_t(c.row * 64 + c.col)) << c.k;
  // Through Decompress: one sample marked at a time.
  std::vector<uint16_t> stream(64 * 64, 0);
  for (const auto& c : v) {
    std::fill(stream.begin(), stream.end(), 0);
    stream[c.k] = 777;
    const auto packed = vqpack::PackStream(10, stream);
    // The unmarked stream samples are 0 and the picture starts at 1, so 777 can only come from the
    // marked sample.
    std::vector<uint16_t> pic(64 * 64, 1);
    ASSERT_TRUE(u.Decompress(pic.data(), packed.data()));
    EXPECT_EQ(pic[size_t(c.row) * 64 + c.col], 777) << c.k;
  }
}

TEST(VqPlacement, D7T2Vectors) {
  // Here each quarter of the stream, 1024 samples, fills one quadrant, and positions run away from
  // the centre: 1025 goes left to column 30, and 2050 goes up to row 30.
  const struct { size_t k; int row, col; } v[] = {{0, 32, 32},    {1, 32, 33},    {2, 33, 32},
                                                  {4, 34, 32},    {16, 40, 32},   {1024, 32, 31},
                                                  {1025, 32, 30}, {2048, 31, 32}, {2050, 30, 32},
                                                  {3072, 31, 31}};
  for (const auto& c : v) {
    uint32_t idx = 0;
    ASSERT_TRUE(C5281Vq2D7T2Fc::Place(0x1B0F, 64, 64, c.k, idx));
    EXPECT_EQ(idx, uint32_t(c.row * 64 + c.col)) << c.k;
  }
  C5281Vq2D7T2Fc u(8, 64, 64, 10, 0x1B0F);
  std::vector<uint8_t> stream(64 * 64, 0);
  for (const auto& c : v) {
    std::fill(stream.begin(), stream.end(), 0);
    // 100 lies in the part of the companding table that returns its input, so placement is tested
    // alone.
    stream[c.k] = 100;
    std::vector<uint16_t> pic(64 * 64, 1);
    ASSERT_TRUE(u.Decompress(pic.data(), stream.data()));
    EXPECT_EQ(pic[size_t(c.row) * 64 + c.col], 100) << c.k;
  }
  // A readout word without the low nibble writes nothing.
  C5281Vq2D7T2Fc off(8, 64, 64, 10, 0x1B0E);
  std::vector<uint16_t> pic(64 * 64, 5);
  EXPECT_FALSE(off.Decompress(pic.data(), stream.data()));
  EXPECT_EQ(pic, std::vector<uint16_t>(64 * 64, 5));
}

TEST(VqPack, IndexImagesRoundTrip) {
  struct Layout { const char* name; int head, bits, w, h; uint16_t readout; };
  const Layout layouts[] = {{"vq4 8", 0, 8, 16, 16, 0},     {"vq4 10", 0, 10, 32, 32, 0},
                            {"vq4 12", 0, 12, 64, 64, 0},   {"n2r6 8", 1, 8, 16, 16, 0},
                            {"n2r6 10", 1, 10, 32, 32, 0},  {"d7t2 8", 2, 8, 16, 16, 0x1B0F},
                            {"d7t2 10", 2, 10, 32, 32, 0x4E0F}, {"d7t2 10 other order", 2, 10, 32, 32, 0xE40F}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    const size_t n = size_t(l.w) * l.h;
    std::vector<uint16_t> index(n);
    // Each pixel holds its own index, so a misplaced one tells where it came from. The sizes keep
    // the largest index within the sample width: 255 for 16 x 16, 1023 for 32 x 32 and 4095 for 64
    // x 64.
    for (size_t i = 0; i < n; ++i) index[i] = uint16_t(i);
    std::vector<uint8_t> packed;
    ASSERT_TRUE(vqpack::PackVq(l.head, l.bits, l.w, l.h, l.readout, index, packed));
    // Twelve-bit samples need twelve-bit output here, because the ten-bit table would drop their
    // two low bits.
    auto u = C5281VqNew(l.head, l.bits, uint16_t(l.w), uint16_t(l.h), l.bits == 12 ? 12 : 10, l.readout);
    ASSERT_TRUE(u);
    EXPECT_EQ(packed.size(), u->GetPackedSize());
    std::vector<uint16_t> pic(n, 0xFFFF);
    ASSERT_TRUE(u->Decompress(pic.data(), packed.data()));
    for (size_t i = 0; i < n; ++i) {
      // Only eight-bit samples are companded on the way back. The ten-bit D7T2 table is empty, so
      // the index itself is expected.
      const uint16_t want = l.bits == 8 ? u->Lut()[i] : uint16_t(i);
      ASSERT_EQ(pic[i], want) << i;
    }
  }
}

TEST(VqUnpack, ReadsStayInsideThePackedFrame) {
  // Exactly the packed bytes on the heap: ASan reports any read past them.
  for (int bits : {8, 10, 12}) {
    C5281Vq4Fc u(bits, 16, 16, 10, 0);
    std::vector<uint8_t> exact(u.GetPackedSize(), 0x5A);
    std::vector<uint16_t> pic(256);
    EXPECT_TRUE(u.Decompress(pic.data(), exact.data()));
  }
  C5281Vq2N2R6Fc odd(12, 3, 1, 12, 0);  // no 12-bit form on this head
  std::vector<uint16_t> out(3, 7);
  // The null input shows that the refusal comes before any read.
  EXPECT_FALSE(odd.Unpack12(out.data(), nullptr));
  EXPECT_EQ(C5281VqNew(3, 10, 16, 16, 10, 0), nullptr);
  EXPECT_EQ(C5281Vq4Fc(10, 16, 16, 10, 0).GetPixel(1, 1, nullptr), 0);
  EXPECT_FALSE(C5281Vq4Fc(10, 16, 16, 10, 0).PutPixel(nullptr, 1, 1, 0));
}

// ---- the converter -------------------------------------------------------------

synth::SeriesRecording Vq(const std::string& series, int w, int h, int head = 0, int colorType = -1,
                          const std::string& device = "", int readout = -1) {
  synth::SeriesOptions o;
  o.series = series;
  o.width = w;
  o.height = h;
  o.head = head;
  o.colorType = colorType;
  o.device = device;
  o.readout = readout;
  synth::SeriesRecording rec;
  std::string err;
  // Not fatal, because the function returns a value; after a failure the caller still gets rec.
  EXPECT_TRUE(synth::MakeSeries(o, rec, err)) << err;
  return rec;
}

// The edit works on a copy of the play record. Both the play and the DSP objects are then rebuilt
// from it, because the DSP data is taken from the same bytes. This replaces a DSP record set
// earlier, so a custom one has to be installed after this call.
template <typename F>
void EditPlay(synth::SeriesRecording& rec, F edit) {
  auto bytes = std::vector<uint8_t>(rec.play->Record().begin(), rec.play->Record().end());
  edit(bytes);
  rec.play = std::make_unique<VqPlay>(bytes.data(), bytes.size());
  rec.dsp = std::make_unique<VqDsp>(VqDsp::FromPlay(bytes.data(), bytes.size()));
}

// Record fields are stored high byte first: 4000 = 0x0FA0 is written as 0F A0.
void PutBE16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
  b[off] = uint8_t(v >> 8);
  b[off + 1] = uint8_t(v);
}

// The head kind is the high nibble of byte 161; the low nibble belongs to something else and is
// kept.
void SetHead(std::vector<uint8_t>& p, int head) { p[161] = uint8_t((p[161] & 0x0F) | (head << 4)); }

TEST(VqFcInit, RefusesWhatItCannotConvert) {
  // The recording is made with head and then relabelled as newHead, so it can contradict itself in
  // ways the generator was not asked for. A readout of -1 and a frameLength of 0 leave those
  // settings alone; word is the text the message must contain.
  struct Case { const char* name; std::string series; int w, h, head; int newHead; int readout; uint32_t frameLength; const char* word; };
  const Case cases[] = {
      {"head kind 3", "vq10", 64, 64, 0, 3, -1, 0, "head kind 3"},
      {"12 bits on the N2R6 head", "vq12", 64, 64, 0, 1, -1, 0, "12-bit"},
      {"quad head, width not a multiple of 4", "vq10", 66, 32, 1, 0, -1, 0, "width 66"},
      {"quad head, height not a multiple of 16", "vq10", 64, 40, 1, 0, -1, 0, "height 40"},
      {"D7T2 height", "vq8", 64, 40, 1, 2, 0x1B0F, 0, "height 40"},
      {"D7T2 readout word", "vq8", 64, 64, 2, 2, 0x1B0E, 0, "readout word 6926"},
      {"10-bit pixel count", "vq10", 5, 3, 1, 1, -1, 0, "pixel count 15"},
      {"short frame", "vq10", 64, 64, 0, 0, -1, 64 * 64 * 5 / 4 - 1, "frame length 5119"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = Vq(c.series, c.w, c.h, c.head);
    EditPlay(rec, [&](std::vector<uint8_t>& p) { SetHead(p, c.newHead); });
    if (c.frameLength) rec.fsz->SetFrameLength(c.frameLength);
    auto fc = rec.MakeConverter(1);
    // The readout word is one of init's checks, so it has to be set first. 0x1B0E is the 6926 that
    // the message quotes.
    if (c.readout >= 0) static_cast<VqFc&>(*fc).SetFileParam(uint16_t(c.readout));
    try {
      fc->init();
      ADD_FAILURE() << "accepted";
    } catch (const BaseFcException& e) {
      EXPECT_EQ(e.GetCode(), 219);
      EXPECT_NE(e.GetMessage().find(c.word), std::string::npos) << e.GetMessage();
    }
  }
}

// Records the arguments init passes to the virtual SetCustomLut and builds no table, so the order
// and scaling of the values can be checked.
class LutRecorder : public VqFc {
 public:
  using VqFc::VqFc;
  bool SetCustomLut(int16_t u, int16_t l, int16_t g) override {
    calls.push_back({u, l, g});
    return false;
  }
  std::vector<std::array<int16_t, 3>> calls;
};

TEST(VqFcInit, ClassZeroTakesTheRecordedMatrixAndCustomTable) {
  for (int cls : {0, 1}) {
    SCOPED_TRACE(cls);
    auto rec = Vq("vq10", 64, 64);
    EditPlay(rec, [](std::vector<uint8_t>& p) {
      p[1721] = 2;              // custom table selected
      PutBE16(p, 1740, 4000);   // upper
      PutBE16(p, 1742, 400);    // lower
      PutBE16(p, 1744, 45);     // gamma
    });
    // The converter gets plain pointers to parts that rec owns, so rec must outlive it.
    LutRecorder fc(rec.gen.get(), rec.play.get(), rec.dsp.get(), rec.fpn.get(), rec.fsz.get(), cls);
    fc.convClassCopy = int16_t(cls);
    fc.SetFileParam(rec.readout);
    fc.init();
    if (cls == 0) {
      ASSERT_EQ(fc.calls.size(), 1u);
      // Upper and lower limits are twelve-bit values, divided by four for ten-bit data: 4000
      // becomes 1000 and 400 becomes 100. Gamma is not a level and stays 45.
      EXPECT_EQ(fc.calls[0][0], 1000);  // upper, as the interface orders them
      EXPECT_EQ(fc.calls[0][1], 100);
      EXPECT_EQ(fc.calls[0][2], 45);
      // The recorded matrix replaced the class's kernels.
      EXPECT_EQ(fc.bayer.kernels[0][1][1][1], 64);
    } else {
      EXPECT_TRUE(fc.calls.empty());
      // Class 1 keeps its own cell weights: 63 for red at a red site and 0 at the neighbouring
      // phase, where class 0 has 64 from the matrix.
      EXPECT_EQ(fc.bayer.kernels[0][1][1][1], 0);
      EXPECT_EQ(fc.bayer.kernels[0][0][1][1], 63);
    }
  }
  // A 12-bit recording passes its values unshifted.
  auto rec = Vq("vq12", 64, 64);
  EditPlay(rec, [](std::vector<uint8_t>& p) {
    p[1721] = 2;
    PutBE16(p, 1740, 4000);
    PutBE16(p, 1742, 400);
    PutBE16(p, 1744, 45);
  });
  LutRecorder fc(rec.gen.get(), rec.play.get(), rec.dsp.get(), rec.fpn.get(), rec.fsz.get(), 0);
  fc.init();
  ASSERT_EQ(fc.calls.size(), 1u);
  EXPECT_EQ(fc.calls[0][0], 4000);
  EXPECT_EQ(fc.calls[0][1], 400);
}

TEST(VqFcInit, FirstRevisionTakesTheDspMatrix) {
  for (bool flag : {true, false}) {
    SCOPED_TRACE(flag);
    auto rec = Vq("vq10", 64, 64);
    // The 80-byte DSP record: flag word at 56, coefficients at 62.
    std::vector<uint8_t> d(80, 0);
    // Byte 59 is the low byte of the big-endian flag word at 56.
    d[59] = flag ? 1 : 0;
    // Steps of 4 x i hit the diagonal of the 3 x 3 matrix; the last entry, at 62 + 16, ends
    // exactly at byte 80.
    for (int i = 0; i < 3; ++i) PutBE16(d, 62 + 2 * (4 * i), 8192);
    // Without the matrix-correction flag of the later revisions.
    EditPlay(rec, [](std::vector<uint8_t>& p) { p[1673] = 0; });
    // Installed after EditPlay, which would otherwise overwrite it with a DSP object made from the
    // play record.
    rec.dsp = std::make_unique<VqDsp>(d.data(), d.size());
    auto fc = rec.MakeConverter(0);
    fc->vqFirstRevision = true;
    fc->init();
    EXPECT_EQ(fc->bayer.kernels[0][1][1][1], flag ? 64 : 0);
  }
}

TEST(VqFcInit, FpnThatDoesNotFitPassesThrough) {
  auto rec = Vq("vq10", 64, 64);
  rec.fpn = synth::MakeFpn(9, 32, 32);  // smaller than the frame
  auto fc = rec.MakeConverter(1);
  fc->init();
  // typeid compares the exact dynamic type: only the base FpnFilter will do, where a dynamic_cast
  // would also accept a derived filter.
  EXPECT_EQ(typeid(*fc->fpnFilter), typeid(FpnFilter));
  fc->SetImage(rec.FrameData());
  auto fits = Vq("vq10", 64, 64);
  fits.fpn = synth::MakeFpn(9, 64, 64);
  auto ok = fits.MakeConverter(1);
  ok->init();
  EXPECT_NE(typeid(*ok->fpnFilter), typeid(FpnFilter));
}

TEST(VqFcInit, CellOffsetsBySensorColourType) {
  const struct { int type, x, y; } rows[] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {4, 1, 1}, {5, 0, 1}};
  for (const auto& r : rows) {
    auto rec = Vq("vq10", 64, 64, 0, r.type);
    auto fc = rec.MakeConverter(1);
    fc->init();
    EXPECT_EQ(fc->bayer.phaseX, r.x) << r.type;
    EXPECT_EQ(fc->bayer.phaseY, r.y) << r.type;
  }
}

TEST(VqFcInit, SidewaysHeadsAndDepth) {
  for (const char* dev : {"vq6 ", "vq9 ", "vq4 "}) {
    // Device names are padded with a space to four characters.
    auto rec = Vq("vq10", 64, 64, 0, -1, dev);
    auto fc = rec.MakeConverter(1);
    fc->init();
    EXPECT_EQ(fc->sensorAngle, std::string(dev) == "vq4 " ? 0 : 90) << dev;
  }
  // 12-bit data stays on the 10-bit path.
  auto rec = Vq("vq12", 64, 64);
  auto fc = rec.MakeConverter(1);
  fc->init();
  EXPECT_EQ(fc->depth12, 0);
  // The unpacker's table reduces twelve bits to ten, so later stages see ten-bit data, while the
  // packed frame keeps its size of 64 x 64 x 3 / 2 = 6144 bytes.
  EXPECT_EQ(static_cast<VqFc&>(*fc).GetVqUnpacker()->GetOutDepth(), 10);
  EXPECT_EQ(fc->GetPackedFrameBytes(), 64u * 64u * 3u / 2u);
}

TEST(VqFcFrame, SetImageDoesNoRowRepairAndRawPixelIsZero) {
  auto rec = Vq("vq10", 64, 64, 0, -1, "", -1);
  // A flat frame of 300 everywhere: no row or column copy can show.
  std::vector<uint16_t> flat(64 * 64, 300);
  ASSERT_TRUE(vqpack::PackVq(0, 10, 64, 64, 0, flat, rec.frame));
  auto fc = rec.MakeConverter(1);
  fc->init();
  fc->SetImage(rec.FrameData());
  const uint16_t* raw = fc->GetRaw();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(raw[size_t(y + 1) * 64 + x + 1], 300);
  // The probe gives 0 for this converter although the frame holds 300 there.
  EXPECT_EQ(fc->GetRawPixel(3, 3), 0);
  EXPECT_EQ(fc->GetRawPixel(63, 63), 0);
}

TEST(VqFcFrame, DefectListFromFpnFlagsInIndexOrder) {
  auto rec = Vq("vq10", 64, 64);
  // A 72 x 72 table around the frame; flags inside and outside the frame.
  const int fw = 72, fh = 72;
  std::vector<uint8_t> data;
  // Entry numbers are row x 72 + column, from the table's first entry to its last, 5183. Column 4
  // in row 40 sits exactly on the frame's left edge.
  const std::vector<int> flagged = {0, 5 * 72 + 10, 40 * 72 + 4, 40 * 72 + 30, 71 * 72 + 71};
  for (int e = 0; e < fw * fh; ++e) {
    const bool f = std::find(flagged.begin(), flagged.end(), e) != flagged.end();
    // An entry is four bytes: a big-endian word whose top bit is the defect flag, here over a
    // value of 500, and a second word left at zero.
    const uint16_t a = uint16_t(f ? 0x8000 | 500 : 500);
    data.push_back(uint8_t(a >> 8));
    data.push_back(uint8_t(a));
    data.push_back(0);
    data.push_back(0);
  }
  const uint8_t none[5] = {0, 0, 0, 0, 0};
  const auto r = synth::FpnRecord(9, fw, fh, 2, none, {data}, -1);
  rec.fpn = std::make_unique<VqFpn>(r.data(), r.size());
  auto fc = rec.MakeConverter(1);
  fc->init();
  ASSERT_EQ(fc->defect.correctType, 2);
  // Offsets (72 - 64) / 2 = 4: table (10, 5) and (4, 40), (30, 40) are in the
  // frame; (0, 0) and (71, 71) are not.
  ASSERT_EQ(fc->defect.points.size(), 3u);
  // Points keep the table's coordinates; the offset of 4 only decides whether they lie in the
  // frame, from 4 to 67.
  EXPECT_EQ(fc->defect.points[0].x, 10);
  EXPECT_EQ(fc->defect.points[0].y, 5);
  EXPECT_EQ(fc->defect.points[1].x, 4);
  EXPECT_EQ(fc->defect.points[2].x, 30);
  // Runs the correction with these points, including the one whose left neighbours fall outside
  // the frame.
  fc->SetImage(rec.FrameData());
}

TEST(VqFcSettings, AwbKindFromItsOwnValue) {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array and
  // not a literal.
  char tmpl[] = "/tmp/vqreg.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path db = fs::path(tmpl) / "registry.db";
  setenv("ZENTARO_REGISTRY", db.c_str(), 1);
  auto rec = Vq("vq10", 64, 64);
  auto fc = rec.MakeConverter(1);
  fc->init();
  EXPECT_EQ(fc->GetAwbKind(), 0);
  auto put = [](const char* name, uint32_t v) {
    zen::HKEY k = nullptr;
    ASSERT_EQ(zen::RegCreateKeyEx(zen::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vem\\QX_VSFF_FC", 0, nullptr, 0,
                                  zen::KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    ASSERT_EQ(zen::RegSetValueEx(k, name, 0, zen::REG_DWORD, reinterpret_cast<const zen::BYTE*>(&v), 4), 0);
    zen::RegCloseKey(k);
  };
  // 2 is not accepted and reads as 0, the same as a missing value. The changes show without
  // another init, because GetAwbKind reads the setting when called.
  put("AWBKindGX", 2);
  EXPECT_EQ(fc->GetAwbKind(), 0);
  put("AWBKind", 1);  // the other converters' value is not this one's
  EXPECT_EQ(fc->GetAwbKind(), 0);
  put("AWBKindGX", 1);
  EXPECT_EQ(fc->GetAwbKind(), 1);
  unsetenv("ZENTARO_REGISTRY");
  fs::remove_all(tmpl);
}

}  // namespace
