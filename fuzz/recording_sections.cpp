// The first byte picks a series and a section kind; the rest is its payload.
// Every getter and setter runs with blocks -1 to 17.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sections/Defect.h"
#include "sections/ETime.h"
#include "sections/JoPlay.h"
#include "sections/QxPlay.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"

namespace {

// Feeds one input to one section class and calls its methods, so that a sanitizer or an uncaught
// exception can show a fault. The entry point constructs the chosen object over the payload. The
// play kinds then go through Play, which reads through the BasePlay interface, overwrites the
// block fields and reads the frame total again. The defect and time kinds are called directly.
volatile long long g_sink = 0;

void Play(BasePlay& p) {
  long long sink = 0;
  for (int b = -1; b <= 17; ++b) {
    sink += (long long)p.GetBlockBegin(b) + (long long)p.GetBlockEnd(b) + (long long)p.GetRecordStart(b) + (long long)p.GetRecordEnd(b) +
            (long long)p.GetPlayBegin(b) + (long long)p.GetPlayEnd(b);
    // The catch sits inside the loop, so an illegal range in one block does not stop the blocks
    // after it.
    try {
      sink += (long long)p.GetBlockRange(b).Last();
    } catch (const Range<int32_t>::illegal&) {
    }
  }
  for (int i = -1; i <= 17; ++i) sink += (long long)p.GetWBPresetR(i) + (long long)p.GetWBPresetG(i) + (long long)p.GetWBPresetB(i);
  sink += (long long)p.GetTotalFrames() + (long long)p.GetRecMethod() + (long long)p.GetTriggerSelect() + (long long)p.GetShutterSpeed() +
          (long long)p.GetShutterCode() + (long long)p.GetIIGate() + (long long)p.GetIIExposureInterval() + (long long)p.GetIIGain() +
          (long long)p.GetKnee() + (long long)p.GetChroma() + (long long)p.GetGamma() + (long long)p.GetEnhance() + (long long)p.GetGain() +
          (long long)p.GetWhiteBalance() + (long long)p.GetLiveFlip() + (long long)p.GetLiveRotate() + (long long)p.ExposureTimmingCode() +
          (long long)p.GetUsedBlockCount() + long((long long)p.GetComment().size());
  int32_t m[9];
  uint8_t dsp[6];
  p.GetRgbMatrixData(m);
  p.GetDspData(dsp);
  try {
    sink += (long long)p.GetValidBlockRange().Last();
  } catch (const Range<int16_t>::illegal&) {
  }
  // The values include reversed and negative ranges: block -1 gets begin -3 and end -5, block 17
  // gets 51 and 85.
  for (int b = -1; b <= 17; ++b) {
    p.SetBlockBegin(b, b * 3);
    p.SetBlockEnd(b, b * 5);
    p.SetPlayBegin(b, b);
    p.SetPlayEnd(b, b + 2);
    p.SetRecordStart(b, -b);
    p.SetRecordEnd(b, b);
  }
  sink += (long long)p.GetTotalFrames();
  // The volatile store makes the sum observable, so the compiler cannot discard it as unused.
  g_sink = g_sink + sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const uint8_t* p = data + 1;
  const std::size_t n = size - 1;
  switch (pick % 10) {
    case 0: { QxPlay x(p, n); Play(x); break; }
    case 1: { T3Play x(p, n); x.SetDeviceTag("vqe3"); Play(x); break; }
    case 2: {
      VqPlay x(p, n);
      Play(x);
      // A start time is 12 bytes; the input may be shorter.
      std::array<uint8_t, 12> start{};
      // With 5 payload bytes, the last 7 of the 12 stay zero.
      std::copy_n(p, std::min(n, start.size()), start.begin());
      // The same byte picks the case and the block: 22 gives case 2 and block 4.
      x.ShiftBlockTo(pick % 18, start.data(), 0);
      break;
    }
    case 3: { z8Play x(p, n); Play(x); break; }
    case 4: { JoPlay x(p, n); Play(x); break; }
    case 5: { Vd6Play x = Vd6Play::FromScene(p, n); Play(x); break; }
    case 6: {
      QxDefect d(p, n);
      // The extra 4 bytes keep the buffer non-empty when the count is 0; 3 points give 16 bytes.
      std::vector<uint8_t> out(4 * std::size_t(d.GetCount()) + 4);
      d.StorePoints(out.data());
      d.AddPoint(Point2D<int>(1, 2, false));
      break;
    }
    case 7: {
      CQxETime e(p, n);
      int32_t a, b, c, dd;
      for (int i = -1; i <= 17; ++i) e.GetRecord(i, a, b, c, dd);
      e.GetFrameShutter(int32_t(n), a, b);
      break;
    }
    // Built from the payload's length and the first byte alone; the payload's contents are not
    // used.
    case 8: { RawPlay r(int32_t(n), int32_t(pick), static_cast<int16_t>(pick)); Play(r); break; }
    default: { z8Defect d(p, n); (void)d.GetCount(); break; }
  }
  return 0;
}
