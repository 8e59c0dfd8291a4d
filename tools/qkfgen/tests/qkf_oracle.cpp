// QKF recordings end to end: the two generators write the same bytes, and
// zframe's headers and pictures equal those of the independent reader
// tools/qkf_expect.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <deque>
#include <map>
#include <sstream>

#include "python_batch.h"
#include "zen/imagefile/imagefile.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using zen::testing::PythonRun;

namespace {

// The lambda runs once, on the first call, so every test in the process shares one scratch
// directory. Recording paths are built from this function, so the variable set here is in place
// before a tool is started on such a path.
fs::path Dir() {
  static fs::path d = [] {
    fs::path p = zen::testing::ProcessScratch("zen_qkf_oracle_");
    // Child processes inherit the environment, so the tools started through popen get a registry
    // inside the scratch directory; the 1 replaces a value that is already set.
    setenv("ZENTARO_REGISTRY", (p / "registry.db").c_str(), 1);
    return p;
  }();
  return d;
}

// Returns the command's standard output only; a caller that wants the messages as well puts 2>&1
// into the command. The text goes through the shell, so file names are given in single quotes.
std::string Shell(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the child and returns a wait status, not an exit code, so it has to be
  // unpacked. A child that did not exit by itself, for instance one killed by a signal, is
  // reported as -1.
  const int st = pclose(p);
  if (rc) *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Reads in binary so no byte is translated. A file that cannot be opened gives an empty string,
// which is why the generators' exit codes are checked beside the comparison.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits each line at its first '=', so "a=b=c" gives key "a" and value "b=c". Lines without '='
// are dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> Lines(const std::string& text) {
  std::map<std::string, std::string> kv;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  return kv;
}

const std::string kPy = ZEN_PYTHON;
const std::string kSrc = ZEN_SOURCE_DIR;

// Writes a recording with both generators; they must agree.
fs::path Generate(const std::string& name, const std::string& args) {
  // The two outputs differ in name only, by "-py". The args string goes into both commands
  // unquoted so that the shell splits it into separate options.
  const fs::path a = Dir() / (name + ".qkf"), b = Dir() / (name + "-py.qkf");
  int rc = 0;
  Shell(std::string(QKFGEN_EXE) + " " + args + " '" + a.string() + "'", &rc);
  EXPECT_EQ(rc, 0) << args;
  Shell(kPy + " " + kSrc + "/tools/qkfgen.py " + args + " '" + b.string() + "'", &rc);
  EXPECT_EQ(rc, 0) << args;
  // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a mismatch from printing two whole binary
  // files into the log.
  EXPECT_TRUE(Slurp(a) == Slurp(b)) << "the generators differ for " << args;
  return a;
}

// Standard error is joined to the output, so an unexpected warning also makes the text differ from
// the independent reader's.
std::string ZframeInfo(const fs::path& f, int* rc = nullptr) {
  return Shell(std::string(ZFRAME_EXE) + " '" + f.string() + "' --info 2>&1", rc);
}
std::string ExpectInfo(const fs::path& f) {
  return Shell(kPy + " " + kSrc + "/tools/qkf_expect.py '" + f.string() + "' --info");
}

// Writes STEM-N.bmp into the scratch directory and loads it back; the enhancement test relies on
// that name to find the file again. A picture that does not load comes back empty, which Same
// never accepts.
cv::Mat ZframePicture(const fs::path& f, int n) {
  const fs::path out = Dir() / (f.stem().string() + "-" + std::to_string(n) + ".bmp");
  int rc = 0;
  Shell(std::string(ZFRAME_EXE) + " '" + f.string() + "' " + std::to_string(n) + " '" + out.string() + "'", &rc);
  EXPECT_EQ(rc, 0);
  auto r = zen::imagefile::load(out.string());
  return r.ok() ? r.image : cv::Mat();
}

// The empty test keeps two failed loads from counting as equal. Size and type are compared before
// cv::norm, which throws on matrices that do not match; an infinity norm of 0 means that no
// channel of any pixel differs.
bool Same(const cv::Mat& a, const cv::Mat& b) {
  return !a.empty() && a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The offset of the settings block's body in a QKF file, or npos.
size_t SettingsBlock(const std::string& d) {
  // Each byte passes through uint8_t first: where char is signed, a byte such as 0xFF would
  // otherwise be sign-extended and spoil the higher bytes of the sum.
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
           uint32_t(uint8_t(d[at + 3])) << 24;
  };
  // Blocks start at offset 16, each with a 16-byte header that holds its type at +4 and its body
  // size at +8. The condition keeps header reads inside the data, so a file cut short ends the
  // walk.
  for (size_t at = 16; at + 16 <= d.size();) {
    const uint32_t type = le32(at + 4), size = le32(at + 8);
    if (type == 5) return at + 16;
    // A type 2 block takes 12 bytes more than its size field says: with size 40 the walk moves on
    // by 68, for another type by 56. Without the extra step the next header would be read from the
    // wrong place.
    at += 16 + size + (type == 2 ? 12 : 0);
  }
  return std::string::npos;
}

// Ten frames from -5 run to 4, and rate 500 gives the period 0.002 that the header test expects.
// Width and height differ, so a quarter turn shows in the header.
const char* const kBase = "--width 64 --height 48 --x0 16 --y0 8 --frames 10 --first -5 --rate 500";

// The name is a bare pointer that the case does not own, so its text has to outlive the case.
struct FileCase {
  const char* name;
  std::string args;
  bool pictures;  // developed with chroma 100, gamma 0, enhancement 0
};

std::vector<FileCase> Files() {
  // Holds the names made at run time, whose c_str() pointers go into the cases. A deque does not
  // move its elements when it grows at the end, while a vector would move short strings and leave
  // those pointers dangling; static keeps them alive after the return.
  static std::deque<std::string> names;
  const std::string b = kBase;
  // The cases marked for pictures all pass --enhance 0; the others leave enhancement unset and are
  // compared by header only.
  std::vector<FileCase> v = {
      {"colour", "--colour " + b, false},
      {"colourA70", "--colour " + b + " --settings-version 70 --enhance 0 --wb 2", true},
      {"colourBars", "--colour --pattern bars " + b + " --settings-version 70 --enhance 0 --wb 4", true},
      {"layoutB", "--layout B --model 12 " + b + " --settings-version 70 --enhance 0 --wb 1", true},
      {"model13dark", "--model 13 --dark " + b + " --settings-version 71 --dark-switch --enhance 0", true},
      {"v69", b + " --settings-version 69 --rotation 180", false},
      {"wb7", "--colour " + b + " --settings-version 70 --wb 7 --enhance 0", true},
      {"body130", b + " --body 130 --settings-version 70 --enhance 0", true},
      {"size1023", b + " --settings-version 70 --settings-size 1023 --rotation 90", false},
      {"trailing", b + " --trailing-settings --settings-version 70 --rotation 90", false},
  };
  // Mono at every rotation, dark subtraction on (version 71) and off (70).
  for (int rot : {0, 90, 180, 270})
    for (int version : {70, 71})
      v.push_back(FileCase{names.emplace_back("mono" + std::to_string(rot) + "v" + std::to_string(version)).c_str(),
                           "--dark " + b + " --settings-version " + std::to_string(version) +
                               (version >= 71 ? " --dark-switch" : "") + " --enhance 0 --rotation " +
                               std::to_string(rot),
                           true});
  return v;
}

// The recordings come from both generators and are compared first; then both readers work on the
// file of the compiled generator, so a reader mismatch is not a generator mismatch.
TEST(QkfOracle, GeneratorsHeadersAndPicturesAgree) {
  using zen::testing::RunPythonTool;
  const std::vector<FileCase> files = Files();
  const int frames[] = {-5, 0, 4};
  auto ours = [](const FileCase& c) { return Dir() / (std::string(c.name) + ".qkf"); };
  auto theirs = [](const FileCase& c) { return Dir() / (std::string(c.name) + "-py.qkf"); };
  auto picture = [](const FileCase& c, int n) {
    return Dir() / (std::string(c.name) + "-" + std::to_string(n) + "-expect.bmp");
  };
  // The Python generator and reader run every file in one interpreter each
  // (both import numpy, which costs more than a file): the recordings first,
  // then the reader's headers and pictures of our generator's files.
  std::vector<std::string> writes, reads;
  for (const FileCase& c : files) {
    writes.push_back(c.args + " '" + theirs(c).string() + "'");
    // Appended, not "'" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
    const std::string quoted = std::string("'").append(ours(c).string()).append("'");
    // One --info entry a file, then one entry a frame for picture cases. The checking loop walks
    // read with a bare counter in this same order: "colour" takes read[0], "colourA70" takes
    // read[1] to read[4]. A change in one loop has to be made in the other.
    reads.push_back(quoted + " --info");
    if (c.pictures)
      for (int n : frames)
        reads.push_back(quoted + " --frame " + std::to_string(n) + " '" + picture(c, n).string() + "'");
  }
  // This batch makes only the "-py" files, and written[i] answers to files[i]. The compiled
  // generator runs in the loop below, one process a file.
  const auto written = RunPythonTool(kPy, kSrc, "qkfgen", writes, Dir());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileCase& c = files[i];
    SCOPED_TRACE(c.name);
    int rc = 0;
    Shell(std::string(QKFGEN_EXE) + " " + c.args + " '" + ours(c).string() + "'", &rc);
    EXPECT_EQ(rc, 0) << c.args;
    EXPECT_EQ(written[i].status, 0) << c.args << "\n" << written[i].err;
    EXPECT_TRUE(Slurp(ours(c)) == Slurp(theirs(c))) << "the generators differ for " << c.args;
  }
  // Has to wait until the loop above has written the recordings that these commands read.
  const auto read = RunPythonTool(kPy, kSrc, "qkf_expect", reads, Dir());
  std::size_t r = 0;
  for (const FileCase& c : files) {
    SCOPED_TRACE(c.name);
    const fs::path f = ours(c);
    int rc = 0;
    const std::string info = ZframeInfo(f, &rc);
    // An ASSERT, since a recording whose header zframe cannot read has no picture to compare
    // either.
    ASSERT_EQ(rc, 0) << info;
    EXPECT_EQ(info, read[r++].out);
    if (!c.pictures) continue;
    for (int n : frames) {
      const PythonRun& expect = read[r++];
      EXPECT_EQ(expect.status, 0) << "frame " << n << "\n" << expect.err;
      auto want = zen::imagefile::load(picture(c, n).string());
      // A reference picture that fails to load becomes an empty matrix, and the comparison then
      // fails instead of passing by accident.
      EXPECT_TRUE(Same(ZframePicture(f, n), want.ok() ? want.image : cv::Mat())) << "frame " << n;
    }
  }
}

