// Data sets written by the independent Python generators, read back through
// ztreport and checked by Python against what the generators expect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The programs under test come from the build tree, while the Python scripts come from the source
// tree.
const std::string kZtreport = std::string(ZEN_BINARY_DIR) + "/main/channels/datasets/ztreport";
const std::string kPxgen = std::string(ZEN_BINARY_DIR) + "/tools/pxgen/pxgen";
const std::string kTools = std::string(ZEN_SOURCE_DIR) + "/tools";
const std::string kTests = std::string(ZEN_SOURCE_DIR) + "/main/channels/datasets/tests";

// rc is the command's exit code, or -1 when it could not be started or did not exit by itself, for
// example after a signal. out holds standard output and standard error together, so a failed test
// can print the whole story.
struct ShellRun {
  int rc;
  std::string out;
};

// Runs one command line through the shell and waits for it. The output is read to its end before
// pclose, so a command that prints more than the pipe holds does not block.
ShellRun Shell(const std::string& cmd) {
  ShellRun r{-1, {}};
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  // pclose gives a wait status, not the exit code: on Linux a command that exits with 2 comes back
  // as 512. WEXITSTATUS is valid only when WIFEXITED holds.
  int st = ::pclose(p);
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Appended, not "'" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
std::string Q(const fs::path& p) { return std::string("'").append(p.string()).append("'"); }

// Splits each line at its first '=', so a value may contain more of them: "a=b=c" gives a ->
// "b=c". Lines without '=' are skipped, and a repeated key keeps its last value. The tests look
// keys up with [], so an absent key compares as an empty string.
std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> kv;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

// Gives each test an empty directory of its own and removes it afterwards, also when an ASSERT
// ended the test early.
struct OracleDir : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart, and the test name keeps
    // the tests of one process apart.
    dir = fs::temp_directory_path() /
          ("zen_dsoracle_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left; a missing directory is no
    // error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

// The expected values live in check_mme.py, which runs ztreport itself; this test sees just its
// exit code and prints its output on failure.
TEST_F(OracleDir, MmeSetFromTheGeneratorReadsAsItExpects) {
  ShellRun gen = Shell(std::string(ZEN_PYTHON) + " " + kTools + "/mmegen.py " + Q(dir) + " --test T0815 --upper");
  ASSERT_EQ(gen.rc, 0) << gen.out;
  // Shows that --upper took effect: on a case-sensitive file system the folder and the extension
  // must be in capitals.
  ASSERT_TRUE(fs::exists(dir / "CHANNEL" / "T0815.CHN"));
  ShellRun check = Shell(std::string(ZEN_PYTHON) + " " + kTests + "/check_mme.py " + Q(dir) + " " + Q(dir / "T0815.MME") +
                    " " + kZtreport);
  EXPECT_EQ(check.rc, 0) << check.out;
}

// Channel numbers are padded to three digits in the extension but not cut to three: 12 becomes
// .012 and 1000 becomes .1000.
TEST_F(OracleDir, AThousandChannelsEndWithExtension1000) {
  ShellRun gen = Shell(std::string(ZEN_PYTHON) + " " + kTools + "/mmegen.py " + Q(dir) +
                  " --test T1 --channels 1000 --samples 2");
  ASSERT_EQ(gen.rc, 0) << gen.out;
  ShellRun tree = Shell(kZtreport + " tree " + Q(dir / "T1.mme"));
  ASSERT_EQ(tree.rc, 0) << tree.out;
  auto kv = KeyValues(tree.out);
  EXPECT_EQ(kv["channels"], "1000");
  EXPECT_EQ(kv["channel.12.file"], (dir / "Channel" / "T1.012").string());
  EXPECT_EQ(kv["channel.1000.file"], (dir / "Channel" / "T1.1000").string());
  // The tree listing gives file names; loading the last channel shows that its four-digit
  // extension also opens.
  ShellRun load = Shell(kZtreport + " load " + Q(dir / "T1.mme") + " 1000 --samples 2");
  EXPECT_EQ(load.rc, 0) << load.out;
  EXPECT_NE(load.out.find("Number of samples: 2"), std::string::npos) << load.out;
}

TEST_F(OracleDir, AFolderWhereAChannelFileBelongsIsNamedAsSuch) {
  ShellRun gen = Shell(std::string(ZEN_PYTHON) + " " + kTools + "/mmegen.py " + Q(dir) + " --test T1 --channels 2 --samples 2");
  ASSERT_EQ(gen.rc, 0) << gen.out;
  const fs::path channel = dir / "Channel" / "T1.002";
  // remove returns false if there was nothing to delete, so this also proves that the generator
  // wrote the file under the name the folder now takes.
  ASSERT_TRUE(fs::remove(channel));
  fs::create_directories(channel);
  const ShellRun load = Shell(kZtreport + " load " + Q(dir / "T1.mme") + " 2");
  EXPECT_EQ(load.rc, 1) << load.out;
  EXPECT_NE(load.out.find("not a regular file"), std::string::npos) << load.out;
  // The message has to come from recognising the folder, not from a failed allocation while
  // reading it.
  EXPECT_EQ(load.out.find("bad_alloc"), std::string::npos) << load.out;
}

// A test folder whose channels are a DIAdem data set, read through the DAT
// reader the program uses: the headers become the report's channels, and a
// channel's samples are what the independent reader reads.
TEST_F(OracleDir, DiademTestFolderReadsThroughTheDatReader) {
  const fs::path test = dir / "mixed_layout";
  ShellRun gen = Shell(std::string(ZEN_PYTHON) + " " + kTools + "/datgen.py --case mixed_layout " +
                       Q(test / "Channel" / "Diadem"));
  ASSERT_EQ(gen.rc, 0) << gen.out;
  ShellRun tree = Shell(kZtreport + " tree " + Q(test));
  ASSERT_EQ(tree.rc, 0) << tree.out;
  auto kv = KeyValues(tree.out);
  // The command is given a folder instead of a report file, and the output has to say so.
  EXPECT_EQ(kv["testfolder"], "1");
  EXPECT_EQ(kv["channels"], "7");
  EXPECT_EQ(tree.out.find("not supported"), std::string::npos) << tree.out;
  for (int n : {2, 4}) {
    SCOPED_TRACE(n);
    // Asks for up to 10 samples of a channel that holds 4, so the count printed must be the
    // channel's own.
    ShellRun load = Shell(kZtreport + " load " + Q(test) + " " + std::to_string(n) + " --samples 10");
    ASSERT_EQ(load.rc, 0) << load.out;
    EXPECT_NE(load.out.find("Number of samples: 4"), std::string::npos) << load.out;
    ShellRun ref = Shell(std::string(ZEN_PYTHON) + " " + kTools + "/datread.py " +
                         Q(test / "Channel" / "Diadem" / "mixed_layout.dat") + " --channel " + std::to_string(n));
    ASSERT_EQ(ref.rc, 0) << ref.out;
    // The marker "[samples]" and its line end are 10 characters; what follows starts with the
    // count line, which is dropped next.
    const std::string samples = ref.out.substr(ref.out.find("[samples]\n") + 10);
    std::istringstream want(samples.substr(samples.find('\n') + 1));  // after count=
    int i = 0;
    // A line that starts with '[' opens the next section of the reference output and ends the
    // samples.
    for (std::string line; std::getline(want, line) && line[0] != '[';)
      EXPECT_NE(load.out.find(std::to_string(i++) + " " + line + "\n"), std::string::npos) << line << "\n" << load.out;
    // Without this count the loop would pass when the reference reader printed no samples at all.
    EXPECT_EQ(i, 4);
  }
}

// Exit code 2 stands for a wrong command line (no command, no file, an unknown command), and 1 for
// a file that cannot be opened.
TEST_F(OracleDir, ZtreportExitCodes) {
  EXPECT_EQ(Shell(kZtreport).rc, 2);
  EXPECT_EQ(Shell(kZtreport + " tree").rc, 2);
  EXPECT_EQ(Shell(kZtreport + " frobnicate x").rc, 2);
  ShellRun missing = Shell(kZtreport + " tree " + Q(dir / "nothing.mme"));
  EXPECT_EQ(missing.rc, 1);
  EXPECT_NE(missing.out.find("Invalid Report File"), std::string::npos) << missing.out;
}

}  // namespace

namespace {

// A made-up key: 252 printable characters.
std::string MadeUpKey() {
  std::string k;
  // The remainder runs from 0 to 93, so the characters run from 0x21 to 0x7e, with no space or
  // control character. The first is 0x21 + 11 = 44, a comma, and the second 0x21 + 48 = 81, a 'Q'.
  // 37 and 94 share no factor, so the sequence repeats only after 94 characters.
  for (int i = 0; i < 252; ++i) k += static_cast<char>(0x21 + (i * 37 + 11) % 94);
  return k;
}
const std::string kKey = MadeUpKey();

// Adds a key file to the test directory, for the generator and ztreport to share.
struct DvrOracle : OracleDir {
  fs::path keyFile;
  void SetUp() override {
    // Must come first: it empties and creates the directory the key file is written to.
    OracleDir::SetUp();
    ASSERT_EQ(kKey.size(), 252u);
    keyFile = dir / "dvr.key";
    // The stream is a temporary, so the file is closed at the end of this statement, before
    // another program reads it.
    std::ofstream(keyFile) << kKey << "\n";
  }
  // Writes each layout into a subdirectory of its own, because "current" and "older" both use the
  // name T0815.DVR. The check is an EXPECT since ASSERT cannot be used in a function that returns
  // a value.
  fs::path generate(const std::string& layout) {
    fs::path out = dir / layout;
    ShellRun g = Shell(std::string(ZEN_PYTHON) + " " + kTools + "/dvrgen.py " + Q(out) + " --key " + Q(keyFile) +
                       " --layout " + layout + " --pxgen " + kPxgen);
    EXPECT_EQ(g.rc, 0) << g.out;
    return out;
  }
};

TEST_F(DvrOracle, ReportsWithTheKeyMatchTheGenerator) {
  struct Case {
    const char* layout;
    const char* file;
    bool needsKey;
  } cases[] = {{"current", "T0815.DVR", true}, {"dv5", "T0815.DV5", true}, {"older", "T0815.DVR", false}};
  for (const auto& c : cases) {
    fs::path out = generate(c.layout);
    // The key is passed just for the layouts that need it, so the older report is checked without
    // one.
    ShellRun check = Shell(std::string(ZEN_PYTHON) + " " + kTests + "/check_dvr.py " + Q(out) + " " +
                           Q(out / c.file) + " " + kZtreport + (c.needsKey ? " " + Q(keyFile) : std::string()));
    EXPECT_EQ(check.rc, 0) << c.layout << "\n" << check.out;
    // Without a key: the scrambled reports do not open; the older one does.
    ShellRun nokey = Shell("XDG_CONFIG_HOME=" + Q(dir / "nocfg") + " " + kZtreport + " tree " + Q(out / c.file));
    if (c.needsKey) {
      // The configuration folder points to a place that does not exist, so a key installed for the
      // user running the tests cannot be found. The message must name the path that was tried.
      EXPECT_EQ(nokey.rc, 1) << c.layout;
      EXPECT_NE(nokey.out.find("no scramble key: " + (dir / "nocfg" / "zentaro" / "dvr.key").string()),
                std::string::npos)
          << nokey.out;
      EXPECT_EQ(nokey.out.find("name="), std::string::npos);
    } else {
      EXPECT_EQ(nokey.rc, 0) << nokey.out;
      auto kv = KeyValues(nokey.out);
      // An older file ends before a current record would, which is reported as a diagnostic while
      // the report still opens with exit code 0.
      EXPECT_EQ(kv["diagnostic.1"], "error: Error reading DVR : end of file");
      EXPECT_EQ(kv["header.18"], "1");
      EXPECT_EQ(kv["header.25"], "1");
      EXPECT_EQ(kv["datasource"], "MTHIS");
      EXPECT_EQ(kv["name"], "T0815");
    }
  }
  // A key file that is not a key is refused, naming the file.
  std::ofstream(dir / "bad.key") << "short";
  // Reuses the report that the loop generated for "current", so this has to stay after the loop.
  ShellRun bad = Shell(kZtreport + " tree " + Q(dir / "current" / "T0815.DVR") + " --key-file " + Q(dir / "bad.key"));
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.out.find((dir / "bad.key").string()), std::string::npos) << bad.out;
}

}  // namespace

