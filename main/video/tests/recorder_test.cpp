// The recorder control without a port: command texts, the reply lines, the
// pauses between commands and frame-by-frame capture, over a fake link and a
// hand-moved clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "zen/avi/avi.h"
#include "zen/video/manual_scheduler.h"
#include "zen/video/recorder.h"

namespace fs = std::filesystem;
using namespace zen::video;
namespace serial = zen::serial;
using zen::test::ManualScheduler;

namespace {

// Drives RecorderControl without hardware or real waiting. Rig joins the control to a link that
// collects what is written and to a scheduler whose time moves when a test calls Advance, so
// pauses can be checked to the millisecond. Commands travel from the control's queue into the
// link's text, while replies are handed in through Receive and show up in the memo and, at the end
// of the tape, as a stop command. The command texts and the reply line buffer are also tested by
// themselves.
struct FakeLink : SerialLink {
  std::vector<int> ports;
  // Kept apart from the listed ports so that a port can be listed and still refuse to open.
  std::vector<int> openable;
  std::string written;
  // Attempts, including failed ones, since the number is stored before the port is looked up.
  std::vector<int> opened;
  serial::PortState state;
  int handle = -1;
  std::vector<int> Ports() const override { return ports; }
  int Open(int n) override {
    opened.push_back(n);
    for (int p : openable)
      if (p == n) {
        handle = n;
        // These values differ from the 9600 baud and one stop bit the control sets, so a test can
        // see which fields it changes and that it keeps the flow control.
        state.baud = 1200;
        state.stopBits = serial::StopBits::Two;
        state.flow = serial::FlowControl::Hardware;
        return n;
      }
    // A failed attempt also leaves a previously open port closed.
    handle = -1;
    return TRS232::kOpenFailed;
  }
  int Close() override { return std::exchange(handle, -1); }
  int Write(const std::string& t) override {
    // A closed port accepts nothing and reports 0 bytes, so `written` holds just what went to an
    // open port.
    if (handle == -1) return 0;
    written += t;
    return static_cast<int>(t.size());
  }
  bool GetState(serial::PortState& out) override {
    if (handle == -1) return false;
    out = state;
    return true;
  }
  bool SetState(const serial::PortState& s) override {
    if (handle == -1) return false;
    state = s;
    return true;
  }
  int Handle() const override { return handle; }
};

// The link and the timers are declared before the control and so outlive it, as it holds on to
// both. The control sits in a unique_ptr so that a test can destroy it while timers are still
// pending.
struct Rig {
  FakeLink link;
  ManualScheduler timers;
  std::vector<std::string> messages;
  std::unique_ptr<RecorderControl> rc;
  explicit Rig(std::vector<int> ports = {1, 3}) {
    link.ports = ports;
    link.openable = ports;
    rc = std::make_unique<RecorderControl>(link, timers);
    // Hooked up before Start, so that a message from Start would be recorded too.
    rc->message = [this](const std::string& m) { messages.push_back(m); };
    rc->Start();
  }
  // The length comes from the view, so NUL bytes in a std::string reach the control.
  void Receive(std::string_view s) { rc->Receive(s.data(), static_cast<int>(s.size())); }
};

}  // namespace

