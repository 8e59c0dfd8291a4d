// The Chroma dialog without its window: hue (-180 ... 180 degrees) and
// chroma gain (0.0 ... 2.0), each a field and a slider, previewed when a
// field is left or a thumb released.
#pragma once

#include <functional>
#include <string>

#include "dialogs/DialogPreview.h"
#include "dialogs/RangeEdit.h"
#include "dialogs/SliderModel.h"

namespace qxfc_dialogs {

class ChromaDialogLogic {
 public:
  enum Field { kHue = 201, kChroma = 202 };

  ChromaDialogLogic(DialogPreview& preview, bool enable);

  void Init(int hue, float chroma);
  // The first layout: the fields get the initial values that are in range.
  void InitDialog();
  bool Enabled() const { return enable_; }

  void SetText(Field f, const std::string& text);
  const std::string& Text(Field f) const { return f == kHue ? hueText_ : chromaText_; }
  // The field was left, or Enter was pressed in it: clamp, then preview
  // when the value differs from the one the converter has.
  void OnLeave(Field f);
  void OnEnter(Field f) { OnLeave(f); }
  void OnThumbMoved(Field slider, int value);
  void OnThumbReleased();
  void OnPreviewButton();
  int OnOk() { return 1; }
  int OnCancel();

  int Hue() const { return hue_; }
  float Chroma() const { return chroma_; }

  SliderModel hueSlider, chromaSlider;
  std::function<void(const char*)> onFailure;

 private:
  void Preview(int hue, float chroma);
  int ReadHue() const;
  float ReadChroma() const;

  DialogPreview& preview_;
  bool enable_;
  int initHue_ = 0, hue_ = 0;
  float initChroma_ = 1.0f, chroma_ = 1.0f;
  std::string hueText_, chromaText_;
};

}  // namespace qxfc_dialogs
