// White balance: the gains in the form the converter speaks, the sample
// window of the automatic balance and the sampling over frames.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include <functional>
#include <memory>
#include <utility>

#include "QxVsffFc.h"
#include "pipeline/KRDFc.h"
#include "members_support.h"
#include "zen/base/trace.h"
#include "zen/dib/dib.h"
#include "zen/qxfc/dispatch.h"

namespace qxfc_impl {

using namespace zen::com;

// ------------------------------------------------------------ white balance

CQxVsffFc::GainGroup CQxVsffFc::WbGroup() const {
  // The group decides what form the client's gains take. Processor converters use red, green and
  // blue as they stand, Ratio converters show red and blue against a green of 1, and for the rest
  // the gains read as -1 and writes are ignored.
  if (fc_->IsCpuConverter()) return GainGroup::Processor;
  if (fc_->IsKRDConverter() || fc_->IsRWKConverter() || fc_->IsGPUConverter()) return GainGroup::Ratio;
  return GainGroup::Neither;
}

double CQxVsffFc::GetWbGain(int channel) const {
  // The type is clamped to the eight gain sets, so a type of 9 reads set 7 instead of running past
  // the array.
  const BaseFc::WBParam& set = fc_->wbGains[std::clamp(fc_->wbType, 0, 7)];
  switch (WbGroup()) {
    case GainGroup::Processor:
      return channel == 0 ? set.r : channel == 1 ? set.g : set.b;
    case GainGroup::Ratio: {
      // Green is the reference of the ratio form and needs no conversion.
      if (channel == 1) return 1.0;
      double rg = 1.0, bg = 1.0;
      RGB2RBGain(set.r, set.g, set.b, rg, bg);
      return channel == 0 ? rg : bg;
    }
    default:
      // This is the value PutWbGain ignores, so a client may write back what it read without
      // changing anything.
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
      // The converter stores three gains, while the client sets one ratio at a time. The requests
      // are therefore kept, and each put converts red and blue together and replaces all three
      // gains. A green request is stored but does not enter the conversion.
      double r = 1.0, g = 1.0, b = 1.0;
      RB2RGBGain(fc_->reqGainR, fc_->reqGainB, r, g, b);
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
    // The converter keeps the point in whole-frame coordinates, while the client's count from the
    // corner of the conversion window. At angle 0 with the corner at (100, 50), an unsampled (-1,
    // -1) therefore comes back as (-101, -51).
    int sx = -1, sy = -1;  // (-1, -1) until a position has been sampled
    fc.GetAwbSamplePos(sx, sy);
    int16_t x = static_cast<int16_t>(sx), y = static_cast<int16_t>(sy);
    int16_t l = 0, t = 0, r = 0, b = 0;
    GetConvertRect(&l, &t, &r, &b);
    x = static_cast<int16_t>(x - l);
    y = static_cast<int16_t>(y - t);
    const int a = fc.sensorAngle;
    if (a == 180 || a == 270) {
      // The sample point back through the exact inverse of SetAwbSamplePos's
      // mapping; the corner shift of the window stays.
      x = static_cast<int16_t>(sx);
      y = static_cast<int16_t>(sy);
      // x and y are set back to the unshifted point first, because the inverse works in
      // whole-frame coordinates; the window corner comes off afterwards.
      InverseSampleMapping(a, x, y);
      x = static_cast<int16_t>(x - l);
      y = static_cast<int16_t>(y - t);
    } else if (a != 0) {
      const auto [dw, dh] = DisplayNow();
      const bool turned = a == 90 || a == 270;
      // The three steps of SetAwbSamplePos in reverse order, with the turn completed to a full
      // circle: 90 degrees there becomes 270 here.
      MirrorPoint(0, dw, dh, x, y);
      RotatePoint(360 - a, x, y);
      MirrorPoint(a, turned ? dh : dw, turned ? dw : dh, x, y);
    }
    *pX = x;
    *pY = y;
    return S_OK;
  });
}


// ------------------------------------------------------------ gains in the other form

