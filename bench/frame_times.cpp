// Frame-time costs against one glibc mktime plus localtime_r (the anchor,
// measured in the same run). Each benchmark reports "x_anchor": its time per
// entry or call divided by the anchor's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "mktime_anchor.h"
#include "sections/FTime.h"
#include "sections/FrameInfo.h"
#include "sections/Fsz.h"
#include "sections/QxPlay.h"
#include "sections/VqPlay.h"

namespace {

using zenbench::MktimeLocaltimeNs;

// Times f with its own clock and divides the mean by perIteration, the entries one call handles,
// then by the anchor's nanoseconds. With 32767 entries, a call of 3.2767 ms is 100 ns an entry, or
// 0.5 against a 200 ns anchor.
template <class F>
void Run(benchmark::State& state, double perIteration, F f) {
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    // The sum includes some of the cost of reading the clock, which weighs on the benchmarks whose
    // f is a single short call.
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["x_anchor"] =
      total / double(state.iterations()) / perIteration / MktimeLocaltimeNs();
}

void BM_MktimeLocaltime(benchmark::State& state) {
  zenbench::MktimeLocaltimeLoop(state);
  // The anchor's absolute time, by which an x_anchor figure can be turned back into nanoseconds.
  state.counters["anchor_ns"] = MktimeLocaltimeNs();
}
BENCHMARK(BM_MktimeLocaltime);

class OneBlock : public BasePlay {
 public:
  uint32_t GetTag() const override { return 0; }
  uint32_t GetSize() const override { return 0; }
  int32_t GetVersion() const override { return 0; }
  // Both ends included, -16383 to 16383 is 32767 frames, the entry count BM_T3FTimeLoad builds.
  int32_t GetBlockBegin(int32_t) const override { return -16383; }
  int32_t GetBlockEnd(int32_t) const override { return 16383; }
};

// Builds a big-endian payload of an 80-byte header and 12 bytes per entry, with entries 100 us
// apart. The count is stored in 16 bits, so it must not exceed 65535.
std::vector<uint8_t> Ftim(int count) {
  std::vector<uint8_t> p(80 + 12 * std::size_t(count), 0);
  auto be16 = [&](std::size_t o, uint32_t v) { p[o] = uint8_t(v >> 8), p[o + 1] = uint8_t(v); };
  be16(54, 10000);
  be16(56, 2008), p[58] = 5, p[59] = 6, p[61] = 10, p[62] = 20, p[63] = 30;
  be16(66, uint32_t(count));
  for (int i = 0; i < count; ++i) {
    const std::size_t o = 80 + 12 * std::size_t(i);
    const int us = i * 100;
    // Entry 12345 lies at 1234500 us: minute 20, second 1, then 234 ms and 500 us, with its second
    // time at 550 us.
    be16(o, uint32_t(((20 + us / 60000000) % 60) << 8 | ((us / 1000000) % 60)));
    be16(o + 2, uint32_t((us / 1000) % 1000));
    be16(o + 4, uint32_t(us % 1000));
    be16(o + 6, uint32_t(((20 + us / 60000000) % 60) << 8 | ((us / 1000000) % 60)));
    be16(o + 8, uint32_t((us / 1000) % 1000));
    be16(o + 10, uint32_t((us % 1000) + 50 > 999 ? 999 : us % 1000 + 50));
  }
  return p;
}

void BM_T3FTimeLoad(benchmark::State& state) {
  const std::vector<uint8_t> payload = Ftim(32767);
  OneBlock play;
  Run(state, 32767, [&] {
    // Each pass loads from a fresh copy, as T3FTime is given a writable buffer; the copying is
    // part of the measured time.
    std::vector<uint8_t> copy = payload;
    T3FTime t(copy.data(), copy.size());
    t.SetBlocks(play);
    t.FillDates(0);
    benchmark::DoNotOptimize(t.Entries().data());
  });
}
BENCHMARK(BM_T3FTimeLoad)->Unit(benchmark::kMillisecond);

void BM_QxFrameTimeText(benchmark::State& state) {
  std::vector<uint8_t> rec(QxPlay::kRecordSize, 0);
  rec[272 + 3] = 1;
  rec[272 + 32] = 0x07, rec[272 + 33] = 0xD8, rec[272 + 34] = 5, rec[272 + 35] = 6;
  rec[272 + 37] = 10;
  QxPlay p(rec.data(), rec.size());
  std::vector<uint8_t> f(400, 0);
  f[50] = 0x03, f[51] = 0xE8;  // 1000 fps
  QxFsz fsz(f.data(), f.size());
  int32_t frame = 0, n, d;
  Run(state, 1, [&] {
    // The frame number changes on each call, so no call repeats the previous one's argument.
    benchmark::DoNotOptimize(p.FrameTimeText(0, ++frame % 100000, 0, nullptr, &fsz, nullptr, 0, &n, &d));
  });
}
BENCHMARK(BM_QxFrameTimeText);

std::vector<uint8_t> VqRecord() {
  std::vector<uint8_t> r(VqPlay::kRecordSize, 0);
  r[169] = 1;
  r[180 + 3] = 1;
  r[180 + 40] = 0x07, r[180 + 41] = 0xD8, r[180 + 42] = 5, r[180 + 43] = 6, r[180 + 45] = 10;
  r[180 + 27] = 0x7F;  // play end
  r[1542] = 0x03, r[1543] = 0xE8;
  r[1602] = 0x03, r[1603] = 0xE8;
  r[1545] = 16, r[1547] = 160;
  return r;
}

void BM_VqFrameTimeStampText(benchmark::State& state) {
  const std::vector<uint8_t> r = VqRecord();
  VqPlay p(r.data(), r.size());
  // The Fsz view starts at byte 1536 of the same record, so VqRecord's bytes 1542 and 1602 are its
  // offsets 6 and 66.
  VqFsz fsz(r.data() + 1536, 256, false);
  int32_t frame = 0, n, d;
  Run(state, 1, [&] {
    benchmark::DoNotOptimize(
        p.FrameTimeStampText(0, ++frame % 100, 0, nullptr, &fsz, 1, &n, &d, &p, nullptr));
  });
}
BENCHMARK(BM_VqFrameTimeStampText);

void BM_VqModel(benchmark::State& state) {
  const std::vector<uint8_t> r = VqRecord();
  VqPlay p(r.data(), r.size());
  int32_t frame = 0;
  Run(state, 1, [&] {
    // A new object per call, so its set-up through Init is timed along with Compute.
    CFrameInfo o;
    o.Init(nullptr, p, 0, ++frame % 1000, 0);
    benchmark::DoNotOptimize(o.Compute(false));
  });
}
BENCHMARK(BM_VqModel);

}  // namespace

BENCHMARK_MAIN();
