// AVI reading against FFmpeg's own command-line decode and against files
// from the independent Python writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zen/avi/avi.h"
#include "scratch_dir.h"

using namespace zen::avi;
namespace fs = std::filesystem;

namespace {
const fs::path& Dir() { return zen::testing::ProcessScratch("zen_avi_oracle_"); }

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path MakeFfmpegAvi(const std::string& name, const std::string& codecArgs) {
  fs::path out = Dir() / name;
  if (!fs::exists(out)) {
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 50 " + codecArgs +
                      " '" + out.string() + "'";
    EXPECT_EQ(Shell(cmd), 0) << cmd;
  }
  return out;
}

cv::Mat Reference(const fs::path& avi, int n) {
  fs::path raw = Dir() / (avi.stem().string() + "_" + std::to_string(n) + ".raw");
  std::string cmd = "ffmpeg -v error -y -i '" + avi.string() + "' -vf \"select=eq(n\\," + std::to_string(n) +
                    ")\" -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt bgr24 '" + raw.string() + "'";
  EXPECT_EQ(Shell(cmd), 0) << cmd;
  auto bytes = ReadAll(raw);
  if (bytes.size() != 320u * 240 * 3) return {};
  return cv::Mat(240, 320, CV_8UC3, bytes.data()).clone();
}

double Psnr(const cv::Mat& a, const cv::Mat& b) {
  double mse = cv::norm(a, b, cv::NORM_L2SQR) / double(a.total() * a.channels());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}
}  // namespace

TEST(AviOracle, FramesEqualFfmpeg) {
  struct { const char* name; const char* args; bool exact; } cases[] = {
      {"bgr24.avi", "-c:v rawvideo -pix_fmt bgr24", true},
      {"pal8.avi", "-c:v rawvideo -pix_fmt pal8", true},
      {"mjpeg.avi", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3", false},
  };
  for (auto c : cases) {
    fs::path avi = MakeFfmpegAvi(c.name, c.args);
    AviReader r;
    ASSERT_EQ(r.open(avi.string()), 0u) << r.error();
    EXPECT_EQ(r.info().frameCount, 50) << c.name;
    EXPECT_EQ(r.info().width, 320);
    cv::Mat ref = Reference(avi, 17);
    ASSERT_FALSE(ref.empty());
    // Random order first, then play order from 10: both reach frame 17.
    for (int n : {40, 17, 3, 17}) {
      cv::Mat m;
      ASSERT_TRUE(r.readFrame(n, m)) << c.name << " " << n;
      if (n == 17) {
        if (c.exact) {
          EXPECT_EQ(cv::norm(m, ref, cv::NORM_INF), 0) << c.name;
        } else {
          EXPECT_GE(Psnr(m, ref), 40.0) << c.name;
        }
      }
    }
    cv::Mat seq;
    for (int n = 10; n <= 17; ++n) ASSERT_TRUE(r.readFrame(n, seq));
    if (c.exact) {
      EXPECT_EQ(cv::norm(seq, ref, cv::NORM_INF), 0) << c.name;
    }
    cv::Mat keep = seq.clone();
    EXPECT_FALSE(r.readFrame(50, seq));
    EXPECT_EQ(cv::norm(seq, keep, cv::NORM_INF), 0);  // the caller keeps its picture
  }
}

TEST(AviOracle, PythonWriterFiles) {
  const std::string py = ZEN_PYTHON, tool = std::string(ZEN_SOURCE_DIR) + "/tools/py/make_avi.py";
  struct { const char* name; const char* args; int tzero; } cases[] = {
      {"pal16.avi", "--bits 8 --colours 16 --qlzt top --tzero 5", 5},
      {"hdrl.avi", "--qlzt hdrl --tzero 12", 12},
      {"after.avi", "--qlzt after-idx1 --tzero -3", -3},
      {"none.avi", "", 0},
  };
  for (auto c : cases) {
    fs::path p = Dir() / c.name;
    ASSERT_EQ(Shell(py + " " + tool + " '" + p.string() + "' --frames 6 --size 33x7 " + c.args), 0);
    auto chunk = findChunkInFile(p.string(), FourCC("qlzt"), 8378);
    if (c.tzero == 0) {
      EXPECT_FALSE(chunk.has_value());
    } else {
      ASSERT_TRUE(chunk.has_value()) << c.name;
      ASSERT_EQ(chunk->size(), 8378u);
      int32_t tz;
      std::memcpy(&tz, chunk->data() + 776, 4);
      EXPECT_EQ(tz, c.tzero);
    }
    AviReader r;
    ASSERT_EQ(r.open(p.string()), 0u) << r.error();
    EXPECT_EQ(r.info().frameCount, 6);
    cv::Mat m;
    ASSERT_TRUE(r.readFrame(4, m));
    ASSERT_EQ(m.cols, 33);
    // The writer's pixel formula, top-down.
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 33; ++x) {
        cv::Vec3b want;
        if (std::string(c.name) == "pal16.avi") {
          int idx = (x + y + 4) % 16;
          uint8_t v = uint8_t(int(idx * 255 / 15.0));
          want = cv::Vec3b(v, v, v);
        } else {
          want = cv::Vec3b(uint8_t((x * 3 + 4) & 255), uint8_t((y * 5 + 8) & 255), uint8_t((x + y + 28) & 255));
        }
        ASSERT_EQ(m.at<cv::Vec3b>(y, x), want) << c.name << " " << x << "," << y;
      }
  }
}

