// The parameter dialogs' rules without a window system: slider, histogram,
// number fields and the Brightness - Contrast and Chroma dialogs over a
// recording preview fake.
#include <gtest/gtest.h>

#include <array>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/ChromaDialogLogic.h"
#include "dialogs/GainDialogLogic.h"
#include "dialogs/HistogramModel.h"
#include "dialogs/RangeEdit.h"
#include "dialogs/SliderModel.h"
#include "kzvLib/Utility/kzvException.h"

using namespace qxfc_dialogs;

namespace {

class RecordingPreview : public DialogPreview {
 public:
  bool PreviewBrightnessContrast(int b, int c) override {
    gain.emplace_back(b, c);
    return succeed;
  }
  bool PreviewHueChroma(int hue, float chroma) override {
    chroma_.emplace_back(hue, chroma);
    return succeed;
  }
  bool PreviewCustomLut(int u, int l, int g) override {
    lut.push_back({u, l, g});
    return succeed;
  }
  bool PreviewFrame() override {
    ++frames;
    return succeed;
  }
  int16_t FpnBlackOffset() const override { return static_cast<int16_t>(offset); }
  void SetFpnBlackOffset(uint16_t v) override { offsets.push_back(offset = v); }
  void LoadRawFrame(std::vector<uint16_t>& plane, int& width, int& height) override {
    plane = raw, width = rawWidth, height = rawHeight;
  }
  int ConversionClass() const override { return cls; }
  uint16_t GreenOutMax() const override { return 940; }
  int ShowMaxMinAve() const override { return show; }

  std::vector<std::array<int, 3>> lut;
  int frames = 0;
  uint16_t offset = 0;
  std::vector<uint16_t> offsets;
  std::vector<uint16_t> raw;
  int rawWidth = 0, rawHeight = 0;
  std::vector<std::pair<int, int>> gain;
  std::vector<std::pair<int, float>> chroma_;
  bool succeed = true;
  int cls = 1;
  int show = 0;
};

// ------------------------------------------------------------ slider

// A client 457 pixels wide with 16-pixel thumbs leaves a 442-pixel track.
SliderModel GainScale() {
  SliderModel s;
  s.SetScale(-20, 200);
  s.SetClient({0, 0, 457, 30});
  return s;
}

TEST(DialogSlider, ScaleAndDrag) {
  SliderModel s = GainScale();
  s.AddThumb(100, 40, 200);
  EXPECT_FLOAT_EQ(s.Step(), 2.0f);
  const int left = s.TrackRect().left;
  EXPECT_EQ(left, 8);
  EXPECT_EQ(s.ValueToX(0), left + 40);
  EXPECT_EQ(s.ValueToX(200), left + 440);
  EXPECT_EQ(s.XToValue(-1000), -20);
  EXPECT_EQ(s.XToValue(5000), 200);

  const int x = s.ValueToX(100);
  ASSERT_TRUE(s.Press(x, 25));
  const auto moved = s.Drag(0);  // far left: the thumb's own minimum
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->index, 0);
  EXPECT_EQ(moved->Value(), 40);
  EXPECT_TRUE(s.Release());
  EXPECT_FALSE(s.Release());  // a release without a drag reports nothing
  EXPECT_FALSE(s.Drag(300));
  EXPECT_FALSE(s.Press(s.ValueToX(150), 2));  // above the thumbs
}

TEST(DialogSlider, NegativeValuesOverlapAndBadIndices) {
  SliderModel s = GainScale();
  s.AddThumb(0, -20, 20);
  s.AddThumb(0, -20, 200);  // on top of the first
  ASSERT_TRUE(s.Press(s.ValueToX(0), 20));
  EXPECT_EQ(s.DragIndex(), 0);
  const auto moved = s.Drag(-50);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->lowWord, 0xFFEC);
  EXPECT_EQ(moved->Value(), -20);
  s.Release();

  EXPECT_EQ(s.AddMarker(50), 0);
  EXPECT_FALSE(s.RemoveMarker(3));
  EXPECT_EQ(s.Markers().size(), 1u);
  EXPECT_TRUE(s.RemoveMarker(0));
  EXPECT_THROW(s.SetThumbValue(2, 5), std::out_of_range);
  s.SetThumbValue(1, 500);  // stored unclamped
  EXPECT_EQ(s.Thumbs()[1].value, 500);
}

// ------------------------------------------------------------ number fields

