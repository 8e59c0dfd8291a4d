// Drives the dialog logic with a sequence of events read from the bytes:
// typed texts, thumb drags and releases, Enter, focus changes, OK and Cancel,
// on the Brightness - Contrast and Chroma logic, plus the histogram with any
// range. Every value handed to a preview must lie in its range; anything the
// sanitizers see is a fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialogs/BlackLevelDialogLogic.h"
#include "dialogs/ChromaDialogLogic.h"
#include "dialogs/CustomLutDialogLogic.h"
#include "dialogs/DefectFilterDialogLogic.h"
#include "dialogs/GainDialogLogic.h"
#include "dialogs/HistogramModel.h"
#include "kzvLib/Utility/kzvException.h"

namespace {

// Stands in for the converter behind the dialogs and aborts on a value outside its range. The
// preview calls share one flag that flips per call: the first returns true, the second false, and
// so on, so the dialog logic meets both outcomes whichever dialog made the call before.
class CheckingPreview : public qxfc_dialogs::DialogPreview {
 public:
  bool PreviewBrightnessContrast(int b, int c) override {
    if (b < -100 || b > 100 || c < 0 || c > 6400) std::abort();
    return fail_ = !fail_;
  }
  bool PreviewHueChroma(int hue, float chroma) override {
    // The chroma test is written as a negated range so that NaN, which fails both comparisons,
    // aborts too; "chroma < 0 || chroma > 2" would let it through.
    if (hue < -180 || hue > 180 || !(chroma >= 0.0f && chroma <= 2.0f)) std::abort();
    return fail_ = !fail_;
  }
  bool PreviewCustomLut(int upper, int lower, int gamma) override {
    // Both ends in 0 ... M and different, gamma 1 ... 1000.
    if (upper < 0 || upper > maxInput || lower < 0 || lower > maxInput || upper == lower || gamma < 1 ||
        gamma > 1000)
      std::abort();
    return fail_ = !fail_;
  }
  bool PreviewFrame() override { return fail_ = !fail_; }
  int16_t FpnBlackOffset() const override { return static_cast<int16_t>(offset); }
  void SetFpnBlackOffset(uint16_t v) override {
    // The level 16 - offset stays in -205 ... 205, unless Cancel gives the
    // converter back the offset it had.
    const int level = 16 - static_cast<int16_t>(v);
    // The offset is stored unsigned but read as signed: 221 gives level -205, and 65347 reads as
    // -189 and gives 205, the two ends allowed. The opening offset is exempt because it comes from
    // the input and may be any 16-bit value.
    if ((level < -205 || level > 205) && v != opening) std::abort();
    offset = v;
  }
  void LoadRawFrame(std::vector<uint16_t>& plane, int& width, int& height) override {
    plane.assign(std::size_t(rawWidth) * std::size_t(rawHeight), 0);
    // With 20 by 10 samples the values climb from 0 to 199 * 37 = 7363, so some lie above maxInput
    // at either depth.
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint16_t>(i * 37u);
    width = rawWidth, height = rawHeight;
  }
  int maxInput = 4095;
  // Both must be set to the same value before the black level logic starts, or its Cancel would
  // trip the abort in SetFpnBlackOffset.
  uint16_t offset = 0, opening = 0;
  int rawWidth = 20, rawHeight = 10;
  int ConversionClass() const override { return cls; }
  uint16_t GreenOutMax() const override { return 940; }
  int ShowMaxMinAve() const override { return show; }
  int cls = 1, show = 0;

 private:
  bool fail_ = false;
};

// Has no clock: it keeps the id of the last restart, and event 15 in the loop plays the expiry.
// This keeps a run repeatable for the same bytes. An id of 0 means nothing is pending.
class SilentTimer : public qxfc_dialogs::PreviewTimer {
 public:
  void Restart(int id, int) override { pending = id; }
  void Stop() override { pending = 0; }
  int pending = 0;
};

class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool More() const { return i_ < n_; }
  // Past the end this yields 0 rather than reading on, so a short input still gives a complete
  // setup, with zeros for the missing values.
  uint8_t U8() { return i_ < n_ ? d_[i_++] : 0; }
  int16_t I16() { return static_cast<int16_t>(U8() | (U8() << 8)); }
  std::string Text() {
    // Takes 0 to 11 characters, fewer if the input ends first. They are raw bytes, so a typed text
    // can hold control characters, zeros or broken UTF-8.
    const size_t len = U8() % 12;
    std::string t;
    for (size_t k = 0; k < len && More(); ++k) t.push_back(static_cast<char>(U8()));
    return t;
  }

