// The Input Black Level dialog without its window: a histogram of the raw
// frame, a slider thumb and a field for the level L, and the converter's FPN
// black offset kept at 16 - L while the dialog is up.
#pragma once

#include <string>

#include "dialogs/DialogPreview.h"
#include "dialogs/HistogramModel.h"
#include "dialogs/RangeEdit.h"
#include "dialogs/SliderModel.h"

namespace qxfc_dialogs {

class BlackLevelDialogLogic {
 public:
  enum { kLevel = 206, kPreviewButton = 228 };
  static constexpr int kMarkerShift = 496;
  static constexpr int kMarkerIcon = 206;

  explicit BlackLevelDialogLogic(DialogPreview& preview);

  // The first layout: the raw frame into the histogram, the opening level
  // into the field.
  void InitDialog();
  // The field's text changed (typing, or the slider writing it).
  void OnTextChanged(const std::string& text);
  const std::string& Text() const { return text_; }
  // Leaving the field, or Enter in it.
  void OnLeave();
  void OnThumbMoved(int value);
  void OnThumbReleased();
  void OnPreviewButton();
  int OnOk() { return 1; }
  int OnCancel();

  int OpeningLevel() const { return l0_; }
  int Level() const { return level_; }

  SliderModel slider;
  HistogramModel histogram;

 private:
  void Apply(int level);
  void MoveMarker(int level);
  int ReadLevel() const;

  DialogPreview& preview_;
  int l0_ = 16, level_ = 16;
  std::string text_;
};

}  // namespace qxfc_dialogs
