/*
 * Joins the Qx and Vq converters to the CUDA proxy. The shared template stores each setting in the
 * processor-path base class and, once a proxy exists, passes it on to the device, so both sides
 * hold the same state. Initialisation has a fixed order: refuse an unsupported camera, start the
 * proxy, run the base class's init, then send white balance, FPN planes and defects. Only after
 * that is gpuReady set, which opens the readback of the planes into host memory.
 */
#include "gpulib/GPUFc.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/Gamma.h"
#include "sections/Defect.h"
#include "sections/Dsp.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"
#include "zen/base/lasterror.h"
#include "zen/base/trace.h"

namespace {

// Being noreturn, it lets the Model functions end without a return value when no device model fits
// the camera.
[[noreturn]] void Refuse(const char* source) {
  throw BaseFcException(213, "Not support Device Type!", zen::GetLastError(), source, 67);
}

}  // namespace

// ------------------------------------------------------------ KRDEnhance

void KRDEnhance::SetLevel(int l) {
  // Coefficients are in units of 1/10000, so -5000, 10000, -5000 stands for -0.5, 1, -0.5. Each
  // row sums to zero, or to within one unit of it, which leaves even areas practically unchanged.
  static const std::vector<int32_t> kShort[4] = {
      {0, 0, 0}, {-5000, 10000, -5000}, {-10000, 20000, -10000}, {-20000, 40000, -20000}};
  static const std::vector<int32_t> kLong[4] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 468, -312, -2187, 625, 2812, 625, -2187, -312, 468, 0},
      {0, 937, -625, -4375, 1250, 5625, 1250, -4375, -625, 937, 0},
      {0, 1875, -1250, -8750, 2500, 11250, 2500, -8750, -1250, 1875, 0}};
  level = l;
  // Any other level is recorded, but no table is set for it here and the coefficients stay as they
  // are.
  if (l >= 0 && l <= 3) {
    SetCoef1(kShort[l], 10000);
    SetCoef2(kLong[l], 10000);
  }
  horz.divisor = vert.divisor = 10000;
}

// Brings the tables to the 3 and 11 entries that the device requests carry. Existing coefficients
// are kept, new places are filled with zero and surplus ones are cut off.
void KRDEnhance::SizeGpuTables() {
  horz.coef.resize(3, 0);
  vert.coef.resize(11, 0);
}

// ------------------------------------------------------------ shared

template <class S>
GpuSeriesFc<S>::~GpuSeriesFc() = default;

// Slot 1 is the only one CreateGamma fills. The result is null when the slot is empty or holds
// another kind of curve, so callers test it.
template <class S>
KRDGamma* GpuSeriesFc<S>::Tone() const {
  return dynamic_cast<KRDGamma*>(this->gammaCurves[1].get());
}

// Colour type 1 means monochrome. Without a play section the camera counts as not colour, and no
// gains are pushed for it.
template <class S>
bool GpuSeriesFc<S>::IsColourCamera() const {
  return this->play && this->play->GetColorType() != 1;
}

template <class S>
void GpuSeriesFc<S>::SetImage(const uint8_t* frame) {
  this->current = frame;
  GPUBaseFc::SetImage(frame, this->fsz->GetFrameLength());
}

template <class S>
void GpuSeriesFc<S>::conv(uint8_t* out) {
  // The device writes rows at the reported header's stride.
  BitmapInfoHeader h;
  GetBitmapInfo(h);
  // Rounds the row up to a multiple of 4 bytes: 642 pixels take 1926 bytes and are stored as 1928.
  // The caller's buffer must hold this stride times the height.
  const uint32_t stride = (uint32_t(h.biWidth) * 3u + 3u) & ~3u;
  GPUBaseFc::conv(out, stride * uint32_t(h.biHeight));
}

template <class S>
void GpuSeriesFc<S>::GetBitmapInfo(BitmapInfoHeader& out) const {
  GPUBaseFc::GetBitmapInfo(out);
}

// yPlane is the host memory that GetBayerBuf and GetYData read back into. The two series need
// different margins around the frame, hence the choice by base class at compile time.
template <class S>
void GpuSeriesFc<S>::AllocBuffers() {
  BaseFc::AllocBuffers();
  const size_t w = size_t(this->width), h = size_t(this->height);
  if constexpr (std::is_same_v<S, VqFc>)
    this->yPlane.assign((w + 32) * (h + 32), 0);
  else
    this->yPlane.assign((h + 4) * w, 0);
}

