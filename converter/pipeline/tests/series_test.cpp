// The companding tables, the Tov and Jo converters, and the T3 and raw-file
// converters over synthetic recordings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "pipeline/Lut.h"
#include "pipeline/SyntheticSeries.h"
#include "pipeline/TovFc.h"
#include "pipeline/VqFc.h"
#include "sections/JoPlay.h"

namespace {

// Pins down the companding tables and the tov10, jo8, raw8 and t3 converters with worked numbers.
// The table tests build CLUT, CPreDecomp and CPost directly. The converter tests let Make
// synthesise a recording, take a converter from it, call init, and then read fields or run the
// frame through Develop for a picture. Knee, gamma, enhancement and angle are set after init and
// before the picture is made. Refusals are provoked through the recording and checked by the
// exception thrown.
TEST(Clut, RangesSegmentsAndApply) {
  EXPECT_THROW(CLUT<short>(5, 1, 0, 10), Range<short>::illegal);
  EXPECT_THROW(CLUT<short>(0, 10, 9, 3), Range<short>::illegal);
  // A maximum one below the minimum is the accepted empty range, as -1 - 0 + 1 = 0 entries; the
  // two ranges above fall further short and are refused.
  CLUT<short> empty(0, -1, 0, -1);
  EXPECT_EQ(empty.Count(), 0);

  CLUT<short> t(-4, 20, 0, 30);
  EXPECT_EQ(t.Count(), 25);
  // Offsets count from the segment's own start: entry 5 is 2 + 3 x 9 = 29, and entry 6 would be 32
  // but stops at the output maximum of 30.
  t.Segment(3, 2, -4, 6);  // 2, 5, 8, ... clamped at 30
  EXPECT_EQ(t.Get(-4), 2);
  EXPECT_EQ(t.Get(5), 29);
  EXPECT_EQ(t.Get(6), 30);
  for (int i = 7; i <= 20; ++i) EXPECT_EQ(t.Get(i), 30) << i;  // the last entry repeats
  // Entry 3 is 2.5, truncated to 2. The segment ends at entry 4 with 3, which then replaces the
  // 30s up to entry 20.
  t.Segment(0.5, 1, 0, 4);
  EXPECT_EQ(t.Get(3), 2);
  EXPECT_EQ(t.Get(20), 3);
  // In place, with a shift.
  std::vector<uint16_t> v = {0, 1, 2};
  // The shift goes left before the lookup: 0, 1, 2 become indices 0, 2, 4, whose entries are 1, 2,
  // 3.
  t.Apply(v.data(), v.data(), v.size(), 1);
  EXPECT_EQ(v, (std::vector<uint16_t>{1, 2, 3}));
  // The lower input bound stays at -4, so four entries end at -1.
  t.Resize(4);
  EXPECT_EQ(t.inMax, -1);

  std::ostringstream os;
  CPost post;
  post.Build(0);
  post.Dump(os);
  EXPECT_EQ(os.str().rfind("Input Min[0] Max[2048]\n\nOriginal Points\nIn, Out\nLUT\n0, 0\n1, 1\n", 0), 0u);
  const std::string path = std::filesystem::temp_directory_path() / ("clut_dump_" + std::to_string(::getpid()) + ".txt");
  ASSERT_TRUE(post.DumpToFile(path));
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), os.str());
  std::filesystem::remove(path);
}

