// The C++ and Python magazine generators agree byte for byte, and the
// reader's scene list is the Python generator's expected list.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "magazine/DataMagazine.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs a command through the shell and returns its standard output. The pipe is drained to its end
// before pclose, so a command with long output cannot block on a full pipe. A non-zero exit status
// fails the test but still returns the text; a failed popen only gives an empty string.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each entry is pasted unquoted into both command lines, so the shell splits it into arguments at
// the spaces.
const char* const kArgSets[] = {
    "--scene jo",
    "--scene jo --scene dav7 --scene d5w",
    "--scene ypla --scene h8 --scene Jo --scene d5w,bad --scene D5",
    "--scene Sync",
    "--scene jo --origin 0x7FFFFF00",
    "--scene jo --count 0",
    "--scene jo,w=52428,h=5,fpn=64x16,frames=3",
    "--scene jo,w=512,h=512,frames=2",
    "--scene dav7,frames=1,rate=500 --scene h8,bad",
    "--scene Jo,w=128,h=32,frames=4,fpn=32x8 --scene ypla,w=16,h=4",
};

}  // namespace

TEST(MagazineOracle, GeneratorsAgreeAndTheSceneListMatches) {
  const zen::testing::ScratchDir scratch("magazine_oracle_");
  const fs::path& dir = scratch.path();
  const std::string py = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/magzgen.py ";
  for (const char* args : kArgSets) {
    SCOPED_TRACE(args);
    const fs::path c = dir / "c.vsf", p = dir / "p.vsf";
    Shell(std::string(MAGZGEN_EXE) + " " + args + " " + c.string());
    Shell(py + args + " " + p.string());
    const std::string cb = Bytes(c);
    // Bytes gives an empty string for a file it cannot open, so two missing outputs would
    // otherwise compare equal.
    ASSERT_FALSE(cb.empty());
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
    EXPECT_TRUE(cb == Bytes(p));
    DataMagazine m("", c.string());
    if (m.Open() != 1) continue;  // a count of 0 does not open
    for (int i = 0; i < m.SceneCount(); ++i) m.CheckScene(i);
    std::string expected = Shell(py + args + " --expected-list");
    // Drops one final newline only: "a\n\n" would still compare as "a\n".
    if (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(m.SceneListText(), expected);
  }
}
