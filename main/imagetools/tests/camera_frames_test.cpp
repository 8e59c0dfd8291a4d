// Camera-file settings: the converter frame over the scripted converter,
// the Bayer frame over a generated .BAY file, the QKF frame over a fake
// reader.
#include <fstream>

#include "rig.h"
#include "zen/imagetools/camera_frames.h"
#include "zen/imagetools/measure_frames.h"
#include "zen/video/fake_converter.h"
#include "zen/video/frame_source.h"

using namespace zen;
using namespace zen::imagetools;
using namespace zen::imagetools::test;

namespace {

// A window over a converter recording of the scripted converter.
struct VsfRig : Rig {
  // Points into the converter that w->source owns after the move below, so it is valid only while
  // that source lives.
  video::FakeConverter* fc = nullptr;
  FakeToolWindow* w = nullptr;
  fs::path file;

  // The hook runs before the converter is moved into the source and before open, so a test can
  // preset values the opening and the frame will read.
  explicit VsfRig(std::function<void(video::FakeConverter&)> before = {}) {
    file = dir / "q.vsf";
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before open looks at its path.
    std::ofstream(file) << "x";
    windows.push_back(std::make_unique<FakeToolWindow>());
    w = windows.back().get();
    auto conv = std::make_unique<video::FakeConverter>();
    fc = conv.get();
    if (before) before(*fc);
    w->source = std::make_unique<video::ConverterSource>(std::move(conv), 1);
    w->state.fileName = file.string();
    // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed open is
    // recorded and the setup carries on.
    const video::OpenResult r = w->source->open(w->state);
    EXPECT_TRUE(r.ok) << r.error;
    w->setupFrameRange(nullptr);
    ws.videos.push_back(w);
    activate(*w);
    w->refreshFrame();
  }
  // The member calls since the last look, without the frame reads.
  std::vector<std::string> calls() {
    // Reading also empties the log, so each result covers just the calls since the previous look.
    // Tests call it once and drop the result to set a fresh starting point. "CurrentFrame" is
    // matched as a prefix because its entries may carry a number, while "Convert" must match
    // exactly.
    std::vector<std::string> out;
    for (const std::string& c : fc->calls)
      if (c != "Convert" && c.rfind("CurrentFrame", 0) != 0) out.push_back(c);
    fc->calls.clear();
    return out;
  }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(VsffFrame, LoadingLeavesUnknownValuesAlone) {
  VsfRig r([](video::FakeConverter& c) {
    c.gain = 3;
    c.gamma = 2;
    c.whiteBalance = 5;
    c.chroma = 120;
    c.knee = 1;
  });
  // Drops the calls made while opening, so the check at the end sees nothing but what loading the
  // frame sent.
  r.calls();
  r.palette().LoadTools(16);
  EXPECT_EQ(r.host().caption(), "VSFF Settings");
  auto& f = r.frame<TVSFFFrame>();
  EXPECT_EQ(f.GainRadio, -1);  // 3 dB has no entry
  EXPECT_EQ(f.GammaRadio, 1);
  // Radio entries sit one above the converter's value here: value 5 selects entry 6, and the click
  // test below shows entry 1 sending 0.
  EXPECT_EQ(f.WBRadio, 6);
  EXPECT_TRUE(f.AutoWBButEnabled);
  EXPECT_FALSE(f.SetCustomWBButEnabled);
  EXPECT_EQ(f.colorSpin, "120");
  EXPECT_EQ(f.KneeRadio, 1);
  // Entry 0 is conversion class 1; the class test below sends entry 1 as class 2.
  EXPECT_EQ(f.ConMethodRadio, 0);
  // Loading sent nothing to the converter.
  EXPECT_EQ(r.calls(), Calls{});
}

// The clicks pass list positions, and the frame turns them into converter values: gain entry 1
// sends 6, enhance entry 2 sends 4, white balance entry 6 sends 5. Each value must then turn up
// both in the call log and in the window's state.
TEST(VsffFrame, HandlersCallTheConverterAndKeepTheState) {
  VsfRig r;
  r.palette().LoadTools(16);
  auto& f = r.frame<TVSFFFrame>();
  video::VideoState& s = r.w->state;
  r.calls();
  const int paints = r.w->paints;

  f.GainRadioClick(1);
  f.GammaRadioClick(1);
  f.EnhanceRadioClick(2);
  f.KneeRadioClick(1);
  f.LowPAssRadioClick(1);
  f.LUTRadioClick(2);
  f.RGBMCRadioClick(1);
  f.WBRadioClick(6);
  f.colorSpinChange("150");
  f.colorSpinChange("abc");  // ignored
  // Empty text is dropped like "abc". Twelve handler calls therefore leave ten log entries, and
  // the paint count below rises by ten as well.
  f.colorSpinChange("");
  f.VSFHueTrackChange(30);
  EXPECT_EQ(r.calls(), (Calls{"Gain 6", "Gamma 2", "Enhance 4", "Knee 1", "EnableLPF 1", "LutSel 2",
                              "RGBMatrixCorrect 1", "WhiteBalance 5", "Chroma 150", "Hue 30"}));
  EXPECT_EQ(s.gain, 6);
  EXPECT_EQ(s.gamma, 2);
  EXPECT_EQ(s.enhance, 4);
  EXPECT_EQ(s.knee, 1);
  EXPECT_EQ(s.lowPass, 1);
  EXPECT_EQ(s.lutSelect, 2);
  EXPECT_TRUE(f.CustLutButVisible);
  EXPECT_EQ(s.rgbMatrix, 1);
  EXPECT_EQ(s.wbPreset, 5);
  EXPECT_EQ(s.chroma, 150);
  EXPECT_EQ(s.hue, 30);
  EXPECT_EQ(f.VSFHueST, "30");
  // Every change shows at once.
  EXPECT_EQ(r.w->paints, paints + 10);
  EXPECT_TRUE(f.AutoWBButEnabled);
  EXPECT_FALSE(f.SetCustomWBButEnabled);
  // The two white balance buttons follow the chosen entry: 6 enables the automatic one, 1 the
  // custom point, and 3 neither.
  f.WBRadioClick(1);
  EXPECT_FALSE(f.AutoWBButEnabled);
  EXPECT_TRUE(f.SetCustomWBButEnabled);
  f.WBRadioClick(3);
  EXPECT_FALSE(f.AutoWBButEnabled || f.SetCustomWBButEnabled);
  r.calls();

  // The custom point: 16-bit values, the gains read back at once.
  f.WBRadioClick(1);
  f.SetCustomWBButClick(true);
  EXPECT_EQ(r.w->mouse.mode, 18);
  // The point is rounded to whole pixels: 10.4 becomes 10 and 20.6 becomes 21.
  f.ToolMouse(18, 10.4f, 20.6f);
  EXPECT_EQ(r.calls(), (Calls{"WhiteBalance 0", "SetAwbSamplePos 10,21"}));
  // The gains come back from the converter after the sample point is set. They match 1 +
  // coordinate / 1000: 10 gives 1.010 and 21 gives 1.021.
  EXPECT_DOUBLE_EQ(s.wbGainR, 1.010);
  EXPECT_DOUBLE_EQ(s.wbGainB, 1.021);
  EXPECT_EQ(s.wbSampleX, 10);
  // Coordinates beyond the signed 16-bit range are held at its ends, so 1e9 is sent as 32767 and
  // -1e9 as -32768 instead of wrapping.
  f.ToolMouse(18, 1e9f, -1e9f);
  EXPECT_EQ(r.calls(), (Calls{"SetAwbSamplePos 32767,-32768"}));
  f.AutoWBButClick();
  EXPECT_EQ(r.calls(), (Calls{"SetFwb"}));
  // The state keeps what the converter reads back.
  r.fc->noLowPass = true;
  f.LowPAssRadioClick(1);
  // An earlier click left lowPass at 1 and this one asked for 1 again, so a 0 here can only come
  // from reading the converter back.
  EXPECT_EQ(s.lowPass, 0);
  r.calls();

  // A closed recording: the converter's refusal reaches the error box.
  r.fc->open = false;
  r.ui.shown.clear();
  f.GainRadioClick(2);
  // Stops the test unless there is exactly one message, because the next line indexes the list.
  ASSERT_EQ(r.ui.shown.size(), 1u);
  EXPECT_EQ(r.ui.shown[0].text, "not initialized");
}

TEST(VsffFrame, DialogsPaintWhileOpen) {
  VsfRig r;
  r.palette().LoadTools(16);
  auto& f = r.frame<TVSFFFrame>();
  // A Converted fired inside the chroma dialog shows at once.
  int paintsInside = -1;
  // BitBtn24Click runs this hook while the dialog counts as open. It changes the frame number
  // before firing Convert, so the pixel check afterwards can tell the new picture from the old
  // one.
  r.fc->duringChromaDlg = [&] {
    EXPECT_TRUE(r.w->paintOnConvert);
    const int before = r.w->paints;
    r.fc->currentFrame = 7;
    r.fc->Convert();
    paintsInside = r.w->paints - before;
  };
  f.BitBtn24Click();
  EXPECT_EQ(paintsInside, 1);
  // The matrix is indexed row first, so at(2, 3) is x = 3, y = 2, and Value gets the column before
  // the row.
  EXPECT_EQ(r.w->shown.at<cv::Vec3b>(2, 3)[0], video::FakeConverter::Value(7, 3, 2, 0));
  EXPECT_FALSE(r.w->paintOnConvert);
  // Once the dialog closes, its results are copied into the state, and the hue track moves along
  // with them.
  EXPECT_EQ(r.w->state.chromaGainNum, 120);
  EXPECT_EQ(r.w->state.chromaGainDen, 100);
  EXPECT_EQ(r.w->state.hue, 15);
  EXPECT_EQ(f.VSFHueTrack, 15);
  // Outside the dialog such a picture is dropped.
  const int paints = r.w->paints;
  r.fc->Convert();
  EXPECT_EQ(r.w->paints, paints);

  // The LUT dialog's ticks refresh the picture; the timer stops after it.
  bool timerOn = false;
  f.timerSwitch = [&](bool on) { timerOn = on; };
  int ticks = 0;
  // There is no running timer here: the hook calls Timer1Timer by hand, twice, and expects one
  // paint per tick. timerSwitch must already have reported the timer as on.
  r.fc->duringLutDlg = [&] {
    EXPECT_TRUE(timerOn);
    const int before = r.w->paints;
    f.Timer1Timer();
    f.Timer1Timer();
    ticks = r.w->paints - before;
  };
  f.CustLutButClick();
  EXPECT_EQ(ticks, 2);
  EXPECT_FALSE(timerOn);
  EXPECT_FALSE(f.Timer1);
  const int after = r.w->paints;
  f.Timer1Timer();  // no dialog: no tick
  EXPECT_EQ(r.w->paints, after);
}

TEST(VsffFrame, ClassChangeReopensOrKeepsTheOldClass) {
  VsfRig r;
  r.palette().LoadTools(16);
  auto& f = r.frame<TVSFFFrame>();
  r.calls();
  f.ConMethodRadioClick(1);
  const Calls c = r.calls();
  // Guards the four indexed reads below.
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c[0], "Close");
  // The class has to be set between Close and Open, since the recording is opened again under the
  // new class. The log shows it set twice before the open.
  EXPECT_EQ(c[1], "ConversionClass 2");
  EXPECT_EQ(c[2], "ConversionClass 2");
  EXPECT_EQ(c[3], "Open " + r.file.string());
  // The choice goes into the shared settings as well as into this window's state.
  EXPECT_EQ(r.settings.VSFConversion, 2);
  EXPECT_EQ(r.w->state.conversionClass, 2);
  EXPECT_TRUE(r.fc->open);

