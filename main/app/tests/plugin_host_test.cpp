// The plug-in host with test plug-ins: scan, menus' data, imports, the queue,
// nested data-mode loads, the 64-bit pair and the overlay's about entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zen/app/plugin_host.h"
#include "zen/base/trace.h"
#include "zen/shell/scripted_ui.h"

namespace fs = std::filesystem;
using namespace zen;
using namespace zen::app;

namespace {

// Runs the plug-in host against small test libraries copied into a scratch program folder. A test
// lays the folder out with Program, scans it, then starts imports and checks the return code, the
// texts the scripted dialogs received and the graphs recorded here, which collect channels and
// count shows instead of opening windows. The channel queue is static to PluginHost, so it
// outlives a host, and the queue test ends by checking that it is empty.
struct RecordingGraphs : PluginGraphs {
  struct Graph {
    std::vector<std::unique_ptr<TABChannel>> channels;
    int shown = 0;
  };
  // Held by pointer because NewGraph hands out the address of a Graph, which must stay valid when
  // this vector grows.
  std::vector<std::unique_ptr<Graph>> graphs;
  void* NewGraph() override {
    graphs.push_back(std::make_unique<Graph>());
    return graphs.back().get();
  }
  void AddChannel(void* g, std::unique_ptr<TABChannel> c) override {
    // The cast is right only for a handle that came from NewGraph.
    static_cast<Graph*>(g)->channels.push_back(std::move(c));
  }
  void ShowGraph(void* g) override { ++static_cast<Graph*>(g)->shown; }
};

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side out of each other's folder.
    root_ = fs::temp_directory_path() / ("zen_plughost_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // A program folder whose plug-in folder (spelled `folder`) holds the libraries.
  fs::path Program(const std::string& folder, const std::vector<std::pair<const char*, std::string>>& libs) {
    const fs::path p = root_ / "program";
    fs::create_directories(p / folder);
    // copy_file throws if the target exists, so a test can place a given library name only once.
    for (const auto& [from, to] : libs) fs::copy_file(from, p / folder / to);
    return p;
  }
  fs::path root_;
  shell::ScriptedUi ui_;
  RecordingGraphs graphs_;
};

}  // namespace

TEST_F(PluginHostTest, ScanRegistersLibrariesWithQlgetdataOnly) {
  // One real library without Qlgetdata and one text file with a library's extension: neither may
  // end up in the list, and both special indexes stay at -1.
  const fs::path p = Program("plugins", {{TEST_PLUG_NOGET, "a_noget.so"}});
  std::ofstream(p / "plugins" / "junk.so") << "not a library";
  PluginHost host(ui_, graphs_);
  host.ScanPlugins(p);
  EXPECT_TRUE(host.Plugins().empty());
  EXPECT_EQ(host.DatPlugin(), -1);
  EXPECT_EQ(host.MmePlugin(), -1);
}

TEST_F(PluginHostTest, TwoPlugInsInNameOrderAndTheTraceLine) {
  // Copied in the wrong order on purpose. By byte value 'Z' sorts before 'a', so finding alpha.so
  // first below shows that case is ignored, for the .SO extension as well.
  const fs::path p = Program("PlugIns", {{TEST_PLUG_DX, "Zeta.SO"}, {TEST_PLUG_PLAIN, "alpha.so"}});
  const fs::path trace = root_ / "trace.txt";
  ::setenv("ZENTARO_TRACE", trace.c_str(), 1);
  // Has to follow the change of the variable and come before the scan, or the registration line
  // would not reach trace.txt.
  TraceReconfigure();
  PluginHost host(ui_, graphs_);
  host.ScanPlugins(p);
  ::setenv("ZENTARO_TRACE", "", 1);
  TraceReconfigure();
  ASSERT_EQ(host.Plugins().size(), 2u);
  EXPECT_EQ(host.Plugins()[0].Name, "Plain");
  EXPECT_EQ(host.Plugins()[0].Caption, "Import Plain");
  EXPECT_EQ(host.Plugins()[0].Filter, "Test files | *.tst");
  EXPECT_EQ(host.Plugins()[0].Path, p / "PlugIns" / "alpha.so");
  EXPECT_EQ(host.Plugins()[1].Name, "Doubles");
  std::ifstream in(trace);
  const std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(t.find("plug-in registered: Plain (" + (p / "PlugIns" / "alpha.so").string() + ")"), std::string::npos)
      << t;
}

