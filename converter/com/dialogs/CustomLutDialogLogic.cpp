/*
 * Edits a tone curve through text fields, spin buttons and mouse drags, and sends it to the
 * converter for preview. The two ends are held in ascending order, at least one apart, with a
 * separate flag for inversion. Handlers change the held values, rewrite the text and call Update,
 * whose reason number decides whether the change is only redrawn or previewed as well. A drag runs
 * from button down, which first takes over pending text, through moves to the release of the same
 * button.
 */
#include "dialogs/CustomLutDialogLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dialogs/RangeEdit.h"

namespace qxfc_dialogs {

CustomLutDialogLogic::CustomLutDialogLogic(int upper, int lower, int gamma, int depth, DialogPreview& preview,
                                           PreviewTimer& timer)
    : preview_(preview), timer_(timer) {
  depth_ = depth == 12 ? 12 : 10;
  max_ = depth_ == 12 ? 4095 : 1023;
  // These keep the arguments as passed, before the fallback and the swap below.
  lastFirst_ = upper, lastSecond_ = lower, lastGamma_ = gamma;
  // One bad value replaces the whole set with the full range and a gamma of 1.00.
  if (upper < 0 || upper > max_ || lower < 0 || lower > max_ || lower == upper || gamma <= 0 || gamma > 1000)
    upper = max_, lower = 0, gamma = 100;
  inverted_ = lower > upper;
  // An upper of 200 with a lower of 800 is held as 800 and 200 with the inverted flag set.
  if (inverted_) std::swap(upper, lower);
  upper_ = upper, lower_ = lower, gamma_ = std::clamp(gamma, 1, 1000);
  openUpper_ = upper_, openLower_ = lower_, openGamma_ = gamma_, openInverted_ = inverted_;
}

// Accepts digits with at most one point, so signs, spaces and exponents fail, and a failure leaves
// the output alone. Further decimals are cut off: "2.205" gives 220.
bool CustomLutDialogLogic::ParseGamma(const std::string& text, int& gammaX100) {
  int digits = 0, points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.') ++points;
    else return false;
  }
  if (digits == 0 || points > 1) return false;
  const double v = std::strtod(text.c_str(), nullptr) * 100.0;
  // The cap comes before the cast because converting a double beyond the range of int is
  // undefined.
  gammaX100 = v >= 2.0e9 ? 2000000000 : static_cast<int>(std::trunc(v));
  return true;
}

std::string CustomLutDialogLogic::FormatGamma(int gammaX100) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", gammaX100 / 100.0);
  return buf;
}

void CustomLutDialogLogic::InitDialog(const DlgRect& plot, const DlgRect& bar) {
  WriteFields();
  graph.SetLayout(plot, bar, 0, max_);
  Update(16);
}

void CustomLutDialogLogic::WriteFields() {
  upperText_ = FormatInt(upper_);
  lowerText_ = FormatInt(lower_);
  gammaText_ = FormatGamma(gamma_);
}

void CustomLutDialogLogic::SetText(Control field, const std::string& text) {
  (field == kUpper ? upperText_ : field == kLower ? lowerText_ : gammaText_) = text;
}

const std::string& CustomLutDialogLogic::Text(Control field) const {
  return field == kUpper ? upperText_ : field == kLower ? lowerText_ : gammaText_;
}

int CustomLutDialogLogic::ReadInt(Control field) const {
  int v = 0;
  ParseInt(Text(field), v);
  return v;
}

// Limits against the other end as held, not its text: with a lower end of 300, 250 becomes 301.
// ClampLower mirrors this, and the two together keep the ends from meeting.
int CustomLutDialogLogic::ClampUpper(int v) const {
  if (v < 0 || v <= lower_) return lower_ + 1;
  if (v > max_) return max_;
  return v;
}

int CustomLutDialogLogic::ClampLower(int v) const {
  if (v < 0) return 0;
  if (v > max_ || v >= upper_) return upper_ - 1;
  return v;
}

