#include "pipeline/QxFc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "sections/Defect.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"
#include "FastKernels.h"
#include "TraceFormat.h"
#include "zen/base/trace.h"

namespace {
[[noreturn]] void Fail219(const char* what, long long v) {
  char msg[128];
  std::snprintf(msg, sizeof msg, "unsupported frame geometry: %s %lld", what, v);
  throw BaseFcException(219, msg, 0, "QxFc", __LINE__);
}
int16_t Sat16(int v) { return int16_t(v); }
// Output row (bottom-up) and column of window pixel (x, y) of a W x H window
// turned by rot.
inline void OutputPos(int rot, int x, int y, int W, int H, int& orow, int& ocol) {
  switch (rot) {
    case 90: orow = W - 1 - x; ocol = H - 1 - y; break;
    case 180: orow = y; ocol = W - 1 - x; break;
    case 270: orow = x; ocol = y; break;
    default: orow = H - 1 - y; ocol = x; break;
  }
}
}  // namespace

QxFc::QxFc(const BaseGen* gen_, const BasePlay* play_, const BaseDsp* dsp_, const BaseFpn* fpn_,
           const BaseFsz* fsz_, BaseDefect* defect_, int convClass_)
    : BaseFc(gen_, play_, dsp_, fpn_, fsz_, defect_, convClass_) {
  kind = 1;
}

QxFc::~QxFc() = default;

void QxFc::CheckGeometry() const {
  const int W = fsz->GetWidth(), H = fsz->GetLineCount();
  if (W < 2 || W > 8192) Fail219("width", W);
  if (H < 2 || H > 8192) Fail219("height", H);
  uint64_t packed = uint64_t(W) * H * 10 / 8;
  if (fsz->GetPackingCode() == 1) {
    if ((int64_t(W) * H) % 512 != 0) Fail219("J8 pixel count", int64_t(W) * H);
    if (H % 8 != 0) Fail219("J8 height", H);
    if (W % 4 != 0) Fail219("J8 width", W);
  } else if (W % 32 != 0) {
    Fail219("width", W);
  }
  const int64_t avail = int64_t(fsz->GetFrameLength()) - fsz->GetFirstLineOffset();
  if (avail < int64_t(packed)) Fail219("frame length", avail);
}

void QxFc::init() {
  const auto t0 = std::chrono::steady_clock::now();
  initialised = true;
  CheckGeometry();
  BaseFc::init();
  if (fsz->GetPackingCode() == 1)
    unpacker = std::make_unique<C5281J8Fc>();
  else
    unpacker = std::make_unique<C5281Fc>();
  unpacker->SetWidth(uint16_t(width));
  unpacker->SetHeight(uint16_t(height));
  const auto* qgen = dynamic_cast<const QxGen*>(gen);
  SetupFpnFilter(qgen ? qgen->GetBlackLevel() : 0);
  TraceInitTime("  QxFC init() expire time = %d\n", t0);
}

void QxFc::SetupFpnFilter(int headerBlack) {
  if (fpn) {
    fpnFilter->rowOffset = (int(fpn->GetFpnHeight()) - fsz->GetHeight()) / 2;
    fpnFilter->colOffset = (int(fpn->GetFpnWidth()) - fsz->GetWidth()) / 2;
  }
  fpnFilter->fpnLevel = (fpn && fpn->HasBlackLevel()) ? fpn->GetBlackLevel() : headerBlack;
  CheckFpnFilter();
}

void QxFc::TraceInitTime(const char* fmt, std::chrono::steady_clock::time_point t0) {
  fctrace::Tracef(fmt, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - t0)
                               .count()));
}

void QxFc::CreateGamma() {
  for (auto& g : gammaCurves) g = std::make_unique<T3QxGamma>();
}

void QxFc::CreateEnhance() {
  enhance = std::make_unique<T3QxEnhance>();
  enhance->SetPlane(yPlane.data() + 2 * width, width, height);
  enhance->SizeTables(5);
}

