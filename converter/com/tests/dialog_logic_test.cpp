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
#include "dialogs/BlackLevelDialogLogic.h"
#include "dialogs/CustomLutDialogLogic.h"
#include "dialogs/DefectFilterDialogLogic.h"
#include "dialogs/GammaDialogLogic.h"
#include "dialogs/RangeEdit.h"
#include "dialogs/SliderModel.h"
#include "kzvLib/Utility/kzvException.h"

using namespace qxfc_dialogs;

namespace {

// Stands in for the converter. Each preview call stores its arguments first and then returns the
// value of succeed, so a refused preview still appears in the lists. Tests that count entries or
// read back() depend on this.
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
  // The three values are kept in the order received. For a falling curve the first is smaller than
  // the second, which is how the tests tell an inverted curve from a rising one.
  bool PreviewCustomLut(int u, int l, int g) override {
    lut.push_back({u, l, g});
    return succeed;
  }
  bool PreviewFrame() override {
    ++frames;
    return succeed;
  }
  // The stored word is unsigned but is handed out signed, so 65347 reads as -189. The black level
  // dialog needs that sign to get back to level 205.
  int16_t FpnBlackOffset() const override { return static_cast<int16_t>(offset); }
  // One statement updates the current offset and the history, so FpnBlackOffset() returns the
  // latest value while offsets still counts every write, including one that repeats a value.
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
  // Cleared by a test to make the next previews fail; the dialogs then report through onFailure.
  bool succeed = true;
  // With 4 the dialogs preview on every thumb move or spin step. With the default of 1 they wait
  // for a release or for the timer.
  int cls = 1;
  int show = 0;
};

// ------------------------------------------------------------ slider

// A client 457 pixels wide with 16-pixel thumbs leaves a 442-pixel track.
SliderModel GainScale() {
  // The scale from -20 to 200 holds 221 values, which on a 442-pixel track gives exactly two
  // pixels per value. The expected positions in the slider tests rest on that whole number.
  SliderModel s;
  s.SetScale(-20, 200);
  s.SetClient({0, 0, 457, 30});
  return s;
}

TEST(DialogSlider, ScaleAndDrag) {
  SliderModel s = GainScale();
  // The thumb's own range, 40 to 200, is narrower than the scale, which starts at -20. The drag to
  // the far left below can therefore tell the two limits apart.
  s.AddThumb(100, 40, 200);
  EXPECT_FLOAT_EQ(s.Step(), 2.0f);
  const int left = s.TrackRect().left;
  EXPECT_EQ(left, 8);
  // Value 0 lies 20 values above the scale's start, so 20 * 2 = 40 pixels into the track. Value
  // 200 lies 220 values in, at 440.
  EXPECT_EQ(s.ValueToX(0), left + 40);
  EXPECT_EQ(s.ValueToX(200), left + 440);
  EXPECT_EQ(s.XToValue(-1000), -20);
  EXPECT_EQ(s.XToValue(5000), 200);

  // The press must hit the thumb in both directions: x comes from its value, and y = 25 is low
  // enough in the 30-pixel client. The last check uses y = 2 and misses.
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
  // Both thumbs sit at 0, so the press hits both and the one added first wins. That decides which
  // limits apply to the drag.
  ASSERT_TRUE(s.Press(s.ValueToX(0), 20));
  EXPECT_EQ(s.DragIndex(), 0);
  const auto moved = s.Drag(-50);
  ASSERT_TRUE(moved);
  // The move carries its value as a 16-bit word: -20 is 65536 - 20 = 65516, or 0xFFEC. Value() has
  // to extend the sign again, or a negative position would read as 65516.
  EXPECT_EQ(moved->lowWord, 0xFFEC);
  EXPECT_EQ(moved->Value(), -20);
  s.Release();

  // AddMarker returns the new marker's index. RemoveMarker answers false for an index that does
  // not exist, whereas SetThumbValue throws for one, as index 2 does here with two thumbs.
  EXPECT_EQ(s.AddMarker(50, 206), 0);
  EXPECT_FALSE(s.RemoveMarker(3));
  EXPECT_EQ(s.Markers().size(), 1u);
  EXPECT_TRUE(s.RemoveMarker(0));
  EXPECT_THROW(s.SetThumbValue(2, 5), std::out_of_range);
  s.SetThumbValue(1, 500);  // stored unclamped
  EXPECT_EQ(s.Thumbs()[1].value, 500);
}

// ------------------------------------------------------------ number fields

TEST(DialogEdits, ParseClampAndKeys) {
  // ParseInt reads the leading number and ignores what follows, fails when there are no digits,
  // and stops at the largest int for a number too long to hold. It does not wrap round or report
  // an error for the last case.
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
  // Clamping also rewrites the text, so the field shows the value in use. Text without a number
  // becomes 0, and a value on the limit, such as 205, is left as it is.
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
  // The clamped value is both returned and written back. The text becomes "2" and not "2.0",
  // because FormatFloat drops trailing zeros and keeps six significant digits.
  EXPECT_FLOAT_EQ(chroma.ClampAndRewrite(t), 2.0f);
  EXPECT_EQ(t, "2");
  EXPECT_EQ(FormatFloat(1.5f), "1.5");
  EXPECT_EQ(FormatFloat(0.123456789f), "0.123457");

  // The two numbers are the selection's start and end. A second point is refused even when the
  // selection covers the first one: 0 to 3 of "1.25" takes in the point and still fails. Only
  // replacing the whole text, 0 to 4, is allowed.
  EXPECT_TRUE(CanInsertPoint("125", 3, 3));
  EXPECT_FALSE(CanInsertPoint("1.25", 4, 4));
  EXPECT_FALSE(CanInsertPoint("1.25", 0, 3));
  EXPECT_TRUE(CanInsertPoint("1.25", 0, 4));
  // A minus is accepted only at the front and only when the text would not end up with two of
  // them.
  EXPECT_TRUE(CanInsertMinus("12", 0, 0, 0));
  EXPECT_FALSE(CanInsertMinus("-12", 0, 0, 0));
  EXPECT_FALSE(CanInsertMinus("12", 1, 1, 1));
  EXPECT_TRUE(CanInsertMinus("-12", 0, 2, 0));  // the selection is replaced
  EXPECT_TRUE(CanInsertMinus("", 0, 0, 0));
}

