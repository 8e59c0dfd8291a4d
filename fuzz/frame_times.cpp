// A series byte, then the recording conditions, frame-size and general-header
// payloads and a stamp record, each cut from the input at its fixed size.
// Every time text and frame-time operation runs for blocks -1 to 17, frames
// at the 32-bit extremes and both exposure flags; date errors are expected.
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sections/ETime.h"
#include "sections/FrameInfo.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/JoPlay.h"
#include "sections/QxPlay.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"
#include "zen/calendar/calendar.h"

namespace {

// Every text's length is added here. Since the variable is volatile, the compiler can't discard
// the results as unused.
volatile std::size_t g_sink = 0;

struct Cursor {
  const uint8_t* p;
  std::size_t n;
  // Returns exactly want bytes whatever is left: with 10 bytes remaining, Take(24) gives those 10
  // and then 14 zeros. The cursor moves by the bytes really copied, so n can't wrap below zero and
  // later calls on a spent input give all zeros.
  std::vector<uint8_t> Take(std::size_t want) {
    std::vector<uint8_t> v(want, 0);
    const std::size_t k = want < n ? want : n;
    if (k) std::memcpy(v.data(), p, k);
    p += k;
    n -= k;
    return v;
  }
};

// Runs one call in its own try block, so a date or range error ends that text only and the
// remaining calls still run. The callable must return something with size(). Other exception types
// pass through and stop the run.
template <class F>
void Try(F f) {
  try {
    g_sink = g_sink + f().size();
  } catch (const zen::DateError&) {
  } catch (const Range<int32_t>::illegal&) {
  } catch (const Range<int16_t>::illegal&) {
  }
}

// Rate, unit and block mode are read once from the headers and handed to the calls that take them,
// so gen and fsz must not be null. The stamp may be read by any block's head text.
void Exercise(BasePlay& p, const BaseGen* gen, const BaseFsz* fsz, const uint8_t* stamp) {
  const int32_t frames[] = {INT32_MIN, -1, 0, 1, 999, INT32_MAX};
  const uint32_t rate = fsz->GetFrameRate();
  const uint8_t unit = fsz->GetRateUnit();
  const uint16_t mode = gen->GetBlockMode();
  for (uint16_t flag : {uint16_t(0), uint16_t(1)}) {
    Try([&] { return p.BlockRecordListText(gen, fsz, nullptr, rate, unit, mode, flag, 0); });
    Try([&] { return p.BlockRecordListText2(gen, fsz, nullptr, rate, unit, mode, flag, 0); });
    Try([&] { return p.BlockPlayListText(gen, fsz, nullptr, rate, unit, mode, flag, 0); });
    Try([&] { return p.BlockOffsetRangeText(gen, fsz, rate, unit, mode, flag); });
    Try([&] { return p.BlockRangeListText(gen, fsz, rate, unit, mode, flag); });
    for (int32_t b = -1; b <= 17; ++b) {
      Try([&] { return p.RecordedTimeTextEx(gen, fsz, nullptr, b, rate, unit, mode, flag, 0); });
      Try([&] { return p.RecordedStampTextEx(gen, fsz, nullptr, b, rate, unit, mode, flag, 0); });
      Try([&] { return p.RecordedTimeText(gen, fsz, b, rate, unit, mode, flag); });
      Try([&] { return p.RecordedStampText(gen, fsz, b, rate, unit, mode, flag); });
      Try([&] { return p.HeadTimeText(stamp, b, 0); });
      Try([&] { return p.HeadTimeText2(stamp, b, 0); });
      for (int32_t f : frames) {
        int32_t n = 0, d = 0;
        Try([&] { return p.FrameTimeText(b, f, f, gen, fsz, nullptr, flag, &n, &d); });
        Try([&] { return p.FrameTimeText2(b, f, 0, gen, fsz, nullptr, flag, &n, &d); });
        // The same frame is asked for twice, with the stamp record and with a null one, to cover
        // both forms of the argument.
        Try([&] { return p.FrameTimeStampText(b, f, 0, gen, fsz, flag, &n, &d, &p, stamp); });
        Try([&] { return p.FrameTimeStampText(b, f, 0, gen, fsz, flag, &n, &d, &p, nullptr); });
        // These texts exist on T3Play only; for a play of another class the cast gives null and
        // the step is skipped.
        if (auto* t3 = dynamic_cast<T3Play*>(&p)) {
          std::string s, m, e;
          t3->FrameTimeTexts(nullptr, b, f, rate, flag, s, m, e);
        }
      }
    }
    if (auto* t3 = dynamic_cast<T3Play*>(&p)) {
      Try([&] { return t3->BlockInfoText(nullptr, rate, flag); });
      Try([&] { return t3->BlockPlayRangeText(nullptr, rate, flag); });
    }
  }
  Try([&] { return p.TriggerTimeListText(); });
  Try([&] { return p.EventFrameListText(); });
  Try([&] { return p.EventInfoText(); });
  Try([&] { return p.VariableFrameRateText(); });
  Try([&] { return p.CameraTimeTypeText(); });
  Try([&] { return p.CamHeadDrpPortText(); });
  // Shifts come after all the text calls, so nothing they change in the play can affect the texts
  // above.
  for (int32_t b = -1; b <= 17; ++b) {
    for (int32_t shift : {INT32_MIN, -1, 3, INT32_MAX}) {
      // One try covers both calls: a date error in the first skips the second for this shift, and
      // the loop goes on with the next.
      try {
        p.ShiftBlock(b, rate, shift, unit);
        p.ShiftBlockEx(b, rate, shift, unit, 1000);
      } catch (const zen::DateError&) {
      }
    }
  }
}

}  // namespace

