// Generated cine files against FFmpeg's cine demuxer: headers, stored
// samples and pictures, and zframe's view of the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "CineGen.h"
#include "zen/cine/cine_file.h"
#include "zen/imagefile/imagefile.h"

namespace fs = std::filesystem;
namespace gen = zen::cinegen;

namespace {

fs::path Dir() {
  static fs::path d = [] {
    fs::path p = fs::temp_directory_path() / ("zen_cine_oracle_" + std::to_string(::getpid()));
    fs::create_directories(p);
    setenv("ZENTARO_REGISTRY", (p / "registry.db").c_str(), 1);
    return p;
  }();
  return d;
}

// Runs a shell command and returns its standard output.
std::string Shell(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (rc) *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::map<std::string, std::string> Lines(const std::string& text) {
  std::map<std::string, std::string> kv;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  return kv;
}

struct Case {
  const char* name;
  gen::Kind kind;
  int bits;
  bool flip;
  uint32_t rate;
  const char* pixFmt;
};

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
  o.realBpp = c.bits == 16 ? 12 : 0;
  o.width = 64;
  o.height = 48;
  o.frames = 10;
  o.first = -5;
  o.rate = c.rate;
  o.flipV = c.flip;
  o.pattern = c.kind == gen::Kind::Grey ? gen::Pattern::Ramp : gen::Pattern::Bars;
  if (c.bits == 16) o.pattern = gen::Pattern::Ramp;
  return o;
}

class CineOracle : public testing::TestWithParam<Case> {};

TEST_P(CineOracle, AgreesWithFfmpeg) {
  const Case& c = GetParam();
  const gen::Options o = OptionsOf(c);
  const fs::path file = Dir() / (std::string(c.name) + ".cine");
  gen::WriteCine(file.string(), o);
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
  for (uint32_t i = 0; i < 10; ++i) {
    ASSERT_EQ(r.readStored(i, img.data(), img.size(), &why), zen::cine::kOk) << why;
    stored.append(reinterpret_cast<const char*>(img.data()), img.size());
  }
  EXPECT_TRUE(copied == stored) << "ffmpeg copied " << copied.size() << " bytes, the reader " << stored.size();

  // Pictures.
  const bool bayer = c.kind == gen::Kind::Gbrg || c.kind == gen::Kind::Rggb;
  std::string pix = bayer ? "bgr24" : c.pixFmt;
  if (c.kind == gen::Kind::Bgr) pix = c.bits == 8 ? "bgr24" : "bgr48le";
  for (int n : {-5, 0, 4}) {
    SCOPED_TRACE(n);
    const fs::path bmp = Dir() / (std::string(c.name) + std::to_string(n + 5) + ".bmp");
    Shell(std::string(ZFRAME_EXE) + " " + q + " " + std::to_string(n) + " '" + bmp.string() + "'", &rc);
    ASSERT_EQ(rc, 0);
    auto ours = zen::imagefile::load(bmp.string());
    ASSERT_TRUE(ours.ok());
    const cv::Mat& m = ours.image;
    ASSERT_EQ(m.type(), CV_8UC3);
    const std::string theirs = Shell("ffmpeg -v error -i " + q + " -vf \"select=eq(n\\," + std::to_string(n + 5) +
                                   ")\" -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt " + pix + " -");
    const int channels = (c.kind == gen::Kind::Grey) ? 1 : 3;
    const int bytes = (pix == "gray16le" || pix == "bgr48le") ? 2 : 1;
    ASSERT_EQ(theirs.size(), size_t(64 * 48 * channels * bytes));
    int worst = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        if (bayer && (x < 2 || y < 2 || x > 61 || y > 45)) continue;
        for (int k = 0; k < 3; ++k) {
          const int ch = channels == 1 ? 0 : k;
          const size_t at = (size_t(y) * 64 + x) * channels + ch;
          int v = bytes == 1 ? uint8_t(theirs[at])
                             : (uint8_t(theirs[2 * at]) | (uint8_t(theirs[2 * at + 1]) << 8));
          if (pix == "gray16le") v >>= 8;   // scaled to 16 bits by FFmpeg
          if (pix == "bgr48le") v >>= 4;    // left as 12 bits by FFmpeg
          worst = std::max(worst, std::abs(int(m.at<cv::Vec3b>(y, x)[k]) - v));
        }
      }
    EXPECT_LE(worst, bayer ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CineOracle, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