// ------------------------------------------------------------ histogram

TEST(DialogHistogram, ScaleBorderClampAndOffset) {
  HistogramModel h;
  // All 1,310,720 samples share one value, and the scale of 128 works out at 10,240 samples per
  // unit. The 10,000 samples of the small frame are less than one unit, yet the scale stays at 1,
  // so it can be used as a divisor.
  std::vector<uint16_t> big(1280 * 1024, 100);
  h.SetWindowedData(1280, 1024, big.data(), big.size(), 0, 1023);
  EXPECT_EQ(h.Scale(), 128);
  std::vector<uint16_t> small(100 * 100, 100);
  h.SetWindowedData(100, 100, small.data(), small.size(), 0, 1023);
  EXPECT_EQ(h.Scale(), 1);

  // Each sample's value is its own index, so a filled bin tells which pixel was read. A border of
  // 8 on each side leaves 17 - 16 = 1 pixel, at row 8 and column 8, with the value 8 * 17 + 8 =
  // 144.
  std::vector<uint16_t> frame(17 * 17);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i);
  h.border = 8;
  h.SetWindowedData(17, 17, frame.data(), frame.size(), 0, 1023);
  int64_t total = 0;
  for (int32_t c : h.Luminance()) total += c;
  EXPECT_EQ(total, 1);
  EXPECT_EQ(h.Luminance()[8 * 17 + 8], 1);

  h.border = 0;
  // Samples outside the window are counted at its ends, not dropped: 5 goes to bin 64, 900 goes to
  // bin 800, and 300 stays where it is.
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
  // A window whose low end is above its high end is refused with an exception, not swapped.
  EXPECT_THROW(h.SetWindowedData(3, 1, clamped, 3, 800, 64), Range<uint16_t>::illegal);

  // Samples are taken as signed before the offset is added. 1010 + 16 = 1026 is held at 1023, and
  // 65530 means -6, so it lands in bin 10.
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
  // The rectangle is 100 high, so its lowest row is 99 and a bar rises from there by count divided
  // by scale: 99 - 3 = 96.
  EXPECT_EQ(bars[100].top, 99 - 3);  // three counts, scale 1
  // The number of bars follows lower and upper, which are limited by the luminance length, not by
  // the chosen channel. A 256-entry channel is thus still asked for 1024 bars, and reading its
  // entries needs a limit of its own.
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
  // With the first thumb at 0, the second one stands at 10000 / contrast: 100 gives 100 and 200
  // gives 50. Contrast 40 would give 250 and is held at 200, while 6400 is held at the lower limit
  // of 40. Contrast 0 cannot be divided by and also gives 40.
  struct Case {
    int t0, c, t1;
  } cases[] = {{0, 100, 100}, {0, 200, 50}, {0, 40, 200}, {0, 0, 40}, {-20, 100, 100}, {20, 6400, 40}};
  for (const Case& c : cases) EXPECT_EQ(GainDialogLogic::Thumb1FromContrast(c.t0, c.c), c.t1) << c.c;
  // Thumbs at the same place have no distance between them, so the result is the fixed value 6400
  // instead of a quotient. With a distance of 50 it is 10000 / 50 = 200.
  EXPECT_EQ(GainDialogLogic::ContrastFromThumbs(5, 5), 6400);
  EXPECT_EQ(GainDialogLogic::ContrastFromThumbs(0, 50), 200);
  // The thumb moves against the brightness, so -50 asks for 50, which is held at the thumb's limit
  // of 20. The number field has a wider range, down to -100, so text and thumb can differ.
  EXPECT_EQ(GainDialogLogic::ThumbFromBrightness(-50), 20);

  RecordingPreview p;
  GainDialogLogic d(p);
  d.Init(0, 100);
  EXPECT_EQ(d.slider.Thumbs()[0].value, 0);
  EXPECT_EQ(d.slider.Thumbs()[1].value, 100);
  // Typing moves the thumb at once but converts nothing. The preview comes only with OnEnter.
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
  // Cancel returns 2 and previews the pair given to Init, because the last preview differs from
  // it.
  EXPECT_EQ(d.OnCancel(), 2);
  EXPECT_EQ(p.gain.back(), std::make_pair(0, 100));
}

TEST(GainDialog, ThumbMovesPreviewOnReleaseOrOnClassFour) {
  RecordingPreview p;
  GainDialogLogic d(p);
  d.Init(0, 100);
  // Moving the second thumb to 50 rewrites the contrast text at once, but with class 1 the preview
  // waits for the release.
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
  // The class is still 4 here, so this move itself asks for a preview and fails without any
  // release.
  d.OnThumbMoved(0, 5);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(d.Text(GainDialogLogic::kBrightness), "-5");
}

