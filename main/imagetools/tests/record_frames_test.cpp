// More measurements, annotations and crop / resize: the records they build,
// the read-outs, and what they draw on the picture on screen.
#include <cmath>

#include "rig.h"
#include "zen/imaging/routines.h"
#include "zen/imagetools/record_frames.h"

using namespace zen;
using namespace zen::imagetools;
using namespace zen::imagetools::test;

namespace {

// A window of `count` grey-pattern frames of the given size, current in the rig.
FakeToolWindow& OpenSized(Rig& r, int width, int height, int count = 10) {
  // The rig owns the window; the workspace gets only its address, which stays valid when the
  // vector grows because each window sits behind a unique_ptr.
  r.windows.push_back(std::make_unique<FakeToolWindow>(
      [width, height](int n) { return GeneratedFrame(n, width, height); }, count, 0));
  FakeToolWindow& w = *r.windows.back();
  w.adjustContext.templatesFolder = r.dir;
  r.ws.videos.push_back(&w);
  // The window must already be in ws.videos, since activate looks up its index there.
  r.activate(w);
  w.refreshFrame();
  return w;
}

// Mat::at takes the row first, hence (y, x). Pixels are in BGR order, so (0, 0, 255) is pure red.
bool Red(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x) == cv::Vec3b(0, 0, 255); }

}  // namespace

// ---- More measurements ---------------------------------------------------------

TEST(Measure2Frame, CounterCrossesAndClear) {
  Rig r;
  FakeToolWindow& w = r.open();
  w.refreshFrame();
  r.palette().LoadTools(23);
  auto& f = r.frame<TMeasure2Frame>();
  f.CountSpeedClick(true);
  // Pressing the button puts the window's mouse into mode 21, in which each report below counts
  // once and leaves a cross.
  EXPECT_EQ(w.mouse.mode, 21);
  w.mouse.report(10, 10);
  // Fractional positions are rounded to the nearest pixel: (30.4, 20.6) is marked at (30, 21), the
  // last point in the loop.
  w.mouse.report(30.4f, 20.6f);
  EXPECT_EQ(f.CountEdit, "2");
  for (auto [x, y] : {std::pair{10, 10}, {9, 10}, {11, 10}, {10, 9}, {10, 11}, {30, 21}})
    EXPECT_TRUE(Red(w.shown, x, y)) << x << "," << y;
  // The arms reach exactly one pixel from the centre, so two pixels to the right is still picture.
  EXPECT_FALSE(Red(w.shown, 12, 10));
  // "Clear" restores the picture, the count stays.
  f.BitBtn34Click();
  EXPECT_TRUE(Same(w.shown, w.picture));
  // The counter is kept apart from the drawing, and only the reset button takes it back to 0.
  EXPECT_EQ(f.counter, 2);
  f.CountResetButClick();
  EXPECT_EQ(f.CountEdit, "0");
  f.CountSpeedClick(false);
  EXPECT_EQ(w.mouse.mode, 0);
}