TEST(DialogEdits, ParseClampAndKeys) {
  struct IntCase {
    const char* text;
    bool parsed;
    int value;
  } ints[] = {{"12ab", true, 12}, {"", false, 0}, {"-", false, 0}, {"-12", true, -12},
              {"+7", true, 7},    {"99999999999999999999", true, 2147483647}};
  for (const IntCase& c : ints) {
    int v = 0;
    EXPECT_EQ(ParseInt(c.text, v), c.parsed) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  struct ClampCase {
    RangeRule<int> rule;
    const char* text;
    const char* shown;
  } clamps[] = {{HueRule(), "250", "180"}, {HueRule(), "-250", "-180"}, {HueRule(), "x", "0"},
                {FpnOffRule(), "-999", "-205"}, {FpnOffRule(), "205", "205"}};
  for (ClampCase& c : clamps) {
    std::string t = c.text;
    c.rule.ClampAndRewrite(t);
    EXPECT_EQ(t, c.shown) << c.text;
  }
  RangeRule<float> chroma = ChromaRule();
  float f = 0;
  EXPECT_TRUE(chroma.GetValue("1.25", f));
  EXPECT_FLOAT_EQ(f, 1.25f);
  std::string t = "2.5";
  EXPECT_FLOAT_EQ(chroma.ClampAndRewrite(t), 2.0f);
  EXPECT_EQ(t, "2");
  EXPECT_EQ(FormatFloat(1.5f), "1.5");
  EXPECT_EQ(FormatFloat(0.123456789f), "0.123457");

  EXPECT_TRUE(CanInsertPoint("125", 3, 3));
  EXPECT_FALSE(CanInsertPoint("1.25", 4, 4));
  EXPECT_FALSE(CanInsertPoint("1.25", 0, 3));
  EXPECT_TRUE(CanInsertPoint("1.25", 0, 4));
  EXPECT_TRUE(CanInsertMinus("12", 0, 0, 0));
  EXPECT_FALSE(CanInsertMinus("-12", 0, 0, 0));
  EXPECT_FALSE(CanInsertMinus("12", 1, 1, 1));
  EXPECT_TRUE(CanInsertMinus("-12", 0, 2, 0));  // the selection is replaced
  EXPECT_TRUE(CanInsertMinus("", 0, 0, 0));
}

// ------------------------------------------------------------ histogram

TEST(DialogHistogram, ScaleBorderClampAndOffset) {
  HistogramModel h;
  std::vector<uint16_t> big(1280 * 1024, 100);
  h.SetWindowedData(1280, 1024, big.data(), big.size(), 0, 1023);
  EXPECT_EQ(h.Scale(), 128);
  std::vector<uint16_t> small(100 * 100, 100);
  h.SetWindowedData(100, 100, small.data(), small.size(), 0, 1023);
  EXPECT_EQ(h.Scale(), 1);

  std::vector<uint16_t> frame(17 * 17);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i);
  h.border = 8;
  h.SetWindowedData(17, 17, frame.data(), frame.size(), 0, 1023);
  int64_t total = 0;
  for (int32_t c : h.Luminance()) total += c;
  EXPECT_EQ(total, 1);
  EXPECT_EQ(h.Luminance()[8 * 17 + 8], 1);

  h.border = 0;
  const uint16_t clamped[] = {5, 900, 300};
  h.SetWindowedData(3, 1, clamped, 3, 64, 800);
  EXPECT_EQ(h.Luminance()[64], 1);
  EXPECT_EQ(h.Luminance()[800], 1);
  EXPECT_EQ(h.Luminance()[300], 1);
  // Rows past the plane's end are not read.
  h.SetWindowedData(3, 5, clamped, 3, 0, 1023);
  total = 0;
  for (int32_t c : h.Luminance()) total += c;
  EXPECT_EQ(total, 3);
  EXPECT_THROW(h.SetWindowedData(3, 1, clamped, 3, 800, 64), Range<uint16_t>::illegal);

  const uint16_t offset[] = {1010, 65530};
  h.SetOffsetData(2, 1, offset, 2, 16);
  EXPECT_EQ(h.Luminance()[1023], 1);
  EXPECT_EQ(h.Luminance()[10], 1);
}

