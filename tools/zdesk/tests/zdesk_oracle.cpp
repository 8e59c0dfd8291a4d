// zdesk dump over desktops written by the independent Python writer.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs desktop.py and the zdesk executable as shell commands and checks their output text, exit
// status and files. Shell is the shared path: it merges stderr into stdout, so the tests see error
// lines and warnings in the same text as the dump. A Scratch directory holds a test's files, and
// Make fills it with desktops described in JSON. Some tests then damage the bytes or compare them
// with corpus files.
int Shell(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  const int rc = pclose(p);
  if (out) *out = text;
  // pclose returns a wait status, not the exit code, so it is decoded here. A command ended by a
  // signal gives -1, which matches none of the expected codes 0, 1 and 2.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The process ID in the name keeps test processes running at the same time apart. Two Scratch
// objects alive in one process would share the directory, and the first one destroyed would empty
// it for both.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("zdesk_" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Builds a desktop file from JSON text and returns its path for use in a command. The JSON goes to
// the shell inside single quotes, so it must not contain one itself. A failure is recorded with
// EXPECT, so the caller still gets the path and carries on.
std::string Make(const fs::path& out, const std::string& json) {
  const std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/desktop.py make '" +
                          out.string() + "' '" + json + "'";
  std::string text;
  EXPECT_EQ(Shell(cmd, &text), 0) << text;
  return out.string();
}

}  // namespace

TEST(Zdesk, DumpsEveryEntryAsKeyValueLines) {
  Scratch s;
  const std::string f = Make(s.dir / "d.zdt",
      R"({"version": 1.29, "videos": [{"state": {"file_name": "/m/a.avi", "mark_in": 2, "mark_out": 9}, )"
      R"("geometry": [1, 2, 300, 200], "steps": [{"OpCode": 23}, {"OpCode": 1001}]}], )"
      R"("graphs": [{"channels": [{"name": "Knee Y", "x": [0, 0.25, 0.5], "y": [4, 5, 6]}], )"
      R"("geometry": [5, 6, 700, 400], "x_range": [0.125, 0.375]}], "data_sets": [["/d/", "/d/t.mme"]]})");
  std::string out;
  ASSERT_EQ(Shell(std::string(ZDESK_EXE) + " dump '" + f + "'", &out), 0) << out;
  // The whole text is compared, which also fixes the order of the lines. Keys the JSON leaves out
  // still show up: the unit is empty, and source_type and current_frame are 0.
  EXPECT_EQ(out,
            "version=1.29\nvideos=1\nvideo1.file=/m/a.avi\nvideo1.source_type=0\nvideo1.current_frame=0\n"
            "video1.marks=2,9\nvideo1.geometry=1,2,300,200\nvideo1.steps=2\nvideo1.step1.opcode=23\n"
            "video1.step2.opcode=1001\ngraphs=1\ngraph1.channels=1\ngraph1.channel1.name=Knee Y\n"
            "graph1.channel1.unit=\ngraph1.channel1.samples=3\ngraph1.channel1.x_first_last=0,0.5\n"
            "graph1.geometry=5,6,700,400\ngraph1.x_range=0.125,0.375\ndata_sets=1\ndata_set1.folder=/d/\n"
            "data_set1.file=/d/t.mme\n");
}

TEST(Zdesk, OldAndDamagedFilesExitWithTheReason) {
  Scratch s;
  std::string out;
  EXPECT_EQ(Shell(std::string(ZDESK_EXE) + " dump '" + Make(s.dir / "old.zdt", R"({"version": 1.0})") + "'", &out), 1);
  EXPECT_NE(out.find("error=Older Desktop Files are not supported. Please recreate the desktop file"),
            std::string::npos) << out;
  // The count of 5 contradicts the single x and y value, which makes the channel damaged.
  const std::string bad = Make(s.dir / "bad.zdt", R"({"graphs": [{"channels": [{"x": [1], "y": [2], "count": 5}]}]})");
  EXPECT_EQ(Shell(std::string(ZDESK_EXE) + " dump '" + bad + "'", &out), 1);
  // Matching both lines together shows that the damaged graph window is not counted and that the
  // error follows at once, with no data set lines between.
  EXPECT_NE(out.find("graphs=0\nerror=Damaged Desktop File : " + bad + "  sample count of channel 1 of graph window 1 5"),
            std::string::npos) << out;
  const std::string missing = (s.dir / "missing.zdt").string();
  EXPECT_EQ(Shell(std::string(ZDESK_EXE) + " dump '" + missing + "'", &out), 1);
  EXPECT_EQ(out, "error=Damaged Desktop File : " + missing + "  the file cannot be read\n");
  // Without arguments zdesk prints its usage and exits with 2, distinct from the 1 of an
  // unreadable desktop.
  EXPECT_EQ(Shell(std::string(ZDESK_EXE), &out), 2);
}

