// The C++ and Python generators write the same bytes, and the Python checker
// accepts what the C++ writer produced; vsffdump prints what it should.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "python_batch.h"

namespace fs = std::filesystem;

namespace {

struct ShellResult {
  int status;
  std::string out;
};

ShellResult Shell(const std::string& cmd) {
  ShellResult r{-1, {}};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// tools/vsffgen.py over many cases in one interpreter, each case's status
// and output as a run of its own would give them.
std::vector<ShellResult> PythonGenerator(const fs::path& dir, const std::vector<std::string>& lines) {
  std::vector<ShellResult> out;
  for (const zen::testing::PythonRun& r :
       zen::testing::RunPythonTool(ZEN_PYTHON, ZEN_SOURCE_DIR, "vsffgen", lines, dir))
    out.push_back(ShellResult{r.status, r.out + r.err});
  return out;
}

class GeneratorOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vsffgen_oracle_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  const std::string gen_ = VSFFGEN_BIN;
  const std::string dump_ = VSFFDUMP_BIN;
  const std::string py_ = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/vsffgen.py";
};

TEST_F(GeneratorOracle, SameBytesForEverySeries) {
  const char* const cases[] = {
      "--series qx --width 64 --height 16 --frames 10 --fpn-planes 2",
      "--series qx --blocks 3 --frames 10 --ply0",
      "--series qx --blocks 16 --frames-per-block 2 --no-crc",
      "--series qx --device qxm3 --width 32",
      "--series qx --fpn-planes 7 --width 96 --height 30 --word34 0x0102",
      "--series qx --blocks 3 --frames 9 --in-use 4 --events 6 --cycle 1 --shutter -2 "
      "--area58 3 --rate-unit 4 --mode-flags 0x60 --trigger 0x8004",
      "--series t3 --in-use 5 --events 2 --cycle 2 --area58 1 --rate-unit 0xff",
      "--series t3",
      "--series t3 --device vqe3 --width 32 --height 8",
      "--series t3 --fpn-planes 0 --fpn-type 0 --ply0",
      "--series t3 --blocks 2 --frames 7 --version 0x00020000",
      // Frame-time tables: the carried bits come from Python's seeded random.
      "--series t3 --ftim",
      "--series t3 --ftim --frames 1 --no-crc",
      "--series t3 --ftim --blocks 2 --frames 7 --ply0",
      "--series t3 --ftim --blocks 3 --frames-per-block 5 --in-use 5 --events 1",
      "--series t3 --ftim --frames 12000 --width 4 --height 1",  // from 03:03:58, a minute back
      "--series qx --etim 0,3,1,1000:4,6,1,2000:7,9,3,10000",
      "--series qx --blocks 3 --frames 9 --ply0 --etim 2,4,1,500",
      "--series vq",
      "--series vq --device vq6 --width 48 --height 20 --pixel-bits 10",
      "--series vq --blocks 4 --frames 9 --ply0 --version 0x10001 --word36 1 --word38 2 "
      "--word40 0x30 --word34 1",
      "--series vq1 --fpn-type 9 --fpn-planes 2",
      "--series vq --vq-flags 0x34 --vq-rate 2000 --vfr-divisor 3 --vfr-switch 0x80000002 "
      "--hub-time 0x123456789abcdef0 --stamp-status 1 --timing 100000000,5000,200,40,0xffff",
      "--series vq1 --fpn-planes 5 --frames 3",
      // Look-up tables: four planes of P points per position whatever P is.
      "--series qx --fpn-type 2 --fpn-planes 3 --width 32 --height 8",
      "--series qx --fpn-type 2 --fpn-planes 1",
      "--series t3 --fpn-type 2 --fpn-planes 0",
      "--series vq --fpn-type 2 --fpn-planes 7 --width 48 --height 20",
      // Stamped frames: at the frame's start, at its end (header bit 2), with
      // 10-bit pixels, beside an interleave word and over many hours' frames.
      "--series vq --blocks 2 --frames 8 --version 0x10001 --word36 1 --stamp-day 2,3,0",
      "--series vq1 --frames 12 --version 0x10001 --word36 5 --stamp-day 511,31,3",
      "--series vq --device vq6 --width 48 --height 20 --pixel-bits 10 --word36 5 "
      "--word38 4 --stamp-day 0,0,1",
      "--series vq --blocks 3 --frames 4000 --width 8 --height 12 --stamp-day 365,23,2",
      // Recording method and camera-head kind: trigger mode 4 with in-use words
      // 3, both Vq2 head kinds (kind 2 keeps four stamps' room per frame, ours
      // in the slot of word 40, at the frame's start or end; other kinds one
      // record whatever the slot), the widest values.
      "--series vq --blocks 2 --frames 6 --rec-method 6 --in-use 3 --head-kind 1",
      "--series vq1 --rec-method 255 --head-kind 15 --ply0",
      "--series vq --head-kind 2 --blocks 2 --frames 8 --version 0x10001 --word36 1 "
      "--stamp-day 2,3,0",
      "--series vq --head-kind 2 --frames 3 --pixel-bits 16 --word36 5 --stamp-day 2,3,0",
      "--series vq --head-kind 2 --frames 3 --word36 5 --word40 0x30 --stamp-day 2,3,0",
      "--series vq --head-kind 3 --frames 3 --word36 1 --word40 0x10 --stamp-day 2,3,0",
      "--series vq --rec-method 0 --head-kind 0",
      "--series z8",
      "--series z8 --device abcdef --pixel-bits 16 --width 100 --height 3",
      "--series jo --width 128 --height 40",
      "--series jo --no-crc --frames 1",
      "--series vd6 --width 32",
      "--series vd6 --width 8 --height 250 --frames 2",
      // Defect sections: after DSPP, after PLY0 for Z8; a reference size
      // alone gives an empty list.
      "--series qx --defects '20,9;40,12' --defect-ref 72,24",
      "--series t3 --ply0 --ftim --defects 0,0 --defects 32767,2",
      "--series z8 --defect-ref 1288,1032",
      // Pictures in every layout the recipe covers; flat is the default.
      "--series qx --pattern flat",
      "--series qx --width 64 --height 15 --pattern bars",
      "--series qx --device qx2 --width 96 --height 8 --pattern ramp",
      "--series t3 --device vqe3 --width 40 --height 6 --pattern bars",
      "--series t3 --pattern ramp --ftim --fpn-type 1",
      "--series z8 --pattern bars",
      "--series z8 --pattern ramp --pixel-bits 10",
      // J8 centre-out packing (also with the qx4 head's reversed half), the
      // Vq quad head at 10 and 12 bits, and the grey ramp of the recordings
      // that develop through colour weights: half-line heads, Jo, Vd6.
      "--series qx --word34 1 --pattern ramp",
      "--series qx --device qx4 --word34 1 --width 64 --height 24 --pattern bars",
      "--series t3 --word34 1 --width 36 --height 128 --pattern bars --frames 2",
      "--series vq --pattern bars",
      "--series vq --pattern ramp --pixel-bits 10 --width 36 --height 32 --frames 2",
      "--series vq1 --pattern bars --pixel-bits 10 --blocks 2 --frames 4 --ply0",
      "--series qx --device qxm3 --pattern bars --frames 2",
      "--series qx --device qgm3 --height 250 --pattern ramp --frames 2",
      "--series vq --pattern ramp --frames 2",
      "--series jo --pattern bars",
      "--series jo --pattern ramp --width 36 --height 12",
      "--series vd6 --width 36 --pattern ramp --frames 2",
      "--series vd6 --pattern bars --frames 2",
  };
  // Appended, not "c" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
  auto file = [&](const char* kind, std::size_t i) {
    return dir_ / (std::string(kind).append(std::to_string(i)) + ".vsf");
  };
  const std::size_t n = std::size(cases);
  // The Python side runs every case in one interpreter, the writing first,
  // then the checking of what the C++ writer produced.
  std::vector<std::string> writes, checks;
  for (std::size_t i = 0; i < n; ++i) {
    writes.push_back(std::string(cases[i]) + " " + file("p", i).string());
    checks.push_back("--check " + file("c", i).string());
  }
  const std::vector<ShellResult> written = PythonGenerator(dir_, writes);
  for (std::size_t i = 0; i < n; ++i) {
    const char* args = cases[i];
    const fs::path c = file("c", i), p = file("p", i);
    ASSERT_EQ(Shell(gen_ + " " + args + " " + c.string()).status, 0) << args;
    ASSERT_EQ(written[i].status, 0) << args << "\n" << written[i].out;
  }
  const std::vector<ShellResult> checked = PythonGenerator(dir_, checks);
  for (std::size_t i = 0; i < n; ++i) {
    const char* args = cases[i];
    const fs::path c = file("c", i), p = file("p", i);
    const ShellResult a = Shell("sha256sum < " + c.string()), b = Shell("sha256sum < " + p.string());
    EXPECT_EQ(a.out, b.out) << args;
    EXPECT_EQ(Bytes(c), Bytes(p)) << args;
    EXPECT_EQ(checked[i].status, 0) << args << "\n" << checked[i].out;
    EXPECT_EQ(Shell(dump_ + " " + c.string() + " >/dev/null").status, 0) << args;
  }
}

TEST_F(GeneratorOracle, BothRejectBadStampOptions) {
  const char* const cases[] = {
      "--series qx --stamp-day 2,3,0",      // stamps are for Vq recordings
      "--series vq --stamp-day 512,3,0",    // day beyond 9 bits
      "--series vq --stamp-day 2,32,0",     // hour beyond 5 bits
      "--series vq --stamp-day 2,3,4",      // quarter code beyond 2 bits
      "--series vq --stamp-day 2,3",        // three numbers
      "--series vq --width 2 --height 2 --pixel-bits 16 --stamp-day 2,3,0",  // area > frame
      "--series vq --pixel-bits 2 --stamp-day 2,3,0",  // area below a record
      "--series vd6 --height 16",           // the reader needs 240 lines
      "--series vq --defects 1,1",          // defects are for Qx, T3 and Z8
      "--series qx --defects 1,40000",      // beyond 16 bits
      "--series qx --defect-ref 1",         // W,H
      "--series qx --width 40 --pattern bars",    // partial 10-bit groups
      "--series qx --word34 1 --width 40 --height 8 --pattern ramp",  // J8 runs of 512
      "--series qx --word34 1 --width 64 --height 12 --pattern ramp", // J8 bands of 8 rows
      "--series vq --head-kind 1 --pattern bars", // the Vq2 heads' layouts
      "--series vq --head-kind 2 --pattern bars",
      "--series vq --pixel-bits 8 --pattern bars",    // companded samples
      "--series vq --height 24 --pattern bars",       // quad units of 16 rows
      "--series vq --device vq6 --pattern bars",      // turned sensor
      "--series vq --version 0x10001 --word36 1 --stamp-day 2,3,0 --pattern bars",
      "--series qx --device qxm3 --height 200 --pattern ramp",  // under the 240 lines read
      "--series qx --device qxm3 --word34 1 --pattern ramp",
      "--series qx --pattern stripes",
      "--series qx --ftim",                 // frame-time tables are for T3 recordings
      "--series vq --ftim",
      "--series t3 --etim 0,1,1,1000",     // auto-exposure records are for Qx recordings
      "--series qx --etim 0,1,1",          // four numbers a record
  };
  // Each Python case writes to a name of its own, so that a file left shows
  // which case left it.
  auto pyOut = [&](std::size_t i) { return dir_ / ("bad-p" + std::to_string(i) + ".vsf"); };
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    lines.push_back(std::string(cases[i]) + " " + pyOut(i).string());
  const std::vector<ShellResult> py = PythonGenerator(dir_, lines);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const char* args = cases[i];
    const fs::path out = dir_ / "bad.vsf";
    EXPECT_EQ(Shell(gen_ + " " + args + " " + out.string() + " 2>/dev/null").status, 2) << args;
    EXPECT_NE(py[i].status, 0) << args;
    EXPECT_FALSE(fs::exists(out)) << args;
    EXPECT_FALSE(fs::exists(pyOut(i))) << args;
  }
}

