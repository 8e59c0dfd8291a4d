/*
 * Calls the registry API in-process and checks statuses, stored data and effects on the file. The
 * helpers in the unnamed namespace create keys, set values and collect query or enumeration
 * results, and the tests combine them with raw calls where exact arguments matter. The expected
 * numbers are statuses: 2 for something missing, 5 for refused access, 6 for a bad handle, 87 for
 * a bad argument, 234 for a short buffer, 259 for the end of an enumeration and 1015 for a file
 * that is no registry. Several tests also expect GetLastError to carry the same number.
 */
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "registry_fixture.h"
#include "zen/base/lasterror.h"

using namespace zen;

namespace {

// A failure is recorded with EXPECT, which does not stop the test, so the caller may go on with
// the handle the failed call left behind.
HKEY Create(HKEY root, const char* path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, sam, nullptr, &k, disposition), 0) << path;
  return k;
}

LONG SetDword(HKEY k, const char* name, uint32_t v) {
  // The bytes are laid out by shifts, low byte first, whatever the host's byte order: 3 becomes 03
  // 00 00 00 and 258 becomes 02 01 00 00.
  BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  return RegSetValueEx(k, name, 0, REG_DWORD, b, 4);
}

LONG SetString(HKEY k, const char* name, const std::string& s) {
  // The size counts the closing NUL, so "1.2" is stored as 4 bytes.
  return RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                       static_cast<DWORD>(s.size() + 1));
}

// Asks for the size first, then reads into a buffer of that size. An empty result can mean a
// failure or a value without data; callers that must tell them apart pass status, which holds the
// result of the last call made.
std::vector<BYTE> Query(HKEY k, const char* name, DWORD* type = nullptr, LONG* status = nullptr) {
  DWORD size = 0;
  LONG s = RegQueryValueEx(k, name, nullptr, type, nullptr, &size);
  if (status) *status = s;
  if (s != 0) return {};
  std::vector<BYTE> buf(size);
  s = RegQueryValueEx(k, name, nullptr, type, buf.data(), &size);
  if (status) *status = s;
  buf.resize(size);
  return buf;
}

// Walks the indexes from 0 until the status for no more items. The 256-byte buffer holds a name of
// 255 characters and its NUL; a name of 256 characters is refused by the path checks tested below.
std::vector<std::string> SubKeys(HKEY k) {
  std::vector<std::string> out;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // The length is both input and output: the buffer size goes in and the name length without the
    // NUL comes back, so it must be reset on each turn.
    DWORD cch = sizeof name;
    LONG s = RegEnumKeyEx(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (s == REG_STATUS_NO_MORE_ITEMS) break;
    EXPECT_EQ(s, 0);
    // EXPECT_EQ does not leave the loop, so without this break a lasting error would repeat
    // forever.
    if (s) break;
    out.emplace_back(name, cch);
  }
  return out;
}

// Works like SubKeys but keeps the order RegEnumValue delivers, which the tests compare with the
// order of first storage.
std::vector<std::string> ValueNames(HKEY k) {
  std::vector<std::string> out;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD cch = sizeof name;
    LONG s = RegEnumValue(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (s == REG_STATUS_NO_MORE_ITEMS) break;
    EXPECT_EQ(s, 0);
    if (s) break;
    out.emplace_back(name, cch);
  }
  return out;
}

}  // namespace

// Runs the reading calls, and a delete that finds nothing, against a registry path with no file
// behind it. Each must report its ordinary status, and the last check proves that none of them
// created the file.
TEST_F(RegistryTest, ReadingNeverCreatesTheFile) {
  HKEY k = nullptr;
  // Clearing the error first ensures that the 2 read below was set by this call and not left by an
  // earlier one.
  SetLastError(0);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vem\\QX_VSFF_FC", 0, KEY_READ, &k), 2);
  EXPECT_EQ(GetLastError(), 2u);
  EXPECT_EQ(k, nullptr);
  char name[64];
  DWORD cch = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(HKEY_CURRENT_USER, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), 259);
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software"), 2);
  // Opening the hive itself needs no file.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &k), 0);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(k, "x", nullptr, nullptr, nullptr, &size), 2);
  EXPECT_EQ(RegCloseKey(k), 0);
  EXPECT_FALSE(std::filesystem::exists(db_));
}

