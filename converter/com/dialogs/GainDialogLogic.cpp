/*
 * Keeps two number fields and two slider thumbs in step and turns their values into previews. Text
 * goes through SetText, which moves the matching thumb; a thumb move goes the other way, computing
 * both numbers and writing them back as text. Validate clamps a text into b_ or c_, and Preview
 * converts only when the pair differs from the last one that succeeded. Brightness is handled
 * before contrast, because thumb 1 is placed relative to thumb 0.
 */
#include "dialogs/GainDialogLogic.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dialogs/RangeEdit.h"

namespace qxfc_dialogs {

namespace {
int ReadInt(const std::string& text) {
  int v = 0;
  ParseInt(text, v);
  return v;
}
}  // namespace

GainDialogLogic::GainDialogLogic(DialogPreview& preview) : preview_(preview) {
  slider.SetScale(-20, 200);
  slider.Ticks() = {0, 20, 40, 100};
  slider.AddThumb(0, -20, 20);   // black point
  slider.AddThumb(40, 40, 200);  // white point
}

// The field accepts -100 to 100 but the thumb stops at 20 either way: brightness 50 rests at -20.
int GainDialogLogic::ThumbFromBrightness(int b) { return std::clamp(-b, -20, 20); }

// The distance from black point to 100, as a percentage of the distance between the thumbs: 0 and
// 40 give 250, 20 and 100 give 100. Equal thumbs would divide by zero and take the largest
// contrast instead.
int GainDialogLogic::ContrastFromThumbs(int t0, int t1) {
  if (t1 == t0) return 6400;
  return static_cast<int>(std::trunc((100.0 - t0) * 100.0 / (double(t1) - t0) + 0.555));
}

// Solves ContrastFromThumbs for the white point: black point 0 and contrast 250 give 40. Results
// outside the thumb's range 40 to 200 are clamped.
int GainDialogLogic::Thumb1FromContrast(int t0, int c) {
  if (c == 0) return 40;
  const double t1 = std::trunc((100.0 - t0) * 100.0 / c + t0 + 0.555);
  return static_cast<int>(std::clamp(t1, 40.0, 200.0));
}

void GainDialogLogic::Init(int brightness, int contrast) {
  b_ = initB_ = lastB_ = brightness;
  c_ = initC_ = lastC_ = contrast;
  bText_ = FormatInt(b_);
  cText_ = FormatInt(c_);
  const int t0 = ThumbFromBrightness(b_);
  slider.SetThumbValue(0, t0);
  slider.SetThumbValue(1, Thumb1FromContrast(t0, c_));
}

// A hundred slider units take k pixels, so 0.2 k is the way from the scale's low end, -20, to 0.
// With m 10, plot width 255, outMax 1024 and both left edges 0, k is 256, the slider gets 20 + 565
// = 585 and the histogram starts at 61.
GainDialogLogic::Layout GainDialogLogic::Place(int sliderLeft, int m, int plotLeft, int plotWidth,
                                               uint16_t outMax) {
  const double k = (double(plotWidth) + 1.0) * outMax * (1.0 / 1024.0);
  return {2 * m + static_cast<int>(std::trunc(2.21 * k)),
          sliderLeft + m + static_cast<int>(std::trunc(0.2 * k)) - plotLeft};
}

GainStatistics GainDialogLogic::Statistics(int width, int height, const uint16_t* plane, std::size_t samples,
                                           uint16_t upper, int showMaxMinAve) {
  GainStatistics s;
  if (showMaxMinAve == 9) {
    s.lo = 0;
    s.hi = upper;
  }
  s.shown = showMaxMinAve == 1;
  s.histogramLower = 0;
  // Sized for the larger of hi and upper, so that every clamped value is a valid index.
  std::vector<int64_t> counts(static_cast<std::size_t>(std::max(s.hi, int(upper))) + 1, 0);
  if (plane != nullptr) {
    // Frames under 17 pixels in either direction have nothing inside the border; n, min, max and
    // ave then stay 0.
    for (int y = 8; y <= height - 9; ++y) {
      for (int x = 8; x <= width - 9; ++x) {
        const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
        if (i >= samples) break;  // only the samples the plane holds
        int v = plane[i];
        if (upper == 1023) v >>= 2;
        v = std::clamp(v, s.lo, s.hi);
        ++counts[static_cast<std::size_t>(v)];
        ++s.n;
      }
    }
  }
  if (s.n > 0) {
    int64_t sum = 0;
    bool first = true;
    for (std::size_t v = 0; v < counts.size(); ++v) {
      if (counts[v] == 0) continue;
      if (first) s.min = static_cast<int>(v), first = false;
      s.max = static_cast<int>(v);
      sum += int64_t(v) * counts[v];
    }
    s.ave = static_cast<int>(std::trunc(double(sum) / double(s.n) + 0.5));
  }
  return s;
}

// histogram.upper and histogram.lower must be set beforehand: upper also decides whether
// Statistics shifts the samples down by two bits.
GainStatistics GainDialogLogic::LoadFrame(int width, int height, const uint16_t* plane, std::size_t samples) {
  const int show = preview_.ShowMaxMinAve();
  GainStatistics s = Statistics(width, height, plane, samples, histogram.upper, show);
  s.histogramLower = show == 9 ? 0 : histogram.lower;
  histogram.border = 8;
  histogram.SetWindowedData(width, height, plane, samples, s.histogramLower, histogram.upper);
  return s;
}

void GainDialogLogic::SetText(Field f, const std::string& text) {
  if (f == kBrightness) {
    bText_ = text;
    slider.SetThumbValue(0, ThumbFromBrightness(ReadInt(text)));
  } else {
    cText_ = text;
    slider.SetThumbValue(1, Thumb1FromContrast(slider.Thumbs()[0].value, ReadInt(text)));
  }
}

void GainDialogLogic::Validate(Field f) {
  if (f == kBrightness) {
    b_ = std::clamp(ReadInt(bText_), -100, 100);
    SetText(f, FormatInt(b_));
  } else {
    c_ = std::clamp(ReadInt(cText_), 0, 6400);
    SetText(f, FormatInt(c_));
  }
}

// A failed preview leaves the last values as they were, so the same pair is tried again next time.
// previewed_ is set even when nothing is converted.
void GainDialogLogic::Preview(int b, int c) {
  previewed_ = true;
  if (b == lastB_ && c == lastC_) return;
  if (preview_.PreviewBrightnessContrast(b, c)) {
    lastB_ = b, lastC_ = c;
  } else if (onFailure) {
    onFailure("Failed Preview !");
  }
}

// Validates the other field, the one being left. The guard makes a nested call return at once, for
// instance if onFailure moves the focus, and Clear releases it even when an exception is thrown.
void GainDialogLogic::OnFocus(Field f) {
  if (guard_) return;
  guard_ = true;
  struct Clear {
    bool& g;
    ~Clear() { g = false; }
  } clear{guard_};
  Validate(f == kBrightness ? kContrast : kBrightness);
  Preview(b_, c_);
}

void GainDialogLogic::OnEnter(Field f) {
  Validate(f);
  Preview(b_, c_);
}

void GainDialogLogic::OnThumbMoved(int index, int value) {
  // Both thumbs are read before SetText below can move them.
  const int t0 = slider.Thumbs()[0].value, t1 = slider.Thumbs()[1].value;
  int b = 0, c = 0;
  if (index == 0) {
    b = -value, c = ContrastFromThumbs(value, t1);
  } else if (index == 1) {
    b = -t0, c = ContrastFromThumbs(t0, value);
  } else {
    return;
  }
  SetText(kBrightness, FormatInt(b));
  SetText(kContrast, FormatInt(c));
  if (preview_.ConversionClass() == 4) OnPreviewButton();
}

void GainDialogLogic::OnThumbReleased() { OnPreviewButton(); }

void GainDialogLogic::OnPreviewButton() {
  Validate(kBrightness);
  Validate(kContrast);
  Preview(b_, c_);
}

void GainDialogLogic::OnChannel(int selection) {
  if (selection >= 0 && selection <= 3) histogram.channel = selection + 1;
}

int GainDialogLogic::OnOk() {
  Validate(kBrightness);
  Validate(kContrast);
  return 1;
}

int GainDialogLogic::OnCancel() {
  // Converts again only if the last successful preview differs from the opening values.
  if (previewed_) Preview(initB_, initC_);
  return 2;
}

}  // namespace qxfc_dialogs
