// The registry over SQLite. One connection is kept for the file named by
// RegistryPath() and reopened whenever that path, or the file behind it,
// changes. All calls are serialised by one mutex.
#include "zen/registry/registry.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "zen/base/lasterror.h"

namespace zen {

// State behind an HKEY. Access rights are fixed when the handle is made and tested by each later
// operation that needs one. A handle from RegOpenKeyEx or RegCreateKeyEx carries the file path in
// force at that moment, so it keeps using that file even if the environment changes. Since only
// the row id is kept, the key may vanish while the handle is open, and calls must find that out
// from the database.
struct RegKeyHandle {
  int hive;             // 0 classes root, 1 current user, 2 local machine
  int64_t id;           // row of the key, 0 for the hive itself
  REGSAM access;
  std::string dbPath;   // empty for the hive constants: the current path
};

namespace {

// The hive constants point at these entries, so they must stay static and are never deleted. Their
// id of 0 doubles as the parent value of top-level keys, which is why a hive needs no row of its
// own.
RegKeyHandle gHives[3] = {
    {0, 0, KEY_ALL_ACCESS, {}},
    {1, 0, KEY_ALL_ACCESS, {}},
    {2, 0, KEY_ALL_ACCESS, {}},
};

// Both name limits are compared with std::string_view sizes, so they count bytes, not characters:
// a UTF-8 name with accented letters reaches them sooner.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;
constexpr int kBusyTimeoutMs = 5000;

// AUTOINCREMENT keeps SQLite from reusing the id of a deleted key, so a stale handle cannot end up
// on a newer key. NOCASE on the name columns gives both lookups and uniqueness their
// case-insensitive matching. No foreign key ties values to keys, so the code must check the key
// before storing a value and delete values along with their keys.
const char* const kSchema =
    "CREATE TABLE \"key\"("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "hive INTEGER NOT NULL, "
    "parent INTEGER NOT NULL, "
    "name TEXT NOT NULL COLLATE NOCASE, "
    "UNIQUE(hive, parent, name));"
    "CREATE TABLE \"value\"("
    "\"key\" INTEGER NOT NULL, "
    "name TEXT NOT NULL COLLATE NOCASE, "
    "type INTEGER NOT NULL, "
    "data BLOB NOT NULL, "
    "PRIMARY KEY(\"key\", name));"
    "PRAGMA user_version = 1;";

// Guards gHandles, gConn and the transaction running on that connection. It is not recursive, so a
// public call that locks it must not call another one that does.
std::mutex gMutex;
// Handles currently open, owned by this set until RegCloseKey. Lookup compares the caller's
// pointer with these entries before anything reads through it.
std::unordered_set<RegKeyHandle*> gHandles;

// Passes a status through and records it when it is a failure. Success leaves the previous last
// error in place, so it can wrap any final result.
LONG Fail(LONG status) {
  if (status != REG_STATUS_SUCCESS) SetLastError(static_cast<uint32_t>(status));
  return status;
}

// Masking to the low byte folds extended SQLite codes into their primary one: SQLITE_IOERR_READ is
// 266, and 266 & 0xff is 10, SQLITE_IOERR. A lock still held after the busy timeout arrives as
// SQLITE_BUSY and becomes access denied.
LONG FromSqlite(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return REG_STATUS_SUCCESS;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
      return REG_STATUS_CORRUPT;
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return REG_STATUS_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return static_cast<LONG>(kErrorOutOfMemory);
    case SQLITE_FULL:
      return static_cast<LONG>(kErrorDiskFull);
    case SQLITE_IOERR:
      // The device failed; the database is not at fault.
      return static_cast<LONG>(kErrorWriteFault);
    default:
      return REG_STATUS_CORRUPT;
  }
}

// Owns one prepared statement. Callers test ok() before binding, because a failed prepare leaves
// no statement. Declare it after the Txn it runs in: destruction goes in reverse order, so the
// statement is finalized before the transaction rolls back.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  int prepareRc() const { return rc_; }
  void bind(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
  void bind(int i, std::string_view t) {
    // A null pointer would bind SQL NULL; names are never NULL.
    sqlite3_bind_text(s_, i, t.data() ? t.data() : "", static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  // An empty value is bound as a zero-length blob because an empty vector may hand over a null
  // pointer, which SQLite would store as NULL and the NOT NULL data column would refuse.
  void bindBlob(int i, const void* p, std::size_t n) {
    if (n == 0)
      sqlite3_bind_zeroblob(s_, i, 0);
    else
      sqlite3_bind_blob(s_, i, p, static_cast<int>(n), SQLITE_TRANSIENT);
  }
  int step() { return sqlite3_step(s_); }
  int64_t i64(int c) { return sqlite3_column_int64(s_, c); }
  // Copies the text out, since SQLite's pointer lasts only until the statement moves on or is
  // finalized. The length is asked for after the text, so it matches the UTF-8 form just fetched.
  std::string text(int c) {
    const unsigned char* p = sqlite3_column_text(s_, c);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(s_, c)))
             : std::string();
  }
  std::vector<BYTE> blob(int c) {
    const void* p = sqlite3_column_blob(s_, c);
    int n = sqlite3_column_bytes(s_, c);
    // SQLite returns a null pointer for a zero-length blob, so this is the normal path for an
    // empty value and not an error.
    if (!p || n <= 0) return {};
    const BYTE* b = static_cast<const BYTE*>(p);
    return std::vector<BYTE>(b, b + n);
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The cached connection.
struct Connection {
  // Device and inode identify the file actually opened. Comparing the path alone would miss a file
  // that was deleted and recreated under the same name.
  sqlite3* db = nullptr;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;

  void close() {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    path.clear();
  }
};
Connection gConn;

// Read starts a deferred transaction. WriteExisting serves deletions: it takes the write lock but
// creates neither file nor tables. WriteCreate may create the folder, the file and the schema.
enum class Mode { Read, WriteExisting, WriteCreate };

bool MakeParentDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return true;
  std::filesystem::create_directories(parent, ec);
  return !ec;
}

// Whether the open database is one of ours. `empty` tells a database without
// any table (a new or zero-length file), which a write may initialise.
LONG CheckSchema(sqlite3* db, bool* empty) {
  *empty = false;
  // The version is read first, and this is also where a deferred transaction first touches the
  // file, so a file that is not a database at all can fail here with SQLITE_NOTADB.
  int64_t version = -1;
  {
    Stmt s(db, "PRAGMA user_version");
    if (!s.ok()) return FromSqlite(s.prepareRc());
    int rc = s.step();
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    version = s.i64(0);
  }
  int64_t total = 0, ours = 0;
  {
    // The sum over no rows is NULL, hence the coalesce to 0 for a database without tables.
    Stmt s(db,
           "SELECT count(*), coalesce(sum(name IN ('key','value')), 0) FROM sqlite_master "
           "WHERE type = 'table'");
    if (!s.ok()) return FromSqlite(s.prepareRc());
    int rc = s.step();
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    total = s.i64(0);
    ours = s.i64(1);
  }
  if (version == 0 && total == 0) {
    *empty = true;
    return REG_STATUS_SUCCESS;
  }
  // Only our two tables are required, not an exact total: AUTOINCREMENT makes SQLite add its own
  // sqlite_sequence table, so a fresh registry has total 3 and ours 2. A database with tables but
  // version 0 is refused here too, which keeps a write from adding our schema to someone else's
  // file.
  if (version != 1 || ours != 2) return REG_STATUS_CORRUPT;
  return REG_STATUS_SUCCESS;
}

// Opens (or reuses) the connection for `path`. For reads and deletes a missing
// file leaves *db null with success: there is nothing in it.
LONG Connect(const std::string& path, Mode mode, sqlite3** db) {
  *db = nullptr;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  // ENOENT and ENOTDIR both mean there is no such file. Other failures, such as a folder that may
  // not be searched, say nothing about whether it exists and must not pass for an empty registry.
  if (!exists && errno != ENOENT && errno != ENOTDIR) return REG_STATUS_ACCESS_DENIED;
  if (exists && !S_ISREG(st.st_mode)) return REG_STATUS_CORRUPT;
  // Drops the cached connection when the file is gone, the path differs or another file has taken
  // its place. Without this, calls would go on using the old, possibly unlinked file.
  if (gConn.db && (!exists || gConn.path != path || gConn.dev != st.st_dev || gConn.ino != st.st_ino))
    gConn.close();
  if (gConn.db) {
    *db = gConn.db;
    return REG_STATUS_SUCCESS;
  }
  if (!exists) {
    if (mode != Mode::WriteCreate) return REG_STATUS_SUCCESS;
    if (!MakeParentDirs(path)) return REG_STATUS_ACCESS_DENIED;
  }
  // A zero-length file holds nothing yet; reading it needs no connection.
  if (exists && st.st_size == 0 && mode != Mode::WriteCreate) return REG_STATUS_SUCCESS;

  sqlite3* h = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  // The create flag is set only for a missing file, and only WriteCreate gets this far without
  // one, so neither a read nor a deletion can bring a file into being.
  if (!exists) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  // A file this process may not write can still serve reads, so a failed read-write open is tried
  // again read-only. Writers do not get this second attempt.
  if (rc != SQLITE_OK && exists && mode == Mode::Read) {
    sqlite3_close_v2(h);
    h = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
  }
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it has to be closed; closing
    // a null one does nothing.
    sqlite3_close_v2(h);
    return FromSqlite(rc);
  }
  sqlite3_busy_timeout(h, kBusyTimeoutMs);
  sqlite3_extended_result_codes(h, 0);
  // Taken again after opening because a file just created had no identity at the first stat. These
  // numbers are what the next call compares.
  if (::stat(path.c_str(), &st) != 0) {
    sqlite3_close_v2(h);
    return REG_STATUS_ACCESS_DENIED;
  }
  gConn.db = h;
  gConn.path = path;
  gConn.dev = st.st_dev;
  gConn.ino = st.st_ino;
  *db = h;
  return REG_STATUS_SUCCESS;
}

// A transaction on the registry file: deferred for reads, immediate for
// writes. Verifies the schema, creating it in an empty file when writing.
class Txn {
 public:
  Txn(const std::string& path, Mode mode) {
    status_ = Connect(path, mode, &db_);
    if (status_ != REG_STATUS_SUCCESS || !db_) return;
    // BEGIN IMMEDIATE takes the write lock before anything is read, so the schema check and key
    // lookups stay true until commit and no other process can write in between. A deferred BEGIN
    // would have to upgrade its lock later and could fail at that point.
    int rc = Exec(db_, mode == Mode::Read ? "BEGIN" : "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) {
      status_ = FromSqlite(rc);
      db_ = nullptr;
      return;
    }
    open_ = true;
    bool empty = false;
    status_ = CheckSchema(db_, &empty);
    if (status_ != REG_STATUS_SUCCESS) return;
    if (empty) {
      if (mode == Mode::WriteCreate) {
        // The tables and the version number are created inside the open transaction, so if the
        // caller's operation fails afterwards, the rollback removes them again.
        rc = Exec(db_, kSchema);
        if (rc != SQLITE_OK) status_ = FromSqlite(rc);
      } else {
        // Nothing stored yet: behave as for a missing file.
        Exec(db_, "ROLLBACK");
        open_ = false;
        db_ = nullptr;
      }
    }
  }
  ~Txn() {
    // Leaving without commit() undoes everything, which is what lets the functions below return
    // early on any error. Reads end this way as well, as they have nothing to commit.
    if (open_) Exec(db_, "ROLLBACK");
  }
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;

