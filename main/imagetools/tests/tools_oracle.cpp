// Previews against the command-line engine and the histogram against numpy:
// what the host shows is what zen-adjust makes of the same steps.
#include "rig.h"

#include <QGuiApplication>

#include <cstdio>
#include <fstream>
#include <random>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "zen/imagetools/filter_frames.h"
#include "zen/imagetools/measure.h"
#include "zen/imagetools/measure_frames.h"
#include "zen/imagetools/record_frames.h"
#include "zen/imagetools/window_frames.h"

using namespace zen;
using namespace zen::imagetools;
using namespace zen::imagetools::test;

namespace {

// GuiApp() has to run first, because QGuiApplication::instance() gives null until an application
// object exists. The tests here call this for that effect and drop the reference.
QGuiApplication& App() {
  GuiApp();
  return *static_cast<QGuiApplication*>(QGuiApplication::instance());
}

// The string goes through the system shell, so callers may use pipes and redirections. The result
// is the raw status of std::system, which callers compare only with 0.
int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string Adjust() { return std::string(ZEN_BINARY_DIR) + "/main/imaging/zen-adjust"; }

// Writes the records back to back with no count or header between them. The stream closes on
// return, so the file is complete before a command reads it.
void WriteSteps(const fs::path& p, const std::vector<TAdjustmentRec>& steps) {
  // Binary mode keeps the record bytes from being changed by newline translation.
  std::ofstream out(p, std::ios::binary);
  for (const TAdjustmentRec& s : steps) {
    const std::vector<uint8_t> b = WriteAdjustmentRec(s);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
}

// The command that puts the window's list and the host's held step through
// zen-adjust on the window's source frame; its picture is `out`. Files are
// named by `tag`, so that one batch can run the commands of many previews.
std::vector<std::string> ZenAdjustCommand(Rig& r, FakeToolWindow& w, const std::string& tag, const fs::path& out) {
  // Works on a copy of the list, so adding the held step leaves the window's own adjustments as
  // they were. The host must still hold the step, so call this before ApplyButClick.
  std::vector<TAdjustmentRec> steps = w.adjustments;
  steps.push_back(r.host().held());
  const fs::path src = r.dir / ("src" + tag + ".png"), rec = r.dir / ("steps" + tag + ".rec");
  // Without this a picture left from an earlier run could pass for the result of a command that
  // wrote nothing.
  fs::remove(out);
  // Writes the untouched generated frame, not w.shown, since the command applies the whole list
  // itself. PNG is lossless, so the command starts from the exact pixels.
  cv::imwrite(src.string(), GeneratedFrame(w.state.currentFrame));
  WriteSteps(rec, steps);
  return {src.string(), out.string(), "--record", rec.string(), "--templates", r.dir.string()};
}

// Runs commands through one zen-adjust --batch process (a start per command
// costs more than the command); their exit statuses, -1 for any left
// unanswered.
std::vector<int> ZenAdjustBatch(const fs::path& dir, const std::vector<std::vector<std::string>>& commands) {
  // The names are fixed, so a second batch in the same directory overwrites the first one's files.
  const fs::path in = dir / "batch.txt", answers = dir / "batch-out.txt";
  {
    // The inner block closes the stream, and so flushes it, before the process below reads the
    // file.
    std::ofstream f(in, std::ios::binary);
    for (const auto& c : commands) {
      // One command to a line, its arguments parted by tabs and not quoted: "src0.png", tab,
      // "out0.png", tab, "--record" and so on. An argument must therefore hold no tab or newline.
      for (size_t i = 0; i < c.size(); ++i) f << (i ? "\t" : "") << c[i];
      f << "\n";
    }
  }
  // An ASSERT cannot be used in a function that returns a value. Going on after a failure also
  // lets the answers that did arrive be read and reported.
  EXPECT_EQ(Shell(Adjust() + " --batch < " + in.string() + " > " + answers.string()), 0);
  std::vector<int> status;
  std::ifstream f(answers, std::ios::binary);
  std::string word;
  int code = 0;
  size_t outBytes = 0, errBytes = 0;
  // Each answer is a header of the word "exit", the status and two byte counts, then that many
  // bytes of text. The size test comes first, so nothing is read past the last expected answer; a
  // broken header ends the loop.
  while (status.size() < commands.size() && f >> word >> code >> outBytes >> errBytes && word == "exit") {
    // Formatted reading stops right behind the last number. The one separator character there is
    // taken out, or the text would start a byte early and the next header would be out of step.
    f.get();
    // Output and error text are read together by length, so line breaks or the word "exit" inside
    // them cannot be taken for a header.
    std::string text(outBytes + errBytes, '\0');
    f.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (code != 0) ADD_FAILURE() << "zen-adjust: " << text;
    status.push_back(code);
  }
  // Pads to one status per command, so callers can index by command number. With three commands
  // and a single answer of 0 the result is 0, -1, -1.
  status.resize(commands.size(), -1);
  return status;
}

}  // namespace

// Works in two passes. The first sets up each row's tool, keeps its preview and the matching
// command, applies the step and checks that the window's refresh looks the same. The second runs
// all commands in one batch and compares their pictures with the kept previews.
TEST(ToolsOracle, EveryPreviewEqualsZenAdjust) {
  App();
  Rig r;
  FakeToolWindow& w = r.open();
  const std::string logo = (r.dir / "logo.bmp").string();
  cv::Mat l(10, 14, CV_8UC3);
  // The linear index works because a newly allocated Mat has no gaps between its rows: 10 * 14 * 3
  // = 420 bytes. The cast wraps values at 256, so i = 24 gives 264 and stores 8.
  for (int i = 0; i < 10 * 14 * 3; ++i) l.data[i] = static_cast<uint8_t>(i * 11);
  ASSERT_TRUE(cv::imwrite(logo, l));
  TAdjustmentRec bright;
  bright.OpCode = opBrightContGamma;
  bright.IParam1 = 10;
  bright.IParam2 = -5;
  bright.FParam1 = 0.8f;
  TAdjustmentRec cut;
  cut.OpCode = opCutOut;
  cut.IParam1 = 4;
  cut.IParam2 = 4;
  cut.IParam3 = 83;
  cut.IParam4 = 59;
  cut.Flag = 1;
  cut.IParam5 = 1;
  cut.IParam6 = 0;
  cut.IParam7 = 9;
  // These two steps stand before every row's own step, so each preview is tested on top of a list
  // that is not empty. The resize(2) at the end of each round counts on there being exactly two.
  w.addAdjustment(bright);
  w.addAdjustment(cut);
  w.localStep(3);

  struct Row {
    const char* what;
    int tool;
    // Sets the controls and brings up the preview. The frame arrives as its base class and is cast
    // without a check, so `tool` must be the number that loads the class the action casts to.
    std::function<void(ToolFrame&)> act;
  };
  using E = TEdgeDetectFrame;
  using B = TBinaryFrame;
  using C = TColCorFrame;
  using F1 = TFilter1Frame;
  using F2 = TFilter2Frame;
  // This helper and the three after it return an action that first runs the optional `set` and
  // then presses the button, so the preview is made from the row's values. `set` is captured by
  // value because the action outlives the helper's arguments.
  auto edge = [](E::Button b, std::function<void(E&)> set = {}) {
    return [b, set](ToolFrame& f) {
      if (set) set(static_cast<E&>(f));
      static_cast<E&>(f).press(b, true);
    };
  };
  auto bin = [](B::Button b, std::function<void(B&)> set = {}) {
    return [b, set](ToolFrame& f) {
      if (set) set(static_cast<B&>(f));
      static_cast<B&>(f).press(b, true);
    };
  };
  auto col = [](C::Button b, std::function<void(C&)> set = {}) {
    return [b, set](ToolFrame& f) {
      if (set) set(static_cast<C&>(f));
      static_cast<C&>(f).press(b, true);
    };
  };
  auto f1 = [](F1::Button b, std::function<void(F1&)> set = {}) {
    return [b, set](ToolFrame& f) {
      if (set) set(static_cast<F1&>(f));
      static_cast<F1&>(f).press(b, true);
    };
  };
  // Captures the two texts as bare pointers, which is sound for the string literals passed in the
  // table. The boxes are written after PassTypeChange, so the row's values are the last ones set.
  auto freq = [](int type, int pass, const char* lo, const char* hi) {
    return [=](ToolFrame& fr) {
      auto& f = static_cast<F2&>(fr);
      f.TypeRadio = type;
      f.PassTypeChange(pass);
      f.LowBox = lo;
      f.HighBox = hi;
      f.setOrder(3);
      f.press(F2::Frequency, true);
    };
  };
  // A row's position is also its number in the file names and in the vectors below. Edges in the
  // cut-out row are inclusive: 2 to 41 goes with width 40, and 3 to 32 with height 30. Some rows
  // change a control after the press, such as "auto threshold" and "graph", so their preview has
  // to follow a button that is already down.
  const std::vector<Row> rows = {
      {"sobel grey", 2, edge(E::PreviewSobG)},
      {"sobel colour", 2, edge(E::PrevSobC)},
      {"prewitt", 2, edge(E::PrevPrew)},
      {"inside", 2, edge(E::PrvBound)},
      {"outside", 2, edge(E::PrvBound, [](E& f) { f.BETypeRadio = 1; })},
      {"canny double", 2, edge(E::PrevCanny)},
      {"canny single", 2, edge(E::PrevCanny, [](E& f) { f.CannyTypeRadio = 1; f.CannySPin = 3; })},
      {"fuzzy", 2, edge(E::PrevCFE)},
      {"brightness", 3, [](ToolFrame& f) { static_cast<TBriConFRame&>(f).setBright(-40); static_cast<TBriConFRame&>(f).setGamma(6); }},
      {"threshold", 4, bin(B::ThreshBut, [](B& f) { f.ThresholdTB = 90; })},
      {"auto threshold", 4, [](ToolFrame& f) { static_cast<B&>(f).press(B::ThreshBut, true); static_cast<B&>(f).setAutoThreshold(true); }},
      {"erode square", 4, bin(B::Erode)},
      {"dilate row", 4, bin(B::Dilate, [](B& f) { f.Shape = 1; f.EDSizeSpin = 5; })},
      {"open column", 4, bin(B::Open, [](B& f) { f.Shape = 2; })},
      {"close", 4, bin(B::Close, [](B& f) { f.EDOCITSpin = 3; })},
      {"rotate", 5, [](ToolFrame& f) { auto& r = static_cast<TRotateFLipFrame&>(f); r.FlipRadio = 2; r.RotateRadio = 1; r.RotateAngle = 12.5; r.press(true); }},
      {"rotate none", 5, [](ToolFrame& f) { static_cast<TRotateFLipFrame&>(f).press(true); }},
      {"balance", 7, col(C::ColourBal, [](C& f) { f.redTB = 30; f.blueTB = -20; })},
      {"solar", 7, col(C::Solar)},
      {"invert", 7, col(C::Invert)},
      {"sepia", 7, col(C::Sepia)},
      {"grey intensity", 7, col(C::Grey, [](C& f) { f.GreyMode = 1; })},
      {"channel G", 7, col(C::Channel, [](C& f) { f.ChannelPick = 1; })},
      {"hsv", 7, col(C::Hsv, [](C& f) { f.HAlter = 45; f.SAlter = -30; f.VAlter = 20; })},
      {"yiq Y", 7, col(C::Yiq)},
      {"yiq I", 7, col(C::Yiq, [](C& f) { f.YiqPick = 1; })},
      {"yiq Q", 7, col(C::Yiq, [](C& f) { f.YiqPick = 2; })},
      {"low pass", 8, f1(F1::LowPass, [](F1& f) { f.LowPassTrack = 2; })},
      {"gaussian", 8, f1(F1::Gaussian, [](F1& f) { f.GaussTrack = 4; })},
      {"high pass", 8, f1(F1::HighPass, [](F1& f) { f.HighPassTrack = 2; })},
      {"sharpener", 8, f1(F1::Sharpener)},
      {"edge enhance", 8, f1(F1::EdgeEnhance, [](F1& f) { f.VemECombo = 3; })},
      {"edge enhance 1055", 8, f1(F1::EdgeEnhance2, [](F1& f) { f.VemECombo = 1; })},
      {"gauss low", 9, freq(0, 0, "0", "30")},
      {"gauss high", 9, freq(0, 1, "20", "100")},
      {"gauss band", 9, freq(0, 2, "10", "40")},
      {"gauss stop", 9, freq(0, 3, "10", "40")},
      {"butter low", 9, freq(1, 0, "0", "25")},
      {"butter band", 9, freq(1, 2, "5", "60")},
      {"median", 9, [](ToolFrame& f) { static_cast<F2&>(f).MedianTrack = 2; static_cast<F2&>(f).press(F2::Median, true); }},
      {"average", 9, [](ToolFrame& f) { static_cast<F2&>(f).press(F2::Average, true); }},
      {"wiener", 10, [](ToolFrame& f) { auto& m = static_cast<TMotionBlurFrame&>(f); m.Direction = 1; m.Blur = 3; m.press(true); }},
      {"expansion", 19, [](ToolFrame& f) { static_cast<THistoFrame&>(f).press(THistoFrame::Expansion, true); }},
      {"ramp", 19, [](ToolFrame& f) { static_cast<THistoFrame&>(f).SlopeSign = 2; static_cast<THistoFrame&>(f).press(THistoFrame::Ramp, true); }},
      {"graph", 19, [](ToolFrame& f) { auto& h = static_cast<THistoFrame&>(f); h.press(THistoFrame::Graph, true); h.setColourRange(1); h.setSubRange(20, 180); }},
      {"logo", 17, [&logo](ToolFrame& f) { auto& lg = static_cast<TLogoFRame&>(f); lg.setFile(logo); lg.CornerChange(1); lg.MethodChange(2); lg.SizeChange("75"); lg.press(true); }},
      {"kernel", 18, [](ToolFrame& f) { auto& k = static_cast<TCustKFrame&>(f); k.SizeChange(1); k.cell(0, 0) = "3"; k.cell(4, 1) = "-2"; k.press(true); }},
      {"grid", 11, [](ToolFrame& f) { auto& c = static_cast<TCalibrateFrame&>(f); c.spinsize = 6; c.origin[0] = 13.4f; c.origin[1] = 6.6f; c.gridButton(TCalibrateFrame::Square, true); }},
      {"polar grid", 11, [](ToolFrame& f) { auto& c = static_cast<TCalibrateFrame&>(f); c.spinsize = 5; c.RotateDisplay = 20; c.origin[0] = 40; c.origin[1] = 30; c.gridButton(TCalibrateFrame::Polar, true); }},
      {"mark", 23, [](ToolFrame& f) { auto& m = static_cast<TMeasure2Frame&>(f); m.NewMarkEdit = "M1"; m.PlaceMark(30.4f, 20.6f); }},
      {"line", 12, [](ToolFrame& f) { auto& a = static_cast<TAnnotateFrame&>(f); a.line[0] = 5; a.line[1] = 4; a.line[2] = 60; a.line[3] = 41; a.currentColour = 0x00FF00; a.LineThickSpin = 3; a.TextAnnSpeedClick(false, true); }},
      {"text", 12, [](ToolFrame& f) { auto& a = static_cast<TAnnotateFrame&>(f); a.AnnText = "Zen"; a.AnPosXSpin = "4"; a.AnPosYSpin = "6"; a.txtBCRB = 2; a.font.name = "DejaVu Sans"; a.font.size = 14; a.TextAnnSpeedClick(true, true); }},
      {"stamp", 12, [](ToolFrame& f) { auto& a = static_cast<TAnnotateFrame&>(f); a.font.name = "DejaVu Sans"; a.font.size = 12; a.AnnTypeRadioClick(TAnnotateFrame::TimingMs); a.DPSpin = 1; a.TextAnnSpeedClick(true, true); }},
      {"batch text", 12, [](ToolFrame& f) { auto& a = static_cast<TAnnotateFrame&>(f); a.AnnText = "Car"; a.font.name = "DejaVu Sans"; a.BatchCheckBoxClick(true); a.TextAnnSpeedClick(true, true); }},
      {"cut-out", 14, [](ToolFrame& f) { auto& c = static_cast<TCropFrame&>(f); c.left = 2; c.top = 3; c.right = 41; c.bottom = 32; c.width = 40; c.height = 30; c.REsizeSpeedClick(TCropFrame::CutOut, true); }},
      {"cut-out panning", 14, [](ToolFrame& f) { auto& c = static_cast<TCropFrame&>(f); c.width = 30; c.height = 20; c.panStartLeft = 0; c.panStartTop = 2; c.panEndLeft = 27; c.panEndTop = 11; c.panStartFrame = 0; c.panEndFrame = 9; c.PanCheck = true; c.REsizeSpeedClick(TCropFrame::CutOut, true); }},
      {"resize", 14, [](ToolFrame& f) { auto& c = static_cast<TCropFrame&>(f); c.newwidth = "40"; c.newheight = "30"; c.REsizeSpeedClick(TCropFrame::Resize, true); }},
      {"smart resize", 14, [](ToolFrame& f) { auto& c = static_cast<TCropFrame&>(f); c.newwidth = "120"; c.newheight = "70"; c.INTERRG = 1; c.REsizeSpeedClick(TCropFrame::Resize, true); }},
      {"digital zoom", 14, [](ToolFrame& f) { auto& c = static_cast<TCropFrame&>(f); c.DZCombo = "2x"; c.CutZoomSpinClick(); c.REsizeSpeedClick(TCropFrame::DZoom, true); }},
  };
  // Set before the loop, so all rows run under the same calibration scale.
  w.state.calibScale = 2;
  // The three vectors grow together, one entry a row. A failed ASSERT in the loop leaves the whole
  // test, so index i means the same row in each of them later.
  std::vector<std::vector<std::string>> commands;
  std::vector<cv::Mat> previews;
  std::vector<fs::path> outs;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    r.palette().LoadTools(row.tool);
    // Fatal, because the next statement dereferences the frame.
    ASSERT_NE(r.host().frame(), nullptr);
    row.act(*r.host().frame());
    // The command below takes the host's held step, so a row with nothing to apply ends the test
    // here, with the host's status line as the reason.
    ASSERT_TRUE(r.host().applyEnabled()) << r.host().status();
    outs.push_back(r.dir / ("out" + std::to_string(i) + ".png"));
    // Has to come before ApplyButClick: it joins the window's list and the held step, which are
    // still separate at this point.
    commands.push_back(ZenAdjustCommand(r, w, std::to_string(i), outs.back()));
    // Applied, the window's own refresh shows the same.
    const cv::Mat previewed = w.shown.clone();
    // What is kept is a clone. Copying a cv::Mat shares its pixels, so a plain copy of w.shown
    // could change with the refresh below.
    previews.push_back(previewed);
    r.host().ApplyButClick();
    w.refreshFrame();
    EXPECT_TRUE(Same(w.shown, previewed));
    // Drops the step just applied and leaves `bright` and `cut`, so the next row starts from the
    // same list.
    w.adjustments.resize(2);
  }
  // What zen-adjust makes of each row's steps is what the preview showed.
  const std::vector<int> status = ZenAdjustBatch(r.dir, commands);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(status[i], 0);
    const cv::Mat want = cv::imread(outs[i].string(), cv::IMREAD_COLOR);
    // imread reports a missing or unreadable file by an empty Mat, not an exception. As the old
    // output was removed beforehand, an empty picture means that the command wrote no usable one.
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(Same(previews[i], want));
  }
}