TEST_F(RegistryTest, FirstWriteCreatesFolderAndSchema) {
  // Neither "deeper" nor "still" exists yet, so creating the first key must also create both
  // folders.
  db_ = dir_ + "/deeper/still/reg.db";
  setenv("ZENTARO_REGISTRY", db_.c_str(), 1);
  EXPECT_EQ(RegistryPath(), db_);
  HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vem");
  ASSERT_TRUE(std::filesystem::exists(db_));
  ASSERT_EQ(SetDword(k, "AWBKind", 3), 0);
  RegCloseKey(k);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Runs one statement and returns the first column of its first row as text; no row and a NULL
  // both give an empty string. The statement is finalized here because sqlite3_close refuses to
  // close a connection that still has open statements.
  auto one = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
    std::string r;
    if (sqlite3_step(s) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(s, 0);
      r = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(s);
    return r;
  };
  EXPECT_EQ(one("PRAGMA user_version"), "1");
  // Keys directly under a hive have parent 0; the chain is kept by id.
  EXPECT_EQ(one("SELECT group_concat(name || ':' || (parent = 0), ',') FROM key ORDER BY id"),
            "SOFTWARE:1,Vem:0");
  // The stored name is "AWBKind", so this lower-case comparison matches only if the column itself
  // ignores case.
  EXPECT_EQ(one("SELECT hex(data) || ':' || type FROM value WHERE name = 'awbkind'"), "03000000:4");
  sqlite3_close(db);
}

TEST_F(RegistryTest, CreateOpensParentsAndMatchesNamesWithoutCase) {
  DWORD disp = 0;
  // One trailing backslash is accepted and adds no further level; the second call, without it,
  // must open the same key.
  HKEY a = Create(HKEY_CURRENT_USER, "Software\\Tarnel\\Zentaro2009\\", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  HKEY b = Create(HKEY_CURRENT_USER, "SOFTWARE\\tarnel\\ZENTARO2009", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  ASSERT_EQ(SetString(a, "Defdir", "/home/x"), 0);
  LONG s = -1;
  std::vector<BYTE> v = Query(b, "DEFDIR", nullptr, &s);
  EXPECT_EQ(s, 0);
  // The explicit length 8 keeps the NUL in the expected string: seven characters of "/home/x" plus
  // the terminator.
  EXPECT_EQ(std::string(v.begin(), v.end()), std::string("/home/x\0", 8));

  // Hives are separate: the same path is missing under HKLM.
  HKEY c = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tarnel", 0, KEY_READ, &c), 2);
  // Opening relative to an open key.
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software", 0, KEY_READ, &parent), 0);
  ASSERT_EQ(RegOpenKeyEx(parent, "Tarnel\\Zentaro2009", 0, KEY_READ, &c), 0);
  EXPECT_EQ(Query(c, "defdir").size(), 8u);
  // The key was reopened above as "tarnel", yet enumeration must give the spelling it was created
  // with.
  EXPECT_EQ(SubKeys(parent), std::vector<std::string>{"Tarnel"});
  for (HKEY k : {a, b, c, parent}) EXPECT_EQ(RegCloseKey(k), 0);
}

// Stores each case, reads it back and compares both type and bytes. The input and output columns
// differ only for REG_SZ given without its NUL: {'a','b'} comes back as three bytes, and empty
// input as a single NUL.
TEST_F(RegistryTest, ValueTypesRoundTrip) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Types");
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> in;
    std::vector<BYTE> out;
  };
  const std::vector<Case> cases = {
      {"Text", REG_SZ, {'1', '.', '2', 0}, {'1', '.', '2', 0}},
      {"NoNul", REG_SZ, {'a', 'b'}, {'a', 'b', 0}},  // the NUL is added
      {"Empty", REG_SZ, {}, {0}},
      {"Dword", REG_DWORD, {3, 0, 0, 0}, {3, 0, 0, 0}},
      {"Blob", REG_BINARY, {0, 0xff, 0x80, 0}, {0, 0xff, 0x80, 0}},
      {"NoData", REG_BINARY, {}, {}},
      {"Odd", 42, {1, 2, 3}, {1, 2, 3}},  // unknown types are kept
      {"", REG_SZ, {'d', 0}, {'d', 0}},   // the default value
  };
  for (const Case& c : cases) {
    // For an empty vector data() may be null, so a null pointer with size 0 has to be accepted;
    // the null pointer with size 4 further down must give 87.
    ASSERT_EQ(RegSetValueEx(k, c.name, 0, c.type, c.in.data(), static_cast<DWORD>(c.in.size())), 0)
        << c.name;
    DWORD type = 0;
    LONG s = -1;
    EXPECT_EQ(Query(k, c.name, &type, &s), c.out) << c.name;
    EXPECT_EQ(s, 0);
    EXPECT_EQ(type, c.type) << c.name;
  }
  // A null name is the default value too.
  EXPECT_EQ(Query(k, nullptr), (std::vector<BYTE>{'d', 0}));
  // Overwriting changes type and data but keeps the first spelling.
  ASSERT_EQ(SetDword(k, "TEXT", 7), 0);
  DWORD type = 0;
  EXPECT_EQ(Query(k, "text", &type), (std::vector<BYTE>{7, 0, 0, 0}));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(ValueNames(k).front(), "Text");
  // Setting a value on a hive itself is refused.
  EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, "x", 1), 5);
  EXPECT_EQ(RegSetValueEx(k, "x", 0, REG_BINARY, nullptr, 4), 87);
  RegCloseKey(k);
}

