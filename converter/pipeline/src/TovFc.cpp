/*
 * Converts frames whose heads record half the lines. SetImage unpacks and linearises a frame, then
 * DevelopWindow interpolates the mosaic into three gained colour planes. conv takes luminance from
 * the raw samples and colour differences from those planes, joins them into BGR rows and passes
 * these to Output. The steps share the raw, plane and work buffers, so init must come first and
 * SetImage before conv. The setters rebuild the curves that conv looks up.
 */
#include "pipeline/TovFc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "pipeline/VqFc.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "zen/base/trace.h"

// Picks one of nine five-tap kernels. The taps of each row add up to 50, so flat areas keep the
// same level whichever is chosen: -10 - 40 + 150 - 40 - 10 = 50. Row 0 has the centre tap alone,
// rows 4 and 5 smooth, the others sharpen. A new row should keep that sum.
void JoEnhance::SetLevel(int k) {
  kind = k;
  static const int32_t kKernels[9][5] = {
      {0, 0, 50, 0, 0},    {0, -15, 80, -15, 0},      {0, -25, 100, -25, 0},
      {-10, -40, 150, -40, -10}, {5, 10, 20, 10, 5},  {0, 10, 30, 10, 0},
      {0, -8, 66, -8, 0},  {-10, -25, 120, -25, -10}, {-25, -50, 200, -50, -25}};
  SelectKernel(kKernels, int(std::size(kKernels)), k);
}

QxTovFc::QxTovFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f,
                 const BaseFsz* z, int cc)
    : BaseFc(g, p, d, f, z, nullptr, cc) {
  kind = 4;
}

// H is the number of recorded lines, so the half-line mark must be set before this runs. Two rows
// are the minimum because DevelopWindow copies row 1 and row H - 2 into its borders.
void QxTovFc::CheckGeometry() const {
  const int W = fsz->GetWidth(), H = fsz->GetLineCount();
  if (!fsz->HalfLineFits()) FailGeometry("QxTovFc", "sensor rows", fsz->GetHeight());
  if (W < 32 || W > 8192 || W % 32 != 0) FailGeometry("QxTovFc", "width", W);
  if (H < 2 || H > 8192) FailGeometry("QxTovFc", "height", H);
  // Ten bits per sample: 1280 x 480 needs 768000 bytes after the first line's offset. The 64-bit
  // type lets a length shorter than the offset come out negative and fail the test.
  const int64_t packed = int64_t(W) * H * 10 / 8;
  const int64_t avail = int64_t(fsz->GetFrameLength()) - fsz->GetFirstLineOffset();
  if (avail < packed) FailGeometry("QxTovFc", "frame length", avail);
}

void QxTovFc::init() {
  // These heads record half-line frames; the reader normally marks them so
  // already, and the mark decides the rows converted.
  if (!fsz->IsHalfLineMode()) const_cast<BaseFsz*>(fsz)->SetHalfLineMode();
  initialised = true;
  CheckGeometry();
  BaseFc::init();
  preDecomp.Build();
  post.Build(0);
  unpacker.SetWidth(uint16_t(width));
  unpacker.SetHeight(uint16_t(height));
  static const int8_t kWeights[12] = {-63, 51, 25, 12, 63, -21, -21, 63, 20, -1, -48, 63};
  SetCellWeights(bayer, kWeights, convClass);
  bayer.phaseX = 0;
  bayer.phaseY = 1;
}

void QxTovFc::CreateGamma() {
  for (auto& g : gammaCurves) g = std::make_unique<JoGamma>();
}

void QxTovFc::CreateEnhance() {
  enhance = std::make_unique<JoEnhance>();
  // The plane begins two rows into yPlane, which leaves room for the two rows above that a
  // five-tap kernel reaches.
  enhance->SetPlane(yPlane.data() + 2 * width, width, height);
  enhance->SizeTables(5);
}

// Turns the user's level into a row of the kernel table in SetLevel. Levels not listed select row
// 0, which does not sharpen.
int QxTovFc::EnhanceKind(int level) {
  switch (level) {
    case 2: return 1;
    case 4: return 2;
    case 6: return 3;
    case 11: return 4;
    case 12: return 5;
    case 13: return 6;
    case 14: return 7;
    case 15: return 8;
    default: return 0;
  }
}

void QxTovFc::SetGamma(int v) {
  gamma = v;
  MakeLut();
}
void QxTovFc::SetKnee(int v) {
  knee = v;
  MakeLut();
}
// The level is kept even while no enhancer exists yet.
void QxTovFc::SetEnh(int level) {
  enh = level;
  if (enhance) enhance->SetLevel(EnhanceKind(level));
}

// Does nothing until CreateGamma has run, so the setters may be called earlier. All four curves
// get their gamma type first, then the knee type that goes with it, then the colour shaping; the
// stretch by the gain ratio comes last and touches luminance only.
void QxTovFc::MakeLut() {
  if (!gammaCurves[0]) return;
  const int gType = gamma == 2 ? 2 : (gamma == 4 ? 3 : 1);
  const int kType = KneeTypeFor(gType);
  CGamma* curves[4] = {gammaCurves[0].get(), gammaCurves[1].get(), gammaCurves[2].get(), &lumaCurve};
  for (CGamma* c : curves) c->SetGammaType(gType);
  for (CGamma* c : curves) c->SetKneeType(kType);
  ShapeColourCurves(curves);
  lumaCurve.Stretch(dbGainNum, dbGainDenom);
}

