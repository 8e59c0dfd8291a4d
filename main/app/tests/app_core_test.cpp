// The program's core without widgets: dispatcher, window lists, clock
// wiring, joins and the converter path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <fstream>
#include <limits>
#include <tuple>

#include "zen/imagefile/imagefile.h"
#include "media_fixture.h"
#include "overlay_fixture.h"
#include "zen/app/workspace.h"
#include "zen/shell/scripted_ui.h"
#include "zen/video/fake_converter.h"

using namespace zen;
using namespace zen::app;
using zen::test::Blended;
using zen::test::SamePicture;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Owns the windows the dispatcher asks for; Workspace::videos holds bare pointers to the same
// objects, so a window dies when it leaves alive, not when it leaves the list. The counters let a
// test tell "never created" (created 0) from "created and given back" (created 1, destroyed 1).
struct FakeFactory : VideoWindowFactory {
  std::vector<std::unique_ptr<VideoWindowCore>> alive;
  int created = 0, destroyed = 0, shown = 0;
  VideoWindowCore* createVideoWindow() override {
    ++created;
    alive.push_back(std::make_unique<VideoWindowCore>());
    return alive.back().get();
  }
  void showVideoWindow(VideoWindowCore*) override { ++shown; }
  void destroyVideoWindow(VideoWindowCore* w) override {
    ++destroyed;
    // Erasing the unique_ptr deletes the window, so the dispatcher must be done with w before it
    // calls this. OpenKind reads the failure headline from the source first and then gives the
    // window back.
    std::erase_if(alive, [&](auto& p) { return p.get() == w; });
  }
};

// The whole core wired together as the program has it, with a clock the test moves by hand. Member
// order is part of the wiring: bar is built on clock, and d stores references to the six members
// before it, so those must be declared first. The lambdas capture this, so a Program has to stay
// where it was built.
struct Program {
  // The time source the clock reads through its lambda. It moves only when a test adds to it, so
  // playback depends on the ticks given and not on how fast the machine is.
  int64_t nowMs = 0;
  shell::Settings settings;
  shell::ScriptedUi ui;
  shell::MasterClock clock{[this] { return nowMs; }};
  shell::ControlBarModel bar{clock};
  Workspace ws;
  FakeFactory factory;
  Dispatcher d{ws, clock, bar, settings, ui, factory};
  Program() {
    settings.DefVidFPS = 25;
    // The clock reaches a window through ws.videos. OpenKind widens the time range before it lists
    // the new window, so a broadcast sent at that point goes to the older windows alone.
    clock.broadcast = [this](float t) {
      for (VideoWindowCore* w : ws.videos) w->syncToTime(t);
    };
  }
};

}  // namespace

// Clip a has its T-zero at frame 100 and b at frame 0, both at 1000 frames per second, so at any
// clock time a shows the frame 100 further on than b, as long as both stay inside their files.
TEST(Dispatcher, TwoWindowsFollowTheClockInStep) {
  TempDir dir;
  test::MakeAvi(dir / "a.avi", 64, 48, 200, 1000, 100);
  test::MakeAvi(dir / "b.avi", 64, 48, 200, 1000, 0);
  Program p;
  ASSERT_EQ(p.d.OpenMedia(dir / "a.avi"), 0);
  ASSERT_EQ(p.d.OpenMedia(dir / "b.avi"), 0);
  ASSERT_TRUE(p.ui.shown.empty());
  ASSERT_EQ(p.ws.videos.size(), 2u);
  EXPECT_EQ(p.ws.currentVideo, 1);
  // The range is the union of both clips: the start comes from a, (0 - 100) / 1000 = -0.1 s, and
  // the end from b, (199 + 1) / 1000 = 0.2 s. Counted in steps of 0.001 s that is -100 to 200.
  EXPECT_EQ(p.bar.slider().beg(), -100);
  EXPECT_EQ(p.bar.slider().end(), 200);
  EXPECT_EQ(p.bar.inEdit(), "-0.1000s");
  EXPECT_EQ(p.bar.outEdit(), "0.20000s");
  EXPECT_FLOAT_EQ(p.clock.step(), 0.001f);
  // The list holds pointers, so these references stay good when later opens make the vector grow.
  VideoWindowCore& a = *p.ws.videos[0];
  VideoWindowCore& b = *p.ws.videos[1];
  EXPECT_EQ(a.state.tzero, 100);
  // Opening shows the first frame and does not seek to the clock: time 0 would be frame 100 here.
  EXPECT_EQ(test::FrameIndexOf(a.picture), 0);

  // Play speed sets how often the clock steps, not how far: 25 steps a second is one each 1000 /
  // 25 = 40 ms, and each step still moves the time by 0.001 s.
  p.bar.setPlaySpeed(25);
  EXPECT_EQ(p.clock.interval(), 40);
  p.bar.playForward();
  for (int i = 0; i < 10; ++i) {
    p.nowMs += 40;
    p.clock.tick();
  }
  // Ten ticks of 40 ms give ten steps, so 0.4 s of waiting moves the clock 0.010 s. That is frame
  // 100 + 10 = 110 in a and 0 + 10 = 10 in b.
  EXPECT_NEAR(p.clock.time(), 0.010, 1e-6);
  EXPECT_EQ(test::FrameIndexOf(a.picture), 110);
  EXPECT_EQ(test::FrameIndexOf(b.picture), 10);
  EXPECT_EQ(a.statusFrameText(), "110 {0:199}");
  EXPECT_EQ(a.statusTimeText(), "Time : 0.01 sec");

  p.bar.stop();
  p.bar.rewind();
  // Rewind goes to the start of the shared range, not to time 0. At -0.1 s b would be at frame
  // -100, so it holds its first frame instead.
  EXPECT_NEAR(p.clock.time(), -0.1, 1e-6);
  EXPECT_EQ(test::FrameIndexOf(a.picture), 0);
  EXPECT_EQ(test::FrameIndexOf(b.picture), 0);
  EXPECT_EQ(b.state.currentFrame, 0);

  // A freed window ignores the clock until "Synchronize".
  a.localStep(1);
  // A step by hand takes the window off the clock, which is why the next clock time moves b to
  // 0.05 * 1000 = 50 and leaves a on frame 1.
  EXPECT_FALSE(a.synchronised());
  p.clock.setTime(0.05f);
  EXPECT_EQ(a.state.currentFrame, 1);
  EXPECT_EQ(b.state.currentFrame, 50);
  a.synchronise(p.clock.time());
  // Joining the clock again jumps straight to its time: 100 + 50 = 150. The frame reached by hand
  // is dropped.
  EXPECT_EQ(a.state.currentFrame, 150);
}