TEST(GainDialog, Statistics) {
  // Eight pixels are skipped along every edge, so n is (size - 16) squared: 0 for 16, 1 for 17 and
  // 4 * 4 = 16 for 20. With no samples left the average is 0 and nothing is divided.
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
  // One bright pixel in a black plane separates the two ends. The maximum is 1000 >> 2 = 250,
  // while the minimum is 16 although the other samples are 0, so dark samples are raised to a
  // floor before they are compared.
  std::vector<uint16_t> plane(40 * 40, 0);
  plane[20 * 40 + 20] = 1000;
  const GainStatistics s1 = GainDialogLogic::Statistics(40, 40, plane.data(), plane.size(), 1023, 1);
  EXPECT_TRUE(s1.shown);
  EXPECT_EQ(s1.min, 16);
  EXPECT_EQ(s1.max, 250);
  // Mode 9 turns the figures off and opens the window to the full range, 0 to 1023.
  const GainStatistics s9 = GainDialogLogic::Statistics(40, 40, plane.data(), plane.size(), 1023, 9);
  EXPECT_FALSE(s9.shown);
  EXPECT_EQ(s9.lo, 0);
  EXPECT_EQ(s9.hi, 1023);

  RecordingPreview p;
  p.show = 9;
  GainDialogLogic d(p);
  d.histogram.lower = 64;
  d.histogram.upper = 1023;
  // Mode 9 from the preview object overrides the lower limit of 64 set above. Bin 0 then holds the
  // 24 * 24 pixels inside the border less the bright one, 575 in all.
  EXPECT_EQ(d.LoadFrame(40, 40, plane.data(), plane.size()).histogramLower, 0);
  EXPECT_EQ(d.histogram.Luminance()[0], 24 * 24 - 1);

  // A distance of 100 slider values has to cover 1024 histogram pixels. The 221 values of the
  // scale thus need 2263 pixels plus 16 for the thumbs, and the 20 values below zero take 204. The
  // histogram's left edge is placed so that its first bin lines up with slider value 0.
  const GainDialogLogic::Layout l = GainDialogLogic::Place(10, 8, 2, 1023, 1024);
  EXPECT_EQ(l.sliderWidth, 16 + 2263);
  EXPECT_EQ(l.histogramLeft, 10 + 8 + 204 - 2);
}

// ------------------------------------------------------------ Chroma

TEST(ChromaDialog, TypedValuesThumbsAndCancel) {
  RecordingPreview p;
  // The second argument says whether the dialog is live; with false it ignores typing, as the
  // monochrome case in the next test shows. Init supplies the opening values and must come before
  // InitDialog, which fills the fields and sliders from them.
  ChromaDialogLogic d(p, true);
  d.Init(0, 1.0f);
  d.InitDialog();
  EXPECT_EQ(d.Text(ChromaDialogLogic::kChroma), "1");
  // The chroma slider works in hundredths, so 1.0 is thumb position 100 and position 150 is
  // written as "1.5".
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
  // The count is taken after both fields are back at their opening values. Cancel compares the
  // last preview with those values, so it must add no entry.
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
  // One preview came from leaving the field with the clamped 2, the other from Cancel going back
  // to the opening pair.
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
  // OK still returns 1, but the typed 90 never reached the value: Hue() and Chroma() give what
  // Init received.
  EXPECT_EQ(mono.OnOk(), 1);
  EXPECT_EQ(mono.Hue(), 10);
  EXPECT_FLOAT_EQ(mono.Chroma(), 1.2f);
}

}  // namespace

// ------------------------------------------------------------ tone curve and graph

