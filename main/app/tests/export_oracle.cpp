// Exports, DPX files, batch files and zbatch against independent readers:
// FFmpeg, ImageMagick, libtiff's tools, Pillow and qpb.py.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "media_fixture.h"
#include "read_all.h"
#include "zen/app/export_jobs.h"
#include "zen/burn/xorriso_toc.h"
#include "zen/shell/scripted_ui.h"
#include "zen/video/batch_file.h"
#include "zen/video/dpx.h"

using namespace zen;
using namespace zen::app;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int W = 320, H = 240, N = 250;

// Frame n: (B, G, R) = ((x + n), (y + 2n), (x + y)) mod 256.
cv::Mat Pattern(int n) {
  cv::Mat m(H, W, CV_8UC3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x + n), uint8_t(y + 2 * n), uint8_t(x + y));
  return m;
}

std::string Out(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::string Q(const std::string& s) { return "'" + s + "'"; }

// Frames as FFmpeg decodes them, in B G R.
std::vector<cv::Mat> Decode(const std::string& file, int w, int h) {
  std::string raw = Out("ffmpeg -v error -i " + Q(file) + " -f rawvideo -pix_fmt bgr24 -");
  std::vector<cv::Mat> frames;
  const size_t size = size_t(w) * h * 3;
  for (size_t at = 0; at + size <= raw.size(); at += size)
    frames.push_back(cv::Mat(h, w, CV_8UC3, raw.data() + at).clone());
  return frames;
}

cv::Mat PilRgbAsBgr(const std::string& file, int page = 0) {
  std::string raw = Out(std::string(ZEN_PYTHON) +
                        " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.seek(int(sys.argv[2]));"
                        " sys.stdout.buffer.write(im.convert(\"RGB\").tobytes())' " +
                        Q(file) + " " + std::to_string(page));
  if (raw.size() != size_t(W) * H * 3) return {};
  cv::Mat rgb(H, W, CV_8UC3, raw.data()), bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

struct Program {
  int64_t now = 0;
  shell::Settings settings;
  shell::ScriptedUi ui;
  shell::MasterClock clock{[this] { return now; }};
  shell::ControlBarModel bar{clock};
  Workspace ws;
  HeadlessWindowFactory factory{ws};
  Dispatcher d{ws, clock, bar, settings, ui, factory};
  Program() { settings.DefVidFPS = 25; }
};

class ExportOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    avi::AviWriter wr;
    avi::WriterOptions o;
    o.width = W;
    o.height = H;
    o.rate = 25;
    ASSERT_EQ(wr.create(Source(), o), 0u);
    video::VideoState s = video::VideoState::NewWindow();
    s.tzero = 150;
    s.frameRate = 25;
    wr.writeExtraChunk(avi::FourCC("qlzt"), video::buildQlzt(s));
    for (int i = 0; i < N; ++i) ASSERT_EQ(wr.writeFrame(i, Pattern(i)), 0u);
    ASSERT_EQ(wr.close(), 0u);
    sources_ = new std::vector<cv::Mat>(Decode(Source(), W, H));
  }
  static void TearDownTestSuite() {
    delete sources_;
    delete dir_;
  }
  static std::string Source() { return (dir_->path / "src.avi").string(); }
  static std::string Tmp(const std::string& n) { return (dir_->path / n).string(); }

  // Exports first..last of the source in a format, unattended.
  WindowExportResult Export(int format, int first, int last, const std::string& name, uint32_t codec = 0,
                            int quality = 10000) {
    Program p;
    EXPECT_EQ(p.d.OpenMedia(Source()), 0);
    VideoWindowCore& w = *p.ws.newestVideo();
    w.state.markIn = first;
    w.state.markOut = last;
    w.state.batchFormat = format;
    w.state.batchCodec = static_cast<int32_t>(codec);
    w.state.batchQuality = quality;
    w.state.camera[video::kBatchOutputFile] = name;
    WindowExportHost host(w, p.ui);
    WindowExportResult r = ExportWindow(w, first, last, true, host, p.settings, {});
    lastThirdText_ = w.state.batchTexts[2];
    return r;
  }

  static TempDir* dir_;
  static std::vector<cv::Mat>* sources_;
  std::string lastThirdText_;
};
TempDir* ExportOracle::dir_ = nullptr;
std::vector<cv::Mat>* ExportOracle::sources_ = nullptr;

}  // namespace

TEST_F(ExportOracle, DpxReaders) {
  for (int width : {5, 8, 64}) {
    cv::Mat f(3, width, CV_8UC3);
    cv::randu(f, 0, 256);
    std::string file = Tmp("w" + std::to_string(width) + ".dpx");
    ASSERT_TRUE(video::WriteDPX(file, f, 1000, "Vistrom Qx J8"));
    EXPECT_EQ(Out("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of default=nw=1 " + Q(file)),
              "codec_name=dpx\nwidth=" + std::to_string(width) + "\nheight=3\npix_fmt=rgb24\n");
    cv::Mat rgb;
    cv::cvtColor(f, rgb, cv::COLOR_BGR2RGB);
    std::string expect(reinterpret_cast<const char*>(rgb.data), rgb.total() * 3);
    EXPECT_EQ(Out("ffmpeg -v error -i " + Q(file) + " -f rawvideo -pix_fmt rgb24 -"), expect) << width;
    EXPECT_EQ(Out("/usr/bin/convert " + Q(file) + " -set colorspace sRGB -depth 8 rgb:-"), expect) << width;
  }
}

TEST_F(ExportOracle, AviFormats) {
  ASSERT_EQ(sources_->size(), size_t(N));
  {
    std::string f = Tmp("dib.avi");
    auto r = Export(1, 100, 200, f, avi::FourCC("DIB "));
    ASSERT_EQ(r.code, 0) << r.reason;
    EXPECT_EQ(lastThirdText_, "Windows AVI");
    std::string probe = Out("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames:stream_tags=title "
                            "-of default=nw=1 " + Q(f));
    for (const char* want : {"codec_name=rawvideo\n", "pix_fmt=bgr24\n", "width=320\n", "height=240\n",
                             "r_frame_rate=25/1\n", "nb_read_frames=101\n", "TAG:title=ZENTAR0 09"})
      EXPECT_NE(probe.find(want), std::string::npos) << want << " in\n" << probe;
    auto frames = Decode(f, W, H);
    ASSERT_EQ(frames.size(), 101u);
    for (int k = 0; k <= 100; k += 25) EXPECT_EQ(cv::norm(frames[k], (*sources_)[100 + k], cv::NORM_INF), 0) << k;
    std::string chunks = Out(std::string(ZEN_PYTHON) + " " ZEN_SOURCE_DIR "/tools/py/videostate.py qlzt " + Q(f));
    EXPECT_NE(chunks.find("size=8378"), std::string::npos) << chunks;
    EXPECT_NE(chunks.find("tzero=50"), std::string::npos) << chunks;
  }
  {
    std::string f = Tmp("mjpg.avi");
    auto r = Export(1, 0, 9, f, avi::FourCC("MJPG"), 8500);
    ASSERT_EQ(r.code, 0) << r.reason;
    EXPECT_NE(Out("ffprobe -v error -show_entries stream=codec_name -of default=nw=1 " + Q(f)).find("mjpeg"),
              std::string::npos);
    auto frames = Decode(f, W, H);
    ASSERT_EQ(frames.size(), 10u);
    for (int k = 0; k < 10; ++k) EXPECT_GE(cv::PSNR(frames[k], (*sources_)[k]), 30.0) << k;
  }
  {
    std::string f = Tmp("grey");
    auto r = Export(6, 20, 24, f);
    ASSERT_EQ(r.code, 0) << r.reason;
    EXPECT_EQ(r.written, std::vector<std::string>{Tmp("grey.AVI")});
    EXPECT_NE(Out("ffprobe -v error -show_entries stream=pix_fmt -of default=nw=1 " + Q(Tmp("grey.AVI"))).find("pal8"),
              std::string::npos);
    auto frames = Decode(Tmp("grey.AVI"), W, H);
    ASSERT_EQ(frames.size(), 5u);
    for (int k = 0; k < 5; ++k) {
      std::vector<cv::Mat> ch;
      cv::split((*sources_)[20 + k], ch);
      cv::Mat g = cv::min(ch[1], 254), want;
      cv::merge(std::vector<cv::Mat>{g, g, g}, want);
      EXPECT_EQ(cv::norm(frames[k], want, cv::NORM_INF), 0) << k;
    }
  }
}

