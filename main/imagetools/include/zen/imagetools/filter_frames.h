// Filter, advanced-filter (frequency, median, average), motion-blur and
// histogram frames.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "zen/imagetools/basic_frames.h"
#include "zen/shell/frame_range.h"

namespace zen::imagetools {

// Tool 8.
class TFilter1Frame : public ToolFrame {
 public:
  enum Button { LowPass, Gaussian, HighPass, Sharpener, EdgeEnhance, EdgeEnhance2 };
  ButtonGroup buttons;
  int LowPassTrack = 1;   // 1..10
  int GaussTrack = 1;     // 1..49
  int HighPassTrack = 0;  // 0..2
  int SharpTrack = 3;     // 0..7
  int VemECombo = 0;      // "Low", "Medium", "High", "Very High"
  TAdjustmentRec rec;

  std::string lowPassText() const { return std::to_string(2 * LowPassTrack + 1); }
  std::string gaussText() const { return std::to_string(2 * GaussTrack + 1); }
  std::string highPassText() const { return std::to_string(HighPassTrack); }
  std::string sharpText() const;

  void press(Button b, bool down) {
    buttons.set(b, down);
    run(b);
  }
  void setLowPass(int v) { LowPassTrack = v; run(LowPass); }
  void setGauss(int v) { GaussTrack = v; run(Gaussian); }
  void setHighPass(int v) { HighPassTrack = v; run(HighPass); }
  void setSharp(int v) { SharpTrack = v; run(Sharpener); }
  void setLevel(int v);
  void run(Button b);
};

// Tool 9.
class TFilter2Frame : public ToolFrame {
 public:
  enum Button { Frequency, Median, Average };
  explicit TFilter2Frame(shell::UiServices* ui) : ui_(ui) {}
  ButtonGroup buttons;
  // Frequency section.
  int TypeRadio = 0;  // 0 "Gaussian", 1 "Butterworth"
  int PassType = 0;   // "Low Pass", "High Pass", "Band Pass", "Band Stop"
  std::string LowBox = "0", HighBox = "50";
  bool LowBoxEnabled = false, HighBoxEnabled = true;
  bool LowSetEnabled = false, HighSetEnabled = true;
  static constexpr int kTrackMin = 0, kTrackMax = 26000;
  int TrackPos = 13000;
  int SelStart = 0, SelEnd = 0;
  std::string TrackLabel = "50%";
  int OrderTrack = 1;  // 1..20
  // Median and average sections.
  int MedianTrack = 1;   // 1..10
  int AverageTrack = 5;  // 1..50
  TAdjustmentRec rec;

  std::string medianText() const { return std::to_string(2 * MedianTrack + 1); }
  std::string averageText() const { return std::to_string(AverageTrack); }

  void press(Button b, bool down);
  void TrackChange(int pos);
  void LowExit();
  void HighExit();
  void setLowText(const std::string& t) { LowBox = t; }
  void setHighText(const std::string& t) { HighBox = t; }
  void PassTypeChange(int type);
  void setType(int t) {
    TypeRadio = t;
    FrequencyClick();
  }
  void HighSetClick();
  void LowSetClick();
  void setOrder(int v) {
    OrderTrack = v;
    FrequencyClick();
  }
  void FrequencyClick();
  void setMedian(int v) {
    MedianTrack = v;
    MedianClick();
  }
  void MedianClick();
  void setAverage(int v) {
    AverageTrack = v;
    AverageClick();
  }
  void AverageClick();

 private:
  shell::UiServices* ui_;
  void message(const std::string& m) {
    if (ui_) ui_->Error(m);
  }
};

// Tool 10.
class TMotionBlurFrame : public ToolFrame {
 public:
  int Direction = 0;  // "Horizontal", "Vertical"
  int Blur = 5;       // 1..50
  int Noise = 5;      // 1..50
  bool PreviewDown = false;
  TAdjustmentRec rec;
  void setDirection(int v) { Direction = v; Change(); }
  void setBlur(int v) { Blur = v; Change(); }
  void setNoise(int v) { Noise = v; Change(); }
  void press(bool down) { PreviewDown = down; Change(); }
  void Change();
};

// Tool 19.
class THistoFrame : public ToolFrame {
 public:
  enum Button { Expansion, Ramp, Graph };
  explicit THistoFrame(app::VideoWindowCore* w);
  ButtonGroup buttons;
  int Keep = 98;        // 1..100
  int SlopeSign = 0;    // "Negative", "Equalization", "Positive"
  int ColourRange = 0;  // "RGB", "Red", "Green", "Blue"
  // The kept values: its sub-range.
  shell::FrameRangeModel range;
  std::array<int64_t, 256> counts{};
  // Black for "RGB", else red, dark green or blue (0x00BBGGRR).
  uint32_t areaColour = 0;
  TAdjustmentRec rec;
  // Redraw the graph.
  std::function<void()> histogramChanged;

  void LoadFromWindow() override;
  void press(Button b, bool down);
  void setKeep(int v) { Keep = v; ExpansionClick(); }
  void setSlope(int v) { SlopeSign = v; RampClick(); }
  void setColourRange(int v);
  void setSubRange(int beg, int end);
  void ExpansionClick();
  void RampClick();
  void GraphClick();
  // Counts the window's working picture.
  void DoHistogram();

 private:
  app::VideoWindowCore* window_;
};

// 256 counters over a BGR picture: "RGB" (range 0) counts all three values
// of each pixel, 1..3 only red, green or blue.
void CountHistogram(const cv::Mat& bgr, int range, std::array<int64_t, 256>& counts);

}  // namespace zen::imagetools
