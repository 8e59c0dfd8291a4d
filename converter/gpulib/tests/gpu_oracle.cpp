// The GPU development run by the host backend against the library's own
// development (krd_core, the code behind libKRDlib.so) on the same frames.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "gpulib/CudaConverter.h"
#include "internal.hpp"
#include "pipeline.hpp"
#include "krd.h"
#include "pipeline/C5281Fc.h"
#include "pipeline/VqPack.h"
#include "scratch_dir.h"

namespace {

// Develops the same synthetic mosaic twice, once by the processor library and once by the GPU
// kernels on the host backend, and compares the pictures. MakeFrame draws the mosaic, PackFor
// packs it as the model's camera would, and Device uploads it and reads the unpacked samples back.
// Library develops those samples and returns the tone table it used, which Develop loads into the
// device before converting. Later tests compare white-balance statistics and defect repairs in the
// same manner, check the statistics against a Python script, and run the command-line converter to
// check rotation and size.
struct Frame {
  int32_t w, h;
  std::vector<uint16_t> samples;
};

// Smooth colour regions, edges and noise on a 10-bit mosaic.
Frame MakeFrame(int32_t w, int32_t h, uint32_t seed, int32_t bits = 10) {
  Frame f{w, h, std::vector<uint16_t>(size_t(w) * h)};
  // A fixed seed gives the same noise on every run with one standard library, so a difference can
  // be reproduced.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The position in the 2 x 2 mosaic cell, 0 to 3. Below, site * 90 % 250 gives 0, 90, 180 and
      // 20, so the four sites get different levels.
      const int site = (y & 1) * 2 + (x & 1);
      int v = 200 + (x * 500) / w + (site * 90) % 250 + ((x / 24 + y / 20) % 3) * 60 + noise(rng);
      // Bright patches of 40 x 32 pixels, the first at columns 80 to 119 and rows 32 to 63, give
      // hard edges near the top of the range.
      if ((x / 40) % 5 == 2 && (y / 32) % 3 == 1) v = 900 + noise(rng);
      v = v < 1 ? 1 : v > 1023 ? 1023 : v;
      // For 12 bits the value is scaled by 4 and the position fills the two low bits, so all four
      // remainders occur. The largest result is 1023 * 4 + 3 = 4095.
      f.samples[size_t(y) * w + x] = uint16_t(bits == 12 ? v * 4 + (x + y) % 4 : v);
    }
  return f;
}

// Declared here because PackFor calls it before its definition.
std::vector<uint8_t> Pack10(const Frame& f);

// The packed frame of a model: Qx 10-bit groups (J8 in its quarter order), Vq
// streams at the model's bit length.
std::vector<uint8_t> PackFor(CudaModel model, int32_t bits, int32_t alignment, const Frame& f) {
  if (model == CudaModel::QxJ8) {
    C5281J8Fc j8;
    j8.SetWidth(uint16_t(f.w));
    j8.SetHeight(uint16_t(f.h));
    std::vector<uint8_t> words(f.samples.size() * 2), out(size_t(f.w) * f.h * 10 / 8);
    for (size_t i = 0; i < f.samples.size(); ++i) {
      // Pack is given 16-bit words with the high byte first, whatever the byte order of the
      // processor.
      words[2 * i] = uint8_t(f.samples[i] >> 8);
      words[2 * i + 1] = uint8_t(f.samples[i]);
    }
    EXPECT_TRUE(j8.Pack(out.data(), words.data()));
    return out;
  }
  if (model == CudaModel::Vq4 || model == CudaModel::Vq2) {
    std::vector<uint8_t> out;
    // The header form: 0 for Vq4, 2 for Vq2 with alignment 4, and 1 for other Vq2 frames. Only
    // form 2 carries 0x1B0F, and Device must put the same number into the proxy spec.
    const int head = model == CudaModel::Vq4 ? 0 : alignment == 4 ? 2 : 1;
    EXPECT_TRUE(vqpack::PackVq(head, bits, f.w, f.h, head == 2 ? 0x1B0F : 0, f.samples, out));
    return out;
  }
  return Pack10(f);
}