// Sets an overlay through the frame's controls and gives the same values to zen-adjust as options;
// the window's picture and the written one must agree.
TEST(ToolsOracle, OverlaySettingsEqualZenAdjust) {
  App();
  Rig r;
  FakeToolWindow& base = r.open();
  // The shift by 5 makes the overlay's picture come from another frame number than the base's. The
  // filled white disc sits at the centre of the 64 by 48 picture.
  auto overFrames = [](int n) {
    cv::Mat m = GeneratedFrame(n + 5, 64, 48);
    cv::circle(m, {32, 24}, 12, {255, 255, 255}, -1);
    return m;
  };
  r.windows.push_back(std::make_unique<FakeToolWindow>(overFrames, 10, 0));
  // The reference stays good if r.windows grows, since the vector moves only the owning pointers
  // and not the windows.
  FakeToolWindow& over = *r.windows.back();
  r.ws.videos.push_back(&over);
  ASSERT_TRUE(base.attachOverlay(&over));
  // The tools are told after the attachment has succeeded, and before the overlay frame is fetched
  // and set.
  r.tools->overlayAttached(&base);
  auto& f = r.frame<TAVIOverlayFrame>();
  f.setMethod(5);
  f.setStyle(2);
  f.setZoomText("150");
  f.setAngle(12.5);
  // The step is set before PanLeft, which is the call that uses it.
  f.PanStep = "5";
  f.PanLeft();
  cv::imwrite((r.dir / "base.png").string(), GeneratedFrame(base.state.currentFrame));
  cv::imwrite((r.dir / "over.png").string(), over.picture);
  // The options repeat the settings above: zoom 150 is --i3, style 2 is --i4 and the angle 12.5 is
  // --f1. The two fives are the method and a single pan step. Change a setting and its option
  // together.
  ASSERT_EQ(Shell(Adjust() + " " + (r.dir / "base.png").string() + " " + (r.dir / "out.png").string() + " --overlay " +
                (r.dir / "over.png").string() + " --i2 5 --i3 150 --i4 2 --i5 5 --i6 0 --f1 12.5"),
            0);
  EXPECT_TRUE(Same(base.shown, cv::imread((r.dir / "out.png").string(), cv::IMREAD_COLOR)));
  // Detached while the overlay window still exists; r.windows destroys it when the test ends.
  base.detachOverlay();
}

