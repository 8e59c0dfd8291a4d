/*
 * Holds a hue and a chroma gain, each as text with a slider thumb that follows it. Edits go
 * through SetText, which moves the thumb to the clamped reading of the text; Preview then sends
 * both numbers to the converter and remembers them as current. Init has to run before InitDialog,
 * which fills the fields from the initial values.
 */
#include "dialogs/ChromaDialogLogic.h"

#include <cmath>

namespace qxfc_dialogs {

ChromaDialogLogic::ChromaDialogLogic(DialogPreview& preview, bool enable)
    : preview_(preview), enable_(enable) {
  hueSlider.SetScale(-180, 180);
  hueSlider.AddThumb(0);
  hueSlider.Ticks() = {0};
  chromaSlider.SetScale(0, 200);
  chromaSlider.AddThumb(0);
  chromaSlider.Ticks() = {100};
}

namespace {
// Slider units are hundredths of the gain, cut toward zero: 1.5 gives 150.
int ChromaThumb(float chroma) { return static_cast<int>(std::trunc(double(chroma) * 100.0)); }
}  // namespace

void ChromaDialogLogic::Init(int hue, float chroma) {
  initHue_ = hue_ = hue;
  initChroma_ = chroma_ = chroma;
  hueSlider.SetThumbValue(0, hue);
  chromaSlider.SetThumbValue(0, ChromaThumb(chroma));
}

void ChromaDialogLogic::InitDialog() {
  if (initHue_ >= -180 && initHue_ <= 180) SetText(kHue, FormatInt(initHue_));
  if (initChroma_ >= 0.0f && initChroma_ <= 2.0f) SetText(kChroma, FormatFloat(initChroma_));
}

int ChromaDialogLogic::ReadHue() const {
  int v = 0;
  ParseInt(hueText_, v);
  return HueRule().Clamp(v);
}

float ChromaDialogLogic::ReadChroma() const {
  float v = 0;
  ParseFloat(chromaText_, v);
  return ChromaRule().Clamp(v);
}

void ChromaDialogLogic::SetText(Field f, const std::string& text) {
  if (f == kHue) {
    hueText_ = text;
    // The thumb gets the clamped value while the text stays as typed, so half-finished input is
    // not rewritten.
    hueSlider.SetThumbValue(0, ReadHue());
  } else {
    chromaText_ = text;
    chromaSlider.SetThumbValue(0, ChromaThumb(ReadChroma()));
  }
}

void ChromaDialogLogic::OnLeave(Field f) {
  if (!enable_) return;
  if (f == kHue) {
    std::string t = hueText_;
    HueRule().ClampAndRewrite(t);
    SetText(kHue, t);
    const int hue = ReadHue();
    // The chroma goes out as last sent, not as its field now reads, so an edit pending there has
    // no effect yet.
    if (hue != hue_) Preview(hue, chroma_);
  } else {
    std::string t = chromaText_;
    ChromaRule().ClampAndRewrite(t);
    SetText(kChroma, t);
    const float chroma = ReadChroma();
    if (chroma != chroma_) Preview(hue_, chroma);
  }
}

void ChromaDialogLogic::OnThumbMoved(Field slider, int value) {
  if (slider == kHue) SetText(kHue, FormatInt(value));
  else SetText(kChroma, FormatFloat(static_cast<float>(value) / 100.0f));
  // Class 4 previews at each thumb movement; the others wait for the release.
  if (preview_.ConversionClass() == 4) OnPreviewButton();
}

void ChromaDialogLogic::OnThumbReleased() {
  std::string h = hueText_, c = chromaText_;
  HueRule().ClampAndRewrite(h);
  ChromaRule().ClampAndRewrite(c);
  SetText(kHue, h);
  SetText(kChroma, c);
  OnPreviewButton();
}

void ChromaDialogLogic::OnPreviewButton() { Preview(ReadHue(), ReadChroma()); }

int ChromaDialogLogic::OnCancel() {
  if (hue_ != initHue_ || chroma_ != initChroma_) Preview(initHue_, initChroma_);
  return 2;
}

void ChromaDialogLogic::Preview(int hue, float chroma) {
  // The values count as sent whatever the outcome, so that Cancel restores
  // after a failed attempt too.
  hue_ = hue;
  chroma_ = chroma;
  if (!preview_.PreviewHueChroma(hue, chroma) && onFailure) onFailure("Failed Preview !");
}

}  // namespace qxfc_dialogs