// The same file name can be judged differently by route: the command line refuses a name with two
// minuses, while OpenMedia opens it as a still image.
TEST(Dispatcher, SequencesSingleImagesAndTheCommandLine) {
  TempDir dir;
  test::MakeTiffSeries(dir.path, "seq", 1, 5, 16, 8);
  imagefile::saveJpeg(dir / "a-b-c.jpg", test::IndexFrame(3, 16, 8), 95);
  imagefile::saveJpeg(dir / "shot0001.jpg", test::IndexFrame(3, 16, 8), 95);
  Program p;
  p.d.OpenFromCommandLine(dir / "a-b-c.jpg");
  ASSERT_EQ(p.ui.shown.size(), 1u);
  EXPECT_EQ(p.ui.shown[0].kind, "message");
  EXPECT_EQ(p.ui.shown[0].text, "Invalid filename, too many minuses");
  EXPECT_TRUE(p.ws.videos.empty());
  EXPECT_EQ(p.factory.created, 0);
  // OpenFromCommandLine stores the folder before it looks at the message, so a refused file still
  // changes the default folder.
  EXPECT_EQ(p.settings.Defdir, dir.path.string());

  p.d.OpenFromCommandLine(dir / "seq0001.tif");
  ASSERT_EQ(p.ws.videos.size(), 1u);
  VideoWindowCore& s = *p.ws.videos[0];
  EXPECT_FALSE(s.singleImage);
  // Frames of a series carry the numbers in the file names, so five files from seq0001 run from 1
  // to 5 and not from 0 to 4.
  EXPECT_EQ(s.state.firstFrame, 1);
  EXPECT_EQ(s.state.lastFrame, 5);
  // The command line goes straight to OpenKind; recording is done by OpenSelected, so the recent
  // files stay empty.
  EXPECT_EQ(p.settings.recent[0], "");
  s.slider.setCurrent(4, true);
  EXPECT_EQ(test::FrameIndexOf(s.picture), 4);
  // The status follows the file behind the frame shown, not the one that was opened.
  EXPECT_EQ(s.fileStatus, "seq0004.tif");

  // Through the dispatcher a name with two minuses is one still image that
  // ignores the clock; the next numbered name is a series again.
  ASSERT_EQ(p.d.OpenMedia(dir / "a-b-c.jpg"), 0);
  VideoWindowCore& single = *p.ws.videos[1];
  EXPECT_TRUE(single.singleImage);
  // The frame is taken before the clock moves, so the check holds whatever number a still image
  // starts with.
  int before = single.state.currentFrame;
  p.clock.setTime(0.5f);
  EXPECT_EQ(single.state.currentFrame, before);
  ASSERT_EQ(p.d.OpenMedia(dir / "shot0001.jpg"), 0);
  // The single-image decision came from classifyMedia for this path alone; the still image opened
  // just before leaves no trace in it.
  EXPECT_FALSE(p.ws.videos[2]->singleImage);
}

// A Bayer file longer than one frame opens on the frame's bytes; the notice
// goes whole to the status bar and stays in the window's panel without the
// path.
TEST(Dispatcher, BayerFilesLongerThanAFrameOpenWithANotice) {
  TempDir dir;
  // The stream is a temporary, closed at the end of this statement, so all 196618 bytes are on
  // disk before the file is opened.
  std::ofstream(dir / "long.BAY", std::ios::binary) << std::string(196608 + 10, '\x40');
  Program p;
  std::vector<std::string> notices;
  // OpenKind calls this once, after the window is listed and shown, and only if the source had
  // something to say.
  p.d.statusNotice = [&](const std::string& t) { notices.push_back(t); };
  ASSERT_EQ(p.d.OpenMedia(dir / "long.BAY"), 0);
  const std::string said = "a Bayer file holds 196608 bytes, this one 196618; its first 196608 are read";
  // The status bar gets the notice with its full path in front. dir / "long.BAY" is evaluated
  // before the + because / binds tighter.
  EXPECT_EQ(notices, std::vector<std::string>{dir / "long.BAY" + ": " + said});
  ASSERT_EQ(p.ws.videos.size(), 1u);
  EXPECT_EQ(p.ws.videos[0]->fileStatus, "long.BAY - " + said);
  EXPECT_EQ(p.ws.videos[0]->picture.cols, 512);
  EXPECT_TRUE(p.ui.shown.empty());
}