TEST(Clut, CompandingVectors) {
  CPreDecomp pre;
  pre.Build();
  CPost post;
  post.Build(0);
  // Tov: the raw sample is halved first.
  const struct { int raw, half, expanded, out; } tov[] = {{600, 300, 982, 511}, {100, 50, 100, 100}};
  for (const auto& c : tov) {
    EXPECT_EQ(c.raw >> 1, c.half);
    EXPECT_EQ(pre.Get(c.half), c.expanded);
    EXPECT_EQ(post.Get(c.expanded), c.out);
  }
  // From here the table climbs 8 per entry: 470 + 8 x 69 = 1022 at 305. The next step would be
  // 1030, so 306 is held at 1023.
  EXPECT_EQ(pre.Get(236), 470);
  EXPECT_EQ(pre.Get(305), 1022);
  EXPECT_EQ(pre.Get(306), 1023);
  EXPECT_EQ(pre.Get(1023), 1023);
  EXPECT_EQ(post.Get(2048), post.Get(1023));
  // Jo bytes go straight into the pre-decompression table.
  const uint8_t b[2] = {255, 100};
  uint16_t s[2];
  pre.ApplyBytes(s, b, 2, 0);
  EXPECT_EQ(s[0], 622);
  EXPECT_EQ(s[1], 200);
  // A start moves the post table's first segment.
  CPost shifted;
  shifted.Build(-10);
  // The first segment starts at -10 with slope 1: input 0 is clamped to 0 and input 20 gives 10.
  EXPECT_EQ(shifted.Get(0), 0);
  EXPECT_EQ(shifted.Get(20), 10);
}

synth::SeriesRecording Make(const std::string& series, int w, int h, const std::string& pattern = "bars",
                            const std::string& device = "", int fps = 0) {
  synth::SeriesOptions o;
  o.series = series;
  o.width = w;
  o.height = h;
  o.pattern = pattern;
  o.device = device;
  o.fps = fps;
  synth::SeriesRecording rec;
  std::string err;
  // A fatal gtest assertion needs a void function, so a failed synthesis is only recorded and the
  // caller goes on with what rec holds.
  EXPECT_TRUE(synth::MakeSeries(o, rec, err)) << err;
  return rec;
}

// The buffer is sized from the converter's own header, so an angle must be set before the call.
std::vector<uint8_t> Develop(BaseFc& fc, const uint8_t* frame) {
  BitmapInfoHeader h;
  fc.GetBitmapInfo(h);
  // The 0xEE fill is not black, so bytes that conv leaves unwritten cannot pass for padding.
  std::vector<uint8_t> out(DibStride(h.biWidth) * size_t(h.biHeight), 0xEE);
  fc.SetImage(frame);
  fc.conv(out.data());
  return out;
}

TEST(Tov, GeometryAndHeader) {
  auto rec = Make("tov10", 640, 480);
  auto fc = rec.MakeConverter(1);
  fc->init();
  EXPECT_EQ(fc->kind, 4);
  EXPECT_EQ(fc->height, 240);
  EXPECT_EQ(fc->GetPackedFrameBytes(), 640u * 240u * 10u / 8u);
  BitmapInfoHeader h;
  fc->GetBitmapInfo(h);
  EXPECT_EQ(h.biWidth, 640);
  EXPECT_EQ(h.biHeight, 384);
  fc->SetConvertAngle(90);
  // Turning swaps the axes: the factor 8/5 that made 384 of 240 rows now makes a width of 768 from
  // 480. No conv may follow, as the frame does not have 480 rows.
  fc->convH = 480;  // header arithmetic only
  fc->GetBitmapInfo(h);
  EXPECT_EQ(h.biWidth, 768);
  EXPECT_EQ(h.biHeight, 640);
  // Fewer than 240 rows cannot hold a half-line frame.
  auto small = Make("tov10", 640, 200);
  auto bad = small.MakeConverter(1);
  try {
    bad->init();
    ADD_FAILURE() << "accepted";
  } catch (const BaseFcException& e) {
    EXPECT_EQ(e.GetCode(), 219);
  }
}