// One tone curve serves all channels here, so the outer slots are emptied and Tone looks only at
// the middle one.
template <class S>
void GpuSeriesFc<S>::CreateGamma() {
  this->gammaCurves[0].reset();
  this->gammaCurves[2].reset();
  auto tone = std::make_unique<KRDGamma>(this->depth12 == 1 ? 12 : 10);
  this->gammaCurves[1] = std::move(tone);
}

template <class S>
void GpuSeriesFc<S>::CreateEnhance() {
  auto e = std::make_unique<KRDEnhance>();
  e->SizeGpuTables();
  this->enhance = std::move(e);
}

// Translates the recording's codes into the tone curve's own type numbers; a code that is not
// listed falls back to the last value of its row. All four types are set before Rebuild so that
// the table is computed once, from a consistent set.
template <class S>
void GpuSeriesFc<S>::MakeLut() {
  KRDGamma* tone = Tone();
  if (!tone) return;
  const int lutType = this->lutSel == 1 ? 7 : this->lutSel == 2 ? 9 : 4;
  const int gammaType = this->gamma == 2 ? 2 : this->gamma == 4 ? 3 : 1;
  const int kneeType = this->knee == 1 ? 2 : 1;
  const int gainType = this->gainCode == 6 ? 2 : this->gainCode == 12 ? 3 : 1;
  tone->SetLutType(lutType);
  tone->SetGammaType(gammaType);
  tone->SetKneeType(kneeType);
  tone->SetGainType(gainType);
  tone->Rebuild();
  // Entries are 16 bits wide, so the byte count is twice their number. Without a proxy the host
  // table is still rebuilt.
  if (proxy) SetLut(tone->data(), uint32_t(tone->size()) * 2u);
}

// Maps the tone curve's table type to the device's kind. An override may answer with a negative
// number, which SetLutSel takes as "send nothing".
template <class S>
int GpuSeriesFc<S>::DeviceLutKind(int lutType) const {
  return lutType == 9 ? 5 : lutType == 7 ? 1 : 0;
}

template <class S>
int16_t GpuSeriesFc<S>::SetLutSel(int16_t sel) {
  this->lutSel = sel;
  // Has to run first: it gives the tone curve the type that is read back below. Selection 2, for
  // example, becomes type 9 and then device kind 5.
  MakeLut();
  const KRDGamma* tone = Tone();
  const int kind = DeviceLutKind(tone ? tone->lutType : 4);
  if (kind >= 0 && proxy) SetLutKind(kind);
  return sel;
}

template <class S>
void GpuSeriesFc<S>::SetEnh(int code) {
  this->enh = code;
  int level = 0;
  switch (code) {
    case 2: level = 1; break;
    case 4: level = 2; break;
    case 6: level = 3; break;
    case 11: level = 4; break;
    case 12: level = 5; break;
    case 13: level = 6; break;
    case 14: level = 7; break;
    case 15: level = 8; break;
    default: level = 0; break;
  }
  auto* e = dynamic_cast<KRDEnhance*>(this->enhance.get());
  if (!e) return;
  e->SetLevel(level);
  // A coefficient that is absent, or a divisor of zero, becomes 0, so the device receives exactly
  // 3 and 11 floats whatever the tables hold. An entry of -5000 over 10000 is sent as -0.5.
  for (int i = 0; i < 3; ++i)
    enhShort[i] = i < int(e->horz.coef.size()) && e->horz.divisor ? float(e->horz.coef[size_t(i)]) / float(e->horz.divisor) : 0.0f;
  for (int i = 0; i < 11; ++i)
    enhLong[i] = i < int(e->vert.coef.size()) && e->vert.divisor ? float(e->vert.coef[size_t(i)]) / float(e->vert.divisor) : 0.0f;
  if (proxy) SetEnhanceCoef(enhShort, sizeof enhShort, enhLong, sizeof enhLong);
}

// The device takes offset and size as one rectangle, while callers change them separately. The
// half that is not changing is therefore fetched from the base class; SetConvSize does the same
// the other way round.
template <class S>
void GpuSeriesFc<S>::SetConvOffs(int16_t x, int16_t y) {
  int16_t w = 0, h = 0;
  this->GetConvSize(w, h);
  BaseFc::SetConvOffs(x, y);
  if (proxy) SetRect(x, y, w, h);
}

