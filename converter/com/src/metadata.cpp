// Members that clients read right after Open: thin reads of the recording's
// section objects, the conversion parameters the converter holds, and the
// white-balance gains in the form the converter speaks.
#include <algorithm>
#include <string>

#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "module.h"
#include "zen/base/codepage.h"
#include "zen/base/lasterror.h"
#include "zen/qxfc/dispatch.h"

namespace qxfc_impl {

using namespace zen::com;

namespace {

constexpr char kSource[] = "QxVsffFc";

[[noreturn]] void Throw(int32_t code, const char* message, int line) {
  throw kzvException(code, message, zen::GetLastError(), kSource, line);
}

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

template <class F>
HRESULT CQxVsffFc::WithConverter(F&& f) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (!fc_) Throw(215, "not initialized", __LINE__);
  return f(*fc_);
}

// ------------------------------------------------------------ recording metadata

HRESULT CQxVsffFc::get_NumFrames(int32_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const BasePlay* play = GetPlay();
    int64_t total = 0;
    if (play)
      for (int32_t i = 0; i < play->GetNumPlayBlocks(); ++i)
        total += int64_t(play->GetBlockEnd(i)) - play->GetBlockBegin(i) + 1;
    *pVal = ClampToInt32(total);
    return S_OK;
  });
}

HRESULT CQxVsffFc::get_FramePixcels(int32_t* pVal) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const BaseFsz* fsz = GetFszRecord();
    uint32_t w = fsz ? static_cast<uint16_t>(fsz->GetWidth()) : 0;
    uint32_t h = fsz ? static_cast<uint16_t>(fsz->GetHeight()) : 0;
    if (fc.sensorAngle == 90 || fc.sensorAngle == 270) std::swap(w, h);
    *pVal = static_cast<int32_t>(w << 16 | h);
    return S_OK;
  });
}

HRESULT CQxVsffFc::get_FrameRate(int32_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const BaseFsz* fsz = GetFszRecord();
    *pVal = fsz ? static_cast<int32_t>(fsz->GetFrameRate()) : 0;
    return S_OK;
  });
}

HRESULT CQxVsffFc::get_ShutterSpeed(int32_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const BasePlay* play = GetPlay();
    if (play && vsffFile_ && vsffFile_->IsJoSeries()) {
      const int32_t code = play->GetShutterCode();
      // The table index of the Jo recording conditions is not read yet.
      if (code == -2) Throw(100, "Not support operation.", __LINE__);
      *pVal = code;
      return S_OK;
    }
    *pVal = play ? play->GetShutterSpeed() : 0;
    return S_OK;
  });
}

namespace {
// The range RecordedBegin and RecordedEnd report.
Range<int32_t> RecordedRange(const BasePlay& play, int32_t currentBlock) {
  int32_t block = 0;
  if (play.IsMultiBlock()) block = play.IsTriggerMode4() ? -1 : currentBlock;
  return play.GetBlockRange(block);
}
}  // namespace

HRESULT CQxVsffFc::get_RecordedBegin(int32_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const BasePlay* play = GetPlay();
    *pVal = play ? RecordedRange(*play, currentBlock_).First() : 0;
    return S_OK;
  });
}

HRESULT CQxVsffFc::get_RecordedEnd(int32_t* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const BasePlay* play = GetPlay();
    *pVal = play ? RecordedRange(*play, currentBlock_).Last() : 0;
    return S_OK;
  });
}

HRESULT CQxVsffFc::get_DrpType(BSTR* pVal) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    if (pVal == nullptr) return E_POINTER;
    const BaseGen* gen = GetGen();
    const std::string code = gen ? gen->GetDeviceType() : std::string();
    *pVal = BstrFromUtf8(zen::DecodeToUtf8(code, zen::SystemCodePage()));
    return S_OK;
  });
}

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

// ------------------------------------------------------------ white balance