TEST(DialogHistogram, BarsStayInsideTheirArrays) {
  HistogramModel h;
  const uint16_t v[] = {100, 100, 100, 500};
  h.SetWindowedData(4, 1, v, 4, 0, 1023);
  h.lower = 0;
  h.upper = 65535;  // clamped to the last luminance entry
  int pen = 0;
  const auto bars = h.Bars({0, 0, 300, 100}, pen);
  ASSERT_EQ(bars.size(), 1024u);
  EXPECT_EQ(pen, 1);
  EXPECT_EQ(bars[100].top, 99 - 3);  // three counts, scale 1
  h.channel = 4;  // 256 entries
  EXPECT_EQ(h.Bars({0, 0, 300, 100}, pen).size(), 1024u);
  h.channel = 5;  // the frame only
  EXPECT_TRUE(h.Bars({0, 0, 300, 100}, pen).empty());
  h.channel = 1;
  h.lower = 200;
  h.upper = 100;  // n at least 1
  EXPECT_EQ(h.Bars({0, 0, 300, 100}, pen).size(), 1u);
}

// ------------------------------------------------------------ Brightness - Contrast

TEST(GainDialog, ThumbsAndContrast) {
  struct Case {
    int t0, c, t1;
  } cases[] = {{0, 100, 100}, {0, 200, 50}, {0, 40, 200}, {0, 0, 40}, {-20, 100, 100}, {20, 6400, 40}};
  for (const Case& c : cases) EXPECT_EQ(GainDialogLogic::Thumb1FromContrast(c.t0, c.c), c.t1) << c.c;
  EXPECT_EQ(GainDialogLogic::ContrastFromThumbs(5, 5), 6400);
  EXPECT_EQ(GainDialogLogic::ContrastFromThumbs(0, 50), 200);
  EXPECT_EQ(GainDialogLogic::ThumbFromBrightness(-50), 20);

  RecordingPreview p;
  GainDialogLogic d(p);
  d.Init(0, 100);
  EXPECT_EQ(d.slider.Thumbs()[0].value, 0);
  EXPECT_EQ(d.slider.Thumbs()[1].value, 100);
  d.SetText(GainDialogLogic::kContrast, "200");
  EXPECT_EQ(d.slider.Thumbs()[1].value, 50);
  d.OnEnter(GainDialogLogic::kContrast);
  d.OnEnter(GainDialogLogic::kContrast);  // the same pair converts once
  ASSERT_EQ(p.gain.size(), 1u);
  EXPECT_EQ(p.gain[0], std::make_pair(0, 200));
  d.SetText(GainDialogLogic::kBrightness, "-500abc");
  d.OnEnter(GainDialogLogic::kBrightness);
  EXPECT_EQ(d.Text(GainDialogLogic::kBrightness), "-100");
  EXPECT_EQ(p.gain.back(), std::make_pair(-100, 200));
  EXPECT_EQ(d.OnCancel(), 2);
  EXPECT_EQ(p.gain.back(), std::make_pair(0, 100));
}

TEST(GainDialog, ThumbMovesPreviewOnReleaseOrOnClassFour) {
  RecordingPreview p;
  GainDialogLogic d(p);
  d.Init(0, 100);
  d.OnThumbMoved(1, 50);
  EXPECT_EQ(d.Text(GainDialogLogic::kContrast), "200");
  EXPECT_TRUE(p.gain.empty());
  d.OnThumbReleased();
  ASSERT_EQ(p.gain.size(), 1u);
  EXPECT_EQ(p.gain[0], std::make_pair(0, 200));
  p.cls = 4;
  d.OnThumbMoved(0, -10);
  ASSERT_EQ(p.gain.size(), 2u);
  EXPECT_EQ(p.gain[1].first, 10);
  // A failed preview is reported once and the values stay typed.
  p.succeed = false;
  int failures = 0;
  d.onFailure = [&](const char* text) {
    EXPECT_STREQ(text, "Failed Preview !");
    ++failures;
  };
  d.OnThumbMoved(0, 5);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(d.Text(GainDialogLogic::kBrightness), "-5");
}

