// The measuring, annotation and crop frames against independent scripts:
// their records read with struct, grid previews against the grid rules,
// CSV files read with Python's csv module, tag files read and written with
// struct, and annotations against skimage's lines and PIL's text.
#include "rig.h"

#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "zen/imagetools/measure_frames.h"
#include "zen/imagetools/record_frames.h"
#include "zen/imagetools/tag_file.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace record_oracle {

using namespace zen;
using namespace zen::imagetools;
using namespace zen::imagetools::test;

namespace {

// The result is the start of a shell command, so callers add their arguments with a leading space.
std::string Script(const char* name) { return std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/" + name; }

// On POSIX this is a wait status rather than the plain exit code, so callers compare it with 0
// only.
int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// Runs a command and returns its standard output.
std::string Output(const std::string& cmd) {
  // The exit status is dropped here, and a command that cannot be started gives an empty string.
  // Tests that need the status as well run the command again through Shell.
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void WriteSteps(const fs::path& p, const std::vector<TAdjustmentRec>& steps) {
  // The records follow one another with no header or separator, in binary mode so that no byte is
  // translated.
  std::ofstream out(p, std::ios::binary);
  for (const TAdjustmentRec& s : steps) {
    const std::vector<uint8_t> b = WriteAdjustmentRec(s);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
}

// A window of `count` frames of the given size, current in the rig; grey
// when `grey` is set.
FakeToolWindow& Window(Rig& r, int width, int height, int count, bool grey = false) {
  // The sizes are captured by value because the window keeps the generator after this function has
  // returned. In the plain grey picture every drawn pixel stands out.
  r.windows.push_back(std::make_unique<FakeToolWindow>(
      [=](int n) { return grey ? cv::Mat(height, width, CV_8UC3, cv::Scalar::all(128)) : GeneratedFrame(n, width, height); },
      count, 0));
  FakeToolWindow& w = *r.windows.back();
  w.adjustContext.templatesFolder = r.dir;
  r.ws.videos.push_back(&w);
  r.activate(w);
  w.refreshFrame();
  return w;
}

// The last record a frame previewed.
struct Catch {
  TAdjustmentRec rec;
  bool seen = false;
  void on(ToolFrame& f) {
    // The handler holds a pointer to this Catch, so it must stay in place while the frame
    // previews. A null record means the preview was cleared; the last real one is kept.
    f.SetPreviewHandler([this](const TAdjustmentRec* s) {
      if (s) {
        rec = *s;
        seen = true;
      }
    });
  }
};

}  // namespace

TEST(RecordOracle, RecordsReadByTheStructScript) {
  GuiApp();
  Rig r;
  struct Row {
    TAdjustmentRec rec;
    std::string expect;  // Python dict literal of fields
  };
  std::vector<Row> rows;
  {
    FakeToolWindow& w = Window(r, 96, 64, 200);
    w.showFrame(100, true);
    // The frames are built directly, with no host or palette; the Catch takes the host's place and
    // receives what they preview.
    TMeasure2Frame m(r.ctx, &w);
    Catch c;
    c.on(m);
    m.PlaceMark(10, 10);
    // Without a preview the rows would compare a default record, so the test stops here if none
    // came.
    ASSERT_TRUE(c.seen);
    rows.push_back({c.rec, "{'OpCode':58,'IParam1':10,'IParam2':10,'IParam3':100,'Text':'Mark 01','ImageIndex':73,"
                           "'Caption':'Mark : Mark 01'}"});
    TAnnotateFrame a(r.ctx, &w);
    c.on(a);
    a.AnnText = "Car";
    a.BatchCheckBoxClick(true);
    a.BatchCheckIncClick(true);
    a.TextAnnSpeedClick(true, true);
    // The next preview overwrites c.rec, so each record is copied into the rows before the frame
    // is touched again.
    rows.push_back({c.rec, "{'OpCode':38,'Flag':1,'Caption':'BT : Car {I}','Text':'Car','ImageIndex':73}"});
    a.AnnTypeRadioClick(TAnnotateFrame::Framing);
    rows.push_back({c.rec, "{'OpCode':28,'IParam5':2,'IParam6':3,'Caption':'Frame Number / Time'}"});
    // The line's ends are set directly, as a drag would leave them, and pressing the line button
    // then builds the record.
    a.line[0] = 10, a.line[1] = 5, a.line[2] = 70, a.line[3] = 41;
    a.TextAnnSpeedClick(false, true);
    rows.push_back({c.rec, "{'OpCode':18,'IParam1':10,'IParam2':5,'IParam3':70,'IParam4':41,'IParam5':1,"
                           "'ImageIndex':73,'Caption':'Line Annotation'}"});
    // Calibration: 25 pixels are 10 mm, then a square grid placed by a click.
    TCalibrateFrame cal(r.ctx, &w);
    c.on(cal);
    cal.LoadFromWindow();
    // Modes 1 and 2 set the two calibration points. They lie 25 pixels apart and stand for 10 mm,
    // which makes 2.5 pixels per mm.
    cal.ToolMouse(1, 0, 0);
    cal.ToolMouse(2, 25, 0);
    cal.realDist = "10";
    cal.workoutcalClick();
    EXPECT_EQ(w.state.calibScale, 2.5f);
    cal.gridButton(TCalibrateFrame::Square, true);
    cal.GridPosSpeedClick(true);
    // The click gives the grid's origin, rounded from (13.4, 6.6) to (13, 7). The record also
    // carries the scale just worked out, as FParam2.
    cal.ToolMouse(3, 13.4f, 6.6f);
    rows.push_back({c.rec, "{'OpCode':20,'IParam2':0,'FParam1':10.0,'ImageIndex':27,'IParam5':13,'IParam6':7,"
                           "'FParam2':2.5,'Caption':'Grid'}"});
  }
  {
    FakeToolWindow& w = Window(r, 1024, 768, 2);
    TCropFrame crop(r.ctx, &w);
    Catch c;
    c.on(crop);
    crop.LoadFromWindow();
    crop.DZCombo = "4x";
    // The zoom rectangle has to be set before the button goes down: 1024 x 768 at 4x gives 256 x
    // 192, counted from 1.
    crop.CutZoomSpinClick();
    crop.REsizeSpeedClick(TCropFrame::DZoom, true);
    rows.push_back({c.rec, "{'OpCode':49,'IParam1':1,'IParam2':1,'IParam3':256,'IParam4':192,'IParam5':2,'Flag':0,"
                           "'ImageIndex':74,'Caption':'Digital Zoom [4x]'}"});
  }
  {
    FakeToolWindow& w = Window(r, 320, 240, 100);
    TCropFrame crop(r.ctx, &w);
    Catch c;
    c.on(crop);
    crop.LoadFromWindow();
    crop.CutCombo = 7;
    crop.CutSetSpeedClick(true);
    w.showFrame(10, true);
    crop.StartPanButClick();
    // The press at the origin and the move to (100, 0) shift the rectangle by 100 pixels between
    // the two pan frames.
    crop.ToolMouse(14, 0, 0);
    crop.ToolMouse(15, 100, 0);
    w.showFrame(60, true);
    crop.EndPanButClick();
    crop.PanCheck = true;
    // This comes last because the record collects the start and end frames and the pan box as they
    // stand at that moment.
    crop.REsizeSpeedClick(TCropFrame::CutOut, true);
    rows.push_back({c.rec, "{'OpCode':29,'IParam1':0,'IParam3':99,'IParam5':2,'IParam6':10,'IParam7':60,'IParam8':0,"
                           "'Flag':1,'ImageIndex':74,'Caption':'Cut-out [panning]'}"});
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const fs::path rec = r.dir / ("r" + std::to_string(i) + ".rec");
    WriteSteps(rec, {rows[i].rec});
    // The first script prints the record as JSON and the inline one compares only the fields named
    // in the row, plus Disabled, which must be 0 unless a row says otherwise. A pipeline's status
    // is that of its last command, so a failed dump shows up as input that cannot be parsed. The
    // expectation sits inside a double-quoted shell string, so it must not contain double quotes,
    // dollar signs or backticks.
    const std::string cmd = Script("adjrec.py") + " dump " + rec.string() + " | " + ZEN_PYTHON +
                            " -c \"import json,sys; d=json.load(sys.stdin); e=" + rows[i].expect +
                            "; e.setdefault('Disabled',0); bad={k:(d[k],v) for k,v in e.items() if d[k]!=v}; "
                            "print(bad) if bad else None; sys.exit(1 if bad else 0)\"";
    EXPECT_EQ(Shell(cmd), 0) << rows[i].expect;
  }
}

TEST(RecordOracle, GridPreviewsFollowTheGridRules) {
  Rig r;
  FakeToolWindow& w = Window(r, 120, 90, 2, true);
  w.state.calibScale = 2.5f;
  TCalibrateFrame cal(r.ctx, &w);
  Catch c;
  c.on(cal);
  cal.LoadFromWindow();
  cal.spinsizeChange(10);
  // The origin is set before the button goes down, because the button builds the record from it.
  cal.origin[0] = 13.4f;
  cal.origin[1] = 6.6f;
  cal.gridButton(TCalibrateFrame::Square, true);
  ASSERT_TRUE(c.seen);
  // This draws whatever record was caught last, so it has to be called before the next grid is
  // built. PNG keeps the pixels exactly, which the script relies on.
  auto preview = [&](const char* name) {
    cv::Mat m = w.picture.clone();
    ApplyAdjustment(m, c.rec, w.adjustContext);
    const fs::path p = r.dir / name;
    EXPECT_TRUE(cv::imwrite(p.string(), m));
    return p.string();
  };
  const std::string square = preview("square.png");
  // From (13, 7) in steps of 25 the rows end at 82, since 107 is past the 90 rows, and the columns
  // at 113, since 138 is past the 120 columns.
  EXPECT_EQ(Output(Script("grid_check.py") + " square " + square + " 13 7 25"), "rows 7 32 57 82 cols 13 38 63 88 113");
  EXPECT_EQ(Shell(Script("grid_check.py") + " square " + square + " 13 7 25 > /dev/null"), 0);

  cal.origin[0] = 60;
  cal.origin[1] = 45;
  cal.gridButton(TCalibrateFrame::Polar, true);
  EXPECT_EQ(c.rec.OpCode, 21);
  const std::string polar = preview("polar.png");
  // The centre is (60, 45), so the top left corner is hypot(60, 45) = 75 pixels away and the
  // circle of radius 75 is the last to touch the picture.
  EXPECT_EQ(Output(Script("grid_check.py") + " polar " + polar + " 60 45 25"), "radii 25 50 75");
  EXPECT_EQ(Shell(Script("grid_check.py") + " polar " + polar + " 60 45 25 > /dev/null"), 0);
}

TEST(RecordOracle, MeasurementCsvReadByPython) {
  Rig r;
  FakeToolWindow& w = Window(r, 640, 480, 260);
  // This is a reference to the window's own state. It is filled in before LoadFromWindow, which is
  // where the frame reads it.
  video::VideoState& s = w.state;
  s.fileName = "/data/clip.avi";
  s.frameRate = 1000;
  s.period = 0.001f;
  s.calibUnit = 1;
  s.calibScale = 20;
  s.calibPoints = {100, 200, 300, 200};
  // Frame 250 at a period of 0.001 s is the time 0.2500000 in the rows expected below.
  w.showFrame(250, true);
  TLAAFrame f(r.ctx, &w);
  f.LoadFromWindow();
  f.LengthButtonClick(TLAAFrame::Length, true);
  // The length adds up along the points: 100 pixels to (60, 80) and 120 more to (60, 200) make
  // 220, and 220 / 20 = 11 mm.
  for (auto [x, y] : {std::pair{0.f, 0.f}, {60.f, 80.f}, {60.f, 200.f}}) f.AddPoint(13, x, y);
  EXPECT_EQ(f.DistanceEdit, "11.00");
  f.CSVNoteEdit = "wing";
  // The name is given without an extension; the frame adds .csv.
  const fs::path csv = r.dir / "m";
  r.ui.answerFile(csv.string());
  f.SAveDataButClick();
  // With no measurement active the next save still writes a row with note, frame and time, but its
  // type is empty and it has no value.
  f.LengthButtonClick(TLAAFrame::Length, false);
  f.SAveDataButClick();  // no second header, no dialog
  // A cancelled dialog writes nothing.
  TLAAFrame g(r.ctx, &w);
  g.LoadFromWindow();
  r.ui.answerFile(std::nullopt);
  g.SAveDataButClick();

  const fs::path file = r.dir / "m.csv";
  const fs::path expect = r.dir / "expect.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the script reads it.
  std::ofstream(expect) << R"([["# Zentaro - https://www.zentaro.invalid/"], ["# Zentaro 2009"],
    ["# Measurement Meta Data"], ["Source Filename", "/data/clip.avi"], ["Frame Rate", "1000"],
    ["Image Width", "640"], ["Image Height", "480"], ["Calibration Units", "mm"],
    ["Calibration point 1", "x", "y"], ["Calibration point 1", "100.000", "200.000"],
    ["Calibration point 2", "x", "y"], ["Calibration point 2", "300.000", "200.000"],
    ["Calibration Factor", "20.0000000", " Pixels per mm"], ["# *****************************************"],
    ["Note", "Frame No", "Time [s]", "Type", "Value", " Units"],
    ["wing", "250", "0.2500000", "Length", "11.00", "mm"], ["wing", "250", "0.2500000", ""]])";
  EXPECT_EQ(Shell(Script("csv_check.py") + " " + file.string() + " " + expect.string()), 0);
  // A CSV reader accepts any line ending, so the CRLF endings need a check of their own.
  EXPECT_NE(Output("file " + file.string()).find("CRLF"), std::string::npos);
}

TEST(RecordOracle, TagFilesReadAndWrittenByStruct) {
  Rig r;
  const fs::path prog = r.dir / "prog", data = r.dir / "data";
  fs::create_directories(prog / "Plugins");
  // The picker finds the user's folder through this variable, so it is pointed into the test's
  // folder before the first load.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const fs::path shipped = prog / "Plugins" / "miitags.vpf";
  ASSERT_EQ(Shell(Script("vpf.py") + " make " + shipped.string() +
                  " '[[1, \"a1\"], [2, \"b1\"], [1, \"a2\"], [2, \"b2\"]]'"),
            0);
  TMIIPicker p;
  p.fileName = "miitags.vpf";
  p.programFolder = prog;
  // No user copy exists yet, so this reads the one in the program folder.
  ASSERT_TRUE(p.LoadTags()) << p.error;
  p.category = 2;
  p.FillList();
  EXPECT_EQ(p.ListBox1, (std::vector<std::string>{"b1", "b2"}));
  // DeleteTag works on the selected row, so b1 is selected first.
  p.ListBox1Click(0);
  p.DeleteTag();
  p.Edit1 = "b2";
  p.AddTag();  // already there
  p.Edit1 = "a1";
  p.AddTag();  // the same phrase in another category
  ASSERT_TRUE(p.SaveTags()) << p.error;
  const fs::path user = data / "zentaro" / "Plugins" / "miitags.vpf";
  // Records keep their file order and new ones go to the end: b1 is gone, the repeated b2 was not
  // added, and a1 now stands in both categories.
  EXPECT_EQ(Output(Script("vpf.py") + " dump " + user.string()),
            R"([[1, "a1"], [1, "a2"], [2, "b2"], [2, "a1"]])");
  // Bytes past each phrase are zero (the script's exit code says so).
  EXPECT_EQ(Shell(Script("vpf.py") + " dump " + user.string() + " > /dev/null"), 0);
  // The shipped copy was not written.
  EXPECT_EQ(fs::file_size(shipped), 4 * kTagRecordSize);

  // Three records and a stray tail load as three records.
  const fs::path tail = r.dir / "tail.vpf";
  ASSERT_EQ(Shell(Script("vpf.py") + " make " + tail.string() + " '[[0, \"x\"], [0, \"y\"], [3, \"z\"]]' 100"), 0);
  std::vector<TagRecord> recs;
  std::string err;
  ASSERT_TRUE(ReadTagFile(tail, recs, &err)) << err;
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2].phrase, "z");
  EXPECT_EQ(recs[2].category, 3);
  // The variable belongs to the whole process, so it is removed before other tests run.
  unsetenv("XDG_DATA_HOME");
}