void CustomLutDialogLogic::Update(int reason) {
  // The dialog's own depth: a 10-bit curve spans the whole 0 ... 1023 axis.
  lut.Init(First(), Second(), gamma_, depth_ == 12);
  graph.Draw(lut, display);
  if (onRepaint) onRepaint();
  // Spin steps (0 to 3) and drag moves (7 to 10) only redraw. Left fields (4 to 6), finished drags
  // (11 to 14) and 15 and 16 also preview.
  const bool preview = reason == 4 || reason == 5 || reason == 6 || (reason >= 11 && reason <= 16);
  if (!preview) return;
  ++previews_;
  if (preview_.PreviewCustomLut(First(), Second(), gamma_)) {
    // Updated on success only, so OnLeave still sees a difference after a failed preview and can
    // try again.
    lastFirst_ = First(), lastSecond_ = Second(), lastGamma_ = gamma_;
  } else if (onFailure) {
    onFailure("Failed Preview !");
  }
}

void CustomLutDialogLogic::AfterSpin(int id) {
  if (preview_.ConversionClass() == 4) {
    Update(15);
  } else {
    timer_.Stop();
    // Each step restarts the delay, so a quick run of steps is meant to end in a single preview
    // from OnTimer.
    timer_.Restart(id, kDeferMs);
  }
}

void CustomLutDialogLogic::OnTimer(int) {
  timer_.Stop();
  Update(16);
}

void CustomLutDialogLogic::Shift(int delta, int reason) {
  int d = delta;
  // The shift is cut so that both ends move equally and the width stays: with a maximum of 1023,
  // ends 200 and 1000 shifted by 50 move by 23, to 223 and 1023.
  if (upper_ + d > max_) d = max_ - upper_;
  if (lower_ + d < 0) d = -lower_;
  if (d == 0) return;
  upper_ += d, lower_ += d;
  WriteFields();
  Update(reason);
}

void CustomLutDialogLogic::OnSpin(Control spin, int delta) {
  switch (spin) {
    case kUpperSpin:
      // Counts from the text, so a number typed but not yet left is the starting point.
      upper_ = ClampUpper(ReadInt(kUpper) + delta);
      upperText_ = FormatInt(upper_);
      Update(0);
      break;
    case kLowerSpin:
      lower_ = ClampLower(ReadInt(kLower) + delta);
      lowerText_ = FormatInt(lower_);
      Update(1);
      break;
    case kGammaSpin: {
      int g = gamma_;
      if (!ParseGamma(gammaText_, g)) g = 1;
      gamma_ = std::clamp(g + delta, 1, 1000);
      gammaText_ = FormatGamma(gamma_);
      Update(2);
      break;
    }
    case kShiftSpin: {
      const int before = upper_;
      Shift(delta, 3);
      if (upper_ == before) return;  // at a limit nothing moves and nothing is previewed
      break;
    }
    default: return;
  }
  AfterSpin(spin);
}

void CustomLutDialogLogic::OnInverted(bool checked) {
  inverted_ = checked;
  Update(15);
}

void CustomLutDialogLogic::OnLeave(Control field) {
  if (field == kUpper || field == kLower) {
    const int v = ReadInt(field);
    if (v == (field == kUpper ? lastFirst_ : lastSecond_)) return;
    if (field == kUpper) upper_ = ClampUpper(v), upperText_ = FormatInt(upper_);
    else lower_ = ClampLower(v), lowerText_ = FormatInt(lower_);
    Update(field == kUpper ? 4 : 5);
  } else if (field == kGamma) {
    int g = 1;
    if (!ParseGamma(gammaText_, g) || g <= 0) g = 1;
    g = std::min(g, 1000);
    // The text is rewritten before the comparison, so "1" turns into "1.00" even when nothing is
    // previewed.
    gammaText_ = FormatGamma(g);
    if (g == lastGamma_) return;
    gamma_ = g;
    Update(6);
  }
}