void QxTovFc::DevelopWindow() {
  const int W = width, H = height;
  uint16_t* f = raw.data() + W + 1;
  // Fills the border rows from two rows away, which keeps the colour phase, and then the two
  // single samples at the ends of the buffer.
  std::memcpy(raw.data() + 1, f + W, size_t(W) * 2);
  std::memcpy(f + size_t(H) * W, f + size_t(H - 2) * W, size_t(W) * 2);
  raw[0] = raw[2];
  raw[size_t(H + 2) * W + 1] = raw[size_t(H + 2) * W - 1];

  const int cw = convW, ch = convH;
  const size_t N = size_t(cw) * ch;
  uint16_t* planes = Planes();
  const uint16_t* gained = planes;
  if (enableLpf) {
    // The filter sees the three planes as one image of 3 * ch rows and needs a row above and below
    // it. The planes are therefore written one row further on, and the first and last rows are
    // doubled into the gaps.
    bayer.Apply(planes + cw, convX, convY, cw, ch);
    for (size_t i = 0; i < 3 * N; ++i) planes[cw + i] = std::min<uint16_t>(planes[cw + i], 1023);
    std::memcpy(planes, planes + cw, size_t(cw) * 2);
    std::memcpy(planes + cw + 3 * N, planes + cw + 3 * N - cw, size_t(cw) * 2);
    lpf.Init(planes + cw, cw, 3 * ch);
    lpf.Apply(Planes2());
    gained = Planes2();
  } else {
    bayer.Apply(planes, convX, convY, cw, ch);
  }
  const int gains[3] = {params.inGainR, params.inGainG, params.inGainB};
  // A denominator of 0 counts as 100.
  const int den = params.inGainDenom ? params.inGainDenom : 100;
  for (int c = 0; c < 3; ++c) {
    const uint16_t* s = gained + size_t(c) * N;
    uint16_t* d = planes + size_t(c) * N;
    // The product is taken in 64 bits and limited to 10 bits: 800 with a gain of 150 over 100
    // gives 1200 and is stored as 1023. Without the filter s and d are the same plane, which works
    // because each sample depends on itself alone.
    for (size_t i = 0; i < N; ++i)
      d[i] = uint16_t(std::clamp<int64_t>(int64_t(s[i]) * gains[c] / den, 0, 1023));
  }
}

void QxTovFc::SetImage(const uint8_t* frame) {
  if (!frame) throw BaseFcException(216, "no frame to convert", 0, "QxTovFc", __LINE__);
  CheckWindow();
  current = frame;
  const size_t n = size_t(width) * height;
  uint16_t* f = raw.data() + width + 1;
  unpacker.Decompress(f, frame);
  // The shift goes through a signed type, so a sample with its top bit set stays negative. It has
  // to come before the tables of preDecomp and post, which work in place.
  for (size_t i = 0; i < n; ++i) f[i] = uint16_t(int16_t(f[i]) >> 1);
  preDecomp.Apply(f, f, n, 0);
  post.Apply(f, f, n, 0);
  DevelopWindow();
}