// Failures fall into two groups: those found before a window exists, which leave created
// unchanged, and those of the loader, which must give the window back and show one message.
TEST(Dispatcher, FailedOpensFreeTheWindowAndSayWhy) {
  TempDir dir;
  test::MakeAvi(dir / "good.avi", 32, 16, 20, 100, 0);
  {
    // Truncated in the middle of its header list.
    std::ifstream in(dir / "good.avi", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The first 100 bytes keep the file an existing one with a known extension, so it gets past
    // the path checks and fails in the AVI source itself.
    std::ofstream(dir / "cut.avi", std::ios::binary).write(bytes.data(), 100);
  }
  std::ofstream(dir / "notes.xyz") << "x";
  Program p;
  p.d.OpenSelected({dir / "cut.avi"});
  EXPECT_TRUE(p.ws.videos.empty());
  // The source opens into the window's own state, so the window has to exist before the open can
  // fail. One created and one destroyed shows it was handed back, and it was never put in the
  // workspace list.
  EXPECT_EQ(p.factory.created, 1);
  EXPECT_EQ(p.factory.destroyed, 1);
  EXPECT_TRUE(p.factory.alive.empty());
  ASSERT_EQ(p.ui.shown.size(), 1u);
  EXPECT_EQ(p.ui.shown[0].kind, "error");
  const std::string& text = p.ui.shown[0].text;
  // The message is the headline for the kind, a line break, then the loader's reason. Only the
  // headline is compared exactly; of the reason it is enough that there is one.
  EXPECT_EQ(text.substr(0, text.find('\n')), "The AVI cannot be opened due to corruption or no codec present");
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_EQ(p.settings.recent[0], "");

  // From the recent files a damaged medium shows only its own message.
  p.ui.shown.clear();
  p.d.MRUClick(dir / "cut.avi");
  EXPECT_EQ(p.ui.shown.size(), 1u);
  // The second attempt made and freed a window of its own, so the count goes from 1 to 2.
  EXPECT_EQ(p.factory.created, 2);
  EXPECT_TRUE(p.factory.alive.empty());
  // Missing files and unknown extensions say nothing.
  p.ui.shown.clear();
  // OpenKind tests for a regular file before it asks the factory for a window, and an unknown
  // extension never gets as far as OpenKind; created therefore stays at 2.
  EXPECT_EQ(p.d.OpenMedia(dir / "gone.avi"), -1);
  EXPECT_EQ(p.d.OpenMedia(dir / "notes.xyz"), -1);
  p.d.MRUClick(dir / "gone.avi");
  // An extension the dispatcher does not know is passed on to OpenReport, which does nothing here
  // because no report commands are connected.
  p.d.MRUClick(dir / "notes.xyz");
  EXPECT_TRUE(p.ui.shown.empty());
  EXPECT_EQ(p.factory.created, 2);

  // Dropped files open in order and are not recorded.
  p.settings.recent = {};
  test::MakeAvi(dir / "second.avi", 32, 16, 10, 100, 0);
  // The same file is dropped twice on purpose: opening does not look for a window that already
  // shows it.
  p.d.OpenDropped({dir / "good.avi", dir / "second.avi", dir / "good.avi"});
  ASSERT_EQ(p.ws.videos.size(), 3u);
  EXPECT_EQ(p.ws.videos[1]->state.fileName, dir / "second.avi");
  EXPECT_NE(p.ws.videos[0], p.ws.videos[2]);
  EXPECT_EQ(p.settings.recent[0], "");
  // Opening twice gives independent windows.
  p.ws.videos[0]->localStep(3);
  // Each window has its own source and state, so stepping the first copy leaves the second on
  // frame 0.
  EXPECT_EQ(p.ws.videos[0]->state.currentFrame, 3);
  EXPECT_EQ(p.ws.videos[2]->state.currentFrame, 0);
}

// File > Open, the command line and drops say why a path opens nothing: a
// kind the program does not open (naming the kinds it does), a folder, a
// missing file; such a path is not recorded, and neither is a medium whose
// loader fails.
TEST(Dispatcher, PathsThatCannotOpenSaySoAndAreNotRecorded) {
  TempDir dir;
  std::ofstream(dir / "test.001") << "ISO channel";
  fs::create_directories(dir / "afolder.avi");
  test::MakeAvi(dir / "good.avi", 16, 8, 3, 100, 0);
  // The command line takes fewer kinds than File > Open: the data-set kinds MII, PHO and MME are
  // missing from its list, and the message must name the list for the route used.
  const std::string fileKinds = "AVI, VSF, CIN, CINE, CCI, QKF, TIF, JPG, BMP, BAY, MII, PHO and MME";
  const std::string lineKinds = "AVI, VSF, CIN, CINE, CCI, QKF, TIF, JPG, BMP and BAY";
  // Each case gives the file, the route and the pieces of text that must all appear in the one
  // message. report.mme is never written to disk, yet its message is about the kind: the kind is
  // judged before the file is looked for.
  struct Case {
    const char* name;
    bool commandLine;
    std::vector<std::string> says;
  } cases[] = {
      {"test.001", false, {"is not a kind of file Zentaro opens", fileKinds}},
      {"test.001", true, {"is not a kind of file Zentaro opens from the command line", lineKinds}},
      {"report.mme", true, {"from the command line", lineKinds}},
      {"afolder.avi", false, {"is a folder, not a file"}},
      {"afolder.avi", true, {"is a folder, not a file"}},
      {"gone.avi", false, {"does not exist"}},
      {"gone.avi", true, {"does not exist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.commandLine ? " (command line)" : " (File > Open)"));
    // A new Program for each case, so the message list, the window count and the recent files
    // start empty.
    Program p;
    const std::string path = dir / c.name;
    if (c.commandLine)
      p.d.OpenFromCommandLine(path);
    else
      p.d.OpenSelected({path});
    ASSERT_EQ(p.ui.shown.size(), 1u);
    EXPECT_EQ(p.ui.shown[0].kind, "error");
    const std::string& text = p.ui.shown[0].text;
    EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << text;
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
    // The refusal comes from UnopenableMessage ahead of any open, so no window is made even for a
    // moment.
    EXPECT_EQ(p.factory.created, 0);
    EXPECT_EQ(p.settings.recent[0], "");
  }
  // Among good files, the one that cannot open is told of and left out of
  // the recent files; the others open and are recorded. A drop does the same.
  Program p;
  // The refused file sits between two good ones to show that the loop goes on after it. good.avi
  // opens twice but takes one place in the recent files, so the second place stays empty.
  p.d.OpenSelected({dir / "good.avi", dir / "test.001", dir / "good.avi"});
  EXPECT_EQ(p.ws.videos.size(), 2u);
  ASSERT_EQ(p.ui.shown.size(), 1u);
  EXPECT_EQ(p.settings.recent[0], dir / "good.avi");
  EXPECT_EQ(p.settings.recent[1], "");
  p.ui.shown.clear();
  p.d.OpenDropped({dir / "afolder.avi", dir / "good.avi"});
  EXPECT_EQ(p.ws.videos.size(), 3u);
  ASSERT_EQ(p.ui.shown.size(), 1u);
  EXPECT_NE(p.ui.shown[0].text.find("is a folder"), std::string::npos);
}

// The kind is decided by what follows the last dot of the file name: dots in a folder name do not
// count, and "clip.AVI.bak" is a .bak file.
TEST(Dispatcher, AwkwardPaths) {
  TempDir dir;
  fs::create_directories(dir.path / "fold.er.d");
  struct Case {
    std::string name;
    int result;
  } cases[] = {
      {"noext", -1},
      {"fold.er.d/clip.avi", 0},
      {"clip.AVI.bak", -1},
      {"Ünïcødé クリップ.avi", 0},
      {std::string(200, 'x') + "/" + std::string(80, 'y') + ".avi", 0},
  };
  Program p;
  for (const auto& c : cases) {
    fs::path f = dir.path / c.name;
    fs::create_directories(f.parent_path());
    // Every path gets a real AVI, the refused ones too, so a result of -1 can come only from the
    // name.
    test::MakeAvi(f, 16, 8, 3, 100, 0);
    EXPECT_EQ(p.d.OpenMedia(f.string()), c.result) << c.name;
    if (c.result == 0) {
      // An absolute path with nothing to normalise passes through AbsoluteMediumPath unchanged,
      // including its non-ASCII letters.
      EXPECT_EQ(p.ws.newestVideo()->state.fileName, f.string()) << "used as given";
    }
  }
  // OpenMedia refuses an unknown extension in silence. Telling the user is left to its callers,
  // which ask UnopenableMessage first.
  EXPECT_TRUE(p.ui.shown.empty());
}

TEST(Workspace, ListsAndCurrentIndex) {
  Workspace ws;
  // Windows on the stack will do, because the workspace only points to them and does not delete
  // them.
  VideoWindowCore a, b, c;
  ws.videos = {&a, &b, &c};
  ws.currentVideo = 2;
  EXPECT_EQ(ws.videoIndexOf(&b), 1);
  EXPECT_EQ(ws.videoIndexOf(nullptr), -1);
  ws.removeVideo(&c);
  // Removing the last window leaves index 2 past the end of a list of two, so it is pulled back to
  // 1. By the same rule, emptying the list gives -1, meaning no current window.
  EXPECT_EQ(ws.currentVideo, 1);
  // A window that is no longer listed has index -1, and removeVideo returns before it touches the
  // list or the current index.
  ws.removeVideo(&c);
  EXPECT_EQ(ws.videos.size(), 2u);
  EXPECT_EQ(ws.newestVideo(), &b);
}

// A join makes the second clip carry on where the first one's mark out stands. The target's slider
// then covers both, and the joined window is moved by its target and not by the clock.
TEST(VideoWindowCore, JoinMapsFramesPastTheMarkOut) {
  TempDir dir;
  test::MakeAvi(dir / "a.avi", 16, 8, 200, 1000, 0);
  test::MakeAvi(dir / "b.avi", 16, 8, 200, 1000, 0);
  Program p;
  ASSERT_EQ(p.d.OpenMedia(dir / "a.avi"), 0);
  ASSERT_EQ(p.d.OpenMedia(dir / "b.avi"), 0);
  VideoWindowCore& a = *p.ws.videos[0];
  VideoWindowCore& b = *p.ws.videos[1];
  a.slider.setCurrent(99, true);
  a.markOut();
  EXPECT_EQ(a.state.markOut, 99);
  ASSERT_TRUE(a.join(&b));
  // b is already joined to a, so the link cannot also be made the other way round.
  EXPECT_FALSE(b.join(&a));
  // The slider grows by the length of b: last frame 199 + 200 frames = 399.
  EXPECT_EQ(a.slider.end(), 399);
  a.slider.setCurrent(150, true);
  // Past the mark out the source frame is the distance from it: 150 - 99 = 51. The picture in a is
  // then b's frame, while a goes on counting its own position as 150.
  EXPECT_EQ(b.state.currentFrame, 51);
  EXPECT_EQ(test::FrameIndexOf(a.picture), 51);
  EXPECT_EQ(a.state.currentFrame, 150);
  // The joined window does not follow the clock on its own.
  p.clock.setTime(0.02f);
  // Following the clock would have taken b to 0.02 * 1000 = frame 20.
  EXPECT_EQ(b.state.currentFrame, 51);
  a.removeJoin();
  EXPECT_EQ(a.slider.end(), 199);
  EXPECT_FALSE(b.joinedAway());
}

// Local play runs between the marks, here frames 2 to 5. One press plays once and stops on the
// mark out; a second press while it runs makes it loop.
TEST(VideoWindowCore, LocalPlayStopsOnTheMarkAndLoops) {
  TempDir dir;
  test::MakeAvi(dir / "a.avi", 16, 8, 20, 100, 0);
  Program p;
  ASSERT_EQ(p.d.OpenMedia(dir / "a.avi"), 0);
  VideoWindowCore& a = *p.ws.videos[0];
  // The mark out is set first and the mark in last, because marking uses the current frame and
  // play is to start from frame 2.
  a.slider.setCurrent(5, true);
  a.markOut();
  a.slider.setCurrent(2, true);
  a.markIn();
  a.localPlay_(false);
  // The master clock plays too: the freed window keeps its own frames.
  p.bar.playForward();
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    a.localTick(1);
    p.nowMs += 40;
    p.clock.tick();
    // The frame is read after the clock's tick as well as the local one, so a broadcast that still
    // reached the window would show up in the list.
    seen.push_back(a.state.currentFrame);
  }
  // From frame 2 three ticks reach the mark out; the ticks after that find play stopped and leave
  // the frame at 5.
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 5, 5, 5}));
  EXPECT_FALSE(a.localPlay.running());
  a.localPlay_(false);
  a.localPlay_(false);  // a second press while running loops
  seen.clear();
  for (int i = 0; i < 5; ++i) {
    a.localTick(1);
    seen.push_back(a.state.currentFrame);
  }
  // Looping starts on the mark out where the first run ended. The first tick still gives 5, and
  // the next one wraps to the mark in at 2.
  EXPECT_EQ(seen, (std::vector<int>{5, 2, 3, 4, 5}));
}

