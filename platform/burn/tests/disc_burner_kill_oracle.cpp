// Burns killed with SIGKILL at moments spread over their write, and what the
// next burns make of the image file they leave, read back with xorriso. Each
// killed burn runs in a process of its own: this test program started again
// for DiscBurnerKillChild.Burn, which burns only when the environment names
// the image and the file, and is skipped otherwise.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "read_all.h"
#include "loop_device.h"
#include "shell.h"
#include "zen/burn/burner.h"
#include "zen/burn/xorriso_toc.h"

extern char** environ;

// A take-back cut at each of its steps, in the child: once the session is
// made the disc's newest (libisoburn's activation, which the burner's call
// reaches here), the writer's flush of what the write wrote fails, as on a
// device whose writes fail as the kernel writes them out, so the write is
// not told written and is taken back, one step after another, each flushed
// through the lock's descriptor (opened read-only). The child kills itself
// once step `afterStep` has reached the medium, or as it begins to write
// the `atZeros`th run of zeros (a take-back's zeros on a device). The
// burner's calls bind to these definitions, linked into the test program;
// libburn's own flushes (of descriptors it writes through) go straight on.
extern "C" {
struct burn_drive;
}
namespace take_back {
int afterStep = -1;
int atZeros = -1;
std::atomic<bool> activated{false};
std::atomic<int> flushes{0}, zeros{0};
}  // namespace take_back

extern "C" int isoburn_activate_session(burn_drive* d) {
  using Activate = int (*)(burn_drive*);
  static const Activate real = reinterpret_cast<Activate>(dlsym(RTLD_NEXT, "isoburn_activate_session"));
  const int r = real(d);
  if (take_back::afterStep >= 0 || take_back::atZeros >= 0) take_back::activated = true;
  return r;
}

extern "C" int fsync(int fd) {
  using Sync = int (*)(int);
  static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
  namespace t = take_back;
  if (!t::activated || (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) return real(fd);
  const int n = t::flushes++;
  // Told in the child's log, which the parent shows with a failure.
  std::fprintf(stderr, "take-back hook: flush %d of a read-only descriptor%s\n", n,
               n == 0 ? " (made to fail)" : n == t::afterStep ? " (then killed)" : "");
  if (n == 0) {
    errno = EIO;
    return -1;
  }
  const int r = real(fd);
  if (n == t::afterStep) ::raise(SIGKILL);
  return r;
}

extern "C" int burn_random_access_write(burn_drive* d, off_t byte_address, char* data, off_t data_count, int flag) {
  using Write = int (*)(burn_drive*, off_t, char*, off_t, int);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "burn_random_access_write"));
  namespace t = take_back;
  if (t::activated)
    std::fprintf(stderr, "take-back hook: write of %lld blocks at block %lld\n", static_cast<long long>(data_count / 2048),
                 static_cast<long long>(byte_address / 2048));
  if (t::activated && t::atZeros > 0 && byte_address >= 32 * 2048 && data_count > 2048 &&
      std::all_of(data, data + data_count, [](char c) { return c == 0; }) && ++t::zeros == t::atZeros)
    ::raise(SIGKILL);
  return real(d, byte_address, data, data_count, flag);
}

namespace zen::burn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kBlock = 2048;
// What the child reads: the image, the file it burns, what it imports
// first (an Import value), and a file it makes just before it starts the
// write.
constexpr char kChildImage[] = "ZENTARO_KILL_CHILD_IMAGE";
constexpr char kChildFile[] = "ZENTARO_KILL_CHILD_FILE";
constexpr char kChildImport[] = "ZENTARO_KILL_CHILD_IMPORT";
constexpr char kChildStarted[] = "ZENTARO_KILL_CHILD_STARTED";
// A take-back to cut: "step N" (after its Nth step) or "zeros N" (as its
// Nth run of zeros begins).
constexpr char kChildTakeBack[] = "ZENTARO_KILL_CHILD_TAKE_BACK";
// Moments per scenario; a small number keeps the CI run short.
constexpr char kMomentsSetting[] = "ZENTARO_KILL_MOMENTS";
constexpr int kDefaultMoments = 8;

using zen::testing::Shell;

