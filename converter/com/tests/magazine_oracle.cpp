// Magazines end to end: every Jo and dav7 scene of a magazine written by
// magzgen.py, converted through the converter object (qxconv --segment),
// described by its members (qxconv props|params|times --segment), read by
// reccat and described by recinfo --scene, gives what the same scene written
// as a VSFF file (magzgen.py --vsf-dir) gives.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "ObjectTestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string Shell(const std::string& cmd, int* code) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  *code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The lines both kinds of recording share: geometry, block ranges without
// their file offsets, and the recording conditions.
std::string SectionLines(const std::string& info) {
  std::istringstream in(info);
  std::string line, out;
  static const char* const kKeys[] = {"width=", "height=", "frame_length=", "image_length=", "pixel_bits=",
                                      "packing_code=", "half_line_offset=", "num_blocks=", "num_play_blocks=",
                                      "total_frames=", "valid_blocks=", "play."};
  while (std::getline(in, line)) {
    for (const char* k : kKeys) {
      if (line.rfind(k, 0) == 0) out += line + "\n";
    }
    if (line.rfind("block0=", 0) == 0) out += line.substr(0, line.find(" offset")) + "\n";
  }
  return out;
}

// The member lines without those that describe the file rather than the
// recording: its length differs between a magazine and a scene's own file.
std::string RecordingLines(const std::string& lines) {
  std::istringstream in(lines);
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("VSFFLength=", 0) != 0) out += line + "\n";
  return out;
}

// A registered module and a magazine of a Jo, a wider Jo and a dav7 scene,
// with each scene written as its own VSFF file beside it (v/sceneK.vsf).
class MagazineOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = FreshTestDir("qxfc-magazine-oracle-");
    ::setenv("ZENTARO_REGISTRY", (dir / "reg.db").c_str(), 1);
    int code = 0;
    Shell(std::string(ZEN_ZREGSVR) + " " + QX_MODULE + " 2>&1", &code);
    ASSERT_EQ(code, 0);
    m = (dir / "m.vsf").string();
    Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/magzgen.py --scene jo --scene Jo,w=128,h=32 " +
              "--scene dav7 " + m + " --vsf-dir " + (dir / "v").string(),
          &code);
    ASSERT_EQ(code, 0);
  }
  void TearDown() override {
    ::unsetenv("ZENTARO_REGISTRY");
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string m;
};

}  // namespace

TEST_F(MagazineOracle, ScenesConvertAsTheirVsffFiles) {
  int code = 0;
  const std::string q = QXCONV;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const std::string scene = (dir / "v" / ("scene" + std::to_string(k) + ".vsf")).string();
    const std::string seg = " --segment " + std::to_string(k);
    // The first two frames (the step between frames), the frames either
    // side of the trigger and the last: any wrong frame offset or range
    // shows in one of them.
    for (int f : {-5, -4, -1, 0, 4}) {
      for (int angle : {0, 90}) {
        const std::string tail = " --frame " + std::to_string(f) + " --angle " + std::to_string(angle) + " --out ";
        Shell(q + " dump " + m + seg + tail + (dir / "a.bmp").string(), &code);
        ASSERT_EQ(code, 0) << f;
        Shell(q + " dump " + scene + tail + (dir / "b.bmp").string(), &code);
        ASSERT_EQ(code, 0) << f;
        EXPECT_TRUE(Bytes(dir / "a.bmp") == Bytes(dir / "b.bmp")) << f << " at " << angle;
      }
      const std::string a = Shell(std::string(RECCAT) + " " + m + " 0 " + std::to_string(f) + " --scene " +
                                    std::to_string(k),
                                &code);
      EXPECT_EQ(code, 0);
      const std::string b = Shell(std::string(RECCAT) + " " + scene + " 0 " + std::to_string(f), &code);
      EXPECT_FALSE(a.empty());
      EXPECT_TRUE(a == b) << f;
    }
    const std::string mi = Shell(std::string(RECINFO) + " " + m + " --scene " + std::to_string(k), &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(mi.find("kind=magazine\nscenes=3\n"), std::string::npos);
    const std::string vi = Shell(std::string(RECINFO) + " " + scene, &code);
    EXPECT_EQ(SectionLines(mi), SectionLines(vi));
  }
}

// Every member a client reads of a scene answers as for the scene's own Jo
// file: identity texts, shutter, automatic exposure, parameters and times.
TEST_F(MagazineOracle, SceneMembersAnswerAsTheirVsffFiles) {
  int code = 0;
  const std::string q = QXCONV;
  for (int k = 0; k < 3; ++k) {
    const std::string scene = (dir / "v" / ("scene" + std::to_string(k) + ".vsf")).string();
    for (const char* cmd : {"props", "params", "times"}) {
      for (const char* cls : {"", " --class 1", " --class 2"}) {
        if (std::string(cmd) == "times" && *cls) continue;
        SCOPED_TRACE(testing::Message() << "scene " << k << " " << cmd << cls);
        const std::string a =
            Shell(q + " " + cmd + " " + m + " --segment " + std::to_string(k) + cls + " 2>&1", &code);
        ASSERT_EQ(code, 0) << a;
        const std::string b = Shell(q + " " + cmd + " " + scene + cls + " 2>&1", &code);
        ASSERT_EQ(code, 0) << b;
        EXPECT_NE(a.find('\n'), std::string::npos);
        EXPECT_EQ(RecordingLines(a), RecordingLines(b));
      }
    }
  }
}
