// Time texts and frame times of the Vq recording conditions.
#include "object/FrameTimeStamp.h"
#include "sections/FrameInfo.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/RecordType.h"
#include "sections/StampCalendar.h"
#include "sections/VqPlay.h"
#include "zen/calendar/calendar.h"

using zen::CalendarFields;
using zen::LocalCalendar;

namespace {

// The year goes through int16_t first, so a stored 0xFFFF prints as -1 and not as 65535.
std::string Long(const PlayTimeStamp& t, bool padded) {
  return LongDateTimeText(int(int16_t(t.year)), int(t.month), int(t.day), int(t.hour),
                          int(t.minute), int(t.second), int(t.millisecond),
                          int(t.subMillisecond), padded ? 3 : 1);
}
std::string Short(const PlayTimeStamp& t) {
  return CompactDateTimeText(int(int16_t(t.year)) % 100, int(t.month), int(t.day), int(t.hour),
                             int(t.minute), int(t.second), int(t.millisecond),
                             int(t.subMillisecond));
}

// A null pointer gives a default-constructed stamp. Any other pointer must have kMinSize readable
// bytes behind it, because the span does not check the length.
FrameTimeStamp StampOf(const uint8_t* p) {
  return p ? FrameTimeStamp(std::span<const uint8_t>(p, FrameTimeStamp::kMinSize))
           : FrameTimeStamp();
}

}  // namespace

// ---- frame times

PlayTimeStamp VqPlay::ModelBlockStartTime(const BaseGen* gen, int32_t block) const {
  // The block start is modelled as the time of frame 0. Init has to run before Compute, and
  // FrameTime is read once Compute has succeeded.
  auto o = CreateFrameInfo(*this);
  o->Init(gen, *this, block, 0, 0);
  if (!o->Compute(false)) return PlayTimeStamp{};
  return o->FrameTime();
}

PlayTimeStamp VqPlay::ModelFrameTime(const BaseGen* gen, int32_t block, int32_t frame,
                                     const VqPlay& reference) const {
  auto o = CreateFrameInfo(*this);
  o->Init(gen, *this, block, frame, 0);
  // The model counts from the block start of reference, so this has to be set before Compute runs.
  o->ReferenceTime() = reference.GetBlockStartTime(block);
  if (!o->Compute(false)) return PlayTimeStamp{};
  return o->FrameTime();
}

// Moves time by frames / fps seconds, with steps sub-units to the millisecond. The move is split
// into seconds, milliseconds and sub-units, carries run from the smallest unit up, and the
// calendar takes the seconds last. Negative frames move back. A date that the calendar cannot
// convert gives a value-initialised stamp.
PlayTimeStamp VqPlay::AddFramesToTime(const PlayTimeStamp& time, int64_t fps, int64_t frames,
                                      int32_t steps) {
  if (frames == 0 || fps <= 0 || steps <= 0) return time;  // nothing to move by
  // A 1970 date is converted with a shift of 1, and the way back must use the same shift. Both
  // 1970 and 1971 have 365 days, so the days line up.
  const int shift = time.year == 1970 ? 1 : 0;
  const auto v = LocalCalendar::toTime(CalendarFieldsOf(time, shift));
  if (!v) return PlayTimeStamp{};
  // Division truncates toward zero, so s, ms and frac all take the sign of frames: -1500 frames at
  // 1000 fps give s = -1 and ms = -500.
  int64_t s = frames / fps;
  int64_t ms = frames * 1000 / fps - s * 1000;
  const double frac = double(frames) * 1000.0 / double(fps) - double(s * 1000 + ms);
  // Rounds to the nearest sub-unit, halves away from zero. One frame at 3 fps leaves frac
  // 0.333..., which is 333 of 1000 steps.
  int64_t sub = TruncToInt64(frac >= 0 ? frac * steps + 0.5 : frac * steps - 0.5);
  sub += time.subMillisecond;
  // One carry is enough while the incoming subMillisecond lies in 0 to steps - 1. One frame back
  // at 3 fps from .000000 has ms and sub at -333; they become -334 and 667 here, then ms is 666
  // and s is -1.
  if (sub >= steps) sub -= steps, ++ms;
  else if (sub < 0) sub += steps, --ms;
  ms += time.millisecond;
  if (ms >= 1000) ms -= 1000, ++s;
  else if (ms < 0) ms += 1000, --s;
  const auto f = LocalCalendar::toFields(*v + s);
  if (!f) return PlayTimeStamp{};
  PlayTimeStamp out = time;
  SetCalendarFields(out, *f, shift);
  out.millisecond = static_cast<int16_t>(ms);
  out.subMillisecond = static_cast<int16_t>(sub);
  return out;
}

