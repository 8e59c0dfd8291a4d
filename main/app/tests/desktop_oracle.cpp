// Desktop files against the independent Python reader and writer
// (tools/py/desktop.py): what we write, it reads field by field; what it
// writes, we load.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "desktop_fixture.h"
#include "media_fixture.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace desktop_oracle {

using namespace zen;
using namespace zen::app;
using zen::test::FakeWindows;
using zen::test::Program;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Script and interpreter come from build-time macros, so the tests do not depend on the folder
// they are started in.
const std::string kDesktopPy = std::string(ZEN_SOURCE_DIR) + "/tools/py/desktop.py";

// Runs desktop.py through the shell and returns its exit code, or -1 when the shell cannot be
// started or the process did not end by itself. The arguments reach the shell as they are, so
// callers wrap paths and JSON in Quote and may add a redirection.
int Python(const std::string& args, std::string* out = nullptr) {
  const std::string cmd = std::string(ZEN_PYTHON) + " " + kDesktopPy + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  // The pipe is read to its end before pclose. A child with much to print would otherwise wait on
  // a full pipe while we wait for it to finish.
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  const int rc = pclose(p);
  if (out) *out = text;
  // pclose gives a wait status, not an exit code, and WEXITSTATUS has a meaning only when
  // WIFEXITED holds.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Puts the text in single quotes, where the shell leaves blanks and double quotes alone. A single
// quote has to close the quoting, appear escaped and open it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// One video window with two steps and one graph with one 3-sample channel,
// as JSON for desktop.py make.
std::string StandardJson(const std::string& avi, double version, const std::string& dataSets) {
  // The path goes into the JSON unescaped, so it must hold no double quote or backslash. dataSets
  // is JSON text already and is inserted as a value. The version is printed with the stream's six
  // digits, enough for 1.29.
  std::ostringstream j;
  j << "{\"version\": " << version << ", \"videos\": [{\"state\": {\"file_name\": \"" << avi
    << "\", \"mark_in\": 2, \"mark_out\": 9}, \"geometry\": [11, 22, 333, 244], "
       "\"steps\": [{\"OpCode\": 23}, {\"OpCode\": 23, \"Text\": \"two\"}]}], "
       "\"graphs\": [{\"channels\": [{\"name\": \"Knee Y\", \"x\": [0, 0.25, 0.5], \"y\": [4, 5, 6]}], "
       "\"geometry\": [50, 60, 700, 400], \"x_range\": [0.125, 0.375]}], \"data_sets\": "
    << dataSets << "}";
  return j.str();
}

}  // namespace

TEST(DesktopOracle, PythonReadsEveryFieldWeWrite) {
  TempDir dir;
  test::MakeAvi(dir / "clip.avi", 32, 24, 40, 1000, 5);
  Program p;
  ASSERT_EQ(p.d.OpenMedia(dir / "clip.avi"), 0);
  VideoWindowCore* w = p.ws.videos.back();
  TAdjustmentRec s1, s2;
  s1.OpCode = opInvert;
  s2.OpCode = 1001;
  s2.Caption = "second";
  w->AppendAdjustments({s1, s2});
  // The fake keeps window places in a map keyed by the window, which the save reads in place of
  // real widgets.
  p.windows.places[w] = {10, 20, 300, 200};
  FakeWindows::Graph g;
  g.channels.push_back(std::make_unique<TABChannel>(TABChannel::CreateFromSingle({0.f, 0.5f, 1.f}, {1.f, 2.f, -1.f})));
  g.channels[0]->Header.setName("Head X");
  g.channels[0]->Header.setSampleCount(3);
  g.geometry = {400, 30, 500, 350};
  g.xMin = 0.1f;
  g.xMax = 0.5f;
  p.windows.graphs.push_back(std::move(g));
  p.desk.openDataSets = [&] { return std::vector<DesktopDataSet>{{dir / "T/", dir / "T/t1.mme"}}; };
  ASSERT_EQ(p.desk.SaveDesktopTo(dir / "d.zdt"), 0);
  // 23132 bytes cover the version, the window and graph and the three counts. The one data set
  // adds 510, two fields of 255 bytes. The dump must report the same sum, 23642.
  EXPECT_EQ(fs::file_size(dir / "d.zdt"), 23132u + 510u);

  std::string out;
  ASSERT_EQ(Python("dump " + Quote(dir / "d.zdt"), &out), 0) << out;
  // The reader prints stored floats at double precision, so 1.3f appears as 1.2999999523162842 and
  // 0.1f as 0.10000000149011612, while 0.5 is exact. In the joined strings dir / "name" is
  // evaluated before the +, as / binds tighter.
  for (const std::string& want :
       {std::string("\"version\": 1.2999999523162842"), "\"file_name\": \"" + dir / "clip.avi" + "\"",
        std::string("\"tzero\": 5"), std::string("\"geometry\": [\n    10,\n    20,\n    300,\n    200\n   ]"),
        std::string("\"OpCode\": 23"), std::string("\"OpCode\": 1001"), std::string("\"Caption\": \"second\""),
        std::string("\"name\": \"Head X\""), std::string("\"count\": 3"), std::string("-1.0"),
        std::string("\"x_range\": [\n    0.10000000149011612,\n    0.5\n   ]"),
        "\"" + dir / "T/t1.mme" + "\"", std::string("\"size\": 23642")})
    EXPECT_TRUE(Has(out, want)) << want << "\n" << out.substr(0, 400);
}

