#include "pipeline/QxFc.h"

#include <algorithm>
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
  const int W = width, H = height;
  uint16_t* f = raw.data() + W + 1;
  const C5281Fc& layout = *unpacker;
  if (pool && typeid(layout) == typeid(C5281Fc)) {
    // The standard layout packs whole rows one after another: each band
    // unpacks its own rows.
    ForRows(H, [&](int a, int b) {
      C5281Fc band;
      band.SetWidth(uint16_t(W));
      band.SetHeight(uint16_t(b - a));
      band.Decompress(f + size_t(a) * W, frame + size_t(a) * W * 10 / 8);
    });
  } else {
    unpacker->Decompress(f, frame);
  }
  const bool lt3 = gen && gen->IsLT3QD9Group();
  if (lt3 && first) LoadDefect();
  if (gen && gen->IsQx4Device()) ReverseLowerHalf(f);
  if (enableFpn) fpnFilter->Apply(f, f, H, W, fpnBlackOffset);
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

void QxFc::conv(uint8_t* out) {
  CheckWindow();
  AwbFrameStart();
  ConvPass1();
  ConvPass2(out);
  AwbFrameEnd();
}

void QxFc::ConvPass1() {
  const int W = convW, H = convH;
  const size_t N = size_t(W) * H;
  int WR, WG, WB;
  GetWbWeights(WR, WG, WB);

  const uint16_t* planes = Planes();
  const uint16_t* tr = gammaCurves[0]->data();
  const uint16_t* tg = gammaCurves[1]->data();
  const uint16_t* tb = gammaCurves[2]->data();
  const int nR = gammaCurves[0]->size() - 1, nG = gammaCurves[1]->size() - 1,
            nB = gammaCurves[2]->size() - 1;
  uint16_t* yp = yPlane.data() + 2 * size_t(W);
  int16_t* Cr = reinterpret_cast<int16_t*>(workA.data() + N);
  int16_t* Cb = reinterpret_cast<int16_t*>(workA.data() + 2 * N);

  // The vector passes read the tone tables widened to 32 bits.
  constexpr int kMaxTable = 2048;
  const bool fast = fastk::Enabled() && std::max({nR, nG, nB}) < kMaxTable && std::min({nR, nG, nB}) >= 0;
  int32_t wide[3][kMaxTable];
  fastk::Pass1Args p1{};
  if (fast) {
    const uint16_t* t[3] = {tr, tg, tb};
    const int n[3] = {nR, nG, nB};
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k <= n[c]; ++k) wide[c][k] = t[c][k];
      p1.tab[c] = wide[c];
      p1.nTab[c] = n[c];
    }
    p1.planes = planes;
    p1.N = N;
    p1.setup[0] = params.setupR;
    p1.setup[1] = params.setupG;
    p1.setup[2] = params.setupB;
    p1.wb[0] = WR;
    p1.wb[1] = WG;
    p1.wb[2] = WB;
    p1.workB = workB.data();
    p1.y = yp;
    p1.cr = Cr;
    p1.cb = Cb;
  }
  ForRows(H, [&](int ra, int rb) {
  if (fast && fastk::Pass1(p1, size_t(ra) * W, size_t(rb) * W)) return;
  for (size_t i = size_t(ra) * W; i < size_t(rb) * W; ++i) {
    const int R = planes[i], G = planes[N + i], B = planes[2 * N + i];
    workB[i] = uint16_t((int(int16_t(params.setupR + R)) * WR) >> 7);
    workB[N + i] = uint16_t((int(int16_t(params.setupG + G)) * WG) >> 7);
    workB[2 * N + i] = uint16_t((int(int16_t(params.setupB + B)) * WB) >> 7);
    const int r = tr[std::min(R, nR)], g = tg[std::min(G, nG)], b = tb[std::min(B, nB)];
    yp[i] = uint16_t((50 * r + 64 * g + 14 * b) >> 7);
    Cr[i] = int16_t((90 * r - 76 * g - 14 * b) >> 7);
    Cb[i] = int16_t((114 * b - 76 * g - 38 * r) >> 7);
  }
  });
}

void QxFc::ConvPass2(uint8_t* out) {
  const int W = convW, H = convH;
  const size_t N = size_t(W) * H;
  const ColourFactors k = GetColourFactors();
  const int Yoff = k.Yoff, Yk = k.Yk, Ck = k.Ck, CrK = k.CrK, CbK = k.CbK, C = k.C, S = k.S;
  uint16_t* Yenh = workA.data();
  int16_t* Cr = reinterpret_cast<int16_t*>(workA.data() + N);
  int16_t* Cb = reinterpret_cast<int16_t*>(workA.data() + 2 * N);
  const bool fast = fastk::Enabled();
  // With the fast path the enhancement runs row by row inside the second
  // pass, while the row is in cache; the timed whole-plane call stays for
  // traced runs.
  const bool fuse = fast && (pool || !zen::TraceEnabled());
  if (!fuse) {
    if (pool)
      ForRows(H, [&](int a, int b) { enhance->ApplyRows(Yenh, a, b); });
    else
      enhance->Apply(Yenh);
  }

  const int rot = OutputRotation();
  const bool turned = rot == 90 || rot == 270;
  const int outW = turned ? H : W, outH = turned ? W : H;
  const size_t stride = DibStride(outW);
  if (stride > size_t(outW) * 3)
    for (int r = 0; r < outH; ++r)
      std::memset(out + size_t(r) * stride + size_t(outW) * 3, 0, stride - size_t(outW) * 3);
  const int crClip = params.crClip, cbClip = params.cbClip;
  const fastk::Pass2Args p2{Yoff, Yk, Ck, CrK, CbK, crClip, cbClip, C, S};
  // Rotated rows are developed into the row's own part of rgb, then placed
  // a few rows at a time, column by column, so that each output row gets a
  // run of pixels rather than one.
  const bool rowScratch = rgb.size() >= N * 3;
  auto place = [&](int ya, int yb) {
    for (int x = 0; x < W; ++x)
      for (int y = ya; y < yb; ++y) {
        int orow, ocol;
        OutputPos(rot, x, y, W, H, orow, ocol);
        std::memcpy(out + size_t(orow) * stride + size_t(ocol) * 3, rgb.data() + (size_t(y) * W + x) * 3, 3);
      }
  };
  constexpr int kPlaceRows = 16;
  ForRows(H, [&](int ya, int yb) {
  int pending = ya;  // first developed row not yet placed
  for (int y = ya; y < yb; ++y) {
    const size_t r0 = size_t(y) * W;
    if (fuse) enhance->ApplyRows(Yenh, y, y + 1);
    if (fast && (rot == 0 || rot == 90 || rot == 180 || rot == 270) && (rot == 0 || rowScratch)) {
      uint8_t* o = rot == 0 ? out + size_t(H - 1 - y) * stride : rgb.data() + r0 * 3;
      if (fastk::Pass2Row(p2, Yenh + r0, Cr + r0, Cb + r0, W, o)) {
        if (rot != 0 && (y + 1 - pending == kPlaceRows || y + 1 == yb)) {
          place(pending, y + 1);
          pending = y + 1;
        }
        continue;
      }
      // This row takes the plain loop: the rows developed before it go now.
      if (rot != 0 && pending < y) place(pending, y);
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
  });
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