// A group of 32 samples at 10 bits takes 40 bytes. The number of samples must be a multiple of 32,
// or the last ones are not packed. A 320 x 256 frame makes 2560 groups.
std::vector<uint8_t> Pack10(const Frame& f) {
  std::vector<uint8_t> packed(size_t(f.w) * f.h * 10 / 8);
  for (size_t g = 0; g < packed.size() / 40; ++g) C5281Fc::PackGroup(&packed[g * 40], &f.samples[g * 32]);
  return packed;
}

// hue and hueDegrees are one angle in two units and must be set together: 128 / 460.8 * 180 = 50
// degrees. Library reads the first and Develop the second. The defaults change nothing: gains,
// chroma and contrast of 128 stand for 1.0.
struct Settings {
  int32_t gains[3] = {128, 128, 128};
  int32_t enh = 0;        // library code 0, 2, 4
  int32_t chroma = 128;   // 1/128 units
  int32_t hue = 0;        // library units (460.8 = 180 degrees)
  float hueDegrees = 0;
  int32_t contrast = 128;
  int32_t brightness = 0;
};

const int32_t kDevices[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};

// Runs a whole library session on the frame and returns the bottom result, a 24-bit picture with
// padded rows. table must not be null and receives the tone curve for the device. ydata is
// optional and receives the luminance. The context and the handle are opened and closed here, so
// settings do not carry over between calls.
std::vector<uint8_t> Library(int32_t key, const Frame& f, const Settings& s, std::vector<int16_t>* table,
                             int32_t depth = 10, const std::vector<std::pair<int, int>>& defects = {},
                             std::vector<int16_t>* ydata = nullptr) {
  const int32_t ctx = krd_init(2, kDevices, 0);
  const int32_t h = sdp_open(ctx, key);
  EXPECT_GT(h, 0);
  EXPECT_EQ(sdp_set_fsize(h, f.w, f.h), 0);
  EXPECT_EQ(sdp_set_brect(h, 0, 0, f.w, f.h), 0);
  // Only 12 bits is set explicitly. This call answers with the depth, where the other setters
  // answer 0.
  if (depth == 12) {
    EXPECT_EQ(sdp_set_depth(h, 12), 12);
  }
  EXPECT_EQ(sdp_set_enh(h, s.enh), 0);
  // The shift turns 1/128 units into 1/65536 units: 128 << 9 = 65536, a gain of 1.0. Chroma and
  // contrast below use the same scale.
  int32_t g[3] = {s.gains[0] << 9, s.gains[1] << 9, s.gains[2] << 9};
  EXPECT_EQ(sdp_set_rgbgain(h, g), 0);
  EXPECT_EQ(sdp_set_chroma(h, s.chroma << 9), 0);
  EXPECT_EQ(sdp_set_hue(h, s.hue << 8), 0);
  EXPECT_EQ(sdp_set_contrast(h, s.contrast << 9), 0);
  EXPECT_EQ(sdp_set_brightness(h, s.brightness), 0);
  // A 20-byte header, then 4 bytes per point: x and y, low byte first. Point (200, 17) becomes
  // 200, 0, 17, 0. The count is stored in one byte, so a list can hold at most 255 points.
  std::vector<uint8_t> defectTable(20 + 4 * defects.size(), 0);
  if (!defects.empty()) {
    defectTable[KRD_DEFECT_COUNT] = uint8_t(defects.size());
    defectTable[KRD_DEFECT_OFFSET] = 20;
    size_t i = 20;
    for (auto [x, y] : defects) {
      defectTable[i] = uint8_t(x);
      defectTable[i + 1] = uint8_t(x >> 8);
      defectTable[i + 2] = uint8_t(y);
      defectTable[i + 3] = uint8_t(y >> 8);
      i += 4;
    }
    EXPECT_EQ(sdp_set_defect(h, defectTable.data()), 0);
  }
  std::vector<int16_t> frame(f.samples.begin(), f.samples.end());
  // Rows are padded to a multiple of 4 bytes. The fill differs from the 0x5A that Develop uses, so
  // a pixel neither side wrote shows up as a difference of 75.
  std::vector<uint8_t> out(size_t((f.w * 3 + 3) & ~3) * f.h, 0xA5);
  krd_bitmapinfoheader bih{};
  bih.biSize = 40;
  bih.biWidth = f.w;
  bih.biHeight = f.h;
  EXPECT_EQ(sdp_sd2dib(h, frame.data(), &bih, out.data()), 0);
  // Read before sdp_close, while the handle still holds the picture just developed.
  if (ydata) {
    ydata->assign(size_t(f.w) * f.h, 0);
    EXPECT_EQ(sdp_get_ydata(h, f.w, f.h, ydata->data()), 0);
  }
  // The tone table the library used, for the device.
  krd::Handle hh;
  hh.key = key;
  hh.depth = depth;
  hh.tone = krd::FindCameraType(key)->tone;
  // The top of the curve is the largest sample value of the depth. It must fit the depth set in
  // the session above, or the device would get another curve than the library used.
  hh.tone.top = depth == 12 ? 4095 : 1023;
  if (depth == 12) hh.tone.customHi = 4000;
  const krd::ToneSpec spec = krd::MakeToneSpec(hh, false);
  table->resize(size_t(spec.entries));
  // One entry per table index, computed by the library's own function, so the curve itself cannot
  // cause a difference between the two pictures.
  for (int32_t k = 0; k < spec.entries; ++k) (*table)[size_t(k)] = krd::ToneEntry(spec, k);
  sdp_close(h);
  krd_term(ctx);
  return out;
}