TEST(ToolsOracle, HistogramCountsEqualNumpy) {
  Rig r;
  cv::Mat m(61, 97, CV_8UC3);
  // The fixed seed gives the same picture on each run, so a failing value can be reproduced.
  cv::RNG rng(1234);
  // The upper bound is exclusive for a uniform fill, so bytes from 0 to 255 occur.
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  const fs::path png = r.dir / "random.png";
  cv::imwrite(png.string(), m);
  // Range 0 counts the bytes of all three channels together. Ranges 1, 2 and 3 are red, green and
  // blue, which the script maps to the indices 2, 1 and 0 because OpenCV stores pixels as BGR.
  for (int range = 0; range < 4; ++range) {
    std::array<int64_t, 256> counts{};
    CountHistogram(m, range, counts);
    const fs::path out = r.dir / "counts.txt";
    // minlength=256 makes numpy print a number for values that never occur too, so the output
    // lines up with the 256 entries of `counts`. The script stands in single quotes for the shell
    // and so uses only double quotes inside.
    const std::string py = std::string(ZEN_PYTHON) +
                           " -c 'import cv2,numpy as np,sys; m=cv2.imread(sys.argv[1]); r=int(sys.argv[2]); "
                           "v=m.reshape(-1) if r==0 else m[:,:,{1:2,2:1,3:0}[r]].reshape(-1); "
                           "print(\" \".join(map(str,np.bincount(v,minlength=256))))' " +
                           png.string() + " " + std::to_string(range) + " > " + out.string();
    ASSERT_EQ(Shell(py), 0);
    std::ifstream in(out);
    for (int v = 0; v < 256; ++v) {
      // No count can equal -1, so output that ends early fails here instead of passing for a value
      // that did not occur.
      int64_t n = -1;
      in >> n;
      EXPECT_EQ(counts[static_cast<std::size_t>(v)], n) << "range " << range << " value " << v;
    }
  }
}