TEST(RecorderTexts, CommandsAndSpeed) {
  EXPECT_EQ(CommandTexts(RecorderCommand::Stop), std::vector<std::string>{"/stop\r\n"});
  EXPECT_EQ(CommandTexts(RecorderCommand::Play), std::vector<std::string>{"/play\r\n"});
  EXPECT_EQ(CommandTexts(RecorderCommand::Rewind), std::vector<std::string>{"/rew\r\n"});
  EXPECT_EQ(CommandTexts(RecorderCommand::FastForward), std::vector<std::string>{"/ff\r\n"});
  EXPECT_EQ(CommandTexts(RecorderCommand::Pause), (std::vector<std::string>{"/still\r\n", "/SP,0\r\n"}));
  EXPECT_EQ(CommandTexts(RecorderCommand::Record), std::vector<std::string>{"/rec\r\n"});
  EXPECT_EQ(CommandTexts(RecorderCommand::ReverseStep), std::vector<std::string>{"/rstep\r\n"});
  EXPECT_EQ(CommandTexts(RecorderCommand::ForwardStep), std::vector<std::string>{"/fstep\r\n"});
  EXPECT_EQ(SpeedCommand(-3), "/SP,-3\r\n");
  EXPECT_EQ(SpeedCommand(10), "/SP,10\r\n");
  // Speeds above 10 are cut to 10.
  EXPECT_EQ(SpeedCommand(99), "/SP,10\r\n");
}

TEST(RecorderReplies, EndOfTapeLines) {
  // The chunks go into one buffer in turn, as a line may arrive in pieces. A reply counts when the
  // whole line is exactly ;D4 and its newline has come; a carriage return before the newline is
  // optional. A space, a NUL or leading text makes it a different line.
  struct Case {
    std::vector<std::string> chunks;
    int ends;
  } cases[] = {
      {{"OK\r\n;D4\r\n"}, 1},
      {{";D4", "\r\n"}, 1},
      {{";", "D", "4\r", "\n"}, 1},
      {{";D4"}, 0},
      {{";D4\n"}, 1},
      {{"x;D4\r\n"}, 0},
      {{";D4 \r\n"}, 0},
      {{";D4\r\n;D4\r\n"}, 2},
      {{std::string(";D4\0\r\n", 6)}, 0},
      {{std::string(5000, 'x') + ";D4\r\n"}, 0},           // an overlong line is no reply
      {{std::string(5000, 'x') + "\r\n;D4\r\n"}, 1},       // the next line counts again
      {{std::string(4096, 'y'), ";D4\r\n"}, 0},
  };
  for (const Case& c : cases) {
    ReplyLineBuffer b;
    int ends = 0;
    for (const std::string& s : c.chunks) ends += b.Feed(s);
    EXPECT_EQ(ends, c.ends) << c.chunks[0].substr(0, 20);
    // Holds even after 5000 bytes without a line end. The buffer must still remember that the line
    // was too long, or the ;D4 at its tail would count.
    EXPECT_LE(b.pending(), ReplyLineBuffer::kMaxPartial);
  }
}