TEST_F(ExportOracle, ImageFormats) {
  {
    auto r = Export(2, 0, 2, Tmp("t.tif"));
    ASSERT_EQ(r.code, 0) << r.reason;
    ASSERT_EQ(r.written.size(), 3u);
    EXPECT_EQ(r.written[0], Tmp("t000.tif"));
    std::string info = Out("tiffinfo " + Q(r.written[1]) + " 2>/dev/null");
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("Photometric Interpretation: RGB"), std::string::npos) << info;
    EXPECT_EQ(cv::norm(PilRgbAsBgr(r.written[1]), (*sources_)[1], cv::NORM_INF), 0);
  }
  {
    auto r = Export(7, 0, 9, Tmp("pages.TIFF"));
    ASSERT_EQ(r.code, 0) << r.reason;
    std::string f = Tmp("pages.TIFF.tif");
    EXPECT_EQ(Out("tiffinfo " + Q(f) + " 2>/dev/null | grep -c 'TIFF Directory'"), "10\n");
    for (int k : {0, 4, 9}) EXPECT_EQ(cv::norm(PilRgbAsBgr(f, k), (*sources_)[k], cv::NORM_INF), 0) << k;
  }
  {
    auto r = Export(3, 0, 2, Tmp("j"));
    ASSERT_EQ(r.code, 0) << r.reason;
    EXPECT_EQ(r.written[0], Tmp("j000.JPG"));
    EXPECT_EQ(Out("identify -format '%w %h %Q\\n' " + Q(r.written[0])), "320 240 85\n");
    EXPECT_GE(cv::PSNR(PilRgbAsBgr(r.written[2]), (*sources_)[2]), 30.0);
  }
  {
    auto r = Export(4, 0, 2, Tmp("b.bmp"));
    ASSERT_EQ(r.code, 0) << r.reason;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(imagefile::readFile(r.written[0], bytes, nullptr));
    ASSERT_GT(bytes.size(), 30u);
    EXPECT_EQ(bytes[28] | bytes[29] << 8, 24) << "bits per pixel";
    EXPECT_EQ(cv::norm(PilRgbAsBgr(r.written[2]), (*sources_)[2], cv::NORM_INF), 0);
  }
  {
    auto r = Export(5, 0, 2, Tmp("d.dpx"));
    ASSERT_EQ(r.code, 0) << r.reason;
    auto frames = Decode(r.written[1], W, H);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(cv::norm(frames[0], (*sources_)[1], cv::NORM_INF), 0);
  }
  {
    auto r = Export(4, 10, 5, Tmp("one.bmp"));
    ASSERT_EQ(r.code, 0) << r.reason;
    ASSERT_EQ(r.written, std::vector<std::string>{Tmp("one010.bmp")});
    EXPECT_EQ(cv::norm(PilRgbAsBgr(r.written[0]), (*sources_)[10], cv::NORM_INF), 0);
  }
}

TEST_F(ExportOracle, BatchFilesAgainstQpb) {
  const std::string made = Tmp("made.qpb");
  const std::string jobsJson =
      R"([{"state": {"file_name": "/m/a.avi", "camera_batch_file": "/o/a.avi", "batch_format": 1,
           "batch_quality": 7500, "batch_codec": 1196444237, "mark_in": 3, "mark_out": 9, "tzero": -4},
          "steps": []},
         {"state": {"file_name": "/m/b.tif", "camera_batch_file": "/o/b.tif", "batch_format": 2, "source_type": 3},
          "steps": [{"OpCode": 55, "IParam1": 2}]},
         {"state": {"file_name": "/m/c.vsf", "camera_batch_file": "/o/c.bmp", "batch_format": 4, "source_type": 1,
                    "gain": 7, "rgb_matrix": 1},
          "steps": [{"OpCode": 38, "Flag": 1, "Text": "clip007"}, {"OpCode": 1}, {"OpCode": 15, "IParam1": 2,
                    "FileName": "/l/logo.bmp"}]}])";
  int st = 0;
  Out(std::string(ZEN_PYTHON) + " " ZEN_SOURCE_DIR "/tools/py/qpb.py make " + Q(made) + " " + Q(jobsJson), &st);
  ASSERT_EQ(st, 0);
  std::vector<std::string> names;
  ASSERT_EQ(video::ReadBatchJobNames(made, names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"/o/a.avi", "/o/b.tif", "/o/c.bmp"}));
  video::VideoState s;
  std::vector<TAdjustmentRec> steps;
  ASSERT_TRUE(video::ReadBatchJob(made, s, 0, steps));
  EXPECT_EQ(s.fileName, "/m/a.avi");
  EXPECT_EQ(s.batchQuality, 7500);
  EXPECT_EQ(s.batchCodec, 1196444237);
  EXPECT_EQ(s.markIn, 3);
  EXPECT_EQ(s.markOut, 9);
  EXPECT_EQ(s.tzero, -4);
  EXPECT_TRUE(steps.empty());
  ASSERT_TRUE(video::ReadBatchJob(made, s, 2, steps));
  EXPECT_EQ(s.sourceType, 1);
  EXPECT_EQ(s.gain, 7);
  EXPECT_EQ(s.rgbMatrix, 1);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].Text, "clip007");
  EXPECT_EQ(steps[0].Flag, 1);
  EXPECT_EQ(steps[2].FileName, "/l/logo.bmp");

  // Our appends, read by qpb.py; a missing file is created.
  const std::string ours = Tmp("ours.qpb");
  fs::remove(ours);
  ASSERT_TRUE(video::AppendBatchJob(ours, s, steps));
  video::VideoState s0;
  std::vector<TAdjustmentRec> none;
  ASSERT_TRUE(video::ReadBatchJob(made, s0, 0, none));
  ASSERT_TRUE(video::AppendBatchJob(ours, s0, {}));
  EXPECT_EQ(Out(std::string(ZEN_PYTHON) + " " ZEN_SOURCE_DIR "/tools/py/qpb.py names " + Q(ours), &st),
            "/o/c.bmp\n/o/a.avi\n");
  EXPECT_EQ(st, 0);
  std::string dump = Out(std::string(ZEN_PYTHON) + " " ZEN_SOURCE_DIR "/tools/py/qpb.py dump " + Q(ours), &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(dump.find("\"Text\": \"clip007\""), std::string::npos);
  EXPECT_NE(dump.find("\"size\": 8382"), std::string::npos);
}

#ifdef ZEN_ZBATCH
TEST_F(ExportOracle, Zbatch) {
  TempDir t;
  const std::string env = "ZENTARO_REGISTRY=" + Q(t / "reg.db") + " ";
  const std::string zb = env + ZEN_ZBATCH;
  fs::create_directories(t.path / "o");
  zen::test::MakeTiffSeries(t.path, "seq", 1, 6, 64, 32);
  fs::copy_file(Source(), t / "gone.avi");
  // The step the TIFF job carries, and the same step through zen-adjust.
  int st = 0;
  Out(ZEN_ADJUST " --op 55 --i1 2 --write-record " + Q(t / "edge.rec"), &st);
  ASSERT_EQ(st, 0);
  const std::string b = t / "b.qpb";
  struct Add {
    std::string medium, out, extra;
  };
  std::vector<Add> adds = {
      {Source(), t / "o/clip.avi", "--format 1 --from 10 --to 19"},
      {t / "seq0001.tif", t / "o/seq.tif", "--format 2 --steps " + Q(t / "edge.rec")},
      {Source(), t / "o/j.jpg", "--format 3 --from 0 --to 1"},
      {Source(), t / "o/b.bmp", "--format 4 --from 0 --to 1"},
      {Source(), t / "o/d.dpx", "--format 5 --from 0 --to 1"},
      {Source(), t / "o/g.avi", "--format 6 --from 0 --to 4"},
      {t / "gone.avi", t / "o/gone.avi", "--format 1"},
  };
  for (const Add& a : adds) {
    Out(zb + " add " + Q(b) + " " + Q(a.medium) + " --out " + Q(a.out) + " " + a.extra, &st);
    ASSERT_EQ(st, 0) << a.out;
  }
  // A refused output name: the job is not recorded, and the line says why
  // (the program's box says only "Filename not valid").
  const struct {
    std::string out, why;
  } refused[] = {
      {t / "missing/clip.avi", std::string("the folder ").append(t / "missing").append(" does not exist")},
      {t / "gone.avi/clip.avi", t / "gone.avi" + " is not a folder"},
      {t / "o/a:b.avi", "the file name holds one of"},
  };
  for (const auto& r : refused) {
    const std::string said =
        Out(zb + " add " + Q(b) + " " + Q(Source()) + " --out " + Q(r.out) + " --format 1 2>&1", &st);
    EXPECT_EQ(st, 1) << said;
    EXPECT_NE(said.find("zbatch: Filename not valid: " + r.out + ": " + r.why), std::string::npos) << said;
  }
  fs::remove(t / "gone.avi");
  std::string listed = Out(zb + " list " + Q(b), &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(listed.find("7\t" + t / "o/gone.avi"), std::string::npos) << listed;

  std::string lines = Out(zb + " run " + Q(b) + " 2>" + Q(t / "err.txt"), &st);
  EXPECT_EQ(st, 1);
  std::ifstream errIn(t / "err.txt");
  std::stringstream err;
  err << errIn.rdbuf();
  EXPECT_NE(err.str().find("zbatch: job 1/7 clip.avi: 10/10 frames"), std::string::npos) << err.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 7) << lines;
  EXPECT_NE(lines.find("job 7/7 " + t / "o/gone.avi" + ": skipped: the medium is not there"), std::string::npos)
      << lines;
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(Decode(t / "o/clip.avi", W, H).size(), 10u);
  EXPECT_TRUE(fs::exists(t / "o/g.AVI") || fs::exists(t / "o/g.avi"));
  EXPECT_TRUE(fs::exists(t / "o/j000.JPG"));
  EXPECT_TRUE(fs::exists(t / "o/b001.bmp"));
  EXPECT_TRUE(fs::exists(t / "o/d000.dpx"));
  for (const char* gone : {"o/clip~.AVI", "o/seq~.AVI", "o/j~.AVI", "o/b~.AVI", "o/d~.AVI", "o/g~.AVI"})
    EXPECT_FALSE(fs::exists(t / gone)) << gone;
  EXPECT_TRUE(fs::exists(t / "o/gone~.AVI")) << "a job that did not run keeps its reservation";
  // The TIFF job's frames are zen-adjust's result with the same step.
  Out(ZEN_ADJUST " " + Q(t / "seq0003.tif") + " " + Q(t / "want.bmp") + " --record " + Q(t / "edge.rec"), &st);
  ASSERT_EQ(st, 0);
  auto want = imagefile::load(t / "want.bmp"), got = imagefile::load(t / "o/seq3.tif");
  ASSERT_TRUE(want.ok() && got.ok()) << want.error << got.error;
  EXPECT_EQ(cv::norm(want.image, got.image, cv::NORM_INF), 0);

  Out(zb + " remove " + Q(b) + " 7", &st);
  EXPECT_EQ(st, 0);
  lines = Out(zb + " run " + Q(b) + " --delete-after 2>/dev/null", &st);
  EXPECT_EQ(st, 0) << lines;
  EXPECT_FALSE(fs::exists(b));
  Out(zb + " frobnicate 2>/dev/null", &st);
  EXPECT_EQ(st, 2);
}
#endif

