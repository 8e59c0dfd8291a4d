// The DAT reader (through `ztchan dat`) against tools/datread.py, an
// independent reader, and both against the values tools/datgen.py encoded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace dat_oracle {

namespace fs = std::filesystem;

namespace {

const std::string kZtchan = std::string(ZEN_BINARY_DIR) + "/main/channels/ztchan";
const std::string kTools = std::string(ZEN_SOURCE_DIR) + "/tools/";

int RunShell(const std::string& cmd, std::string& out) {
  out.clear();
  // Standard error is dropped, so the two readers are compared by what they print on standard
  // output and by exit status, not by the wording of their diagnostics.
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int st = ::pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Appended in turn, not "'" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
std::string Q(const fs::path& p) { return std::string(1, '\'').append(p.string()).append(1, '\''); }

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  // A newline at the end of the text adds no empty last line, and empty text gives no lines.
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The lines of section `name` ("[run 2]", "[samples]") up to the next section.
std::string Section(const std::string& text, const std::string& name) {
  std::string out;
  bool in = false;
  for (const std::string& l : Lines(text)) {
    // Any line starting with '[' counts as a section heading. The first one after the wanted
    // section ends the search, and a name that is not found gives an empty string.
    if (!l.empty() && l[0] == '[') {
      if (in) break;
      in = l == name;
      continue;
    }
    if (in) out += l + "\n";
  }
  return out;
}

}  // namespace

TEST(DatOracle, EveryGeneratedCaseReadsAsTheIndependentReaderAndTheGeneratorSay) {
  const std::string py = std::string(ZEN_PYTHON) + " ";
  std::string list;
  ASSERT_EQ(RunShell(py + kTools + "datgen.py --list", list), 0);
  const fs::path root = fs::temp_directory_path() / ("zen_dat_oracle_" + std::to_string(::getpid()));
  fs::remove_all(root);
  int runs = 0;
  for (const std::string& name : Lines(list)) {
    SCOPED_TRACE(name);
    const fs::path dir = root / name;
    std::string out;
    // The .dat and .expected files opened below lie in this directory, so a failed generator ends
    // the test here.
    ASSERT_EQ(RunShell(py + kTools + "datgen.py --case " + name + " " + Q(dir) + " --expected", out), 0);
    std::string runList;
    ASSERT_EQ(RunShell(py + kTools + "datgen.py --runs " + name, runList), 0);
    std::ifstream ef(dir / (name + ".expected"));
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string expected((std::istreambuf_iterator<char>(ef)), std::istreambuf_iterator<char>());
    int k = 0;
    for (const std::string& args : Lines(runList)) {
      // Counting starts at 1 to match the "[run 1]" headings of the expected text.
      ++k;
      SCOPED_TRACE("run " + std::to_string(k) + ": " + args);
      const fs::path dat = dir / (name + ".dat");
      std::string ours, theirs;
      // The arguments stay unquoted so that the shell splits them into words, in the same way for
      // both readers.
      const int ourExit = RunShell(kZtchan + " dat " + Q(dat) + " " + args, ours);
      const int theirExit = RunShell(py + kTools + "datread.py " + Q(dat) + " " + args, theirs);
      EXPECT_EQ(ours, theirs);
      EXPECT_EQ(ourExit, theirExit);
      const std::string want = Section(expected, "[run " + std::to_string(k) + "]");
      // For a missing or empty section, at(0) throws and the test fails instead of comparing
      // nothing.
      const std::string exitLine = Lines(want).at(0);
      EXPECT_EQ("exit=" + std::to_string(ourExit), exitLine) << ours;
      if (want.find("count=") != std::string::npos) {
        // The exit line and its newline are cut off first: "exit=0\ncount=3\n" loses 7 characters
        // and leaves "count=3\n" to compare.
        EXPECT_EQ(Section(ours, "[samples]"), want.substr(exitLine.size() + 1));
      }
      ++runs;
    }
  }
  // Without this, an empty or much shortened case list would pass with nothing compared.
  EXPECT_GT(runs, 30);
  fs::remove_all(root);
}

}  // namespace dat_oracle
