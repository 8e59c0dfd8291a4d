// Tag files: records by category, partial tails, cut phrases, and where the
// picker reads and writes them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "zen/imagetools/tag_file.h"

using namespace zen::imagetools;
namespace fs = std::filesystem;

namespace {

struct TagDir {
  fs::path dir;
  std::string oldXdg;
  bool hadXdg = false;
  TagDir() {
    dir = fs::temp_directory_path() / ("zen_tags_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (const char* x = std::getenv("XDG_DATA_HOME")) {
      hadXdg = true;
      oldXdg = x;
    }
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  ~TagDir() {
    if (hadXdg)
      setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    unsetenv("ZENTARO_CODEPAGE");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path user(const char* name) const { return dir / "data" / "zentaro" / "Plugins" / name; }
};

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(TagFile, CategoriesDuplicatesAndSaving) {
  TagDir d;
  TMIIPicker p;
  p.fileName = "miitags.vpf";
  // No file yet: an empty list, and the first save creates it.
  EXPECT_TRUE(p.LoadTags());
  EXPECT_TRUE(p.records.empty());
  p.category = 1;
  for (const char* s : {"Acme", "Zeta"}) {
    p.Edit1 = s;
    p.AddTag();
  }
  p.category = 2;
  p.FillList();
  EXPECT_TRUE(p.ListBox1.empty());
  p.Edit1 = "Acme";  // the same phrase in another category is added
  p.AddTag();
  p.Edit1 = "HS-1";
  p.AddTag();
  p.AddTag();  // and a duplicate in the same category is not
  p.Edit1 = "";
  p.AddTag();
  EXPECT_EQ(p.records.size(), 4u);
  EXPECT_EQ(p.ListBox1, (std::vector<std::string>{"Acme", "HS-1"}));
  ASSERT_TRUE(p.SaveTags());
  EXPECT_EQ(fs::file_size(d.user("miitags.vpf")), 4 * kTagRecordSize);

  TMIIPicker q;
  q.fileName = "miitags.vpf";
  q.category = 2;
  ASSERT_TRUE(q.LoadTags());
  q.FillList();
  EXPECT_EQ(q.ListBox1, (std::vector<std::string>{"Acme", "HS-1"}));
  q.DeleteTag();  // nothing selected
  EXPECT_EQ(q.records.size(), 4u);
  q.ListBox1Click(0);
  EXPECT_EQ(q.Edit1, "Acme");
  q.DeleteTag();
  EXPECT_EQ(q.ListBox1, (std::vector<std::string>{"HS-1"}));
  ASSERT_TRUE(q.SaveTags());
  std::vector<TagRecord> back;
  ASSERT_TRUE(ReadTagFile(d.user("miitags.vpf"), back, nullptr));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].category, 1);
  EXPECT_EQ(back[0].phrase, "Acme");
  EXPECT_EQ(back[1].phrase, "Zeta");
  EXPECT_EQ(back[2].category, 2);

  // Bytes past each phrase are zero; the category is little-endian.
  const std::string raw = Bytes(d.user("miitags.vpf"));
  EXPECT_EQ(raw.substr(0, 9), std::string("\x01\x00\x00\x00\x04" "Acme", 9));
  for (std::size_t r = 0; r < 3; ++r) {
    const std::size_t len = static_cast<uint8_t>(raw[r * kTagRecordSize + 4]);
    for (std::size_t i = 5 + len; i < kTagRecordSize; ++i) ASSERT_EQ(raw[r * kTagRecordSize + i], 0) << r << " " << i;
  }
}

TEST(TagFile, DamagedTailsShippedCopiesAndLongPhrases) {
  TagDir d;
  // Three records and 100 stray bytes: the three load.
  std::vector<TagRecord> three = {{1, "a"}, {2, "b"}, {-7, "c"}};
  const fs::path f = d.dir / "t.vpf";
  ASSERT_TRUE(WriteTagFile(f, three, nullptr));
  {
    std::ofstream out(f, std::ios::binary | std::ios::app);
    out << std::string(100, '\xEE');
  }
  std::vector<TagRecord> got;
  ASSERT_TRUE(ReadTagFile(f, got, nullptr));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].category, -7);
  EXPECT_EQ(got[2].phrase, "c");

  // With no user copy the program folder's copy is read, and never written.
  const fs::path program = d.dir / "program";
  fs::create_directories(program / "Plugins");
  ASSERT_TRUE(WriteTagFile(program / "Plugins" / "laatags.vpf", three, nullptr));
  const auto shipped = Bytes(program / "Plugins" / "laatags.vpf");
  TMIIPicker p;
  p.fileName = "laatags.vpf";
  p.programFolder = program;
  p.category = 2;
  ASSERT_TRUE(p.LoadTags());
  p.FillList();
  EXPECT_EQ(p.ListBox1, (std::vector<std::string>{"b"}));
  p.Edit1 = "wing";
  p.AddTag();
  ASSERT_TRUE(p.SaveTags());
  EXPECT_EQ(Bytes(program / "Plugins" / "laatags.vpf"), shipped);
  EXPECT_EQ(fs::file_size(d.user("laatags.vpf")), 4 * kTagRecordSize);

  // Long phrases are cut to 255 bytes, never inside a two-byte character.
  setenv("ZENTARO_CODEPAGE", "932", 1);
  std::string kana;
  for (int i = 0; i < 200; ++i) kana += "\xE3\x81\x82";  // U+3042, two bytes in CP932
  EXPECT_EQ(TagPhraseBytes(kana).size(), 254u);
  EXPECT_EQ(TagPhraseBytes("x" + kana).size(), 255u);
  ASSERT_TRUE(WriteTagFile(f, {{3, "x" + kana}}, nullptr));
  ASSERT_TRUE(ReadTagFile(f, got, nullptr));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].phrase, "x" + kana.substr(0, 127 * 3));
  unsetenv("ZENTARO_CODEPAGE");
  EXPECT_EQ(TagPhraseBytes(std::string(300, 'q')).size(), 255u);

  // A folder where the file should be: refused, the reason names it.
  std::string why;
  fs::create_directories(d.dir / "folder.vpf");
  EXPECT_FALSE(ReadTagFile(d.dir / "folder.vpf", got, &why));
  EXPECT_EQ(why, "Cannot read " + (d.dir / "folder.vpf").string() + ": not a regular file");

  // A place that cannot be written: the reason names the file.
  fs::create_directories(d.dir / "ro");
  fs::permissions(d.dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  const bool wrote = WriteTagFile(d.dir / "ro" / "x.vpf", three, &why);
  fs::permissions(d.dir / "ro", fs::perms::owner_all);
  if (::geteuid() != 0) {
    EXPECT_FALSE(wrote);
    EXPECT_NE(why.find("x.vpf"), std::string::npos);
  }
  EXPECT_FALSE(WriteTagFile(d.dir / "t.vpf" / "sub" / "x.vpf", three, &why));
  EXPECT_NE(why.find("x.vpf"), std::string::npos);
}