TEST(DesktopOracle, WeLoadWhatPythonWrites) {
  TempDir dir;
  test::MakeAvi(dir / "clip.avi", 32, 24, 40, 1000, 0);
  fs::create_directories(dir.path / "set");
  // The file must exist for the load to hand its path to openReport.
  std::ofstream(dir.path / "set" / "T1.mme") << "x";
  const std::string sets = "[[\"" + dir / "set/" + "\", \"" + dir / "set/T1.mme" + "\"]]";

  // 1.2: the data set reaches OpenReport; no X range is read.
  ASSERT_EQ(Python("make " + Quote(dir / "v12.zdt") + " " + Quote(StandardJson(dir / "clip.avi", 1.2, sets))), 0);
  // Eight bytes less than the 23642 of the same desktop at 1.3: the two floats of the X range are
  // not in a 1.2 file, though the JSON names a range.
  EXPECT_EQ(fs::file_size(dir / "v12.zdt"), 23634u);
  {
    Program p;
    std::vector<std::string> opened;
    p.desk.openReport = [&](const std::string& path) {
      // Checked inside the callback, because the flag matters while the data sets are being
      // opened.
      EXPECT_TRUE(p.d.desktopLoading);
      opened.push_back(path);
      return 0;
    };
    EXPECT_EQ(p.desk.LoadDesktopFrom(dir / "v12.zdt"), 0);
    EXPECT_TRUE(p.ui.shown.empty());
    EXPECT_EQ(opened, (std::vector<std::string>{dir / "set/T1.mme"}));
    ASSERT_EQ(p.ws.videos.size(), 1u);
    EXPECT_EQ(p.ws.videos[0]->state.markOut, 9);
    EXPECT_EQ(p.ws.videos[0]->adjustments.size(), 2u);
    EXPECT_EQ(p.windows.places[p.ws.videos[0]], (WindowGeometry{11, 22, 333, 244}));
    ASSERT_EQ(p.windows.graphs.size(), 1u);
    EXPECT_EQ(p.windows.graphs[0].channels[0]->YValues, (std::vector<float>{4, 5, 6}));
    // Zero, not the 0.125 of the JSON: the range never got into the file.
    EXPECT_EQ(p.windows.graphs[0].xMin, 0.f);
    EXPECT_EQ(p.windows.graphs[0].xMax, 0.f);
    EXPECT_EQ(p.windows.graphs[0].geometry, (WindowGeometry{50, 60, 700, 400}));
  }
  // 1.29 (stored as 1.2899999619): its ranges load.
  ASSERT_EQ(Python("make " + Quote(dir / "v129.zdt") + " " + Quote(StandardJson(dir / "clip.avi", 1.29, "[]"))), 0);
  {
    Program p;
    EXPECT_EQ(p.desk.LoadDesktopFrom(dir / "v129.zdt"), 0);
    ASSERT_EQ(p.windows.graphs.size(), 1u);
    // 0.125 and 0.375 have exact binary forms, so they can be compared with EXPECT_EQ after
    // passing through text and float.
    EXPECT_EQ(p.windows.graphs[0].xMin, 0.125f);
    EXPECT_EQ(p.windows.graphs[0].xMax, 0.375f);
  }
  // 1.0 is refused with the message.
  ASSERT_EQ(Python("make " + Quote(dir / "v10.zdt") + " " + Quote(StandardJson(dir / "clip.avi", 1.0, "[]"))), 0);
  {
    Program p;
    EXPECT_EQ(p.desk.LoadDesktopFrom(dir / "v10.zdt"), -1);
    ASSERT_EQ(p.ui.shown.size(), 1u);
    EXPECT_EQ(p.ui.shown[0].text, "Older Desktop Files are not supported. Please recreate the desktop file");
    EXPECT_TRUE(p.ws.videos.empty());
  }
  // Both readers refuse a sample count beyond the file, and say so.
  std::string json = StandardJson(dir / "clip.avi", 1.3, "[]");
  // The 16 characters replaced are exactly "name": "Knee Y" with its quotes. The added count then
  // claims 99999 samples over the three that follow.
  json.replace(json.find("\"name\": \"Knee Y\""), 16, "\"name\": \"Knee Y\", \"count\": 99999");
  ASSERT_EQ(Python("make " + Quote(dir / "bad.zdt") + " " + Quote(json)), 0);
  std::string out;
  EXPECT_EQ(Python("dump " + Quote(dir / "bad.zdt"), &out), 1);
  EXPECT_TRUE(Has(out, "sample count 99999 is out of range")) << out;
  const Desktop d = ReadDesktop(fs::path(dir / "bad.zdt"));
  EXPECT_TRUE(Has(d.error, "sample count of channel 1 of graph window 1 99999 does not fit")) << d.error;
  // ReadDesktop keeps what it read before the fault, here the video window in front of the bad
  // channel.
  EXPECT_EQ(d.videos.size(), 1u);
}

