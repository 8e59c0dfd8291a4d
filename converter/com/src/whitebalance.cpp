// White balance: the gains in the form the converter speaks, the sample
// window of the automatic balance and the sampling over frames.
#include <algorithm>
#include <cstdint>

#include "QxVsffFc.h"
#include "members_support.h"
#include "zen/qxfc/dispatch.h"

namespace qxfc_impl {

using namespace zen::com;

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
