// The splice monitor over real SQLite files and AVI movies; changes checked
// with Python's sqlite3 module.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "zen/channels/splice.h"
#include "zen/shell/scripted_ui.h"

namespace fs = std::filesystem;

namespace zen::channels {
namespace {

// Runs a command through the shell and returns its normal and error output as one text. The status
// is the raw value from pclose, where 0 means success; it is not written if the command cannot be
// started, so callers give it a value first.
std::string Shell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status) *status = st;
  return out;
}

// Takes the place of the movie player and notes each call in order. A test sets openResult to a
// value other than 0 to act out a movie that fails to open.
class RecordingHost : public SpliceHost {
 public:
  std::vector<std::string> opened;
  std::vector<std::pair<int, int>> timings;
  int openResult = 0;
  int OpenMovie(const std::string& path) override {
    opened.push_back(path);
    return openResult;
  }
  void SetNewestTiming(int fps, int tzero) override { timings.emplace_back(fps, tzero); }
};

class Splice : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zen_splice_XXXXXX";
    // mkdtemp writes the final name over the X characters, so tmpl has to be a writable array and
    // not a pointer to a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "media");
    settings_.RLXDBPath = (dir_ / "splice.db").string();
    settings_.RLXMediaPath = (dir_ / "media").string() + "/";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form does not throw, so a failed cleanup cannot hide the result of the test.
    fs::remove_all(dir_, ec);
  }
  // Rows written straight into the file, as another program would.
  void Sql(const std::string& sql) {
    // Uses a connection of its own, so the monitor has to find the change by reading the file
    // again. The table must exist by then, which means Monitor() has to be called before the first
    // Sql or Event.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(settings_.RLXDBPath.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }
  // The texts go between single quotes without escaping, so they must not contain a single quote.
  // Double quotes, as in Line "A", do no harm.
  void Event(const std::string& machine, const std::string& when, const std::string& process, int status,
             const std::string& movie = "m.avi", int tzero = 0, int sps = 500) {
    Sql("INSERT INTO BasicTable (MachineName, TRIGGERDT, Process, STATUSOK, MediaFile, TZero, SPS) VALUES ('" +
        machine + "', '" + when + "', '" + process + "', " + std::to_string(status) + ", '" + movie + "', " +
        std::to_string(tzero) + ", " + std::to_string(sps) + ")");
  }
  std::unique_ptr<SpliceMonitorCore> Monitor() {
    auto m = std::make_unique<SpliceMonitorCore>(settings_, ui_, host_, SpliceDateFormat{}, SpliceDate{2024, 3, 5});
    m->show();  // creates the file on first use
    return m;
  }
  // The code stands inside double quotes in the shell command, so it may use single quotes but no
  // double quotes. The database path is passed as an argument and read from sys.argv[1].
  std::string Py(const std::string& code) {
    return Shell(std::string(ZEN_PYTHON) + " -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); " + code +
                 "\" " + settings_.RLXDBPath);
  }
  void MakeAvi(const fs::path& p, int frames = 3) {
    int st = 0;
    // The single quotes around the path keep names with a blank, such as "event 1.avi", in one
    // argument.
    const std::string out = Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/make_avi.py '" +
                                  p.string() + "' --frames " + std::to_string(frames), &st);
    ASSERT_EQ(st, 0) << out;
  }

  fs::path dir_;
  shell::Settings settings_;
  shell::ScriptedUi ui_;
  RecordingHost host_;
};

