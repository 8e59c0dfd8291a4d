// Tool 16: the development settings of the current window's source. Each
// change goes straight to the source (the converter, the QKF reader or the
// window's own Bayer settings), into the window's state, and shows through
// an empty preview. No step is built.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zen/imagetools/tool_context.h"
#include "zen/imaging/tool_frame.h"
#include "zen/video/converter.h"
#include "zen/video/qkf_settings.h"

namespace zen::imagetools {

// Converter recordings.
class TVSFFFrame : public ToolFrame {
 public:
  TVSFFFrame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {}

  // Entry values of the radio groups, in entry order.
  static const std::vector<int>& GainValues();     // 0, 6, 12
  static const std::vector<int>& GammaValues();    // 0, 2, 4
  static const std::vector<int>& EnhanceValues();  // 0, 2, 4, 6

  // Selected entries (-1: none).
  int GainRadio = -1, GammaRadio = -1, EnhanceRadio = -1, KneeRadio = -1, LowPAssRadio = 0, ConMethodRadio = -1,
      LUTRadio = 0, RGBMCRadio = -1, WBRadio = -1;
  std::string colorSpin;
  int VSFHueTrack = 0;
  std::string VSFHueST = "0";
  bool CustLutButVisible = false;
  bool SetCustomWBButEnabled = false, AutoWBButEnabled = false;
  bool SetCustomWBBut = false;
  bool loading = false;
  // The dialog timer and its re-entry guard.
  bool Timer1 = false;
  bool timerBusy = false;
  std::function<void()> controlsChanged;
  // Runs the LUT dialog's ticks while it is open (the view starts a
  // 250 ms timer); null: no ticks.
  std::function<void(bool on)> timerSwitch;

  void LoadFromWindow() override;
  void ToolMouse(int mode, float x, float y) override;

  void GainRadioClick(int index);
  void GammaRadioClick(int index);
  void EnhanceRadioClick(int index);
  void KneeRadioClick(int index);
  void LowPAssRadioClick(int index);
  void LUTRadioClick(int index);
  void RGBMCRadioClick(int index);
  void WBRadioClick(int index);
  void colorSpinChange(const std::string& text);
  void VSFHueTrackChange(int position);
  void BitBtn24Click();
  void CustLutButClick();
  // One tick of the LUT dialog's timer.
  void Timer1Timer();
  void ConMethodRadioClick(int index);
  void SetCustomWBButClick(bool down);
  void AutoWBButClick();

 private:
  video::ConverterBinding* binding();
  video::ConverterSource* source();
  // Runs a change: converter failures go to the error box.
  template <class F>
  void guarded(F f);
  void readGains();
  void changed() {
    if (controlsChanged) controlsChanged();
  }
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
};

// Bayer image sequences.
class TBayerFrame : public ToolFrame {
 public:
  TBayerFrame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {}
  // "CUSTOM", "3100", "5000", "9000", "AUTO", "NONE".
  int BayerWBModeRadio = 4;
  bool BAYAWBSpeedEnabled = false;
  bool BAYAWBSpeed = false;
  std::function<void()> controlsChanged;

  void LoadFromWindow() override;
  void ToolMouse(int mode, float x, float y) override;
  void BayerWBModeRadioClick(int index);
  void BAYAWBSpeedClick(bool down);

 private:
  void changed() {
    if (controlsChanged) controlsChanged();
  }
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
};

// QKF recordings, through their reader's settings.
class TQKFFrame : public ToolFrame {
 public:
  // The context is taken as by the other frames; the QKF frame's changes go
  // through the reader's settings alone.
  TQKFFrame(ToolContext&, app::VideoWindowCore* w, video::QkfDevelopSettings* settings)
      : window_(w), settings_(settings) {}
  static const std::vector<std::string>& WhiteBalanceEntries();
  static const std::vector<std::string>& ChromaEntries();
  static const std::vector<std::string>& GammaEntries();
  static const std::vector<std::string>& EnhanceEntries();
  enum Rotation { Rot0 = 0, Rot90A = 1, Rot180 = 2, Rot90C = 3 };

  int QKWBCombo = 2, QKChromaCombo = 4, QKGammaCombo = 0, QKEnhanceCombo = 2;
  Rotation rotation = Rot0;
  bool QKWBSpeed = false;
  std::function<void()> controlsChanged;

  void LoadFromWindow() override;
  void ToolMouse(int mode, float x, float y) override;
  void QKWBComboChange(int index);
  void QKChromaComboChange(int index);
  void QKGammaComboChange(int index);
  void QKEnhanceComboChange(int index);
  void QKRot0SpeedClick() { rotate(Rot0, 0); }
  // Turns the picture counter-clockwise.
  void QKRot90ASpeedClick() { rotate(Rot90A, 90); }
  void QKRot180SpeedClick() { rotate(Rot180, 180); }
  void QKRot90CSpeedClick() { rotate(Rot90C, 270); }
  void QKWBSpeedClick(bool down);

 private:
  void rotate(Rotation r, int degrees);
  void changed() {
    if (controlsChanged) controlsChanged();
  }
  app::VideoWindowCore* window_;
  video::QkfDevelopSettings* settings_;
};

// The frame tool 16 shows for a window: by its source, or none.
std::unique_ptr<ToolFrame> MakeCameraSettingsFrame(ToolContext& ctx, app::VideoWindowCore* w);

}  // namespace zen::imagetools