// Recordings take a separate path through OpenKind: the source is built around a converter from
// converterFactory, so the r.vsf on disk only has to exist and its content does not matter.
TEST(Dispatcher, ConverterRecordings) {
  TempDir dir;
  std::ofstream(dir / "r.vsf") << "x";
  Program p;
  // Without a converter the recording does not open, with the reason.
  EXPECT_EQ(p.d.OpenMedia(dir / "r.vsf"), -1);
  ASSERT_EQ(p.ui.shown.size(), 1u);
  // With no factory there is no source to give a headline, so the general message for the kind is
  // used, followed by the dispatcher's own reason.
  EXPECT_EQ(p.ui.shown[0].text, "The VSF cannot be opened due to a corruption.\nthe converter is not available");

  // Points into the converter that the window's source owns. After a failed open that converter is
  // gone, so last is read only after an open that succeeded.
  video::FakeConverter* last = nullptr;
  // Prepares each new converter before the source gets to open it. It is replaced between opens,
  // which is how one factory gives a failing, a working and a warning converter in turn.
  std::function<void(video::FakeConverter&)> script;
  p.d.converterFactory = [&](std::string*) {
    auto f = std::make_unique<video::FakeConverter>();
    // Calling an empty std::function throws, so the script is run only if one has been set.
    if (script) script(*f);
    last = f.get();
    return std::unique_ptr<video::ConverterBinding>(std::move(f));
  };
  p.ui.shown.clear();
  // The configured class fails, and so does the retry with class 2.
  p.settings.VSFConversion = 1;
  // Both classes have to fail: with class 1 alone failing, the retry with class 2 would open the
  // recording.
  script = [](video::FakeConverter& f) { f.failOpenForClass = {1, 2}; };
  EXPECT_EQ(p.d.OpenMedia(dir / "r.vsf"), -1);
  ASSERT_EQ(p.ui.shown.size(), 1u);
  EXPECT_EQ(p.ui.shown[0].text, "The VSF cannot be opened due to a corruption.\ncode 10: cannot open for this class");
  EXPECT_TRUE(p.ws.videos.empty());

  script = [](video::FakeConverter& f) {
    f.recordedBegin = 10;
    f.recordedEnd = 59;
    f.frameRate = 1000;
  };
  p.ui.shown.clear();
  ASSERT_EQ(p.d.OpenMedia(dir / "r.vsf"), 0);
  VideoWindowCore& w = *p.ws.videos[0];
  EXPECT_EQ(w.state.markIn, 10);
  EXPECT_EQ(w.state.markOut, 59);
  EXPECT_EQ(w.state.currentFrame, 10);
  // The clock starts at 0 although the first recorded frame is 10. The end is the last frame's own
  // time, 59 / 1000 = 0.059 s.
  EXPECT_NEAR(p.clock.rangeStart(), 0.0, 1e-9);
  EXPECT_NEAR(p.clock.rangeEnd(), 0.059, 1e-6);
  p.clock.setTime(0.02f);
  // Frame numbers count from time 0 and not from the first recorded frame: 0.02 s * 1000 = frame
  // 20.
  EXPECT_EQ(last->currentFrame, 20);
  EXPECT_EQ(w.picture.at<cv::Vec3b>(0, 0)[0], video::FakeConverter::Value(20, 0, 0, 0));
  // Without the event the picture stays and panel 2 says so; nothing hangs.
  last->deliver = false;
  // A copied cv::Mat shares its pixels with the original, so only a clone can show later whether
  // the picture changed.
  cv::Mat before = w.picture.clone();
  p.clock.setTime(0.03f);
  // The frame named is the one asked for, 0.03 * 1000 = 30, while the picture is still that of
  // frame 20.
  EXPECT_EQ(w.fileStatus, "(frame 30 not converted)");
  EXPECT_EQ(cv::norm(before, w.picture, cv::NORM_INF), 0);
  EXPECT_TRUE(p.ui.shown.empty());

  // What the converter says about the file as it opens stays in panel 2
  // after the file name, frame after frame, without the path it repeats.
  const std::string path = dir / "r.vsf";
  // This replaces the earlier script, so the new converter has its default recording range and
  // only the notice is set.
  script = [&](video::FakeConverter& f) {
    f.openNotices = {path + ": FPN correction off: the FPN plane count is 0 (type 1 needs at least one plane)"};
  };
  ASSERT_EQ(p.d.OpenMedia(dir / "r.vsf"), 0);
  VideoWindowCore& warned = *p.ws.videos.back();
  const std::string shown = "r.vsf - FPN correction off: the FPN plane count is 0 (type 1 needs at least one plane)";
  EXPECT_EQ(warned.fileStatus, shown);
  // Showing another frame rewrites the status text. The notice survives because it is kept in the
  // window and added to the file name again.
  warned.showFrame(warned.state.firstFrame + 1, false);
  EXPECT_EQ(warned.fileStatus, shown);
  EXPECT_TRUE(last->notices.empty());
  EXPECT_TRUE(p.ui.shown.empty());
}

// The text is compared character for character, the "\n\r" order and the spelling included, so a
// change to ErrorBoxText has to be made here as well.
TEST(ErrorBox, ExactText) {
  EXPECT_EQ(ErrorBoxText("boom", "help@example.invalid"),
            "An Application Error Has Occured\n\rPlease report this to Tarnel together with details of\n\r"
            "what you were trying to do in the software at this time.\n\r"
            "Please give as much details as possible! together with the following information\n\r"
            ">>-boom-<<\n\r\n\rhelp@example.invalid\n\rThank you for your Assistance");
}

TEST(VideoWindowCore, AdjustmentsRunOnEveryFrameAndRefusalsShowOnce) {
  TempDir dir;
  test::MakeAvi(dir / "a.avi", 16, 8, 20, 100, 0);
  Program p;
  ASSERT_EQ(p.d.OpenMedia(dir / "a.avi"), 0);
  VideoWindowCore& a = *p.ws.videos[0];
  TAdjustmentRec inv;
  inv.OpCode = opInvert;
  a.addAdjustment(inv);
  a.localStep(3);
  // The test frame carries its number in the first channel, so frame 3 starts as (3, 0, 0) and
  // inverts to (252, 255, 255). The inversion was added on frame 0 and works on frame 3, so the
  // list is run again for each frame.
  EXPECT_EQ(a.picture.at<cv::Vec3b>(0, 0), cv::Vec3b(255 - 3, 255, 255));
  std::vector<std::string> refused;
  // Connected before the bad step is added, so a report made while adding would be counted too.
  a.reportRefused = [&](const std::string& m) { refused.push_back(m); };
  TAdjustmentRec bad;
  bad.OpCode = opRotate;
  // NaN is no angle to rotate by, so the step is refused on every frame; the window must still
  // report it just once over all the frames shown.
  bad.FParam1 = std::numeric_limits<float>::quiet_NaN();
  a.addAdjustment(bad);
  a.localStep(1);
  a.localStep(1);
  a.localStep(1);
  EXPECT_EQ(refused.size(), 1u);
  // Smart zoom resizes after the list.
  a.smartZoom = 150;
  a.refreshFrame();
  // 150 % of 16 x 8 is 24 x 12. cv::Size takes the width first.
  EXPECT_EQ(a.picture.size(), cv::Size(24, 12));
}

