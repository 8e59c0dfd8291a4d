// Desktop files without widgets: the codec, its checks of every count, the
// save and load commands over the dispatcher, and the export loop.
#include <bit>
#include <gtest/gtest.h>
#include <unistd.h>
#include <fcntl.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <fstream>
#include <limits>

#include "desktop_fixture.h"
#include "media_fixture.h"
#include "zen/app/desktop_commands.h"
#include "zen/app/desktop_export.h"
#include "zen/app/reports.h"
#include "zen/avi/avi.h"
#include "zen/base/byteorder.h"
#include "zen/shell/scripted_ui.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace desktop_test {

using namespace zen;
using namespace zen::app;
using zen::test::TempDir;
using zen::test::FakeWindows;
using zen::test::Program;
namespace fs = std::filesystem;

namespace {

// Gives the file byte for byte, or an empty vector when it does not open.
std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// can be read right after. Opening it truncates, which lets the loops below write one name again
// and again.
void Put(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::unique_ptr<TABChannel> Channel(const std::string& name, std::vector<float> x, std::vector<float> y) {
  auto c = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(std::move(x), std::move(y)));
  c->Header.setName(name);
  // The count is taken from the channel, since x was moved from and its size says nothing any
  // more.
  c->Header.setSampleCount(static_cast<int32_t>(c->XValues.size()));
  return c;
}

// IParam1 follows from the code, 1001 giving 3003, so two steps differ in a number as well as in
// their text.
TAdjustmentRec Step(int op, const std::string& text) {
  TAdjustmentRec r;
  r.OpCode = op;
  r.Text = text;
  r.IParam1 = op * 3;
  return r;
}

// One video window (two steps, placed), one graph with one 3-sample channel
// and X range 0.1..0.5.
void FillStandardDesktop(Program& p, const fs::path& avi) {
  // ASSERT leaves only this helper, which is why it returns void. The calling test goes on after a
  // failure here.
  ASSERT_EQ(p.d.OpenMedia(avi.string()), 0);
  VideoWindowCore* w = p.ws.videos.back();
  w->addAdjustment(Step(1001, "first"));
  w->addAdjustment(Step(1002, "second"));
  w->state.markIn = 3;
  w->state.markOut = 17;
  p.windows.places[w] = {10, 20, 300, 200};
  FakeWindows::Graph g;
  g.channels.push_back(Channel("Head X", {0.f, 0.5f, 1.f}, {1.f, 2.f, -1.f}));
  g.geometry = {400, 30, 500, 350};
  g.xMin = 0.1f;
  g.xMax = 0.5f;
  // Moved, because the graph owns its channels through unique_ptr and cannot be copied.
  p.windows.graphs.push_back(std::move(g));
}

}  // namespace

