// Trigger moves and copies against the independent Python model: recinfo of
// the edited file or the copy equals the lines the model expects, and the
// PLAY payload in the file equals the model's bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "object/QxIVSFF.h"
#include "writer/QxIVSFFW.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  Scratch() : path(fs::temp_directory_path() / ("zen_edit_oracle_" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~Scratch() { fs::remove_all(path); }
  std::string operator/(const std::string& n) const { return (path / n).string(); }
  fs::path path;
};

int Shell(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kPython = ZEN_PYTHON;
const std::string kTools = std::string(ZEN_SOURCE_DIR) + "/tools";
const std::string kExpect = kPython + " " + kTools + "/recinfo_expect.py";

// Python's reading of a section payload of a file, written to out.
std::string PayloadCommand(const std::string& file, const char* tag, const std::string& out) {
  return kPython + " -c \"import sys; sys.path.insert(0, '" + kTools +
         "'); import recinfo_expect as r; d = open('" + file +
         "', 'rb').read(); open('" + out + "', 'wb').write(next(d[o:o + n] for _, t, o, n in "
         "r.sections(d) if t == b'" + tag + "'))\"";
}

TEST(EditOracle, MovesMatchTheModelForEachSeries) {
  Scratch d;
  for (const char* c : {"qxmove", "t3ftim", "t3vqe3move", "vq3"}) {
    SCOPED_TRACE(c);
    const std::string f = d / (std::string(c) + ".vsf");
    ASSERT_EQ(Shell(kExpect + " " + c + " " + f + " --move 0,2"), 0);
    ASSERT_EQ(Shell(std::string(VSFFEDIT_BIN) + " " + f + " --shift 2 > " + (d / "out.txt")), 0);
    EXPECT_EQ(Slurp(d / "out.txt"), "trigger_frame=2\ncurrent_frame=2\n");
    EXPECT_EQ(Shell(std::string(RECINFO_BIN) + " " + f + " | diff - " + f + ".expected > " +
                    (d / "diff.txt")),
              0)
        << Slurp(d / "diff.txt");
    ASSERT_EQ(Shell(PayloadCommand(f, "PLAY", d / "play.bin")), 0);
    EXPECT_EQ(Slurp(d / "play.bin"), Slurp(f + ".play"));
    EXPECT_EQ(Shell(kPython + " " + kTools + "/vsffgen.py --check " + f), 0);
  }
}

TEST(EditOracle, MovingBackToZeroRestoresTheRecordedConditions) {
  Scratch d;
  const std::string f = d / "q.vsf";
  ASSERT_EQ(Shell(kExpect + " qxmove " + f + " --move 0,0"), 0);
  ASSERT_EQ(Shell(std::string(VSFFEDIT_BIN) + " " + f + " --shift 2 > /dev/null"), 0);
  ASSERT_EQ(Shell(std::string(VSFFEDIT_BIN) + " " + f + " --shift 0 > " + (d / "out.txt")), 0);
  EXPECT_EQ(Slurp(d / "out.txt"), "trigger_frame=0\ncurrent_frame=-2\n");
  ASSERT_EQ(Shell(PayloadCommand(f, "PLAY", d / "play.bin")), 0);
  ASSERT_EQ(Shell(PayloadCommand(f, "PLY0", d / "ply0.bin")), 0);
  EXPECT_EQ(Slurp(d / "play.bin"), Slurp(d / "ply0.bin"));
  EXPECT_EQ(Shell(std::string(RECINFO_BIN) + " " + f + " | diff - " + f + ".expected"), 0);
}

// Without PLY0 there is nothing to move from: the error names what is
// missing, and the file is left as it was.
TEST(EditOracle, ARecordingWithoutPly0IsRefusedWithTheReason) {
  Scratch d;
  for (const char* series : {"qx", "t3", "vq"}) {
    SCOPED_TRACE(series);
    const std::string f = d / (std::string(series) + ".vsf");
    ASSERT_EQ(Shell(std::string(VSFFGEN_BIN) + " --series " + series + " " + f + " > /dev/null"), 0);
    const std::string before = Slurp(f);
    EXPECT_EQ(Shell(std::string(VSFFEDIT_BIN) + " " + f + " --shift 2 > /dev/null 2> " + (d / "err.txt")), 1);
    const std::string err = Slurp(d / "err.txt");
    EXPECT_NE(err.find("vsffedit: error 100 (VsffLap line "), std::string::npos) << err;
    EXPECT_NE(err.find("): the recording has no PLY0 section (the recording conditions as recorded), so its "
                       "trigger cannot be moved\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(Slurp(f), before);
  }
}

// A file the editor cannot open for writing: the message names the file and
// the system's reason, and the file is left as it was.
TEST(EditOracle, AFileThatCannotBeOpenedForWritingIsRefusedWithTheReason) {
  Scratch d;
  const std::string f = d / "q.vsf";
  ASSERT_EQ(Shell(std::string(VSFFGEN_BIN) + " --series qx " + f + " > /dev/null"), 0);
  const std::string before = Slurp(f);
  struct Row {
    const char* name;
    std::string path;
    std::string reason;
    std::function<void()> arrange, restore;
  };
  int lockFd = -1;
  std::vector<Row> rows = {
      {"missing", d / "missing.vsf", std::strerror(ENOENT), [] {}, [] {}},
      {"under a file", f + "/x.vsf", std::strerror(ENOTDIR), [] {}, [] {}},
      // Another open's read lock: the edit's write lock cannot be had.
      {"locked", f, "the file is locked by another open",
       [&] {
         lockFd = ::open(f.c_str(), O_RDONLY);
         struct flock lk {};
         lk.l_type = F_RDLCK;
         lk.l_whence = SEEK_SET;
         ASSERT_EQ(::fcntl(lockFd, F_OFD_SETLK, &lk), 0);
       },
       [&] { ::close(lockFd); }},
  };
  // Without write permission (the superuser is never refused for that).
  if (::geteuid() != 0)
    rows.push_back({"read-only", f, std::strerror(EACCES), [&] { ::chmod(f.c_str(), 0444); },
                    [&] { ::chmod(f.c_str(), 0644); }});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.arrange();
    const int rc = Shell(std::string(VSFFEDIT_BIN) + " " + r.path + " --shift 2 > /dev/null 2> " + (d / "err.txt"));
    r.restore();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(Slurp(d / "err.txt"), "vsffedit: error 1 (VSFF line 29): can't open " + r.path + ": " + r.reason + "\n");
    EXPECT_EQ(Slurp(f), before);
  }
}

TEST(EditOracle, CopyMatchesTheModel) {
  Scratch d;
  const std::string src = d / "q4.vsf", copy = d / "c.vsf";
  ASSERT_EQ(Shell(kExpect + " qx4 " + src + " --copy 1,-2,2,3"), 0);
  {
    QxIVSFF r(src, true, 1);
    QxIVSFFW w(copy);
    w.CopyBlocks(r, 1, -2, 2, 3);
  }
  EXPECT_EQ(Shell(std::string(RECINFO_BIN) + " " + copy + " | diff - " + src + ".expected > " +
                  (d / "diff.txt")),
            0)
      << Slurp(d / "diff.txt");
  EXPECT_EQ(Shell(kPython + " " + kTools + "/vsffgen.py --check " + copy), 0);
  EXPECT_EQ(fs::file_size(copy), 30208u);
}

// strace kills the editor at the Nth call of one system call (N = 1, 2, ...
// until a run finishes): every write of the journal, the header, the payload
// and the trailer, every flush, the rename and the removal. After each kill
// the next open must read the recording whole, with the CRC check, holding
// either the old trigger or the new one, and no journal may be left.
TEST(EditOracle, AKillAtAnyWriteLeavesTheOldOrTheNewTrigger) {
  ASSERT_EQ(Shell("command -v strace > /dev/null"), 0) << "strace (scripts/install-deps) is needed";
  Scratch d;
  const std::string original = d / "orig.vsf", work = d / "work.vsf";
  ASSERT_EQ(Shell(kExpect + " qxmove " + original + " --move 0,2"), 0);
  int oldSeen = 0, newSeen = 0;
  // Sets of calls stand for one library function, whichever call it makes.
  for (const char* call : {"write", "fsync", "rename,renameat,renameat2", "unlink,unlinkat"}) {
    bool finished = false;
    // The sanitizer runtime makes writes of its own (memory probes through a
    // pipe): the bound leaves room for them.
    for (int n = 1; n <= 80 && !finished; ++n) {
      SCOPED_TRACE(std::string(call) + " #" + std::to_string(n));
      fs::copy_file(original, work, fs::copy_options::overwrite_existing);
      // LeakSanitizer cannot run under a tracer.
      const int rc = Shell("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=" + std::string(call) +
                           " -e inject=" + call + ":signal=KILL:when=" + std::to_string(n) + " " + VSFFEDIT_BIN +
                           " " + work + " --shift 2 > /dev/null 2>&1");
      finished = rc == 0;
      int32_t trigger = -1;
      try {
        QxIVSFF rec(work, true, 1);
        trigger = rec.GetTriggerShift(0);
      } catch (const kzvException& e) {
        ADD_FAILURE() << "the recording does not open: " << e.GetCode() << " " << e.GetMessage();
      }
      EXPECT_TRUE(trigger == 0 || trigger == 2) << trigger;
      EXPECT_FALSE(fs::exists(work + ".journal"));
      if (finished) {
        EXPECT_EQ(trigger, 2);
      }
      (trigger == 2 ? newSeen : oldSeen) += 1;
    }
    EXPECT_TRUE(finished) << call << ": the move never ran to its end";
  }
  // Kills before and after the point of no return were both reached.
  EXPECT_GT(oldSeen, 2);
  EXPECT_GT(newSeen, 2);
}

}  // namespace