// Takes the day and time of day from the stamp and the year from the block start, then adds the
// hub offset. time can be changed even when the result is false; the calendar failures reset it.
bool VqPlay::StampFrameTime(int32_t block, PlayTimeStamp& time, const uint8_t* stamp) const {
  const FrameTimeStamp st = StampOf(stamp);
  int32_t days;
  uint8_t hh, mm, ss;
  int16_t hms, hus;
  GetHubTime(days, hh, mm, ss, hms, hus);
  const PlayTimeStamp start = GetBlockStartTime(block);
  int y = start.year;
  const int shift = y == 1970 ? 1 : 0;
  y += shift;
  const int64_t base = YearStartTime(y);
  const FrameTimeStamp::DayHour dh = st.GetDayHour();
  const int64_t t = base + int64_t(dh.day) * 86400;
  if (t <= 0) {
    time = PlayTimeStamp{};
    return false;
  }
  const auto mf = LocalCalendar::toFields(t);
  const int mo = mf ? mf->month : 0;
  if (st.GetMidDateTime(time) == -1) return false;
  const int64_t hub = ((int64_t(days) * 24 + hh) * 60 + mm) * 60 + ss;
  // The year is settled by comparing months. A December stamp in a block started in January (12 >=
  // 7) belongs to the year before, and a January stamp in a December block (1 < 6) to the year
  // after. With shift set, y - 1 brings 1971 back to 1970.
  int year = y;
  if (mo >= start.month + 6 || shift) year = y - 1;
  else if (mo < start.month - 6) year = y + 1;
  if (hub == 0) return true;
  // Both fractions are added in microseconds: 700 ms and 400 ms make 1100000, which leaves 100000
  // and one extra second.
  int64_t u = (int64_t(time.millisecond) + hms) * 1000 + time.subMillisecond + hus;
  int64_t extra = 0;
  if (u > 999999) u -= 1000000, extra = 1;
  // Worked out again because the corrected year can differ from the block's year;
  // SetCalendarFields below needs this value, not shift.
  const int ys = year == 1970 ? 1 : 0;
  const auto yb = LocalCalendar::toTime(CalendarFields{year + ys, 1, 1, 0, 0, 0});
  const auto f = yb ? LocalCalendar::toFields(*yb + int64_t(dh.hour) * 3600 +
                                              int64_t(time.minute) * 60 + time.second + hub +
                                              extra)
                    : std::nullopt;
  if (!f) {
    time = PlayTimeStamp{};
    return false;
  }
  SetCalendarFields(time, *f, ys);
  time.millisecond = static_cast<int16_t>(u / 1000);
  time.subMillisecond = static_cast<int16_t>(u % 1000);
  return true;
}

