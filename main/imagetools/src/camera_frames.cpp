#include "zen/imagetools/camera_frames.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "zen/base/numerics.h"
#include "zen/video/frame_source.h"
#include "zen/video/video_state.h"

namespace zen::imagetools {

namespace {

int indexOf(const std::vector<int>& values, int v) {
  const auto it = std::find(values.begin(), values.end(), v);
  return it == values.end() ? -1 : static_cast<int>(it - values.begin());
}

int16_t short16(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int16_t>(std::clamp<int64_t>(roundHalfEven(v), INT16_MIN, INT16_MAX));
}

}  // namespace

// ---- Converter recordings ---------------------------------------------------------

const std::vector<int>& TVSFFFrame::GainValues() {
  static const std::vector<int> v = {0, 6, 12};
  return v;
}
const std::vector<int>& TVSFFFrame::GammaValues() {
  static const std::vector<int> v = {0, 2, 4};
  return v;
}
const std::vector<int>& TVSFFFrame::EnhanceValues() {
  static const std::vector<int> v = {0, 2, 4, 6};
  return v;
}

video::ConverterSource* TVSFFFrame::source() { return dynamic_cast<video::ConverterSource*>(window_->source.get()); }

video::ConverterBinding* TVSFFFrame::binding() {
  video::ConverterSource* s = source();
  if (!s) throw video::ConverterError(215, "not initialized");
  return &s->binding();
}

template <class F>
void TVSFFFrame::guarded(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    if (ctx_.ui) ctx_.ui->Error(e.what());
  }
  changed();
}

void TVSFFFrame::LoadFromWindow() {
  const video::VideoState& s = window_->state;
  loading = true;
  auto pick = [](int& control, int index) {
    if (index >= 0) control = index;
  };
  pick(GainRadio, indexOf(GainValues(), s.gain));
  pick(LUTRadio, s.lutSelect >= 0 && s.lutSelect <= 2 ? s.lutSelect : -1);
  CustLutButVisible = LUTRadio == 2;
  pick(GammaRadio, indexOf(GammaValues(), s.gamma));
  pick(EnhanceRadio, indexOf(EnhanceValues(), s.enhance));
  pick(ConMethodRadio, s.conversionClass >= 1 && s.conversionClass <= 3 ? s.conversionClass - 1 : -1);
  pick(RGBMCRadio, s.rgbMatrix == 0 || s.rgbMatrix == 1 ? s.rgbMatrix : -1);
  pick(WBRadio, s.wbPreset >= -1 && s.wbPreset <= 5 ? s.wbPreset + 1 : -1);
  colorSpin = std::to_string(s.chroma);
  pick(KneeRadio, s.knee == 0 || s.knee == 1 ? s.knee : -1);
  WBRadioClick(WBRadio);
  loading = false;
  changed();
}

void TVSFFFrame::GainRadioClick(int index) {
  if (index < 0 || index >= static_cast<int>(GainValues().size())) return;
  GainRadio = index;
  if (loading) return;
  guarded([&] {
    const int16_t v = static_cast<int16_t>(GainValues()[static_cast<std::size_t>(index)]);
    binding()->SetGain(v);
    window_->state.gain = v;
    Preview(nullptr);
  });
}

void TVSFFFrame::GammaRadioClick(int index) {
  if (index < 0 || index >= static_cast<int>(GammaValues().size())) return;
  GammaRadio = index;
  if (loading) return;
  guarded([&] {
    const int16_t v = static_cast<int16_t>(GammaValues()[static_cast<std::size_t>(index)]);
    binding()->SetGamma(v);
    window_->state.gamma = v;
    Preview(nullptr);
  });
}

void TVSFFFrame::EnhanceRadioClick(int index) {
  if (index < 0 || index >= static_cast<int>(EnhanceValues().size())) return;
  EnhanceRadio = index;
  if (loading) return;
  guarded([&] {
    const int16_t v = static_cast<int16_t>(EnhanceValues()[static_cast<std::size_t>(index)]);
    binding()->SetEnhance(v);
    window_->state.enhance = v;
    Preview(nullptr);
  });
}

void TVSFFFrame::KneeRadioClick(int index) {
  if (index < 0 || index > 1) return;
  KneeRadio = index;
  if (loading) return;
  guarded([&] {
    binding()->SetKnee(static_cast<int16_t>(index));
    window_->state.knee = static_cast<int16_t>(index);
    Preview(nullptr);
  });
}