int QxFc::EnhanceKind(int level) {
  switch (level) {
    case 4: return 1;
    case 6: return 2;
    case 11: return 3;
    case 12: return 4;
    case 13: return 5;
    case 14: return 6;
    case 15: return 7;
    default: return 0;
  }
}

void QxFc::SetGamma(int v) {
  gamma = v;
  MakeLut();
}
void QxFc::SetKnee(int v) {
  knee = v;
  MakeLut();
}
void QxFc::SetEnh(int level) {
  enh = level;
  if (enhance) enhance->SetLevel(EnhanceKind(level));
}

void QxFc::MakeLut() {
  if (!gammaCurves[0]) return;
  const int gType = gamma == 2 ? 2 : (gamma == 4 ? 3 : 1);
  const int kType = KneeTypeFor(knee);
  CGamma* curves[3] = {gammaCurves[0].get(), gammaCurves[1].get(), gammaCurves[2].get()};
  for (CGamma* c : curves) {
    c->SetGammaType(gType);
    c->SetKneeType(kType);
  }
  ShapeColourCurves(curves);
}

void QxFc::SetImage(const uint8_t* frame) {
  if (!frame) throw BaseFcException(216, "no frame to convert", 0, "QxFc", __LINE__);
  CheckWindow();
  const bool first = current == nullptr;
  current = frame;
  planesUnset = false;
  const int W = width, H = height;
  uint16_t* f = raw.data() + W + 1;
  const C5281Fc& layout = *unpacker;
  const bool lt3 = gen && gen->IsLT3QD9Group();
  const bool qx4 = gen && gen->IsQx4Device();
  auto fpnRows = [&](int a, int b) {
    if (enableFpn) fpnFilter->ApplyRows(f, f, H, W, fpnBlackOffset, a, b);
  };
  // The FPN pass may follow the unpacking row by row unless something must
  // see the whole unpacked frame first: the defect scan of a first frame, or
  // the turn of the lower half.
  const bool fpnWithUnpack = !qx4 && !(lt3 && first);
  if (typeid(layout) == typeid(C5281Fc)) {
    // The standard layout packs whole rows one after another: each band
    // unpacks its own rows, a few at a time, and corrects them while they
    // are still in cache.
    ForRows(H, [&](int a, int b) {
      constexpr int kChunk = 16;
      C5281Fc band;
      band.SetWidth(uint16_t(W));
      for (int c = a; c < b; c += kChunk) {
        const int e = std::min(b, c + kChunk);
        band.SetHeight(uint16_t(e - c));
        band.Decompress(f + size_t(c) * W, frame + size_t(c) * W * 10 / 8);
        if (fpnWithUnpack) fpnRows(c, e);
      }
    });
  } else {
    unpacker->Decompress(f, frame);
    if (fpnWithUnpack) ForRows(H, fpnRows);
  }
  if (lt3 && first) LoadDefect();
  if (qx4) ReverseLowerHalf(f);
  if (!fpnWithUnpack) ForRows(H, fpnRows);
  if (lt3) {
    std::memcpy(f, f + 2 * size_t(W), size_t(W) * 2);
    for (int r = 0; r < H; ++r) f[size_t(r) * W] = f[size_t(r) * W + 2];
  }
  defect.Correct();
  std::memcpy(raw.data() + 1, f + W, size_t(W) * 2);
  std::memcpy(f + size_t(H) * W, f + size_t(H - 2) * W, size_t(W) * 2);
  raw[0] = raw[2];
  raw[size_t(H + 2) * W + 1] = raw[size_t(H + 2) * W - 1];

  const int cw = convW, ch = convH;
  const size_t N = size_t(cw) * ch;
  uint16_t* planes = Planes();
  const int gains[3] = {params.inGainR, params.inGainG, params.inGainB};
  const int den = params.inGainDenom ? params.inGainDenom : 100;
  const fastk::GainOp ops[3] = {fastk::GainOp::Make(gains[0], den), fastk::GainOp::Make(gains[1], den),
                                fastk::GainOp::Make(gains[2], den)};
  if (!enableLpf && fastk::Enabled() && ops[0].exact && ops[1].exact && ops[2].exact) {
    // Demosaic and input gains in one pass over each row.
    ForRows(ch, [&](int a, int b) { fastk::DemosaicRows(bayer, planes, convX, convY, cw, ch, a, b, ops); });
    return;
  }
  const uint16_t* gained;
  if (enableLpf) {
    ForRows(ch, [&](int a, int b) { bayer.ApplyRows(planes + cw, convX, convY, cw, ch, a, b); });
    // Replicated border rows above the R plane and below the B plane.
    std::memcpy(planes, planes + cw, size_t(cw) * 2);
    std::memcpy(planes + cw + 3 * N, planes + cw + 3 * N - cw, size_t(cw) * 2);
    // The filter's last sample reaches one past the lower border row: it
    // reads 0 there, whatever an earlier, larger window left.
    planes[cw + 3 * N + cw] = 0;
    lpf.Init(planes + cw, cw, 3 * ch);
    uint16_t* p2 = Planes2();
    ForRows(3 * ch, [&](int a, int b) { lpf.ApplyRows(p2, a, b); });
    gained = Planes2();
  } else {
    ForRows(ch, [&](int a, int b) { bayer.ApplyRows(planes, convX, convY, cw, ch, a, b); });
    gained = planes;
  }
  ForRows(3 * ch, [&](int a, int b) {
    for (int row = a; row < b; ++row) {
      const int64_t g = gains[row / ch];
      const uint16_t* s = gained + size_t(row) * cw;
      uint16_t* d = planes + size_t(row) * cw;
      if (fastk::GainRow(d, s, size_t(cw), ops[row / ch])) continue;
      for (int i = 0; i < cw; ++i) {
        const int64_t v = int64_t(s[i]) * g / den;
        d[i] = uint16_t(std::clamp<int64_t>(v, 0, 2047));
      }
    }
  });
}