#ifdef ZEN_ZBATCH
// The batch file keeps its texts in code page 1252, 255 bytes of each:
// `zbatch add` refuses an output name or a medium it would store changed,
// naming the characters it cannot hold or the bytes it has, and leaves
// nothing behind; a name it keeps, up to 255 bytes as the file counts them,
// is printed and listed as given. A file name (the part after the folder)
// over 255 bytes is refused as such.
TEST_F(ExportOracle, ZbatchAddRefusesWhatTheBatchFileCannotKeep) {
  TempDir t;
  const std::string zb = "ZENTARO_REGISTRY=" + Q(t / "reg.db") + " " + ZEN_ZBATCH;
  fs::create_directories(t.path / "o");
  fs::copy_file(Source(), t / "日本.avi");
  const std::string b = t / "b.qpb";
  const std::string o = t / "o/";
  // Whole names of 256 and 255 bytes; 255 with ü, one byte of code page
  // 1252 and two of UTF-8; file names of 256 and 255 bytes.
  const std::string name256 = o + std::string(256 - o.size() - 4, 'a') + ".avi";
  const std::string name255 = o + std::string(255 - o.size() - 4, 'b') + ".avi";
  const std::string umlauts = o + std::string(255 - o.size() - 14, 'c') + "üüüüüüüüüü.avi";
  const std::string file256 = o + std::string(252, 'd') + ".avi", file255 = o + std::string(251, 'e') + ".avi";
  const std::string keeps = ": the batch file keeps 255 bytes of a text, this one has ";
  const struct {
    std::string medium, out;
    int status;
    std::string said;
  } adds[] = {
      {Source(), t / "o/Prüfung_čšž_日本語_Ωμέγα.avi", 1,
       "zbatch: Filename not valid: " + t / "o/Prüfung_čšž_日本語_Ωμέγα.avi" +
           ": the batch file (code page 1252) cannot hold the characters č 日 本 語 Ω μ έ γ α\n"},
      {t / "日本.avi", t / "o/m.avi", 1,
       "zbatch: The job was not added to the batch file " + b +
           "\nthe medium's file name: the batch file (code page 1252) cannot hold the characters 日 本\n"},
      {Source(), t / "o/Prüfung_šž.avi", 0, "job 1: " + t / "o/Prüfung_šž.avi" + "\n"},
      {Source(), name256, 1, "zbatch: Filename not valid: " + name256 + keeps + "256\n"},
      {Source(), name255, 0, "job 2: " + name255 + "\n"},
      {Source(), umlauts, 0, "job 3: " + umlauts + "\n"},
      {Source(), file256, 1, "zbatch: Filename not valid: " + file256 + ": the file name is longer than 255 bytes\n"},
      {Source(), file255, 1,
       "zbatch: Filename not valid: " + file255 + keeps + std::to_string(o.size() + 255) + "\n"},
  };
  int st = 0;
  for (const auto& a : adds) {
    const std::string said = Out(zb + " add " + Q(b) + " " + Q(a.medium) + " --out " + Q(a.out) +
                                 " --format 1 --from 0 --to 1 2>&1", &st);
    EXPECT_EQ(st, a.status) << said;
    EXPECT_EQ(said, a.said);
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(t.path / "o")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  const auto scratch = [](const std::string& out) { return fs::path(video::BatchScratchName(out)).filename().string(); };
  EXPECT_EQ(left, (std::vector<std::string>{"Prüfung_šž~.AVI", scratch(name255), scratch(umlauts)}))
      << "only the jobs added reserve their names";
  EXPECT_EQ(Out(zb + " list " + Q(b), &st),
            "1\t" + t / "o/Prüfung_šž.avi" + "\n2\t" + name255 + "\n3\t" + umlauts + "\n");
}

// `run --burn` checks the drive before any job runs: a number outside 1 to
// the count of drives listed (0, one past the last, 9), or a file drive in
// a folder that is not there, ends the run with nothing written; the last
// number is the file drive. The burn's lines are one line each, however
// many lines the writer's reason has.
TEST_F(ExportOracle, ZbatchChecksTheDriveBeforeAnyJobRuns) {
  TempDir t;
  const std::string reg = "ZENTARO_REGISTRY=" + Q(t / "reg.db") + " ";
  fs::create_directories(t.path / "o");
  const std::string b = t / "b.qpb";
  int st = 0;
  Out(reg + ZEN_ZBATCH " add " + Q(b) + " " + Q(Source()) + " --out " + Q(t / "o/a.bmp") +
          " --format 4 --from 0 --to 0",
      &st);
  ASSERT_EQ(st, 0);
  const std::string disc = "stdio:" + t / "disc.iso", lost = "stdio:" + t / "no/dir/disc.iso";
  // The drives listed: the machine's writers, if any, then the file drive.
  const std::string listing =
      Out(reg + "ZENTARO_BURN_DRIVES=" + Q(disc) + " " + ZEN_ZBATCH " run " + Q(b) + " --burn --drive 0 2>&1", &st);
  const std::string numbered = "drives are numbered 1 to ";
  ASSERT_NE(listing.find(numbered), std::string::npos) << listing;
  const int drives = std::atoi(listing.c_str() + listing.find(numbered) + numbered.size());
  ASSERT_GE(drives, 1) << listing;
  ASSERT_NE(listing.find(" " + disc + ")\n"), std::string::npos) << "the file drive comes last: " << listing;
  const std::string range = numbered + std::to_string(drives) + " (the writers and ZENTARO_BURN_DRIVES list ";
  const std::string past = std::to_string(drives + 1);
  const struct {
    std::string drives, drive, said;
  } refused[] = {
      {disc, "0", "zbatch: no drive 0: " + range},
      {disc, past, "zbatch: no drive " + past + ": " + range},
      {disc, "9", "zbatch: no drive 9: drives are numbered 1 to "},
      {lost, Q(lost), "zbatch: no drive " + lost + ": the folder " + t / "no/dir" + " does not exist\n"},
      {disc, Q(lost), "zbatch: no drive " + lost + ": the folder " + t / "no/dir" + " does not exist (the writers"},
  };
  for (const auto& r : refused) {
    const std::string err = t / "err.txt";
    const std::string said = Out(reg + "ZENTARO_BURN_DRIVES=" + Q(r.drives) + " " + ZEN_ZBATCH " run " + Q(b) +
                                     " --burn --drive " + r.drive + " 2>" + Q(err),
                                 &st);
    std::ifstream in(err);
    const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(st, 1) << r.drive;
    EXPECT_EQ(said, "") << "no job ran";
    EXPECT_EQ(errors.rfind(r.said, 0), 0u) << errors;
    EXPECT_FALSE(fs::exists(t / "o/a0.bmp"));
    EXPECT_FALSE(fs::exists(t / "disc.iso"));
  }
  // The last number is the file drive.
  std::string said = Out(reg + "ZENTARO_BURN_DRIVES=" + Q(disc) + " " + ZEN_ZBATCH " run " + Q(b) + " --burn --drive " +
                             std::to_string(drives) + " 2>/dev/null",
                         &st);
  EXPECT_EQ(st, 0) << said;
  EXPECT_NE(said.find("burn: written: 1 of 1 output on the disc\n"), std::string::npos) << said;
  EXPECT_EQ(burn::XorrisoSessions(Out("xorriso -indev " + Q(disc) + " -toc 2>&1")).size(), 1u);
  // A drive that takes no write: the writer's two-line reason on one line.
  said = Out(reg + "ZENTARO_BURN_DRIVES=stdio:/dev/null " ZEN_ZBATCH " run " + Q(b) +
                                   " --burn --drive stdio:/dev/null 2>/dev/null",
                               &st);
  EXPECT_EQ(st, 1);
  std::istringstream lines(said);
  int burnLines = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.rfind("job ", 0) == 0 || line.rfind("burn: ", 0) == 0) << said;
    burnLines += line.rfind("burn: the disc was not written: ", 0) == 0;
  }
  EXPECT_EQ(burnLines, 1) << said;
}
#endif