// The clips run at different rates, 1000 and 500 frames per second, so source and target can be
// matched only by time. Frame numbers would give wrong partners.
TEST(VideoWindowCore, OverlayBlendsTheSourceAtTheOffsetAndDetachRestores) {
  TempDir dir;
  test::MakeAvi(dir / "a.avi", 16, 8, 200, 1000, 0);
  test::MakeAvi(dir / "b.avi", 16, 8, 200, 500, 0);
  Program p;
  ASSERT_EQ(p.d.OpenMedia(dir / "a.avi"), 0);
  ASSERT_EQ(p.d.OpenMedia(dir / "b.avi"), 0);
  VideoWindowCore& a = *p.ws.videos[0];
  VideoWindowCore& b = *p.ws.videos[1];
  a.slider.setCurrent(40, true);
  b.syncOffset = 3;

  ASSERT_TRUE(a.attachOverlay(&b));
  EXPECT_EQ(a.overlaySource(), &b);
  EXPECT_EQ(b.overlaidOnto(), &a);
  // The record starts from the overlay settings' defaults.
  const TAdjustmentRec& r = a.overlayRecord;
  EXPECT_EQ(std::tie(r.IParam1, r.IParam2, r.IParam3, r.IParam4, r.IParam5, r.IParam6),
            std::make_tuple(0, 3, 100, 1, 0, 0));
  EXPECT_EQ(r.FParam1, 0.0f);
  // A at frame 40 of 1000 fps is 0.04 s: B (500 fps, sync offset 3) shows 23.
  EXPECT_EQ(b.state.currentFrame, 23);
  EXPECT_TRUE(SamePicture(a.picture, Blended(test::IndexFrame(40, 16, 8), test::IndexFrame(23, 16, 8), r)));
  // Guards the check above: a blend that changed nothing would otherwise pass for a working
  // overlay.
  EXPECT_FALSE(SamePicture(a.picture, test::IndexFrame(40, 16, 8)));

  // The frame offset counts in the source's frames.
  a.overlayRecord.IParam1 = 10;
  a.overlayRecord.IParam2 = 0;
  // Changing the record does not redraw by itself; moving the slider shows a frame with the new
  // values.
  a.slider.setCurrent(60, true);
  // Frame 60 of a is 0.06 s, which is frame 30 of b, plus the offset of 10 from the record and the
  // 3 from b's own sync offset, giving 43.
  EXPECT_EQ(b.state.currentFrame, 30 + 10 + 3);
  EXPECT_TRUE(SamePicture(a.picture, Blended(test::IndexFrame(60, 16, 8), test::IndexFrame(43, 16, 8), a.overlayRecord)));

  // The clock reaches the source only through its target.
  p.clock.setTime(0.1f);
  EXPECT_EQ(a.state.currentFrame, 100);
  EXPECT_EQ(b.state.currentFrame, 50 + 10 + 3);
  // Called directly, the lent window ignores the time; on its own it would leave frame 63.
  b.syncToTime(0.0f);
  EXPECT_EQ(b.state.currentFrame, 63);

  a.detachOverlay();
  EXPECT_EQ(a.overlaySource(), nullptr);
  EXPECT_EQ(b.overlaidOnto(), nullptr);
  // Detaching also clears the source's sync offset. That is why b comes back to the clock at 0.02
  // * 500 = frame 10 below and not at 13.
  EXPECT_EQ(b.syncOffset, 0);
  EXPECT_EQ(a.overlayRecord.IParam3, 0);  // freed
  // The target draws its frame again without the blend as part of detaching; no refresh is called
  // for.
  EXPECT_TRUE(SamePicture(a.picture, test::IndexFrame(100, 16, 8)));
  a.detachOverlay();  // none: nothing happens
  EXPECT_TRUE(SamePicture(a.picture, test::IndexFrame(100, 16, 8)));
  // Back on the clock on its own.
  p.clock.setTime(0.02f);
  EXPECT_EQ(b.state.currentFrame, 10);
  EXPECT_EQ(a.state.currentFrame, 20);
}

