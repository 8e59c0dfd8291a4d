// The program's core without widgets: dispatcher, window lists, clock
// wiring, joins and the converter path.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "media_fixture.h"
#include "zen/app/workspace.h"
#include "zen/shell/scripted_ui.h"
#include "zen/video/fake_converter.h"

using namespace zen;
using namespace zen::app;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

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
    std::erase_if(alive, [&](auto& p) { return p.get() == w; });
  }
};

struct Program {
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
    clock.broadcast = [this](float t) {
      for (VideoWindowCore* w : ws.videos) w->syncToTime(t);
    };
  }
};

}  // namespace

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
  EXPECT_EQ(p.bar.slider().beg(), -100);
  EXPECT_EQ(p.bar.slider().end(), 200);
  EXPECT_EQ(p.bar.inEdit(), "-0.1000s");
  EXPECT_EQ(p.bar.outEdit(), "0.20000s");
  EXPECT_FLOAT_EQ(p.clock.step(), 0.001f);
  VideoWindowCore& a = *p.ws.videos[0];
  VideoWindowCore& b = *p.ws.videos[1];
  EXPECT_EQ(a.state.tzero, 100);
  EXPECT_EQ(test::FrameIndexOf(a.picture), 0);

  p.bar.setPlaySpeed(25);
  EXPECT_EQ(p.clock.interval(), 40);
  p.bar.playForward();
  for (int i = 0; i < 10; ++i) {
    p.nowMs += 40;
    p.clock.tick();
  }
  EXPECT_NEAR(p.clock.time(), 0.010, 1e-6);
  EXPECT_EQ(test::FrameIndexOf(a.picture), 110);
  EXPECT_EQ(test::FrameIndexOf(b.picture), 10);
  EXPECT_EQ(a.statusFrameText(), "110 {0:199}");
  EXPECT_EQ(a.statusTimeText(), "Time : 0.01 sec");

  p.bar.stop();
  p.bar.rewind();
  EXPECT_NEAR(p.clock.time(), -0.1, 1e-6);
  EXPECT_EQ(test::FrameIndexOf(a.picture), 0);
  EXPECT_EQ(test::FrameIndexOf(b.picture), 0);
  EXPECT_EQ(b.state.currentFrame, 0);

  // A freed window ignores the clock until "Synchronize".
  a.localStep(1);
  EXPECT_FALSE(a.synchronised());
  p.clock.setTime(0.05f);
  EXPECT_EQ(a.state.currentFrame, 1);
  EXPECT_EQ(b.state.currentFrame, 50);
  a.synchronise(p.clock.time());
  EXPECT_EQ(a.state.currentFrame, 150);
}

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
  EXPECT_EQ(p.settings.Defdir, dir.path.string());

  p.d.OpenFromCommandLine(dir / "seq0001.tif");
  ASSERT_EQ(p.ws.videos.size(), 1u);
  VideoWindowCore& s = *p.ws.videos[0];
  EXPECT_FALSE(s.singleImage);
  EXPECT_EQ(s.state.firstFrame, 1);
  EXPECT_EQ(s.state.lastFrame, 5);
  EXPECT_EQ(p.settings.recent[0], "");
  s.slider.setCurrent(4, true);
  EXPECT_EQ(test::FrameIndexOf(s.picture), 4);
  EXPECT_EQ(s.fileStatus, "seq0004.tif");

  // Through the dispatcher a name with two minuses is one still image that
  // ignores the clock; the next numbered name is a series again.
  ASSERT_EQ(p.d.OpenMedia(dir / "a-b-c.jpg"), 0);
  VideoWindowCore& single = *p.ws.videos[1];
  EXPECT_TRUE(single.singleImage);
  int before = single.state.currentFrame;
  p.clock.setTime(0.5f);
  EXPECT_EQ(single.state.currentFrame, before);
  ASSERT_EQ(p.d.OpenMedia(dir / "shot0001.jpg"), 0);
  EXPECT_FALSE(p.ws.videos[2]->singleImage);
}

