// The Custom LUT parameters dialog without its window: upper and lower
// input values, gamma, the "Inv." box, the graph's drags, the spins with
// their deferred preview, OK's checks and Cancel's restore.
#pragma once

#include <functional>
#include <string>

#include "dialogs/CustomLut.h"
#include "dialogs/DialogPreview.h"
#include "dialogs/GammaGraph.h"

namespace qxfc_dialogs {

// The single-shot timer a spin step starts; a new step restarts it.
class PreviewTimer {
 public:
  virtual ~PreviewTimer() = default;
  virtual void Restart(int id, int milliseconds) = 0;
  virtual void Stop() = 0;
};

class CustomLutDialogLogic {
 public:
  enum Control {
    kUpper = 1002, kUpperSpin = 1003, kGamma = 1004, kGammaSpin = 1005,
    kShiftSpin = 1007, kInverted = 1008, kLower = 1009, kLowerSpin = 1010
  };
  static constexpr int kDeferMs = 800;

  // The values as the member passes them; invalid ones become (M, 0, 1.00).
  CustomLutDialogLogic(int upper, int lower, int gamma, int depth, DialogPreview& preview, PreviewTimer& timer);

  // The first layout: the fields, then the opening curve is built and
  // previewed.
  void InitDialog(const DlgRect& plot, const DlgRect& bar);

  void SetText(Control field, const std::string& text);
  const std::string& Text(Control field) const;
  // Leaving a field, or Enter in it.
  void OnLeave(Control field);
  void OnSpin(Control spin, int delta);
  void OnTimer(int id);
  void OnInverted(bool checked);
  // Mouse on the graph: buttons 1 left, 2 right.
  void OnButtonDown(int button, int x, int y);
  void OnMouseMove(int x, int y, bool left, bool right);
  void OnButtonUp(int button);
  int DragMode() const { return mode_; }

  // OK: 1 when the fields pass; otherwise 0 with the message and the field
  // to select.
  struct OkCheck {
    int result = 1;
    const char* message = nullptr;
    Control field = kUpper;
  };
  OkCheck OnOk() const;
  int OnCancel();

  // The values the converter gets: (first, second, gamma).
  void GetResult(int& upper, int& lower, int& gamma) const { upper = First(), lower = Second(), gamma = gamma_; }
  int Upper() const { return upper_; }
  int Lower() const { return lower_; }
  int GammaX100() const { return gamma_; }
  bool Inverted() const { return inverted_; }
  int MaxInput() const { return max_; }
  int Depth() const { return depth_; }
  int Previews() const { return previews_; }

  // Parses a gamma text ("digits with at most one '.'") into gamma x 100;
  // false when it is no number.
  static bool ParseGamma(const std::string& text, int& gammaX100);
  static std::string FormatGamma(int gammaX100);

  CustomLut lut;
  GammaGraph graph;
  GraphDisplayList display;
  std::function<void(const char*)> onFailure;
  std::function<void()> onRepaint;

 private:
  int First() const { return inverted_ ? lower_ : upper_; }
  int Second() const { return inverted_ ? upper_ : lower_; }
  int ClampUpper(int v) const;
  int ClampLower(int v) const;
  int ReadInt(Control field) const;
  void WriteFields();
  void Update(int reason);
  void AfterSpin(int id);
  void Commit();
  void Shift(int delta, int reason);

  DialogPreview& preview_;
  PreviewTimer& timer_;
  int depth_ = 12, max_ = 4095;
  int upper_ = 4095, lower_ = 0, gamma_ = 100;
  bool inverted_ = false;
  int openUpper_ = 4095, openLower_ = 0, openGamma_ = 100;
  bool openInverted_ = false;
  int lastFirst_ = 0, lastSecond_ = 0, lastGamma_ = 0;
  int mode_ = 0;
  int previews_ = 0;
  std::string upperText_, lowerText_, gammaText_;
};

}  // namespace qxfc_dialogs
