// The disc writer on a loop device standing in for a USB stick: a 40 MB
// burn through the writer's interface, beside the same 40 MB written by a
// plain program, and what the writer's flush adds before it says
// "written". libburn flushes the session's data itself at the end of its
// track; the writer's flush then writes out what came after (the head its
// activation writes) and drops the kernel's copy, so that the check after
// the write reads the medium. BM_FlushAfterLibburn times that step alone,
// in the state libburn leaves; BM_FlushAll40MB times the flush of 40 MB
// still in the cache, what it would cost were libburn not to flush.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ratio_table.h"
#include "zen/burn/burner.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBytes = 40u << 20;
fs::path g_dir;
std::string g_dev;
const std::string g_chunk(1 << 20, 'z');

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void Fixtures() {
  char tmpl[] = "/tmp/zen_bench_burn_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_dir = tmpl;
  {
    std::ofstream f(g_dir / "device.img", std::ios::binary);
    f.close();
    fs::resize_file(g_dir / "device.img", 96u << 20);
    std::ofstream data(g_dir / "data.bin", std::ios::binary);
    uint32_t seed = 7;
    std::string chunk(1 << 20, '\0');
    for (size_t done = 0; done < kBytes; done += chunk.size()) {
      for (char& c : chunk) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
      data.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  g_dev = Run("losetup -f --show " + (g_dir / "device.img").string());
  if (g_dev.rfind("/dev/loop", 0) != 0) {
    std::fprintf(stderr, "no loop device (losetup, as root): %s\n", g_dev.c_str());
    std::exit(1);
  }
}

// The device blank again, and on the medium: zeros where the burn writes.
void Blank() {
  const int fd = ::open(g_dev.c_str(), O_WRONLY);
  const std::string zeros(1 << 20, '\0');
  for (size_t at = 0; at < kBytes + (4u << 20); at += zeros.size())
    if (::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(at)) < 0) std::abort();
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// 40 MB written through the kernel's cache, as libburn writes a stdio: drive.
void Write40MB(int fd) {
  for (size_t at = 0; at < kBytes; at += g_chunk.size())
    if (::pwrite(fd, g_chunk.data(), g_chunk.size(), static_cast<off_t>(32 * 2048 + at)) < 0) std::abort();
}

void BM_AnchorWrite40MB(benchmark::State& state) {
  const int fd = ::open(g_dev.c_str(), O_WRONLY);
  for (auto _ : state) {
    Write40MB(fd);
    state.PauseTiming();
    ::fsync(fd);
    state.ResumeTiming();
  }
  ::close(fd);
}
BENCHMARK(BM_AnchorWrite40MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnchorWriteAndFlush40MB(benchmark::State& state) {
  const int fd = ::open(g_dev.c_str(), O_WRONLY);
  for (auto _ : state) {
    Write40MB(fd);
    ::fsync(fd);
  }
  ::close(fd);
}
BENCHMARK(BM_AnchorWriteAndFlush40MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer's flush as it follows libburn's: 40 MB written and flushed,
// then the head (blocks 0-31); timed: the flush through a descriptor opened
// before, and the cache dropped.
void BM_FlushAfterLibburn(benchmark::State& state) {
  const int lock = ::open(g_dev.c_str(), O_RDONLY);
  const int fd = ::open(g_dev.c_str(), O_WRONLY);
  const std::string head(32 * 2048, 'h');
  for (auto _ : state) {
    state.PauseTiming();
    Write40MB(fd);
    ::fsync(fd);
    if (::pwrite(fd, head.data(), head.size(), 0) < 0) std::abort();
    state.ResumeTiming();
    ::fsync(lock);
    ::posix_fadvise(lock, 0, 0, POSIX_FADV_DONTNEED);
  }
  ::close(fd);
  ::close(lock);
}
BENCHMARK(BM_FlushAfterLibburn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlushAll40MB(benchmark::State& state) {
  const int lock = ::open(g_dev.c_str(), O_RDONLY);
  const int fd = ::open(g_dev.c_str(), O_WRONLY);
  for (auto _ : state) {
    state.PauseTiming();
    Write40MB(fd);
    state.ResumeTiming();
    ::fsync(lock);
    ::posix_fadvise(lock, 0, 0, POSIX_FADV_DONTNEED);
  }
  ::close(fd);
  ::close(lock);
}
BENCHMARK(BM_FlushAll40MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A burn of a 40 MB file on the blank device through the writer's
// interface, from StartWrite to "Write successful" (its flush and the check
// after it included).
void BM_Burn40MB(benchmark::State& state) {
  setenv("ZENTARO_BURN_DRIVES", ("stdio:" + g_dev).c_str(), 1);
  std::unique_ptr<zen::burn::DiscBurner> b = zen::burn::OpenDiscBurner();
  if (!b || !b->SelectDrive(static_cast<int>(b->DriveNames().size()) - 1)) {
    state.SkipWithError("the writer cannot take the loop device");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Blank();
    b->Load();
    b->ClearImage();
    b->AddFile("/", (g_dir / "data.bin").string());
    b->Poll();
    state.ResumeTiming();
    if (!b->StartWrite()) {
      state.SkipWithError("the write was refused");
      return;
    }
    bool done = false;
    while (!done) {
      for (const zen::burn::BurnEvent& e : b->Poll())
        if (e.kind == zen::burn::BurnEvent::WriteDone) {
          done = true;
          if (!e.success) state.SkipWithError(e.text.c_str());
        }
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}
BENCHMARK(BM_Burn40MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fixtures();
  zenbench::TimesReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  zenbench::PrintRatios(rep, {
                                 {"BM_Burn40MB/real_time", "BM_AnchorWriteAndFlush40MB/real_time", 8.0},
                                 {"BM_FlushAfterLibburn/real_time", "BM_Burn40MB/real_time", 0.1},
                                 {"BM_FlushAll40MB/real_time", "BM_AnchorWriteAndFlush40MB/real_time", 1.5},
                             });
  Run("losetup -d " + g_dev);
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return 0;
}
