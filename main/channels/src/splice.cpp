/*
 * Stores splice events in an SQLite file and drives the monitor that lists, plays, adds and edits
 * them. SpliceDb opens a fresh connection for each operation, and failures to open the file or run
 * a query surface as exceptions from Fail. SpliceMonitorCore holds the state of the view: show
 * loads the filter lists, refresh turns the chosen dates and filters into events and rows, and
 * select picks one by index. Adding, changing or deleting an event ends in refresh, so the lists
 * follow the table and the selection starts over.
 */
#include "zen/channels/splice.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "zen/base/numerics.h"

namespace fs = std::filesystem;

namespace zen::channels {
namespace {

constexpr const char* kCreate =
    "CREATE TABLE BasicTable (ID INTEGER PRIMARY KEY AUTOINCREMENT, MachineName TEXT COLLATE NOCASE, "
    "TRIGGERDT TEXT, Process TEXT COLLATE NOCASE, STATUSOK INTEGER, MediaFile TEXT, TZero INTEGER, "
    "SPS INTEGER)";

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("Splice database: " + what); }

// One open connection for one operation.
class Connection {
 public:
  // Opens the file, or creates it together with its table. The destructor does not run when a
  // constructor throws, so the failing paths after the open close the handle themselves.
  explicit Connection(const std::string& path) {
    if (path.empty()) Fail("no database file is set (RLXDBPath)");
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (!exists) {
      const fs::path parent = fs::path(path).parent_path();
      if (!parent.empty() && !fs::is_directory(parent, ec)) Fail("the folder of " + path + " does not exist");
    }
    // Without the create flag, a file that vanishes after the check above gives an error, not a
    // new empty database.
    const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails. It carries the message and
      // still has to be closed; a null handle means there was no memory for it.
      const std::string m = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      Fail(path + ": " + m);
    }
    // A statement waits up to 5000 ms for another connection's lock before it fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    try {
      if (!exists) {
        exec(kCreate);
        return;
      }
      // Lives inside the try block, so it is finalized before the handler closes the connection.
      Statement check(*this, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'BasicTable'");
      if (!check.step() || sqlite3_column_int(check.s, 0) != 1) Fail(path + " has no table BasicTable");
    } catch (...) {
      sqlite3_close(db_);
      db_ = nullptr;
      throw;
    }
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // Copied first, because sqlite3_free releases the text that Fail still needs.
      const std::string m = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      Fail(m);
    }
  }

  // Declare a Statement after its Connection, as the callers do: locals are destroyed in reverse
  // order, and sqlite3_close refuses a connection that still has unfinalized statements. Bind
  // indexes start at 1, column indexes at 0.
  struct Statement {
    Statement(Connection& c, const char* sql) : db(c.db_) {
      if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool step() {
      const int r = sqlite3_step(s);
      if (r == SQLITE_ROW) return true;
      if (r == SQLITE_DONE) return false;
      Fail(sqlite3_errmsg(db));
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the joined date strings
    // in events() may be gone before step() runs.
    void bind(int i, const std::string& v) { sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
    void bind(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
    std::string text(int i) const {
      const unsigned char* t = sqlite3_column_text(s, i);
      return t ? reinterpret_cast<const char*>(t) : std::string();
    }
    // A value of another type counts as missing.
    std::optional<int64_t> integer(int i) const {
      if (sqlite3_column_type(s, i) != SQLITE_INTEGER) return std::nullopt;
      return sqlite3_column_int64(s, i);
    }
    sqlite3* db;
    sqlite3_stmt* s = nullptr;
  };

  // The value belongs to this connection, so insert() has to read it before the connection closes.
  int64_t lastId() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }

 private:
  sqlite3* db_ = nullptr;
};

// Reads exactly n decimal digits, with no sign or space: "2024-03" with pos 5 and n 2 gives 3.
// When a non-digit makes it return false, out may hold part of the number.
bool Digits(const std::string& s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Keeps the last two digits, which also serves short years: 5 gives "05" and 2024 gives "24".
std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  return b;
}

}  // namespace

// Fixed width with leading zeros makes text order equal date order, which the range test in
// events() depends on.
std::string SpliceDate::text() const {
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", year, month, day);
  return b;
}

// Goes through a day count so that month and year ends carry over: 2024-02-28 gives 2024-02-29,
// and 2023-12-31 gives 2024-01-01.
SpliceDate SpliceDate::next() const {
  using namespace std::chrono;
  const sys_days d = sys_days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                              std::chrono::day{static_cast<unsigned>(day)}} +
                     days{1};
  const year_month_day ymd{d};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// A column name cannot be a bound parameter, so it is pasted into the SQL. Pass fixed literals
// only, as machines() and processes() do.
std::vector<std::string> SpliceDb::distinct(const char* column) const {
  Connection c(path_);
  // The first row of each name fixes its place; case-blind like the column.
  // With min() in the result the bare column is taken from that row.
  const std::string sql = std::string("SELECT ") + column + ", min(ID) AS first FROM BasicTable GROUP BY " +
                          column + " ORDER BY first";
  Connection::Statement st(c, sql.c_str());
  std::vector<std::string> out;
  while (st.step())
    if (sqlite3_column_type(st.s, 0) != SQLITE_NULL) out.push_back(st.text(0));
  return out;
}

std::vector<std::string> SpliceDb::machines() const { return distinct("MachineName"); }
std::vector<std::string> SpliceDb::processes() const { return distinct("Process"); }

// An empty machine or process means no filter on it. Each optional clause and its bind hang on the
// same test and must stay in step; the explicit numbers keep ?4 valid when ?3 is absent.
std::vector<SpliceEvent> SpliceDb::events(const SpliceDate& start, const SpliceDate& endPlusOne,
                                          const std::string& machine, const std::string& process) const {
  Connection c(path_);
  std::string sql =
      "SELECT ID, MachineName, TRIGGERDT, STATUSOK, Process, MediaFile, TZero, SPS FROM BasicTable "
      "WHERE TRIGGERDT >= ?1 AND TRIGGERDT <= ?2";
  if (!machine.empty()) sql += " AND MachineName = ?3";
  if (!process.empty()) sql += " AND Process = ?4";
  sql += " ORDER BY ID";
  Connection::Statement st(c, sql.c_str());
  st.bind(1, start.text() + " 00:00:00.000");
  st.bind(2, endPlusOne.text() + " 00:00:00.000");
  if (!machine.empty()) st.bind(3, machine);
  if (!process.empty()) st.bind(4, process);
  std::vector<SpliceEvent> out;
  while (st.step()) {
    SpliceEvent e;
    e.id = st.integer(0).value_or(0);
    e.machine = st.text(1);
    e.triggerDt = st.text(2);
    // A status that is not an integer becomes -1, which StatusText shows as blank and refresh()
    // counts as neither OK nor failed.
    e.status = st.integer(3).value_or(-1);
    e.process = st.text(4);
    e.mediaFile = st.text(5);
    e.tzero = st.integer(6).value_or(0);
    e.sps = st.integer(7).value_or(0);
    out.push_back(std::move(e));
  }
  return out;
}

int64_t SpliceDb::insert(const SpliceEvent& e) const {
  Connection c(path_);
  Connection::Statement st(c,
                           "INSERT INTO BasicTable (MachineName, TRIGGERDT, Process, STATUSOK, MediaFile, TZero, SPS) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  st.bind(1, e.machine);
  st.bind(2, e.triggerDt);
  st.bind(3, e.process);
  st.bind(4, e.status);
  st.bind(5, e.mediaFile);
  st.bind(6, e.tzero);
  st.bind(7, e.sps);
  st.step();
  return c.lastId();
}

// An id without a row changes nothing and raises no error; the same holds for remove().
void SpliceDb::setStatus(int64_t id, int64_t status) const {
  Connection c(path_);
  Connection::Statement st(c, "UPDATE BasicTable SET STATUSOK = ?1 WHERE ID = ?2");
  st.bind(1, status);
  st.bind(2, id);
  st.step();
}

void SpliceDb::remove(int64_t id) const {
  Connection c(path_);
  Connection::Statement st(c, "DELETE FROM BasicTable WHERE ID = ?1");
  st.bind(1, id);
  st.step();
}

// Returns an empty string when the stored text does not parse. "2024-03-05 14:07:09.250" with the
// patterns "dd/MM/yy" and "hh:mm AP" gives "05/03/24 02:07 PM".
std::string FormatStoredDateTime(const std::string& s, const SpliceDateFormat& f) {
  int y, mo, d, h = 0, mi = 0, se = 0, ms = 0;
  // The size test has to come before s[4] and s[7] are read. The month must lie in 1 to 12 because
  // mo - 1 indexes the name lists below.
  if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31)
    return {};
  // Either the date stands alone, which leaves the time at midnight, or a time down to the second
  // follows; "2024-03-05 14:07" is rejected.
  if (s.size() != 10 && !(s.size() >= 19 && s[10] == ' ' && Digits(s, 11, 2, h) && s[13] == ':' &&
                          Digits(s, 14, 2, mi) && s[16] == ':' && Digits(s, 17, 2, se)))
    return {};
  if (s.size() >= 23) Digits(s, 20, 3, ms);
  auto apply = [&](const std::string& p) {
    std::string out;
    out.reserve(p.size() + 8);
    // Settled before the loop, since the hour usually comes before the AM/PM mark that decides how
    // it is written.
    const bool ampm = p.find("AP") != std::string::npos || p.find("ap") != std::string::npos;
    for (size_t i = 0; i < p.size();) {
      const char c = p[i];
      // The run length picks the form. For March, M gives 3 and MM gives 03; MMM and MMMM give
      // names if their list has 12 entries, otherwise 03.
      size_t n = 1;
      while (i + n < p.size() && p[i + n] == c) ++n;
      // Quoted text is copied without interpretation, and a quote that is not closed runs to the
      // end of the pattern.
      if (c == '\'') {
        const size_t close = p.find('\'', i + 1);
        out += p.substr(i + 1, (close == std::string::npos ? p.size() : close) - i - 1);
        i = close == std::string::npos ? p.size() : close + 1;
        continue;
      }
      const bool pm = h >= 12;
      // Hours 0 and 12 both show as 12, and 14 shows as 2.
      const int h12 = h % 12 == 0 ? 12 : h % 12;
      switch (c) {
        case 'd': out += n >= 2 ? Two(d) : std::to_string(d); break;
        case 'M':
          if (n >= 4 && f.longMonths.size() == 12) out += f.longMonths[static_cast<size_t>(mo - 1)];
          else if (n == 3 && f.shortMonths.size() == 12) out += f.shortMonths[static_cast<size_t>(mo - 1)];
          else out += n >= 2 ? Two(mo) : std::to_string(mo);
          break;
        case 'y': out += n >= 4 ? std::to_string(y) : Two(y); break;
        case 'H': out += n >= 2 ? Two(h) : std::to_string(h); break;
        case 'h': {
          const int v = ampm ? h12 : h;
          out += n >= 2 ? Two(v) : std::to_string(v);
          break;
        }
        case 'm': out += n >= 2 ? Two(mi) : std::to_string(mi); break;
        case 's': out += n >= 2 ? Two(se) : std::to_string(se); break;
        case 'z': {
          char b[8];
          std::snprintf(b, sizeof b, "%03d", ms);
          out += b;
          break;
        }
        case 'A':
        case 'a':
          if (i + 1 < p.size() && (p[i + 1] == 'P' || p[i + 1] == 'p')) {
            out += c == 'A' ? (pm ? "PM" : "AM") : (pm ? "pm" : "am");
            n = 2;
          } else {
            out += std::string(n, c);
          }
          break;
        case 't': break;  // no zone in the stored text
        default: out += std::string(n, c);
      }
      i += n;
    }
    return out;
  };
  // An empty time pattern or a dropped zone letter can leave spaces at the end, which the loop
  // below trims.
  std::string out = apply(f.date) + " " + apply(f.time);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

SpliceMonitorCore::SpliceMonitorCore(const shell::Settings& s, shell::UiServices& ui, SpliceHost& host,
                                     SpliceDateFormat fmt, SpliceDate today)
    : settings_(s), ui_(ui), host_(host), fmt_(std::move(fmt)) {
  // Year 0 stands for no date given, so the local clock supplies one. struct tm counts years from
  // 1900 and months from 0.
  if (today.year == 0) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    today = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  }
  end = today;
}

std::string SpliceMonitorCore::caption() const {
  return customer.empty() ? "Splice Monitor" : customer + " Splice Monitor";
}

SpliceDb SpliceMonitorCore::db() const { return SpliceDb(settings_.RLXDBPath); }

std::string SpliceMonitorCore::mediaPath(const std::string& file) const {
  // Joining an empty name would give the media folder itself.
  if (file.empty()) return {};
  return (fs::path(settings_.RLXMediaPath) / file).string();
}

std::string SpliceMonitorCore::StatusText(int64_t status) {
  switch (status) {
    case 0: return "OK";
    case 1: return "FAIL";
    case 2: return "Not Known";
    case 3: return "EXCEPTION";
    default: return {};
  }
}

// Entry 0 of both lists is "ANY", which refresh() reads as no filter. The indexes return to 0
// because old positions mean nothing in the rebuilt lists.
void SpliceMonitorCore::show() {
  const SpliceDb d = db();
  machines = {"ANY"};
  processes = {"ANY"};
  for (std::string& m : d.machines()) machines.push_back(std::move(m));
  for (std::string& p : d.processes()) processes.push_back(std::move(p));
  machineIndex = processIndex = 0;
  refresh();
}

// Clears the old result before it queries, so an exception leaves no stale rows behind. Rows are
// built in the order of events, because select() and the editing methods use a row number as an
// index into events.
void SpliceMonitorCore::refresh() {
  events.clear();
  rows.clear();
  selected = -1;
  itemSelected = "Item Selected : ";
  previewMovie.clear();
  totalInRange = totalOk = totalNg = 0;
  const std::string machine = machineIndex > 0 && machineIndex < static_cast<int>(machines.size())
                                  ? machines[static_cast<size_t>(machineIndex)]
                                  : std::string();
  const std::string process = processIndex > 0 && processIndex < static_cast<int>(processes.size())
                                  ? processes[static_cast<size_t>(processIndex)]
                                  : std::string();
  // An end before the start is an empty range (the day after the end
  // would otherwise still take in the start's midnight).
  const bool backwards = std::tie(end.year, end.month, end.day) < std::tie(start.year, start.month, start.day);
  if (backwards) db().machines();  // the file is still checked
  else events = db().events(start, end.next(), machine, process);
  totalInRange = static_cast<int64_t>(events.size());
  rows.reserve(events.size());
  for (const SpliceEvent& e : events) {
    if (e.status == 0) ++totalOk;
    if (e.status == 1) ++totalNg;
    rows.push_back({std::to_string(e.id), e.machine, e.process, FormatStoredDateTime(e.triggerDt, fmt_),
                    StatusText(e.status)});
  }
  // Statuses other than OK and FAIL stay out of the rate: 3 OK, 1 FAIL and 2 Not Known give 75%.
  // With neither OK nor FAIL it is 0%, which avoids dividing by zero.
  const int64_t known = totalOk + totalNg;
  rate = std::to_string(known == 0 ? 0 : roundHalfEven(static_cast<double>(totalOk) / static_cast<double>(known) * 100.0)) + "%";
  if (!rows.empty()) select(0);
}

void SpliceMonitorCore::select(int row) {
  if (row < 0 || row >= static_cast<int>(events.size())) return;
  selected = row;
  const SpliceEvent& e = events[static_cast<size_t>(row)];
  itemSelected = "Item Selected : " + std::to_string(e.id);
  const std::string movie = mediaPath(e.mediaFile);
  std::error_code ec;
  // The overload with ec does not throw, so a file that cannot be checked simply gives no preview.
  previewMovie = !movie.empty() && fs::is_regular_file(movie, ec) ? movie : std::string();
}

void SpliceMonitorCore::viewSelected() {
  if (selected < 0 || selected >= static_cast<int>(events.size())) return;
  const SpliceEvent& e = events[static_cast<size_t>(selected)];
  const std::string movie = mediaPath(e.mediaFile);
  std::error_code ec;
  // Checked again because the file may have disappeared since it was selected.
  if (movie.empty() || !fs::is_regular_file(movie, ec)) return;
  // A movie that did not open leaves every window's timing as it was.
  if (host_.OpenMovie(movie) == 0) host_.SetNewestTiming(static_cast<int>(e.sps), static_cast<int>(e.tzero));
}

bool SpliceMonitorCore::login(const std::string& password) {
  if (password == "QJX") admin = true;
  return admin;
}

std::vector<std::string> SpliceMonitorCore::addMachines() const {
  // Leaves out the "ANY" entry. The test for an empty list keeps the start from passing the end
  // before show() has filled it.
  return std::vector<std::string>(machines.begin() + (machines.empty() ? 0 : 1), machines.end());
}
std::vector<std::string> SpliceMonitorCore::addProcesses() const {
  return std::vector<std::string>(processes.begin() + (processes.empty() ? 0 : 1), processes.end());
}

bool SpliceMonitorCore::copyMovie(const std::string& from, const std::string& to) {
  // Copied under a temporary name, then linked into place without
  // replacing anything: a failed copy leaves neither a partial movie nor
  // a row pointing at one.
  const fs::path dir = fs::path(to).parent_path();
  // Placed in the target's folder because neither a hard link nor a rename can cross file systems.
  // mkstemp writes the final name into tmp.
  std::string tmp = (dir / (".zen-splice-XXXXXX")).string();
  const int out = mkstemp(tmp.data());
  if (out < 0) return false;
  bool ok = true;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) ok = false;
  char buf[1 << 16];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write() may take fewer bytes than asked, so the loop carries on from done until the block is
    // out.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  if (in >= 0) ::close(in);
  // Write errors can show up as late as fsync or close, so both are checked before the file gets
  // its final name.
  if (::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  if (ok) {
    // link() fails when the target exists, which prevents overwriting. For other failures, such as
    // a file system without hard links, renameat2 with RENAME_NOREPLACE keeps the same rule.
    if (::link(tmp.c_str(), to.c_str()) != 0) {
      const int e = errno;
      if (e == EEXIST) {
        ok = false;
      } else if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        ok = false;
      }
    }
  }
  ::unlink(tmp.c_str());
  return ok;
}

