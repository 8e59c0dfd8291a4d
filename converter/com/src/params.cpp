// Conversion parameters held by the converter: tone, colour and input gains,
// and the sizes a client allocates for.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "QxVsffFc.h"
#include "members_support.h"
#include "zen/base/trace.h"
#include "zen/dib/dib.h"
#include "zen/qxfc/dispatch.h"

namespace qxfc_impl {

using namespace zen::com;

// ------------------------------------------------------------ conversion parameters

namespace {
// Converters that build their tone table in SetLutSel rebuild it for a new
// gain, gamma or knee.
void ReapplyLutSel(BaseFc& fc) { fc.SetLutSel(static_cast<int16_t>(static_cast<uint16_t>(fc.GetLutSel()))); }
}  // namespace

#define QX_PARAM_MEMBER(Name, T, getter, putter)                         \
  HRESULT CQxVsffFc::get_##Name(T* pVal) {                               \
    return WithConverter([&]([[maybe_unused]] BaseFc& fc) -> HRESULT {   \
      if (pVal == nullptr) return E_POINTER;                             \
      *pVal = static_cast<T>(getter);                                    \
      return S_OK;                                                       \
    });                                                                  \
  }                                                                      \
  HRESULT CQxVsffFc::put_##Name(T newVal) {                              \
    return WithConverter([&]([[maybe_unused]] BaseFc& fc) -> HRESULT {   \
      putter;                                                            \
      return S_OK;                                                       \
    });                                                                  \
  }

QX_PARAM_MEMBER(Gain, int16_t, fc.gainCode, (fc.SetGain(newVal), ReapplyLutSel(fc)))
QX_PARAM_MEMBER(Gamma, int16_t, fc.gamma, (fc.SetGamma(newVal), ReapplyLutSel(fc)))
QX_PARAM_MEMBER(Knee, int16_t, fc.knee, (fc.SetKnee(newVal), ReapplyLutSel(fc)))
QX_PARAM_MEMBER(Enhance, int16_t, fc.enh, fc.SetEnh(newVal))
// A monochrome recording has no preset: it reads -1.
QX_PARAM_MEMBER(WhiteBalance, int16_t, fc.wbType == 7 ? -1 : fc.wbType, fc.SetWB(newVal))
QX_PARAM_MEMBER(Chroma, int16_t, fc.chroma, fc.SetChromaSel(newVal))
QX_PARAM_MEMBER(ChromaGainNum, int16_t, fc.chroma, fc.SetChromaGain(newVal))
QX_PARAM_MEMBER(ChromaGainDenom, int16_t, 100, static_cast<void>(newVal))
QX_PARAM_MEMBER(Hue, int16_t, fc.hue, fc.SetHue(newVal))
QX_PARAM_MEMBER(Brightness, int16_t, fc.brightness, fc.SetBrightness(newVal))
QX_PARAM_MEMBER(Contrast, int16_t, fc.contrast, fc.SetContrast(newVal))
QX_PARAM_MEMBER(EnableLPF, int32_t, fc.IsEnableLPF() ? 1 : 0, fc.SetEnableLPF(newVal != 0))
QX_PARAM_MEMBER(RGBMatrixCorrect, int32_t, fc.matrixCorrect, fc.SetMatrixCorrect(newVal))