TEST(DesktopFile, EmptyDesktopIsSixteenBytesUnderTheZdtName) {
  TempDir dir;
  Program p;
  EXPECT_EQ(p.desk.SaveDesktopTo(dir / "work.txt"), 0);
  EXPECT_TRUE(p.ui.sawText("Desktop Saved"));
  EXPECT_FALSE(fs::exists(dir / "work.txt"));
  const auto b = Bytes(dir / "work.txt.zdt");
  // The first four bytes are 1.3f, 0x3FA66666 with its low byte first. Three zero counts follow:
  // video windows, graph windows and data sets.
  EXPECT_EQ(b, (std::vector<uint8_t>{0x66, 0x66, 0xA6, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

  // The extension is added unless the name ends in it, whatever its case, and the case given is
  // kept. In "a.zdt.bak" it is not at the end, so another one follows.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"a.zdt", "a.zdt"}, {"a.ZDT", "a.ZDT"}, {"a.Zdt", "a.Zdt"}, {"a.zdt.bak", "a.zdt.bak.zdt"}, {"a", "a.zdt"}})
    EXPECT_EQ(DesktopFileName(in), out) << in;
}

TEST(DesktopFile, VideoAndGraphEntriesRoundTripThroughTheCodec) {
  TempDir dir;
  test::MakeAvi(dir / "clip.avi", 32, 24, 40, 1000, 5);
  Program p;
  FillStandardDesktop(p, dir / "clip.avi");
  ASSERT_EQ(p.desk.SaveDesktopTo(dir / "d.zdt"), 0);
  // The sum: version 4, video count 4, state 8378, place 16, step count 4, two steps of 2465,
  // graph count 4, channel count 4, channel header 9736, three sample pairs of 8, place 16, X
  // range 8, data set count 4.
  EXPECT_EQ(fs::file_size(dir / "d.zdt"), 23132u);

  const Desktop d = ReadDesktop(fs::path(dir / "d.zdt"));
  ASSERT_TRUE(d.error.empty()) << d.error;
  EXPECT_FLOAT_EQ(d.version, 1.3f);
  ASSERT_EQ(d.videos.size(), 1u);
  EXPECT_EQ(d.videos[0].state.fileName, dir / "clip.avi");
  EXPECT_EQ(d.videos[0].state.markOut, 17);
  EXPECT_EQ(d.videos[0].geometry, (WindowGeometry{10, 20, 300, 200}));
  ASSERT_EQ(d.videos[0].adjustments.size(), 2u);
  EXPECT_EQ(d.videos[0].adjustments[1].OpCode, 1002);
  EXPECT_EQ(d.videos[0].adjustments[1].Text, "second");
  ASSERT_EQ(d.graphs.size(), 1u);
  ASSERT_EQ(d.graphs[0].channels.size(), 1u);
  EXPECT_EQ(d.graphs[0].channels[0]->Header.name(), "Head X");
  EXPECT_EQ(d.graphs[0].channels[0]->XValues, (std::vector<float>{0.f, 0.5f, 1.f}));
  EXPECT_EQ(d.graphs[0].channels[0]->YValues, (std::vector<float>{1.f, 2.f, -1.f}));
  EXPECT_EQ(d.graphs[0].geometry, (WindowGeometry{400, 30, 500, 350}));
  EXPECT_TRUE(d.graphs[0].hasXRange);
  // Compared exactly: the range starts as a float and is stored as one, so nothing is rounded.
  EXPECT_EQ(d.graphs[0].xMin, 0.1f);
  EXPECT_EQ(d.graphs[0].xMax, 0.5f);
  EXPECT_TRUE(d.hasDataSets);
  EXPECT_TRUE(d.dataSets.empty());

  // A channel whose header claims more samples than it holds is stored with
  // the count of what follows.
  p.windows.graphs[0].channels[0]->Header.setSampleCount(1000);
  ASSERT_EQ(p.desk.SaveDesktopTo(dir / "e.zdt"), 0);
  // Same size as before: three pairs were written, not the 1000 the header claimed.
  EXPECT_EQ(fs::file_size(dir / "e.zdt"), 23132u);
  EXPECT_EQ(ReadDesktop(fs::path(dir / "e.zdt")).graphs.at(0).channels.at(0)->Header.sampleCount(), 3);

  // Sample pairs move in blocks of some ten thousand, and a save hands what
  // it wrote to the disk every few megabytes: a channel of many blocks, not
  // a whole number of them, is stored as X, Y pairs of little-endian floats
  // and comes back bit for bit.
  std::vector<float> x(600001), y(600001);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = 0.25f * static_cast<float>(i);
    // Each Y gets a bit pattern of its own, from -1 on to larger negative values. The last is
    // 0xBF800000 + 600000 * 977, still below the pattern of minus infinity, so there is no NaN to
    // make the comparison of equal vectors fail.
    y[i] = std::bit_cast<float>(0xBF800000u + static_cast<uint32_t>(i) * 977u);
  }
  p.windows.graphs[0].channels[0] = Channel("Long", x, y);
  ASSERT_EQ(p.desk.SaveDesktopTo(dir / "long.zdt"), 0);
  const auto stored = Bytes(dir / "long.zdt");
  // The pairs end before the graph's place and X range and the data set count.
  constexpr std::size_t kTail = 16 + 8 + 4;
  // The 24 bytes of the three old pairs give way to 600001 * 8 = 4800008, which makes 4823116 in
  // all.
  ASSERT_EQ(stored.size(), 23132u - 3 * 8 + x.size() * 8);
  std::vector<uint8_t> pairs(x.size() * 8);
  // The expected bytes are put together here with store_le32, apart from the codec, so a swapped
  // order or a wrong block border cannot cancel out between writer and reader.
  for (std::size_t i = 0; i < x.size(); ++i) {
    store_le32(&pairs[8 * i], std::bit_cast<uint32_t>(x[i]));
    store_le32(&pairs[8 * i + 4], std::bit_cast<uint32_t>(y[i]));
  }
  // Counted back from the end, where the 28 bytes of kTail follow the pairs, so the start does not
  // have to be worked out from the headers.
  EXPECT_TRUE(std::equal(pairs.begin(), pairs.end(), stored.end() - static_cast<std::ptrdiff_t>(kTail + pairs.size())));
  const Desktop l = ReadDesktop(fs::path(dir / "long.zdt"));
  ASSERT_TRUE(l.error.empty()) << l.error;
  EXPECT_EQ(l.graphs.at(0).channels.at(0)->XValues, x);
  EXPECT_EQ(l.graphs.at(0).channels.at(0)->YValues, y);
}

TEST(DesktopFile, DamagedCountsStopTheLoadNamingFileAndFault) {
  TempDir dir;
  test::MakeAvi(dir / "clip.avi", 32, 24, 40, 1000, 5);
  Program p;
  FillStandardDesktop(p, dir / "clip.avi");
  // Save takes the paths as text, so they need not exist on this machine.
  p.desk.openDataSets = [] { return std::vector<DesktopDataSet>{{"/x/", "/x/a.mme"}}; };
  ASSERT_EQ(p.desk.SaveDesktopTo(dir / "good.zdt"), 0);
  const auto good = Bytes(dir / "good.zdt");
  // Offsets of the counts in the saved file: video windows at 4, steps at 8402, graph windows at
  // 13336, channels at 13340, samples at 20524 inside the channel header, data sets at 23128. A
  // change to an entry's size has to be followed here; the check on good.size() below catches a
  // sum that no longer fits.
  const std::size_t video = 4, adj = 4 + 4 + 8378 + 16, graphs = adj + 4 + 2 * 2465, chan = graphs + 4,
                    samples = chan + 4 + 7180, sets = chan + 4 + 9736 + 24 + 16 + 8;
  ASSERT_EQ(good.size(), sets + 4 + 510);
  // One count overwritten at offset at. videos and graphs say how many windows still come out of
  // ReadDesktop, those complete before the fault, and fault is a piece of the message.
  struct Case {
    const char* name;
    std::size_t at;
    int32_t value;
    // A bad video or step count leaves no window, a bad graph, channel or sample count leaves the
    // video window, and a bad data set count leaves the graph too.
    std::size_t videos, graphs;
    const char* fault;
  } cases[] = {
      {"negative videos", video, -1, 0, 0, "video window count -1 is negative"},
      {"too many videos", video, 3, 0, 0, "video window count 3 does not fit"},
      {"negative steps", adj, -2, 0, 0, "adjustment count of video window 1 -2 is negative"},
      {"too many steps", adj, 1 << 20, 0, 0, "adjustment count of video window 1 1048576 does not fit"},
      {"negative graphs", graphs, -5, 1, 0, "graph window count -5 is negative"},
      {"too many graphs", graphs, 1 << 30, 1, 0, "graph window count 1073741824 does not fit"},
      {"too many channels", chan, 2, 1, 0, "channel count of graph window 1 2 does not fit"},
      {"too many samples", samples, 0x7fffffff, 1, 0, "sample count of channel 1 of graph window 1"},
      {"negative samples", samples, -3, 1, 0, "-3 is negative"},
      {"negative data sets", sets, -1, 1, 1, "data set count -1 is negative"},
      {"too many data sets", sets, 2, 1, 1, "data set count 2 does not fit"},
  };
  // A count fails when its entries cannot fit in the rest of the file. Three video windows need at
  // least 3 * (8378 + 16 + 4) = 25194 bytes and the file has 23642. Two would need 16796, which is
  // why the next test gets past this check with 2.
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one damaged count does not reach the next.
    auto bad = good;
    store_le32(bad.data() + c.at, static_cast<uint32_t>(c.value));
    const fs::path f = dir.path / "bad.zdt";
    Put(f, bad);
    const Desktop d = ReadDesktop(f);
    EXPECT_NE(d.error.find(f.string()), std::string::npos) << c.name << ": " << d.error;
    EXPECT_NE(d.error.find(c.fault), std::string::npos) << c.name << ": " << d.error;
    EXPECT_EQ(d.videos.size(), c.videos) << c.name;
    EXPECT_EQ(d.graphs.size(), c.graphs) << c.name;
  }
  // Cut anywhere, the file gives an error and never an over-read.
  for (std::size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 211)) {
    // The first 64 bytes are cut one at a time, to hit each border among the small fields at the
    // start, and the rest in steps of 211. n stays below the full size, so each cut really lacks
    // something.
    Put(dir.path / "cut.zdt", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
    EXPECT_FALSE(ReadDesktop(dir.path / "cut.zdt").error.empty()) << n;
  }

  // The load opens nothing of a damaged desktop, not even what read before
  // the fault, and says what is wrong.
  auto bad = good;
  // The video window in front of this count reads well, so the empty lists below show that loading
  // waits until the whole file has been read.
  store_le32(bad.data() + chan, 7);
  Put(dir.path / "bad.zdt", bad);
  Program q;
  EXPECT_EQ(q.desk.LoadDesktopFrom(dir / "bad.zdt"), -1);
  EXPECT_TRUE(q.ws.videos.empty());
  EXPECT_TRUE(q.windows.graphs.empty());
  ASSERT_FALSE(q.ui.shown.empty());
  EXPECT_EQ(q.ui.shown.back().kind, "error");
  // rfind with position 0 tests for a prefix: it can match only at the start of the text.
  EXPECT_EQ(q.ui.shown.back().text.rfind("Damaged Desktop File : " + (dir / "bad.zdt") + "\n\r", 0), 0u);
}

namespace {
// version, no videos, one graph without channels (with an X range from
// 1.29), and from 1.2 one data set.
std::vector<uint8_t> SmallDesktop(float version, bool range, bool dataSet) {
  // range and dataSet are the caller's choice and are not derived from the version, so a test can
  // also write a file whose contents do not belong to its version.
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    // The vector grows first and its address is taken afterwards, as resize may move the bytes.
    b.resize(b.size() + 4);
    store_le32(b.data() + b.size() - 4, v);
  };
  auto f32 = [&](float v) {
    uint32_t u;
    // Copies the bit pattern, so a NaN version reaches the file as it is.
    std::memcpy(&u, &v, 4);
    u32(u);
  };
  f32(version);
  u32(0);
  u32(1);
  u32(0);
  for (int g : {1, 2, 3, 4}) u32(static_cast<uint32_t>(g));
  if (range) {
    f32(0.25f);
    f32(0.75f);
  }
  if (dataSet) {
    u32(1);
    std::vector<uint8_t> e(510, 0xCC);  // whatever the buffer held after the text
    // A text field is a length byte and 254 bytes of text. The folder takes bytes 0 to 254 of the
    // entry and the file name 255 to 509. Here the folder has length 3, and the 0xCC after "/f/"
    // must not show up in it.
    e[0] = 3;
    std::memcpy(&e[1], "/f/", 3);
    e[255] = 255;  // longer than the field: cut to 254
    std::memset(&e[256], 'n', 254);
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}
}  // namespace

// A count that is too small or too large makes the entries after it read
// from the wrong bytes: an entry cut short or one that is not of its kind
// makes the whole desktop damaged, named with its count, and nothing of it
// opens.
TEST(DesktopFile, EntriesNotOfTheirKindMakeTheDesktopDamaged) {
  TempDir dir;
  test::MakeAvi(dir / "clip.avi", 32, 24, 40, 1000, 5);
  Program p;
  FillStandardDesktop(p, dir / "clip.avi");
  p.desk.openDataSets = [] { return std::vector<DesktopDataSet>{{"/x/", "/x/a.mme"}}; };
  ASSERT_EQ(p.desk.SaveDesktopTo(dir / "good.zdt"), 0);
  const auto good = Bytes(dir / "good.zdt");
  // Offsets again: the file name's length byte at 8, the video window's place at 8386, the graph
  // count at 13336, the graph's place at 23104, the data set count at 23128. Width and height are
  // the third and fourth numbers of a place, at + 8 and + 12.
  const std::size_t name = 8, geometry = 8 + 8378, graphs = geometry + 16 + 4 + 2 * 2465,
                    graphGeometry = graphs + 4 + 4 + 9736 + 24, sets = graphGeometry + 16 + 8;
  ASSERT_EQ(good.size(), sets + 4 + 510);
  const std::string box = "Damaged Desktop File : " + (dir / "bad.zdt") + "\n\r";
  // With video count 2 the second window is read from the graph count at 13336: its 1 becomes a
  // name length and the zero after it the name's one character, hence the NUL byte. With graph
  // count 2 the second graph takes the data set count, 1, for its channel count, and 510 bytes are
  // left.
  struct Case {
    const char* name;
    // Edits a copy of the good file in place. It is a function and not an offset with a value, as
    // some cases change one byte, others four, and the last shortens the file.
    std::function<void(std::vector<uint8_t>&)> edit;
    // The start of the message after the common heading; what follows it is not compared.
    std::string fault;
  } cases[] = {
      {"video count 2 over one video window", [](auto& b) { store_le32(&b[4], 2); },
       "video window 2 (video window count 2) is no video window: its file name holds a NUL byte"},
      {"no file name", [&](auto& b) { b[name] = 0; },
       "video window 1 (video window count 1) is no video window: it names no medium (its file name is empty)"},
      {"file name length over its end", [&](auto& b) { b[name] = 255; },
       "video window 1 (video window count 1) is no video window: its file name holds a NUL byte"},
      {"negative width", [&](auto& b) { store_le32(&b[geometry + 8], static_cast<uint32_t>(-300)); },
       "video window 1 (video window count 1) is no video window: its place 10,20,-300,200 is no window's "
       "(width and height run from 0 to 16777215)"},
      {"height beyond any window", [&](auto& b) { store_le32(&b[geometry + 12], 0x7FFFFFFF); },
       "video window 1 (video window count 1) is no video window: its place 10,20,300,2147483647 is no "
       "window's (width and height run from 0 to 16777215)"},
      {"graph count 2 over one graph", [&](auto& b) { store_le32(&b[graphs], 2); },
       "channel count of graph window 2 1 does not fit the 510 bytes left"},
      {"negative graph height", [&](auto& b) { store_le32(&b[graphGeometry + 12], static_cast<uint32_t>(-1)); },
       "graph window 1 (graph window count 1) is no graph window: its place 400,30,500,-1 is no window's"},
      {"data set folder length over its end", [&](auto& b) { b[sets + 4] = 200; },
       "data set 1 (data set count 1) is no data set: its folder holds a NUL byte"},
      {"data set file name length over its end", [&](auto& b) { b[sets + 4 + 255] = 255; },
       "data set 1 (data set count 1) is no data set: its file name holds a NUL byte"},
      {"cut inside the graph's place", [&](auto& b) { b.resize(graphGeometry + 10); },
       "the file ends inside graph window 1 (graph window count 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bad = good;
    c.edit(bad);
    Put(dir.path / "bad.zdt", bad);
    const Desktop d = ReadDesktop(dir.path / "bad.zdt");
    // PrintToString shows the line break in the message as an escape, which keeps a failure
    // readable on one line.
    EXPECT_EQ(d.error.rfind(box + c.fault, 0), 0u) << testing::PrintToString(d.error);
    EXPECT_EQ(d.notice, "");
    Program q;
    int reports = 0;
    // Counts the call and returns 0 through the comma operator. A damaged desktop must leave the
    // count at zero.
    q.desk.openReport = [&](const std::string&) { return ++reports, 0; };
    std::vector<std::string> notices;
    q.d.statusNotice = [&](const std::string& t) { notices.push_back(t); };
    EXPECT_EQ(q.desk.LoadDesktopFrom(dir / "bad.zdt"), -1);
    EXPECT_TRUE(q.ws.videos.empty());
    EXPECT_TRUE(q.windows.graphs.empty());
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(notices.empty());
    // One box and no more, with the text ReadDesktop gave.
    ASSERT_EQ(q.ui.shown.size(), 1u);
    EXPECT_EQ(q.ui.shown[0].kind, "error");
    EXPECT_EQ(q.ui.shown[0].text, d.error);
  }

  // Bytes after the last entry the counts give, read by the version's
  // layout, are a notice: the desktop loads whole and the status bar says so.
  struct Tail {
    // The second file is version 1.1, whose layout ends with the graph's place. The data set count
    // and its entry are therefore left over, 4 + 510 = 514 bytes, and the notice names no data set
    // count.
    const char* name;
    std::vector<uint8_t> bytes;
    std::size_t videos, graphs;
    std::string notice;
  } tails[] = {
      {"three bytes more", [&] { auto b = good; b.insert(b.end(), {1, 2, 3}); return b; }(), 1, 1,
       "3 bytes after the last entry are not read (video window count 1, graph window count 1, data set count 1)"},
      {"a 1.1 desktop with a data set list", SmallDesktop(1.1f, false, true), 0, 1,
       "514 bytes after the last entry are not read (video window count 0, graph window count 1)"},
  };
  for (const Tail& t : tails) {
    SCOPED_TRACE(t.name);
    Put(dir.path / "tail.zdt", t.bytes);
    const Desktop d = ReadDesktop(dir.path / "tail.zdt");
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.notice, (dir / "tail.zdt") + ": " + t.notice);
    Program q;
    std::vector<std::string> notices;
    q.d.statusNotice = [&](const std::string& text) { notices.push_back(text); };
    q.desk.openReport = [](const std::string&) { return 0; };
    EXPECT_EQ(q.desk.LoadDesktopFrom(dir / "tail.zdt"), 0);
    EXPECT_EQ(q.ws.videos.size(), t.videos);
    EXPECT_EQ(q.windows.graphs.size(), t.graphs);
    // The notice reaches the status bar once and opens no box, which is what tells it apart from
    // an error.
    EXPECT_EQ(notices, std::vector<std::string>{d.notice});
    EXPECT_TRUE(q.ui.shown.empty()) << q.ui.shown[0].text;
  }
  // The desktop as saved: no notice.
  EXPECT_EQ(ReadDesktop(dir.path / "good.zdt").notice, "");
}

TEST(DesktopFile, VersionsAreComparedAsStoredFloats) {
  TempDir dir;
  struct Case {
    float version;
    bool range, dataSet;
  } cases[] = {{1.1f, false, false}, {1.2f, false, true}, {1.29f, true, true}, {1.3f, true, true}};
  // 1.29 is the case that needs float comparison. As a float it is 1.2899999619, below the double
  // 1.29, so a comparison in double would take the file for an older one and miss its X range.
  // 1.1f and 1.2f lie just above their doubles.
  for (const Case& c : cases) {
    Put(dir.path / "v.zdt", SmallDesktop(c.version, c.range, c.dataSet));
    const Desktop d = ReadDesktop(dir.path / "v.zdt");
    EXPECT_TRUE(d.error.empty()) << c.version << ": " << d.error;
    ASSERT_EQ(d.graphs.size(), 1u);
    EXPECT_EQ(d.graphs[0].geometry, (WindowGeometry{1, 2, 3, 4}));
    EXPECT_EQ(d.graphs[0].hasXRange, c.range) << c.version;
    if (c.range) { EXPECT_EQ(d.graphs[0].xMax, 0.75f); }
    EXPECT_EQ(d.hasDataSets, c.dataSet) << c.version;
    if (c.dataSet) {
      ASSERT_EQ(d.dataSets.size(), 1u);
      EXPECT_EQ(d.dataSets[0].folder, "/f/");
      // The length byte says 255 but the field holds 254 characters, so the text stops there.
      EXPECT_EQ(d.dataSets[0].fileName, std::string(254, 'n'));
    }
  }
  // 1.0999 lies just under the oldest accepted version. NaN is here because each ordered
  // comparison with it is false, so a plain "less than 1.1" would let it pass.
  for (float old : {1.0f, 1.0999f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Put(dir.path / "old.zdt", SmallDesktop(old, false, false));
    EXPECT_TRUE(ReadDesktop(dir.path / "old.zdt").refused) << old;
    Program p;
    EXPECT_EQ(p.desk.LoadDesktopFrom(dir / "old.zdt"), -1);
    // Refused files give this message alone, with no second box about damage.
    ASSERT_EQ(p.ui.shown.size(), 1u);
    EXPECT_EQ(p.ui.shown[0].text, "Older Desktop Files are not supported. Please recreate the desktop file");
    EXPECT_TRUE(p.windows.graphs.empty());
  }
}

TEST(DesktopCommands, LoadReopensWindowsAndSkipsMissingMedia) {
  TempDir dir;
  test::MakeAvi(dir / "a.avi", 32, 24, 40, 1000, 5);
  test::MakeAvi(dir / "gone.avi", 32, 24, 40, 1000, 0);
  test::MakeAvi(dir / "folder.avi", 32, 24, 40, 1000, 0);
  test::MakeAvi(dir / "b.avi", 48, 32, 30, 1000, 0);
  Program p;
  FillStandardDesktop(p, dir / "a.avi");
  for (const char* n : {"gone.avi", "folder.avi", "b.avi"}) ASSERT_EQ(p.d.OpenMedia(dir / n), 0);
  // b.avi is the fourth window saved but will be the second one opened, so its place shows whether
  // places follow their windows or the position in the list.
  p.windows.places[p.ws.videos[3]] = {50, 60, 70, 80};
  ASSERT_EQ(p.desk.SaveDesktopTo(dir / "d.zdt"), 0);
  fs::remove(dir / "gone.avi");
  fs::remove(dir / "folder.avi");
  // A folder now bears the name of the medium: the path exists but is no file, and must be treated
  // like a missing one.
  fs::create_directory(dir / "folder.avi");

  Program q;
  q.ui.shown.clear();
  EXPECT_EQ(q.desk.LoadDesktopFrom(dir / "d.zdt"), 0);
  ASSERT_EQ(q.ws.videos.size(), 2u);
  std::vector<std::string> errors;
  for (const auto& s : q.ui.shown) errors.push_back(s.text);
  // The messages come in saved order, one for each medium skipped, and the load still returns 0.
  EXPECT_EQ(errors, (std::vector<std::string>{"Can Find Desktop file : " + (dir / "gone.avi") + "\n\rIgnoring!",
                                              "Can Find Desktop file : " + (dir / "folder.avi") + "\n\rIgnoring!"}));
  VideoWindowCore* a = q.ws.videos[0];
  EXPECT_EQ(a->state.fileName, dir / "a.avi");
  EXPECT_EQ(a->state.markIn, 3);
  EXPECT_EQ(a->state.markOut, 17);
  EXPECT_EQ(a->adjustments.size(), 2u);
  EXPECT_EQ(q.windows.places[a], (WindowGeometry{10, 20, 300, 200}));
  EXPECT_EQ(q.ws.videos[1]->state.fileName, dir / "b.avi");
  EXPECT_TRUE(q.ws.videos[1]->adjustments.empty());
  EXPECT_EQ(q.windows.places[q.ws.videos[1]], (WindowGeometry{50, 60, 70, 80}));
  ASSERT_EQ(q.windows.graphs.size(), 1u);
  EXPECT_EQ(q.windows.graphs[0].xMin, 0.1f);

  // Loading adds to what is open; saving again gives the same windows.
  EXPECT_EQ(q.desk.LoadDesktopFrom(dir / "d.zdt"), 0);
  // Two windows were open and the same two media open again, giving four; the graph becomes two in
  // the same way.
  EXPECT_EQ(q.ws.videos.size(), 4u);
  EXPECT_EQ(q.windows.graphs.size(), 2u);
}

// The working folder for the scope of one test.
struct InFolder {
  // Filled before the constructor's body runs, so it holds the folder that was current before the
  // change.
  fs::path before = fs::current_path();
  explicit InFolder(const fs::path& p) { fs::current_path(p); }
  ~InFolder() {
    // The error_code form does not throw, which a destructor must not do, above all while a failed
    // test is being unwound.
    std::error_code ec;
    fs::current_path(before, ec);
  }
};

// A medium opened by a relative name (as `zentaro demo/demo.avi` gives it)
// is kept by its absolute path: the desktop saved then, and the recent
// files, hold that, and the desktop loads in a program started elsewhere.
// A desktop that stores a relative name still reads it in the working
// folder.
TEST(DesktopCommands, MediumOpenedByARelativeNameReopensFromAnyFolder) {
  TempDir dir;
  fs::create_directories(dir.path / "demo");
  fs::create_directories(dir.path / "elsewhere");
  test::MakeAvi(dir / "demo/demo.avi", 32, 24, 40, 1000, 5);
  const std::string absolute = (dir.path / "demo" / "demo.avi").string();
  Program p;
  {
    InFolder in(dir.path);
    // The second name goes through ./ and .. to the same file. It has to give the identical
    // string, so the path is tidied as well as made absolute.
    for (const char* relative : {"demo/demo.avi", "./demo/../demo/demo.avi"}) {
      SCOPED_TRACE(relative);
      ASSERT_EQ(p.d.OpenMedia(relative), 0);
      EXPECT_EQ(p.ws.videos.back()->state.fileName, absolute);
    }
    // Opens the file a third time, now by the way that fills the recent list. That is why three
    // windows are expected in the saved desktop.
    p.d.OpenSelected({"demo/demo.avi"});
    EXPECT_EQ(p.settings.recent[0], absolute);
    ASSERT_EQ(p.desk.SaveDesktopTo("saved.zdt"), 0);
  }
  const Desktop saved = ReadDesktop(dir.path / "saved.zdt");
  ASSERT_EQ(saved.videos.size(), 3u);
  for (const DesktopVideo& v : saved.videos) EXPECT_EQ(v.state.fileName, absolute);

  // Loaded by a program started in another folder.
  {
    InFolder in(dir.path / "elsewhere");
    Program q;
    EXPECT_EQ(q.desk.LoadDesktopFrom((dir.path / "saved.zdt").string()), 0);
    // A message shown here would mean that a medium was not found, so its text is reported as a
    // failure.
    for (const auto& s : q.ui.shown) ADD_FAILURE() << s.text;
    ASSERT_EQ(q.ws.videos.size(), 3u);
    EXPECT_EQ(q.ws.videos[0]->state.fileName, absolute);
  }

  // A desktop that names the medium relatively (one saved before) reads it
  // in the working folder, and keeps it absolute once open.
  {
    Program old;
    ASSERT_EQ(old.d.OpenMedia(absolute), 0);
    // Opening stores the absolute path, so the relative name has to be put into the state by hand
    // before saving.
    old.ws.videos[0]->state.fileName = "demo/demo.avi";
    ASSERT_EQ(old.desk.SaveDesktopTo(dir / "relative.zdt"), 0);
  }
  {
    InFolder in(dir.path);
    Program q;
    EXPECT_EQ(q.desk.LoadDesktopFrom("relative.zdt"), 0);
    ASSERT_EQ(q.ws.videos.size(), 1u);
    EXPECT_EQ(q.ws.videos[0]->state.fileName, absolute);
  }
  {
    InFolder in(dir.path / "elsewhere");
    Program q;
    EXPECT_EQ(q.desk.LoadDesktopFrom((dir.path / "relative.zdt").string()), 0);
    // relative.zdt lies beside the demo folder, so the medium would be found if names were taken
    // from the desktop's own folder. They are taken from the working folder, and the window is
    // skipped with a message.
    EXPECT_TRUE(q.ws.videos.empty());
    ASSERT_EQ(q.ui.shown.size(), 1u);
    EXPECT_EQ(q.ui.shown[0].text, "Can Find Desktop file : demo/demo.avi\n\rIgnoring!");
  }
}

TEST(DesktopCommands, DataSetsReachOpenReportInOrderWhileLoading) {
  TempDir dir;
  fs::create_directories(dir.path / "one");
  fs::create_directories(dir.path / "two");
  fs::create_directories(dir.path / "open");
  std::ofstream(dir.path / "one" / "T1.mme") << "x";
  Program p;
  // Four cases in one list: the file is there, only its folder is, neither is, and the report is
  // already open. Two of them should reach openReport.
  p.desk.openDataSets = [&] {
    return std::vector<DesktopDataSet>{{dir / "one/", dir / "one/T1.mme"},       // the file
                                       {dir / "two/", dir / "two/gone.mme"},     // only the folder
                                       {dir / "gone/", dir / "gone/T3.mme"},     // nothing
                                       {dir / "open/", dir / "open/T4.mme"}};    // already open
  };
  ASSERT_EQ(p.desk.SaveDesktopTo(dir / "d.zdt"), 0);
  const auto b = Bytes(dir / "d.zdt");
  // 16 bytes are the version and three counts, as in an empty desktop. Each data set adds 510.
  ASSERT_EQ(b.size(), 16u + 4 * 510);
  // Bytes after each text are zero.
  EXPECT_EQ(b[16 + 1 + (dir / "one/").size()], 0);
  // The last byte of the first entry, the end of its file name field.
  EXPECT_EQ(b[16 + 509], 0);

  Program q;
  std::vector<std::string> opened;
  std::vector<bool> flags;
  // Matches by a piece of the path, so that only the fourth data set counts as open.
  q.desk.isReportOpen = [&](const std::string& path) { return path.find("/open") != std::string::npos; };
  q.desk.openReport = [&](const std::string& path) {
    opened.push_back(path);
    flags.push_back(q.d.desktopLoading);
    return 0;
  };
  EXPECT_EQ(q.desk.LoadDesktopFrom(dir / "d.zdt"), 0);
  // The order is the saved one. Where the file is gone its folder is passed instead, without the
  // closing slash that was stored.
  EXPECT_EQ(opened, (std::vector<std::string>{dir / "one/T1.mme", dir / "two"}));
  EXPECT_EQ(flags, (std::vector<bool>{true, true}));
  // The flag covers the load alone and is down again once the command returns.
  EXPECT_FALSE(q.d.desktopLoading);
}

namespace {
// Notes the two calls that matter here, a report added to the tree and its information shown, and
// answers the rest with nothing. The list of calls then tells an ordinary opening from one during
// a desktop load.
struct QuietReportUi : ReportUi {
  std::vector<std::string> calls;
  void ShowTreeView() override {}
  void TreeAddReport(datasets::TMMEReport& r) override { calls.push_back("add " + r.Name); }
  void TreeRemoveReport(const datasets::TMMEReport*) override {}
  void ReportListChanged(int) override {}
  int SelectedReport() const override { return 0; }
  void ShowReportInfo(const datasets::TMMEReport& r) override { calls.push_back("info " + r.Name); }
  bool RunMiiDialog(const std::string&, datasets::TCameraViewRec&, std::string&) override { return false; }
  void RunPhotoChooser(const std::string&) override {}
};
}  // namespace

TEST(DesktopCommands, OpenDataSetsAreSavedAndReopenedWithoutInformation) {
  TempDir dir;
  std::ofstream(dir.path / "T1.mme") << "Title                       :x\r\n";
  Program p;
  QuietReportUi rui;
  ReportCommands rc(p.ws, p.d, p.clock, p.settings, p.ui, rui);
  // Set before OpenMedia, since a .mme name ends up as a report in the workspace and not as a
  // video window.
  p.d.reports = &rc;
  ASSERT_EQ(p.d.OpenMedia(dir / "T1.mme"), 0);
  ASSERT_EQ(p.ws.reports.size(), 1u);
  ASSERT_EQ(p.desk.SaveDesktopTo(dir / "d.zdt"), 0);
  const Desktop d = ReadDesktop(dir.path / "d.zdt");
  ASSERT_EQ(d.dataSets.size(), 1u);
  EXPECT_EQ(d.dataSets[0].fileName, dir / "T1.mme");

  // Already open: nothing more opens.
  EXPECT_EQ(p.desk.LoadDesktopFrom(dir / "d.zdt"), 0);
  EXPECT_EQ(p.ws.reports.size(), 1u);

  Program q;
  QuietReportUi rui2;
  ReportCommands rc2(q.ws, q.d, q.clock, q.settings, q.ui, rui2);
  q.d.reports = &rc2;
  EXPECT_EQ(q.desk.LoadDesktopFrom(dir / "d.zdt"), 0);
  ASSERT_EQ(q.ws.reports.size(), 1u);
  // The report was added, and no "info T1" follows: a desktop load does not bring up the
  // information.
  EXPECT_EQ(rui2.calls, (std::vector<std::string>{"add T1"}));
}

TEST(DesktopExport, ScheduleIncludesBothMarks) {
  // frames counts both ends: 0 to 1 by 0.001 is 1000 steps and 1001 frames. Equal marks give one
  // frame; an out mark before the in mark, a step of 0 or a NaN gives none. Skip 0 works like skip
  // 1, and skip 2 doubles the step: 0.02 / 0.002 = 10 steps, 11 frames.
  struct Case {
    double in, out;
    int skip;
    double step;
    long long frames;
    double lastTime;
  } cases[] = {
      {0, 1, 1, 0.001f, 1001, 1.0},           {0, 100, 1, 0.001f, 100001, 100.0},
      {0, 0.019f, 1, 0.001f, 20, 0.019},      {0, 0.02, 2, 0.001f, 11, 0.02},
      {0.5, 0.5, 1, 0.001f, 1, 0.5},          {0.5, 0.4, 1, 0.001f, 0, 0},
      {0, 1, 0, 0.01, 101, 1.0},              {0, 1, 1, 0, 0, 0},
      {0, std::nan(""), 1, 0.001, 0, 0},
  };
  for (const Case& c : cases) {
    // The steps must be rounded and not cut off. 0.001f is slightly more than 0.001, so 100 /
    // 0.001f is about 99999.995; cutting would lose the last frame.
    const ExportSchedule s = MakeExportSchedule(c.in, c.out, c.skip, c.step);
    EXPECT_EQ(s.frames(), c.frames) << c.in << ".." << c.out << " skip " << c.skip;
    // Asked only when there are frames, as an empty schedule has no last time to compare.
    if (c.frames > 0) { EXPECT_NEAR(s.timeOf(s.last), c.lastTime, 1e-4) << c.out; }
  }
}

TEST(DesktopExport, LoopWritesEachScheduledFrameAndStopsOnEscape) {
  TempDir dir;
  shell::ScriptedUi ui;
  DesktopExport ex(ui);
  // Links the two hooks: setTime stores the time and capture draws its millisecond as the frame
  // index. A frame in the file thus tells which time was set before it was captured.
  double now = 0;
  std::vector<double> times;
  ex.setTime = [&](double t) {
    now = t;
    times.push_back(t);
  };
  // Rounded, since times built from the float step are not exact: cutting 6.9999 would draw frame
  // 6 in place of 7.
  ex.capture = [&] { return test::IndexFrame(static_cast<int>(std::lround(now * 1000)), 64, 48); };
  std::vector<bool> exporting;
  ex.exportingChanged = [&](bool on) { exporting.push_back(on); };
  const ExportSchedule s = MakeExportSchedule(0, 0.019f, 1, 0.001f);

  // An answer serves one dialog, so each run below queues its own.
  ui.answerCompressor(std::make_pair(avi::FourCC("DIB "), 8500));
  ASSERT_EQ(ex.RunTo(dir / "all.avi", 0, s), 0);
  EXPECT_TRUE(ui.sawText("Desktop Capture Complete"));
  EXPECT_EQ(ui.shown.front().text, std::to_string(avi::FourCC("DIB ")) + " 8500");
  // On once and off once, around the whole loop and not around each frame.
  EXPECT_EQ(exporting, (std::vector<bool>{true, false}));
  EXPECT_EQ(times.size(), 20u);
  {
    avi::AviReader r;
    ASSERT_EQ(r.open(dir / "all.avi"), 0u);
    EXPECT_EQ(r.info().frameCount, 20);
    EXPECT_EQ(r.info().rate, 25u);
    // Size choice 0 keeps the captured 64 x 48.
    EXPECT_EQ(r.info().width, 64);
    cv::Mat m;
    for (int k : {0, 7, 19}) {
      ASSERT_TRUE(r.readFrame(k, m));
      EXPECT_EQ(test::FrameIndexOf(m), k);
    }
  }

  // Skip factor 2 into "320 x 240": every other time, stretched.
  ui.answerCompressor(std::make_pair(avi::FourCC("DIB "), 8500));
  // The hook keeps appending to the same list, so the twenty times of the first run are dropped.
  times.clear();
  ASSERT_EQ(ex.RunTo(dir / "skip.avi", 8, MakeExportSchedule(0, 0.019f, 2, 0.001f)), 0);
  // 0.019 / 0.002 is just under 9.5, which rounds to 9 steps and so 10 frames. The last one lies
  // at 0.018.
  EXPECT_EQ(times.size(), 10u);  // round(9.4999)
  {
    avi::AviReader r;
    ASSERT_EQ(r.open(dir / "skip.avi"), 0u);
    EXPECT_EQ(r.info().frameCount, 10);
    EXPECT_EQ(r.info().width, 320);
    EXPECT_EQ(r.info().height, 240);
    cv::Mat m;
    ASSERT_TRUE(r.readFrame(3, m));
    // Frame 3 was taken at 3 * 0.002 = 0.006 s, which is index 6.
    EXPECT_EQ(test::FrameIndexOf(m), 6);
  }

  // Escape during frame 5: the file is valid and holds what was written.
  ui.answerCompressor(std::make_pair(avi::FourCC("DIB "), 8500));
  ex.frameWritten = [&](long long k) {
    // k counts from 0, so the request comes after the fifth frame and the sixth is not written.
    if (k == 4) ex.requestAbort();
  };
  // An aborted run still returns 0; aborted() and framesWritten() tell it from a complete one.
  ASSERT_EQ(ex.RunTo(dir / "esc.avi", 0, s), 0);
  EXPECT_TRUE(ex.aborted());
  EXPECT_EQ(ex.framesWritten(), 5);
  {
    avi::AviReader r;
    ASSERT_EQ(r.open(dir / "esc.avi"), 0u);
    EXPECT_EQ(r.info().frameCount, 5);
  }
  // The hook would ask for an abort in the runs below as well.
  ex.frameWritten = nullptr;

  // Cancel in the compressor dialog writes nothing.
  ui.answerCompressor(std::nullopt);
  EXPECT_EQ(ex.RunTo(dir / "none.avi", 0, s), -1);
  // The compressor is asked for before the file is created, so a cancel leaves no empty file
  // behind.
  EXPECT_FALSE(fs::exists(dir / "none.avi"));
  // Cancel in the save dialog asks nothing more.
  ui.shown.clear();
  ui.answerFile(std::nullopt);
  // Run asks for the file name itself, where RunTo is given one. With that dialog cancelled, the
  // one entry in shown proves that no compressor dialog followed.
  EXPECT_EQ(ex.Run(0, s), -1);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].kind, "save");
  EXPECT_EQ(ui.shown[0].text, "Export Desktop");
}

}  // namespace desktop_test