bool SpliceMonitorCore::add(const AddRequest& r) {
  std::error_code ec;
  bool added = false;
  if (!r.dataFile.empty() && fs::is_regular_file(r.dataFile, ec)) {
    const std::string name = fs::path(r.dataFile).filename().string();
    const std::string target = mediaPath(name);
    char* endp = nullptr;
    // strtoll reports overflow through errno but does not reset it on success. The checks below
    // also need endp at the end of the text, so "29.97" is refused, and the upper limit keeps the
    // value within the int that viewSelected() casts it to.
    errno = 0;
    const long long fps = std::strtoll(r.fps.c_str(), &endp, 10);
    if (r.fps.empty() || *endp != '\0' || errno != 0 || fps <= 0 || fps > 10000000) {
      ui_.Error("FPS must be a whole number: " + r.fps);
    } else if (fs::exists(fs::symlink_status(target, ec))) {
      ui_.Error("This file appears to already exist!");
    } else if (ui_.Question("Do you want to copy the data file to the RLX database?")) {
      if (!copyMovie(r.dataFile, target)) {
        ui_.Error("The movie could not be copied to " + target + ": " + std::strerror(errno));
      } else {
        // The row follows a successful copy and stores the bare file name, which mediaPath() joins
        // to the media folder again when the event is played.
        SpliceEvent e;
        e.machine = r.machine;
        e.triggerDt = r.dateTime;
        e.process = r.process;
        e.status = r.status;
        e.mediaFile = name;
        e.tzero = r.tzero;
        e.sps = fps;
        db().insert(e);
        added = true;
      }
    }
  }
  // Runs after a refusal too, so the selection returns to the first row whatever the outcome.
  refresh();
  return added;
}

// Accepts the codes 0 to 3 that StatusText can name. The selected row is translated to its ID,
// since filters and deletions make the two differ.
void SpliceMonitorCore::updateStatus(int status) {
  if (!admin || selected < 0 || selected >= static_cast<int>(events.size()) || status < 0 || status > 3) return;
  db().setStatus(events[static_cast<size_t>(selected)].id, status);
  refresh();
}

void SpliceMonitorCore::deleteSelected() {
  if (!admin || selected < 0 || selected >= static_cast<int>(events.size())) return;
  // Asked after the checks, so no question appears for a deletion that cannot go ahead.
  if (!ui_.Question("Are you Sure?")) return;
  db().remove(events[static_cast<size_t>(selected)].id);
  refresh();
}

}  // namespace zen::channels