  LONG status() const { return status_; }
  // Null when the registry holds nothing (missing or empty file).
  sqlite3* db() const { return status_ == REG_STATUS_SUCCESS ? db_ : nullptr; }

  LONG commit() {
    if (!open_) return status_;
    // Cleared before the attempt so the destructor does not roll back a second time. A COMMIT that
    // fails can leave the transaction open, and the cached connection would then refuse the next
    // BEGIN, hence the explicit rollback.
    open_ = false;
    int rc = Exec(db_, "COMMIT");
    if (rc != SQLITE_OK) {
      Exec(db_, "ROLLBACK");
      return FromSqlite(rc);
    }
    return REG_STATUS_SUCCESS;
  }

 private:
  sqlite3* db_ = nullptr;
  LONG status_ = REG_STATUS_SUCCESS;
  bool open_ = false;
};

RegKeyHandle* Lookup(HKEY key) {
  if (!key) return nullptr;
  for (auto& h : gHives)
    if (key == &h) return key;
  return gHandles.count(key) ? key : nullptr;
}

bool IsHiveConstant(const RegKeyHandle* h) {
  return h >= &gHives[0] && h < &gHives[0] + 3;
}

// A handle's own path wins; a hive constant follows the environment at each call. Callers that
// also create a handle take the path once, so the transaction and the new handle agree on the
// file.
std::string PathOf(const RegKeyHandle* h) {
  return h->dbPath.empty() ? RegistryPath() : h->dbPath;
}

// Splits a backslash path. A null or empty path gives no components; one
// trailing backslash is allowed; other empty components are refused.
LONG SplitPath(const char* subKey, std::vector<std::string>* parts) {
  parts->clear();
  if (!subKey || !*subKey) return REG_STATUS_SUCCESS;
  std::string_view p(subKey);
  // Only one trailing backslash is dropped. "A\B\" gives A and B, while "\A", "A\\B" and a lone
  // "\" leave an empty component and return 87.
  if (p.back() == '\\') p.remove_suffix(1);
  if (p.empty()) return REG_STATUS_INVALID_PARAMETER;
  std::size_t start = 0;
  while (true) {
    std::size_t end = p.find('\\', start);
    std::string_view part = p.substr(start, end == std::string_view::npos ? p.size() - start : end - start);
    if (part.empty() || part.size() > kMaxKeyName) return REG_STATUS_INVALID_PARAMETER;
    parts->emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return REG_STATUS_SUCCESS;
}

// Finds the child key; 0 when missing, -1 on a database error (status set).
int64_t FindChild(sqlite3* db, int hive, int64_t parent, const std::string& name, LONG* status) {
  Stmt s(db, "SELECT id FROM \"key\" WHERE hive = ?1 AND parent = ?2 AND name = ?3");
  if (!s.ok()) {
    *status = FromSqlite(s.prepareRc());
    return -1;
  }
  s.bind(1, hive);
  s.bind(2, parent);
  s.bind(3, name);
  int rc = s.step();
  if (rc == SQLITE_ROW) return s.i64(0);
  if (rc == SQLITE_DONE) return 0;
  *status = FromSqlite(rc);
  return -1;
}

// Whether the key behind a handle still exists (the hive always does).
LONG KeyExists(sqlite3* db, const RegKeyHandle* h) {
  if (h->id == 0) return REG_STATUS_SUCCESS;
  if (!db) return REG_STATUS_NOT_FOUND;
  Stmt s(db, "SELECT 1 FROM \"key\" WHERE id = ?1");
  if (!s.ok()) return FromSqlite(s.prepareRc());
  s.bind(1, h->id);
  int rc = s.step();
  if (rc == SQLITE_ROW) return REG_STATUS_SUCCESS;
  if (rc == SQLITE_DONE) return REG_STATUS_NOT_FOUND;
  return FromSqlite(rc);
}

// Walks `parts` below the handle's key.
LONG Resolve(sqlite3* db, const RegKeyHandle* h, const std::vector<std::string>& parts, int64_t* id) {
  *id = h->id;
  // With no components the handle's own key must be checked. With some, the first lookup does that
  // job: RegDeleteTree removes descendants together with a key, so a deleted key has no children
  // to find.
  if (parts.empty()) return KeyExists(db, h);
  if (!db) return REG_STATUS_NOT_FOUND;
  for (const auto& part : parts) {
    LONG status = REG_STATUS_SUCCESS;
    int64_t child = FindChild(db, h->hive, *id, part, &status);
    if (child < 0) return status;
    if (child == 0) return REG_STATUS_NOT_FOUND;
    *id = child;
  }
  return REG_STATUS_SUCCESS;
}

HKEY NewHandle(const RegKeyHandle* from, int64_t id, REGSAM sam, const std::string& path) {
  auto* h = new RegKeyHandle{from->hive, id, sam, path};
  gHandles.insert(h);
  return h;
}

// A row copied out of SQLite, so it does not depend on the statement that read it. Both readers
// fill it in the order name, type, data.
struct ValueRow {
  std::string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Copies a value into the caller's buffers with the two-call protocol.
LONG CopyData(const ValueRow& v, DWORD* type, BYTE* data, DWORD* cbData) {
  if (data && !cbData) return REG_STATUS_INVALID_PARAMETER;
  if (type) *type = v.type;
  if (!cbData) return REG_STATUS_SUCCESS;
  if (v.data.size() > UINT32_MAX) return REG_STATUS_INVALID_PARAMETER;
  const DWORD size = static_cast<DWORD>(v.data.size());
  if (!data) {
    *cbData = size;
    return REG_STATUS_SUCCESS;
  }
  if (*cbData < size) {
    *cbData = size;
    return REG_STATUS_MORE_DATA;
  }
  if (size) std::memcpy(data, v.data.data(), size);
  *cbData = size;
  return REG_STATUS_SUCCESS;
}

LONG CopyName(const std::string& name, char* buf, DWORD* cch) {
  if (!buf || !cch) return REG_STATUS_INVALID_PARAMETER;
  // The terminating NUL needs room: "Run" has 3 characters, so *cch must be at least 4 and comes
  // back as 3. When the buffer is too short *cch is left alone, so the caller has to pick a larger
  // size itself.
  if (name.size() + 1 > *cch) return REG_STATUS_MORE_DATA;
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  *cch = static_cast<DWORD>(name.size());
  return REG_STATUS_SUCCESS;
}

std::string_view ValueName(const char* name) { return name ? std::string_view(name) : std::string_view(); }

}  // namespace

HKEY const HKEY_CLASSES_ROOT = &gHives[0];
HKEY const HKEY_CURRENT_USER = &gHives[1];
HKEY const HKEY_LOCAL_MACHINE = &gHives[2];

// Takes no lock, because PathOf calls it while gMutex is already held.
std::string RegistryPath() {
  const char* reg = std::getenv("ZENTARO_REGISTRY");
  if (reg && *reg) return reg;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home && *home) {
      base = home;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
      base = pw->pw_dir;
    }
    base += "/.config";
  }
  return base + "/zentaro/registry.db";
}

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD /*options*/, REGSAM samDesired, HKEY* result) {
  std::lock_guard lock(gMutex);
  if (!result) return Fail(REG_STATUS_INVALID_PARAMETER);
  *result = nullptr;
  RegKeyHandle* h = Lookup(key);
  if (!h) return Fail(REG_STATUS_INVALID_HANDLE);
  std::vector<std::string> parts;
  if (LONG s = SplitPath(subKey, &parts)) return Fail(s);
  const std::string path = PathOf(h);
  int64_t id = h->id;
  // Opening a hive itself needs no lookup, so it succeeds without touching the file. An empty path
  // on a key handle still goes to the database, since that key may have been deleted.
  if (!parts.empty() || h->id != 0) {
    Txn txn(path, Mode::Read);
    if (txn.status()) return Fail(txn.status());
    if (LONG s = Resolve(txn.db(), h, parts, &id)) return Fail(s);
  }
  *result = NewHandle(h, id, samDesired, path);
  return REG_STATUS_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD /*reserved*/, const char* /*cls*/,
                    DWORD /*options*/, REGSAM samDesired, const void* /*security*/, HKEY* result,
                    DWORD* disposition) {
  std::lock_guard lock(gMutex);
  if (!result) return Fail(REG_STATUS_INVALID_PARAMETER);
  *result = nullptr;
  RegKeyHandle* h = Lookup(key);
  if (!h) return Fail(REG_STATUS_INVALID_HANDLE);
  std::vector<std::string> parts;
  if (LONG s = SplitPath(subKey, &parts)) return Fail(s);
  const std::string path = PathOf(h);

  // Look first without writing: an existing key needs no transaction and
  // no file.
  int64_t id = h->id;
  {
    // The block ends this read transaction before the write one starts; both use the same
    // connection, and SQLite does not nest BEGIN.
    Txn txn(path, Mode::Read);
    if (txn.status()) return Fail(txn.status());
    LONG s = Resolve(txn.db(), h, parts, &id);
    if (s == REG_STATUS_SUCCESS) {
      if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
      *result = NewHandle(h, id, samDesired, path);
      return REG_STATUS_SUCCESS;
    }
    if (s != REG_STATUS_NOT_FOUND) return Fail(s);
  }
  // Tested only once something has to be created, so a handle without this right can still open
  // existing keys through this function.
  if (!(h->access & KEY_CREATE_SUB_KEY)) return Fail(REG_STATUS_ACCESS_DENIED);

  Txn txn(path, Mode::WriteCreate);
  if (txn.status()) return Fail(txn.status());
  sqlite3* db = txn.db();
  // The search starts again from the handle's key because another process may have changed the
  // tree between the two transactions. What the read pass found is not relied on.
  if (LONG s = KeyExists(db, h)) return Fail(s);
  id = h->id;
  bool created = false;
  for (const auto& part : parts) {
    LONG status = REG_STATUS_SUCCESS;
    int64_t child = FindChild(db, h->hive, id, part, &status);
    if (child < 0) return Fail(status);
    // With only A present, "A\B\C" finds A, then inserts B under A's id and C under B's new id.
    // All inserts share one transaction, so a failure part way leaves none of them.
    if (child == 0) {
      Stmt ins(db, "INSERT INTO \"key\"(hive, parent, name) VALUES(?1, ?2, ?3)");
      if (!ins.ok()) return Fail(FromSqlite(ins.prepareRc()));
      ins.bind(1, h->hive);
      ins.bind(2, id);
      ins.bind(3, part);
      int rc = ins.step();
      if (rc != SQLITE_DONE) return Fail(FromSqlite(rc));
      child = sqlite3_last_insert_rowid(db);
      created = true;
    }
    id = child;
  }
  if (LONG s = txn.commit()) return Fail(s);
  // If another process created the whole path after the first look, nothing was inserted here and
  // the key is reported as already existing.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(h, id, samDesired, path);
  return REG_STATUS_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                     DWORD* cbData) {
  std::lock_guard lock(gMutex);
  RegKeyHandle* h = Lookup(key);
  if (!h) return Fail(REG_STATUS_INVALID_HANDLE);
  if (!(h->access & KEY_QUERY_VALUE)) return Fail(REG_STATUS_ACCESS_DENIED);
  if (data && !cbData) return Fail(REG_STATUS_INVALID_PARAMETER);
  // Hives hold no values, so the answer is known without opening the file.
  if (h->id == 0) return Fail(REG_STATUS_NOT_FOUND);
  Txn txn(PathOf(h), Mode::Read);
  if (txn.status()) return Fail(txn.status());
  if (!txn.db()) return Fail(REG_STATUS_NOT_FOUND);
  // There is no separate check that the key exists: its values are deleted with it, so a missing
  // key and a missing value both end as status 2.
  Stmt s(txn.db(), "SELECT name, type, data FROM \"value\" WHERE \"key\" = ?1 AND name = ?2");
  if (!s.ok()) return Fail(FromSqlite(s.prepareRc()));
  s.bind(1, h->id);
  s.bind(2, ValueName(valueName));
  int rc = s.step();
  if (rc == SQLITE_DONE) return Fail(REG_STATUS_NOT_FOUND);
  if (rc != SQLITE_ROW) return Fail(FromSqlite(rc));
  ValueRow v{s.text(0), static_cast<DWORD>(s.i64(1)), s.blob(2)};
  return Fail(CopyData(v, type, data, cbData));
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                   DWORD cbData) {
  std::lock_guard lock(gMutex);
  RegKeyHandle* h = Lookup(key);
  if (!h) return Fail(REG_STATUS_INVALID_HANDLE);
  if (!(h->access & KEY_SET_VALUE)) return Fail(REG_STATUS_ACCESS_DENIED);
  std::string_view name = ValueName(valueName);
  if (name.size() > kMaxValueName) return Fail(REG_STATUS_INVALID_PARAMETER);
  if (!data && cbData) return Fail(REG_STATUS_INVALID_PARAMETER);
  if (h->id == 0) return Fail(REG_STATUS_ACCESS_DENIED);
  std::vector<BYTE> bytes(data, data + cbData);
  // "abc" passed with size 3 is stored as 4 bytes, and a later query reports 4; passed with size 4
  // including its NUL it is stored as is. Empty string data becomes a single NUL. Other types,
  // REG_MULTI_SZ among them, are not altered.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && (bytes.empty() || bytes.back() != 0))
    bytes.push_back(0);

  Txn txn(PathOf(h), Mode::WriteCreate);
  if (txn.status()) return Fail(txn.status());
  // Without this check a handle to a deleted key would leave a value row that belongs to no key.
  if (LONG s = KeyExists(txn.db(), h)) return Fail(s);
  // The update changes the existing row instead of replacing it, so the row keeps its rowid and
  // with it its place in RegEnumValue.
  Stmt s(txn.db(),
         "INSERT INTO \"value\"(\"key\", name, type, data) VALUES(?1, ?2, ?3, ?4) "
         "ON CONFLICT(\"key\", name) DO UPDATE SET type = excluded.type, data = excluded.data");
  if (!s.ok()) return Fail(FromSqlite(s.prepareRc()));
  s.bind(1, h->id);
  s.bind(2, name);
  s.bind(3, static_cast<int64_t>(type));
  s.bindBlob(4, bytes.data(), bytes.size());
  int rc = s.step();
  if (rc != SQLITE_DONE) return Fail(FromSqlite(rc));
  return Fail(txn.commit());
}

