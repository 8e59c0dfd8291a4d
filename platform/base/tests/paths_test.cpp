/*
 * Builds a small directory tree on disk and checks that a relative path spelled in the wrong case,
 * or with backslashes, is resolved to the names that really exist. The fixture creates the tree
 * anew for the test and deletes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "zen/base/paths.h"

namespace fs = std::filesystem;

namespace {

struct PathsFixture : ::testing::Test {
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() / ("zen_paths_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(root);
    fs::create_directories(root / "CHANNEL");
    fs::create_directories(root / "Movie");
    std::ofstream(root / "CHANNEL" / "T0815.CHN") << "x";
    std::ofstream(root / "Movie" / "a.avi") << "x";
    // Needs a case-sensitive file system, where this is a second file beside a.avi.
    std::ofstream(root / "Movie" / "A.AVI") << "y";
  }
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(PathsFixture, WalksComponentsExactFirstThenIgnoringCase) {
  struct Case {
    const char* rel;
    const char* want;  // relative to root; "" = not found
  } cases[] = {
      {"Channel/T0815.chn", "CHANNEL/T0815.CHN"},
      {"channel\\t0815.CHN", "CHANNEL/T0815.CHN"},  // backslashes are separators
      {"Movie/a.avi", "Movie/a.avi"},               // exact match wins
      {"Movie/a.AVI", "Movie/A.AVI"},               // first in byte order ("A" < "a")
      {"Channel/missing.chn", ""},
      {"Nowhere/T0815.CHN", ""},
      {"CHANNEL\\", "CHANNEL"},
  };
  for (const auto& c : cases) {
    fs::path got = zen::ResolveNoCase(root, c.rel);
    // Not found is an empty path. It needs its own check, since root / "" is not empty.
    if (*c.want == 0)
      EXPECT_TRUE(got.empty()) << c.rel;
    else
      EXPECT_EQ(got, root / c.want) << c.rel;
  }
  EXPECT_EQ(zen::SlashPath("a\\b\\c"), "a/b/c");
}

}  // namespace