TEST_F(PluginHostTest, InteractiveResultsAndTheDoublePair) {
  // Name order fixes the indexes used below: plain.so is 0 and x_dx.so is 1.
  const fs::path p = Program("Plugins", {{TEST_PLUG_PLAIN, "plain.so"}, {TEST_PLUG_DX, "x_dx.so"}});
  PluginHost host(ui_, graphs_);
  host.ScanPlugins(p);
  ASSERT_EQ(host.Plugins().size(), 2u);
  // None of these files exist. The test plug-in looks only at the name it is given, and "cancel"
  // makes it answer -3.
  EXPECT_EQ(host.PluginImport(0, "cancel.tst"), -3);
  EXPECT_TRUE(ui_.sawText("import cancelled"));
  EXPECT_EQ(host.PluginImport(0, "invalid.tst"), -1);
  EXPECT_TRUE(ui_.sawText("Invalid Import file : invalid.tst"));
  // Arrays of different lengths are refused (and still freed).
  EXPECT_EQ(host.PluginImport(0, "uneven.tst"), -1);
  EXPECT_TRUE(ui_.sawText("Invalid Import file : uneven.tst"));
  EXPECT_TRUE(graphs_.graphs.empty());
  // A path longer than 255 bytes is refused, never cut.
  const std::string longName(300, 'a');
  // The plug-in reads the length from a single byte, where 300 would turn into 300 & 255 = 44.
  EXPECT_EQ(host.PluginImport(0, longName), -1);
  EXPECT_TRUE(ui_.sawText("Invalid Import file : " + longName));

  // One channel delivered by the single-precision call.
  EXPECT_EQ(host.PluginImport(0, "one.tst"), 0);
  ASSERT_EQ(graphs_.graphs.size(), 1u);
  ASSERT_EQ(graphs_.graphs[0]->channels.size(), 1u);
  const TABChannel& c = *graphs_.graphs[0]->channels[0];
  EXPECT_EQ(c.Header.name(), "Test : chan7");
  // The plug-in writes 1000 into the header's count, but delivers three values, and those are what
  // counts.
  EXPECT_EQ(c.Header.sampleCount(), 3);
  // Interactive delivery uses channel 7, and the samples are 7, 7 + 10 and 7 + 20.
  EXPECT_EQ(c.YValues, (std::vector<float>{7, 17, 27}));
  EXPECT_FALSE(c.XDoubles.has_value());

  // The 64-bit pair is preferred when present.
  EXPECT_EQ(host.PluginImport(1, "one.tst"), 0);
  ASSERT_EQ(graphs_.graphs.size(), 2u);
  const TABChannel& d = *graphs_.graphs[1]->channels[0];
  EXPECT_EQ(d.Header.dataKind(), 137);
  ASSERT_TRUE(d.XDoubles.has_value());
  EXPECT_EQ(d.XDoubles->at(2), 2.5);
  EXPECT_EQ(graphs_.graphs[1]->shown, 1);
}