TEST(RecordOracle, AnnotationsAgainstSkimageAndPil) {
  GuiApp();
  Rig r;
  FakeToolWindow& w = Window(r, 160, 100, 2, true);
  // Each built through its frame and applied as the user would.
  r.palette().LoadTools(12);
  auto& a = r.frame<TAnnotateFrame>();
  a.currentColour = 0x00FF00;
  a.TextAnnSpeedClick(false, true);
  a.DrawLineClick(true);
  // The press goes through the window, which supplies mode 9 itself; the move and the release are
  // handed to the frame directly.
  w.mouse.report(10, 5);
  a.ToolMouse(10, 70, 41);
  a.ToolMouse(11, 70, 41);
  ASSERT_EQ(r.host().held().OpCode, 18);
  r.host().ApplyButClick();
  // Loading another tool changes the host's frame, so a new reference is fetched after each
  // LoadTools and the old one is no longer used.
  r.palette().LoadTools(23);
  auto& m = r.frame<TMeasure2Frame>();
  m.NewMarkEdit = "M1";
  m.PlaceMark(120, 20);
  r.host().ApplyButClick();
  r.palette().LoadTools(12);
  auto& t = r.frame<TAnnotateFrame>();
  // The font is named outright instead of taken from the defaults, so that the script can draw the
  // same text for comparison.
  t.font.name = "DejaVu Sans";
  t.font.size = 24;
  t.AnnText = "Zentaro";
  t.AnPosXSpin = "5";
  t.AnPosYSpin = "50";
  t.TextAnnSpeedClick(true, true);
  ASSERT_TRUE(r.host().applyEnabled()) << r.host().status();
  r.host().ApplyButClick();
  r.tools->host.CloseTool();
  // One line, one mark and one text: each ApplyButClick added a single entry to the window's list.
  ASSERT_EQ(w.adjustments.size(), 3u);
  // This rebuilds the picture from the frame and the applied list, and that picture is what gets
  // saved. BMP stores it without loss.
  w.refreshFrame();
  const fs::path bmp = r.dir / "extract.bmp";
  ASSERT_TRUE(cv::imwrite(bmp.string(), w.picture));
  EXPECT_EQ(Shell(Script("annot_check.py") + " " + bmp.string()), 0);
}

}  // namespace record_oracle
