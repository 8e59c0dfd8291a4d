// Scans from SANE's own test backend, with a private configuration, against
// scanimage's output of the same configuration.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "zen/acquire/acquire.h"

namespace fs = std::filesystem;
using namespace zen::acquire;

namespace {

// One folder for the whole run: SANE reads the folder's name once.
const fs::path& ConfigDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("zen_sane_" + std::to_string(getpid()));
    fs::create_directories(d);
    std::ofstream(d / "dll.conf") << "test\n";
    setenv("SANE_CONFIG_DIR", d.c_str(), 1);  // no trailing colon: /etc/sane.d stays out
    // The test backend keeps some scan buffers past sane_exit; loaded for
    // good, its leaks are named after it and the sanitizer's list skips them.
    dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    return d;
  }();
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup;
  return dir;
}

void Configure(const std::string& extra) {
  // Every setting the cases change is written: the backend stays loaded and
  // keeps what an earlier file set. Later lines win.
  std::ofstream(ConfigDir() / "test.conf")
      << "number_of_devices 1\nhand-scanner false\nthree-pass false\nread-limit false\n"
      << "read-status-code \"Default\"\ntest-picture \"Color pattern\"\nresolution 50\n"
      << extra;
}

// A PNM as a BGR image (P4, P5 and P6; 16-bit samples keep their high
// byte); empty while the data is incomplete.
cv::Mat ParsePnm(const std::string& data) {
  // Header tokens, with "#" comments skipped; one whitespace byte ends it.
  size_t at = 0;
  auto token = [&]() {
    std::string t;
    while (at < data.size()) {
      const char c = data[at];
      if (c == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!t.empty()) break;
        ++at;
      } else {
        t.push_back(c);
        ++at;
      }
    }
    return t;
  };
  const std::string magic = token();
  const int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
  const int maxval = magic == "P4" ? 1 : std::atoi(token().c_str());
  ++at;
  if (w <= 0 || h <= 0 || at > data.size()) return {};
  const auto* px = reinterpret_cast<const uint8_t*>(data.data() + at);
  const size_t left = data.size() - at;
  const int bps = maxval > 255 ? 2 : 1;
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* d = m.ptr<uint8_t>(y) + 3 * x;
      if (magic == "P4") {
        const size_t stride = (static_cast<size_t>(w) + 7) / 8;
        const size_t i = y * stride + x / 8;
        if (i >= left) return {};
        d[0] = d[1] = d[2] = (px[i] >> (7 - x % 8)) & 1 ? 0 : 255;
      } else if (magic == "P5") {
        const size_t i = (static_cast<size_t>(y) * w + x) * bps;
        if (i >= left) return {};
        d[0] = d[1] = d[2] = px[i];
      } else {
        const size_t i = (static_cast<size_t>(y) * w + x) * 3 * bps;
        if (i + 2 * bps >= left) return {};
        d[2] = px[i];
        d[1] = px[i + bps];
        d[0] = px[i + 2 * bps];
      }
    }
  return m;
}

// scanimage's picture of the current configuration. scanimage itself can
// stall at exit (the test backend cancels its reader thread asynchronously,
// which may leave the loader's lock held), so the picture is taken as soon
// as it is complete and the process is then killed rather than waited for.
// It can stall before the picture is complete too: the cancelled reader of
// one pass, caught inside malloc, leaves the allocator locked, and scanimage
// waits for it for ever with the rest of the picture unwritten (about three
// runs in a thousand). That is the backend's hazard in another process: a
// run that gives nothing for 5 s (a picture takes milliseconds) is killed
// and scanimage is run again, up to five times.
cv::Mat ScanimageOnce() {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  char arg0[] = "scanimage", arg1[] = "-d", arg2[] = "test:0", arg3[] = "--format=pnm";
  char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "scanimage", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  cv::Mat m;
  std::string data;
  if (spawned == 0) {
    char buf[65536];
    pollfd pfd{fds[0], POLLIN, 0};
    while (m.empty() && ::poll(&pfd, 1, 5000) > 0) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      m = ParsePnm(data);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(fds[0]);
  return m;
}

cv::Mat ScanimageReference() {
  cv::Mat m;
  for (int attempt = 0; attempt < 5 && m.empty(); ++attempt) m = ScanimageOnce();
  return m;
}

}  // namespace

