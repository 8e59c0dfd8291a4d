// qxconv dump through the registered server: the client's order of calls,
// the picture it saves, and its exit codes.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ObjectTestSupport.h"
#include "VsffGen.h"
#include "zen/dib/dib.h"

namespace fs = std::filesystem;

namespace {

// Each test runs the real client as a child process in a folder of its own. The registry variable
// points into that folder, and since children inherit the environment, the registration tool and
// the client work with the same private registry. Tests judge the client by its exit code, its
// stderr and the files it leaves behind.
class Dump : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist first: the registry path is built from it, and Run writes its stderr
    // capture there.
    dir_ = FreshTestDir("qxconv-dump-");
    ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
    // A fatal failure here makes gtest skip the test body, so no test runs the client against an
    // unregistered server. TearDown still runs and clears the folder.
    ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE + " >/dev/null 2>&1").code, 0);
  }
  // The variable outlives the fixture object because it belongs to the process. Unsetting it keeps
  // later tests from inheriting a path into a deleted folder.
  void TearDown() override {
    ::unsetenv("ZENTARO_REGISTRY");
    fs::remove_all(dir_);
  }
  struct Result {
    int code = -1;
    std::string err;
  };
  // Hands the text to the shell and waits for it to end. The stderr redirection is appended last,
  // so it wins over an earlier 2>&1 in the command, as in SetUp. Every call overwrites stderr.txt,
  // so the text is copied into the result at once.
  Result Run(const std::string& cmd) {
    const std::string errFile = (dir_ / "stderr.txt").string();
    const int rc = std::system((cmd + " 2>" + errFile).c_str());
    Result r;
    // -1 stands for a command whose shell did not exit normally, which can't be mistaken for the
    // codes 0, 1 and 2 the tests expect.
    r.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream f(errFile);
    std::stringstream ss;
    ss << f.rdbuf();
    r.err = ss.str();
    return r;
  }
  // Drops stdout but keeps stderr, which Run captures. A test that needs the printed lines must
  // call Run with its own redirection.
  Result Qxconv(const std::string& args) { return Run(std::string(QXCONV) + " " + args + " >/dev/null"); }
  // The size is part of the file name, so recordings of different sizes can coexist in one test.
  // The ten frames matter to callers: frame 99 lies past the end, and the times test counts ten
  // frame lines.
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
      // The registry is matched by prefix, so files whose names merely begin with reg.db are
      // skipped too. Saved pictures are skipped by extension, so what remains is anything the
      // client left under another kind of name.
      if (n.rfind("reg.db", 0) == 0 || n.ends_with(".vsf") || n.ends_with(".bmp") || n == "stderr.txt") continue;
      names.push_back(n);
    }
    return names;
  }
  fs::path dir_;
};

TEST_F(Dump, SavesTheConvertedFrame) {
  const std::string rec = Make(64, 48);
  // The size columns are those of the saved picture. A quarter turn swaps them, 64x48 becoming
  // 48x64. Rectangle corners are inclusive: 8,4,39,23 is 39-8+1=32 wide and 23-4+1=20 high, so
  // turned by 270 it gives 20x32.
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
    // The cases share one output name; without this an earlier picture could pass for the current
    // one.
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
  // Whole files are compared here, headers and row padding included.
  EXPECT_EQ(Bytes(dir_ / "a.bmp"), Bytes(dir_ / "b.bmp"));
}