void TVSFFFrame::LowPAssRadioClick(int index) {
  if (index < 0 || index > 1) return;
  LowPAssRadio = index;
  guarded([&] {
    video::ConverterBinding* c = binding();
    c->SetEnableLPF(index);
    // The converter may refuse the filter for its camera: keep what it says.
    window_->state.lowPass = c->EnableLPF();
    Preview(nullptr);
  });
}

void TVSFFFrame::LUTRadioClick(int index) {
  if (index < 0 || index > 2) return;
  LUTRadio = index;
  CustLutButVisible = index == 2;
  if (loading) return;
  guarded([&] {
    binding()->SetLutSel(static_cast<int16_t>(index));
    window_->state.lutSelect = static_cast<int16_t>(index);
    Preview(nullptr);
  });
}

void TVSFFFrame::RGBMCRadioClick(int index) {
  if (index < 0 || index > 1) return;
  RGBMCRadio = index;
  if (loading) return;
  guarded([&] {
    const int v = index == 1 ? 1 : 0;
    binding()->SetRGBMatrixCorrect(v);
    window_->state.rgbMatrix = static_cast<int16_t>(v);
    Preview(nullptr);
  });
}

void TVSFFFrame::WBRadioClick(int index) {
  if (index < -1 || index > 6) return;
  WBRadio = index;
  SetCustomWBButEnabled = index == 1;
  AutoWBButEnabled = index == 6;
  if (!SetCustomWBButEnabled && SetCustomWBBut) {
    SetCustomWBBut = false;
    Command(0);
  }
  if (loading || index < 0) {
    changed();
    return;
  }
  guarded([&] {
    const int16_t v = static_cast<int16_t>(index - 1);
    binding()->SetWhiteBalance(v);
    window_->state.wbPreset = v;
    Preview(nullptr);
  });
}

void TVSFFFrame::colorSpinChange(const std::string& text) {
  colorSpin = text;
  if (text.empty() || loading) return;
  const ValIntResult v = valInt32(text);
  // A value that cannot be read is ignored, as are values the spin box
  // cannot hold.
  if (!v.ok() || v.value < 0 || v.value > 200) return;
  guarded([&] {
    window_->state.chroma = static_cast<int16_t>(v.value);
    binding()->SetChroma(static_cast<int16_t>(v.value));
    Preview(nullptr);
  });
}

void TVSFFFrame::VSFHueTrackChange(int position) {
  position = std::clamp(position, -180, 180);
  VSFHueTrack = position;
  VSFHueST = std::to_string(position);
  guarded([&] {
    binding()->SetHue(static_cast<int16_t>(position));
    window_->state.hue = static_cast<int16_t>(position);
    Preview(nullptr);
  });
}

void TVSFFFrame::BitBtn24Click() {
  guarded([&] {
    video::ConverterBinding* c = binding();
    video::ConverterSource* src = source();
    app::VideoWindowCore* w = window_;
    // While the dialog is open its previews show at once.
    struct Around {
      app::VideoWindowCore* w;
      video::ConverterSource* src;
      ~Around() {
        w->paintOnConvert = false;
        src->convertedOutside = nullptr;
      }
    } around{w, src};
    w->paintOnConvert = true;
    src->convertedOutside = [w](cv::Mat& m) { w->showConverted(m); };
    c->CustomChromaDlg();
    video::VideoState& s = w->state;
    s.chromaGainNum = c->ChromaGainNum();
    s.chromaGainDen = c->ChromaGainDenom();
    s.hue = c->Hue();
    VSFHueTrack = s.hue;
    VSFHueST = std::to_string(s.hue);
  });
}

void TVSFFFrame::CustLutButClick() {
  guarded([&] {
    video::ConverterBinding* c = binding();
    struct Around {
      TVSFFFrame& f;
      ~Around() {
        f.Timer1 = false;
        if (f.timerSwitch) f.timerSwitch(false);
      }
    } around{*this};
    Timer1 = true;
    if (timerSwitch) timerSwitch(true);
    c->CustomLutDlg();
  });
  Preview(nullptr);
}

void TVSFFFrame::Timer1Timer() {
  // A tick while the previous one still runs has nothing to add.
  if (!Timer1 || timerBusy) return;
  timerBusy = true;
  try {
    Preview(nullptr);
  } catch (...) {
    timerBusy = false;
    throw;
  }
  timerBusy = false;
}

