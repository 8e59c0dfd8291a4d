/*
 * Checks that ReadWholeFile returns a regular file's exact bytes or a reason, and that
 * RegularFileProblem and ExistsButIsNotRegularFile agree with it on the same paths.
 */
#include "zen/base/wholefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(WholeFile, ReadsRegularFilesAndNamesWhatIsNotOne) {
  const zen::testing::ScratchDir scratch("wholefile_");
  const fs::path& dir = scratch.path();
  const fs::path file = dir / "a.txt";
  // The explicit length keeps the zero byte and what follows it; a plain literal would end at
  // "ab".
  std::ofstream(file, std::ios::binary) << std::string("ab\0c", 4);
  const fs::path fifo = dir / "pipe";
  // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  std::string why;
  auto bytes = zen::ReadWholeFile(file, &why);
  ASSERT_TRUE(bytes) << why;
  EXPECT_EQ(*bytes, std::string("ab\0c", 4));
  EXPECT_EQ(zen::RegularFileProblem(file), "");
  auto empty = dir / "empty";
  std::ofstream(empty).close();
  // The fallback "x" tells a failed read from an empty file, which must give an empty string.
  EXPECT_EQ(zen::ReadWholeFile(empty).value_or("x"), "");

  struct Case {
    fs::path path;
    const char* why;
  };
  const Case cases[] = {
      {dir, "not a regular file"},  // a folder opens as a stream and gives a huge size
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir / "missing", "file does not exist"},
      {dir / std::string(300, 'n'), "file name too long"},
  };
  for (const Case& c : cases) {
    why.clear();
    EXPECT_FALSE(zen::ReadWholeFile(c.path, &why)) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
    EXPECT_EQ(zen::RegularFileProblem(c.path), c.why) << c.path;
    // A missing or overlong name has a problem too, but does not count as existing.
    EXPECT_EQ(zen::ExistsButIsNotRegularFile(c.path), std::string(c.why) == "not a regular file") << c.path;
  }
  EXPECT_FALSE(zen::ExistsButIsNotRegularFile(file));
  why.clear();
  // The file holds 4 bytes, one over the limit of 3.
  EXPECT_FALSE(zen::ReadWholeFile(file, &why, 3));
  EXPECT_EQ(why, "file larger than 3 bytes");
}

}  // namespace
