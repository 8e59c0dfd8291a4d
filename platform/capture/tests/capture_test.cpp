// Capture inputs: the driver table, lavfi frames against ffmpeg's own
// rendering, and continuous capture read back with ffprobe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "zen/capture/capture.h"
#include "zen/capture/testsrc_frames.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using namespace zen::capture;

namespace {
const char* kGraph = "testsrc=size=320x240:rate=25";

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}
}  // namespace

TEST(CaptureInput, SpecAndDriverTable) {
  struct Case {
    const char* text;
    bool ok;
    const char* format;
    const char* device;
  } cases[] = {
      {"lavfi:testsrc=size=320x240:rate=25", true, "lavfi", "testsrc=size=320x240:rate=25"},
      {"v4l2:/dev/video3", true, "v4l2", "/dev/video3"},
      {"nocolon", false, "", ""},
      {":device", false, "", ""},
      {"lavfi:", false, "", ""},
  };
  for (const Case& c : cases) {
    auto s = ParseInputSpec(c.text);
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->format, c.format);
    EXPECT_EQ(s->device, c.device);
  }
  unsetenv("ZENTARO_CAPTURE_INPUT");
  auto d0 = DriverInput(0);
  ASSERT_TRUE(d0);
  EXPECT_EQ(d0->format, "v4l2");
  EXPECT_EQ(d0->device, "/dev/video0");
  EXPECT_FALSE(DriverInput(-1));
  EXPECT_FALSE(DriverInput(10));
  setenv("ZENTARO_CAPTURE_INPUT", "lavfi:testsrc=size=320x240:rate=25", 1);
  d0 = DriverInput(0);
  ASSERT_TRUE(d0);
  EXPECT_EQ(d0->format, "lavfi");
  EXPECT_EQ(DriverInput(2)->device, "/dev/video2");  // only driver 0 is replaced
  auto devices = ListDevices();
  ASSERT_FALSE(devices.empty());
  EXPECT_EQ(devices[0].driver, 0);
  EXPECT_EQ(devices[0].name, "lavfi:testsrc=size=320x240:rate=25");
  unsetenv("ZENTARO_CAPTURE_INPUT");
}

TEST(CaptureInput, BadInputsFailCleanly) {
  CaptureSession s;
  EXPECT_FALSE(s.open({"nosuchformat", "x"}));
  EXPECT_NE(s.errorText().find("Unknown capture format"), std::string::npos);
  EXPECT_FALSE(s.open({"lavfi", "nosuchfilter=1"}));
  EXPECT_FALSE(s.errorText().empty());
  EXPECT_FALSE(s.isOpen());
  cv::Mat m;
  EXPECT_FALSE(s.next(m, 10));
  EXPECT_TRUE(s.latest().empty());
  EXPECT_NE(s.startSequence("/tmp/never.avi"), 0u);
  EXPECT_FALSE(s.openDriver(42));
}

TEST(CaptureLavfi, FramesAreFfmpegsOwnInOrder) {
  const auto index = zen::test::TestsrcFrameIndex(kGraph, 320, 240, 1000);
  ASSERT_EQ(index.size(), 1000u);
  CaptureSession s;
  ASSERT_TRUE(s.open({"lavfi", kGraph})) << s.errorText();
  EXPECT_EQ(s.width(), 320);
  EXPECT_EQ(s.height(), 240);
  EXPECT_DOUBLE_EQ(s.fps(), 25.0);
  int last = -1;
  for (int i = 0; i < 6; ++i) {
    cv::Mat f;
    ASSERT_TRUE(s.next(f, 2000));
    ASSERT_EQ(f.type(), CV_8UC3);
    ASSERT_TRUE(f.isContinuous());
    auto it = index.find(zen::test::Fnv1a(f.data, f.total() * 3));
    ASSERT_NE(it, index.end()) << "frame " << i << " is none of ffmpeg's";
    EXPECT_GT(it->second, last);
    last = it->second;
  }
  EXPECT_FALSE(s.latest().empty());
  s.close();
  EXPECT_FALSE(s.isOpen());
}

// Continuous capture writes every frame the reader gets between the start
// and the stop, in order, none left out, into an AVI of 25 frames a second
// whose frame count is the one the sequence reports. Which side of the start
// or the stop a frame read at that moment falls is the reader's: the count is
// held between the frames read strictly inside and those around.
TEST(CaptureLavfi, ContinuousCaptureIsA25FpsAvi) {
  const auto index = zen::test::TestsrcFrameIndex(kGraph, 320, 240, 1000);
  ASSERT_EQ(index.size(), 1000u);
  const zen::testing::ScratchDir dir("zen_capture_");
  const fs::path file = dir.path() / "sequence.avi";
  CaptureSession s;
  ASSERT_TRUE(s.open({"lavfi", kGraph})) << s.errorText();
  const int64_t beforeStart = s.framesRead();
  ASSERT_EQ(s.startSequence(file.string()), 0u);
  const int64_t afterStart = s.framesRead();
  EXPECT_TRUE(s.sequenceRunning());
  // Eight frames read after the start, at the reader's pace (25 a second).
  cv::Mat f;
  while (s.framesRead() < afterStart + 8) ASSERT_TRUE(s.next(f, 2000));
  const int64_t beforeStop = s.framesRead();
  const int n = s.stopSequence();
  const int64_t afterStop = s.framesRead();
  EXPECT_FALSE(s.sequenceRunning());
  EXPECT_GE(n, 8);
  EXPECT_GE(n, beforeStop - afterStart);
  EXPECT_LE(n, afterStop - beforeStart);
  const std::string probe =
      Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=r_frame_rate,nb_read_frames,width "
          "-of csv=p=0 '" + file.string() + "'");
  EXPECT_EQ(probe, "320,25/1," + std::to_string(n));

  // The frames as FFmpeg reads them back: the reader's from the first one
  // after the start on, one after another. The reader decodes the graph from
  // its first frame, so frame k read is the graph's frame k - 1.
  FILE* p = popen(("ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt bgr24 - 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> frame(320 * 240 * 3);
  std::vector<int> seen;
  while (std::fread(frame.data(), 1, frame.size(), p) == frame.size()) {
    const auto it = index.find(zen::test::Fnv1a(frame.data(), frame.size()));
    seen.push_back(it == index.end() ? -1 : it->second);
  }
  pclose(p);
  ASSERT_EQ(seen.size(), static_cast<size_t>(n));
  ASSERT_GE(seen[0], beforeStart) << "a frame read before the start was written";
  EXPECT_LE(seen[0], afterStart) << "the first frames read after the start are missing";
  for (size_t i = 1; i < seen.size(); ++i)
    ASSERT_EQ(seen[i], seen[i - 1] + 1) << "frame " << i << " of the AVI";
}