TEST(Dispatcher, FailedOpensFreeTheWindowAndSayWhy) {
  TempDir dir;
  test::MakeAvi(dir / "good.avi", 32, 16, 20, 100, 0);
  {
    // Truncated in the middle of its header list.
    std::ifstream in(dir / "good.avi", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / "cut.avi", std::ios::binary).write(bytes.data(), 100);
  }
  std::ofstream(dir / "notes.xyz") << "x";
  Program p;
  p.d.OpenSelected({dir / "cut.avi"});
  EXPECT_TRUE(p.ws.videos.empty());
  EXPECT_EQ(p.factory.created, 1);
  EXPECT_EQ(p.factory.destroyed, 1);
  EXPECT_TRUE(p.factory.alive.empty());
  ASSERT_EQ(p.ui.shown.size(), 1u);
  EXPECT_EQ(p.ui.shown[0].kind, "error");
  const std::string& text = p.ui.shown[0].text;
  EXPECT_EQ(text.substr(0, text.find('\n')), "The AVI cannot be opened due to corruption or no codec present");
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_EQ(p.settings.recent[0], dir / "cut.avi");

  // From the recent files a damaged medium shows only its own message.
  p.ui.shown.clear();
  p.d.MRUClick(dir / "cut.avi");
  EXPECT_EQ(p.ui.shown.size(), 1u);
  EXPECT_EQ(p.factory.created, 2);
  EXPECT_TRUE(p.factory.alive.empty());
  // Missing files and unknown extensions say nothing.
  p.ui.shown.clear();
  EXPECT_EQ(p.d.OpenMedia(dir / "gone.avi"), -1);
  EXPECT_EQ(p.d.OpenMedia(dir / "notes.xyz"), -1);
  p.d.MRUClick(dir / "gone.avi");
  p.d.MRUClick(dir / "notes.xyz");
  EXPECT_TRUE(p.ui.shown.empty());
  EXPECT_EQ(p.factory.created, 2);

  // Dropped files open in order and are not recorded.
  p.settings.recent = {};
  test::MakeAvi(dir / "second.avi", 32, 16, 10, 100, 0);
  p.d.OpenDropped({dir / "good.avi", dir / "second.avi", dir / "good.avi"});
  ASSERT_EQ(p.ws.videos.size(), 3u);
  EXPECT_EQ(p.ws.videos[1]->state.fileName, dir / "second.avi");
  EXPECT_NE(p.ws.videos[0], p.ws.videos[2]);
  EXPECT_EQ(p.settings.recent[0], "");
  // Opening twice gives independent windows.
  p.ws.videos[0]->localStep(3);
  EXPECT_EQ(p.ws.videos[0]->state.currentFrame, 3);
  EXPECT_EQ(p.ws.videos[2]->state.currentFrame, 0);
}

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
    test::MakeAvi(f, 16, 8, 3, 100, 0);
    EXPECT_EQ(p.d.OpenMedia(f.string()), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(p.ws.newestVideo()->state.fileName, f.string()) << "used as given";
    }
  }
  EXPECT_TRUE(p.ui.shown.empty());
}

TEST(Workspace, ListsAndCurrentIndex) {
  Workspace ws;
  VideoWindowCore a, b, c;
  ws.videos = {&a, &b, &c};
  ws.currentVideo = 2;
  EXPECT_EQ(ws.videoIndexOf(&b), 1);
  EXPECT_EQ(ws.videoIndexOf(nullptr), -1);
  ws.removeVideo(&c);
  EXPECT_EQ(ws.currentVideo, 1);
  ws.removeVideo(&c);
  EXPECT_EQ(ws.videos.size(), 2u);
  EXPECT_EQ(ws.newestVideo(), &b);
}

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
  EXPECT_FALSE(b.join(&a));
  EXPECT_EQ(a.slider.end(), 399);
  a.slider.setCurrent(150, true);
  EXPECT_EQ(b.state.currentFrame, 51);
  EXPECT_EQ(test::FrameIndexOf(a.picture), 51);
  EXPECT_EQ(a.state.currentFrame, 150);
  // The joined window does not follow the clock on its own.
  p.clock.setTime(0.02f);
  EXPECT_EQ(b.state.currentFrame, 51);
  a.removeJoin();
  EXPECT_EQ(a.slider.end(), 199);
  EXPECT_FALSE(b.joinedAway());
}

