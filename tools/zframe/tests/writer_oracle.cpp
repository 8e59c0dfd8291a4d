// The AVI writer checked by ffprobe, by our reader, by an independent RIFF
// walker and by zframe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "zen/avi/avi.h"
#include "zen/avi/writer.h"
#include "zen/video/video_state.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using namespace zen::avi;

namespace {
// The static local is built on the first call and reused after that. That call also points
// ZENTARO_REGISTRY into the scratch directory, so the tools this process starts later inherit it.
// Code that starts a tool must call Dir() first, as Capture does.
fs::path Dir() {
  static fs::path d = [] {
    fs::path p = zen::testing::ProcessScratch("zen_writer_");
    setenv("ZENTARO_REGISTRY", (p / "registry.db").c_str(), 1);
    return p;
  }();
  return d;
}

// Splits lines at the first '=', so a value may contain more of them, and skips lines without one.
// emplace keeps the first value when a key repeats. A failing command is recorded as a test
// failure but the map is still returned, so the caller's checks go on with what was printed.
std::map<std::string, std::string> Capture(const std::string& cmd) {
  fs::path out = Dir() / "out.txt";
  EXPECT_EQ(std::system((cmd + " > '" + out.string() + "'").c_str()), 0) << cmd;
  std::map<std::string, std::string> kv;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (auto eq = line.find('='); eq != std::string::npos) kv.emplace(line.substr(0, eq), line.substr(eq + 1));
  return kv;
}

// Bytes follow x + 3y + 7i modulo 256, with x counting bytes rather than pixels. Byte 0 of row 0
// in frame 57 is 399 - 256 = 143. Since 7 is odd, the 100 frames differ from one another, and a
// wrong frame number shows up in a comparison.
cv::Mat Frame(int i, bool grey) {
  cv::Mat m(240, 320, grey ? CV_8UC1 : CV_8UC3);
  for (int y = 0; y < m.rows; ++y) {
    uint8_t* p = m.ptr<uint8_t>(y);
    for (int x = 0; x < m.cols * m.channels(); ++x) p[x] = uint8_t(x + 3 * y + 7 * i);
  }
  return m;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. The chunk goes in
// before the frames; RefusalsAndAbort sees one offered after a frame refused.
fs::path Write(const std::string& name, uint32_t handler, bool grey) {
  zen::video::VideoState s = zen::video::VideoState::NewWindow();
  // With markIn at 100, the readers are expected to report tzero as 150 - 100 = 50.
  s.tzero = 150;
  s.markIn = 100;
  s.frameRate = 1000;
  s.description = "Cam A";
  WriterOptions o;
  o.handler = handler;
  o.width = 320;
  o.height = 240;
  o.rate = 1000;
  o.name = "ZENTAR0 09 " + name;
  o.quality = 8500;
  o.grey8 = grey;
  // A colour frame takes 320 * 240 * 3 = 230400 bytes, so four fit below 1 MiB and a fifth does
  // not. The 100 frames therefore spread over many RIFF parts.
  o.riffLimit = 1 << 20;
  fs::path p = Dir() / name;
  AviWriter w;
  EXPECT_EQ(w.create(p.string(), o), 0u);
  EXPECT_EQ(w.writeExtraChunk(FourCC("qlzt"), zen::video::buildQlzt(s)), 0u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(w.writeFrame(i, Frame(i, grey)), 0u) << i;
  EXPECT_EQ(w.close(), 0u);
  return p;
}
}  // namespace

TEST(WriterOracle, UncompressedOpenDml) {
  fs::path p = Write("dib.avi", FourCC("DIB "), false);
  auto kv = Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt:stream_tags=title "
                    "-of default=nw=1 '" + p.string() + "'");
  EXPECT_EQ(kv["codec_name"], "rawvideo");
  EXPECT_EQ(kv["pix_fmt"], "bgr24");
  EXPECT_EQ(kv["r_frame_rate"], "1000/1");
  EXPECT_EQ(kv["nb_read_frames"], "100");
  EXPECT_EQ(kv["TAG:title"].rfind("ZENTAR0 09", 0), 0u) << kv["TAG:title"];

  AviReader r;
  ASSERT_EQ(r.open(p.string()), 0u) << r.error();
  EXPECT_EQ(r.info().frameCount, 100);
  cv::Mat m;
  // The order jumps to the end, back to the start and into the middle, so the reader must seek
  // across parts and cannot rely on reading in sequence.
  for (int n : {99, 0, 57}) {
    ASSERT_TRUE(r.readFrame(n, m)) << n;
    EXPECT_EQ(cv::norm(m, Frame(n, false), cv::NORM_INF), 0) << n;
  }

  auto q = Capture(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/videostate.py qlzt '" + p.string() + "'");
  EXPECT_EQ(q["count"], "1");
  EXPECT_EQ(q["size"], "8378");
  EXPECT_EQ(q["tzero"], "50");
  EXPECT_GT(std::stoi(q["parts"]), 10);  // AVIX parts beyond the 1 MiB limit

  auto info = Capture(std::string(ZFRAME_EXE) + " '" + p.string() + "' --info");
  EXPECT_EQ(info["tzero"], "50");
  EXPECT_EQ(info["rate"], "1000");
  // 1000 is also the rate zframe reports for files without one of their own, so the rate alone
  // would not show that the chunk was read.
  EXPECT_EQ(info["rate_from"], "file");
  EXPECT_EQ(info["description"], "Cam A");
}

TEST(WriterOracle, GreyAndMotionJpeg) {
  fs::path g = Write("grey.avi", FourCC("DIB "), true);
  auto kv = Capture("ffprobe -v error -count_frames -show_entries stream=codec_name,pix_fmt,nb_read_frames "
                    "-of default=nw=1 '" + g.string() + "'");
  EXPECT_EQ(kv["pix_fmt"], "pal8");
  EXPECT_EQ(kv["nb_read_frames"], "100");
  AviReader r;
  ASSERT_EQ(r.open(g.string()), 0u);
  cv::Mat m;
  ASSERT_TRUE(r.readFrame(42, m));
  cv::Mat grey;
  // A grey picture has equal blue, green and red, so one channel is enough to compare with the
  // single-channel source.
  cv::extractChannel(m, grey, 1);
  EXPECT_EQ(cv::norm(grey, Frame(42, true), cv::NORM_INF), 0);

  fs::path j = Write("mjpg.avi", FourCC("MJPG"), false);
  kv = Capture("ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of default=nw=1 '" +
               j.string() + "'");
  // JPEG is lossy, so the codec and frame count are checked here and not the pixels.
  EXPECT_EQ(kv["codec_name"], "mjpeg");
  EXPECT_EQ(kv["nb_read_frames"], "100");
}

TEST(WriterOracle, RefusalsAndAbort) {
  WriterOptions o;
  o.width = 16;
  o.height = 8;
  AviWriter w;
  o.handler = FourCC("XVID");
  // The same writer is used again below, so a refused create must leave it able to open another
  // file.
  EXPECT_EQ(w.create((Dir() / "x.avi").string(), o), uint32_t(AVIERR_NOCOMPRESSOR));
  o.handler = FourCC("DIB ");
  fs::path p = Dir() / "abort.avi";
  ASSERT_EQ(w.create(p.string(), o), 0u);
  EXPECT_EQ(w.writeFrame(0, cv::Mat(8, 16, CV_8UC3, cv::Scalar(1, 2, 3))), 0u);
  // Nine rows against a height of eight. The refusal must leave the file open, with frame 1 still
  // the next one due.
  EXPECT_EQ(w.writeFrame(1, cv::Mat(9, 16, CV_8UC3)), uint32_t(AVIERR_BADFORMAT));
  // One frame has been accepted so far, so index 5 would leave a gap.
  EXPECT_EQ(w.writeFrame(5, cv::Mat(8, 16, CV_8UC3)), uint32_t(AVIERR_BADPARAM));
  EXPECT_EQ(w.writeExtraChunk(FourCC("qlzt"), std::vector<uint8_t>(4)), uint32_t(AVIERR_BADPARAM));
  ASSERT_EQ(w.close(), 0u);  // stopped early: still a valid file
  AviReader r;
  ASSERT_EQ(r.open(p.string()), 0u) << r.error();
  // The refused frames leave no trace in the count.
  EXPECT_EQ(r.info().frameCount, 1);
  EXPECT_FALSE(fs::exists(p.string() + ".tmp~"));
  EXPECT_EQ(listCodecs().size(), 2u);
  EXPECT_EQ(listCodecs()[0].second, "Full Frames (Uncompressed)");
}