// Vq-only options on another series, or out of range: both refuse with the
// same reason.
TEST_F(GeneratorOracle, BothRefuseVqHeadOptionsWithTheSameReason) {
  const struct {
    const char* args;
    const char* why;
  } cases[] = {
      {"--series qx --rec-method 6", "--rec-method and --head-kind are for Vq recordings"},
      {"--series t3 --head-kind 1", "--rec-method and --head-kind are for Vq recordings"},
      {"--series jo --width 32 --rec-method 0", "--rec-method and --head-kind are for Vq recordings"},
      {"--series z8 --head-kind 0", "--rec-method and --head-kind are for Vq recordings"},
      {"--series vq --rec-method 256", "--rec-method takes 0-255, --head-kind 0-15"},
      {"--series vq1 --rec-method -1", "--rec-method takes 0-255, --head-kind 0-15"},
      {"--series vq --head-kind 16", "--rec-method takes 0-255, --head-kind 0-15"},
      // Head kind 2 needs room for four stamps: a 128-byte frame holds one, not four.
      {"--series vq --head-kind 2 --width 16 --height 8 --pixel-bits 8 --stamp-day 2,3,0",
       "the stamp area does not fit the frame"},
  };
  auto pyOut = [&](std::size_t i) { return dir_ / ("bad-p" + std::to_string(i) + ".vsf"); };
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    lines.push_back(std::string(cases[i].args) + " " + pyOut(i).string());
  const std::vector<ShellResult> py = PythonGenerator(dir_, lines);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const fs::path out = dir_ / "bad.vsf";
    EXPECT_FALSE(fs::exists(pyOut(i))) << c.args;
    const ShellResult g = Shell(gen_ + " " + c.args + " " + out.string() + " 2>&1");
    const ShellResult& p = py[i];
    EXPECT_EQ(g.status, 2) << c.args;
    EXPECT_EQ(p.status, 2) << c.args;
    EXPECT_NE(g.out.find(std::string("vsffgen: ") + c.why + "\n"), std::string::npos)
        << c.args << "\n" << g.out;
    EXPECT_NE(p.out.find(std::string("error: ") + c.why + "\n"), std::string::npos)
        << c.args << "\n" << p.out;
    EXPECT_FALSE(fs::exists(out)) << c.args;
  }
}

