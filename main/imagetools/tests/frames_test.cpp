// Records built from the frames' controls, without a QApplication, and the
// frames' own rules (frequency boxes, kernel grid, logo slots, histogram).
#include "rig.h"

#include <opencv2/imgcodecs.hpp>

#include "zen/imagetools/filter_frames.h"
#include "zen/imagetools/window_frames.h"

using namespace zen;
using namespace zen::imagetools;
using namespace zen::imagetools::test;

namespace {

// Captures what a frame hands to its preview handler.
struct Captured {
  // Holds one entry per preview call, in order. An empty optional stands for a null record, which
  // is how a frame withdraws its preview.
  std::vector<std::optional<TAdjustmentRec>> seen;
  // The handler keeps a pointer to this object, so the object must outlive the frame and stay
  // where it is. The record is copied, so nothing depends on how long the frame keeps its own.
  ToolFrame::PreviewHandler handler() {
    return [this](const TAdjustmentRec* r) { seen.push_back(r ? std::optional<TAdjustmentRec>(*r) : std::nullopt); };
  }
  // Requires at least one entry, and the newest one must hold a record; otherwise the dereference
  // is undefined.
  const TAdjustmentRec& last() const { return *seen.back(); }
  bool withdrawn() const { return !seen.empty() && !seen.back(); }
};

struct Fields {
  int32_t op, i1, i2, i3;
  float f1;
  uint8_t flag;
  const char* caption;
  int32_t icon;
};

}  // namespace