TEST(SaneTestBackend, ListsTheTestDevice) {
  Configure("mode Color\ndepth 8\n");
  std::string err;
  auto sources = ListSources(&err);
  ASSERT_EQ(sources.size(), 1u) << err;
  EXPECT_EQ(sources[0].name, "test:0");
  EXPECT_EQ(ChooseSource(sources, "test:9"), "test:0");
}

TEST(SaneTestBackend, PixelsEqualScanimage) {
  struct Case {
    const char* name;
    const char* conf;
  } cases[] = {
      {"colour 8", "mode Color\ndepth 8\n"},
      {"grey 8", "mode Gray\ndepth 8\n"},
      {"lineart", "mode Gray\ndepth 1\n"},
      {"grey 16", "mode Gray\ndepth 16\n"},
      {"colour 16", "mode Color\ndepth 16\n"},
      {"three pass", "mode Color\ndepth 8\nthree-pass true\nthree-pass-order GBR\n"},
      {"hand scanner", "mode Color\ndepth 8\nhand-scanner true\n"},
      {"small reads", "mode Gray\ndepth 8\nread-limit true\nread-limit-size 7\n"},
  };
  for (const Case& c : cases) {
    Configure(c.conf);
    const cv::Mat ref = ScanimageReference();
    ASSERT_FALSE(ref.empty()) << c.name;
    std::atomic<bool> cancel{false};
    AcquireResult r = AcquireImage("test:0", cancel);
    ASSERT_TRUE(r.error.empty()) << c.name << ": " << r.error;
    ASSERT_EQ(r.image.size(), ref.size()) << c.name;
    EXPECT_EQ(cv::norm(r.image, ref, cv::NORM_INF), 0.0) << c.name;
  }
}

// The test backend ends a scan by cancelling its reader thread
// asynchronously, wherever it is; caught inside malloc, it leaves the
// allocator locked and the next allocation in that process waits for ever.
// That is the backend's hazard, not ours: every case that ends a scan early
// runs in a child process of its own, and a child that stalls is run again.
// Returns the exit code of the first child that ends, or -1 if all stalled.
static int InChild(const std::function<int()>& body) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
      ::alarm(5);  // a scan of the test picture takes milliseconds
      ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
  }
  return -1;
}

TEST(SaneTestBackend, FailuresAndCancel) {
  Configure("mode Color\ndepth 8\n");
  EXPECT_EQ(InChild([] {
              std::atomic<bool> stop{true};
              const AcquireResult c = AcquireImage("test:0", stop);
              return c.cancelled && c.image.empty() && c.error == "Cancelled" ? 0 : 1;
            }),
            0)
      << "cancelled scan";
  std::atomic<bool> cancel{false};
  AcquireResult r = AcquireImage("nosuch:7", cancel);
  EXPECT_NE(r.error.find("Cannot open nosuch:7"), std::string::npos) << r.error;
  // A failed scan reports its error and leaves the device usable.
  EXPECT_EQ(InChild([] {
              std::atomic<bool> no{false};
              Configure("mode Color\ndepth 8\nread-status-code \"SANE_STATUS_IO_ERROR\"\n");
              const AcquireResult failed = AcquireImage("test:0", no);
              if (!failed.image.empty() || failed.error.empty() || failed.cancelled) return 1;
              Configure("mode Color\ndepth 8\n");
              const AcquireResult again = AcquireImage("test:0", no);
              return again.error.empty() && !again.image.empty() ? 0 : 2;
            }),
            0)
      << "failed scan, then a good one";
}