// The two passes of conv over rows of the window, set up once per frame:
// First, the tone tables into luminance and colour differences; Second, the
// enhancement (row by row when `fused`, else the caller runs it on the
// whole plane first) and the colour pass into the output rows.
class QxFc::Passes {
 public:
  Passes(QxFc& fc, uint8_t* out);
  void First(int a, int b) const;
  void Second(int a, int b) const;
  // Enhancement row by row inside Second, while the row is in cache; the
  // timed whole-plane call stays for traced runs on one thread.
  bool fused = false;

 private:
  QxFc& fc;
  int W, H;
  size_t N;
  // First pass.
  const uint16_t* planes;
  const uint16_t* tab[3];
  int nTab[3];
  uint16_t* yp;
  int16_t* Cr;
  int16_t* Cb;
  bool fast1 = false;
  // The vector passes read the tone tables widened to 32 bits.
  static constexpr int kMaxTable = 2048;
  int32_t wide[3][kMaxTable];
  fastk::Pass1Args p1{};
  // Second pass.
  uint8_t* out;
  uint16_t* Yenh;
  ColourFactors k{};
  int rot = 0;
  size_t stride = 0;
  bool fast2 = false, rowScratch = false;
  fastk::Pass2Args p2{};
  void Place(int ya, int yb) const;
};