TEST_F(GeneratorOracle, CheckerRejectsDamage) {
  const fs::path c = dir_ / "c.vsf";
  ASSERT_EQ(Shell(gen_ + " --series qx " + c.string()).status, 0);
  std::string b = Bytes(c);
  b[0x340 + 10] ^= 1;  // inside PLAY
  std::ofstream(c, std::ios::binary | std::ios::trunc) << b;
  const ShellResult r = Shell(py_ + " --check " + c.string() + " 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("section CRC of b'PLAY'"), std::string::npos) << r.out;
}

TEST_F(GeneratorOracle, DumpTool) {
  const fs::path q = dir_ / "q.vsf";
  ASSERT_EQ(Shell(gen_ + " --series qx --width 64 --height 16 --frames 10 --fpn-planes 2 " +
                  q.string()).status, 0);
  const ShellResult d = Shell(dump_ + " " + q.string());
  EXPECT_EQ(d.status, 0);
  for (const char* line : {"m_Length\t05000\n", "m_HeadLength\t100\n", "m_nSections\t6\n",
                           "m_offset\t1d00\n", "m_length\t3200\n", "GENP\tQxGen\n",
                           "GetFrameLength\t1280\n"})
    EXPECT_NE(d.out.find(line), std::string::npos) << line;

  std::string b = Bytes(q);
  b[0x9b0 + 10] ^= 1;  // inside FSZP
  std::ofstream(q, std::ios::binary | std::ios::trunc) << b;
  const ShellResult bad = Shell(dump_ + " " + q.string() + " 2>&1");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("505a5346 Section data CRC Error. (code 4)"), std::string::npos)
      << bad.out;
  EXPECT_EQ(Shell(dump_ + " --no-crc " + q.string() + " >/dev/null").status, 0);
  b[0x340 + 10] ^= 1;  // inside PLAY, which no section object reads yet
  std::ofstream(q, std::ios::binary | std::ios::trunc) << b;
  const ShellResult play = Shell(dump_ + " " + q.string() + " 2>&1");
  EXPECT_EQ(play.status, 1);
  EXPECT_NE(play.out.find("59414c50 Section data CRC Error. (code 4)"), std::string::npos);
  const ShellResult none = Shell(dump_ + " " + (dir_ / "none.vsf").string() + " 2>&1");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("can't open"), std::string::npos);
}

}  // namespace
