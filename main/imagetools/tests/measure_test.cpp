// Length, area and angle: the point-list maths, the frame's read-outs and
// drawings on the picture, and its CSV file.
#include <fstream>
#include <sstream>

#include "rig.h"
#include "zen/base/numerics.h"
#include "zen/imaging/routines.h"
#include "zen/imagetools/measure_frames.h"

using namespace zen;
using namespace zen::imagetools;
using namespace zen::imagetools::test;

namespace {

// Keeps the points in the order given, which matters to the callers: swapping the last two turns
// an angle of 270 degrees into 90.
PointList Pts(std::initializer_list<std::pair<float, float>> xy) {
  PointList p;
  for (auto [x, y] : xy) p.push_back(MeasurePoint::At(x, y));
  return p;
}

// Reads in binary so that the \r\n line ends reach the comparison untouched on every platform. A
// file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Lengths are divided by the scale and areas by its square: 5 + 6 = 11 pixels give 5.50 at scale
// 2, and the 10 by 10 square gives 100 / 4 = 25.
TEST(MeasureMaths, Table) {
  struct Row {
    const char* what;
    float got;
    const char* want;
  };
  const PointList square = Pts({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const PointList squareBack = Pts({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
  // The first point is the vertex. Its legs go to (10,0) and (0,10), and the angle has a
  // direction, so this order gives 270 degrees and the swapped one 90.
  const PointList corner = Pts({{0, 0}, {10, 0}, {0, 10}});
  const PointList cornerSwapped = Pts({{0, 0}, {0, 10}, {10, 0}});
  const Row rows[] = {
      {"length", PolylineLength(Pts({{0, 0}, {3, 4}, {3, 10}}), 1), "11.00"},
      {"length at scale 2", PolylineLength(Pts({{0, 0}, {3, 4}, {3, 10}}), 2), "5.50"},
      {"length of one point", PolylineLength(Pts({{5, 5}}), 1), "0.00"},
      {"area", PolygonArea(square, 2), "25.00"},
      {"area, other winding", PolygonArea(squareBack, 2), "25.00"},
      {"area of two points", PolygonArea(Pts({{0, 0}, {4, 4}}), 1), "0.00"},
      {"angle", Angle3Points(corner, 1), "270.00"},
      {"angle swapped", Angle3Points(cornerSwapped, 1), "90.00"},
      {"angle in radians", Angle3Points(corner, 0), "4.71"},
      {"four-point angle", Angle4Points(Pts({{0, 0}, {10, 0}, {5, 5}, {5, 15}}), 1), "270.00"},
      {"straight angle", Angle3Points(Pts({{0, 0}, {10, 0}, {-10, 0}}), 1), "180.00"},
      {"distance", PointDistance(10, MeasurePoint::At(10, 10), MeasurePoint::At(40, 50)), "5.00"},
  };
  // Compared as text with two decimals, the form the frame shows, which also hides float rounding:
  // 270 degrees is 4.712 radians and reads "4.71".
  for (const Row& r : rows) EXPECT_EQ(formatFixed(r.got, 5, 2), r.want) << r.what;

  // Legs along one line: the cosine may round past 1, the angle stays a number.
  for (float k : {1.0f, 3.3f, 17.7f, 1234.567f}) {
    // Both legs have the slope 7/3, the second being 5/3 as long as the first. Their cosine is 1
    // in theory, and acos of a value rounded slightly above 1 would be NaN.
    const PointList line = Pts({{0.1f, 0.1f}, {0.1f + 3 * k, 0.1f + 7 * k}, {0.1f + 5 * k, 0.1f + 35 * k / 3}});
    EXPECT_TRUE(std::isfinite(Angle3Points(line, 1))) << k;
  }
  // A leg of no length has no angle.
  EXPECT_TRUE(std::isnan(Angle3Points(Pts({{1, 1}, {1, 1}, {5, 0}}), 1)));
  // Here the second leg, from (5,0) to (5,0), has no length, so the check covers the other divisor
  // than the three-point case above.
  EXPECT_TRUE(std::isnan(Angle4Points(Pts({{1, 1}, {2, 2}, {5, 0}, {5, 0}}), 1)));
  // Three points are too few for a four-point angle. That gives 0, unlike a leg without length,
  // which gives NaN.
  EXPECT_EQ(Angle4Points(corner, 1), 0.0f);
}

TEST(MeasureMaths, UnitsAndColours) {
  EXPECT_STREQ(CalibUnitOf(1).label, "mm");
  EXPECT_STREQ(CalibUnitOf(0).label, "\xC2\xB5m");
  EXPECT_STREQ(CalibUnitOf(6).listText, "Pixels");
  // An index outside the unit table falls back to pixels instead of reading past its end.
  EXPECT_STREQ(CalibUnitOf(99).label, "pixels");
  EXPECT_EQ(TLAAFrame::DarkerColour(0x0000FF), 0x000087u);  // clRed's closing line: red 135
  // A channel above 120 loses 120 and others stay: green 255 becomes 135, red 121 becomes 1 and
  // blue, at exactly 120, is unchanged.
  EXPECT_EQ(TLAAFrame::DarkerColour(0x78FF79), 0x788701u);
  // The extension is added only where the name has none, so a user's own ".txt" survives.
  EXPECT_EQ(WithCsvExtension("/a/b"), "/a/b.csv");
  EXPECT_EQ(WithCsvExtension("/a/b.txt"), "/a/b.txt");
}

TEST(LAAFrame, MeasuresAndDraws) {
  Rig rig;
  FakeToolWindow& w = rig.open();
  // At a scale of 1 the read-outs in mm equal the pixel distances, so the expected values can be
  // worked out from the clicked points.
  w.state.calibScale = 1;
  w.state.calibUnit = 1;
  ASSERT_TRUE(rig.host().ShowTool(13));
  auto& f = rig.frame<TLAAFrame>();
  EXPECT_EQ(f.LAADistanceLabel, "mm");
  EXPECT_EQ(f.LAAAreaLabel, "mm\xC2\xB2");

  f.LengthButtonClick(TLAAFrame::Length, true);
  EXPECT_EQ(w.mouse.mode, 13);
  const float p0[2] = {20, 10};
  w.mouse.mode = 13;
  w.mouse.callback(13, p0);
  // One point: nothing measured, nothing drawn.
  EXPECT_EQ(f.DistanceEdit, "0");
  EXPECT_TRUE(Same(w.shown, w.picture));
  for (auto [x, y] : {std::pair{23.f, 14.f}, std::pair{23.f, 20.f}}) {
    const float p[2] = {x, y};
    w.mouse.callback(13, p);
  }
  // From (20,10) to (23,14) is 5 and on to (23,20) is 6, together 11.
  EXPECT_EQ(f.DistanceEdit, "11.00");
  EXPECT_EQ(w.mouse.mode, 13);
  const cv::Vec3b red(0, 0, 255), blue(255, 0, 0);
  // The first point's plus has arms of 4, the others of 2; sticks in blue.
  EXPECT_EQ(w.shown.at<cv::Vec3b>(10, 24), red);
  EXPECT_EQ(w.shown.at<cv::Vec3b>(10, 16), red);
  EXPECT_EQ(w.shown.at<cv::Vec3b>(16, 23), red);  // arm of (23,14)
  EXPECT_EQ(w.shown.at<cv::Vec3b>(18, 23), red);  // arm of (23,20)
  // Three pixels right of (23,14), just beyond an arm of 2, so a longer arm on the later points
  // would be caught.
  EXPECT_NE(w.shown.at<cv::Vec3b>(14, 26), red);
  // Row 17 lies 3 pixels from both (23,14) and (23,20), outside the arms of either plus, so the
  // blue can come only from the stick.
  EXPECT_EQ(w.shown.at<cv::Vec3b>(17, 23), blue);  // on the stick between them
  f.setSticks(false);
  EXPECT_NE(w.shown.at<cv::Vec3b>(17, 23), blue);
  EXPECT_EQ(w.shown.at<cv::Vec3b>(16, 23), red);
  f.setSticks(true);

  // Area with red sticks: the closing line is darker.
  f.LinesColorBox = 0x0000FF;
  f.LengthButtonClick(TLAAFrame::Area, true);
  // Pressing another measurement button drops the points of the previous one. Without that the
  // three length points would become corners of the area.
  EXPECT_TRUE(f.points.empty());
  for (auto [x, y] : {std::pair{10.f, 10.f}, std::pair{50.f, 10.f}, std::pair{50.f, 40.f}, std::pair{10.f, 40.f}}) {
    const float p[2] = {x, y};
    w.mouse.callback(13, p);
  }
  EXPECT_EQ(f.AreaEdit, "1200.00");
  // Column 10 is the side from the last point (10,40) back to the first, the closing line. Column
  // 50 joins two clicked points and keeps the full red.
  EXPECT_EQ(w.shown.at<cv::Vec3b>(25, 10), cv::Vec3b(0, 0, 135));
  EXPECT_EQ(w.shown.at<cv::Vec3b>(25, 50), cv::Vec3b(0, 0, 255));

  // Radians relabel both angles and recompute.
  f.LengthButtonClick(TLAAFrame::Angle3, true);
  for (auto [x, y] : {std::pair{0.f, 0.f}, std::pair{10.f, 0.f}, std::pair{0.f, 10.f}}) {
    const float p[2] = {x, y};
    w.mouse.callback(13, p);
  }
  EXPECT_EQ(f.Angle1Edit, "270.00");
  // No point is clicked after the switch, so the new value has to be worked out from the three
  // points still held.
  f.RadRadioButtonClick();
  EXPECT_EQ(f.Angle1Label, "Radians");
  EXPECT_EQ(f.Angle2Label, "Radians");
  EXPECT_EQ(f.Angle1Edit, "4.71");
  // Coincident points: no angle.
  f.LengthButtonClick(TLAAFrame::Angle3, true);
  for (int i = 0; i < 3; ++i) {
    const float p[2] = {5, 5};
    w.mouse.callback(13, p);
  }
  EXPECT_EQ(f.Angle1Edit, "N/A");

  // A reset clears only its own box and takes the drawing away.
  f.AreaResetButtonClick();
  EXPECT_EQ(f.AreaEdit, "0");
  EXPECT_EQ(f.DistanceEdit, "11.00");
  EXPECT_EQ(f.Angle1Edit, "N/A");
  EXPECT_TRUE(f.points.empty());
  EXPECT_TRUE(Same(w.shown, w.picture));

  f.LengthButtonClick(TLAAFrame::Angle3, false);
  EXPECT_EQ(w.mouse.mode, 0);
  // Other modes do not add points.
  const float p[2] = {1, 1};
  f.ToolMouse(4, p[0], p[1]);
  EXPECT_TRUE(f.points.empty());
}

TEST(LAAFrame, CsvFile) {
  Rig rig;
  // Long enough for frame 250.
  rig.windows.push_back(std::make_unique<FakeToolWindow>([](int n) { return GeneratedFrame(n); }, 400));
  FakeToolWindow& w = *rig.windows.back();
  rig.ws.videos.push_back(&w);
  rig.activate(w);
  w.state.fileName = "/data/run1.vsf";
  w.state.frameRate = 1000;
  w.state.period = 0.001f;
  w.state.width = 640;
  w.state.height = 480;
  w.state.calibUnit = 1;
  // The clicked line is 100 + 120 = 220 pixels long, and at 20 pixels per mm that is the 11.00
  // expected in the box and in the file.
  w.state.calibScale = 20;
  w.state.calibPoints = {100, 200, 300, 200};
  // Frame 250 at a period of 0.001 s is the 0.2500000 in the time column.
  w.state.currentFrame = 250;
  ASSERT_TRUE(rig.host().ShowTool(13));
  auto& f = rig.frame<TLAAFrame>();
  f.LengthButtonClick(TLAAFrame::Length, true);
  for (auto [x, y] : {std::pair{0.f, 0.f}, std::pair{60.f, 80.f}, std::pair{60.f, 200.f}}) f.ToolMouse(13, x, y);
  EXPECT_EQ(f.DistanceEdit, "11.00");
  f.CSVNoteEdit = "wing";

  // Cancelled: nothing written, and the next save asks again.
  rig.ui.answerFile(std::nullopt);
  f.SAveDataButClick();
  EXPECT_TRUE(f.csvFile.empty());

  // An unwritable place: the reason is shown and the frame keeps its points.
  rig.ui.answerFile((rig.dir / "no" / "such" / "m.csv").string());
  f.SAveDataButClick();
  ASSERT_FALSE(rig.ui.shown.empty());
  EXPECT_EQ(rig.ui.shown.back().kind, "error");
  EXPECT_NE(rig.ui.shown.back().text.find("no/such/m.csv"), std::string::npos);
  EXPECT_EQ(f.points.size(), 3u);
  EXPECT_TRUE(f.csvFile.empty());

  const fs::path file = rig.dir / "m";
  rig.ui.answerFile(file.string());
  f.SAveDataButClick();
  EXPECT_EQ(f.csvFile, file.string() + ".csv");
  // With the button up there is no measurement to report. The second save still adds a row, with
  // the note, frame and time but an empty rest.
  f.LengthButtonClick(TLAAFrame::Length, false);
  f.SAveDataButClick();  // no dialog this time
  EXPECT_EQ(rig.ui.pending(), 0u);

  // The header stands once although two saves wrote to the file, so the second save has to append
  // its row without repeating the header.
  const std::string want =
      CsvMakerLine() +
      "\r\n# Zentaro 2009\r\n# Measurement Meta Data\r\nSource Filename,/data/run1.vsf\r\nFrame Rate,1000\r\n"
      "Image Width,640\r\nImage Height,480\r\nCalibration Units,mm\r\nCalibration point 1,x,y\r\n"
      "Calibration point 1,100.000,200.000\r\nCalibration point 2,x,y\r\nCalibration point 2,300.000,200.000\r\n"
      "Calibration Factor,20.0000000, Pixels per mm\r\n# *****************************************\r\n"
      "Note,Frame No,Time [s],Type,Value, Units\r\n"
      "wing,250,0.2500000,Length,11.00,mm\r\n"
      "wing,250,0.2500000,\r\n";
  EXPECT_EQ(Slurp(file.string() + ".csv"), want);
  // A search with rfind limited to position 0 returns 0 only when the text starts with the given
  // prefix.
  EXPECT_EQ(CsvMakerLine().rfind("# ", 0), 0u);
}

TEST(CalibrateFrame, TwoPointsUnitsAndRefusals) {
  Rig rig;
  FakeToolWindow& w = rig.open();
  ASSERT_TRUE(rig.host().ShowTool(11));
  auto& f = rig.frame<TCalibrateFrame>();
  // Coordinates of -1 mark a point that has not been picked, and unit 6 is the entry for pixels,
  // the state of a window without calibration.
  EXPECT_EQ(f.pos1Box, "X:-1.00 - Y:-1.00");
  EXPECT_EQ(f.calunitSelect, 6);

  // Runs the whole picking sequence: the button sets mode 1, the first click moves to mode 2, and
  // the second ends at mode 0 and releases the button.
  auto pick = [&](float x1, float y1, float x2, float y2) {
    f.selPointsClick(true);
    EXPECT_EQ(w.mouse.mode, 1);
    EXPECT_EQ(f.pointStatus, "Please Select 1st Point");
    f.ToolMouse(1, x1, y1);
    EXPECT_EQ(w.mouse.mode, 2);
    f.ToolMouse(2, x2, y2);
    EXPECT_EQ(w.mouse.mode, 0);
    EXPECT_FALSE(f.selPoints);
    EXPECT_EQ(f.pointStatus, "Set Units and Click Calculate");
  };
  // Not both picked yet.
  f.realDist = "5";
  f.workoutcalClick();
  EXPECT_TRUE(rig.ui.sawText("Select two different calibration points"));

  pick(0, 0, 30, 40);
  f.calunitSelectChange(1);
  EXPECT_EQ(f.gridSizeLabel, "Grid Size in mm");
  EXPECT_EQ(f.rulerLabel, "Distance in mm");
  EXPECT_EQ(w.state.calibUnit, 0 + 6) << "the unit changes only on Calculate";
  f.workoutcalClick();
  // The points are 50 pixels apart (30 and 40 along the axes) and stand for 5 mm, which gives 10
  // pixels per mm. The entered distance also becomes the grid size.
  EXPECT_EQ(w.state.calibScale, 10.0f);
  EXPECT_EQ(w.state.calibUnit, 1);
  EXPECT_EQ(w.state.calibPoints, (std::array<float, 4>{0, 0, 30, 40}));
  EXPECT_EQ(f.distperunitlabel, "Pixels per mm");
  EXPECT_EQ(f.unitsperpixelstatic, "10");
  EXPECT_EQ(f.spinsize, 5.0);
  EXPECT_FALSE(f.pointStatusVisible);

  const auto before = w.state;
  // Covers text, zero, a negative value, an empty box and a number too large for a double. The
  // unit is changed as well, to show that a refused entry leaves the scale and the unit as they
  // were.
  for (const char* bad : {"abc", "0", "-10", "", "1e999"}) {
    rig.ui.shown.clear();
    f.realDist = bad;
    f.calunitSelectChange(3);
    f.workoutcalClick();
    EXPECT_TRUE(rig.ui.sawText("Invalid Distance")) << bad;
    EXPECT_EQ(w.state.calibScale, before.calibScale) << bad;
    EXPECT_EQ(w.state.calibUnit, before.calibUnit) << bad;
  }
  rig.ui.shown.clear();
  f.realDist = "10";
  pick(7, 7, 7, 7);
  f.workoutcalClick();
  EXPECT_TRUE(rig.ui.sawText("Select two different calibration points"));
  EXPECT_EQ(w.state.calibScale, 10.0f);

  // A second opening shows what the window keeps.
  rig.host().CloseTool();
  ASSERT_TRUE(rig.host().ShowTool(11));
  auto& g = rig.frame<TCalibrateFrame>();
  // The refused pick at (7,7) was held by the old frame alone. The window still has the points of
  // the last accepted calibration.
  EXPECT_EQ(g.pos2Box, "X:30.00 - Y:40.00");
  EXPECT_EQ(g.distperunitlabel, "Pixels per mm");
  EXPECT_EQ(g.calunitSelect, 1);
}

TEST(CalibrateFrame, GridRecordRotationAndRuler) {
  Rig rig;
  FakeToolWindow& w = rig.open();
  ASSERT_TRUE(rig.host().ShowTool(11));
  auto& f = rig.frame<TCalibrateFrame>();
  f.selPointsClick(true);
  f.ToolMouse(1, 0, 0);
  f.ToolMouse(2, 25, 0);
  f.realDist = "10";
  f.workoutcalClick();
  // 25 pixels for a distance of 10 give a scale of 2.5, chosen so that the grid spacing below
  // comes out whole.
  EXPECT_EQ(w.state.calibScale, 2.5f);
  EXPECT_EQ(f.spinsize, 10.0);

  f.gridButton(TCalibrateFrame::Square, true);
  f.GridPosSpeedClick(true);
  EXPECT_EQ(w.mouse.mode, 3);
  // The clicked origin is rounded to the nearest pixel: 13.4 becomes 13 and 6.6 becomes 7.
  f.ToolMouse(3, 13.4f, 6.6f);
  EXPECT_EQ(w.mouse.mode, 0);
  EXPECT_FALSE(f.GridPosSpeed);
  const TAdjustmentRec& r = rig.host().held();
  EXPECT_EQ(r.OpCode, 20);
  EXPECT_EQ(r.IParam2, 0);
  // FParam1 holds the grid size in units and FParam2 the scale. Their product, 10 * 2.5 = 25, is
  // the line spacing in pixels checked below.
  EXPECT_EQ(r.FParam1, 10.0f);
  EXPECT_EQ(r.ImageIndex, 27);
  EXPECT_EQ(r.IParam5, 13);
  EXPECT_EQ(r.IParam6, 7);
  EXPECT_EQ(r.FParam2, 2.5f);
  EXPECT_EQ(r.Caption, "Grid");
  EXPECT_TRUE(rig.host().applyEnabled());
  // The red lines every 25 pixels from the origin (13, 7) on the preview.
  const cv::Mat& shown = w.shown;
  auto redRow = [&](int y) {
    for (int x = 0; x < shown.cols; ++x)
      if (shown.at<cv::Vec3b>(y, x) != cv::Vec3b(0, 0, 255)) return false;
    return true;
  };
  auto redCol = [&](int x) {
    for (int y = 0; y < shown.rows; ++y)
      if (shown.at<cv::Vec3b>(y, x) != cv::Vec3b(0, 0, 255)) return false;
    return true;
  };
  // Checks both directions: rows 7, 32, 57 and so on must be red throughout, and the rows between
  // must not. For y below 7 the remainder is negative or 0, so the test for 0 holds there too.
  for (int y = 0; y < shown.rows; ++y) EXPECT_EQ(redRow(y), (y - 7) % 25 == 0) << y;
  for (int x = 0; x < shown.cols; ++x) EXPECT_EQ(redCol(x), (x - 13) % 25 == 0) << x;

  f.gridButton(TCalibrateFrame::Polar, true);
  EXPECT_EQ(rig.host().held().OpCode, 21);
  EXPECT_EQ(rig.host().held().Caption, "Polar Grid");
  // Both up: the preview goes.
  f.gridButton(TCalibrateFrame::Polar, false);
  EXPECT_FALSE(rig.host().applyEnabled());
  EXPECT_TRUE(Same(w.shown, w.picture));

  // The rotation stops at its ends instead of wrapping: 100 steps up end at 89 and 100 steps down
  // end at 0.
  for (int i = 0; i < 100; ++i) f.rotClockStep();
  EXPECT_EQ(f.RotateDisplay, 89);
  for (int i = 0; i < 100; ++i) f.rotAntiClockStep();
  EXPECT_EQ(f.RotateDisplay, 0);

  // The ruler: inverted, so a second drawing restores the picture.
  w.state.calibScale = 10;
  f.measureRulerClick(true);
  EXPECT_EQ(w.mouse.mode, 4);
  const cv::Mat clean = w.shown.clone();
  f.ToolMouse(4, 10, 10);
  EXPECT_EQ(w.mouse.mode, 5);
  f.ToolMouse(5, 40, 50);
  EXPECT_EQ(f.measureDist, "5.00");
  EXPECT_FALSE(Same(w.shown, clean));
  EXPECT_EQ(w.shown.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 255, 255) - clean.at<cv::Vec3b>(10, 10));
  // Another click in mode 5 keeps the first point (10,10), so the new line is 10 pixels long and
  // reads 1.00 at scale 10.
  f.ToolMouse(5, 20, 10);  // the old line goes as the new one comes
  EXPECT_EQ(f.measureDist, "1.00");
  // Row 30, column 25 is the middle of the old line from (10,10) to (40,50), so the pixel must be
  // back to its clean value.
  EXPECT_EQ(w.shown.at<cv::Vec3b>(30, 25), clean.at<cv::Vec3b>(30, 25));
  // A repaint took the line: the next click does not draw it back.
  w.refreshFrame();
  // Had the frame still believed its line to be on the screen, inverting it again would draw it
  // onto the fresh picture.
  f.ToolMouse(4, 0, 0);
  EXPECT_TRUE(Same(w.shown, clean));
  cv::Mat twice = clean.clone();
  InvertLine(twice, 10, 10, 40, 50);
  InvertLine(twice, 10, 10, 40, 50);
  EXPECT_TRUE(Same(twice, clean));
}

TEST(CamInfoFrame, RateTZeroAndTexts) {
  Rig rig;
  shell::MasterClock clock;
  rig.ctx.clock = &clock;
  int rangeUpdates = 0;
  rig.ctx.updateTimeRange = [&] { ++rangeUpdates; };
  FakeToolWindow& w = rig.open();
  w.state.camera[video::kImagerMake] = "Acme";
  w.state.description = "crash 12";
  w.state.frameRate = 1000;
  w.state.period = 0.001f;
  w.state.tzero = 0;
  w.synchronise(0);
  ASSERT_TRUE(rig.host().ShowTool(1));
  auto& f = rig.frame<TCamInfoFrame>();
  // The texts run parallel to TextFields, so the plain indexes used below stand for the field at
  // the same place in that table.
  ASSERT_EQ(f.texts.size(), TCamInfoFrame::TextFields().size());
  EXPECT_EQ(f.texts[0], "Acme");
  EXPECT_EQ(f.texts[2], "crash 12");
  EXPECT_EQ(f.fpscombo, "1000");
  EXPECT_EQ(f.TzeroEdit, "0");

  // Bad rates change nothing and get the old value back.
  for (const char* bad : {"0", "x", "-5", ""}) {
    rig.ui.shown.clear();
    f.fpscomboChange(bad);
    EXPECT_TRUE(rig.ui.sawText("Frame rate must be a whole number above 0")) << bad;
    EXPECT_EQ(f.fpscombo, "1000");
    EXPECT_EQ(w.state.frameRate, 1000);
    EXPECT_TRUE(w.synchronised());
  }
  EXPECT_EQ(clock.step(), 0.001f);
  f.fpscomboChange("2000");
  EXPECT_EQ(w.state.frameRate, 2000);
  // The period follows the rate, 1 / 2000 = 0.0005 s, and the clock's step has to follow too. The
  // window loses its synchronisation because the old match of frames to time no longer holds.
  EXPECT_EQ(w.state.period, 0.0005f);
  EXPECT_EQ(clock.step(), 0.0005f);
  EXPECT_FALSE(w.synchronised());
  EXPECT_GE(rangeUpdates, 1);

  // T-zero takes the current frame; the range reaches back before it.
  w.showFrame(6, true);
  w.state.currentFrame = 6;
  f.tzeroinbutClick();
  EXPECT_EQ(w.state.tzero, 6);
  EXPECT_EQ(f.TzeroEdit, "6");
  // With T-zero at frame 6, frame 0 lies 6 / 2000 = 0.003 s before it, so the clock's range must
  // start at -0.003 s or earlier.
  EXPECT_LE(clock.rangeStart(), -6 / 2000.0f);

  // Every text is saved even when a number is bad; long texts are cut.
  f.texts[1] = std::string(300, 'm');
  f.texts[16] = "set.mii";
  f.TzeroEdit = "1.5";
  rig.ui.shown.clear();
  f.ImagerMakeEditExit();
  EXPECT_TRUE(rig.ui.sawText("T-zero must be a whole number"));
  EXPECT_EQ(w.state.camera[video::kImagerModel], std::string(255, 'm'));
  EXPECT_EQ(w.state.camera[video::kMiiFileName], "set.mii");
  EXPECT_EQ(w.state.tzero, 6);
  EXPECT_EQ(f.TzeroEdit, "6");
  // A negative T-zero is accepted: it places time zero before the first frame.
  f.TzeroEdit = "-3";
  f.ImagerMakeEditExit();
  EXPECT_EQ(w.state.tzero, -3);
}

TEST(ColorPeekFrame, NeighbourhoodCellsAndRectangle) {
  Rig rig;
  FakeToolWindow& w = rig.open();
  ASSERT_TRUE(rig.host().ShowTool(22));
  auto& f = rig.frame<TColorPeekFrame>();
  f.PixRGBButClick(TColorPeekFrame::RGB, true);
  EXPECT_EQ(w.mouse.mode, 19);
  f.ToolMouse(19, 0, 0);
  // The area is 9 by 9 pixels and reaches 4 from its centre. A click at (0,0) therefore moves the
  // centre to (4,4), which makes the area cover 0 to 8.
  EXPECT_EQ(f.centreX, 4);
  EXPECT_EQ(f.centreY, 4);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(f.xs[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(f.ys[static_cast<std::size_t>(i)], i);
  }
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) {
      const auto& cell = f.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      ASSERT_TRUE(cell.has_value());
      EXPECT_EQ(*cell, w.picture.at<cv::Vec3b>(r, c));
    }
  const cv::Vec3b p = w.picture.at<cv::Vec3b>(2, 3);
  // CellLines takes column, then row, and index 0 is the heading. Column 4, row 3 is thus the
  // pixel at x 3, y 2, listed as red, green, blue from OpenCV's reversed order.
  EXPECT_EQ(f.CellLines(4, 3), (std::vector<std::string>{std::to_string(p[2]), std::to_string(p[1]), std::to_string(p[0])}));
  EXPECT_EQ(f.CellLines(4, 0), (std::vector<std::string>{"3"}));
  EXPECT_EQ(f.CellLines(0, 3), (std::vector<std::string>{"2"}));
  // The outline around the area is inverted on the screen only.
  EXPECT_EQ(w.shown.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255) - w.picture.at<cv::Vec3b>(0, 0));
  EXPECT_EQ(w.shown.at<cv::Vec3b>(8, 8), cv::Vec3b(255, 255, 255) - w.picture.at<cv::Vec3b>(8, 8));
  EXPECT_EQ(w.shown.at<cv::Vec3b>(4, 4), w.picture.at<cv::Vec3b>(4, 4));
  EXPECT_EQ(w.shown.at<cv::Vec3b>(9, 9), w.picture.at<cv::Vec3b>(9, 9));
  // Inverting is its own reverse, which is how the outline can be taken off the screen without a
  // saved copy of what was below it.
  cv::Mat twice = w.picture.clone();
  InvertRect(twice, 3, 5, 12, 14);
  InvertRect(twice, 3, 5, 12, 14);
  EXPECT_TRUE(Same(twice, w.picture));

  // The far corner: the centre stays 4 pixels inside.
  f.ToolMouse(19, 500, 500);
  // The last column is cols - 1, and 4 pixels of area beyond the centre leave cols - 5 as the
  // largest centre.
  EXPECT_EQ(f.centreX, w.picture.cols - 5);
  EXPECT_EQ(f.centreY, w.picture.rows - 5);
  // A click in mode 20 fixes the point and releases the buttons.
  f.ToolMouse(20, 30.4f, 20.6f);
  EXPECT_EQ(f.fixedX, 30);
  EXPECT_EQ(f.fixedY, 21);
  EXPECT_EQ(f.down, TColorPeekFrame::None);
  EXPECT_EQ(w.mouse.mode, 0);
  f.PixRGBButClick(TColorPeekFrame::Green, true);
  // No click follows the button press, so the centre comes from the point fixed in mode 20. Its
  // cell is column 5, row 5, one more than the middle index 4 because of the headings.
  EXPECT_EQ(f.centreX, 30);
  EXPECT_EQ(f.CellLines(5, 5), (std::vector<std::string>{std::to_string(w.picture.at<cv::Vec3b>(21, 30)[1])}));
}

// A 5 by 5 picture cannot hold the 9 by 9 area, so limits of 4 and cols - 5 = 0 would cross. The
// centre must still be inside the picture, and cells beyond its edge stay empty.
TEST(ColorPeekFrame, PictureSmallerThanTheArea) {
  Rig rig;
  rig.windows.push_back(std::make_unique<FakeToolWindow>([](int n) { return GeneratedFrame(n, 5, 5); }, 3));
  FakeToolWindow& w = *rig.windows.back();
  rig.ws.videos.push_back(&w);
  rig.activate(w);
  ASSERT_TRUE(rig.host().ShowTool(22));
  auto& f = rig.frame<TColorPeekFrame>();
  f.PixRGBButClick(TColorPeekFrame::RGB, true);
  f.ToolMouse(19, 2, 2);
  EXPECT_GE(f.centreX, 0);
  EXPECT_LT(f.centreX, 5);
  int filled = 0;
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) {
      const auto& cell = f.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      const int px = f.xs[static_cast<std::size_t>(c)], py = f.ys[static_cast<std::size_t>(r)];
      const bool inside = px >= 0 && py >= 0 && px < 5 && py < 5;
      EXPECT_EQ(cell.has_value(), inside) << r << "," << c;
      if (inside) {
        EXPECT_EQ(*cell, w.picture.at<cv::Vec3b>(py, px));
        ++filled;
      }
    }
  // Whatever centre from 0 to 4 is chosen, an area reaching 4 to both sides covers the whole
  // picture, so 5 * 5 = 25 cells are filled.
  EXPECT_EQ(filled, 25);
}