// model selects the device converter, and key the camera type of the library that it is compared
// with. name becomes part of the test name, so gtest needs it to be unique and made of letters,
// digits and underscores.
struct Case {
  const char* name;
  CudaModel model;
  int32_t key, w, h, bits, alignment;
};

// The device converter of a case with the frame uploaded; `bayer` receives
// its unpacked frame (what the library then develops).
std::unique_ptr<CCudaFc> Device(const Case& c, const Frame& f, Frame* bayer) {
  CudaProxySpec spec = MakeProxySpec(c.model, f.w, f.h, true, c.bits, c.alignment);
  // Non-zero just for alignment 4, the case in which PackFor writes the same number into the
  // frame.
  spec.fileParam = c.alignment == 4 ? 0x1B0F : 0;
  auto fc = zen::gpu::MakeHostConverter(spec);
  // No correction planes are given, only the frame size, so the fixed-pattern correction has no
  // data of its own to apply.
  fc->SetFpn(nullptr, uint32_t(f.w), uint32_t(f.h));
  const std::vector<uint8_t> packed = PackFor(c.model, c.bits, c.alignment, f);
  fc->UploadFrame(packed.data(), uint32_t(packed.size()));
  fc->params.outputType = 0;
  *bayer = Frame{f.w, f.h, std::vector<uint16_t>(f.samples.size())};
  // Output type 0 returns the mosaic as 16-bit samples, hence two bytes each. Library gets this
  // copy, so both developments start from the same samples.
  fc->Convert(bayer->samples.data(), uint32_t(bayer->samples.size() * 2));
  return fc;
}

// Uses only the size of f. The samples are the ones Device uploaded to fc, so Device must have run
// first. Tables and parameters are all set before Convert, which reads them.
std::vector<uint8_t> Develop(CCudaFc& fc, const Frame& f, const Settings& s, const std::vector<int16_t>& table) {
  fc.SetLutYRGB(table.data(), uint32_t(table.size() * 2));
  // The library's enhancement levels as device coefficients (level / 128 of
  // the 11-tap kernel 2 in 1/64 units; the vertical second difference).
  const int32_t level = s.enh == 0 ? 0 : s.enh == 2 ? 128 : 256;
  float h[11], v[3];
  // The centre tap lands at h[5]. At level 0 all taps are 0, which turns the enhancement off.
  for (int t = -5; t <= 5; ++t) h[t + 5] = float(krd::HorizontalTap(2, t) * level / 128.0);
  // Level 128 gives -0.5, 1, -0.5 and level 256 gives -1, 2, -1. The sum is 0, so an even area
  // gets no enhancement.
  v[0] = v[2] = -float(level) / 256.0f;
  v[1] = 2.0f * float(level) / 256.0f;
  fc.SetEnhCoefH(h, sizeof h);
  fc.SetEnhCoefV(v, sizeof v);
  CudaParams& p = fc.params;
  p.matrixOn = 1;
  // 128 is a gain of 1.0, so 160 becomes 1.25 and 100 becomes 0.78125.
  for (int c = 0; c < 3; ++c) p.wbGain[c] = float(s.gains[c]) / 128.0f;
  p.chroma = float(s.chroma);
  p.hue = int32_t(s.hueDegrees);
  // 0.01745328 is pi / 180 rounded, so hueSin and hueCos carry a small rounding error that the
  // library's own integer hue does not share.
  p.hueSin = std::sin(s.hueDegrees * 0.01745328f);
  p.hueCos = std::cos(s.hueDegrees * 0.01745328f);
  p.contrast = float(s.contrast) / 128.0f;
  p.brightness = s.brightness;
  // Device left the output type at 0 for the mosaic. 3 asks for the 24-bit picture that the
  // library's output is compared with.
  p.outputType = 3;
  std::vector<uint8_t> out(size_t((f.w * 3 + 3) & ~3) * f.h, 0x5A);
  fc.Convert(out.data(), uint32_t(out.size()));
  return out;
}

