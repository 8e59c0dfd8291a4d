// Python's sqlite3 module reads what zreg stored.
#include "registry_fixture.h"

// Stores a DWORD with the tool, then reads it through plain SQL in a Python script that gets the
// database path as its argument. The lower-case names in the query must match the mixed-case
// stored ones, and the expected output shows type 4, little-endian bytes and schema version 1.
TEST_F(RegistryTest, PythonSqliteSeesTheStoredDword) {
  Result r = Run(std::string(ZREG_EXE) + " add \"HKLM\\SOFTWARE\\Vem\\QX_VSFF_FC\" /v AWBKind /t REG_DWORD /d 3");
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::string script = dir_ + "/read.py";
  WriteAll(script,
           "import sqlite3, sys\n"
           "db = sqlite3.connect(sys.argv[1])\n"
           "rows = db.execute(\"SELECT v.name, v.type, v.data FROM value v JOIN key k ON k.id = v.key \"\n"
           "                  \"WHERE k.name = 'qx_vsff_fc' AND v.name = 'awbkind'\").fetchall()\n"
           "for name, type, data in rows:\n"
           "    print(name, type, data.hex(' '))\n"
           "print(db.execute('PRAGMA user_version').fetchone()[0])\n");
  r = Run(std::string(ZEN_PYTHON) + " " + script + " " + db_);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "AWBKind 4 03 00 00 00\n1\n");
}