void TVSFFFrame::ConMethodRadioClick(int index) {
  if (index < 0 || index > 2) return;
  if (loading) {
    ConMethodRadio = index;
    return;
  }
  const int cls = index + 1;
  video::VideoState& s = window_->state;
  const int16_t old = s.conversionClass;
  const int oldIndex = ConMethodRadio;
  ConMethodRadio = index;
  guarded([&] {
    video::ConverterBinding* c = binding();
    c->Close();
    c->SetConversionClass(static_cast<int16_t>(cls));
    if (ctx_.settings) ctx_.settings->VSFConversion = cls;
    s.conversionClass = static_cast<int16_t>(cls);
    std::string why;
    if (!window_->ReloadVSF(cls, &why)) {
      // The window keeps its recording with the class that opened it.
      if (ctx_.settings) ctx_.settings->VSFConversion = old;
      s.conversionClass = old;
      std::string again;
      window_->ReloadVSF(old, &again);
      ConMethodRadio = oldIndex;
      static const char* const names[] = {"A", "B", "C"};
      throw video::ConverterError(
          100, std::string("The recording cannot be opened with Method ") + names[index] + "\n" + why);
    }
    Preview(nullptr);
  });
}

void TVSFFFrame::SetCustomWBButClick(bool down) {
  SetCustomWBBut = down;
  Command(down ? 18 : 0);
  changed();
}

void TVSFFFrame::readGains() {
  video::ConverterBinding* c = binding();
  video::VideoState& s = window_->state;
  s.wbGainR = c->WBGainR();
  s.wbGainG = c->WBGainG();
  s.wbGainB = c->WBGainB();
}

void TVSFFFrame::ToolMouse(int mode, float x, float y) {
  if (mode != 18) return;
  guarded([&] {
    const int16_t px = short16(x), py = short16(y);
    binding()->SetAwbSamplePos(px, py);
    window_->state.wbSampleX = px;
    window_->state.wbSampleY = py;
    // The converter samples at once: its gains are ready now.
    readGains();
    Preview(nullptr);
  });
}

void TVSFFFrame::AutoWBButClick() {
  guarded([&] {
    binding()->SetFwb();
    readGains();
    Preview(nullptr);
  });
}

// ---- Bayer ---------------------------------------------------------------------------

void TBayerFrame::LoadFromWindow() {
  BAYAWBSpeedEnabled = BayerWBModeRadio == 0;
  changed();
}

void TBayerFrame::BayerWBModeRadioClick(int index) {
  if (index < 0 || index > 5) return;
  BayerWBModeRadio = index;
  if (auto* seq = dynamic_cast<video::SequenceSource*>(window_->source.get())) seq->clearFirstBayerFrame();
  window_->state.bayerWbMode = static_cast<int16_t>(index);
  BAYAWBSpeedEnabled = index == 0;
  if (!BAYAWBSpeedEnabled && BAYAWBSpeed) BAYAWBSpeedClick(false);
  Preview(nullptr);
  changed();
}

void TBayerFrame::BAYAWBSpeedClick(bool down) {
  BAYAWBSpeed = down && BAYAWBSpeedEnabled;
  Command(BAYAWBSpeed ? 18 : 0);
  changed();
}

void TBayerFrame::ToolMouse(int mode, float x, float y) {
  if (mode != 18 || !std::isfinite(x) || !std::isfinite(y)) return;
  BAYAWBSpeedClick(false);
  video::VideoState& s = window_->state;
  s.wbSampleX = short16(x);
  s.wbSampleY = short16(y);
  auto* seq = dynamic_cast<video::SequenceSource*>(window_->source.get());
  if (seq) {
    seq->clearFirstBayerFrame();
    std::vector<uint8_t> mosaic;
    std::string why;
    if (!seq->readMosaic(s.currentFrame, mosaic, &why)) {
      if (ctx_.ui) ctx_.ui->Error(why);
    } else {
      // The 2 x 2 block (green, red / blue, green) under the point becomes
      // white: its raw values are the levels.
      const int bx = std::clamp(s.wbSampleX / 2, 0, video::kBayerWidth / 2 - 1);
      const int by = std::clamp(s.wbSampleY / 2, 0, video::kBayerHeight / 2 - 1);
      const uint8_t* blk = mosaic.data() + (static_cast<std::size_t>(by) * (video::kBayerWidth / 2) + bx) * 4;
      const int g2 = blk[0] + blk[3];
      const int green = g2 / 2 + ((g2 % 2) && ((g2 / 2) % 2) ? 1 : 0);  // halves to even
      s.bayerWhiteR = static_cast<int16_t>(std::max<int>(blk[1], 1));
      s.bayerWhiteG = static_cast<int16_t>(std::max(green, 1));
      s.bayerWhiteB = static_cast<int16_t>(std::max<int>(blk[2], 1));
    }
  }
  Preview(nullptr);
  changed();
}

// ---- QKF -----------------------------------------------------------------------------