struct Diff {
  int64_t compared = 0, exact = 0;
  int maxDiff = 0;
};

// Leaves out a border of margin pixels and the padding bytes at the row ends. At 320 x 256 with a
// margin of 16, it compares 288 * 224 * 3 = 193536 values. compared is the base for the share of
// exact values.
Diff Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t w, int32_t h, int32_t margin) {
  Diff d;
  const size_t stride = size_t((w * 3 + 3) & ~3);
  for (int32_t y = margin; y < h - margin; ++y)
    for (int32_t x = margin; x < w - margin; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = size_t(y) * stride + size_t(x) * 3 + size_t(c);
        const int diff = std::abs(int(a[i]) - int(b[i]));
        ++d.compared;
        if (diff == 0) ++d.exact;
        d.maxDiff = std::max(d.maxDiff, diff);
      }
  return d;
}



}  // namespace

class GpuOracle : public ::testing::TestWithParam<Case> {};

// Neutral settings: byte for byte at least 16 pixels from the edge.
TEST_P(GpuOracle, NeutralEqualsLibrary) {
  // Both sides get default Settings, so gains, hue and enhancement cannot hide a difference in the
  // basic development.
  const Case c = GetParam();
  const Frame f = MakeFrame(c.w, c.h, 7, c.bits);
  Frame bayer;
  auto fc = Device(c, f, &bayer);
  std::vector<int16_t> table;
  std::vector<int16_t> libY;
  const auto lib = Library(c.key, bayer, Settings{}, &table, c.bits == 12 ? 12 : 10, {}, &libY);
  const auto dev = Develop(*fc, f, Settings{}, table);
  const Diff d = Compare(lib, dev, c.w, c.h, 16);
  EXPECT_EQ(d.exact, d.compared) << c.name << " max difference " << d.maxDiff;
  // The luminance kept for the Brightness - Contrast dialog: the frame area,
  // rows packed at the frame width, as the library keeps it.
  std::vector<int16_t> devY(size_t(c.w) * c.h, -1);
  // Reads what the last Convert kept, so it must come after Develop. The buffer starts at -1, so
  // samples left unwritten stand out.
  fc->GetBayer2(devY.data(), uint32_t(devY.size() * 2));
  int64_t same = 0, compared = 0;
  for (int32_t y = 16; y < c.h - 16; ++y)
    for (int32_t x = 16; x < c.w - 16; ++x, ++compared) same += devY[size_t(y) * c.w + x] == libY[size_t(y) * c.w + x];
  EXPECT_EQ(same, compared) << c.name;
}

// Gains, hue, chroma, contrast, brightness and enhancement level 2: the
// device's float parameters and 1/10000 coefficients leave at most 2 levels.
TEST_P(GpuOracle, AdjustedWithinTwoLevels) {
  // The frame uses another seed than the neutral test. Green keeps its gain of 128, while red
  // rises to 1.25 and blue falls to 0.78125.
  const Case c = GetParam();
  const Frame f = MakeFrame(c.w, c.h, 11, c.bits);
  Settings s;
  s.gains[0] = 160;
  s.gains[2] = 100;
  s.enh = 4;
  s.chroma = 160;
  s.hue = 128;  // 50 degrees
  s.hueDegrees = 50.0f;
  s.contrast = 144;
  s.brightness = 8;
  Frame bayer;
  auto fc = Device(c, f, &bayer);
  std::vector<int16_t> table;
  const auto lib = Library(c.key, bayer, s, &table, c.bits == 12 ? 12 : 10);
  const auto dev = Develop(*fc, f, s, table);
  const Diff d = Compare(lib, dev, c.w, c.h, 16);
  EXPECT_LE(d.maxDiff, 2) << c.name;
  // A limit of 2 alone would let the whole picture be slightly off, so 99.5 percent of the values
  // must also be equal.
  EXPECT_GE(double(d.exact) / double(d.compared), 0.995) << c.name;
}

