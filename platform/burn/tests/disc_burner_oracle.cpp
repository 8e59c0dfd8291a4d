// The libburn writer on a file used as a drive, checked with xorriso and
// isoinfo.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "read_all.h"
#include "loop_device.h"
#include "shell.h"
#include "zen/base/write_signals.h"
#include "zen/burn/burner.h"
#include "zen/burn/xorriso_toc.h"

namespace fs = std::filesystem;

// A hold on the last step of libburn's write worker. The burner hands the
// write job its options through isoburn_disc_write; libburn's worker takes a
// reference to them, writes, sets the drive idle (on an image file it does
// so when it reads the file's size again after the write), drops that
// reference (burn_write_opts_free) and only then posts "Write thread on
// drive N ended". Earlier in the job the worker also frees the copy of the
// options it made for the drive, while the drive still reads as writing.
// While armed, the options the job is handed are noted, and the worker's
// call that drops its reference to them waits until the test releases it;
// every other call goes straight to libburn. The burner's call to
// isoburn_disc_write binds to the definition below, linked into the test
// program; libburn's own calls reach this burn_write_opts_free because the
// test program exports it (see CMakeLists.txt).
extern "C" {
struct burn_drive;
struct burn_disc;
struct burn_write_opts;
}

namespace worker_hold {
std::atomic<bool> armed{false}, holding{false}, release{false};
std::atomic<burn_write_opts*> jobOptions{nullptr};
// What burn_drive_get_status said when the worker was held (0: idle).
std::atomic<int> statusWhenHeld{-1};
std::atomic<int> held{0};
pthread_t testThread;
}  // namespace worker_hold

extern "C" {
int burn_drive_get_status(burn_drive* d, void* progress);  // 0: BURN_DRIVE_IDLE
burn_drive* burn_write_opts_get_drive(burn_write_opts* o);

void isoburn_disc_write(burn_write_opts* o, burn_disc* disc) {
  using Write = void (*)(burn_write_opts*, burn_disc*);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "isoburn_disc_write"));
  // Noted before the job starts: its worker may reach its last step before
  // the call returns.
  if (worker_hold::armed) worker_hold::jobOptions = o;
  real(o, disc);
}

void burn_write_opts_free(burn_write_opts* o) {
  using Free = void (*)(burn_write_opts*);
  static const Free real = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "burn_write_opts_free"));
  namespace h = worker_hold;
  if (h::armed && o && o == h::jobOptions && !pthread_equal(pthread_self(), h::testThread)) {
    h::armed = false;
    h::jobOptions = nullptr;
    // Nothing but this worker sets the drive idle during its job, so what
    // the drive reads here is what it will read throughout the hold.
    h::statusWhenHeld = burn_drive_get_status(burn_write_opts_get_drive(o), nullptr);
    ++h::held;
    h::holding = true;
    while (!h::release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    h::holding = false;
  }
  real(o);
}
}

// libisoburn's summary of a write, made to say "wrote well" while armed: a
// job's own errors must fail the write whatever the summary says. The
// burner's call binds to this definition, linked into the test program.
namespace wrote_well {
std::atomic<bool> lie{false};
std::atomic<int> lies{0};
}  // namespace wrote_well

extern "C" int isoburn_drive_wrote_well(burn_drive* d) {
  using Summary = int (*)(burn_drive*);
  static const Summary real = reinterpret_cast<Summary>(dlsym(RTLD_NEXT, "isoburn_drive_wrote_well"));
  const int r = real(d);
  if (!wrote_well::lie) return r;
  ++wrote_well::lies;
  return 1;
}

// libisofs' copy of a node into another tree, made to fail while armed for
// the name given: an import whose merge stops part way.
namespace tree_clone {
std::string failOn;
}  // namespace tree_clone

extern "C" int iso_image_tree_clone(void* image, void* node, void* parent, char* name, void** copy, int flag) {
  using Clone = int (*)(void*, void*, void*, char*, void**, int);
  static const Clone real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "iso_image_tree_clone"));
  if (!tree_clone::failOn.empty() && name && tree_clone::failOn == name) return -1;
  return real(image, node, parent, name, copy, flag);
}

// libburn's reads of the medium, made to fail while armed for any read
// that reaches into blocks [from, to): a medium that cannot give part of a
// file, as a scratched disc. libisoburn's own reads reach this definition
// because the test program exports it (see CMakeLists.txt).
namespace failing_read {
std::atomic<int64_t> from{-1}, to{-1};
std::atomic<int> failed{0};
}  // namespace failing_read

// While armed, each of those reads also tries the writer's lock on the
// image file at `path` (flock, as a second burn would) and counts whether
// it was held: what the writer reads of the medium after its write must be
// read before another burn can change it.
namespace lock_probe {
std::atomic<bool> armed{false};
std::string path;
std::atomic<int> held{0}, free{0};
void Probe() {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
    ++free;
  else if (errno == EWOULDBLOCK)
    ++held;
  ::close(fd);
}
}  // namespace lock_probe

// Every read of the medium made slower by `delayMs`, as on a slow stick: a
// signal the test sends finds the erase's read of the device part way.
namespace slow_reads {
std::atomic<int> delayMs{0};
}  // namespace slow_reads

extern "C" int burn_read_data(burn_drive* d, off_t byte_address, char data[], off_t data_size, off_t* data_count,
                              int flag) {
  using Read = int (*)(burn_drive*, off_t, char[], off_t, off_t*, int);
  static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "burn_read_data"));
  if (lock_probe::armed) lock_probe::Probe();
  if (slow_reads::delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slow_reads::delayMs));
  const int64_t first = byte_address / 2048, end = (byte_address + data_size + 2047) / 2048;
  if (failing_read::from >= 0 && first < failing_read::to && end > failing_read::from) {
    ++failing_read::failed;
    if (data_count) *data_count = 0;
    return 0;
  }
  return real(d, byte_address, data, data_size, data_count, flag);
}

// libisoburn's activation of a written session, which on image files
// writes the head at blocks 0-31 that presents it as the newest; while
// armed, a change the test makes to the medium follows it.
namespace activation {
std::function<void()> then;
}  // namespace activation

extern "C" int isoburn_activate_session(burn_drive* d) {
  using Activate = int (*)(burn_drive*);
  static const Activate real = reinterpret_cast<Activate>(dlsym(RTLD_NEXT, "isoburn_activate_session"));
  const int r = real(d);
  if (std::function<void()> change = std::exchange(activation::then, nullptr)) change();
  return r;
}

// libisoburn's erase, followed while armed by a change the test makes to
// the medium, before the erase's own checks of what it left.
namespace erase_hook {
std::function<void()> then;
}  // namespace erase_hook

extern "C" void isoburn_disc_erase(burn_drive* d, int fast) {
  using Erase = void (*)(burn_drive*, int);
  static const Erase real = reinterpret_cast<Erase>(dlsym(RTLD_NEXT, "isoburn_disc_erase"));
  real(d, fast);
  if (std::function<void()> change = std::exchange(erase_hook::then, nullptr)) change();
}

// Writes of 1 MiB or more (a complete erase's zeros) made slower by
// `delayMs` each, as on a stick that writes 30 MB/s: a signal the test
// sends finds the erase part way. The burner's calls (built with 64-bit
// file offsets) bind to this definition, linked into the test program.
namespace slow_writes {
std::atomic<int> delayMs{0};
}  // namespace slow_writes

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) {
  using Write = ssize_t (*)(int, const void*, size_t, off64_t);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "pwrite64"));
  if (slow_writes::delayMs > 0 && size >= (1u << 20))
    std::this_thread::sleep_for(std::chrono::milliseconds(slow_writes::delayMs));
  return real(fd, data, size, at);
}

// libisoburn's acquisition of a drive, made to fail while `failures` is
// above zero (one failure a call): a drive that cannot be taken again, as
// when its tray was opened or it was unplugged.
namespace reacquire {
std::atomic<int> failures{0};
}  // namespace reacquire

extern "C" int isoburn_drive_aquire(void* infos, char* adr, int flag) {
  using Acquire = int (*)(void*, char*, int);
  static const Acquire real = reinterpret_cast<Acquire>(dlsym(RTLD_NEXT, "isoburn_drive_aquire"));
  if (reacquire::failures > 0) {
    --reacquire::failures;
    return 0;
  }
  return real(infos, adr, flag);
}

// libisoburn's revocation of a prepared session, made while armed to return
// before the image generator it stops has ended, as a generator blocked on
// a full fifo may: the first look at the generator after the revocation
// finds it still running, and it says its last words ("Image write
// cancelled") as it ends, right then. The burner's calls bind to these
// definitions, linked into the test program.
namespace late_generator {
std::atomic<bool> armed{false}, running{false};
std::atomic<int> revoked{0};
}  // namespace late_generator

extern "C" int iso_msgs_submit(int error_code, char msg_text[], int os_errno, char severity[], int origin);

extern "C" int isoburn_cancel_prepared_write(burn_drive* input, burn_drive* output, int flag) {
  using Cancel = int (*)(burn_drive*, burn_drive*, int);
  static const Cancel real = reinterpret_cast<Cancel>(dlsym(RTLD_NEXT, "isoburn_cancel_prepared_write"));
  const int r = real(input, output, flag);
  if (late_generator::armed.exchange(false)) {
    late_generator::running = true;
    ++late_generator::revoked;
  }
  return r;
}

extern "C" int iso_image_generator_is_running(void* image) {
  using Running = int (*)(void*);
  static const Running real = reinterpret_cast<Running>(dlsym(RTLD_NEXT, "iso_image_generator_is_running"));
  if (late_generator::running.exchange(false)) {
    char text[] = "Image write cancelled", severity[] = "MISHAP";
    iso_msgs_submit(static_cast<int>(0xE830FFFF), text, 0, severity, 0);  // ISO_CANCELED
    return 1;
  }
  return real(image);
}

// The length of a file set with ftruncate, made to fail while `failures` is
// above zero (one failure a call), as on a file system that refuses it: the
// burner's calls (built with 64-bit file offsets) bind to this definition,
// linked into the test program.
namespace truncation {
std::atomic<int> failures{0};
}  // namespace truncation

extern "C" int ftruncate64(int fd, off64_t length) {
  using Truncate = int (*)(int, off64_t);
  static const Truncate real = reinterpret_cast<Truncate>(dlsym(RTLD_NEXT, "ftruncate64"));
  if (truncation::failures > 0) {
    --truncation::failures;
    errno = EIO;
    return -1;
  }
  return real(fd, length);
}

// The writer's flush of what a write wrote, made to fail while `failures`
// is above zero (one failure a call), as on a device whose writes fail only
// as the kernel writes them out: the writer flushes through its lock's
// descriptor, opened read-only; libburn's own flushes (of the descriptors
// it writes through) go straight on. The burner's calls bind to this
// definition, linked into the test program.
namespace flush_fault {
std::atomic<int> failures{0};
}  // namespace flush_fault

extern "C" int fsync(int fd) {
  using Sync = int (*)(int);
  static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
  if (flush_fault::failures > 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    --flush_fault::failures;
    errno = EIO;
    return -1;
  }
  return real(fd);
}

// Writes of blocks through libburn (the head put back, the blocks a
// take-back makes zeros, descriptors marked; libisoburn's too, such as the
// head a session's activation writes), made to fail while `fails` says so
// of the write of `count` blocks at block `lba`, as on a medium that
// refuses writes there. libisoburn's calls reach this definition because
// the test program defines a symbol libisoburn takes from libburn.
namespace write_fault {
std::function<bool(int64_t lba, int64_t count)> fails;
std::atomic<int> failed{0};
}  // namespace write_fault

extern "C" int burn_random_access_write(burn_drive* d, off_t byte_address, char* data, off_t data_count, int flag) {
  using Write = int (*)(burn_drive*, off_t, char*, off_t, int);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "burn_random_access_write"));
  if (write_fault::fails && write_fault::fails(byte_address / 2048, data_count / 2048)) {
    ++write_fault::failed;
    return 0;
  }
  return real(d, byte_address, data, data_count, flag);
}

// libisofs' MD5, declared here as the hooks above declare its functions
// (its header declares them otherwise).
extern "C" int iso_md5_start(void** context);
extern "C" int iso_md5_compute(void* context, char* data, int length);
extern "C" int iso_md5_end(void** context, char result[16]);

namespace zen::burn {
namespace {

using zen::testing::Shell;

// libisofs' MD5 of some bytes in lower-case hex, as a checksum tag holds it.
std::string Md5Hex(const char* data, std::size_t size) {
  void* ctx = nullptr;
  char sum[16] = {0};
  if (iso_md5_start(&ctx) == 1) {
    iso_md5_compute(ctx, const_cast<char*>(data), static_cast<int>(size));
    iso_md5_end(&ctx, sum);
  }
  std::string hex;
  char two[3];
  for (unsigned char c : std::string(sum, 16)) {
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

// Latin-1 bytes as UTF-8 (isoinfo prints Joliet names in ISO 8859-1).
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void WriteFile(const fs::path& p, size_t bytes, char fill = 'x') {
  std::ofstream f(p, std::ios::binary);
  f << std::string(bytes, fill);
}

class DiscBurnerOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zen_burn_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    iso_ = dir_ / "disc.iso";
    data_ = dir_ / "data";
    fs::create_directories(data_ / "sub" / "deep");
    WriteFile(data_ / "sub" / "deep" / "note.txt", 100);
    WriteFile(data_ / "empty.bin", 0);
    WriteFile(data_ / "big.bin", 3 * 1024 * 1024, 'b');
    WriteFile(data_ / "with blanks.txt", 10);
    WriteFile(data_ / "Prüfung.txt", 20);
    setenv("ZENTARO_BURN_DRIVES", ("stdio:" + iso_.string()).c_str(), 1);
    burner_ = OpenDiscBurner();
    ASSERT_TRUE(burner_);
    const std::vector<std::string> names = burner_->DriveNames();
    ASSERT_FALSE(names.empty());
    ASSERT_EQ(names.back(), "stdio file " + iso_.string());
    ASSERT_TRUE(burner_->SelectDrive(static_cast<int>(names.size()) - 1));
  }
  void TearDown() override {
    burner_.reset();
    unsetenv("ZENTARO_BURN_DRIVES");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Polls until the event of `kind` arrives; the debug lines are kept.
  // With `abortOnBytes`, the write is aborted once more than `abortPast`
  // bytes of it are written.
  BurnEvent WaitFor(BurnEvent::Kind kind, bool abortOnBytes = false, int64_t abortPast = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < end) {
      if (abortOnBytes && burner_->BytesWritten() > abortPast) {
        abortOnBytes = false;
        EXPECT_TRUE(burner_->Busy());
        burner_->Abort();
      }
      for (const BurnEvent& e : burner_->Poll()) {
        if (e.kind == BurnEvent::DebugMessage) debug_.push_back(e.text);
        if (e.kind == BurnEvent::FinalizingTrack) finalized_ = true;
        if (e.kind == kind) return e;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no event";
    return {};
  }

  std::string Toc() { return Shell("xorriso -indev stdio:" + iso_.string() + " -toc"); }

  // Some media here are a hundred megabytes: read in one read.
  static std::string ReadAll(const fs::path& p) { return zen::testing::ReadAll(p); }

  // A write of the project with libburn's worker held in its last step
  // (the drive idle, its end not posted): the burner is polled while it is
  // held, `whileHeld` runs, and the worker is let go. The drive must read
  // idle at the hold. Each wait is bounded as WaitFor's.
  struct HeldWrite {
    bool held = false, doneWhileHeld = false, done = false, success = false;
    std::string text;
  };
  HeldWrite WriteHeld(const std::function<void()>& whileHeld) {
    namespace h = worker_hold;
    h::testThread = pthread_self();
    HeldWrite w;
    const int heldBefore = h::held;
    h::release = false;
    h::jobOptions = nullptr;
    h::statusWhenHeld = -1;
    h::armed = true;
    const size_t debugBefore = debug_.size();
    const auto start = std::chrono::steady_clock::now();
    if (!burner_->StartWrite()) {
      h::armed = false;
      w.text = "StartWrite refused";
      return w;
    }
    auto poll = [&] {
      for (const BurnEvent& e : burner_->Poll()) {
        if (e.kind == BurnEvent::DebugMessage) debug_.push_back(e.text);
        if (e.kind == BurnEvent::WriteDone) {
          w.done = true;
          w.success = e.success;
          w.text = e.text;
        }
      }
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!h::holding && !w.done && std::chrono::steady_clock::now() < end) {
      poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    w.held = h::holding;
    if (w.held) {
      EXPECT_EQ(h::statusWhenHeld, 0) << "the worker was held while the drive did not read idle";
      // Held: the form polls once a second, the test many times more.
      for (int i = 0; i < 100 && !w.done; ++i) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      w.doneWhileHeld = w.done;
      EXPECT_TRUE(burner_->Busy());
      if (whileHeld) whileHeld();
    } else {
      // Why not: the job may have been refused or failed before it ended.
      std::string lines;
      for (size_t i = debugBefore; i < debug_.size(); ++i) lines += "\n  " + debug_[i];
      if (lines.empty()) lines = " nothing";
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "The write was not held (%s after %lld ms; result: %s). The burner said:%s\n",
                   w.done ? "ended" : "no end", static_cast<long long>(ms), w.text.c_str(), lines.c_str());
    }
    h::release = true;
    end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!w.done && std::chrono::steady_clock::now() < end) {
      poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    h::armed = false;
    h::jobOptions = nullptr;
    EXPECT_EQ(h::held, heldBefore + (w.held ? 1 : 0));
    return w;
  }

  static std::string SessionLines(const std::string& toc) {
    std::string out;
    for (size_t p = toc.find("ISO session"); p != std::string::npos; p = toc.find("ISO session", p + 1))
      out += toc.substr(p, toc.find('\n', p) - p) + "\n";
    return out;
  }

  int Sessions() { return static_cast<int>(XorrisoSessions(Toc()).size()); }

  // The writer's log lines so far, one a line.
  std::string Said() const {
    std::string out;
    for (const std::string& l : debug_) out += l + "\n";
    return out;
  }

  // The text of the last debug line the burner has queued: where a refusal
  // says why.
  std::string LastDebugLine() {
    std::string last;
    for (const BurnEvent& e : burner_->Poll()) {
      if (e.kind != BurnEvent::DebugMessage) continue;
      debug_.push_back(e.text);
      last = e.text;
    }
    return last;
  }

  // Bytes that differ from file to file, so a file read back equal is that
  // file.
  static uint32_t Le32(const std::string& b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
  }

  static std::string Noise(size_t bytes, uint32_t seed) {
    std::string out(bytes, '\0');
    for (char& c : out) {
      seed = seed * 1664525u + 1013904223u;
      c = static_cast<char>(seed >> 24);
    }
    return out;
  }

  // The sessions of `image` as xorriso lists them.
  static std::vector<std::pair<int, int>> TocSessions(const fs::path& image) {
    return XorrisoSessions(Shell("xorriso -indev stdio:" + image.string() + " -toc"));
  }

  // After a write not told written: the next write without import (at
  // block `at` when not -1) and one with the last session imported, each
  // written and listing every session listed before it (`told`); the list
  // after them.
  std::vector<std::pair<int, int>> NextWritesAreWritten(const fs::path& medium, std::vector<std::pair<int, int>> told,
                                                        int at = -1) {
    for (const bool import : {false, true}) {
      SCOPED_TRACE(import ? "the next write, with import" : "the next write, without import");
      burner_->ClearImage();
      if (import) {
        EXPECT_TRUE(burner_->ImportSession(burner_->SessionCount())) << LastDebugLine();
      }
      EXPECT_TRUE(burner_->AddFile("/", (data_ / (import ? "Prüfung.txt" : "empty.bin")).string()));
      if (!burner_->StartWrite()) {
        ADD_FAILURE() << LastDebugLine();
        return told;
      }
      const BurnEvent again = WaitFor(BurnEvent::WriteDone);
      EXPECT_TRUE(again.success) << again.text << "\n" << Said();
      const auto toc = TocSessions(medium);
      EXPECT_EQ(toc.size(), told.size() + 1) << Shell("xorriso -indev stdio:" + medium.string() + " -toc");
      EXPECT_TRUE(toc.size() > told.size() && std::equal(told.begin(), told.end(), toc.begin()));
      if (!import && at >= 0 && !toc.empty()) {
        EXPECT_EQ(toc.back().first, at) << "the next write did not go over what the take-back left";
      }
      told = toc;
    }
    return told;
  }

  // The files of the root of the session at block `sbsector` (-1: the one
  // the image presents as its newest) as xorriso extracts them, by name.
  std::map<std::string, std::string> RootFiles(const fs::path& image, int sbsector = -1) {
    const fs::path out = dir_ / "extracted";
    std::error_code ec;
    fs::remove_all(out, ec);
    Shell("xorriso -osirrox on " + (sbsector >= 0 ? "-load sbsector " + std::to_string(sbsector) + " " : "") +
          "-indev stdio:" + image.string() + " -extract / " + out.string());
    std::map<std::string, std::string> files;
    if (fs::is_directory(out))
      for (const fs::directory_entry& e : fs::directory_iterator(out))
        if (e.is_regular_file()) files[e.path().filename().string()] = ReadAll(e.path());
    fs::remove_all(out, ec);
    return files;
  }

  // The block at which a write that made `after` of `before` began its
  // session: the first 32-block boundary from 32 on where `after` holds a
  // primary volume descriptor at +16 that `before` did not; -1 if none.
  static int NewSessionStart(const std::string& before, const std::string& after) {
    for (std::size_t s = 32; (s + 17) * 2048 <= after.size(); s += 32) {
      const std::size_t at = (s + 16) * 2048;
      if (after.compare(at, 7, "\x01" "CD001\x01") == 0 &&
          (before.size() < at + 2048 || before.compare(at, 2048, after, at, 2048) != 0))
        return int(s);
    }
    return -1;
  }

  // The extents, in bytes, of the partitions the MBR of `image` names past
  // the head (blocks 0-31, which every session rewrites).
  static std::vector<std::pair<std::size_t, std::size_t>> MbrPartitions(const std::string& image) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (image.size() < 512 || image.compare(510, 2, "\x55\xAA") != 0) return out;
    auto le32 = [&](std::size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(image[at + i]);
      return std::size_t(v);
    };
    for (std::size_t e = 446; e < 510; e += 16) {
      const std::size_t first = le32(e + 8) * 512, bytes = le32(e + 12) * 512;
      if (image[e + 4] != 0 && first >= 32 * 2048) out.push_back({first, bytes});
    }
    return out;
  }

  // True when `after` holds every block of `before` from 32 up to `start`
  // as it was, and `before` held nothing but zeros from `start` on.
  static bool Unchanged(const std::string& before, const std::string& after, int start) {
    const std::size_t from = 32 * 2048, to = std::min(before.size(), std::size_t(start) * 2048);
    if (after.size() < to || (to > from && after.compare(from, to - from, before, from, to - from) != 0)) return false;
    return to >= before.size() || before.find_first_not_of('\0', to) == std::string::npos;
  }

  // The first block of a file of the tree `image`'s head presents, from its
  // Rock Ridge entry (isoinfo -l lists "[ block 00]" before each name).
  static int FileBlock(const fs::path& image, const std::string& name) {
    const std::string list = Shell("isoinfo -R -l -i " + image.string());
    const size_t at = list.find(" " + name);
    const size_t open = at == std::string::npos ? at : list.rfind('[', at);
    return open == std::string::npos ? -1 : std::atoi(list.c_str() + open + 1);
  }

  // Sets a volume descriptor's volume-space size (bytes 80-87, both byte
  // orders) in the image's block `block`.
  static void SetVolumeSize(const fs::path& image, int block, uint32_t blocks) {
    char both[8];
    for (int i = 0; i < 4; ++i) {
      both[i] = static_cast<char>(blocks >> (8 * i));
      both[7 - i] = static_cast<char>(blocks >> (8 * i));
    }
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(block) * 2048 + 80);
    f.write(both, 8);
  }

  // Writes two sessions on an empty disc, `first` and then `second` over
  // the first imported; returns a copy of the disc, and in `firstHead` the
  // disc's head (blocks 0-31) as the first session left it.
  fs::path TwoSessions(const fs::path& first, const fs::path& second, std::string& firstHead) {
    std::error_code ec;
    fs::remove(iso_, ec);
    EXPECT_TRUE(burner_->Load());
    burner_->ClearImage();
    for (const fs::path& file : {first, second}) {
      if (file == second) {
        firstHead = ReadAll(iso_).substr(0, 32 * 2048);
        burner_->ClearImage();
        EXPECT_TRUE(burner_->ImportSession(1));
      }
      EXPECT_TRUE(burner_->AddFile("/", file.string()));
      if (!burner_->StartWrite()) {
        ADD_FAILURE() << "not written: " << LastDebugLine();
        return {};
      }
      EXPECT_TRUE(WaitFor(BurnEvent::WriteDone).success);
    }
    const fs::path two = dir_ / "two.iso";
    fs::copy_file(iso_, two, fs::copy_options::overwrite_existing);
    return two;
  }

  // Makes an image of `source` with another program (`command` and its
  // options, then -o `out`). Such a program may fail on a loaded machine
  // for reasons of its own: what it said goes to the log, and it is tried
  // once more.
  static bool MakeImage(const std::string& command, const fs::path& out, const fs::path& source) {
    for (int attempt = 1; attempt <= 2; ++attempt) {
      int status = 0;
      const std::string said = Shell(command + " -o " + out.string() + " " + source.string(), &status);
      if (status == 0) return true;
      std::fprintf(stderr, "%s (attempt %d) exited with %d:\n%s\n", command.c_str(), attempt, status, said.c_str());
    }
    return false;
  }

  // Writes the session checksum tag of the writer's session at `start` (in
  // its last block, its descriptor's size counted from its start, or
  // `blocks` when given) afresh, matching the blocks it covers as they are
  // now.
  static void Retag(const fs::path& image, int start, uint32_t blocks = 0) {
    const std::string all = ReadAll(image);
    const std::string pvd = all.substr(std::size_t(start + 16) * 2048, 2048);
    const uint32_t size = blocks ? blocks : Le32(pvd, 80);
    const uint32_t at = static_cast<uint32_t>(start) + size - 1;
    const std::string covered = all.substr(std::size_t(start) * 2048, std::size_t(at - start) * 2048);
    char text[256];
    int n = std::snprintf(text, sizeof text, "libisofs_checksum_tag_v1 pos=%u range_start=%u range_size=%u md5=%s", at,
                          static_cast<uint32_t>(start), at - static_cast<uint32_t>(start),
                          Md5Hex(covered.data(), covered.size()).c_str());
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " self=%s\n",
                       Md5Hex(text, static_cast<size_t>(n)).c_str());
    std::string block(2048, '\0');
    block.replace(0, static_cast<size_t>(n), text, static_cast<size_t>(n));
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(at) * 2048);
    f.write(block.data(), 2048);
  }

  // Sets the data length of the root folder's record (bytes 10-17, both
  // byte orders) in the primary volume descriptor of the image's head.
  static void SetRootSize(const fs::path& image, uint32_t bytes) {
    char both[8];
    for (int i = 0; i < 4; ++i) both[i] = both[7 - i] = static_cast<char>(bytes >> (8 * i));
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(16 * 2048 + 156 + 10);
    f.write(both, 8);
  }

  // `backing` as a block device in the burner's drive, the burner of the
  // image file kept aside until it goes.
  struct LoopDevice {
    DiscBurnerOracle* test = nullptr;
    zen::testing::LoopDevice loop;
    std::string dev;
    std::unique_ptr<DiscBurner> aside;
    LoopDevice() = default;
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice(LoopDevice&& o) noexcept
        : test(std::exchange(o.test, nullptr)), loop(std::move(o.loop)), dev(std::move(o.dev)), aside(std::move(o.aside)) {}
    // The burner on the device goes before the device does.
    ~LoopDevice() {
      if (test) test->burner_ = std::move(aside);
    }
  };
  // A tmpfs of `size` ("4m") mounted at `at` while the guard lives: a
  // small file system that fills under a loop device's backing file.
  struct Tmpfs {
    fs::path at;
    bool mounted = false;
    std::string said;
    ~Tmpfs() {
      if (mounted) Shell("umount " + at.string());
    }
  };
  static std::unique_ptr<Tmpfs> MountTmpfs(const fs::path& at, const std::string& size) {
    auto t = std::make_unique<Tmpfs>();
    t->at = at;
    int status = 0;
    t->said = Shell("mount -t tmpfs -o size=" + size + " tmpfs " + at.string(), &status);
    t->mounted = status == 0;
    return t;
  }

  LoopDevice OnLoopDevice(const fs::path& backing) {
    LoopDevice l;
    l.loop = zen::testing::LoopDevice(backing.string());
    if (!l.loop) {
      ADD_FAILURE() << "losetup: " << l.loop.Error();
      return l;
    }
    l.test = this;
    l.dev = l.loop.Dev();
    l.aside = std::move(burner_);
    setenv("ZENTARO_BURN_DRIVES", ("stdio:" + l.dev).c_str(), 1);
    burner_ = OpenDiscBurner();
    if (!burner_ || !burner_->SelectDrive(static_cast<int>(burner_->DriveNames().size()) - 1)) {
      ADD_FAILURE() << "the loop device cannot be selected";
      l.dev.clear();
      l.loop.Detach();
    }
    debug_.clear();
    return l;
  }

  // Two sessions xorriso writes on a new image file `out` (it pads each),
  // `first` and then `second` added, each at the disc path given; the
  // sessions as xorriso lists them, none when it failed.
  static std::vector<std::pair<int, int>> XorrisoSessions2(const fs::path& out, const fs::path& first,
                                                           const std::string& firstAt, const fs::path& second,
                                                           const std::string& secondAt) {
    int status = 0;
    const std::string said = Shell("xorriso -dev stdio:'" + out.string() + "' -map '" + first.string() + "' " +
                                       firstAt + " -commit -map '" + second.string() + "' " + secondAt + " -commit",
                                   &status);
    if (status != 0) {
      ADD_FAILURE() << said;
      return {};
    }
    return TocSessions(out);
  }

  // A folder of four sparse files of 64 MiB: 256 MiB keep the writer busy
  // long enough to be aborted.
  fs::path SparseFolder() {
    const fs::path sparse = dir_ / "sparse";
    fs::create_directories(sparse);
    for (int i = 0; i < 4; ++i) {
      std::ofstream f(sparse / ("part" + std::to_string(i)), std::ios::binary);
      f.seekp(64 * 1024 * 1024 - 1);
      f.put('\0');
    }
    return sparse;
  }

  // `image` with a DOS MBR at block 0 whose first entry is `entry`.
  static std::string WithMbr(std::string image, const unsigned char (&entry)[16]) {
    image.replace(446, 16, reinterpret_cast<const char*>(entry), 16);
    image[510] = 0x55;
    image[511] = static_cast<char>(0xAA);
    return image;
  }
  // `image` with a partition of bytes from `seed` at blocks 3000-3099
  // (sectors 12000-12399) that its MBR names.
  static std::string WithPartition(std::string image, uint32_t seed) {
    image.resize(3100 * 2048, '\0');
    image.replace(3000 * 2048, 100 * 2048, Noise(100 * 2048, seed));
    static constexpr unsigned char entry[16] = {0, 0, 0, 0, 0x83, 0, 0, 0, 0xE0, 0x2E, 0, 0, 0x90, 0x01, 0, 0};
    return WithMbr(image, entry);
  }
  // An entry of type 0xEE from sector 1 naming 2^32 - 1 sectors, as a GPT
  // disc's protective MBR does.
  static constexpr unsigned char kProtective[16] = {0, 0, 2, 0, 0xEE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

  // `path` made anew as `bytes` bytes of zeros (a hole).
  static void Zeros(const fs::path& path, std::uintmax_t bytes) {
    std::error_code ec;
    fs::remove(path, ec);
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, bytes);
  }
  // Runs `command`, which must succeed.
  static void ShellOk(const std::string& command) {
    int status = 0;
    const std::string said = Shell(command, &status);
    EXPECT_EQ(status, 0) << command << "\n" << said;
  }

  // A fresh medium in the drive: the image file emptied, or with `device`
  // a loop device over 128 MiB of zeros. What to read the medium as (the
  // device itself: its blocks, not its backing file's); empty when the
  // device could not be had.
  fs::path FreshMedium(bool device, std::optional<LoopDevice>& loop) {
    std::error_code ec;
    loop.reset();
    if (!device) {
      fs::remove(iso_, ec);
      EXPECT_TRUE(burner_->Load());
      return iso_;
    }
    const fs::path backing = dir_ / "device.img";
    Zeros(backing, 128u << 20);
    loop.emplace(OnLoopDevice(backing));
    return loop->dev.empty() ? fs::path() : fs::path(loop->dev);
  }