// SetKnee(1) leaves the picture byte for byte the same, while SetGamma(2) writes 2 into both the
// gamma and the knee type of each curve, the separate luminance curve included.
TEST(Tov, KneeIsTheGammaType) {
  auto rec = Make("tov10", 128, 240);
  auto fc = rec.MakeConverter(1);
  fc->init();
  const auto a = Develop(*fc, rec.FrameData());
  fc->SetKnee(1);
  EXPECT_EQ(Develop(*fc, rec.FrameData()), a);
  fc->SetGamma(2);
  for (auto& g : fc->gammaCurves) {
    auto* j = dynamic_cast<JoGamma*>(g.get());
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->gammaType, 2);
    EXPECT_EQ(j->kneeType, 2);
  }
  auto& tov = static_cast<QxTovFc&>(*fc);
  EXPECT_EQ(static_cast<const JoGamma&>(tov.LumaCurve()).kneeType, 2);
  EXPECT_NE(Develop(*fc, rec.FrameData()), a);
}

TEST(Tov, EnhancementLevelsOnTovAndJo) {
  auto tov = Make("tov10", 128, 240);
  auto jo = Make("jo8", 128, 64);
  for (auto* rec : {&tov, &jo}) {
    auto fc = rec->MakeConverter(1);
    fc->init();
    // One converter takes the levels in turn, so each kind must also replace the one before it.
    const struct { int level, kind; } map[] = {{2, 1}, {5, 0}, {15, 8}, {0, 0}, {4, 2}, {11, 4}};
    for (const auto& m : map) {
      fc->SetEnh(m.level);
      EXPECT_EQ(static_cast<JoEnhance*>(fc->enhance.get())->kind, m.kind) << m.level;
    }
  }
}

TEST(Tov, RawPairBelowTheOffsetGivesZeroLuminance) {
  // Flat raw 4 -> 2 -> 4 -> 4: pairs sum to 8, below 16.
  auto rec = Make("tov10", 64, 240, "flat:4");
  auto fc = rec.MakeConverter(1);
  fc->init();
  Develop(*fc, rec.FrameData());
  const auto& luma = static_cast<QxTovFc&>(*fc).LumaCurve();
  // The plane holds the luminance curve's entry for 0 everywhere.
  const uint16_t* y = fc->GetYData() + 2 * 64;
  // 8 - 16 is negative and has no entry of its own, so it lands on entry 0. The pixel's position
  // does not matter in a flat frame.
  EXPECT_EQ(y[5 * 64 + 7], luma.data()[0]);
  auto rec2 = Make("tov10", 64, 240, "flat:40");  // 40 -> 20 -> 40 -> 40: 80 - 16
  auto fc2 = rec2.MakeConverter(1);
  fc2->init();
  Develop(*fc2, rec2.FrameData());
  EXPECT_EQ(fc2->GetYData()[2 * 64 + 5 * 64 + 7], static_cast<QxTovFc&>(*fc2).LumaCurve().data()[64]);
}

TEST(Jo, WeightsAndPhase) {
  // The mode picks divisor and sign: 200 / 8 = 25 is negated, 255 / 16 truncates to 15, and 252 /
  // 4 is 63.
  EXPECT_EQ(JoFc::Weight(0x05, 200), -25);
  EXPECT_EQ(JoFc::Weight(0x02, 255), 15);
  EXPECT_EQ(JoFc::Weight(0x00, 252), 63);
  // The rate moves the vertical phase for the first device only; the second has phase 1 at both
  // rates.
  const struct { const char* device; int fps, phaseY; } rows[] = {
      {"jo  ", 1000, 0}, {"jo  ", 2000, 1}, {"VD6 ", 1000, 1}, {"VD6 ", 2000, 1}};
  for (const auto& r : rows) {
    auto rec = Make("jo8", 64, 240, "bars", r.device, r.fps);
    auto fc = rec.MakeConverter(1);
    fc->init();
    EXPECT_EQ(fc->kind, 5);
    EXPECT_EQ(fc->bayer.phaseX, 0);
    EXPECT_EQ(fc->bayer.phaseY, r.phaseY) << r.device << " " << r.fps;
  }
}