LONG RegDeleteValue(HKEY key, const char* valueName) {
  std::lock_guard lock(gMutex);
  RegKeyHandle* h = Lookup(key);
  if (!h) return Fail(REG_STATUS_INVALID_HANDLE);
  if (!(h->access & KEY_SET_VALUE)) return Fail(REG_STATUS_ACCESS_DENIED);
  if (h->id == 0) return Fail(REG_STATUS_NOT_FOUND);
  Txn txn(PathOf(h), Mode::WriteExisting);
  if (txn.status()) return Fail(txn.status());
  if (!txn.db()) return Fail(REG_STATUS_NOT_FOUND);
  Stmt s(txn.db(), "DELETE FROM \"value\" WHERE \"key\" = ?1 AND name = ?2");
  if (!s.ok()) return Fail(FromSqlite(s.prepareRc()));
  s.bind(1, h->id);
  s.bind(2, ValueName(valueName));
  int rc = s.step();
  if (rc != SQLITE_DONE) return Fail(FromSqlite(rc));
  // A DELETE that matches nothing still finishes normally, so the change count is what reveals a
  // missing value.
  if (sqlite3_changes(txn.db()) == 0) return Fail(REG_STATUS_NOT_FOUND);
  return Fail(txn.commit());
}

LONG RegDeleteTree(HKEY key, const char* subKey) {
  std::lock_guard lock(gMutex);
  RegKeyHandle* h = Lookup(key);
  if (!h) return Fail(REG_STATUS_INVALID_HANDLE);
  // For a hive constant the mask is 0x10009; other handles, including an opened handle to a hive,
  // need 0x1000B. A KEY_READ handle (0x20019) lacks the delete bit and is refused.
  REGSAM need = REG_DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
  if (!IsHiveConstant(h)) need |= KEY_SET_VALUE;
  if ((h->access & need) != need) return Fail(REG_STATUS_ACCESS_DENIED);
  std::vector<std::string> parts;
  if (LONG s = SplitPath(subKey, &parts)) return Fail(s);
  Txn txn(PathOf(h), Mode::WriteExisting);
  if (txn.status()) return Fail(txn.status());
  sqlite3* db = txn.db();
  // With no stored data, clearing a whole hive has nothing to do and succeeds, but a named subkey
  // or an opened key cannot be there.
  if (!db) return Fail(parts.empty() && h->id == 0 ? REG_STATUS_SUCCESS : REG_STATUS_NOT_FOUND);
  int64_t target = 0;
  if (LONG s = Resolve(db, h, parts, &target)) return Fail(s);
  const bool keepTarget = parts.empty();

  // Every key below the target (the hive's keys when the target is a hive).
  const char* kTree =
      "WITH RECURSIVE t(id) AS (SELECT id FROM \"key\" WHERE hive = ?1 AND parent = ?2 "
      "UNION ALL SELECT k.id FROM \"key\" k JOIN t ON k.parent = t.id) ";
  std::string delValues = std::string(kTree) +
                          "DELETE FROM \"value\" WHERE \"key\" IN (SELECT id FROM t) OR \"key\" = ?3";
  std::string delKeys = std::string(kTree) +
                        "DELETE FROM \"key\" WHERE id IN (SELECT id FROM t) OR id = ?4";
  // Values must go first: both statements find the subtree by walking the key table, and once the
  // keys are deleted the walk would no longer reach their values.
  for (const std::string* sql : {&delValues, &delKeys}) {
    Stmt s(db, sql->c_str());
    if (!s.ok()) return Fail(FromSqlite(s.prepareRc()));
    s.bind(1, h->hive);
    s.bind(2, target);
    if (sql == &delValues)
      s.bind(3, target);  // the target's own values go in both cases
    else
      s.bind(4, keepTarget ? -1 : target);
    int rc = s.step();
    if (rc != SQLITE_DONE) return Fail(FromSqlite(rc));
  }
  return Fail(txn.commit());
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* /*reserved*/, char* cls,
                  DWORD* cchClass, FILETIME* lastWriteTime) {
  std::lock_guard lock(gMutex);
  RegKeyHandle* h = Lookup(key);
  if (!h) return Fail(REG_STATUS_INVALID_HANDLE);
  if (!(h->access & KEY_ENUMERATE_SUB_KEYS)) return Fail(REG_STATUS_ACCESS_DENIED);
  if (!name || !cchName) return Fail(REG_STATUS_INVALID_PARAMETER);
  Txn txn(PathOf(h), Mode::Read);
  if (txn.status()) return Fail(txn.status());
  if (!txn.db()) return Fail(h->id == 0 ? REG_STATUS_NO_MORE_ITEMS : REG_STATUS_NOT_FOUND);
  if (LONG s = KeyExists(txn.db(), h)) return Fail(s);
  // Each call counts from the start in its own transaction, so the index is only a position at
  // that moment. After deleting the key at index 0, the former index 1 becomes 0, and a loop that
  // moves on to 1 skips it.
  Stmt s(txn.db(),
         "SELECT name FROM \"key\" WHERE hive = ?1 AND parent = ?2 ORDER BY name, id "
         "LIMIT 1 OFFSET ?3");
  if (!s.ok()) return Fail(FromSqlite(s.prepareRc()));
  s.bind(1, h->hive);
  s.bind(2, h->id);
  s.bind(3, static_cast<int64_t>(index));
  int rc = s.step();
  if (rc == SQLITE_DONE) return Fail(REG_STATUS_NO_MORE_ITEMS);
  if (rc != SQLITE_ROW) return Fail(FromSqlite(rc));
  if (LONG st = CopyName(s.text(0), name, cchName)) return Fail(st);
  // Classes and write times are not stored, so the class comes back empty and the time as zero.
  if (cchClass) {
    if (cls && *cchClass > 0) cls[0] = '\0';
    *cchClass = 0;
  }
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return REG_STATUS_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* cchValueName, DWORD* /*reserved*/,
                  DWORD* type, BYTE* data, DWORD* cbData) {
  std::lock_guard lock(gMutex);
  RegKeyHandle* h = Lookup(key);
  if (!h) return Fail(REG_STATUS_INVALID_HANDLE);
  if (!(h->access & KEY_QUERY_VALUE)) return Fail(REG_STATUS_ACCESS_DENIED);
  if (!valueName || !cchValueName || (data && !cbData)) return Fail(REG_STATUS_INVALID_PARAMETER);
  if (h->id == 0) return Fail(REG_STATUS_NO_MORE_ITEMS);
  Txn txn(PathOf(h), Mode::Read);
  if (txn.status()) return Fail(txn.status());
  if (!txn.db()) return Fail(REG_STATUS_NOT_FOUND);
  if (LONG s = KeyExists(txn.db(), h)) return Fail(s);
  // Row order is insertion order here. Deleting a value shifts the later ones down, as with
  // subkeys.
  Stmt s(txn.db(),
         "SELECT name, type, data FROM \"value\" WHERE \"key\" = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
  if (!s.ok()) return Fail(FromSqlite(s.prepareRc()));
  s.bind(1, h->id);
  s.bind(2, static_cast<int64_t>(index));
  int rc = s.step();
  if (rc == SQLITE_DONE) return Fail(REG_STATUS_NO_MORE_ITEMS);
  if (rc != SQLITE_ROW) return Fail(FromSqlite(rc));
  ValueRow v{s.text(0), static_cast<DWORD>(s.i64(1)), s.blob(2)};
  // The name is delivered before the data. If the data buffer is then too small, *cchValueName
  // already holds the name's length, and the caller must set it back to the buffer size before
  // trying again.
  if (LONG st = CopyName(v.name, valueName, cchValueName)) return Fail(st);
  return Fail(CopyData(v, type, data, cbData));
}

LONG RegCloseKey(HKEY key) {
  std::lock_guard lock(gMutex);
  if (!key) return Fail(REG_STATUS_INVALID_HANDLE);
  // Closing a hive constant succeeds and changes nothing, so callers need not tell constants from
  // opened handles.
  for (auto& h : gHives)
    if (key == &h) return REG_STATUS_SUCCESS;
  auto it = gHandles.find(key);
  if (it == gHandles.end()) return Fail(REG_STATUS_INVALID_HANDLE);
  // Removed from the set before it is freed, so a second close finds no entry and returns 6.
  gHandles.erase(it);
  delete key;
  return REG_STATUS_SUCCESS;
}

}  // namespace zen
