// Archiving: the disc image of a large project against a plain walk of the
// same tree, and the splice monitor's refresh against the bare SQLite query.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ratio_table.h"
#include "zen/burn/burner.h"
#include "zen/channels/splice.h"

namespace fs = std::filesystem;
using namespace zen;

namespace {

// Measures adding and sizing a disc project of 10,000 small files, and refreshing the splice
// monitor from a 10,000-row SQLite table. fixtures() builds the file tree and the database under
// g_dir, which the benchmarks then read, so it has to run before them. The anchors do the bare
// work on the same data: a recursive walk with stat, and a direct query into plain structs. main
// prints the ratios and removes the folder at the end.
fs::path g_dir;

void fixtures() {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/zen_bench_archive_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_dir = tmpl;
  // 10,000 files in 100 folders.
  for (int d = 0; d < 100; ++d) {
    const fs::path folder = g_dir / "tree" / ("folder" + std::to_string(d));
    fs::create_directories(folder);
    // The content is the two numbers run together, so folder 12, file 7 holds "127". The temporary
    // stream closes the file at the end of the statement.
    for (int f = 0; f < 100; ++f) std::ofstream(folder / ("file" + std::to_string(f) + ".dat")) << d << f;
  }
  // 10,000 events over two years and eight machines.
  sqlite3* db = nullptr;
  sqlite3_open((g_dir / "splice.db").c_str(), &db);
  // The BEGIN at the end opens one transaction for all the inserts, closed by the COMMIT below.
  // Without it SQLite would commit, and sync to disk, once per row.
  sqlite3_exec(db,
               "CREATE TABLE BasicTable (ID INTEGER PRIMARY KEY AUTOINCREMENT, MachineName TEXT COLLATE NOCASE, "
               "TRIGGERDT TEXT, Process TEXT COLLATE NOCASE, STATUSOK INTEGER, MediaFile TEXT, TZero INTEGER, "
               "SPS INTEGER); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO BasicTable (MachineName, TRIGGERDT, Process, STATUSOK, MediaFile, TZero, SPS) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     -1, &st, nullptr);
  for (int i = 0; i < 10000; ++i) {
    char when[32];
    // Spreads the rows over valid dates: the day stays within 1 to 28, which every month has. Row
    // 5000 becomes 2024-12-22 08:20:00.000, since 5000 / 5000 = 1, 5000 / 420 = 11, (5000 / 14) %
    // 28 = 21, 5000 % 24 = 8 and 5000 % 60 = 20.
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:00.000", 2023 + i / 5000, 1 + (i / 420) % 12,
                  1 + (i / 14) % 28, i % 24, i % 60);
    // Eight machines share the rows evenly, 1,250 each.
    const std::string machine = "line" + std::to_string(i % 8);
    const std::string movie = "event" + std::to_string(i) + ".avi";
    // SQLITE_TRANSIENT makes SQLite take its own copy, because the string goes out of scope while
    // the statement still holds the binding. The literals bound below live for the whole program
    // and need no copy.
    sqlite3_bind_text(st, 1, machine.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, when, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, i % 2 ? "winding" : "unwinding", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 4, i % 4);
    sqlite3_bind_text(st, 5, movie.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 6, i % 100);
    sqlite3_bind_int(st, 7, 500);
    sqlite3_step(st);
    // A stepped statement has to be reset before it can be bound again. The old bindings survive
    // the reset, but all seven are replaced for the next row.
    sqlite3_reset(st);
  }
  // Finalized before the close, because sqlite3_close refuses with SQLITE_BUSY while a statement
  // is open.
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void BM_AnchorWalk(benchmark::State& state) {
  for (auto _ : state) {
    int64_t bytes = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(g_dir / "tree")) {
      // Zeroed for each entry, so a failed stat adds 0 and not the size of the previous entry. The
      // walk visits the 100 folders as well as the 10,000 files.
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      bytes += st.st_size;
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_AnchorWalk)->Unit(benchmark::kMillisecond);

void BM_ProjectAdd(benchmark::State& state) {
  // Cleared before the burner is opened, so that a drive setting left in the caller's environment
  // does not enter the measurement.
  unsetenv("ZENTARO_BURN_DRIVES");
  auto b = burn::OpenDiscBurner();
  for (auto _ : state) {
    // Emptied first, so that each iteration adds the tree to an empty project and not on top of
    // the previous one.
    b->ClearImage();
    b->AddFolder("/", (g_dir / "tree").string());
    b->Poll();
  }
}
BENCHMARK(BM_ProjectAdd)->Unit(benchmark::kMillisecond);

void BM_ProjectSize(benchmark::State& state) {
  auto b = burn::OpenDiscBurner();
  // Added once, outside the loop, so the time covers the size query and Poll but not the adding.
  b->AddFolder("/", (g_dir / "tree").string());
  for (auto _ : state) {
    benchmark::DoNotOptimize(b->ImageBlocks());
    b->Poll();
  }
}
BENCHMARK(BM_ProjectSize)->Unit(benchmark::kMillisecond);

struct PlainEvent {
  int64_t id;
  std::string machine, when, process, media;
  int64_t status, tzero, sps;
};

void BM_AnchorSqlite(benchmark::State& state) {
  const std::string path = (g_dir / "splice.db").string();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Opening, preparing and closing are inside the loop and count towards the anchor's time.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT ID, MachineName, TRIGGERDT, STATUSOK, Process, MediaFile, TZero, SPS FROM BasicTable "
                       "WHERE TRIGGERDT >= ?1 AND TRIGGERDT <= ?2 AND MachineName = ?3 ORDER BY ID",
                       -1, &st, nullptr);
    // The dates compare as text, which gives time order because the fields are zero-padded and run
    // from year to millisecond. The two bounds take in both years, so the machine name alone
    // selects: 1,250 rows for line3.
    sqlite3_bind_text(st, 1, "2023-01-01 00:00:00.000", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, "2025-01-01 00:00:00.000", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, "line3", -1, SQLITE_STATIC);
    std::vector<PlainEvent> rows;
    auto text = [&](int i) {
      // sqlite3_column_text returns null for an SQL NULL, and a std::string must not be built from
      // a null pointer.
      const unsigned char* t = sqlite3_column_text(st, i);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    // Column numbers follow the SELECT and not the struct: STATUSOK is column 3, but status comes
    // after the four strings in PlainEvent.
    while (sqlite3_step(st) == SQLITE_ROW)
      rows.push_back({sqlite3_column_int64(st, 0), text(1), text(2), text(4), text(5), sqlite3_column_int64(st, 3),
                      sqlite3_column_int64(st, 6), sqlite3_column_int64(st, 7)});
    sqlite3_finalize(st);
    sqlite3_close(db);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_AnchorSqlite)->Unit(benchmark::kMillisecond);

// Turns down whatever it is asked, so that no message or dialog can hold up a refresh.
class QuietUi : public shell::UiServices {
 public:
  void Error(const std::string&) override {}
  void Information(const std::string&) override {}
  bool Question(const std::string&) override { return false; }
  void Message(const std::string&) override {}
  std::optional<std::string> OpenFile(const shell::FileDialog&) override { return std::nullopt; }
  std::vector<std::string> OpenFiles(const shell::FileDialog&) override { return {}; }
  std::optional<std::string> SaveFile(const shell::FileDialog&) override { return std::nullopt; }
  std::optional<std::string> Folder(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<shell::PrintTarget> PrintDialog() override { return std::nullopt; }
};

class NoHost : public channels::SpliceHost {
 public:
  int OpenMovie(const std::string&) override { return 1; }
  void SetNewestTiming(int, int) override {}
};

void BM_SpliceRefresh(benchmark::State& state) {
  shell::Settings s;
  s.RLXDBPath = (g_dir / "splice.db").string();
  s.RLXMediaPath = g_dir.string();
  QuietUi ui;
  NoHost host;
  channels::SpliceMonitorCore m(s, ui, host, {}, {2024, 12, 31});
  m.machines = {"ANY", "line3"};
  // Selects "line3" and not "ANY". With the start date below and the end date given to the
  // constructor, this asks for the same rows as the anchor's query.
  m.machineIndex = 1;
  m.start = {2023, 1, 1};
  for (auto _ : state) {
    m.refresh();
    benchmark::DoNotOptimize(m.rows.data());
  }
}
BENCHMARK(BM_SpliceRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Outside the benchmarks, so creating the files and rows is not timed.
  fixtures();
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // BM_ProjectAdd has no row here; its time appears in the ordinary benchmark output.
  zenbench::PrintRatios(rep, {
                                 {"BM_ProjectSize", "BM_AnchorWalk", 3.0},
                                 {"BM_SpliceRefresh", "BM_AnchorSqlite", 1.5},
                             });
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, so the program still ends
  // normally.
  fs::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return 0;
}