// Finds the time of a frame and its shutter fraction num / den. With flag and a stamp the time
// comes from StampFrameTime, with flag alone from ModelFrameTime, and without flag from counting
// frames on from the reference start. num and den may be null; they are written before the time is
// known, so they can be set although the result is false.
bool VqPlay::FrameTime(int32_t block, int32_t frame, int32_t, const BaseGen* gen,
                       const BaseFsz* fsz, uint16_t flag, int32_t* num, int32_t* den,
                       const BasePlay* referencePlay, PlayTimeStamp& out,
                       const uint8_t* stamp) const {
  // A stamp made up of zero bytes counts as no stamp, just like a null pointer.
  bool stamps = false;
  if (stamp)
    for (std::size_t i = 0; i < FrameTimeStamp::kMinSize && !stamps; ++i) stamps = stamp[i] != 0;
  // The table has 16 entries, whatever the play-block count says.
  if (block < 0 || block >= GetNumPlayBlocks() || block >= kMaxBlocks) return false;
  // Without fsz the rate is 0, and AddFramesToTime then returns the reference start unchanged.
  const int64_t fps = fsz ? fsz->GetFrameRate() : 0;
  // The cast yields null for a null pointer or another kind of play, and the recording then serves
  // as its own reference.
  const auto* refVq = dynamic_cast<const VqPlay*>(referencePlay);
  const VqPlay& ref = refVq ? *refVq : *this;
  const PlayTimeStamp refTime = ref.GetBlockStartTime(block);
  out = GetBlockStartTime(block);
  int32_t n1, d1;
  if (stamps) {
    // The interval is in microseconds, so 500 gives 1/2000. An interval of 0 gives 1/0, which
    // callers must expect in den.
    const int32_t interval = StampOf(stamp).GetFrameInterval();
    n1 = 1;
    d1 = interval == 0 ? 0 : TruncToInt32(1e6 / interval + 0.5);
  } else if (UsesAETiming()) {
    n1 = GetShutterSpeed(), d1 = 1;
  } else {
    // Here -1 selects the stored numerator and denominator, 0 gives 0/1, and other values are
    // reciprocals.
    const int32_t s = GetShutterSpeed();
    if (s == 0) n1 = 0, d1 = 1;
    else if (s == -1) n1 = GetShutterNumerator(), d1 = GetShutterDenominator();
    else n1 = 1, d1 = s;
  }
  if (num) *num = n1;
  if (den) *den = d1;
  const int64_t rs = GetRecordStart(block);
  // Rebases the frame from this record start to that of the reference. With starts of -100 here
  // and -80 there, frame 50 becomes 50 + 100 - 80 = 70; trigger mode 4 stops at 150. A recording
  // that is its own reference keeps 50.
  const int64_t n64 = IsTriggerMode4() ? frame - rs : frame - rs + ref.GetRecordStart(block);
  const int32_t n = static_cast<int32_t>(n64);
  if (flag && stamps) {
    // Stamps apply inside the play range. Outside it a single frame number is accepted, and it is
    // timed as frame 0 of the model.
    if (GetPlayBegin(block) <= frame && frame <= GetPlayEnd(block)) {
      if (!StampFrameTime(block, out, stamp)) return false;
    } else {
      if (frame != (IsTriggerMode4() ? rs : 0)) return false;
      if (GetESTModeVq() != 0) return false;
      out = ModelFrameTime(gen, block, 0, ref);
    }
  } else if (flag) {
    if (GetESTModeVq() > 0) return false;
    out = ModelFrameTime(gen, block, n, ref);
  } else {
    if (GetESTModeVq() > 0) return false;
    auto o = CreateFrameInfo(*this);
    o->Init(gen, *this, block, n, 0);
    out = AddFramesToTime(refTime, fps, o->EffectiveFrameNumber(), 1000);
  }
  return true;
}

// ---- texts

std::string VqPlay::RecordedTimeText(const BaseGen* gen, const BaseFsz*, int32_t block, uint32_t,
                                     uint8_t, uint16_t, uint16_t flag) const {
  const PlayTimeStamp t = (GetTriggerSelect() == 4 || flag) ? ModelBlockStartTime(gen, block)
                                                             : GetBlockStartTime(block);
  return Long(t, false);
}

std::string VqPlay::RecordedStampText(const BaseGen* gen, const BaseFsz*, int32_t block,
                                      uint32_t, uint8_t, uint16_t, uint16_t flag) const {
  const PlayTimeStamp t = (GetTriggerSelect() == 4 || flag) ? ModelBlockStartTime(gen, block)
                                                             : GetBlockStartTime(block);
  return Short(t);
}