#ifdef ZEN_ZBATCH
// An output name whose length byte runs past its end holds NUL bytes: zbatch
// lists and runs the jobs before it and refuses it, naming the batch file,
// the job and the field; no output is written under such a name.
TEST_F(ExportOracle, ZbatchRefusesNamesHoldingNulBytes) {
  TempDir t;
  const std::string env = "ZENTARO_REGISTRY=" + Q(t / "reg.db") + " ";
  const std::string zb = env + ZEN_ZBATCH;
  fs::create_directories(t.path / "o");
  const std::string b = t / "b.qpb";
  int st = 0;
  for (const char* out : {"o/one.bmp", "o/x.bmp"}) {
    Out(zb + " add " + Q(b) + " " + Q(Source()) + " --out " + Q(t / out) + " --format 4 --from 0 --to 1", &st);
    ASSERT_EQ(st, 0) << out;
  }
  {
    std::fstream io(b, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(static_cast<std::streamoff>(video::VideoState::kSize + 4 + video::kBatchOutputNameOffset));
    io.put(char(255));
  }
  const std::string refusal = b + ": Batch job 2: its output file name (state offset 5422) holds a NUL byte";
  std::string said = Out(zb + " list " + Q(b) + " 2>&1", &st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(said, "1\t" + t / "o/one.bmp" + "\nzbatch: " + refusal + "\n");
  said = Out(zb + " run " + Q(b) + " 2>&1", &st);
  EXPECT_EQ(st, 1) << said;
  EXPECT_NE(said.find("job 1/1 " + t / "o/one.bmp" + ": written"), std::string::npos) << said;
  EXPECT_NE(said.find(refusal), std::string::npos) << said;
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(t.path / "o")) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"one000.bmp", "one001.bmp", "x~.AVI"})) << said;
}
#endif

#ifdef ZEN_ZBATCH
namespace {

// zbatch burning batches of the source's AVIs onto a file used as the
// drive, in a folder of its own, and xorriso reading that file back.
struct ZbatchBurnDesk {
  TempDir t;
  std::string source;
  std::string disc = t / "disc.iso";
  std::string zb = "ZENTARO_REGISTRY=" + Q(t / "reg.db") + " ZENTARO_BURN_DRIVES=" + Q("stdio:" + disc) + " " +
                   ZEN_ZBATCH;
  std::string burn = " --burn --drive " + Q("stdio:" + disc);
  std::string err = t / "err.txt";

  explicit ZbatchBurnDesk(std::string src) : source(std::move(src)) {}

  // The file's bytes in one read (a byte at a time, images of tens of MB
  // take seconds under the sanitizers).
  static std::string Slurp(const std::string& f) { return zen::testing::ReadAll(f); }
  std::string Xorriso(const std::string& args) const {
    return Out("xorriso -indev " + Q("stdio:" + disc) + " " + args + " 2>&1");
  }
  // The sessions xorriso lists, as (start block, blocks).
  std::vector<std::pair<int, int>> Toc() const { return burn::XorrisoSessions(Xorriso("-toc")); }
  int Sessions() const { return static_cast<int>(Toc().size()); }
  // A file of the session at block `sbsector` (-1: the newest) as xorriso
  // extracts it; empty when it cannot.
  std::string Extract(const std::string& discPath, int sbsector = -1) const {
    const std::string out = t / "extracted";
    fs::remove(out);
    int st = 0;
    Out("xorriso -osirrox on " + (sbsector >= 0 ? "-load sbsector " + std::to_string(sbsector) + " " : "") +
            "-indev " + Q("stdio:" + disc) + " -extract " + Q(discPath) + " " + Q(out) + " >/dev/null 2>&1",
        &st);
    return st == 0 ? Slurp(out) : std::string();
  }
  // A batch of AVI jobs over the source, each into folder `dir`.
  std::string Batch(const std::string& name, const std::string& dir,
                    const std::vector<std::pair<std::string, int>>& outs) const {
    fs::create_directories(t.path / dir);
    const std::string b = t / name;
    for (const auto& [out, last] : outs) {
      int st = 0;
      Out(zb + " add " + Q(b) + " " + Q(source) + " --out " + Q(t / (dir + "/" + out)) + " --format 1 --from 0 --to " +
              std::to_string(last),
          &st);
      EXPECT_EQ(st, 0) << out;
    }
    return b;
  }
  // Runs the batch with the burn and `flags`; its standard output.
  std::string Run(const std::string& batch, const std::string& flags, int& st) const {
    return Out(zb + " run " + Q(batch) + burn + flags + " 2>" + Q(err), &st);
  }
  // One output, k.avi of one frame, burned at the disc's root, from a
  // folder of its own for each run; `k` receives its bytes.
  std::string RunK(const std::string& flags, int& st, std::string& k) {
    const std::string dir = "k" + std::to_string(++kRuns);
    const std::string out = Run(Batch(dir + ".qpb", dir, {{"k.avi", 0}}), flags, st);
    k = Slurp(t / (dir + "/k.avi"));
    return out;
  }
  int kRuns = 0;
};

}  // namespace

