// Conversion parameters held by the converter: tone, colour and input gains,
// and the sizes a client allocates for.
#include <algorithm>
#include <cstdint>

#include "QxVsffFc.h"
#include "members_support.h"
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
#undef QX_PARAM_MEMBER

}  // namespace qxfc_impl