namespace {
std::string HeadTime(const VqPlay& p, const uint8_t* stamp, int32_t block, bool play) {
  int32_t days;
  uint8_t hh, mm, ss;
  int16_t hms, hus;
  p.GetHubTime(days, hh, mm, ss, hms, hus);
  PlayTimeStamp t = p.GetBlockStartTime(block);
  StampOf(stamp).GetMidDateTime(t);
  int64_t H = ((int64_t(days) * 24 + hh) * 60 + mm) * 60 + ss;
  const auto tv = LocalCalendar::toTime(CalendarFieldsOf(t));
  const auto mf = tv ? LocalCalendar::toFields(*tv + H) : std::nullopt;
  const int64_t M = mf ? mf->minute : 0, S = mf ? mf->second : 0;
  int64_t u = (int64_t(t.millisecond) + hms) * 1000 + t.subMillisecond + hus;
  if (u > 999999) H += 1, u -= 1000000;
  const int64_t sum = YearStartTime(t.year) + H + M * 60 + S;
  PlayTimeStamp out;
  if (sum == -1) {
    out = PlayTimeStamp{};
  } else if (const auto f = LocalCalendar::toFields(sum)) {
    SetCalendarFields(out, *f);
  } else {
    // 255 in all three fields marks a sum that the calendar cannot convert.
    out.hour = out.minute = out.second = 255;
  }
  out.millisecond = sum == -1 ? 0 : static_cast<int16_t>(u / 1000);
  out.subMillisecond = sum == -1 ? 0 : static_cast<int16_t>(u % 1000);
  const long first = play ? p.GetPlayBegin(block) : p.GetRecordStart(block);
  const long last = play ? p.GetPlayEnd(block) : p.GetRecordEnd(block);
  return Format256("/%d %s %ld..%ld", int(block), Short(out).c_str(), first, last);
}
}  // namespace

std::string VqPlay::HeadTimeText(const uint8_t* stamp, int32_t block, int32_t) const {
  return HeadTime(*this, stamp, block, false);
}
std::string VqPlay::HeadTimeText2(const uint8_t* stamp, int32_t block, int32_t) const {
  return HeadTime(*this, stamp, block, true);
}

std::string VqPlay::BlockRangeListText(const BaseGen* gen, const BaseFsz*, uint32_t, uint8_t,
                                       uint16_t, uint16_t flag) const {
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  // An extended record in gen turns the model off, so the stored start times are listed even if
  // the trigger or flag asks for modelled ones.
  const bool model = (GetTriggerSelect() == 4 || flag) && !(gen && gen->HasExtRecord());
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
    const PlayTimeStamp t = model ? ModelBlockStartTime(gen, i) : GetBlockStartTime(i);
    s += Format256("/%d %s %ld..%ld", int(i), Short(t).c_str(), long(GetRecordStart(i)),
                   long(GetRecordEnd(i)));
  }
  return s;
}

// Same layout and choice of start time as BlockRangeListText, but with play ranges in place of
// recorded ones.
std::string VqPlay::BlockOffsetRangeText(const BaseGen* gen, const BaseFsz*, uint32_t, uint8_t,
                                         uint16_t, uint16_t flag) const {
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  const bool model = (GetTriggerSelect() == 4 || flag) && !(gen && gen->HasExtRecord());
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
    const PlayTimeStamp t = model ? ModelBlockStartTime(gen, i) : GetBlockStartTime(i);
    s += Format256("/%d %s %ld..%ld", int(i), Short(t).c_str(), long(GetPlayBegin(i)),
                   long(GetPlayEnd(i)));
  }
  return s;
}

std::string VqPlay::TriggerTimeListText() const {
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i)
    s += Format256("/%d %s", int(i), Short(GetBlockStartTime(i)).c_str());
  return s;
}

// When the placeholder is returned, FrameTime may already have written num and den.
std::string VqPlay::FrameTimeStampText(int32_t block, int32_t frame, int32_t shift,
                                       const BaseGen* gen, const BaseFsz* fsz, uint16_t flag,
                                       int32_t* num, int32_t* den, const BasePlay* reference,
                                       const uint8_t* stamp) const {
  PlayTimeStamp t;
  if (!FrameTime(block, frame, shift, gen, fsz, flag, num, den, reference, t, stamp))
    return "__.__.__.______";
  return Long(t, true);
}

