/*
 * Tests the registry and INI wrappers against files in a temporary folder. Registry tests point an
 * environment variable at a database in that folder, store values through the zen layer and read
 * them back through the wrapper, including error codes and the fields carried by exceptions. INI
 * tests write known text, then check how it is parsed and which bytes change after a write. Both
 * the registry variable and the configuration variables belong to the whole process, so the code
 * that changes them also puts them back or clears them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kzvLib/Utility/IniFile.h"
#include "kzvLib/Utility/WinRegs.h"
#include "zen/base/lasterror.h"
#include "zen/registry/registry.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR and LF as they are, which the byte-for-byte comparisons rely on.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

class TempFolder : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kzvreg.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The base SetUp must run first because the database path is built from its folder. The variable
// names a file that does not exist yet; the first Put brings it into being.
class KzvRegistry : public TempFolder {
protected:
  void SetUp() override {
    TempFolder::SetUp();
    db_ = dir_ / "registry.db";
    setenv("ZENTARO_REGISTRY", db_.c_str(), 1);
  }
  // The variable is cleared before the folder goes, so it does not outlast the database it names.
  void TearDown() override {
    unsetenv("ZENTARO_REGISTRY");
    TempFolder::TearDown();
  }
  // Writes through the registry layer itself, as zreg would.
  static void Put(zen::HKEY root, const char* key, const char* name, zen::DWORD type,
                  const void* data, zen::DWORD size) {
    // The ASSERTs below return from Put alone. A failed preparation is therefore reported, but the
    // calling test carries on.
    zen::HKEY k = nullptr;
    ASSERT_EQ(zen::RegCreateKeyEx(root, key, 0, nullptr, 0, zen::KEY_ALL_ACCESS, nullptr, &k,
                                  nullptr),
              0);
    ASSERT_EQ(zen::RegSetValueEx(k, name, 0, type, static_cast<const zen::BYTE*>(data), size), 0);
    zen::RegCloseKey(k);
  }
  fs::path db_;
};

constexpr const char* kKey = "SOFTWARE\\Vem\\QX_VSFF_FC";

TEST_F(KzvRegistry, MissingKeyThrowsRegErrorAndCreatesNothing) {
  // Reset so that the 2 found in the exception must come from the failed open.
  zen::SetLastError(0);
  try {
    CRreg reg(kKey, zen::HKEY_LOCAL_MACHINE);
    FAIL() << "opened a missing key";
  } catch (const RegError& e) {
    EXPECT_EQ(e.GetCode(), 0);
    EXPECT_EQ(e.GetMessage(), "RegError");
    // The exception carries a fixed number for the failing operation: 30 for the open here, 68 and
    // 67 for the two setters further down.
    EXPECT_EQ(e.GetLine(), 30);
    EXPECT_STREQ(e.GetSourceFile(), "WinRegs");
    EXPECT_EQ(e.GetLastErrorValue(), 2u);
  }
  EXPECT_FALSE(fs::exists(db_));  // reading never creates the database

  // An existing database without the key: the same, and a kzvException handler sees it.
  const uint32_t one = 1;
  Put(zen::HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", "x", zen::REG_DWORD, &one, 4);
  // Stays false if the constructor does not throw, so a silent success fails as well.
  bool caught = false;
  try {
    CRreg reg(kKey, zen::HKEY_LOCAL_MACHINE);
  } catch (const kzvException& e) {
    caught = e.GetLastErrorValue() == 2 && e.GetLine() == 30;
  }
  EXPECT_TRUE(caught);
}

TEST_F(KzvRegistry, QueriesFollowTheTwoCallProtocol) {
  // The size counts the terminating NUL, and QueryString hands that byte back too: "1.2" returns
  // with length 4.
  Put(zen::HKEY_LOCAL_MACHINE, kKey, "Version", zen::REG_SZ, "1.2", 4);
  const uint8_t awb[4] = {3, 0, 0, 0};
  Put(zen::HKEY_LOCAL_MACHINE, kKey, "AWBKind", zen::REG_DWORD, awb, 4);
  std::vector<uint8_t> big(10000);
  // The values wrap at 256 and the first byte is 0, so code that treated the data as a C string
  // would return nothing.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  Put(zen::HKEY_LOCAL_MACHINE, kKey, "Table", zen::REG_BINARY, big.data(), zen::DWORD(big.size()));
  Put(zen::HKEY_CLASSES_ROOT, "QX_VSFF_FC.QX_VSFF_FC\\FCVer", "", zen::REG_SZ, "4.0.5.0", 8);

  CRreg reg("software\\vem\\qx_vsff_fc", zen::HKEY_LOCAL_MACHINE);  // names ignore case
  std::string s = "unchanged";
  EXPECT_EQ(reg.QueryString("version", s), 0);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s.back(), '\0');
  EXPECT_STREQ(s.c_str(), "1.2");

  std::string missing = "unchanged";
  // A missing value is an error code and not an exception, and the caller's variable keeps what it
  // held.
  EXPECT_EQ(reg.QueryString("NoSuchValue", missing), 2);
  EXPECT_EQ(missing, "unchanged");

  std::string table;
  EXPECT_EQ(reg.QueryString("Table", table), 0);  // any type, any size, whole
  EXPECT_EQ(table, std::string(big.begin(), big.end()));

  uint32_t dw = 77;
  EXPECT_EQ(reg.QueryDword("AWBKind", dw), 0);
  EXPECT_EQ(dw, 3u);
  dw = 77;
  EXPECT_EQ(reg.QueryDword("Missing", dw), 2);
  EXPECT_EQ(dw, 77u);
  // The 10000-byte value is refused with an error instead of being cut to its first four bytes.
  EXPECT_EQ(reg.QueryDword("Table", dw), 234);  // longer than four bytes

  // Callers query on the open key themselves.
  zen::DWORD type = 0, size = 4;
  uint8_t raw[4] = {};
  // size goes in as the capacity of raw, so it must be set before the call.
  EXPECT_EQ(zen::RegQueryValueEx(reg.GetKey(), "AWBKind", nullptr, &type, raw, &size), 0);
  EXPECT_EQ(type, zen::REG_DWORD);
  EXPECT_EQ(raw[0], 3);

  CRreg ver("QX_VSFF_FC.QX_VSFF_FC\\FCVer", zen::HKEY_CLASSES_ROOT);
  std::string text;
  // The empty name selects the key's default value, which Put stored under the same empty name.
  EXPECT_EQ(ver.QueryString("", text), 0);
  EXPECT_STREQ(text.c_str(), "4.0.5.0");
}

TEST_F(KzvRegistry, WritesOnAReadOnlyKeyThrowWithTheirLines) {
  const uint32_t v = 5;
  Put(zen::HKEY_LOCAL_MACHINE, kKey, "Keep", zen::REG_DWORD, &v, 4);
  CRreg reg(kKey, zen::HKEY_LOCAL_MACHINE);
  // The setters are called through the CReg base, on a key that was opened for reading.
  CReg& base = reg;
  struct Case {
    int line;
    std::function<void()> write;
  };
  const Case cases[] = {{68, [&] { base.SetString("Keep", "x"); }},
                        {67, [&] { base.SetDword("Keep", 9); }}};
  // ADD_FAILURE lets the loop go on, so both setters are tried even if the first one wrongly
  // succeeds.
  for (const Case& c : cases) {
    try {
      c.write();
      ADD_FAILURE() << "a read-only key accepted a write";
    } catch (const RegError& e) {
      EXPECT_EQ(e.GetLine(), c.line);
      EXPECT_EQ(e.GetCode(), 0);
      EXPECT_STREQ(e.GetSourceFile(), "WinRegs");
    }
  }
  uint32_t now = 0;
  EXPECT_EQ(reg.QueryDword("Keep", now), 0);
  EXPECT_EQ(now, 5u);  // nothing written
}

TEST_F(KzvRegistry, AForeignFileIsReportedAndLeftAlone) {
  const std::string junk = "this is not a registry database\n";
  WriteAll(db_, junk);
  // Without an exception this stays 0 and the check fails. An unreadable database must give 1015,
  // distinct from the 2 of a missing key.
  uint32_t lastError = 0;
  try {
    CRreg reg(kKey, zen::HKEY_LOCAL_MACHINE);
  } catch (const RegError& e) {
    lastError = e.GetLastErrorValue();
  }
  EXPECT_EQ(lastError, 1015u);
  EXPECT_EQ(ReadAll(db_), junk);
}

class KzvIni : public TempFolder {};

// Holds nine keys in Filter, with mixed spacing, quoting and number forms, plus comment lines and
// CRLF endings that a rewrite must preserve.
const char kIniText[] =
    "; converter parameters\r\n"
    "[Filter]\r\n"
    "Gain = 12\r\n"
    "Offset= -5\r\n"
    "Bad=abc\r\n"
    "Lead= 12abc\r\n"
    "Hex=0x1F\r\n"
    "Empty=\r\n"
    "Quoted=\"\"twice\"\"\r\n"
    "Single='one'\r\n"
    "; a note on the next key\r\n"
    "Name=  spaced out  \r\n"
    "[Other]\r\n"
    "x=1\r\n";

TEST_F(KzvIni, ReadsFollowProfileRules) {
  const fs::path path = dir_ / "QxFcParam.ini";
  WriteAll(path, kIniText);
  RIniFile ini(path.string());
  struct IntCase {
    const char *section, *key;
    int def, want;
  };
  // The default serves for a missing or empty value, not for a malformed one: "abc" gives 0
  // although the default is 9. Leading digits count, so "12abc" gives 12, and 0x1F is read as
  // hexadecimal 31.
  const IntCase ints[] = {
      {"Filter", "Gain", 0, 12},   {"filter", "GAIN", 0, 12},  {"Filter", "Offset", 0, -5},
      {"Filter", "Bad", 9, 0},     {"Filter", "Lead", 0, 12},  {"Filter", "Hex", 0, 31},
      {"Filter", "Empty", 7, 7},   {"Filter", "Missing", 42, 42}, {"Nowhere", "Gain", -3, -3},
  };
  for (const IntCase& c : ints) {
    EXPECT_EQ(ini.GetInt(c.section, c.key, c.def), c.want) << c.section << "/" << c.key;
    EXPECT_EQ(ini.GetInt(std::string(c.section), std::string(c.key), c.def), c.want);
  }
  EXPECT_EQ(ini.GetString("Filter", "Quoted", ""), "\"twice\"");  // one pair only
  EXPECT_EQ(ini.GetString("Filter", "Single", ""), "one");
  EXPECT_EQ(ini.GetString("Filter", "Name", ""), "spaced out");
  EXPECT_EQ(ini.GetString("Filter", "Missing", "fallback"), "fallback");
  EXPECT_EQ(ini.GetString("Filter", "Missing", nullptr), "");
  EXPECT_EQ(ini.GetString(std::string("OTHER"), std::string("X"), std::string()), "1");
  // A null section lists the section names and a null key the key names, with a NUL after every
  // name. The length 13 is 7 for Filter and 6 for Other; without it the string would stop at the
  // first NUL.
  EXPECT_EQ(ini.GetString(nullptr, nullptr, nullptr), std::string("Filter\0Other\0", 13));
  EXPECT_EQ(ini.GetString("Other", nullptr, nullptr), std::string("x\0", 2));

  EXPECT_EQ(ini.GetSectionNames(), (std::vector<std::string>{"Filter", "Other"}));
  EXPECT_EQ(ini.GetSection("Other"), (std::vector<std::string>{"x=1"}));
  EXPECT_EQ(ini.GetSection("Filter").size(), 9u);
  // Spaces around the equals sign are dropped in the listing, and the comment line is not among
  // the nine entries.
  EXPECT_EQ(ini.GetSection("Filter").front(), "Gain=12");
  EXPECT_TRUE(ini.GetSection("Missing").empty());
  // The cast selects the pointer overload, as a bare nullptr could also match std::string.
  EXPECT_TRUE(ini.GetSection(static_cast<const char*>(nullptr)).empty());

  // An absent file behaves like an empty one: defaults come back and no error is raised.
  RIniFile none((dir_ / "absent.ini").string());
  EXPECT_EQ(none.GetInt("a", "b", 5), 5);
  EXPECT_TRUE(none.GetSectionNames().empty());
}

TEST_F(KzvIni, LongValuesComeBackWhole) {
  const fs::path path = dir_ / "long.ini";
  const std::string value(10000, 'v');
  std::string text = "[S]\n";
  // 600 short keys plus the long one make 601 entries, which tests the size of a whole section as
  // well as that of one value.
  for (int i = 0; i < 600; ++i) text += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  text += "long=" + value + "\n";
  WriteAll(path, text);
  RIniFile ini(path.string());
  EXPECT_EQ(ini.GetString("S", "long", ""), value);
  EXPECT_EQ(ini.GetSection("S").size(), 601u);
  EXPECT_EQ(ini.GetSection("S").back(), "long=" + value);
}

TEST_F(KzvIni, WritesKeepEverythingElse) {
  const fs::path path = dir_ / "QxFcParam.ini";
  WriteAll(path, kIniText);
  WIniFile w(path.string());
  EXPECT_FALSE(w.GetQuote());
  EXPECT_TRUE(w.WriteInt("filter", "gain", -17));
  std::string want = kIniText;
  // Only the text after the equals sign is replaced, so the space before it stays and the one
  // after it goes.
  want.replace(want.find("Gain = 12"), 9, "Gain =-17");  // the key as it was spelt
  EXPECT_EQ(ReadAll(path), want);  // comments, spelling and CRLF kept

  EXPECT_TRUE(w.WriteString("Other", "y", "plain"));
  w.SetQuote(true);
  EXPECT_TRUE(w.WriteString(std::string("Other"), std::string("z"), std::string("a b")));
  // r is created once and then sees the removals made by w further down, so its reads must follow
  // the file and not an earlier copy.
  RIniFile r(path.string());
  EXPECT_EQ(r.GetSection("Other"), (std::vector<std::string>{"x=1", "y=plain", "z=\"a b\""}));
  EXPECT_EQ(r.GetString("Other", "z", ""), "a b");
  EXPECT_EQ(r.GetInt("Filter", "Gain", 0), -17);

  EXPECT_TRUE(w.WriteString("Other", "y", nullptr));  // a null value removes the key
  EXPECT_TRUE(w.WriteString("Other", nullptr, nullptr));  // a null key the section
  EXPECT_EQ(r.GetSectionNames(), (std::vector<std::string>{"Filter"}));
  // Removing Other must leave the comments of the remaining section in place.
  EXPECT_NE(ReadAll(path).find("; a note on the next key\r\n"), std::string::npos);

  // A new file in a new folder.
  WIniFile fresh((dir_ / "sub" / "new.ini").string());
  // The write creates the folder as well as the file, and a new file gets CRLF line endings.
  EXPECT_TRUE(fresh.WriteInt("A", "n", 2147483647));
  EXPECT_EQ(ReadAll(dir_ / "sub" / "new.ini"), "[A]\r\nn=2147483647\r\n");
}

TEST_F(KzvIni, EmptyPathSelectsTheProgramsOwnFile) {
  // The expected name is taken from the running binary, so renaming the test program does not
  // break the check.
  const std::string exe = fs::read_symlink("/proc/self/exe").filename().string();
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  // The values are copied because setenv may invalidate what getenv returned. The pointers are
  // kept just to tell an unset variable from an empty one.
  const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";

  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  const fs::path own = dir_ / "zentaro" / (exe + ".ini");
  EXPECT_EQ(RIniFile("").GetPath(), own.string());
  EXPECT_EQ(RIniFile(static_cast<const char*>(nullptr)).GetPath(), own.string());
  EXPECT_EQ(RIniFile("/x/y.ini").GetPath(), "/x/y.ini");
  fs::create_directories(own.parent_path());
  WriteAll(own, "[Main]\nValue=31\n");
  EXPECT_EQ(RIniFile(std::string()).GetInt("Main", "Value", 0), 31);

  // An empty XDG_CONFIG_HOME counts as unset, so the path falls back to .config under HOME, just
  // as it does after the unsetenv below.
  setenv("XDG_CONFIG_HOME", "", 1);
  setenv("HOME", dir_.c_str(), 1);
  EXPECT_EQ(RIniFile("").GetPath(), (dir_ / ".config" / "zentaro" / (exe + ".ini")).string());
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(RIniFile("").GetPath(), (dir_ / ".config" / "zentaro" / (exe + ".ini")).string());

  // XDG_CONFIG_HOME is already unset at this point and needs work only if it had a value; HOME was
  // overwritten, so it must be either restored or removed.
  if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