// Pins how the size argument behaves: with no buffer the call reports the size needed, a short
// buffer fails and still reports it, and a buffer of the exact size succeeds.
TEST_F(RegistryTest, QueryTwoCallProtocol) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vem\\QX_VSFF_FC");
  ASSERT_EQ(SetString(k, "GPUDevice", "1.2"), 0);
  DWORD size = 0, type = 0;
  ASSERT_EQ(RegQueryValueEx(k, "gpudevice", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  // The nines are markers: if any data were copied before the size check, small[0] would become
  // '1'.
  BYTE small[3] = {9, 9, 9};
  size = sizeof small;
  SetLastError(0);
  EXPECT_EQ(RegQueryValueEx(k, "GPUDevice", nullptr, nullptr, small, &size), 234);
  EXPECT_EQ(GetLastError(), 234u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(small[0], 9);  // a short buffer is not written

  BYTE exact[4];
  size = 4;
  ASSERT_EQ(RegQueryValueEx(k, "GPUDevice", nullptr, nullptr, exact, &size), 0);
  EXPECT_EQ(std::memcmp(exact, "1.2", 4), 0);
  // A buffer without a size pointer leaves the call no way to know its capacity, so this is a bad
  // argument and not a short buffer.
  EXPECT_EQ(RegQueryValueEx(k, "GPUDevice", nullptr, nullptr, exact, nullptr), 87);

  uint32_t dw = 0xdeadbeef;
  size = 4;
  EXPECT_EQ(RegQueryValueEx(k, "MaxOpenCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&dw), &size), 2);
  EXPECT_EQ(GetLastError(), 2u);
  RegCloseKey(k);
}

// Rights are fixed when a handle is opened. The test takes one handle that may only read and one
// that may only set values, and checks that each is refused the other's operations.
TEST_F(RegistryTest, AccessRightsAndHandles) {
  HKEY w = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\A");
  ASSERT_EQ(SetDword(w, "v", 1), 0);
  RegCloseKey(w);

  HKEY r = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", 0, KEY_READ, &r), 0);
  SetLastError(0);
  EXPECT_EQ(SetDword(r, "v", 2), 5);
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_EQ(RegDeleteValue(r, "v"), 5);
  EXPECT_EQ(RegDeleteTree(r, nullptr), 5);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyEx(r, "New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), 5);
  // Shows that the refused write and deletes left the old value 1 in place.
  EXPECT_EQ(Query(r, "v"), (std::vector<BYTE>{1, 0, 0, 0}));

  HKEY wo = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", 0, KEY_SET_VALUE, &wo), 0);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(wo, "v", nullptr, nullptr, nullptr, &size), 5);
  char name[16];
  DWORD cch = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(wo, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), 5);
  EXPECT_EQ(SetDword(wo, "v", 2), 0);

  // Closed, null and made-up handles.
  EXPECT_EQ(RegCloseKey(wo), 0);
  // Closing twice must be reported as a bad handle, so a closed handle may not stay valid.
  EXPECT_EQ(RegCloseKey(wo), 6);
  EXPECT_EQ(GetLastError(), 6u);
  EXPECT_EQ(RegQueryValueEx(nullptr, "v", nullptr, nullptr, nullptr, &size), 6);
  // The address of a local variable stands for a handle that no open call ever returned.
  EXPECT_EQ(RegOpenKeyEx(reinterpret_cast<HKEY>(&size), "x", 0, KEY_READ, &sub), 6);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), 0);  // hives stay usable
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", 0, KEY_READ, &sub), 0);
  RegCloseKey(sub);
  RegCloseKey(r);
}

// Covers a leading separator, an empty part in the middle, a lone separator and a part of 256
// characters, one more than fits the name buffers used here. Create and open must both refuse
// them, and the refused create must not leave a file behind.
TEST_F(RegistryTest, BadPathsAreInvalidParameters) {
  HKEY k = nullptr;
  const std::string tooLong(256, 'x');
  for (const char* p : {"\\Lead", "a\\\\b", "\\", tooLong.c_str()}) {
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, p, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              87)
        << p;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, p, 0, KEY_READ, &k), 87) << p;
  }
  EXPECT_FALSE(std::filesystem::exists(db_));
  // The key does not exist either, so 87 instead of 2 shows that the missing result pointer is
  // reported first.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "x", 0, KEY_READ, nullptr), 87);
}

