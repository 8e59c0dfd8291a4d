// The zreg tool, run as a separate process on the test's registry file.
#include "registry_fixture.h"

namespace {
// Builds zreg command lines, runs them through the fixture's shell helper and checks exit status,
// output and messages. Because the tool is a separate process, the tests share only the registry
// file with it, and some open that file through the library as well to compare both views.
// Rejected or failed commands are also checked for what they leave in the file.
const std::string kZreg = ZREG_EXE;
// The inner quotes are for the shell, which keeps these single backslashes as they are. Paths
// written without quotes in the tests need each backslash doubled once more.
const std::string kKey = "\"HKLM\\SOFTWARE\\Vem\\QX_VSFF_FC\"";
}  // namespace

TEST_F(RegistryTest, ZregAddQueryDelete) {
  Result r = Run(kZreg + " add " + kKey + " /v AWBKind /t REG_DWORD /d 3");
  ASSERT_EQ(r.exit, 0) << r.err;
  r = Run(kZreg + " query " + kKey + " /v awbkind");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "    AWBKind    REG_DWORD    0x3\n");

  // Pairs the options given to add with the exact line query must print. The two differ where the
  // tool normalizes: hex bytes come out in upper case, numbers as lower-case 0x values, and a
  // missing /t as REG_SZ.
  struct Case {
    std::string add;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"/v GPUDevice /t REG_SZ /d \"GeForce RTX\"", "    GPUDevice    REG_SZ    GeForce RTX\n"},
      {"/v Blob /t REG_BINARY /d 0300ff7A", "    Blob    REG_BINARY    0300FF7A\n"},
      {"/v Big /t REG_DWORD /d 0xFFFFFFFF", "    Big    REG_DWORD    0xffffffff\n"},
      {"/v Plain /d text", "    Plain    REG_SZ    text\n"},
      {"/ve /d def", "    (Default)    REG_SZ    def\n"},
      {"/v Q /t REG_QWORD /d 4294967296", "    Q    REG_QWORD    0x100000000\n"},
      {"/v M /t REG_MULTI_SZ /d a\\\\0b", "    M    REG_MULTI_SZ    a\\0b\n"},
  };
  for (const Case& c : cases) {
    r = Run(kZreg + " add " + kKey + " " + c.add + " /f");
    ASSERT_EQ(r.exit, 0) << c.add << ": " << r.err;
    // Reuses only the part that selects the value: "/v Big /t REG_DWORD ..." is cut at the first
    // space from position 3 on, leaving "/v Big", while "/ve" takes no name.
    std::string name = c.add.substr(0, 3) == "/ve" ? "/ve" : c.add.substr(0, c.add.find(' ', 3));
    r = Run(kZreg + " query " + kKey + " " + name);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, c.shown) << c.add;
  }

  // The whole key: its path, then every value in stored order.
  r = Run(kZreg + " query HKLM\\\\SOFTWARE\\\\Vem");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vem\n\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Vem\\QX_VSFF_FC\n");

  r = Run(kZreg + " delete " + kKey + " /v AWBKIND /f");
  EXPECT_EQ(r.exit, 0) << r.err;
  r = Run(kZreg + " query " + kKey + " /v AWBKind");
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("zreg:"), std::string::npos);
  EXPECT_TRUE(r.out.empty());

  // Without /f and nothing confirmed on stdin, nothing goes.
  r = Run(kZreg + " delete " + kKey + " /v Blob");
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(Run(kZreg + " query " + kKey + " /v Blob").exit, 0);

  r = Run(kZreg + " delete " + kKey + " /f");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Run(kZreg + " query " + kKey).exit, 1);
  // Deleting a key must leave its parent in place.
  EXPECT_EQ(Run(kZreg + " query HKLM\\\\SOFTWARE\\\\Vem").exit, 0);
}