QxFc::Passes::Passes(QxFc& f, uint8_t* o) : fc(f), out(o) {
  W = fc.convW;
  H = fc.convH;
  N = size_t(W) * H;
  planes = fc.Planes();
  for (int c = 0; c < 3; ++c) {
    tab[c] = fc.gammaCurves[c]->data();
    nTab[c] = fc.gammaCurves[c]->size() - 1;
  }
  yp = fc.yPlane.data() + 2 * size_t(W);
  // The enhancement reads two rows of luminance above and below the window
  // (and two samples more): zeros, whatever a window of another size left
  // there on an earlier frame.
  std::fill_n(fc.yPlane.data(), 2 * size_t(W), uint16_t(0));
  std::fill_n(yp + N, 2 * size_t(W) + 2, uint16_t(0));
  Yenh = fc.workA.data();
  Cr = reinterpret_cast<int16_t*>(fc.workA.data() + N);
  Cb = reinterpret_cast<int16_t*>(fc.workA.data() + 2 * N);
  int WR, WG, WB;
  fc.GetWbWeights(WR, WG, WB);
  // Only the sample rectangle reads the white-balanced planes: they are made
  // from this frame's planes when it asks, not written on every frame.
  fc.deferredWb = {true, {fc.params.setupR, fc.params.setupG, fc.params.setupB}, {WR, WG, WB}, W, H};

  fast1 = fastk::Enabled() && std::max({nTab[0], nTab[1], nTab[2]}) < kMaxTable &&
          std::min({nTab[0], nTab[1], nTab[2]}) >= 0;
  if (fast1) {
    p1.words = true;
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i <= nTab[c]; ++i) {
        wide[c][i] = tab[c][i];
        p1.words = p1.words && tab[c][i] < 32768;
      }
      p1.tab[c] = wide[c];
      p1.nTab[c] = nTab[c];
    }
    p1.planes = planes;
    p1.N = N;
    p1.setup[0] = fc.params.setupR;
    p1.setup[1] = fc.params.setupG;
    p1.setup[2] = fc.params.setupB;
    p1.wb[0] = WR;
    p1.wb[1] = WG;
    p1.wb[2] = WB;
    p1.workB = nullptr;
    p1.y = yp;
    p1.cr = Cr;
    p1.cb = Cb;
  }

  if (!out) return;
  k = fc.GetColourFactors();
  fast2 = fastk::Enabled();
  fused = fast2 && (fc.pool || !zen::TraceEnabled());
  rot = fc.OutputRotation();
  const bool turned = rot == 90 || rot == 270;
  const int outW = turned ? H : W;
  stride = DibStride(outW);
  p2 = {k.Yoff, k.Yk, k.Ck, k.CrK, k.CbK, fc.params.crClip, fc.params.cbClip, k.C, k.S};
  rowScratch = fc.rgb.size() >= N * 3;
}

void QxFc::Passes::First(int a, int b) const {
  if (fast1 && fastk::Pass1(p1, size_t(a) * W, size_t(b) * W)) return;
  const int nR = nTab[0], nG = nTab[1], nB = nTab[2];
  for (size_t i = size_t(a) * W; i < size_t(b) * W; ++i) {
    const int R = planes[i], G = planes[N + i], B = planes[2 * N + i];
    const int r = tab[0][std::min(R, nR)], g = tab[1][std::min(G, nG)], bl = tab[2][std::min(B, nB)];
    yp[i] = uint16_t((50 * r + 64 * g + 14 * bl) >> 7);
    Cr[i] = int16_t((90 * r - 76 * g - 14 * bl) >> 7);
    Cb[i] = int16_t((114 * bl - 76 * g - 38 * r) >> 7);
  }
}

// Rotated rows are developed into the row's own part of rgb, then placed a
// few rows at a time, column by column, so that each output row gets a run
// of pixels rather than one.
void QxFc::Passes::Place(int ya, int yb) const {
  for (int x = 0; x < W; ++x)
    for (int y = ya; y < yb; ++y) {
      int orow, ocol;
      OutputPos(rot, x, y, W, H, orow, ocol);
      std::memcpy(out + size_t(orow) * stride + size_t(ocol) * 3, fc.rgb.data() + (size_t(y) * W + x) * 3, 3);
    }
}