// Each row runs a small action that builds a fresh frame, sets its controls and presses a button.
// The newest captured record is then compared with the expected fields, so a row that changes no
// control checks the frame's defaults.
TEST(FrameRecords, FromControls) {
  shell::ScriptedUi ui;
  Captured c;
  struct Row {
    const char* what;
    std::function<void(Captured&)> act;
    Fields want;
    double d1 = 0, d2 = 0, d3 = 0;
    uint32_t colour = 0;
  };
  // Builds a row action for one button, with an optional step that changes controls before the
  // press. Both are captured by value because the action outlives this call.
  auto edge = [](TEdgeDetectFrame::Button b, std::function<void(TEdgeDetectFrame&)> set = {}) {
    return [b, set](Captured& c) {
      TEdgeDetectFrame f;
      f.SetPreviewHandler(c.handler());
      // Calling an empty std::function throws, so the optional step is tested first.
      if (set) set(f);
      f.press(b, true);
    };
  };
  // No button is pressed here: setGamma by itself sends the preview. The track runs backwards,
  // gamma = (20 - position) / 10, so 10 gives 1.0, 1 gives 1.9 and 19 gives 0.1.
  auto bri = [](int gamma) {
    return [gamma](Captured& c) {
      TBriConFRame f;
      f.SetPreviewHandler(c.handler());
      f.setGamma(gamma);
    };
  };
  // The setup step is required and called without a test, so rows that keep the defaults pass an
  // empty lambda.
  auto f1 = [](TFilter1Frame::Button b, std::function<void(TFilter1Frame&)> set) {
    return [b, set](Captured& c) {
      TFilter1Frame f;
      f.SetPreviewHandler(c.handler());
      set(f);
      f.press(b, true);
    };
  };
  // The scripted dialogs are captured by reference; ui is declared at the top of the test and
  // lives until the last row has run.
  auto col = [&ui](TColCorFrame::Button b, std::function<void(TColCorFrame&)> set = {}) {
    return [b, set, &ui](Captured& c) {
      TColCorFrame f(&ui);
      f.SetPreviewHandler(c.handler());
      if (set) set(f);
      f.press(b, true);
    };
  };
  // Most filter tracks hold a radius and the record holds the full width, 2 * n + 1: a Gaussian
  // track of 1 gives 3 and 49 gives 99, a low pass of 10 gives 21, a high pass of 0 gives 1. The
  // Gaussian also stores 1 / n as its float. Captions are compared letter by letter, odd spellings
  // included.
  const std::vector<Row> rows = {
      {"gamma 10", bri(10), {opBrightContGamma, 0, 0, 0, 1.0f, 0, "Bright / Cont / Gamma)", 72}},
      {"gamma 1", bri(1), {opBrightContGamma, 0, 0, 0, 1.9f, 0, "Bright / Cont / Gamma)", 72}},
      {"gamma 19", bri(19), {opBrightContGamma, 0, 0, 0, 0.1f, 0, "Bright / Cont / Gamma)", 72}},
      {"gaussian 1", f1(TFilter1Frame::Gaussian, [](auto& f) { f.GaussTrack = 1; }),
       {opGaussian, 3, 0, 0, 1.0f, 0, "Gausian Filter", 77}},
      {"gaussian 49", f1(TFilter1Frame::Gaussian, [](auto& f) { f.GaussTrack = 49; }),
       {opGaussian, 99, 0, 0, static_cast<float>(1.0 / 49), 0, "Gausian Filter", 77}},
      {"high pass 0", f1(TFilter1Frame::HighPass, [](auto& f) { f.HighPassTrack = 0; }),
       {opHighPass, 1, 0, 0, 0, 0, "High Pass Filter", 77}},
      {"sharpener 3", f1(TFilter1Frame::Sharpener, [](auto&) {}),
       {opWeightedSharpener, 0, 0, 0, 1.0f, 0, "Weighted Sharpener", 77}},
      {"low pass 10", f1(TFilter1Frame::LowPass, [](auto& f) { f.LowPassTrack = 10; }),
       {opLowPass, 21, 0, 0, 0, 0, "Low Pass Filter", 77}},
      {"edge enhance high", f1(TFilter1Frame::EdgeEnhance, [](auto& f) { f.VemECombo = 2; }),
       {opEdgeEnhance, 3, 0, 0, 0, 0, "Edge Enhance", 77}},
      {"edge enhance 1055", f1(TFilter1Frame::EdgeEnhance2, [](auto&) {}),
       {opEdgeEnhance2, 1, 0, 0, 0, 0, "Edge Enhance", 77}},
      {"median 10",
       [](Captured& c) {
         TFilter2Frame f(nullptr);
         f.SetPreviewHandler(c.handler());
         // The median follows the same width rule: 2 * 10 + 1 = 21.
         f.MedianTrack = 10;
         f.press(TFilter2Frame::Median, true);
       },
       {opMedian, 21, 0, 0, 0, 0, "Median Filter", 76}},
      {"average 5",
       [](Captured& c) {
         TFilter2Frame f(nullptr);
         f.SetPreviewHandler(c.handler());
         f.press(TFilter2Frame::Average, true);
       },
       {opAverageMask, 5, 0, 0, 0, 0, "Average Mask", 76}},
      {"canny double", edge(TEdgeDetectFrame::PrevCanny), {opCannyDouble, 5, 120, 250, 0.5f, 0, "Canny Edge Double", 68}},
      {"canny single", edge(TEdgeDetectFrame::PrevCanny, [](auto& f) { f.CannyTypeRadio = 1; }),
       {opCannySingle, 5, 120, 250, 0.5f, 0, "Canny Edge Single", 68}},
      {"fuzzy", edge(TEdgeDetectFrame::PrevCFE), {opFuzzyEdge, 80, 0, 220, 0, 0, "Competitive Fuzzy Edge", 68}},
      {"inside", edge(TEdgeDetectFrame::PrvBound), {opInsideOutsideEdge, 0, 0, 0, 0, 1, "Inside Edge", 68}},
      {"outside", edge(TEdgeDetectFrame::PrvBound, [](auto& f) { f.BETypeRadio = 1; }),
       {opInsideOutsideEdge, 0, 0, 0, 0, 0, "Outside Edge", 68}},
      {"prewitt", edge(TEdgeDetectFrame::PrevPrew), {opPrewitt, 0, 0, 0, 0, 0, "Prewit Edge", 68}},
      {"sobel grey", edge(TEdgeDetectFrame::PreviewSobG), {opSobelGrey, 0, 0, 0, 0, 0, "Sobel Edge (Grey)", 68}},
      {"sepia", col(TColCorFrame::Sepia), {opSepia, 0, 0, 0, 0, 0, "Sepia Toning", 52}, 0, 0, 0, 0x008080},
      {"channel R", col(TColCorFrame::Channel), {opExtractColour, 2, 0, 0, 0, 0, "Extract Colour", 90}},
      {"channel B", col(TColCorFrame::Channel, [](auto& f) { f.ChannelPick = 0; }),
       {opExtractColour, 0, 0, 0, 0, 0, "Extract Colour", 90}},
      {"hsv", col(TColCorFrame::Hsv, [](auto& f) { f.HAlter = -30; f.VAlter = 12; }),
       {opHsv, -30, 0, 12, 0, 0, "HSV Adjust", 91}},
      {"yiq q", col(TColCorFrame::Yiq, [](auto& f) { f.YiqPick = 2; }), {opExtractYiq, 2, 0, 0, 0, 0, "Extract YIQ", 93}},
      {"grey average", col(TColCorFrame::Grey), {opGreyScale, 0, 0, 0, 0, 0, "Gray Scale", 52}},
      {"ramp negative",
       [](Captured& c) {
         THistoFrame f(nullptr);
         f.SetPreviewHandler(c.handler());
         // With no control touched the ramp is the negative one, stored as -1.
         f.press(THistoFrame::Ramp, true);
       },
       {opHistogramRamp, -1, 0, 0, 0, 0, "Histogram Ramp", 66}},
      {"wiener",
       [](Captured& c) {
         TMotionBlurFrame f;
         f.SetPreviewHandler(c.handler());
         f.press(true);
       },
       {opWiener, 5, 0, 0, 5.0f, 0, "Wiener Filter", 70}},
      {"rotate none",
       [](Captured& c) {
         TRotateFLipFrame f;
         f.SetPreviewHandler(c.handler());
         // Pressing with no turn or flip chosen still sends a record, with all parameters zero,
         // rather than withdrawing the preview.
         f.press(true);
       },
       {opRotateFlip, 0, 0, 0, 0, 0, "Rotate / Flip", 75}},
      {"erode row",
       [](Captured& c) {
         TBinaryFrame f;
         f.SetPreviewHandler(c.handler());
         // The element shape ends up in IParam2, next to the size of 3 in IParam1.
         f.Shape = 1;
         f.press(TBinaryFrame::Erode, true);
       },
       {opErodeDilate, 3, 1, 0, 0, 1, "Erode", 106}},
      {"close",
       [](Captured& c) {
         TBinaryFrame f;
         f.SetPreviewHandler(c.handler());
         f.press(TBinaryFrame::Close, true);
       },
       {opOpenClose, 3, 0, 2, 0, 0, "Close", 106}},
      {"threshold auto",
       [](Captured& c) {
         TBinaryFrame f;
         f.SetPreviewHandler(c.handler());
         f.press(TBinaryFrame::ThreshBut, true);
         // The press already sent a record; switching to automatic while the button is down sends
         // another. The loop reads the newest one, which has the flag set.
         f.setAutoThreshold(true);
       },
       {opThreshold, 100, 0, 0, 0, 1, "Threshold", 106}},
  };
  for (const Row& row : rows) {
    // Without this, a row whose frame sent nothing would be judged by the previous row's record.
    c.seen.clear();
    row.act(c);
    // These two stop the test before last() could read an empty list or an empty optional.
    ASSERT_FALSE(c.seen.empty()) << row.what;
    ASSERT_TRUE(c.seen.back().has_value()) << row.what;
    const TAdjustmentRec& r = c.last();
    EXPECT_EQ(r.OpCode, row.want.op) << row.what;
    EXPECT_EQ(r.IParam1, row.want.i1) << row.what;
    EXPECT_EQ(r.IParam2, row.want.i2) << row.what;
    EXPECT_EQ(r.IParam3, row.want.i3) << row.what;
    // This is an exact comparison, so the expected 1 / 49 is computed in double and then narrowed
    // to float.
    EXPECT_EQ(r.FParam1, row.want.f1) << row.what;
    EXPECT_EQ(r.Flag, row.want.flag) << row.what;
    EXPECT_EQ(r.Caption, row.want.caption) << row.what;
    EXPECT_EQ(r.ImageIndex, row.want.icon) << row.what;
    EXPECT_EQ(r.Disabled, 0) << row.what;
    EXPECT_EQ(r.Colour, row.colour) << row.what;
  }
}