// Every line must fail with status 1 and a message with the tool's prefix. They cover missing
// arguments, an unknown command, hive or type, a DWORD one above its maximum, stray characters, an
// odd number of hex digits and the refusal to delete a hive.
TEST_F(RegistryTest, ZregRejectsBadInput) {
  const std::vector<std::string> bad = {
      "",
      "frobnicate HKLM\\\\X",
      "add HKXX\\\\X /v a /d 1",
      "add " + kKey + " /v a /t REG_DWORD /d 4294967296",
      "add " + kKey + " /v a /t REG_DWORD /d 12abc",
      "add " + kKey + " /v a /t REG_DWORD /d -1",
      "add " + kKey + " /v a /t REG_BINARY /d 123",
      "add " + kKey + " /v a /t REG_BINARY /d zz",
      "add " + kKey + " /v a /t REG_FANCY /d 1",
      "add " + kKey + " /v",
      "query " + kKey + " /v a /ve",
      "delete HKLM /f",
  };
  for (const auto& args : bad) {
    Result r = Run(kZreg + " " + args);
    EXPECT_EQ(r.exit, 1) << args;
    EXPECT_NE(r.err.find("zreg: "), std::string::npos) << args;
  }
  // None of them wrote anything.
  EXPECT_FALSE(std::filesystem::exists(db_));
}

TEST_F(RegistryTest, ZregOnAForeignFile) {
  // Starts almost like the header of a real SQLite 3 file but differs before its end, so a check
  // of the first few letters would not be enough.
  const std::string bytes = "SQLite format 2? no, just text\n";
  WriteAll(db_, bytes);
  // The delete carries /f because a cancelled question would also exit with 1 and hide the status
  // under test.
  for (const std::string& cmd : std::vector<std::string>{" add " + kKey + " /v a /d b", " query " + kKey, " delete " + kKey + " /f"}) {
    Result r = Run(kZreg + cmd);
    EXPECT_EQ(r.exit, 1) << cmd;
    EXPECT_NE(r.err.find("is not a registry database"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadAll(db_), bytes);
}

TEST_F(RegistryTest, ZregNamesAFailedWriteAsSuch) {
  // The database's writes fail as a broken or a full disk makes them fail
  // (strace fails every pwrite64; zreg's own messages use write).
  ASSERT_EQ(Run(kZreg + " add " + kKey + " /v a /d b").exit, 0);
  struct Case {
    const char* error;
    const char* says;
  };
  for (const Case& c : {Case{"EIO", "input/output error on "}, Case{"ENOSPC", "no space left on the device"}}) {
    // Leak detection is switched off because LeakSanitizer cannot work while the process is traced
    // by strace.
    const Result r = Run("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=" +
                         std::string(c.error) + " " + kZreg + " add " + kKey + " /v a /d changed /f");
    EXPECT_EQ(r.exit, 1) << c.error;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.error << ": " << r.err;
    // A failed write must not be mistaken for a foreign file, or the message would point the user
    // to the wrong cause.
    EXPECT_EQ(r.err.find("is not a registry database"), std::string::npos) << c.error << ": " << r.err;
  }
  const Result r = Run(kZreg + " query " + kKey + " /v a");
  EXPECT_EQ(r.exit, 0) << r.err;
}

// Keeps a library handle open while the tool runs, so each side must see the other's writes
// without reopening. The names differ in case on purpose, and 0x20 given to the tool must be read
// back as 32.
TEST_F(RegistryTest, ZregAndTheLibraryShareTheFile) {
  zen::HKEY k = nullptr;
  ASSERT_EQ(zen::RegCreateKeyEx(zen::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vem\\QX_VSFF_FC", 0, nullptr, 0,
                                zen::KEY_ALL_ACCESS, nullptr, &k, nullptr),
            0);
  const zen::BYTE one[4] = {1, 0, 0, 0};
  ASSERT_EQ(zen::RegSetValueEx(k, "ShowMaxMinAve", 0, zen::REG_DWORD, one, 4), 0);
  // The tool sees the library's value, and the library the tool's.
  Result r = Run(kZreg + " query " + kKey + " /v SHOWMAXMINAVE");
  EXPECT_EQ(r.out, "    ShowMaxMinAve    REG_DWORD    0x1\n") << r.err;
  ASSERT_EQ(Run(kZreg + " add " + kKey + " /v MaxOpenCount /t REG_DWORD /d 0x20").exit, 0);
  uint32_t v = 0;
  zen::DWORD size = 4;
  EXPECT_EQ(zen::RegQueryValueEx(k, "maxopencount", nullptr, nullptr, reinterpret_cast<zen::BYTE*>(&v), &size), 0);
  EXPECT_EQ(v, 32u);
  // A key added without a value exists afterwards.
  ASSERT_EQ(Run(kZreg + " add " + kKey + "\\\\Sub").exit, 0);
  zen::HKEY sub = nullptr;
  EXPECT_EQ(zen::RegOpenKeyEx(k, "SUB", 0, zen::KEY_READ, &sub), 0);
  zen::RegCloseKey(sub);
  zen::RegCloseKey(k);
}
