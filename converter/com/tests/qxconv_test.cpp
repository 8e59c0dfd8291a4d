// qxconv dump through the registered server: the client's order of calls,
// the picture it saves, and its exit codes.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "zen/dib/dib.h"

namespace fs = std::filesystem;

namespace {

class Dump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qxconv-dump-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
    ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE + " >/dev/null 2>&1").code, 0);
  }
  void TearDown() override {
    ::unsetenv("ZENTARO_REGISTRY");
    fs::remove_all(dir_);
  }
  struct Result {
    int code = -1;
    std::string err;
  };
  Result Run(const std::string& cmd) {
    const std::string errFile = (dir_ / "stderr.txt").string();
    const int rc = std::system((cmd + " 2>" + errFile).c_str());
    Result r;
    r.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream f(errFile);
    std::stringstream ss;
    ss << f.rdbuf();
    r.err = ss.str();
    return r;
  }
  Result Qxconv(const std::string& args) { return Run(std::string(QXCONV) + " " + args + " >/dev/null"); }
  std::string Make(int width, int height) {
    VsffGenOptions o;
    o.series = "qx";
    o.width = width;
    o.height = height;
    o.frames = 10;
    const std::string path = (dir_ / ("qx" + std::to_string(width) + "x" + std::to_string(height) + ".vsf")).string();
    WriteSyntheticVsff(path, o);
    return path;
  }
  static std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Files in the folder other than the recording and the registry.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("reg.db", 0) == 0 || n.ends_with(".vsf") || n.ends_with(".bmp") || n == "stderr.txt") continue;
      names.push_back(n);
    }
    return names;
  }
  fs::path dir_;
};

TEST_F(Dump, SavesTheConvertedFrame) {
  const std::string rec = Make(64, 48);
  struct Case {
    const char* options;
    int width, height;
  } cases[] = {
      {"--frame 3", 64, 48},
      {"--frame 3 --via dib", 64, 48},
      {"--frame 3 --angle 90", 48, 64},
      {"--frame 99 --angle 180 --block 7 --class 0", 64, 48},
      {"--rect 8,4,39,23 --angle 270", 20, 32},
      {"--angle 45", 64, 48},  // ignored
  };
  for (const Case& c : cases) {
    const fs::path out = dir_ / "out.bmp";
    fs::remove(out);
    const Result r = Qxconv("dump " + rec + " " + c.options + " --out " + out.string());
    ASSERT_EQ(r.code, 0) << c.options << ": " << r.err;
    const zen::DibImage img = zen::DibImage::ParseBmpFile(Bytes(out));
    EXPECT_EQ(img.width(), c.width) << c.options;
    EXPECT_EQ(img.height(), c.height) << c.options;
    EXPECT_TRUE(Leftovers().empty()) << c.options;
  }
  // The event's picture and ConvertDIBitmap's are the same.
  ASSERT_EQ(Qxconv("dump " + rec + " --frame 3 --out " + (dir_ / "a.bmp").string()).code, 0);
  ASSERT_EQ(Qxconv("dump " + rec + " --frame 3 --via dib --out " + (dir_ / "b.bmp").string()).code, 0);
  EXPECT_EQ(Bytes(dir_ / "a.bmp"), Bytes(dir_ / "b.bmp"));
}

TEST_F(Dump, ConverterFailuresExitTwoAndWriteNothing) {
  const std::string rec = Make(64, 48);
  const std::string out = (dir_ / "x.bmp").string();
  struct Case {
    const char* options;
    const char* start;  // of stderr
  } cases[] = {
      {"--class 2", "215 not support conversion class. ("},
      {"--rect 2,0,9,7", "215 Offset-X alignment error. (QxVsffFc:"},
      {"--rect 0,0,64,7", "215 Size-X range error. (QxVsffFc:"},
  };
  for (const Case& c : cases) {
    const Result r = Qxconv("dump " + rec + " " + c.options + " --out " + out);
    EXPECT_EQ(r.code, 2) << c.options;
    EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << c.options << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.options;
  }
  // A folder that cannot take the picture: no file, no temporary left.
  const Result r = Qxconv("dump " + rec + " --out " + (dir_ / "none" / "x.bmp").string());
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