TEST(GainDialog, Statistics) {
  struct Case {
    int size;
    int64_t n;
  } cases[] = {{16, 0}, {17, 1}, {20, 16}};
  for (const Case& c : cases) {
    std::vector<uint16_t> plane(std::size_t(c.size) * c.size, 400);
    const GainStatistics s = GainDialogLogic::Statistics(c.size, c.size, plane.data(), plane.size(), 1023, 1);
    EXPECT_EQ(s.n, c.n) << c.size;
    EXPECT_EQ(s.ave, c.n ? 100 : 0) << c.size;  // 400 >> 2
  }
  std::vector<uint16_t> plane(40 * 40, 0);
  plane[20 * 40 + 20] = 1000;
  const GainStatistics s1 = GainDialogLogic::Statistics(40, 40, plane.data(), plane.size(), 1023, 1);
  EXPECT_TRUE(s1.shown);
  EXPECT_EQ(s1.min, 16);
  EXPECT_EQ(s1.max, 250);
  const GainStatistics s9 = GainDialogLogic::Statistics(40, 40, plane.data(), plane.size(), 1023, 9);
  EXPECT_FALSE(s9.shown);
  EXPECT_EQ(s9.lo, 0);
  EXPECT_EQ(s9.hi, 1023);

  RecordingPreview p;
  p.show = 9;
  GainDialogLogic d(p);
  d.histogram.lower = 64;
  d.histogram.upper = 1023;
  EXPECT_EQ(d.LoadFrame(40, 40, plane.data(), plane.size()).histogramLower, 0);
  EXPECT_EQ(d.histogram.Luminance()[0], 24 * 24 - 1);

  const GainDialogLogic::Layout l = GainDialogLogic::Place(10, 8, 2, 1023, 1024);
  EXPECT_EQ(l.sliderWidth, 16 + 2263);
  EXPECT_EQ(l.histogramLeft, 10 + 8 + 204 - 2);
}

// ------------------------------------------------------------ Chroma

TEST(ChromaDialog, TypedValuesThumbsAndCancel) {
  RecordingPreview p;
  ChromaDialogLogic d(p, true);
  d.Init(0, 1.0f);
  d.InitDialog();
  EXPECT_EQ(d.Text(ChromaDialogLogic::kChroma), "1");
  EXPECT_EQ(d.chromaSlider.Thumbs()[0].value, 100);
  d.SetText(ChromaDialogLogic::kHue, "200");
  d.OnEnter(ChromaDialogLogic::kHue);
  EXPECT_EQ(d.Text(ChromaDialogLogic::kHue), "180");
  ASSERT_EQ(p.chroma_.size(), 1u);
  EXPECT_EQ(p.chroma_[0].first, 180);
  d.OnLeave(ChromaDialogLogic::kHue);  // unchanged: no second preview
  EXPECT_EQ(p.chroma_.size(), 1u);

  d.OnThumbMoved(ChromaDialogLogic::kChroma, 150);
  EXPECT_EQ(d.Text(ChromaDialogLogic::kChroma), "1.5");
  EXPECT_EQ(p.chroma_.size(), 1u);

  // Back to the opening values by typing: Cancel then has nothing to undo.
  d.SetText(ChromaDialogLogic::kHue, "0");
  d.OnEnter(ChromaDialogLogic::kHue);
  d.SetText(ChromaDialogLogic::kChroma, "1");
  d.OnEnter(ChromaDialogLogic::kChroma);
  const std::size_t before = p.chroma_.size();
  EXPECT_EQ(d.OnCancel(), 2);
  EXPECT_EQ(p.chroma_.size(), before);
}

TEST(ChromaDialog, CancelRestoresAndMonochromeIsInert) {
  RecordingPreview p;
  ChromaDialogLogic d(p, true);
  d.Init(30, 0.5f);
  d.InitDialog();
  d.SetText(ChromaDialogLogic::kChroma, "2.5");
  d.OnLeave(ChromaDialogLogic::kChroma);
  EXPECT_EQ(d.Text(ChromaDialogLogic::kChroma), "2");
  d.OnCancel();
  ASSERT_EQ(p.chroma_.size(), 2u);
  EXPECT_EQ(p.chroma_[1].first, 30);
  EXPECT_FLOAT_EQ(p.chroma_[1].second, 0.5f);

  RecordingPreview q;
  ChromaDialogLogic mono(q, false);
  mono.Init(10, 1.2f);
  mono.InitDialog();
  mono.SetText(ChromaDialogLogic::kHue, "90");
  mono.OnEnter(ChromaDialogLogic::kHue);
  EXPECT_TRUE(q.chroma_.empty());
  EXPECT_EQ(mono.OnOk(), 1);
  EXPECT_EQ(mono.Hue(), 10);
  EXPECT_FLOAT_EQ(mono.Chroma(), 1.2f);
}

}  // namespace
