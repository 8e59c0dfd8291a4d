// Cross-checks of ztchan against independent Python scripts (struct/numpy
// header reader, longdouble CFC replica with scipy, openpyxl).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

const std::string kZtchan = std::string(ZEN_BINARY_DIR) + "/main/channels/ztchan";

// Runs a shell command; returns its exit status and collects its output.
int RunCommand(const std::string& cmd, std::string& out) {
  out.clear();
  // Standard error joins standard output, so a message on either stream can be searched by a test
  // and is printed when an expectation fails.
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // The pipe is read to its end first. pclose waits for the child, which could otherwise block on
  // a full pipe or be cut off while still writing.
  const int st = ::pclose(p);
  // A command killed by a signal has no exit status and gives -1, which matches neither the 0 nor
  // the 1 that the tests expect.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

fs::path WorkDir(const char* name) {
  // The process id keeps test processes running at the same time apart, and the name keeps the
  // tests of one process apart.
  fs::path d = fs::temp_directory_path() / (std::string("zen_channels_oracle_") + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Appended in turn, not "'" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
std::string Q(const fs::path& p) { return std::string(1, '\'').append(p.string()).append(1, '\''); }

}  // namespace

TEST(ChannelsOracle, HeaderAgainstIndependentReader) {
  const fs::path d = WorkDir("header");
  const fs::path file = fs::path(ZEN_SOURCE_DIR) / "testdata/mme/test.001";
  std::string out;
  ASSERT_EQ(RunCommand(kZtchan + " dump " + Q(file) + " --samples 6000 --header-bin " + Q(d / "h.bin"), out), 0) << out;
  EXPECT_NE(out.find("Number of samples: 6000\n"), std::string::npos);
  EXPECT_NE(out.find("Sampling interval: 0.0001\n"), std::string::npos);
  EXPECT_NE(out.find("Time of first sample: -0.1\n"), std::string::npos);
  EXPECT_NE(out.find("Unit: g\n"), std::string::npos);
  EXPECT_NE(out.find("Name: Head CG acceleration X\n"), std::string::npos);
  char last[64];
  // Row 5999 is the last of 6000, at -0.1 + 5999 * 0.0001 = 0.4999 s, worked out in long double
  // and rounded once to float. Nine significant digits tell any two floats apart. The leading
  // newline and the trailing space make the search match a whole index and a whole time.
  std::snprintf(last, sizeof last, "\n5999 %.9g ", double(static_cast<float>(-0.1L + 5999 * 0.0001L)));
  EXPECT_NE(out.find(last), std::string::npos) << last;
  std::string py;
  // The script reads the h.bin that the dump above wrote, so this has to run second.
  EXPECT_EQ(RunCommand(std::string(ZEN_PYTHON) + " " + Q(fs::path(ZEN_SOURCE_DIR) / "tools/isohdr.py") + " " +
                    Q(d / "h.bin") + " --check-test001",
                py),
            0)
      << py;
  fs::remove_all(d);
}

TEST(ChannelsOracle, DumpNamesAFolderOrATooLongName) {
  const fs::path d = WorkDir("names");
  struct Case {
    fs::path path;
    const char* says;
  };
  // The directory exists but is no regular file. A name of 300 characters exceeds the usual limit
  // of 255 bytes, so the lookup itself fails.
  for (const Case& c : {Case{d, "not a regular file"}, Case{d / std::string(300, 'x'), "file name too long"}}) {
    std::string out;
    EXPECT_EQ(RunCommand(kZtchan + " dump " + Q(c.path), out), 1) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find("does not exist"), std::string::npos) << out;
  }
  fs::remove_all(d);
}

TEST(ChannelsOracle, CfcAgainstLongDoubleReplicaAndFreqz) {
  const fs::path d = WorkDir("cfc");
  std::string out;
  // The script's exit status is the verdict, and its output is shown only on failure.
  EXPECT_EQ(RunCommand(std::string(ZEN_PYTHON) + " " + Q(fs::path(ZEN_SOURCE_DIR) / "tools/cfc_ref.py") + " check " +
                    kZtchan + " " + Q(d),
                out),
            0)
      << out;
  fs::remove_all(d);
}

TEST(ChannelsOracle, ExportsAgainstOpenpyxlAndTHISGrammar) {
  const fs::path d = WorkDir("export");
  std::string out;
  EXPECT_EQ(RunCommand(std::string(ZEN_PYTHON) + " " + Q(fs::path(ZEN_SOURCE_DIR) / "tools/export_check.py") + " " +
                    kZtchan + " " + Q(d),
                out),
            0)
      << out;
  fs::remove_all(d);
}
