/*
 * Exercises replacing a file as a whole: content goes to a temporary beside the target and takes
 * its place on Commit, either step by step through ReplaceFile or in one call through
 * WriteFileReplacing. Each test works in the fixture's own scratch folder and compares both the
 * content and the folder's listing. A temporary left behind therefore fails a test as an extra
 * name.
 */
#include "zen/base/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class ReplaceFileTest : public ::testing::Test {
 protected:
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The unnamed stream is destroyed at the end of the statement, so the text is flushed and closed
  // before the next call looks at the file.
  static void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, and the tests compare against sorted lists.
    std::sort(n.begin(), n.end());
    return n;
  }
  const zen::testing::ScratchDir scratch_{"replace_"};
  // Bound to what scratch_ returns, so scratch_ must stay declared first: members are initialised
  // in declaration order.
  const fs::path& dir_ = scratch_.path();
};

TEST_F(ReplaceFileTest, KeepsPermissionsAndWritesThroughALink) {
  const fs::path file = dir_ / "private.txt";
  Put(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  std::string why;
  ASSERT_TRUE(zen::WriteFileReplacing(file, "new", &why)) << why;
  EXPECT_EQ(Read(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A link is followed: its target gets the content and the link stays.
  const fs::path link = dir_ / "link.txt";
  // The target is relative, so it resolves against the link's own folder, not the working
  // directory.
  fs::create_symlink("private.txt", link);
  ASSERT_TRUE(zen::WriteFileReplacing(link, "through the link", &why)) << why;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(file), "through the link");
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.txt", "private.txt"}));
}

TEST_F(ReplaceFileTest, AnyValidNameCanBeSaved) {
  // The longest name the folder takes: ".NAME.tmp" would exceed the limit.
  const fs::path file = dir_ / std::string(255, 'n');
  std::string why;
  ASSERT_TRUE(zen::WriteFileReplacing(file, "x", &why)) << why;
  EXPECT_EQ(Read(file), "x");
  // With 255 characters the usual pattern would give 1 + 255 + 4 = 260, so TempNameFor has to
  // return something shorter here.
  EXPECT_LE(zen::ReplaceFile::TempNameFor(file).filename().string().size(), 255u);
  EXPECT_EQ(Names().size(), 1u);
}

TEST_F(ReplaceFileTest, AStaleTemporaryIsRemovedAndALiveOneIsLeftAlone) {
  const fs::path file = dir_ / "out.bin";
  const fs::path temp = zen::ReplaceFile::TempNameFor(file);
  EXPECT_EQ(temp, dir_ / ".out.bin.tmp");
  // Left by a writer that was killed: nobody holds it.
  Put(temp, "half written");
  std::string why;
  ASSERT_TRUE(zen::WriteFileReplacing(file, "whole", &why)) << why;
  EXPECT_EQ(Read(file), "whole");
  EXPECT_EQ(Names(), (std::vector<std::string>{"out.bin"}));

  // A writer still at work: the second one refuses and both files stay.
  zen::ReplaceFile first(file);
  ASSERT_TRUE(first.ok()) << first.Error();
  ASSERT_TRUE(first.Write("first"));
  zen::ReplaceFile second(file);
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.Error().find("being written by another process"), std::string::npos) << second.Error();
  // Succeeds only if the refused second writer left the first one's temporary in place.
  ASSERT_TRUE(first.Commit()) << first.Error();
  EXPECT_EQ(Read(file), "first");
}

TEST_F(ReplaceFileTest, AnUncommittedWriteLeavesTheOriginal) {
  const fs::path file = dir_ / "keep.txt";
  Put(file, "original");
  {
    // The inner scope destroys f without a Commit, which must also remove its temporary.
    zen::ReplaceFile f(file);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.Write("partial"));
  }
  EXPECT_EQ(Read(file), "original");
  EXPECT_EQ(Names(), (std::vector<std::string>{"keep.txt"}));
  // A folder that does not exist: nothing is created.
  std::string why;
  EXPECT_FALSE(zen::WriteFileReplacing(dir_ / "none" / "x.txt", "x", &why));
  EXPECT_NE(why.find("cannot create"), std::string::npos) << why;
}

}  // namespace