namespace {

TEST(CustomLutCurve, RisingFallingCrossingAndInvalidValues) {
  CustomLut lut;
  ASSERT_TRUE(lut.Init(1023, 0, 100, false));
  ASSERT_EQ(lut.Table().size(), 1024u);
  // The curve is a straight line rounded to the nearest step: 511 * 255 / 1023 = 127.4 gives 127
  // and 512 gives 127.6, so 128. Entries 512 to 515 all hold 128, and the crossing is the last of
  // them.
  EXPECT_EQ(lut.Table()[511], 127);
  for (int i = 512; i <= 515; ++i) EXPECT_EQ(lut.Table()[std::size_t(i)], 128) << i;
  EXPECT_EQ(lut.Table()[516], 129);
  EXPECT_EQ(lut.Crossing(), 515);
  EXPECT_EQ(lut.LowEnd(), 0);
  EXPECT_EQ(lut.HighEnd(), 1023);

  // Falling: 255 below Upper, 0 above Lower; the handles' ends swap.
  ASSERT_TRUE(lut.Init(100, 3000, 45, true));
  ASSERT_EQ(lut.Table().size(), 4096u);
  EXPECT_EQ(lut.Table()[0], 255);
  EXPECT_EQ(lut.Table()[100], 255);
  EXPECT_EQ(lut.Table()[3000], 0);
  EXPECT_EQ(lut.Table()[4095], 0);
  EXPECT_EQ(lut.LowEnd(), 100);
  EXPECT_EQ(lut.HighEnd(), 3000);
  EXPECT_GT(lut.Crossing(), 100);
  EXPECT_LT(lut.Crossing(), 3000);
  // A falling curve may stay level but must never rise from one entry to the next, including at
  // both ends where it joins the flat parts.
  for (std::size_t i = 1; i < 4096; ++i) ASSERT_LE(lut.Table()[i], lut.Table()[i - 1]) << i;

  // Ends one apart: no entry of 128 and nothing to interpolate between.
  ASSERT_TRUE(lut.Init(11, 10, 100, false));
  // With no entry of 128 the crossing falls back to Lower, which is 10 here and 11 in the reversed
  // case below.
  EXPECT_EQ(lut.Crossing(), 10);
  ASSERT_TRUE(lut.Init(10, 11, 100, false));
  EXPECT_EQ(lut.Crossing(), 11);

  // Invalid values leave the previous table.
  const std::vector<uint16_t> before = lut.Table();
  // The cases are equal ends, an end past the 10-bit or 12-bit range, a negative end, and a gamma
  // outside 1 to 1000. Init must check before it writes: the table and Upper() still hold the last
  // good call, Init(10, 11).
  const struct {
    int upper, lower, gamma;
    bool twelve;
  } bad[] = {{1023, 1023, 100, false}, {1024, 0, 100, false}, {4096, 0, 100, true}, {100, -1, 100, true},
             {1000, 0, 0, false},      {1000, 0, 1001, false}};
  for (const auto& b : bad) {
    EXPECT_FALSE(lut.Init(b.upper, b.lower, b.gamma, b.twelve)) << b.upper << " " << b.lower << " " << b.gamma;
    EXPECT_EQ(lut.Table(), before);
    EXPECT_EQ(lut.Upper(), 10);
  }
}

TEST(GammaGraphModel, AxesLabelsDragDeltaAndCurve) {
  GammaGraph g;
  // The second rectangle is the grey bar below the plot. The plot keeps margins for the labels,
  // and the inner area is two pixels smaller on each side, which leaves 396 pixels for the input
  // range.
  EXPECT_EQ(g.SetLayout({0, 0, 440, 330}, {32, 312, 428, 320}, 0, 4095), 0);
  EXPECT_EQ(g.Plot(), (DlgRect{30, 10, 430, 310}));
  EXPECT_EQ(g.Inner(), (DlgRect{32, 12, 428, 308}));
  ASSERT_EQ(g.Axes().size(), 4u);
  const auto& bottom = g.Axes()[0];
  const auto& left = g.Axes()[1];
  ASSERT_EQ(bottom.labels.size(), 3u);
  EXPECT_EQ(bottom.labels[0].value, 0);
  EXPECT_EQ(bottom.labels[1].value, 2048);
  EXPECT_EQ(bottom.labels[2].value, 4095);
  EXPECT_EQ(bottom.labels[2].x, 32 + 396);
  ASSERT_EQ(left.labels.size(), 3u);
  EXPECT_EQ(left.labels[0].value, 0);
  EXPECT_EQ(left.labels[1].value, 128);
  EXPECT_EQ(left.labels[2].value, 255);
  EXPECT_EQ(left.labels[0].y, 308);  // 0 at the bottom
  EXPECT_EQ(bottom.tickPoints.size(), 5u);
  // The top axis repeats the bottom one's tick positions but carries no labels.
  EXPECT_EQ(g.Axes()[2].tickPoints[4].x, bottom.tickPoints[4].x);
  EXPECT_TRUE(g.Axes()[2].labels.empty());
  GammaGraph g10;
  g10.SetLayout({0, 0, 440, 330}, {}, 0, 1023);
  EXPECT_EQ(g10.Axes()[0].labels[1].value, 512);

  // Middle handle (code 4): half the motion, in tens; a step too small to
  // count keeps the last point.
  g.SetLastPoint(100, 50);
  // Whole-number division comes first: 5 pixels give 5 / 2 = 2, then 20. One pixel gives 0, and
  // the last point stays put so that slow motion adds up instead of being lost.
  EXPECT_EQ(g.DragDelta(105, 50, 4), 20);
  EXPECT_EQ(g.LastPoint(), (DlgPoint{105, 50}));
  EXPECT_EQ(g.DragDelta(106, 50, 4), 0);
  EXPECT_EQ(g.LastPoint(), (DlgPoint{105, 50}));
  // Ends (codes 1 to 3): the input range over the inner width.
  EXPECT_EQ(g.DragDelta(115, 50, 1), 4095 * 10 / 396);
  EXPECT_EQ(g.DragDelta(200, 50, 7), 0);

  // A table of 255 lies within a pixel of the inner top.
  const std::vector<uint16_t> full(4096, 255);
  for (const DlgPoint& p : GammaGraph::CurvePolyline(g.Inner(), full.data(), 4096)) {
    EXPECT_GE(p.y, g.Inner().top);
    EXPECT_LE(p.y, g.Inner().top + 1);
  }
  const auto line = GammaGraph::CurvePolyline(g.Inner(), full.data(), 4096);
  EXPECT_EQ(line.front().x, g.Inner().left);
  // The 4096 entries are spread over 397 columns, so the last one lands on 4095 * 397 / 4096 =
  // 396, exactly the right edge of the inner area.
  EXPECT_EQ(line.back().x, g.Inner().left + int(4095L * 397 / 4096));
  // A falling curve that is 255 almost everywhere: a white bar, and the
  // handles drawn where the ends and the crossing are.
  CustomLut lut;
  // Here Upper is 4094 and Lower 4095, so the curve drops to 0 only at its very last entry. The
  // bar check stops short of x = 427 to leave that drop out.
  ASSERT_TRUE(lut.Init(4094, 4095, 100, true));
  GraphDisplayList d;
  g.Draw(lut, d);
  int bars = 0;
  for (const auto& l : d.lines)
    if (l.y1 == 312 && l.y2 == 320 && l.x1 < 427) {
      ++bars;
      EXPECT_EQ(l.colour, 0xFFFFFFu) << l.x1;
    }
  EXPECT_GT(bars, 300);
  ASSERT_EQ(d.rects.size(), 3u);
  EXPECT_EQ(d.rects[0].colour, 0x0000FFu);
  EXPECT_EQ(g.HitTest(g.LowerPoint().x, g.LowerPoint().y, true), 1);
  EXPECT_EQ(g.HitTest(g.LowerPoint().x + 4, g.LowerPoint().y, true), 0);  // right edge is outside
  EXPECT_EQ(g.HitTest(g.MiddlePoint().x - 3, g.MiddlePoint().y - 3, false), 2);
  // Output 128 is drawn halfway up: half of the 297 rows is 148, counted from the bottom at 308,
  // which gives 160.
  EXPECT_EQ(g.MiddlePoint().y, 308 - 297 / 2);
}

TEST(GammaGraphModel, CurvePlotOfTheGammaDialog) {
  // Without a table there is nothing to plot, so the null pointer must be handled before any entry
  // is read.
  EXPECT_TRUE(CurvePlotPoints(100, 100, 0, 0, 0, nullptr).empty());
  const int16_t table[] = {0, 5, 10};
  EXPECT_TRUE(CurvePlotPoints(100, 100, 5, 2, 10, table).empty());  // max below min
  // The 106-pixel area leaves 101 usable pixels. Three entries share the width and 11 output
  // levels share the height, so entry 2 lands at x = 70 and output 10 at y = 11.
  const auto pts = CurvePlotPoints(106, 106, 0, 2, 10, table);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0], (DlgPoint{3, 103}));
  EXPECT_EQ(pts[2].x, static_cast<int>(2 * (101.0f / 3.0f) + 3));
  // The quotient is formed in float and widened afterwards. The result is cut to a whole pixel, so
  // another order of rounding could move it by one.
  EXPECT_EQ(pts[2].y, static_cast<int>(103 - 10 * double(101.0f / 11.0f)));

  GammaDialogLogic gamma;
  ASSERT_EQ(gamma.slider.Thumbs().size(), 1u);
  gamma.InitDialog({});
  EXPECT_EQ(gamma.slider.Thumbs()[0].value, 45);
  EXPECT_EQ(gamma.PlotTable(), nullptr);
  EXPECT_EQ(gamma.CoefficientText(), "0");
  // OnOk returns null when the text is accepted and a message otherwise. Unlike ParseInt it
  // refuses trailing letters, though spaces around the number are allowed.
  EXPECT_NE(gamma.OnOk("abc"), nullptr);
  EXPECT_NE(gamma.OnOk("1.2x"), nullptr);
  EXPECT_EQ(gamma.OnOk(" 0.5 "), nullptr);
  EXPECT_FLOAT_EQ(gamma.Coefficient(), 0.5f);
}