// Vq4 and Vq2 run at 10 and 12 bits. Alignment 4 appears only with Vq2 and key 7, which selects
// header form 2 in PackFor. The names ending in _full repeat a model at a larger frame size.
INSTANTIATE_TEST_SUITE_P(Models, GpuOracle,
                         ::testing::Values(Case{"J7", CudaModel::QxJ7, 1, 320, 256, 10, 0},
                                           Case{"7300", CudaModel::Qx7300, 2, 256, 192, 10, 0},
                                           Case{"J8", CudaModel::QxJ8, 5, 256, 192, 10, 0},
                                           Case{"LT3QD9", CudaModel::QxLT3QD9, 9, 256, 192, 10, 0},
                                           Case{"Vq4_10", CudaModel::Vq4, 7, 256, 192, 10, 0},
                                           Case{"Vq4_12", CudaModel::Vq4, 7, 256, 192, 12, 0},
                                           Case{"Vq2_D7T2", CudaModel::Vq2, 7, 256, 192, 10, 4},
                                           Case{"Vq2_N2R6", CudaModel::Vq2, 8, 256, 192, 10, 0},
                                           Case{"Vq2_N2R6_12", CudaModel::Vq2, 8, 256, 192, 12, 0},
                                           Case{"J7_full", CudaModel::QxJ7, 1, 1280, 1024, 10, 0},
                                           Case{"J8_full", CudaModel::QxJ8, 5, 1280, 1024, 10, 0},
                                           Case{"LT3QD9_full", CudaModel::QxLT3QD9, 9, 640, 480, 10, 0},
                                           Case{"Vq4_12_full", CudaModel::Vq4, 7, 1280, 1024, 12, 0},
                                           Case{"Vq2_D7T2_full", CudaModel::Vq2, 7, 1280, 1024, 10, 4},
                                           Case{"Vq2_N2R6_full", CudaModel::Vq2, 8, 640, 480, 10, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// The white-balance pre-pipeline's planes against the library's own stages
// up to the colour matrix (krd::DevelopToMatrix): the area statistic over
// interior rectangles reads the same samples of both.
TEST(GpuOracleStatistics, AreaGainsEqualTheLibraryPlanes) {
  const int32_t w = 320, h = 256;
  Frame f = MakeFrame(w, h, 21);
  // A colour cast, so the gains are not all 1.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint16_t& v = f.samples[size_t(y) * w + x];
      // Red sits on even rows and odd columns, blue on odd rows and even columns. Red is raised by
      // 1.3 and blue lowered to 0.8, so 500 becomes 650 or 400. The limit of 1023 keeps the result
      // within 10 bits.
      const bool red = (y & 1) == 0 && (x & 1) == 1, blue = (y & 1) == 1 && (x & 1) == 0;
      v = uint16_t(std::min(1023, red ? v * 13 / 10 : blue ? v * 8 / 10 : int(v)));
    }
  krd::Handle hh;
  hh.key = 1;
  hh.frameWidth = w;
  hh.frameHeight = h;
  hh.depth = 10;
  hh.block = krd::FindCameraType(1)->block;
  // A header of zeros is a list without points, so no sample is repaired.
  hh.defect.assign(krd::kDefectHeader, 0);
  // The working planes hold the frame with a margin on both sides, so the library can filter at
  // the edges.
  const int32_t W = w + 2 * hh.block.marginX, H = h + 2 * hh.block.marginY;
  std::vector<int16_t> planes[6];
  for (auto& p : planes) p.assign(size_t(W) * H, 0);
  krd::Planes p;
  // The views point into the vectors, which must not be resized while p is in use.
  auto view = [&](int i) { return krd::PlaneView{planes[i].data(), W, W, H}; };
  p.R = view(0);
  p.G = view(1);
  p.B = view(2);
  p.Y = view(3);
  p.raw = view(4);
  p.F = view(5);
  std::vector<int16_t> frame(f.samples.begin(), f.samples.end());
  krd::DevelopToMatrix(hh, p, frame.data(), krd::WorkingPhase(hh));

  auto fc = zen::gpu::MakeHostConverter(MakeProxySpec(CudaModel::QxJ7, w, h, true, 10, 0));
  fc->SetFpn(nullptr, uint32_t(w), uint32_t(h));
  fc->params.matrixOn = 1;
  const auto packed = Pack10(f);
  // No Convert follows: GetAreaWB works from the uploaded frame by itself.
  fc->UploadFrame(packed.data(), uint32_t(packed.size()));
  const zen::gpu::WbPlanes lib{planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(), W, H};
  // Shifts a position from the device's plane with its border of 16 to the library's with marginX.
  // If marginX were 8, x 20 would become column 12.
  const int32_t m = 16 - hh.block.marginX;  // the device's border is wider
  int compared = 0;
  for (const auto& r : {std::array<int32_t, 4>{20, 20, 64, 48}, {100, 40, 120, 100}, {200, 150, 90, 80}}) {
    float gr, gg, gb;
    fc->GetAreaWB(r[0], r[1], r[2], r[3], &gr, &gg, &gb);
    int32_t want[3];
    zen::gpu::AreaWBGains(lib, r[0] - m, r[1] - m, r[2], r[3], want);
    // want is in 1/128 units, and 160 * 512 / 65536 = 1.25. A float holds such a value exactly, so
    // the test can ask for equality.
    EXPECT_EQ(gr, float(want[0] * 512) / 65536.0f) << r[0];
    EXPECT_EQ(gg, float(want[1] * 512) / 65536.0f) << r[0];
    EXPECT_EQ(gb, float(want[2] * 512) / 65536.0f) << r[0];
    // Counts the rectangles whose gains are not neutral. Without such a rectangle, the equalities
    // above would also hold for statistics that return 128 for everything.
    compared += want[0] != 128 || want[2] != 128;
  }
  EXPECT_GT(compared, 0);  // the cast shows
}

// Defects at green, red and blue sites (and one outside the frame) are
// repaired as the library repairs them, in list order.
TEST(GpuOracleDefects, RepairsEqualTheLibrary) {
  const Case c{"J7", CudaModel::QxJ7, 1, 256, 128, 10, 0};
  Frame f = MakeFrame(c.w, c.h, 5);
  // Several points are neighbours, such as (41, 30) and (42, 30), so repairing one may read the
  // other and the order of the list matters.
  const std::vector<std::pair<int, int>> points = {{41, 30}, {42, 30}, {41, 31}, {40, 31}, {100, 64}, {101, 64},
                                                   {150, 90}, {151, 91}, {200, 17}, {60, 100}, {61, 100}};
  for (auto [x, y] : points) f.samples[size_t(y) * c.w + x] = 1023;
  Frame bayer;
  // The mosaic is read back before the defects are set, so the library gets the damaged samples
  // and has to repair them itself.
  auto fc = Device(c, f, &bayer);
  std::vector<uint32_t> list;
  // x goes into the upper 16 bits and y into the lower: (41, 30) becomes 41 * 65536 + 30 =
  // 2687006.
  for (auto [x, y] : points) list.push_back((uint32_t(x) << 16) | uint32_t(y));
  // The frame is 256 wide. The library's list lacks this point, so equal pictures also show that
  // the device ignored it.
  list.push_back((uint32_t(300) << 16) | 40u);  // outside the frame: skipped
  // Takes the number of points, where the table setters take bytes.
  fc->SetDefects(list.data(), uint32_t(list.size()));
  std::vector<int16_t> table;
  const auto lib = Library(c.key, bayer, Settings{}, &table, 10, points);
  const auto dev = Develop(*fc, f, Settings{}, table);
  std::vector<int16_t> plain;
  const auto unrepaired = Library(c.key, bayer, Settings{}, &plain);
  const Diff d = Compare(lib, dev, c.w, c.h, 16);
  EXPECT_EQ(d.exact, d.compared) << "max difference " << d.maxDiff;
  EXPECT_NE(Compare(lib, unrepaired, c.w, c.h, 16).maxDiff, 0);  // the repairs show
}

// The three statistics against an independent numpy version (tests/oracle/wb.py)
// on random colour-cast planes, at depths 10 and 12.
TEST(GpuOracleStatistics, StatisticsEqualNumpy) {
  const int32_t pw = 352, ph = 288;
  // The command line below repeats these six numbers as text, so a change must be made in both
  // places.
  const uint8_t lim[6] = {168, 255, 115, 212, 134, 147};
  const zen::testing::ScratchDir scratch("gpu_wb_");
  const std::string file = scratch.prefix() + "planes.bin";
  for (int32_t depth : {10, 12})
    for (uint32_t seed : {1u, 2u, 3u}) {
      std::mt19937 rng(seed);
      std::uniform_int_distribution<int> level(0, 1150), noise(-20, 20);
      const double castR = 1.0 + 0.1 * seed, castB = 1.0 - 0.07 * seed;
      std::vector<int16_t> planes(size_t(4) * pw * ph);
      // The four planes lie one after another as R, G, B and Y, and the file written for the
      // script has the same order.
      int16_t *R = planes.data(), *G = R + pw * ph, *B = G + pw * ph, *Y = B + pw * ph;
      const int32_t s = depth == 12 ? 4 : 1;
      for (int32_t i = 0; i < pw * ph; ++i) {
        // Levels up to 1150 and noise of 20 either way give samples below 0 and above 1023, so the
        // statistics also meet values outside the nominal range.
        const int v = level(rng);
        Y[i] = int16_t(v * s);
        G[i] = int16_t((v + noise(rng)) * s);
        // The cast turns around 128: with seed 1, a level of 628 becomes 128 + 500 * 1.1 = 678
        // before noise, while 128 stays as it is.
        R[i] = int16_t(int(128 + (v - 128) * castR + noise(rng)) * s);
        B[i] = int16_t(int(128 + (v - 128) * castB + noise(rng)) * s);
      }
      {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(planes.data(), 2, planes.size(), f), planes.size());
        // Closing writes out the buffered data, so the script started below reads a complete file.
        std::fclose(f);
      }
      const int32_t ax = 40, ay = 30, aw = 120, ah = 90;
      const std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/converter/gpulib/tests/oracle/wb.py " +
                              file + " " + std::to_string(pw) + " " + std::to_string(ph) + " " + std::to_string(depth) +
                              " 168 255 115 212 134 147 " + std::to_string(ax) + " " + std::to_string(ay) + " " +
                              std::to_string(aw) + " " + std::to_string(ah);
      FILE* p = ::popen(cmd.c_str(), "r");
      ASSERT_NE(p, nullptr);
      int want[9] = {};
      // Three triples in a fixed order: first frame statistic, second frame statistic, area. got
      // is filled in the same order at offsets 0, 3 and 6.
      const int n = std::fscanf(p, "%d %d %d %d %d %d %d %d %d", &want[0], &want[1], &want[2], &want[3], &want[4],
                                &want[5], &want[6], &want[7], &want[8]);
      // The exit status is checked before the count, so a script that failed is reported as such.
      ASSERT_EQ(::pclose(p), 0);
      ASSERT_EQ(n, 9);
      const zen::gpu::WbPlanes wp{R, G, B, Y, pw, ph};
      int32_t got[9];
      zen::gpu::FrameWBGains(wp, depth, got);
      zen::gpu::FrameWB2Gains(wp, lim, depth, got + 3);
      zen::gpu::AreaWBGains(wp, ax, ay, aw, ah, got + 6);
      for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], want[i]) << "depth " << depth << " seed " << seed << " value " << i;
      EXPECT_NE(got[0], 128) << "the cast shows";
    }
}