void QxFc::Passes::Second(int ya, int yb) const {
  constexpr int kPlaceRows = 16;
  const int Yoff = k.Yoff, Yk = k.Yk, Ck = k.Ck, CrK = k.CrK, CbK = k.CbK, C = k.C, S = k.S;
  const int crClip = fc.params.crClip, cbClip = fc.params.cbClip;
  int pending = ya;  // first developed row not yet placed
  for (int y = ya; y < yb; ++y) {
    const size_t r0 = size_t(y) * W;
    if (fused) fc.enhance->ApplyRows(Yenh, y, y + 1);
    if (fast2 && (rot == 0 || rot == 90 || rot == 180 || rot == 270) && (rot == 0 || rowScratch)) {
      uint8_t* o = rot == 0 ? out + size_t(H - 1 - y) * stride : fc.rgb.data() + r0 * 3;
      if (fastk::Pass2Row(p2, Yenh + r0, Cr + r0, Cb + r0, W, o)) {
        if (rot != 0 && (y + 1 - pending == kPlaceRows || y + 1 == yb)) {
          Place(pending, y + 1);
          pending = y + 1;
        }
        continue;
      }
      // This row takes the plain loop: the rows developed before it go now.
      if (rot != 0 && pending < y) Place(pending, y);
      pending = y + 1;
    }
    for (int x = 0; x < W; ++x) {
      const size_t i = size_t(y) * W + x;
      const int t = Sat16(((static_cast<int16_t>(Yenh[i]) + Yoff) * Yk) >> 7);
      const int Y = t >> 2;
      int cr = Sat16((((Cr[i] * CrK) >> 7) * Ck) >> 7);
      int cb = Sat16((((Cb[i] * CbK) >> 7) * Ck) >> 7);
      cr = Coring(cr, crClip);
      cb = Coring(cb, cbClip);
      const int crp = (cr * C - cb * S) >> 9;
      const int cbp = (cb * C + cr * S) >> 9;
      Cr[i] = int16_t(crp);
      Cb[i] = int16_t(cbp);
      const int Bv = int16_t(Y + cbp), Gv = int16_t(Y + ((-190 * cbp - 520 * crp) >> 10)),
                Rv = int16_t(Y + crp);
      int orow, ocol;
      OutputPos(rot, x, y, W, H, orow, ocol);
      uint8_t* o = out + size_t(orow) * stride + size_t(ocol) * 3;
      o[0] = uint8_t(std::clamp(Bv, 0, 255));
      o[1] = uint8_t(std::clamp(Gv, 0, 255));
      o[2] = uint8_t(std::clamp(Rv, 0, 255));
    }
  }
}

void QxFc::conv(uint8_t* out) {
  CheckWindow();
  ClearUnsetPlanes();
  AwbFrameStart();
  Passes p(*this, out);
  ClearOutputPadding(out);
  if (!p.fused) {
    ForRows(convH, [&](int a, int b) { p.First(a, b); });
    RunEnhancement(p);
    ForRows(convH, [&](int a, int b) { p.Second(a, b); });
  } else {
    ConvFused(p);
  }
  AwbFrameEnd();
}

void QxFc::ClearOutputPadding(uint8_t* out) const {
  const int rot = OutputRotation();
  const bool turned = rot == 90 || rot == 270;
  const int outW = turned ? convH : convW, outH = turned ? convW : convH;
  const size_t stride = DibStride(outW);
  if (stride > size_t(outW) * 3)
    for (int r = 0; r < outH; ++r)
      std::memset(out + size_t(r) * stride + size_t(outW) * 3, 0, stride - size_t(outW) * 3);
}

void QxFc::RunEnhancement(const Passes& p) {
  if (p.fused) return;
  uint16_t* Yenh = workA.data();
  if (pool)
    ForRows(convH, [&](int a, int b) { enhance->ApplyRows(Yenh, a, b); });
  else
    enhance->Apply(Yenh);
}

void QxFc::ConvFused(const Passes& p) {
  // Each chunk of rows runs the first pass a few rows at a time and the
  // second pass two rows behind it, as the enhancement of a row reads the
  // luminance two rows either side. The two rows either side of a boundary
  // between chunks read luminance of both: whichever of the two chunks gets
  // there second (the upper one at its end, the lower one after its first
  // rows) develops those four rows, so no thread waits for another. Chunks
  // of at least four rows keep a chunk's two boundaries apart.
  const int H = convH;
  constexpr int kStep = 8, kReach = 2;
  std::vector<std::atomic<uint8_t>> arrived(size_t(H) + 1);
  auto arrive = [&](int boundary) {
    if (arrived[size_t(boundary)].fetch_add(1, std::memory_order_acq_rel) == 1)
      p.Second(boundary - kReach, boundary + kReach);
  };
  auto chunk = [&](int a, int b) {
    const int lo = a == 0 ? 0 : a + kReach;
    const int hi = b == H ? H : b - kReach;
    int next = lo;
    for (int r = a; r < b; r += kStep) {
      const int e = std::min(b, r + kStep);
      p.First(r, e);
      const int ready = std::min(e == H ? H : e - kReach, hi);
      if (ready > next) {
        p.Second(next, ready);
        next = ready;
      }
      // The luminance this chunk's side of its upper boundary needs is in.
      if (r == a && a > 0) arrive(a);
    }
    if (b < H) arrive(b);
  };
  if (pool)
    pool->Run(H, chunk, 2 * kReach);
  else
    chunk(0, H);
}

