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

const std::string kZtreport = std::string(ZEN_BINARY_DIR) + "/main/channels/datasets/ztreport";
const std::string kPxgen = std::string(ZEN_BINARY_DIR) + "/tools/pxgen/pxgen";
const std::string kTools = std::string(ZEN_SOURCE_DIR) + "/tools";
const std::string kTests = std::string(ZEN_SOURCE_DIR) + "/main/channels/datasets/tests";

struct ShellRun {
  int rc;
  std::string out;
};

ShellRun Shell(const std::string& cmd) {
  ShellRun r{-1, {}};
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = ::pclose(p);
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> kv;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

struct OracleDir : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("zen_dsoracle_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(OracleDir, MmeSetFromTheGeneratorReadsAsItExpects) {
  ShellRun gen = Shell(std::string(ZEN_PYTHON) + " " + kTools + "/mmegen.py " + Q(dir) + " --test T0815 --upper");
  ASSERT_EQ(gen.rc, 0) << gen.out;
  ASSERT_TRUE(fs::exists(dir / "CHANNEL" / "T0815.CHN"));
  ShellRun check = Shell(std::string(ZEN_PYTHON) + " " + kTests + "/check_mme.py " + Q(dir) + " " + Q(dir / "T0815.MME") +
                    " " + kZtreport);
  EXPECT_EQ(check.rc, 0) << check.out;
}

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
  ShellRun load = Shell(kZtreport + " load " + Q(dir / "T1.mme") + " 1000 --samples 2");
  EXPECT_EQ(load.rc, 0) << load.out;
  EXPECT_NE(load.out.find("Number of samples: 2"), std::string::npos) << load.out;
}

TEST_F(OracleDir, ZtreportExitCodes) {
  EXPECT_EQ(Shell(kZtreport).rc, 2);
  EXPECT_EQ(Shell(kZtreport + " tree").rc, 2);
  EXPECT_EQ(Shell(kZtreport + " frobnicate x").rc, 2);
  ShellRun missing = Shell(kZtreport + " tree " + Q(dir / "nothing.mme"));
  EXPECT_EQ(missing.rc, 1);
  EXPECT_NE(missing.out.find("Invalid Report File"), std::string::npos) << missing.out;
}

}  // namespace