  // Class 3 and its class-2 retry both fail: the window reopens with 2.
  r.fc->failOpenForClass = {2, 3};
  r.ui.shown.clear();
  f.ConMethodRadioClick(2);
  ASSERT_FALSE(r.ui.shown.empty());
  // rfind with position 0 is a prefix test, so the message may go on after the method's name.
  EXPECT_EQ(r.ui.shown[0].text.rfind("The recording cannot be opened with Method C", 0), 0u) << r.ui.shown[0].text;
  EXPECT_EQ(r.settings.VSFConversion, 2);
  // After the failure the radio returns to entry 1, in step with the setting still at class 2.
  EXPECT_EQ(f.ConMethodRadio, 1);
  r.fc->failOpenForClass.clear();
  r.ui.shown.clear();
  f.ConMethodRadioClick(0);
  EXPECT_TRUE(r.ui.shown.empty());
  EXPECT_EQ(r.w->state.conversionClass, 1);
}

TEST(BayerFrame, CustomWhitePointFromTheMosaic) {
  Rig r;
  // Background: varied; a uniform patch of 32 x 32 pixels around (101, 57).
  std::vector<uint8_t> mosaic(video::kBayerBytes);
  // Values run from 30 to 119, so they fit a byte, and neighbouring bytes differ: i = 0 gives 30,
  // i = 1 gives 37, i = 13 gives 31.
  for (std::size_t i = 0; i < mosaic.size(); ++i) mosaic[i] = static_cast<uint8_t>(30 + (i * 7) % 90);
  // Four bytes describe one 2 x 2 pixel block. The integer division maps either pixel of a pair to
  // the same block, so (101, 57) is block column 50, row 28. The pointer leads into the vector,
  // which must not be resized.
  auto block = [&](int x, int y) { return mosaic.data() + (std::size_t(y / 2) * (video::kBayerWidth / 2) + x / 2) * 4; };
  // Steps of two visit each block once: 16 by 16 blocks, covering x 84 to 115 and y 40 to 71.
  for (int y = 41; y < 73; y += 2)
    for (int x = 85; x < 117; x += 2) {
      uint8_t* b = block(x, y);
      // Bytes 0 and 3 are the two greens, byte 1 is red and byte 2 is blue, as the white levels
      // checked below confirm.
      b[0] = 90, b[1] = 200, b[2] = 60, b[3] = 90;
    }
  // A block whose greens have a half mean: 101 and 102 give 102.
  uint8_t* odd = block(300, 200);
  odd[0] = 101, odd[1] = 150, odd[2] = 0, odd[3] = 102;
  const fs::path file = r.dir / "shot.BAY";
  // Binary mode keeps bytes that look like line ends from being translated, which would change the
  // file's length on some platforms.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(mosaic.data()),
                                              static_cast<std::streamsize>(mosaic.size()));
  r.windows.push_back(std::make_unique<FakeToolWindow>());
  FakeToolWindow& w = *r.windows.back();
  w.source = std::make_unique<video::SequenceSource>(video::kSourceBay, true);
  w.state.fileName = file.string();
  ASSERT_TRUE(w.source->open(w.state).ok);
  w.setupFrameRange(nullptr);
  r.ws.videos.push_back(&w);
  r.activate(w);
  w.refreshFrame();