TEST(RecorderControlFake, PortListMemoAndSettings) {
  Rig r({1, 3});
  const std::vector<std::string> memo = {"0 : 1",    "1 : 3",    "2 : -999", "3 : -999", "4 : -999", "5 : -999",
                                         "6 : -999", "7 : -999", "8 : -999", "9 : -999", "10 : -999"};
  EXPECT_EQ(r.rc->memo(), memo);
  EXPECT_EQ(r.rc->portEntries(), (std::vector<std::string>{"Comm 1", "Comm 3"}));
  EXPECT_EQ(r.link.opened, std::vector<int>{1});
  // The argument is an index into the entries, not a port number: entry 1 is port 3.
  EXPECT_EQ(r.rc->ChoosePort(1), 3);
  EXPECT_EQ(r.link.handle, 3);
  // 9600 8N1, the other fields as the port had them.
  EXPECT_EQ(r.link.state.baud, 9600);
  EXPECT_EQ(r.link.state.stopBits, serial::StopBits::One);
  EXPECT_EQ(r.link.state.flow, serial::FlowControl::Hardware);
  EXPECT_FALSE(r.rc->settledStateValid());
  // The state is read back 500 ms after opening, so one millisecond earlier it is not yet valid.
  r.timers.Advance(499);
  EXPECT_FALSE(r.rc->settledStateValid());
  r.timers.Advance(1);
  EXPECT_TRUE(r.rc->settledStateValid());
  EXPECT_EQ(r.rc->settledState().baud, 9600);
  EXPECT_EQ(r.rc->pressed(), RecorderCommand::Stop);
  EXPECT_EQ(r.rc->ChoosePort(7), TRS232::kOpenFailed);

  Rig many({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  // Thirteen ports are cut to eleven entries, index 0 to 10, and the last of them holds port 11.
  EXPECT_EQ(many.rc->portEntries().size(), 11u);
  EXPECT_EQ(many.rc->memo()[10], "10 : 11");
  // The empty list is spelled out because leaving out the argument would give ports 1 and 3.
  Rig none(std::vector<int>{});
  EXPECT_TRUE(none.rc->portEntries().empty());
  EXPECT_TRUE(none.link.opened.empty());
  EXPECT_EQ(none.rc->memo()[0], "0 : -999");
}

TEST(RecorderControlFake, CommandsKeepTheirPauses) {
  Rig r;
  EXPECT_TRUE(r.rc->Command(RecorderCommand::Pause));
  EXPECT_EQ(r.link.written, "/still\r\n");
  EXPECT_EQ(r.rc->pressed(), RecorderCommand::Pause);
  // Pause consists of two texts, so Play waits behind /SP,0 and goes out at 1000 ms, not at 500.
  r.rc->Command(RecorderCommand::Play);
  r.timers.Advance(499);
  EXPECT_EQ(r.link.written, "/still\r\n");
  r.timers.Advance(1);
  EXPECT_EQ(r.link.written, "/still\r\n/SP,0\r\n");
  r.timers.Advance(500);
  EXPECT_EQ(r.link.written, "/still\r\n/SP,0\r\n/play\r\n");
  EXPECT_FALSE(r.rc->Command(RecorderCommand::Record, false));
  EXPECT_EQ(r.messages, std::vector<std::string>{"Please use [SHIFT] for record comand"});
  // A refused Record neither moves the pressed button nor enters the queue.
  EXPECT_EQ(r.rc->pressed(), RecorderCommand::Play);
  EXPECT_TRUE(r.rc->Command(RecorderCommand::Record, true));
  r.rc->Speed(-3);
  EXPECT_EQ(r.rc->speed(), -3);
  r.timers.Advance(2000);
  EXPECT_TRUE(r.rc->idle());
  EXPECT_EQ(r.link.written, "/still\r\n/SP,0\r\n/play\r\n/rec\r\n/SP,-3\r\n");
  // The control going away cancels what is still queued.
  r.rc->Command(RecorderCommand::Rewind);
  r.rc->Command(RecorderCommand::FastForward);
  // Rewind went out at once because the queue was idle; FastForward was still waiting. The timer
  // left in the scheduler must not reach the destroyed control, so /ff never appears.
  r.rc.reset();
  r.timers.Advance(2000);
  EXPECT_EQ(r.link.written, "/still\r\n/SP,0\r\n/play\r\n/rec\r\n/SP,-3\r\n/rew\r\n");
}

TEST(RecorderControlFake, RepliesReachTheMemoAndStopAtTapeEnd) {
  Rig r;
  const size_t base = r.rc->memo().size();
  r.Receive("OK\r\n;D4\r\n");
  EXPECT_EQ(r.link.written, "/stop\r\n");
  r.Receive(";D4");
  // A partial line is kept across the gap between two arrivals.
  r.timers.Advance(150);
  r.Receive("\r\n");
  // The second stop is due at 150 ms but has to wait until 500 ms after the first, so time must
  // pass before it is written.
  r.timers.Advance(1000);
  EXPECT_EQ(r.link.written, "/stop\r\n/stop\r\n");
  r.Receive(";D4");
  r.timers.Advance(1000);
  EXPECT_EQ(r.link.written, "/stop\r\n/stop\r\n");
  const auto& m = r.rc->memo();
  // The first reply adds its text and the notice, the split one adds two texts and the notice, and
  // the unfinished one adds its text: 2 + 3 + 1 = 6.
  ASSERT_EQ(m.size(), base + 6);
  EXPECT_EQ(m[base], "OK\r\n;D4");
  EXPECT_EQ(m[base + 1], "Beg / End of Tape");
  EXPECT_EQ(m[base + 5], ";D4");
  // NULs and a 2047-byte burst are text in the memo, nothing else.
  std::string nul("a\0b\r\n", 5);
  r.Receive(nul);
  EXPECT_EQ(r.rc->memo().back(), "ab");
  r.Receive(std::string(2047, '\0'));
  EXPECT_EQ(r.rc->memo().back(), "");
  r.timers.Advance(1000);
  EXPECT_EQ(r.link.written, "/stop\r\n/stop\r\n");
}

TEST(RecorderControlFake, ClosedPortWritesNothing) {
  FakeLink link;
  // The list of openable ports stays empty, so Start fails to open port 2 and later commands have
  // nowhere to go.
  link.ports = {2};  // listed, but it will not open
  ManualScheduler timers;
  RecorderControl rc(link, timers);
  rc.Start();
  EXPECT_EQ(link.handle, -1);
  rc.Command(RecorderCommand::Play);
  rc.Speed(4);
  timers.Advance(5000);
  EXPECT_EQ(link.written, "");
  EXPECT_FALSE(rc.settledStateValid());
}

TEST(RecorderControlFake, FrameByFrameCycles) {
  Rig r;
  const fs::path file = fs::temp_directory_path() / ("zen_fbf_" + std::to_string(getpid()) + ".avi");
  int grabbed = 0;
  auto grab = [&](cv::Mat& f) {
    // The first grab only learns the size; later frames come larger and are
    // stretched to it.
    f = cv::Mat(grabbed == 0 ? 8 : 16, grabbed == 0 ? 12 : 24, CV_8UC3, cv::Scalar(grabbed, 0, 0));
    ++grabbed;
    return true;
  };
  bool finished = false;
  r.rc->captureFinished = [&] { finished = true; };
  std::string err;
  ASSERT_EQ(r.rc->StartFrameByFrame(file.string(), grab, zen::avi::FourCC("DIB "), 8500, &err), 0u) << err;
  EXPECT_TRUE(r.rc->capturing());
  // Starting already stores the first frame; later ones follow every 800 ms, so the count rises at
  // exactly that moment and not at 799.
  EXPECT_EQ(r.rc->framesCaptured(), 1);
  for (int i = 0; i < 4; ++i) {
    r.timers.Advance(799);
    EXPECT_EQ(r.rc->framesCaptured(), i + 1);
    r.timers.Advance(1);
  }
  EXPECT_EQ(r.rc->framesCaptured(), 5);
  r.rc->StopCapture();
  // Stopping takes effect when the running cycle ends, so one more period passes before
  // captureFinished is called.
  r.timers.Advance(800);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(r.rc->capturing());
  EXPECT_EQ(r.messages.back(), "Capture Complete");
  std::string steps;
  // One step for each stored frame, the last one included.
  for (int i = 0; i < 5; ++i) steps += "/fstep\r\n";
  EXPECT_EQ(r.link.written, steps);
  EXPECT_TRUE(fs::exists(file));
  fs::remove(file);

  // No frame: nothing is created.
  auto none = [](cv::Mat&) { return false; };
  EXPECT_EQ(r.rc->StartFrameByFrame(file.string(), none, zen::avi::FourCC("DIB "), 8500, &err), zen::avi::AVIERR_NODATA);
  EXPECT_FALSE(err.empty());
  // The earlier capture was removed above, so a file here could come only from the failed start.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_NE(r.rc->StartFrameByFrame("/nonexistent-dir/x.avi", grab, zen::avi::FourCC("DIB "), 8500, &err), 0u);
  // A start that fails on the file must not leave the control in the capturing state.
  EXPECT_FALSE(r.rc->capturing());
}
