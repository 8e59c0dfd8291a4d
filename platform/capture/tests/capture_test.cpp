// Capture inputs: the driver table, lavfi frames against ffmpeg's own
// rendering, and continuous capture read back with ffprobe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "zen/capture/capture.h"
#include "zen/capture/testsrc_frames.h"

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

TEST(CaptureLavfi, ContinuousCaptureIsA25FpsAvi) {
  const fs::path file = fs::temp_directory_path() / ("zen_capture_" + std::to_string(getpid()) + ".avi");
  CaptureSession s;
  ASSERT_TRUE(s.open({"lavfi", kGraph})) << s.errorText();
  ASSERT_EQ(s.startSequence(file.string()), 0u);
  EXPECT_TRUE(s.sequenceRunning());
  // Let some frames arrive: the reader paces the input at 25 per second.
  cv::Mat f;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(s.next(f, 2000));
  const int n = s.stopSequence();
  EXPECT_GE(n, 8);
  EXPECT_FALSE(s.sequenceRunning());
  const std::string probe =
      Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=r_frame_rate,nb_read_frames,width "
          "-of csv=p=0 '" + file.string() + "'");
  EXPECT_EQ(probe, "320,25/1," + std::to_string(n));
  fs::remove(file);
}
