// A header handed over byte for byte (as desktop files do) plus short sample
// arrays, put through copying, the maths and the exports.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "zen/channels/graph_model.h"
#include "zen/channels/maths.h"
#include "zen/channels/writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zen;
  if (size < TISOChannelHeader::kSize) return 0;
  TABChannel c;
  c.Header.assign(std::span<const uint8_t>(data, TISOChannelHeader::kSize));
  const std::size_t rest = size - TISOChannelHeader::kSize;
  const std::size_t n = std::min<std::size_t>(rest / 8, 4096);
  c.XValues.resize(n);
  c.YValues.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(&c.XValues[i], data + TISOChannelHeader::kSize + 8 * i, 4);
    std::memcpy(&c.YValues[i], data + TISOChannelHeader::kSize + 8 * i + 4, 4);
  }
  c.Inverted = n > 0 ? (data[TISOChannelHeader::kSize] & 1) : 0;
  TABChannel copy = TABChannel::CreateCopy(c);
  (void)copy.Header.name();
  (void)copy.Header.dataSource();
  TABChannel f1 = TABChannel::CreateCopy(c), f2 = TABChannel::CreateCopy(c);
  FilterChannel(f1, 0, 60.0f);
  FilterChannel(f2, 1, 2.0f);
  std::vector<float> ox(n), oy(n);
  Derivative(c.XValues, c.YValues, ox, oy);
  Integrate(c.XValues, c.YValues, ox, c.Header.initialVelocity(), oy);
  TABChannel r;
  SumChannels({&c, &copy}, r);
  ResultantOf3(c, copy, f1, r);
  (void)THISExportLines(c);

  // Desktop files hand such channels to graph windows: sort, group, read out.
  // (A window fills a channel without samples with SampleCount zeros, up to
  // 100 million; the fuzzer keeps to counts it can afford.)
  if (c.Header.sampleCount() > (1 << 20)) return 0;
  GraphModel g;
  g.AddChannel(std::make_unique<TABChannel>(TABChannel::CreateCopy(c)));
  auto second = std::make_unique<TABChannel>(TABChannel::CreateCopy(c));
  second->Header.setUnit(n > 1 ? "mm" : "g");
  g.AddChannel(std::move(second));
  (void)g.AxisGroups();
  const double t0 = c.Header.timeOfFirst(), dt = c.Header.sampleInterval();
  for (double t : {t0 - dt, t0, t0 + 3 * dt, 0.0, 1e30}) g.SyncToTime(t, 0);
  for (long long r = 1; r <= std::min<long long>(g.ListRowCount(0), 4); ++r) (void)g.ListRowAt(0, r);
  for (int k = 0; k < 2; ++k) (void)g.Series(k);
  g.PressLegend(0, true);
  g.FilterButton(60);
  std::unique_ptr<TABChannel> vel, disp;
  GraphModel one;
  one.AddChannel(std::make_unique<TABChannel>(TABChannel::CreateCopy(c)));
  one.QuickVelDisp({60, 1.0f}, vel, disp);
  GraphModel other;
  other.AddChannel(std::make_unique<TABChannel>(TABChannel::CreateCopy(c)));
  one.CrossPlot(other);
  return 0;
}