#define QX_WB2_MEMBER(Name, channel)                 \
  HRESULT CQxVsffFc::get_##Name(double* pVal) {      \
    return WithConverter([&](BaseFc&) -> HRESULT {   \
      if (pVal == nullptr) return E_POINTER;         \
      *pVal = GetWbGain2(channel);                   \
      return S_OK;                                   \
    });                                              \
  }                                                  \
  HRESULT CQxVsffFc::put_##Name(double newVal) {     \
    return WithConverter([&](BaseFc&) -> HRESULT {   \
      PutWbGain2(channel, newVal);                   \
      return S_OK;                                   \
    });                                              \
  }
// These pairs speak the opposite form to the ones above: ratio converters take the three plain
// gains, processor converters take gains that are turned into ratios.
QX_WB2_MEMBER(WBGainR2, 0)
QX_WB2_MEMBER(WBGainG2, 1)
QX_WB2_MEMBER(WBGainB2, 2)
#undef QX_WB2_MEMBER

double CQxVsffFc::GetWbGain2(int channel) const {
  // Only ratio converters answer, with the three gains exactly as stored in the current set.
  if (WbGroup() != GainGroup::Ratio) return -1.0;
  const BaseFc::WBParam& set = fc_->wbGains[std::clamp(fc_->wbType, 0, 7)];
  return channel == 0 ? set.r : channel == 1 ? set.g : set.b;
}

void CQxVsffFc::PutWbGain2(int channel, double value) {
  if (value == -1.0) return;  // "leave as it is"
  switch (WbGroup()) {
    case GainGroup::Processor: {
      (channel == 0 ? fc_->reqGainR : channel == 1 ? fc_->reqGainG : fc_->reqGainB) = value;
      // Each put converts from all three requests kept so far, so after red, green and blue have
      // been set in turn the last call sees the full set. Only the red and blue gains are
      // replaced; green is not touched. PutWbGain uses the same request fields only for ratio
      // converters, so one converter never mixes the two forms in them.
      double rg = 1.0, bg = 1.0;
      RGB2RBGain(fc_->reqGainR, fc_->reqGainG, fc_->reqGainB, rg, bg);
      fc_->SetWBGainR(rg);
      fc_->SetWBGainB(bg);
      return;
    }
    case GainGroup::Ratio:
      if (channel == 0) fc_->SetWBGainR(value);
      else if (channel == 1) fc_->SetWBGainG(value);
      else fc_->SetWBGainB(value);
      return;
    default:
      return;
  }
}

// ------------------------------------------------------------ conversion between the forms

void CQxVsffFc::RGB2RBGain(double r, double g, double b, double& rg, double& bg) const {
  rg = bg = 1.0;
  if (!fc_->IsCpuConverter()) {
    // A failed conversion may have left anything in the outputs, so both go back to the neutral
    // 1.0.
    if (!fc_->RGB2RBGain(r, g, b, rg, bg)) rg = bg = 1.0;
    return;
  }
  WithLibraryConverter([&](BaseFc& library) {
    // Jo's library converter hands the gains to its binding's conversion
    // itself; the others convert through their own operation.
    auto* jo = dynamic_cast<JoKRDFc*>(&library);
    const bool ok = jo ? jo->Binding().__rgb2rbgain(r, g, b, rg, bg) : library.RGB2RBGain(r, g, b, rg, bg);
    if (!ok) rg = bg = 1.0;
  });
}

void CQxVsffFc::RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const {
  // Set before anything else, because WithLibraryConverter may return without running the lambda,
  // and the caller then reads these values.
  r = g = b = 1.0;
  if (!fc_->IsCpuConverter()) {
    if (!fc_->RB2RGBGain(rg, bg, r, g, b)) r = g = b = 1.0;
    return;
  }
  WithLibraryConverter([&](BaseFc& library) {
    auto* jo = dynamic_cast<JoKRDFc*>(&library);
    const bool ok = jo ? jo->Binding().__rb2rgbgain(rg, bg, r, g, b) : library.RB2RGBGain(rg, bg, r, g, b);
    if (!ok) r = g = b = 1.0;
  });
}