TEST(AviOracle, AudioOnlyAndZeroFrames) {
  fs::path audio = Dir() / "audio.avi";
  ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i sine=duration=0.2 -c:a pcm_s16le '" + audio.string() + "'"), 0);
  AviReader r;
  EXPECT_EQ(r.open(audio.string()), AVIERR_NODATA);
  EXPECT_NE(r.error().find("no video"), std::string::npos) << r.error();
  fs::path empty = Dir() / "empty.avi";
  ASSERT_EQ(Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/make_avi.py '" + empty.string() +
                "' --frames 0"),
            0);
  EXPECT_NE(r.open(empty.string()), 0u);
}

namespace {

// What a command prints, through a file in the scratch folder.
std::string Capture(const std::string& cmd) {
  const fs::path out = Dir() / "captured";
  Shell(cmd + " > '" + out.string() + "'");
  const std::vector<uint8_t> bytes = ReadAll(out);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Files cut short (a copy that stopped, a camera that lost power): no index,
// or one that ends before the frames do. Every frame FFmpeg finds is counted
// and read as FFmpeg decodes it.
TEST(AviOracle, FilesCutShortOpenWithEveryFrame) {
  struct Codec {
    const char* name;
    const char* args;
    double minPsnr;
  } codecs[] = {{"raw", "-c:v rawvideo -pix_fmt bgr24", 99}, {"mjpeg", "-c:v mjpeg -q:v 3", 40}};
  for (const Codec& c : codecs) {
    SCOPED_TRACE(c.name);
    const fs::path whole = Dir() / (std::string("whole_") + c.name + ".avi");
    ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 200 " + std::string(c.args) +
                    " '" + whole.string() + "'"),
              0);
    const std::vector<uint8_t> bytes = ReadAll(whole);
    AviReader full;
    ASSERT_EQ(full.open(whole.string()), 0u) << full.error();
    EXPECT_EQ(full.info().frameCount, 200);
    EXPECT_FALSE(full.info().indexRebuilt);
    // Cut inside the frames at three points, and just before the index.
    const std::string text(bytes.begin(), bytes.end());
    const size_t idx1 = text.rfind("idx1");
    ASSERT_NE(idx1, std::string::npos);
    for (size_t cut : {bytes.size() * 3 / 10 + 7, bytes.size() * 61 / 100 + 1, bytes.size() * 97 / 100, idx1}) {
      SCOPED_TRACE(cut);
      const fs::path f = Dir() / (std::string("cut_") + c.name + std::to_string(cut) + ".avi");
      std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(cut));
      // Appended, not "'" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
      const std::string q = std::string("'").append(f.string()).append("'");
      const int theirs =
          std::atoi(Capture("ffprobe -v quiet -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                            "-of csv=p=0 " + q).c_str());
      ASSERT_GT(theirs, 1);
      AviReader r;
      ASSERT_EQ(r.open(f.string()), 0u) << r.error();
      EXPECT_EQ(r.info().frameCount, theirs);
      EXPECT_TRUE(r.info().indexRebuilt);
      // A JPEG cut inside still decodes (FFmpeg counts it too), but what
      // stands below the cut is whatever the decoder's buffer held: the
      // frame is read, and the whole frames are compared.
      const bool cutInside = cut != idx1 && c.minPsnr < 99;
      cv::Mat last;
      EXPECT_TRUE(r.readFrame(theirs - 1, last));
      for (int n : {theirs - 1 - (cutInside ? 1 : 0), 0, theirs / 2, theirs - 1 - (cutInside ? 1 : 0)}) {
        SCOPED_TRACE(n);
        const std::string raw = Capture("ffmpeg -v quiet -i " + q + " -vf \"select=eq(n\\," + std::to_string(n) +
                                        ")\" -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
        ASSERT_EQ(raw.size(), size_t(64 * 48 * 3));
        cv::Mat want(48, 64, CV_8UC3, const_cast<char*>(raw.data()));
        cv::Mat got;
        ASSERT_TRUE(r.readFrame(n, got));
        EXPECT_GE(Psnr(got, want), c.minPsnr);
      }
      cv::Mat none;
      EXPECT_FALSE(r.readFrame(theirs, none));
    }
  }
}

// An AVI cut inside its last Motion JPEG frame: that frame is counted (as
// ffprobe counts it) and read as far as its data goes, the rows above the
// cut as FFmpeg decodes them. Below the cut FFmpeg's decoder leaves what its
// frame buffer held: a fresh buffer's zeros (green), or, playing the file in
// order, the frame before's rows; the reader keeps the frame before's, and
// no row is green.
TEST(AviOracle, ACutLastFrameShowsWhatItsDataHolds) {
  const fs::path whole = Dir() / "cutlast_whole.avi";
  // The hue turns from frame to frame, so every row of one frame differs
  // from the frame before.
  ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i 'testsrc=size=320x240:rate=25,hue=H=t*2*PI' -frames:v 10 -c:v mjpeg "
                  "-q:v 3 '" + whole.string() + "'"),
            0);
  const std::vector<uint8_t> bytes = ReadAll(whole);
  // The last frame's chunk: the last "00dc" before the index.
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t idx1 = text.rfind("idx1");
  const std::size_t chunk = text.rfind("00dc", idx1);
  ASSERT_NE(chunk, std::string::npos);
  const std::size_t size = std::size_t(bytes[chunk + 4]) | std::size_t(bytes[chunk + 5]) << 8 |
                           std::size_t(bytes[chunk + 6]) << 16 | std::size_t(bytes[chunk + 7]) << 24;
  const auto green = [](const cv::Mat& m, int y) {
    int n = 0;
    for (int x = 0; x < m.cols; ++x) {
      const cv::Vec3b p = m.at<cv::Vec3b>(y, x);
      n += p[0] < 8 && p[1] > 120 && p[1] < 150 && p[2] < 8;
    }
    return n > m.cols * 9 / 10;
  };
  for (int percent : {15, 40, 65, 90}) {
    SCOPED_TRACE(percent);
    const fs::path f = Dir() / ("cutlast_" + std::to_string(percent) + ".avi");
    std::ofstream(f, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(chunk + 8 + size * percent / 100));
    const std::string q = std::string("'").append(f.string()).append("'");
    EXPECT_EQ(std::atoi(Capture("ffprobe -v quiet -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 " + q).c_str()),
              10);
    AviReader r;
    ASSERT_EQ(r.open(f.string()), 0u) << r.error();
    EXPECT_EQ(r.info().frameCount, 10);
    EXPECT_TRUE(r.info().indexRebuilt);
    EXPECT_TRUE(r.info().lastFrameCut);
    cv::Mat last, before;
    ASSERT_TRUE(r.readFrame(9, last));
    ASSERT_TRUE(r.readFrame(8, before));
    const std::string raw = Capture("ffmpeg -v quiet -i " + q +
                                    " -vf \"select=eq(n\\,9)\" -fps_mode passthrough -frames:v 1 -f rawvideo "
                                    "-pix_fmt bgr24 -");
    ASSERT_EQ(raw.size(), size_t(320 * 240 * 3));
    const cv::Mat theirs(240, 320, CV_8UC3, const_cast<char*>(raw.data()));
    // Rows where the two differ from the frame before: the cut frame's own
    // picture, as far as its data goes.
    int own = 0;
    for (int y = 0; y < 240; ++y) {
      EXPECT_FALSE(green(last, y)) << "row " << y;
      if (cv::norm(last.row(y), before.row(y), cv::NORM_INF) > 0) own = y + 1;
    }
    // Above the row of MCUs the data ran out in, FFmpeg's picture.
    const int mcuRows = std::max(0, own / 16 - 1) * 16;
    if (mcuRows > 0) {
      EXPECT_GE(Psnr(last.rowRange(0, mcuRows), theirs.rowRange(0, mcuRows)), 40.0);
    }
    // More data, more of the frame's own rows.
    if (percent >= 40) {
      EXPECT_GT(own, 240 * (percent - 25) / 100);
    }
    // Below it, the frame before's rows, which FFmpeg shows there too when
    // it decodes the file in order.
    const int from = std::min(240, (own + 15) / 16 * 16 + 16);
    if (from < 240) {
      EXPECT_EQ(cv::norm(last.rowRange(from, 240), before.rowRange(from, 240), cv::NORM_INF), 0);
      EXPECT_GE(Psnr(last.rowRange(from, 240), theirs.rowRange(from, 240)), 40.0);
    }
    // Read again (and after another frame), the same picture.
    cv::Mat again;
    ASSERT_TRUE(r.readFrame(3, again));
    ASSERT_TRUE(r.readFrame(9, again));
    EXPECT_EQ(cv::norm(again, last, cv::NORM_INF), 0);
  }
}