// A window takes part in one link as the lent side at most, whether as an overlay or as a join,
// and a target holds one overlay. Each case first builds a link that breaks one of these rules, or
// a chain that is allowed, and then tries to attach.
TEST(VideoWindowCore, OverlayRefusals) {
  TempDir dir;
  for (const char* n : {"a.avi", "b.avi", "c.avi", "d.avi"}) test::MakeAvi(dir / n, 16, 8, 50, 100, 0);
  using R = VideoWindowCore::OverlayRefusal;
  struct Case {
    const char* what;
    // Sets up windows 0..3 and names the target and source.
    std::function<std::pair<int, int>(std::vector<VideoWindowCore*>&)> setup;
    R want;
  };
  // The setups use EXPECT_TRUE because they return a value, and ASSERT_TRUE can be used only in
  // functions that return void.
  const Case cases[] = {
      {"no source", [](auto&) { return std::pair{0, -1}; }, R::NoSource},
      {"itself", [](auto&) { return std::pair{0, 0}; }, R::Self},
      {"target has an overlay", [](auto& w) { EXPECT_TRUE(w[0]->attachOverlay(w[2])); return std::pair{0, 1}; },
       R::HasOverlay},
      {"source lent as overlay", [](auto& w) { EXPECT_TRUE(w[2]->attachOverlay(w[1])); return std::pair{0, 1}; },
       R::SourceInUse},
      {"source joined away", [](auto& w) { EXPECT_TRUE(w[2]->join(w[1])); return std::pair{0, 1}; },
       R::SourceInUse},
      {"target lent as overlay", [](auto& w) { EXPECT_TRUE(w[2]->attachOverlay(w[0])); return std::pair{0, 1}; },
       R::TargetInUse},
      {"target joined away", [](auto& w) { EXPECT_TRUE(w[2]->join(w[0])); return std::pair{0, 1}; },
       R::TargetInUse},
      {"back onto its own source", [](auto& w) { EXPECT_TRUE(w[1]->attachOverlay(w[0])); return std::pair{0, 1}; },
       R::TargetInUse},
      // Chains are fine: the source brings its own overlay and join along.
      {"source with an overlay",
       [](auto& w) { EXPECT_TRUE(w[1]->attachOverlay(w[2])); EXPECT_TRUE(w[1]->join(w[3])); return std::pair{0, 1}; },
       R::Accepted},
      {"target with a join", [](auto& w) { EXPECT_TRUE(w[0]->join(w[2])); return std::pair{0, 1}; }, R::Accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    for (const char* n : {"a.avi", "b.avi", "c.avi", "d.avi"}) ASSERT_EQ(p.d.OpenMedia(dir / n), 0);
    std::vector<VideoWindowCore*> w(p.ws.videos.begin(), p.ws.videos.end());
    // Off frame 0 the first window's picture differs from the others, so an overlay drawn by
    // mistake would be seen in the comparison below.
    w[0]->slider.setCurrent(7, true);
    auto [t, s] = c.setup(w);
    VideoWindowCore* target = w[t];
    VideoWindowCore* source = s < 0 ? nullptr : w[s];
    // A refusal must keep what was there: for "target has an overlay" this is the third window's
    // overlay, which has to survive the attempt.
    VideoWindowCore* before = target->overlaySource();
    const cv::Mat shown = target->picture.clone();
    // The reason is asked for before attaching, since a successful attach changes the answer.
    EXPECT_EQ(target->canAttachOverlay(source), c.want);
    EXPECT_EQ(target->attachOverlay(source), c.want == R::Accepted);
    if (c.want == R::Accepted) {
      EXPECT_EQ(target->overlaySource(), source);
    } else {
      EXPECT_EQ(target->overlaySource(), before);
      EXPECT_TRUE(SamePicture(target->picture, shown));
    }
    EXPECT_TRUE(p.ui.shown.empty());
    // Closing any window ends every link it is part of.
    for (VideoWindowCore* x : w) x->detachAll();
    for (VideoWindowCore* x : w) {
      EXPECT_EQ(x->overlaySource(), nullptr);
      EXPECT_EQ(x->overlaidOnto(), nullptr);
    }
  }
}

TEST(VideoWindowCore, ClosingEitherWindowEndsTheOverlayAndRefusalsShowOnce) {
  TempDir dir;
  test::MakeAvi(dir / "a.avi", 16, 8, 20, 100, 0);
  test::MakeAvi(dir / "b.avi", 16, 8, 20, 100, 0);
  Program p;
  ASSERT_EQ(p.d.OpenMedia(dir / "a.avi"), 0);
  ASSERT_EQ(p.d.OpenMedia(dir / "b.avi"), 0);
  VideoWindowCore& a = *p.ws.videos[0];
  VideoWindowCore& b = *p.ws.videos[1];
  std::vector<std::string> refused;
  a.reportRefused = [&](const std::string& m) { refused.push_back(m); };
  ASSERT_TRUE(a.attachOverlay(&b));
  // Neither joins the other while the overlay lasts.
  EXPECT_FALSE(a.join(&b));
  // Refused in both directions: an overlay and a join would each want to decide which frame the
  // source shows.
  EXPECT_FALSE(b.join(&a));
  // A zoom of 0 % leaves nothing to blend: shown once, the frame unblended.
  a.overlayRecord.IParam3 = 0;
  // The refusal occurs on all three frames but is reported for the first one only.
  for (int i = 0; i < 3; ++i) a.localStep(1);
  ASSERT_EQ(refused.size(), 1u);
  cv::Mat want = test::IndexFrame(3, 16, 8);
  AdjustContext ctx;
  // The expected text comes from the blend function itself, so the test does not depend on its
  // wording. refused[0] dates from the first step, so the message must not depend on the frame
  // either.
  EXPECT_EQ(ApplyVideoOverlay(want, test::IndexFrame(3, 16, 8), a.overlayRecord, ctx).message, refused[0]);
  EXPECT_TRUE(SamePicture(a.picture, test::IndexFrame(3, 16, 8)));

  // The source closing ends the overlay on its target.
  b.detachAll();
  EXPECT_EQ(a.overlaySource(), nullptr);
  // Closing the source also redraws the target, which stays on frame 3 without the overlay.
  EXPECT_TRUE(SamePicture(a.picture, test::IndexFrame(3, 16, 8)));
  ASSERT_TRUE(a.attachOverlay(&b));
  // The other direction: closing the target frees the source.
  a.detachAll();
  EXPECT_EQ(b.overlaidOnto(), nullptr);
}

namespace {
// A plain function has nowhere to keep a count of its own, so it lives here. The test sets it to
// zero before the draws it counts.
int gLogoDraws = 0;
void CountingOverlayEar(cv::Mat& frame, const cv::Mat& logo, int32_t left, int32_t top, int32_t method) {
  ++gLogoDraws;
  // The draw is passed on to the usual routine, so the pictures stay right while the calls are
  // counted.
  DefaultQlimTable().OverlayEarImage(frame, logo, left, top, method);
}
}  // namespace

TEST(VideoWindowCore, AppendAdjustmentsCopiesFillsLogoSlotsAndShowsTheFrame) {
  TempDir dir;
  test::MakeAvi(dir / "a.avi", 16, 8, 20, 100, 0);
  cv::Mat logo(2, 3, CV_8UC3, cv::Scalar(10, 200, 30));
  ASSERT_TRUE(zen::imagefile::saveBmp24(dir / "logo.bmp", logo));
  Program p;
  // Set before the open, because OpenKind puts the templates folder into the window as it creates
  // it.
  p.settings.Templates = dir / "tpl";
  ASSERT_EQ(p.d.OpenMedia(dir / "a.avi"), 0);
  VideoWindowCore& a = *p.ws.videos[0];
  EXPECT_EQ(a.adjustContext.templatesFolder, dir / "tpl");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.logoSlots[static_cast<std::size_t>(i)].slot, i);
    EXPECT_FALSE(a.logoSlots[static_cast<std::size_t>(i)].hasFile());
    EXPECT_EQ(a.logoSlots[static_cast<std::size_t>(i)].sizePercent, 100);
  }
  // A copy of the default table with one entry replaced, so the other operations run as usual and
  // the shared table is untouched.
  QlimTable counting = DefaultQlimTable();
  counting.OverlayEarImage = CountingOverlayEar;
  a.adjustContext.qlim = &counting;
  a.localStep(2);

  std::vector<TAdjustmentRec> list(3);
  list[0].OpCode = opInvert;
  list[1].OpCode = opLogo;
  list[1].FileName = dir / "logo.bmp";
  list[1].IParam1 = 2;  // slot
  list[1].IParam2 = 3;  // corner
  list[1].IParam3 = 1;  // solid
  list[1].IParam4 = 100;
  list[2] = list[1];
  list[2].IParam1 = 7;  // no such slot: appended, no slot filled, not drawn ahead
  gLogoDraws = 0;
  a.AppendAdjustments(list);
  // An empty list adds nothing but still shows the frame again, which accounts for the last two
  // logo draws counted below.
  a.AppendAdjustments({});
  ASSERT_EQ(a.adjustments.size(), 3u);
  EXPECT_EQ(a.adjustments[1], list[1]);
  const LogoSlot& s = a.logoSlots[2];
  EXPECT_EQ(s.fileName, list[1].FileName);
  EXPECT_EQ(s.corner, 3);
  EXPECT_EQ(s.method, 1);
  EXPECT_EQ(s.sizePercent, 100);
  EXPECT_FALSE(a.logoSlots[3].hasFile());
  // Drawn once ahead, then each of the two logo steps per shown frame (two
  // appends, each showing the frame again).
  EXPECT_EQ(gLogoDraws, 1 + 2 + 2);
  // The frame shown is the source frame run through the list.
  cv::Mat expect;
  ASSERT_TRUE(a.source->readFrame(2, expect, nullptr));
  AdjustContext ctx;
  // The steps run in list order, each on a copy of its record, so the list compared and appended
  // above keeps its values.
  for (TAdjustmentRec r : list) ApplyAdjustment(expect, r, ctx);
  EXPECT_TRUE(SamePicture(a.picture, expect));
  // Row 7, column 15 is the bottom right pixel, where the logo sits. It keeps its own colour
  // because the logo comes after the inversion; drawn before it, the pixel would be (245, 55,
  // 225).
  EXPECT_EQ(a.picture.at<cv::Vec3b>(7, 15), cv::Vec3b(10, 200, 30));
  // The window outlives the local table, so its pointer is put back before that table goes out of
  // scope.
  a.adjustContext.qlim = &DefaultQlimTable();
}

#include "zen/app/reports.h"

