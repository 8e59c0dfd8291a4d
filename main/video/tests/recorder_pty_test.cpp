// The recorder control over real pseudo-terminals: socat makes the pairs,
// a python3-serial peer plays the recorder and writes down what it got.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "zen/avi/avi.h"
#include "zen/capture/capture.h"
#include "zen/capture/testsrc_frames.h"
#include "zen/serial/socat_pair.h"
#include "zen/video/recorder.h"

namespace fs = std::filesystem;
using namespace zen::video;
using Clock = std::chrono::steady_clock;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Real time, on the test's thread; replies from the receive thread wait in
// a queue until the loop hands them to the control, as a window's event loop
// would.
class LoopScheduler : public Scheduler {
 public:
  void After(int ms, std::function<void()> fn) override {
    due_.emplace(std::make_pair(Clock::now() + std::chrono::milliseconds(ms), seq_++), std::move(fn));
  }
  void Post(std::string text) {
    std::lock_guard<std::mutex> lock(m_);
    inbox_.push_back(std::move(text));
  }
  void RunFor(int ms, RecorderControl* rc) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      std::vector<std::string> in;
      {
        std::lock_guard<std::mutex> lock(m_);
        in.swap(inbox_);
      }
      for (const std::string& t : in)
        if (rc) rc->Receive(t.data(), static_cast<int>(t.size()));
      while (!due_.empty() && due_.begin()->first.first <= Clock::now()) {
        auto fn = std::move(due_.begin()->second);
        due_.erase(due_.begin());
        fn();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Runs until `done` holds, at most maxMs (a loaded machine may be slow;
  // nothing here depends on being fast).
  bool RunUntil(const std::function<bool()>& done, int maxMs, RecorderControl* rc) {
    for (int t = 0; t < maxMs; t += 20) {
      if (done()) return true;
      RunFor(20, rc);
    }
    return done();
  }

 private:
  std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> due_;
  uint64_t seq_ = 0;
  std::mutex m_;
  std::vector<std::string> inbox_;
};

class Peer {
 public:
  Peer(const fs::path& port, const fs::path& transcript, std::vector<std::string> script = {})
      : transcript_(transcript) {
    fs::remove(stopFile());
    const fs::path out = transcript.string() + ".out";
    fs::remove(out);
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      std::vector<std::string> args = {ZEN_PYTHON, ZEN_RECORDER_PEER, port.string(), transcript.string()};
      for (auto& s : script) args.push_back(s);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 3000 && ReadAll(out).find("ready") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string SoFar() const { return ReadAll(transcript_); }
  // Stops the peer and returns every byte it received.
  std::string Finish() {
    if (pid_ > 0) {
      std::ofstream(stopFile()) << "stop";
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    return ReadAll(transcript_);
  }
  ~Peer() { Finish(); }

 private:
  fs::path stopFile() const { return transcript_.string() + ".stop"; }
  fs::path transcript_;
  pid_t pid_ = -1;
};

struct Ports {
  fs::path dir = fs::temp_directory_path() / ("zen_rec_" + std::to_string(getpid()));
  std::unique_ptr<zen::test::SocatPair> p1, p3;
  Ports() {
    fs::create_directories(dir);
    p1 = std::make_unique<zen::test::SocatPair>(dir / "com1", dir / "rec1");
    p3 = std::make_unique<zen::test::SocatPair>(dir / "com3", dir / "rec3");
    setenv("ZENTARO_SERIAL_PORTS", ("1=" + (dir / "com1").string() + ",3=" + (dir / "com3").string()).c_str(), 1);
  }
  ~Ports() {
    p1.reset();
    p3.reset();
    unsetenv("ZENTARO_SERIAL_PORTS");
    fs::remove_all(dir);
  }
};

// The window's side: port, control and the queued hand-over of replies.
struct Station {
  LoopScheduler loop;
  TRS232 port{[this](int n, const char* text) { loop.Post(std::string(text, static_cast<size_t>(n))); }};
  RecorderControl rc{port, loop};
  std::vector<std::string> messages;
  Station() {
    rc.message = [this](const std::string& m) { messages.push_back(m); };
  }
  void Run(int ms) { loop.RunFor(ms, &rc); }
  bool RunUntil(const std::function<bool()>& done, int maxMs = 30000) { return loop.RunUntil(done, maxMs, &rc); }
};

}  // namespace

TEST(RecorderPty, PortsOneAndThree) {
  Ports ports;
  ASSERT_TRUE(ports.p1->ready() && ports.p3->ready());
  Station s;
  EXPECT_EQ(s.port.Ports(), (std::vector<int>{1, 3}));
  int listed[4] = {};
  EXPECT_EQ(s.port.ListPorts(listed, 1), 1);  // at most the capacity
  EXPECT_EQ(listed[0], 1);
  EXPECT_EQ(s.port.ListPorts(listed, 4), 2);
  EXPECT_EQ(listed[1], 3);
  s.rc.Start();
  EXPECT_EQ(s.rc.portEntries(), (std::vector<std::string>{"Comm 1", "Comm 3"}));
  ASSERT_EQ(s.rc.memo().size(), 11u);
  EXPECT_EQ(s.rc.memo()[0], "0 : 1");
  EXPECT_EQ(s.rc.memo()[1], "1 : 3");
  EXPECT_EQ(s.rc.memo()[2], "2 : -999");
  EXPECT_EQ(s.rc.memo()[10], "10 : -999");
  EXPECT_EQ(s.port.PortNumber(), 1);
  EXPECT_EQ(s.rc.ChoosePort(1), 3);
  EXPECT_EQ(s.port.PortNumber(), 3);
  EXPECT_NE(s.port.Handle(), -1);
  ASSERT_TRUE(s.RunUntil([&] { return s.rc.settledStateValid(); }));
  EXPECT_EQ(s.rc.settledState().baud, 9600);
  Peer peer(ports.dir / "rec3", ports.dir / "t3");
  s.rc.Command(RecorderCommand::Play);
  s.RunUntil([&] { return peer.SoFar().size() >= 7; });
  EXPECT_EQ(peer.Finish(), "/play\r\n");
}

TEST(RecorderPty, CommandsSendExactly) {
  Ports ports;
  Station s;
  s.rc.Start();
  ASSERT_EQ(s.port.PortNumber(), 1);
  Peer peer(ports.dir / "rec1", ports.dir / "t1");
  s.rc.Command(RecorderCommand::Play);
  s.rc.Command(RecorderCommand::Pause);
  EXPECT_FALSE(s.rc.Command(RecorderCommand::Record, false));
  s.rc.Command(RecorderCommand::Record, true);
  s.rc.Speed(-3);
  s.rc.Command(RecorderCommand::ReverseStep);
  s.rc.Command(RecorderCommand::ForwardStep);
  const std::string expected = "/play\r\n/still\r\n/SP,0\r\n/rec\r\n/SP,-3\r\n/rstep\r\n/fstep\r\n";
  EXPECT_TRUE(s.RunUntil([&] { return s.rc.idle() && peer.SoFar().size() >= expected.size(); }));
  EXPECT_EQ(peer.Finish(), expected);
  EXPECT_EQ(s.messages, std::vector<std::string>{"Please use [SHIFT] for record comand"});
}

TEST(RecorderPty, EndOfTapeRepliesStopOnce) {
  Ports ports;
  Station s;
  s.rc.Start();
  // One write with both lines; the end split over two polls 150 ms apart;
  // an end without its line end.
  Peer peer(ports.dir / "rec1", ports.dir / "t1",
            {"300:OK\\r\\n;D4\\r\\n", "1200:;D4", "1350:\\r\\n", "2400:;D4"});
  // The last reply comes at 2.4 s of the peer's time; then a little longer
  // for anything it might wrongly cause.
  s.RunUntil([&] {
    int ends = 0;
    for (const std::string& m : s.rc.memo()) ends += m == ";D4";
    return ends >= 2 && s.rc.idle();
  });
  s.Run(800);
  const std::string got = peer.Finish();
  EXPECT_EQ(got, "/stop\r\n/stop\r\n");
  int ends = 0;
  for (const std::string& m : s.rc.memo()) ends += m == "Beg / End of Tape";
  EXPECT_EQ(ends, 2);
}

TEST(RecorderPty, PortsThatFailOrVanish) {
  Ports ports;
  {
    // Listed at start, gone when chosen: the handle stays -1, nothing is written.
    Station s;
    ports.p1->stop();
    s.rc.Start();
    EXPECT_EQ(s.port.Handle(), -1);
    s.rc.Command(RecorderCommand::Play);
    EXPECT_EQ(s.port.Write("/play\r\n"), 0);
    s.Run(600);
  }
  {
    // A device that vanishes while open: writes fail, nothing hangs.
    Station s;
    s.rc.Start();  // port 1 is gone: only port 3 is listed
    EXPECT_EQ(s.rc.portEntries(), std::vector<std::string>{"Comm 3"});
    EXPECT_EQ(s.port.PortNumber(), 3);
    ports.p3->stop();
    s.Run(300);
    EXPECT_EQ(s.port.Write("/play\r\n"), 0);
    s.rc.Command(RecorderCommand::Stop);
    s.Run(600);
    EXPECT_EQ(s.port.Close(), 3);
    EXPECT_EQ(s.port.Close(), TRS232::kNotOpen);
  }
  unsetenv("ZENTARO_SERIAL_PORTS");
  setenv("ZENTARO_SERIAL_PORTS", "1=/nonexistent/tty", 1);
  TRS232 none;
  EXPECT_TRUE(none.Ports().empty());
  EXPECT_EQ(none.Open(1), TRS232::kOpenFailed);
  EXPECT_EQ(none.Handle(), -1);
  EXPECT_EQ(none.Write("x"), 0);
}

TEST(RecorderPty, TwoWindowsInARow) {
  Ports ports;
  for (int round = 0; round < 2; ++round) {
    Station s;
    s.rc.Start();
    ASSERT_EQ(s.port.PortNumber(), 1) << round;  // the first window let the port go
    // Appended, not "t" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
    Peer peer(ports.dir / "rec1", ports.dir / std::string("t").append(std::to_string(round)));
    s.rc.Command(RecorderCommand::Rewind);
    s.RunUntil([&] { return peer.SoFar().size() >= 6; });
    EXPECT_EQ(peer.Finish(), "/rew\r\n");
  }
}

TEST(RecorderPty, FrameByFrameFromLavfi) {
  const char* graph = "testsrc=size=320x240:rate=25";
  const auto index = zen::test::TestsrcFrameIndex(graph, 320, 240, 1000);
  ASSERT_EQ(index.size(), 1000u);
  Ports ports;
  Station s;
  s.rc.Start();
  zen::capture::CaptureSession cap;
  ASSERT_TRUE(cap.open({"lavfi", graph})) << cap.errorText();
  Peer peer(ports.dir / "rec1", ports.dir / "tf");
  const fs::path avi = ports.dir / "fbf.avi";
  auto grab = [&cap](cv::Mat& f) { return cap.next(f, 2000); };
  std::string err;
  ASSERT_EQ(s.rc.StartFrameByFrame(avi.string(), grab, zen::avi::FourCC("DIB "), 8500, &err), 0u) << err;
  ASSERT_TRUE(s.RunUntil([&] { return s.rc.framesCaptured() >= 5; }, 60000));
  s.rc.StopCapture();
  EXPECT_TRUE(s.RunUntil([&] { return !s.rc.capturing(); }));
  EXPECT_TRUE(s.RunUntil([&] { return s.rc.idle() && peer.SoFar().size() >= 5 * 8; }));
  EXPECT_EQ(s.messages.back(), "Capture Complete");
  std::string steps;
  for (int i = 0; i < 5; ++i) steps += "/fstep\r\n";
  EXPECT_EQ(peer.Finish(), steps);

  // ffprobe counts the frames; ffmpeg's decoding of each is one of the
  // source's frames, in increasing order.
  FILE* p = popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                   "-of csv=p=0 '" + avi.string() + "'").c_str(), "r");
  char buf[64] = {};
  ASSERT_TRUE(p && std::fgets(buf, sizeof buf, p));
  pclose(p);
  EXPECT_EQ(std::atoi(buf), 5);
  p = popen(("ffmpeg -v error -i '" + avi.string() + "' -pix_fmt bgr24 -f rawvideo -").c_str(), "r");
  ASSERT_TRUE(p);
  std::vector<uint8_t> frame(320 * 240 * 3);
  int last = -1, n = 0;
  while (std::fread(frame.data(), 1, frame.size(), p) == frame.size()) {
    auto it = index.find(zen::test::Fnv1a(frame.data(), frame.size()));
    ASSERT_NE(it, index.end()) << "frame " << n;
    EXPECT_GT(it->second, last);
    last = it->second;
    ++n;
  }
  pclose(p);
  EXPECT_EQ(n, 5);
}