TEST(Jo, OutputRowsAndPadding) {
  // Two output rules: the first device doubles the rows less two, 2 x 217 - 2 = 432, and the other
  // scales 240 by 8/5 to 384.
  const struct { const char* device; int h, rows; } geo[] = {{"jo  ", 217, 432}, {"VD6 ", 240, 384}};
  for (const auto& g : geo) {
    auto rec = Make("jo8", 572, g.h, "bars", g.device);
    auto fc = rec.MakeConverter(1);
    fc->init();
    BitmapInfoHeader h;
    fc->GetBitmapInfo(h);
    EXPECT_EQ(h.biWidth, 572);
    EXPECT_EQ(h.biHeight, g.rows) << g.device;
    Develop(*fc, rec.FrameData());
  }
  // 216 rows double to 430: turned rows are 432 pixels, the two black ones
  // after the picture at 90 and before it at 270.
  for (int angle : {90, 270}) {
    auto rec = Make("jo8", 64, 216, "flat:800");
    auto fc = rec.MakeConverter(1);
    fc->init();
    fc->SetConvertAngle(int16_t(angle));
    BitmapInfoHeader h;
    fc->GetBitmapInfo(h);
    ASSERT_EQ(h.biWidth, 432);
    ASSERT_EQ(h.biHeight, 64);
    const auto out = Develop(*fc, rec.FrameData());
    // A row is 432 x 3 = 1296 bytes, already a multiple of four, so rows follow one another
    // without DIB padding and the loop can address them by this product.
    ASSERT_EQ(out.size(), size_t(432 * 3) * 64);
    for (int row = 0; row < 64; ++row) {
      const uint8_t* r = out.data() + size_t(row) * 432 * 3;
      const int blackAt = angle == 90 ? 430 : 0;
      const int pictureAt = angle == 90 ? 0 : 2;
      for (int px : {blackAt, blackAt + 1}) EXPECT_EQ(r[3 * px] + r[3 * px + 1] + r[3 * px + 2], 0) << row;
      EXPECT_GT(r[3 * pictureAt] + r[3 * pictureAt + 1] + r[3 * pictureAt + 2], 0) << row;
      EXPECT_GT(r[3 * (pictureAt + 429)] + r[3 * (pictureAt + 429) + 1], 0) << row;
    }
  }
}

TEST(Jo, RefusalsAndUnknownDevice) {
  {
    auto rec = Make("jo8", 64, 64);
    // Copied out before rec.play is replaced, because the assignment destroys the old record.
    auto bytes = std::vector<uint8_t>(rec.play->Record().begin(), rec.play->Record().end());
    bytes[734] = 20;  // a colour-weight mode past the record
    rec.play = std::make_unique<JoPlay>(bytes.data(), bytes.size());
    auto fc = rec.MakeConverter(1);
    try {
      fc->init();
      ADD_FAILURE() << "accepted";
    } catch (const BaseFcException& e) {
      EXPECT_EQ(e.GetCode(), 219);
      EXPECT_NE(e.GetMessage().find("colour-weight"), std::string::npos);
    }
  }
  {
    // A device the Jo converter has no output for.
    synth::SeriesRecording rec = Make("jo8", 64, 64);
    std::vector<uint8_t> g(rec.gen->Record().begin(), rec.gen->Record().end());
    std::memcpy(g.data() + 152, "d5w ", 4);
    rec.gen = std::make_unique<JoGen>(g.data(), g.size());
    auto fc = rec.MakeConverter(1);
    // Both init and SetImage accept the unknown device; the refusal comes only when conv has to
    // produce output.
    fc->init();
    fc->SetImage(rec.FrameData());
    std::vector<uint8_t> out(64 * 200 * 3);
    try {
      fc->conv(out.data());
      ADD_FAILURE() << "converted";
    } catch (const BaseFcException& e) {
      EXPECT_EQ(e.GetCode(), 213);
      EXPECT_EQ(e.GetMessage(), "JoFc::Unknown Device Type.");
    }
  }
}