TEST(VideoWindowCore, LocalPlayStopsOnTheMarkAndLoops) {
  TempDir dir;
  test::MakeAvi(dir / "a.avi", 16, 8, 20, 100, 0);
  Program p;
  ASSERT_EQ(p.d.OpenMedia(dir / "a.avi"), 0);
  VideoWindowCore& a = *p.ws.videos[0];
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
    seen.push_back(a.state.currentFrame);
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 5, 5, 5}));
  EXPECT_FALSE(a.localPlay.running());
  a.localPlay_(false);
  a.localPlay_(false);  // a second press while running loops
  seen.clear();
  for (int i = 0; i < 5; ++i) {
    a.localTick(1);
    seen.push_back(a.state.currentFrame);
  }
  EXPECT_EQ(seen, (std::vector<int>{5, 2, 3, 4, 5}));
}

TEST(Dispatcher, ConverterRecordings) {
  TempDir dir;
  std::ofstream(dir / "r.vsf") << "x";
  Program p;
  // Without a converter the recording does not open, with the reason.
  EXPECT_EQ(p.d.OpenMedia(dir / "r.vsf"), -1);
  ASSERT_EQ(p.ui.shown.size(), 1u);
  EXPECT_EQ(p.ui.shown[0].text, "The VSF cannot be opened due to a corruption.\nthe converter is not available");

  video::FakeConverter* last = nullptr;
  std::function<void(video::FakeConverter&)> script;
  p.d.converterFactory = [&](std::string*) {
    auto f = std::make_unique<video::FakeConverter>();
    if (script) script(*f);
    last = f.get();
    return std::unique_ptr<video::ConverterBinding>(std::move(f));
  };
  p.ui.shown.clear();
  // The configured class fails, and so does the retry with class 2.
  p.settings.VSFConversion = 1;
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
  EXPECT_NEAR(p.clock.rangeStart(), 0.0, 1e-9);
  EXPECT_NEAR(p.clock.rangeEnd(), 0.059, 1e-6);
  p.clock.setTime(0.02f);
  EXPECT_EQ(last->currentFrame, 20);
  EXPECT_EQ(w.picture.at<cv::Vec3b>(0, 0)[0], video::FakeConverter::Value(20, 0, 0, 0));
  // Without the event the picture stays and panel 2 says so; nothing hangs.
  last->deliver = false;
  cv::Mat before = w.picture.clone();
  p.clock.setTime(0.03f);
  EXPECT_EQ(w.fileStatus, "(frame 30 not converted)");
  EXPECT_EQ(cv::norm(before, w.picture, cv::NORM_INF), 0);
  EXPECT_TRUE(p.ui.shown.empty());
}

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
  EXPECT_EQ(a.picture.at<cv::Vec3b>(0, 0), cv::Vec3b(255 - 3, 255, 255));
  std::vector<std::string> refused;
  a.reportRefused = [&](const std::string& m) { refused.push_back(m); };
  TAdjustmentRec bad;
  bad.OpCode = opRotate;
  bad.FParam1 = std::numeric_limits<float>::quiet_NaN();
  a.addAdjustment(bad);
  a.localStep(1);
  a.localStep(1);
  a.localStep(1);
  EXPECT_EQ(refused.size(), 1u);
  // Smart zoom resizes after the list.
  a.smartZoom = 150;
  a.refreshFrame();
  EXPECT_EQ(a.picture.size(), cv::Size(24, 12));
}