TEST_F(PluginHostTest, QueuedChannelsLoadInOneGraph) {
  const fs::path p = Program("Plugins", {{TEST_PLUG_PLAIN, "plain.so"}});
  PluginHost host(ui_, graphs_);
  host.ScanPlugins(p);
  // The plug-in queues two channels, reports the end and returns; both are loaded by the time this
  // call comes back with -2.
  EXPECT_EQ(host.PluginImport(0, (root_ / "queue.tst").string()), -2);
  ASSERT_EQ(graphs_.graphs.size(), 1u);
  const auto& chans = graphs_.graphs[0]->channels;
  ASSERT_EQ(chans.size(), 2u);
  // Channel 0 with time channel 0 in s; channel 2 with calculated time in ms.
  EXPECT_EQ(chans[0]->YValues, (std::vector<float>{0, 10, 20}));
  // Data mode encodes the request in the samples as channel + 100 * time channel + 1000 * time
  // unit. Channel 2 with time channel -1 and unit 1 gives 902, 912 and 922.
  EXPECT_EQ(chans[1]->YValues, (std::vector<float>{2 - 100 + 1000, 2 - 100 + 1010, 2 - 100 + 1020}));
  EXPECT_EQ(chans[0]->Header.name(), "chan0");
  EXPECT_EQ(chans[0]->Header.timeGrid(), 1);
  EXPECT_EQ(chans[0]->Header.xUnit(), "s");
  EXPECT_EQ(chans[0]->Header.sampleCount(), 3);
  EXPECT_EQ(graphs_.graphs[0]->shown, 2);
  EXPECT_TRUE(PluginHost::Queue().empty());
  EXPECT_TRUE(PluginHost::QueuedNames().empty());

  // An end report with an empty queue gives one empty graph window.
  EXPECT_EQ(host.PluginImport(0, "empty.tst"), -2);
  ASSERT_EQ(graphs_.graphs.size(), 2u);
  EXPECT_TRUE(graphs_.graphs[1]->channels.empty());
  EXPECT_EQ(graphs_.graphs[1]->shown, 1);

  // A failing request is reported; the others still load.
  const uint8_t name[] = {5, 'q', '.', 't', 's', 't'};
  // The name carries its length, 5, in front. The time channel comes before the channel, so this
  // asks for channel 9, which the plug-in refuses, and the next line for channel 1.
  PluginHost::ChannelQueued(name, 0, 9, 0, 0);
  PluginHost::ChannelQueued(name, 0, 1, 0, 0);
  ASSERT_EQ(PluginHost::Queue().size(), 2u);
  EXPECT_EQ(PluginHost::QueuedNames()[0], "q.tst");
  host.LoadQueuedChannels();
  EXPECT_TRUE(ui_.sawText("Invalid Import file : q.tst"));
  ASSERT_EQ(graphs_.graphs.size(), 3u);
  EXPECT_EQ(graphs_.graphs[2]->channels.size(), 1u);
  // A name of length zero with -1 in the other arguments is the end report.
  const uint8_t end[] = {0};
  PluginHost::ChannelQueued(end, -1, -1, -1, -1);  // no import running: the queue is just cleared
  EXPECT_TRUE(PluginHost::Queue().empty());
}

TEST_F(PluginHostTest, AboutEntries) {
  const fs::path p = Program("Plugins", {{TEST_PLUG_PLAIN, "plain.so"}});
  PluginHost host(ui_, graphs_);
  host.ScanPlugins(p);
  host.AboutPlugin(0);
  host.AboutPlugin(5);  // no such plug-in: nothing
  const fs::path log = root_ / "overlay.log";
  ::setenv("ZEN_TEST_OVERLAY_LOG", log.c_str(), 1);
  int application = 0;
  PluginHost::AboutOverlay(TEST_PLUG_OVERLAY, &application);
  // A library that cannot be found must add no line, so the log holds exactly the one from the
  // call before.
  PluginHost::AboutOverlay(root_ / "missing.so", &application);
  ::unsetenv("ZEN_TEST_OVERLAY_LOG");
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char want[64];
  std::snprintf(want, sizeof want, "%p\n", static_cast<void*>(&application));
  EXPECT_EQ(text, want);
}

TEST_F(PluginHostTest, EachImportTakesTheMmeFoldersOfItsMoment) {
  const fs::path p = Program("Plugins", {{TEST_PLUG_PLAIN, "plain.so"}});
  PluginHost host(ui_, graphs_);
  host.ScanPlugins(p);
  ASSERT_EQ(host.Plugins().size(), 1u);
  std::pair<std::string, std::string> folders{"/db/one", "/img/one"};
  // The source captures the pair by reference, so changing it between two imports must show in the
  // second without a new scan.
  host.SetMmeFolderSource([&] { return folders; });
  ASSERT_EQ(host.PluginImport(0, "mme.tst"), 0);
  folders = {"/db/two", "/img/two"};
  ASSERT_EQ(host.PluginImport(0, "mme.tst"), 0);
  ASSERT_EQ(graphs_.graphs.size(), 2u);
  // The plug-in returns the folders it was handed as the test name, "database|images", and the
  // host joins test name and channel title with " : ".
  EXPECT_EQ(graphs_.graphs[0]->channels[0]->Header.name(), "/db/one|/img/one : chan7");
  EXPECT_EQ(graphs_.graphs[1]->channels[0]->Header.name(), "/db/two|/img/two : chan7");
}