TEST(QkfOracle, HeaderValues) {
  const fs::path f = Generate("header", std::string("--colour ") + kBase);
  auto kv = Lines(ZframeInfo(f));
  const std::map<std::string, std::string> want = {{"type", "7"},   {"frames", "10"}, {"first", "-5"},
                                                   {"last", "4"},   {"width", "64"},  {"height", "48"},
                                                   {"rate", "500"}, {"tzero", "0"},   {"period", "0.002"}};
  // A key missing from the output makes kv[k] an empty string, so it shows up as a plain mismatch
  // under the key's name.
  for (const auto& [k, v] : want) EXPECT_EQ(kv[k], v) << k;

  // A rotation of 90 degrees swaps the reported size, from 64 x 48 to 48 x 64.
  const fs::path r = Generate("rot90", std::string("--colour ") + kBase + " --settings-version 70 --rotation 90");
  kv = Lines(ZframeInfo(r));
  EXPECT_EQ(kv["width"], "48");
  EXPECT_EQ(kv["height"], "64");

  // Cut inside the eighth frame: seven whole frames remain.
  std::string bytes = Slurp(f);
  // One frame takes 16 + 384 + 3072 = 3472 bytes in this file.
  const size_t stride = 16 + 384 + 64 * 48;
  const fs::path cut = Dir() / "cut.qkf";
  // Dropping two and a half strides, 8680 bytes, removes frames 10 and 9 and half of the eighth,
  // so -5 to 1 remain. The temporary stream closes at the end of the statement, so the file is
  // complete before zframe opens it.
  std::ofstream(cut, std::ios::binary).write(bytes.data(), long(bytes.size() - 2 * stride - stride / 2));
  kv = Lines(ZframeInfo(cut));
  EXPECT_EQ(kv["last"], "1");
  EXPECT_EQ(kv["frames"], "7");
  EXPECT_EQ(ZframeInfo(cut), ExpectInfo(cut));

  // A version-69 block keeps the defaults but takes the rotation, even with
  // development values in its bytes; a version-70 block ignores the dark
  // switch. The generators refuse to write such blocks, so the version
  // bytes of a newer block are lowered here.
  const fs::path full = Generate("v71full", std::string(kBase) + " --dark --settings-version 71 --rotation 270 "
                                                                 "--wb 1 --chroma 50 --gamma 1 --enhance 0 --dark-switch");
  EXPECT_EQ(Lines(ZframeInfo(full))["dark"], "1");
  for (const auto& [name, version] : {std::pair{"v69b", 69}, std::pair{"v70b", 70}}) {
    std::string data = Slurp(full);
    const size_t at = SettingsBlock(data);
    ASSERT_NE(at, std::string::npos);
    // The version is kept as two bytes, tens and then units: 69 becomes 6 and 9. The rest of the
    // block stays as the version 71 writer left it.
    data[at] = char(version / 10);
    data[at + 1] = char(version % 10);
    const fs::path f = Dir() / (std::string(name) + ".qkf");
    std::ofstream(f, std::ios::binary) << data;
    kv = Lines(ZframeInfo(f));
    EXPECT_EQ(kv["settings_version"], std::to_string(version));
    EXPECT_EQ(kv["chroma"], version >= 70 ? "50" : "100") << name;
    EXPECT_EQ(kv["gamma"], version >= 70 ? "1" : "0") << name;
    EXPECT_EQ(kv["wb"], version >= 70 ? "1" : "4") << name;
    EXPECT_EQ(kv["enhance"], version >= 70 ? "0" : "2") << name;
    EXPECT_EQ(kv["rotation"], "270") << name;
    // Both lowered versions are below 71, so the switch that the untouched file reports as 1 reads
    // as 0 here.
    EXPECT_EQ(kv["dark"], "0") << name;
    EXPECT_EQ(ZframeInfo(f), ExpectInfo(f)) << name;
  }
  // A white balance of 7 is taken by the generators, but the header is expected to report it as 2.
  kv = Lines(ZframeInfo(Generate("wb7b", std::string(kBase) + " --settings-version 70 --wb 7")));
  EXPECT_EQ(kv["wb"], "2");
}