// A raw image file of 8-bit colour samples, frames numbered from 0.
std::string WriteRawImageFile(const fs::path& path, int width, int height, int frames) {
  std::vector<uint8_t> h(256, 0);
  std::memcpy(h.data(), "vemRAWIM", 8);
  std::memcpy(h.data() + 8, "MMMM", 4);
  std::memcpy(h.data() + 20, "raw1", 4);
  // Stores a 32-bit value most significant byte first: 256 becomes 00 00 01 00.
  auto put = [&](std::size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[off + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  const uint32_t length = uint32_t(width * height);
  put(24, 256);
  put(28, 0);
  put(32, uint32_t(frames));
  put(36, uint32_t(width));
  put(40, uint32_t(height));
  put(44, length);
  h[49] = 2;
  // Samples follow the 256-byte header, frame after frame without gaps. Sample k of frame f is
  // (5f+3k) mod 256, so frame 1 starts 5, 8, 11, and in frame 0 sample 86 wraps from 258 to 2.
  for (int f = 0; f < frames; ++f)
    for (uint32_t k = 0; k < length; ++k) h.push_back(static_cast<uint8_t>((5 * f + 3 * k) % 256));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // caller can give the path to a tool.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h.data()),
                                              static_cast<std::streamsize>(h.size()));
  return path.string();
}

// Every series with a processor converter: the object's picture is the one
// the pipeline's own tool develops from the same file and frame.
TEST_F(Dump, EverySeriesMatchesThePipelineTool) {
  struct Case {
    const char* series;  // vsffgen series, or "raw" for a raw image file
    const char* device;  // null: the series' default
    int pixelBits;
    int fpnType;
    int width, height;  // of the recording
    int outWidth, outHeight;
  } cases[] = {
      {"qx", nullptr, 12, 0, 64, 16, 64, 16},
      {"qx", "qxm3", 12, 1, 64, 240, 64, 384},  // half-line rows stretched 1.6 times
      {"t3", nullptr, 12, 0, 64, 16, 64, 16},
      {"t3", "vqe3", 12, 0, 64, 16, 64, 16},
      {"vq", nullptr, 12, 1, 64, 16, 64, 16},
      {"vq", nullptr, 10, 1, 64, 16, 64, 16},
      {"vq", nullptr, 8, 1, 64, 16, 64, 16},
      {"vq", "vq6 ", 10, 1, 64, 16, 16, 64},  // the sensor is mounted turned
      {"vq1", nullptr, 12, 1, 64, 16, 64, 16},
      {"jo", nullptr, 12, 1, 64, 16, 64, 30},
      {"vd6", nullptr, 12, 1, 64, 240, 64, 384},
      {"raw", nullptr, 8, 0, 64, 16, 64, 16},
  };
  for (const Case& c : cases) {
    // Both classes run for each row, and the two tools get identical options, so any difference
    // comes from the conversion path.
    for (int cls : {0, 1}) {
      const std::string label = std::string(c.series) + " " + (c.device ? c.device : "") + " " +
                                std::to_string(c.pixelBits) + " class " + std::to_string(cls);
      std::string rec;
      if (std::string(c.series) == "raw") {
        rec = WriteRawImageFile(dir_ / "rec.raw", c.width, c.height, 3);
      } else {
        VsffGenOptions o;
        o.series = c.series;
        // Set only when the row names a device, which leaves the generator's default in place
        // otherwise.
        if (c.device) o.device = c.device;
        o.width = c.width;
        o.height = c.height;
        o.pixelBits = c.pixelBits;
        o.fpnType = c.fpnType;
        o.frames = 5;
        rec = (dir_ / "rec.vsf").string();
        WriteSyntheticVsff(rec, o);
      }
      const fs::path mine = dir_ / "object.bmp", theirs = dir_ / "pipeline.bmp";
      // Both names are reused by every case, so stale pictures must go before either tool runs.
      fs::remove(mine);
      fs::remove(theirs);
      const std::string options = " --class " + std::to_string(cls) + " --frame 0 --out ";
      Result r = Qxconv("dump " + rec + options + mine.string());
      ASSERT_EQ(r.code, 0) << label << ": " << r.err;
      r = Run(std::string(FCCONV) + " " + rec + options + theirs.string() + " >/dev/null");
      ASSERT_EQ(r.code, 0) << label << ": " << r.err;
      const zen::DibImage a = zen::DibImage::ParseBmpFile(Bytes(mine));
      const zen::DibImage b = zen::DibImage::ParseBmpFile(Bytes(theirs));
      EXPECT_EQ(a.width(), c.outWidth) << label;
      EXPECT_EQ(a.height(), c.outHeight) << label;
      // Fatal on purpose: the loop below reads b's rows using a's width and height, which is valid
      // only when the sizes agree.
      ASSERT_EQ(b.width(), a.width()) << label;
      ASSERT_EQ(b.height(), a.height()) << label;
      // Compare the pictures row by row; row padding is not part of them.
      bool same = true, varied = false;
      const uint8_t first = a.row(0)[0];
      // Three bytes per pixel are compared, 192 for a row 64 wide. The second flag guards against
      // an empty success, where both tools write the same blank picture.
      for (int y = 0; y < a.height(); ++y) {
        const uint8_t* pa = a.row(y);
        const uint8_t* pb = b.row(y);
        same = same && std::memcmp(pa, pb, std::size_t(a.width()) * 3) == 0;
        for (int x = 0; x < a.width() * 3; ++x) varied = varied || pa[x] != first;
      }
      EXPECT_TRUE(same) << label;
      EXPECT_TRUE(varied) << label << ": a constant picture";
    }
  }
}

TEST_F(Dump, ConverterFailuresExitTwoAndWriteNothing) {
  const std::string rec = Make(64, 48);
  const std::string out = (dir_ / "x.bmp").string();
  // The second rectangle is 8 wide but starts at x=2, while the earlier test's start at 8 is
  // accepted. The third spans 0 to 64, which is 65 columns of a recording 64 wide.
  struct Case {
    const char* options;
    std::string start;  // of stderr
  } cases[] = {
      // No graphics card: the GPU converter refuses to be built (222
      // inside), which the open reports as 219, naming the file.
      {"--class 4", "219 FC Initialize unknown exception occured. in " + rec + " (QxVsffFc:"},
      {"--rect 2,0,9,7", "215 Offset-X alignment error. (QxVsffFc:"},
      {"--rect 0,0,64,7", "215 Size-X range error. (QxVsffFc:"},
  };
  for (const Case& c : cases) {
    const Result r = Qxconv("dump " + rec + " " + c.options + " --out " + out);
    EXPECT_EQ(r.code, 2) << c.options;
    // Searching from position 0 only makes this a prefix test, so the text after the start given
    // in the case is left open.
    EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << c.options << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.options;
  }
  // A folder that cannot take the picture: no file, no temporary left.
  const Result r = Qxconv("dump " + rec + " --out " + (dir_ / "none" / "x.bmp").string());
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_TRUE(Leftovers().empty());
}

// props, params and times: their options, and lines the object's state
// decides (class, accuracy, frame-time kind reach the object before the open).
TEST_F(Dump, MemberLinesAndTheirOptions) {
  const std::string rec = Make(64, 16);
  const std::string out = (dir_ / "lines.txt").string();
  // Each call overwrites the same file, so the lines are returned as a copy and earlier results
  // stay usable. It goes through Run because Qxconv discards stdout.
  auto lines = [&](const std::string& args) {
    EXPECT_EQ(Run(std::string(QXCONV) + " " + args + " > " + out).code, 0) << args;
    std::ifstream f(out);
    std::vector<std::string> v;
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
  };
  auto has = [](const std::vector<std::string>& v, const std::string& l) {
    return std::find(v.begin(), v.end(), l) != v.end();
  };
  const auto props = lines("props " + rec + " --accuracy 1 --class 0");
  EXPECT_TRUE(has(props, "QxTimeAccuracy=1"));
  EXPECT_TRUE(has(props, "FrameTime=0"));
  EXPECT_TRUE(has(props, "Space1=unset"));
  EXPECT_TRUE(has(props, "NumAECRecords=-1 S_FALSE"));
  EXPECT_EQ(props.back(), "GetAERecord.0=0,-1,-1,-1 S_FALSE");
  EXPECT_TRUE(has(lines("props " + rec + " --frame-time 1 --accuracy 5"), "FrameTime=1"));
  // Accuracy 1 reads back as 1 above, while 5 reads back as 0 and the command still succeeds.
  EXPECT_TRUE(has(lines("props " + rec + " --accuracy 5"), "QxTimeAccuracy=0"));

  const auto params = lines("params " + rec);
  for (const char* l : {"ChromaGainDenom=100", "WBGainR2=-1", "GetAwbSamplePos=-1,-1", "GetAwbSampleRange=1,1",
                        "CustomLutMax=unset", "BitmapSize=3112"})
    EXPECT_TRUE(has(params, l)) << l;
  EXPECT_EQ(params.back().rfind("GetAwbSampleRange=", 0), 0u);

  const auto times = lines("times " + rec);
  // Three lines come before one line for each of the ten frames, so index 3 is frame 0. The check
  // is fatal because that index is read next.
  ASSERT_EQ(times.size(), 3u + 10u);
  EXPECT_EQ(times[3].rfind("time.0.", 0), 0u);

  // Options of the other commands are refused.
  EXPECT_EQ(Qxconv("times " + rec + " --block 0").code, 1);
  EXPECT_EQ(Qxconv("props " + rec + " --frame 3").code, 1);
  EXPECT_EQ(Qxconv("params " + rec + " --accuracy").code, 1);
  // A missing recording exits with 2, unlike the refused options above, which exit with 1.
  EXPECT_EQ(Qxconv("props " + (dir_ / "missing.vsf").string()).code, 2);
}

}  // namespace