// Catches the record that each frame hands to its preview handler, writes it to a file and has the
// Python script decode it. The fields are thus checked by a reader that shares no code with
// WriteAdjustmentRec.
TEST(ToolsOracle, RecordsFromControlsReadByTheStructScript) {
  Rig r;
  struct Row {
    TAdjustmentRec rec;
    const char* expect;  // Python dict literal of fields
  };
  std::vector<Row> rows;
  // Runs `act` with a handler that keeps the last record reported. The handler refers to locals of
  // this call, so `act` must trigger the preview before it returns. Using a frame again, as `e`
  // and `c` are, installs a new handler first.
  auto add = [&](ToolFrame& f, std::function<void()> act, const char* expect) {
    const TAdjustmentRec* seen = nullptr;
    TAdjustmentRec copy;
    f.SetPreviewHandler([&](const TAdjustmentRec* s) {
      // The record is copied at once, as the pointer need not stay valid after the callback.
      // `seen` is only tested for null, so a last report of "no step" fails the check below.
      if (s) copy = *s;
      seen = s;
    });
    act();
    ASSERT_NE(seen, nullptr) << expect;
    rows.push_back({copy, expect});
  };
  TBriConFRame b;
  // The expected number is the float nearest to 1.9 written out as a double. Python compares
  // exactly, so a plain 1.9 would not match.
  add(b, [&] { b.setGamma(1); }, "{'OpCode':100,'FParam1':1.899999976158142,'Caption':'Bright / Cont / Gamma)','ImageIndex':72}");
  TFilter1Frame f1;
  // The track at 49 is expected in the record as 99, that is 2 * 49 + 1.
  add(f1, [&] { f1.GaussTrack = 49; f1.press(TFilter1Frame::Gaussian, true); },
      "{'OpCode':8,'IParam1':99,'Caption':'Gausian Filter','ImageIndex':77}");
  TEdgeDetectFrame e;
  add(e, [&] { e.press(TEdgeDetectFrame::PrevPrew, true); }, "{'OpCode':33,'Caption':'Prewit Edge','ImageIndex':68}");
  add(e, [&] { e.press(TEdgeDetectFrame::PrevCanny, true); },
      "{'OpCode':34,'IParam1':5,'IParam2':120,'IParam3':250,'FParam1':0.5,'Caption':'Canny Edge Double'}");
  TColCorFrame c(nullptr);
  add(c, [&] { c.press(TColCorFrame::Sepia, true); }, "{'OpCode':25,'Colour':0x008080,'Caption':'Sepia Toning','ImageIndex':52}");
  add(c, [&] { c.press(TColCorFrame::Channel, true); }, "{'OpCode':40,'IParam1':2,'ImageIndex':90,'Caption':'Extract Colour'}");
  TFilter2Frame f2(nullptr);
  // The single box value 30 is expected in both DParam1 and DParam2, and the order 4 in DParam3.
  add(f2, [&] { f2.TypeRadio = 1; f2.setOrder(4); f2.HighBox = "30"; f2.press(TFilter2Frame::Frequency, true); },
      "{'OpCode':13,'IParam1':0,'DParam1':30.0,'DParam2':30.0,'DParam3':4.0,'Caption':'Butterworth Filter','ImageIndex':76}");
  TMotionBlurFrame m;
  add(m, [&] { m.press(true); }, "{'OpCode':12,'IParam1':5,'IParam2':0,'FParam1':5.0,'Caption':'Wiener Filter','ImageIndex':70}");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const fs::path rec = r.dir / ("r" + std::to_string(i) + ".rec");
    WriteSteps(rec, {rows[i].rec});
    // Only the fields named in `expect` are compared, plus Disabled, which must be 0 unless the
    // row says otherwise. A missing field or unreadable JSON raises an exception, so that fails
    // too. The code stands in double quotes for the shell, so `expect` must use single quotes and
    // hold no dollar sign or backtick.
    const std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/adjrec.py dump " + rec.string() +
                            " | " + ZEN_PYTHON + " -c \"import json,sys; d=json.load(sys.stdin); e=" + rows[i].expect +
                            "; e.setdefault('Disabled',0); bad={k:(d[k],v) for k,v in e.items() if d[k]!=v}; "
                            "sys.exit(1 if bad else 0) if not bad else (print(bad), sys.exit(1))\"";
    EXPECT_EQ(Shell(cmd), 0) << rows[i].expect;
  }
}

