// The writer's erases of a block device (a loop device over a sparse file of
// 1 GiB, as a USB stick stands in for a disc): the quick erase, which reads
// the whole device for the signatures it clears, and the complete erase,
// which then writes zeros over every block past the head; beside dd writing
// the same zeros past the cache, the anchor. Needs root (losetup);
// BURN_ERASE_BENCH_MIB sets the device's size in MiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "zen/burn/burner.h"

namespace fs = std::filesystem;

namespace {

struct Device {
  fs::path dir, backing;
  std::string dev;
  int64_t bytes = 0;
  Device() {
    const char* mib = std::getenv("BURN_ERASE_BENCH_MIB");
    bytes = int64_t(mib ? std::atoi(mib) : 1024) << 20;
    char tmpl[] = "/tmp/zen_bench_erase_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    backing = dir / "stick.img";
    std::ofstream(backing, std::ios::binary).close();
    fs::resize_file(backing, std::uintmax_t(bytes));
    FILE* p = ::popen(("losetup -f --show " + backing.string() + " 2>/dev/null").c_str(), "r");
    char line[256] = {0};
    if (p && std::fgets(line, sizeof line, p)) dev = line;
    if (p) ::pclose(p);
    while (!dev.empty() && (dev.back() == '\n' || dev.back() == ' ')) dev.pop_back();
  }
  ~Device() {
    if (!dev.empty()) std::system(("losetup -d " + dev).c_str());
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Device& TheDevice() {
  static Device d;
  return d;
}

void Erase(benchmark::State& state, bool quick) {
  Device& d = TheDevice();
  if (d.dev.empty()) {
    state.SkipWithError("no loop device (the benchmark needs root and losetup)");
    return;
  }
  setenv("ZENTARO_BURN_DRIVES", ("stdio:" + d.dev).c_str(), 1);
  std::unique_ptr<zen::burn::DiscBurner> b = zen::burn::OpenDiscBurner();
  if (!b || !b->SelectDrive(static_cast<int>(b->DriveNames().size()) - 1)) {
    state.SkipWithError("the loop device cannot be selected");
    return;
  }
  for (auto _ : state) {
    if (!b->StartErase(quick)) {
      state.SkipWithError("the erase was refused");
      return;
    }
    bool done = false, ok = false;
    while (!done) {
      for (const zen::burn::BurnEvent& e : b->Poll())
        if (e.kind == zen::burn::BurnEvent::EraseDone) {
          done = true;
          ok = e.success;
        }
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ok) {
      state.SkipWithError("the erase failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * d.bytes);
  state.counters["s_per_GiB"] = benchmark::Counter(double(state.iterations()) * double(1 << 30) / double(d.bytes),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AnchorDdZeros(benchmark::State& state) {
  Device& d = TheDevice();
  if (d.dev.empty()) {
    state.SkipWithError("no loop device (the benchmark needs root and losetup)");
    return;
  }
  // Blocks 32 to the end, as the complete erase writes them, past the cache.
  const std::string dd = "dd if=/dev/zero of=" + d.dev + " bs=64K seek=1 count=" + std::to_string(d.bytes / 65536 - 1) +
                         " oflag=direct status=none";
  for (auto _ : state)
    if (std::system(dd.c_str()) != 0) {
      state.SkipWithError("dd failed");
      return;
    }
  state.SetBytesProcessed(state.iterations() * d.bytes);
  state.counters["s_per_GiB"] = benchmark::Counter(double(state.iterations()) * double(1 << 30) / double(d.bytes),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_QuickErase(benchmark::State& state) { Erase(state, true); }
void BM_CompleteErase(benchmark::State& state) { Erase(state, false); }

}  // namespace

BENCHMARK(BM_AnchorDdZeros)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_QuickErase)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CompleteErase)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