TEST(Measure2Frame, BoundaryLinesTable) {
  struct Case {
    float x1, y1, x2, y2;
    int d1;
    float scale;
    int64_t first[4];
    const char* dist1;
  };
  // The ends are rounded first, then moved along the normal and rounded again. For (0,0)-(30,40)
  // the length is 50 and the normal (0.8, -0.6), so d1 = 10 moves the ends by (8, -6). With d1 = 7
  // the offset (5.6, -4.2) becomes (6, -4), and the distance shown is that of the rounded line: 6
  // * 0.8 + 4 * 0.6 = 7.2. The scale divides it, so 10 pixels at scale 2 read 5. In the last row
  // 7.07 becomes 7, and 7 * sqrt(2) = 9.8995.
  const Case cases[] = {
      {0, 0, 30, 40, 10, 1, {8, -6, 38, 34}, "10.0000"},
      {0, 0, 30, 40, 7, 1, {6, -4, 36, 36}, "7.2000"},
      {0, 20, 50, 20, 10, 2, {0, 10, 50, 10}, "5.0000"},          // horizontal: up by d1
      {40, 5, 40, 50, 10, 1, {30, 5, 30, 50}, "10.0000"},         // vertical: left by d1
      {10.3f, 20.2f, 10, 20, 10, 1, {0, 20, 0, 20}, "10.0000"},   // rounds to one point: vertical
      {10.5f, 20.5f, 11, 21, 10, 1, {17, 13, 18, 14}, "9.8995"},  // (10,20)-(11,21): sloped, no NaN
  };
  for (const Case& c : cases) {
    Rig r;
    FakeToolWindow& w = r.open();
    w.state.calibScale = c.scale;
    w.refreshFrame();
    r.palette().LoadTools(23);
    auto& f = r.frame<TMeasure2Frame>();
    f.d1 = c.d1;
    // The four values are x1, y1, x2, y2 of the centre line, set directly so that no mouse
    // handling takes part.
    f.centre[0] = c.x1, f.centre[1] = c.y1, f.centre[2] = c.x2, f.centre[3] = c.y2;
    f.DrawBoundaryLines();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.firstLine[i], c.first[i]) << c.x1 << "," << c.y1 << " #" << i;
    EXPECT_EQ(f.distline1, c.dist1) << c.x1;
    // A centre line of no length has no normal; the text must still hold a number, for the second
    // line too.
    EXPECT_EQ(f.distline2.find("NaN"), std::string::npos);
  }
}

TEST(Measure2Frame, CentreLineDragAndHeldButtons) {
  Rig r;
  FakeToolWindow& w = r.open();
  w.refreshFrame();
  r.palette().LoadTools(23);
  auto& f = r.frame<TMeasure2Frame>();
  f.CallineClick(true);
  EXPECT_EQ(w.mouse.mode, 22);
  // The mode passed in tells what happened: 22 is the press that fixes the start, 23 a move with
  // the button held, 24 the release. The window is left in mode 25, where the finished lines are
  // drawn again after each frame.
  f.ToolMouse(22, 20, 30);
  EXPECT_EQ(w.mouse.mode, 23);
  f.ToolMouse(23, 40, 30);
  EXPECT_FALSE(Same(w.shown, w.picture));  // the inverted line
  f.ToolMouse(23, 60, 30);
  f.ToolMouse(24, 60, 30);
  EXPECT_EQ(w.mouse.mode, 25);
  EXPECT_FALSE(f.CallineDown);
  // Only the three lines are on the picture: the inverted one is gone.
  cv::Mat want = w.picture.clone();
  // Both distances are 10 here, so the side lines of a centre line at y = 30 lie at y = 20 and y =
  // 40. The drawing order matters only where lines overlap.
  DrawLine(want, 20, 30, 60, 30, f.calColour, 1);
  DrawLine(want, 20, 20, 60, 20, f.firstColour, 1);
  DrawLine(want, 20, 40, 60, 40, f.secondColour, 1);
  EXPECT_TRUE(Same(w.shown, want));
  // After a painted frame the window reports (-1, -1): the lines come back.
  w.refreshFrame();
  w.mouse.afterFrame(false);
  EXPECT_TRUE(Same(w.shown, want));

  // A distance cannot be stepped below 1.
  f.d1 = 1;
  f.FirstMinusStep();
  EXPECT_EQ(f.d1, 1);
  f.d2 = 114;  // the 96 x 64 diagonal is 115.4
  // Neither step gets past 114, so the upper bound takes hold just short of the diagonal.
  f.SecondPlusStep();
  f.SecondPlusStep();
  EXPECT_EQ(f.d2, 114);
  f.FirstPlusStep();
  EXPECT_EQ(f.d1, 2);

  // The scripted answer has to be queued before the click, because the click asks for the colour
  // at once.
  r.ui.answerColour(0x00FF00);
  f.FirstlineLabClick();
  EXPECT_EQ(f.firstColour, 0x00FF00u);
}