// `zbatch run --burn` over a file used as the drive, read back with xorriso:
// what it says is on the disc is what the disc holds. An output whose name
// the imported disc's folder already holds stays off the disc (the disc's
// file is kept byte for byte) and is named on stdout; a batch with no output
// left to write writes no session; a failed write says why; each exits 1.
TEST_F(ExportOracle, ZbatchBurnPutsOnTheDiscWhatItSays) {
  ZbatchBurnDesk desk(Source());
  TempDir& t = desk.t;
  const std::string& disc = desk.disc;
  const std::string& zb = desk.zb;
  const std::string& burn = desk.burn;
  const std::string& err = desk.err;
  int st = 0;

  // The first session: v.avi of 10 frames.
  std::string said = desk.Run(desk.Batch("b1.qpb", "o1", {{"v.avi", 9}}), "", st);
  ASSERT_EQ(st, 0) << said << desk.Slurp(err);
  EXPECT_NE(said.find("burn: written: 1 of 1 output on the disc\n"), std::string::npos) << said;
  ASSERT_EQ(desk.Sessions(), 1) << desk.Xorriso("-toc");
  const std::string first = desk.Slurp(t / "o1/v.avi");

  // Its only output's name is on the imported disc: no session.
  const std::string v2 = t / "o2/v.avi";
  said = desk.Run(desk.Batch("b2.qpb", "o2", {{"v.avi", 4}}), " --import", st);
  EXPECT_EQ(st, 1) << said;
  EXPECT_NE(said.find("burn: not on the disc: " + v2 + " (a file of that name is already in that folder on the disc)\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("burn: the disc was not written: not one of the 1 output could be put on it\n"),
            std::string::npos)
      << said;
  EXPECT_NE(desk.Slurp(err).find("zbatch: Processing Complete\nThe disc was not written: not one of the 1 output could be "
                            "put on it\nNot put on the disc: " + v2),
            std::string::npos)
      << desk.Slurp(err);
  EXPECT_EQ(desk.Sessions(), 1) << desk.Xorriso("-toc");

  // One new output and one clash: the new one is written, the clash named,
  // the disc's v.avi is still the first one.
  const std::string v3 = t / "o3/v.avi";
  said = desk.Run(desk.Batch("b3.qpb", "o3", {{"v.avi", 4}, {"w.avi", 2}}), " --import", st);
  EXPECT_EQ(st, 1) << said;
  EXPECT_NE(said.find("burn: not on the disc: " + v3 + " (a file of that name is already in that folder on the disc)\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("burn: written: 1 of 2 outputs on the disc\n"), std::string::npos) << said;
  EXPECT_EQ(desk.Sessions(), 2) << desk.Xorriso("-toc");
  const std::string found = desk.Xorriso("-find / -type f");
  EXPECT_NE(found.find("'/v.avi'"), std::string::npos) << found;
  EXPECT_NE(found.find("'/w.avi'"), std::string::npos) << found;
  Out("xorriso -osirrox on -indev " + Q("stdio:" + disc) + " -extract /v.avi " + Q(t / "v.out") + " -extract /w.avi " +
          Q(t / "w.out") + " >/dev/null 2>&1",
      &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(desk.Slurp(t / "v.out"), first);
  EXPECT_NE(desk.Slurp(t / "v.out"), desk.Slurp(v3));
  EXPECT_EQ(desk.Slurp(t / "w.out"), desk.Slurp(t / "o3/w.avi"));

  // The disc cannot take the session (the file may not grow past a limit,
  // as a full disc): the box and stdout say why; no session is added.
  const std::string b4 = desk.Batch("b4.qpb", "o4", {{"x.avi", 9}});
  const auto limit = fs::file_size(disc) + 512 * 1024;
  said = Out("bash -c \"trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + ":" + std::to_string(limit) +
                 " env " + zb + " run " + Q(b4) + burn + " 2>" + Q(err) + "\"",
             &st);
  EXPECT_EQ(st, 1) << said << desk.Slurp(err);
  EXPECT_NE(said.find("burn: the disc was not written: Burn run failed: Cannot write desired amount of "),
            std::string::npos)
      << said;
  EXPECT_NE(desk.Slurp(err).find("zbatch: Processing Complete\nThe disc was not written: Burn run failed: Cannot write"),
            std::string::npos)
      << desk.Slurp(err);
  EXPECT_NE(said.find("(File too large)"), std::string::npos) << said;
  EXPECT_EQ(desk.Sessions(), 2) << desk.Xorriso("-toc");
}
// `zbatch run --burn` over images whose table of sessions is read from
// their own head: another program's image (one session at block 0) is not
// written without the import that keeps its files, and is with it; a head
// that misstates the image's size is not followed (the image stays byte for
// byte, its first session readable at its own start); an image cut inside
// its last session, or whose last session misstates its size, is written
// and told so exactly when the disc holds the new file.
TEST_F(ExportOracle, ZbatchBurnKeepsWhatTheDiscHolds) {
  ZbatchBurnDesk desk(Source());
  TempDir& t = desk.t;
  int st = 0;
  auto put = [&](const std::string& image) { fs::copy_file(image, desk.disc, fs::copy_options::overwrite_existing); };
  // One output, k.avi of one frame, burned at the disc's root; a folder of
  // its own for each run.
  std::string k;
  auto run = [&](const std::string& flags) { return desk.RunK(flags, st, k); };

  // Another program's image holding a.avi.
  fs::create_directories(t.path / "src");
  std::string a(100000, '\0');
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::ofstream(t / "src/a.avi", std::ios::binary) << a;
  const std::string plain = t / "plain.iso";
  Out("xorriso -as mkisofs -R -J -o " + Q(plain) + " " + Q(t / "src") + " >/dev/null 2>&1", &st);
  ASSERT_EQ(st, 0);
  put(plain);
  ASSERT_EQ(desk.Toc().size(), 1u);
  ASSERT_EQ(desk.Toc()[0].first, 0);
  std::string said = run("");
  EXPECT_EQ(st, 1) << said;
  EXPECT_NE(said.find("burn: the disc was not written: The disc's session at block 0 would no longer be found after "
                      "this write: import the last session, and its files are written into the new one\n"),
            std::string::npos)
      << said;
  EXPECT_TRUE(desk.Slurp(desk.disc) == desk.Slurp(plain)) << "the image changed";
  said = run(" --import");
  EXPECT_EQ(st, 0) << said << desk.Slurp(desk.err);
  EXPECT_NE(said.find("burn: written: 1 of 1 output on the disc\n"), std::string::npos) << said;
  EXPECT_EQ(desk.Toc().size(), 1u) << desk.Xorriso("-toc");
  EXPECT_TRUE(desk.Extract("/a.avi") == a);
  EXPECT_TRUE(desk.Extract("/k.avi") == k);

  // Two sessions written here: v.avi, then w.avi beside it.
  fs::remove(desk.disc);
  desk.Run(desk.Batch("v.qpb", "v", {{"v.avi", 0}}), "", st);
  ASSERT_EQ(st, 0);
  desk.Run(desk.Batch("w.qpb", "w", {{"w.avi", 0}}), " --import", st);
  ASSERT_EQ(st, 0);
  const std::string v = desk.Slurp(t / "v/v.avi"), two = t / "two.iso";
  fs::copy_file(desk.disc, two);
  const auto toc = desk.Toc();
  ASSERT_EQ(toc.size(), 2u);
  ASSERT_EQ(toc[0].first, 32);
  const int s2 = toc[1].first, next = (s2 + toc[1].second + 31) / 32 * 32;
  // Changes to a copy of it, put in the drive.
  auto variant = [&](const std::function<void(std::fstream&)>& change) {
    put(two);
    std::fstream f(desk.disc, std::ios::binary | std::ios::in | std::ios::out);
    change(f);
  };
  // A volume descriptor's volume-space size, both byte orders.
  auto size = [](int block, uint32_t blocks) {
    return [=](std::fstream& f) {
      char both[8];
      for (int i = 0; i < 4; ++i) both[i] = both[7 - i] = static_cast<char>(blocks >> (8 * i));
      f.seekp(std::streamoff(block) * 2048 + 80);
      f.write(both, 8);
    };
  };

  const struct {
    const char* what;
    uint32_t headSize;
    const char* reason;
    bool import;  // the table lists a session (one it makes up) to import
  } damaged[] = {{"head's size 2^31-1", 0x7fffffff, "the next session would start at block -2147483648", true},
                 {"head's size 0", 0, "the next session would start at block 0", false}};
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    variant(size(16, d.headSize));
    const std::string before = desk.Slurp(desk.disc);
    said = run("");
    EXPECT_EQ(st, 1) << said;
    EXPECT_NE(said.find(std::string("burn: the disc was not written: The disc's table of sessions is damaged: ") +
                        d.reason + "\n"),
              std::string::npos)
        << said;
    if (d.import) {
      // Nothing is read from such a table either.
      said = run(" --import");
      EXPECT_EQ(st, 1) << said;
      EXPECT_NE(said.find("burn: the disc was not written"), std::string::npos) << said;
    }
    EXPECT_TRUE(desk.Slurp(desk.disc) == before) << "the image changed";
    EXPECT_TRUE(desk.Extract("/v.avi", 32) == v);
  }

  // Cut inside session 2: its w.avi lies past the cut. An import would put
  // it into the new session as zeros, and is refused; without one, the
  // session is written after session 2's end.
  auto cut = [&](std::fstream&) { fs::resize_file(desk.disc, std::uintmax_t(s2 + toc[1].second / 2) * 2048); };
  {
    variant(cut);
    const std::string before = desk.Slurp(desk.disc);
    said = run(" --import");
    EXPECT_EQ(st, 1) << said;
    EXPECT_NE(said.find("burn: the disc was not written: its last session could not be imported: 1 of its files "
                        "lies past the end of what the disc can give (block " +
                        std::to_string(s2 + toc[1].second / 2) + "): /w.avi\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(desk.Slurp(desk.disc) == before) << "the image changed";
  }
  // Without the import a new head would list session 2 again at a size
  // its data does not have (cut short, or its descriptor changed so that
  // its checksum tags no longer match): refused, the image as it was.
  const struct {
    const char* what;
    std::function<void(std::fstream&)> change;
  } refused[] = {{"cut inside session 2", cut}, {"session 2's size 17", size(s2 + 16, 17)}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    variant(c.change);
    const std::string before = desk.Slurp(desk.disc);
    said = run("");
    EXPECT_EQ(st, 1) << said << desk.Slurp(desk.err);
    EXPECT_NE(said.find("burn: the disc was not written: The session is not written: the disc holds a session that "
                        "was cut short, at block " +
                        std::to_string(s2) + ": "),
              std::string::npos)
        << said;
    EXPECT_TRUE(desk.Slurp(desk.disc) == before) << "the image changed";
    EXPECT_TRUE(desk.Extract("/v.avi", 32) == v);
  }
  (void)next;
}
#endif

#ifdef ZEN_ZBATCH
namespace {

// Sets the volume-space size of the volume descriptor at `block` of an
// image file: 4 bytes little-endian, then 4 big-endian, at byte 80.
void SetVolumeSpaceSize(const std::string& image, int block, uint32_t blocks) {
  char both[8];
  for (int i = 0; i < 4; ++i) both[i] = both[7 - i] = static_cast<char>(blocks >> (8 * i));
  std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(std::streamoff(block) * 2048 + 80);
  f.write(both, 8);
  EXPECT_TRUE(f.good()) << image;
}

// The one line zbatch gives for a disc not written: the reason once, with
// none of the libraries' messages the log holds.
void ExpectOneShortReason(const std::string& said) {
  const std::string head = "burn: the disc was not written: ";
  std::istringstream lines(said);
  int found = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(head, 0) != 0) continue;
    ++found;
    EXPECT_GT(line.size(), head.size()) << "no reason: " << line;
    EXPECT_LT(line.size(), 400u) << line;
    for (const char* libraries : {"WARNING :", "HINT :", "NOTE :"})
      EXPECT_EQ(line.find(libraries), std::string::npos) << line;
  }
  EXPECT_EQ(found, 1) << said;
}

}  // namespace

// An image of two sessions written here whose head says it ends before
// session 2 (at its start, or between the sessions): libisoburn then lists
// session 1 alone and would put the next session over session 2. The burn
// goes after everything the image holds, with the import and without it:
// every earlier session reads at its own start byte for byte, the new file
// from the newest session, and the import takes the tree the head presents
// (session 2's). So too for a session larger than the writer's fifo. A head
// that ends inside session 1 is refused with the writer's reason, the image
// left byte for byte.
TEST_F(ExportOracle, ZbatchBurnWritesAfterSessionsPastTheHeadsEnd) {
  ZbatchBurnDesk desk(Source());
  TempDir& t = desk.t;
  int st = 0;
  desk.Run(desk.Batch("v.qpb", "v", {{"v.avi", 0}}), "", st);
  ASSERT_EQ(st, 0) << desk.Slurp(desk.err);
  desk.Run(desk.Batch("w.qpb", "w", {{"w.avi", 0}}), " --import", st);
  ASSERT_EQ(st, 0) << desk.Slurp(desk.err);
  const std::string v = desk.Slurp(t / "v/v.avi"), w = desk.Slurp(t / "w/w.avi"), two = t / "two.iso";
  fs::copy_file(desk.disc, two);
  const auto toc = desk.Toc();
  ASSERT_EQ(toc.size(), 2u) << desk.Xorriso("-toc");
  ASSERT_EQ(toc[0].first, 32);
  const int end1 = toc[0].first + toc[0].second, s2 = toc[1].first, end2 = s2 + toc[1].second;
  ASSERT_LT(end1 + 1, s2) << "no room between the sessions";
  ASSERT_EQ(desk.Extract("/w.avi", s2), w);

  std::string k;
  auto run = [&](const std::string& flags) { return desk.RunK(flags, st, k); };
  const struct {
    const char* what;
    uint32_t headSize;
  } past[] = {{"head ends at session 2's start", static_cast<uint32_t>(s2)},
              {"head ends between the sessions", static_cast<uint32_t>(end1 + 1)}};
  for (const auto& c : past) {
    for (const char* flags : {"", " --import"}) {
      SCOPED_TRACE(std::string(c.what) + flags);
      fs::copy_file(two, desk.disc, fs::copy_options::overwrite_existing);
      SetVolumeSpaceSize(desk.disc, 16, c.headSize);
      const std::string said = run(flags);
      EXPECT_EQ(st, 0) << said << desk.Slurp(desk.err);
      EXPECT_NE(said.find("burn: written: 1 of 1 output on the disc\n"), std::string::npos) << said;
      const auto now = desk.Toc();
      if (now.size() != 3u) {
        ADD_FAILURE() << "not three sessions: " << desk.Xorriso("-toc");
        continue;
      }
      EXPECT_EQ(now[0].first, 32);
      EXPECT_EQ(now[1].first, s2);
      EXPECT_GE(now[2].first, end2) << "the new session lies over session 2";
      EXPECT_TRUE(desk.Extract("/v.avi", 32) == v);
      EXPECT_TRUE(desk.Extract("/v.avi", s2) == v);
      EXPECT_TRUE(desk.Extract("/w.avi", s2) == w);
      EXPECT_TRUE(desk.Extract("/k.avi") == k);
      EXPECT_TRUE(desk.Extract("/k.avi", now[2].first) == k);
      // The import takes the session the head presents, session 2, whose
      // tree holds both files (libisoburn lists session 1 alone).
      if (std::string(flags) == " --import") {
        EXPECT_TRUE(desk.Extract("/v.avi") == v);
        EXPECT_TRUE(desk.Extract("/w.avi") == w) << "session 1's tree imported";
      }
    }
  }

  // Sessions of 5 frames, the head cut to session 1's end, and a session of
  // 40 frames (9.2 MB, more than twice the writer's 4 MiB fifo) to place
  // after session 2: a moved session that large is written whole.
  fs::remove(desk.disc);
  desk.Run(desk.Batch("v5.qpb", "v5", {{"v.avi", 4}}), "", st);
  ASSERT_EQ(st, 0) << desk.Slurp(desk.err);
  desk.Run(desk.Batch("w5.qpb", "w5", {{"w.avi", 4}}), " --import", st);
  ASSERT_EQ(st, 0) << desk.Slurp(desk.err);
  const std::string v5 = desk.Slurp(t / "v5/v.avi"), w5 = desk.Slurp(t / "w5/w.avi"), two5 = t / "two5.iso";
  const auto toc5 = desk.Toc();
  ASSERT_EQ(toc5.size(), 2u) << desk.Xorriso("-toc");
  const int cut5 = toc5[0].first + toc5[0].second, s25 = toc5[1].first;
  const int after = (s25 + toc5[1].second + 31) / 32 * 32;
  ASSERT_LT(cut5, s25);
  SetVolumeSpaceSize(desk.disc, 16, static_cast<uint32_t>(cut5));
  fs::copy_file(desk.disc, two5);
  int big = 0;
  for (const char* flags : {"", " --import"}) {
    SCOPED_TRACE(std::string("a 40-frame session after the head cut to session 1's end") + flags);
    fs::copy_file(two5, desk.disc, fs::copy_options::overwrite_existing);
    const std::string dir = "big" + std::to_string(++big);
    const std::string said = desk.Run(desk.Batch(dir + ".qpb", dir, {{"k.avi", 39}}), flags, st);
    const std::string log = desk.Slurp(desk.err);
    EXPECT_EQ(st, 0) << said << log;
    EXPECT_NE(said.find("burn: written: 1 of 1 output on the disc\n"), std::string::npos) << said;
    EXPECT_NE(log.find("a session the table does not list, at block " + std::to_string(s25) +
                       ", up to block " + std::to_string(s25 + toc5[1].second - 1) +
                       "; the session starts after it, at block " + std::to_string(after) + "\n"),
              std::string::npos)
        << log;
    const std::string kb = desk.Slurp(t / (dir + "/k.avi"));
    ASSERT_GT(kb.size(), 9000000u);
    const auto now = desk.Toc();
    ASSERT_EQ(now.size(), 3u) << desk.Xorriso("-toc");
    EXPECT_EQ(now[0], toc5[0]);
    EXPECT_EQ(now[1], toc5[1]);
    EXPECT_EQ(now[2].first, after);
    EXPECT_TRUE(desk.Extract("/v.avi", toc5[0].first) == v5);
    EXPECT_TRUE(desk.Extract("/v.avi", s25) == v5);
    EXPECT_TRUE(desk.Extract("/w.avi", s25) == w5);
    EXPECT_TRUE(desk.Extract("/k.avi", after) == kb);
    EXPECT_TRUE(desk.Extract("/k.avi") == kb);
    if (std::string(flags) == " --import") {
      EXPECT_TRUE(desk.Extract("/v.avi") == v5);
      EXPECT_TRUE(desk.Extract("/w.avi") == w5) << "session 1's tree imported";
    }
  }

  // A head that ends inside session 1.
  for (const char* flags : {"", " --import"}) {
    SCOPED_TRACE(std::string("head ends inside session 1") + flags);
    fs::copy_file(two, desk.disc, fs::copy_options::overwrite_existing);
    SetVolumeSpaceSize(desk.disc, 16, 33);
    const std::string before = desk.Slurp(desk.disc);
    const std::string said = run(flags);
    EXPECT_EQ(st, 1) << said;
    ExpectOneShortReason(said);
    EXPECT_TRUE(desk.Slurp(desk.disc) == before) << "the image changed";
  }
}

namespace {

// `env` then `argv` started with SIGINT, SIGTERM and SIGXFSZ at their
// defaults and no signal blocked (whatever the test runner set), standard
// output and error into files; its pid, -1 when it could not start.
pid_t Start(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  std::vector<std::string> all = {"env", "--default-signal=INT,TERM,XFSZ"};
  all.insert(all.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (std::string& a : all) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "env", &files, &attr, args.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// "exit N" or "signal N", as `pid` ended.
std::string Ended(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return "not waited for";
  return WIFSIGNALED(st) ? "signal " + std::to_string(WTERMSIG(st)) : "exit " + std::to_string(WEXITSTATUS(st));
}

// Bytes 80-87 of block 16 (the head's size) and the image's length.
std::pair<std::string, std::uintmax_t> HeadAndLength(const std::string& image) {
  std::ifstream in(image, std::ios::binary);
  std::string head(8, '\0');
  in.seekg(16 * 2048 + 80);
  in.read(head.data(), 8);
  std::error_code ec;
  return {head, fs::file_size(image, ec)};
}

}  // namespace

// Burns ended from outside while they write, on an image of two sessions
// written here: a file-size limit the image cannot grow past, SIGINT and
// SIGTERM sent once the write has changed the image; with the head cut back
// to session 1's end (the burn moves the head past session 2 first) and as
// written. Each ends zbatch with status 1 and one "burn:" line, and the
// image is byte for byte what it was (the head put back, what the write left
// taken back).
TEST_F(ExportOracle, ZbatchBurnEndedFromOutsideLeavesTheImageAsItWas) {
  ZbatchBurnDesk desk(Source());
  TempDir& t = desk.t;
  int st = 0;
  desk.Run(desk.Batch("v.qpb", "v", {{"v.avi", 4}}), "", st);
  ASSERT_EQ(st, 0) << desk.Slurp(desk.err);
  desk.Run(desk.Batch("w.qpb", "w", {{"w.avi", 4}}), " --import", st);
  ASSERT_EQ(st, 0) << desk.Slurp(desk.err);
  const auto toc = desk.Toc();
  ASSERT_EQ(toc.size(), 2u) << desk.Xorriso("-toc");
  const std::string whole = desk.Slurp(desk.disc);
  SetVolumeSpaceSize(desk.disc, 16, static_cast<uint32_t>(toc[0].first + toc[0].second));
  const std::string cut = desk.Slurp(desk.disc);

  // The size of a 10-frame output, as the limited run writes it.
  desk.Batch("probe.qpb", "probe", {{"p.avi", 9}});
  Out(desk.zb + " run " + Q(t / "probe.qpb") + " >/dev/null 2>&1", &st);
  ASSERT_EQ(st, 0);
  const std::uintmax_t output = fs::file_size(t / "probe/p.avi");

  // The run writes its output under the limit; the session, after what the
  // image holds, would reach past it.
  const std::uintmax_t limit = std::max<std::uintmax_t>(cut.size(), output) + 64 * 1024;
  const std::vector<std::string> limited = {"prlimit", "--fsize=" + std::to_string(limit), "env"};
  const struct {
    const char* what;
    const std::string& image;
    int lastFrame;
    std::vector<std::string> prefix;  // before zbatch's own arguments
    int signal;
    const char* said;
  } cases[] = {
      {"a file-size limit, the head moved", cut, 9, limited, 0, "(File too large)"},
      {"a file-size limit", whole, 9, limited, 0, "(File too large)"},
      {"SIGINT, the head moved", cut, 119, {}, SIGINT, "zbatch: Interrupt: the write is aborted"},
      {"SIGINT", whole, 119, {}, SIGINT, "zbatch: Interrupt: the write is aborted"},
      {"SIGTERM, the head moved", cut, 119, {}, SIGTERM, "zbatch: Terminated: the write is aborted"},
      {"SIGTERM", whole, 119, {}, SIGTERM, "zbatch: Terminated: the write is aborted"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(desk.disc, std::ios::binary | std::ios::trunc) << c.image;
    const std::string dir = "x" + std::to_string(++n);
    const std::string batch = desk.Batch(dir + ".qpb", dir, {{"x.avi", c.lastFrame}});
    std::vector<std::string> argv = c.prefix;
    for (const std::string& a : {"ZENTARO_REGISTRY=" + (t / "reg.db"), "ZENTARO_BURN_DRIVES=stdio:" + desk.disc,
                                 std::string(ZEN_ZBATCH), std::string("run"), batch, std::string("--burn"),
                                 std::string("--drive"), "stdio:" + desk.disc})
      argv.push_back(a);
    const std::string out = t / (dir + ".out");
    const pid_t pid = Start(argv, out, desk.err);
    ASSERT_GT(pid, 0);
    if (c.signal) {
      // Once the write has changed the image (its head moved, or the
      // session's first blocks past its end).
      const auto before = HeadAndLength(desk.disc);
      bool changed = false;
      for (int waited = 0; waited < 600000 && !changed; ++waited) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) break;
        changed = HeadAndLength(desk.disc) != before;
        if (!changed) usleep(1000);
      }
      ASSERT_TRUE(changed) << "the write never changed the image: " << desk.Slurp(desk.err);
      kill(pid, c.signal);
    }
    EXPECT_EQ(Ended(pid), "exit 1") << desk.Slurp(desk.err);
    const std::string said = desk.Slurp(out);
    ExpectOneShortReason(said);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << "the job's line and the burn's alone: " << said;
    EXPECT_NE((said + desk.Slurp(desk.err)).find(c.said), std::string::npos) << said << desk.Slurp(desk.err);
    EXPECT_TRUE(desk.Slurp(desk.disc) == c.image) << "the image changed";
  }
}

// The state of process `pid` as /proc gives it ('T' stopped, 't' stopped
// by a tracer, 'Z' ended), '?' when it is gone.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// SIGINT at moments spread over a burn, from just before its write starts
// to the end of zbatch: each sent while zbatch is stopped (SIGSTOP), so
// that it lands where zbatch stopped, not later. Whatever the moment, a
// signal zbatch was alive to receive never ends it with status 0: it is
// ended by the signal (before the burn or once its result is printed), or
// it prints one "burn:" line that says what the disc holds (a new xorriso
// reads the session of a "written" line, no session after "not written")
// and exits 1. What the disc holds is always whole.
TEST_F(ExportOracle, ZbatchSignalsEndItOrAreSaidAtEveryMomentOfABurn) {
  ZbatchBurnDesk desk(Source());
  TempDir& t = desk.t;
  // One batch for every run: one frame into s/x.avi, made again each time.
  const std::string batch = desk.Batch("s.qpb", "s", {{"x.avi", 0}});
  auto run = [&](const std::string& dir, const std::function<void(pid_t)>& during) {
    fs::remove(desk.disc);
    fs::remove(t / "s/x.avi");
    const std::vector<std::string> argv = {"ZENTARO_REGISTRY=" + (t / "reg.db"),
                                           "ZENTARO_BURN_DRIVES=stdio:" + desk.disc,
                                           std::string(ZEN_ZBATCH),
                                           "run",
                                           batch,
                                           "--burn",
                                           "--drive",
                                           "stdio:" + desk.disc};
    const pid_t pid = Start(argv, t / (dir + ".out"), desk.err);
    EXPECT_GT(pid, 0);
    if (pid <= 0) return std::string();
    // From where the burn begins.
    for (int i = 0; i < 60000 && desk.Slurp(desk.err).find(">>> STARTING BURNCD") == std::string::npos; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) != 0) return std::string("ended before the burn");
      usleep(1000);
    }
    during(pid);
    return Ended(pid);
  };
  // How long the write runs, left alone: from the burn's start to its end.
  auto t0 = std::chrono::steady_clock::now();
  double burn = 0;
  ASSERT_EQ(run("alone", [&](pid_t pid) {
              t0 = std::chrono::steady_clock::now();
              while (desk.Slurp(desk.err).find(">>> BURN Complete") == std::string::npos && waitpid(pid, nullptr, WNOHANG) == 0)
                usleep(1000);
              burn = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            }),
            "exit 0");
  // While it writes (shares of that time), and as it ends (once its end is
  // said, while the drive is ejected and the result printed, and after).
  const struct {
    const char* what;
    bool afterEnd;  // counted from when the write's end is said
    double at;      // a share of the write's time, or milliseconds after its end
  } moments[] = {{"as the write starts", false, 0},         {"half way into the write", false, 0.5},
                 {"at four fifths of the write", false, 0.8}, {"as the write ends", false, 0.95},
                 {"once its end is said", true, 0},          {"20 ms after its end is said", true, 20}};
  const int count = static_cast<int>(std::size(moments));
  int stopped = 0, killed = 0, written = 0, notWritten = 0, late = 0;
  for (int m = 0; m < count; ++m) {
    SCOPED_TRACE(std::string("SIGINT ") + moments[m].what);
    bool delivered = false;
    const std::string dir = "m" + std::to_string(m);
    const std::string ended = run(dir, [&](pid_t pid) {
      if (!moments[m].afterEnd) {
        usleep(static_cast<useconds_t>(burn * moments[m].at * 1e6));
      } else {
        auto endSaid = [&] {
          const std::string e = desk.Slurp(desk.err);
          return e.find(">>> BURN Complete") != std::string::npos || e.find(">>> BURN ERROR") != std::string::npos;
        };
        while (!endSaid() && waitpid(pid, nullptr, WNOHANG) == 0) usleep(200);
        usleep(static_cast<useconds_t>(moments[m].at * 1000));
      }
      kill(pid, SIGSTOP);
      char state = '?';
      for (int i = 0; i < 2000 && (state = ProcessState(pid)) != 'T' && state != 'Z' && state != '?' && state != 't'; ++i)
        usleep(500);
      // Stopped: the signal lands there. Ended, or held by a tracer (the
      // sanitizers' leak check at exit), zbatch is past receiving it.
      delivered = state == 'T';
      if (delivered) kill(pid, SIGINT);
      kill(pid, SIGCONT);
    });
    const std::string out = desk.Slurp(t / (dir + ".out")), err = desk.Slurp(desk.err);
    const auto toc = desk.Toc();
    EXPECT_LE(toc.size(), 1u) << desk.Xorriso("-toc");
    if (!toc.empty()) {
      EXPECT_EQ(desk.Extract("/x.avi"), desk.Slurp(t / "s/x.avi")) << "the session on the disc is not whole";
    }
    std::printf("SIGINT %s: %s%s\n", moments[m].what, delivered ? "" : "(not received) ", ended.c_str());
    if (!delivered) {
      ++late;
      continue;
    }
    ++stopped;
    EXPECT_NE(ended, "exit 0") << "a signal zbatch received did not change its status\n" << out << err;
    if (ended == "signal 2") {
      ++killed;
      continue;
    }
    EXPECT_EQ(ended, "exit 1") << out << err;
    EXPECT_NE(err.find("zbatch: Interrupt: "), std::string::npos) << err;
    const bool told = out.find("burn: written: 1 of 1 output on the disc\n") != std::string::npos;
    EXPECT_TRUE(told || out.find("burn: the disc was not written") != std::string::npos) << out;
    EXPECT_EQ(toc.size(), told ? 1u : 0u) << out << desk.Xorriso("-toc");
    ++(told ? written : notWritten);
  }
  std::printf("SIGINT at %d moments of a burn: %d while zbatch ran (ended by the signal %d; exit 1 with the disc "
              "written %d, not written %d), %d once it was past receiving it.\n",
              count, stopped, killed, written, notWritten, late);
  EXPECT_GT(stopped, count / 2);
}

// Another program's image with a partition appended after its ISO tree
// (the tree's size ends before it): with the import, the new session goes
// after the partition, whose bytes stay as they were; the old files and the
// new one read from the newest session.
TEST_F(ExportOracle, ZbatchBurnKeepsAPartitionAppendedToTheImage) {
  ZbatchBurnDesk desk(Source());
  TempDir& t = desk.t;
  int st = 0;
  fs::create_directories(t.path / "src");
  auto noise = [](size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
      seed = seed * 1664525u + 1013904223u;
      c = static_cast<char>(seed >> 24);
    }
    return s;
  };
  const std::string old = noise(50000, 1), part = noise(300 * 1024, 2);
  std::ofstream(t / "src/old.bin", std::ios::binary) << old;
  std::ofstream(t / "part.img", std::ios::binary) << part;
  const std::string app = t / "app.iso";
  Out("xorriso -as mkisofs -J -R -append_partition 2 0x83 " + Q(t / "part.img") + " -o " + Q(app) + " " +
          Q(t / "src") + " >/dev/null 2>&1",
      &st);
  ASSERT_EQ(st, 0);
  // MBR partition 2's extent, in 512-byte sectors, field by field.
  const std::string image = desk.Slurp(app);
  ASSERT_GE(image.size(), 512u);
  ASSERT_EQ(static_cast<uint8_t>(image[510]), 0x55);
  ASSERT_EQ(static_cast<uint8_t>(image[511]), 0xAA);
  auto le32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(image[at + static_cast<size_t>(i)]);
    return v;
  };
  const size_t entry = 446 + 16;
  ASSERT_EQ(static_cast<uint8_t>(image[entry + 4]), 0x83);
  const uint64_t start = uint64_t(le32(entry + 8)) * 512, bytes = uint64_t(le32(entry + 12)) * 512;
  ASSERT_GE(bytes, part.size());
  ASSERT_LE(start + bytes, image.size());
  const std::string extent = image.substr(start, bytes);
  ASSERT_TRUE(extent.compare(0, part.size(), part) == 0) << "the partition is not where the MBR says";
  fs::copy_file(app, desk.disc);
  ASSERT_EQ(desk.Toc().size(), 1u) << desk.Xorriso("-toc");
  ASSERT_LT(uint64_t(desk.Toc()[0].second) * 2048, start + bytes) << "the tree's size covers the partition";

  const std::string said = desk.Run(desk.Batch("k.qpb", "k", {{"k.avi", 0}}), " --import", st);
  EXPECT_EQ(st, 0) << said << desk.Slurp(desk.err);
  EXPECT_NE(said.find("burn: written: 1 of 1 output on the disc\n"), std::string::npos) << said;
  const std::string now = desk.Slurp(desk.disc);
  ASSERT_GE(now.size(), start + bytes);
  EXPECT_TRUE(now.compare(start, bytes, extent) == 0) << "the partition's bytes changed";
  EXPECT_TRUE(desk.Extract("/old.bin") == old) << desk.Xorriso("-toc");
  EXPECT_TRUE(desk.Extract("/k.avi") == desk.Slurp(t / "k/k.avi")) << desk.Xorriso("-toc");
}
#endif