// desktop.py make takes what desktop.py dump prints: a desktop the program
// saves (texts outside ASCII, the state's and steps' floating-point fields,
// a channel header holding more than the fields dump names: texts with
// bytes left after them, an 80-bit interval finer than a double) comes back
// byte for byte.
TEST(DesktopOracle, DumpThenMakeGivesBackTheSavedBytes) {
  TempDir dir;
  test::MakeAvi(dir / "clip.avi", 32, 24, 40, 1000, 5);
  fs::create_directories(dir.path / "T\xC3\xA9");
  std::ofstream(dir.path / "T\xC3\xA9" / "t1.mme") << "x";
  Program p;
  ASSERT_EQ(p.d.OpenMedia(dir / "clip.avi"), 0);
  VideoWindowCore* w = p.ws.videos.back();
  w->state.description = "Caf\xC3\xA9 run 3";
  w->state.camera[video::kComments] = "50% \xE2\x82\xAC";
  // 1.1 and 1/3 have no exact binary form, so the JSON must carry enough digits for the same
  // double to come back. The floats below ask the same of their fields.
  w->state.wbGainR = 1.1;
  w->state.wbGainB = 1.0 / 3.0;
  w->state.calibScale = 0.1f;
  w->state.calibPoints = {0.3f, -2.7f, 1e-7f, 12345.678f};
  TAdjustmentRec s1, s2;
  s1.OpCode = opInvert;
  s1.FParam1 = 0.1f;
  s1.DParam1 = 2.0 / 3.0;
  s2.OpCode = 1001;
  s2.Caption = "second \xC3\xA9";
  s2.FontName = "DejaVu Sans";
  w->AppendAdjustments({s1, s2});
  p.windows.places[w] = {10, 20, 300, 200};
  FakeWindows::Graph g;
  g.channels.push_back(std::make_unique<TABChannel>(TABChannel::CreateFromSingle({0.f, 0.5f, 1.f}, {1.f, 2.f, -1.f})));
  TISOChannelHeader& h = g.channels[0]->Header;
  // The long code is set first and the short one over it, which leaves the end of the long text
  // behind the new one. The dump has to carry those bytes too, though channelCode() no longer
  // shows them.
  h.setChannelCode("11HEAD0000H3ACXA-LONGER");
  h.setChannelCode("11HEAD0000H3ACXA");  // the longer text's end stays after it
  h.setName("Head X");
  h.setText(TISOChannelHeader::Comments, "filtered CFC 1000");
  h.setTestName("T-001");
  h.setSampleCount(3);
  h.setInitialVelocity(56.3f);
  const uint8_t interval[10] = {0x17, 0x2d, 0x43, 0x1c, 0xeb, 0xe2, 0x36, 0xd1, 0xf1, 0x3f};
  for (std::size_t i = 0; i < 10; ++i) h.setByteAt(TISOChannelHeader::kSampleInterval + i, interval[i]);
  // Offset 9000 lies inside the 9736 bytes of a channel header. The value must survive the trip
  // through JSON like a named field.
  h.setByteAt(9000, 0xAB);
  g.geometry = {400, 30, 500, 350};
  g.xMin = 0.1f;
  g.xMax = 0.7f;
  p.windows.graphs.push_back(std::move(g));
  p.desk.openDataSets = [&] { return std::vector<DesktopDataSet>{{dir / "T\xC3\xA9/", dir / "T\xC3\xA9/t1.mme"}}; };
  ASSERT_EQ(p.desk.SaveDesktopTo(dir / "d.zdt"), 0);

  std::string out;
  ASSERT_EQ(Python("dump " + Quote(dir / "d.zdt") + " > " + Quote(dir / "d.json"), &out), 0) << out;
  // Here make is given the path of a JSON file, where the tests above pass the JSON text itself.
  ASSERT_EQ(Python("make " + Quote(dir / "r.zdt") + " " + Quote(dir / "d.json"), &out), 0) << out;
  std::ifstream a(dir / "d.zdt", std::ios::binary), b(dir / "r.zdt", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function.
  const std::string saved((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
  const std::string remade((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
  // Must come before std::mismatch, which takes the length from saved alone and would run past the
  // end of a shorter remade.
  ASSERT_EQ(remade.size(), saved.size());
  const auto diff = std::mismatch(saved.begin(), saved.end(), remade.begin());
  // Compared with == inside EXPECT_TRUE, so a failure prints the offset of the first difference
  // instead of the iterators.
  EXPECT_TRUE(diff.first == saved.end()) << "first difference at byte " << (diff.first - saved.begin());
  // The remade file loads as the saved one does.
  Program q;
  std::vector<std::string> opened;
  q.desk.openReport = [&](const std::string& path) {
    opened.push_back(path);
    return 0;
  };
  ASSERT_EQ(q.desk.LoadDesktopFrom(dir / "r.zdt"), 0);
  EXPECT_EQ(opened, (std::vector<std::string>{dir / "T\xC3\xA9/t1.mme"}));
  ASSERT_EQ(q.ws.videos.size(), 1u);
  EXPECT_EQ(q.ws.videos[0]->state.description, "Caf\xC3\xA9 run 3");
  EXPECT_EQ(q.ws.videos[0]->state.wbGainR, 1.1);
  ASSERT_EQ(q.ws.videos[0]->adjustments.size(), 2u);
  EXPECT_EQ(q.ws.videos[0]->adjustments[1].Caption, "second \xC3\xA9");
  ASSERT_EQ(q.windows.graphs.size(), 1u);
  // The text ends where the shorter code ends; "-LONGER" stays out of it even though its bytes
  // came back.
  EXPECT_EQ(q.windows.graphs[0].channels[0]->Header.channelCode(), "11HEAD0000H3ACXA");
}

}  // namespace desktop_oracle