TEST(Measure2Frame, MarksDistanceAndVelocity) {
  // Drawing text needs the application object, so it must exist before a mark is applied.
  GuiApp();
  Rig r;
  // The marks below use frames 100 and 110, more than the ten frames a window has by default.
  FakeToolWindow& w = OpenSized(r, 96, 64, 200);
  // One frame lasts a millisecond, so the ten frames between mark and measurement are 0.01 s.
  w.state.period = 0.001f;
  w.state.calibScale = 1;
  r.palette().LoadTools(23);
  auto& f = r.frame<TMeasure2Frame>();
  // Without marks the fields keep their values.
  EXPECT_TRUE(f.MArkMeasureCombo.empty());
  EXPECT_EQ(f.MarkDistanceEdit, "1 pixel");

  w.showFrame(100, true);
  f.placingMarkButClick(true);
  EXPECT_EQ(w.mouse.mode, 26);
  // Placing is a single shot: the point is rounded to (10, 10), the mouse goes back to mode 0 and
  // the button comes up.
  f.ToolMouse(26, 10.2f, 9.8f);
  EXPECT_EQ(w.mouse.mode, 0);
  EXPECT_FALSE(f.placingMarkBut);
  ASSERT_TRUE(r.host().applyEnabled());
  const TAdjustmentRec& h = r.host().held();
  EXPECT_EQ(h.OpCode, 58);
  EXPECT_EQ(h.IParam1, 10);
  EXPECT_EQ(h.IParam2, 10);
  // The mark remembers the frame it was placed on; the velocity is later worked out from the
  // distance in frames to it.
  EXPECT_EQ(h.IParam3, 100);
  EXPECT_EQ(h.Text, "Mark 01");
  EXPECT_EQ(h.ImageIndex, 73);
  EXPECT_EQ(h.Caption, "Mark : Mark 01");
  r.host().ApplyButClick();
  // The combo lists marks that have been applied, so the new name shows up after ApplyButClick and
  // becomes the selected one.
  ASSERT_EQ(f.MArkMeasureCombo, std::vector<std::string>{"Mark 01"});
  EXPECT_EQ(f.markIndex, 0);

  w.showFrame(110, true);
  f.measuremarkbutClick(true);
  EXPECT_EQ(w.mouse.mode, 27);
  // From the mark at (10, 10) to (13, 14) is a 3-4-5 triangle: 5 pixels in 0.01 s give 500
  // pixels/s.
  f.ToolMouse(27, 13, 14);
  EXPECT_EQ(f.MarkDistanceEdit, "5.0000");
  EXPECT_EQ(f.MarkVelocityEdit, "500.00 pixels/s");
  EXPECT_FALSE(Same(w.shown, w.picture));  // the measure line
  f.ToolMouse(27, 10, 10);                  // back onto the mark: the old line goes
  cv::Mat want = w.picture.clone();
  // A measure line from the mark to itself shrinks to its start point. Anything left of the line
  // to (13, 14) would make the pictures differ.
  InvertLine(want, 10, 10, 10, 10);
  EXPECT_TRUE(Same(w.shown, want));

  // The frame takes the calibration over in LoadFromWindow, so a changed unit shows only after
  // that call. Unit 1 is mm, and 500 mm/s is 0.50 m/s.
  w.state.calibUnit = 1;
  f.LoadFromWindow();
  f.ToolMouse(27, 13, 14);
  EXPECT_EQ(f.MarkVelocityEdit, "500.00 mm/s (0.50 Metres/s)");
  w.showFrame(100, true);
  // On the mark's own frame no time has passed, so the velocity reads N/A instead of dividing by
  // zero.
  f.ToolMouse(27, 13, 14);
  EXPECT_EQ(f.MarkVelocityEdit, "N/A");
}

// ---- Annotations -----------------------------------------------------------------