CQxVsffFc::GainGroup CQxVsffFc::WbGroup() const {
  if (fc_->IsCpuConverter()) return GainGroup::Processor;
  if (fc_->IsKRDConverter() || fc_->IsRWKConverter() || fc_->IsGPUConverter()) return GainGroup::Ratio;
  return GainGroup::Neither;
}

double CQxVsffFc::GetWbGain(int channel) const {
  const BaseFc::WBParam& set = fc_->wbGains[std::clamp(fc_->wbType, 0, 7)];
  switch (WbGroup()) {
    case GainGroup::Processor:
      return channel == 0 ? set.r : channel == 1 ? set.g : set.b;
    case GainGroup::Ratio: {
      if (channel == 1) return 1.0;
      double rg = 1.0, bg = 1.0;
      if (!fc_->RGB2RBGain(set.r, set.g, set.b, rg, bg)) rg = bg = 1.0;
      return channel == 0 ? rg : bg;
    }
    default:
      return -1.0;
  }
}

void CQxVsffFc::PutWbGain(int channel, double value) {
  if (value == -1.0) return;  // "leave as it is"
  switch (WbGroup()) {
    case GainGroup::Processor:
      if (channel == 0) fc_->SetWBGainR(value);
      else if (channel == 1) fc_->SetWBGainG(value);
      else fc_->SetWBGainB(value);
      return;
    case GainGroup::Ratio: {
      (channel == 0 ? fc_->reqGainR : channel == 1 ? fc_->reqGainG : fc_->reqGainB) = value;
      double r = 1.0, g = 1.0, b = 1.0;
      if (!fc_->RB2RGBGain(fc_->reqGainR, fc_->reqGainB, r, g, b)) r = g = b = 1.0;
      fc_->SetWBGainR(r);
      fc_->SetWBGainG(g);
      fc_->SetWBGainB(b);
      return;
    }
    default:
      return;
  }
}

#define QX_WB_MEMBER(Name, channel)                  \
  HRESULT CQxVsffFc::get_##Name(double* pVal) {      \
    return WithConverter([&](BaseFc&) -> HRESULT {   \
      if (pVal == nullptr) return E_POINTER;         \
      *pVal = -1.0;                                  \
      *pVal = GetWbGain(channel);                    \
      return S_OK;                                   \
    });                                              \
  }                                                  \
  HRESULT CQxVsffFc::put_##Name(double newVal) {     \
    return WithConverter([&](BaseFc&) -> HRESULT {   \
      PutWbGain(channel, newVal);                    \
      return S_OK;                                   \
    });                                              \
  }
QX_WB_MEMBER(WBGainR, 0)
QX_WB_MEMBER(WBGainG, 1)
QX_WB_MEMBER(WBGainB, 2)
#undef QX_WB_MEMBER

HRESULT CQxVsffFc::SetFwb() {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    fc.SetAwbFrame();  // measured by the library converters only
    return S_OK;
  });
}

HRESULT CQxVsffFc::GetAwbSamplePos(int16_t* pX, int16_t* pY) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    if (pX == nullptr || pY == nullptr) return E_POINTER;
    int sx = -1, sy = -1;  // (-1, -1) until a position has been sampled
    fc.GetAwbSamplePos(sx, sy);
    int16_t x = static_cast<int16_t>(sx), y = static_cast<int16_t>(sy);
    int16_t l = 0, t = 0, r = 0, b = 0;
    GetConvertRect(&l, &t, &r, &b);
    x = static_cast<int16_t>(x - l);
    y = static_cast<int16_t>(y - t);
    const int a = fc.sensorAngle;
    if (a != 0) {
      const auto [dw, dh] = DisplayNow();
      const bool turned = a == 90 || a == 270;
      MirrorPoint(0, dw, dh, x, y);
      RotatePoint(360 - a, x, y);
      MirrorPoint(a, turned ? dh : dw, turned ? dw : dh, x, y);
    }
    *pX = x;
    *pY = y;
    return S_OK;
  });
}

}  // namespace qxfc_impl