 private:
  const uint8_t* d_;
  size_t n_, i_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One stream feeds the setup and the events, so adding, removing or moving a read changes what
  // saved inputs do from that point on.
  Bytes in(data, size);
  CheckingPreview preview;
  preview.cls = in.U8() % 2 ? 4 : 1;
  preview.show = in.U8() % 10;
  qxfc_dialogs::GainDialogLogic gain(preview);
  // The opening values come from the converter through the launching
  // members, which keep them in range.
  gain.Init(in.I16() % 101, std::abs(in.I16() % 6401));
  gain.slider.SetClient({0, 0, 457, 30});
  qxfc_dialogs::ChromaDialogLogic chroma(preview, in.U8() & 1);
  // Hue falls in -180 ... 180 and chroma in 0.00 ... 2.00 in steps of a hundredth: a byte of 250
  // leaves 49 and gives 0.49.
  chroma.Init(in.I16() % 181, static_cast<float>(in.U8() % 201) / 100.0f);
  chroma.hueSlider.SetClient({0, 0, 200, 30});
  chroma.chromaSlider.SetClient({0, 0, 200, 30});
  chroma.InitDialog();

  // Holds 340 samples. LoadFrame below is told 17 by 23, which would need 391, and gets the true
  // count beside it; SetOffsetData gets 20 by 17, which fits exactly.
  std::vector<uint16_t> plane(17 * 20);
  for (auto& v : plane) v = static_cast<uint16_t>(in.I16());
  // The two limits are read independently, so lower may exceed upper. A refused range is caught
  // around LoadFrame and the run goes on with the histogram as it stands.
  gain.histogram.lower = static_cast<uint16_t>(in.I16());
  gain.histogram.upper = static_cast<uint16_t>(in.I16());
  try {
    gain.LoadFrame(17, 23, plane.data(), plane.size());
  } catch (const Range<uint16_t>::illegal&) {
  }
  gain.histogram.channel = in.U8() % 6;
  int pen = 0;
  gain.histogram.Bars({0, 0, 200, 100}, pen);
  gain.histogram.SetOffsetData(20, 17, plane.data(), plane.size(), in.I16());

  // The LUT dialog opens with whatever the converter reports; the black
  // level with any stored offset; the defect filter with any matrix size.
  const int depth = in.U8() & 1 ? 12 : 10;
  // Has to follow the depth before the LUT logic is built, since PreviewCustomLut measures both
  // ends against it: 4095 for 12 bits, 1023 for 10.
  preview.maxInput = depth == 12 ? 4095 : 1023;
  SilentTimer timer;
  qxfc_dialogs::CustomLutDialogLogic lut(in.I16(), in.I16(), in.I16(), depth, preview, timer);
  lut.InitDialog({0, 0, 300, 200}, {32, 202, 290, 210});
  preview.offset = preview.opening = static_cast<uint16_t>(in.I16());
  qxfc_dialogs::BlackLevelDialogLogic black(preview);
  black.slider.SetClient({0, 0, 400, 30});
  black.InitDialog();
  qxfc_dialogs::FilterMatrix matrix;
  // Sizes run from 0 to 12 in both directions, so empty matrices occur; 12 is also the limit
  // checked after the defect filter events.
  matrix.SetSize(in.U8() % 13, in.U8() % 13);
  qxfc_dialogs::DefectFilterDialogLogic defect(matrix);
  defect.InitDialog();