TEST_F(Splice, TotalsRatesAndRanges) {
  auto m = Monitor();
  EXPECT_TRUE(fs::exists(settings_.RLXDBPath));
  EXPECT_EQ(m->start, (SpliceDate{2006, 11, 1}));
  EXPECT_EQ(m->rate, "0%");
  EXPECT_EQ(m->caption(), "Splice Monitor");

  // The six rows are placed around the edges of one day: its first and last second, midnight of
  // the next day, and one second after that. The status values 0 to 3 stand for passed, FAIL,
  // EXCEPTION-free "Not Known" and EXCEPTION.
  Event("line1", "2024-03-05 00:00:00.000", "winding", 0);
  Event("LINE1", "2024-03-05 23:59:59.000", "winding", 0);
  Event("line1", "2024-03-06 00:00:00.000", "unwinding", 1);
  Event("line1", "2024-03-06 00:00:01.000", "winding", 0);
  Event("Line \"A\"", "2024-03-05 10:00:00.000", "winding", 2);
  Event("line2", "2024-03-05 11:00:00.000", "winding", 3);
  m->start = m->end = SpliceDate{2024, 3, 5};
  m->show();
  // "line1" and "LINE1" share one entry, under the spelling met first. Both lists start with ANY
  // and then follow the order in which the rows were added, not the alphabet.
  EXPECT_EQ(m->machines, (std::vector<std::string>{"ANY", "line1", "Line \"A\"", "line2"}));
  EXPECT_EQ(m->processes, (std::vector<std::string>{"ANY", "winding", "unwinding"}));
  m->start = m->end = SpliceDate{2024, 3, 5};
  m->refresh();
  // The whole day and midnight of the next; not a second later.
  EXPECT_EQ(m->totalInRange, 5);
  EXPECT_EQ(m->totalOk, 2);
  EXPECT_EQ(m->totalNg, 1);
  // The rate counts passed and failed events and leaves out the two other states: 2 / (2 + 1) =
  // 66.7, shown as 67%. Dividing by the 5 events in range would give 40%.
  EXPECT_EQ(m->rate, "67%");
  ASSERT_EQ(m->rows.size(), 5u);
  // The rows are listed in the order they were inserted: the event from midnight of the 6th comes
  // third, before two from the 5th.
  EXPECT_EQ(m->rows[0].date, "05/03/2024 00:00:00");
  EXPECT_EQ(m->rows[2].pass, "FAIL");
  EXPECT_EQ(m->rows[3].pass, "Not Known");
  EXPECT_EQ(m->rows[4].pass, "EXCEPTION");
  EXPECT_EQ(m->itemSelected, "Item Selected : 1");

  // Machine filter: a quote in the name, and names that differ in case.
  m->machineIndex = 2;
  m->refresh();
  ASSERT_EQ(m->rows.size(), 1u);
  EXPECT_EQ(m->rows[0].machine, "Line \"A\"");
  m->machineIndex = 1;
  m->processIndex = 1;
  m->refresh();
  // Index 1 in both lists is line1 and winding. That leaves the rows of line1 and LINE1 on the
  // 5th; the one at 00:00:01 is past the range.
  EXPECT_EQ(m->rows.size(), 2u);

  // An end before the start lists nothing.
  m->machineIndex = m->processIndex = 0;
  m->end = SpliceDate{2024, 3, 4};
  m->refresh();
  EXPECT_TRUE(m->rows.empty());
  EXPECT_EQ(m->rate, "0%");
}

TEST_F(Splice, SuccessRateRoundsHalfToEven) {
  struct Case {
    // The first two cases fall exactly on a half: 1 / 8 = 12.5 goes down to the even 12, and 3 / 8
    // = 37.5 goes up to the even 38. Rounding halves up would turn the first into 13%.
    int ok, ng;
    const char* rate;
  } cases[] = {{1, 7, "12%"}, {3, 5, "38%"}, {1, 1, "50%"}, {0, 3, "0%"}};
  for (const Case& c : cases) {
    // Events of the former case would add to the totals, so the database is deleted and Monitor()
    // creates a new one.
    fs::remove(settings_.RLXDBPath);
    auto m = Monitor();
    for (int i = 0; i < c.ok; ++i) Event("m", "2024-03-05 01:00:00.000", "p", 0);
    for (int i = 0; i < c.ng; ++i) Event("m", "2024-03-05 01:00:00.000", "p", 1);
    m->start = m->end = SpliceDate{2024, 3, 5};
    m->refresh();
    EXPECT_EQ(m->rate, c.rate) << c.ok << "/" << c.ng;
  }
}

