// Feeds arbitrary bytes to every section constructor at many lengths and
// calls every getter, the indexed ones with -1 to 8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "vsff/SectionDump.h"

namespace {

void Indexed(const BaseFsz& f) {
  for (int i = -1; i <= 8; ++i) {
    (void)f.SensorToDisp(i);
    (void)f.DispToSensor(i);
  }
  if (auto* j = dynamic_cast<const JoFsz*>(&f)) {
    for (int i = -1; i <= 8; ++i) {
      (void)j->GetShutterSpeed(i);
      (void)j->GetShutterTableValue(i);
      (void)j->GetGainByte(i % 3, i % 4);
    }
  }
}

void Indexed(const BaseFpn& f) {
  for (int i = -1; i <= 8; ++i) {
    (void)f.GetPlaneParam(i);
    (void)f.GetPlaneOffset(i);
    (void)f.GetPhaseValue(i);
    (void)f.GetPhaseValue2(i);
    const uint8_t* p = f.GetPlane(i);
    const size_t n = f.GetPlaneBytes(i);
    if (p && n) {
      volatile uint8_t last = p[n - 1];  // the bound must be real
      (void)last;
    }
  }
}

void Indexed(const QxDsp& d) {
  for (int i = -1; i <= 8; ++i) {
    (void)d.GetChannelGain1(i);
    (void)d.GetChannelGain2(i);
    (void)d.GetChannelGain3(i);
  }
}

// The lengths each input is cut to: the first and last few, and those on
// either side of every record's fixed size. Every length of a 4 KB input
// took seconds an input under the sanitizers; the fuzzer's own length
// changes reach the lengths between.
std::vector<size_t> Cuts(size_t size) {
  std::vector<size_t> cuts;
  for (size_t n = 0; n <= 8 && n <= size; ++n) cuts.push_back(n);
  for (size_t n = size > 8 ? size - 8 : 0; n <= size; ++n) cuts.push_back(n);
  for (size_t fixed : {10, 80, 84, 256, 316, 400, 512, 576, 640, 800, 848, 1024, 1960, 2008})
    for (size_t n = fixed - 1; n <= fixed + 1; ++n)
      if (n <= size) cuts.push_back(n);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // Getters are evaluated as arguments; the null stream skips the formatting.
  std::ostream sink(nullptr);
  for (size_t n : Cuts(size)) {
    const uint8_t* p = n ? data : nullptr;
    // Fixed-size records copy at most their size: longer inputs add nothing.
    if (n <= 576) { QxGen g(p, n); DumpGen(g, sink); }
    if (n <= 640) { T3Gen g(p, n); DumpGen(g, sink); }
    if (n <= 512) { VqGen g(p, n); DumpGen(g, sink); }
    if (n <= 256) { z8Gen g(p, n); DumpGen(g, sink); }
    if (n <= 2008) { JoGen g(p, n); DumpGen(g, sink); }
    if (n <= 1960) { JoGen g = JoGen::FromScene(p, n); DumpGen(g, sink); }

    if (n <= 400) { QxFsz f(p, n); f.SetHalfLineMode(); DumpFsz(f, sink); Indexed(f); f.SetWidthRange(-1, int32_t(n)); f.SetHeightRange(int32_t(n), 8); }
    if (n <= 400) { T3Fsz f(p, n); DumpFsz(f, sink); Indexed(f); }
    if (n <= 84) { VqFsz f(p, n, n % 2); DumpFsz(f, sink); Indexed(f); }
    if (n <= 1024) { z8Fsz f(p, n); DumpFsz(f, sink); Indexed(f); }
    if (n <= 848) { JoFsz f(p, n); DumpFsz(f, sink); Indexed(f); f.SetWidthRange(int32_t(n), -5); }
    if (n <= 848) { Vd6Fsz f(p, n); DumpFsz(f, sink); Indexed(f); }
    if (n <= 800) { Vd6Fsz f = Vd6Fsz::FromScene(p, n); DumpFsz(f, sink); Indexed(f); }

    { QxFpn f(p, n); DumpFpn(f, sink); Indexed(f); }
    { T3Fpn f(p, n); DumpFpn(f, sink); Indexed(f); }
    { VqFpn f(p, n); DumpFpn(f, sink); Indexed(f); }
    { JoFpn f(p, n); DumpFpn(f, sink); Indexed(f); }
    if (n >= 4) {
      JoFpn f = JoFpn::ForScene();
      f.SetData(int16_t(p[0] | p[1] << 8), int16_t(p[2] | p[3] << 8), p + 4, n - 4);
      DumpFpn(f, sink);
      Indexed(f);
    }
    if (n >= 10) {
      VqFpn f(nullptr, 0);
      auto s16 = [&](size_t o) { return int16_t(p[o] | p[o + 1] << 8); };
      f.SetData(s16(0), s16(2), s16(4), s16(6), s16(8), p + 10, n - 10);
      DumpFpn(f, sink);
      Indexed(f);
    }

    if (n <= 316) { QxDsp d(p, n); DumpDsp(d, sink); Indexed(d); }
    if (n <= 316) { T3Dsp d(p, n); DumpDsp(d, sink); Indexed(d); }
    if (n <= 80) { VqDsp d(p, n); DumpDsp(d, sink); }
    { VqDsp d = VqDsp::FromPlay(p, n); DumpDsp(d, sink); }
  }
  return 0;
}