// A file too short to hold the version: only the reason, no version or
// counts that were never read.
TEST(Zdesk, TruncatedBeforeTheVersionPrintsOnlyTheReason) {
  Scratch s;
  for (const std::string& bytes : {std::string(), std::string("\x9a\x99", 2)}) {
    const fs::path f = s.dir / "short.zdt";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // zdesk starts. Opening also truncates, so the second round does not inherit the first one's
    // content.
    std::ofstream(f, std::ios::binary) << bytes;
    std::string out;
    EXPECT_EQ(Shell(std::string(ZDESK_EXE) + " dump '" + f.string() + "'", &out), 1);
    EXPECT_EQ(out, "error=Damaged Desktop File : " + f.string() + "  the file ends before the version\n")
        << bytes.size() << " bytes";
  }
}

// desktop.py make: JSON text or a file holding it; any fault is one line on
// stderr, exit 1, and no output file (not even an empty one).
TEST(Zdesk, DesktopPyMakeFailsCleanlyAndReadsJsonFiles) {
  Scratch s;
  std::ofstream(s.dir / "spec.json") << R"({"version": 1.29, "graphs": [{"channels": []}]})";
  std::ofstream(s.dir / "notjson.json") << "version 1.29";
  const fs::path out = s.dir / "out.zdt";
  std::string text;
  ASSERT_EQ(Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/desktop.py make '" + out.string() +
                      "' '" + (s.dir / "spec.json").string() + "'", &text), 0) << text;
  ASSERT_EQ(Shell(std::string(ZDESK_EXE) + " dump '" + out.string() + "'", &text), 0) << text;
  // The spec names neither geometry, x range nor videos, so this also pins the defaults that make
  // fills in.
  EXPECT_EQ(text, "version=1.29\nvideos=0\ngraphs=1\ngraph1.channels=0\ngraph1.geometry=0,0,0,0\n"
                  "graph1.x_range=0,0\ndata_sets=0\n");
  // The loop below checks that a failed make leaves no output, which the file from the successful
  // run would spoil.
  fs::remove(out);
  const struct {
    std::string json, message;
  } cases[] = {
      {(s.dir / "missing.json").string(),
       "JSON is neither JSON text (Expecting value: line 1 column 1 (char 0)) nor a readable file: " +
           (s.dir / "missing.json").string() + ": No such file or directory"},
      {(s.dir / "notjson.json").string(), "does not hold JSON text"},
      {R"({"videos": [{"state": {"no_such_field": 1}}]})", "JSON does not describe a desktop: KeyError"},
      {R"({"version": "new"})", "JSON does not describe a desktop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/desktop.py make '" + out.string() +
                        "' '" + c.json + "'", &text), 1) << c.json;
    // rfind with position 0 tests for a prefix. Together with the newline count of 1 below, it
    // rejects a Python traceback, since Shell captures stderr too.
    EXPECT_EQ(text.rfind("desktop.py: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_FALSE(fs::exists(out)) << c.json;
    EXPECT_FALSE(fs::exists(out.string() + ".tmp")) << c.json;
  }
}