TEST_F(Splice, OutsideValuesAndBadFiles) {
  auto m = Monitor();
  // SQLite accepts text in number columns and NULL where the table allows it, so another program
  // can store such rows. They must still be listed, with empty texts and a TZero of 0.
  Sql("INSERT INTO BasicTable (MachineName, TRIGGERDT, Process, STATUSOK, MediaFile, TZero, SPS) "
      "VALUES (NULL, '2024-03-05 02:00:00.000', NULL, 'text', NULL, 'x', NULL)");
  // The text starts with the right day, so the row falls within the range, but its time cannot be
  // read and the date column stays empty. Status 7 has no text either.
  Sql("INSERT INTO BasicTable (MachineName, TRIGGERDT, Process, STATUSOK) VALUES ('m', '2024-03-05 zz', 'p', 7)");
  m->start = m->end = SpliceDate{2024, 3, 5};
  m->refresh();
  ASSERT_EQ(m->rows.size(), 2u);
  EXPECT_EQ(m->rows[0].machine, "");
  EXPECT_EQ(m->rows[0].pass, "");
  EXPECT_EQ(m->events[0].tzero, 0);
  EXPECT_EQ(m->rows[1].date, "");
  EXPECT_EQ(m->rows[1].pass, "");

  // An empty setting, a foreign file and a database without the table.
  settings_.RLXDBPath.clear();
  // The monitor was built with another path. That the refresh fails shows that it follows the
  // current settings and does not keep to the file it opened first.
  EXPECT_THROW(m->refresh(), std::runtime_error);
  const fs::path foreign = dir_ / "foreign.db";
  std::ofstream(foreign) << "not a database at all";
  settings_.RLXDBPath = foreign.string();
  EXPECT_THROW(m->refresh(), std::runtime_error);
  std::ifstream in(foreign);
  // A file that is not a database must come through the failed attempt byte for byte, neither
  // replaced nor given a new table.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a database at all");
  const fs::path other = dir_ / "other.db";
  {
    sqlite3* db = nullptr;
    sqlite3_open(other.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE x (a)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  settings_.RLXDBPath = other.string();
  EXPECT_THROW(m->refresh(), std::runtime_error);
  // SQLite can create a missing file but not a missing folder, so this path cannot be opened at
  // all.
  settings_.RLXDBPath = (dir_ / "no folder" / "s.db").string();
  EXPECT_THROW(m->refresh(), std::runtime_error);
}

TEST_F(Splice, AdminAddUpdateDeleteAndView) {
  auto m = Monitor();
  EXPECT_FALSE(m->login("qjx"));
  EXPECT_FALSE(m->admin);
  m->deleteSelected();  // nothing happens before the login
  EXPECT_TRUE(m->login("QJX"));

  const fs::path movie = dir_ / "event 1.avi";
  MakeAvi(movie);
  SpliceMonitorCore::AddRequest r;
  r.dateTime = "2024-03-05 10:11:12.000";
  r.machine = "line1";
  r.process = "winding";
  r.status = 1;
  r.tzero = -40;
  r.fps = "1000";
  r.dataFile = movie.string();
  // No: nothing added.
  ui_.answerQuestion(false);
  EXPECT_FALSE(m->add(r));
  // The count is read by a separate Python process, so it shows what is really stored in the file
  // and not what the monitor believes.
  EXPECT_EQ(Py("print(c.execute('select count(*) from BasicTable').fetchone()[0])"), "0\n");
  // Yes: copied and inserted exactly.
  ui_.answerQuestion(true);
  EXPECT_TRUE(m->add(r));
  int st = 0;
  Shell("cmp '" + movie.string() + "' '" + (dir_ / "media" / "event 1.avi").string() + "'", &st);
  EXPECT_EQ(st, 0);
  // The row holds the bare file name, without a folder, so the movie is found through the media
  // path setting. The FPS text "1000" has become a number, and the negative TZero is kept.
  EXPECT_EQ(Py("print(c.execute('select * from BasicTable').fetchall())"),
            "[(1, 'line1', '2024-03-05 10:11:12.000', 'winding', 1, 'event 1.avi', -40, 1000)]\n");
  // The same name again: refused.
  EXPECT_FALSE(m->add(r));
  EXPECT_TRUE(ui_.sawText("This file appears to already exist!"));
  // An FPS that is not a number.
  r.dataFile = (dir_ / "event 2.avi").string();
  // A new name is needed here, or the refusal of an existing file would hide the check of the FPS.
  MakeAvi(r.dataFile);
  r.fps = "fast";
  EXPECT_FALSE(m->add(r));
  // A media path that names a file: the copy fails, no row, no temporary file.
  r.fps = "500";
  const std::string media = settings_.RLXMediaPath;
  // The media path now names a regular file, and nothing can be copied beneath a file. The
  // question is answered with yes, so it is the copy that fails and not the user who declines.
  settings_.RLXMediaPath = movie.string();
  ui_.answerQuestion(true);
  EXPECT_FALSE(m->add(r));
  settings_.RLXMediaPath = (dir_ / "media").string();  // no trailing "/"
  EXPECT_EQ(Py("print(c.execute('select count(*) from BasicTable').fetchone()[0])"), "1\n");
  // rfind with position 0 can match only at the start of the name, so npos means that the entry
  // does not begin with the temporary prefix.
  for (const fs::directory_entry& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().rfind(".zen-splice", 0), std::string::npos);
  ui_.answerQuestion(true);
  EXPECT_TRUE(m->add(r));

  m->start = m->end = SpliceDate{2024, 3, 5};
  m->refresh();
  ASSERT_EQ(m->rows.size(), 2u);
  m->select(0);
  // The media path has no trailing slash any more, so this also checks that folder and file name
  // are joined correctly.
  EXPECT_EQ(m->previewMovie, (dir_ / "media" / "event 1.avi").string());
  m->updateStatus(3);
  EXPECT_EQ(Py("print(c.execute('select STATUSOK from BasicTable where ID=1').fetchone()[0])"), "3\n");

  m->select(0);
  m->viewSelected();
  ASSERT_EQ(host_.opened.size(), 1u);
  EXPECT_EQ(host_.opened[0], (dir_ / "media" / "event 1.avi").string());
  // The stored 1000 and -40 reach the host as FPS and TZero, in that order, once the movie has
  // opened.
  EXPECT_EQ(host_.timings, (std::vector<std::pair<int, int>>{{1000, -40}}));
  // A movie that does not open leaves the timing alone.
  host_.openResult = 1;
  m->viewSelected();
  EXPECT_EQ(host_.timings.size(), 1u);
  // A missing movie: stock picture, nothing opened.
  fs::remove(dir_ / "media" / "event 1.avi");
  m->select(0);
  EXPECT_EQ(m->previewMovie, "");
  m->viewSelected();
  // The two entries are the first view and the attempt that failed to open; the missing movie must
  // not add a third.
  EXPECT_EQ(host_.opened.size(), 2u);

  ui_.answerQuestion(false);
  m->deleteSelected();
  EXPECT_EQ(m->rows.size(), 2u);
  ui_.answerQuestion(true);
  m->deleteSelected();
  // The selected row was the first, so ID 2 is left. This shows that the deletion hits that one
  // event, although both share the same time, machine and process.
  EXPECT_EQ(Py("print(c.execute('select ID from BasicTable').fetchall())"), "[(2,)]\n");
  (void)media;
}

TEST(SpliceDates, StoredTextInTheUsersFormats) {
  // The patterns decide the padding: "M/d/yy" gives 3/5/24, while "dd.MM.yy" gives 05.03.24. With
  // "AP" the hour 13 becomes 1 and PM is added, and a "t" is dropped together with the blank
  // before it. A date without a time is shown as midnight. Text that is no date, or has a month
  // 13, yields an empty string.
  const struct {
    const char* stored;
    SpliceDateFormat f;
    const char* shown;
  } cases[] = {
      {"2024-03-05 13:04:09.000", {"dd.MM.yy", "HH:mm:ss", {}, {}}, "05.03.24 13:04:09"},
      {"2024-03-05 13:04:09.000", {"M/d/yy", "h:mm:ss AP", {}, {}}, "3/5/24 1:04:09 PM"},
      {"2024-12-31 00:00:00.000", {"yyyy-MM-dd", "HH:mm:ss t", {}, {}}, "2024-12-31 00:00:00"},
      {"2024-03-05", {"dd/MM/yyyy", "HH:mm:ss", {}, {}}, "05/03/2024 00:00:00"},
      {"2024-03-05 13:04:09.000", {"d MMM yyyy", "HH:mm:ss", {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}, {}}, "5 Mar 2024 13:04:09"},
      {"garbage", {"dd/MM/yyyy", "HH:mm:ss", {}, {}}, ""},
      {"2024-13-05 00:00:00", {"dd/MM/yyyy", "HH:mm:ss", {}, {}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatStoredDateTime(c.stored, c.f), c.shown) << c.stored;
  // 2024 is a leap year, so the day after 29 February is 1 March, and the last day of December has
  // to carry into both month and year.
  EXPECT_EQ((SpliceDate{2024, 2, 29}.next()), (SpliceDate{2024, 3, 1}));
  EXPECT_EQ((SpliceDate{2024, 12, 31}.next()), (SpliceDate{2025, 1, 1}));
}

}  // namespace
}  // namespace zen::channels
