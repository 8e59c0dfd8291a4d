/*
 * Keeps an input level in a text field, a slider thumb with its marker, and the converter's offset
 * in step. The text leads: handlers write it, ReadLevel parses and clamps it, and Apply sends 16
 * minus the level and previews a frame. Two numbers track the converter, the opening level and the
 * one last applied.
 */
#include "dialogs/BlackLevelDialogLogic.h"

#include <vector>

namespace qxfc_dialogs {

BlackLevelDialogLogic::BlackLevelDialogLogic(DialogPreview& preview) : preview_(preview) {
  l0_ = level_ = 16 - static_cast<int>(preview.FpnBlackOffset());
  histogram.lower = 0;
  histogram.upper = 1023;
  slider.SetScale(-205, 1023);
  slider.AddThumb(l0_, -205, 205);
  slider.AddMarker(l0_ + kMarkerShift, kMarkerIcon);
  slider.Ticks() = {0, 205};
}

void BlackLevelDialogLogic::InitDialog() {
  std::vector<uint16_t> raw;
  int width = 0, height = 0;
  preview_.LoadRawFrame(raw, width, height);
  histogram.SetOffsetData(width, height, raw.data(), raw.size(), 0);
  if (l0_ >= -205 && l0_ <= 205) text_ = FormatInt(l0_);
}

int BlackLevelDialogLogic::ReadLevel() const {
  int v = 0;
  ParseInt(text_, v);
  return FpnOffRule().Clamp(v);
}

void BlackLevelDialogLogic::MoveMarker(int level) {
  // The marker sits 496 above the level, so level 16 puts it at 512.
  slider.RemoveMarker(0);
  slider.AddMarker(level + kMarkerShift, kMarkerIcon);
}

void BlackLevelDialogLogic::Apply(int level) {
  level_ = level;
  preview_.SetFpnBlackOffset(static_cast<uint16_t>(16 - level));
  preview_.PreviewFrame();  // a failed conversion leaves the offset set, silently
}

void BlackLevelDialogLogic::OnTextChanged(const std::string& text) {
  text_ = text;
  const int level = ReadLevel();
  MoveMarker(level);
  slider.SetThumbValue(0, level);
}

void BlackLevelDialogLogic::OnLeave() {
  std::string t = text_;
  FpnOffRule().ClampAndRewrite(t);
  if (t != text_) OnTextChanged(t);
  const int level = ReadLevel();
  // Leaving without a change costs no conversion, whereas releasing the thumb applies
  // unconditionally.
  if (level != level_) Apply(level);
}

void BlackLevelDialogLogic::OnThumbMoved(int value) {
  if (value >= -205 && value <= 205) OnTextChanged(FormatInt(value));
  MoveMarker(value);
  if (preview_.ConversionClass() == 4) Apply(ReadLevel());
}

void BlackLevelDialogLogic::OnThumbReleased() {
  std::string t = text_;
  FpnOffRule().ClampAndRewrite(t);
  OnTextChanged(t);
  Apply(ReadLevel());
}

void BlackLevelDialogLogic::OnPreviewButton() { Apply(ReadLevel()); }

int BlackLevelDialogLogic::OnCancel() {
  // Apply records the level before previewing, so a level whose preview failed is undone here too.
  if (level_ != l0_) Apply(l0_);
  return 2;
}

}  // namespace qxfc_dialogs