TEST_F(RegistryTest, EnumerationOrderAndEnd) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\E");
  for (const char* n : {"beta", "Alpha", "gamma", "ALPHA2"}) RegCloseKey(Create(k, n));
  // Subkeys are sorted without regard to case. Plain byte order would put "ALPHA2" before "Alpha",
  // because 'L' sorts before 'l'.
  EXPECT_EQ(SubKeys(k), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
  char small[4];
  DWORD cch = sizeof small;
  EXPECT_EQ(RegEnumKeyEx(k, 0, small, &cch, nullptr, nullptr, nullptr, nullptr), 234);
  cch = sizeof small;
  // Index 2 is "beta": four characters and a NUL need five bytes, so a buffer of four is exactly
  // one short, and the next call with five succeeds.
  EXPECT_EQ(RegEnumKeyEx(k, 2, small, &cch, nullptr, nullptr, nullptr, nullptr), 234);
  char fits[5];
  cch = sizeof fits;
  ASSERT_EQ(RegEnumKeyEx(k, 2, fits, &cch, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(cch, 4u);
  EXPECT_STREQ(fits, "beta");

  // Values come in the order they were first stored, even after an overwrite.
  for (const char* n : {"z", "a", "m"}) ASSERT_EQ(SetDword(k, n, 1), 0);
  ASSERT_EQ(SetDword(k, "Z", 2), 0);
  EXPECT_EQ(ValueNames(k), (std::vector<std::string>{"z", "a", "m"}));

  char name[8];
  DWORD nameLen = sizeof name, type = 0, size = 2;
  BYTE data[2];
  // Index 1 is the value "a", a DWORD. Its name fits but two bytes cannot take its data, so the
  // call fails and size comes back as the 4 needed.
  EXPECT_EQ(RegEnumValue(k, 1, name, &nameLen, nullptr, &type, data, &size), 234);
  EXPECT_EQ(size, 4u);
  // The call before may have changed the length, so it is set again. Three values use indexes 0 to
  // 2, which makes 3 the first one past the end.
  nameLen = sizeof name;
  EXPECT_EQ(RegEnumValue(k, 3, name, &nameLen, nullptr, &type, nullptr, nullptr), 259);
  EXPECT_EQ(GetLastError(), 259u);
  RegCloseKey(k);
}

// Builds a tree with neighbours that must survive: "T2", whose name begins like "T", and the same
// path in another hive. It then deletes a value, a subtree, the contents of a key and finally the
// whole tree, checking after each step what is gone and what remains.
TEST_F(RegistryTest, DeleteValueAndTree) {
  HKEY root = Create(HKEY_CURRENT_USER, "Software\\T");
  HKEY deep = Create(root, "a\\b\\c");
  ASSERT_EQ(SetDword(deep, "x", 1), 0);
  ASSERT_EQ(SetDword(root, "keep", 1), 0);
  HKEY sibling = Create(HKEY_CURRENT_USER, "Software\\T2");
  ASSERT_EQ(SetDword(sibling, "s", 1), 0);
  HKEY other = Create(HKEY_LOCAL_MACHINE, "Software\\T\\a");  // same names, other hive

  EXPECT_EQ(RegDeleteValue(root, "KEEP"), 0);
  EXPECT_EQ(RegDeleteValue(root, "keep"), 2);
  ASSERT_EQ(SetDword(root, "keep", 1), 0);

  // The different case must still find "a", and "b" and "c" go with it; the repeat returns 2
  // because nothing is left to delete.
  EXPECT_EQ(RegDeleteTree(root, "A"), 0);
  EXPECT_EQ(RegDeleteTree(root, "a"), 2);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyEx(root, "a\\b", 0, KEY_READ, &k), 2);
  EXPECT_EQ(Query(root, "keep").size(), 4u);
  EXPECT_EQ(Query(sibling, "s").size(), 4u);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\T\\a", 0, KEY_READ, &k), 0);
  RegCloseKey(k);

  // A handle on a deleted key reads nothing and stores nothing.
  LONG s = 0;
  // The handle was opened before its key was deleted. It is still accepted, so the status is 2 for
  // a missing key and not 6 for a bad handle.
  Query(deep, "x", nullptr, &s);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(SetDword(deep, "x", 5), 2);

  // A null subkey empties the key and keeps it.
  RegCloseKey(Create(root, "n1\\n2"));
  EXPECT_EQ(RegDeleteTree(root, nullptr), 0);
  EXPECT_TRUE(SubKeys(root).empty());
  EXPECT_TRUE(ValueNames(root).empty());
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &k), 0);
  RegCloseKey(k);

  // The whole tree, from the hive.
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software"), 0);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\T2", 0, KEY_READ, &k), 2);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\T\\a", 0, KEY_READ, &k), 0);
  RegCloseKey(k);
  for (HKEY h : {root, deep, sibling, other}) RegCloseKey(h);
}