// Length, area and angles of random point lists against numpy in float32;
// every eighth list lies on one line, where the angle must stay a number.
TEST(ToolsOracle, MeasureMathsAgreesWithNumpy) {
  // Each line of the file holds the scale, the number of points, their coordinates and then the
  // four results computed here. The script reads the lines and its exit status decides the test.
  Rig r;
  std::mt19937 rng(1234);
  // Coordinates are drawn as whole numbers and divided by 10, which gives 0.0 to 999.9. Counts
  // start at 1, so lists too short for an area or an angle are covered as well.
  std::uniform_int_distribution<int> coord(0, 9999), count(1, 8), step(-9, 9);
  const float scales[] = {1.0f, 2.5f, 20.0f, 0.37f};
  const fs::path lists = r.dir / "lists.txt";
  {
    std::ofstream out(lists);
    char buf[64];
    auto put = [&](float v) {
      // Nine significant digits are enough to get the same float32 back from the text, so the
      // script works on the very values used here.
      std::snprintf(buf, sizeof buf, "%.9g ", static_cast<double>(v));
      out << buf;
    };
    for (int i = 0; i < 200; ++i) {
      PointList pts;
      // i is a multiple of 8 for the lists on one line, and i % 5 then varies their length from 3
      // to 7 points.
      const int n = (i % 8 == 0) ? 3 + i % 5 : count(rng);
      if (i % 8 == 0) {
        // On one line through a start point, with whole steps.
        const float x0 = coord(rng) / 10.0f, y0 = coord(rng) / 10.0f;
        int dx = step(rng), dy = step(rng);
        // A step of (0, 0) would put all the points of the list on one spot instead of on a line.
        if (dx == 0 && dy == 0) dx = 1;
        for (int k = 0; k < n; ++k) {
          // Gives 0, 1, -2, 3, -4 and so on, so the points jump from one side of the start to the
          // other and the path folds back on itself at each turn.
          const int m = (k == 0) ? 0 : (k % 2 ? k : -k);
          pts.push_back(MeasurePoint::At(x0 + static_cast<float>(m * dx), y0 + static_cast<float>(m * dy)));
        }
      } else {
        for (int k = 0; k < n; ++k) pts.push_back(MeasurePoint::At(coord(rng) / 10.0f, coord(rng) / 10.0f));
      }
      // The lists on one line have i % 4 == 0 too and so always use the scale 1.0; the others go
      // through all four.
      const float scale = scales[i % 4];
      put(scale);
      out << n << ' ';
      for (const MeasurePoint& p : pts) {
        put(p.x);
        put(p.y);
      }
      put(PolylineLength(pts, scale));
      put(PolygonArea(pts, scale));
      put(Angle3Points(pts, 1));
      put(Angle4Points(pts, 1));
      out << '\n';
    }
  }
  // The block above has closed the file by now, so the script sees all 200 lines.
  EXPECT_EQ(Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/measure_check.py " + lists.string()), 0);
}