// Scans the whole table from block 1, not the play-block count, for blocks with flag bit 0 set.
// The last number is followed by a space too.
std::string VqPlay::EventFrameListText() const {
  std::string s;
  for (int32_t i = 1; i < kMaxBlocks; ++i)
    if (GetBlockFlags(i) & 1u) s += Format256("%ld ", long(GetPlayBegin(i)));
  return s;
}

// The count is printed first, so the entries have to be gathered before it is known. With no
// events the text is "0/".
std::string VqPlay::EventInfoText() const {
  std::string entries;
  int n = 0;
  for (int32_t i = 1; i < kMaxBlocks; ++i) {
    if (!(GetBlockFlags(i) & 1u)) continue;
    ++n;
    entries += Format256("%ld %s/", long(GetPlayBegin(i)), Short(GetBlockStartTime(i)).c_str());
  }
  return Format256("%d/", n) + entries;
}

std::string VqPlay::CameraSyncText() const {
  if (GetESTModeVq() == 0) return "Internal";
  return IsAEST() ? "A-EST" : "EST";
}
// Head kind 2 uses four ports in a row, so a stored 3 gives "3,4,5,6".
std::string VqPlay::CamHeadDrpPortText() const {
  const int b = rec_.U8(1722);
  switch (GetHeadKind()) {
    case 1: return Format256("%d", b);
    case 2: return Format256("%d,%d,%d,%d", b, b + 1, b + 2, b + 3);
    default: return {};
  }
}
std::string VqPlay::CamHeadTypeText() const {
  switch (GetHeadKind()) {
    case 1: return "Q-CAM";
    case 2: return "TZ-CAM";
    default: return {};
  }
}
std::string VqPlay::CamHeadNoText() const { return Format256("%d", int(rec_.U8(1722))); }
std::string VqPlay::FrameStraddlingText() const { return CheckModeFlags() ? "ON" : "OFF"; }
std::string VqPlay::VariableFrameRateText() const {
  if (!IsVariableFrameRate()) return "OFF";
  const int32_t r = static_cast<int32_t>(rec_.U32(1540));
  const int32_t d = rec_.U16(1750);
  const int32_t sw = static_cast<int32_t>(rec_.U32(1780));
  // d + 1 keeps the divisor above zero: a rate of 1000 with d = 3 prints 250.
  return Format256("%ldpps,%ld,%dpps", long(r), long(sw), int(r / (d + 1)));
}
// The order is a priority: the hub wins over a trigger reset, and that over the time stamp status.
std::string VqPlay::CameraTimeTypeText() const {
  if (GetHubMicroseconds() != 0) return "VQ-HUB Time";
  if (IsTriggerReset()) return "Trigger Reset";
  if (GetTimeStampStatus() == 1) return "IRIG/T-HUB Time";
  return "Internal Time";
}

// Renumbers the frames of a block while they keep their times. A shift of 10 turns 0..99 into
// 10..109, so at 1000 fps the start time goes back 10 ms.
void VqPlay::ShiftRanges(int32_t block, uint32_t frameRate, int32_t shift, bool blockRange) {
  if (!ValidIndex(block)) return;
  for (RangeKind k : {kRecordRange, kBlockRange, kPlayRange}) {
    if (k == kBlockRange && !blockRange) continue;
    // Unsigned addition wraps on overflow, where a signed one would be undefined.
    SetFirst(block, k, static_cast<int32_t>(uint32_t(First(block, k)) + uint32_t(shift)));
    SetLast(block, k, static_cast<int32_t>(uint32_t(Last(block, k)) + uint32_t(shift)));
  }
  AddFramesToTime(GetBlockStartTime(block), frameRate, -int64_t(shift), 1000)
      .Write(rec_, Entry(block) + 40);
}

void VqPlay::ShiftBlock(int32_t block, uint32_t frameRate, int32_t shift, uint8_t) {
  ShiftRanges(block, frameRate, shift, true);
}

// Leaves the block range as it was, unlike ShiftBlock; the other two ranges and the start time
// still move.
void VqPlay::ShiftBlockEx(int32_t block, uint32_t frameRate, int32_t shift, uint8_t, int32_t) {
  ShiftRanges(block, frameRate, shift, false);
}