  r.palette().LoadTools(16);
  EXPECT_EQ(r.host().caption(), "Bayer Settings");
  auto& f = r.frame<TBayerFrame>();
  EXPECT_FALSE(f.BAYAWBSpeedEnabled);
  f.BayerWBModeRadioClick(0);
  EXPECT_TRUE(f.BAYAWBSpeedEnabled);
  EXPECT_EQ(w.state.bayerWbMode, 0);
  f.BAYAWBSpeedClick(true);
  EXPECT_EQ(w.mouse.mode, 18);
  f.ToolMouse(18, 101, 57);
  // Taking the point ends the pick: the mouse mode drops to 0 and the button comes up. That is why
  // the button is pressed again before each later point.
  EXPECT_EQ(w.mouse.mode, 0);
  EXPECT_FALSE(f.BAYAWBSpeed);
  EXPECT_EQ(w.state.wbSampleX, 101);
  EXPECT_EQ(w.state.wbSampleY, 57);
  EXPECT_EQ(w.state.bayerWhiteR, 200);
  EXPECT_EQ(w.state.bayerWhiteG, 90);
  EXPECT_EQ(w.state.bayerWhiteB, 60);
  // The next frame develops with those levels; the patch comes out grey.
  w.refreshFrame();
  const int levels[3] = {200, 90, 60};
  // The whole picture must equal a direct development with the same red, green and blue levels,
  // not just the sampled patch.
  EXPECT_TRUE(Same(w.picture, video::DevelopBayer(mosaic.data(), levels)));
  const cv::Vec3b c = w.picture.at<cv::Vec3b>(57, 101);
  EXPECT_EQ(c[0], c[1]);
  EXPECT_EQ(c[1], c[2]);