TEST_F(Dump, SetsMembersInOrderBeforeTheFrame) {
  const std::string rec = Make(64, 16);
  // Returns the picture's bytes, so settings are judged by their effect on the same frame 3.
  auto dump = [&](const std::string& sets, const char* name) {
    const fs::path out = dir_ / name;
    EXPECT_EQ(Qxconv("dump " + rec + " --frame 3 " + sets + " --out " + out.string()).code, 0) << sets;
    return Bytes(out);
  };
  const auto plain = dump("", "plain.bmp");
  const auto bright40 = dump("--set Brightness=40", "b40.bmp");
  const auto bright10 = dump("--set Brightness=10", "b10.bmp");
  EXPECT_NE(bright40, bright10);
  // Differing from the plain picture as well shows that neither value merely happens to be the
  // default.
  EXPECT_NE(bright40, plain);
  // The last setting of a member wins: they go in the given order.
  EXPECT_EQ(dump("--set Brightness=40 --set Brightness=10", "b4010.bmp"), bright10);
  // These groups only have to be accepted: the helper checks for exit code 0 and the bytes are
  // ignored. SetFwb is given without a value and SetAwbSamplePos with two.
  for (const char* sets : {"--set Gamma=2 --set Enhance=4 --set Knee=1 --set WhiteBalance=2",
                           "--set Chroma=150 --set Hue=30 --set EnableLPF=1 --set RGBMatrixCorrect=1",
                           "--set LutSel=1 --set Brightness=10 --set Contrast=10",
                           "--set WBGainR=1.5 --set WBGainG=1 --set WBGainB=0.75",
                           "--set SetAwbSamplePos=10,5 --set SetFwb"})
    dump(sets, "any.bmp");

  // Covers an unknown name, a missing, empty or non-numeric value, a refused number, a value where
  // none is taken, one value where two are needed, and an empty name.
  for (const char* bad : {"--set Gian=6", "--set Gain", "--set Gain=x", "--set Gain=40000", "--set SetFwb=1",
                          "--set SetAwbSamplePos=1", "--set WBGainR=", "--set =3"})
    EXPECT_EQ(Qxconv("dump " + rec + " " + bad + " --out " + (dir_ / "bad.bmp").string()).code, 1) << bad;
  // One check after the loop is enough, since all the refused commands name the same output file.
  EXPECT_FALSE(fs::exists(dir_ / "bad.bmp"));
  // Only dump takes --set.
  EXPECT_EQ(Qxconv("props " + rec + " --set Gain=6").code, 1);
}