template <class S>
void GpuSeriesFc<S>::SetConvSize(int16_t w, int16_t h) {
  int16_t x = 0, y = 0;
  this->GetConvOffs(x, y);
  BaseFc::SetConvSize(w, h);
  // The tables are brought back to the device's lengths after the base class has handled the new
  // size.
  if (auto* e = dynamic_cast<KRDEnhance*>(this->enhance.get())) e->SizeGpuTables();
  if (proxy) SetRect(x, y, w, h);
}

template <class S>
void GpuSeriesFc<S>::SetHue(int16_t value) {
  BaseFc::SetHue(value);
  if (proxy) GPUBaseFc::SetHue(value);
}

template <class S>
void GpuSeriesFc<S>::SetContrast(int16_t value) {
  this->contrast = value;
  if (proxy) GPUBaseFc::SetContrast(value);
}

template <class S>
void GpuSeriesFc<S>::SetBrightness(int16_t value) {
  this->brightness = value;
  if (proxy) GPUBaseFc::SetBrightness(value);
}

// This and SetChromaGain write the same device parameter, so whichever is called last decides it.
template <class S>
void GpuSeriesFc<S>::SetChromaSel(int16_t value) {
  BaseFc::SetChromaSel(value);
  if (proxy) SetChroma(value);
}

template <class S>
void GpuSeriesFc<S>::SetChromaGain(int16_t value) {
  BaseFc::SetChromaGain(value);
  if (proxy) SetChroma(value);
}

template <class S>
void GpuSeriesFc<S>::SetEnableDefect(int mode) {
  BaseFc::SetEnableDefect(mode);
  // Only mode 2 switches the device flag on; other modes clear it.
  if (proxy) GPUBaseFc::SetEnableDefect(mode == 2 ? 1 : 0);
}

template <class S>
void GpuSeriesFc<S>::SetEnableLPF(bool flag) {
  this->enableLpf = flag;
  if (proxy) GPUBaseFc::SetEnableLPF(flag ? 1 : 0);
}

template <class S>
void GpuSeriesFc<S>::SetMatrixCorrect(int flag) {
  this->matrixCorrect = flag;
  if (proxy) GPUBaseFc::SetMatrixCorrect(flag);
}

template <class S>
void GpuSeriesFc<S>::SetFpnBlackOffset(int value) {
  // The host keeps the low 16 bits as unsigned and the device receives them as signed: 65535 here
  // is -1 there.
  this->fpnBlackOffset = uint16_t(value);
  if (proxy) GPUBaseFc::SetFpnBlackOffset(int16_t(value));
}

// The gamma arrives in hundredths, so 220 means 2.2. The values are always stored, but the table
// is rebuilt only when selection 2, the one that uses them, is active. The Vq series takes that
// selection from GetLutCode.
template <class S>
bool GpuSeriesFc<S>::SetCustomLut(int16_t upper, int16_t lower, int16_t gamma) {
  KRDGamma* tone = Tone();
  if (!tone) return false;
  tone->customUpper = uint16_t(upper);
  tone->customLower = uint16_t(lower);
  tone->customGamma = float(gamma) / 100.0f;
  int sel = this->lutSel;
  if constexpr (std::is_same_v<S, VqFc>) sel = this->GetLutCode();
  if (sel == 2) MakeLut();
  return true;
}

template <class S>
bool GpuSeriesFc<S>::GetCustomLut(int16_t& upper, int16_t& lower, int16_t& gamma) const {
  const KRDGamma* tone = Tone();
  if (!tone) return false;
  upper = int16_t(tone->customUpper);
  lower = int16_t(tone->customLower);
  // In double: a float 0.45 times 100 is 44.99..., which truncates to 44.
  gamma = int16_t(double(tone->customGamma) * 100.0);
  return true;
}

template <class S>
void GpuSeriesFc<S>::PushWbGains() {
  // A type outside 0 to 7 would index past the sets and uses set 6 instead.
  const auto& set = this->wbGains[this->wbType >= 0 && this->wbType < 8 ? this->wbType : 6];
  if (proxy) SetWBGain(float(set.r), float(set.g), float(set.b));
}