TEST(AnnotateFrame, Records) {
  GuiApp();
  Rig r;
  FakeToolWindow& w = r.open();
  shell::DefaultFont deflt;
  deflt.name = "DejaVu Sans";
  deflt.size = 14;
  // The default font has to be in the context before the tool is loaded, since the frame takes its
  // starting font from there.
  r.ctx.defaultFont = &deflt;
  r.palette().LoadTools(12);
  auto& f = r.frame<TAnnotateFrame>();
  EXPECT_EQ(f.font.name, "DejaVu Sans");
  // This refers to the record the host holds, so it follows each rebuild below without being
  // fetched again.
  const TAdjustmentRec& h = r.host().held();

  // Batch text, incrementing.
  f.AnnText = "Car";
  // "Incrementing" depends on the batch box, so the batch box is checked first.
  f.BatchCheckBoxClick(true);
  f.BatchCheckIncClick(true);
  // The first argument picks the button, true for text and false for line; the second tells
  // whether it is down. Going down builds the record and previews it.
  f.TextAnnSpeedClick(true, true);
  EXPECT_EQ(r.host().status(), "");
  EXPECT_EQ(h.OpCode, 38);
  EXPECT_EQ(h.Flag, 1);
  EXPECT_EQ(h.Caption, "BT : Car {I}");
  EXPECT_EQ(h.FontSize, 14);
  EXPECT_EQ(h.FontName, "DejaVu Sans");
  // Unchecking the batch box unchecks "Incrementing".
  f.BatchCheckBoxClick(false);
  EXPECT_FALSE(f.BatchCheckInc);
  EXPECT_FALSE(f.batchIncEnabled());

  // A stamp: the text and decimals hidden, batch unchecked and disabled.
  f.BatchCheckBoxClick(true);
  // Changing the type while the text button is down rebuilds the held record at once, so no
  // further click is needed.
  f.AnnTypeRadioClick(TAnnotateFrame::Framing);
  EXPECT_EQ(h.OpCode, 28);
  EXPECT_EQ(h.IParam5, 2);
  EXPECT_EQ(h.Caption, "Frame Number / Time");
  EXPECT_FALSE(f.annTextVisible());
  EXPECT_FALSE(f.decimalsVisible());
  EXPECT_FALSE(f.BatchCheckBox);
  EXPECT_FALSE(f.batchEnabled());
  f.AnnTypeRadioClick(TAnnotateFrame::TimingMs);
  EXPECT_TRUE(f.decimalsVisible());
  f.DPSpinChange(1);
  // IParam5 tells the stamps apart, 2 for the frame number with time and 1 for milliseconds.
  // IParam6 carries the decimals.
  EXPECT_EQ(h.IParam5, 1);
  EXPECT_EQ(h.IParam6, 1);

  // The font dialog's choice goes into the record.
  shell::DefaultFont chosen;
  chosen.name = "DejaVu Serif";
  chosen.size = 24;
  chosen.bold = true;
  chosen.colour = 0x0000FF;
  r.ui.answerFont(chosen);
  f.FontChangeClick();
  EXPECT_EQ(h.FontName, "DejaVu Serif");
  EXPECT_EQ(h.FontSize, 24);
  EXPECT_EQ(h.FontBold, 1);
  EXPECT_EQ(h.FontColour, 0x0000FFu);

  // An emptied X box rebuilds nothing until it holds a text again.
  f.AnnTypeRadioClick(TAnnotateFrame::Text);
  f.AnnText = "Hi";
  f.AnPosXSpinChange();
  // A copy is needed here, because h itself would change along with the held record.
  const TAdjustmentRec before = h;
  f.AnPosXSpin = "";
  f.AnnText = "changed";
  f.AnPosXSpinChange();
  EXPECT_EQ(h, before);
  f.AnPosXSpin = "7";
  f.AnPosXSpinChange();
  EXPECT_EQ(h.IParam1, 7);
  // The text typed while the X box was empty is not lost; the next rebuild picks it up.
  EXPECT_EQ(h.Text, "changed");

  // The position follows the mouse in mode 7; the release ends it.
  f.setAnnPosClick(true);
  EXPECT_EQ(w.mouse.mode, 7);
  // The point is rounded, so (20.4, 30.6) gives 20 and 31.
  f.ToolMouse(7, 20.4f, 30.6f);
  EXPECT_EQ(h.IParam1, 20);
  EXPECT_EQ(h.IParam2, 31);
  f.ToolMouse(8, 20, 31);
  EXPECT_EQ(w.mouse.mode, 0);
  EXPECT_FALSE(f.setAnnPos);

  // Neither button down: the preview is cleared.
  f.TextAnnSpeedClick(true, false);
  EXPECT_FALSE(r.host().applyEnabled());
}

