/*
 * Holds the built-in camera types and turns the settings of an open handle into the numbers that
 * tone mapping and output limiting work with. The list of types is built once, on first use, and
 * only read afterwards, so a lookup can return a pointer into it. The work buffer size is computed
 * from the same list, so a larger sensor added there raises it by itself. Two helpers convert
 * between 16.16 fixed point and double.
 */
#include <algorithm>
#include <cstring>

#include "internal.hpp"

namespace krd {

namespace {

// Takes the values that differ between types; the rest gets shared defaults, apart from the
// complementary tables, which depend on the key.
CameraType MakeType(int32_t key, int32_t w, int32_t h, int32_t mosaic, int32_t maxCode, int32_t colour,
                    int32_t black, std::initializer_list<int32_t> matrix, bool setA) {
  CameraType t{};
  t.key = key;
  ParamBlock& b = t.block;
  b.sensorWidth = w;
  b.sensorHeight = h;
  b.filterPtn = mosaic;
  b.maxCode = maxCode;
  b.sensorColour = colour;
  b.marginX = 8;
  b.marginY = 8;
  b.blackOffset = black;
  b.primaryGradient = 16;
  b.primaryDark = 16;
  b.compSum = 32;
  b.compDark = 32;
  b.rgbMatrixOn = 1;
  std::copy(matrix.begin(), matrix.end(), b.matrix);
  static const int32_t k4[12] = {51, 26, -128, 102, -43, 128, 128, -43, 128, -88, 60, -3};
  static const int32_t k3[12] = {0, 85, -171, 171, -43, 128, 128, -43, 171, -85, 85, 0};
  static const int32_t other[12] = {0, 85, -170, 170, -42, 128, 128, -42, 170, -85, 85, 0};
  const int32_t* cm = key == 4 ? k4 : key == 3 ? k3 : other;
  std::copy(cm, cm + 12, b.compMatrix);
  const int32_t off4[3] = {-8, -37, -28}, off3[3] = {-32, -32, -22}, offOther[3] = {-128, -128, -64};
  const int32_t* co = key == 4 ? off4 : key == 3 ? off3 : offOther;
  std::copy(co, co + 3, b.compOffset);
  const int32_t stats[6] = {850, 160, 60, 5, 16, 1024};
  std::copy(stats, stats + 6, b.wbStats);
  b.gain[0] = b.gain[1] = b.gain[2] = 128;
  b.hEnh = 256;
  b.hCoring = 4;
  b.hKernel = 2;
  b.vEnh = 256;
  b.vCoring = 4;
  b.lpf = 1;
  b.chroma = 128;
  b.hue = 0;
  const uint8_t a[6] = {168, 255, 115, 212, 134, 147}, bb[6] = {144, 226, 141, 200, 109, 129};
  std::memcpy(b.awbLimit, setA ? a : bb, 6);
  t.tone = ToneParams{1023, 0.7, 1, 128, 0, 128, 0, 4, 0, 1023, 100};
  t.output = OutputParams{2, 0, 0, w, h};
  return t;
}

}  // namespace

// FindCameraType returns addresses of these elements, so the vector must not grow or be reordered
// after its first use.
const std::vector<CameraType>& CameraTypes() {
  static const std::vector<CameraType> types = [] {
    const std::initializer_list<int32_t> id = {128, 0, 0, 0, 128, 0, 0, 0, 128};
    std::vector<CameraType> t;
    t.push_back(MakeType(1, 1280, 1024, 3, 1023, 1, -16, {169, -30, -4, -18, 170, -70, 1, -19, 205}, true));
    t.push_back(MakeType(2, 512, 512, 3, 1023, 1, -16, {271, -80, -10, -78, 212, -46, -7, -62, 250}, true));
    t.push_back(MakeType(4, 512, 240, 1, 1023, 2, -16, {131, -20, -4, -10, 134, -53, 1, -13, 134}, true));
    t.push_back(MakeType(3, 572, 217, 2, 1023, 2, -16, {131, -20, -4, -10, 134, -53, 1, -13, 134}, true));
    t.push_back(MakeType(5, 1280, 1024, 3, 1023, 1, -16, {183, -49, 15, -73, 208, -30, 3, -61, 257}, false));
    t.push_back(MakeType(6, 1600, 1200, 3, 1199, 1, -16, {169, -30, -4, -18, 170, -70, 1, -19, 205}, true));
    t.push_back(MakeType(7, 1280, 1024, 3, 4095, 1, 0, id, false));
    t.push_back(MakeType(8, 640, 480, 2, 1023, 1, 0, id, false));
    t.push_back(MakeType(9, 640, 480, 3, 1023, 1, 0, id, false));
    t.push_back(MakeType(10, 360, 412, 3, 1023, 1, -20, id, false));
    return t;
  }();
  return types;
}

// Key 4 is stored before key 3, so a key is matched by search and cannot serve as an index.
// Unknown keys give null.
const CameraType* FindCameraType(int32_t key) {
  for (const auto& t : CameraTypes())
    if (t.key == key) return &t;
  return nullptr;
}

// Code - 1 carries px in bit 1 and py in bit 0: code 3 gives 2, so px = 1 and py = 0. An unknown
// code sets both to -1.
void MosaicPhase(int32_t code, int32_t& px, int32_t& py) {
  switch (code) {
    case 1: px = 0; py = 0; return;
    case 2: px = 0; py = 1; return;
    case 3: px = 1; py = 0; return;
    case 4: px = 1; py = 1; return;
    default: px = -1; py = -1; return;
  }
}

static std::size_t PaddedSamples(const CameraType& t) {
  return std::size_t(t.block.sensorWidth + 2 * t.block.marginX) * std::size_t(t.block.sensorHeight + 2 * t.block.marginY);
}

// Nine planes of 16-bit samples, margins included, and a table with room for the 4096 entries of
// 12-bit depth.
std::size_t ConversionLayoutBytes(const CameraType& t) {
  return 9 * PaddedSamples(t) * sizeof(int16_t) + 4096 * sizeof(int16_t);
}

std::size_t MeasurementLayoutBytes(const CameraType& t) {
  return 6 * PaddedSamples(t) * sizeof(int16_t) + std::size_t(t.block.maxCode + 1) * sizeof(uint32_t);
}

// The constant is a floor. The largest type, key 6, needs 9 * 1616 * 1216 * 2 + 8192 = 35379200
// bytes to convert, which still fits under it.
std::size_t WorkBufferSize() {
  std::size_t size = 35383008;
  for (const auto& t : CameraTypes()) size = std::max({size, ConversionLayoutBytes(t), MeasurementLayoutBytes(t)});
  return size;
}

ToneSpec MakeToneSpec(const Handle& h, bool out16) {
  ToneSpec s{};
  s.depth12 = h.depth == 12 ? 1 : 0;
  s.entries = (h.key == 3 || h.key == 4 || h.key == 10 || !s.depth12) ? 1024 : 4096;
  s.out16 = out16 ? 1 : 0;
  const int32_t g = h.tone.gain / 128;
  // Integer division drops fractions, so a gain of 384 gives 3 and lands on code 2.
  s.gainCode = g >= 4 ? 4 : g >= 2 ? 2 : 1;
  s.gammaClass = GammaClass(h.tone.gamma);
  s.knee = h.tone.knee ? 1 : 0;
  s.dres = h.tone.dres;
  // The order of these tests sets the precedence: keys 3 and 4 ignore lut and dres when the kind
  // is chosen, and lut 9 wins over dres.
  if (h.key == 3 || h.key == 4) {
    s.kind = kToneComplementary;
  } else if (h.tone.lut == 7) {
    s.kind = (h.tone.dres != 0 && out16) ? kToneWhiteLinear : kToneLinear;
  } else if (h.tone.lut == 9) {
    s.kind = kToneCustom;
    int64_t a = h.tone.customLo, b = h.tone.customHi;
    const int64_t top = s.depth12 ? 4095 : 1023;
    // Equal bounds would leave a range of zero width, so they are moved one apart: 1023 and 1023
    // become 1022 and 1023 at 10 bits, 0 and 0 become 0 and 1. Reversed bounds are kept.
    if (a == b) {
      if (a >= top) a = b - 1;
      else b = a + 1;
    }
    s.customLo = a;
    s.customHi = b;
    s.customExp = h.tone.customGamma / 100.0;
  } else if (h.tone.dres != 0) {
    s.kind = kToneWhiteGamma;
  } else if (h.key == 10) {
    s.kind = kToneType10;
  } else {
    s.kind = kToneGamma;
  }
  return s;
}

OutputLimits MakeOutputLimits(const Handle& h, bool out16) {
  if (!out16) return {255, 127, -128, 250, 230, 232};
  const bool d12 = h.depth == 12;
  const int32_t lut = h.tone.lut, dres = h.tone.dres;
  if (lut == 7 && dres != 0) {
    const int32_t d = dres == 2 ? 0 : dres == 3 ? 1 : 2;
    static const OutputLimits l10[3] = {{2125, 1062, -1063, 1920, 635, 640},
                                        {4125, 2062, -2063, 3712, 635, 640},
                                        {8120, 4060, -4060, 7296, 635, 640}};
    static const OutputLimits l12[3] = {{8125, 4062, -4063, 7296, 2156, 2176},
                                        {16134, 8067, -8067, 14464, 2156, 2176},
                                        {32132, 16066, -16066, 28800, 2156, 2176}};
    return d12 ? l12[d] : l10[d];
  }
  if (lut == 7 || lut == 9)
    return d12 ? OutputLimits{4159, 2079, -2080, 3814, 2156, 2176} : OutputLimits{1135, 567, -568, 1050, 635, 640};
  return d12 ? OutputLimits{4000, 2000, -2000, 3936, 3616, 3648} : OutputLimits{1096, 548, -548, 1080, 1000, 1008};
}

// The shift rounds down and the fraction is added back: -0x8000 gives -1 + 0.5 = -0.5.
double FixedToDouble(int32_t v) { return double(v & 0xFFFF) / 65536.0 + double(v >> 16); }

// NaN becomes 0 and values outside the range saturate, because casting them straight to an integer
// would be undefined.
int32_t DoubleToFixed(double x) {
  if (!(x == x)) return 0;
  const double scaled = x * 65536.0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  if (x < 0) return int32_t(int64_t(scaled));  // plain truncation keeps the sign right
  // Low word from the scaled value, high word from the integer part, each
  // truncated on its own (differs from one truncation only at rounding edges).
  const uint32_t low = uint32_t(int64_t(scaled)) & 0xFFFFu;
  // For 1.5 the low word is 0x8000 and the high word 1, which gives 0x18000.
  const uint32_t high = uint32_t(int64_t(x)) << 16;
  return int32_t(high | low);
}

}  // namespace krd