// A video window count of 2 over one video window, one graph and one data
// set: the second video window is read from the graph's bytes and is no
// video window, so the desktop is damaged, named with the count. A count of
// 0 reads no entry and leaves the file's bytes: a warning, not a fault.
TEST(Zdesk, CountsThatDisagreeWithTheEntries) {
  Scratch s;
  const std::string named = R"({"videos": [{"state": {"file_name": "/m/a.avi"}, "geometry": [10, 20, 300, 200], )"
                            R"("steps": [{"OpCode": 23}]}], "graphs": [{"channels": [{"name": "Y", "x": [0, 1], )"
                            R"("y": [2, 3]}], "geometry": [5, 6, 700, 400]}], "data_sets": [["/tmp/", "a.mme"]]})";
  std::string nameless = named;
  // 23 is the length of the replaced text: 11 for the quoted key, 2 for the colon and space, 10
  // for the quoted path. The state stays valid JSON but no longer names a file.
  nameless.replace(nameless.find(R"("file_name": "/m/a.avi")"), 23, R"("mark_in": 0)");
  // With a count of 0 the reader takes the graph count from the first video window's bytes. In the
  // named file these are 08 2F 6D 2F, the name's length 8 and then "/m/", which read low byte
  // first give 795684616. In the nameless file the counts read there are 0, so the same edit ends
  // in a warning and status 0.
  const struct {
    const char* name;
    const std::string& json;
    int32_t videos;
    int rc;
    std::string says;  // the error line, or the warning
  } cases[] = {
      {"named", named, 2, 1,
       "error=Damaged Desktop File : {F}  video window 2 (video window count 2) is no video window: its file name "
       "holds a NUL byte\n"},
      {"nameless", nameless, 2, 1,
       "error=Damaged Desktop File : {F}  video window 1 (video window count 2) is no video window: it names no "
       "medium (its file name is empty)\n"},
      {"named", named, 0, 1,
       "error=Damaged Desktop File : {F}  graph window count 795684616 does not fit the 21157 bytes left\n"},
      {"nameless", nameless, 0, 0,
       "zdesk: warning: {F}: 21153 bytes after the last entry are not read (video window count 0, graph window "
       "count 0, data set count 0)\n"},
      {"named", named, 1, 0, ""},
  };
  for (const auto& c : cases) {
    const fs::path f = s.dir / (std::string(c.name) + std::to_string(c.videos) + ".zdt");
    Make(f, c.json);
    // Opening for both reading and writing keeps the existing content; out alone would truncate
    // the file.
    std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
    // The video window count is the four bytes at offset 4, right after the version. It is stored
    // low byte first, so for the values 0 to 2 the other three bytes are zero.
    io.seekp(4);
    const char count[4] = {char(c.videos), 0, 0, 0};
    io.write(count, 4);
    // Closing flushes the changed count before zdesk opens the file.
    io.close();
    std::string out;
    EXPECT_EQ(Shell(std::string(ZDESK_EXE) + " dump '" + f.string() + "'", &out), c.rc) << f << "\n" << out;
    std::string says = c.says;
    // The path is known only at run time, so the table holds {F} in its place.
    if (const auto at = says.find("{F}"); at != std::string::npos) says.replace(at, 3, f.string());
    // An empty text marks the case whose count agrees with the entries; neither an error nor a
    // warning may appear.
    if (says.empty()) {
      EXPECT_EQ(out.find("error="), std::string::npos) << out;
      EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find(says), std::string::npos) << f << "\n" << out;
    }
  }
}

// desktop.py make takes what desktop.py dump prints: the corpus's desktops
// (a video window whose state holds floating-point fields, graph windows,
// data sets, the oldest version read) come back with the same bytes, and
// zdesk reads the remade file as it reads the original.
TEST(Zdesk, DesktopPyMakeTakesWhatDumpPrints) {
  Scratch s;
  const fs::path corpus = fs::path(ZEN_SOURCE_DIR) / "fuzz/corpus/fuzz_desktop";
  const std::string py = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/desktop.py ";
  for (const char* name : {"standard.zdt", "v12.zdt", "v11.zdt", "empty.zdt"}) {
    const fs::path original = corpus / name;
    const fs::path json = s.dir / (std::string(name) + ".json");
    const fs::path remade = s.dir / name;
    std::string text;
    // Shell adds its 2>&1 after this redirection, so both streams go to the JSON file and text
    // stays empty.
    ASSERT_EQ(Shell(py + "dump '" + original.string() + "' > '" + json.string() + "'", &text), 0) << name << text;
    ASSERT_EQ(Shell(py + "make '" + remade.string() + "' '" + json.string() + "'", &text), 0) << name << text;
    std::string want, got;
    ASSERT_EQ(Shell(std::string(ZDESK_EXE) + " dump '" + original.string() + "'", &want), 0) << name << want;
    ASSERT_EQ(Shell(std::string(ZDESK_EXE) + " dump '" + remade.string() + "'", &got), 0) << name << got;
    EXPECT_EQ(got, want) << name;
    std::ifstream a(original, std::ios::binary), b(remade, std::ios::binary);
    const std::string bytesA((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string bytesB((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    // Two files that could not be opened would both read as empty and compare equal, so the
    // original must have content.
    EXPECT_GT(bytesA.size(), 0u) << name;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the binary content; the sizes
    // are reported instead.
    EXPECT_TRUE(bytesA == bytesB) << name << ": " << bytesA.size() << " bytes against " << bytesB.size();
  }
}