#include "zen/datasets/movie_set.h"

namespace {

// Builds one set by appending three movies that differ in the values under test, then compares
// what check_mii.py prints with the states kept in memory.
TEST_F(OracleDir, MovieSetsReadBackByAnIndependentParser) {
  using namespace zen;
  const fs::path set = dir / "set.mii";
  std::vector<video::VideoState> states;
  for (int i = 1; i <= 3; ++i) {
    video::VideoState s = video::VideoState::NewWindow();
    s.tzero = 500 * i;
    // Only the third movie starts its export at a later frame, so only its time zero must move.
    s.batchFirst = i == 3 ? 400 : 0;
    s.frameRate = 1000 * i;
    s.frameCount = 10 + i;
    s.width = 320;
    s.height = 240;
    s.description = "View " + std::to_string(i) + " \xc3\xa9t\xc3\xa9";  // UTF-8, written as CP1252
    s.camera[video::kOrigin] = "lab";
    s.camera[video::kImagerMake] = "HS";
    s.camera[video::kComments] = "c" + std::to_string(i);
    s.camera[video::kBatchOutputFile] = "/exports/movie" + std::to_string(i) + ".avi";
    // Only the second movie has a first value other than -1, and only its entry may carry the MIRA
    // keys.
    s.reserved5706 = {i == 2 ? 7 : -1, 8, 9};
    states.push_back(s);
    datasets::Diagnostics diag;
    // The set does not exist before the first pass, so that call creates it and the next two
    // extend it.
    ASSERT_EQ(datasets::AppendMovieToMII(set, s, diag), 0);
  }
  ShellRun py = Shell(std::string(ZEN_PYTHON) + " " + kTests + "/check_mii.py " + Q(set));
  ASSERT_EQ(py.rc, 0) << py.out;
  std::map<std::string, std::string> got;
  std::istringstream in(py.out);
  for (std::string line; std::getline(in, line);) {
    auto a = line.find('|');
    // Two forms of line are read: "count|3" gives count -> 3, and "2|MIRA_D|9" gives 2/MIRA_D ->
    // 9. Just the first two bars separate, so a value may contain bars itself.
    auto b = line.find('|', a + 1);
    if (b == std::string::npos)
      got[line.substr(0, a)] = line.substr(a + 1);
    else
      got[line.substr(0, a) + "/" + line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  EXPECT_EQ(got["count"], "3");
  for (int i = 1; i <= 3; ++i) {
    const auto& s = states[static_cast<std::size_t>(i - 1)];
    const std::string n = std::to_string(i) + "/";
    EXPECT_EQ(got[n + "ID-number"], std::to_string(i));
    // The description is UTF-8 in memory and CP1252 in the file, so equality here needs the parser
    // to convert it back.
    EXPECT_EQ(got[n + "Description"], s.description);
    EXPECT_EQ(got[n + "Origin"], "lab");
    EXPECT_EQ(got[n + "Camera Type"], "HS");
    EXPECT_EQ(got[n + "Film Speed"], std::to_string(s.frameRate));
    EXPECT_EQ(got[n + "Number of Images"], std::to_string(s.frameCount));
    EXPECT_EQ(got[n + "Width of Image"], "320");
    // The state holds a full path, but the set stores the file name alone.
    EXPECT_EQ(got[n + "Name of Movie File"], "movie" + std::to_string(i) + ".avi");
    EXPECT_EQ(got[n + "Comments"], "c" + std::to_string(i));
    // count tells an absent key from an empty one, which [] would not.
    EXPECT_EQ(got.count(n + "MIRA_X"), i == 2 ? 1u : 0u);
  }
  EXPECT_EQ(got["1/Time Zero"], "500");
  EXPECT_EQ(got["3/Time Zero"], "1100");  // 1500 - 400
  EXPECT_EQ(got["2/MIRA_D"], "9");
}

}  // namespace