TEST(FrameRecords, PreviewRulesOfTheButtons) {
  shell::ScriptedUi ui;
  Captured c;
  // A Canny spin with no button down withdraws.
  TEdgeDetectFrame e;
  e.SetPreviewHandler(c.handler());
  e.CannySPin = 7;
  // With no button down, the click handler passes a null record instead of building a Sobel step.
  e.PreviewSobGClick();
  EXPECT_TRUE(c.withdrawn());
  // The element size while "Dilate" is down previews at once; with none
  // down nothing is previewed.
  TBinaryFrame b;
  b.SetPreviewHandler(c.handler());
  // Emptied so that the next check can tell "nothing sent" from the withdrawal captured just
  // before.
  c.seen.clear();
  b.setSize(5);
  EXPECT_TRUE(c.seen.empty());
  b.press(TBinaryFrame::Dilate, true);
  b.setSize(7);
  EXPECT_EQ(c.last().IParam1, 7);
  EXPECT_EQ(c.last().Caption, "Dilate");
  b.press(TBinaryFrame::Dilate, false);
  EXPECT_TRUE(c.withdrawn());
  // A sepia colour chosen while the invert preview is on withdraws it.
  TColCorFrame col(&ui);
  col.SetPreviewHandler(c.handler());
  col.press(TColCorFrame::Invert, true);
  EXPECT_EQ(c.last().OpCode, opInvert);
  // The answer must be queued before the colour dialog opens in the next call.
  ui.answerColour(0x112233u);
  col.ChooseSepiaColour();
  EXPECT_TRUE(c.withdrawn());
  EXPECT_EQ(col.SepiaColour, 0x112233u);
  // The colour was kept although choosing it withdrew the preview, so the next sepia press uses
  // it.
  col.press(TColCorFrame::Sepia, true);
  EXPECT_EQ(c.last().Colour, 0x112233u);
  // Labels.
  TFilter1Frame f;
  EXPECT_EQ(f.highPassText(), "0");
  EXPECT_EQ(f.sharpText(), "1");
  f.GaussTrack = 49;
  // The label shows the kernel width, 2 * 49 + 1 = 99, and not the track position.
  EXPECT_EQ(f.gaussText(), "99");
  EXPECT_EQ(col.redLabel(), "Red: 0");
}