void QxFc::ConvPass1() {
  Passes p(*this, nullptr);
  ForRows(convH, [&](int a, int b) { p.First(a, b); });
}

void QxFc::ConvPass2(uint8_t* out) {
  Passes p(*this, out);
  ClearOutputPadding(out);
  RunEnhancement(p);
  ForRows(convH, [&](int a, int b) { p.Second(a, b); });
}

void QxFc::ReverseLowerHalf(uint16_t* f) {
  // The qx4 head stores its lower half upside down. The swap goes through
  // the spare rows of workB, allocated with the planes.
  const int W = width, h2 = height / 2;
  uint16_t* tmp = workB.data();
  for (int k = 0; k < h2 / 2; ++k) {
    uint16_t* a = f + size_t(h2 + k) * W;
    uint16_t* b = f + size_t(h2 + h2 - 1 - k) * W;
    std::memcpy(tmp, a, size_t(W) * 2);
    std::memcpy(a, b, size_t(W) * 2);
    std::memcpy(b, tmp, size_t(W) * 2);
  }
}

int QxFc::LoadDefect() {
  int sw = defectSec ? defectSec->GetRefWidth() : 0, sh = defectSec ? defectSec->GetRefHeight() : 0;
  if (sw == 0 || sh == 0) {
    sw = fpn ? fpn->GetFpnWidth() : width;
    sh = fpn ? fpn->GetFpnHeight() : height;
  }
  const int dx = (sw - width) / 2, dy = (sh - height) / 2;
  std::vector<Point2D<int>> pts;
  const uint16_t* f = raw.data() + width + 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (f[size_t(y) * width + x] == 0) pts.emplace_back(x + dx, y + dy, false);
  if (!pts.empty()) {
    // Without a defect section the filter has no geometry yet.
    if (!defect.plane) SetupDefectGeometry();
    defect.correctType = 2;
    defect.LoadPoints(pts);
  }
  return int(pts.size());
}

int16_t QxFc::GetRawPixel(int16_t x, int16_t y) const {
  if (!current || !unpacker) return -1;
  return unpacker->GetPixel(x, int16_t(fsz->DispToSensor(y)), current);
}

int16_t QxFc::GetFpnPixel(int16_t x, int16_t y) const {
  const int r = fsz->DispToSensor(y);
  if (x < 0 || x >= width || r < 0 || r >= height || raw.empty()) return -1;
  return int16_t(raw[size_t(r) * width + width + x + 1]);
}

int16_t QxFc::GetPixelColor(int16_t x, int16_t y) const {
  const int r = fsz->DispToSensor(y);
  const int ct = play ? play->GetColorType() : 0;
  const int k = 2 * (r % 2 != 0) + (x % 2 != 0);
  static const int16_t kTable[6][4] = {{2, 1, 4, 3}, {0, 0, 0, 0}, {2, 1, 4, 3},
                                       {1, 2, 3, 4}, {4, 3, 2, 1}, {3, 4, 1, 2}};
  if (ct < 0 || ct > 5) return -1;
  return kTable[ct][k];
}

void QxFc::LoadRawFrame(uint16_t* buffer) {
  if (!current || !unpacker) return;
  const int W = width, H = height;
  unpacker->Decompress(buffer, current);
  if (gen && gen->IsQx4Device()) ReverseLowerHalf(buffer);
  fpnFilter->Apply(buffer, buffer, H, W, 0);
}
