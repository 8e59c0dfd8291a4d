// Edge, brightness, threshold/morphology, rotate/flip and colour frames:
// each turns its controls into one step and previews it.
#pragma once

#include <cstdint>
#include <string>

#include "zen/imagetools/tool_context.h"
#include "zen/imaging/tool_frame.h"

namespace zen::imagetools {

// Preview buttons of which at most one is down and all may be up.
class ButtonGroup {
 public:
  int down() const { return down_; }
  bool isDown(int b) const { return down_ == b; }
  // Pressing one releases the others; releasing leaves none down.
  void set(int b, bool on) {
    if (on) down_ = b;
    else if (down_ == b) down_ = -1;
  }

 private:
  int down_ = -1;
};

// Tool 2.
class TEdgeDetectFrame : public ToolFrame {
 public:
  enum Button { PreviewSobG, PrevSobC, PrevPrew, PrvBound, PrevCanny, PrevCFE };
  ButtonGroup buttons;
  int BETypeRadio = 0;      // 0 "Inside", 1 "Outside"
  int CannyTypeRadio = 0;   // 0 "Double Pass", 1 "Single Pass"
  int CannySPin = 5;        // 1..50
  double SpinFloatEdit1 = 0.5;  // 0..100
  int CanMinThSpin = 120, CanMaxThSpin = 250;
  int SpinEdit2 = 80, SpinEdit1 = 0, SpinEdit3 = 220;
  TAdjustmentRec rec;

  void press(Button b, bool down) {
    buttons.set(b, down);
    PreviewSobGClick();
  }
  // Every control of the frame runs this handler after it changes.
  void PreviewSobGClick();
};

// Tool 3.
class TBriConFRame : public ToolFrame {
 public:
  int BrightTRack = 0, ContrastTrack = 0;  // -150..150
  int GammaTRack = 10;                     // 1..19
  TAdjustmentRec rec;

  void setBright(int v);
  void setContrast(int v);
  void setGamma(int v);
  void ResetGamma() { setGamma(10); }
  void BrightTRackChange();

 private:
  bool busy_ = false;
};

// Tool 4.
class TBinaryFrame : public ToolFrame {
 public:
  enum Button { ThreshBut, Erode, Dilate, Open, Close };
  ButtonGroup buttons;
  int ThresholdTB = 100;  // 0..255
  bool AutoThreshold = false;
  int EDSizeSpin = 3;     // 3..19 odd
  int Shape = 0;          // 0 square, 1 row, 2 column
  int EDOCITSpin = 2;     // 1..100
  TAdjustmentRec rec;

  std::string thresholdText() const { return std::to_string(ThresholdTB); }
  void press(Button b, bool down);
  void setAutoThreshold(bool down);
  void setThreshold(int v) {
    ThresholdTB = v;
    ThresholdTBChange();
  }
  void setSize(int v);
  void setShape(int v);
  void setIterations(int v);
  void ThresholdTBChange();

 private:
  void morph(Button b);
  void followControls();
};

// Tool 5.
class TRotateFLipFrame : public ToolFrame {
 public:
  int FlipRadio = 0;    // "None", "Vertical", "Horizontal", "Both"
  int RotateRadio = 0;  // "None", "90 CW", "90 CCW", "180"
  double RotateAngle = 0;  // -180..180
  bool PreviewDown = false;
  TAdjustmentRec rec;

  void setFlip(int v) { FlipRadio = v; Change(); }
  void setRotate(int v) { RotateRadio = v; Change(); }
  void setAngle(double v) { RotateAngle = v; Change(); }
  void press(bool down) { PreviewDown = down; Change(); }
  void Change();
};

// Tool 7.
class TColCorFrame : public ToolFrame {
 public:
  enum Button { ColourBal, Solar, Invert, Sepia, Grey, Channel, Hsv, Yiq };
  explicit TColCorFrame(shell::UiServices* ui) : ui_(ui) {}
  ButtonGroup buttons;
  int redTB = 0, greenTB = 0, blueTB = 0;  // -100..100
  uint32_t SepiaColour = 0x008080;         // olive, 0x00BBGGRR
  int GreyMode = 0;                        // 1 "Intensity", 0 "Average"
  int ChannelPick = 2;                     // 2 R, 1 G, 0 B
  int HAlter = 0, SAlter = 0, VAlter = 0;
  int YiqPick = 0;                         // 0 Y, 1 I, 2 Q
  TAdjustmentRec rec;

  std::string redLabel() const { return "Red: " + std::to_string(redTB); }
  std::string greenLabel() const { return "Green: " + std::to_string(greenTB); }
  std::string blueLabel() const { return "Blue: " + std::to_string(blueTB); }

  void press(Button b, bool down);
  void setBalance(int r, int g, int b);
  void ResetBalance() { setBalance(0, 0, 0); }
  // "Colour": the dialog on the swatch's colour, then the sepia handler.
  void ChooseSepiaColour();
  void setGreyMode(int intensity);
  void setChannel(int c);
  void setHsv(int h, int s, int v);
  void ResetHsv() { setHsv(0, 0, 0); }
  void setYiq(int y);
  // The handler of one section: builds while its button is down.
  void run(Button b);

 private:
  shell::UiServices* ui_;
  bool busy_ = false;
};

// The fields every frame's step starts from: zero, its op, caption and icon.
TAdjustmentRec NewStep(int32_t op, const char* caption, int32_t imageIndex);

}  // namespace zen::imagetools