void CQxVsffFc::WithLibraryConverter(const std::function<void(BaseFc&)>& use) const {
  // The raw-image library converts between the forms; a processor converter
  // borrows one for the recording, given the frame in hand.
  const Series series = IsJoSeries() ? Series::Jo : IsT3Series() ? Series::T3 : Series::Qx;
  const ConverterMaker maker = FindConverterMaker(series, 2);
  // The recording's series may have no maker for class 2; without one there is nothing to borrow
  // and the call fails with 215.
  if (!maker) throw kzvException(215, "not support conversion class.", zen::GetLastError(), kSource, __LINE__);
  try {
    // The borrowed converter lives only for this call. It must be initialised and given an image
    // before use runs, and nothing may keep a reference to it afterwards.
    std::unique_ptr<BaseFc> library = maker(Inputs(2));
    library->init();
    if (!frameLoaded_) return;  // no frame read yet: the outputs stay 1.0
    uint64_t imageLength = 0;
    // ReadFrame is not const, while the gain getters that lead here are; hence the cast.
    const uint8_t* data = const_cast<CQxVsffFc*>(this)->ReadFrame(currentBlock_, currentFrame_, imageLength);
    const BaseFsz* fsz = GetFszRecord();
    const int64_t offset = fsz ? fsz->GetFirstLineOffset() : 0;
    // The packed frame, counted from the first line's offset, has to lie within the bytes that
    // were read, otherwise SetImage would read past them. Returning here leaves the caller's
    // neutral gains in place.
    if (data == nullptr || !FrameSpanFits(offset, library->GetPackedFrameBytes(), imageLength)) return;
    library->SetImage(data + offset);
    use(*library);
  } catch (const kzvException& e) {
    throw kzvException(e);  // as a plain converter exception
  }
}

// ------------------------------------------------------------ sample window

void CQxVsffFc::InverseSampleMapping(int angle, int16_t& x, int16_t& y) const {
  // Called for 180 and 270 degrees only, and the final else below stands for 270. P and Q are the
  // display's sides as they were before the turn, so they change places for 270.
  const DisplaySize display = DisplayNow();
  const int dw = display.width, dh = display.height;
  const bool turned = angle == 90 || angle == 270;
  const int P = turned ? dh : dw, Q = turned ? dw : dh;
  // Repeats the mapping of SetAwbSamplePos without its corner shift. The two must stay in step, or
  // the search below finds a point that does not map back.
  auto forward = [&](int16_t px, int16_t py) {
    MirrorPoint(angle, P, Q, px, py);
    RotatePoint(angle, px, py);
    MirrorPoint(0, dw, dh, px, py);
    return std::pair<int16_t, int16_t>(px, py);
  };
  // The turn rounds its fixed-point products: start from the approximate
  // inverse and take the neighbour that maps exactly onto the point.
  int16_t ax = x, ay = y;
  MirrorPoint(0, dw, dh, ax, ay);
  RotatePoint(360 - angle, ax, ay);
  // MirrorPoint(angle) undone: 180 mirrors x and y, 270 x and y about Q.
  if (angle == 180) {
    // With P = 1920, an ax of -100 becomes 1819.
    ax = static_cast<int16_t>(ax + P - 1);
    ay = static_cast<int16_t>(-ay);
  } else {
    ax = static_cast<int16_t>(ax + P - 1);
    // With Q = 1080, an ay of 200 becomes 879.
    ay = static_cast<int16_t>(Q - ay - 1);
  }
  for (int d = 0; d <= 3; ++d)
    for (int dx = -d; dx <= d; ++dx)
      for (int dy = -d; dy <= d; ++dy) {
        const int16_t cx = static_cast<int16_t>(ax + dx), cy = static_cast<int16_t>(ay + dy);
        // The square around the estimate grows from 0 to 3 pixels, so a nearer square is tried
        // before a wider one and the first exact match wins.
        if (forward(cx, cy) == std::pair<int16_t, int16_t>(x, y)) {
          x = cx;
          y = cy;
          return;
        }
      }
  // No point within 3 pixels maps exactly, so the estimate itself is the answer.
  x = ax;
  y = ay;
}

