// The time texts every series defines, called as the converter object calls
// them, then the times of every frame of every play block. A text that
// fails on a date prints the failure's status in its place.
#include "times.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "object/FrameTimeStamp.h"
#include "object/Recording.h"
#include "sections/FTime.h"
#include "sections/JoPlay.h"
#include "sections/QxPlay.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"
#include "zen/calendar/calendar.h"

namespace {

// Runs f at once and passes its text through. Only zen::DateError is turned into text; any other
// exception leaves the calling printer and ends the listing there. The cast to uint32_t shows a
// negative status as its bit pattern, so -1 gives "error 0xFFFFFFFF".
std::string Guard(const std::function<std::string()>& f) {
  try {
    return f();
  } catch (const zen::DateError& e) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "error 0x%08" PRIX32, static_cast<uint32_t>(e.status()));
    return buf;
  }
}

// Guard runs while the arguments of printf are built, so a text that fails still gets its line,
// with the error as its value. Line breaks inside a text are printed as they are.
void Text(const std::string& name, const std::function<std::string()>& f) {
  std::printf("text.%s=%s\n", name.c_str(), Guard(f).c_str());
}

// Filled by position in each PrintTimes, so a change in the order of these fields must be made
// there too. The pointers are borrowed from the recording, which has to outlive the Args.
struct Args {
  const BaseGen* gen;
  const BaseFsz* fsz;
  // Null for vemRowFile and MagazineRecording, which pass no such section.
  const BaseETime* etime;
  uint32_t rate;
  uint8_t unit;
  uint16_t mode;
  uint16_t flag;
};

// Prints the texts of each play block first, under names ending in the block number (".0", ".1"),
// then those covering the whole recording. The lambdas capture by reference, which holds because
// Text calls them before it returns.
void CommonTexts(const BasePlay& p, const Args& a) {
  for (int32_t b = 0; b < p.GetNumPlayBlocks(); ++b) {
    // Appended, not "." + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
    const std::string n = std::string(".").append(std::to_string(b));
    Text("RecordedTimeTextEx" + n, [&] {
      return p.RecordedTimeTextEx(a.gen, a.fsz, a.etime, b, a.rate, a.unit, a.mode, a.flag, 0);
    });
    Text("RecordedStampTextEx" + n, [&] {
      return p.RecordedStampTextEx(a.gen, a.fsz, a.etime, b, a.rate, a.unit, a.mode, a.flag, 0);
    });
    Text("RecordedTimeText" + n, [&] {
      return p.RecordedTimeText(a.gen, a.fsz, b, a.rate, a.unit, a.mode, a.flag);
    });
    Text("RecordedStampText" + n, [&] {
      return p.RecordedStampText(a.gen, a.fsz, b, a.rate, a.unit, a.mode, a.flag);
    });
  }
  Text("BlockTimeListText", [&] {
    return p.BlockTimeListText(a.gen, a.fsz, a.etime, a.rate, a.unit, a.mode, a.flag);
  });
  Text("BlockRecordListText", [&] {
    return p.BlockRecordListText(a.gen, a.fsz, a.etime, a.rate, a.unit, a.mode, a.flag, 0);
  });
  Text("BlockRangeListText", [&] {
    return p.BlockRangeListText(a.gen, a.fsz, a.rate, a.unit, a.mode, a.flag);
  });
  Text("BlockRecordListText2", [&] {
    return p.BlockRecordListText2(a.gen, a.fsz, a.etime, a.rate, a.unit, a.mode, a.flag, 0);
  });
  Text("BlockTimeListText2", [&] {
    return p.BlockTimeListText2(a.gen, a.fsz, a.etime, a.rate, a.unit, a.mode, a.flag);
  });
  Text("BlockPlayListText", [&] {
    return p.BlockPlayListText(a.gen, a.fsz, a.etime, a.rate, a.unit, a.mode, a.flag, 0);
  });
  Text("BlockOffsetRangeText", [&] {
    return p.BlockOffsetRangeText(a.gen, a.fsz, a.rate, a.unit, a.mode, a.flag);
  });
  Text("TriggerTimeListText", [&] { return p.TriggerTimeListText(); });
  Text("EventFrameListText", [&] { return p.EventFrameListText(); });
  Text("EventInfoText", [&] { return p.EventInfoText(); });
  Text("SyncStatusText", [&] { return p.SyncStatusText(); });
  Text("CameraSyncText", [&] { return p.CameraSyncText(); });
  Text("CamHeadDrpPortText", [&] { return p.CamHeadDrpPortText(); });
  Text("CamHeadTypeText", [&] { return p.CamHeadTypeText(); });
  Text("CamHeadNoText", [&] { return p.CamHeadNoText(); });
  Text("FrameStraddlingText", [&] { return p.FrameStraddlingText(); });
  Text("VariableFrameRateText", [&] { return p.VariableFrameRateText(); });
  Text("CameraTimeTypeText", [&] { return p.CameraTimeTypeText(); });
  // These two texts are called through QxPlay, so for another series the cast gives null and their
  // lines are left out.
  if (auto* qx = dynamic_cast<const QxPlay*>(&p)) {
    Text("BlockOffsetRangeText2", [&] {
      return qx->BlockOffsetRangeText2(a.gen, a.fsz, a.rate, a.unit, a.mode, a.flag, 0);
    });
    Text("BlockPlayListText2", [&] {
      return qx->BlockPlayListText2(a.gen, a.fsz, a.etime, a.rate, a.unit, a.mode, a.flag, 0);
    });
  }
}