// Kept outside the entry guard so that another driver can call it when ZEN_FUZZ_NO_ENTRY is
// defined.
int FuzzFrameTimes(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Cursor c{data + 1, size - 1};
  // The remainder picks the play class: a first byte of 8 gives 2, a z8Play.
  const int series = data[0] % 6;
  std::unique_ptr<BasePlay> play;
  std::unique_ptr<BaseFsz> fsz;
  std::unique_ptr<BaseGen> gen;
  // Declared at function level so the bytes outlive the switch and stay in place until Exercise
  // has returned.
  std::vector<uint8_t> rec, f, g;
  switch (series) {
    case 0: rec = c.Take(QxPlay::kRecordSize); play = std::make_unique<QxPlay>(rec.data(), rec.size()); break;
    case 1: rec = c.Take(T3Play::kRecordSize); play = std::make_unique<T3Play>(rec.data(), rec.size()); break;
    case 2: rec = c.Take(z8Play::kRecordSize); play = std::make_unique<z8Play>(rec.data(), rec.size()); break;
    case 3: rec = c.Take(JoPlay::kRecordSize); play = std::make_unique<JoPlay>(rec.data(), rec.size()); break;
    case 4: rec = c.Take(JoPlay::kRecordSize); play = std::make_unique<Vd6Play>(rec.data(), rec.size()); break;
    default: rec = c.Take(VqPlay::kRecordSize); play = std::make_unique<VqPlay>(rec.data(), rec.size()); break;
  }
  // The frame-size class must suit the play: 0 to 2 share QxFsz, 3 and 4 share JoFsz, and 5 takes
  // VqFsz.
  if (series <= 2) {
    f = c.Take(400);
    fsz = std::make_unique<QxFsz>(f.data(), f.size());
  } else if (series <= 4) {
    f = c.Take(JoFsz::kRecordSize);
    fsz = std::make_unique<JoFsz>(f.data(), f.size());
  } else {
    f = c.Take(256);
    fsz = std::make_unique<VqFsz>(f.data(), f.size(), false);
  }
  g = c.Take(576);
  if (series == 5) gen = std::make_unique<VqGen>(g.data(), g.size());
  else gen = std::make_unique<QxGen>(g.data(), g.size());
  // Needs gen built first, and comes before Exercise so the texts are made with the tag already
  // set.
  play->SetDeviceTag(gen->GetDeviceType());
  const std::vector<uint8_t> stamp = c.Take(24);
  Exercise(*play, gen.get(), fsz.get(), stamp.data());
  return 0;
}

#ifndef ZEN_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return FuzzFrameTimes(data, size);
}
#endif