HRESULT CQxVsffFc::SetAwbSamplePos(int16_t nX, int16_t nY) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    int16_t l = 0, t = 0, r = 0, b = 0;
    GetConvertRect(&l, &t, &r, &b);
    char line[96];
    std::snprintf(line, sizeof line, "CQxVsffFc::SetAwbSamplePos(%d, %d)\n", int(nX), int(nY));
    zen::Trace(line);
    std::snprintf(line, sizeof line, "CQxVsffFc::SetAwbSamplePos() SetRect=(%d, %d)\n", int(l), int(t));
    zen::Trace(line);
    // The client's point counts from the corner of the conversion window; adding the corner gives
    // whole-frame coordinates.
    int16_t x = static_cast<int16_t>(nX + l), y = static_cast<int16_t>(nY + t);
    const int a = fc.sensorAngle;
    if (a != 0) {
      const auto [dw, dh] = DisplayNow();
      const bool turned = a == 90 || a == 270;
      // At 90 and 270 degrees the client sees the picture on its side, so the first mirror takes
      // the display's width and height exchanged.
      MirrorPoint(a, turned ? dh : dw, turned ? dw : dh, x, y);
      RotatePoint(a, x, y);
      MirrorPoint(0, dw, dh, x, y);
      int16_t w = 0, h = 0;
      // The shift uses the sample range in force now, so with a turned sensor the range should be
      // set before the position.
      fc.GetAwbSampleRange(w, h);
      ShiftSampleCorner(a, w, h, x, y);
    }
    // A position chosen by the client switches off the sampling that AWBSampling leaves on when it
    // succeeds.
    fc.awbSampling = 0;
    fc.SetAwbSamplePos(x, y);
    return S_OK;
  });
}

HRESULT CQxVsffFc::SetAwbSampleRange(int16_t w, int16_t h) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    // Width and height go through the same call here and in GetAwbSampleRange, so both members use
    // the client's orientation. Only the local copies change.
    SwapForAngle(fc.sensorAngle, w, h);
    fc.SetAwbSampleRange(w, h);
    return S_OK;
  });
}

HRESULT CQxVsffFc::GetAwbSampleRange(int16_t* pw, int16_t* ph) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    if (pw == nullptr || ph == nullptr) return E_POINTER;
    int16_t w = 0, h = 0;
    fc.GetAwbSampleRange(w, h);
    SwapForAngle(fc.sensorAngle, w, h);
    *pw = w;
    *ph = h;
    return S_OK;
  });
}

// ------------------------------------------------------------ automatic balance over frames

HRESULT CQxVsffFc::AWBSampling(int32_t nFrames) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    zen::Trace("CQxVsffFc::AWBSampling\n");
    // Restored only when sampling fails; after a successful run awbSampling stays 1.
    const int savedSampling = fc.awbSampling;
    const int preset = fc.wbType;
    const int32_t block = currentBlock_, frame = currentFrame_;
    const bool colour = !fc.IsMonochrome();
    fc.awbSampling = 1;
    if (colour) fc.awbRunning = true;
    // Only frames the reader holds: the current block's play range.
    const BasePlay* play = GetPlay();
    // Without a play section the range 0 to -1 is empty, so no frame is loaded.
    const int64_t first = play ? play->GetPlayBegin(block) : 0, last = play ? play->GetPlayEnd(block) : -1;
    try {
      // Covers nFrames before the current frame and nFrames from it on: frame 100 with 3 gives 97
      // to 102. The 64-bit counter keeps the sums from overflowing, and a count of 0 or less runs
      // no pass.
      for (int64_t i = int64_t(frame) - nFrames; i < int64_t(frame) + nFrames; ++i) {
        // The sampling may settle early, and the remaining frames are then not read.
        if (fc.IsAwbSettled()) break;
        if (i < first || i > last) continue;
        LoadFrame(block, static_cast<int32_t>(i));
        fc.conv(fc.GetDib());
        // The event's last bitmap does not survive the loop.
        if (fc.hBitmap) {
          zen::DeleteObject(fc.hBitmap);
          fc.hBitmap = 0;
        }
        // Each frame's gain is stored right after its conversion, before the next frame is loaded.
        fc.StoreAwbGain();
      }
    } catch (...) {
      fc.awbRunning = false;
      fc.awbSampling = savedSampling;
      fc.SetWB(preset);
      currentFrame_ = frame;
      // The loop may have left another frame in hand. Clearing the flag first means that a failed
      // reload does not pass that frame off as the client's.
      frameLoaded_ = false;
      try {
        LoadFrame(block, frame);
      } catch (...) {
        // The first failure is the one the client hears of.
      }
      throw;
    }
    if (colour) fc.awbRunning = false;
    // The preset and the current frame are put back before the client's frame is loaded again; if
    // that load fails, the client hears of it.
    fc.SetWB(preset);
    currentFrame_ = frame;
    LoadFrame(block, frame);
    return S_OK;
  });
}

}  // namespace qxfc_impl