void QxTovFc::conv(uint8_t* out) {
  CheckWindow();
  AwbFrameStart();
  const int W = convW, H = convH;
  const size_t N = size_t(W) * H;
  const ColourFactors k = GetColourFactors();
  const int Yoff = k.Yoff, Yk = k.Yk, Ck = k.Ck, CrK = k.CrK, CbK = k.CbK, C = k.C, S = k.S;
  int WR, WG, WB;
  GetWbWeights(WR, WG, WB);

  uint16_t* yp = yPlane.data() + 2 * size_t(W);
  const uint16_t* first = raw.data() + width + 1;
  AddFields(yp, first, first + 1, convX, convY, W, H, LumaOffset());

  const uint16_t* planes = Planes();
  const uint16_t* tr = gammaCurves[0]->data();
  const uint16_t* tg = gammaCurves[1]->data();
  const uint16_t* tb = gammaCurves[2]->data();
  const uint16_t* ty = lumaCurve.data();
  const int nR = gammaCurves[0]->size() - 1, nG = gammaCurves[1]->size() - 1,
            nB = gammaCurves[2]->size() - 1, nY = lumaCurve.size() - 1;
  // workA holds three planes of N samples: the enhanced luminance, Cr and Cb.
  uint16_t* Yenh = workA.data();
  int16_t* Cr = reinterpret_cast<int16_t*>(workA.data() + N);
  int16_t* Cb = reinterpret_cast<int16_t*>(workA.data() + 2 * N);
  for (size_t i = 0; i < N; ++i) {
    const int R = planes[i], G = planes[N + i], B = planes[2 * N + i];
    // The balance weights count in 1/128, so 128 leaves a sample as it is. These copies in workB
    // are taken before the gamma curves.
    workB[i] = uint16_t((int(int16_t(params.setupR + R)) * WR) >> 7);
    workB[N + i] = uint16_t((int(int16_t(params.setupG + G)) * WG) >> 7);
    workB[2 * N + i] = uint16_t((int(int16_t(params.setupB + B)) * WB) >> 7);
    const int r = tr[std::min(R, nR)], g = tg[std::min(G, nG)], b = tb[std::min(B, nB)];
    yp[i] = nY >= 0 ? ty[std::min<int>(yp[i], nY)] : 0;
    // The factors of each difference add up to zero, 90 - 76 - 14 and 114 - 76 - 38, so equal r, g
    // and b give no colour.
    Cr[i] = int16_t((90 * r - 76 * g - 14 * b) >> 7);
    Cb[i] = int16_t((114 * b - 76 * g - 38 * r) >> 7);
  }
  // Runs after the loop because a kernel needs the finished luminance of neighbouring rows.
  enhance->Apply(Yenh);

  const int crClip = params.crClip, cbClip = params.cbClip;
  for (int y = 0; y < H; ++y) {
    // Rows are stored bottom-up: the first picture row goes to the end of rgb.
    uint8_t* o = rgb.data() + size_t(H - 1 - y) * size_t(W) * 3;
    for (int x = 0; x < W; ++x, o += 3) {
      const size_t i = size_t(y) * W + x;
      const int t = int16_t(((static_cast<int16_t>(Yenh[i]) + Yoff) * Yk) >> 7);
      // From 10 to 8 bits: 1000 becomes 250.
      const int Y = t >> 2;
      int cr = int16_t((((Cr[i] * CrK) >> 7) * Ck) >> 7);
      int cb = int16_t((((Cb[i] * CbK) >> 7) * Ck) >> 7);
      // Small colour differences are noise and become 0; larger ones move towards zero by the same
      // limit, which avoids a jump. With a limit of 3, 2 gives 0, 10 gives 7 and -10 gives -7.
      cr = (std::abs(cr) < crClip) ? 0 : (cr > 0 ? cr - crClip : cr + crClip);
      cb = (std::abs(cb) < cbClip) ? 0 : (cb > 0 ? cb - cbClip : cb + cbClip);
      // Turns the pair by the hue factors while scaling it: with C = 128 and S = 0 a cr of 400
      // becomes 100.
      const int crp = (cr * C - cb * S) >> 9;
      const int cbp = (cb * C + cr * S) >> 9;
      Cr[i] = int16_t(crp);
      Cb[i] = int16_t(cbp);
      o[0] = uint8_t(std::clamp<int>(int16_t(Y + cbp), 0, 255));
      o[1] = uint8_t(std::clamp<int>(int16_t(Y + ((-190 * cbp - 520 * crp) >> 10)), 0, 255));
      o[2] = uint8_t(std::clamp<int>(int16_t(Y + crp), 0, 255));
    }
  }
  Output(out);
  AwbFrameEnd();
}

void QxTovFc::PadRotated(uint8_t* out, const std::vector<uint8_t>& tight) const {
  // The row operations write rotated rows R pixels wide; the header reports
  // P (R raised to a multiple of 4): the black pixels go after the picture
  // at 90 and before it at 270.
  const int R = DisplayRows(), W = convW;
  // For R = 242 this gives P = 244, so two black pixels are added to each row, six bytes in front
  // at 270 degrees.
  const int P = (R + 3) & ~3;
  const size_t from = DibStride(R), to = DibStride(P);
  const size_t lead = convertAngle == 270 ? size_t(P - R) * 3 : 0;
  for (int row = 0; row < W; ++row) {
    uint8_t* d = out + size_t(row) * to;
    // Clearing the whole row blackens the added pixels and any stride bytes behind them.
    std::memset(d, 0, to);
    std::memcpy(d + lead, tight.data() + size_t(row) * from, size_t(R) * 3);
  }
}

// Only turned pictures whose row count is no multiple of 4 need the detour through a tight buffer.
void QxTovFc::Output(uint8_t* out) {
  const int R = DisplayRows();
  const bool turned = convertAngle == 90 || convertAngle == 270;
  if (!turned || R % 4 == 0) {
    OutputRows(out, rgb.data());
    return;
  }
  std::vector<uint8_t> tight(DibStride(R) * size_t(convW));
  OutputRows(tight.data(), rgb.data());
  PadRotated(out, tight);
}

// The rounding here must stay the same as in PadRotated, or the header would describe rows of
// another length than those written.
void QxTovFc::GetBitmapInfo(BitmapInfoHeader& out) const {
  const int disp = fsz ? fsz->SensorToDisp(convH) : convH;
  if (convertAngle == 90 || convertAngle == 270)
    InitBitmapInfoHeader(out, (disp + 3) & ~3, convW, 0, 1, 24, 0, 0, 0, 0, 0);
  else
    InitBitmapInfoHeader(out, convW, disp, 0, 1, 24, 0, 0, 0, 0, 0);
}