// Level settings of the converter's parameter block and the converter's own
// fields: a read and a setter each.
QX_PARAM_MEMBER(InGainR, int32_t, fc.params.inGainR, fc.SetInGainR(newVal))
QX_PARAM_MEMBER(InGainG, int32_t, fc.params.inGainG, fc.SetInGainG(newVal))
QX_PARAM_MEMBER(InGainB, int32_t, fc.params.inGainB, fc.SetInGainB(newVal))
QX_PARAM_MEMBER(InGainDenom, int32_t, fc.params.inGainDenom, fc.SetInGainDenom(newVal))
QX_PARAM_MEMBER(GainY, int32_t, fc.params.yGain, fc.SetGainY(newVal))
QX_PARAM_MEMBER(GainYDenom, int32_t, fc.params.yGainDenom, fc.SetGainYDenom(newVal))
QX_PARAM_MEMBER(SetupR, int32_t, fc.params.setupR, fc.SetSetupR(newVal))
QX_PARAM_MEMBER(SetupG, int32_t, fc.params.setupG, fc.SetSetupG(newVal))
QX_PARAM_MEMBER(SetupB, int32_t, fc.params.setupB, fc.SetSetupB(newVal))
QX_PARAM_MEMBER(SetupY, int32_t, fc.params.setupY, fc.SetSetupY(newVal))
QX_PARAM_MEMBER(OffsetR, int32_t, fc.offsetR, fc.SetOffsetR(newVal))
QX_PARAM_MEMBER(OffsetG, int32_t, fc.offsetG, fc.SetOffsetG(newVal))
QX_PARAM_MEMBER(OffsetB, int32_t, fc.offsetB, fc.SetOffsetB(newVal))
QX_PARAM_MEMBER(CrGain, int32_t, fc.params.crGain, fc.SetCrGain(newVal))
QX_PARAM_MEMBER(CbGain, int32_t, fc.params.cbGain, fc.SetCbGain(newVal))
QX_PARAM_MEMBER(CrClip, int32_t, fc.params.crClip, fc.SetCrClip(newVal))
QX_PARAM_MEMBER(CbClip, int32_t, fc.params.cbClip, fc.SetCbClip(newVal))
QX_PARAM_MEMBER(DbGainNum, int16_t, fc.dbGainNum, static_cast<void>(fc.SetDbGainNum(newVal)))
QX_PARAM_MEMBER(DbGainDenom, int16_t, fc.dbGainDenom, fc.SetDbGainDenom(newVal))
QX_PARAM_MEMBER(EnableFPN, int32_t, fc.IsEnableFPN() ? 1 : 0, fc.SetEnableFPN(newVal != 0))
// The defect filter's enable word passes unchanged; the filter judges it
// at the next conversion.
QX_PARAM_MEMBER(EnableDefect, int32_t, fc.IsEnableDefect(), fc.SetEnableDefect(newVal))
// Clients speak the black level above 16; the converter stores the offset
// below it, so a put of 205 (stored 65347) reads 205 again.
QX_PARAM_MEMBER(FPNBlackOffset, int16_t, static_cast<int16_t>(16 - fc.fpnBlackOffset),
                fc.SetFpnBlackOffset(16 - newVal))
#undef QX_PARAM_MEMBER

HRESULT CQxVsffFc::get_LutSel(int16_t* pVal) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    *pVal = fc.GetLutSel();
    return S_OK;
  });
}

HRESULT CQxVsffFc::put_LutSel(int16_t newVal) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    if (fc.GetLutSel() == -1 && newVal == 1) {
      // The library in use cannot select a table: say so and change nothing.
      Dialogs().LutSelMessage();
      return S_OK;
    }
    // Processor and RWK classes keep the selection of the recording.
    if (conversionClass_ == 2 || conversionClass_ == 4) fc.SetLutSel(newVal);
    return S_OK;
  });
}

qxfc_dialogs::DialogHost& CQxVsffFc::Dialogs() {
  static qxfc_dialogs::DialogHost silent;
  if (dialogHost_) return *dialogHost_;
  qxfc_dialogs::DialogHost* module = qxfc_dialogs::ModuleDialogHost();
  return module ? *module : silent;
}

HRESULT CQxVsffFc::get_BitmapSize(int32_t* pVal) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    BitmapInfoHeader h;
    fc.GetBitmapInfo(h);
    // Rows are padded to four bytes, as in the bitmap the client receives.
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    const int64_t size = 40 + int64_t(zen::DibStride(h.biWidth)) * height;
    *pVal = static_cast<int32_t>(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX));
    return S_OK;
  });
}

HRESULT CQxVsffFc::GetInputGain(float* pR, float* pG, float* pB) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    // A zero denominator gives infinities or NaN, as clients have seen.
    const float denom = static_cast<float>(static_cast<uint32_t>(fc.params.inGainDenom));
    auto ratio = [&](int v) { return static_cast<float>(static_cast<uint32_t>(v) / denom); };
    if (pR) *pR = ratio(fc.params.inGainR);
    if (pG) *pG = ratio(fc.params.inGainG);
    if (pB) *pB = ratio(fc.params.inGainB);
    return S_OK;
  });
}

HRESULT CQxVsffFc::SetInputGain(float fR, float fG, float fB) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    auto fixed = [](float v) { return static_cast<int>(std::trunc(double(v) * 1024.0)); };
    fc.SetInputGain(fixed(fR), fixed(fG), fixed(fB), 1024);
    return S_OK;
  });
}

void CQxVsffFc::SetBrightnessContrast(int brightness, int contrast) {
  if (!fc_) return;
  float v = static_cast<float>(brightness * 10.24);
  if (v > 0) v = static_cast<float>(v + 0.555);
  else if (v < 0) v = static_cast<float>(v - 0.555);
  fc_->SetContrast(static_cast<int16_t>(contrast));
  fc_->SetBrightness(static_cast<int16_t>(static_cast<int>(v)));
}

void CQxVsffFc::SetHueChroma(int hue, float chroma) {
  zen::Trace("CQxVsffFc::SetHueChroma\n");
  if (!fc_) return;
  fc_->SetChromaGain(static_cast<int16_t>(static_cast<int>(chroma * 100 + 0.5)));
  fc_->SetHue(static_cast<int16_t>(hue));
}


}  // namespace qxfc_impl
