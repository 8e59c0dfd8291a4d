// Generated cine files against FFmpeg's cine demuxer: headers, stored
// samples and pictures, and zframe's view of the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "CineGen.h"
#include "zen/cine/cine_file.h"
#include "zen/imagefile/imagefile.h"

#include <opencv2/imgproc.hpp>
#include "scratch_dir.h"

namespace fs = std::filesystem;
namespace gen = zen::cinegen;

namespace {

// One scratch directory for the whole process, made on the first call. All tests share it, so each
// needs file names of its own. Programs started by Shell inherit the registry setting, so Dir must
// be called before them.
fs::path Dir() {
  static fs::path d = [] {
    fs::path p = zen::testing::ProcessScratch("zen_cine_oracle_");
    setenv("ZENTARO_REGISTRY", (p / "registry.db").c_str(), 1);
    return p;
  }();
  return d;
}

// Runs a shell command and returns its standard output.
std::string Shell(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  // If the command can't be started, the result is empty and rc keeps its old value.
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Reading to the end first lets the command finish without blocking on a full pipe. A command
  // ended by a signal gives -1.
  int st = pclose(p);
  if (rc) *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Splits each line at its first '=' and skips lines without one; a repeated key keeps its last
// value. Looking up an absent key gives an empty string, so the comparison fails instead of
// crashing.
std::map<std::string, std::string> Lines(const std::string& text) {
  std::map<std::string, std::string> kv;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  return kv;
}

// One generated file and the pixel format ffprobe must report for it; the name also becomes the
// file name and the test name.
struct Case {
  const char* name;
  gen::Kind kind;
  int bits;
  bool flip;
  uint32_t rate;
  const char* pixFmt;
};

// The flipped case stores its top row first. The fast case has a rate above 65535, which the
// 16-bit rate field can't hold, so it passes only if the 32-bit field is read.
const Case kCases[] = {
    {"grey8", gen::Kind::Grey, 8, false, 2000, "gray"},
    {"grey16", gen::Kind::Grey, 16, false, 2000, "gray16le"},
    {"gbrg8", gen::Kind::Gbrg, 8, false, 2000, "bayer_gbrg8"},
    {"gbrg16", gen::Kind::Gbrg, 16, false, 2000, "bayer_gbrg16le"},
    {"rggb8", gen::Kind::Rggb, 8, false, 2000, "bayer_rggb8"},
    {"rggb16", gen::Kind::Rggb, 16, false, 2000, "bayer_rggb16le"},
    {"bgr24", gen::Kind::Bgr, 8, false, 2000, "bgr24"},
    {"bgr48", gen::Kind::Bgr, 16, false, 2000, "bgr48le"},
    {"gbrg8flip", gen::Kind::Gbrg, 8, true, 2000, "bayer_gbrg8"},
    {"fast", gen::Kind::Grey, 8, false, 100000, "gray"},
};

gen::Options OptionsOf(const Case& c) {
  gen::Options o;
  o.kind = c.kind;
  o.bits = c.bits;
  // Twelve significant bits in 16-bit samples, so values run from 0 to 4095.
  o.realBpp = c.bits == 16 ? 12 : 0;
  o.width = 64;
  o.height = 48;
  o.frames = 10;
  // Image numbers run from -5 to 4, so signed numbers and the step through zero are covered.
  o.first = -5;
  o.rate = c.rate;
  o.flipV = c.flip;
  o.pattern = c.kind == gen::Kind::Grey ? gen::Pattern::Ramp : gen::Pattern::Bars;
  // Overrides the choice above: bars are left for the 8-bit colour and mosaic cases.
  if (c.bits == 16) o.pattern = gen::Pattern::Ramp;
  return o;
}

class CineOracle : public testing::TestWithParam<Case> {};

TEST_P(CineOracle, AgreesWithFfmpeg) {
  const Case& c = GetParam();
  const gen::Options o = OptionsOf(c);
  const fs::path file = Dir() / (std::string(c.name) + ".cine");
  gen::WriteCine(file.string(), o);
  // Single quotes keep the shell from splitting the path; the path itself must not contain one.
  const std::string q = "'" + file.string() + "'";

  // Headers.
  auto probe = Lines(Shell("ffprobe -v error -count_frames -show_entries "
                         "stream=width,height,r_frame_rate,nb_read_frames,pix_fmt -of default=nw=1 " + q));
  EXPECT_EQ(probe["width"], "64");
  EXPECT_EQ(probe["height"], "48");
  EXPECT_EQ(probe["r_frame_rate"], std::to_string(c.rate) + "/1");
  EXPECT_EQ(probe["nb_read_frames"], "10");
  EXPECT_EQ(probe["pix_fmt"], c.pixFmt);
  int rc = 0;
  auto info = Lines(Shell(std::string(ZFRAME_EXE) + " " + q + " --info", &rc));
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(info["type"], "8");
  EXPECT_EQ(info["frames"], "10");
  EXPECT_EQ(info["first"], "-5");
  // The last number is first + frames - 1 = -5 + 10 - 1.
  EXPECT_EQ(info["last"], "4");
  EXPECT_EQ(info["width"], "64");
  EXPECT_EQ(info["height"], "48");
  EXPECT_EQ(info["rate"], std::to_string(c.rate));
  EXPECT_EQ(info["colour"], c.kind == gen::Kind::Grey ? "0" : "1");
  EXPECT_EQ(info["significant"], c.bits == 16 ? "12" : "8");

  // Stored bytes, every image in stored order.
  const std::string copied = Shell("ffmpeg -v error -i " + q + " -map 0:v -c copy -f rawvideo -");
  zen::cine::CineReader r;
  std::string why;
  ASSERT_EQ(r.open(zen::cine::OpenFileSource(file.string(), &why), &why), zen::cine::kOk) << why;
  std::string stored;
  std::vector<uint8_t> img(size_t(r.info().storedImageBytes()));
  // readStored takes a position counted from 0, not an image number.
  for (uint32_t i = 0; i < 10; ++i) {
    ASSERT_EQ(r.readStored(i, img.data(), img.size(), &why), zen::cine::kOk) << why;
    stored.append(reinterpret_cast<const char*>(img.data()), img.size());
  }
  // Comparing inside EXPECT_TRUE keeps the raw bytes out of the failure message, which gives the
  // sizes only.
  EXPECT_TRUE(copied == stored) << "ffmpeg copied " << copied.size() << " bytes, the reader " << stored.size();

  // Pictures.
  const bool bayer = c.kind == gen::Kind::Gbrg || c.kind == gen::Kind::Rggb;
  // For mosaics FFmpeg is asked for bgr24, so it interpolates the colours itself and the result
  // can be held against zframe's picture.
  std::string pix = bayer ? "bgr24" : c.pixFmt;
  if (c.kind == gen::Kind::Bgr) pix = c.bits == 8 ? "bgr24" : "bgr48le";
  // The first image, number zero and the last one. zframe takes these numbers, while FFmpeg's
  // select filter counts frames from 0, hence n + 5: -5 is frame 0 and 4 is frame 9.
  for (int n : {-5, 0, 4}) {
    SCOPED_TRACE(n);
    const fs::path bmp = Dir() / (std::string(c.name) + std::to_string(n + 5) + ".bmp");
    Shell(std::string(ZFRAME_EXE) + " " + q + " " + std::to_string(n) + " '" + bmp.string() + "'", &rc);
    ASSERT_EQ(rc, 0);
    auto ours = zen::imagefile::load(bmp.string());
    ASSERT_TRUE(ours.ok());
    const cv::Mat& m = ours.image;
    ASSERT_EQ(m.type(), CV_8UC3);
    // The backslash reaches FFmpeg and keeps the comma inside eq() from ending the filter.
    const std::string theirs = Shell("ffmpeg -v error -i " + q + " -vf \"select=eq(n\\," + std::to_string(n + 5) +
                                   ")\" -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt " + pix + " -");
    const int channels = (c.kind == gen::Kind::Grey) ? 1 : 3;
    const int bytes = (pix == "gray16le" || pix == "bgr48le") ? 2 : 1;
    // Has to be fatal: the loop below indexes this output without further checks.
    ASSERT_EQ(theirs.size(), size_t(64 * 48 * channels * bytes));
    int worst = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        // Leaves out a border of two pixels, where interpolation lacks neighbours and the two
        // programs may differ. Columns 2 to 61 and rows 2 to 45 remain.
        if (bayer && (x < 2 || y < 2 || x > 61 || y > 45)) continue;
        for (int k = 0; k < 3; ++k) {
          // A grey sample is compared with all three channels of the bitmap.
          const int ch = channels == 1 ? 0 : k;
          const size_t at = (size_t(y) * 64 + x) * channels + ch;
          // The casts stop bytes above 127 from turning negative where char is signed; 16-bit
          // samples are put together low byte first.
          int v = bytes == 1 ? uint8_t(theirs[at])
                             : (uint8_t(theirs[2 * at]) | (uint8_t(theirs[2 * at + 1]) << 8));
          if (pix == "gray16le") v >>= 8;   // scaled to 16 bits by FFmpeg
          if (pix == "bgr48le") v >>= 4;    // left as 12 bits by FFmpeg
          worst = std::max(worst, std::abs(int(m.at<cv::Vec3b>(y, x)[k]) - v));
        }
      }
    // Interpolated mosaics may differ by one level; grey and BGR pictures must match exactly.
    EXPECT_LE(worst, bayer ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CineOracle, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Reads the whole file in binary. A file that can't be opened gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// cinegen and the Python writer, written apart from the same description of
// the layout, give the same bytes for every kind and option.
TEST(CineWriters, CinegenAndThePythonWriterAgree) {
  // The odd sizes make packed images end inside a byte: 30 by 7 is 2100 bits, stored in 263 bytes,
  // and 5 by 3 is 150 bits in 19. The rate 77777 exceeds the 16-bit field.
  const std::vector<std::string> options[] = {
      {"--packed10"},
      {"--packed10", "--cfa", "gbrg", "--pattern", "steps", "--width", "30", "--height", "7", "--flip-v", "--first",
       "-3", "--rate", "77777"},
      {"--packed10", "--cfa", "rggb", "--pattern", "bars", "--width", "5", "--height", "3", "--frames", "2"},
      {"--bits", "16", "--real-bpp", "12", "--cfa", "bgr", "--frames", "3"},
      {"--cfa", "gbrg", "--pattern", "steps", "--flip-v", "--width", "17", "--height", "9"},
  };
  int k = 0;
  for (const auto& args : options) {
    SCOPED_TRACE(k);
    std::vector<std::string> all = args;
    const fs::path ours = Dir() / ("writers" + std::to_string(k) + ".cine");
    const fs::path theirs = Dir() / ("writers" + std::to_string(k) + "py.cine");
    all.push_back(ours.string());
    std::string out;
    const gen::Options o = gen::ParseArgs(all, out);
    ASSERT_EQ(out, ours.string());
    gen::WriteCine(out, o);
    std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/cinegen.py";
    // Joined without quotes, so the words in the table must hold nothing the shell would split or
    // expand.
    for (const std::string& a : args) cmd += " " + a;
    int rc = 0;
    Shell(cmd + " '" + theirs.string() + "'", &rc);
    ASSERT_EQ(rc, 0);
    const std::string a = Slurp(ours), b = Slurp(theirs);
    // Two empty reads would compare equal, so the size is checked too. Headers and setup alone
    // take 5776 bytes, and the smallest case here comes to 5776 + 16 + 2 * (12 + 19) = 5854.
    EXPECT_GT(a.size(), 5800u);
    EXPECT_TRUE(a == b) << "cinegen wrote " << a.size() << " bytes, the Python writer " << b.size();
    ++k;
  }
}

// One packed file: its name for files and tests, its kind, and the 16-bit format FFmpeg unpacks it
// to.
struct PackedCase {
  const char* name;
  gen::Kind kind;
  const char* pixFmt;
};

class CinePacked : public testing::TestWithParam<PackedCase> {};

// Packed 10-bit cines against FFmpeg: headers, the stored bytes, and zframe's
// pictures, which are compared as they stand (no rows turned), on a scene
// that differs from its own mirror image.
TEST_P(CinePacked, AgreesWithFfmpeg) {
  const PackedCase& c = GetParam();
  const bool bayer = c.kind != gen::Kind::Grey;
  gen::Options o;
  o.kind = c.kind;
  o.packed10 = true;
  o.bits = 16;
  o.realBpp = 10;
  o.width = 256;
  o.height = 192;
  o.frames = 6;
  o.first = -2;
  o.rate = 4000;
  // Steps shifts the bars down the picture, so turned rows show up in the mosaic comparison below.
  o.pattern = bayer ? gen::Pattern::Steps : gen::Pattern::Ramp;
  const fs::path file = Dir() / (std::string(c.name) + ".cine");
  gen::WriteCine(file.string(), o);
  const std::string q = "'" + file.string() + "'";

  auto probe = Lines(Shell("ffprobe -v error -count_frames -show_entries "
                           "stream=width,height,r_frame_rate,nb_read_frames,pix_fmt -of default=nw=1 " + q));
  EXPECT_EQ(probe["width"], "256");
  EXPECT_EQ(probe["height"], "192");
  EXPECT_EQ(probe["r_frame_rate"], "4000/1");
  EXPECT_EQ(probe["nb_read_frames"], "6");
  EXPECT_EQ(probe["pix_fmt"], c.pixFmt);
  int rc = 0;
  auto info = Lines(Shell(std::string(ZFRAME_EXE) + " " + q + " --info", &rc));
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(info["frames"], probe["nb_read_frames"]);
  EXPECT_EQ(info["width"], probe["width"]);
  EXPECT_EQ(info["height"], probe["height"]);
  EXPECT_EQ(info["rate"] + "/1", probe["r_frame_rate"]);
  EXPECT_EQ(info["first"], "-2");
  EXPECT_EQ(info["colour"], bayer ? "1" : "0");
  EXPECT_EQ(info["significant"], "10");

  // The packed bytes as FFmpeg copies them out.
  const std::string copied = Shell("ffmpeg -v error -i " + q + " -map 0:v -c copy -f rawvideo -");
  zen::cine::CineReader r;
  std::string why;
  ASSERT_EQ(r.open(zen::cine::OpenFileSource(file.string(), &why), &why), zen::cine::kOk) << why;
  // Ten bits a sample: 49152 samples take 61440 bytes, with no padding.
  ASSERT_EQ(r.info().storedImageBytes(), 256u * 192u * 10u / 8u);
  std::string stored;
  std::vector<uint8_t> img(size_t(r.info().storedImageBytes()));
  for (uint32_t i = 0; i < 6; ++i) {
    ASSERT_EQ(r.readStored(i, img.data(), img.size(), &why), zen::cine::kOk) << why;
    stored.append(reinterpret_cast<const char*>(img.data()), img.size());
  }
  EXPECT_TRUE(copied == stored) << "ffmpeg copied " << copied.size() << " bytes, the reader " << stored.size();

  // Here n is FFmpeg's frame index; zframe gets n - 2, as the first image is number -2.
  for (int n : {0, 2, 5}) {
    SCOPED_TRACE(n);
    const fs::path bmp = Dir() / (std::string(c.name) + std::to_string(n) + ".bmp");
    Shell(std::string(ZFRAME_EXE) + " " + q + " " + std::to_string(n - 2) + " '" + bmp.string() + "'", &rc);
    ASSERT_EQ(rc, 0);
    auto ours = zen::imagefile::load(bmp.string());
    ASSERT_TRUE(ours.ok());
    const cv::Mat& m = ours.image;
    ASSERT_EQ(m.type(), CV_8UC3);
    ASSERT_EQ(m.size(), cv::Size(256, 192));
    const std::string select = " -vf \"select=eq(n\\," + std::to_string(n) + ")\" -fps_mode passthrough -frames:v 1";
    const std::string rgb = Shell("ffmpeg -v error -i " + q + select + " -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(rgb.size(), size_t(256 * 192 * 3));
    // This Mat only borrows the string's memory, so rgb must outlive it; the conversion below
    // writes to a Mat of its own.
    cv::Mat theirs(192, 256, CV_8UC3, const_cast<char*>(rgb.data()));
    cv::Mat theirsBgr;
    cv::cvtColor(theirs, theirsBgr, cv::COLOR_RGB2BGR);
    if (!bayer) {
      // FFmpeg's samples, widened to 16 bits, carry the program's 8 bits on top.
      const std::string wide = Shell("ffmpeg -v error -i " + q + select + " -f rawvideo -pix_fmt gray16le -");
      ASSERT_EQ(wide.size(), size_t(256 * 192 * 2));
      int worst = 0;
      for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) {
          const size_t at = 2 * (size_t(y) * 256 + x);
          // Samples are little-endian, so the byte at at + 1 is the high one.
          const int v = uint8_t(wide[at + 1]);
          for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(m.at<cv::Vec3b>(y, x)[k]) - v));
        }
      EXPECT_EQ(worst, 0);
      // Its RGB picture rounds where the program cuts: one level at most.
      EXPECT_LE(cv::norm(m, theirsBgr, cv::NORM_INF), 1.0);
    } else {
      // FFmpeg interpolates mosaics its own way: the luma agrees closely, and
      // far worse with the rows turned.
      cv::Mat a, b, bFlipped;
      cv::cvtColor(m, a, cv::COLOR_BGR2GRAY);
      cv::cvtColor(theirsBgr, b, cv::COLOR_BGR2GRAY);
      // Flip code 0 turns the rows upside down and leaves the columns alone.
      cv::flip(b, bFlipped, 0);
      // Correlation of two one-channel pictures of equal size: the means are taken off, then the
      // dot product is divided by both lengths. The result lies in -1..1 and ignores overall
      // brightness and contrast.
      auto correlation = [](const cv::Mat& x, const cv::Mat& y) {
        cv::Mat fx, fy;
        x.convertTo(fx, CV_64F);
        y.convertTo(fy, CV_64F);
        fx -= cv::mean(fx)[0];
        fy -= cv::mean(fy)[0];
        return fx.dot(fy) / std::sqrt(fx.dot(fx) * fy.dot(fy));
      };
      EXPECT_GE(correlation(a, b), 0.99);
      // Shows that the scene can tell the row order: without this, a high correlation above could
      // also come from a picture that looks the same upside down.
      EXPECT_LT(correlation(a, bFlipped), 0.5);
    }
  }
}

// The names become test names, so they must differ and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, CinePacked,
                         testing::Values(PackedCase{"packed_grey", gen::Kind::Grey, "gray16le"},
                                         PackedCase{"packed_gbrg", gen::Kind::Gbrg, "bayer_gbrg16le"},
                                         PackedCase{"packed_rggb", gen::Kind::Rggb, "bayer_rggb16le"}),
                         [](const testing::TestParamInfo<PackedCase>& i) { return std::string(i.param.name); });

}  // namespace