// ------------------------------------------------------------ Custom LUT dialog

// A clock that fires the one pending timer once its time has come.
class FakeClock : public PreviewTimer {
 public:
  // A restart replaces the pending timer and counts the full delay again from now, so a series of
  // restarts leads to a single call.
  void Restart(int id, int ms) override { id_ = id, due_ = now_ + ms; }
  void Stop() override { id_ = 0; }
  // Fires at most once per call and does not clear the timer itself. The dialog has to stop it
  // from OnTimer, which the spin test checks through Pending(). An id of 0 means idle, so real
  // timers need another value.
  void Advance(int ms, CustomLutDialogLogic& d) {
    now_ += ms;
    if (id_ != 0 && now_ >= due_) d.OnTimer(id_);
  }
  int Pending() const { return id_; }

 private:
  int now_ = 0, due_ = 0, id_ = 0;
};

using LutField = CustomLutDialogLogic::Control;

struct LutDialog {
  // The class is written into the preview object before the dialog's constructor receives it.
  // InitDialog then makes the first preview, so every test starts with one recorded curve.
  explicit LutDialog(int upper, int lower, int gamma, int depth = 12, int cls = 1)
      : d(upper, lower, gamma, depth, (p.cls = cls, p), clock) {
    d.InitDialog({0, 0, 440, 330}, {32, 312, 428, 320});
  }
  // The dialog is built from the preview object and the clock, and members are built in the order
  // they are declared, so these two must stay above it.
  RecordingPreview p;
  FakeClock clock;
  CustomLutDialogLogic d;
};

TEST(CustomLutDialog, OpeningValues) {
  {
    // Upper below Lower means a falling curve. The fields show the larger end as Upper and the
    // inverted flag is set, but the preview and GetResult keep the caller's order.
    LutDialog t(100, 4000, 45);
    EXPECT_EQ(t.d.Text(LutField::kUpper), "4000");
    EXPECT_EQ(t.d.Text(LutField::kLower), "100");
    EXPECT_EQ(t.d.Text(LutField::kGamma), "0.45");
    EXPECT_TRUE(t.d.Inverted());
    ASSERT_EQ(t.p.lut.size(), 1u);
    EXPECT_EQ(t.p.lut[0], (std::array<int, 3>{100, 4000, 45}));
    int u = 0, l = 0, g = 0;
    t.d.GetResult(u, l, g);
    EXPECT_EQ(u, 100);
    EXPECT_EQ(l, 4000);
  }
  // One bad value discards all three: the dialog opens with the full range for its depth and gamma
  // 1.00. The cases are gamma 0, equal ends, an end past 10 bits, a negative end and gamma 1001.
  const struct {
    int upper, lower, gamma, depth;
    const char* shownUpper;
  } defaults[] = {{4000, 100, 0, 12, "4095"}, {500, 500, 100, 10, "1023"}, {2000, 0, 100, 10, "1023"},
                  {-1, 0, 100, 12, "4095"},   {100, 0, 1001, 12, "4095"}};
  for (const auto& c : defaults) {
    LutDialog t(c.upper, c.lower, c.gamma, c.depth);
    EXPECT_EQ(t.d.Text(LutField::kUpper), c.shownUpper) << c.upper;
    EXPECT_EQ(t.d.Text(LutField::kLower), "0");
    EXPECT_EQ(t.d.Text(LutField::kGamma), "1.00");
    EXPECT_FALSE(t.d.Inverted());
  }
  // The dialog's own depth: a 10-bit curve fills the whole axis.
  LutDialog ten(1023, 0, 100, 10);
  EXPECT_EQ(ten.d.lut.Table().size(), 1024u);
  EXPECT_EQ(ten.d.graph.UpperPoint().x, ten.d.graph.Inner().left + int(1023L * 397 / 1024));
}

TEST(CustomLutDialog, FieldsClampAndPreviewWhenChanged) {
  LutDialog t(1023, 0, 100, 10);
  t.d.SetText(LutField::kUpper, "5000");
  t.d.OnLeave(LutField::kUpper);
  EXPECT_EQ(t.d.Text(LutField::kUpper), "1023");
  EXPECT_EQ(t.p.lut.size(), 2u);  // 5000 differs from the last preview's 1023
  t.d.SetText(LutField::kUpper, "1023");
  t.d.OnLeave(LutField::kUpper);  // as previewed: nothing
  EXPECT_EQ(t.p.lut.size(), 2u);
  // The cases run on one dialog and build on each other. Lower stops at Upper - 1, so 1022, and
  // after it is set to 200, Upper stops at 201. Gamma text that is no number is treated like one
  // that is too small and becomes 0.01.
  const struct {
    LutField field;
    const char* typed;
    const char* shown;
  } cases[] = {{LutField::kLower, "-5", "0"},       {LutField::kLower, "1023", "1022"}, {LutField::kLower, "200", "200"},
               {LutField::kUpper, "150", "201"},    {LutField::kUpper, "-1", "201"},    {LutField::kGamma, "1.2.3", "0.01"},
               {LutField::kGamma, "0", "0.01"},     {LutField::kGamma, "12", "10.00"},  {LutField::kGamma, "2.5", "2.50"}};
  for (const auto& c : cases) {
    t.d.SetText(c.field, c.typed);
    t.d.OnLeave(c.field);
    EXPECT_EQ(t.d.Text(c.field), c.shown) << c.typed;
  }
  EXPECT_EQ(t.p.lut.back(), (std::array<int, 3>{201, 200, 250}));

  // Failure: the message once, the last previewed values stay.
  std::vector<std::string> messages;
  t.d.onFailure = [&](const char* m) { messages.push_back(m); };
  t.p.succeed = false;
  t.d.SetText(LutField::kGamma, "3");
  t.d.OnLeave(LutField::kGamma);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Failed Preview !");
  t.p.succeed = true;
  t.d.SetText(LutField::kGamma, "2.5");
  t.d.OnLeave(LutField::kGamma);  // 2.50 was the last good preview: nothing
  // 300 is the refused call, which the recording keeps. It is still the last entry because
  // returning to 2.50 asked for nothing.
  EXPECT_EQ(t.p.lut.back()[2], 300);
}