void CustomLutDialogLogic::Commit() {
  const int u = ReadInt(kUpper), l = ReadInt(kLower);
  int g = gamma_;
  if (!ParseGamma(gammaText_, g)) g = 1;
  if (u == upper_ && l == lower_ && g == gamma_) return;
  // Kept inside 0 ... M and in order, as leaving the fields would: a drag
  // must never send the converter a curve outside the input range.
  upper_ = std::clamp(u, 1, max_);
  // Uses the upper end just settled, whose floor of 1 keeps this bound from going below 0. Texts
  // of 100 and 500 end as 100 and 99.
  lower_ = std::clamp(l, 0, upper_ - 1);
  gamma_ = std::clamp(g, 1, 1000);
  WriteFields();
  lut.Init(First(), Second(), gamma_, depth_ == 12);
  graph.Draw(lut, display);
  if (onRepaint) onRepaint();
}

void CustomLutDialogLogic::OnButtonDown(int button, int x, int y) {
  // A second button pressed during a drag is ignored, so the running drag keeps its mode.
  if (mode_ != 0) return;
  const int code = graph.HitTest(x, y, button == 1);
  if (code == 0) return;
  Commit();
  mode_ = code;
  graph.SetLastPoint(x, y);
}

void CustomLutDialogLogic::OnMouseMove(int x, int y, bool left, bool right) {
  if (mode_ == 0) return;
  const int delta = graph.DragDelta(x, y, mode_);
  if (left) {
    if (mode_ == 1) {
      lower_ = ClampLower(lower_ + delta);
      lowerText_ = FormatInt(lower_);
      Update(8);
    } else if (mode_ == 3) {
      upper_ = ClampUpper(upper_ + delta);
      upperText_ = FormatInt(upper_);
      Update(7);
    } else if (mode_ == 4) {
      gamma_ = std::clamp(gamma_ + delta, 1, 1000);
      gammaText_ = FormatGamma(gamma_);
      Update(9);
    }
  } else if (right && mode_ == 2) {
    int d = delta;
    if (upper_ + d > max_) d = max_ - upper_;
    if (lower_ + d < 0) d = -lower_;
    upper_ += d, lower_ += d;
    WriteFields();
    Update(10);
  }
  // The moves above only redraw, so class 4 gets its live preview from this extra call.
  if (preview_.ConversionClass() == 4) Update(15);
}

void CustomLutDialogLogic::OnButtonUp(int button) {
  if (button == 1 && (mode_ == 1 || mode_ == 3 || mode_ == 4)) {
    const int m = mode_;
    // Cleared before Update, so the drag is already over when the repaint and failure callbacks
    // run.
    mode_ = 0;
    Update(m == 1 ? 12 : m == 3 ? 11 : 13);
  } else if (button == 2 && mode_ == 2) {
    mode_ = 0;
    Update(14);
  }
}

CustomLutDialogLogic::OkCheck CustomLutDialogLogic::OnOk() const {
  const int u = ReadInt(kUpper), l = ReadInt(kLower);
  // Each field is compared with the other end as held, and nothing is corrected here: the first
  // bad field comes back with its message and control.
  if (u < 0 || u > max_ || u <= lower_) return {0, "入力最大値が不正です。", kUpper};
  if (l < 0 || l > max_ || l >= upper_) return {0, "入力最小値が不正です。", kLower};
  int g = 0;
  if (!ParseGamma(gammaText_, g) || g <= 0 || g > 1000) return {0, "ガンマ値が不正です。", kGamma};
  return {};
}

int CustomLutDialogLogic::OnCancel() {
  // Stopped first, so that a preview still waiting from a spin step does not follow the restored
  // one.
  timer_.Stop();
  upper_ = openUpper_, lower_ = openLower_, gamma_ = openGamma_, inverted_ = openInverted_;
  WriteFields();
  Update(16);
  return 2;
}

}  // namespace qxfc_dialogs