TEST(FrequencyFrame, BoxesTrackAndSteps) {
  shell::ScriptedUi ui;
  Captured c;
  TFilter2Frame f(&ui);
  f.SetPreviewHandler(c.handler());
  // Nothing built yet and an invalid pair: the all-zero step.
  f.HighBox = "0";
  f.press(TFilter2Frame::Frequency, true);
  EXPECT_TRUE(ui.sawText("Values in the frequency selector are invalid"));
  // The frame still hands over a record after the error message. No step has been built so far, so
  // its operation code is 0.
  EXPECT_EQ(c.last().OpCode, 0);
  f.HighBox = "30";
  f.FrequencyClick();
  EXPECT_EQ(c.last().OpCode, opGaussianFrequency);
  EXPECT_EQ(c.last().DParam1, 30);
  EXPECT_EQ(c.last().DParam2, 30);
  EXPECT_EQ(c.last().Caption, "Gaussian Frequency Filter");
  f.TypeRadio = 1;
  // Setting TypeRadio sends nothing by itself; it is the order change that rebuilds the step, now
  // as a Butterworth filter, and previews it.
  f.setOrder(4);
  EXPECT_EQ(c.last().OpCode, opButterworth);
  EXPECT_EQ(c.last().DParam3, 4);
  // Band pass with low 101: the last built step again.
  ui.shown.clear();
  f.PassTypeChange(2);
  EXPECT_TRUE(c.seen.back().has_value());  // no preview from the pass type
  // The boxes hold percentages, so 101 lies above the top of the scale.
  f.LowBox = "101";
  f.FrequencyClick();
  EXPECT_TRUE(ui.sawText("Values in the frequency selector are invalid"));
  // An invalid pair leaves the last good step in place, and that step is sent again with its old
  // value of 30.
  EXPECT_EQ(c.last().OpCode, opButterworth);
  EXPECT_EQ(c.last().DParam1, 30);
  // A typing slip is the same message, never an exception.
  f.LowBox = "abc";
  ui.shown.clear();
  f.FrequencyClick();
  EXPECT_TRUE(ui.sawText("Values in the frequency selector are invalid"));
  f.LowBox = "12.5";
  f.LowExit();
  // The track has 26000 steps for 100 percent, so 12.5 percent is 12.5 * 260 = 3250.
  EXPECT_EQ(f.SelStart, 3250);
  f.TrackChange(13000);
  EXPECT_EQ(f.TrackLabel, "50%");
  f.LowBox = "0";
  f.TrackChange(13001);
  f.HighSetClick();
  // 13001 / 26000 is 50.003846... percent, which the box shows with seven significant digits.
  EXPECT_EQ(f.HighBox, "50.00385");
  EXPECT_EQ(f.SelEnd, 13001);
  // Pass-type states.
  f.PassTypeChange(0);
  EXPECT_FALSE(f.LowBoxEnabled);
  EXPECT_TRUE(f.HighBoxEnabled);
  // Pass type 0 has no lower limit to choose: the low box is fixed at 0 and disabled, and the
  // selection starts at the left end of the track.
  EXPECT_EQ(f.LowBox, "0");
  EXPECT_EQ(f.SelStart, 0);
  f.PassTypeChange(1);
  // Pass type 1 is the mirror case, with the high limit fixed at 100 and the selection reaching
  // the last track step.
  EXPECT_EQ(f.HighBox, "100");
  EXPECT_EQ(f.SelEnd, 26000);
  EXPECT_FALSE(f.HighSetEnabled);
  f.PassTypeChange(3);
  EXPECT_EQ(f.LowBox, "0.0");
  EXPECT_TRUE(f.LowSetEnabled && f.HighSetEnabled && f.LowBoxEnabled && f.HighBoxEnabled);
}