  f.BAYAWBSpeedClick(true);
  f.ToolMouse(18, 300, 200);
  EXPECT_EQ(w.state.bayerWhiteG, 102);
  EXPECT_EQ(w.state.bayerWhiteB, 1);  // never 0
  // Points off the mosaic take its nearest block.
  f.BAYAWBSpeedClick(true);
  f.ToolMouse(18, -40, 5000);
  // x = -40 is held at column 0 and y = 5000 at the last row, so the red level is byte 1 of the
  // bottom left block.
  EXPECT_EQ(w.state.bayerWhiteR, block(0, video::kBayerHeight - 1)[1]);
  // Another mode disables the point button.
  f.BayerWBModeRadioClick(4);
  EXPECT_FALSE(f.BAYAWBSpeedEnabled);
}

namespace {
// Keeps the develop settings in plain fields. Changing the white balance or the custom white marks
// the tables as not built, while chroma, gamma, enhancement and rotation leave that flag alone.
struct FakeQkf : video::QkfDevelopSettings {
  int wb = 2, chroma = 100, gamma = 0, enhance = 2, rot = 0;
  bool built = true;
  std::array<int, 3> white{0, 0, 0};
  int whiteBalance() const override { return wb; }
  void setWhiteBalance(int p) override {
    wb = p;
    built = false;
  }
  bool tablesBuilt() const override { return built; }
  void setTablesBuilt(bool b) override { built = b; }
  std::array<int, 3> customWhite() const override { return white; }
  // Leaves wb as it is, so when the test later finds preset 5 the frame must have selected it
  // itself.
  void setCustomWhite(int r, int g, int b) override {
    white = {r, g, b};
    built = false;
  }
  int chromaPercent() const override { return chroma; }
  void setChromaPercent(int p) override { chroma = p; }
  int gammaPreset() const override { return gamma; }
  void setGammaPreset(int p) override { gamma = p; }
  int enhanceLevel() const override { return enhance; }
  void setEnhanceLevel(int l) override { enhance = l; }
  int rotation() const override { return rot; }
  void setRotation(int d) override { rot = d; }
};
}  // namespace