// The key is block, then frame, and a frame before zero keeps its sign: block 0, frame -12 gives
// "time.0.-12=".
void Time(int32_t block, int32_t frame, const std::string& value) {
  std::printf("time.%d.%d=%s\n", int(block), int(frame), value.c_str());
}

// Callers start both numbers at 0, so a text that failed before setting them ends in " 0/0" after
// its error.
std::string Shutter(const std::string& text, int32_t num, int32_t den) {
  return text + " " + std::to_string(num) + "/" + std::to_string(den);
}

}  // namespace

void PrintTimes(QxIVSFF& r, bool exposure) {
  const BasePlay& p = *r.GetPlay();
  // May be null; the shift is then 0 and p itself serves as the reference play.
  const BasePlay* saved = r.GetSavedPlay();
  Args a{r.GetGen(), r.GetFsz(), r.GetETime(), r.GetFsz()->GetFrameRate(),
         r.GetFsz()->GetRateUnit(), r.GetGen()->GetBlockMode(), uint16_t(exposure ? 1 : 0)};
  Text("SegmentListText", [&] { return r.SegmentListText(); });
  CommonTexts(p, a);
  auto* t3 = dynamic_cast<const T3Play*>(&p);
  if (t3) {
    Text("T3BlockInfoText",
         [&] { return t3->BlockInfoText(r.GetFTime(), a.rate, a.flag); });
    Text("T3BlockPlayRangeText",
         [&] { return t3->BlockPlayRangeText(r.GetFTime(), a.rate, a.flag); });
  }
  auto* vq = dynamic_cast<const VqPlay*>(&p);
  // The stamp record of a frame, when frames carry stamps.
  auto stampOf = [&](int32_t b, int32_t f, std::vector<uint8_t>& keep) -> const uint8_t* {
    // The pointer handed back points into keep, so it lasts only until keep is changed or
    // destroyed. Null means that the recording has no stamps or that this one is shorter than
    // kMinSize.
    keep.clear();
    if (r.HasTimeStamps() == 0) return nullptr;
    const auto s = r.GetTimeStamp(b, f);
    if (s.size() < FrameTimeStamp::kMinSize) return nullptr;
    keep.assign(s.begin(), s.end());
    return keep.data();
  };
  if (vq) {
    Text("BlockInfoText", [&] { return r.BlockInfoText(a.flag); });
    Text("BlockPlayRangeText", [&] { return r.BlockPlayRangeText(a.flag); });
    for (int32_t b = 0; b < vq->GetNumPlayBlocks(); ++b) {
      // Leaving the loop is enough, as b only grows: once it reaches the block count, no later
      // block has an index entry either.
      if (r.HasTimeStamps() == 0 || static_cast<std::size_t>(b) >= r.GetBlockCount()) break;
      const Range<int32_t> range = r.GetBlockIndex(b).PlayRange();
      if (range.IsEmpty()) continue;
      std::vector<uint8_t> keep;
      // The head texts are made from the stamp of the block's first frame; without one the block
      // gets no such lines.
      const uint8_t* st = stampOf(b, range.First(), keep);
      if (!st) continue;
      // Appended, not "." + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
      const std::string n = std::string(".").append(std::to_string(b));
      Text("HeadTimeText" + n, [&] { return vq->HeadTimeText(st, b, 0); });
      Text("HeadTimeText2" + n, [&] { return vq->HeadTimeText2(st, b, 0); });
    }
  }
  const bool qx = dynamic_cast<const QxPlay*>(&p) != nullptr;
  const bool jo = dynamic_cast<const JoPlay*>(&p) != nullptr;
  if (!qx && !jo && !t3 && !vq) return;  // Z8: no per-frame times
  for (std::size_t bi = 0; bi < r.GetBlockCount(); ++bi) {
    const int32_t b = static_cast<int32_t>(bi);
    const Range<int32_t> range = r.GetBlockIndex(b).PlayRange();
    if (range.IsEmpty()) continue;
    // Subtracted as unsigned so that a large difference wraps instead of overflowing a signed
    // type. Starts of -150 here and -100 in the saved play give -50.
    const int32_t shift =
        saved ? static_cast<int32_t>(uint32_t(p.GetRecordStart(b)) - uint32_t(saved->GetRecordStart(b)))
              : 0;
    // Last() is included. The counter has 64 bits so that a range ending at 2147483647 can step
    // past its end and stop.
    for (int64_t f64 = range.First(); f64 <= range.Last(); ++f64) {
      const int32_t f = static_cast<int32_t>(f64);
      if (vq) {
        // Fresh for each frame, so a failed text cannot show the numbers of the frame before. keep
        // must live until the text is made, because st points into it.
        int32_t n = 0, d = 0;
        std::vector<uint8_t> keep;
        const uint8_t* st = stampOf(b, f, keep);
        const BasePlay* ref = saved ? saved : &p;
        const std::string t = Guard([&] {
          return vq->FrameTimeStampText(b, f, shift, a.gen, a.fsz, a.flag, &n, &d, ref, st);
        });
        Time(b, f, Shutter(t, n, d));
      } else if (t3) {
        std::string s, m, e;
        t3->FrameTimeTexts(r.GetFTime(), b, f, a.rate, a.flag, s, m, e);
        Time(b, f, s + " | " + m + " | " + e);
      } else if (qx) {
        // Each text has its own guard and number pair, so if one fails the other is still printed.
        int32_t n1 = 0, d1 = 0, n2 = 0, d2 = 0;
        const std::string t1 = Guard([&] {
          return p.FrameTimeText(b, f, shift, a.gen, a.fsz, a.etime, a.flag, &n1, &d1);
        });
        const std::string t2 = Guard([&] {
          return p.FrameTimeText2(b, f, shift, a.gen, a.fsz, a.etime, a.flag, &n2, &d2);
        });
        Time(b, f, Shutter(t1, n1, d1) + " | " + Shutter(t2, n2, d2));
      } else {
        // Only JoPlay gets here, since the return above the loop let just four series through.
        int32_t n = 0, d = 0;
        const std::string t = Guard([&] {
          return p.FrameTimeText(b, f, shift, a.gen, a.fsz, a.etime, a.flag, &n, &d);
        });
        Time(b, f, Shutter(t, n, d));
      }
    }
  }
}

void PrintTimes(vemRowFile& r, bool exposure) {
  Args a{r.GetGen(), r.GetFsz(), nullptr, r.GetFsz()->GetFrameRate(), r.GetFsz()->GetRateUnit(),
         r.GetGen()->GetBlockMode(), uint16_t(exposure ? 1 : 0)};
  CommonTexts(*r.GetPlay(), a);
}

// The scene list is printed under the key SegmentListText, the same key the QxIVSFF overload uses.
// No per-frame times follow.
void PrintTimes(MagazineRecording& r, bool exposure) {
  Args a{r.GetGen(), r.GetFsz(), nullptr, r.GetFsz()->GetFrameRate(), r.GetFsz()->GetRateUnit(),
         r.GetGen()->GetBlockMode(), uint16_t(exposure ? 1 : 0)};
  Text("SegmentListText", [&] { return r.SceneListText(); });
  CommonTexts(*r.GetPlay(), a);
}