TEST(AnnotateFrame, LineDrag) {
  Rig r;
  FakeToolWindow& w = r.open();
  w.refreshFrame();
  r.palette().LoadTools(12);
  auto& f = r.frame<TAnnotateFrame>();
  // The line button has to be down first, so that the finished drag builds a line record rather
  // than a text one.
  f.TextAnnSpeedClick(false, true);
  f.DrawLineClick(true);
  EXPECT_EQ(w.mouse.mode, 9);
  f.ToolMouse(9, 10, 5);
  EXPECT_EQ(w.mouse.mode, 10);
  // While the button is held the line is only inverted on the shown picture; no record is needed
  // for it yet.
  f.ToolMouse(10, 40, 20);
  cv::Mat want = w.picture.clone();
  InvertLine(want, 10, 5, 40, 20);
  EXPECT_TRUE(Same(w.shown, want));
  f.ToolMouse(10, 70, 41);
  f.ToolMouse(11, 70, 41);
  // After the release the mouse goes back to mode 9 rather than 0, ready for another line to be
  // drawn.
  EXPECT_EQ(w.mouse.mode, 9);
  const TAdjustmentRec& h = r.host().held();
  EXPECT_EQ(h.OpCode, 18);
  EXPECT_EQ(h.IParam1, 10);
  EXPECT_EQ(h.IParam2, 5);
  EXPECT_EQ(h.IParam3, 70);
  EXPECT_EQ(h.IParam4, 41);
  EXPECT_EQ(h.IParam5, 1);
  EXPECT_EQ(h.ImageIndex, 73);
  EXPECT_EQ(h.Caption, "Line Annotation");
  // The preview is the engine's line on the clean frame.
  EXPECT_TRUE(Same(w.shown, Expected(w, &h)));
}

// ---- Crop / resize ---------------------------------------------------------------

