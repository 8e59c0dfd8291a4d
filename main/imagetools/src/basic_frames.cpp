#include "zen/imagetools/basic_frames.h"

namespace zen::imagetools {

TAdjustmentRec NewStep(int32_t op, const char* caption, int32_t imageIndex) {
  TAdjustmentRec r;
  r.OpCode = op;
  r.Caption = caption;
  r.ImageIndex = imageIndex;
  r.Disabled = 0;
  return r;
}

// ---- Edge detection ----------------------------------------------------------

void TEdgeDetectFrame::PreviewSobGClick() {
  constexpr int kIcon = 68;
  switch (buttons.down()) {
    case PreviewSobG: rec = NewStep(opSobelGrey, "Sobel Edge (Grey)", kIcon); break;
    case PrevSobC: rec = NewStep(opSobel, "Sobel Edge", kIcon); break;
    case PrevPrew: rec = NewStep(opPrewitt, "Prewit Edge", kIcon); break;
    case PrvBound:
      rec = NewStep(opInsideOutsideEdge, BETypeRadio == 0 ? "Inside Edge" : "Outside Edge", kIcon);
      rec.Flag = BETypeRadio == 0 ? 1 : 0;
      break;
    case PrevCanny:
      rec = CannyTypeRadio == 0 ? NewStep(opCannyDouble, "Canny Edge Double", kIcon)
                                : NewStep(opCannySingle, "Canny Edge Single", kIcon);
      rec.IParam1 = CannySPin;
      rec.FParam1 = static_cast<float>(SpinFloatEdit1);
      rec.IParam2 = CanMinThSpin;
      rec.IParam3 = CanMaxThSpin;
      break;
    case PrevCFE:
      rec = NewStep(opFuzzyEdge, "Competitive Fuzzy Edge", kIcon);
      rec.IParam1 = SpinEdit2;
      rec.IParam2 = SpinEdit1;
      rec.IParam3 = SpinEdit3;
      break;
    default: Preview(nullptr); return;
  }
  Preview(&rec);
}

// ---- Brightness / contrast / gamma -------------------------------------------

void TBriConFRame::setBright(int v) {
  BrightTRack = std::clamp(v, -150, 150);
  BrightTRackChange();
}
void TBriConFRame::setContrast(int v) {
  ContrastTrack = std::clamp(v, -150, 150);
  BrightTRackChange();
}
void TBriConFRame::setGamma(int v) {
  GammaTRack = std::clamp(v, 1, 19);
  BrightTRackChange();
}

void TBriConFRame::BrightTRackChange() {
  if (busy_) return;
  busy_ = true;
  rec = NewStep(opBrightContGamma, "Bright / Cont / Gamma)", 72);
  rec.IParam1 = BrightTRack;
  rec.IParam2 = ContrastTrack;
  // Position 10 is exactly 1.0, which leaves gamma alone.
  rec.FParam1 = static_cast<float>((20 - GammaTRack) / 10.0);
  Preview(&rec);
  busy_ = false;
}

// ---- Threshold and morphology ------------------------------------------------

void TBinaryFrame::ThresholdTBChange() {
  rec = NewStep(opThreshold, "Threshold", 106);
  rec.IParam1 = ThresholdTB;
  rec.Flag = AutoThreshold ? 1 : 0;
  if (buttons.isDown(ThreshBut)) Preview(&rec);
}

void TBinaryFrame::morph(Button b) {
  if (!buttons.isDown(b)) {
    Preview(nullptr);
    return;
  }
  const bool ed = b == Erode || b == Dilate;
  const bool first = b == Erode || b == Open;
  rec = NewStep(ed ? opErodeDilate : opOpenClose,
                ed ? (first ? "Erode" : "Dilate") : (first ? "Open" : "Close"), 106);
  rec.IParam1 = EDSizeSpin;
  rec.IParam2 = Shape;
  if (!ed) rec.IParam3 = EDOCITSpin;
  rec.Flag = first ? 1 : 0;
  Preview(&rec);
}

void TBinaryFrame::press(Button b, bool down) {
  buttons.set(b, down);
  if (b == ThreshBut) {
    if (down)
      ThresholdTBChange();
    else
      Preview(nullptr);
    return;
  }
  morph(b);
}

void TBinaryFrame::setAutoThreshold(bool down) {
  AutoThreshold = down;
  if (buttons.isDown(ThreshBut))
    ThresholdTBChange();
  else
    Preview(nullptr);
}

void TBinaryFrame::followControls() {
  for (Button b : {Erode, Dilate, Open, Close})
    if (buttons.isDown(b)) return morph(b);
  if (buttons.isDown(ThreshBut)) ThresholdTBChange();
}

void TBinaryFrame::setSize(int v) {
  EDSizeSpin = v;
  followControls();
}
void TBinaryFrame::setShape(int v) {
  Shape = v;
  followControls();
}
void TBinaryFrame::setIterations(int v) {
  EDOCITSpin = v;
  followControls();
}

// ---- Rotate / flip -------------------------------------------------------------

void TRotateFLipFrame::Change() {
  if (!PreviewDown) {
    Preview(nullptr);
    return;
  }
  rec = NewStep(opRotateFlip, "Rotate / Flip", 75);
  rec.IParam1 = FlipRadio;
  rec.IParam2 = RotateRadio;
  rec.FParam1 = static_cast<float>(RotateAngle);
  Preview(&rec);
}

// ---- Colour correction -------------------------------------------------------

void TColCorFrame::run(Button b) {
  if (busy_) return;
  busy_ = true;
  if (!buttons.isDown(b)) {
    Preview(nullptr);
    busy_ = false;
    return;
  }
  switch (b) {
    case ColourBal:
      rec = NewStep(opColourBalance, "Colour Balance", 52);
      rec.IParam1 = redTB;
      rec.IParam2 = greenTB;
      rec.IParam3 = blueTB;
      break;
    case Solar: rec = NewStep(opSolarize, "Solarization", 52); break;
    case Invert: rec = NewStep(opInvert, "Invert", 52); break;
    case Sepia:
      rec = NewStep(opSepia, "Sepia Toning", 52);
      rec.Colour = SepiaColour;
      break;
    case Grey:
      rec = NewStep(opGreyScale, "Gray Scale", 52);
      rec.IParam1 = GreyMode;
      break;
    case Channel:
      rec = NewStep(opExtractColour, "Extract Colour", 90);
      rec.IParam1 = ChannelPick;
      break;
    case Hsv:
      rec = NewStep(opHsv, "HSV Adjust", 91);
      rec.IParam1 = HAlter;
      rec.IParam2 = SAlter;
      rec.IParam3 = VAlter;
      break;
    case Yiq:
      rec = NewStep(opExtractYiq, "Extract YIQ", 93);
      rec.IParam1 = YiqPick;
      break;
  }
  Preview(&rec);
  busy_ = false;
}

void TColCorFrame::press(Button b, bool down) {
  buttons.set(b, down);
  run(b);
}

void TColCorFrame::setBalance(int r, int g, int b) {
  redTB = std::clamp(r, -100, 100);
  greenTB = std::clamp(g, -100, 100);
  blueTB = std::clamp(b, -100, 100);
  run(ColourBal);
}

void TColCorFrame::ChooseSepiaColour() {
  if (!ui_) return;
  if (auto c = ui_->ChooseColour(SepiaColour)) {
    SepiaColour = *c & 0xFFFFFFu;
    run(Sepia);
  }
}

void TColCorFrame::setGreyMode(int intensity) {
  GreyMode = intensity ? 1 : 0;
  run(Grey);
}
void TColCorFrame::setChannel(int c) {
  ChannelPick = c;
  run(Channel);
}
void TColCorFrame::setHsv(int h, int s, int v) {
  HAlter = std::clamp(h, -180, 180);
  SAlter = std::clamp(s, -100, 100);
  VAlter = std::clamp(v, -100, 100);
  run(Hsv);
}
void TColCorFrame::setYiq(int y) {
  YiqPick = y;
  run(Yiq);
}

}  // namespace zen::imagetools