template <class S>
void GpuSeriesFc<S>::SetWB(int type) {
  // The base class goes first because PushWbGains reads the type that is now in force.
  BaseFc::SetWB(type);
  if (!this->IsMonochrome()) PushWbGains();
}

namespace {
// Manual gains go to set 5 when it is the active one and otherwise to set 0. The table is rebuilt
// only if the written set is in use: with type 3 active, set 0 changes but the picture does not.
// Monochrome recordings are left untouched.
template <class Fc, class F>
void WriteGain(Fc& fc, F set) {
  if (!fc.IsMonochrome()) {
    const int target = fc.wbType == 5 ? 5 : 0;
    set(fc.wbGains[target]);
    if (target == fc.wbType) fc.MakeLut();
  }
}
}  // namespace

template <class S>
void GpuSeriesFc<S>::SetWBGainR(double v) {
  WriteGain(*this, [v](BaseFc::WBParam& p) { p.r = v; });
  // Types 0 and 5 are the cases in which WriteGain has just changed the active set; for the others
  // the device already has the right gains.
  if ((this->wbType == 0 || this->wbType == 5) && IsColourCamera()) PushWbGains();
}

template <class S>
void GpuSeriesFc<S>::SetWBGainG(double v) {
  WriteGain(*this, [v](BaseFc::WBParam& p) { p.g = v; });
  if ((this->wbType == 0 || this->wbType == 5) && IsColourCamera()) PushWbGains();
}

template <class S>
void GpuSeriesFc<S>::SetWBGainB(double v) {
  WriteGain(*this, [v](BaseFc::WBParam& p) { p.b = v; });
  if ((this->wbType == 0 || this->wbType == 5) && IsColourCamera()) PushWbGains();
}

template <class S>
void GpuSeriesFc<S>::SetAwbFrame() {
  // The base class's step comes first, so that the device's gains are the ones left in set 5.
  BaseFc::SetAwbFrame();
  // A monochrome frame has no cast: its statistic answers unit gains, which
  // set 5 takes as on the processor path.
  float r = 1, g = 1, b = 1;
  GetFrameWB(r, g, b);
  this->wbGains[5].r = r;
  this->wbGains[5].g = g;
  this->wbGains[5].b = b;
  if (this->wbType == 5 && IsColourCamera()) SetWBGain(r, g, b);
}

// Shortens the window at the right and bottom edges and leaves its origin alone: in a frame 1280
// wide, x = 1200 with w = 200 is cut to 80.
template <class S>
void GpuSeriesFc<S>::CutWindow(int16_t& x, int16_t& y, int16_t& w, int16_t& h) const {
  // Both converters cut: the statistics must not read outside the frame.
  if (x + w > this->width) w = int16_t(this->width - x);
  if (y + h > this->height) h = int16_t(this->height - y);
}

// Measures the window on the device and keeps the gains in set 0, even if another type is active;
// the device's own gains change only under type 0. The cut applies to these copies, so the base
// class keeps the window as requested.
template <class S>
void GpuSeriesFc<S>::StoreAreaGains(int16_t x, int16_t y, int16_t w, int16_t h) {
  CutWindow(x, y, w, h);
  float r = 1, g = 1, b = 1;
  GetAreaWB(x, y, w, h, r, g, b);
  this->wbGains[0].r = r;
  this->wbGains[0].g = g;
  this->wbGains[0].b = b;
  if (this->wbType == 0 && IsColourCamera()) SetWBGain(r, g, b);
}

template <class S>
void GpuSeriesFc<S>::SetAwbSamplePos(int16_t x, int16_t y) {
  // The stored size is needed to complete the window, since only the position is given;
  // SetAwbSampleRange fetches the position in the same way.
  int16_t w = 0, h = 0;
  this->GetAwbSampleRange(w, h);
  BaseFc::SetAwbSamplePos(x, y);
  StoreAreaGains(x, y, w, h);
}

template <class S>
void GpuSeriesFc<S>::SetAwbSampleRange(int16_t w, int16_t h) {
  int x = 0, y = 0;
  this->GetAwbSamplePos(x, y);
  BaseFc::SetAwbSampleRange(w, h);
  StoreAreaGains(int16_t(x), int16_t(y), w, h);
}