TEST(Jo, RawPairBelowTheRecordedOffset) {
  auto rec = Make("jo8", 64, 64, "flat:36");  // bytes 9 -> 18: pairs of 36
  auto bytes = std::vector<uint8_t>(rec.fsz->Record().begin(), rec.fsz->Record().end());
  // The pair sum of 36 is below an offset of 40 and lands on curve entry 0; the offset of 30 used
  // later gives 36 - 30 = 6.
  bytes[210] = 40;
  rec.fsz = std::make_unique<JoFsz>(bytes.data(), bytes.size());
  auto fc = rec.MakeConverter(1);
  fc->init();
  Develop(*fc, rec.FrameData());
  EXPECT_EQ(fc->GetYData()[2 * 64 + 3 * 64 + 5], static_cast<QxTovFc&>(*fc).LumaCurve().data()[0]);
  bytes[210] = 30;
  rec.fsz = std::make_unique<JoFsz>(bytes.data(), bytes.size());
  auto fc2 = rec.MakeConverter(1);
  fc2->init();
  Develop(*fc2, rec.FrameData());
  EXPECT_EQ(fc2->GetYData()[2 * 64 + 3 * 64 + 5], static_cast<QxTovFc&>(*fc2).LumaCurve().data()[6]);
}

TEST(Raw, ByteFramesKneeAndProbes) {
  auto rec = Make("raw8", 64, 48, "flat:1020");
  auto fc = rec.MakeConverter(0);
  fc->init();
  EXPECT_FALSE(fc->IsEnableFPN());
  fc->SetImage(rec.FrameData());
  // Index 64 + 1 skips one border row and one border sample. Byte 255 widens by four to 1020.
  EXPECT_EQ(fc->GetRaw()[64 + 1], 1020);
  EXPECT_EQ(fc->GetRawPixel(3, 3), 0);
  EXPECT_EQ(fc->GetFpnPixel(3, 3), 0);
  EXPECT_EQ(fc->GetPackedFrameBytes(), 64u * 48u);

  auto ramp = Make("raw8", 64, 48, "ramp");
  auto k = ramp.MakeConverter(1);
  k->init();
  k->SetKnee(0);
  const auto a = Develop(*k, ramp.FrameData());
  k->SetKnee(1);
  EXPECT_EQ(Develop(*k, ramp.FrameData()), a);
}

TEST(T3, StandardAndByteLayouts) {
  {
    auto rec = Make("t3", 64, 32, "flat:400", "vqe3");
    auto fc = rec.MakeConverter(1);
    fc->init();
    EXPECT_EQ(fc->fpnBlackOffset, 16);  // the header's black level
    EXPECT_EQ(fc->GetPackedFrameBytes(), 64u * 32u);
    fc->SetImage(rec.FrameData());
    EXPECT_EQ(fc->GetRawPixel(5, 0), 400);  // 4 x byte 100
    std::vector<uint16_t> plain(64 * 32);
    fc->LoadRawFrame(plain.data());
    EXPECT_EQ(plain[7 * 64 + 5], 400);
  }
  {
    // 333 is not a multiple of 4, so it can only survive in the ten-bit layout, not as a byte
    // widened by four.
    auto rec = Make("t3", 64, 32, "flat:333");
    auto fc = rec.MakeConverter(1);
    fc->init();
    EXPECT_EQ(fc->fpnBlackOffset, 0);
    EXPECT_EQ(fc->GetPackedFrameBytes(), 64u * 32u * 10u / 8u);
    fc->SetImage(rec.FrameData());
    EXPECT_EQ(fc->GetRawPixel(40, 7), 333);
    Develop(*fc, rec.FrameData());
  }
  {
    auto rec = Make("t3", 64, 32);
    // The ten-bit frame takes 64 x 32 x 10 / 8 = 2560 bytes, so init must refuse a recorded length
    // of 100.
    rec.fsz->SetFrameLength(100);
    auto fc = rec.MakeConverter(1);
    EXPECT_THROW(fc->init(), BaseFcException);
  }
}

}  // namespace
