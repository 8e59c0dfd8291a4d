/*
 * Runs the INI layer against real files in a scratch folder and checks what it returns and the
 * exact bytes it leaves on disk. Calls go in at three levels: the Windows-style profile functions
 * on a path, the std::string readers on the same path, and IniDocument on bytes in memory. Most
 * tests write raw bytes first, make the call, and then read the file back raw, so blanks, line
 * endings, a BOM and the spelling of keys all count. The tests share no files, since the fixture
 * makes a new folder for each one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zen/base/lasterror.h"
#include "zen/ini/ini.h"

using namespace zen;

namespace {

// Str, Int and Set all work on path_, which does not exist until a test writes it. That lets a
// test start from a missing file simply by not calling Write first.
class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/zen_ini_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/test.ini";
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failure here instead of throwing out of the
    // teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Write(const std::string& bytes) { Write(path_, bytes); }
  static void Write(const std::string& path, const std::string& bytes) {
    // Opening truncates what an earlier Write left. The stream closes at the end of the function,
    // so the bytes are in the file before the code under test opens it.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    // A missing file also reads as an empty string, so a test that cares about the difference has
    // to ask exists().
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> DirEntries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename());
    return out;
  }
  std::string Str(const char* s, const char* k, const char* def = "DEF") {
    char buf[256];
    DWORD n = GetPrivateProfileString(s, k, def, buf, sizeof buf, path_.c_str());
    // Built from the returned count and not up to the NUL, so a wrong count shows up as a wrong
    // string. The default "DEF" tells a missing key from one with an empty value.
    return std::string(buf, n);
  }
  // The default of -99 keeps a missing key apart from a value without digits, which reads as 0.
  int Int(const char* s, const char* k, int def = -99) {
    return GetPrivateProfileInt(s, k, def, path_.c_str());
  }
  bool Set(const char* s, const char* k, const char* v) {
    return WritePrivateProfileString(s, k, v, path_.c_str()) != 0;
  }

  std::string dir_;
  std::string path_;
};

// Order matters here as much as content. Name comes before name, and [General] before [general],
// to show that the first one wins. Utf is the last key before the blank line, which is where a key
// added to General is expected to land.
const char* const kSample =
    "; leading comment\r\n"
    "[General]\r\n"
    "  Name = \"Quoted value\"  \r\n"
    "Single='x'\r\n"
    "Mixed=\"x'\r\n"
    "Twice=\"\"a\"\"\r\n"
    "Empty=\r\n"
    "name=second wins not\r\n"
    "\tTabbed\t=\tv\t\r\n"
    "; comment = not a key\r\n"
    "no equals here\r\n"
    "Num= 12abc\r\n"
    "Neg=-5\r\n"
    "Hex=0x1F\r\n"
    "NegHex=-0x10\r\n"
    "Plus=+7\r\n"
    "Word=abc\r\n"
    "Q=\" 12abc\"\r\n"
    "Utf=\xc3\xa9t\xc3\xa9\r\n"
    "\r\n"
    "[ Other ]\r\n"
    "k=1\r\n"
    "[general]\r\n"
    "Late=shadowed\r\n";

}  // namespace

TEST_F(IniTest, StringReads) {
  Write(kSample);
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"General", "Name", "Quoted value"},   // trimmed, quotes stripped
      {"GENERAL", "name", "Quoted value"},   // case ignored; the first key wins
      {"general", "Single", "x"},
      {"General", "Mixed", "\"x'"},          // quotes must match
      {"General", "Twice", "\"a\""},         // one pair only
      {"General", "Empty", ""},
      {"General", "Tabbed", "v"},
      {"General", "Utf", "\xc3\xa9t\xc3\xa9"},
      {"Other", "K", "1"},                   // section name trimmed
      {"General", "Late", "DEF"},            // only the first section counts
      {"General", "Missing", "DEF"},
      {"Missing", "Name", "DEF"},
      {"General", "; comment", "DEF"},
      {"General", "no equals here", "DEF"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(c.section, c.key), c.expected) << c.section << "/" << c.key;
  // The default loses its trailing blanks; a null default is empty.
  EXPECT_EQ(Str("x", "y", "  d  "), "  d");
  EXPECT_EQ(Str("x", "y", nullptr), "");
  EXPECT_EQ(ReadProfileString("general", "NAME", "", path_), "Quoted value");
  // A missing file reads as defaults.
  EXPECT_EQ(GetPrivateProfileInt("a", "b", 7, (dir_ + "/none.ini").c_str()), 7);
}

TEST_F(IniTest, IntegerReads) {
  Write(kSample);
  struct Case {
    const char* key;
    int expected;
  };
  // Hex is 1*16 + 15 = 31, and the minus sign of NegHex applies to the hex number after it. Empty
  // gives the default although the key exists, while Word has text without digits and gives 0.
  const std::vector<Case> cases = {
      {"Num", 12}, {"Neg", -5}, {"Hex", 31}, {"NegHex", -16}, {"Plus", 7},
      {"Word", 0},  // no digits
      {"Q", 12},    // quotes stripped, then blanks skipped
      {"Empty", -99}, {"Missing", -99},
  };
  for (const Case& c : cases) EXPECT_EQ(Int("General", c.key), c.expected) << c.key;
  // Numbers too large for 32 bits wrap instead of stopping at the limit: 99999999999 - 23 *
  // 4294967296 = 1215752191, and 4294967295 becomes -1. Parsing ends at the first character that
  // does not fit, so "1 2" is 1.
  const std::vector<std::pair<const char*, int32_t>> parse = {
      {"", 0}, {"-", 0}, {"0x", 0}, {"0xg", 0}, {"  -0", 0}, {"2147483647", 2147483647},
      {"4294967295", -1}, {"99999999999", 1215752191}, {"0XfF", 255}, {"1 2", 1}, {"\t8", 8}};
  for (const auto& [text, value] : parse) EXPECT_EQ(ParseProfileInt(text), value) << text;
}

TEST_F(IniTest, ListsAndSections) {
  Write(kSample);
  // [general] adds no third name, because names that differ in case count as one section.
  EXPECT_EQ(ReadProfileSectionNames(path_), (std::vector<std::string>{"General", "Other"}));
  std::vector<std::string> entries = ReadProfileSection("other", path_);
  EXPECT_EQ(entries, std::vector<std::string>{"k=1"});
  entries = ReadProfileSection("General", path_);
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0], "Name=\"Quoted value\"");  // the section read keeps quotes

  char buf[64];
  DWORD n = GetPrivateProfileSectionNames(buf, sizeof buf, path_.c_str());
  // "General" and "Other" with one NUL each make 8 + 6 = 14. The second NUL that closes the list
  // is not counted, which is why the comparison below takes n + 1 bytes.
  EXPECT_EQ(n, 14u);
  EXPECT_EQ(std::string(buf, n + 1), std::string("General\0Other\0\0", 15));
  // A null key asks for the key names of the section; a null section, further down, asks for the
  // section names.
  n = GetPrivateProfileString("Other", nullptr, "", buf, sizeof buf, path_.c_str());
  EXPECT_EQ(std::string(buf, n + 1), std::string("k\0\0", 3));
  n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, path_.c_str());
  EXPECT_EQ(n, 14u);

  // Short buffers: cut, still terminated, lists keep their double NUL.
  char small[6];
  // Filled with a visible letter so that a terminator the call failed to write cannot be mistaken
  // for a zero that was there before.
  std::memset(small, 'z', sizeof small);
  n = GetPrivateProfileSectionNames(small, sizeof small, path_.c_str());
  // A list keeps two bytes for its ending, so 6 - 2 = 4 characters fit. A single string keeps one,
  // so the next read returns 5.
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(small, 6), std::string("Gene\0\0", 6));
  n = GetPrivateProfileString("General", "Name", "", small, sizeof small, path_.c_str());
  EXPECT_EQ(n, 5u);
  EXPECT_STREQ(small, "Quote");
  n = GetPrivateProfileSection("Other", small, 3, path_.c_str());
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(std::string(small, 3), std::string("k\0\0", 3));
}

TEST_F(IniTest, WritesKeepEverythingElse) {
  Write(kSample);
  ASSERT_TRUE(Set("general", "NAME", "new"));          // existing key: its line and spelling kept
  ASSERT_TRUE(Set("Other", "added", "2"));             // after the section's last key
  ASSERT_TRUE(Set("General", "Extra", "e"));           // after Utf, before the blank line
  ASSERT_TRUE(Set("Fresh", "a", "b"));                 // new section at the end
  std::string expected = kSample;
  // Edits the first match in the expected text, so each pattern has to be unique up to the place
  // it is meant for. A failed ASSERT leaves just the lambda; the test itself runs on.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  // The line is kept up to and including its equals sign. What follows, quotes and trailing blanks
  // included, gives way to the new value.
  replace("  Name = \"Quoted value\"  \r\n", "  Name =new\r\n");
  replace("k=1\r\n", "k=1\r\nadded=2\r\n");
  replace("Utf=\xc3\xa9t\xc3\xa9\r\n", "Utf=\xc3\xa9t\xc3\xa9\r\nExtra=e\r\n");
  expected += "[Fresh]\r\na=b\r\n";
  EXPECT_EQ(Read(), expected);
  EXPECT_EQ(Str("General", "name"), "new");

  // Deleting a key, then a whole section (every section of that name).
  ASSERT_TRUE(Set("Other", "ADDED", nullptr));
  replace("k=1\r\nadded=2\r\n", "k=1\r\n");
  EXPECT_EQ(Read(), expected);
  // Both [General] and [general] go, with the comments and blank line inside them. The leading
  // comment stays because it stands before the first section.
  ASSERT_TRUE(Set("GENERAL", nullptr, nullptr));
  EXPECT_EQ(Read(), "; leading comment\r\n[ Other ]\r\nk=1\r\n[Fresh]\r\na=b\r\n");
  // Deleting what is not there changes nothing.
  ASSERT_TRUE(Set("Nope", nullptr, nullptr));
  ASSERT_TRUE(Set("Other", "nope", nullptr));
  EXPECT_EQ(Read(), "; leading comment\r\n[ Other ]\r\nk=1\r\n[Fresh]\r\na=b\r\n");
  // No temporary file is left behind.
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"test.ini"});
}

TEST_F(IniTest, NewFilesUseCrlfAndLfFilesStayLf) {
  // With no file there is no line ending to follow, so the new one gets CRLF; the second write
  // then adds to it.
  ASSERT_TRUE(Set("S", "k", "1"));
  ASSERT_TRUE(Set("S", "j", "2"));
  EXPECT_EQ(Read(), "[S]\r\nk=1\r\nj=2\r\n");

  // An LF file without a final newline, with a BOM: new lines use LF and the
  // last line gets its ending.
  Write("\xef\xbb\xbf[S]\nk=1");
  // Finding [S] here also shows that the BOM is not taken as part of the first line.
  ASSERT_TRUE(Set("s", "j", "2"));
  EXPECT_EQ(Read(), "\xef\xbb\xbf[S]\nk=1\nj=2\n");
  EXPECT_EQ(Str("S", "k"), "1");

  // A missing file with nothing to delete stays missing.
  std::filesystem::remove(path_);
  // Deleting from a missing file counts as success, and must not create an empty file on the way.
  ASSERT_TRUE(Set("S", nullptr, nullptr));
  EXPECT_FALSE(std::filesystem::exists(path_));

  // A missing folder is created.
  const std::string nested = dir_ + "/a/b/c.ini";
  ASSERT_NE(WritePrivateProfileString("S", "k", "v", nested.c_str()), 0);
  EXPECT_EQ(ReadProfileString("S", "k", "", nested), "v");
}

TEST_F(IniTest, WritesThatCannotBeOneLineAreRefused) {
  Write("[S]\r\nk=1\r\n");
  // Each of these would read back as something else: a line break splits the line, ";k" turns into
  // a comment, "[k" into a section header, and an equals sign in the key moves the point where the
  // value starts.
  const std::vector<std::array<const char*, 3>> bad = {
      {"S", "k", "a\r\nb"}, {"S", "k", "a\nb"}, {"S", "a=b", "v"}, {"S", "  ", "v"},
      {"a]b", "k", "v"},    {"", "k", "v"},     {"S", ";k", "v"},  {"S", "[k", "v"},
      {"S\n", "k", "v"},
  };
  for (const auto& [s, k, v] : bad) {
    // Cleared on each round, or the code left by the previous refusal would satisfy the check for
    // this one.
    SetLastError(0);
    EXPECT_FALSE(Set(s, k, v)) << s << "/" << k;
    EXPECT_EQ(GetLastError(), 87u);
  }
  EXPECT_FALSE(Set(nullptr, "k", "v"));
  EXPECT_EQ(WritePrivateProfileString("S", "k", "v", nullptr), 0);
  EXPECT_EQ(Read(), "[S]\r\nk=1\r\n");
}

TEST_F(IniTest, UnreadableFileIsNotReplaced) {
  // A folder where the file should be: the write fails and leaves it.
  const std::string folder = dir_ + "/folder.ini";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::filesystem::create_directory(folder + "/inside");
  EXPECT_EQ(WritePrivateProfileString("S", "k", "v", folder.c_str()), 0);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));

  // Permission bits do not stop root, so the read below would succeed and the test would prove
  // nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root reads everything";
  Write("[S]\r\nk=1\r\n");
  // Writable but not readable: a writer that took the failed read for an empty file would drop
  // k=1.
  ASSERT_EQ(chmod(path_.c_str(), 0200), 0);
  EXPECT_FALSE(Set("S", "k", "2"));
  EXPECT_EQ(GetLastError(), 5u);
  // Read() needs the read permission back.
  chmod(path_.c_str(), 0600);
  EXPECT_EQ(Read(), "[S]\r\nk=1\r\n");
}

TEST_F(IniTest, BadInputParsesAndWritesTouchNothingElse) {
  const std::string mega(1 << 20, 'x');
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The checks after the loop pick cases by index (0, 1, 3 and 4), so new ones belong at the end.
  // The first case gives its length, 22, because a plain literal would stop at its first NUL,
  // after 7 bytes.
  const std::vector<Case> cases = {
      {"nul bytes", std::string("[S]\nk=a\0b\n\0\0\n[T\0]\nz=1\n", 22)},
      {"megabyte line", "[S]\nbig=" + mega + "\n" + mega + "\nk=1\n"},
      {"no final newline", "[S]\nk=1\nlast=x"},
      {"cr only", "[S]\rk=1\r[T]\rz=2\r"},
      {"unclosed bracket", "[S\nk=1\n[\n=\n"},
      {"lines without =", "[S]\njust text\n  \t\nk=1\nmore text\n"},
      {"empty", ""},
      {"bom only", "\xef\xbb\xbf"},
  };
  for (const Case& c : cases) {
    IniDocument doc = IniDocument::Parse(c.bytes);
    // Parsing and serializing without a change must give back the same bytes, however odd the
    // input.
    EXPECT_EQ(doc.Serialize(), c.bytes) << c.what;
    Write(c.bytes);
    ASSERT_TRUE(Set("S", "added", "1")) << c.what;
    std::string after = Read();
    // Every original byte survives in order; only the new line (and a line
    // ending for a last line that had none) was added.
    IniDocument again = IniDocument::Parse(after);
    EXPECT_EQ(again.Value("s", "ADDED"), std::optional<std::string>("1")) << c.what;
    ASSERT_TRUE(Set("S", "added", nullptr)) << c.what;
    std::string restored = Read();
    if (c.bytes.empty() || c.bytes == "\xef\xbb\xbf") {
      // The section was created for the key; removing the key leaves it.
      EXPECT_EQ(restored, c.bytes + "[S]\r\n") << c.what;
    } else if (c.what == std::string("no final newline")) {
      // Adding the key had to end the line "last=x" first, and removing the key does not take that
      // line ending away again.
      EXPECT_EQ(restored, c.bytes + "\n") << c.what;
    } else {
      EXPECT_EQ(restored, c.bytes) << c.what;
    }
  }
  // Reads on the odd ones.
  IniDocument nul = IniDocument::Parse(cases[0].bytes);
  EXPECT_EQ(nul.Value("S", "k"), std::optional<std::string>(std::string("a\0b", 3)));
  IniDocument cr = IniDocument::Parse(cases[3].bytes);
  // A lone CR ends a line too; otherwise the whole input would be a single line.
  EXPECT_EQ(cr.Value("T", "z"), std::optional<std::string>("2"));
  IniDocument unclosed = IniDocument::Parse(cases[4].bytes);
  // "[S" without its bracket still opens section S.
  EXPECT_EQ(unclosed.Value("S", "k"), std::optional<std::string>("1"));
  IniDocument big = IniDocument::Parse(cases[1].bytes);
  EXPECT_EQ(big.Value("S", "big")->size(), mega.size());
  EXPECT_EQ(big.Value("S", "k"), std::optional<std::string>("1"));
}

TEST_F(IniTest, DocumentModelForTypedReaders) {
  IniDocument doc = IniDocument::Parse("[A]\nx=1\nX=2\ny = \"q\" \n[B]\n[a]\nz=3\n");
  EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"A", "B"}));
  // Empty names stay out of the lists, where they would end them early.
  IniDocument empties = IniDocument::Parse("[]\n=1\n[S]\n = 2\nk=3\n");
  EXPECT_EQ(empties.SectionNames(), std::vector<std::string>{"S"});
  EXPECT_EQ(empties.KeyNames("S"), std::vector<std::string>{"k"});
  EXPECT_EQ(doc.KeyNames("a"), (std::vector<std::string>{"x", "y"}));
  // Entries lists x and X separately, while KeyNames above folds them into one name.
  ASSERT_EQ(doc.Entries("A").size(), 3u);
  // Value trims blanks but leaves the quotes on; taking them off is a separate step through
  // StripQuotes.
  EXPECT_EQ(doc.Value("a", "Y"), std::optional<std::string>("\"q\""));
  EXPECT_FALSE(doc.Value("A", "z").has_value());
  EXPECT_TRUE(doc.HasSection("b"));
  EXPECT_EQ(StripQuotes("\"q\""), "q");
  EXPECT_EQ(StripQuotes("\""), "\"");
  // B has no keys yet, so the new line goes straight below its header and not into the [a] that
  // follows.
  ASSERT_TRUE(doc.SetValue("B", "new", "v"));
  EXPECT_EQ(doc.Serialize(), "[A]\nx=1\nX=2\ny = \"q\" \n[B]\nnew=v\n[a]\nz=3\n");
  EXPECT_TRUE(doc.RemoveKey("A", "x"));
  EXPECT_EQ(doc.Value("A", "x"), std::nullopt);  // both lines of the name went
  ASSERT_TRUE(doc.Save(path_));
  EXPECT_EQ(Read(), doc.Serialize());
  // The file keeps its permissions across a rewrite.
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(Set("A", "k", "1"));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}