// Refreshes the host plane from the device and returns it. Before initialisation has finished, or
// if the frame would not fit, the plane is returned without a readback; it is null when nothing
// has been allocated. GetYData follows the same rules with its own request.
template <class S>
uint16_t* GpuSeriesFc<S>::GetBayerBuf() {
  uint16_t* host = this->yPlane.empty() ? nullptr : this->yPlane.data();
  if (!gpuReady || !host) return host;
  const uint32_t bytes = uint32_t(this->fsz->SensorToDisp(this->height)) * uint32_t(this->width) * 2u;
  if (bytes > this->yPlane.size() * 2) return host;
  GPUBaseFc::GetBayerBuf(host, bytes);
  return host;
}

template <class S>
uint16_t* GpuSeriesFc<S>::GetYData() {
  uint16_t* host = this->yPlane.empty() ? nullptr : this->yPlane.data();
  if (!gpuReady || !host) return host;
  const uint32_t bytes = uint32_t(this->fsz->SensorToDisp(this->height)) * uint32_t(this->width) * 2u;
  if (bytes > this->yPlane.size() * 2) return host;
  GPUBaseFc::GetYData(host, bytes);
  return host;
}

// Sends the correction planes if the filter has a table, its type suits the device and it covers
// the frame. In all other cases the device gets a null table with the frame's size. The level is
// sent only on request and only when there is a filter.
template <class S>
void GpuSeriesFc<S>::SendFpn(bool sendLevel) {
  FpnFilter* f = this->fpnFilter.get();
  std::string why;
  const bool usable = f && f->GetTable0() && FpnTypeApplies(f->fpnType) &&
                      f->Covers(this->height, this->width, why);
  if (usable) {
    if (auto* gx = dynamic_cast<const FpnOffsetGainFilterGx*>(f)) {
      // The device shifts the offsets of 8 and 10-bit frames by 2 itself; the
      // filter has already shifted them as the recording's FPN parameter
      // says. Records of the filter's own gains and offsets give the device
      // the processor's planes.
      const size_t n = std::min(gx->gain.size(), gx->offsetPlane.size());
      const int up = this->fsz && this->fsz->GetPixelBitLength() == 12 ? 0 : 2;
      std::vector<uint16_t> records(2 * n);
      for (size_t i = 0; i < n; ++i) {
        records[2 * i] = gx->gain[i];
        // Each record is the gain followed by the offset. The shift is done on an unsigned value
        // because the offset may be negative: for a 10-bit frame 3 becomes 12, and -3 becomes -12,
        // stored as 0xFFF4.
        records[2 * i + 1] = uint16_t(int32_t(uint32_t(int32_t(gx->offsetPlane[i])) << up));
      }
      SetFpn(records.data(), f->fpnWidth, f->fpnHeight);
    } else {
      SetFpn(f->GetTable0(), f->fpnWidth, f->fpnHeight);
    }
  } else {
    zen::Trace("GPU FPN: neutral planes (" + std::string(f ? std::to_string(f->fpnType) : "no filter") + ")\n");
    SetFpn(nullptr, this->width, this->height);
  }
  if (sendLevel && f) SetFpnLevel(f->fpnLevel);
}

template <class S>
void GpuSeriesFc<S>::GpuInitStart() {
  GPUBaseFc::init();
}

template <class S>
void GpuSeriesFc<S>::GpuInitEnd() {
  gpuReady = true;
}

// The member templates are defined in this file, so other files can link only against these two
// instances. They must stay below the definitions, or later members would not be generated.
template class GpuSeriesFc<QxFc>;
template class GpuSeriesFc<VqFc>;

// ------------------------------------------------------------------ Qx

QxGPUFc::QxGPUFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z,
                 BaseDefect* defectSec, int convClass)
    : GpuSeriesFc<QxFc>(g, p, d, f, z, defectSec, convClass) {
  kind = 13;
  cpuPlanes = false;
}

QxGPUFc::~QxGPUFc() = default;

CudaModel QxGPUFc::Model() const {
  if (gen->IsJ7Group()) return CudaModel::QxJ7;
  if (gen->Is7300Group()) return CudaModel::Qx7300;
  if (gen->IsQxj8Device() || gen->IsQxj9Device()) return CudaModel::QxJ8;
  if (gen->IsLT3QD9Group()) return CudaModel::QxLT3QD9;
  Refuse("QxGPUFc");
}