TEST(CustomKernelFrame, GridValidationPresetsAndFiles) {
  Rig r;
  FakeToolWindow& w = r.open();
  r.palette().LoadTools(18);
  auto& f = r.frame<TCustKFrame>();
  EXPECT_EQ(f.cells.size(), 9u);
  // The starting kernel has a 1 in the centre cell of a 3 x 3 grid.
  EXPECT_EQ(f.cell(1, 1), "1");
  // "none" takes position 0, so the saved kernels start at position 1 in the list.
  EXPECT_EQ(f.PresetList, std::vector<std::string>{"none"});
  f.press(true);
  // Previewing writes the kernel to a numbered file, and the held step carries that file's name.
  EXPECT_TRUE(fs::exists(r.dir / "QLAK00000.pkf"));
  EXPECT_EQ(r.host().held().Text, "QLAK00000.pkf");
  EXPECT_EQ(r.host().held().Caption, "Custom");
  EXPECT_EQ(r.host().held().ImageIndex, 107);
  r.ui.shown.clear();
  // A lone minus sign is accepted without a message, since it is how typing a negative number
  // begins.
  f.setCell(0, 1, "-");
  EXPECT_TRUE(r.ui.shown.empty());
  f.setCell(0, 1, "x");
  EXPECT_TRUE(r.ui.sawText("Invalid Value : x"));
  f.setCell(0, 1, "91");
  EXPECT_TRUE(r.ui.sawText("Invalid Value ~~ Out Of Range :  91"));
  // The selection moves to the rejected cell, column 0, row 1.
  EXPECT_EQ(f.selCol, 0);
  EXPECT_EQ(f.selRow, 1);
  // All zero previews.
  for (auto& s : f.cells) s = "0";
  f.PreviewClick();
  EXPECT_TRUE(r.host().applyEnabled());
  EXPECT_TRUE(Same(w.shown, Expected(w, &r.host().held())));
  // The press wrote file 0 and the preview above file 1, so eight more end at number 9. The
  // rejected cell edits used up no number.
  for (int i = 0; i < 8; ++i) f.PreviewClick();
  EXPECT_TRUE(fs::exists(r.dir / "QLAK00009.pkf"));
  EXPECT_FALSE(fs::exists(r.dir / "QLAK00010.pkf"));
  // Presets: no name, then a name; a 5 x 5 fills 25 cells.
  f.SaveAsPreset();
  EXPECT_TRUE(r.ui.sawText("Please Specify a name for this kernel"));
  f.NameEdit = "zeros";
  f.SaveAsPreset();
  ASSERT_EQ(r.stores.kernels.size(), 1u);
  EXPECT_EQ(f.PresetIndex, 1);
  Kernel k5;
  k5.a = k5.b = 5;
  // The values run from -12 to 12, so a value tells its own position: value = index - 12.
  for (int i = 0; i < 25; ++i) k5.values.push_back(static_cast<float>(i - 12));
  r.stores.kernels.push_back({"five", k5});
  Kernel odd;
  odd.a = odd.b = 4;
  odd.values.assign(16, 1);
  r.stores.kernels.push_back({"four", odd});
  // The two kernels were put straight into the store, so the list has to be rebuilt before they
  // can be picked.
  f.FillPresets();
  f.PresetChange(2);
  EXPECT_EQ(f.SizeRadio, 1);
  EXPECT_EQ(f.cells.size(), 25u);
  // cell(1, 2) reads index 1 * 5 + 2 = 7, and 7 - 12 = -5. The second argument moves fastest
  // through the stored values.
  EXPECT_EQ(f.cell(1, 2), "-5");
  f.PresetChange(3);
  EXPECT_TRUE(r.ui.sawText("Kernel preset size not supported"));
  // The 4 x 4 kernel is refused with a message and the 5 x 5 grid on show stays as it was.
  EXPECT_EQ(f.cells.size(), 25u);
  f.PresetIndex = 1;
  f.DeletePreset();
  EXPECT_EQ(r.stores.kernels.size(), 2u);
  // Two kernels remain, plus the "none" entry.
  EXPECT_EQ(f.PresetList.size(), 3u);
}