const std::vector<std::string>& TQKFFrame::WhiteBalanceEntries() {
  static const std::vector<std::string> e = {"OFF", "Tungsten", "Daylight", "Fluorescent", "AUTO", "User Defined"};
  return e;
}
const std::vector<std::string>& TQKFFrame::ChromaEntries() {
  static const std::vector<std::string> e = {"0%",   "25%",  "50%",  "75%", "100%",
                                             "125%", "150%", "175%", "200%"};
  return e;
}
const std::vector<std::string>& TQKFFrame::GammaEntries() {
  static const std::vector<std::string> e = {"OFF", "LOW", "HIGH"};
  return e;
}
const std::vector<std::string>& TQKFFrame::EnhanceEntries() {
  static const std::vector<std::string> e = {"OFF", "LOW", "NORMAL", "HIGH", "X HIGH"};
  return e;
}

void TQKFFrame::LoadFromWindow() {
  switch (settings_->rotation()) {
    case 90: rotation = Rot90A; break;
    case 180: rotation = Rot180; break;
    case 270: rotation = Rot90C; break;
    default: rotation = Rot0; break;
  }
  auto within = [](int v, int n, int keep) { return v >= 0 && v < n ? v : keep; };
  QKWBCombo = within(settings_->whiteBalance(), 6, QKWBCombo);
  const int c = settings_->chromaPercent();
  QKChromaCombo = c % 25 == 0 ? within(c / 25, 9, QKChromaCombo) : QKChromaCombo;
  QKGammaCombo = within(settings_->gammaPreset(), 3, QKGammaCombo);
  QKEnhanceCombo = within(settings_->enhanceLevel(), 5, QKEnhanceCombo);
  changed();
}

void TQKFFrame::QKWBComboChange(int index) {
  if (index < 0 || index > 5) return;
  QKWBCombo = index;
  settings_->setWhiteBalance(index);
  settings_->setTablesBuilt(false);
  Preview(nullptr);
  changed();
}

void TQKFFrame::QKChromaComboChange(int index) {
  if (index < 0 || index > 8) return;
  QKChromaCombo = index;
  settings_->setChromaPercent(index * 25);
  Preview(nullptr);
  changed();
}

void TQKFFrame::QKGammaComboChange(int index) {
  if (index < 0 || index > 2) return;
  QKGammaCombo = index;
  settings_->setGammaPreset(index);
  Preview(nullptr);
  changed();
}

void TQKFFrame::QKEnhanceComboChange(int index) {
  if (index < 0 || index > 4) return;
  QKEnhanceCombo = index;
  settings_->setEnhanceLevel(index);
  Preview(nullptr);
  changed();
}

void TQKFFrame::rotate(Rotation r, int degrees) {
  rotation = r;
  settings_->setRotation(degrees);
  Preview(nullptr);
  changed();
}

void TQKFFrame::QKWBSpeedClick(bool down) {
  QKWBSpeed = down;
  Command(down ? 18 : 0);
  changed();
}

void TQKFFrame::ToolMouse(int mode, float x, float y) {
  if (mode != 18 || !std::isfinite(x) || !std::isfinite(y)) return;
  const cv::Mat& pic = window_->picture;
  const int64_t px = roundHalfEven(x), py = roundHalfEven(y);
  if (pic.empty() || pic.type() != CV_8UC3 || px < 0 || py < 0 || px >= pic.cols || py >= pic.rows) return;
  const cv::Vec3b bgr = pic.at<cv::Vec3b>(static_cast<int>(py), static_cast<int>(px));
  settings_->setWhiteBalance(0);
  settings_->setCustomWhite(bgr[2], bgr[1], bgr[0]);
  settings_->setWhiteBalance(5);
  settings_->setTablesBuilt(false);
  QKWBCombo = 5;
  QKWBSpeedClick(false);
  Preview(nullptr);
}

// ---- Tool 16 ---------------------------------------------------------------------------

std::unique_ptr<ToolFrame> MakeCameraSettingsFrame(ToolContext& ctx, app::VideoWindowCore* w) {
  if (!w) return nullptr;
  switch (w->state.sourceType) {
    case video::kSourceVsf: return std::make_unique<TVSFFFrame>(ctx, w);
    case video::kSourceBay: return std::make_unique<TBayerFrame>(ctx, w);
    case video::kSourceQkf:
      if (video::QkfDevelopSettings* s = video::QkfSettingsOf(w->source.get()))
        return std::make_unique<TQKFFrame>(ctx, w, s);
      return nullptr;
    default: return nullptr;
  }
}

}  // namespace zen::imagetools