// A filter whose type is refused here is not an error; SendFpn replaces it with neutral planes.
bool QxGPUFc::FpnTypeApplies(int type) const {
  if (Model() == CudaModel::QxJ8) return type == 6;
  return type == 3 || type == 4 || type == 7;
}

// Called from GPUBaseFc::init once the device name has been read. The bit count and alignment have
// no influence on the Qx sizes.
bool QxGPUFc::CreateProxy() {
  CudaProxySpec spec =
      MakeProxySpec(Model(), fsz->GetDispWidth(), fsz->GetDispHeight(), IsColourCamera(), 10, 0);
  spec.deviceName = deviceName;
  proxy = zen::gpu::MakeProxy(spec);
  return proxy != nullptr;
}

void QxGPUFc::init() {
  Model();  // 213 before anything is started
  GpuInitStart();
  // The proxy is already running at this point, so settings made through the mirrored setters
  // reach the device too.
  QxFc::init();
  // Turns each set's red and blue ratios into three full gains; ratios of 2 and 2 become 1.587,
  // 0.7935 and 1.587. This has to happen once, and before SetWB pushes a set to the device. Set 6
  // is left out.
  for (int set : {0, 1, 2, 3, 4, 5, 7}) {
    double r, g, b;
    RB2RGBGainD(wbGains[set].r, wbGains[set].b, r, g, b);
    wbGains[set].r = r;
    wbGains[set].g = g;
    wbGains[set].b = b;
  }
  // GetFrameWB picks its request by this value.
  wbKind = GetAwbKind() == 1 ? 1 : 2;
  // When the recording names no white balance, set 5, the one measured from the frame, is used.
  SetWB(play && play->GetWhiteBalance() != 0 ? wbType : 5);
  SendFpn(true);
  LoadDefects();
  GpuInitEnd();
}

bool QxGPUFc::SetConvertAngle(int16_t angle) {
  // An angle the base class refuses does not reach the device, so both sides keep the old one.
  if (!BaseFc::SetConvertAngle(angle)) return false;
  if (proxy) SetRotation(angle);
  return true;
}

void QxGPUFc::LoadDefects() {
  // Only the low 16 bits of the count are looked at; if they are zero, no list is sent.
  if (!defectSec || (defectSec->GetCount() & 0xFFFF) == 0) return;
  std::vector<DefectXY> list;
  for (const auto& p : defectSec->GetPoints()) list.push_back({p.x, p.y});
  SetDefect(list);
}

// ------------------------------------------------------------------ Vq

VqGPUFc::VqGPUFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z,
                 int convClass)
    : GpuSeriesFc<VqFc>(g, p, d, f, z, convClass) {
  kind = 12;
  cpuPlanes = false;
}

VqGPUFc::~VqGPUFc() = default;

CudaModel VqGPUFc::Model() const {
  if (gen->IsVq4Group() || gen->IsVq6Device() || gen->IsVq9Device()) return CudaModel::Vq4;
  if (gen->IsVq2Device()) return CudaModel::Vq2;
  Refuse("VqGPUFc");
}

bool VqGPUFc::CreateProxy() {
  // Bit length and alignment come from the recording here: the first is passed through, the second
  // decides the sensor size of Vq2.
  CudaProxySpec spec = MakeProxySpec(Model(), fsz->GetDispWidth(), fsz->GetDispHeight(), IsColourCamera(),
                                     fsz->GetPixelBitLength(), GetAlignment());
  spec.fileParam = readoutWord;
  spec.deviceName = deviceName;
  proxy = zen::gpu::MakeProxy(spec);
  return proxy != nullptr;
}