namespace {

// Records what the report commands ask of the windows.
struct FakeReportUi : ReportUi {
  int treeShown = 0, selected = 0;
  // One list for several kinds of call, so a test can check their order as well as that they
  // happened.
  std::vector<std::string> calls;
  // The answer RunMiiDialog gives; view and movie are what the user would have chosen in it.
  bool load = true;
  datasets::TCameraViewRec view;
  std::string movie;
  void ShowTreeView() override { ++treeShown; }
  void TreeAddReport(datasets::TMMEReport& r) override { calls.push_back("add " + r.Name); }
  void TreeRemoveReport(const datasets::TMMEReport* r) override { calls.push_back("remove " + r->Name); }
  void ReportListChanged(int s) override { selected = s; }
  int SelectedReport() const override { return selected; }
  void ShowReportInfo(const datasets::TMMEReport& r) override { calls.push_back("info " + r.Name); }
  bool RunMiiDialog(const std::string&, datasets::TCameraViewRec& chosen, std::string& m) override {
    chosen = view;
    m = movie;
    return load;
  }
  void RunPhotoChooser(const std::string& p) override { calls.push_back("photos " + p); }
};

}  // namespace

// Covers the way from the dispatcher to the report commands and back: the dispatcher hands data
// sets to rc, and rc opens a chosen movie as an ordinary video window.
TEST(ReportCommands, OpenCloseAndCameraViews) {
  TempDir dir;
  Program p;
  FakeReportUi rui;
  ReportCommands rc(p.ws, p.d, p.clock, p.settings, p.ui, rui);
  // The link back has to be made by hand, since rc is built on the dispatcher. Without it the
  // dispatcher returns 0 for an MME file and opens nothing.
  p.d.reports = &rc;
  std::ofstream(dir.path / "T1.mme") << "Title                       :x\r\n";
  EXPECT_EQ(p.d.OpenMedia((dir.path / "T1.mme").string()), 0);
  ASSERT_EQ(p.ws.reports.size(), 1u);
  EXPECT_EQ(rui.treeShown, 1);
  EXPECT_EQ(rui.calls, (std::vector<std::string>{"add T1", "info T1"}));
  // A missing channel file is told to the user but does not stop the data set from opening.
  EXPECT_TRUE(p.ui.sawText("no channels : " + (dir.path / "Channel" / "T1.chn").string()));
  // OpenMedia records nothing for the recent files itself, so this entry was made by the report
  // commands.
  EXPECT_EQ(p.settings.recent[0], (dir.path / "T1.mme").string());
  EXPECT_TRUE(rc.IsReportOpen((dir.path / "T1.mme").string()));
  // The desktop loader keeps the information box closed.
  p.d.desktopLoading = true;
  rc.ShowReportInfo();
  // Still the two calls from the open: no third "info" entry was added.
  EXPECT_EQ(rui.calls.size(), 2u);
  p.d.desktopLoading = false;
  // Commands of an MME set look for its movie and photo files.
  rc.OpenReportPhoto();
  EXPECT_TRUE(p.ui.sawText("Can't locate PHO file : " + (dir.path / "Photo" / "T1.PHO").string()));
  rc.OpenReportMovies();
  EXPECT_TRUE(p.ui.sawText("Can't locate MMI file : " + (dir.path / "Movie" / "T1.MII").string()));
  rc.CloseReport();
  EXPECT_TRUE(p.ws.reports.empty());
  EXPECT_FALSE(rc.IsReportOpen((dir.path / "T1.mme").string()));
  EXPECT_EQ(rui.calls.back(), "remove T1");

  // A camera view without a rate keeps the window's own; T-zero is taken.
  const fs::path avi = dir.path / "cam.avi";
  zen::test::MakeAvi(avi, 16, 8, 30, 50, 0);
  // A rate of 0 means none given, so the 50 of the AVI stays and the period is 1 / 50 = 0.02 s.
  // The T-zero of 10 replaces the AVI's own 0.
  rui.view.TimeZero = 10;
  rui.view.FrameRate = 0;
  rui.view.Text[datasets::kViewDescription] = "Side";
  rui.movie = avi.string();
  // set.mii is never written: the dispatcher passes the path on without looking for the file, and
  // the camera view and movie come from the dialog.
  EXPECT_EQ(p.d.OpenMedia((dir.path / "set.mii").string()), 0);
  ASSERT_EQ(p.ws.videos.size(), 1u);
  const auto& s = p.ws.videos[0]->state;
  EXPECT_EQ(s.tzero, 10);
  EXPECT_EQ(s.frameRate, 50);
  EXPECT_FLOAT_EQ(s.period, 0.02f);
  EXPECT_EQ(s.description, "Side");
  // With T-zero at frame 10 the clip starts at (0 - 10) / 50 = -0.2 s; the limit leaves a little
  // room for float rounding.
  EXPECT_LE(p.clock.rangeStart(), -0.199f);
  EXPECT_EQ(p.ws.videos[0]->slider.current(), 10);
}

// OpenReportChannels returns 0 in every situation tried here, whether it imported anything or not,
// so the graphs and the messages show what really happened.
TEST(ReportCommands, SelectChannelDataImportsThroughTheRememberedPlugIn) {
  struct Graphs : PluginGraphs {
    std::vector<int> channels;  // channels per graph
    void* NewGraph() override {
      channels.push_back(0);
      // The handle is the address of the graph's counter, which AddChannel turns back into an int
      // pointer.
      return &channels.back();
    }
    void AddChannel(void* g, std::unique_ptr<TABChannel>) override { ++*static_cast<int*>(g); }
    void ShowGraph(void*) override {}
  };
  TempDir dir;
  fs::create_directories(dir.path / "Plugins");
  fs::copy_file(TEST_PLUG_PLAIN, dir.path / "Plugins" / "libKorXLPLUG.so");
  Program p;
  FakeReportUi rui;
  Graphs graphs;
  PluginHost host(p.ui, graphs);
  // The scan is given the parent folder; the plug-in itself lies in Plugins below it.
  host.ScanPlugins(dir.path);
  ASSERT_EQ(host.DatPlugin(), 0);
  ReportCommands rc(p.ws, p.d, p.clock, p.settings, p.ui, rui);
  rc.plugins = &host;
  EXPECT_EQ(rc.OpenReportChannels(), 0) << "no data set open";

  auto report = std::make_unique<datasets::TMMEReport>();
  report->Name = "T7";
  // For a test folder the data file is looked for as Paths.Channels plus Name plus ".dat", here
  // test/data/T7.dat. Both folder strings end in a slash.
  report->IsTestFolder = true;
  report->Folder = (dir.path / "test").string() + "/";
  report->Paths.Channels = (dir.path / "test" / "data").string() + "/";
  p.ws.reports.push_back(std::move(report));
  // A missing DAT file imports nothing and says nothing.
  const std::size_t shown = p.ui.shown.size();
  EXPECT_EQ(rc.OpenReportChannels(), 0);
  EXPECT_TRUE(graphs.channels.empty());
  EXPECT_EQ(p.ui.shown.size(), shown);
  fs::create_directories(dir.path / "test" / "data");
  std::ofstream(dir.path / "test" / "data" / "T7.dat") << "DIAEXTENDED\n";
  EXPECT_EQ(rc.OpenReportChannels(), 0);
  // One graph holding one channel: the file that was missing before is now found and imported.
  EXPECT_EQ(graphs.channels, (std::vector<int>{1}));

  // An MME set's channel list needs a plug-in for it, which none ships.
  p.ws.reports[0]->IsTestFolder = false;
  fs::create_directories(dir.path / "test" / "Channel");
  std::ofstream(dir.path / "test" / "Channel" / "T7.chn") << "x";
  EXPECT_EQ(rc.OpenReportChannels(), 0);
  // The list still holds only the graph from the DAT import, so the T7.chn file, although present,
  // led to nothing.
  EXPECT_EQ(graphs.channels.size(), 1u);
  // DVR and DV5 sets send the user to the tree.
  p.ws.reports[0]->Kind = 4;
  rc.OpenReportChannels();
  EXPECT_TRUE(p.ui.sawText("Please load Non MME Data from tree view"));
}