TEST(LogoFrame, SlotsDrawOnTheScreenOnlyAndPreview) {
  Rig r;
  FakeToolWindow& w = r.open();
  const std::string logo = (r.dir / "logo.bmp").string();
  // Mat takes rows first, so the logo is 10 wide and 8 high. BMP stores pixels without loss, which
  // lets the test compare exact colours.
  ASSERT_TRUE(cv::imwrite(logo, cv::Mat(8, 10, CV_8UC3, cv::Scalar(0, 0, 255))));
  r.palette().LoadTools(17);
  auto& f = r.frame<TLogoFRame>();
  f.press(true);
  EXPECT_TRUE(r.ui.sawText("Please select an image to display first"));
  f.press(false);
  // Copying a Mat shares its pixels, so a clone is needed to notice a change to the working
  // picture.
  const cv::Mat before = w.picture.clone();
  r.ui.answerFile(logo);
  f.BrowseClick();
  EXPECT_EQ(w.logoSlots[0].fileName, logo);
  // The logo appears as soon as a file is chosen, before any press, and by default it covers the
  // top left pixel.
  EXPECT_EQ(w.shown.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
  EXPECT_TRUE(Same(w.picture, before));  // the working picture is untouched
  f.SizeChange("0");
  EXPECT_TRUE(r.ui.sawText("Size must be a whole number from 1 to 1000"));
  // A refused size leaves the slot's previous value in place.
  EXPECT_EQ(w.logoSlots[0].sizePercent, 100);
  f.SizeChange("50");
  EXPECT_EQ(w.logoSlots[0].sizePercent, 50);
  f.CornerChange(3);
  f.press(true);
  const TAdjustmentRec& h = r.host().held();
  EXPECT_EQ(h.OpCode, opLogo);
  EXPECT_EQ(h.Caption, "Logo Image 1");
  EXPECT_EQ(h.IParam2, 3);
  EXPECT_EQ(h.IParam4, 50);
  EXPECT_EQ(h.ImageIndex, 67);
  EXPECT_TRUE(Same(w.shown, Expected(w, &h)));
  f.SlotChange(2);
  // Each slot keeps its own file and size, so an unused slot shows an empty name and 100 percent.
  EXPECT_EQ(f.FileBox, "");
  EXPECT_EQ(f.SizeBox, "100");
}

TEST(HistogramFrame, CountsAndColourRange) {
  std::array<int64_t, 256> counts{};
  CountHistogram(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0)), 0, counts);
  // Channel 0 counts all three bytes of each pixel: 10 * 10 * 3 = 300.
  EXPECT_EQ(counts[0], 300);
  cv::Mat m(3, 5, CV_8UC3);
  // A freshly allocated Mat has no gaps between its rows, so its 3 * 5 * 3 = 45 bytes can be
  // filled as one run, each value occurring once.
  for (int i = 0; i < 45; ++i) m.data[i] = static_cast<uint8_t>(i);
  CountHistogram(m, 1, counts);  // red: bytes 2, 5, 8, ...
  EXPECT_EQ(counts[2], 1);
  // The call before left 300 here, so a 0 shows that counting starts from cleared bins.
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[44], 1);
  CountHistogram(m, 3, counts);
  EXPECT_EQ(counts[0], 1);
  // Channel 3 is blue, the first byte of each pixel: 0, 3, 6 and so on up to 42.
  EXPECT_EQ(counts[42], 1);

  Rig r;
  FakeToolWindow& w = r.open();
  r.palette().LoadTools(19);
  auto& f = r.frame<THistoFrame>();
  EXPECT_EQ(f.range.subBeg(), 0);
  EXPECT_EQ(f.range.subEnd(), 255);
  int64_t total = 0;
  for (int64_t v : f.counts) total += v;
  EXPECT_EQ(total, 96 * 64 * 3);
  int redraws = 0;
  f.histogramChanged = [&] { ++redraws; };
  f.press(THistoFrame::Graph, true);
  f.setSubRange(10, 200);
  EXPECT_EQ(r.host().held().IParam1, 10);
  EXPECT_EQ(r.host().held().IParam2, 200);
  f.setColourRange(2);
  // The callback was set before the graph press and the range change, so a count of one means that
  // only the colour change redraws the histogram.
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(f.areaColour, 0x008000u);
  EXPECT_EQ(r.host().held().IParam3, 2);
  EXPECT_TRUE(r.host().applyEnabled());
  total = 0;
  for (int64_t v : f.counts) total += v;
  // One channel is counted now, so the total is one per pixel. The sub range of 10 to 200 does not
  // narrow the counts.
  EXPECT_EQ(total, 96 * 64);
  (void)w;
}