using zen::testing::ReadAll;

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from file to file, so a file read back equal is that
// file, whole.
std::string Noise(size_t bytes, uint32_t seed) {
  std::string out(bytes, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// Block `block` of an image; zeros past its end.
std::string BlockOf(const std::string& image, int64_t block) {
  const size_t at = static_cast<size_t>(block) * kBlock;
  std::string out(kBlock, '\0');
  if (block >= 0 && at < image.size()) image.copy(out.data(), kBlock, at);
  return out;
}

// The primary volume descriptor at block `block` of an image: its
// volume-space size; nullopt when the block holds none.
std::optional<uint32_t> PrimaryAt(const std::string& image, int64_t block) {
  const size_t at = static_cast<size_t>(block) * kBlock;
  if (block < 0 || image.size() < at + kBlock || image.compare(at, 7, "\x01" "CD001\x01") != 0) return std::nullopt;
  return Le32(image, at + 80);
}

// The root folder's extent that the primary volume descriptor at block
// `block` gives (its root directory record at 156, the extent 2 bytes in);
// nullopt when the block holds none.
std::optional<uint32_t> RootAt(const std::string& image, int64_t block) {
  if (!PrimaryAt(image, block)) return std::nullopt;
  return Le32(image, static_cast<size_t>(block) * kBlock + 158);
}

// Sets the volume-space size of the head's descriptor (block 16, bytes
// 80-83 little-endian and 84-87 big-endian): where the medium's data ends
// and the next session starts.
void SetHeadSize(const fs::path& image, uint32_t blocks) {
  char both[8];
  for (int i = 0; i < 4; ++i) both[i] = both[7 - i] = static_cast<char>(blocks >> (8 * i));
  std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(16 * 2048 + 80);
  f.write(both, 8);
}

// The first 32-block boundary from 32 on where `after` holds a primary
// volume descriptor at +16 that `before` did not hold there: where a write
// that made `after` of `before` began its session; -1 if none.
int64_t NewSessionStart(const std::string& before, const std::string& after) {
  for (int64_t s = 32; size_t(s + 17) * kBlock <= after.size(); s += 32) {
    const size_t at = size_t(s + 16) * kBlock;
    if (PrimaryAt(after, s + 16) && (before.size() < at + kBlock || before.compare(at, kBlock, after, at, kBlock) != 0))
      return s;
  }
  return -1;
}

// True when the session at `start` was written to its last block: its own
// descriptor's size ends in libisofs' session checksum tag, covering the
// session from its start, whose MD5 (computed by md5sum, not by the writer's
// libraries) matches.
bool WrittenToItsEnd(const fs::path& path, const std::string& image, int64_t start) {
  const std::optional<uint32_t> size = PrimaryAt(image, start + 16);
  if (!size || *size < 18) return false;
  const int64_t tagAt = start + *size - 1;
  if (image.size() < size_t(tagAt + 1) * kBlock) return false;
  const std::string tag = image.substr(size_t(tagAt) * kBlock, kBlock);
  unsigned pos = 0, rangeStart = 0, rangeSize = 0;
  char md5[33] = {0};
  if (std::sscanf(tag.c_str(), "libisofs_checksum_tag_v1 pos=%u range_start=%u range_size=%u", &pos, &rangeStart,
                  &rangeSize) != 3)
    return false;
  const size_t m = tag.find(" md5=");
  if (m == std::string::npos || std::sscanf(tag.c_str() + m, " md5=%32[0-9a-f]", md5) != 1) return false;
  if (pos != tagAt || rangeStart != start || int64_t{rangeStart} + rangeSize != tagAt) return false;
  const std::string sum = Shell("dd if=" + path.string() + " bs=2048 skip=" + std::to_string(start) +
                                " count=" + std::to_string(tagAt - start) + " status=none | md5sum");
  return sum.compare(0, 32, md5) == 0;
}

// What a burn imports before it adds its file: nothing, the disc's last
// session, or session 1 and then the last one (the project then holds
// files of both, which the writer copies from the disc before it writes).
enum class Import { kNone = 0, kLast = 1, kMerge = 2 };

// One burn through the writer: what it imports, then one file added.
// `names` receives the project's root as written.
struct BurnResult {
  bool written = false;
  std::string said;  // the writer's log and its result
  std::vector<std::string> names;
};
BurnResult Burn(const fs::path& image, const fs::path& file, Import import, const fs::path& started = {}) {
  BurnResult r;
  setenv("ZENTARO_BURN_DRIVES", ("stdio:" + image.string()).c_str(), 1);
  std::unique_ptr<DiscBurner> b = OpenDiscBurner();
  if (!b) {
    r.said = "the writer cannot start";
    return r;
  }
  const std::vector<std::string> drives = b->DriveNames();
  if (drives.empty() || drives.back() != "stdio file " + image.string() ||
      !b->SelectDrive(static_cast<int>(drives.size()) - 1)) {
    r.said = "the image's drive cannot be selected";
    return r;
  }
  auto log = [&] {
    for (const BurnEvent& e : b->Poll())
      if (e.kind == BurnEvent::DebugMessage) r.said += "  " + e.text + "\n";
  };
  if (import != Import::kNone) {
    const int last = b->SessionCount();
    std::vector<int> sessions = {last};
    if (import == Import::kMerge) sessions.insert(sessions.begin(), 1);
    for (const int s : sessions)
      if (s < 1 || !b->ImportSession(s)) {
        log();
        r.said += "session " + std::to_string(s) + " was not imported";
        return r;
      }
  }
  if (!b->AddFile("/", file.string())) {
    log();
    r.said += "the file was not added";
    return r;
  }
  for (const ImageEntry& e : b->List("/")) r.names.push_back(e.name);
  if (!started.empty()) WriteAll(started, "");
  if (!b->StartWrite()) {
    log();
    r.said += "the write was refused";
    return r;
  }
  const auto end = Clock::now() + std::chrono::minutes(5);
  while (Clock::now() < end) {
    for (const BurnEvent& e : b->Poll()) {
      if (e.kind == BurnEvent::DebugMessage) r.said += "  " + e.text + "\n";
      if (e.kind == BurnEvent::WriteDone) {
        r.written = e.success;
        r.said += e.text;
        return r;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.said += "no end of the write in 5 minutes";
  return r;
}

// The burn a kill interrupts, in its own process.
TEST(DiscBurnerKillChild, Burn) {
  const char* image = std::getenv(kChildImage);
  const char* file = std::getenv(kChildFile);
  if (!image || !file) GTEST_SKIP() << "the burn DiscBurnerKill starts and kills; nothing to do on its own";
  const char* import = std::getenv(kChildImport);
  const char* started = std::getenv(kChildStarted);
  const char* cut = std::getenv(kChildTakeBack);
  int n = -1;
  if (cut && std::sscanf(cut, "step %d", &n) == 1) take_back::afterStep = n;
  if (cut && std::sscanf(cut, "zeros %d", &n) == 1) take_back::atZeros = n;
  const BurnResult r = Burn(image, file, import ? Import(std::atoi(import)) : Import::kNone, started ? started : "");
  // Not cut: the take-back ended, and the write is not told written.
  EXPECT_EQ(r.written, !cut) << r.said;
}

// A child process: this program again, running DiscBurnerKillChild.Burn;
// killed and reaped at the latest when this goes.
class Child {
 public:
  Child(const fs::path& log, const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      // GoogleTest's own settings (its XML report) are the parent's.
      if (std::strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
    env.insert(env.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DiscBurnerKillChild.Burn";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) Kill();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  // True once the child has ended; its wait status in `status`.
  bool Ended(int* status) {
    if (pid_ <= 0) return true;
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == 0) return false;
    pid_ = -1;
    status_ = st;
    if (status) *status = st;
    return true;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    status_ = st;
    pid_ = -1;
  }
  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// When a burn is killed: at its start, when it is about to write, when
// the head (block 16) changes, when the image file has grown by a share
// of what the whole session adds, or when block `block` no longer holds
// what it held before the burn (a write over blocks that held data);
// `delayMs` later.
struct Moment {
  enum Kind { kAtStart, kAboutToWrite, kHeadChanged, kGrown, kBlockWritten } kind = kAtStart;
  double share = 0;
  int delayMs = 0;
  int64_t block = -1;  // kBlockWritten
  std::string Name() const {
    std::string n = kind == kAtStart        ? "at the burn's start"
                    : kind == kAboutToWrite ? "as the write starts"
                    : kind == kHeadChanged  ? "when block 16 changed"
                    : kind == kGrown        ? "at " + std::to_string(int(share * 100 + 0.5)) + "% of the growth"
                                            : "when block " + std::to_string(block) + " was written";
    return delayMs ? n + " + " + std::to_string(delayMs) + " ms" : n;
  }
};

// `n` moments (6 at least) from before any block is written to after the
// session's data: the session's last blocks are followed, within some 50 ms,
// by the check of what was written and the head that presents it.
std::vector<Moment> Moments(int n) {
  std::vector<Moment> out = {{Moment::kAtStart}, {Moment::kAboutToWrite}, {Moment::kHeadChanged}};
  const std::vector<int> after = n >= 12 ? std::vector<int>{5, 20, 40} : std::vector<int>{30};
  const int shares = std::max(n - 3 - int(after.size()), 2);
  for (int j = 0; j < shares; ++j) out.push_back({Moment::kGrown, double(j) / (shares - 1)});
  for (int ms : after) out.push_back({Moment::kGrown, 1.0, ms});
  return out;
}

int MomentsSetting() {
  const char* v = std::getenv(kMomentsSetting);
  return v ? std::atoi(v) : kDefaultMoments;
}

// How many times a scenario of several kills runs: `atDefault` without
// the setting (the CI run), else `perMoment` times the moments it names.
size_t Runs(size_t atDefault, double perMoment) {
  if (!std::getenv(kMomentsSetting)) return atDefault;
  return size_t(std::max(1.0, double(MomentsSetting()) * perMoment + 0.5));
}

// The `i`th of `n` points spread evenly from `lo` to `hi`.
double Spread(size_t i, size_t n, double lo, double hi) {
  return n < 2 ? (lo + hi) / 2 : lo + (hi - lo) * double(i) / double(n - 1);
}

// What a kill left on the image, as read from it.
enum class Left {
  kNothing,       // the image as it was
  kHeadOnly,      // the head moved, no block of the session
  kNoDescriptor,  // the session begun, its descriptors not yet written
  kRemains,       // the session's descriptors, not its last block
  kWhole,         // the session written to its checksum tag, not presented
  kPresented,     // ... and the head presents it
  kBurnEnded,     // the burn ended before the kill
};

std::string Describe(Left left, int64_t start) {
  const std::string at = " at block " + std::to_string(start);
  switch (left) {
    case Left::kNothing: return "the image as it was";
    case Left::kHeadOnly: return "the head moved, no block of the session";
    case Left::kNoDescriptor: return "the session begun, without its descriptors";
    case Left::kRemains: return "the rest of the session" + at + ", without its last block";
    case Left::kWhole: return "the session" + at + " whole, the head not presenting it";
    case Left::kPresented: return "the session" + at + " whole and presented";
    case Left::kBurnEnded: return "the session" + at + ": the burn ended first";
  }
  return {};
}

// How many kills left what, for a scenario's summary.
std::string Tally(const std::map<Left, int>& left) {
  static const std::pair<Left, const char*> kNames[] = {
      {Left::kNothing, "the image untouched"},   {Left::kHeadOnly, "the head moved only"},
      {Left::kNoDescriptor, "no descriptors"},     {Left::kRemains, "remains"},
      {Left::kWhole, "whole, not yet presented"}, {Left::kPresented, "presented"},
      {Left::kBurnEnded, "the burn ended first"}};
  std::string out;
  for (const auto& [l, name] : kNames)
    if (const auto it = left.find(l); it != left.end() && it->second > 0)
      out += (out.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(it->second);
  return out.empty() ? "none" : out;
}

using Files = std::map<std::string, std::string>;

class DiscBurnerKill : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zen_burn_kill_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    src_ = dir_ / "src";
    fs::create_directories(src_);
    image_ = dir_ / "disc.iso";
  }
  void TearDown() override {
    unsetenv("ZENTARO_BURN_DRIVES");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A file of noise in the source folder, noted as what the disc must give
  // back under its name.
  fs::path Source(const std::string& name, size_t bytes, uint32_t seed) {
    std::string& content = burned_[name];
    content = Noise(bytes, seed);
    WriteAll(src_ / name, content);
    return src_ / name;
  }

  // The sessions `xorriso -toc` lists: start block and size. As the drive
  // to write to, xorriso lists the table without loading the newest tree.
  std::string TocText() { return Shell("xorriso -outdev stdio:" + image_.string() + " -toc"); }
  std::vector<std::pair<int, int>> Toc() { return XorrisoSessions(TocText()); }

  // The root of the session at block `sbsector` (-1: the one xorriso loads
  // by default, the newest) as xorriso extracts it; `errors` receives what
  // xorriso said when it did not extract without complaint.
  Files Extract(int64_t sbsector, std::string* errors = nullptr) {
    const fs::path out = dir_ / "extracted";
    std::error_code ec;
    fs::remove_all(out, ec);
    int status = 0;
    const std::string said =
        Shell("xorriso -osirrox on " + (sbsector >= 0 ? "-load sbsector " + std::to_string(sbsector) + " " : "") +
                  "-indev stdio:" + image_.string() + " -extract / " + out.string(),
              &status);
    if (errors) *errors = status == 0 ? "" : said;
    Files files;
    if (fs::is_directory(out))
      for (const fs::directory_entry& e : fs::directory_iterator(out))
        files[e.path().filename().string() + (e.is_regular_file() ? "" : " (not a file)")] =
            e.is_regular_file() ? ReadAll(e.path()) : "";
    fs::remove_all(out, ec);
    return files;
  }

  // Why `files` are not whole: each file that is not what was burned
  // under its name; empty when every one is.
  std::string NotWhole(const Files& files) {
    std::string out;
    for (const auto& [name, bytes] : files) {
      const auto it = burned_.find(name);
      if (it == burned_.end()) {
        out += "  " + name + ": no burn wrote a file of that name\n";
      } else if (bytes != it->second) {
        size_t diff = 0;
        while (diff < bytes.size() && diff < it->second.size() && bytes[diff] == it->second[diff]) ++diff;
        out += "  " + name + ": " + std::to_string(bytes.size()) + " bytes of " + std::to_string(it->second.size()) +
               ", differing from byte " + std::to_string(diff) + "\n";
      }
    }
    return out;
  }

  // The sessions xorriso lists, each extracted: every one must be one a
  // burn completed (started at a block of `completed`) and every file in
  // it whole. A session listed at block 0, where none starts, is the head
  // alone: libisoburn lists the disc so when its chain of sessions breaks,
  // as it does at a session placed after another program's session past a
  // gap. That listing is the completed session whose descriptors the head
  // copies (the same root folder) and whose end its size gives, keyed here
  // by that session's start, which `throughHead` receives (else -1).
  // `context` goes with each failure.
  std::map<int64_t, Files> ListedSessions(const std::set<int64_t>& completed, const std::string& context,
                                          int64_t* throughHead = nullptr) {
    if (throughHead) *throughHead = -1;
    const std::string toc = TocText();
    const std::vector<std::pair<int, int>> sessions = XorrisoSessions(toc);
    EXPECT_FALSE(sessions.empty()) << "xorriso lists no session:\n" << toc << context;
    std::map<int64_t, Files> read;
    for (const auto& [listedAt, blocks] : sessions) {
      int64_t s = listedAt;
      if (s == 0 && !completed.count(0)) {
        const std::string image = ReadAll(image_);
        const std::optional<uint32_t> root = RootAt(image, 16);
        for (const int64_t c : completed) {
          const std::optional<uint32_t> size = PrimaryAt(image, c + 16);
          if (c > 0 && root && RootAt(image, c + 16) == root && size && c + int64_t{*size} == blocks) s = c;
        }
        if (throughHead && s != 0) *throughHead = s;
      }
      EXPECT_TRUE(completed.count(s)) << "a session is listed at block " << listedAt << " (" << blocks
                                      << " blocks) that no burn completed\n" << toc << context;
      std::string err;
      read[s] = Extract(listedAt, &err);
      EXPECT_TRUE(err.empty()) << "the session at block " << listedAt << " does not extract:\n" << err << context;
      EXPECT_EQ(NotWhole(read[s]), "") << "the session at block " << listedAt << " holds files that are not whole\n"
                                       << context;
    }
    return read;
  }

  static std::set<std::string> Names(const Files& files) {
    std::set<std::string> out;
    for (const auto& f : files) out.insert(f.first);
    return out;
  }

  // The burn of `big` in a child process, on the image made `base` again,
  // killed at `m` (left to its end without one); `growth` is what the whole
  // session adds to the image file. What the kill left is read from the
  // image.
  struct Run {
    Left left = Left::kNothing;
    int64_t start = -1;  // the killed session's start, when it left descriptors
    std::string image;   // the image as the kill left it
    std::string childSaid;
    bool childOk = true;
  };
  Run KilledBurn(const std::string& base, const fs::path& big, Import import, const std::optional<Moment>& m,
                 int64_t growth) {
    Run r;
    WriteAll(image_, base);
    const fs::path started = dir_ / "started", log = dir_ / "child.log";
    std::error_code ec;
    fs::remove(started, ec);
    const std::string head16 = base.substr(16 * kBlock, kBlock);
    const auto t0 = Clock::now();
    Child child(log, {std::string(kChildImage) + "=" + image_.string(), std::string(kChildFile) + "=" + big.string(),
                      std::string(kChildImport) + "=" + std::to_string(int(import)),
                      std::string(kChildStarted) + "=" + started.string()});
    if (!child.Started()) {
      r.childOk = false;
      r.childSaid = "the child process could not be started";
      return r;
    }
    const int fd = ::open(image_.c_str(), O_RDONLY | O_CLOEXEC);
    std::string block(kBlock, '\0');
    const auto deadline = t0 + std::chrono::minutes(3);
    std::optional<Clock::time_point> fire;
    int status = 0;
    bool ended = false;
    while (!(ended = child.Ended(&status))) {
      const auto now = Clock::now();
      if (now > deadline) {
        r.childOk = false;
        r.childSaid = "the burn did not end in 3 minutes\n";
        break;
      }
      if (m && !fire) {
        bool hit = false;
        struct stat st {};
        switch (m->kind) {
          case Moment::kAtStart:
            hit = true;
            break;
          case Moment::kAboutToWrite:
            hit = fs::exists(started, ec);
            break;
          case Moment::kHeadChanged:
            hit = fd >= 0 && ::pread(fd, block.data(), kBlock, 16 * kBlock) == ssize_t(kBlock) && block != head16;
            break;
          case Moment::kGrown:
            hit = fd >= 0 && ::fstat(fd, &st) == 0 &&
                  st.st_size > off_t(base.size()) + std::max<off_t>(0, off_t(m->share * double(growth)) - 1);
            break;
          case Moment::kBlockWritten:
            // Past the base's end the block held zeros.
            hit = fd >= 0 && ::pread(fd, block.data(), kBlock, off_t(m->block) * off_t(kBlock)) == ssize_t(kBlock) &&
                  block != BlockOf(base, m->block);
            break;
        }
        if (hit) fire = now + std::chrono::milliseconds(m->delayMs);
      }
      if (fire && now >= *fire) {
        child.Kill();
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (fd >= 0) ::close(fd);
    r.childSaid += ReadAll(log);
    r.image = ReadAll(image_);
    r.start = NewSessionStart(base, r.image);
    if (ended) {
      // The burn got to its end first: it must have been written.
      r.left = Left::kBurnEnded;
      r.childOk = r.childOk && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      return r;
    }
    if (r.start < 0) {
      const bool headMoved = r.image.compare(0, 32 * kBlock, base, 0, 32 * kBlock) != 0;
      r.left = r.image == base                           ? Left::kNothing
               : headMoved && r.image.size() <= base.size() ? Left::kHeadOnly
                                                          : Left::kNoDescriptor;
      return r;
    }
    if (!WrittenToItsEnd(image_, r.image, r.start)) {
      r.left = Left::kRemains;
    } else {
      const std::optional<uint32_t> head = PrimaryAt(r.image, 16);
      r.left = head && *head > r.start ? Left::kPresented : Left::kWhole;
    }
    return r;
  }

  // The burn of `big` on `base` left to its end: where its session starts
  // and how much it adds to the image file (more than 20 MB, so that the
  // shares of its growth spread over its write).
  void Uninterrupted(const std::string& base, const fs::path& big, Import import, int64_t* start, int64_t* growth) {
    const Run run = KilledBurn(base, big, import, std::nullopt, 0);
    ASSERT_TRUE(run.childOk && run.left == Left::kBurnEnded) << run.childSaid;
    ASSERT_GT(run.start, 0) << "the burn left no session";
    *start = run.start;
    *growth = int64_t(run.image.size()) - int64_t(base.size());
    ASSERT_GT(*growth, 20 * 1024 * 1024);
  }

  // Two sessions burned by the writer, the file a killed burn writes,
  // and where the burn of it left to its end starts and what it adds.
  struct Scenario {
    std::map<int64_t, std::set<std::string>> sessions;
    std::string base;
    fs::path big;
    int64_t start = -1, growth = 0;
  };
  void TwoSessionsAndAWholeBurn(Scenario* sc) {
    sc->base = TwoSessions(sc->sessions);
    ASSERT_EQ(sc->sessions.size(), 2u);
    sc->big = Source("big.bin", 24 * 1024 * 1024 + 12345, 101);
    Uninterrupted(sc->base, sc->big, Import::kNone, &sc->start, &sc->growth);
  }

  // What the burns after a kill keep.
  struct Kept {
    // Sessions that read as they were, listed or not: start, files.
    std::map<int64_t, std::set<std::string>> sessions;
    // The files of the session the disc's head presented before the
    // killed burn: what a burn importing the last session takes, unless
    // the killed burn's session was made the newest.
    std::set<std::string> presented;
    // Another program's session, byte for byte at its block; -1: none.
    int64_t otherAt = -1;
    std::string other;
    // A session placed after it, past a gap, is off the chain of sessions:
    // the table may list the newest session only through the head.
    bool offChain = false;
  };

  // Where the burns after a kill went: the burn with import's start, and
  // the start of the session the table lists only through the head (-1:
  // none).
  struct After {
    int64_t importStart = -1;
    int64_t throughHead = -1;
  };

  // The two burns after a kill (`run`, whose session starts at `start`
  // when whole): one importing the last session, then one not, each adding
  // a file named after `tag` (its size and bytes after `k`). After each,
  // every session listed is one a burn completed or one `kept` holds, with
  // every file whole; `kept`'s sessions read as they were. The burn with
  // import holds what the head presented and its file, is written over the
  // rest the kill left, and leaves nothing of it past its end; the newest
  // session holds the last burn's file alone. `context` says what came
  // before the kill. `after` receives where they went.
  void BurnsAfter(const Run& run, int64_t start, const Kept& kept, const std::string& tag, size_t k,
                  const std::string& context, After* after) {
    const bool remains = run.left == Left::kRemains;
    const bool whole = run.left == Left::kWhole || run.left == Left::kPresented || run.left == Left::kBurnEnded;
    std::set<int64_t> completed;
    for (const auto& b : kept.sessions) completed.insert(b.first);
    if (whole) completed.insert(start);
    std::string said;
    auto otherKept = [&](const std::string& image, const char* burn) {
      if (kept.otherAt < 0) return;
      const size_t at = size_t(kept.otherAt) * kBlock;
      EXPECT_TRUE(image.size() >= at + kept.other.size() && image.compare(at, kept.other.size(), kept.other) == 0)
          << "the other program's session at block " << kept.otherAt << " is not as it was after the burn " << burn
          << "\n" << said;
    };

    const BurnResult withImport = Burn(image_, Source("i" + tag + ".bin", 70000 + k * 13, 1000 + k), Import::kLast);
    const std::string afterImport = ReadAll(image_);
    after->importStart = NewSessionStart(run.image, afterImport);
    if (withImport.written) completed.insert(after->importStart);
    said = context + "The kill left " + Describe(run.left, run.start) + ". The burn with import said:\n" +
           withImport.said + "\n";
    int64_t importHead = -1;
    ListedSessions(completed, said, &importHead);
    // Over the rest it is on the chain; after another program's session
    // (a kill that left no rest) it may be off it.
    if (!kept.offChain || remains) {
      EXPECT_EQ(importHead, -1) << "the table lists the session at block " << importHead << " only through the head\n"
                                << said;
    }
    otherKept(afterImport, "with import");
    ASSERT_TRUE(withImport.written) << "the burn with import after the kill failed\n" << said;
    ASSERT_GT(after->importStart, 0) << said;
    if (remains) {
      EXPECT_EQ(after->importStart, run.start) << "the remains were not written over\n" << said;
    }
    // Nothing of the remains lies past the new session, up to what the
    // image keeps there.
    const std::optional<uint32_t> importSize = PrimaryAt(afterImport, after->importStart + 16);
    ASSERT_TRUE(importSize);
    const size_t importEnd = size_t(after->importStart + *importSize) * kBlock;
    const size_t keptFrom = kept.otherAt >= 0 && size_t(kept.otherAt) * kBlock >= importEnd
                                ? size_t(kept.otherAt) * kBlock
                                : afterImport.size();
    EXPECT_TRUE(afterImport.size() <= importEnd || afterImport.find_first_not_of('\0', importEnd) >= keptFrom)
        << "the image holds data past the new session's end (block " << after->importStart + *importSize << ")"
        << (keptFrom < afterImport.size() ? " before the other program's session" : "") << "\n" << said;

    const BurnResult without = Burn(image_, Source("n" + tag + ".bin", 50000 + k * 7, 2000 + k), Import::kNone);
    const std::string afterPlain = ReadAll(image_);
    const int64_t plainStart = NewSessionStart(afterImport, afterPlain);
    if (without.written) completed.insert(plainStart);
    said += "The burn without import said:\n" + without.said + "\n";
    std::map<int64_t, Files> read = ListedSessions(completed, said, &after->throughHead);
    if (!kept.offChain) {
      EXPECT_EQ(after->throughHead, -1) << "the table lists the session at block " << after->throughHead
                                        << " only through the head\n" << said;
    }
    otherKept(afterPlain, "without import");
    ASSERT_TRUE(without.written) << "the burn without import after the kill failed\n" << said;
    ASSERT_GT(plainStart, after->importStart) << said;
    std::set<int64_t> listed;
    for (const auto& r : read) listed.insert(r.first);

    // A session the killed burn completed stays, and is listed.
    if (whole) {
      EXPECT_TRUE(listed.count(start)) << "the killed burn's complete session at block " << start << " is not listed";
    }
    // Every earlier session as it was, listed or not.
    for (const auto& [s, names] : kept.sessions) {
      std::string err;
      if (!read.count(s)) read[s] = Extract(s, &err);
      EXPECT_EQ(Names(read[s]), names) << "the session at block " << s << "\n" << err;
      EXPECT_EQ(NotWhole(read[s]), "") << "the session at block " << s;
    }
    // The burn with import holds the files of the session the disc's
    // head presented (the killed burn's once it was made the newest, else
    // the one before) and its own; the newest session the file of the
    // last burn alone.
    ASSERT_TRUE(listed.count(after->importStart)) << "the burn with import is not listed";
    ASSERT_TRUE(listed.count(plainStart)) << "the burn without import is not listed";
    const std::set<std::string> project(withImport.names.begin(), withImport.names.end());
    EXPECT_EQ(Names(read[after->importStart]), project) << "the session written is not the project";
    std::set<std::string> expected = kept.presented;
    if (run.left == Left::kPresented || run.left == Left::kBurnEnded) expected = Names(read[start]);
    expected.insert("i" + tag + ".bin");
    EXPECT_EQ(project, expected) << "the import did not take the session the disc's head presented";
    std::string err;
    const Files newest = Extract(-1, &err);
    EXPECT_TRUE(err.empty()) << "the newest session does not extract:\n" << err << said;
    EXPECT_EQ(Names(newest), (std::set<std::string>{"n" + tag + ".bin"}));
    EXPECT_EQ(NotWhole(newest), "");
    for (const std::string& name : {"i" + tag + ".bin", "n" + tag + ".bin"}) {
      burned_.erase(name);
      fs::remove(src_ / name);
    }
  }

  // A scenario: `base` is the image every killed burn starts from, whose
  // sessions at `baseSessions` hold the files given; `moved` says whether
  // the writer moves the head past what the disc holds first; with `merge`
  // every killed burn imports session 1 and then the last one.
  void KillAtMoments(const std::string& label, const std::string& base,
                     const std::map<int64_t, std::set<std::string>>& baseSessions, bool moved, bool merge = false) {
    const fs::path big = Source("big.bin", 24 * 1024 * 1024 + 12345, 101);
    const auto t0 = Clock::now();

    // The burn left to its end: where it starts, what it adds.
    int64_t start = -1, growth = 0;
    Uninterrupted(base, big, merge ? Import::kMerge : Import::kNone, &start, &growth);
    if (HasFatalFailure()) return;
    const int64_t lastBase = baseSessions.rbegin()->first;
    if (moved) {
      EXPECT_GT(start, lastBase) << "the burn was not placed past what the disc holds";
    }

    Kept kept;
    kept.sessions = baseSessions;
    kept.presented = baseSessions.rbegin()->second;
    std::map<Left, int> left;
    int overwritten = 0, moments = 0;
    // A merged burn is killed at 10 moments at least.
    const std::vector<Moment> all = Moments(merge ? std::max(10, MomentsSetting()) : MomentsSetting());
    for (size_t k = 0; k < all.size(); ++k) {
      const Moment& m = all[k];
      const Import killedImports = merge ? Import::kMerge : k % 2 == 1 ? Import::kLast : Import::kNone;
      SCOPED_TRACE(label + ", killed " + m.Name() +
                   (killedImports == Import::kLast ? ", the killed burn importing" : ""));
      ++moments;
      const Run run = KilledBurn(base, big, killedImports, m, growth);
      ASSERT_TRUE(run.childOk) << "the killed burn failed before the kill:\n" << run.childSaid;
      ++left[run.left];
      if (run.start >= 0 || run.left == Left::kBurnEnded) {
        EXPECT_EQ(run.start, start) << "the killed burn began its session elsewhere";
      }
      After after;
      BurnsAfter(run, start, kept, std::to_string(k), k, "", &after);
      if (run.left == Left::kRemains && after.importStart == run.start) ++overwritten;
      if (HasFatalFailure()) return;
    }

    const int before = left[Left::kNothing] + left[Left::kHeadOnly];
    const int during = left[Left::kNoDescriptor] + left[Left::kRemains];
    const int after = left[Left::kWhole] + left[Left::kPresented];
    std::printf(
        "%s: %d moments in %.0f s. Killed before the session's first block: %d (image untouched %d, head moved "
        "only %d); while it was written: %d (left remains %d, nothing past its first blocks %d); after its data: %d "
        "(whole, not yet presented %d; presented %d); the burn ended first: %d. Remains the next burn wrote over: "
        "%d of %d.\n",
        label.c_str(), moments, std::chrono::duration<double>(Clock::now() - t0).count(), before,
        left[Left::kNothing], left[Left::kHeadOnly], during, left[Left::kRemains], left[Left::kNoDescriptor], after,
        left[Left::kWhole], left[Left::kPresented], left[Left::kBurnEnded], overwritten, left[Left::kRemains]);
    std::fflush(stdout);
  }

  // Two sessions burned by the writer: a.bin, then b.bin with a.bin
  // imported. Their starts and files in `sessions`.
  std::string TwoSessions(std::map<int64_t, std::set<std::string>>& sessions) {
    const BurnResult first = Burn(image_, Source("a.bin", 300001, 11), Import::kNone);
    EXPECT_TRUE(first.written) << first.said;
    const BurnResult second = Burn(image_, Source("b.bin", 200003, 12), Import::kLast);
    EXPECT_TRUE(second.written) << second.said;
    const std::vector<std::pair<int, int>> toc = Toc();
    EXPECT_EQ(toc.size(), 2u);
    if (toc.size() == 2) {
      sessions[toc[0].first] = {"a.bin"};
      sessions[toc[1].first] = {"a.bin", "b.bin"};
    }
    return ReadAll(image_);
  }

  fs::path dir_, src_, image_;
  std::map<std::string, std::string> burned_;
};

// Kills in pairs: a burn killed while its session is written leaves the
// rest of it; a second burn, importing the last session every other pair,
// writes over that rest from its start and is killed once its write has
// changed a block there (its descriptors at the rest's start + 16, or its
// data further on). The second file is smaller than the rest (its tail is
// taken back before the write) or, every third pair, larger (the write
// passes the rest's end). A pair counts where the second write began over
// the first one's rest. Then the burns after a kill, with their checks.
TEST_F(DiscBurnerKill, ABurnKilledOverTheRestOfAKilledBurn) {
  const auto t0 = Clock::now();
  Scenario sc;
  TwoSessionsAndAWholeBurn(&sc);
  if (HasFatalFailure()) return;

  Kept kept;
  kept.sessions = sc.sessions;
  kept.presented = sc.sessions.rbegin()->second;
  std::map<Left, int> firstLeft, secondLeft;
  int counted = 0, overwritten = 0;
  const size_t pairs = Runs(1, 1.0);
  for (size_t k = 0; k < pairs; ++k) {
    const Moment first{Moment::kGrown, Spread(k, pairs, 0.3, 0.9)};
    const Import firstImports = (k / 2) % 2 == 1 ? Import::kLast : Import::kNone;
    const Import secondImports = k % 2 == 0 ? Import::kLast : Import::kNone;
    const std::string tag = "p" + std::to_string(k);
    std::string context = "The first burn" + std::string(firstImports == Import::kLast ? " (importing)" : "") +
                          " was killed " + first.Name();
    SCOPED_TRACE("pair " + std::to_string(k) + ": the first burn killed " + first.Name());
    const Run one = KilledBurn(sc.base, sc.big, firstImports, first, sc.growth);
    ASSERT_TRUE(one.childOk) << "the first killed burn failed before the kill:\n" << one.childSaid;
    ++firstLeft[one.left];
    if (one.left != Left::kRemains) {
      // No rest to write over: the burns after this kill alone.
      After after;
      BurnsAfter(one, sc.start, kept, tag, k, context + ".\n", &after);
      if (HasFatalFailure()) return;
      continue;
    }
    EXPECT_EQ(one.start, sc.start) << "the first killed burn began its session elsewhere";
    const int64_t rest = one.start;
    const size_t restBytes = one.image.size() - size_t(rest) * kBlock;
    const size_t secondBytes = k % 3 == 2 ? restBytes + 3 * 1024 * 1024 + 777 : 5 * 1024 * 1024 + 777;
    const fs::path second = Source("second.bin", secondBytes, 300 + uint32_t(k));
    // Killed once the block `share` of its file's length past its
    // descriptors is written: a block of its session, which held the first
    // burn's bytes (or zeros, past the rest's end).
    Moment m{Moment::kBlockWritten, Spread(pairs - 1 - k, pairs, 0, 1)};
    m.block = rest + 16 + int64_t(m.share * double(secondBytes / kBlock - 1));
    context += ", leaving " + Describe(one.left, rest) + "; the second burn" +
               (secondImports == Import::kLast ? " (importing)" : "") + " of " + std::to_string(secondBytes) +
               " bytes was killed " + m.Name() + ".\n";
    SCOPED_TRACE("the second burn killed " + m.Name());
    const Run two = KilledBurn(one.image, second, secondImports, m, 0);
    ASSERT_TRUE(two.childOk) << "the second killed burn failed before the kill:\n" << context << two.childSaid;
    ++secondLeft[two.left];
    EXPECT_EQ(two.start, rest) << "the second burn did not begin its session at the rest's start\n" << context;
    // Begun over the rest: its own descriptors in place of the first's.
    if (two.start == rest && BlockOf(two.image, rest + 16) != BlockOf(one.image, rest + 16)) ++counted;
    After after;
    BurnsAfter(two, rest, kept, tag, k, context, &after);
    if (two.left == Left::kRemains && after.importStart == two.start) ++overwritten;
    if (HasFatalFailure()) return;
  }
  std::printf(
      "kills in pairs: %zu pairs in %.0f s, %d counted (the second write begun over the first one's rest). The first "
      "kill left: %s; the second: %s. Remains of the second the next burn wrote over: %d of %d.\n",
      pairs, std::chrono::duration<double>(Clock::now() - t0).count(), counted, Tally(firstLeft).c_str(),
      Tally(secondLeft).c_str(), overwritten, secondLeft[Left::kRemains]);
  std::fflush(stdout);
}

// A burn killed once the image file grew by a share of its session, then
// another program's session appended at the file's end, as genisoimage
// makes one to go there (the rest of the killed write claims the blocks it
// lies in): that session is kept byte for byte and reads whole at its own
// start through the burns after the kill, which go over the rest up to it
// and then after it.
TEST_F(DiscBurnerKill, AKilledBurnThenAnotherProgramsSession) {
  const auto t0 = Clock::now();
  Scenario sc;
  TwoSessionsAndAWholeBurn(&sc);
  if (HasFatalFailure()) return;

  std::map<Left, int> left;
  int inside = 0, keptWhole = 0, overwritten = 0, throughHead = 0;
  const size_t kills = Runs(3, 2.0 / 3);
  for (size_t k = 0; k < kills; ++k) {
    const Moment m{Moment::kGrown, Spread(k, kills, 0.15, 0.85)};
    const Import imports = k % 2 == 1 ? Import::kLast : Import::kNone;
    SCOPED_TRACE("killed " + m.Name() + (imports == Import::kLast ? ", the killed burn importing" : ""));
    const Run run = KilledBurn(sc.base, sc.big, imports, m, sc.growth);
    ASSERT_TRUE(run.childOk) << "the killed burn failed before the kill:\n" << run.childSaid;
    ++left[run.left];
    if (run.start >= 0 || run.left == Left::kBurnEnded) {
      EXPECT_EQ(run.start, sc.start) << "the killed burn began its session elsewhere";
    }

    // The other program's session, at the image's end padded to a block.
    Run appended = run;
    appended.image.resize((run.image.size() + kBlock - 1) / kBlock * kBlock, '\0');
    const int64_t at = int64_t(appended.image.size() / kBlock);
    const fs::path otherDir = dir_ / "other", otherIso = dir_ / "other.iso";
    std::error_code ec;
    fs::remove_all(otherDir, ec);
    fs::create_directories(otherDir);
    std::string& two = burned_["two.bin"];
    two = Noise(1'000'000 + k * 4099, 400 + uint32_t(k));
    WriteAll(otherDir / "two.bin", two);
    int status = 0;
    const std::string made = Shell("genisoimage -quiet -R -J -C 0," + std::to_string(at) + " -o " +
                                       otherIso.string() + " " + otherDir.string(),
                                   &status);
    ASSERT_EQ(status, 0) << made;
    Kept what;
    what.sessions = sc.sessions;
    what.sessions[at] = {"two.bin"};
    what.presented = sc.sessions.rbegin()->second;
    what.otherAt = at;
    what.other = ReadAll(otherIso);
    what.offChain = true;
    ASSERT_TRUE(PrimaryAt(what.other, 16)) << "genisoimage made no session";
    appended.image += what.other;
    WriteAll(image_, appended.image);
    const std::optional<uint32_t> claims = run.start >= 0 ? PrimaryAt(run.image, run.start + 16) : std::nullopt;
    if (run.left == Left::kRemains && claims && run.start + int64_t{*claims} > at + 16) ++inside;

    After after;
    BurnsAfter(appended, sc.start, what, "a" + std::to_string(k), k,
               "The killed burn was killed " + m.Name() + "; another program's session was appended at block " +
                   std::to_string(at) + ".\n",
               &after);
    if (run.left == Left::kRemains && after.importStart == run.start) ++overwritten;
    if (after.throughHead >= 0) ++throughHead;
    const std::string last = ReadAll(image_);
    if (last.size() >= size_t(at) * kBlock + what.other.size() &&
        last.compare(size_t(at) * kBlock, what.other.size(), what.other) == 0)
      ++keptWhole;
    if (HasFatalFailure()) return;
  }
  std::printf(
      "a kill, then another program's session: %zu kills in %.0f s, each leaving: %s; the other session inside what "
      "the rest claims: %d; remains the next burn wrote over, up to it: %d of %d; the other session byte for byte "
      "after both burns: %d of %zu; the last burn, after the other session, listed only through the head: %d.\n",
      kills, std::chrono::duration<double>(Clock::now() - t0).count(), Tally(left).c_str(), inside, overwritten,
      left[Left::kRemains], keptWhole, kills, throughHead);
  std::fflush(stdout);
}

// The head cut back to the end of session 1: the writer finds session 2,
// which the table no longer lists, moves the head past it and writes there.
TEST_F(DiscBurnerKill, ABurnThatMovesPastWhatTheDiscHolds) {
  std::map<int64_t, std::set<std::string>> sessions;
  TwoSessions(sessions);
  const std::vector<std::pair<int, int>> toc = Toc();
  ASSERT_EQ(toc.size(), 2u);
  SetHeadSize(image_, uint32_t(toc[0].first + toc[0].second));
  ASSERT_EQ(Toc().size(), 1u) << "the cut head still lists session 2";
  KillAtMoments("moved burn", ReadAll(image_), sessions, true);
}

// A burn that imports session 1 and then session 2, which was written
// without it: its project holds files of both, and those of session 1 are
// copied from the disc before the write. Killed at every moment, it leaves
// sessions 1 and 2 as they were.
TEST_F(DiscBurnerKill, ABurnThatMergesTwoImports) {
  std::map<int64_t, std::set<std::string>> sessions;
  const BurnResult first = Burn(image_, Source("a.bin", 10'000'000, 21), Import::kNone);
  ASSERT_TRUE(first.written) << first.said;
  const BurnResult second = Burn(image_, Source("b.bin", 200003, 22), Import::kNone);
  ASSERT_TRUE(second.written) << second.said;
  const std::vector<std::pair<int, int>> toc = Toc();
  ASSERT_EQ(toc.size(), 2u);
  sessions[toc[0].first] = {"a.bin"};
  sessions[toc[1].first] = {"b.bin"};
  KillAtMoments("merged burn", ReadAll(image_), sessions, false, true);
}

TEST_F(DiscBurnerKill, ABurnInPlace) {
  std::map<int64_t, std::set<std::string>> sessions;
  const std::string base = TwoSessions(sessions);
  ASSERT_EQ(sessions.size(), 2u);
  KillAtMoments("burn in place", base, sessions, false);
}


// A write made the disc's newest and then not told written (its flush
// fails) is taken back in steps: its checksum tags, the head as it was, its
// blocks. A take-back killed after each step (SIGKILL, in a child process),
// and on a device as it writes its second 1 MiB of zeros, leaves a medium
// the next burns write, with the last session imported and without: while
// the head still presents the session, it is listed (as after a kill just
// past its activation) and every listed session reads whole; once the head
// is back, the session is listed no more, and the next burn goes where it
// went. On an image file and on a loop device.
TEST_F(DiscBurnerKill, ATakeBackKilledAtEachStep) {
  struct Cut {
    const char* what;
    const char* setting;
    bool presented;  // the head still presents the session
  };
  const Cut onFile[] = {{"after its first tag", "step 1", true},
                        {"after its session tag", "step 2", true},
                        {"after the head", "step 3", false}};
  const Cut onDevice[] = {{"after its first tag", "step 1", true},
                          {"after its session tag", "step 2", true},
                          {"after the head", "step 3", false},
                          {"at its second 1 MiB of zeros", "zeros 2", false}};
  const fs::path image = image_;
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device ? "a loop device" : "an image file");
    const auto t0 = Clock::now();
    zen::testing::LoopDevice loop;
    image_ = image;
    if (device) {
      const fs::path backing = dir_ / "device.img";
      WriteAll(backing, "");
      fs::resize_file(backing, 32u << 20);
      loop = zen::testing::LoopDevice(backing.string());
      ASSERT_TRUE(loop) << "losetup: " << loop.Error();
      image_ = loop.Dev();
    } else {
      fs::remove(image_);
    }
    const BurnResult first = Burn(image_, Source("a.bin", 300001, 31), Import::kNone);
    ASSERT_TRUE(first.written) << first.said;
    const std::vector<std::pair<int, int>> toc = Toc();
    ASSERT_EQ(toc.size(), 1u);
    const std::string base = ReadAll(image_);
    const int64_t start = (toc[0].first + toc[0].second + 31) / 32 * 32;
    const fs::path file = Source("t.bin", (device ? 3 * 1024 * 1024 : 200000) + 777, 32);
    std::map<std::string, int> cuts;
    int k = 0;
    for (const Cut& cut : device ? std::vector<Cut>(std::begin(onDevice), std::end(onDevice))
                                 : std::vector<Cut>(std::begin(onFile), std::end(onFile))) {
      SCOPED_TRACE(std::string("the take-back killed ") + cut.what);
      const std::string tag = std::to_string(device) + std::to_string(++k);
      // The medium as the first burn left it.
      if (device) {
        std::fstream f(image_, std::ios::binary | std::ios::in | std::ios::out);
        f.write(base.data(), std::streamsize(base.size()));
      } else {
        WriteAll(image_, base);
      }
      const fs::path log = dir_ / "child.log";
      {
        Child child(log, {std::string(kChildImage) + "=" + image_.string(), std::string(kChildFile) + "=" + file.string(),
                          std::string(kChildTakeBack) + "=" + cut.setting});
        ASSERT_TRUE(child.Started());
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::minutes(3);
        while (!child.Ended(&status) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the take-back was not cut there:\n" << ReadAll(log);
      }
      ++cuts[cut.what];
      const std::string childSaid = ReadAll(log);
      const std::string killed = ReadAll(image_);
      const bool begun = PrimaryAt(killed, start + 16).has_value() || killed.size() > base.size();
      EXPECT_TRUE(begun || !cut.presented) << "the session was not written";
      std::set<int64_t> completed = {toc[0].first};
      if (cut.presented) completed.insert(start);
      const std::string context = std::string("The take-back was killed ") + cut.what + "; the killed burn said:\n" + childSaid;
      const std::map<int64_t, Files> listed = ListedSessions(completed, context);
      EXPECT_EQ(listed.count(start), cut.presented ? 1u : 0u) << context << TocText();
      // The burn with import takes the session the head presents.
      const BurnResult withImport = Burn(image_, Source("i" + tag + ".bin", 70000 + k, 40 + k), Import::kLast);
      ASSERT_TRUE(withImport.written) << context << withImport.said;
      const std::vector<std::pair<int, int>> afterImport = Toc();
      ASSERT_EQ(afterImport.size(), listed.size() + 1) << context << TocText();
      const int64_t importStart = afterImport.back().first;
      if (!cut.presented) {
        EXPECT_EQ(importStart, start) << "the burn did not go where the taken-back session was\n" << context;
      }
      // The killed burn's session holds its file alone.
      const std::set<std::string> expected = {cut.presented ? "t.bin" : "a.bin", "i" + tag + ".bin"};
      EXPECT_EQ(std::set<std::string>(withImport.names.begin(), withImport.names.end()), expected);
      completed.insert(importStart);
      const BurnResult without = Burn(image_, Source("n" + tag + ".bin", 50000 + k, 60 + k), Import::kNone);
      ASSERT_TRUE(without.written) << context << without.said;
      const std::vector<std::pair<int, int>> after = Toc();
      ASSERT_EQ(after.size(), afterImport.size() + 1) << context << TocText();
      completed.insert(after.back().first);
      const std::map<int64_t, Files> read = ListedSessions(completed, context);
      EXPECT_EQ(Names(read.count(importStart) ? read.at(importStart) : Files{}), expected);
      std::string err;
      const Files newest = Extract(-1, &err);
      EXPECT_EQ(Names(newest), (std::set<std::string>{"n" + tag + ".bin"})) << err;
      for (const std::string& name : {"i" + tag + ".bin", "n" + tag + ".bin"}) {
        burned_.erase(name);
        fs::remove(src_ / name);
      }
      if (HasFatalFailure()) return;
    }
    std::string tally;
    for (const auto& [what, n] : cuts) tally += (tally.empty() ? "" : ", ") + std::string(what) + " " + std::to_string(n);
    std::printf("take-backs killed on %s in %.0f s (each followed by a burn with import and one without): %s.\n",
                device ? "a loop device" : "an image file",
                std::chrono::duration<double>(Clock::now() - t0).count(), tally.c_str());
    std::fflush(stdout);
  }
  image_ = image;
}
}  // namespace
}  // namespace zen::burn