// A setting given without --settings-version writes the oldest block that
// holds it, so that readers take it; a given version too old for a setting
// is refused by both generators and nothing is written.
TEST(QkfOracle, SettingsOptionsChooseOrRequireTheirVersion) {
  // Each want map names just the keys that matter to its case; the full header is still compared
  // with the independent reader's afterwards.
  const struct {
    const char* name;
    std::string args;
    std::map<std::string, std::string> want;
  } chosen[] = {
      {"enh0", " --enhance 0", {{"settings_version", "70"}, {"enhance", "0"}, {"wb", "2"}}},
      {"wb1", " --colour --wb 1", {{"settings_version", "70"}, {"wb", "1"}, {"enhance", "2"}}},
      {"darkon", " --dark --dark-switch", {{"settings_version", "71"}, {"dark", "1"}}},
      {"rot90", " --rotation 90", {{"settings_version", "69"}, {"rotation", "90"}, {"wb", "4"}}},
      {"none", "", {{"settings_version", "0"}, {"enhance", "2"}, {"wb", "4"}}},
  };
  for (const auto& c : chosen) {
    const fs::path f = Generate(std::string("choose-") + c.name, kBase + c.args);
    const std::string info = ZframeInfo(f);
    auto kv = Lines(info);
    for (const auto& [k, v] : c.want) EXPECT_EQ(kv[k], v) << c.name << " " << k;
    EXPECT_EQ(info, ExpectInfo(f)) << c.name;
  }
  // The first two ask for settings that need version 70, the third for one that needs 71, and each
  // names a version one or more too low.
  for (const char* args : {" --settings-version 69 --enhance 0", " --settings-version 60 --wb 1",
                                 " --settings-version 70 --dark-switch"}) {
    for (const std::string& gen : {std::string(QKFGEN_EXE), kPy + " " + kSrc + "/tools/qkfgen.py"}) {
      const fs::path out = Dir() / "refused.qkf";
      int rc = 0;
      // The refusal is printed on standard error, so it is joined to the captured text for the
      // search below.
      const std::string err = Shell(gen + " " + kBase + std::string(args) + " '" + out.string() + "' 2>&1", &rc);
      EXPECT_EQ(rc, 2) << gen << args;
      EXPECT_NE(err.find("needs --settings-version"), std::string::npos) << err;
      EXPECT_FALSE(fs::exists(out)) << gen << args;
    }
  }
}