  // Puts `image` in the drive in place of the disc there.
  // A new disc (the image file removed) holding one session of `file`.
  bool NewDiscWith(const fs::path& file) {
    std::error_code ec;
    fs::remove(iso_, ec);
    if (!burner_->Load()) return false;
    burner_->ClearImage();
    if (!burner_->AddFile("/", file.string())) return false;
    if (!burner_->StartWrite()) {
      ADD_FAILURE() << LastDebugLine();
      return false;
    }
    return WaitFor(BurnEvent::WriteDone).success;
  }

  void Insert(const fs::path& image) {
    fs::copy_file(image, iso_, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(burner_->Load());
    burner_->ClearImage();
  }

  fs::path dir_, iso_, data_;
  std::unique_ptr<DiscBurner> burner_;
  std::vector<std::string> debug_;
  bool finalized_ = false;
};

TEST_F(DiscBurnerOracle, FileDriveBurnsAFolderReadableEverywhere) {
  EXPECT_EQ(burner_->DiscType(), kDvdRam);
  EXPECT_EQ(burner_->DiscTypeName(), "stdio file");
  const DriveCaps caps = burner_->Capabilities();
  EXPECT_TRUE(caps.writeDvdRam && caps.readDvdRam && caps.writeTest);
  EXPECT_EQ(caps.maxWriteSpeed, 0);
  EXPECT_TRUE(burner_->TestUnitReady(5000));
  EXPECT_EQ(burner_->SessionCount(), 0);
  EXPECT_GT(burner_->FreeBlocks(), 0);

  for (const fs::directory_entry& e : fs::directory_iterator(data_)) {
    if (e.is_directory()) {
      EXPECT_TRUE(burner_->AddFolder("\\", e.path().string()));
    } else {
      EXPECT_TRUE(burner_->AddFile("/", e.path().string()));
    }
  }
  // A name already in the folder is not replaced.
  EXPECT_FALSE(burner_->AddFile("/", (data_ / "big.bin").string()));
  EXPECT_TRUE(burner_->IsFolder("\\sub\\deep"));
  EXPECT_FALSE(burner_->IsFolder("/big.bin"));
  const std::vector<ImageEntry> root = burner_->List("\\");
  EXPECT_EQ(root.size(), 5u);
  for (const ImageEntry& e : root) {
    EXPECT_FALSE(e.fromDisc);
    if (e.name == "big.bin") {
      EXPECT_EQ(e.size, 3 * 1024 * 1024);
    }
  }
  // 3 MiB of data plus the tree.
  const int64_t blocks = burner_->ImageBlocks();
  EXPECT_GT(blocks, 1536);
  EXPECT_LT(blocks, 1536 + 400);

  burner_->SetVolumeId("ARCHIVE");
  ASSERT_TRUE(burner_->StartWrite());
  const BurnEvent done = WaitFor(BurnEvent::WriteDone);
  EXPECT_TRUE(done.success) << done.text;
  EXPECT_EQ(done.text, "Write successful");
  EXPECT_FALSE(burner_->Busy());

  EXPECT_NE(Shell("isoinfo -d -i " + iso_.string()).find("Volume id: ARCHIVE"), std::string::npos);
  const std::string files = Shell("xorriso -indev stdio:" + iso_.string() + " -find / -type f");
  for (const char* f : {"/big.bin", "/empty.bin", "/with blanks.txt", "/Prüfung.txt", "/sub/deep/note.txt"})
    EXPECT_NE(files.find(f), std::string::npos) << f << "\n" << files;
  const fs::path out = dir_ / "out";
  int st = 0;
  Shell("xorriso -osirrox on -indev stdio:" + iso_.string() + " -extract / " + out.string(), &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(Shell("diff -r " + data_.string() + " " + out.string(), &st), "");
  EXPECT_EQ(st, 0);
  const std::string joliet = Latin1ToUtf8(Shell("isoinfo -J -f -i " + iso_.string()));
  EXPECT_NE(joliet.find("/Prüfung.txt"), std::string::npos) << joliet;
  EXPECT_NE(joliet.find("/with blanks.txt"), std::string::npos) << joliet;
  EXPECT_EQ(burner_->SessionCount(), 1);
}

TEST_F(DiscBurnerOracle, SecondSessionWithAndWithoutImport) {
  ASSERT_TRUE(burner_->AddFolder("/", (data_ / "sub").string()));
  burner_->SetVolumeId("FIRST");
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  ASSERT_EQ(burner_->SessionCount(), 1);

  // Without the import the new session holds the new file alone.
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  EXPECT_EQ(burner_->SessionCount(), 2);
  EXPECT_EQ(Sessions(), 2);
  std::string files = Shell("xorriso -indev stdio:" + iso_.string() + " -find / -type f");
  EXPECT_NE(files.find("/with blanks.txt"), std::string::npos);
  EXPECT_EQ(files.find("note.txt"), std::string::npos) << files;

  // Importing session 1 and adding a file: the newest tree holds both.
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "empty.bin").string()));
  ASSERT_TRUE(burner_->ImportSession(1));
  const std::vector<ImageEntry> root = burner_->List("/");
  ASSERT_EQ(root.size(), 2u);
  for (const ImageEntry& e : root) EXPECT_EQ(e.fromDisc, e.name == "sub") << e.name;
  const std::vector<ImageEntry> deep = burner_->List("/sub/deep");
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_TRUE(deep[0].fromDisc);
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  EXPECT_EQ(Sessions(), 3);
  files = Shell("xorriso -indev stdio:" + iso_.string() + " -find / -type f");
  EXPECT_NE(files.find("/sub/deep/note.txt"), std::string::npos) << files;
  EXPECT_NE(files.find("/empty.bin"), std::string::npos) << files;
  EXPECT_EQ(files.find("with blanks"), std::string::npos) << files;
  const fs::path out = dir_ / "out";
  Shell("xorriso -osirrox on -indev stdio:" + iso_.string() + " -extract /sub " + out.string());
  int st = 0;
  EXPECT_EQ(Shell("diff -r " + (data_ / "sub").string() + " " + out.string(), &st), "");

  // The project, holding the entries of session 1, imports session 2: they
  // stay beside its tree, and still read from the disc.
  ASSERT_TRUE(burner_->ImportSession(2));
  std::vector<std::string> merged;
  for (const ImageEntry& e : burner_->List("/")) merged.push_back(e.name + (e.fromDisc ? " (disc)" : ""));
  std::sort(merged.begin(), merged.end());
  EXPECT_EQ(merged, (std::vector<std::string>{"empty.bin", "sub (disc)", "with blanks.txt (disc)"}));
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  const BurnEvent merge = WaitFor(BurnEvent::WriteDone);
  ASSERT_TRUE(merge.success) << merge.text << "\n" << Said();
  std::error_code ec;
  fs::remove_all(out, ec);
  Shell("xorriso -osirrox on -indev stdio:" + iso_.string() + " -extract / " + out.string());
  EXPECT_EQ(ReadAll(out / "sub" / "deep" / "note.txt"), std::string(100, 'x'));
  EXPECT_EQ(ReadAll(out / "with blanks.txt"), std::string(10, 'x'));

  // A session that is not there.
  EXPECT_FALSE(burner_->ImportSession(9));
  // Entries are removed from the project, loaded ones included.
  EXPECT_TRUE(burner_->RemoveEntry("\\sub\\deep\\note.txt"));
  EXPECT_TRUE(burner_->List("/sub/deep").empty());
  EXPECT_TRUE(burner_->RemoveEntry("/sub"));
  EXPECT_FALSE(burner_->IsFolder("/sub"));
  EXPECT_FALSE(burner_->RemoveEntry("/"));
}

// A project that imports session 1 and then session 2 holds files of both.
// Those of session 1 are copied into the new session: they are read before
// the write starts, never through the drive while it writes (such reads
// crashed libburn's writer, or its blocks landed inside sessions 1 and 2).
// The session is written whole and
// sessions 1 and 2 stay as they were; where a file of session 1 cannot be
// read, or no copy of it can be made, or the copies' folder lacks the room
// they and a margin need, nothing is written.
TEST_F(DiscBurnerOracle, AMergeOfTwoImportsReadsTheDiscOnlyBeforeTheWrite) {
  struct Row {
    const char* name;
    size_t bytes;  // s1.bin, in session 1
    bool device;
    enum { kWritten, kUnreadable, kNoScratch, kNoRoom } outcome;
  };
  const Row rows[] = {
      {"100 bytes on an image file", 100, false, Row::kWritten},
      {"10 MB on an image file", 10'000'000, false, Row::kWritten},
      {"40 MB on an image file", 40'000'000, false, Row::kWritten},
      {"100 bytes on a loop device", 100, true, Row::kWritten},
      {"10 MB on a loop device", 10'000'000, true, Row::kWritten},
      {"40 MB on a loop device", 40'000'000, true, Row::kWritten},
      {"s1.bin unreadable half way, on an image file", 10'000'000, false, Row::kUnreadable},
      {"s1.bin unreadable half way, on a loop device", 10'000'000, true, Row::kUnreadable},
      {"no folder for the copy, on an image file", 10'000'000, false, Row::kNoScratch},
      {"20 MB free for a copy of 100 bytes, on an image file", 100, false, Row::kNoRoom},
  };
  // s1.bin's owner (another than the test's where it may give files away)
  // and times (2001 and 2004, whole seconds as Rock Ridge keeps them).
  const bool root = geteuid() == 0;
  const uid_t s1Uid = root ? 1234 : geteuid();
  const gid_t s1Gid = root ? 5678 : getegid();
  static constexpr time_t kS1Mtime = 1'000'000'000, kS1Atime = 1'100'000'000;
  const bool loops = fs::exists("/dev/loop-control");
  const fs::path scratch = dir_ / "scratch", small = dir_ / "small";
  fs::create_directories(scratch);
  fs::create_directories(small);
  const bool mounted =
      Shell("mount -t tmpfs -o size=20m tmpfs " + small.string() + " && echo mounted").find("mounted") !=
      std::string::npos;
  struct Unmount {
    fs::path at;
    bool mounted;
    ~Unmount() {
      if (mounted) Shell("umount " + at.string());
    }
  } unmount{small, mounted};
  struct Tmpdir {
    std::string before;
    bool had;
    Tmpdir() : had(std::getenv("TMPDIR") != nullptr) {
      if (had) before = std::getenv("TMPDIR");
    }
    ~Tmpdir() {
      if (had)
        setenv("TMPDIR", before.c_str(), 1);
      else
        unsetenv("TMPDIR");
    }
  } tmpdir;
  int seed = 300;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if ((row.device && !loops) || (row.outcome == Row::kNoRoom && !mounted)) continue;
    setenv("TMPDIR",
           (row.outcome == Row::kNoScratch ? dir_ / "no such folder" : row.outcome == Row::kNoRoom ? small : scratch)
               .c_str(),
           1);
    const std::string s1 = Noise(row.bytes, ++seed), s2 = Noise(30'000, ++seed), s3 = Noise(10'000, ++seed);
    for (const auto& [name, bytes] : {std::pair{"s1.bin", &s1}, std::pair{"s2.bin", &s2}, std::pair{"s3.bin", &s3}})
      std::ofstream(dir_ / name, std::ios::binary) << *bytes;
    // s1.bin's attributes are none a new file gets, so that its copy shows
    // whether it took them from the disc's entry.
    const fs::path s1Path = dir_ / "s1.bin";
    ASSERT_EQ(chmod(s1Path.c_str(), 0640), 0);
    ASSERT_EQ(chown(s1Path.c_str(), s1Uid, s1Gid), 0);
    const timespec s1Times[2] = {{kS1Atime, 0}, {kS1Mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, s1Path.c_str(), s1Times, 0), 0);
    struct stat s1Set {};
    ASSERT_EQ(stat(s1Path.c_str(), &s1Set), 0);
    std::optional<LoopDevice> loop;
    const fs::path medium = FreshMedium(row.device, loop);
    ASSERT_FALSE(medium.empty());
    auto burn = [&](const char* name) {
      burner_->ClearImage();
      if (!burner_->AddFile("/", (dir_ / name).string())) return false;
      if (!burner_->StartWrite()) return false;
      return WaitFor(BurnEvent::WriteDone).success;
    };
    ASSERT_TRUE(burn("s1.bin")) << Said();
    ASSERT_TRUE(burn("s2.bin")) << Said();
    const std::vector<std::pair<int, int>> sessions = TocSessions(medium);
    ASSERT_EQ(sessions.size(), 2u) << Shell("xorriso -indev stdio:" + medium.string() + " -toc") << Said();

    burner_->ClearImage();
    ASSERT_TRUE(burner_->ImportSession(1)) << LastDebugLine();
    ASSERT_TRUE(burner_->ImportSession(2)) << LastDebugLine();
    ASSERT_TRUE(burner_->AddFile("/", (dir_ / "s3.bin").string()));
    std::vector<std::string> project;
    for (const ImageEntry& e : burner_->List("/")) project.push_back(e.name + (e.fromDisc ? " (disc)" : ""));
    std::sort(project.begin(), project.end());
    EXPECT_EQ(project, (std::vector<std::string>{"s1.bin (disc)", "s2.bin (disc)", "s3.bin"}));

    const std::string before = ReadAll(medium);
    // Session 1 is s1.bin for the most part: its middle block is one of
    // s1.bin's.
    const int64_t middle = sessions[0].first + sessions[0].second / 2;
    if (row.outcome == Row::kUnreadable) {
      failing_read::failed = 0;
      failing_read::to = middle + 1;
      failing_read::from = middle;
    }
    // The copy is made in a later second than s1.bin's time of change (and
    // a jiffy past it, as file times lag the clock): a copy that kept the
    // scratch file's own time of change would show.
    while (std::time(nullptr) <= s1Set.st_ctim.tv_sec) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    debug_.clear();
    bool started = burner_->StartWrite();
    BurnEvent done = started ? WaitFor(BurnEvent::WriteDone) : BurnEvent{};
    failing_read::from = -1;
    std::string after = ReadAll(medium);
    if (row.outcome != Row::kWritten) {
      EXPECT_FALSE(started) << "the write began; it said: " << done.text << "\n" << Said();
      const std::string why = LastDebugLine();
      if (row.outcome == Row::kNoRoom) {
        // What the copies need is the margin on top of their bytes: the
        // text names both, or 100 bytes against megabytes free reads wrong.
        struct statvfs vs {};
        ASSERT_EQ(statvfs(small.c_str(), &vs), 0);
        EXPECT_EQ(why, "The session is not written: its files from an earlier session than the one imported last "
                       "(100 bytes) are copied from the disc before the write, which needs them and a margin of "
                       "67108864 bytes free in " +
                           small.string() + ", and " + small.string() + " has only " +
                           std::to_string(uint64_t(vs.f_bavail) * vs.f_frsize) + " bytes free")
            << Said();
      } else {
        EXPECT_EQ(why.rfind(row.outcome == Row::kUnreadable
                                ? "The session is not written: /s1.bin cannot be read from the disc at byte "
                                : "The session is not written: no copy of /s1.bin can be made in ",
                            0),
                  0u)
            << why << "\n" << Said();
      }
      if (row.outcome == Row::kUnreadable) {
        EXPECT_GT(failing_read::failed, 0);
      }
      EXPECT_TRUE(after == before) << "the medium is not as it was";
      // Nothing of the project was lost: with the file readable again, or
      // the copy's folder there, the same project is written.
      setenv("TMPDIR", scratch.c_str(), 1);
      debug_.clear();
      started = burner_->StartWrite();
      done = started ? WaitFor(BurnEvent::WriteDone) : BurnEvent{};
      after = ReadAll(medium);
    }
    ASSERT_TRUE(started) << LastDebugLine();
    EXPECT_TRUE(done.success) << done.text << "\n" << Said();
    EXPECT_EQ(done.text, "Write successful");
    // Sessions 1 and 2 block for block as they were.
    const size_t end2 = size_t(sessions[1].first + sessions[1].second) * 2048;
    ASSERT_GE(after.size(), end2);
    EXPECT_TRUE(after.compare(32 * 2048, end2 - 32 * 2048, before, 32 * 2048, end2 - 32 * 2048) == 0)
        << "the write changed blocks of sessions 1 and 2";
    EXPECT_EQ(RootFiles(medium), (std::map<std::string, std::string>{{"s1.bin", s1}, {"s2.bin", s2}, {"s3.bin", s3}}));
    // The copy of s1.bin in the new session has the attributes session 1
    // gave it, as xorriso restores them from its Rock Ridge entry; its time
    // of change, which no extraction restores, xorriso's -compare finds
    // equal to s1.bin's here.
    {
      const fs::path out = dir_ / "s1.extracted";
      std::error_code ec;
      fs::remove(out, ec);
      Shell("xorriso -osirrox on -indev stdio:" + medium.string() + " -extract /s1.bin " + out.string());
      struct stat got {};
      ASSERT_EQ(stat(out.c_str(), &got), 0) << "no /s1.bin extracted";
      EXPECT_EQ(got.st_mode & 07777, 0640u);
      EXPECT_EQ(got.st_uid, s1Uid);
      EXPECT_EQ(got.st_gid, s1Gid);
      EXPECT_EQ(got.st_mtim.tv_sec, kS1Mtime);
      EXPECT_EQ(got.st_atim.tv_sec, kS1Atime);
      fs::remove(out, ec);
      const std::string compared =
          Shell("xorriso -indev stdio:" + medium.string() + " -compare " + s1Path.string() + " /s1.bin");
      EXPECT_NE(compared.find("Both file objects match as far as expectable."), std::string::npos) << compared;
    }
    EXPECT_EQ(RootFiles(medium, sessions[0].first), (std::map<std::string, std::string>{{"s1.bin", s1}}));
    EXPECT_EQ(RootFiles(medium, sessions[1].first), (std::map<std::string, std::string>{{"s2.bin", s2}}));
    EXPECT_EQ(TocSessions(medium).size(), 3u);
    // The copies were unnamed files: nothing is left in their folder.
    EXPECT_TRUE(fs::is_empty(scratch));
    if (HasFailure()) return;
  }
}

// A write whose data stops half way (a file of the project cut short while
// it is written, as a file on a network share that goes away) fails and
// leaves the medium byte for byte as it was, on an image file and on a
// loop device; the same project written again takes the file as it is
// then.
TEST_F(DiscBurnerOracle, AWriteWhoseDataStopsHalfWayLeavesTheMediumAsItWas) {
  const fs::path first = dir_ / "first.bin", cut = dir_ / "cut.bin";
  std::ofstream(first, std::ios::binary) << Noise(200'000, 401);
  const std::string whole = Noise(48u << 20, 402);
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device ? "a loop device" : "an image file");
    if (device && !fs::exists("/dev/loop-control")) continue;
    std::optional<LoopDevice> loop;
    const fs::path medium = FreshMedium(device, loop);
    ASSERT_FALSE(medium.empty());
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", first.string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success) << Said();
    const std::string before = ReadAll(medium);

    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole;
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", cut.string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    // Cut once the write is under way, far before its data's end.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (burner_->BytesWritten() < (1 << 20) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fs::resize_file(cut, 1u << 20);
    const BurnEvent done = WaitFor(BurnEvent::WriteDone);
    EXPECT_FALSE(done.success) << "a session whose file was cut short was told written: " << done.text << "\n" << Said();
    // The medium is byte for byte as it was: on a device the blocks the
    // failed write took are zeros again.
    const std::string after = ReadAll(medium);
    const std::vector<std::pair<int, int>> toc = TocSessions(medium);
    ASSERT_EQ(toc.size(), 1u);
    EXPECT_TRUE(after == before) << "the medium is not as it was; the write said: " << done.text;

    // The same project again: cut.bin is written as it is now, at its
    // size when the write begins, not when it was added.
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    const BurnEvent again = WaitFor(BurnEvent::WriteDone);
    EXPECT_TRUE(again.success) << again.text;
    EXPECT_EQ(RootFiles(medium), (std::map<std::string, std::string>{{"cut.bin", whole.substr(0, 1u << 20)}}));
  }
}

// A file of the project that changes while the session is written fails
// the write, also where its size stays, and the reason says what changed:
// its size, the file itself (another put in its place, even with its size
// and time of modification), its time of modification (rewritten in
// place), or its time of change alone (rewritten and its time of
// modification set back). The medium keeps only the session before.
TEST_F(DiscBurnerOracle, AFileChangedDuringTheWriteFailsItAndSaysWhatChanged) {
  const fs::path first = dir_ / "first.bin", moving = dir_ / "moving.bin", other = dir_ / "other.bin";
  std::ofstream(first, std::ios::binary) << Noise(200'000, 411);
  const size_t bytes = 48u << 20;
  enum Change { kCut, kRewritten, kRewrittenTimeSetBack, kReplaced };
  const struct {
    const char* what;
    Change change;
    bool device;
  } rows[] = {
      {"cut short", kCut, false},
      {"rewritten in place at the same size", kRewritten, false},
      {"rewritten in place, its time of modification set back", kRewrittenTimeSetBack, false},
      {"replaced by mv with a file of its size and time of modification", kReplaced, false},
      {"replaced by mv, on a loop device", kReplaced, true},
  };
  uint32_t seed = 412;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.device && !fs::exists("/dev/loop-control")) continue;
    std::optional<LoopDevice> loop;
    const fs::path medium = FreshMedium(row.device, loop);
    ASSERT_FALSE(medium.empty());
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", first.string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success) << Said();
    const std::vector<std::pair<int, int>> sessions = TocSessions(medium);

    std::error_code ec;
    fs::remove(moving, ec);
    std::ofstream(moving, std::ios::binary) << Noise(bytes, ++seed);
    struct stat began {};
    ASSERT_EQ(stat(moving.c_str(), &began), 0);
    if (row.change == kReplaced) {
      // Another file, alike in all the write compares but its identity.
      std::ofstream(other, std::ios::binary | std::ios::trunc) << Noise(bytes, ++seed);
      const timespec times[2] = {began.st_atim, began.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    }
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", moving.string()));
    debug_.clear();
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    // Changed once the write is under way, far before its data's end.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (burner_->BytesWritten() < (1 << 20) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(burner_->Busy()) << "the write ended before the file was changed";
    switch (row.change) {
      case kCut: fs::resize_file(moving, 1u << 20); break;
      case kRewritten:
      case kRewrittenTimeSetBack: {
        const std::string block = Noise(4096, ++seed);
        const int fd = open(moving.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pwrite(fd, block.data(), block.size(), off_t(bytes / 2)), ssize_t(block.size()));
        close(fd);
        if (row.change == kRewrittenTimeSetBack) {
          const timespec times[2] = {{0, UTIME_OMIT}, began.st_mtim};
          ASSERT_EQ(utimensat(AT_FDCWD, moving.c_str(), times, 0), 0);
        }
        break;
      }
      case kReplaced: ASSERT_EQ(rename(other.c_str(), moving.c_str()), 0); break;
    }
    struct stat ended {};
    ASSERT_EQ(stat(moving.c_str(), &ended), 0);
    std::string what;
    switch (row.change) {
      case kCut: what = std::to_string(bytes) + " bytes when it began, 1048576 at its end"; break;
      case kRewritten:
        what = "it was rewritten at its size: its time of modification is another than when it began";
        break;
      case kRewrittenTimeSetBack:
        what =
            "its time of change is another than when it began: it was rewritten at its size and its time of "
            "modification set back, or its attributes changed";
        break;
      case kReplaced:
        what = "another file of its size took its place: inode " + std::to_string(began.st_ino) + " on device " +
               std::to_string(began.st_dev) + " when it began, inode " + std::to_string(ended.st_ino) +
               " on device " + std::to_string(ended.st_dev) + " at its end";
        break;
    }
    const BurnEvent done = WaitFor(BurnEvent::WriteDone);
    EXPECT_FALSE(done.success) << "a session whose file changed was told written\n" << Said();
    EXPECT_EQ(done.text, "The session's data is not whole: /moving.bin changed during the write (" + what + ")")
        << Said();
    EXPECT_EQ(TocSessions(medium), sessions);
    if (HasFailure()) return;
  }
}

// Over an imported session nothing on the disc or already in the project is
// replaced: every entry an add leaves out comes back with where it would
// have gone and why, a folder merges into the folder of its name, an empty
// project is not written, and the eject that drops the imported project
// says so.
TEST_F(DiscBurnerOracle, AddsKeepWhatIsThereAndSayWhatTheyLeftOut) {
  ASSERT_TRUE(burner_->AddFolder("/", (data_ / "sub").string()));
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  const std::string sessions = SessionLines(Toc());
  const std::uintmax_t size = fs::file_size(iso_);

  burner_->ClearImage();
  EXPECT_FALSE(burner_->StartWrite());
  std::vector<std::string> said;
  for (const BurnEvent& e : burner_->Poll()) said.push_back(e.text);
  EXPECT_NE(std::find(said.begin(), said.end(), "Nothing to write: the project is empty"), said.end());
  EXPECT_EQ(SessionLines(Toc()), sessions);
  EXPECT_EQ(fs::file_size(iso_), size);

  ASSERT_TRUE(burner_->ImportSession(1));
  // Local entries whose names the disc or the project already hold.
  const fs::path other = dir_ / "other";
  fs::create_directories(other / "folder" / "with blanks.txt");
  WriteFile(other / "with blanks.txt", 20, 'z');
  WriteFile(other / "folder" / "with blanks.txt" / "inside.txt", 5);
  WriteFile(data_ / "sub" / "new.txt", 7);
  ASSERT_EQ(mkfifo((data_ / "sub" / "pipe").c_str(), 0600), 0);
  fs::create_directory_symlink(other / "folder", dir_ / "linked");
  // Links inside a folder added stay links, to a folder as to a file.
  fs::create_directories(dir_ / "links");
  fs::create_directory_symlink(other / "folder", dir_ / "links" / "to folder");
  fs::create_symlink(other / "with blanks.txt", dir_ / "links" / "to file");

  const struct {
    const char* what;
    bool folder;
    fs::path local;
    bool added;
    std::vector<std::pair<std::string, std::string>> left;
  } adds[] = {
      {"a file the disc holds", false, other / "with blanks.txt", false,
       {{"/with blanks.txt", "a file of that name is already in that folder on the disc"}}},
      {"a new file", false, data_ / "big.bin", true, {}},
      {"the same file again", false, data_ / "big.bin", false,
       {{"/big.bin", "a file of that name is already in that folder of the project"}}},
      {"a folder over the disc's folder", true, data_ / "sub", false,
       {{"/sub/deep/note.txt", "a file of that name is already in that folder on the disc"},
        {"/sub/pipe", "not a file, folder or link"}}},
      {"a folder named as the disc's file", true, other / "folder" / "with blanks.txt", false,
       {{"/with blanks.txt", "a file of that name is already in that folder on the disc"}}},
      {"a file into a folder the project lacks", false, data_ / "empty.bin", false,
       {{"/none/empty.bin", "there is no folder /none in the project"}}},
      {"a link to a folder, named", true, dir_ / "linked", true, {}},
      {"a folder holding links", true, dir_ / "links", true, {}},
  };
  for (const auto& a : adds) {
    SCOPED_TRACE(a.what);
    std::vector<NotAdded> left;
    const std::string folder = std::string(a.what).find("lacks") != std::string::npos ? "/none" : "/";
    EXPECT_EQ(a.folder ? burner_->AddFolder(folder, a.local.string(), &left)
                       : burner_->AddFile(folder, a.local.string(), &left),
              a.added);
    std::vector<std::pair<std::string, std::string>> got;
    for (const NotAdded& n : left) got.emplace_back(n.discPath, n.reason);
    EXPECT_EQ(got, a.left);
  }
  // The folder merged: the new file beside the disc's entries.
  std::vector<std::string> sub;
  for (const ImageEntry& e : burner_->List("/sub")) sub.push_back(e.name + (e.fromDisc ? " (disc)" : ""));
  EXPECT_EQ(sub, (std::vector<std::string>{"deep (disc)", "new.txt"}));

  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  const std::string files = Shell("xorriso -indev stdio:" + iso_.string() + " -find / -type f");
  for (const char* f : {"/sub/new.txt", "/sub/deep/note.txt", "/big.bin", "/with blanks.txt",
                        "/linked/with blanks.txt/inside.txt"})
    EXPECT_NE(files.find(f), std::string::npos) << f << "\n" << files;
  EXPECT_EQ(files.find("'/with blanks.txt/inside.txt'"), std::string::npos) << files;
  EXPECT_EQ(files.find("/links/"), std::string::npos) << files;
  const std::string links = Shell("xorriso -indev stdio:" + iso_.string() + " -find /links -type l -exec lsdl");
  for (const fs::path& target : {other / "folder", other / "with blanks.txt"})
    EXPECT_NE(links.find("' -> '" + target.string() + "'"), std::string::npos) << target << "\n" << links;
  // The disc's file is the earlier one, byte for byte.
  const fs::path out = dir_ / "out.txt";
  int st = 0;
  Shell("xorriso -osirrox on -indev stdio:" + iso_.string() + " -extract '/with blanks.txt' " + out.string(), &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(ReadAll(out), std::string(10, 'x'));

  // The imported project read through the medium that goes away.
  ASSERT_TRUE(burner_->Eject());
  bool cleared = false;
  for (const BurnEvent& e : burner_->Poll())
    if (e.kind == BurnEvent::ProjectCleared) {
      cleared = true;
      EXPECT_EQ(e.text, "The project held entries of the disc and was cleared");
    }
  EXPECT_TRUE(cleared);
  EXPECT_TRUE(burner_->List("/").empty());
}

// An import keeps the project's entries: they merge into the session's tree
// entry by entry at every depth, a folder into the disc's folder of its
// name; an entry whose name that folder of the disc holds is left out (the
// disc's kept) and handed back with its disc path and why. An import that
// fails leaves the project as it was.
TEST_F(DiscBurnerOracle, AnImportKeepsTheProjectsEntries) {
  auto put = [](const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, text] : files) {
      fs::create_directories((root / path).parent_path());
      std::ofstream(root / path, std::ios::binary) << text;
    }
  };
  const fs::path disc = dir_ / "disc", mine = dir_ / "mine";
  put(disc, {{"proj/report.txt", "disc report"},
             {"proj/sub/keep.txt", "disc keep"},
             {"root.txt", "disc root"},
             {"thing", "disc thing"},
             {"d/e.txt", "disc e"}});
  put(mine, {{"proj/report.txt", "project report"},
             {"proj/x.txt", "project x"},
             {"proj/sub/keep.txt", "project keep"},
             {"proj/sub/deep.txt", "project deep"},
             {"proj/sub/new/n.txt", "project n"},
             {"root.txt", "project root"},
             {"thing/inside.txt", "project inside"},
             {"d", "project d"},
             {"mine.txt", "project mine"}});
  ASSERT_TRUE(burner_->AddFolder("/", (disc / "proj").string()));
  ASSERT_TRUE(burner_->AddFolder("/", (disc / "d").string()));
  ASSERT_TRUE(burner_->AddFile("/", (disc / "root.txt").string()));
  ASSERT_TRUE(burner_->AddFile("/", (disc / "thing").string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);

  burner_->ClearImage();
  for (const char* folder : {"proj", "thing"}) ASSERT_TRUE(burner_->AddFolder("/", (mine / folder).string()));
  for (const char* file : {"root.txt", "d", "mine.txt"}) ASSERT_TRUE(burner_->AddFile("/", (mine / file).string()));
  // The project's tree, "(disc)" marking what came from the disc.
  std::function<void(const std::string&, std::vector<std::string>&)> walk = [&](const std::string& folder,
                                                                              std::vector<std::string>& out) {
    for (const ImageEntry& e : burner_->List(folder)) {
      const std::string path = (folder == "/" ? "/" : folder + "/") + e.name;
      out.push_back(path + (e.fromDisc ? " (disc)" : ""));
      if (e.folder) walk(path, out);
    }
  };
  auto tree = [&] {
    std::vector<std::string> out;
    walk("/", out);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> project = tree();

  // A session whose root folder lies past the disc's end (its descriptor's
  // root record says so, both byte orders): nothing is imported.
  const std::string written = ReadAll(iso_);
  {
    const char past[8] = {0, 0, 0, 1, 1, 0, 0, 0};
    std::fstream(iso_, std::ios::binary | std::ios::in | std::ios::out).seekp((32 + 16) * 2048 + 158).write(past, 8);
  }
  ASSERT_TRUE(burner_->Load());
  ASSERT_EQ(burner_->SessionCount(), 1);
  std::vector<NotAdded> left;
  EXPECT_FALSE(burner_->ImportSession(1, &left));
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(tree(), project);
  std::ofstream(iso_, std::ios::binary) << written;
  ASSERT_TRUE(burner_->Load());
  // A merge that stops part way (after /mine.txt and /proj/sub are placed):
  // nothing is imported either.
  tree_clone::failOn = "x.txt";
  EXPECT_FALSE(burner_->ImportSession(1, &left));
  tree_clone::failOn.clear();
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(tree(), project);

  ASSERT_TRUE(burner_->ImportSession(1, &left));
  EXPECT_EQ(tree(), (std::vector<std::string>{"/d (disc)", "/d/e.txt (disc)", "/mine.txt", "/proj (disc)",
                                               "/proj/report.txt (disc)", "/proj/sub (disc)", "/proj/sub/deep.txt",
                                               "/proj/sub/keep.txt (disc)", "/proj/sub/new", "/proj/sub/new/n.txt",
                                               "/proj/x.txt", "/root.txt (disc)", "/thing (disc)"}));
  const std::string file = "a file of that name is already in that folder on the disc";
  std::vector<std::pair<std::string, std::string>> got;
  for (const NotAdded& n : left) got.emplace_back(n.discPath, n.reason);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"/d", "a folder of that name is already in that folder on the disc"},
                     {"/proj/report.txt", file},
                     {"/proj/sub/keep.txt", file},
                     {"/root.txt", file},
                     {"/thing", file}}));

  ASSERT_TRUE(burner_->StartWrite());
  const BurnEvent done = WaitFor(BurnEvent::WriteDone);
  ASSERT_TRUE(done.success) << done.text;
  const fs::path out = dir_ / "out";
  int st = 0;
  Shell("xorriso -osirrox on -indev stdio:" + iso_.string() + " -extract / " + out.string(), &st);
  ASSERT_EQ(st, 0);
  const struct {
    const char* path;
    const char* text;
  } onDisc[] = {{"proj/report.txt", "disc report"}, {"proj/x.txt", "project x"},
                {"proj/sub/keep.txt", "disc keep"},  {"proj/sub/deep.txt", "project deep"},
                {"proj/sub/new/n.txt", "project n"}, {"root.txt", "disc root"},
                {"thing", "disc thing"},             {"d/e.txt", "disc e"},
                {"mine.txt", "project mine"}};
  for (const auto& f : onDisc) EXPECT_EQ(ReadAll(out / f.path), f.text) << f.path;
  EXPECT_FALSE(fs::exists(out / "thing" / "inside.txt"));
}