TEST(CustomLutDialog, SpinsPreviewOnceAfterTheLastStep) {
  LutDialog t(3000, 100, 100);
  const std::size_t opened = t.p.lut.size();
  // Each step restarts the 800 ms delay, and only 100 ms pass between steps, so the timer never
  // comes due inside the loop. The last step is already 100 ms old when it ends.
  for (int i = 0; i < 5; ++i) {
    t.d.OnSpin(LutField::kUpperSpin, 1);
    t.clock.Advance(100, t.d);
  }
  EXPECT_EQ(t.d.Text(LutField::kUpper), "3005");
  EXPECT_EQ(t.p.lut.size(), opened);
  t.clock.Advance(699, t.d);  // 799 ms after the last step
  EXPECT_EQ(t.p.lut.size(), opened);
  t.clock.Advance(1, t.d);
  ASSERT_EQ(t.p.lut.size(), opened + 1);
  EXPECT_EQ(t.p.lut.back(), (std::array<int, 3>{3005, 100, 100}));
  EXPECT_EQ(t.clock.Pending(), 0);

  // The GPU class previews every step.
  LutDialog gpu(3000, 100, 100, 12, 4);
  for (int i = 0; i < 5; ++i) gpu.d.OnSpin(LutField::kLowerSpin, -1);
  // One preview from opening the dialog and one from each of the five steps.
  EXPECT_EQ(gpu.p.lut.size(), 6u);
  EXPECT_EQ(gpu.p.lut.back(), (std::array<int, 3>{3000, 95, 100}));

  // The shift spin moves both ends, but never past 0 or M; at a limit it
  // does nothing at all.
  LutDialog edge(4095, 4000, 100);
  const std::size_t before = edge.p.lut.size();
  // Upper is already at 4095. Moving only Lower would change the distance between the ends, so
  // neither moves and no timer is started.
  edge.d.OnSpin(LutField::kShiftSpin, 1);
  EXPECT_EQ(edge.clock.Pending(), 0);
  edge.clock.Advance(1000, edge.d);
  EXPECT_EQ(edge.p.lut.size(), before);
  edge.d.OnSpin(LutField::kShiftSpin, -1);
  EXPECT_EQ(edge.d.Upper(), 4094);
  EXPECT_EQ(edge.d.Lower(), 3999);
  // The control's own id serves as the timer id, so Pending() also tells which spin was used last.
  EXPECT_EQ(edge.clock.Pending(), LutField::kShiftSpin);
  edge.d.OnSpin(LutField::kGammaSpin, -1);  // gamma stays at least 0.01
  edge.d.OnSpin(LutField::kGammaSpin, 1);
  EXPECT_EQ(edge.d.Text(LutField::kGamma), "1.00");
  edge.d.OnSpin(LutField::kUpperSpin, 1);  // at M the value stays, the preview still comes
  edge.d.OnSpin(LutField::kUpperSpin, 1);
  EXPECT_EQ(edge.d.Upper(), 4095);
  edge.clock.Advance(800, edge.d);
  // Steps on three different spins share the one timer, so together they cause a single preview.
  EXPECT_EQ(edge.p.lut.size(), before + 1);
}