TEST_F(RegistryTest, ForeignFilesGive1015AndStayUntouched) {
  // A text file, and an SQLite database of someone else.
  const std::string text = "not a registry\n";
  WriteAll(db_, text);
  std::string foreign = dir_ + "/foreign.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // Read only after the connection is closed, so these are the final bytes to compare with.
  const std::string foreignBytes = ReadAll(foreign);
  // Each pass points the registry at one of the two files and tries open, create, delete and
  // enumerate. All must give 1015, and the bytes must be the same afterwards.
  for (const auto& [path, bytes] : {std::pair{db_, text}, std::pair{foreign, foreignBytes}}) {
    setenv("ZENTARO_REGISTRY", path.c_str(), 1);
    HKEY k = nullptr;
    SetLastError(0);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &k), 1015) << path;
    EXPECT_EQ(GetLastError(), 1015u);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             nullptr),
              1015);
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE"), 1015);
    char name[16];
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(HKEY_LOCAL_MACHINE, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), 1015);
    EXPECT_EQ(ReadAll(path), bytes) << path;
    // SQLite keeps a rollback journal under this name while it changes a database, so a leftover
    // one would show that a write had been started.
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  }
}

// A file of zero bytes is what SQLite itself treats as an empty database, so it counts as a
// registry without keys and not as a foreign file. Reading must leave it at zero bytes; the first
// create then fills it.
TEST_F(RegistryTest, EmptyFileIsAnEmptyRegistry) {
  WriteAll(db_, "");
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &k), 2);
  EXPECT_EQ(std::filesystem::file_size(db_), 0u);
  k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE");
  EXPECT_EQ(SetDword(k, "v", 1), 0);
  RegCloseKey(k);
}