TEST(CropFrame, CutOutPlacingAndRefusals) {
  {
    // Both rigs of this test use the same folder name, so the first must be gone, and its folder
    // removed, before the second is built.
    Rig r;
    OpenSized(r, 640, 480);
    r.palette().LoadTools(14);
    auto& f = r.frame<TCropFrame>();
    EXPECT_EQ(f.ResizeOriginal, "640 x 480");
    f.CutCombo = 0;  // 640 x 512
    f.CutSetSpeedClick(true);
    // The height decides: 512 does not fit into 480. The refusal also lets the button come up
    // again.
    EXPECT_FALSE(f.CutSetSpeed);
    ASSERT_FALSE(r.ui.shown.empty());
    EXPECT_EQ(r.ui.shown.back().text, "Cutout size is bigger than image");
  }
  Rig r;
  FakeToolWindow& w = OpenSized(r, 1024, 768);
  r.palette().LoadTools(14);
  auto& f = r.frame<TCropFrame>();
  f.CutCombo = 9;
  f.CutSetSpeedClick(true);
  EXPECT_EQ(w.mouse.mode, 14);
  // Right and bottom are inclusive, so a cut-out of 384 x 140 at the origin ends at (383, 139).
  EXPECT_EQ(std::vector<int>({f.left, f.top, f.right, f.bottom}), std::vector<int>({0, 0, 383, 139}));

  // Dragging, also past the picture.
  f.ToolMouse(14, 10, 10);
  EXPECT_EQ(w.mouse.mode, 15);
  // The press at (10, 10) fixed the distance between pointer and corner, so moving to (1000, 760)
  // puts the corner at (990, 750). Nothing holds the rectangle inside the 768 rows: its bottom is
  // 889.
  f.ToolMouse(15, 1000, 760);
  EXPECT_EQ(f.left, 990);
  EXPECT_EQ(f.bottom, 750 + 139);

  // Digital zoom 4x.
  f.DZCombo = "4x";
  f.CutZoomSpinClick();
  // A zoom of 4 keeps a quarter of each side, 1024 / 4 = 256 and 768 / 4 = 192. The rectangle
  // starts at 1, so its inclusive end equals its size.
  EXPECT_EQ(std::vector<int>({f.left, f.top, f.right, f.bottom}), std::vector<int>({1, 1, 256, 192}));
  f.REsizeSpeedClick(TCropFrame::DZoom, true);
  const TAdjustmentRec& h = r.host().held();
  EXPECT_EQ(h.OpCode, 49);
  EXPECT_EQ(std::vector<int>({h.IParam1, h.IParam2, h.IParam3, h.IParam4}), std::vector<int>({1, 1, 256, 192}));
  EXPECT_EQ(h.IParam5, 2);
  EXPECT_EQ(h.ImageIndex, 74);
  EXPECT_EQ(h.Caption, "Digital Zoom [4x]");
  // An unknown list text does nothing.
  f.DZCombo = "3x";
  // The value 5 is one that a zoom would overwrite with 1, so its survival proves that nothing was
  // set.
  f.left = 5;
  f.CutZoomSpinClick();
  EXPECT_EQ(f.left, 5);
}

TEST(CropFrame, SizeEdits) {
  Rig r;
  OpenSized(r, 800, 600);
  r.palette().LoadTools(14);
  auto& f = r.frame<TCropFrame>();
  bool focusedWidth = false;
  f.focusEdit = [&](bool width) { focusedWidth = width; };
  f.newwidth = "1000";
  // The argument tells that the width box was left, so the height follows from the picture's
  // ratio: 1000 * 600 / 800 = 750, and 400 gives 300.
  f.newwidthExit(true);
  EXPECT_EQ(f.newwidth, "1000");
  EXPECT_EQ(f.newheight, "750");
  f.newwidth = "400";
  f.newwidthExit(true);
  EXPECT_EQ(f.newheight, "300");

  struct Case {
    const char* width;
    const char* height;
    const char* message;
  };
  // Both boxes are checked whichever one was left, so the last row fails on its height. Each
  // refusal puts both back to the picture's 800 x 600. The wording for the two boxes differs by
  // one comma.
  const Case cases[] = {
      {"12.5", "600", "Not an integer, 12.5. Please try again."},
      {"12a", "600", "You have entered a non-numeric value please try again."},
      {"", "600", "You have entered a non-numeric value please try again."},
      {"800", "12a", "You have entered a non-numeric value, please try again."},
  };
  for (const Case& c : cases) {
    f.newwidth = c.width;
    f.newheight = c.height;
    // Earlier messages are dropped so that the count below covers this case alone.
    r.ui.shown.clear();
    f.newwidthExit(true);
    ASSERT_EQ(r.ui.shown.size(), 1u) << c.width;
    EXPECT_EQ(r.ui.shown[0].text, c.message);
    EXPECT_EQ(f.newwidth, "800");
    EXPECT_EQ(f.newheight, "600");
  }
  // The resize record.
  f.AspectRatio = false;
  // With the ratio switched off the height stays as typed; otherwise a width of 640 would turn 200
  // into 480.
  f.newwidth = "640";
  f.newheight = "200";
  f.newwidthExit(true);
  f.REsizeSpeedClick(TCropFrame::Resize, true);
  EXPECT_EQ(r.host().held().OpCode, 30);
  EXPECT_EQ(r.host().held().IParam1, 640);
  EXPECT_EQ(r.host().held().IParam2, 200);
  // The interpolation choice selects another operation, and the held record is rebuilt with it at
  // once.
  f.INTERRGClick(1);
  EXPECT_EQ(r.host().held().OpCode, 60);
  EXPECT_EQ(r.host().held().Caption, "Resize");
  (void)focusedWidth;
}