// The result of a write comes once libburn's write job has ended, not when
// the drive first reports idle: each session is written with the worker held
// in its last step (the drive idle, its end not posted yet) while the burner
// is polled, and no result may come until the worker is let go. Each session
// is then on the disc, and reported so, as xorriso reads it.
TEST_F(DiscBurnerOracle, ResultWaitsForTheEndOfTheWriteJob) {
  const struct {
    const char* what;
    fs::path local;
    const char* onDisc;
  } sessions[] = {{"first", data_ / "sub", "/sub/deep/note.txt"},
                  {"second", data_ / "with blanks.txt", "/with blanks.txt"}};
  int n = 0;
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.what);
    ++n;
    burner_->ClearImage();
    ASSERT_TRUE(fs::is_directory(session.local) ? burner_->AddFolder("/", session.local.string())
                                                : burner_->AddFile("/", session.local.string()));
    const HeldWrite w = WriteHeld({});
    ASSERT_TRUE(w.held) << "the worker was not held in its last step; result: " << w.text;
    EXPECT_FALSE(w.doneWhileHeld) << "reported while libburn's write worker still ran: " << w.text;
    ASSERT_TRUE(w.done);
    EXPECT_TRUE(w.success) << w.text;
    EXPECT_EQ(w.text, "Write successful");
    EXPECT_EQ(burner_->SessionCount(), n);
    EXPECT_EQ(Sessions(), n) << Toc();
    const std::string files = Shell("xorriso -indev stdio:" + iso_.string() + " -find / -type f");
    EXPECT_NE(files.find(session.onDisc), std::string::npos) << files;
  }
}

// A write is told successful only when the medium, read again once the job
// has ended, holds the session it made: its tree, read at its own start
// block and as the medium's newest session, holds the project's root, and
// the sessions before it are still listed. Here the medium changes under
// the writer in the job's last step (the session written, not yet made the
// disc's newest), or once the session is made the newest. A write not
// told written leaves the medium as it was: its head put back, its blocks
// taken back on an image file, its descriptors marked on a device.
TEST_F(DiscBurnerOracle, ASessionTheDiscDoesNotHoldIsNotToldWritten) {
  struct Case {
    const char* what;
    // Changes the disc file, given its content after the first session.
    std::function<void(const fs::path& disc, const std::string& first)> change;
    const char* text;
    const char* xorrisoSees;
    bool onceNewest = false;  // the change follows the session's activation
    // The first session's blocks 32-63 were wiped by the change: the
    // medium goes back to the first session's bytes with those wiped.
    bool firstWiped = false;
    bool device = false;  // on a loop device
  };
  auto renamed = [](const fs::path& disc, const std::string& first) {
    std::string all = ReadAll(disc);
    int renamed = 0;
    for (const char* name : {"empty.bin", "EMPTY.BIN"})
      for (size_t p = all.find(name, first.find_last_not_of('\0')); p != std::string::npos; p = all.find(name, p + 1)) {
        all[p + 8] = name[0] == 'e' ? 'm' : 'M';
        ++renamed;
      }
    EXPECT_GE(renamed, 2);
    std::fstream(disc, std::ios::binary | std::ios::in | std::ios::out).write(all.data(), std::streamsize(all.size()));
  };
  auto headBack = [](const fs::path& disc, const std::string& first) {
    std::fstream(disc, std::ios::binary | std::ios::in | std::ios::out).write(first.data(), 32 * 2048);
  };
  const Case cases[] = {
      {"the disc as it was before this write is put back",
       [](const fs::path& disc, const std::string& first) {
         std::fstream(disc, std::ios::binary | std::ios::in | std::ios::out)
             .write(first.data(), std::streamsize(first.size()));
         fs::resize_file(disc, first.size());
       },
       "The new session cannot be read from the disc: block ", "Media summary: 1 session,"},
      {"the first session's volume descriptors are wiped",
       [](const fs::path& disc, const std::string&) {
         std::fstream f(disc, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(32 * 2048);
         const std::string zeros(32 * 2048, '\0');
         f.write(zeros.data(), std::streamsize(zeros.size()));
       },
       "Session 1 at block 32 is no longer found on the disc", "Cannot read ISO image tree", false, true},
      // The session not found as written is taken back: the medium holds
      // the first session alone, as before the write.
      {"the new file's name in the new session's directories is changed", renamed,
       "The new session on the disc lacks empty.bin", "Media summary: 1 session,"},
      {"the head as it was before this write is put back", headBack,
       "The disc does not present the new session: its newest session lacks empty.bin",
       "Media summary: 1 session,", true},
      // On a device the session's blocks stay, its descriptors marked as
      // the erase marks them.
      {"the new file's name is changed, on a loop device", renamed, "The new session on the disc lacks empty.bin",
       "Media summary: 1 session,", false, false, true},
      {"the head as it was before this write is put back, on a loop device", headBack,
       "The disc does not present the new session: its newest session lacks empty.bin",
       "Media summary: 1 session,", true, false, true},
      // Another program changes the head the write wrote (its size, as a
      // writer that moves the next session does): the tree and the table
      // still read as the write left them.
      {"the head's size changed once the session is the newest, on a loop device",
       [](const fs::path& disc, const std::string&) {
         std::fstream f(disc, std::ios::binary | std::ios::in | std::ios::out);
         std::string size(8, '\0');
         f.seekg(16 * 2048 + 80);
         f.read(size.data(), 8);
         ++size[0];
         ++size[7];
         f.seekp(16 * 2048 + 80);
         f.write(size.data(), 8);
       },
       "The disc does not hold the head this write wrote: the disc's head (its root folder at block ",
       "Media summary: 1 session,", true, false, true},
      {"the head alone is listed, its root folder past the disc's end",
       [](const fs::path& disc, const std::string&) {
         std::fstream f(disc, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(32 * 2048);
         const std::string zeros(32 * 2048, '\0');
         f.write(zeros.data(), std::streamsize(zeros.size()));
         const char past[8] = {0, 0, 0, 1, 1, 0, 0, 0};
         f.seekp(16 * 2048 + 158);
         f.write(past, 8);
       },
       // The head is put back; the first session's tree stays wiped.
       "The disc's newest session cannot be read", "Cannot read ISO image tree", true, true},
  };
  for (const Case& c : cases) {
    if (c.device && !fs::exists("/dev/loop-control")) continue;
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(iso_, ec);
    std::optional<LoopDevice> loop;
    if (c.device) {
      const fs::path backing = dir_ / "device.img";
      std::ofstream(backing, std::ios::binary).close();
      fs::resize_file(backing, 16 * 1024 * 1024);
      loop.emplace(OnLoopDevice(backing));
      ASSERT_FALSE(loop->dev.empty());
    }
    const fs::path medium = c.device ? fs::path(loop->dev) : iso_;
    ASSERT_TRUE(burner_->Load());
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
    ASSERT_TRUE(burner_->StartWrite());
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
    const std::string first = ReadAll(medium);
    ASSERT_FALSE(first.empty());
    const auto firstToc = TocSessions(medium);
    ASSERT_EQ(firstToc.size(), 1u);
    const std::size_t newStart = std::size_t(firstToc[0].first + firstToc[0].second + 31) / 32 * 32;
    // The system area of zeros as holes: a head put back leaves them so.
    auto systemAreaHoles = [&] {
      const int fd = ::open(iso_.c_str(), O_RDWR);
      const bool holes = fd >= 0 && ::lseek(fd, 0, SEEK_DATA) >= 16 * 2048;
      if (fd >= 0) ::close(fd);
      return holes;
    };
    if (!c.device) {
      ASSERT_EQ(first.find_first_not_of('\0'), 16u * 2048);
      const int fd = ::open(iso_.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 16 * 2048), 0);
      ::close(fd);
      ASSERT_TRUE(systemAreaHoles());
    }

    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "empty.bin").string()));
    debug_.clear();
    const HeldWrite w = WriteHeld([&] {
      if (c.onceNewest)
        activation::then = [&] { c.change(medium, first); };
      else
        c.change(medium, first);
    });
    EXPECT_FALSE(activation::then) << "the session was not made the newest";
    ASSERT_TRUE(w.held);
    ASSERT_TRUE(w.done);
    EXPECT_FALSE(w.success);
    EXPECT_EQ(w.text.substr(0, std::string(c.text).size()), c.text) << w.text;
    EXPECT_FALSE(burner_->Busy());
    // What xorriso, reading the disc afresh, sees of the change.
    const std::string seen = Shell("xorriso -indev stdio:" + medium.string() + " -toc -find /");
    EXPECT_NE(seen.find(c.xorrisoSees), std::string::npos) << seen;
    // Not written: the medium holds what it held before the write (and the
    // change the row made to the first session).
    std::string expected = first;
    if (c.firstWiped) expected.replace(32 * 2048, 32 * 2048, std::string(32 * 2048, '\0'));
    const std::string after = ReadAll(medium);
    if (!c.device) {
      EXPECT_TRUE(after == expected) << "the image is not as it was: " << after.size() << " bytes, were "
                                     << expected.size();
      EXPECT_TRUE(systemAreaHoles()) << "the head put back fills the holes of its system area";
      continue;
    }
    // On a device the session's blocks, zeros before the write, are zeros
    // again.
    ASSERT_EQ(after.size(), expected.size());
    EXPECT_TRUE(after.compare(0, newStart * 2048, expected, 0, newStart * 2048) == 0) << "the device is not as it was";
    EXPECT_EQ(after.find_first_not_of('\0', newStart * 2048), std::string::npos)
        << "what the write wrote from block " << newStart << " is left on the device";
    EXPECT_TRUE(after == expected) << "the device is not as it was";
    EXPECT_EQ(TocSessions(medium), firstToc);
  }
}

