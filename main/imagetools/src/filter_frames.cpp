#include "zen/imagetools/filter_frames.h"

#include <cmath>

#include "zen/base/numerics.h"

namespace zen::imagetools {

// ---- Filters -----------------------------------------------------------------

std::string TFilter1Frame::sharpText() const { return floatToStr(0.25 * SharpTrack + 0.25); }

void TFilter1Frame::setLevel(int v) {
  VemECombo = v;
  if (buttons.isDown(EdgeEnhance2))
    run(EdgeEnhance2);
  else
    run(EdgeEnhance);
}

void TFilter1Frame::run(Button b) {
  if (!buttons.isDown(b)) {
    Preview(nullptr);
    return;
  }
  constexpr int kIcon = 77;
  switch (b) {
    case LowPass:
      rec = NewStep(opLowPass, "Low Pass Filter", kIcon);
      rec.IParam1 = 2 * LowPassTrack + 1;
      break;
    case Gaussian:
      rec = NewStep(opGaussian, "Gausian Filter", kIcon);
      rec.IParam1 = 2 * GaussTrack + 1;
      rec.FParam1 = static_cast<float>(1.0 / GaussTrack);
      break;
    case HighPass:
      rec = NewStep(opHighPass, "High Pass Filter", kIcon);
      rec.IParam1 = HighPassTrack + 1;
      break;
    case Sharpener:
      rec = NewStep(opWeightedSharpener, "Weighted Sharpener", kIcon);
      rec.FParam1 = static_cast<float>(0.25 * SharpTrack + 0.25);
      break;
    case EdgeEnhance:
    case EdgeEnhance2:
      rec = NewStep(b == EdgeEnhance ? opEdgeEnhance : opEdgeEnhance2, "Edge Enhance", kIcon);
      rec.IParam1 = VemECombo + 1;
      break;
  }
  Preview(&rec);
}

// ---- Advanced filters --------------------------------------------------------

namespace {
// The box's number, or `fallback` when it holds none.
double boxValue(const std::string& text, double fallback) {
  const ValFloatResult r = valFloat(text);
  return r.ok() ? r.value : fallback;
}
std::string setText(double v) { return formatFixed(v, 7, 5); }
}  // namespace

void TFilter2Frame::press(Button b, bool down) {
  buttons.set(b, down);
  switch (b) {
    case Frequency: FrequencyClick(); break;
    case Median: MedianClick(); break;
    case Average: AverageClick(); break;
  }
}

void TFilter2Frame::TrackChange(int pos) {
  TrackPos = std::clamp(pos, kTrackMin, kTrackMax);
  TrackLabel = formatGeneral(static_cast<double>(TrackPos - kTrackMin) / (kTrackMax - kTrackMin) * 100.0, 5, 0) + "%";
}

void TFilter2Frame::LowExit() {
  SelStart = static_cast<int>(delphiTrunc(boxValue(LowBox, 0) * (kTrackMax - kTrackMin) / 100.0));
}

void TFilter2Frame::HighExit() {
  SelEnd = static_cast<int>(delphiTrunc(boxValue(HighBox, 100) * (kTrackMax - kTrackMin) / 100.0));
}

void TFilter2Frame::PassTypeChange(int type) {
  PassType = type;
  switch (type) {
    case 0:
      HighBoxEnabled = true;
      LowBoxEnabled = false;
      SelStart = kTrackMin;
      LowSetEnabled = false;
      HighSetEnabled = true;
      // Moved in from a built string: assigning the literal makes GCC 12 warn
      // falsely (-Wstringop-overflow) about the copy it inlines.
      LowBox = std::string("0");
      break;
    case 1:
      HighBoxEnabled = false;
      LowBoxEnabled = true;
      SelEnd = kTrackMax;
      LowSetEnabled = true;
      HighSetEnabled = false;
      HighBox = "100";
      break;
    default:
      HighBoxEnabled = LowBoxEnabled = LowSetEnabled = HighSetEnabled = true;
      // A box at zero shows it as a real and marks the band from it.
      if (boxValue(LowBox, -1) == 0) {
        LowBox = "0.0";
        LowExit();
      }
      if (boxValue(HighBox, -1) == 0) {
        HighBox = "0.0";
        HighExit();
      }
      break;
  }
}

void TFilter2Frame::HighSetClick() {
  const double v = TrackPos / (kTrackMax / 100.0);
  if (v >= boxValue(LowBox, 0)) {
    SelEnd = TrackPos;
    HighBox = setText(v);
  } else {
    SelStart = SelEnd = TrackPos;
    HighBox = LowBox = setText(v);
  }
  if (buttons.isDown(Frequency)) FrequencyClick();
}

void TFilter2Frame::LowSetClick() {
  const double v = TrackPos / (kTrackMax / 100.0);
  if (v > boxValue(HighBox, 100)) {
    SelStart = SelEnd = TrackPos;
    HighBox = LowBox = setText(v);
  } else {
    SelStart = TrackPos;
    LowBox = setText(v);
  }
  if (buttons.isDown(Frequency)) FrequencyClick();
}

void TFilter2Frame::FrequencyClick() {
  if (!buttons.isDown(Frequency)) {
    Preview(nullptr);
    return;
  }
  const ValFloatResult lo = valFloat(LowBox), hi = valFloat(HighBox);
  // A typing slip is the user's, not the program's: the step last built
  // stays on show.
  if (!lo.ok() || !hi.ok() || !(lo.value >= 0 && lo.value <= 100 && hi.value > 0 && hi.value <= 100)) {
    message("Values in the frequency selector are invalid");
    Preview(&rec);
    return;
  }
  double low = lo.value;
  const double high = hi.value;
  if (PassType == 0) low = high;
  if (TypeRadio == 1) {
    rec = NewStep(opButterworth, "Butterworth Filter", 76);
    rec.DParam3 = OrderTrack;
  } else {
    rec = NewStep(opGaussianFrequency, "Gaussian Frequency Filter", 76);
  }
  rec.IParam1 = PassType;
  rec.DParam1 = low;
  rec.DParam2 = high;
  Preview(&rec);
}

void TFilter2Frame::MedianClick() {
  if (!buttons.isDown(Median)) {
    Preview(nullptr);
    return;
  }
  rec = NewStep(opMedian, "Median Filter", 76);
  rec.IParam1 = 2 * MedianTrack + 1;
  Preview(&rec);
}

void TFilter2Frame::AverageClick() {
  if (!buttons.isDown(Average)) {
    Preview(nullptr);
    return;
  }
  rec = NewStep(opAverageMask, "Average Mask", 76);
  rec.IParam1 = AverageTrack;
  Preview(&rec);
}

// ---- Motion blur -------------------------------------------------------------

void TMotionBlurFrame::Change() {
  if (!PreviewDown) {
    Preview(nullptr);
    return;
  }
  rec = NewStep(opWiener, "Wiener Filter", 70);
  rec.IParam1 = Blur;
  rec.IParam2 = Direction;
  rec.FParam1 = static_cast<float>(Noise);
  Preview(&rec);
}

// ---- Histogram ---------------------------------------------------------------

void CountHistogram(const cv::Mat& bgr, int range, std::array<int64_t, 256>& counts) {
  counts.fill(0);
  if (bgr.empty() || bgr.type() != CV_8UC3) return;
  // Four counter sets break the store-to-load chain on equal neighbours.
  std::array<std::array<int64_t, 256>, 4> c{};
  for (int y = 0; y < bgr.rows; ++y) {
    const uint8_t* p = bgr.ptr<uint8_t>(y);
    const int n = bgr.cols * 3;
    if (range == 0) {
      int i = 0;
      for (; i + 4 <= n; i += 4) {
        ++c[0][p[i]];
        ++c[1][p[i + 1]];
        ++c[2][p[i + 2]];
        ++c[3][p[i + 3]];
      }
      for (; i < n; ++i) ++c[0][p[i]];
    } else {
      const int ch = range == 1 ? 2 : range == 2 ? 1 : 0;
      int x = ch;
      for (; x + 9 < n; x += 12) {
        ++c[0][p[x]];
        ++c[1][p[x + 3]];
        ++c[2][p[x + 6]];
        ++c[3][p[x + 9]];
      }
      for (; x < n; x += 3) ++c[0][p[x]];
    }
  }
  for (int v = 0; v < 256; ++v) counts[static_cast<std::size_t>(v)] = c[0][v] + c[1][v] + c[2][v] + c[3][v];
}

THistoFrame::THistoFrame(app::VideoWindowCore* w) : window_(w) {
  range.setRange(0, 255);
  range.setSubRange(0, 255);
  range.onChangeSubBeg = [this](int) { GraphClick(); };
  range.onChangeSubEnd = [this](int) { GraphClick(); };
}

void THistoFrame::LoadFromWindow() {
  range.setRange(0, 255);
  range.setSubRange(0, 255);
  DoHistogram();
}

void THistoFrame::DoHistogram() {
  CountHistogram(window_ ? window_->picture : cv::Mat(), ColourRange, counts);
  static constexpr uint32_t kColours[4] = {0x000000, 0x0000FF, 0x008000, 0xFF0000};
  areaColour = kColours[std::clamp(ColourRange, 0, 3)];
  if (histogramChanged) histogramChanged();
}

void THistoFrame::press(Button b, bool down) {
  buttons.set(b, down);
  switch (b) {
    case Expansion: ExpansionClick(); break;
    case Ramp: RampClick(); break;
    case Graph: GraphClick(); break;
  }
}

void THistoFrame::ExpansionClick() {
  if (buttons.isDown(Expansion)) {
    rec = NewStep(opHistogramExpansion, "Histogram Expansion", 66);
    rec.IParam1 = Keep;
    Preview(&rec);
  } else {
    Preview(nullptr);
  }
  DoHistogram();
}

void THistoFrame::RampClick() {
  if (buttons.isDown(Ramp)) {
    rec = NewStep(opHistogramRamp, "Histogram Ramp", 66);
    rec.IParam1 = SlopeSign - 1;
    Preview(&rec);
  } else {
    Preview(nullptr);
  }
  DoHistogram();
}

void THistoFrame::GraphClick() {
  if (!buttons.isDown(Graph)) {
    Preview(nullptr);
    return;
  }
  rec = NewStep(opHistogramAlteration, "Histogram Alteration", 66);
  rec.IParam1 = range.subBeg();
  rec.IParam2 = range.subEnd();
  rec.IParam3 = ColourRange;
  Preview(&rec);
}

void THistoFrame::setColourRange(int v) {
  ColourRange = v;
  Preview(nullptr);
  DoHistogram();
  GraphClick();
}

void THistoFrame::setSubRange(int beg, int end) {
  range.setSubBeg(beg, true);
  range.setSubEnd(end, true);
}

}  // namespace zen::imagetools