TEST(QkfFrame, SettingsGoToTheReader) {
  Rig r;
  FakeToolWindow& w = r.open(video::kSourceQkf);
  w.refreshFrame();
  FakeQkf q;
  q.rot = 270;
  q.chroma = 75;
  // The frame is built directly on the window and the fake instead of through the palette. Both
  // are declared earlier and so outlive it.
  TQKFFrame f(r.ctx, &w, &q);
  int modes = 0, previews = 0;
  f.SetCommandHandler([&](int m) { modes = m; });
  // These settings live in the reader, so each preview request carries a null record and there is
  // no adjustment step to hold.
  f.SetPreviewHandler([&](const TAdjustmentRec* s) {
    EXPECT_EQ(s, nullptr);
    ++previews;
  });
  f.LoadFromWindow();
  // 270 degrees is the clockwise button and 90 the anticlockwise one; the clicks below check the
  // same pairing in the other direction.
  EXPECT_EQ(f.rotation, TQKFFrame::Rot90C);
  EXPECT_EQ(f.QKChromaCombo, 3);
  EXPECT_EQ(TQKFFrame::ChromaEntries()[6], "150%");
  f.QKChromaComboChange(6);
  EXPECT_EQ(q.chroma, 150);
  f.QKRot90ASpeedClick();
  EXPECT_EQ(q.rot, 90);
  f.QKRot90CSpeedClick();
  EXPECT_EQ(q.rot, 270);
  f.QKGammaComboChange(2);
  f.QKEnhanceComboChange(4);
  EXPECT_EQ(q.gamma, 2);
  EXPECT_EQ(q.enhance, 4);
  q.built = true;
  f.QKWBComboChange(1);
  EXPECT_EQ(q.wb, 1);
  EXPECT_FALSE(q.built);

  // Row 5, column 6 is the point (6, 5) clicked below. The pixel is stored blue first, so this is
  // pure red and must reach the reader as {255, 0, 0}.
  w.picture.at<cv::Vec3b>(5, 6) = cv::Vec3b(0, 0, 255);
  f.QKWBSpeedClick(true);
  EXPECT_EQ(modes, 18);
  // Set back to true because the preset change above cleared it; otherwise the check after the
  // click would prove nothing.
  q.built = true;
  f.ToolMouse(18, 6, 5);
  EXPECT_EQ(q.white, (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(q.wb, 5);
  EXPECT_FALSE(q.built);
  EXPECT_EQ(f.QKWBCombo, 5);
  EXPECT_EQ(modes, 0);
  // One preview each for chroma, the two rotations, gamma, enhancement, the white balance preset
  // and the picked point. Loading and pressing the point button add none.
  EXPECT_EQ(previews, 7);
}

TEST(WindowMarker, RedTwentyPixelOutlineHiddenUntilShown) {
  FakeToolWindow w;
  EXPECT_FALSE(w.marker.shown);
  EXPECT_EQ(w.marker.rect.size(), cv::Size(20, 20));
  EXPECT_EQ(w.marker.colour, 0x0000FFu);
  EXPECT_EQ(w.marker.shape, TQELShapeType::stRectangle);
  int changes = 0;
  w.markerChanged = [&] { ++changes; };
  // The marker is changed on a copy and handed over whole, so three altered fields cause a single
  // notification.
  app::VideoWindowCore::OwnMarker m = w.marker;
  m.shown = true;
  m.rect = cv::Rect(30, 40, 20, 20);
  m.shape = TQELShapeType::stEllipse;
  w.setMarker(m);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(w.marker.shown);
  EXPECT_EQ(w.marker.rect.x, 30);
  // Freed from the clock and bound again: the window says so each time.
  int sync = 0;
  w.synchronisedChanged = [&] { ++sync; };
  w.release();
  // The window is already free, so this second release reports nothing; the first release and the
  // later synchronise make up the two.
  w.release();
  EXPECT_FALSE(w.synchronised());
  w.synchronise(0);
  EXPECT_EQ(sync, 2);
  // The callbacks refer to locals declared after the window, which are destroyed before it.
  // Clearing them keeps the window from calling into dead variables while it is torn down.
  w.markerChanged = nullptr;
  w.synchronisedChanged = nullptr;
}

TEST(WindowMarker, CalibrationPointsShownWhileHovered) {
  Rig r;
  FakeToolWindow& w = r.open();
  r.palette().LoadTools(11);
  auto& c = r.frame<TCalibrateFrame>();
  // A coordinate of -1 marks a point that has not been picked.
  c.pt1[0] = c.pt1[1] = -1;
  c.pointBoxHover(1, true);  // not picked yet: no marker
  EXPECT_FALSE(w.marker.shown);
  c.ToolMouse(1, 30.4f, 40.6f);
  c.pointBoxHover(1, true);
  EXPECT_TRUE(w.marker.shown);
  // The square is centred on the rounded point: (30.4, 40.6) becomes (30, 41), and taking 10 from
  // each gives the corner (20, 31).
  EXPECT_EQ(w.marker.rect, cv::Rect(20, 31, 20, 20));
  c.pointBoxHover(1, false);
  EXPECT_FALSE(w.marker.shown);
  // Shows the marker again so that closing the tool has something to hide.
  c.pointBoxHover(1, true);
  r.palette().LoadTools(13);  // closing the tool hides it
  EXPECT_FALSE(w.marker.shown);
}