TEST(CustomLutDialog, HandleDragsInvertOkAndCancel) {
  LutDialog t(3000, 1000, 100);
  const std::size_t opened = t.p.lut.size();
  // Each handle dragged 40 pixels to the right with the left button.
  const struct {
    int which;  // 0 lower, 1 middle, 2 upper
    int mode;
  } drags[] = {{0, 1}, {2, 3}, {1, 4}};
  for (const auto& drag : drags) {
    // The position is read afresh each time, because the drag before it moved the handles.
    const DlgPoint at = drag.which == 0 ? t.d.graph.LowerPoint()
                        : drag.which == 1 ? t.d.graph.MiddlePoint()
                                          : t.d.graph.UpperPoint();
    const int lower = t.d.Lower(), upper = t.d.Upper(), gamma = t.d.GammaX100();
    t.d.OnButtonDown(1, at.x, at.y);
    // The mode depends on handle and button: 1 is Lower, 3 is Upper and 4 is the middle handle
    // with the left button, while 2 is the middle handle with the right one.
    ASSERT_EQ(t.d.DragMode(), drag.mode);
    t.d.OnMouseMove(at.x + 40, at.y, true, false);
    t.d.OnButtonUp(1);
    EXPECT_EQ(t.d.DragMode(), 0);
    if (drag.mode == 1) {
      // 40 pixels are 4095 * 40 / 396 = 413 input values, so Lower goes from 1000 to 1413. The
      // middle handle's 40 pixels count half and in tens, which adds 200 to gamma.
      EXPECT_EQ(t.d.Lower(), lower + 4095 * 40 / 396);
    } else if (drag.mode == 3) {
      EXPECT_EQ(t.d.Upper(), std::min(4095, upper + 4095 * 40 / 396));
    } else {
      EXPECT_EQ(t.d.GammaX100(), gamma + 200);
    }
  }
  EXPECT_EQ(t.p.lut.size(), opened + 3);  // one preview per release
  // The right button shifts the curve by its middle handle.
  const int lower = t.d.Lower(), upper = t.d.Upper();
  const DlgPoint mid = t.d.graph.MiddlePoint();
  t.d.OnButtonDown(2, mid.x, mid.y);
  ASSERT_EQ(t.d.DragMode(), 2);
  t.d.OnMouseMove(mid.x - 20, mid.y, false, true);
  t.d.OnButtonUp(2);
  // Both ends move by the same 4095 * 20 / 396 = 206, so the curve shifts without changing its
  // width.
  EXPECT_EQ(t.d.Lower(), lower - 4095 * 20 / 396);
  EXPECT_EQ(t.d.Upper(), upper - 4095 * 20 / 396);
  EXPECT_EQ(t.p.lut.size(), opened + 4);
  t.d.OnButtonDown(1, 0, 0);  // on no handle
  EXPECT_EQ(t.d.DragMode(), 0);

  // "Inv." twice: the ends swap for the converter, then come back.
  t.d.OnInverted(true);
  t.d.OnInverted(false);
  ASSERT_GE(t.p.lut.size(), 2u);
  // Each switch previews at once, so the last two entries are the inverted curve and the restored
  // one.
  const auto inv = t.p.lut[t.p.lut.size() - 2], back = t.p.lut.back();
  EXPECT_EQ(inv[0], back[1]);
  EXPECT_EQ(inv[1], back[0]);
  EXPECT_LT(inv[0], inv[1]);

  // OK refuses what the fields hold, with the message of the first bad one.
  const struct {
    const char* upper;
    const char* lower;
    const char* gamma;
    LutField field;
  } bad[] = {{"5000", "10", "1.00", LutField::kUpper},
             {"4000", "4095", "1.00", LutField::kLower},
             {"4000", "10", "1.2.3", LutField::kGamma},
             {"4000", "10", "0", LutField::kGamma},
             {"4000", "10", "10.5", LutField::kGamma}};
  for (const auto& b : bad) {
    t.d.SetText(LutField::kUpper, b.upper);
    t.d.SetText(LutField::kLower, b.lower);
    t.d.SetText(LutField::kGamma, b.gamma);
    // OK does not clamp as leaving a field does. It returns 0 with the offending field and a
    // message. The second case fails because Lower, 4095, is not below Upper, 4000.
    const auto check = t.d.OnOk();
    EXPECT_EQ(check.result, 0) << b.upper << b.lower << b.gamma;
    EXPECT_EQ(check.field, b.field) << b.upper << b.lower << b.gamma;
    EXPECT_NE(check.message, nullptr);
  }
  t.d.SetText(LutField::kUpper, FormatInt(t.d.Upper()));
  t.d.SetText(LutField::kLower, FormatInt(t.d.Lower()));
  t.d.SetText(LutField::kGamma, "1.2");
  EXPECT_EQ(t.d.OnOk().result, 1);

  // Cancel previews the opening curve again.
  EXPECT_EQ(t.d.OnCancel(), 2);
  EXPECT_EQ(t.p.lut.back(), (std::array<int, 3>{3000, 1000, 100}));
  EXPECT_FALSE(t.d.Inverted());
}

// ------------------------------------------------------------ Defect Filter

FilterMatrix Matrix(int cols, int rows) {
  // Coefficients are numbered from 1 along the rows, so a value shows which row and column it came
  // from.
  FilterMatrix m;
  m.SetSize(cols, rows);
  int v = 1;
  for (auto& r : m.rows) {
    r.divisor = 100;
    for (auto& c : r.coef) c = v++;
  }
  return m;
}