// A write over images whose table of sessions libisoburn reads from the
// image's own head. Nothing is written that would overwrite or hide what
// the image holds: a foreign image's session at block 0 is kept only by
// an import, and a head that misstates the image's size is not followed.
// A write is told done exactly when its session is on the image: at its
// own start block, presented as the newest, every session before it still
// listed and read at its start.
TEST_F(DiscBurnerOracle, WritesKeepWhatTheDiscHoldsAndAreToldAsTheyAre) {
  const fs::path src = dir_ / "src";
  fs::create_directories(src / "a");
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {// The session every row writes is larger than the writer's 4 MiB fifo.
               {"a.avi", Noise(120000, 1)}, {"b.avi", Noise(80000, 2)}, {"k.avi", Noise(5700000, 3)},
               {"c.avi", Noise(60000, 4)}, {"z.bin", std::string(100000, '\0')}, {"r.avi", Noise(9000000, 7)}};
  for (const auto& f : files) std::ofstream(src / f.name, std::ios::binary) << f.bytes;
  fs::copy_file(src / "a.avi", src / "a" / "a.avi");
  fs::create_directories(src / "b");
  fs::copy_file(src / "b.avi", src / "b" / "b.avi");
  fs::copy_file(src / "z.bin", src / "b" / "z.bin");
  fs::create_directories(src / "z");
  fs::copy_file(src / "z.bin", src / "z" / "z.bin");
  auto bytes = [&](const std::string& name) -> const std::string& {
    static const std::string none;
    for (const auto& f : files)
      if (name == f.name) return f.bytes;
    return none;
  };
  auto next = [](int end) { return (end + 31) / 32 * 32; };

  // Another program's image: one session at block 0.
  const fs::path plain = dir_ / "plain.iso";
  ASSERT_TRUE(MakeImage("xorriso -as mkisofs -R -J", plain, src / "a"));
  const auto plainToc = TocSessions(plain);
  ASSERT_EQ(plainToc, (std::vector<std::pair<int, int>>{{0, plainToc.at(0).second}}));
  // Two sessions written here, the second over the first imported.
  std::string oneHead;
  const fs::path two = TwoSessions(src / "a.avi", src / "b.avi", oneHead);
  const auto twoToc = TocSessions(two);
  ASSERT_EQ(twoToc.size(), 2u);
  ASSERT_EQ(twoToc[0].first, 32);
  const int s1end = twoToc[0].first + twoToc[0].second;
  const int s2 = twoToc[1].first, s2blocks = twoToc[1].second;
  ASSERT_GT(s2blocks, 64);  // the head's size below lands inside it
  ASSERT_LE(s1end, s2);
  // A third session over the second imported, whose own copy of its
  // descriptors is then spoiled: libisoburn lists the chain up to it and
  // the head as a session at block 0 without a copy; the head presents
  // all three files.
  burner_->ClearImage();
  ASSERT_TRUE(burner_->ImportSession(2));
  ASSERT_TRUE(burner_->AddFile("/", (src / "c.avi").string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  const fs::path three = dir_ / "three.iso";
  fs::copy_file(iso_, three);
  const auto threeToc = TocSessions(three);
  ASSERT_EQ(threeToc.size(), 3u);
  const int s3 = threeToc[2].first;
  {
    std::fstream f(three, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(s3 + 16) * 2048 + 1);
    f.write("CDXX1", 5);
  }
  ASSERT_EQ(TocSessions(three), (std::vector<std::pair<int, int>>{threeToc[0], threeToc[1], {0, s3 + threeToc[2].second}}));
  // Its damaged and cut copies.
  auto variant = [&](const char* name, const std::function<void(const fs::path&)>& change) {
    const fs::path p = dir_ / name;
    fs::copy_file(two, p);
    change(p);
    return p;
  };
  const fs::path headMax = variant("max.iso", [](const fs::path& p) { SetVolumeSize(p, 16, 0x7fffffff); });
  const fs::path headZero = variant("zero.iso", [](const fs::path& p) { SetVolumeSize(p, 16, 0); });
  const fs::path headSmall = variant("small.iso", [](const fs::path& p) { SetVolumeSize(p, 16, 17); });
  const fs::path headInside = variant("inside.iso", [&](const fs::path& p) { SetVolumeSize(p, 16, s2 + 1); });
  const fs::path cut = variant("cut.iso", [&](const fs::path& p) { fs::resize_file(p, (s2 + s2blocks / 2) * 2048); });
  // Its tag matches its blocks, as the writer that gave the size wrote it.
  const fs::path lastSmall = variant("last17.iso", [&](const fs::path& p) {
    SetVolumeSize(p, s2 + 16, 17);
    Retag(p, s2, static_cast<uint32_t>(s2blocks));
  });
  // The head's size anywhere from session 1's end to session 2's start:
  // libisoburn lists session 1 alone and would start at session 2.
  const fs::path headBefore2 = variant("before2.iso", [&](const fs::path& p) { SetVolumeSize(p, 16, s2); });
  // The same disc as a writer without marks left it (this writer before it
  // marked its sessions): no application id in any primary descriptor.
  // Its sessions' tags match their blocks, as that writer wrote them.
  auto unmark = [&](const fs::path& p) {
    {
      std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
      for (const int block : {16, 32 + 16, s2 + 16}) {
        f.seekp(std::streamoff(block) * 2048 + 574);
        f.write(std::string(128, ' ').data(), 128);
      }
    }
    for (const int start : {32, s2}) Retag(p, start);
  };
  const fs::path unmarked = variant("unmarked.iso", [&](const fs::path& p) {
    SetVolumeSize(p, 16, s2);
    unmark(p);
  });
  // A head whose size ends inside the one session it lists, though the
  // next session would start past that session's end.
  ASSERT_NE((s1end - 1) % 32, 0);
  const fs::path headShort = variant("short.iso", [&](const fs::path& p) { SetVolumeSize(p, 16, s1end - 1); });
  // A head whose root folder names 5000 blocks, far past the image's end.
  const fs::path rootPast = variant("root-past.iso", [&](const fs::path& p) { SetRootSize(p, 5000 * 2048); });
  // The rest of an interrupted write: session 2 written up to its last
  // block, the head still session 1's.
  const fs::path interrupted = variant("interrupted.iso", [&](const fs::path& p) {
    std::fstream(p, std::ios::binary | std::ios::in | std::ios::out).write(oneHead.data(), std::streamsize(oneHead.size()));
  });
  ASSERT_EQ(TocSessions(interrupted), (std::vector<std::pair<int, int>>{twoToc[0]}));
  // The same without marks: a session 2 that no head presents, whole to
  // its checksum tag, is kept.
  const fs::path interruptedUnmarked = variant("interrupted-unmarked.iso", [&](const fs::path& p) {
    std::fstream(p, std::ios::binary | std::ios::in | std::ios::out).write(oneHead.data(), std::streamsize(oneHead.size()));
    unmark(p);
  });
  auto mkisofs = [&](const std::string& options, const fs::path& out, const fs::path& source) {
    EXPECT_TRUE(MakeImage(options, out, source));
  };
  // Another program's image whose head's size ends inside its file data.
  const fs::path plainInside = variant("plain-inside.iso", [&](const fs::path& p) {
    fs::remove(p);
    fs::copy_file(plain, p);
    SetVolumeSize(p, 16, static_cast<uint32_t>(FileBlock(plain, "a.avi") + 1));
  });
  ASSERT_GT(FileBlock(plain, "a.avi"), 0);
  ASSERT_LT(next(FileBlock(plain, "a.avi") + 1), FileBlock(plain, "a.avi") + 58);
  // The same with a file of zeros: only the tree names what lies there.
  const fs::path zeros = dir_ / "zeros.iso";
  mkisofs("xorriso -as mkisofs -R -J", zeros, src / "z");
  const int zBlock = FileBlock(zeros, "z.bin");
  ASSERT_GT(zBlock, 0);
  SetVolumeSize(zeros, 16, static_cast<uint32_t>(zBlock + 1));
  ASSERT_EQ(ReadAll(zeros).find_first_not_of('\0', std::size_t(next(zBlock + 1)) * 2048), std::string::npos)
      << "the image holds more than the file of zeros past the start";
  // An ISO 9660 volume with a partition appended past its end.
  const fs::path part = dir_ / "part.img", appended = dir_ / "appended.iso";
  std::ofstream(part, std::ios::binary) << Noise(300000, 5);
  mkisofs("xorriso -as mkisofs -J -R -append_partition 2 0x83 " + part.string(), appended, src / "a");
  const int volume = int(TocSessions(appended).at(0).second);
  ASSERT_GT(fs::file_size(appended), std::uintmax_t(next(volume) + 32) * 2048) << "the partition lies past the volume";
  // The same partition of zeros: only the MBR names it.
  const fs::path zeroPart = dir_ / "zero-part.img", appendedZeros = dir_ / "appended-zeros.iso";
  std::ofstream(zeroPart, std::ios::binary) << std::string(300000, '\0');
  mkisofs("xorriso -as mkisofs -J -R -append_partition 2 0x83 " + zeroPart.string(), appendedZeros, src / "a");
  ASSERT_EQ(ReadAll(appendedZeros).find_first_not_of('\0', std::size_t(next(volume)) * 2048), std::string::npos);
  // genisoimage's second session appended by cat: its descriptors lie at
  // its start + 16, not where libisoburn looks, and the head is still the
  // first session's. Its last file is zeros: only its descriptor names
  // the session's end.
  const fs::path g1 = dir_ / "g1.iso", g2 = dir_ / "g2.part", gcat = dir_ / "gcat.iso";
  mkisofs("genisoimage -R -J", g1, src / "a");
  const int g2start = int(fs::file_size(g1) / 2048);
  mkisofs("genisoimage -R -J -C 0," + std::to_string(g2start) + " -M " + g1.string(), g2, src / "b");
  std::ofstream(gcat, std::ios::binary) << ReadAll(g1) << ReadAll(g2);
  ASSERT_EQ(TocSessions(gcat).size(), 1u);
  // Another program's image cut inside its file data.
  const fs::path plainCut = variant("plain-cut.iso", [&](const fs::path& p) {
    fs::remove(p);
    fs::copy_file(plain, p);
    fs::resize_file(p, std::uintmax_t(FileBlock(plain, "a.avi") + 10) * 2048);
  });
  // Two sessions xorriso wrote, which pads each: the head's size between
  // them.
  const fs::path xd = dir_ / "xorriso-dev.iso";
  const auto xdToc = XorrisoSessions2(xd, src / "a.avi", "/a.avi", src / "b.avi", "/b.avi");
  ASSERT_EQ(xdToc.size(), 2u);
  const int xd2 = xdToc[1].first, xd1end = xdToc[0].first + xdToc[0].second;
  ASSERT_GT(fs::file_size(xd), std::uintmax_t(next(xd2 + xdToc[1].second) + 32) * 2048) << "no padding";
  ASSERT_LT(xd1end, xd2);
  SetVolumeSize(xd, 16, static_cast<uint32_t>(xd1end + 1));
  // Bytes that no structure names, appended to another program's image.
  const fs::path tail = dir_ / "tail.iso";
  std::ofstream(tail, std::ios::binary) << ReadAll(plain) << Noise(100000, 6);
  // ISO 9660 beside UDF.
  const fs::path udf = dir_ / "udf.iso";
  mkisofs("genisoimage -J -R -udf", udf, src / "a");
  // What a write killed part way leaves: the first 4000 blocks of a
  // session of this writer's (r.avi, some 4400 blocks) where the next
  // session starts, the head as it was (the session was not moved), or
  // pointing there (it was). Written over; its rest, past the new session,
  // is taken back.
  const fs::path killedFull = dir_ / "killed-full.iso";
  fs::copy_file(two, iso_, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(burner_->Load());
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (src / "r.avi").string()));
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  fs::copy_file(iso_, killedFull);
  const int k3 = TocSessions(killedFull).back().first;
  ASSERT_EQ(k3, next(s2 + s2blocks));
  auto killed = [&](const char* name, bool moved) {
    const fs::path p = dir_ / name;
    std::string image = ReadAll(two);
    image.resize(std::size_t(k3) * 2048, '\0');
    std::ofstream(p, std::ios::binary) << image << ReadAll(killedFull).substr(std::size_t(k3) * 2048, 4000 * 2048);
    if (moved) SetVolumeSize(p, 16, static_cast<uint32_t>(k3));
    return p;
  };
  const fs::path killedHere = killed("killed.iso", false), killedMoved = killed("killed-moved.iso", true);
  ASSERT_EQ(TocSessions(killedMoved), TocSessions(two));
  // Another program's session appended to that rest, inside what the
  // rest's descriptors claim: it bounds the rest, and is kept.
  const fs::path appendedPart = dir_ / "appended-to-rest.part", killedAppended = dir_ / "killed-appended.iso";
  mkisofs("genisoimage -R -J -C 0," + std::to_string(k3 + 4000), appendedPart, src / "b");
  std::ofstream(killedAppended, std::ios::binary) << ReadAll(killedHere) << ReadAll(appendedPart);
  // The same rest of a session another program wrote (xorriso, without
  // this writer's mark): kept, as sessions of unknown writers are.
  const fs::path foreignFull = dir_ / "foreign-full.iso", foreignKilled = dir_ / "foreign-killed.iso";
  fs::copy_file(two, foreignFull);
  {
    int status = 0;
    const std::string said =
        Shell("xorriso -dev stdio:" + foreignFull.string() + " -map " + (src / "r.avi").string() + " /r.avi -commit",
              &status);
    ASSERT_EQ(status, 0) << said;
  }
  const int fs3 = TocSessions(foreignFull).back().first;
  {
    std::string image = ReadAll(two);
    image.resize(std::size_t(fs3) * 2048, '\0');
    std::ofstream(foreignKilled, std::ios::binary)
        << image << ReadAll(foreignFull).substr(std::size_t(fs3) * 2048, 4000 * 2048);
  }
  // Such a rest is cut: a new head would list it, r.avi reading wrong.
  // Where its descriptors say it ends is where xorriso, which wrote it,
  // lists its end: its start plus the size its -toc gives.
  auto cutShort = [&](int at, const fs::path& image, const fs::path& whole, const std::string& path, int treeEnd) {
    int size = -1;
    for (const auto& [s, blocks] : TocSessions(whole))
      if (s == at) size = blocks;
    EXPECT_GT(size, 0) << "xorriso lists no session at block " << at;
    return "The session is not written: the disc holds a session that was cut short, at block " + std::to_string(at) +
           ": it stops at block " + std::to_string(fs::file_size(image) / 2048 - 1) +
           ", where the image file ends, yet its descriptors say it ends at block " +
           std::to_string(at + size - 1) + " and its tree names " + path + " up to block " +
           std::to_string(treeEnd - 1) +
           "; a new session would list it with files that read wrong: burn to another disc, or erase this one";
  };
  const int rBlocks = int((bytes("r.avi").size() + 2047) / 2048);
  const std::string foreignCut =
      cutShort(fs3, foreignKilled, foreignFull, "/R.AVI;1", FileBlock(foreignFull, "r.avi") + rBlocks);
  // The rest of a killed write of this writer before it marked its
  // sessions: refused as cut, until the disc is erased.
  const fs::path killedUnmarked = dir_ / "killed-unmarked.iso";
  fs::copy_file(killedHere, killedUnmarked);
  {
    std::fstream f(killedUnmarked, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(k3 + 16) * 2048 + 574);
    f.write(std::string(128, ' ').data(), 128);
  }
  const std::string unmarkedCut =
      cutShort(k3, killedUnmarked, killedFull, "/r.avi;1", FileBlock(killedFull, "r.avi") + rBlocks);
  // The writer's own session 2 cut where the table lists it: the same.
  const std::string cutTwo =
      cutShort(s2, cut, two, "/b.avi;1", FileBlock(two, "b.avi") + int((bytes("b.avi").size() + 2047) / 2048));
  // One block of bytes where the next session would start.
  const fs::path oneBlock = variant("one-block.iso", [&](const fs::path& p) {
    std::ofstream(p, std::ios::binary | std::ios::app) << std::string(std::size_t(next(s2 + s2blocks)) * 2048 - fs::file_size(p), '\0')
                                                       << Noise(2048, 8);
  });
  // An MBR in the system area naming a partition (blocks 3000-3099)
  // past the head's end, which is cut back to session 1.
  const fs::path mbr = variant("mbr.iso", [&](const fs::path& p) {
    SetVolumeSize(p, 16, static_cast<uint32_t>(s1end));
    const std::string image = WithPartition(ReadAll(p), 9);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << image;
  });
  // genisoimage's second session after xorriso's first, appended by cat,
  // the head cut inside it (block 400): the session the table does not
  // list is found by its own descriptors, and the head is damaged.
  fs::create_directories(src / "s");
  fs::create_directories(src / "bz");
  fs::copy_file(src / "a.avi", src / "s" / "a.avi");
  std::ofstream(src / "bz" / "b.bin", std::ios::binary) << Noise(100000, 10);
  std::ofstream(src / "bz" / "z.bin", std::ios::binary) << std::string(400000, '\0');
  const fs::path xs = dir_ / "xs.iso", gz2 = dir_ / "gz2.part", gz = dir_ / "gz.iso";
  mkisofs("xorriso -as mkisofs -J -R", xs, src / "s");
  const int xsEnd = int(fs::file_size(xs) / 2048);
  mkisofs("genisoimage -J -R -C 0," + std::to_string(xsEnd) + " -M " + xs.string(), gz2, src / "bz");
  std::ofstream(gz, std::ios::binary) << ReadAll(xs) << ReadAll(gz2);
  const int gzEnd = int(fs::file_size(gz) / 2048);
  ASSERT_GT(gzEnd, 420);
  ASSERT_LT(xsEnd, 400);
  SetVolumeSize(gz, 16, 400);
  // A copy of a primary descriptor past the image's end whose size says
  // 2^23 blocks: nothing lies past the file's end, whatever it says.
  const fs::path stray = dir_ / "stray.iso";
  {
    std::string image = ReadAll(plain), pvd = image.substr(16 * 2048, 2048);
    for (int i = 0; i < 4; ++i) pvd[80 + i] = pvd[87 - i] = static_cast<char>(0x00800000u >> (8 * i));
    image.resize(image.size() + 40 * 2048, '\0');
    image += pvd;
    std::ofstream(stray, std::ios::binary) << image;
  }
  const int strayEnd = int(fs::file_size(stray) / 2048);
  // A protective MBR entry (type 0xEE) naming 2 TiB: on an image file only
  // what lies inside the file is data.
  const fs::path protective = variant("protective.iso", [&](const fs::path& p) {
    const std::string image = WithMbr(ReadAll(p), kProtective);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << image;
  });
  // Another program's image cut one block short of its file's end: the
  // file's last 1216 bytes are not on the disc.
  const int aBlocks = int((bytes("a.avi").size() + 2047) / 2048);
  const fs::path plainShort = variant("plain-short.iso", [&](const fs::path& p) {
    fs::remove(p);
    fs::copy_file(plain, p);
    fs::resize_file(p, std::uintmax_t(FileBlock(plain, "a.avi") + aBlocks - 1) * 2048);
  });

  enum Outcome { kWritten, kRefused, kImportRefused };
  const std::string damaged = "The disc's table of sessions is damaged: ";
  const std::string hidden =
      "The disc's session at block 0 would no longer be found after this write: import the last session, and its "
      "files are written into the new one";
  const std::string udfHeld =
      "The disc holds a UDF file system, which a new session would not update: readers that read UDF would not show "
      "what is written";
  const struct Layout {
    const char* what;
    fs::path image;
    int listed;  // sessions libisoburn lists
    Outcome plain, imported;
    std::string reason;
    int start;  // where a written session starts; -1: after what the image held
    // Sessions kept at their start blocks, with the files read there byte
    // for byte.
    std::vector<std::pair<int, std::vector<std::string>>> kept;
    std::vector<std::string> importedFiles;  // read byte for byte
    std::string importReason = "";           // when an import is refused for another reason
    int importWhich = 0;                     // the session imported; 0: the last
    int over = 0;  // the rest of a killed write, from its start up to this block, is written over
    // The new session is on the chain of sessions its table follows; not
    // after the rest of another program's write, whose own size the image
    // does not hold.
    bool chained = true;
  } layouts[] = {
      {"made by xorriso -as mkisofs", plain, 1, kRefused, kWritten, hidden, next(plainToc[0].second), {}, {"a.avi"}},
      {"two sessions written here", two, 2, kWritten, kWritten, "", next(s2 + s2blocks),
       {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi"}},
      {"head's size 2^31-1", headMax, 3, kRefused, kImportRefused,
       damaged + "the next session would start at block -2147483648", 0, {}, {}},
      {"head's size 0", headZero, 0, kRefused, kRefused, damaged + "the next session would start at block 0", 0, {},
       {}},
      {"head's size 17", headSmall, 0, kRefused, kRefused,
       damaged + "it lists no session, yet block 16 holds an ISO 9660 volume descriptor", 0, {}, {}},
      {"head's size inside session 2", headInside, 2, kRefused, kImportRefused,
       damaged + "the next session would start at block " + std::to_string(s2 + 32) + ", inside session 2 (blocks " +
           std::to_string(s2) + " to " + std::to_string(s2 + s2blocks - 1) + ")",
       0, {}, {}},
      // b.avi lies past the cut: session 2 is not listed again at the
      // size its data does not have, and b.avi is not imported as a file
      // of zeros.
      {"cut inside session 2", cut, 3, kRefused, kImportRefused, cutTwo, 0, {}, {},
       "Session 3 was not imported: 1 of its files lies past the end of what the disc can give (block " +
           std::to_string(s2 + s2blocks / 2) + "): /b.avi"},
      // Session 2's tree lies past the size its own descriptor gives: it
      // is read through the head only, before the write and after.
      {"last session's size 17", lastSmall, 3, kWritten, kWritten, "", next(s2 + s2blocks),
       {{32, {"a.avi"}}, {s2, {}}}, {"a.avi", "b.avi"}},
      // Session 2 is past the table's end: the new session goes after it,
      // and the table then lists all three. The head presents session 2:
      // it is listed after the table's sessions, and the import takes it.
      {"head's size at session 2's start", headBefore2, 2, kWritten, kWritten, "", next(s2 + s2blocks),
       {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi"}},
      // The head presents session 2, which its size does not reach.
      {"head's size inside session 1", headShort, 2, kRefused, kImportRefused,
       damaged + "its head gives the disc's size as " + std::to_string(s1end - 1) + " blocks, ending at block " +
           std::to_string(s1end - 2) + ", yet session 1 ends at block " + std::to_string(s1end - 1),
       0, {}, {}},
      {"two sessions without marks, the head's size at session 2's start", unmarked, 2, kWritten, kWritten, "",
       next(s2 + s2blocks), {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi"}},
      {"xorriso's two sessions, the head's size between them", xd, 2, kWritten, kWritten, "",
       next(xd2 + xdToc[1].second), {{32, {"a.avi"}}, {xd2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi"}},
      {"the head's root folder past the image's end", rootPast, 2, kWritten, kWritten, "", next(s2 + s2blocks),
       {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi"}},
      {"the rest of an interrupted write", interrupted, 1, kWritten, kWritten, "", next(s2 + s2blocks),
       {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi"}},
      {"the rest of an interrupted write, without marks", interruptedUnmarked, 1, kWritten, kWritten, "",
       next(s2 + s2blocks), {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi"}},
      {"another program's image, its head's size inside its files", plainInside, 1, kRefused, kWritten, hidden, -1,
       {}, {"a.avi"}},
      {"another program's image of a file of zeros, its head's size inside it", zeros, 1, kRefused, kWritten, hidden,
       -1, {}, {"z.bin"}},
      {"bytes appended to the image", tail, 1, kRefused, kWritten, hidden, -1, {}, {"a.avi"}},
      {"a partition appended past the volume", appended, 1, kRefused, kWritten, hidden, -1, {}, {"a.avi"}},
      {"a partition of zeros appended past the volume", appendedZeros, 1, kRefused, kWritten, hidden, -1, {},
       {"a.avi"}},
      {"a second session that the head does not present", gcat, 1, kRefused, kWritten, hidden, -1,
       {{g2start, {"a.avi", "b.avi", "z.bin"}}}, {"a.avi"}},
      {"another program's image cut inside its files", plainCut, 1, kRefused, kImportRefused, hidden, 0, {}, {},
       "Session 1 was not imported: 1 of its files lies past the end of what the disc can give (block " +
           std::to_string(FileBlock(plain, "a.avi") + 10) + "): /a.avi"},
      {"another program's image cut one block short of its file", plainShort, 1, kRefused, kImportRefused, hidden, 0,
       {}, {},
       "Session 1 was not imported: 1 of its files lies past the end of what the disc can give (block " +
           std::to_string(FileBlock(plain, "a.avi") + aBlocks - 1) + "): /a.avi"},
      {"a protective MBR entry", protective, 2, kWritten, kWritten, "", next(s2 + s2blocks),
       {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi"}},
      {"ISO 9660 beside UDF", udf, 1, kRefused, kRefused, udfHeld, 0, {}, {}},
      // The head's tree is the third session's, whose own copy is spoiled:
      // only an import of the head keeps c.avi on the disc.
      {"the newest session found through the head alone", three, 3, kRefused, kWritten, hidden, -1,
       {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi", "c.avi"}},
      {"the same, session 1 imported", three, 3, kRefused, kRefused, hidden, 0, {}, {}, "", 1},
      {"the rest of a killed write where the next session starts", killedHere, 2, kWritten, kWritten, "", k3,
       {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi"}, "", 0, k3 + 4000},
      {"the rest of a killed write past the head it moved", killedMoved, 2, kWritten, kWritten, "", k3,
       {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi"}, "", 0, k3 + 4000},
      {"the rest of a killed write, another program's session appended inside what it claims", killedAppended, 2,
       kWritten, kWritten, "", k3, {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}, {k3 + 4000, {"b.avi"}}},
       {"a.avi", "b.avi"}, "", 0, k3 + 4000},
      {"the rest of another program's killed write", foreignKilled, 2, kRefused, kRefused, foreignCut, 0, {}, {}},
      {"the rest of a killed write of this writer before it marked its sessions", killedUnmarked, 2, kRefused,
       kRefused, unmarkedCut, 0, {}, {}},
      // After bytes that are no session the new session is off the chain:
      // it is found through the head alone.
      {"a block of bytes where the next session would start", oneBlock, 2, kWritten, kWritten, "",
       next(s2 + s2blocks) + 32, {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi"}, "", 0, 0, false},
      // Session 2 is found by the walk and kept; so are the partition and
      // the MBR naming it.
      {"an MBR's partition past the head's end", mbr, 2, kWritten, kWritten, "", 3104,
       {{32, {"a.avi"}}, {s2, {"a.avi", "b.avi"}}}, {"a.avi", "b.avi"}, "", 0, 0, false},
      {"a session the table does not list, the head's size inside it", gz, 1, kRefused, kRefused,
       damaged + "its head gives the disc's size as 400 blocks, ending at block 399, yet a session the table does "
                 "not list, at block " +
           std::to_string(xsEnd) + ", ends at block " + std::to_string(gzEnd - 1),
       0, {}, {}},
      {"a stray descriptor past the image's end", stray, 1, kRefused, kWritten, hidden, next(strayEnd), {},
       {"a.avi"}},
  };
  for (const Layout& l : layouts) {
    for (const bool import : {false, true}) {
      SCOPED_TRACE(std::string(l.what) + (import ? ", with import" : ", without import"));
      Insert(l.image);
      debug_.clear();
      const std::string before = ReadAll(iso_);
      ASSERT_EQ(burner_->SessionCount(), l.listed);
      const Outcome want = import ? l.imported : l.plain;
      // As the batch burn imports: the last session, when there is one.
      if (import && l.listed > 0 && !burner_->ImportSession(l.importWhich ? l.importWhich : l.listed)) {
        EXPECT_EQ(want, kImportRefused);
        EXPECT_EQ(LastDebugLine(), l.importReason.empty() ? l.reason : l.importReason);
        EXPECT_TRUE(ReadAll(iso_) == before) << "the image changed";
        continue;
      }
      EXPECT_NE(want, kImportRefused);
      ASSERT_TRUE(burner_->AddFile("/", (src / "k.avi").string()));
      if (!burner_->StartWrite()) {
        EXPECT_EQ(want, kRefused);
        EXPECT_EQ(LastDebugLine(), l.reason);
        EXPECT_TRUE(ReadAll(iso_) == before) << "the image changed";
        continue;
      }
      const BurnEvent done = WaitFor(BurnEvent::WriteDone);
      ASSERT_EQ(want, kWritten) << done.text;
      EXPECT_TRUE(done.success) << done.text;
      EXPECT_EQ(done.text, "Write successful");
      // A session placed far past what the image holds leaves a sparse file
      // of gigabytes, which is not read whole.
      ASSERT_LT(fs::file_size(iso_), before.size() + 64 * 1024 * 1024)
          << "the session was written far past the image's end; the writer said:\n" << Said();
      // Nothing the image held past its head was written over: the new
      // session starts where the image held nothing but zeros.
      const std::string after = ReadAll(iso_);
      const int start = NewSessionStart(before, after);
      ASSERT_GE(start, 32) << "no new session; the writer said:\n" << Said();
      if (l.start >= 0) {
        EXPECT_EQ(start, l.start);
      }
      const auto toc = TocSessions(iso_);
      ASSERT_FALSE(toc.empty()) << Toc();
      if (l.over == 0) {
        EXPECT_TRUE(Unchanged(before, after, start))
            << "blocks the image held were written over; the session starts at " << start << "; the writer said:\n"
            << Said();
      } else {
        // Up to the rest of the killed write, every block as it was; past
        // the new session, nothing of it up to what bounds it; from there
        // on, every block as it was.
        EXPECT_TRUE(Unchanged(before.substr(0, std::size_t(start) * 2048), after, start));
        const std::size_t end = std::size_t(toc.back().first + toc.back().second) * 2048,
                          bound = std::size_t(l.over) * 2048;
        EXPECT_TRUE(after.size() <= end || after.find_first_not_of('\0', end) >= std::min(bound, after.size()))
            << "the rest of the killed write is still there past the new session's end (block " << end / 2048
            << ")\n" << Said();
        if (bound < before.size()) {
          EXPECT_TRUE(after.size() >= before.size() && after.compare(bound, std::string::npos, before, bound) == 0)
              << "what lies past the rest of the killed write (block " << l.over << ") changed\n" << Said();
        }
      }
      // The system area (an MBR) stays, and the log is text.
      EXPECT_TRUE(after.compare(0, 16 * 2048, before, 0, 16 * 2048) == 0) << "blocks 0-15 changed";
      EXPECT_EQ(Said().find('\0'), std::string::npos) << Said();
      // A partition the MBR names stays byte for byte, zeros included.
      for (const auto& [first, bytes] : MbrPartitions(before))
        EXPECT_TRUE(before.size() >= first + bytes && after.size() >= first + bytes &&
                    before.compare(first, bytes, after, first, bytes) == 0)
            << "the partition at block " << first / 2048 << " changed; the session starts at " << start;
      std::vector<std::string> newFiles = {"k.avi"};
      if (import) newFiles.insert(newFiles.end(), l.importedFiles.begin(), l.importedFiles.end());
      const auto atStart = RootFiles(iso_, start), newest = RootFiles(iso_);
      for (const std::string& f : newFiles) {
        EXPECT_TRUE(atStart.count(f) && atStart.at(f) == bytes(f)) << f << " at block " << start << "\n" << Toc();
        EXPECT_TRUE(newest.count(f) && newest.at(f) == bytes(f)) << f << " in the newest session\n" << Toc();
      }
      // Every session listed before is listed still; every session kept
      // reads at its start.
      // (A session at block 0 is the head, which every write rewrites.)
      const auto tocBefore = TocSessions(l.image);
      for (const auto& [listedStart, blocks] : tocBefore) {
        if (listedStart == 0) continue;
        EXPECT_TRUE(std::any_of(toc.begin(), toc.end(), [&](const auto& s) { return s.first == listedStart; }))
            << "no session at block " << listedStart << "\n" << Toc();
      }
      // A table that listed its sessions by their own descriptors lists
      // the new one too.
      if (l.chained && !std::any_of(tocBefore.begin(), tocBefore.end(), [](const auto& s) { return s.first == 0; })) {
        EXPECT_TRUE(std::any_of(toc.begin(), toc.end(), [&](const auto& s) { return s.first == start; }))
            << "the new session at block " << start << " is not listed\n" << Toc();
      }
      for (const auto& [at, kept] : l.kept) {
        if (kept.empty()) continue;
        const auto there = RootFiles(iso_, at);
        for (const std::string& f : kept)
          EXPECT_TRUE(there.count(f) && there.at(f) == bytes(f)) << f << " at block " << at;
      }
    }
  }
}

// A write that fails once the disc's head was pointed past what the disc
// holds puts the head back: the disc reads as it did.
TEST_F(DiscBurnerOracle, AFailedWriteAfterTheHeadWasMovedPutsItBack) {
  std::string oneHead;
  const fs::path two = TwoSessions(data_ / "with blanks.txt", data_ / "empty.bin", oneHead);
  const auto twoToc = TocSessions(two);
  ASSERT_EQ(twoToc.size(), 2u);
  // The head as the first session left it: the second lies past its end.
  std::fstream(two, std::ios::binary | std::ios::in | std::ios::out).write(oneHead.data(), 32 * 2048);
  // xorriso's two sessions, which it pads: the moved session starts inside
  // the padding, which the failed write fills before it fails.
  const fs::path xd = dir_ / "xd.iso";
  const std::vector<std::pair<int, int>> xdToc = XorrisoSessions2(xd, data_ / "with blanks.txt", "/a", data_ / "sub", "/sub");
  {
    ASSERT_EQ(xdToc.size(), 2u);
    SetVolumeSize(xd, 16, static_cast<uint32_t>(xdToc[0].first + xdToc[0].second));
    ASSERT_GT(fs::file_size(xd), std::uintmax_t((xdToc[1].first + xdToc[1].second + 31) / 32 * 32 + 16) * 2048);
  }
  // Bytes past session 2 up to a 32-block boundary, and 1 MiB of zeros
  // after them: the session starts right after the bytes, and the failed
  // write is taken back from its own start, not a block earlier.
  const int bytesEnd = (twoToc[1].first + twoToc[1].second + 31) / 32 * 32 + 32;
  const fs::path tail = dir_ / "tail.iso";
  {
    std::string image = ReadAll(two);
    image.resize(std::size_t(twoToc[1].first + twoToc[1].second) * 2048, '\0');
    image += Noise(std::size_t(bytesEnd) * 2048 - image.size(), 10);
    image.resize(std::size_t(bytesEnd + 512) * 2048, '\0');
    std::ofstream(tail, std::ios::binary) << image;
  }
  auto next = [](const std::vector<std::pair<int, int>>& toc) {
    return (toc.back().first + toc.back().second + 31) / 32 * 32;
  };
  // (The first head is session 1's whole; the second presents session 2.)
  for (const auto& [image, start, count] :
       {std::tuple{two, next(twoToc), 1}, std::tuple{xd, next(xdToc), 2}, std::tuple{tail, bytesEnd, 1}}) {
  SCOPED_TRACE(image.filename().string());
  Insert(image);
  debug_.clear();
  const auto listed = TocSessions(image);
  // The system area's zeros as holes: the head put back leaves them so.
  auto systemAreaHoles = [&] {
    const int fd = ::open(iso_.c_str(), O_RDWR);
    const bool holes = fd >= 0 && ::lseek(fd, 0, SEEK_DATA) >= 16 * 2048;
    if (fd >= 0) ::close(fd);
    return holes;
  };
  {
    const int fd = ::open(iso_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 16 * 2048), 0);
    ::close(fd);
  }
  const std::string before = ReadAll(iso_);
  ASSERT_EQ(before.find_first_not_of('\0'), 16u * 2048);
  ASSERT_TRUE(systemAreaHoles());
  ASSERT_EQ(burner_->SessionCount(), count);
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
  // The file may not grow: the session, after the second one, cannot be
  // written (SIGXFSZ is ignored for the whole program).
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = static_cast<rlim_t>(before.size());
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool started = burner_->StartWrite();
  const BurnEvent done = started ? WaitFor(BurnEvent::WriteDone) : BurnEvent{};
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(started) << LastDebugLine();
  EXPECT_FALSE(done.success);
  EXPECT_TRUE(std::any_of(debug_.begin(), debug_.end(), [&](const std::string& l) {
    return l.find("the session starts after it, at block " + std::to_string(start)) != std::string::npos;
  })) << "the write was not moved past what the disc holds\n" << Said();
  EXPECT_TRUE(ReadAll(iso_) == before) << "the disc is not as it was";
  EXPECT_TRUE(systemAreaHoles()) << "the head put back fills the holes of its system area";
  EXPECT_EQ(TocSessions(iso_), listed);
  EXPECT_EQ(burner_->SessionCount(), count);
  }
}

// The preparation made before the head is moved is revoked; its generator
// may end only after the revocation returns, and what it says then belongs
// to no write, least of all to the moved one that follows.
TEST_F(DiscBurnerOracle, WhatARevokedPreparationSaysLateIsNotTheMovedWrites) {
  std::string oneHead;
  const fs::path two = TwoSessions(data_ / "with blanks.txt", data_ / "empty.bin", oneHead);
  std::fstream(two, std::ios::binary | std::ios::in | std::ios::out).write(oneHead.data(), 32 * 2048);
  Insert(two);
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
  debug_.clear();
  late_generator::armed = true;
  const bool started = burner_->StartWrite();
  late_generator::armed = false;
  ASSERT_TRUE(started) << LastDebugLine();
  const BurnEvent done = WaitFor(BurnEvent::WriteDone);
  late_generator::running = false;
  EXPECT_EQ(late_generator::revoked, 1) << "no preparation was revoked";
  EXPECT_NE(Said().find("the session starts after it, at block "), std::string::npos) << Said();
  EXPECT_TRUE(done.success) << done.text;
  EXPECT_EQ(Sessions(), 3);
}

// On a block device there is no image file whose every byte can be read:
// what lies past the end the table gives is found by the disc's own
// structures: a session the table does not list (the rest of an
// interrupted write, another program's session at its start + 16), the
// blocks the head's tree names, a partition the MBR names. A loop device
// stands in for an overwriteable disc. Every session written here is
// larger than the writer's 4 MiB fifo.
TEST_F(DiscBurnerOracle, OnABlockDeviceTheSessionGoesPastWhatTheDiscHolds) {
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  const fs::path src = dir_ / "src";
  fs::create_directories(src / "a");
  fs::create_directories(src / "b");
  const std::string aBytes = Noise(120000, 21), bBytes = Noise(80000, 22), newBytes = Noise(5600000, 23);
  std::ofstream(src / "a" / "a.avi", std::ios::binary) << aBytes;
  std::ofstream(src / "b" / "b.avi", std::ios::binary) << bBytes;
  std::ofstream(src / "new.avi", std::ios::binary) << newBytes;
  auto next = [](int end) { return (end + 31) / 32 * 32; };
  const std::map<std::string, std::string> known = {
      {"a.avi", aBytes}, {"b.avi", bBytes}, {"new.avi", newBytes}, {"note.txt", std::string(100, 'x')},
      {"big.bin", std::string(3 * 1024 * 1024, 'b')}, {"two.bin", Noise(100000, 28)}};

  std::string oneHead;
  const fs::path two = TwoSessions(data_ / "sub" / "deep" / "note.txt", data_ / "big.bin", oneHead);
  const auto toc = TocSessions(two);
  ASSERT_EQ(toc.size(), 2u);
  const int s2 = toc[1].first, s1end = toc[0].first + toc[0].second;
  const fs::path interrupted = dir_ / "interrupted.iso", spoiled = dir_ / "spoiled.iso";
  fs::copy_file(two, interrupted);
  std::fstream(interrupted, std::ios::binary | std::ios::in | std::ios::out).write(oneHead.data(), 32 * 2048);
  // Session 2's own descriptors spoiled and the head's size at its start:
  // only the head's tree, session 2's, names its blocks.
  fs::copy_file(two, spoiled);
  SetVolumeSize(spoiled, 16, static_cast<uint32_t>(s2));
  {
    std::fstream f(spoiled, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(s2 + 16) * 2048 + 1);
    f.write("CDXX1", 5);
  }
  const std::string spoiledHead = ReadAll(spoiled).substr(16 * 2048, 2048);
  const uint32_t spoiledRoot = Le32(spoiledHead, 158);
  // The head's root folder 32 MiB long: more than the writer reads.
  const fs::path hugeRoot = dir_ / "huge-root.iso";
  fs::copy_file(two, hugeRoot);
  SetRootSize(hugeRoot, 32 * 1024 * 1024);
  // An ISO 9660 volume with a partition appended (blocks 92 on), as
  // xorriso makes it; its MBR names the volume and the partition.
  const fs::path part = dir_ / "part.img", appended = dir_ / "appended.iso";
  std::ofstream(part, std::ios::binary) << Noise(300000, 24);
  ASSERT_TRUE(MakeImage("xorriso -as mkisofs -J -R -append_partition 2 0x83 " + part.string(), appended, src / "a"));
  // genisoimage's second session appended by cat: its descriptors at its
  // start + 16, the head still the first session's.
  const fs::path g1 = dir_ / "g1.iso", g2 = dir_ / "g2.part", gcat = dir_ / "gcat.iso";
  ASSERT_TRUE(MakeImage("genisoimage -R -J", g1, src / "a"));
  const int g2start = int(fs::file_size(g1) / 2048);
  ASSERT_TRUE(MakeImage("genisoimage -R -J -C 0," + std::to_string(g2start) + " -M " + g1.string(), g2, src / "b"));
  std::ofstream(gcat, std::ios::binary) << ReadAll(g1) << ReadAll(g2);
  // An MBR naming a partition (blocks 3000-3099) past the head's end, which
  // is cut back to session 1.
  const fs::path mbr = dir_ / "mbr.iso";
  std::ofstream(mbr, std::ios::binary) << WithPartition(ReadAll(two), 25);
  SetVolumeSize(mbr, 16, static_cast<uint32_t>(s1end));
  // The same with a protective entry (type 0xEE) naming the whole medium.
  const fs::path protective = dir_ / "protective.iso";
  std::ofstream(protective, std::ios::binary) << WithMbr(ReadAll(two), kProtective);
  // The rest of a write of this writer's killed part way: the first 1000
  // blocks of a third session where the next session starts.
  const fs::path killed = dir_ / "killed.iso";
  int s3 = 0;
  {
    Insert(two);
    ASSERT_TRUE(burner_->AddFile("/", (src / "new.avi").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
    s3 = TocSessions(iso_).back().first;
    std::string image = ReadAll(two);
    image.resize(std::size_t(s3) * 2048, '\0');
    std::ofstream(killed, std::ios::binary) << image << ReadAll(iso_).substr(std::size_t(s3) * 2048, 1000 * 2048);
  }
  // Another program's session appended to that rest, inside what the
  // rest's descriptors claim: it bounds the rest. The session does not fit
  // before it: it goes after, and the rest's descriptors are marked erased,
  // so that no chain of sessions lists it.
  fs::create_directories(src / "other");
  const std::string twoBytes = Noise(100000, 28);
  std::ofstream(src / "other" / "two.bin", std::ios::binary) << twoBytes;
  const fs::path appendedPart = dir_ / "appended-to-rest.part", killedAppended = dir_ / "killed-appended.iso";
  ASSERT_TRUE(MakeImage("genisoimage -R -J -C 0," + std::to_string(s3 + 1000), appendedPart, src / "other"));
  std::ofstream(killedAppended, std::ios::binary) << ReadAll(killed) << ReadAll(appendedPart);
  // Another program's session 320 blocks past where the next session
  // would start, inside the blocks that session takes: more than 16 blocks
  // past its start, it is found only by reading what the session takes.
  const int farAt = next(s2 + toc[1].second) + 320;
  const fs::path inTheWayPart = dir_ / "in-the-way.part", inTheWay = dir_ / "in-the-way.iso";
  ASSERT_TRUE(MakeImage("genisoimage -R -J -C 0," + std::to_string(farAt), inTheWayPart, src / "other"));
  {
    std::string image = ReadAll(two);
    image.resize(std::size_t(farAt) * 2048, '\0');
    std::ofstream(inTheWay, std::ios::binary) << image << ReadAll(inTheWayPart);
  }
  // The same rest as this writer left it before it marked its sessions:
  // its checksum tags announce a session tag that is not there.
  const fs::path killedUnmarked = dir_ / "killed-unmarked.iso";
  fs::copy_file(killed, killedUnmarked);
  {
    std::fstream f(killedUnmarked, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(s3 + 16) * 2048 + 574);
    f.write(std::string(128, ' ').data(), 128);
  }
  const std::string s3Pvd = ReadAll(killed).substr(std::size_t(s3 + 16) * 2048, 2048);
  const int s3Size = int(Le32(s3Pvd, 80));
  const std::string unmarkedCut =
      "The session is not written: the disc holds a session that was cut short, at block " + std::to_string(s3) +
      ": its session tag, due at block " + std::to_string(s3 + s3Size - 1) +
      ", where its checksum tags say it ends, is missing or does not match the blocks it covers; a new session "
      "would list it with files that read wrong: burn to another disc, or erase this one";
  // genisoimage's second session after xorriso's first, appended by cat,
  // the head's size (400) inside it: its descriptor lies before the start
  // the head gives, where only a walk from the end of session 1 finds it.
  fs::create_directories(src / "bz");
  std::ofstream(src / "bz" / "b.bin", std::ios::binary) << Noise(100000, 26);
  std::ofstream(src / "bz" / "z.bin", std::ios::binary) << std::string(400000, '\0');
  const fs::path xs = dir_ / "xs.iso", gz2 = dir_ / "gz2.part", gz = dir_ / "gz.iso";
  ASSERT_TRUE(MakeImage("xorriso -as mkisofs -J -R", xs, src / "a"));
  const int xsEnd = int(fs::file_size(xs) / 2048);
  ASSERT_TRUE(MakeImage("genisoimage -J -R -C 0," + std::to_string(xsEnd) + " -M " + xs.string(), gz2, src / "bz"));
  std::ofstream(gz, std::ios::binary) << ReadAll(xs) << ReadAll(gz2);
  const int gzEnd = int(fs::file_size(gz) / 2048);
  ASSERT_LT(xsEnd + 16, 384);
  ASSERT_GT(gzEnd, 416);
  SetVolumeSize(gz, 16, 400);
  // Bytes past session 2 and a head whose size ends 80 MiB further: what
  // lies between is more than the writer reads.
  const fs::path far = dir_ / "far.iso";
  {
    std::string image = ReadAll(two);
    image.resize(std::size_t(next(s2 + toc[1].second)) * 2048, '\0');
    std::ofstream(far, std::ios::binary) << image << Noise(100 * 2048, 27);
    SetVolumeSize(far, 16, static_cast<uint32_t>(s2 + toc[1].second + 40960));
  }
  // A FAT file system 1 MiB into a medium whose head holds nothing:
  // libisoburn reads it as blank.
  const fs::path fat = dir_ / "fat.img";
  {
    std::ofstream(fat, std::ios::binary).close();
    fs::resize_file(fat, 16 * 1024 * 1024);
    int status = 0;
    const std::string said = Shell("mkfs.vfat --offset 2048 " + fat.string() + " 14336", &status);
    ASSERT_EQ(status, 0) << said;
  }

  const std::string tooLarge =
      "The session is not written: the head's tree is larger than the writer reads to find where the disc's data "
      "ends";
  const std::string hidden =
      "The disc's session at block 0 would no longer be found after this write: import the last session, and its "
      "files are written into the new one";
  const std::string damagedInside =
      "The disc's table of sessions is damaged: its head gives the disc's size as 400 blocks, ending at block 399, "
      "yet a session the table does not list, at block " +
      std::to_string(xsEnd) + ", ends at block " + std::to_string(gzEnd - 1);
  // The walk begins where session 2's tree ends (its last file, big.bin,
  // 1536 blocks), which is below the size its own descriptor gives.
  ASSERT_GT(FileBlock(far, "big.bin"), s2);
  const std::string unread = "The session is not written: what lies on the disc from block " +
                             std::to_string(FileBlock(far, "big.bin") + 1536 + 32768) +
                             " on is not known: the writer reads at most 64 MiB past the end of the disc's last "
                             "session, or the disc could not be read there";
  const struct {
    const char* what;
    fs::path image;
    int listed;
    std::string refusal;        // empty: written without import
    std::string importRefusal;  // of the import
    std::string importedRefusal;  // of the write after the import; empty: written
    int start;                    // where the session starts; -1: after what the disc held
    std::vector<std::pair<int, std::vector<std::string>>> kept;  // sessions read at their start
    std::vector<std::string> imported;                           // files the import brings
    std::uintmax_t deviceBytes = 16 * 1024 * 1024;
  } layouts[] = {
      {"the rest of an interrupted write", interrupted, 1, "", "", "", next(s2 + toc[1].second),
       {{32, {"note.txt"}}, {s2, {"big.bin"}}}, {"note.txt"}},
      // The head presents session 2, whose own descriptors are gone:
      // session 1, the last listed, is not the newest.
      {"session 2 named by the head's tree alone", spoiled, 1, "",
       "Session 1 was not imported: the disc's head presents a tree (its root folder at block " +
           std::to_string(spoiledRoot) + ") that is in no session found on the disc, so session 1 is not the disc's "
                                         "newest",
       "", -1, {{32, {"note.txt"}}}, {}},
      {"a head's tree larger than the writer reads", hugeRoot, 2, tooLarge, "", tooLarge, 0, {}, {}},
      {"a partition appended to the volume", appended, 1, hidden, "", "", -1, {}, {"a.avi"}},
      {"a second session that the head does not present", gcat, 1, hidden, "", "", -1,
       {{g2start, {"a.avi", "b.avi"}}}, {"a.avi"}},
      {"an MBR's partition past the head's end", mbr, 2, "", "", "", 3104, {{32, {"note.txt"}}, {s2, {"big.bin"}}},
       {"note.txt", "big.bin"}},
      {"a protective MBR entry naming the whole medium", protective, 2,
       "The session is not written: the disc's MBR names a partition up to block " +
           std::to_string((int64_t{0xFFFFFFFF} + 1) * 512 / 2048 - 1) + ", and the medium ends at block " +
           std::to_string(16 * 1024 * 1024 / 2048 - 1) + ", which leaves no room for it",
       "",
       "The session is not written: the disc's MBR names a partition up to block " +
           std::to_string((int64_t{0xFFFFFFFF} + 1) * 512 / 2048 - 1) + ", and the medium ends at block " +
           std::to_string(16 * 1024 * 1024 / 2048 - 1) + ", which leaves no room for it",
       0, {}, {}},
      {"the rest of a killed write", killed, 2, "", "", "", s3, {{32, {"note.txt"}}, {s2, {"big.bin"}}},
       {"note.txt", "big.bin"}},
      {"the rest of a killed write, another program's session appended inside what it claims", killedAppended, 2, "",
       "", "", -1, {{32, {"note.txt"}}, {s2, {"big.bin"}}, {s3 + 1000, {"two.bin"}}}, {"note.txt", "big.bin"}},
      {"another program's session inside the blocks the session takes, past its first 16", inTheWay, 2, "", "", "",
       -1, {{32, {"note.txt"}}, {s2, {"big.bin"}}, {farAt, {"two.bin"}}}, {"note.txt", "big.bin"}},
      {"the rest of a killed write of this writer before it marked its sessions", killedUnmarked, 2, unmarkedCut, "",
       unmarkedCut, 0, {}, {}},
      {"a session the table does not list, the head's size inside it", gz, 1, damagedInside, "", damagedInside, 0,
       {}, {}},
      {"more past the last session than the writer reads", far, 3, unread, "", unread, 0, {}, {},
       std::uintmax_t(128) * 1024 * 1024},
      {"a FAT file system past a blank head", fat, 0,
       "The disc holds data that is not an ISO 9660 disc: a FAT file system at block 512, erase it first", "", "", 0,
       {}, {}},
  };
  for (const auto& l : layouts) {
    for (const bool import : {false, true}) {
      SCOPED_TRACE(std::string(l.what) + (import ? ", with import" : ", without import"));
      const fs::path backing = dir_ / "device.img";
      fs::copy_file(l.image, backing, fs::copy_options::overwrite_existing);
      fs::resize_file(backing, l.deviceBytes);
      const std::string before = ReadAll(backing);
      const LoopDevice loop = OnLoopDevice(backing);
      ASSERT_FALSE(loop.dev.empty());
      const std::string& dev = loop.dev;
      ASSERT_EQ(burner_->SessionCount(), l.listed);
      if (import && l.listed > 0 && !burner_->ImportSession(l.listed)) {
        EXPECT_EQ(LastDebugLine(), l.importRefusal);
        EXPECT_TRUE(ReadAll(dev) == before) << "the disc changed";
        continue;
      }
      EXPECT_EQ(import && l.listed > 0 ? l.importRefusal : "", "") << "the import was not refused";
      ASSERT_TRUE(burner_->AddFile("/", (src / "new.avi").string()));
      const std::string& refusal = import && l.listed > 0 ? l.importedRefusal : l.refusal;
      if (!refusal.empty()) {
        EXPECT_FALSE(burner_->StartWrite());
        EXPECT_EQ(LastDebugLine(), refusal);
        EXPECT_TRUE(ReadAll(dev) == before) << "the disc changed";
        continue;
      }
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      const BurnEvent done = WaitFor(BurnEvent::WriteDone);
      EXPECT_TRUE(done.success) << done.text;
      const std::string after = ReadAll(backing);
      const int start = NewSessionStart(before, after);
      ASSERT_GE(start, 32) << Said();
      if (l.start >= 0) {
        EXPECT_EQ(start, l.start) << Said();
      }
      // Nothing the disc held before the session is changed; the rest of a
      // killed write is the one thing written over, or its descriptors
      // marked erased.
      std::string kept = before;
      if (l.image == killedAppended)
        for (int b = s3 + 16; kept.compare(std::size_t(b) * 2048 + 1, 5, "CD001") == 0; ++b)
          kept.replace(std::size_t(b) * 2048 + 1, 5, "CDXX1");
      EXPECT_TRUE(Unchanged(kept.substr(0, std::size_t(start) * 2048), after, start))
          << "blocks the disc held were written over; the session starts at " << start << "\n"
          << Said();
      if (l.image != killed) {
        EXPECT_EQ(before.find_first_not_of('\0', std::size_t(start) * 2048), std::string::npos)
            << "the session was written over data past its start\n" << Said();
      }
      EXPECT_TRUE(after.compare(0, 16 * 2048, before, 0, 16 * 2048) == 0) << "blocks 0-15 changed";
      for (const auto& [first, bytes] : MbrPartitions(before))
        EXPECT_TRUE(before.compare(first, bytes, after, first, bytes) == 0)
            << "the partition at block " << first / 2048 << " changed";
      const auto newest = RootFiles(dev);
      EXPECT_TRUE(newest.count("new.avi") && newest.at("new.avi") == newBytes);
      for (const std::string& f : import ? l.imported : std::vector<std::string>{})
        EXPECT_TRUE(newest.count(f) && newest.at(f) == known.at(f)) << f << " in the newest session";
      for (const auto& [at, files] : l.kept) {
        const auto there = RootFiles(dev, at);
        for (const std::string& f : files)
          EXPECT_TRUE(there.count(f) && there.at(f) == known.at(f)) << f << " at block " << at;
      }
      // No rest of a killed write is listed.
      if (l.image == killed || l.image == killedAppended) {
        for (const auto& [listedAt, blocks] : TocSessions(dev)) {
          EXPECT_TRUE(listedAt != s3 || start == s3) << "the rest at block " << s3 << " is listed";
        }
      }
    }
  }
}

// Where what the disc holds moves the session, the blocks it takes at its
// new start are read in turn, and a file system is kept whole: past a
// partition, another program's session lying where the session would go
// moves it again; a FAT file system behind the table moves it past the
// file system's whole size. On a loop device and on an image file, with
// and without import.
TEST_F(DiscBurnerOracle, WhatLiesWhereAMovedSessionGoesIsReadAndKept) {
  const fs::path first = dir_ / "first.bin", small = dir_ / "small.bin", three = dir_ / "three.bin";
  const fs::path other = dir_ / "other", otherPart = dir_ / "other.part";
  std::ofstream(first, std::ios::binary) << Noise(300000, 601);
  std::ofstream(small, std::ios::binary) << Noise(100000, 602);
  std::ofstream(three, std::ios::binary) << Noise(3000000, 603);
  fs::create_directories(other);
  const std::string twoBytes = Noise(100000, 604);
  std::ofstream(other / "two.bin", std::ios::binary) << twoBytes;
  ASSERT_TRUE(MakeImage("genisoimage -R -J -C 0,2048", otherPart, other));
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;  // after the first session
    const fs::path* file;
    int start;
    std::string said;
  } rows[] = {
      {"a partition at blocks 1000-1999, another program's session at 2048",
       [&](const fs::path& m) {
         ShellOk("printf 'start=4000, size=4000, type=83\\n' | sfdisk --no-reread --no-tell-kernel " + m.string());
         std::fstream f(m, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(1000 * 2048);
         f << Noise(1000 * 2048, 605);
         f.seekp(2048 * 2048);
         f << ReadAll(otherPart);
       },
       &small, 2304, "a session the table does not list, at block 2048, up to block "},
      {"a FAT file system at block 512",
       [&](const fs::path& m) { ShellOk("mkfs.vfat --offset 2048 " + m.string() + " 14336"); }, &three, 7680,
       "a FAT file system at block 512, up to block 7679; the session starts after it, at block 7680"},
  };
  for (const auto& r : rows) {
    for (const bool device : {true, false}) {
      if (device && !fs::exists("/dev/loop-control")) continue;
      for (const bool import : {false, true}) {
        SCOPED_TRACE(std::string(r.what) + (device ? ", on a loop device" : ", on an image file") +
                     (import ? ", with import" : ", without import"));
        std::optional<LoopDevice> loop;
        const fs::path backing = device ? dir_ / "device.img" : iso_;
        Zeros(backing, 64u << 20);
        if (device) {
          loop.emplace(OnLoopDevice(backing));
          ASSERT_FALSE(loop->dev.empty());
        } else {
          ASSERT_TRUE(burner_->Load());
        }
        const fs::path medium = device ? fs::path(loop->dev) : iso_;
        burner_->ClearImage();
        ASSERT_TRUE(burner_->AddFile("/", first.string()));
        ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
        ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
        r.make(medium);
        if (!device) {
          ASSERT_TRUE(burner_->Load());
        }
        const std::string before = ReadAll(medium);
        burner_->ClearImage();
        debug_.clear();
        if (import) {
          ASSERT_TRUE(burner_->ImportSession(burner_->SessionCount())) << LastDebugLine();
        }
        ASSERT_TRUE(burner_->AddFile("/", r.file->string()));
        ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
        const BurnEvent done = WaitFor(BurnEvent::WriteDone);
        ASSERT_TRUE(done.success) << done.text << "\n" << Said();
        EXPECT_NE(Said().find(r.said), std::string::npos) << Said();
        const std::string after = ReadAll(medium);
        EXPECT_EQ(NewSessionStart(before, after), r.start) << Said();
        EXPECT_TRUE(Unchanged(before.substr(0, std::size_t(r.start) * 2048), after, r.start))
            << "blocks the disc held before the session were written over\n" << Said();
        EXPECT_EQ(after.compare(0, 16 * 2048, before, 0, 16 * 2048), 0) << "the system area changed";
        const auto newest = RootFiles(medium);
        EXPECT_TRUE(newest.count(r.file->filename().string()) &&
                    newest.at(r.file->filename().string()) == ReadAll(*r.file));
        if (import) {
          EXPECT_TRUE(newest.count("first.bin") && newest.at("first.bin") == ReadAll(first));
        }
        if (r.start == 2304) {
          const auto there = RootFiles(medium, 2048);
          EXPECT_TRUE(there.count("two.bin") && there.at("two.bin") == twoBytes) << "another program's session is lost";
        } else {
          const fs::path copy = dir_ / "fat.img";
          std::ofstream(copy, std::ios::binary | std::ios::trunc) << after.substr(512 * 2048, 7168 * 2048);
          int status = 0;
          const std::string said = Shell("fsck.vfat -n " + copy.string(), &status);
          EXPECT_EQ(status, 0) << said;
        }
      }
    }
  }
}

// A write over the rest of a killed one that fails takes back what it
// wrote up to what bounds that rest, so no second rest is left behind the
// first: the next write goes where the first rest began, on the chain of
// sessions, and what lies past the bound (another program's session) is
// kept byte for byte.
TEST_F(DiscBurnerOracle, AFailedWriteOverTheRestOfAKilledOneTakesItBackUpToItsBound) {
  std::string oneHead;
  const fs::path two = TwoSessions(data_ / "sub" / "deep" / "note.txt", data_ / "with blanks.txt", oneHead);
  const auto twoToc = TocSessions(two);
  ASSERT_EQ(twoToc.size(), 2u);
  // A third session (big.bin, some 1540 blocks), of which a killed write
  // left the first 1000 blocks.
  Insert(two);
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  const int k3 = TocSessions(iso_).back().first;
  const fs::path killed = dir_ / "killed.iso", appended = dir_ / "killed-appended.iso";
  {
    std::string image = ReadAll(two);
    image.resize(std::size_t(k3) * 2048, '\0');
    std::ofstream(killed, std::ios::binary) << image << ReadAll(iso_).substr(std::size_t(k3) * 2048, 1000 * 2048);
  }
  // The same with another program's session appended at its end.
  const fs::path other = dir_ / "other", otherPart = dir_ / "other.part";
  fs::create_directories(other);
  const std::string otherBytes = Noise(50000, 31);
  std::ofstream(other / "two.bin", std::ios::binary) << otherBytes;
  ASSERT_TRUE(MakeImage("genisoimage -R -J -C 0," + std::to_string(k3 + 1000), otherPart, other));
  std::ofstream(appended, std::ios::binary) << ReadAll(killed) << ReadAll(otherPart);

  for (const fs::path& image : {killed, appended}) {
    SCOPED_TRACE(image.filename().string());
    Insert(image);
    debug_.clear();
    const std::string before = ReadAll(iso_);
    ASSERT_EQ(burner_->SessionCount(), 2);
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "sub").string()));
    // The file may not be written past 20 blocks into the rest: the write
    // over it fails part way (SIGXFSZ is ignored for the whole program).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = static_cast<rlim_t>(k3 + 20) * 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool started = burner_->StartWrite();
    const BurnEvent done = started ? WaitFor(BurnEvent::WriteDone) : BurnEvent{};
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(started) << LastDebugLine();
    EXPECT_FALSE(done.success);
    EXPECT_TRUE(std::any_of(debug_.begin(), debug_.end(), [&](const std::string& l) {
      return l.find("the session is written over it, at block " + std::to_string(k3)) != std::string::npos;
    })) << Said();
    // Before the rest, every block as it was; the rest, up to its bound,
    // gone; past it, every block as it was.
    const std::string after = ReadAll(iso_);
    const std::size_t at = std::size_t(k3) * 2048, bound = std::size_t(k3 + 1000) * 2048;
    EXPECT_TRUE(after.compare(0, at, before, 0, at) == 0);
    if (image == killed) {
      EXPECT_EQ(after.size(), at) << "the rest, which ran to the file's end, is not cut off";
    } else {
      ASSERT_EQ(after.size(), before.size());
      EXPECT_GE(after.find_first_not_of('\0', at), bound) << "the rest is not taken back up to its bound";
      EXPECT_TRUE(after.compare(bound, std::string::npos, before, bound) == 0) << "what lies past the bound changed";
    }
    // The next write goes where the rest began, on the chain; with
    // another program's session past the bound, after that session, as
    // after any session the table does not list.
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "sub").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    const BurnEvent again = WaitFor(BurnEvent::WriteDone);
    EXPECT_TRUE(again.success) << again.text;
    const auto toc = TocSessions(iso_);
    ASSERT_EQ(toc.size(), 3u) << Toc();
    if (image == killed) {
      EXPECT_EQ(toc[2].first, k3) << Said();
    } else {
      EXPECT_GT(NewSessionStart(before, ReadAll(iso_)), k3 + 1000) << Said();
      const auto there = RootFiles(iso_, k3 + 1000);
      EXPECT_TRUE(there.count("two.bin") && there.at("two.bin") == otherBytes) << "another program's session is lost";
    }
  }

  // On a loop device the rest cannot be made holes: a write over it (of a
  // 32 MiB file, more than the rest's descriptors claim) aborted once it
  // passed the rest's claimed end puts back the blocks the rest began with
  // and makes zeros of what it took past that end, so the device holds
  // that one rest again, and the next write goes over it.
  if (!fs::exists("/dev/loop-control")) return;
  SCOPED_TRACE("on a loop device");
  const std::string killedBytes = ReadAll(killed);
  const int claimedEnd = k3 + int(Le32(killedBytes, std::size_t(k3 + 16) * 2048 + 80));
  const fs::path backing = dir_ / "device.img", large = dir_ / "large" / "large.bin";
  fs::copy_file(killed, backing, fs::copy_options::overwrite_existing);
  fs::resize_file(backing, 48 * 1024 * 1024);
  fs::create_directories(large.parent_path());
  std::ofstream(large, std::ios::binary) << Noise(32 * 1024 * 1024, 32);
  LoopDevice loop = OnLoopDevice(backing);
  ASSERT_FALSE(loop.dev.empty());
  const std::string before = ReadAll(loop.dev);
  ASSERT_EQ(burner_->SessionCount(), 2);
  debug_.clear();
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", large.string()));
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  const BurnEvent aborted = WaitFor(BurnEvent::WriteDone, true, int64_t(claimedEnd - k3 + 64) * 2048);
  ASSERT_FALSE(aborted.success) << "the write ended before it was aborted";
  EXPECT_TRUE(std::any_of(debug_.begin(), debug_.end(), [&](const std::string& l) {
    return l.find("the session is written over it, at block " + std::to_string(k3)) != std::string::npos;
  })) << Said();
  const std::string after = ReadAll(loop.dev);
  const std::size_t at = std::size_t(k3) * 2048;
  EXPECT_TRUE(after.compare(0, at, before, 0, at) == 0) << "what lies before the rest changed";
  EXPECT_TRUE(after.compare(at, 64 * 2048, before, at, 64 * 2048) == 0) << "the rest's first blocks are not back";
  EXPECT_EQ(after.find_first_not_of('\0', std::size_t(claimedEnd) * 2048), std::string::npos)
      << "what the write took past the rest's claimed end (block " << claimedEnd << ") is not zeros";
  EXPECT_EQ(TocSessions(loop.dev).size(), 2u);
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  const BurnEvent again = WaitFor(BurnEvent::WriteDone);
  EXPECT_TRUE(again.success) << again.text;
  const auto toc = TocSessions(loop.dev);
  ASSERT_EQ(toc.size(), 3u);
  EXPECT_EQ(toc[2].first, k3) << Said();
  EXPECT_EQ(RootFiles(loop.dev, k3)["with blanks.txt"], std::string(10, 'x'));
}

// A block device has the size it has, read from the device in whole
// 2048-byte blocks before anything is written (a last part block not
// counted): a session that would pass its end is refused and the device
// left byte for byte, on a blank device, one the program erased, one whose
// last block it holds only three sectors of, and one holding sessions; a
// session that ends exactly at the device's end is written, one a block
// larger is not. After each refusal a session that fits is written.
TEST_F(DiscBurnerOracle, NoDeviceIsWrittenPastItsEnd) {
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  const fs::path big = dir_ / "large.bin";
  std::ofstream(big, std::ios::binary) << Noise(14'000'000, 711);
  // The blocks a session of big.bin takes on a blank medium.
  int64_t blocks = 0;
  {
    const fs::path backing = dir_ / "device.img";
    Zeros(backing, 16u << 20);
    const LoopDevice loop = OnLoopDevice(backing);
    ASSERT_FALSE(loop.dev.empty());
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
    blocks = burner_->ImageBlocks();
    ASSERT_GT(blocks, 1000);
  }
  enum Medium { kBlank, kErased, kTwoSessions };
  const struct {
    const char* what;
    Medium medium;
    std::uintmax_t bytes;  // the device's; for two sessions, bytes past where the next would start
    bool large;            // the 14 MB file, else big.bin
    bool written;
  } rows[] = {
      {"a blank device of 5000 blocks", kBlank, 5000u * 2048, true, false},
      {"a blank device of 17,695 sectors (4423 blocks and three sectors)", kBlank, 17695u * 512, true, false},
      {"a device of 5000 blocks the program erased", kErased, 5000u * 2048, true, false},
      {"a device holding two sessions, 600 blocks past them", kTwoSessions, 600u * 2048, false, false},
      {"a blank device the session fills to its last block", kBlank, std::uintmax_t(32 + blocks) * 2048, false, true},
      {"a blank device a block smaller", kBlank, std::uintmax_t(32 + blocks - 1) * 2048, false, false},
  };
  std::string oneHead;
  const fs::path two = TwoSessions(data_ / "sub" / "deep" / "note.txt", data_ / "with blanks.txt", oneHead);
  const auto twoToc = TocSessions(two);
  ASSERT_EQ(twoToc.size(), 2u);
  const int next = (twoToc[1].first + twoToc[1].second + 31) / 32 * 32;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const fs::path backing = dir_ / "device.img";
    const int start = r.medium == kTwoSessions ? next : 32;
    if (r.medium == kTwoSessions) {
      fs::copy_file(two, backing, fs::copy_options::overwrite_existing);
      fs::resize_file(backing, std::size_t(next) * 2048 + r.bytes);
    } else {
      Zeros(backing, r.bytes);
    }
    const int64_t end = int64_t(fs::file_size(backing) / 2048);
    const LoopDevice loop = OnLoopDevice(backing);
    ASSERT_FALSE(loop.dev.empty());
    if (r.medium == kErased) {
      ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
      ASSERT_TRUE(burner_->StartErase(true));
      ASSERT_TRUE(WaitFor(BurnEvent::EraseDone).success);
    }
    const auto tocBefore = TocSessions(loop.dev);
    const std::string before = ReadAll(loop.dev);
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (r.large ? big : data_ / "big.bin").string()));
    const int64_t takes = burner_->ImageBlocks();
    if (r.written) {
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      const BurnEvent done = WaitFor(BurnEvent::WriteDone);
      ASSERT_TRUE(done.success) << done.text;
      EXPECT_EQ(start + takes, end) << "the session does not end at the device's end";
      const auto files = RootFiles(loop.dev);
      EXPECT_EQ(files.count("big.bin") ? files.at("big.bin") : "(missing)", ReadAll(data_ / "big.bin"));
      continue;
    }
    EXPECT_FALSE(burner_->StartWrite());
    EXPECT_EQ(LastDebugLine(), "The session is not written: it takes " + std::to_string(takes) + " blocks from block " +
                                   std::to_string(start) + ", and the disc ends at block " + std::to_string(end - 1));
    EXPECT_TRUE(ReadAll(loop.dev) == before) << "the device changed";
    // A session that fits is written.
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    EXPECT_TRUE(WaitFor(BurnEvent::WriteDone).success);
    EXPECT_EQ(TocSessions(loop.dev).size(), tocBefore.size() + 1);
  }
}

// A copy of another program's session that stopped half way, the medium's
// head copied with it: the table lists the session at a size its data
// never had. A write, with the session imported or not, would have a new
// head list it again, its files reading wrong: it is refused, on an image
// file that ends where the copy stopped and on a device whose blocks past
// it read zeros, and the medium is left byte for byte.
TEST_F(DiscBurnerOracle, ACutSessionTheTableListsIsNotListedAgain) {
  ASSERT_TRUE(NewDiscWith(data_ / "with blanks.txt"));
  // xorriso's session after it, with checksum tags.
  const fs::path full = dir_ / "full.iso", big = dir_ / "big.bin";
  fs::copy_file(iso_, full);
  std::ofstream(big, std::ios::binary) << Noise(2 * 1024 * 1024, 91);
  int status = 0;
  const std::string said =
      Shell("xorriso -md5 on -dev stdio:" + full.string() + " -map " + big.string() + " /big.bin -commit", &status);
  ASSERT_EQ(status, 0) << said;
  const auto toc = TocSessions(full);
  ASSERT_EQ(toc.size(), 2u);
  const int at = toc[1].first, last = at + toc[1].second - 1;
  ASSERT_EQ(ReadAll(full).compare(std::size_t(last) * 2048, 24, "libisofs_checksum_tag_v1"), 0)
      << "no session tag at block " << last;
  const int bigEnd = FileBlock(full, "big.bin") + 1024;
  ASSERT_GT(bigEnd, at + toc[1].second / 2);
  // Its first half, and the head that lists it.
  const int cutAt = at + toc[1].second / 2;
  const std::string cut = ReadAll(full).substr(0, std::size_t(cutAt) * 2048);
  const std::string prefix =
      "The session is not written: the disc holds a session that was cut short, at block " + std::to_string(at) + ": ";
  const std::string suffix =
      "; a new session would list it with files that read wrong: burn to another disc, or erase this one";
  const std::string fileCut = prefix + "it stops at block " + std::to_string(cutAt - 1) +
                              ", where the image file ends, yet its descriptors say it ends at block " +
                              std::to_string(last) + " and its tree names /BIG.BIN;1 up to block " +
                              std::to_string(bigEnd - 1) + suffix;
  const std::string tagCut = prefix + "its session tag, due at block " + std::to_string(last) +
                             ", where its checksum tags say it ends, is missing or does not match the blocks it "
                             "covers" +
                             suffix;
  for (const bool device : {false, true}) {
    if (device && !fs::exists("/dev/loop-control")) continue;
    for (const bool import : {false, true}) {
      SCOPED_TRACE(std::string(device ? "on a loop device" : "on an image file") +
                   (import ? ", with import" : ", without import"));
      std::optional<LoopDevice> loop;
      fs::path medium = iso_;
      const fs::path copy = dir_ / "cut.img";
      std::ofstream(copy, std::ios::binary | std::ios::trunc) << cut;
      if (device) {
        fs::resize_file(copy, 16u << 20);
        loop.emplace(OnLoopDevice(copy));
        ASSERT_FALSE(loop->dev.empty());
        medium = loop->dev;
      } else {
        Insert(copy);
      }
      const std::string before = ReadAll(medium);
      // On an image file libisoburn lists the cut session up to the
      // file's end, and the head beside it as a session at block 0.
      const int listed = device ? 2 : 3;
      ASSERT_EQ(burner_->SessionCount(), listed);
      burner_->ClearImage();
      // As the batch burn imports: the last session. An import changes
      // nothing on the medium; on a device, where the cut session's files
      // lie inside what the disc can give, it is done.
      if (import) {
        const bool imported = burner_->ImportSession(listed);
        if (device) {
          EXPECT_TRUE(imported) << LastDebugLine();
        } else {
          EXPECT_FALSE(imported);
          EXPECT_EQ(LastDebugLine(), "Session 3 was not imported: 1 of its files lies past the end of what the disc "
                                     "can give (block " + std::to_string(cutAt) + "): /big.bin");
        }
      }
      ASSERT_TRUE(burner_->AddFile("/", (data_ / "sub").string()));
      if (burner_->StartWrite()) {
        const BurnEvent done = WaitFor(BurnEvent::WriteDone);
        ADD_FAILURE() << "written (" << done.text << "); the writer said:\n" << Said();
      } else {
        EXPECT_EQ(LastDebugLine(), device ? tagCut : fileCut);
      }
      EXPECT_TRUE(ReadAll(medium) == before) << "the medium changed";
    }
  }
}

// This writer's second session cut short (its second half zeros, as a copy
// that stopped part way leaves a device), then the head's size cut back
// to the first session's end: the table lists only the first session, yet
// the head still presents the cut one's tree, and the last session is
// that one. A write, importing it or not, is refused as when the table
// lists it, and the medium is left byte for byte (found by the randomized
// checker, seed 710021, on a device).
TEST_F(DiscBurnerOracle, ACutSessionTheHeadPresentsPastTheTableIsRefused) {
  std::string firstHead;
  const fs::path two = TwoSessions(data_ / "with blanks.txt", data_ / "big.bin", firstHead);
  const auto toc = TocSessions(two);
  ASSERT_EQ(toc.size(), 2u);
  const int at = toc[1].first, cutAt = at + toc[1].second / 2;
  {
    std::fstream f(two, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(cutAt) * 2048);
    const std::string zeros(std::size_t(at + toc[1].second - cutAt) * 2048, '\0');
    f.write(zeros.data(), std::streamsize(zeros.size()));
  }
  SetVolumeSize(two, 16, uint32_t(toc[0].first + toc[0].second));
  // Listed without loading the head's tree, which names blocks past its
  // size now.
  ASSERT_EQ(XorrisoSessions(Shell("xorriso -outdev stdio:" + two.string() + " -toc")).size(), 1u);
  const std::string prefix =
      "The session is not written: the disc holds a session that was cut short, at block " + std::to_string(at) + ": ";
  const std::string suffix =
      "; a new session would list it with files that read wrong: burn to another disc, or erase this one";
  for (const bool import : {false, true}) {
    SCOPED_TRACE(import ? "with import" : "without import");
    Insert(two);
    const std::string before = ReadAll(iso_);
    ASSERT_EQ(burner_->SessionCount(), 2);
    if (import) {
      ASSERT_TRUE(burner_->ImportSession(2)) << LastDebugLine();
    }
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "sub").string()));
    if (burner_->StartWrite()) {
      const BurnEvent done = WaitFor(BurnEvent::WriteDone);
      ADD_FAILURE() << "written (" << done.text << "); the writer said:\n" << Said();
    } else {
      const std::string said = LastDebugLine();
      EXPECT_EQ(said.rfind(prefix, 0), 0u) << said;
      EXPECT_TRUE(said.size() > suffix.size() && said.compare(said.size() - suffix.size(), suffix.size(), suffix) == 0)
          << said;
    }
    EXPECT_TRUE(ReadAll(iso_) == before) << "the medium changed";
  }
}

// A write whose worker does not report its end within the limit is told
// not ended, and the medium stays locked while the worker may still write:
// another write of it is refused until the worker's end is seen, and is
// then written.
TEST_F(DiscBurnerOracle, AWorkerThatDoesNotReportItsEndKeepsTheMediumLocked) {
  namespace h = worker_hold;
  setenv("ZENTARO_BURN_WORKER_END_MS", "300", 1);
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  h::testThread = pthread_self();
  h::release = false;
  h::jobOptions = nullptr;
  h::armed = true;
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  BurnEvent done;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < until) {
    for (const BurnEvent& e : burner_->Poll()) {
      if (e.kind == BurnEvent::DebugMessage) debug_.push_back(e.text);
      if (e.kind == BurnEvent::WriteDone) {
        done = e;
        ended = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  unsetenv("ZENTARO_BURN_WORKER_END_MS");
  const bool held = h::holding;
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "empty.bin").string()));
  const bool refused = !burner_->StartWrite();
  const std::string why = LastDebugLine();
  h::release = true;
  h::armed = false;
  ASSERT_TRUE(ended);
  EXPECT_TRUE(held) << "the worker was not held when the write was told not ended";
  EXPECT_FALSE(done.success);
  EXPECT_EQ(done.text.substr(0, 20), "The write did not en") << done.text;
  EXPECT_TRUE(refused) << "a second write began while the first one's worker could still write";
  EXPECT_EQ(why, "The session is not written: another write or erase of this disc is under way");
  // Once the worker's end is seen, what the write wrote is taken back as
  // for any write not told written (the new image file is empty again),
  // and the medium is free.
  bool settled = false;
  for (int i = 0; i < 500 && !settled; ++i) {
    for (const BurnEvent& e : burner_->Poll())
      if (e.kind == BurnEvent::DebugMessage) {
        debug_.push_back(e.text);
        settled = settled || e.text == "The write that did not end has ended: what it wrote was taken back";
      }
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(settled) << Said();
  EXPECT_EQ(fs::file_size(iso_), 0u);
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  EXPECT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  EXPECT_EQ(TocSessions(iso_).size(), 1u);
  EXPECT_EQ(TocSessions(iso_)[0].first, 32);
}

// The check after a write reads the disc afresh; a drive that cannot be
// taken again then leaves nothing to read, and the write is not told
// written.
TEST_F(DiscBurnerOracle, ADriveThatCannotBeTakenAgainIsNotReadFrom) {
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  // Both the fresh look at the medium and the new acquisition that
  // follows its failure fail.
  activation::then = [] { reacquire::failures = 2; };
  ASSERT_TRUE(burner_->StartWrite());
  const BurnEvent done = WaitFor(BurnEvent::WriteDone);
  EXPECT_FALSE(activation::then) << "the session was not made the newest";
  EXPECT_EQ(reacquire::failures, 0);
  reacquire::failures = 0;
  EXPECT_FALSE(done.success);
  EXPECT_EQ(done.text, "The new session cannot be read from the disc: the drive could not be opened again");
  EXPECT_FALSE(burner_->Busy());
  // A load takes the drive again; the session is there.
  ASSERT_TRUE(burner_->Load());
  EXPECT_EQ(burner_->SessionCount(), 1);
}

TEST_F(DiscBurnerOracle, QuickEraseBlanksTheImage) {
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  // The bytes the image takes on its file system (holes excluded).
  auto allocatedBytes = [this] {
    struct stat st {};
    return ::stat(iso_.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
  };
  const std::uintmax_t written = fs::file_size(iso_);
  const int64_t allocated = allocatedBytes();
  ASSERT_GT(written, 3u * 1024 * 1024);
  // "ISO session  :   1 ,        32 ," : the number and the start block.
  auto start = [](const std::string& lines) { return lines.substr(0, lines.find(',', lines.find(',') + 1)); };
  const std::string firstStart = start(SessionLines(Toc()));
  ASSERT_NE(firstStart, "");
  ASSERT_TRUE(burner_->DiscErasable());
  ASSERT_TRUE(burner_->StartErase(true));
  const BurnEvent done = WaitFor(BurnEvent::EraseDone);
  EXPECT_TRUE(done.success) << done.text;
  EXPECT_EQ(done.text, "Erase successful: the disc reads blank");
  EXPECT_NE(Toc().find("is blank"), std::string::npos) << Toc();
  EXPECT_EQ(burner_->SessionCount(), 0);
  // What the erase did, read on the image file alone (a file drive's
  // FreeBlocks() is its file system's free space, which every other
  // process fills and empties meanwhile): a quick erase spoils the image's
  // head in place, the first 64 KiB, and takes no room of its own.
  EXPECT_LE(fs::file_size(iso_), written);
  EXPECT_LE(allocatedBytes(), allocated + 64 * 1024);

  // The erased room is the disc's again: the next session is the first and
  // is written over the old one from the start, so the image does not grow.
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  EXPECT_EQ(burner_->SessionCount(), 1);
  const std::string toc = Toc();
  EXPECT_EQ(Sessions(), 1) << toc;
  EXPECT_EQ(start(SessionLines(toc)), firstStart) << toc;
  EXPECT_LE(fs::file_size(iso_), written);
  const std::string files = Shell("xorriso -indev stdio:" + iso_.string() + " -find / -type f");
  EXPECT_NE(files.find("/with blanks.txt"), std::string::npos) << files;
  EXPECT_EQ(files.find("big.bin"), std::string::npos) << files;
}

// A file system made at block 0 of an erased image file, in the system
// area beside the image's MBR: the erase, quick or complete, clears its
// signature there (blkid -p names it no more) and keeps the MBR, as it
// keeps the whole system area's table; the next write is written. Before,
// "Erase successful" left the signature, and the next write was refused
// for a file system "written after its erase" (found by the randomized
// checker, seed 750099).
TEST_F(DiscBurnerOracle, AnEraseOfAnImageFileClearsAFileSystemInItsHeadAndKeepsItsTable) {
  const fs::path src = dir_ / "sq", sq = dir_ / "sq.img";
  fs::create_directories(src);
  WriteFile(src / "a.txt", 100);
  int status = 0;
  std::string said = Shell("mksquashfs " + src.string() + " " + sq.string() + " -noappend -quiet -no-progress", &status);
  ASSERT_EQ(status, 0) << said;
  const std::string squash = ReadAll(sq);
  ASSERT_LE(squash.size(), 32u * 2048);
  for (const bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "the quick erase" : "the complete erase");
    ASSERT_TRUE(NewDiscWith(data_ / "with blanks.txt"));
    // Erased once, so that libblkid names what is made at block 0 then.
    ASSERT_TRUE(burner_->StartErase(true));
    ASSERT_TRUE(WaitFor(BurnEvent::EraseDone).success);
    {
      std::fstream f(iso_, std::ios::binary | std::ios::in | std::ios::out);
      f.write(squash.data(), std::streamsize(squash.size()));
    }
    said = Shell("printf 'label: dos\\nstart=64, size=100, type=83\\n' | sfdisk -q " + iso_.string(), &status);
    ASSERT_EQ(status, 0) << said;
    said = Shell("blkid -p -o export " + iso_.string());
    ASSERT_NE(said.find("TYPE=squashfs"), std::string::npos) << said;
    ASSERT_NE(said.find("PTTYPE=dos"), std::string::npos) << said;
    ASSERT_TRUE(burner_->Load());
    debug_.clear();
    ASSERT_TRUE(burner_->StartErase(quick));
    const BurnEvent done = WaitFor(BurnEvent::EraseDone);
    EXPECT_EQ(done.text, "Erase successful: the disc reads blank");
    EXPECT_NE(Said().find("The erase cleared the signature of a squashfs file system at block 0"), std::string::npos)
        << Said();
    said = Shell("blkid -p -o export " + iso_.string());
    EXPECT_EQ(said.find("TYPE=squashfs"), std::string::npos) << "blkid -p still names it:\n" << said;
    EXPECT_NE(said.find("PTTYPE=dos"), std::string::npos) << "the MBR was not kept:\n" << said;
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "sub").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    EXPECT_TRUE(WaitFor(BurnEvent::WriteDone).success) << Said();
  }
}

// An erase is told done only when the disc reads blank: here the disc's
// head comes back between libisoburn's erase and the erase's result.
TEST_F(DiscBurnerOracle, AnEraseTheDiscDoesNotShowIsNotToldDone) {
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  const std::string head = ReadAll(iso_).substr(0, 64 * 1024);
  ASSERT_EQ(head.size(), 64u * 1024);
  erase_hook::then = [&] {
    std::fstream(iso_, std::ios::binary | std::ios::in | std::ios::out).write(head.data(), std::streamsize(head.size()));
  };
  ASSERT_TRUE(burner_->StartErase(true));
  const BurnEvent done = WaitFor(BurnEvent::EraseDone);
  erase_hook::then = nullptr;
  EXPECT_FALSE(done.success);
  EXPECT_EQ(done.text, "The disc is not erased: it does not read blank after the erase of its head; it is as it was");
  EXPECT_EQ(Toc().find("is blank"), std::string::npos);
  EXPECT_EQ(Sessions(), 1);
  EXPECT_FALSE(burner_->Busy());
}

TEST_F(DiscBurnerOracle, AbortedWriteLeavesEarlierSessions) {
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  const std::string before = Toc();

  const fs::path sparse = SparseFolder();
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFolder("/", sparse.string()));
  ASSERT_TRUE(burner_->StartWrite());
  const BurnEvent done = WaitFor(BurnEvent::WriteDone, true);
  EXPECT_FALSE(done.success);
  EXPECT_EQ(SessionLines(Toc()), SessionLines(before));
  EXPECT_NE(SessionLines(before), "");
  EXPECT_EQ(burner_->SessionCount(), 1);
}

// On a block device a write that is not told written leaves the device as
// it was: the blocks it took, zeros before, are zeros again, so the next
// write, with or without import, goes where this one went, and the table
// lists only sessions told written. Every way such a write ends: aborted
// early, aborted once all of it was handed to libburn, a file of the
// project changed, SIGTERM or SIGINT (held as the program holds them
// during a write, and the write aborted for them); on a blank device, one
// holding a session and one the program erased.
TEST_F(DiscBurnerOracle, AWriteNotToldWrittenLeavesTheDeviceAsItWas) {
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  const fs::path first = dir_ / "first.bin", next = dir_ / "next.bin", large = dir_ / "large.bin";
  std::ofstream(first, std::ios::binary) << Noise(300000, 501);
  std::ofstream(next, std::ios::binary) << Noise(100000, 502);
  const std::string largeBytes = Noise(20u << 20, 503);
  enum Medium { kBlank, kSession, kErased };
  enum End { kAbort, kLateAbort, kChanged, kSignal };
  const struct {
    const char* what;
    Medium medium;
    End end;
    int signal = 0;
    // Bytes the writer counts as free lie where the session would go, past
    // where the abort stops it: the write never reaches them.
    bool stray = false;
  } rows[] = {
      {"aborted part way, on a blank device", kBlank, kAbort},
      {"aborted part way, on a device holding a session", kSession, kAbort},
      {"aborted part way, on a device holding a session and other bytes where the session goes", kSession, kAbort, 0,
       true},
      {"aborted part way, on a device the program erased", kErased, kAbort},
      {"aborted once all of it was handed to libburn", kSession, kLateAbort},
      {"a file of the project rewritten during the write", kSession, kChanged},
      {"SIGTERM during the write", kSession, kSignal, SIGTERM},
      {"SIGINT during the write, on a blank device", kBlank, kSignal, SIGINT},
  };
  // A run a shell started in the background has SIGINT ignored, which the
  // program keeps ignored; the rows send it as to a program in the
  // foreground.
  if (struct sigaction now {}; sigaction(SIGINT, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
    ASSERT_NE(signal(SIGINT, SIG_DFL), SIG_ERR);
  }
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const fs::path backing = dir_ / "device.img";
    Zeros(backing, 64u << 20);
    std::ofstream(large, std::ios::binary | std::ios::trunc) << largeBytes;
    const LoopDevice loop = OnLoopDevice(backing);
    ASSERT_FALSE(loop.dev.empty());
    const fs::path dev = loop.dev;
    std::vector<std::pair<int, int>> told;  // the sessions told written
    if (r.medium != kBlank) {
      ASSERT_TRUE(burner_->AddFile("/", first.string()));
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
      told = TocSessions(dev);
    }
    if (r.medium == kErased) {
      ASSERT_TRUE(burner_->StartErase(true));
      ASSERT_TRUE(WaitFor(BurnEvent::EraseDone).success) << Said();
      told.clear();
    }
    if (r.stray) {
      const int64_t at = (told.back().first + told.back().second + 31) / 32 * 32 + 8000;
      std::fstream f(dev, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(at * 2048);
      f << Noise(16 * 2048, 505);
      f.seekp((at + 2000) * 2048 + 100);
      f << Noise(3000, 506);
    }
    const std::string before = ReadAll(dev);
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", large.string()));
    BurnEvent done;
    std::optional<zen::WriteHold> hold;
    if (r.end == kSignal) {
      zen::HoldSignalsDuringWrites();
      hold.emplace([this] { burner_->Abort(); });
    }
    if (r.end == kLateAbort) {
      const HeldWrite w = WriteHeld([&] { burner_->Abort(); });
      ASSERT_TRUE(w.held);
      done.success = w.success;
      done.text = w.text;
    } else {
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      if (r.end == kAbort) {
        done = WaitFor(BurnEvent::WriteDone, true, 4'500'000);
      } else {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (burner_->BytesWritten() < (1 << 20) && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (r.end == kChanged) {
          // Rewritten in place: its size stays, its time of change does not.
          std::fstream f(large, std::ios::binary | std::ios::in | std::ios::out);
          f.seekp(5 << 20);
          f << Noise(4096, 504);
        } else {
          // As the program's loop does: the held signal aborts the writes.
          ::kill(::getpid(), r.signal);
          EXPECT_EQ(zen::WaitForHeldSignal(10000), r.signal) << "the signal was not held during the write";
          zen::AbortHeldWrites();
        }
        done = WaitFor(BurnEvent::WriteDone);
      }
    }
    hold.reset();
    EXPECT_FALSE(done.success) << "the write was told written";
    if (r.end == kChanged) {
      EXPECT_NE(done.text.find("changed during the write"), std::string::npos) << done.text;
    } else {
      EXPECT_EQ(done.text, "Write aborted");
    }
    // After the program's erase the blocks it took held what the erase
    // left (the erased session): those may become zeros; nothing else
    // changes.
    const std::string after = ReadAll(dev);
    if (r.medium == kErased) {
      ASSERT_EQ(after.size(), before.size());
      for (size_t b = 0; b < before.size() / 2048; ++b) {
        const bool same = after.compare(b * 2048, 2048, before, b * 2048, 2048) == 0;
        const bool zeros = std::string_view(after).substr(b * 2048, 2048).find_first_not_of('\0') == std::string_view::npos;
        ASSERT_TRUE(same || (b >= 32 && zeros)) << "block " << b << " changed\n" << Said();
      }
    } else {
      EXPECT_TRUE(after == before) << "the device is not as it was\n" << Said();
    }
    EXPECT_EQ(TocSessions(dev), told);
    // The next writes, without import and with it, go where that write
    // went, and the table lists what was told written.
    const int expectedStart = told.empty() ? 32 : (told.back().first + told.back().second + 31) / 32 * 32;
    for (const bool import : {false, true}) {
      SCOPED_TRACE(import ? "the write after, with import" : "the write after, without import");
      burner_->ClearImage();
      if (import) {
        ASSERT_TRUE(burner_->ImportSession(burner_->SessionCount())) << LastDebugLine();
      }
      ASSERT_TRUE(burner_->AddFile("/", (import ? large : next).string()));
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      const BurnEvent again = WaitFor(BurnEvent::WriteDone);
      ASSERT_TRUE(again.success) << again.text << "\n" << Said();
      const auto toc = TocSessions(dev);
      ASSERT_EQ(toc.size(), told.size() + 1) << Shell("xorriso -indev stdio:" + dev.string() + " -toc");
      EXPECT_TRUE(std::equal(told.begin(), told.end(), toc.begin()));
      if (!import) {
        EXPECT_EQ(toc.back().first, expectedStart);
      }
      told = toc;
    }
    const auto newest = RootFiles(dev);
    EXPECT_EQ(newest.count("next.bin") ? newest.at("next.bin") : "", ReadAll(next));
    EXPECT_EQ(newest.count("large.bin") ? newest.at("large.bin") : "", ReadAll(large));
  }
}

// A write past the file-size limit (RLIMIT_FSIZE) raises SIGXFSZ in the
// thread that writes: libburn's write worker, which blocks every signal, so
// the signal stays pending in it until the worker unblocks them on its way
// out, after it has posted its end. Were the default action (ending the
// process) in force by then, it would kill the test program; so SIGXFSZ is
// ignored from before the first test until the program exits, and a pending
// one is dropped when it is delivered. The write itself fails with EFBIG
// either way. Programs the tests start inherit the ignored signal, and no
// file-size limit: the limit is lifted before any is started.
class IgnoreFileSizeSignal : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR); }
};
[[maybe_unused]] const ::testing::Environment* const kIgnoreFileSizeSignal =
    ::testing::AddGlobalTestEnvironment(new IgnoreFileSizeSignal);

// A write that fails part way (the image file may not grow past a limit, as
// on a full disk) is reported failed with libburn's reason, once its worker
// has ended; the earlier session stays readable and the next write is
// written. It is failed on the job's own errors, also when libburn's summary
// of the drive says it wrote well (the second row makes it say so). The
// reason leads with libburn's summary also where libisofs' "Image write
// cancelled" comes after it: a file larger than the write's buffers, whose
// messages the window, polling once a second, drains together (the third
// row).
TEST_F(DiscBurnerOracle, FailedWriteSaysWhyAndTheNextOneIsWritten) {
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  const std::string before = SessionLines(Toc());
  ASSERT_NE(before, "");

  // The limit's signal may outlive the write in libburn's worker: it is
  // ignored for the whole program, never only while the limit holds.
  struct sigaction fileSize {};
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &fileSize), 0);
  ASSERT_EQ(fileSize.sa_handler, SIG_IGN) << "SIGXFSZ is not ignored (see IgnoreFileSizeSignal)";

  const fs::path large = dir_ / "large.bin";
  std::ofstream(large, std::ios::binary) << Noise(20'000'000, 72);
  const struct {
    const char* what;
    bool summaryLies;
    fs::path file;
    int firstPollMs;
  } rows[] = {
      {"libburn's own summary", false, data_ / "big.bin", 0},
      {"libburn's summary says the drive wrote well", true, data_ / "big.bin", 0},
      {"the generator cancelled after libburn's summary, polled after a second", false, large, 1500},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const bool summaryLies = row.summaryLies;
    // The file may grow by 1 MiB; the session needs more than 3 MiB.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = static_cast<rlim_t>(fs::file_size(iso_)) + 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    wrote_well::lie = summaryLies;
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", row.file.string()));
    const bool started = burner_->StartWrite();
    std::this_thread::sleep_for(std::chrono::milliseconds(row.firstPollMs));
    const BurnEvent done = started ? WaitFor(BurnEvent::WriteDone) : BurnEvent{};
    wrote_well::lie = false;
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(started);
    EXPECT_FALSE(done.success);
    // libburn's summary, then what went wrong first: the write(2) that the
    // file-size limit refused.
    EXPECT_EQ(done.text.rfind("Burn run failed: Cannot write desired amount of ", 0), 0u) << done.text;
    EXPECT_NE(done.text.find("(File too large)"), std::string::npos) << done.text;
    EXPECT_FALSE(burner_->Busy());
    EXPECT_EQ(SessionLines(Toc()), before);
    EXPECT_EQ(burner_->SessionCount(), 1);
  }
  EXPECT_GT(wrote_well::lies, 0) << "the summary was never asked";

  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
  ASSERT_TRUE(burner_->StartWrite());
  const BurnEvent again = WaitFor(BurnEvent::WriteDone);
  EXPECT_TRUE(again.success) << again.text;
  EXPECT_EQ(Sessions(), 2);
  EXPECT_NE(Shell("xorriso -indev stdio:" + iso_.string() + " -find / -type f").find("big.bin"), std::string::npos);
}

// A medium libisoburn cannot use, or reads as blank, though it holds data
// (another file system, bytes of another program, sessions behind a
// damaged head) is not written over: the refusal names what it holds and
// where, and leaves it byte for byte. Once the program's erase has marked
// it, it is written from its start.
TEST_F(DiscBurnerOracle, AMediumHoldingOtherDataIsWrittenOnlyOnceErased) {
  auto made = [&](const char* name, const std::string& command) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).close();
    fs::resize_file(p, 16 * 1024 * 1024);
    int status = 0;
    const std::string said = Shell(command + " " + p.string(), &status);
    EXPECT_EQ(status, 0) << said;
    return p;
  };
  const fs::path fat = made("fat.img", "mkfs.vfat");
  const fs::path ext2 = made("ext2.img", "mkfs.ext2 -q -F");
  const fs::path random = dir_ / "random.img", zerosThenRandom = dir_ / "zeros-random.img";
  std::ofstream(random, std::ios::binary) << Noise(4 * 1024 * 1024, 31);
  std::ofstream(zerosThenRandom, std::ios::binary) << std::string(64 * 1024, '\0') << Noise(4 * 1024 * 1024, 32);
  std::string oneHead;
  const fs::path noHead = TwoSessions(data_ / "with blanks.txt", data_ / "sub" / "deep" / "note.txt", oneHead);
  {
    std::fstream f(noHead, std::ios::binary | std::ios::in | std::ios::out);
    f.write(std::string(32 * 2048, '\0').data(), 32 * 2048);
  }
  const std::string erase = ", erase it first";
  const struct {
    const char* what;
    fs::path image;
    std::string reason;
    bool device = false;
  } media[] = {
      {"a FAT file system", fat, "The disc holds data that is not an ISO 9660 disc: a FAT file system at block 0" + erase},
      {"an ext2 file system", ext2,
       "The disc holds data that is not an ISO 9660 disc: an ext2 file system at block 0" + erase},
      {"random bytes", random, "The disc holds data that is not an ISO 9660 disc: data at block 0" + erase},
      {"64 KiB of zeros, then random bytes", zerosThenRandom,
       "The disc holds data that is not an ISO 9660 disc: data at block 32" + erase},
      {"sessions behind a head of zeros", noHead,
       "The disc holds data that is not an ISO 9660 disc: data at block 48" + erase},
      // libisoburn's erase zeroes the head of a medium it does not know; no
      // image file's holes here: only the erase's mark tells the erased
      // medium from the one that held the bytes.
      {"random bytes, on a loop device", random,
       "The disc holds data that is not an ISO 9660 disc: data at block 0" + erase, true},
  };
  for (const auto& m : media) {
    if (m.device && !fs::exists("/dev/loop-control")) continue;
    SCOPED_TRACE(m.what);
    std::optional<LoopDevice> loop;
    if (m.device) {
      const fs::path backing = dir_ / "device.img";
      fs::copy_file(m.image, backing, fs::copy_options::overwrite_existing);
      fs::resize_file(backing, 16 * 1024 * 1024);
      loop.emplace(OnLoopDevice(backing));
      ASSERT_FALSE(loop->dev.empty());
    } else {
      Insert(m.image);
    }
    const fs::path medium = m.device ? fs::path(loop->dev) : iso_;
    debug_.clear();
    const std::string before = ReadAll(medium);
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
    EXPECT_FALSE(burner_->StartWrite());
    EXPECT_EQ(LastDebugLine(), m.reason);
    EXPECT_TRUE(ReadAll(medium) == before) << "the medium changed";
    // Erased by the program, it is the writer's.
    ASSERT_TRUE(burner_->StartErase(true)) << LastDebugLine();
    const BurnEvent erased = WaitFor(BurnEvent::EraseDone);
    ASSERT_TRUE(erased.success) << erased.text;
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    const BurnEvent done = WaitFor(BurnEvent::WriteDone);
    EXPECT_TRUE(done.success) << done.text;
    EXPECT_EQ(TocSessions(medium), (std::vector<std::pair<int, int>>{{32, TocSessions(medium).at(0).second}}));
    const auto files = RootFiles(medium);
    EXPECT_TRUE(files.count("big.bin") && files.at("big.bin") == std::string(3 * 1024 * 1024, 'b'));
  }
}

// After the program's erase no session of the disc is found again: not
// through the head, not by its own descriptors, not as data in the image
// file. Three writes then go where the chain of sessions expects them, as
// on a new disc; on a block device too.
TEST_F(DiscBurnerOracle, AnErasedDiscIsUsedAsANewOne) {
  std::string oneHead;
  const fs::path one = dir_ / "one.iso";
  {
    ASSERT_TRUE(NewDiscWith(data_ / "big.bin"));
    fs::copy_file(iso_, one);
  }
  const fs::path two = TwoSessions(data_ / "big.bin", data_ / "with blanks.txt", oneHead);
  const auto twoToc = TocSessions(two);
  ASSERT_EQ(twoToc.size(), 2u);
  for (const bool device : {false, true}) {
    if (device && !fs::exists("/dev/loop-control")) continue;
    for (const fs::path& image : {one, two}) {
      SCOPED_TRACE(image.filename().string() + (device ? " on a loop device" : " as an image file"));
      const fs::path backing = dir_ / "erased.img";
      fs::copy_file(image, backing, fs::copy_options::overwrite_existing);
      if (device) fs::resize_file(backing, 16 * 1024 * 1024);
      std::optional<LoopDevice> loop;
      if (device) {
        loop.emplace(OnLoopDevice(backing));
        ASSERT_FALSE(loop->dev.empty());
      } else {
        Insert(backing);
        fs::copy_file(backing, iso_, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(burner_->Load());
      }
      const fs::path medium = device ? fs::path(loop->dev) : iso_;
      ASSERT_GE(burner_->SessionCount(), 1);
      ASSERT_TRUE(burner_->StartErase(true));
      const BurnEvent erased = WaitFor(BurnEvent::EraseDone);
      ASSERT_TRUE(erased.success) << erased.text;
      EXPECT_EQ(burner_->SessionCount(), 0);
      // No session of the erased disc is found at its own start: its
      // descriptors are no more.
      const std::string erasedBytes = ReadAll(medium);
      for (const auto& [start, blocks] : TocSessions(image))
        EXPECT_NE(erasedBytes.compare(std::size_t(start + 16) * 2048 + 1, 5, "CD001"), 0)
            << "the session at block " << start << " is still found";
      int expected = 32;
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("write " + std::to_string(i + 1));
        burner_->ClearImage();
        const fs::path file = dir_ / ("after" + std::to_string(i) + ".bin");
        std::ofstream(file, std::ios::binary) << Noise(50000 + 1000 * std::size_t(i), 40 + uint32_t(i));
        ASSERT_TRUE(burner_->AddFile("/", file.string()));
        ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
        const BurnEvent done = WaitFor(BurnEvent::WriteDone);
        ASSERT_TRUE(done.success) << done.text << "\n" << Said();
        const std::string toc = Shell("xorriso -indev stdio:" + medium.string() + " -toc");
        const auto sessions = XorrisoSessions(toc);
        ASSERT_EQ(sessions.size(), std::size_t(i + 1)) << toc;
        EXPECT_EQ(sessions.back().first, expected) << toc;
        EXPECT_EQ(toc.find("broken"), std::string::npos) << toc;
        expected = (sessions.back().first + sessions.back().second + 31) / 32 * 32;
      }
      const std::string found = Shell("xorriso -indev stdio:" + medium.string() + " -find / -type f");
      EXPECT_EQ(found.find("big.bin"), std::string::npos) << found;
    }
  }
}

// A first write on a blank medium that a kill cut short leaves its
// session's first blocks behind a head of zeros: the rest of a write of
// the writer's, which the next write goes over from block 32, on a loop
// device and on an image file. Anything else on such a medium is still
// refused.
TEST_F(DiscBurnerOracle, TheRestOfAKilledFirstWriteIsWrittenOver) {
  const fs::path large = dir_ / "large.bin", small = dir_ / "small.bin";
  std::ofstream(large, std::ios::binary) << Noise(3'000'000, 721);
  std::ofstream(small, std::ios::binary) << Noise(100'000, 722);
  for (const bool device : {true, false}) {
    if (device && !fs::exists("/dev/loop-control")) continue;
    SCOPED_TRACE(device ? "on a loop device" : "on an image file");
    // The whole first write, then what a kill part way leaves of it: its
    // first 600 blocks, the head never written.
    ASSERT_TRUE(NewDiscWith(large));
    std::string rest = ReadAll(iso_).substr(0, 632 * 2048);
    rest.replace(0, 32 * 2048, std::string(32 * 2048, '\0'));
    std::optional<LoopDevice> loop;
    fs::path medium = iso_;
    if (device) {
      const fs::path backing = dir_ / "device.img";
      std::ofstream(backing, std::ios::binary | std::ios::trunc) << rest;
      fs::resize_file(backing, 16u << 20);
      loop.emplace(OnLoopDevice(backing));
      ASSERT_FALSE(loop->dev.empty());
      medium = loop->dev;
    } else {
      std::ofstream(iso_, std::ios::binary | std::ios::trunc) << rest;
      ASSERT_TRUE(burner_->Load());
    }
    ASSERT_EQ(burner_->SessionCount(), 0);
    debug_.clear();
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", small.string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    const BurnEvent done = WaitFor(BurnEvent::WriteDone);
    ASSERT_TRUE(done.success) << done.text << "\n" << Said();
    EXPECT_NE(Said().find("the rest of a write that did not reach its end, at block 32"), std::string::npos) << Said();
    const auto toc = TocSessions(medium);
    ASSERT_EQ(toc.size(), 1u);
    EXPECT_EQ(toc[0].first, 32);
    EXPECT_EQ(RootFiles(medium), (std::map<std::string, std::string>{{"small.bin", ReadAll(small)}}));
    // Nothing of the rest is left past the new session on an image file.
    if (!device) {
      const std::string after = ReadAll(iso_);
      EXPECT_EQ(after.find_first_not_of('\0', std::size_t(32 + toc[0].second) * 2048), std::string::npos);
    }
  }
}

// The program's erase leaves a block device the next write writes: the
// head it leaves gives the device's whole size, so stray bytes, what a
// failed write left and an earlier erase's head are what the erase left;
// a file system's signature, which a write would refuse as made after the
// erase, is cleared by the erase (only its bytes) and said in the log.
TEST_F(DiscBurnerOracle, AnEraseLeavesADeviceTheNextWriteWrites) {
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  const fs::path small = dir_ / "small.bin", three = dir_ / "three.bin";
  std::ofstream(small, std::ios::binary) << Noise(100000, 701);
  std::ofstream(three, std::ios::binary) << Noise(3000000, 702);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;  // on the backing file
    std::string refusal;  // of a write before the erase; empty: not tried
    bool quick = true;
    std::string cleared;  // what the erase says it cleared; empty: nothing
  } rows[] = {
      {"one block of random bytes at block 48 (a used stick)",
       [](const fs::path& m) {
         std::fstream f(m, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(48 * 2048);
         f << Noise(2048, 703);
       },
       "The disc holds data that is not an ISO 9660 disc: data at block 48, erase it first", true, ""},
      // libisoburn's erase rewrites the first 32 blocks whole.
      {"an ext4 file system at block 0", [&](const fs::path& m) { ShellOk("mkfs.ext4 -q -F " + m.string() + " 8M"); },
       "", true, ""},
      {"xorriso's session and its erase, data past the size its head keeps",
       [&](const fs::path& m) {
         ShellOk("xorriso -dev stdio:" + m.string() + " -map " + ZEN_SOURCE_DIR + "/README.md /r.md -commit");
         ShellOk("xorriso -outdev stdio:" + m.string() + " -blank fast");
         std::fstream f(m, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(1000 * 2048);
         f << Noise(2048, 704);
       },
       "The disc holds data written after its erase: data at block 1000, erase it first", true, ""},
      {"an ext2 file system at block 1000",
       [&](const fs::path& m) {
         const fs::path fs2 = m.string() + ".ext2";
         std::ofstream(fs2, std::ios::binary).close();
         fs::resize_file(fs2, 1u << 20);
         ShellOk("mkfs.ext2 -q -F " + fs2.string());
         std::fstream f(m, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(1000 * 2048);
         f << ReadAll(fs2);
       },
       "The disc holds data that is not an ISO 9660 disc: an ext2 file system at block 1000, erase it first",
       true, "The erase cleared the signature of an ext2 file system at block 1000"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const fs::path backing = dir_ / "device.img";
    Zeros(backing, 16u << 20);
    r.make(backing);
    const LoopDevice loop = OnLoopDevice(backing);
    ASSERT_FALSE(loop.dev.empty());
    const fs::path dev = loop.dev;
    if (!r.refusal.empty()) {
      const std::string before = ReadAll(dev);
      ASSERT_TRUE(burner_->AddFile("/", three.string()));
      EXPECT_FALSE(burner_->StartWrite());
      EXPECT_EQ(LastDebugLine(), r.refusal);
      EXPECT_TRUE(ReadAll(dev) == before) << "the device changed";
    }
    ASSERT_TRUE(burner_->StartErase(r.quick));
    const BurnEvent erased = WaitFor(BurnEvent::EraseDone);
    ASSERT_TRUE(erased.success) << erased.text << "\n" << Said();
    EXPECT_EQ(erased.text, "Erase successful: the disc reads blank");
    if (!r.cleared.empty()) {
      EXPECT_NE(Said().find(r.cleared), std::string::npos) << Said();
    }
    // The head: "CDXX1" with the device's size, 8192 blocks.
    const std::string head = ReadAll(dev).substr(16 * 2048, 2048);
    EXPECT_EQ(head.compare(0, 7, "\x01" "CDXX1\x01"), 0);
    EXPECT_EQ(Le32(head, 80), 8192u);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("write " + std::to_string(i + 1));
      burner_->ClearImage();
      ASSERT_TRUE(burner_->AddFile("/", (i == 0 ? three : small).string()));
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      const BurnEvent done = WaitFor(BurnEvent::WriteDone);
      ASSERT_TRUE(done.success) << done.text << "\n" << Said();
    }
    const auto toc = TocSessions(dev);
    ASSERT_EQ(toc.size(), 2u);
    EXPECT_EQ(toc[0].first, 32);
    EXPECT_EQ(RootFiles(dev)["small.bin"], ReadAll(small));
    EXPECT_EQ(RootFiles(dev, 32)["three.bin"], ReadAll(three));
  }
}

// A first write that fails on an image file that reads blank and holds
// nothing from block 32 on (a new file, one the program's erase emptied)
// is taken back: the file is as it was, and the next write is written.
TEST_F(DiscBurnerOracle, AFailedFirstWriteLeavesTheImageAsItWas) {
  const fs::path erased = dir_ / "erased.iso";
  {
    std::error_code ec;
    fs::remove(iso_, ec);
    ASSERT_TRUE(burner_->Load());
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
    ASSERT_TRUE(burner_->StartWrite());
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
    ASSERT_TRUE(burner_->StartErase(true));
    ASSERT_TRUE(WaitFor(BurnEvent::EraseDone).success);
    fs::copy_file(iso_, erased);
  }
  const fs::path empty = dir_ / "empty.iso";
  std::ofstream(empty, std::ios::binary).close();
  for (const fs::path& image : {empty, erased}) {
    SCOPED_TRACE(image.filename().string());
    Insert(image);
    const std::string before = ReadAll(iso_);
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
    // The file may not grow past 1 MiB: the 3 MiB session fails.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool started = burner_->StartWrite();
    const BurnEvent done = started ? WaitFor(BurnEvent::WriteDone) : BurnEvent{};
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(started) << LastDebugLine();
    EXPECT_FALSE(done.success);
    EXPECT_TRUE(ReadAll(iso_) == before) << "the image is not as it was";
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
    EXPECT_EQ(TocSessions(iso_).size(), 1u);
  }
  // Another program's erase (xorriso -blank fast) leaves an image file that
  // holds what it erased from block 32 on. The write goes over it and marks
  // the erased sessions (also those past its end); a write not told
  // written puts all of it back, the image as it was, whether the erase
  // left less than the session (the write fails past the file's old end)
  // or more (the write's flush fails once its session was made the
  // newest). Found by the randomized checker.
  const fs::path small = dir_ / "200k.bin", middle = dir_ / "1m.bin";
  std::ofstream(small, std::ios::binary) << Noise(200000, 901);
  std::ofstream(middle, std::ios::binary) << Noise(1u << 20, 902);
  const struct {
    const char* what;
    std::vector<fs::path> erased;  // a session of each, then the erase
    fs::path written;
    bool limited;  // else the flush fails
  } rows[] = {
      {"the erase left less than the session, which fails past it", {small}, data_ / "big.bin", true},
      {"the erase left two sessions, the second past the session, whose flush fails", {middle, data_ / "big.bin"},
       data_ / "with blanks.txt", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::error_code ec;
    fs::remove(iso_, ec);
    ASSERT_TRUE(burner_->Load());
    for (const fs::path& file : row.erased) {
      burner_->ClearImage();
      ASSERT_TRUE(burner_->AddFile("/", file.string()));
      ASSERT_TRUE(burner_->StartWrite());
      ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
    }
    int status = 0;
    const std::string said = Shell("xorriso -dev stdio:" + iso_.string() + " -blank fast 2>&1", &status);
    ASSERT_EQ(status, 0) << "xorriso -blank fast: " << said;
    ASSERT_TRUE(burner_->Load());
    burner_->ClearImage();
    const std::string before = ReadAll(iso_);
    ASSERT_TRUE(burner_->AddFile("/", row.written.string()));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = off_t(before.size()) + (512 << 10);
    if (row.limited) {
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    } else {
      flush_fault::failures = 1;
    }
    debug_.clear();
    const bool started = burner_->StartWrite();
    const BurnEvent done = started ? WaitFor(BurnEvent::WriteDone) : BurnEvent{};
    setrlimit(RLIMIT_FSIZE, &old);
    flush_fault::failures = 0;
    ASSERT_TRUE(started) << LastDebugLine();
    EXPECT_FALSE(done.success);
    EXPECT_TRUE(ReadAll(iso_) == before) << "the image is not as it was\n" << done.text << "\n" << Said();
    EXPECT_EQ(Said().find("could not be taken back"), std::string::npos) << Said();
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success) << Said();
    EXPECT_EQ(TocSessions(iso_).size(), 1u);
  }
}

// The erase marks every session the medium holds, read afresh when it
// starts: here the second session is off the table (the head put back to
// the first one's end), on the chain of sessions or 64 blocks past it.
// SIGINT and SIGTERM wait until its marks are written. Six writes then go
// on along the chain, and the erased session is never listed again; on a
// loop device too.
namespace erase_signal {
std::atomic<int> got{0};
extern "C" void Count(int) { ++got; }
}  // namespace erase_signal

TEST_F(DiscBurnerOracle, TheEraseMarksEverySessionTheMediumHolds) {
  const fs::path big = dir_ / "400k.bin", small = dir_ / "10.bin", third = dir_ / "50k.bin";
  std::ofstream(big, std::ios::binary) << Noise(400000, 70);
  std::ofstream(small, std::ios::binary) << Noise(10, 71);
  std::ofstream(third, std::ios::binary) << Noise(50000, 72);
  std::string firstHead;
  const fs::path two = TwoSessions(big, small, firstHead);
  const auto twoToc = TocSessions(two);
  ASSERT_EQ(twoToc.size(), 2u);
  const int second = twoToc[1].first;
  ASSERT_EQ(firstHead.size(), 32u * 2048);
  const std::string twoListed = ReadAll(two);
  // A third session past session 2 made the rest of a write that did not
  // reach its end (its session tag gone), the head put back to session 1:
  // sessions 2 and 3 lie past the table. Where the rest's last block cannot
  // be read, the walk of the medium stops there, and session 3 is found
  // only along the chain of sessions.
  Insert(two);
  ASSERT_TRUE(burner_->AddFile("/", third.string()));
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  std::string pastRest = ReadAll(iso_);
  const auto threeToc = TocSessions(iso_);
  ASSERT_EQ(threeToc.size(), 3u);
  const int afterRest = threeToc[2].first;
  int tagBlock = -1;
  {
    const std::size_t tag = pastRest.find("libisofs_checksum_tag_v1", std::size_t(second) * 2048);
    ASSERT_LT(tag, std::size_t(afterRest) * 2048) << "session 2 holds no session tag";
    tagBlock = int(tag / 2048);
    pastRest.replace(std::size_t(tagBlock) * 2048, 2048, std::string(2048, '\0'));
    pastRest.replace(0, 32 * 2048, firstHead);
  }
  std::fstream(two, std::ios::binary | std::ios::in | std::ios::out).write(firstHead.data(), 32 * 2048);
  ASSERT_EQ(TocSessions(two).size(), 1u);
  const std::string twoBytes = ReadAll(two);
  std::string shifted = twoBytes;
  shifted.insert(std::size_t(second) * 2048, std::string(64 * 2048, '\0'));
  // Another program's session, appended once the drive was taken: the
  // erase reads the medium afresh, not the table of when it was taken.
  const fs::path late = dir_ / "late.bin";
  std::ofstream(late, std::ios::binary) << Noise(30000, 73);
  const auto appendLate = [&](const fs::path& medium) {
    int status = 0;
    const std::string said =
        Shell("xorriso -dev stdio:" + medium.string() + " -map " + late.string() + " /late.bin -commit", &status);
    EXPECT_EQ(status, 0) << said;
  };
  const struct {
    const char* what;
    const std::string& bytes;
    std::vector<int> sessions;  // found only past the table: each must be marked
    bool device;
    bool late = false;
    int unreadable = -1;  // a block reads of the medium fail at during the erase
  } media[] = {
      {"another program's session written after the drive was taken, on a loop device", twoListed, {second}, true,
       true},
      {"as an image file", twoBytes, {second}, false},
      {"on a loop device", twoBytes, {second}, true},
      {"64 blocks past the chain, on a loop device", shifted, {second + 64}, true},
      {"a session past the rest of a write, as an image file", pastRest, {second, afterRest}, false},
      {"a session past the rest of a write, on a loop device", pastRest, {second, afterRest}, true},
      {"a session past the rest of a write whose last block cannot be read, on a loop device", pastRest,
       {second, afterRest}, true, false, tagBlock},
  };
  for (const auto& m : media) {
    const bool device = m.device;
    if (device && !fs::exists("/dev/loop-control")) continue;
    SCOPED_TRACE(m.what);
    const fs::path backing = dir_ / "erased.img";
    std::ofstream(backing, std::ios::binary | std::ios::trunc) << m.bytes;
    std::optional<LoopDevice> loop;
    if (device) {
      fs::resize_file(backing, 16 * 1024 * 1024);
      loop.emplace(OnLoopDevice(backing));
      ASSERT_FALSE(loop->dev.empty());
    } else {
      Insert(backing);
    }
    const fs::path medium = device ? fs::path(loop->dev) : iso_;
    std::vector<int> marked = m.sessions;
    if (m.late) {
      ASSERT_EQ(burner_->SessionCount(), 2);
      const std::string was = ReadAll(medium);
      appendLate(medium);
      const int lateStart = int(NewSessionStart(was, ReadAll(medium)));
      ASSERT_GT(lateStart, second);
      ASSERT_EQ(TocSessions(medium).size(), 3u);
      marked.push_back(lateStart);
    } else {
      ASSERT_EQ(burner_->SessionCount(), 1);
    }
    // A signal sent once the erase has begun is held until it ends.
    struct sigaction count {}, before {};
    count.sa_handler = erase_signal::Count;
    sigemptyset(&count.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &count, &before), 0);
    erase_signal::got = 0;
    const std::string beforeErase = ReadAll(medium);
    failing_read::failed = 0;
    failing_read::to = m.unreadable + 1;
    failing_read::from = m.unreadable;
    const bool started = burner_->StartErase(true);
    if (started) ::kill(::getpid(), SIGTERM);
    const int whileErasing = erase_signal::got;
    const BurnEvent erased = started ? WaitFor(BurnEvent::EraseDone) : BurnEvent{};
    failing_read::from = -1;
    if (m.unreadable >= 0) {
      EXPECT_GT(failing_read::failed, 0) << "block " << m.unreadable << " was not read";
    }
    const int afterwards = erase_signal::got;
    sigaction(SIGTERM, &before, nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(whileErasing, 0) << "the signal was not held";
    EXPECT_EQ(afterwards, 1) << "the signal held was not delivered";
    ASSERT_TRUE(erased.success) << erased.text;
    const std::string bytes = ReadAll(medium);
    for (const int start : marked) {
      ASSERT_EQ(beforeErase.compare(std::size_t(start + 16) * 2048 + 1, 5, "CD001"), 0);
      EXPECT_NE(bytes.compare(std::size_t(start + 16) * 2048 + 1, 5, "CD001"), 0)
          << "the session at block " << start << " is still found";
    }
    int expected = 32;
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE("write " + std::to_string(i + 1));
      burner_->ClearImage();
      const fs::path file = dir_ / ("w" + std::to_string(i) + ".bin");
      std::ofstream(file, std::ios::binary) << Noise(50000, 80 + uint32_t(i));
      ASSERT_TRUE(burner_->AddFile("/", file.string()));
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      const BurnEvent done = WaitFor(BurnEvent::WriteDone);
      ASSERT_TRUE(done.success) << done.text << "\n" << Said();
      const std::string toc = Shell("xorriso -indev stdio:" + medium.string() + " -toc");
      const auto sessions = XorrisoSessions(toc);
      ASSERT_EQ(sessions.size(), std::size_t(i + 1)) << toc;
      EXPECT_EQ(sessions.back().first, expected) << toc;
      expected = (sessions.back().first + sessions.back().second + 31) / 32 * 32;
    }
  }
}

// "C.Erase": on a block device the erase writes zeros over every byte past
// its head (block 32 to the device's end, a last part block included), so
// that none of the old sessions' or other data's bytes is left; on an image
// file those blocks become holes, its length kept. `cmp` against /dev/zero
// is the oracle; the next write then goes at block 32. A device smaller
// than the head the erase writes is refused, quick or complete, with a
// plain reason and left as it was.
TEST_F(DiscBurnerOracle, TheCompleteEraseLeavesNothingPastItsHead) {
  const std::string erase = "The disc is not erased: the device holds 49152 bytes, fewer than the 65536 (blocks 0 to 31) "
                            "of the head an erase writes";
  const struct {
    const char* what;
    bool device;
    std::uintmax_t bytes;
    std::string refusal;  // of both erases; empty: erased
  } rows[] = {
      {"a loop device whose size is not a whole number of blocks", true, (8u << 20) + 1536, ""},
      {"an image file", false, 8u << 20, ""},
      {"a loop device of 48 KiB", true, 48u << 10, erase},
  };
  const std::string stray = Noise(100 * 2048, 801), tail = Noise(1536, 802);
  for (const auto& r : rows) {
    if (r.device && !fs::exists("/dev/loop-control")) continue;
    SCOPED_TRACE(r.what);
    const fs::path backing = dir_ / "medium.img";
    std::optional<LoopDevice> loop;
    fs::path medium = iso_;
    if (r.refusal.empty()) {
      // A session of big.bin, then stray bytes past it and in the last
      // bytes of the medium.
      ASSERT_TRUE(NewDiscWith(data_ / "big.bin"));
      fs::copy_file(iso_, backing, fs::copy_options::overwrite_existing);
      fs::resize_file(backing, r.bytes);
      std::fstream f(backing, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(3000 * 2048);
      f << stray;
      f.seekp(std::streamoff(r.bytes - tail.size()));
      f << tail;
    } else {
      Zeros(backing, r.bytes);
      std::fstream(backing, std::ios::binary | std::ios::in | std::ios::out) << tail;
    }
    if (r.device) {
      loop.emplace(OnLoopDevice(backing));
      ASSERT_FALSE(loop->dev.empty());
      medium = loop->dev;
    } else {
      fs::copy_file(backing, iso_, fs::copy_options::overwrite_existing);
      ASSERT_TRUE(burner_->Load());
    }
    const std::string before = ReadAll(medium);
    ASSERT_EQ(before.size(), r.bytes);
    if (!r.refusal.empty()) {
      for (const bool quick : {true, false}) {
        EXPECT_FALSE(burner_->StartErase(quick));
        EXPECT_EQ(LastDebugLine(), r.refusal);
        EXPECT_FALSE(burner_->Busy());
      }
      EXPECT_TRUE(ReadAll(medium) == before) << "the device changed";
      continue;
    }
    ASSERT_GE(burner_->SessionCount(), 1);
    ASSERT_NE(before.find_first_not_of('\0', 32 * 2048), std::string::npos);
    ASSERT_TRUE(burner_->StartErase(false));
    const BurnEvent erased = WaitFor(BurnEvent::EraseDone);
    ASSERT_TRUE(erased.success) << erased.text << "\n" << Said();
    EXPECT_EQ(erased.text, "Erase successful: the disc reads blank");
    int status = -1;
    const std::string cmp = Shell("cmp -n " + std::to_string(r.bytes - 32 * 2048) + " -i 65536:0 " + medium.string() +
                                  " /dev/zero", &status);
    EXPECT_EQ(status, 0) << "not zeros past the head: " << cmp;
    const std::string after = ReadAll(medium);
    EXPECT_EQ(after.size(), r.bytes);
    EXPECT_EQ(after.compare(16 * 2048, 7, "\x01" "CDXX1\x01"), 0) << "the head is not marked erased";
    if (r.device) {
      EXPECT_EQ(Le32(after, 16 * 2048 + 80), r.bytes / 2048) << "the head does not give the device's size";
    } else {
      // Holes: the image takes no more room than its head.
      struct stat st {};
      ASSERT_EQ(::stat(medium.c_str(), &st), 0);
      EXPECT_LE(int64_t(st.st_blocks) * 512, 64 * 1024 + 4096);
    }
    EXPECT_NE(Shell("xorriso -indev stdio:" + medium.string() + " -toc").find("is blank"), std::string::npos);
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success) << Said();
    EXPECT_EQ(TocSessions(medium).size(), 1u);
    EXPECT_EQ(TocSessions(medium).at(0).first, 32);
    EXPECT_EQ(RootFiles(medium), (std::map<std::string, std::string>{{"with blanks.txt", std::string(10, 'x')}}));
  }
}

// A complete erase that SIGINT stops part way, in a process of its own that
// holds the signals as the program does (DiscBurnerEraseChild): the erase
// ends within moments of the signal, rather than at its end, and says how
// far it got and that the disc is not erased. Stopped in its zeros, the
// zeros are there up to the block it names and every block from there on
// holds what it held; stopped while it read the device, it wrote no zeros.
// Its progress rose and never went back. The device is then erased again,
// and written.
constexpr char kEraseChildDevice[] = "ZENTARO_ERASE_CHILD_DEVICE";
constexpr char kEraseChildDelay[] = "ZENTARO_ERASE_CHILD_DELAY_MS";
constexpr char kEraseChildReadDelay[] = "ZENTARO_ERASE_CHILD_READ_DELAY_MS";

// The erase a signal stops, run by the test below in a process of its own;
// it prints its progress ("progress N") and its end ("erased 0|1: TEXT").
TEST(DiscBurnerEraseChild, CompleteErase) {
  const char* dev = std::getenv(kEraseChildDevice);
  if (!dev) GTEST_SKIP() << "the erase DiscBurnerOracle.ASignalStopsTheCompleteErase starts; nothing to do on its own";
  if (const char* delay = std::getenv(kEraseChildDelay)) slow_writes::delayMs = std::atoi(delay);
  if (const char* delay = std::getenv(kEraseChildReadDelay)) slow_reads::delayMs = std::atoi(delay);
  zen::HoldSignalsDuringWrites();
  setenv("ZENTARO_BURN_DRIVES", (std::string("stdio:") + dev).c_str(), 1);
  std::unique_ptr<DiscBurner> b = OpenDiscBurner();
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->SelectDrive(static_cast<int>(b->DriveNames().size()) - 1));
  zen::WriteHold hold([&] { b->Abort(); });
  ASSERT_TRUE(b->StartErase(false));
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < end) {
    std::printf("progress %d\n", b->EraseProgress());
    std::fflush(stdout);
    // As the program's loop does: a held signal aborts what is held.
    if (zen::HeldSignal() != 0) zen::AbortHeldWrites();
    for (const BurnEvent& e : b->Poll())
      if (e.kind == BurnEvent::EraseDone) {
        std::printf("erased %d: %s\n", e.success ? 1 : 0, e.text.c_str());
        std::fflush(stdout);
        return;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no end of the erase";
}

TEST_F(DiscBurnerOracle, ASignalStopsTheCompleteErase) {
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  constexpr int kBlocks = 16384;  // 32 MiB
  const struct {
    const char* what;
    bool inZeros;
    int writeDelayMs, readDelayMs;
    int from, to;  // the progress between which the signal is sent
  } rows[] = {
      // The device's reads take the gauge's first two thirds.
      {"in its zeros", true, 60, 0, 80, 100},
      {"while it reads the device", false, 0, 20, 5, 50},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const fs::path backing = dir_ / "device.img";
    Zeros(backing, std::uintmax_t{kBlocks} * 2048);
    std::optional<LoopDevice> loop(OnLoopDevice(backing));
    ASSERT_FALSE(loop->dev.empty());
    const fs::path dev = loop->dev;
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
    {
      // Every block past the session names itself (text no probe takes for
      // a signature, which the erase would clear).
      std::string text;
      for (int b = 4000; b < kBlocks; ++b) {
        std::string line = "block " + std::to_string(b) + " of the stick\n";
        std::string block;
        while (block.size() < 2048) block += line;
        text += block.substr(0, 2048);
      }
      std::fstream f(dev, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(4000 * 2048);
      f << text;
    }
    // The device is the child's alone while it erases.
    burner_.reset();
    const std::string before = ReadAll(dev);
    const fs::path log = dir_ / "child.log";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
    env.push_back(std::string(kEraseChildDevice) + "=" + dev.string());
    env.push_back(std::string(kEraseChildDelay) + "=" + std::to_string(r.writeDelayMs));
    env.push_back(std::string(kEraseChildReadDelay) + "=" + std::to_string(r.readDelayMs));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string(), filter = "--gtest_filter=DiscBurnerEraseChild.*";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    struct Reap {
      pid_t pid;
      int status = -1;
      bool Ended(bool wait) {
        if (pid <= 0) return true;
        if (waitpid(pid, &status, wait ? 0 : WNOHANG) != pid) return false;
        pid = -1;
        return true;
      }
      ~Reap() {
        if (pid > 0) {
          ::kill(pid, SIGKILL);
          Ended(true);
        }
      }
    } child{pid};
    // The progress the child has printed.
    std::vector<int> progress;
    auto lastProgress = [&] {
      progress.clear();
      std::istringstream in(ReadAll(log));
      for (std::string line; std::getline(in, line);)
        if (line.rfind("progress ", 0) == 0) progress.push_back(std::atoi(line.c_str() + 9));
      return progress.empty() ? -1 : progress.back();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (lastProgress() < r.from && !child.Ended(false) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int at = lastProgress();
    ASSERT_GE(at, r.from) << ReadAll(log);
    ASSERT_LT(at, r.to) << ReadAll(log);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const auto signalled = std::chrono::steady_clock::now();
    while (!child.Ended(false) && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto took = std::chrono::steady_clock::now() - signalled;
    const std::string said = ReadAll(log);
    ASSERT_EQ(child.pid, -1) << "the child did not end\n" << said;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << said;
    // The zeros at 60 ms a MiB take 2 s, the reads at 20 ms each longer:
    // the signal came part way.
    EXPECT_LT(took, std::chrono::milliseconds(1500)) << "the erase went on after the signal\n" << said;
    int stopped = -1;
    if (r.inZeros) {
      const std::string prefix = "erased 0: The complete erase was stopped by SIGINT at block ";
      const size_t found = said.find(prefix);
      ASSERT_NE(found, std::string::npos) << said;
      stopped = std::atoi(said.c_str() + found + prefix.size());
      ASSERT_GT(stopped, 32);
      ASSERT_LT(stopped, kBlocks);
      const std::string n = std::to_string(stopped);
      EXPECT_NE(said.find(prefix + n + " of 16384: blocks " + n +
                          " to 16383 still hold what they held, the disc is not erased"),
                std::string::npos)
          << said;
    } else {
      EXPECT_NE(said.find("erased 0: The complete erase was stopped by SIGINT while it read the device, before it "
                          "wrote anything: the disc is not erased, it is as it was"),
                std::string::npos)
          << said;
    }
    lastProgress();
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(std::set<int>(progress.begin(), progress.end()).size(), 5u);
    const std::string after = ReadAll(dev);
    ASSERT_EQ(after.size(), before.size());
    if (r.inZeros) {
      EXPECT_EQ(after.compare(16 * 2048, 7, "\x01" "CDXX1\x01"), 0) << "the head is not marked erased";
      const size_t from = 32 * 2048, to = size_t(stopped) * 2048;
      EXPECT_EQ(after.find_first_not_of('\0', from), to) << "not zeros from block 32 up to block " << stopped;
      EXPECT_TRUE(after.compare(to, after.size() - to, before, to, before.size() - to) == 0)
          << "blocks past where the erase stopped changed";
    } else {
      // Nothing written: the head, the session and the blocks past it as
      // they were.
      EXPECT_TRUE(after == before) << "the device changed";
    }
    // Erased again, whole, and written.
    burner_ = OpenDiscBurner();
    ASSERT_TRUE(burner_ && burner_->SelectDrive(static_cast<int>(burner_->DriveNames().size()) - 1));
    ASSERT_TRUE(burner_->StartErase(false));
    ASSERT_TRUE(WaitFor(BurnEvent::EraseDone).success) << Said();
    EXPECT_EQ(ReadAll(dev).find_first_not_of('\0', 32 * 2048), std::string::npos);
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success) << Said();
    EXPECT_EQ(TocSessions(dev), (std::vector<std::pair<int, int>>{{32, TocSessions(dev).at(0).second}}));
    burner_->ClearImage();
  }
}

// An erase whose writes do not reach the device is not told done: on a
// loop device over a file on a full tmpfs, libisoburn's own write of the
// head fails where its pages are holes, and the complete erase's zeros
// fail as they are written; and where the burner's flush of what the
// erase wrote fails (flush_fault), the erase is not done either.
TEST_F(DiscBurnerOracle, AnEraseWhoseWritesDoNotReachTheDeviceIsNotToldDone) {
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  const fs::path mount = dir_ / "full";
  fs::create_directories(mount);
  ShellOk("mount -t tmpfs -o size=2m tmpfs " + mount.string());
  struct Unmount {
    fs::path at;
    ~Unmount() { Shell("umount " + at.string()); }
  } unmount{mount};
  const struct {
    const char* what;
    bool quick;
    bool full;   // the tmpfs filled
    bool punch;  // the system area's pages (blocks 0-15, zeros) holes
    bool failFlush;
    std::string said;  // how the result begins
  } rows[] = {
      {"Q.Erase, the head's pages holes on a full tmpfs", true, true, true, false,
       "The disc is not erased: Cannot write desired amount of data. fsync(2) returned -1. (Input/output error)"},
      {"C.Erase on a full tmpfs", false, true, false, false, "The complete erase could not write zeros at block "},
      {"Q.Erase whose flush fails", true, false, false, true,
       "The disc is not erased: what was written could not be flushed to the disc: Input/output error; it is as it "
       "was"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::error_code ec;
    fs::remove(mount / "filler", ec);
    // A session at block 32, the rest of the 16 MiB holes, on the tmpfs.
    const fs::path backing = mount / "device.img";
    ASSERT_TRUE(NewDiscWith(data_ / "with blanks.txt"));
    fs::copy_file(iso_, backing, fs::copy_options::overwrite_existing);
    fs::resize_file(backing, 16u << 20);
    if (r.punch) {
      const int fd = ::open(backing.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 16 * 2048), 0);
      ::close(fd);
    }
    if (r.full) Shell("dd if=/dev/zero of=" + (mount / "filler").string() + " bs=4096 status=none");
    const LoopDevice loop = OnLoopDevice(backing);
    ASSERT_FALSE(loop.dev.empty());
    ASSERT_EQ(burner_->SessionCount(), 1);
    flush_fault::failures = r.failFlush ? 1 : 0;
    const bool started = burner_->StartErase(r.quick);
    const BurnEvent erased = started ? WaitFor(BurnEvent::EraseDone) : BurnEvent{};
    const int unused = flush_fault::failures.exchange(0);
    ASSERT_TRUE(started) << LastDebugLine();
    EXPECT_EQ(unused, 0) << "the erase was not flushed";
    EXPECT_FALSE(erased.success) << erased.text << "\n" << Said();
    EXPECT_EQ(erased.text.rfind(r.said, 0), 0u) << erased.text << "\n" << Said();
  }
}

// An erase whose device refuses a write part way says what it left, and
// leaves just that: refused in libisoburn's write of the head, the device
// as it was; in a session's marks, the head marked (the disc reads blank)
// and nothing past it cleared; in the clearing of a GPT's backup header,
// the sessions marked and the header left. Erased again, the disc is
// erased.
TEST_F(DiscBurnerOracle, AnEraseThatFailsPartWaySaysWhatItLeft) {
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  const fs::path big = dir_ / "big.bin", small = dir_ / "small.bin";
  std::ofstream(big, std::ios::binary) << Noise(200000, 91);
  std::ofstream(small, std::ios::binary) << Noise(10, 92);
  std::string firstHead;
  const fs::path two = TwoSessions(big, small, firstHead);
  const auto sessions = TocSessions(two);
  ASSERT_EQ(sessions.size(), 2u);
  const int64_t second = sessions[1].first, last = (8 << 20) / 2048 - 1;
  const std::string unfinished = "The erase did not end: ";
  const struct {
    const char* what;
    int64_t block;     // the first write that reaches it is refused
    std::string said;  // the erase's result
    bool asItWas;      // else the disc reads blank
    bool secondMarked;
  } rows[] = {
      {"the head", 16, "The disc is not erased: it does not read blank after the erase of its head", true, false},
      {"session 2's descriptors", second + 16,
       unfinished + "the session at block " + std::to_string(second) +
           " could not be marked erased; the disc's head is marked erased, so it reads blank, but its sessions are "
           "not all marked and nothing else is cleared: erase it again or use another disc",
       false, false},
      // libblkid clears the backup header with the table at block 0.
      {"the GPT's backup header", last,
       unfinished + "The erase could not clear the signature of a partition table at block 0: block " +
           std::to_string(last) + " could not be written; the disc's sessions are marked erased, so it reads blank, but not all of what it held is cleared: erase "
           "it again or use another disc",
       false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const fs::path backing = dir_ / "device.img";
    fs::copy_file(two, backing, fs::copy_options::overwrite_existing);
    fs::resize_file(backing, 8u << 20);
    // A GPT over the sessions' system area, its backup header in the last
    // sector.
    ShellOk("printf 'label: gpt\\nstart=4096, size=4096\\n' | sfdisk -q --no-reread --no-tell-kernel " +
            backing.string());
    const std::string before = ReadAll(backing);
    ASSERT_EQ(before.compare(before.size() - 512, 8, "EFI PART"), 0);
    const LoopDevice loop = OnLoopDevice(backing);
    ASSERT_FALSE(loop.dev.empty());
    write_fault::failed = 0;
    write_fault::fails = [&](int64_t lba, int64_t count) {
      return write_fault::failed == 0 && lba <= r.block && r.block < lba + count;
    };
    const bool started = burner_->StartErase(true);
    const BurnEvent erased = started ? WaitFor(BurnEvent::EraseDone) : BurnEvent{};
    write_fault::fails = nullptr;
    ASSERT_TRUE(started) << LastDebugLine();
    EXPECT_EQ(write_fault::failed, 1) << "no write reached block " << r.block;
    EXPECT_FALSE(erased.success);
    const std::string after = ReadAll(loop.dev);
    if (r.asItWas) {
      EXPECT_EQ(erased.text.rfind(r.said, 0), 0u) << erased.text << "\n" << Said();
      EXPECT_TRUE(erased.text.ends_with("; it is as it was")) << erased.text;
      EXPECT_TRUE(after == before) << "the device changed";
    } else {
      EXPECT_EQ(erased.text, r.said) << Said();
      EXPECT_TRUE(TocSessions(loop.dev).empty()) << "sessions are listed";
      EXPECT_EQ(after.compare(16 * 2048 + 1, 5, "CDXX1"), 0) << "the head is not marked";
      EXPECT_EQ(after.compare((second + 16) * 2048 + 1, 5, r.secondMarked ? "CDXX1" : "CD001"), 0);
      EXPECT_EQ(after.compare(after.size() - 512, 8, "EFI PART"), 0) << "the backup header was cleared";
      // Not cleared, the device is not all the erase's: the head keeps the
      // size the disc had, and a later write counts no more as erased.
      EXPECT_EQ(after.compare(16 * 2048 + 80, 8, before, 16 * 2048 + 80, 8), 0)
          << "the head was given the device's size";
    }
    // Erased again, whole: the head gives the whole device.
    ASSERT_TRUE(burner_->StartErase(true));
    const BurnEvent again = WaitFor(BurnEvent::EraseDone);
    EXPECT_TRUE(again.success) << again.text << "\n" << Said();
    EXPECT_TRUE(TocSessions(loop.dev).empty());
    const std::string erasedAgain = ReadAll(loop.dev);
    EXPECT_NE(erasedAgain.compare(after.size() - 512, 8, "EFI PART"), 0) << "the backup header is left";
    EXPECT_EQ(Le32(erasedAgain, 16 * 2048 + 80), (8u << 20) / 2048) << "the head does not give the whole device";
  }
}

// On a medium an erase marked (block 16 holds "CDXX1"), what was made
// after the erase is not written over: a file system (each kind, at each
// place: disc_probe_oracle.cpp), data past what the
// erase left in the blocks the session takes, on an image file the
// program's erase emptied any data at all. The refusal says what and
// where, and leaves the medium byte for byte. An MBR the erase left that
// names only erased blocks is no reason to refuse, and is kept.
TEST_F(DiscBurnerOracle, DataMadeAfterAnEraseIsKept) {
  const fs::path src = dir_ / "x.bin";
  std::ofstream(src, std::ios::binary) << Noise(100000, 90);
  // xorriso's session, 16 MiB, and xorriso's erase; a copy for each row.
  const fs::path erasedByXorriso = dir_ / "erased-x.img";
  ShellOk("xorriso -dev stdio:" + erasedByXorriso.string() + " -map " + src.string() + " /x.bin -commit");
  fs::resize_file(erasedByXorriso, 16 * 1024 * 1024);
  ShellOk("xorriso -outdev stdio:" + erasedByXorriso.string() + " -blank fast");
  auto xorrisoErased = [&](const char* name) {
    const fs::path p = dir_ / name;
    fs::copy_file(erasedByXorriso, p);
    return p;
  };
  const fs::path dataAfterXorriso = xorrisoErased("data-x.img");
  {
    std::fstream f(dataAfterXorriso, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(1000 * 2048);
    f << Noise(2048, 91);
  }
  const fs::path mbrLeft = xorrisoErased("mbr-x.img");
  {
    // A partition from block 8 to 99, inside what the erase left (the
    // head's size, which xorriso's erase keeps).
    std::string image = ReadAll(mbrLeft);
    ASSERT_LT(99u, std::size_t(uint8_t(image[16 * 2048 + 80])) + 256u * uint8_t(image[16 * 2048 + 81]));
    static constexpr unsigned char entry[16] = {0, 0, 0, 0, 0x83, 0, 0, 0, 32, 0, 0, 0, 0x70, 1, 0, 0};
    image = WithMbr(image, entry);
    std::ofstream(mbrLeft, std::ios::binary) << image;
  }
  // A partition from block 8 to 4999, past what the erase left and past
  // the session, with data at block 3000.
  const fs::path mbrPast = xorrisoErased("mbr-past.img");
  {
    std::string image = ReadAll(mbrPast);
    static constexpr unsigned char entry[16] = {0, 0, 0, 0, 0x83, 0, 0, 0, 32, 0, 0, 0, 0x00, 0x4E, 0, 0};
    image = WithMbr(image, entry);
    image.replace(3000 * 2048, 2048, Noise(2048, 92));
    std::ofstream(mbrPast, std::ios::binary) << image;
  }
  // GPTs sfdisk makes after xorriso's erase: one naming a partition from
  // block 4096 to 6143, past what the erase left and past the session, with
  // data at block 5000; one naming only blocks the erase left (16 to 79).
  // Either leaves its backup table at the medium's end.
  auto withGpt = [&](const char* name, const std::string& partition) {
    const fs::path p = xorrisoErased(name);
    ShellOk("printf 'label: gpt\\nfirst-lba: 34\\n" + partition + "\\n' | sfdisk --no-reread --no-tell-kernel " +
          p.string());
    return p;
  };
  const fs::path gptPast = withGpt("gpt-past.img", "start=16384, size=8192");
  {
    std::fstream f(gptPast, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(5000 * 2048);
    f << Noise(2048, 94);
  }
  const fs::path gptLeft = withGpt("gpt-left.img", "start=64, size=256");
  // A device of 16 MiB of zeros, for the program's erase.
  const fs::path zeros = dir_ / "zeros.img";
  Zeros(zeros, 16u << 20);
  // The program's erase of its own 3 MiB session, then data at block 100.
  const fs::path dataAfterOwn = dir_ / "data-own.img";
  {
    ASSERT_TRUE(NewDiscWith(data_ / "big.bin"));
    ASSERT_TRUE(burner_->StartErase(true));
    ASSERT_TRUE(WaitFor(BurnEvent::EraseDone).success);
    fs::copy_file(iso_, dataAfterOwn);
    fs::resize_file(dataAfterOwn, 16 * 1024 * 1024);
    std::fstream f(dataAfterOwn, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(100 * 2048);
    f << Noise(2048, 93);
  }
  const std::string after = "The disc holds data written after its erase: ", again = ", erase it first";
  // On a device: a session of the writer's, the program's quick erase
  // (which clears every table on the device, and says so in its head), then
  // sfdisk's GPT naming a partition of zeros from block 512 to 543.
  const std::function<void(const fs::path&)> ownErase = [&](const fs::path& dev) {
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", src.string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
    ASSERT_TRUE(burner_->StartErase(true));
    ASSERT_TRUE(WaitFor(BurnEvent::EraseDone).success);
    ShellOk("printf 'label: gpt\\nstart=2048, size=128\\n' | sfdisk --no-reread --no-tell-kernel --wipe never " +
            dev.string());
  };
  const struct {
    const char* what;
    fs::path image;
    std::string reason;  // empty: written
    bool device = false;
    std::function<void(const fs::path&)> then = {};  // on the medium in the drive, before the burn
  } media[] = {
      {"data past what xorriso's erase left", dataAfterXorriso, after + "data at block 1000" + again},
      {"data inside what the program's erase emptied", dataAfterOwn, after + "data at block 100" + again},
      {"a partition past what xorriso's erase left, holding data", mbrPast,
       after + "a partition the disc's MBR names (blocks 8 to 4999) holds data at block 3000" + again},
      {"an MBR naming only what xorriso's erase left", mbrLeft, ""},
      {"a partition a GPT names past what xorriso's erase left, holding data", gptPast,
       after + "a partition the disc's GPT names (blocks 4096 to 6143) holds data at block 5000" + again},
      {"a GPT naming only what xorriso's erase left", gptLeft, ""},
      {"the same, on a device", gptLeft, "", true},
      // Found by the randomized checker: after the program's erase of a
      // device, a partition made since lies inside what the erase left (all
      // of the device), and its zeros were written over.
      {"a partition of zeros a GPT made after the program's erase names, on a device", zeros,
       after + "a partition the disc's GPT names (blocks 512 to 543) lies where the session would go" + again, true,
       ownErase},
  };
  for (const auto& m : media) {
    if (m.device && !fs::exists("/dev/loop-control")) continue;
    SCOPED_TRACE(m.what);
    std::optional<LoopDevice> loop;
    if (m.device) {
      const fs::path backing = dir_ / "device.img";
      fs::copy_file(m.image, backing, fs::copy_options::overwrite_existing);
      loop.emplace(OnLoopDevice(backing));
      ASSERT_FALSE(loop->dev.empty());
    } else {
      Insert(m.image);
    }
    const fs::path medium = m.device ? fs::path(loop->dev) : iso_;
    if (m.then) m.then(medium);
    ASSERT_EQ(ReadAll(medium).compare(16 * 2048 + 1, 5, "CDXX1"), 0);
    debug_.clear();
    const std::string before = ReadAll(medium);
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
    if (!m.reason.empty()) {
      EXPECT_FALSE(burner_->StartWrite());
      EXPECT_EQ(LastDebugLine(), m.reason);
      EXPECT_TRUE(ReadAll(medium) == before) << "the medium changed";
      continue;
    }
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    const BurnEvent done = WaitFor(BurnEvent::WriteDone);
    ASSERT_TRUE(done.success) << done.text;
    EXPECT_EQ(TocSessions(medium).size(), 1u);
    EXPECT_EQ(ReadAll(medium).compare(0, 16 * 2048, before, 0, 16 * 2048), 0)
        << "the system area (the MBR, a GPT) is not kept";
  }
}

// Found by the randomized checker: the program's quick erase marks every
// session it erases, and clears every signature on a device, its sessions'
// files included; a file system made afterwards inside such a file (here a
// FAT in the second erased session's big.bin) is the user's, not the old
// file's, and the writes that follow keep it.
TEST_F(DiscBurnerOracle, AFileSystemMadeInAnErasedSessionsFileIsKept) {
  ASSERT_TRUE(fs::exists("/dev/loop-control")) << "no loop devices: /dev/loop-control is missing";
  const fs::path backing = dir_ / "device.img", fat = dir_ / "fat.img", small = dir_ / "small.bin";
  Zeros(backing, 16u << 20);
  std::ofstream(small, std::ios::binary) << Noise(100000, 95);
  ShellOk("mkfs.vfat -C " + fat.string() + " 64 >/dev/null");
  const LoopDevice loop = OnLoopDevice(backing);
  ASSERT_FALSE(loop.dev.empty());
  for (const fs::path& f : {small, data_ / "big.bin"}) {
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", f.string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  }
  const auto two = TocSessions(loop.dev);
  ASSERT_EQ(two.size(), 2u);
  ASSERT_TRUE(burner_->StartErase(true));
  ASSERT_TRUE(WaitFor(BurnEvent::EraseDone).success) << Said();
  // Block 1024 lies in the second session's big.bin (3 MiB from its start).
  ASSERT_LT(two[1].first + 40, 1024);
  ShellOk("dd if=" + fat.string() + " of=" + loop.dev + " bs=2048 seek=1024 conv=notrunc,fsync status=none");
  const std::string fatBytes = ReadAll(fat);
  auto fatKept = [&] { return ReadAll(loop.dev).compare(1024 * 2048, fatBytes.size(), fatBytes) == 0; };
  // A small session at block 32, before the second erased one; then
  // big.bin, which would reach block 1024 from past it.
  for (const fs::path& f : {small, data_ / "big.bin"}) {
    SCOPED_TRACE(f.filename().string());
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", f.string()));
    if (burner_->StartWrite()) {
      const BurnEvent done = WaitFor(BurnEvent::WriteDone);
      EXPECT_TRUE(done.success) << done.text;
    } else {
      ADD_FAILURE() << LastDebugLine();
    }
    EXPECT_TRUE(fatKept()) << "the FAT at block 1024 was written over\n" << Said();
  }
  EXPECT_EQ(TocSessions(loop.dev).size(), 2u);
}

// Another program's erase (xorriso -blank fast or as_needed) marks only the
// head: the first write finishes it, marking the erased sessions and, on an
// image file, emptying their blocks past the new session. Three writes
// then go on along the chain, without and with import, and no erased
// session is listed again.
TEST_F(DiscBurnerOracle, AnotherProgramsEraseIsFinishedByTheFirstWrite) {
  const fs::path src = dir_ / "src";
  fs::create_directories(src);
  std::string command = "xorriso -dev stdio:" + (dir_ / "three.iso").string();
  for (int i = 0; i < 3; ++i) {
    const fs::path f = src / ("old" + std::to_string(i) + ".bin");
    std::ofstream(f, std::ios::binary) << Noise(60000, 100 + uint32_t(i));
    command += " -map " + f.string() + " /" + f.filename().string() + " -commit";
  }
  int status = 0;
  const std::string said = Shell(command, &status);
  ASSERT_EQ(status, 0) << said;
  const auto oldToc = TocSessions(dir_ / "three.iso");
  ASSERT_EQ(oldToc.size(), 3u);
  const struct {
    const char* what;
    const char* blank;
    bool device;
  } media[] = {
      {"xorriso -blank fast", "fast", false},
      {"xorriso -blank as_needed", "as_needed", false},
      {"xorriso -blank fast, on a loop device", "fast", true},
  };
  for (const auto& m : media) {
    if (m.device && !fs::exists("/dev/loop-control")) continue;
    SCOPED_TRACE(m.what);
    const fs::path backing = dir_ / "erased.img";
    fs::copy_file(dir_ / "three.iso", backing, fs::copy_options::overwrite_existing);
    if (m.device) fs::resize_file(backing, 16 * 1024 * 1024);
    const std::string blanked = Shell("xorriso -outdev stdio:" + backing.string() + " -blank " + m.blank, &status);
    ASSERT_EQ(status, 0) << blanked;
    std::optional<LoopDevice> loop;
    if (m.device) {
      loop.emplace(OnLoopDevice(backing));
      ASSERT_FALSE(loop->dev.empty());
    } else {
      Insert(backing);
    }
    const fs::path medium = m.device ? fs::path(loop->dev) : iso_;
    ASSERT_EQ(ReadAll(medium).compare(16 * 2048 + 1, 5, "CDXX1"), 0);
    ASSERT_EQ(burner_->SessionCount(), 0);
    int expected = 32;
    std::map<std::string, std::string> written;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("write " + std::to_string(i + 1));
      burner_->ClearImage();
      if (i == 1) {
        ASSERT_TRUE(burner_->ImportSession(burner_->SessionCount()));
      }
      const std::string name = "new" + std::to_string(i) + ".bin";
      written[name] = Noise(50000, 110 + uint32_t(i));
      std::ofstream(dir_ / name, std::ios::binary) << written[name];
      ASSERT_TRUE(burner_->AddFile("/", (dir_ / name).string()));
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      const BurnEvent done = WaitFor(BurnEvent::WriteDone);
      ASSERT_TRUE(done.success) << done.text << "\n" << Said();
      const std::string toc = Shell("xorriso -indev stdio:" + medium.string() + " -toc");
      const auto sessions = XorrisoSessions(toc);
      ASSERT_EQ(sessions.size(), std::size_t(i + 1)) << toc << Said();
      EXPECT_EQ(sessions.back().first, expected) << toc << Said();
      EXPECT_EQ(toc.find("broken"), std::string::npos) << toc;
      expected = (sessions.back().first + sessions.back().second + 31) / 32 * 32;
    }
    // The newest session holds the last write's file and, imported by the
    // second, the first's; nothing of the erased sessions.
    const auto files = RootFiles(medium);
    EXPECT_TRUE(files.count("new2.bin") && files.at("new2.bin") == written["new2.bin"]);
    EXPECT_FALSE(files.count("old2.bin"));
    const auto second = RootFiles(medium, TocSessions(medium).at(1).first);
    EXPECT_TRUE(second.count("new0.bin") && second.at("new0.bin") == written["new0.bin"]);
    EXPECT_TRUE(second.count("new1.bin"));
  }
}

// A head whose size overstates where the disc's data ends, with nothing
// between: the session starts where the chain of sessions expects it, and
// the next write is not refused. After bytes that are no session (a
// partition) the session is found through the head alone, and the next
// write without import names it by its own start.
TEST_F(DiscBurnerOracle, TheChainOfSessionsGoesOnOrTheSessionOffItIsNamed) {
  const fs::path src = dir_ / "src";
  fs::create_directories(src);
  std::ofstream(src / "a.bin", std::ios::binary) << Noise(300001, 51);
  std::ofstream(src / "b.bin", std::ios::binary) << Noise(250000, 52);
  const fs::path xd = dir_ / "xd.iso";
  const auto xdToc = XorrisoSessions2(xd, src / "a.bin", "/a.bin", src / "b.bin", "/b.bin");
  ASSERT_EQ(xdToc.size(), 2u);
  const int xdEnd = xdToc[1].first + xdToc[1].second;
  std::string oneHead;
  const fs::path two = TwoSessions(data_ / "with blanks.txt", data_ / "sub" / "deep" / "note.txt", oneHead);
  const auto twoToc = TocSessions(two);
  const int twoEnd = twoToc[1].first + twoToc[1].second;
  auto over = [&](const char* name, const fs::path& from, uint32_t size) {
    const fs::path p = dir_ / name;
    fs::copy_file(from, p);
    SetVolumeSize(p, 16, size);
    return p;
  };
  const struct {
    const char* what;
    fs::path image;
    int expected;
  } heads[] = {
      {"xorriso's two sessions, the head's size 1000", over("xd1000.iso", xd, 1000), (xdEnd + 31) / 32 * 32},
      {"this writer's two sessions, the head's size 5,000,000", over("two5m.iso", two, 5000000),
       (twoEnd + 31) / 32 * 32},
  };
  for (const auto& h : heads) {
    SCOPED_TRACE(h.what);
    Insert(h.image);
    debug_.clear();
    for (int i = 0; i < 2; ++i) {
      burner_->ClearImage();
      ASSERT_TRUE(burner_->AddFile("/", (data_ / (i == 0 ? "big.bin" : "empty.bin")).string()));
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      const BurnEvent done = WaitFor(BurnEvent::WriteDone);
      ASSERT_TRUE(done.success) << done.text;
      const std::string toc = Toc();
      const auto sessions = XorrisoSessions(toc);
      EXPECT_EQ(toc.find("broken"), std::string::npos) << toc;
      ASSERT_EQ(sessions.size(), std::size_t(3 + i)) << toc;
      if (i == 0) {
        EXPECT_EQ(sessions.back().first, h.expected) << toc << Said();
      }
      debug_.clear();
    }
    EXPECT_LT(fs::file_size(iso_), std::uintmax_t(16) * 1024 * 1024) << "the image grew past its data";
  }

  // Session 2 and then a partition past the head's end: the session goes
  // after the partition, off the chain.
  const std::string image = WithPartition(ReadAll(two), 53);
  const fs::path mbr = dir_ / "mbr.iso";
  std::ofstream(mbr, std::ios::binary) << image;
  Insert(mbr);
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  EXPECT_EQ(NewSessionStart(image, ReadAll(iso_)), 3104);
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "empty.bin").string()));
  const std::string before = ReadAll(iso_);
  EXPECT_FALSE(burner_->StartWrite());
  EXPECT_EQ(LastDebugLine(),
            "The disc's session at block 3104 would no longer be found after this write: import the last session, and "
            "its files are written into the new one");
  EXPECT_TRUE(ReadAll(iso_) == before);
  // The import keeps the project's empty.bin beside the disc's tree.
  ASSERT_TRUE(burner_->ImportSession(burner_->SessionCount()));
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  const auto files = RootFiles(iso_);
  EXPECT_TRUE(files.count("big.bin") && files.count("empty.bin"));
}

// A second burn of a disc another burn is writing is refused, and leaves
// the first one whole; so is an erase. Once the first is done, the second
// is written after it.
TEST_F(DiscBurnerOracle, TwoBurnsOfOneDiscDoNotMeet) {
  const fs::path sparse = dir_ / "sparse";
  fs::create_directories(sparse);
  for (int i = 0; i < 2; ++i) {
    std::ofstream f(sparse / ("part" + std::to_string(i)), std::ios::binary);
    f << Noise(1024 * 1024, 60 + uint32_t(i));
    f.seekp(48 * 1024 * 1024 - 1);
    f.put('\0');
  }
  ASSERT_TRUE(burner_->AddFolder("/", sparse.string()));
  std::unique_ptr<DiscBurner> second = OpenDiscBurner();
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->SelectDrive(static_cast<int>(second->DriveNames().size()) - 1));
  ASSERT_TRUE(second->AddFile("/", (data_ / "with blanks.txt").string()));
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  auto said = [&] {
    std::string last;
    for (const BurnEvent& e : second->Poll())
      if (e.kind == BurnEvent::DebugMessage) last = e.text;
    return last;
  };
  int refused = 0;
  while (burner_->Busy() && refused < 3) {
    // Polled so the first write can end meanwhile.
    for (const BurnEvent& e : burner_->Poll())
      if (e.kind == BurnEvent::WriteDone) ADD_FAILURE() << "done before the second burn was tried: " << e.text;
    if (!burner_->Busy()) break;
    if (refused == 2) {
      EXPECT_FALSE(second->StartErase(true));
      EXPECT_EQ(said(), "The disc is not erased: another write or erase of this disc is under way");
    } else {
      EXPECT_FALSE(second->StartWrite());
      EXPECT_EQ(said(), "The session is not written: another write or erase of this disc is under way");
    }
    ++refused;
  }
  EXPECT_EQ(refused, 3) << "the first write ended before the second burn was tried";
  // What the first write reads of the medium once its session is made the
  // newest (the fresh look, the check that the session is there) is read
  // under the lock: no second burn changes the medium in between.
  lock_probe::path = iso_.string();
  lock_probe::held = 0;
  lock_probe::free = 0;
  activation::then = [] { lock_probe::armed = true; };
  const BurnEvent first = WaitFor(BurnEvent::WriteDone);
  lock_probe::armed = false;
  activation::then = nullptr;
  ASSERT_TRUE(first.success) << first.text;
  EXPECT_GT(lock_probe::held, 0) << "the medium was not read after the write";
  EXPECT_EQ(lock_probe::free, 0) << "the medium was read after the write with the lock released";
  ASSERT_TRUE(second->Load());
  ASSERT_TRUE(second->StartWrite()) << said();
  bool done = false;
  for (int i = 0; i < 3000 && !done; ++i) {
    for (const BurnEvent& e : second->Poll())
      if (e.kind == BurnEvent::WriteDone) {
        done = true;
        EXPECT_TRUE(e.success) << e.text;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(Sessions(), 2);
  const std::string files = Shell("xorriso -osirrox on -load sbsector 32 -indev stdio:" + iso_.string() +
                                  " -find / -type f");
  EXPECT_NE(files.find("part1"), std::string::npos) << files;
  EXPECT_EQ(RootFiles(iso_).at("with blanks.txt"), std::string(10, 'x'));
}

// A head moved for a write that could not go ahead, because the drive
// could not be taken again, is put back the next time it is taken.
TEST_F(DiscBurnerOracle, AHeadMovedBeforeTheDriveWentIsPutBackWhenItIsTaken) {
  std::string oneHead;
  const fs::path two = TwoSessions(data_ / "with blanks.txt", data_ / "empty.bin", oneHead);
  std::fstream(two, std::ios::binary | std::ios::in | std::ios::out).write(oneHead.data(), 32 * 2048);
  Insert(two);
  const std::string before = ReadAll(iso_);
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
  // The fresh look after the head is moved, and the new acquisition that
  // follows its failure, fail.
  reacquire::failures = 2;
  EXPECT_FALSE(burner_->StartWrite());
  EXPECT_EQ(reacquire::failures, 0);
  reacquire::failures = 0;
  const std::string why = LastDebugLine();
  EXPECT_NE(why.find("the drive could not be opened again; its head is put back the next time the drive is taken"),
            std::string::npos)
      << why;
  EXPECT_FALSE(ReadAll(iso_) == before) << "the head was not moved";
  ASSERT_TRUE(burner_->Load());
  EXPECT_EQ(LastDebugLine(), "The disc's head was put back as it was before the write that did not go ahead");
  EXPECT_TRUE(ReadAll(iso_) == before) << "the head is not back";
}

// The take-back of a failed write keeps an image file's holes holes and
// says nothing went wrong when its bytes are back, also when the file's
// length, which the write did not change, cannot be set; the writer looks
// at a sparse image's data only, so a terabyte of holes is placed at once.
TEST_F(DiscBurnerOracle, HolesStayHolesAndAreNotRead) {
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  auto allocated = [this] {
    struct stat st {};
    return ::stat(iso_.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
  };
  // A gibibyte of holes past the session; a write aborted once it has
  // filled some of them is taken back.
  fs::resize_file(iso_, std::uintmax_t(1) << 30);
  ASSERT_TRUE(burner_->Load());
  const std::string toc = Toc();
  const int64_t room = allocated();
  const fs::path sparse = SparseFolder();
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFolder("/", sparse.string()));
  debug_.clear();
  truncation::failures = 1;
  ASSERT_TRUE(burner_->StartWrite());
  const BurnEvent done = WaitFor(BurnEvent::WriteDone, true, 8 * 1024 * 1024);
  EXPECT_EQ(truncation::failures, 0) << "the take-back did not set the file's length";
  truncation::failures = 0;
  EXPECT_FALSE(done.success);
  EXPECT_EQ(fs::file_size(iso_), std::uintmax_t(1) << 30);
  EXPECT_LE(allocated(), room + 64 * 1024) << "the take-back wrote zeros where the image had holes";
  EXPECT_EQ(Said().find("could not be taken back"), std::string::npos) << Said();
  EXPECT_EQ(SessionLines(Toc()), SessionLines(toc));

  // A terabyte of holes: placed after the session in well under the time
  // reading it would take (hours).
  fs::resize_file(iso_, std::uintmax_t(1) << 40);
  ASSERT_TRUE(burner_->Load());
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "sub" / "deep" / "note.txt").string()));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  EXPECT_EQ(Sessions(), 2);
  EXPECT_LE(allocated(), room + 1024 * 1024);
}

// A write that fails on a full file system is taken back: the image is as
// it was, and the take-back is not told failed.
TEST_F(DiscBurnerOracle, AWriteOnAFullFileSystemIsTakenBack) {
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  if (Shell("mount -t tmpfs -o size=3m tmpfs " + small.string() + " && echo mounted").find("mounted") ==
      std::string::npos)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    fs::path at;
    ~Unmount() { Shell("umount " + at.string()); }
  } unmount{small};
  const fs::path image = small / "disc.iso";
  setenv("ZENTARO_BURN_DRIVES", ("stdio:" + image.string()).c_str(), 1);
  std::unique_ptr<DiscBurner> b = OpenDiscBurner();
  ASSERT_TRUE(b && b->SelectDrive(static_cast<int>(b->DriveNames().size()) - 1));
  std::swap(b, burner_);
  struct SwapBack {
    std::unique_ptr<DiscBurner>& a;
    std::unique_ptr<DiscBurner>& b;
    ~SwapBack() {
      std::swap(a, b);
      b.reset();
    }
  } swapBack{burner_, b};
  const fs::path half = dir_ / "half.bin", more = dir_ / "more.bin";
  std::ofstream(half, std::ios::binary) << Noise(1024 * 1024, 70);
  std::ofstream(more, std::ios::binary) << Noise(2 * 1024 * 1024, 71);
  ASSERT_TRUE(burner_->AddFile("/", half.string()));
  ASSERT_TRUE(burner_->StartWrite());
  ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
  const std::string before = ReadAll(image);
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", more.string()));
  debug_.clear();
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  const BurnEvent done = WaitFor(BurnEvent::WriteDone);
  EXPECT_FALSE(done.success);
  EXPECT_NE(done.text.find("No space left on device"), std::string::npos) << done.text;
  EXPECT_TRUE(ReadAll(image) == before) << "the image is not as it was";
  EXPECT_EQ(Said().find("could not be taken back"), std::string::npos) << Said();
}

// "Written" is said of what a new reader of the medium finds. Before the
// result, what the write wrote (its data, tags and head) is flushed to the
// medium: a loop device's backing file, read by a new process beside the
// device rather than through its cache, lists every session told written
// while the burner stays open. And the check after the write reads the
// medium, not the kernel's copy of it: on a device whose writes fail only
// as the kernel writes them out (a loop device over a sparse file on a
// full tmpfs), no write is told written, a new reader finds the device as
// it was, and once the device has room again the next write is written.
TEST_F(DiscBurnerOracle, WhatIsToldWrittenANewReaderFinds) {
  {
    SCOPED_TRACE("a loop device, read beside its cache");
    const fs::path backing = dir_ / "device.img";
    Zeros(backing, 16u << 20);
    const LoopDevice loop = OnLoopDevice(backing);
    ASSERT_FALSE(loop.dev.empty());
    size_t sessions = 0;
    for (const std::string name : {"with blanks.txt", "Prüfung.txt"}) {
      burner_->ClearImage();
      ASSERT_TRUE(burner_->AddFile("/", (data_ / name).string()));
      ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
      const BurnEvent done = WaitFor(BurnEvent::WriteDone);
      ASSERT_TRUE(done.success) << done.text;
      ++sessions;
      EXPECT_EQ(TocSessions(backing).size(), sessions) << "the device's own file does not list the session told written";
      const auto files = RootFiles(backing);
      EXPECT_EQ(files.count(name) ? files.at(name) : "(missing)", ReadAll(data_ / name));
      EXPECT_EQ(TocSessions(loop.dev).size(), sessions);
    }
  }
  SCOPED_TRACE("a loop device whose writes fail as the kernel writes them out");
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  const auto tmpfs = MountTmpfs(small, "4m");
  ASSERT_TRUE(tmpfs->mounted) << "a tmpfs cannot be mounted here (mount): " << tmpfs->said;
  const fs::path backing = small / "device.img";
  Zeros(backing, 64u << 20);
  const LoopDevice loop = OnLoopDevice(backing);
  ASSERT_FALSE(loop.dev.empty());
  const fs::path large = dir_ / "large.bin", next = dir_ / "next.bin";
  std::ofstream(large, std::ios::binary) << Noise(6u << 20, 801);
  std::ofstream(next, std::ios::binary) << Noise(100000, 802);
  // The first write runs out of room as its data is written out (libburn
  // says so); the second one's data goes where the first one's pages were,
  // its head where the device has none left.
  for (const fs::path& file : {large, next}) {
    SCOPED_TRACE(file.filename().string());
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", file.string()));
    debug_.clear();
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    const BurnEvent done = WaitFor(BurnEvent::WriteDone);
    EXPECT_FALSE(done.success) << "told written on a device that did not take it";
    if (file == next) {
      EXPECT_NE(done.text.find("Input/output error"), std::string::npos) << done.text;
    }
    // A new process, the burner still open, finds no session; nothing
    // could be taken back that is not back.
    const std::string toc = Shell("xorriso -indev stdio:" + loop.dev + " -toc 2>&1");
    EXPECT_EQ(toc.find("ISO session"), std::string::npos) << toc;
    EXPECT_EQ(Said().find("could not be taken back"), std::string::npos) << Said();
  }
  int status = 0;
  ASSERT_EQ(Shell("mount -o remount,size=80m " + small.string(), &status), "");
  ASSERT_EQ(status, 0);
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", next.string()));
  ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
  const BurnEvent done = WaitFor(BurnEvent::WriteDone);
  ASSERT_TRUE(done.success) << done.text;
  for (const fs::path& medium : {fs::path(loop.dev), backing}) {
    EXPECT_EQ(TocSessions(medium), (std::vector<std::pair<int, int>>{{32, TocSessions(medium).empty() ? 0 : TocSessions(medium)[0].second}}));
    const auto files = RootFiles(medium);
    EXPECT_EQ(files.count("next.bin") ? files.at("next.bin") : "(missing)", ReadAll(next));
  }
}

// A flush that succeeds does not make a write written: a device may take
// writes it does not keep. A loop device over a file on a full tmpfs
// reports a write-back that reaches pages the file has and then its holes
// as done, and the blocks past read zeros (found by the randomized
// checker); a stick that holds less than it says drops what lies past its
// real end. Read back past the kernel's copy, the session's blocks must
// match its own session checksum tag and the head must read as written;
// else the write is not told written and is taken back, a new reader
// finding the device as it was.
TEST_F(DiscBurnerOracle, AWriteTheDeviceTakesAndDoesNotKeepIsNotToldWritten) {
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  const fs::path file = dir_ / "200k.bin";
  std::ofstream(file, std::ios::binary) << Noise(200000, 811);
  const struct {
    const char* what;
    // The backing file's byte ranges that hold pages (zeros); the rest are
    // holes the full tmpfs cannot fill.
    std::vector<std::pair<off_t, off_t>> pages;
    const char* said;
  } rows[] = {
      {"the session's blocks kept only in part", {{0, 150000}},
       "The new session did not reach the disc: the session's blocks from block 32 do not read back as they were "
       "written (its session checksum tag at block 160 does not match them)"},
      {"the head kept only in part", {{0, 36864}, {40960, 1 << 20}},
       "The new session did not reach the disc: the disc's head (blocks 0 to 31) does not read back as it was "
       "written"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto tmpfs = MountTmpfs(small, "4m");
    ASSERT_TRUE(tmpfs->mounted) << "a tmpfs cannot be mounted here (mount): " << tmpfs->said;
    const fs::path backing = small / "device.img";
    Zeros(backing, 16u << 20);
    {
      const int fd = open(backing.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      for (const auto& [from, to] : row.pages) {
        const std::string zeros(size_t(to - from), '\0');
        ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), from), ssize_t(zeros.size()));
      }
      close(fd);
    }
    const std::string before = ReadAll(backing);
    std::optional<LoopDevice> loop;
    loop.emplace(OnLoopDevice(backing));
    ASSERT_FALSE(loop->dev.empty());
    // Every page of the tmpfs taken.
    const fs::path filler = small / "filler";
    {
      std::ofstream fill(filler, std::ios::binary);
      const std::string page(4096, '\0');
      while (fill.write(page.data(), page.size()) && fill.flush()) {
      }
    }
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", file.string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    const BurnEvent done = WaitFor(BurnEvent::WriteDone);
    EXPECT_FALSE(done.success) << "told written on a device that did not keep it";
    EXPECT_EQ(done.text, row.said) << Said();
    EXPECT_EQ(Said().find("could not be taken back"), std::string::npos) << Said();
    fs::remove(filler);
    // A new process, reading the device and its file, finds it as it was.
    const std::string toc = Shell("xorriso -indev stdio:" + loop->dev + " -toc 2>&1");
    EXPECT_EQ(toc.find("ISO session"), std::string::npos) << toc;
    EXPECT_TRUE(ReadAll(backing) == before) << "the device is not as it was";
    // With room again, the next write is written and read back whole.
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    const BurnEvent next = WaitFor(BurnEvent::WriteDone);
    EXPECT_TRUE(next.success) << next.text;
    const auto files = RootFiles(backing);
    EXPECT_EQ(files.count("200k.bin") ? files.at("200k.bin") : "(missing)", ReadAll(file));
    loop.reset();
  }
}

// A write made the disc's newest and then not told written (its flush
// fails) is taken back in steps; a step the medium refuses leaves a medium
// the next writes write, with and without import, and lists the session
// only where the head could not be put back (then the result says so). On
// a device whose blocks cannot be made zeros, what is left of the session
// is found by no later write: its checksum tags are cleared (then it is the
// rest of a write, written over), and where they cannot be, its
// descriptors are marked as an erase marks them.
TEST_F(DiscBurnerOracle, ATakeBackTheMediumRefusesInPartLeavesItWritable) {
  const struct {
    const char* what;
    bool device;
    // The burner's writes that fail, given the new session's start.
    std::function<bool(int64_t start, int64_t lba, int64_t count)> fails;
    const char* said;  // the end of the result
    bool listed;       // the session stays listed
  } rows[] = {
      {"the head cannot be put back, on a device", true,
       [](int64_t, int64_t lba, int64_t) { return lba == 0; },
       "; the disc's head could not be put back as it was: the disc still lists the new session", true},
      {"the head cannot be put back, in an image file", false,
       [](int64_t, int64_t lba, int64_t) { return lba == 0; },
       "; the disc's head could not be put back as it was: the disc still lists the new session", true},
      {"no zeros, no marks", true,
       [](int64_t start, int64_t lba, int64_t count) { return (count > 1 && lba >= start) || lba == start + 16; },
       "; what it wrote could not be taken back", false},
      {"no zeros, no checksum tag cleared", true,
       [](int64_t start, int64_t lba, int64_t count) { return (count > 1 && lba >= start) || (count == 1 && lba > start + 18); },
       "; what it wrote could not be taken back", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::optional<LoopDevice> loop;
    const fs::path medium = FreshMedium(r.device, loop);
    ASSERT_FALSE(medium.empty());
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    ASSERT_TRUE(WaitFor(BurnEvent::WriteDone).success);
    const auto before = TocSessions(medium);
    ASSERT_EQ(before.size(), 1u);
    const int64_t start = (before[0].first + before[0].second + 31) / 32 * 32;
    burner_->ClearImage();
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
    flush_fault::failures = 1;
    write_fault::failed = 0;
    // From the session's activation on: the take-back's writes.
    activation::then = [&] { write_fault::fails = [&](int64_t lba, int64_t count) { return r.fails(start, lba, count); }; };
    debug_.clear();
    ASSERT_TRUE(burner_->StartWrite()) << LastDebugLine();
    const BurnEvent done = WaitFor(BurnEvent::WriteDone);
    EXPECT_FALSE(activation::then) << "the session was not made the newest";
    activation::then = nullptr;
    write_fault::fails = nullptr;
    flush_fault::failures = 0;
    EXPECT_FALSE(done.success);
    EXPECT_EQ(done.text.rfind("The new session did not reach the disc: ", 0), 0u) << done.text;
    EXPECT_TRUE(done.text.size() > std::strlen(r.said) &&
                done.text.compare(done.text.size() - std::strlen(r.said), std::string::npos, r.said) == 0)
        << done.text << "\n" << Said();
    EXPECT_GT(write_fault::failed, 0);
    const auto after = TocSessions(medium);
    EXPECT_EQ(after.size(), r.listed ? 2u : 1u) << Shell("xorriso -indev stdio:" + medium.string() + " -toc");
    const auto told = NextWritesAreWritten(medium, after, r.listed ? -1 : static_cast<int>(start));
    for (const auto& [at, blocks] : told) EXPECT_FALSE(RootFiles(medium, at).empty()) << "the session at " << at;
    EXPECT_EQ(RootFiles(medium).count("Prüfung.txt"), 1u);
  }
}

// On a block device the writer holds the device alone for a write's or an
// erase's length, or says it cannot: a device mounted, or with a partition
// mounted, is neither written nor erased (the reason names it and where it
// is mounted), and while a write runs Linux refuses mkfs and mount of it.
// A program that writes the device without asking to hold it (xorriso) is
// not kept out: when it writes during the write, the write is not told
// written, and what it wrote is taken back with the write's own, so the
// device lists what it listed before and the next writes are written.
TEST_F(DiscBurnerOracle, TheWriterHoldsTheDeviceAloneOrSaysItCannot) {
  const fs::path mnt = dir_ / "mnt";
  fs::create_directories(mnt);
  struct Unmount {
    fs::path at;
    ~Unmount() { Shell("umount " + at.string() + " 2>/dev/null"); }
  } unmount{mnt};
  for (const bool partition : {true, false}) {
    SCOPED_TRACE(partition ? "a partition mounted" : "the device mounted");
    const fs::path backing = dir_ / "device.img";
    Zeros(backing, 16u << 20);
    if (partition) ShellOk("echo 'start=2048, type=83' | sfdisk -q " + backing.string());
    const LoopDevice loop = OnLoopDevice(backing);
    ASSERT_FALSE(loop.dev.empty());
    // Partitions added by hand stay when the loop device is let go: they
    // go first, so that the device's next user (another test) meets none.
    struct Partitions {
      std::string dev, mnt;
      ~Partitions() { Shell("umount " + mnt + " 2>/dev/null; partx -d " + dev + " 2>/dev/null"); }
    } partitions{loop.dev, mnt.string()};
    const std::string fsDev = partition ? loop.dev + "p1" : loop.dev;
    if (partition) ShellOk("partx -a " + loop.dev);
    ShellOk("mkfs.ext4 -F -q " + fsDev);
    ShellOk("mount -o ro " + fsDev + " " + mnt.string());
    const std::string before = ReadAll(loop.dev);
    const std::string inUse = "the device " + loop.dev + " is in use (" +
                              (partition ? "its partition " + fsDev + " is mounted at " : "it is mounted at ") +
                              mnt.string() + ")";
    ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
    EXPECT_FALSE(burner_->StartWrite());
    EXPECT_EQ(LastDebugLine(), "The session is not written: " + inUse);
    EXPECT_FALSE(burner_->StartErase(true));
    EXPECT_EQ(LastDebugLine(), "The disc is not erased: " + inUse);
    EXPECT_FALSE(burner_->Busy());
    // (Compared while mounted: the unmount writes the journal's own block.)
    EXPECT_TRUE(ReadAll(loop.dev) == before) << "the device changed";
    ShellOk("umount " + mnt.string());
  }
  // A write holds the device: the programs that ask to hold it are refused.
  std::optional<LoopDevice> loop;
  const fs::path dev = FreshMedium(true, loop);
  ASSERT_FALSE(dev.empty());
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "with blanks.txt").string()));
  int mkfs = 0, mount = 0;
  std::string said;
  const HeldWrite w = WriteHeld([&] {
    said = Shell("mkfs.ext4 -F -q " + dev.string(), &mkfs);
    said += Shell("mount -o ro " + dev.string() + " " + mnt.string(), &mount);
  });
  ASSERT_TRUE(w.held);
  EXPECT_TRUE(w.success) << w.text;
  EXPECT_NE(mkfs, 0) << said;
  EXPECT_NE(mount, 0) << said;
  EXPECT_NE(said.find("in use"), std::string::npos) << said;
  const auto one = TocSessions(dev);
  ASSERT_EQ(one.size(), 1u);
  // xorriso writes its session where this write's goes, and its head,
  // while the write waits at its end.
  const fs::path other = dir_ / "other.bin";
  std::ofstream(other, std::ios::binary) << Noise(300000, 901);
  burner_->ClearImage();
  ASSERT_TRUE(burner_->AddFile("/", (data_ / "big.bin").string()));
  int xorriso = -1;
  std::string xorrisoSaid;
  const HeldWrite clash = WriteHeld([&] {
    xorrisoSaid = Shell("xorriso -dev stdio:" + dev.string() + " -map " + other.string() + " /other.bin -commit 2>&1",
                        &xorriso);
  });
  ASSERT_TRUE(clash.held);
  EXPECT_EQ(xorriso, 0) << xorrisoSaid;
  EXPECT_FALSE(clash.success) << "told written over another program's session";
  EXPECT_TRUE(clash.text.rfind("The new session on the disc lacks big.bin", 0) == 0 ||
              clash.text.rfind("The disc does not hold the head this write wrote", 0) == 0)
      << clash.text;
  EXPECT_EQ(TocSessions(dev), one) << Said();
  EXPECT_EQ(RootFiles(dev).count("with blanks.txt"), 1u);
  NextWritesAreWritten(dev, one);
}

TEST_F(DiscBurnerOracle, EjectAndLoadKeepTheDriveSelected) {
  EXPECT_TRUE(burner_->Eject());
  EXPECT_TRUE(burner_->Load());
  EXPECT_TRUE(burner_->TestUnitReady(5000));
  EXPECT_FALSE(burner_->SelectDrive(99));
}

// Without a drive the project is still built and sized.
TEST(DiscBurnerNoDrive, ProjectIsSized) {
  unsetenv("ZENTARO_BURN_DRIVES");
  auto b = OpenDiscBurner();
  ASSERT_TRUE(b);
  char tmpl[] = "/tmp/zen_burn_nodrive_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  WriteFile(dir / "big.bin", 3 * 1024 * 1024);
  const int64_t empty = b->ImageBlocks();
  EXPECT_GT(empty, 0);
  EXPECT_TRUE(b->AddFile("/", (dir / "big.bin").string()));
  EXPECT_EQ(b->ImageBlocks(), empty + 1536);
  EXPECT_FALSE(b->StartWrite());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zen::burn