  using G = qxfc_dialogs::GainDialogLogic;
  using C = qxfc_dialogs::ChromaDialogLogic;
  using L = qxfc_dialogs::CustomLutDialogLogic;
  static constexpr L::Control kFields[] = {L::kUpper, L::kLower, L::kGamma};
  static constexpr L::Control kSpins[] = {L::kUpperSpin, L::kLowerSpin, L::kGammaSpin, L::kShiftSpin};
  // A pass uses up at least the event byte, so the loop ends with the input. Events 0 to 11 go to
  // the gain and chroma logic, 12 to 25 to the LUT, black level and defect filter logic.
  while (in.More()) {
    const int event = in.U8() % 26;
    if (event >= 12) {
      switch (event) {
        case 12: lut.SetText(kFields[in.U8() % 3], in.Text()); break;
        case 13: lut.OnLeave(kFields[in.U8() % 3]); break;
        case 14: lut.OnSpin(kSpins[in.U8() % 4], in.I16() % 3); break;
        // Fires only with a pending id, as a stopped timer would not expire.
        case 15: if (timer.pending) lut.OnTimer(timer.pending); break;
        case 16: lut.OnInverted(in.U8() & 1); break;
        // Presses exactly on one of the graph's three points, because random coordinates would
        // seldom hit one. The button is 1 or 2.
        case 17: {
          const qxfc_dialogs::DlgPoint p = in.U8() % 3 == 0 ? lut.graph.LowerPoint()
                                           : in.U8() & 1      ? lut.graph.MiddlePoint()
                                                              : lut.graph.UpperPoint();
          lut.OnButtonDown(1 + (in.U8() & 1), p.x, p.y);
          break;
        }
        case 18: {
          const bool left = in.U8() & 1;
          lut.OnMouseMove(in.I16(), in.I16(), left, !left);
          break;
        }
        case 19: lut.OnButtonUp(1 + (in.U8() & 1)); break;
        // Cancel follows only when OK did not return 1. The object lives on either way, and later
        // events still reach it.
        case 20: if (lut.OnOk().result != 1) lut.OnCancel(); break;
        case 21: black.OnTextChanged(in.Text()); break;
        case 22: black.OnLeave(); break;
        case 23: black.OnThumbMoved(in.I16()); break;
        case 24: in.U8() & 1 ? black.OnThumbReleased() : (void)black.OnCancel(); break;
        // Only event 25 lands here. The cell indexes run from 0 to 8 whatever the matrix size, and
        // the column and row choices from -1 to 5.
        default: {
          const int r = in.U8() % 9, c = in.U8() % 9;
          switch (in.U8() % 4) {
            case 0: defect.Text(r, c) = in.Text(); break;
            case 1: defect.OnColumns(in.U8() % 7 - 1); break;
            case 2: defect.OnRows(in.U8() % 7 - 1); break;
            default: defect.OnOk(); break;
          }
          if (matrix.Rows() > 12 || matrix.Columns() > 12) std::abort();
        }
      }
      continue;
    }
    switch (event) {
      case 0: gain.SetText(in.U8() & 1 ? G::kBrightness : G::kContrast, in.Text()); break;
      case 1: gain.OnEnter(in.U8() & 1 ? G::kBrightness : G::kContrast); break;
      case 2: gain.OnFocus(in.U8() & 1 ? G::kBrightness : G::kContrast); break;
      case 3: {
        // Presses at the x of a thumb's current value so that the drag has something to hold. Drag
        // may return nothing, and then the dialog is not told of a move.
        if (gain.slider.Press(gain.slider.ValueToX(gain.slider.Thumbs()[in.U8() & 1].value), 25)) {
          if (auto m = gain.slider.Drag(in.I16())) gain.OnThumbMoved(m->index, m->Value());
        }
        break;
      }
      // The dialog hears of a release only if the slider reports one, so a release without a drag
      // stays within the slider.
      case 4: if (gain.slider.Release()) gain.OnThumbReleased(); break;
      case 5: in.U8() & 1 ? gain.OnOk() : gain.OnCancel(); break;
      case 6: chroma.SetText(in.U8() & 1 ? C::kHue : C::kChroma, in.Text()); break;
      case 7: chroma.OnEnter(in.U8() & 1 ? C::kHue : C::kChroma); break;
      case 8: chroma.OnThumbMoved(in.U8() & 1 ? C::kHue : C::kChroma, in.I16()); break;
      case 9: chroma.OnThumbReleased(); break;
      case 10: in.U8() & 1 ? chroma.OnOk() : chroma.OnCancel(); break;
      // Only event 11 lands here, with channels from -1 to 4.
      default: gain.OnChannel(in.U8() % 6 - 1); break;
    }
  }
  return 0;
}