// Showing a frame moves the points' markers to that frame's record. While the tracking tool is
// open, the window feeds the tool's bitmap and mouse state in place of calling
// trackingPointsChanged.
TEST(VideoWindowCore, TrackingPointsFollowTheFrameAndTheOpenToolTakesMode17) {
  TempDir dir;
  test::MakeAvi(dir / "a.avi", 16, 8, 20, 100, 0);
  Program p;
  ASSERT_EQ(p.d.OpenMedia(dir / "a.avi"), 0);
  VideoWindowCore& a = *p.ws.videos[0];
  auto point = std::make_unique<tracking::TTrackingPoint>();
  point->Name = "Point 0";
  point->InitHistory(a.state.firstFrame, a.state.lastFrame, a.state.tzero, 100);
  // Only this frame gets a position, so the frame after it can show that a marker is hidden again.
  point->Record(a.state.firstFrame + 2)->X = 5;
  point->Record(a.state.firstFrame + 2)->Y = 4;
  point->Record(a.state.firstFrame + 2)->Status = 1;
  a.trackingPoints.push_back(std::move(point));
  int changed = 0;
  a.trackingPointsChanged = [&] { ++changed; };
  a.showFrame(a.state.firstFrame + 2, false);
  // The window owns the point after the move, so it is reached through the window from here on.
  const tracking::TTrackingPoint& pt = *a.trackingPoints[0];
  EXPECT_TRUE(pt.Marker.visible);
  EXPECT_EQ(pt.ShownX, 5);
  EXPECT_FALSE(pt.NameLabel.visible) << "names only with the show-points button down";
  a.showPoints = true;
  a.showFrame(a.state.firstFrame + 2, false);
  EXPECT_TRUE(pt.NameLabel.visible);
  a.showFrame(a.state.firstFrame + 3, false);
  EXPECT_FALSE(pt.Marker.visible) << "no record, no marker";
  // One call for each of the three frames shown so far. The count stays at 3 for the frame shown
  // with the tool open.
  EXPECT_EQ(changed, 3);

  // While the tool is open: its bitmap follows the frame, the mouse reports 17 at (-1, -1).
  cv::Mat bitmap;
  a.trackingBitmap = &bitmap;
  a.trackingToolOpen = true;
  a.showFrame(a.state.firstFrame + 4, false);
  EXPECT_EQ(changed, 3);
  EXPECT_TRUE(SamePicture(bitmap, a.picture));
  EXPECT_EQ(a.mouse.mode, 17);
  // The bitmap is destroyed before the window, so the window must not keep its address.
  a.trackingBitmap = nullptr;
}

// File > Open, ReOpen and the data-set commands record a path only once it
// has opened: a file of a kind the program reads that fails in its loader
// shows its message and leaves the recent files as they were; a file that
// opens goes to the top.
TEST(ReportCommands, OnlyWhatOpenedGoesToTheRecentFiles) {
  TempDir dir;
  test::MakeAvi(dir / "good.avi", 32, 16, 5, 100, 0);
  {
    std::ifstream in(dir / "good.avi", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / "cut.avi", std::ios::binary).write(bytes.data(), 100);
  }
  std::ofstream(dir / "notes.avi") << "These are notes, not a video.\n";
  // Opening the stream is enough to create the file with no bytes in it.
  std::ofstream(dir / "empty.avi").flush();
  std::ofstream(dir / "empty.cine").flush();
  std::ofstream(dir / "empty.cci").flush();
  std::ofstream(dir / "notes.tif") << "not a picture";
  std::ofstream(dir / "empty.dvr").flush();
  std::ofstream(dir / "T1.mme") << "Title                       :x\r\n";
  // The three routes record in different places: OpenSelected for File > Open, and the report
  // commands for data sets. The rule has to hold on each.
  enum class Via { Open, ReOpen, DataSet };
  struct Case {
    const char* name;
    Via via;
    bool opens;
  } cases[] = {
      {"notes.avi", Via::Open, false},    {"empty.avi", Via::Open, false},  {"empty.cine", Via::Open, false},
      {"empty.cci", Via::Open, false},    {"cut.avi", Via::Open, false},    {"notes.tif", Via::Open, false},
      {"empty.dvr", Via::DataSet, false}, {"empty.dvr", Via::ReOpen, false}, {"gone", Via::ReOpen, false},
      {"good.avi", Via::Open, true},      {"T1.mme", Via::Open, true},      {"T1.mme", Via::DataSet, true},
  };
  // Two older entries, so a test can see both that a failure leaves the list alone and that a
  // success pushes them down in order. The other eight places are empty.
  const std::array<std::string, 10> before = {"/older/first.avi", "/older/second.mme"};
  for (const Case& c : cases) {
    const char* via = c.via == Via::Open ? " by File > Open" : c.via == Via::ReOpen ? " by ReOpen" : " as a data set";
    SCOPED_TRACE(std::string(c.name) + via);
    Program p;
    FakeReportUi rui;
    ReportCommands rc(p.ws, p.d, p.clock, p.settings, p.ui, rui);
    p.d.reports = &rc;
    int changed = 0;
    p.d.recentFilesChanged = [&] { ++changed; };
    p.settings.recent = before;
    const std::string path = dir / c.name;
    if (c.via == Via::Open) {
      p.d.OpenSelected({path});
    } else if (c.via == Via::ReOpen) {
      // For empty.dvr this goes through OpenMedia first; it does not know the extension, so the
      // path is tried as a data set.
      p.d.MRUClick(path);
    } else {
      EXPECT_EQ(rc.OpenReport(path), c.opens ? 0 : -1);
    }
    if (c.opens) {
      EXPECT_EQ(p.settings.recent[0], path);
      // The old first entry is now second, so a path recorded on the way by both the report
      // commands and OpenSelected takes one place, not two.
      EXPECT_EQ(p.settings.recent[1], before[0]);
      EXPECT_EQ(p.settings.recent[2], before[1]);
      // At least once and not exactly once, because a data set chosen in File > Open can be
      // recorded by both.
      EXPECT_GE(changed, 1);
      // A path opens either a window or a data set, never both, so the sum serves all the cases.
      EXPECT_EQ(p.ws.videos.size() + p.ws.reports.size(), 1u);
    } else {
      EXPECT_EQ(p.settings.recent, before);
      EXPECT_EQ(changed, 0);
      EXPECT_TRUE(p.ws.videos.empty());
      EXPECT_TRUE(p.ws.reports.empty());
      // The failure was told, last in an error box (a data set says first
      // what it could not read; a path that no longer exists says nothing
      // from ReOpen).
      if (std::string(c.name) == "gone") {
        // MRUClick returns as soon as it finds that the path does not exist.
        EXPECT_TRUE(p.ui.shown.empty());
      } else {
        ASSERT_FALSE(p.ui.shown.empty());
        EXPECT_EQ(p.ui.shown.back().kind, "error");
        if (c.via == Via::Open) {
          EXPECT_EQ(p.ui.shown.size(), 1u);
        } else {
          // rfind with a start of 0 can match only at the front, so this checks how the text
          // begins; what follows may vary.
          EXPECT_EQ(p.ui.shown.back().text.rfind("Invalid Report File", 0), 0u) << p.ui.shown.back().text;
        }
      }
    }
  }
}