#if defined(ZEN_ZBATCH) && defined(ZEN_VSFFGEN)
TEST_F(ExportOracle, ZbatchVsf) {
  TempDir t;
  const std::string env = "ZENTARO_REGISTRY=" + Q(t / "reg.db") + " ";
  int st = 0;
  const std::string q = t / "q.vsf";
  Out(ZEN_VSFFGEN " --series qx --width 64 --height 16 --frames 10 " + Q(q) + " >/dev/null", &st);
  ASSERT_EQ(st, 0);
  Out(env + ZEN_ZREGSVR " " + Q(ZEN_QX_MODULE) + " >/dev/null", &st);
  ASSERT_EQ(st, 0);
  fs::create_directories(t.path / "o");
  const std::string b = t / "b.qpb";
  std::string err = Out(env + ZEN_ZBATCH " add " + Q(b) + " " + Q(q) + " --out " + Q(t / "o/v.bmp") +
                        " --format 4 2>&1", &st);
  if (st != 0 && err.find("code 100") != std::string::npos)
    GTEST_SKIP() << "the converter object lacks members the loader reads: " << err;
  ASSERT_EQ(st, 0) << err;
  std::string lines = Out(env + ZEN_ZBATCH " run " + Q(b) + " 2>&1", &st);
  ASSERT_EQ(st, 0) << lines;
  std::vector<std::string> files;
  for (auto& e : fs::directory_iterator(t.path / "o")) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 10u) << lines;
  // The job opened with conversion class 0 (no VSFConversion setting).
  const std::string ref = t / "ref.bmp";
  Out(env + ZEN_QXCONV " dump " + Q(q) + " --class 0 --frame 3 --out " + Q(ref) + " 2>/dev/null", &st);
  if (st != 0) GTEST_SKIP() << "the converter does not convert frames in this build";
  auto want = imagefile::load(ref), got = imagefile::load(files[3]);
  ASSERT_TRUE(want.ok() && got.ok()) << want.error << got.error;
  EXPECT_EQ(cv::norm(want.image, got.image, cv::NORM_INF), 0);
}
#endif