TEST(CropFrame, PanAndMask) {
  Rig r;
  FakeToolWindow& w = OpenSized(r, 320, 240, 100);
  r.palette().LoadTools(14);
  auto& f = r.frame<TCropFrame>();
  f.CutCombo = 7;  // 100 x 100
  f.CutSetSpeedClick(true);
  w.showFrame(10, true);
  // The start button takes the frame on screen, 10, together with the rectangle as it lies now, at
  // the origin.
  f.StartPanButClick();
  EXPECT_EQ(f.StartPanEdit, "10");
  // Through the window, which repeats the last point after each frame.
  w.mouse.report(0, 0);
  EXPECT_EQ(w.mouse.mode, 15);
  w.mouse.report(100, 0);
  // Showing frame 60 repeats the point (100, 0). The rectangle must stay at 100, so a repeated
  // point may not move it a second time.
  w.showFrame(60, true);
  EXPECT_EQ(f.left, 100);
  f.EndPanButClick();
  f.PanCheck = true;
  f.REsizeSpeedClick(TCropFrame::CutOut, true);
  const TAdjustmentRec& h = r.host().held();
  EXPECT_EQ(h.OpCode, 29);
  // The record's rectangle is the one at the start of the pan, 0 to 99, although the rectangle on
  // screen has moved to 100.
  EXPECT_EQ(h.IParam1, 0);
  EXPECT_EQ(h.IParam3, 99);
  EXPECT_EQ(h.IParam5, 2);
  EXPECT_EQ(h.IParam6, 10);
  EXPECT_EQ(h.IParam7, 60);
  EXPECT_EQ(h.Flag, 1);
  EXPECT_EQ(h.Caption, "Cut-out [panning]");
  // Building the cut-out record also ends the placing, so later mouse reports no longer move the
  // rectangle.
  EXPECT_EQ(w.mouse.mode, 0);

  // Equal frames are refused.
  f.EndPanButClick();
  w.showFrame(10, true);
  // The end is now frame 10, the same as the start, which leaves no frames to pan over.
  f.EndPanButClick();
  r.ui.shown.clear();
  f.BuildRecord();
  ASSERT_FALSE(r.ui.shown.empty());
  EXPECT_EQ(r.ui.shown.back().text, "Set different start and end frames for the pan");
  // The refusal also withdraws the earlier record, so a stale pan cannot be applied.
  EXPECT_FALSE(r.host().applyEnabled());

  // The mask keeps the inclusive rectangle; outside only red stays.
  f.left = 10, f.top = 20, f.right = 49, f.bottom = 59;
  f.ShowMask();
  for (int y = 0; y < w.picture.rows; ++y)
    for (int x = 0; x < w.picture.cols; ++x) {
      // Index 2 is the red channel in BGR order; outside the rectangle blue and green are set to
      // 0.
      const cv::Vec3b p = w.picture.at<cv::Vec3b>(y, x), s = w.shown.at<cv::Vec3b>(y, x);
      const bool in = x >= 10 && x <= 49 && y >= 20 && y <= 59;
      ASSERT_EQ(s, in ? p : cv::Vec3b(0, 0, p[2])) << x << "," << y;
    }
  // Past the picture's edges.
  f.left = -50, f.top = 200, f.right = 49, f.bottom = 299;
  f.ShowMask();
  EXPECT_EQ(w.shown.at<cv::Vec3b>(239, 0), w.picture.at<cv::Vec3b>(239, 0));
}