TEST(QkfOracle, FlatMosaicWhiteBalance) {
  // Expected colours in exact fractions: each channel v x M / c rounded
  // half to even, at most 255.
  const std::string py =
      kPy + " -c \"from fractions import Fraction as F\n"
            "for w in [(255,255,255),(222,127,80),(180,141,95),(191,220,112),(200,100,50)]:\n"
            "  m=max(w); v=(200,100,50)\n"
            "  print(' '.join(str(min(255, round(F(x*m, c)))) for x, c in zip(v, w)))\"";
  // Each row is printed as R G B. For wb 1 the weights are 222, 127, 80 with maximum 222, so 200
  // stays 200, 100 x 222 / 127 = 174.8 gives 175, and 50 x 222 / 80 = 138.75 gives 139.
  std::istringstream want(Shell(py));
  // Rows are in OpenCV's order B, G, R and are indexed by the --wb value.
  const int table[5][3] = {{50, 100, 200}, {139, 175, 200}, {95, 128, 200}, {98, 100, 230}, {200, 200, 200}};
  for (int wb = 0; wb <= 4; ++wb) {
    SCOPED_TRACE(wb);
    int r = 0, g = 0, b = 0;
    want >> r >> g >> b;
    // Ties the fixed table to the exact fractions before the table is used to judge the developed
    // pixels.
    EXPECT_EQ(cv::Vec3b(uint8_t(b), uint8_t(g), uint8_t(r)), cv::Vec3b(uint8_t(table[wb][0]), uint8_t(table[wb][1]),
                                                                        uint8_t(table[wb][2])));
    // The flat pattern lists G, R, B, so 100,200,50 stands for the R 200, G 100, B 50 of the
    // calculation above.
    const fs::path f = Generate("flat" + std::to_string(wb), "--colour --pattern flat:100,200,50 --width 10 "
                                                              "--height 8 --frames 2 --settings-version 70 "
                                                              "--enhance 0 --wb " + std::to_string(wb));
    cv::Mat m = ZframePicture(f, 1);
    ASSERT_FALSE(m.empty());
    for (int y = 0; y < m.rows; ++y)
      for (int x = 0; x < m.cols; ++x)
        ASSERT_EQ(m.at<cv::Vec3b>(y, x), cv::Vec3b(uint8_t(table[wb][0]), uint8_t(table[wb][1]), uint8_t(table[wb][2])))
            << x << "," << y;
  }
}

// A recording developed with enhancement 2 has to equal the one developed with 0 and then put
// through operation 55 of the adjustment tool with --i1 2. All other options are shared, so
// nothing else can cause a difference.
TEST(QkfOracle, EnhancementTwoIsTheAdjustmentStep) {
  const std::string args = std::string("--colour --pattern bars ") + kBase + " --settings-version 70 --wb 2";
  const fs::path plain = Generate("enh0", args + " --enhance 0"), sharp = Generate("enh2", args + " --enhance 2");
  const fs::path in = Dir() / "enh0-2.bmp", out = Dir() / "enh0-2-op55.bmp";
  // Called for the file it leaves behind: it writes enh0-2.bmp, the input of the adjustment tool,
  // so it has to run before that command.
  ASSERT_FALSE(ZframePicture(plain, 2).empty());
  int rc = 0;
  Shell(std::string(ZEN_ADJUST_EXE) + " '" + in.string() + "' '" + out.string() + "' --op 55 --i1 2", &rc);
  ASSERT_EQ(rc, 0);
  auto want = zen::imagefile::load(out.string());
  ASSERT_TRUE(want.ok());
  EXPECT_TRUE(Same(ZframePicture(sharp, 2), want.image));
}

}  // namespace