// fcconv's class 4 on the host backend, read back by Pillow and ImageMagick:
// 90, 180 and 270 degrees are numpy.rot90 of 0 degrees (k = -1, 2, 1), and a
// 330 x 202 window at 90 degrees is a 204 x 330 bitmap.
TEST(GpuOracleRotation, PillowAndIdentify) {
  const zen::testing::ScratchDir scratch("gpu_rotation_");
  const std::string dir = scratch.prefix();
  // Output is discarded, so only the exit status and the written bitmap tell what happened.
  auto run = [&](const std::string& args, const std::string& out) {
    const std::string cmd = std::string(FCCONV) + " --synthetic qx10:320x256:ramp --device qx3 --class 4 --gpu host " +
                            args + " --out " + dir + out + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
  };
  for (int a : {0, 90, 180, 270}) ASSERT_EQ(run("--angle " + std::to_string(a), "rot" + std::to_string(a) + ".bmp"), 0);
  ASSERT_EQ(::system((std::string(FCCONV) + " --synthetic qx10:640x480:bars --device qx3 --class 4 --gpu host "
                      "--angle 90 --window 32,40,330,202 --out " + dir + "win.bmp >/dev/null 2>&1").c_str()), 0);
  // Prints True only if all three turned pictures match. array_equal is also false for a different
  // shape, so a wrong width or height fails as well.
  const std::string py = std::string(ZEN_PYTHON) + " -c \"import numpy as np; from PIL import Image; d='" + dir +
                         "'; a=np.asarray(Image.open(d+'rot0.bmp')); "
                         "print(all(np.array_equal(np.asarray(Image.open(d+'rot%d.bmp' % g)), np.rot90(a, k)) "
                         "for g, k in ((90, -1), (180, 2), (270, 1))))\"";
  FILE* p = ::popen(py.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  ::pclose(p);
  EXPECT_STREQ(line, "True\n");
  FILE* id = ::popen(("identify -format '%w %h' " + dir + "win.bmp").c_str(), "r");
  ASSERT_NE(id, nullptr);
  char size[64] = {};
  ASSERT_NE(std::fgets(size, sizeof size, id), nullptr);
  ::pclose(id);
  // The identify format has no line break, so the text must match exactly. The width is 204
  // because the turned side of 202 is rounded up to a multiple of 4.
  EXPECT_STREQ(size, "204 330");
}

// Against classes 0 and 1 (another development) only the geometry and the
// neutrality compare: the same bitmap size for each turn and window, and a
// flat grey frame without the colour matrix stays grey (channels within 1).
TEST(GpuOracleRotation, GeometryAndNeutralityAgainstTheProcessorClasses) {
  const zen::testing::ScratchDir scratch("gpu_classes_");
  const std::string dir = scratch.prefix();
  // Returns the width and height as text, or an empty string if identify gives none. A later call
  // for the same class overwrites its bitmap.
  auto size = [&](const std::string& args, int cls) {
    const std::string out = dir + "cls" + std::to_string(cls) + ".bmp";
    const std::string cmd = std::string(FCCONV) + " --synthetic qx10:320x256:flat:400 --device qx3 --class " +
                            std::to_string(cls) + (cls == 4 ? " --gpu host " : " ") + args + " --out " + out +
                            " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    FILE* id = ::popen(("identify -format '%w %h' " + out).c_str(), "r");
    char text[64] = {};
    if (!id || !std::fgets(text, sizeof text, id)) text[0] = 0;
    if (id) ::pclose(id);
    return std::string(text);
  };
  for (const std::string args : {"", "--angle 90", "--angle 180 --window 32,16,200,120", "--angle 270 --window 64,40,128,100"}) {
    const std::string gpu = size(args, 4);
    // Without this check, empty answers from all classes would count as equal.
    EXPECT_FALSE(gpu.empty()) << args;
    for (int cls : {0, 1}) EXPECT_EQ(gpu, size(args, cls)) << args << " class " << cls;
  }
  // Without the camera's colour matrix (its rows do not sum to 1) grey stays grey.
  ASSERT_FALSE(size("--matrix 0", 4).empty());
  // cls4.bmp now holds the picture made with --matrix 0. The conversion to int matters because
  // 8-bit subtraction wraps: 3 - 4 would give 255. 16 pixels are cut from each edge.
  const std::string py = std::string(ZEN_PYTHON) + " -c \"import numpy as np; from PIL import Image; "
                         "a=np.asarray(Image.open('" + dir + "cls4.bmp')).astype(int)[16:-16, 16:-16]; "
                         "print(int(max(np.abs(a[...,0]-a[...,1]).max(), np.abs(a[...,1]-a[...,2]).max())))\"";
  FILE* p = ::popen(py.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int spread = -1;
  ASSERT_EQ(std::fscanf(p, "%d", &spread), 1);
  ::pclose(p);
  EXPECT_LE(spread, 1);
}