void VqGPUFc::init() {
  Model();
  GpuInitStart();
  VqFc::init();
  const uint8_t mode = play ? play->GetDresMode() : 0;
  // The tone curve must know the range mode before the table is built. SetDRange then fixes the
  // device's table kind, which later calls of SetLutKind leave alone for modes 1 to 3.
  if (KRDGamma* tone = Tone()) tone->SetDRange(mode);
  MakeLut();
  SetDRange(mode);
  GpuSeriesFc<VqFc>::SetMatrixCorrect(play ? play->IsMatrixCorrect() : 0);
  const uint32_t version = gen->GetDrpVersion();
  // The all-ones version would pass the comparison and is therefore excluded by name.
  if (version >= 0x4D00 && version != 0xFFFFFFFFu) {
    int32_t m[9] = {};
    bool ok = false;
    // These two versions take the matrix from the DSP section, later ones from the play section.
    // If neither supplies one, the proxy's matrix is left as it is.
    if (version == 0x4D00 || version == 0x4E00) {
      const auto* vdsp = dynamic_cast<const VqDsp*>(dsp);
      ok = vdsp && vdsp->GetRgbMatrix(m);
    } else if (play) {
      ok = play->GetRgbMatrixData(m);
    }
    if (ok) SetRgbMatrix(m);
  }
  // Later firmware records the limits of the white-balance search; the
  // model's defaults stand otherwise.
  if (version >= 0x10D00 && play) {
    // The bytes are joined lowest first and SetWBLimits splits them the same way, so they arrive
    // in the order in which they were recorded.
    uint8_t l[6] = {};
    if (play->GetDspData(l))
      SetWBLimits(uint32_t(l[0]) | uint32_t(l[1]) << 8 | uint32_t(l[2]) << 16 | uint32_t(l[3]) << 24,
                  uint16_t(l[4] | l[5] << 8));
  }
  wbKind = GetAwbKind() == 1 ? 1 : 2;
  SetWB(play && play->GetWhiteBalance() != 0 ? wbType : 5);
  SendFpn(false);
  LoadDefects();
  GpuInitEnd();
}

bool VqGPUFc::SetConvertAngle(int16_t angle) {
  if (!BaseFc::SetConvertAngle(angle)) return false;
  // The sensor's own angle is added and the sum kept below a full turn: 270 + 180 gives 90.
  if (proxy) SetRotation((sensorAngle + angle) % 360);
  return true;
}

void VqGPUFc::SetDepth(int16_t flag) {
  // Twelve bits need both the request and a recording that has them; otherwise the device is set
  // to 10.
  const bool twelve = flag == 1 && fsz && fsz->GetPixelBitLength() == 12;
  depth12 = twelve ? 1 : 0;
  if (proxy) GPUBaseFc::SetDepth(twelve ? 12 : 10);
}

int VqGPUFc::DeviceLutKind(int lutType) const {
  if (lutType == 7) {
    const KRDGamma* tone = Tone();
    // With a range mode active the device already has its kind from SetDRange, so -1 keeps
    // SetLutSel from sending another.
    if (tone && tone->dRangeMode != 0) return -1;
    return 1;
  }
  return lutType == 9 ? 5 : 0;
}


void VqGPUFc::conv(uint8_t* out) {
  // The table depends on the output format, so it is rebuilt when the format changes. Repeated
  // calls skip this, while alternating with conv2 rebuilds it each time.
  if (proxy && proxy->Params().outputType != 3) {
    proxy->Params().outputType = 3;
    if (KRDGamma* tone = Tone()) tone->out24 = 1;
    MakeLut();
  }
  GpuSeriesFc<VqFc>::conv(out);
}

// Delivers rows without padding, unlike conv, so the buffer is width x height x bytes per pixel:
// 640 x 480 takes 614400 bytes for type 0 and 1843200 for type 6. An unlisted type returns 333
// before anything is changed.
int VqGPUFc::conv2(uint8_t* out, int16_t type) {
  int outputType;
  uint32_t perPixel;
  switch (type) {
    case 0: outputType = 0; perPixel = 2; break;
    case 4: outputType = 2; perPixel = 2; break;
    case 6: outputType = 5; perPixel = 6; break;
    default: return 333;
  }
  if (proxy && proxy->Params().outputType != outputType) {
    proxy->Params().outputType = outputType;
    if (KRDGamma* tone = Tone()) tone->out24 = 0;
    MakeLut();
  }
  int16_t w = 0, h = 0;
  GetConvSize(w, h);
  GPUBaseFc::conv(out, uint32_t(w) * uint32_t(h) * perPixel);
  return 0;
}

// This series takes its defect points from the FPN section, not from a defect section as Qx does.
// Their sensor coordinates are moved into the display area by SetDefect.
void VqGPUFc::LoadDefects() {
  const auto* vfpn = dynamic_cast<const VqFpn*>(fpn);
  if (!vfpn || vfpn->GetDefectPoints().empty()) return;
  std::vector<DefectXY> list;
  for (const auto& p : vfpn->GetDefectPoints()) list.push_back({p.x, p.y});
  SetDefect(list);
}