TEST(DefectFilterDialog, PlacementEnableAndSizes) {
  // The matrix is centred in a grid of 9 by 9: the first column is 4 - cols / 2, but not below 0,
  // and the selection is cols / 2, but not above 4. Five columns start at 2 with selection 2. A
  // matrix of 12 by 11 shows only its first 9 by 9 elements.
  const struct {
    int cols, rows, firstCol, firstRow, colSel, rowSel;
  } cases[] = {{3, 3, 3, 3, 1, 1}, {1, 1, 4, 4, 0, 0}, {9, 9, 0, 0, 4, 4},
               {5, 3, 2, 3, 2, 1}, {4, 4, 2, 2, 2, 2}, {12, 11, 0, 0, 4, 4}};
  for (const auto& c : cases) {
    FilterMatrix m = Matrix(c.cols, c.rows);
    DefectFilterDialogLogic d(m);
    d.InitDialog();
    EXPECT_EQ(d.FirstColumn(), c.firstCol) << c.cols;
    EXPECT_EQ(d.FirstRow(), c.firstRow) << c.rows;
    EXPECT_EQ(d.ColumnsSelection(), c.colSel);
    EXPECT_EQ(d.RowsSelection(), c.rowSel);
    int enabled = 0;
    for (int r = 0; r < 9; ++r)
      for (int k = 0; k < 9; ++k) enabled += d.Enabled(r, k);
    EXPECT_EQ(enabled, std::min(c.cols, 9 - c.firstCol) * std::min(c.rows, 9 - c.firstRow)) << c.cols;
    EXPECT_EQ(d.Text(c.firstRow, c.firstCol), "1");
    // OK reads back only the shown elements; the rest of the matrix stays.
    const FilterMatrix before = m;
    d.OnOk();
    EXPECT_EQ(m, before) << c.cols;
  }
  FilterMatrix m = Matrix(3, 3);
  DefectFilterDialogLogic d(m);
  d.InitDialog();
  EXPECT_TRUE(d.Enabled(3, 3));
  EXPECT_TRUE(d.Enabled(5, 5));
  EXPECT_FALSE(d.Enabled(2, 3));
  EXPECT_FALSE(d.Enabled(3, 6));
  // The ids cannot be computed from row and column: from (1, 8) to (8, 8) they rise by 150 over
  // seven rows, which is no whole number per row.
  EXPECT_EQ(DefectFilterDialogLogic::FieldId(0, 0), 232);
  EXPECT_EQ(DefectFilterDialogLogic::FieldId(1, 8), 250);
  EXPECT_EQ(DefectFilterDialogLogic::FieldId(8, 8), 400);

  // 3 -> 5 columns keeps the coefficients; the two new columns show what
  // their fields held before, and OK stores exactly what the fields show.
  d.Text(3, 2) = "-7";
  d.Text(4, 6) = "x";
  d.OnColumns(2);
  EXPECT_EQ(m.Columns(), 5);
  // The matrix itself grows at its end, with zeros, while on screen one column is added on each
  // side. The two differ until OK reads the fields back.
  EXPECT_EQ(m.rows[0].coef, (std::vector<int32_t>{1, 2, 3, 0, 0}));
  EXPECT_EQ(m.rows[0].divisor, 100);
  EXPECT_EQ(d.FirstColumn(), 2);
  d.Text(3, 4) = "12ab";
  EXPECT_EQ(d.OnOk(), 1);
  // Read from column 2 on, the fields hold -7, 1, "12ab", 3 and an empty text, which gives 12 for
  // the third and 0 for the last. In the next row the "x" also becomes 0.
  EXPECT_EQ(m.rows[0].coef, (std::vector<int32_t>{-7, 1, 12, 3, 0}));
  EXPECT_EQ(m.rows[1].coef, (std::vector<int32_t>{0, 4, 5, 6, 0}));
  d.OnRows(0);
  EXPECT_EQ(m.Rows(), 1);
  EXPECT_EQ(m.rows[0].coef.size(), 5u);
  // Selection 4 means 2 * 4 + 1 = 9 rows. The rows dropped by the shrink to one do not come back:
  // new ones hold zeros and a divisor of 0.
  d.OnRows(4);
  EXPECT_EQ(m.Rows(), 9);
  EXPECT_EQ(m.rows[8].coef, std::vector<int32_t>(5, 0));
  EXPECT_EQ(m.rows[8].divisor, 0);
}

// ------------------------------------------------------------ Input Black Level

TEST(BlackLevelDialog, LevelsOffsetsMarkerAndCancel) {
  RecordingPreview p;
  p.raw = {0, 10, 1010, 1023, 2000, 65530};
  p.rawWidth = 3, p.rawHeight = 2;
  BlackLevelDialogLogic d(p);
  d.InitDialog();
  // The level is 16 minus the stored offset, so offset 0 opens as 16. The marker stands at level +
  // 496, here 512.
  EXPECT_EQ(d.OpeningLevel(), 16);
  EXPECT_EQ(d.Text(), "16");
  ASSERT_EQ(d.slider.Markers().size(), 1u);
  EXPECT_EQ(d.slider.Markers()[0].value, 512);
  EXPECT_EQ(d.slider.Markers()[0].icon, 206);
  EXPECT_EQ(d.slider.Thumbs()[0].value, 16);
  // The three are 1023, 2000 and 65530. The raw samples are taken as unsigned here, so 65530
  // counts at the top and not as a small negative number.
  EXPECT_EQ(d.histogram.Luminance()[1023], 3);  // 1010 counts as itself, 2000 at the top
  EXPECT_EQ(d.histogram.Luminance()[1010], 1);
  EXPECT_EQ(d.OnCancel(), 2);  // nothing changed: nothing converted
  EXPECT_EQ(p.frames, 0);
  EXPECT_TRUE(p.offsets.empty());

  // The offset is 16 - level kept in 16 bits: -205 gives 221, and 205 gives -189, which is stored
  // as 65347. An empty field counts as level 0.
  const struct {
    const char* typed;
    int level;
    uint16_t offset;
  } levels[] = {{"-205", -205, 221}, {"205", 205, 65347}, {"300", 205, 65347}, {"-12ab", -12, 28}, {"", 0, 16}};
  for (const auto& c : levels) {
    d.OnTextChanged(c.typed);
    d.OnLeave();
    EXPECT_EQ(d.Level(), c.level) << c.typed;
    EXPECT_EQ(p.offset, c.offset) << c.typed;
    EXPECT_EQ(d.slider.Markers()[0].value, c.level + 496) << c.typed;
    EXPECT_EQ(d.slider.Thumbs()[0].value, c.level) << c.typed;
  }
  EXPECT_EQ(p.offsets.size(), 4u);  // "300" clamps to the level already set
  d.OnCancel();
  EXPECT_EQ(p.offset, 0);
  // Four applied levels and the one restored by Cancel each convert one frame.
  EXPECT_EQ(p.frames, 5);

  // 65347 reopens as 205.
  RecordingPreview q;
  q.offset = 65347;
  BlackLevelDialogLogic again(q);
  again.InitDialog();
  EXPECT_EQ(again.OpeningLevel(), 205);
  EXPECT_EQ(again.Text(), "205");

  // A thumb drag writes the field and moves the marker; the release applies.
  again.OnThumbMoved(-40);
  EXPECT_EQ(again.Text(), "-40");
  EXPECT_EQ(again.slider.Markers()[0].value, 456);
  EXPECT_TRUE(q.offsets.empty());
  again.OnThumbReleased();
  ASSERT_EQ(q.offsets.size(), 1u);
  EXPECT_EQ(q.offsets[0], 56);
  // The GPU class applies on every move.
  q.cls = 4;
  again.OnThumbMoved(-41);
  again.OnThumbMoved(-42);
  EXPECT_EQ(q.offsets.size(), 3u);
  // The button applies the level even though -42 is already set, unlike leaving the field with an
  // unchanged value.
  again.OnPreviewButton();
  EXPECT_EQ(q.offsets.size(), 4u);
}

}  // namespace