// Checks when the path is looked up: new opens follow the variable at once, while an open handle
// keeps its file. The last part checks the fallbacks, first XDG_CONFIG_HOME and then .config under
// HOME, with an empty variable treated like an unset one.
TEST_F(RegistryTest, LocationFollowsTheEnvironment) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Loc");
  ASSERT_EQ(SetDword(k, "first", 1), 0);

  const std::string second = dir_ + "/second.db";
  setenv("ZENTARO_REGISTRY", second.c_str(), 1);
  HKEY k2 = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Loc", 0, KEY_READ, &k2), 2);
  // An open handle stays with the file it was opened on.
  EXPECT_EQ(SetDword(k, "later", 2), 0);
  EXPECT_FALSE(std::filesystem::exists(second));
  setenv("ZENTARO_REGISTRY", db_.c_str(), 1);
  EXPECT_EQ(ValueNames(k), (std::vector<std::string>{"first", "later"}));
  RegCloseKey(k);

  // Replacing the file under a cached connection is noticed.
  std::filesystem::remove(db_);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Loc", 0, KEY_READ, &k2), 2);

  const char* saved = std::getenv("HOME");
  // The value is copied because the pointer from getenv may become invalid once setenv changes the
  // variable.
  const std::string home = saved ? saved : "";
  setenv("ZENTARO_REGISTRY", "", 1);
  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  EXPECT_EQ(RegistryPath(), "/x/cfg/zentaro/registry.db");
  setenv("XDG_CONFIG_HOME", "", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(RegistryPath(), "/home/someone/.config/zentaro/registry.db");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(RegistryPath(), "/home/someone/.config/zentaro/registry.db");
  if (saved) setenv("HOME", home.c_str(), 1);
}

TEST_F(RegistryTest, WaitsForAnotherWriterAndSharesTheFile) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Shared");
  ASSERT_EQ(SetDword(k, "mine", 1), 0);

  // Another connection (as another process would) holds the write lock for
  // a moment; our write waits instead of failing.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write, so the lock
  // is held before the thread starts.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(SetDword(k, "waited", 2), 0);
  // The join must come before the other connection is used again below, since the thread still
  // commits on it.
  release.join();

  // What the other connection stores is seen at once.
  ASSERT_EQ(sqlite3_exec(other,
                         "INSERT INTO value(key, name, type, data) "
                         "SELECT id, 'Theirs', 4, x'05000000' FROM key WHERE name = 'Shared'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(Query(k, "theirs"), (std::vector<BYTE>{5, 0, 0, 0}));
  RegCloseKey(k);
}

// Four threads each create their own key under a common parent and store 25 values in it. The
// parent may be created by several threads at once, so the later counts check that no key or value
// was lost or doubled.
TEST_F(RegistryTest, ThreadsShareTheRegistry) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::string path = "Software\\Threads\\T" + std::to_string(t);
      HKEY k = Create(HKEY_CURRENT_USER, path.c_str());
      for (int i = 0; i < 25; ++i)
        // Appended, not "v" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
        EXPECT_EQ(SetDword(k, std::string("v").append(std::to_string(i)).c_str(), static_cast<uint32_t>(i)), 0);
      RegCloseKey(k);
    });
  }
  // All writers must be done before the counting starts.
  for (auto& th : threads) th.join();
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Threads", 0, KEY_READ, &k), 0);
  EXPECT_EQ(SubKeys(k).size(), 4u);
  HKEY t3 = nullptr;
  ASSERT_EQ(RegOpenKeyEx(k, "t3", 0, KEY_READ, &t3), 0);
  EXPECT_EQ(ValueNames(t3).size(), 25u);
  // The loop ends at i = 24, so this reads the last value written by the thread with t = 3, again
  // with the name in another case.
  EXPECT_EQ(Query(t3, "V24"), (std::vector<BYTE>{24, 0, 0, 0}));
  RegCloseKey(t3);
  RegCloseKey(k);
}
