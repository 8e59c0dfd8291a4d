// Time texts of the Qx, T3, Z8, Jo and raw recording conditions, and the
// frame-time operations of the Qx and T3 records that they are built on.
#include <cmath>

#include "sections/ETime.h"
#include "sections/FTime.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/JoPlay.h"
#include "sections/QxPlay.h"
#include "sections/RecordType.h"
#include "sections/StampCalendar.h"
#include "sections/z8Play.h"
#include "zen/calendar/calendar.h"

using zen::CalendarFields;
using zen::DateError;
using zen::LocalCalendar;

namespace {

// Has the width of a compact time, twelve characters and two groups of three, so lists of raw
// blocks keep the columns of the other records.
constexpr char kEmptyCompact[] = "------------ --- ---";

// Shows the field below the millisecond as stored, in whatever unit the record uses, without
// converting it.
std::string LongTime(const PlayTimeStamp& t) {
  return LongDateTimeText(int(t.year), int(t.month), int(t.day), int(t.hour), int(t.minute),
                          int(t.second), int(t.millisecond), int(t.subMillisecond), 1);
}
// The field below the millisecond: 1/840 ms ticks or microseconds.
int SubMs(const PlayTimeStamp& t) { return t.subMillisecond; }
// The nanoseconds are dropped here, so an extended stamp has to pass through RoundStamp before it
// is turned into text, or the last microsecond would be cut instead of rounded.
int SubMs(const PlayTimeStampEx& t) { return t.microsecond; }
int SubMs(const FrameTime& t) { return t.microsecond; }

template <class Stamp>
std::string LongFrameTime(const Stamp& t) {
  return LongDateTimeText(int(t.year), int(t.month), int(t.day), int(t.hour), int(t.minute),
                          int(t.second), int(t.millisecond), SubMs(t), 3);
}
template <class Stamp>
std::string CompactTime(const Stamp& t) {
  // The compact form has room for two year digits: 2024 is passed on as 24.
  return CompactDateTimeText(int(t.year % 100), int(t.month), int(t.day), int(t.hour),
                             int(t.minute), int(t.second), int(t.millisecond), SubMs(t));
}

// Moves the date and time of a stamp by whole seconds through the local
// calendar: a start time that is no date fails with kFail, one the calendar
// cannot represent with kInvalidArg.
template <class Stamp>
void AddSecondsLocal(Stamp& t, int64_t seconds) {
  // The calendar would carry a month of 13 or an hour of 25 into another date, so the fields are
  // checked first. The check runs for a move of 0 seconds too, which means a caller with an unset
  // date gets the error even when nothing would change.
  if (t.year < 1900 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 ||
      t.minute > 59 || t.second > 59)
    throw DateError(DateError::kFail);
  const auto v = LocalCalendar::toTime(CalendarFieldsOf(t));
  if (!v) throw DateError(DateError::kInvalidArg);
  const auto f = LocalCalendar::toFields(*v + seconds);
  if (!f) throw DateError(DateError::kInvalidArg);
  // Replaces the date and the time down to the second. The milliseconds and the finer fields are
  // the caller's to set, which is why the AddFrames methods write them after this call.
  SetCalendarFields(t, *f);
}

// Copies bytes 48 to 399 of the record. A null pointer or a short record leaves the rest of the
// array zero, so callers can index it without checking lengths.
std::array<uint8_t, 352> AreaBytes(const BaseFsz* fsz) {
  std::array<uint8_t, 352> a{};
  if (!fsz) return a;
  const auto r = fsz->Record();
  for (std::size_t i = 0; i < a.size() && 48 + i < r.size(); ++i) a[i] = r[48 + i];
  return a;
}

// Reads the rate high byte first from the start of the area; area bytes 58 and 59 are record bytes
// 106 and 107. With no fsz each field taken from the area is 0, which UsesCycleStamps relies on
// when it tests byte58.
StampRateArea AreaOf(const BaseFsz* fsz) {
  const auto a = AreaBytes(fsz);
  StampRateArea z;
  z.frameRate = (uint32_t(a[0]) << 24) | (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | a[3];
  z.byte58 = a[58];
  z.rateUnit = a[59];
  return z;
}

// The offset of `frames` frames at `rate` split into whole seconds, whole
// milliseconds and the rest of a millisecond in units of 1/units ms.
struct FrameOffset {
  // The three parts share the sign of the frame count, or are 0. Moving back in time therefore
  // gives negative parts, and the callers have to borrow.
  int64_t seconds;
  int64_t ms;
  int64_t sub;
};
// The rate must be above 0, which callers check first. One frame at rate 30 with 840 units gives 0
// s, 33 ms and a rest of 0.333 ms, which is 280 units; minus one frame gives 0, -33 and -280.
FrameOffset SplitFrames(int64_t frames, int64_t rate, int64_t units, bool roundHalfAway) {
  FrameOffset o;
  o.seconds = frames / rate;
  // Taken from the total and not from the remaining frames, so the result stays between -999 and
  // 999. A 32-bit frame count times 1000 fits easily in 64 bits.
  o.ms = frames * 1000 / rate - o.seconds * 1000;
  const double f = double(frames) * 1000.0 / double(rate) - double(o.seconds * 1000 + o.ms);
  // Rounding can bring the rest up to a full millisecond, for example 839.7 becomes 840, and the
  // callers' carry takes care of that. The other mode cuts positive values but rounds negative
  // ones: with 1000 units, 2/3 ms gives 666 and -2/3 ms gives -667.
  if (roundHalfAway) o.sub = static_cast<int64_t>(std::llround(f * double(units)));
  else o.sub = static_cast<int64_t>(f >= 0 ? f * double(units) : f * double(units) - 0.5);
  return o;
}

}  // namespace

// ---- texts the Qx and T3 records share

std::string QxLayoutPlay::TriggerTimeListText() const {
  // The text is the block count followed by one "/index time" group per block, such as "2/0 time/1
  // time".
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i)
    s += Format256("/%d %s", int(i), CompactTime(GetBlockStartTime(i)).c_str());
  return s;
}

// Goes through the entries from 1 up to kMaxBlocks, not just the play blocks, because bit 0 of the
// event flags decides what is listed. Each number is followed by a space, the last one included;
// with no events the text is empty.
std::string QxLayoutPlay::EventFrameListText() const {
  std::string s;
  for (int32_t i = 1; i < kMaxBlocks; ++i)
    if (GetEventFlags(i) & 1u) s += Format256("%ld ", long(Field(i, 12, 0)));
  return s;
}

std::string QxLayoutPlay::EventInfoText() const {
  // The entries are collected apart because their number has to stand in front and is known only
  // after the loop. Two events give "2/100 time/250 time/", and none gives "0/".
  std::string entries;
  int n = 0;
  for (int32_t i = 1; i < kMaxBlocks; ++i) {
    if (!(GetEventFlags(i) & 1u)) continue;
    ++n;
    entries +=
        Format256("%ld %s/", long(Field(i, 12, 0)), CompactTime(GetBlockStartTime(i)).c_str());
  }
  return Format256("%d/", n) + entries;
}

// Renumbers a block: the four frame numbers at 4, 8, 12 and 16 go up by the same shift, so both
// ranges keep their length. The caller supplies how the start time moves, as Qx and T3 stamps
// differ in units and in how they treat bad dates.
template <class Move>
void QxLayoutPlay::ShiftEntry(int32_t block, int32_t shift, uint8_t rateUnit, Move move) {
  if (!ValidIndex(block)) return;
  // The sum is made in unsigned arithmetic, so a number at the limit wraps round instead of
  // running into signed overflow, which is undefined.
  for (std::size_t off : {std::size_t(4), std::size_t(8), std::size_t(12), std::size_t(16)})
    SetField(block, off, static_cast<int32_t>(uint32_t(Field(block, off, 0)) + uint32_t(shift)));
  const std::size_t at = Entry(block) + 32;
  move(PlayTimeStamp::Read(rec_, at)).Write(rec_, at);
  // A unit of 0 or 1 leaves no phase to track, and 0 would divide by zero. The remainder in C++
  // keeps the sign of the dividend, so a negative one is lifted by one unit: phase 1, shift 3 and
  // unit 5 give -2, stored as 3.
  if (rateUnit >= 2) {
    const int64_t phase = (int64_t(GetBlockPhase(block)) - shift) % rateUnit;
    rec_.SetU16(Entry(block) + 28, static_cast<uint16_t>(phase < 0 ? phase + rateUnit : phase));
  }
}

// ---- Qx frame-time operations

PlayTimeStampEx QxPlay::ExtendStamp(const PlayTimeStamp& in) {
  // Converts the 1/840 ms ticks to nanoseconds and splits them: 1 tick is 1190 ns, stored as 1
  // microsecond and 190 nanoseconds, and 420 ticks become exactly 500 microseconds.
  PlayTimeStampEx x = PlayTimeStampEx::Overlay(in);
  const int64_t n = int64_t(in.subMillisecond) * 1000000 / 840;
  x.microsecond = static_cast<int16_t>(n / 1000);
  x.nanosecond = static_cast<int16_t>(n % 1000);
  return x;
}

// Rounds to the microsecond for display and carries as far as the date. The nanosecond field keeps
// its old value, so rounding the same stamp twice would add a second microsecond; use it as the
// last step before the text.
PlayTimeStampEx QxPlay::RoundStamp(const PlayTimeStampEx& in) {
  PlayTimeStampEx x = in;
  if (x.nanosecond < 500) return x;
  if (++x.microsecond >= 1000) {
    x.microsecond = 0;
    if (++x.millisecond >= 1000) {
      x.millisecond = 0;
      // Reached only when both lower fields overflow, as with 999 ms, 999 microseconds and 500 ns.
      // Only on this path can rounding fail because of a bad date.
      AddSecondsLocal(x, 1);
    }
  }
  return x;
}

PlayTimeStamp QxPlay::AddFrames(const PlayTimeStamp& in, uint32_t frameRate, int32_t frames) {
  // The rate is read as a signed number, so values from 0x80000000 up count as negative and leave
  // the stamp as it is, like 0 does.
  const int64_t a = static_cast<int32_t>(frameRate);
  if (a <= 0) return in;  // no period to move by
  const FrameOffset o = SplitFrames(frames, a, 840, true);
  int64_t m = o.ms, s = o.seconds;
  // Adds from the smallest unit up. Starting at 600 ticks, one frame at rate 30 adds 33 ms and 280
  // ticks; 880 ticks become 40 and the milliseconds go up by 34. One carry is enough as long as
  // the stored ticks lie between 0 and 839.
  int64_t count = o.sub + in.subMillisecond;
  if (count >= 840) count -= 840, ++m;
  else if (count < 0) count += 840, --m;
  int64_t ms = m + in.millisecond;
  if (ms >= 1000) ms -= 1000, ++s;
  else if (ms < 0) ms += 1000, --s;
  PlayTimeStamp out = in;
  // Has to wait until the millisecond step has settled the seconds. It throws for a start time
  // that is no date, so that no partly moved stamp is returned.
  AddSecondsLocal(out, s);
  out.millisecond = static_cast<int16_t>(ms);
  out.subMillisecond = static_cast<int16_t>(count);
  return out;
}

PlayTimeStampEx QxPlay::AddFramesExt(const PlayTimeStampEx& in, uint32_t frameRate,
                                     int32_t frames) {
  const int64_t a = static_cast<int32_t>(frameRate);
  if (a <= 0) return in;
  // Peels off seconds, milliseconds, microseconds and nanoseconds in turn, cutting towards zero
  // each time. One frame at rate 30 becomes 0 s, 33 ms, 333 microseconds and 333 ns; what lies
  // below a nanosecond is dropped.
  const long double off = static_cast<long double>(frames) / static_cast<long double>(a);
  const long double whole = std::trunc(off);
  long double rest = (off - whole) * 1000.0L;
  const int64_t ms = static_cast<int64_t>(std::trunc(rest));
  rest = (rest - std::trunc(rest)) * 1000.0L;
  const int64_t us = static_cast<int64_t>(std::trunc(rest));
  rest = (rest - std::trunc(rest)) * 1000.0L;
  const int64_t ns = static_cast<int64_t>(std::trunc(rest));
  int64_t s = static_cast<int64_t>(whole);
  // Carries must run from nanoseconds upwards, since each one can push the next field over its
  // limit. Negative frame counts give negative parts, and the second branch of each pair then
  // borrows from the field above.
  int64_t n = in.nanosecond + ns, u = in.microsecond + us, m = in.millisecond + ms;
  if (n >= 1000) n -= 1000, ++u;
  else if (n < 0) n += 1000, --u;
  if (u >= 1000) u -= 1000, ++m;
  else if (u < 0) u += 1000, --m;
  if (m >= 1000) m -= 1000, ++s;
  else if (m < 0) m += 1000, --s;
  PlayTimeStampEx out = in;
  AddSecondsLocal(out, s);
  out.millisecond = static_cast<int16_t>(m);
  out.microsecond = static_cast<int16_t>(u);
  out.nanosecond = static_cast<int16_t>(n);
  return out;
}

// Tells whether the shutter may differ from frame to frame and has to be looked up. This holds
// only for single-block recordings, which is why callers ask the table for block 0 alone.
bool QxPlay::UsesExposureTable(const BaseGen* gen) const {
  if (!gen || !gen->IsAESupported() || !GetAEMode()) return false;
  if (gen->IsESTMode() && IsESTModeValid() && (GetIIFlags() & 1u)) return false;
  if (GetNumBlocks() > 1) return false;
  // Tests the raw word rather than GetTriggerSelect, which reports 4 for the top bit only when
  // there are several blocks. A word of 0x8001 is turned down here even where the select would
  // read 1.
  const uint16_t w = GetTriggerWord();
  return !(w & 0x8000u) && w != 4;
}

// Chooses between the stamp calculation that works from the fsz area and the one that is given a
// rate. A recent enough version on the two device kinds settles it at once; otherwise the area
// byte, the shutter and a flag must all agree.
bool QxPlay::UsesCycleStamps(const BaseGen* gen, const BaseFsz* fsz) const {
  if (gen && (gen->IsQxj8Device() || gen->IsQxj9Device())) {
    const uint32_t v = gen->GetDrpVersion();
    // Both parts of the version count: 0x20500 passes, 0x20400 does not. FrameStamp makes the same
    // test, so the two have to be changed together.
    if (v >= 0x20000 && ((v >> 8) & 0xFF) >= 0x05) return true;
  }
  const uint8_t c = AreaOf(fsz).byte58;
  const bool tov = gen && gen->IsTovDevice();
  // Value 1 rules the area out in both cases, while 0 does so only for devices that are not Tov.
  // Without a gen or an fsz the byte is 0 and the answer is no.
  if (tov ? c == 1 : c <= 1) return false;
  // Where II is supported the stored shutter code is passed over for -9999, the same value
  // GetShutterSpeed reports in that case.
  const int32_t code = IsIISupported() ? -9999 : rec_.S16(1590);
  return !ShutterIsOpen(code, GetShutterNumerator()) && (GetIIFlags() & (1u << 6));
}

// Gathers from three records what the exposure calculations need, so that those work on plain
// values. Missing gen or fsz data leaves zeros or the defaults of ExposureInputs.
ExposureInputs QxPlay::Inputs(const BaseGen* gen, const BaseFsz* fsz, const PlayTimeStamp& in,
                              int32_t block, int32_t numerator, int32_t denominator) const {
  ExposureInputs x;
  if (ValidIndex(block)) {
    const std::size_t e = Entry(block);
    x.entry.inUse = rec_.U16(e + 2);
    x.entry.cyclePosition = rec_.U16(e + 28);
    x.entry.eventFlags = rec_.U16(e + 30);
    // These four bytes are put together low byte first, the reverse of the frame rate in AreaOf.
    x.entry.historyBase = uint32_t(rec_.U8(e + 44)) | (uint32_t(rec_.U8(e + 45)) << 8) |
                          (uint32_t(rec_.U8(e + 46)) << 16) | (uint32_t(rec_.U8(e + 47)) << 24);
  }
  // The time comes from the caller and not from the block entry, and it is set even when the block
  // index is out of range.
  x.entry.start = in;
  x.shutterCode = rec_.S16(1590);
  x.shutterNumerator = rec_.S16(1626);
  x.shutterDenominator = rec_.U32(1632);
  // Both numbers must be nonzero to replace the recorded shutter, so 0, 0 means "use what the
  // record says". The code is overwritten too, since the recorded one belongs to the recorded
  // shutter and not to this fraction.
  if (numerator != 0 && denominator != 0) {
    x.shutterNumerator = static_cast<int16_t>(numerator);  // a 16-bit record field
    x.shutterDenominator = static_cast<uint32_t>(denominator);
    x.shutterCode = -1;
  }
  x.modeFlags = rec_.U32(188);
  x.triggerWord = rec_.U16(162);
  x.numBlocks = rec_.U16(184);
  if (gen) {
    const auto g = gen->Record();
    // The word at bytes 280 and 281 is stored high byte first and is read only if the record is
    // long enough to hold both.
    if (g.size() >= 282) x.blockModeWord = static_cast<uint16_t>((g[280] << 8) | g[281]);
    x.qxj8OrQxj9 = gen->IsQxj8Device() || gen->IsQxj9Device();
  }
  x.usesShutterHistory = UsesExposureTable(gen);
  // The ring lies 1968 bytes into the record, area and header laid end to end.
  const auto area = AreaBytes(fsz);
  // The first 32 bytes are the tail of the area, bytes 320 to 351, and the next 36 are the start
  // of the gen record. The order matters because the two pieces form one continuous run.
  for (std::size_t i = 0; i < 32; ++i) x.history[i] = area[320 + i];
  if (gen) {
    const auto g = gen->Record();
    for (std::size_t i = 0; i < 36 && i < g.size(); ++i) x.history[32 + i] = g[i];
  }
  return x;
}

// Stamp of a block without exposure correction. The passed cycle length and rate matter only on
// the path by rate; the device path takes its values from the fsz area instead.
PlayTimeStamp QxPlay::FrameStamp(const BaseGen* gen, const BaseFsz* fsz, const PlayTimeStamp& in,
                                 int32_t block, int32_t cycleLength, uint32_t frameRate) const {
  const ExposureInputs x = Inputs(gen, fsz, in, block, 0, 0);
  // Bit 2 of the entry's event flags is handed on to either calculation; bit 0 is the one that
  // marks events in the lists.
  const bool on = x.entry.eventFlags & 4u;
  PlayTimeStamp out;
  bool byDevice = false;
  if (gen && (gen->IsQxj8Device() || gen->IsQxj9Device())) {
    const uint32_t v = gen->GetDrpVersion();
    byDevice = v >= 0x20000 && ((v >> 8) & 0xFF) >= 0x05;
  }
  if (byDevice) CycleStamp(out, x.entry, AreaOf(fsz), on);
  else CycleStampAtRate(out, x.entry, cycleLength, frameRate, on);
  return out;
}

// Computed in 1/840 ms ticks and then widened, so it is no finer than FrameStamp. FrameStampAEExt,
// in contrast, calculates in nanoseconds from the start.
PlayTimeStampEx QxPlay::FrameStampExt(const BaseGen* gen, const BaseFsz* fsz,
                                      const PlayTimeStamp& in, int32_t block,
                                      int32_t cycleLength, uint32_t frameRate) const {
  return ExtendStamp(FrameStamp(gen, fsz, in, block, cycleLength, frameRate));
}

// Stamp with exposure taken into account. The callers here pass the frame rate as p and the block
// mode as q, and both are used only when UsesCycleStamps says no.
PlayTimeStamp QxPlay::FrameStampAE(const BaseGen* gen, const BaseFsz* fsz,
                                   const PlayTimeStamp& in, int32_t block, uint32_t p,
                                   uint16_t q, int32_t numerator, int32_t denominator) const {
  const ExposureInputs x = Inputs(gen, fsz, in, block, numerator, denominator);
  PlayTimeStamp out;
  if (UsesCycleStamps(gen, fsz)) ExposureStamp(out, x, AreaOf(fsz));
  else ExposureStampAtRate(out, x, p, q);
  return out;
}

PlayTimeStampEx QxPlay::FrameStampAEExt(const BaseGen* gen, const BaseFsz* fsz,
                                        const PlayTimeStamp& in, int32_t block, uint32_t p,
                                        uint16_t q, int32_t numerator,
                                        int32_t denominator) const {
  const ExposureInputs x = Inputs(gen, fsz, in, block, numerator, denominator);
  PlayTimeStampEx out;
  // The choice must match the one in FrameStampAE, or the plain and the extended text of the same
  // frame would rest on different calculations.
  if (UsesCycleStamps(gen, fsz)) ExposureStampNs(out, x, AreaOf(fsz));
  else ExposureStampAtRateNs(out, x, p, q);
  return out;
}

// Starts from the block's stored time and passes 0, 0, so the recorded shutter applies and not
// that of a single frame.
PlayTimeStamp QxPlay::FrameStampOffset(const BaseGen* gen, const BaseFsz* fsz, int32_t block,
                                       uint32_t p, uint16_t q) const {
  return FrameStampAE(gen, fsz, GetBlockStartTime(block), block, p, q, 0, 0);
}

// ---- Qx texts

PlayTimeStamp QxPlay::StartStamp(const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                                 int32_t block, uint32_t frameRate, uint8_t rateUnit,
                                 uint16_t blockMode, uint16_t flag, int32_t frame) const {
  const PlayTimeStamp stored = GetBlockStartTime(block);
  // Trigger select 4 has its start time recalculated even without the flag. No frame shutter is
  // looked up here, because UsesExposureTable refuses each trigger word that leads to 4.
  if (GetTriggerSelect() == 4) {
    return flag ? FrameStampAE(gen, fsz, stored, block, frameRate, blockMode, 0, 0)
                : FrameStamp(gen, fsz, stored, block, rateUnit, frameRate);
  }
  if (!flag) return stored;
  int32_t num = 0, den = 0;
  // If the table applies but etime is null, the numbers stay 0, 0 and the recorded shutter is
  // used.
  if (UsesExposureTable(gen) && etime && block == 0) etime->GetFrameShutter(frame, num, den);
  return FrameStampAE(gen, fsz, stored, block, frameRate, blockMode, num, den);
}

// Follows the same decisions as StartStamp, with the extended calculations. A stored time returned
// without correction is still converted from ticks, so the caller always gets microseconds and
// nanoseconds.
PlayTimeStampEx QxPlay::StartStampEx(const BaseGen* gen, const BaseFsz* fsz,
                                     const BaseETime* etime, int32_t block, uint32_t frameRate,
                                     uint8_t rateUnit, uint16_t blockMode, uint16_t flag,
                                     int32_t frame) const {
  const PlayTimeStamp stored = GetBlockStartTime(block);
  if (GetTriggerSelect() == 4) {
    return flag ? FrameStampAEExt(gen, fsz, stored, block, frameRate, blockMode, 0, 0)
                : FrameStampExt(gen, fsz, stored, block, rateUnit, frameRate);
  }
  if (!flag) return ExtendStamp(stored);
  int32_t num = 0, den = 0;
  if (UsesExposureTable(gen) && etime && block == 0) etime->GetFrameShutter(frame, num, den);
  return FrameStampAEExt(gen, fsz, stored, block, frameRate, blockMode, num, den);
}

std::string QxPlay::RecordedTimeTextEx(const BaseGen* gen, const BaseFsz* fsz,
                                       const BaseETime* etime, int32_t block, uint32_t frameRate,
                                       uint8_t rateUnit, uint16_t blockMode, uint16_t flag,
                                       int32_t frame) const {
  return LongTime(StartStamp(gen, fsz, etime, block, frameRate, rateUnit, blockMode, flag, frame));
}

std::string QxPlay::RecordedStampTextEx(const BaseGen* gen, const BaseFsz* fsz,
                                        const BaseETime* etime, int32_t block,
                                        uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                                        uint16_t flag, int32_t frame) const {
  return CompactTime(
      StartStamp(gen, fsz, etime, block, frameRate, rateUnit, blockMode, flag, frame));
}

// Common body of the four block list texts: record picks the recorded range over the play range,
// and extended picks the finer stamps. The same frame is passed for each block but can matter only
// for block 0, the only one with a shutter lookup.
std::string QxPlay::BlockList(const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                              uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                              uint16_t flag, int32_t frame, bool record, bool extended) const {
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
    const std::string time =
        extended ? CompactTime(RoundStamp(StartStampEx(gen, fsz, etime, i, frameRate, rateUnit,
                                                       blockMode, flag, frame)))
                 : CompactTime(StartStamp(gen, fsz, etime, i, frameRate, rateUnit, blockMode,
                                          flag, frame));
    const long first = record ? GetRecordStart(i) : GetBlockBegin(i);
    const long last = record ? GetRecordEnd(i) : GetBlockEnd(i);
    // One block running from 0 to 99 gives "1/0 time 0..99"; the last frame is included in the
    // range.
    s += Format256("/%d %s %ld..%ld", int(i), time.c_str(), first, last);
  }
  return s;
}

std::string QxPlay::BlockRecordListText(const BaseGen* gen, const BaseFsz* fsz,
                                        const BaseETime* etime, uint32_t frameRate,
                                        uint8_t rateUnit, uint16_t blockMode, uint16_t flag,
                                        int32_t frame) const {
  return BlockList(gen, fsz, etime, frameRate, rateUnit, blockMode, flag, frame, true, false);
}
std::string QxPlay::BlockRecordListText2(const BaseGen* gen, const BaseFsz* fsz,
                                         const BaseETime* etime, uint32_t frameRate,
                                         uint8_t rateUnit, uint16_t blockMode, uint16_t flag,
                                         int32_t frame) const {
  return BlockList(gen, fsz, etime, frameRate, rateUnit, blockMode, flag, frame, true, true);
}
std::string QxPlay::BlockPlayListText(const BaseGen* gen, const BaseFsz* fsz,
                                      const BaseETime* etime, uint32_t frameRate,
                                      uint8_t rateUnit, uint16_t blockMode, uint16_t flag,
                                      int32_t frame) const {
  return BlockList(gen, fsz, etime, frameRate, rateUnit, blockMode, flag, frame, false, false);
}
std::string QxPlay::BlockPlayListText2(const BaseGen* gen, const BaseFsz* fsz,
                                       const BaseETime* etime, uint32_t frameRate,
                                       uint8_t rateUnit, uint16_t blockMode, uint16_t flag,
                                       int32_t frame) const {
  return BlockList(gen, fsz, etime, frameRate, rateUnit, blockMode, flag, frame, false, true);
}

std::string QxPlay::BlockOffsetRangeText(const BaseGen* gen, const BaseFsz* fsz,
                                         uint32_t frameRate, uint8_t, uint16_t blockMode,
                                         uint16_t flag) const {
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
    PlayTimeStamp t = GetBlockStartTime(i);
    // With an extended gen record the stored time is shown as it is; a null gen counts as having
    // none. Trigger select 4 takes the exposure path here with or without the flag, whereas
    // StartStamp goes to FrameStamp when the flag is 0.
    if (!(gen && gen->HasExtRecord()) && (GetTriggerSelect() == 4 || flag))
      t = FrameStampOffset(gen, fsz, i, frameRate, blockMode);
    s += Format256("/%d %s %ld..%ld", int(i), CompactTime(t).c_str(), long(GetBlockBegin(i)),
                   long(GetBlockEnd(i)));
  }
  return s;
}

// Gives the time of one frame and, on request, its shutter as a fraction. The block's start stamp
// is worked out first and the frames are added to it, so the frame number counts from the block's
// start time.
std::string QxPlay::FrameText(int32_t block, int32_t frame, int32_t triggerOffset,
                              const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                              uint16_t flag, int32_t* numOut, int32_t* denOut,
                              bool extended) const {
  const uint16_t field = rec_.U16(186);
  // Block 0 is accepted even when the stored count is 0, in line with GetNumPlayBlocks, which
  // reads 0 as 1. A block of -1 turns into 65535 and is refused. The text is then empty and the
  // two outputs are left untouched.
  if ((block != 0 || field != 0) && !(static_cast<uint16_t>(block) < field)) return {};
  int32_t num = 0, den = 0;
  const bool table = UsesExposureTable(gen) && block == 0;
  if (!table) {
    const int32_t speed = GetShutterSpeed();
    // Speed 0 is reported as 0/1, -1 means the fraction is stored in the record, and other values
    // are the denominator: 2000 gives 1/2000.
    if (speed == 0) num = 0, den = 1;
    else if (speed == -1) num = GetShutterNumerator(), den = GetShutterDenominator();
    else num = 1, den = speed;
  } else if (etime) {
    // The exposure table is indexed relative to the trigger offset: frame 10 with offset 4 reads
    // entry 6. Without etime the fraction stays 0/0.
    etime->GetFrameShutter(static_cast<int32_t>(int64_t(frame) - triggerOffset), num, den);
  }
  if (numOut) *numOut = num;
  if (denOut) *denOut = den;
  // Without an fsz the rate is 0, and adding frames then returns the start stamp unchanged.
  const uint32_t rate = fsz ? fsz->GetFrameRate() : 0;
  const uint8_t unit = fsz ? fsz->GetRateUnit() : 0;
  const uint16_t mode = gen ? gen->GetBlockMode() : 0;
  const PlayTimeStamp stored = GetBlockStartTime(block);
  // Only a shutter from the table is passed on to the stamp calculation. In other cases 0, 0 lets
  // Inputs read the record itself, although the outputs have been given the fraction found above.
  const int32_t aeNum = table ? num : 0, aeDen = table ? den : 0;
  if (extended) {
    PlayTimeStampEx t;
    if (GetTriggerSelect() == 4)
      t = flag ? FrameStampAEExt(gen, fsz, stored, block, rate, mode, 0, 0)
               : FrameStampExt(gen, fsz, stored, block, unit, rate);
    else
      t = flag ? FrameStampAEExt(gen, fsz, stored, block, rate, mode, aeNum, aeDen)
               : ExtendStamp(stored);
    // Frames are added at full precision and rounding comes last; rounding the start first would
    // throw away nanoseconds that can still tip the result.
    return LongFrameTime(RoundStamp(AddFramesExt(t, rate, frame)));
  }
  PlayTimeStamp t;
  if (GetTriggerSelect() == 4)
    t = flag ? FrameStampAE(gen, fsz, stored, block, rate, mode, 0, 0)
             : FrameStamp(gen, fsz, stored, block, unit, rate);
  else
    t = flag ? FrameStampAE(gen, fsz, stored, block, rate, mode, aeNum, aeDen) : stored;
  return LongFrameTime(AddFrames(t, rate, frame));
}

std::string QxPlay::FrameTimeText(int32_t block, int32_t frame, int32_t triggerOffset,
                                  const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                                  uint16_t flag, int32_t* num, int32_t* den) const {
  return FrameText(block, frame, triggerOffset, gen, fsz, etime, flag, num, den, false);
}
std::string QxPlay::FrameTimeText2(int32_t block, int32_t frame, int32_t triggerOffset,
                                   const BaseGen* gen, const BaseFsz* fsz,
                                   const BaseETime* etime, uint16_t flag, int32_t* num,
                                   int32_t* den) const {
  return FrameText(block, frame, triggerOffset, gen, fsz, etime, flag, num, den, true);
}

// Frame numbers rise by shift while the start time moves back by as many frames: a shift of 30 at
// rate 30 puts the start one second earlier. A frame that keeps its place in the recording so
// keeps its time.
void QxPlay::ShiftBlock(int32_t block, uint32_t frameRate, int32_t shift, uint8_t rateUnit) {
  ShiftEntry(block, shift, rateUnit, [&](const PlayTimeStamp& t) {
    // Negated in unsigned arithmetic, since negating the smallest 32-bit number directly would
    // overflow.
    return AddFrames(t, frameRate, static_cast<int32_t>(0u - uint32_t(shift)));
  });
}

// ---- T3

PlayTimeStamp T3Play::AddFrames(const PlayTimeStamp& in, uint32_t frameRate, int32_t frames,
                                int32_t c) {
  // Here c is the number of units in a millisecond, which lets one method serve stamps kept in
  // different ticks. Unlike the Qx version it does not throw: a start time that is no date gives
  // an empty stamp.
  const int64_t a = static_cast<int32_t>(frameRate);
  if (a <= 0 || c <= 0) return in;  // nothing to divide by: the stamp stays
  const auto v = LocalCalendar::toTime(CalendarFieldsOf(in));
  // The calendar carries out-of-range fields; only real dates are moved.
  if (!v || in.month < 1 || in.month > 12 || in.day < 1 || in.day > 31 || in.hour > 23 ||
      in.minute > 59 || in.second > 59)
    return PlayTimeStamp{};
  const FrameOffset o = SplitFrames(frames, a, c, false);
  // With c at 1000, one frame back at rate 30 from a whole second gives -33 ms and -333 units.
  // Borrowing turns that into 667 units and -34 ms, then 966 ms and one second less.
  int64_t s = o.seconds, ms = o.ms, sub = o.sub + in.subMillisecond;
  if (sub >= c) sub -= c, ++ms;
  else if (sub < 0) sub += c, --ms;
  ms += in.millisecond;
  if (ms >= 1000) ms -= 1000, ++s;
  else if (ms < 0) ms += 1000, --s;
  PlayTimeStamp out = in;
  if (const auto f = LocalCalendar::toFields(*v + s)) {
    SetCalendarFields(out, *f);
  } else {
    // A date beyond the calendar is marked with zeros and 255s instead of failing. The
    // milliseconds and the units below are still filled in afterwards.
    out.year = 0, out.month = 0, out.day = 0;
    out.hour = 255, out.minute = 255, out.second = 255;
  }
  out.millisecond = static_cast<int16_t>(ms);
  out.subMillisecond = static_cast<int16_t>(sub);
  return out;
}

// Same renumbering as the Qx ShiftBlock, but the caller has to state the tick unit of the stored
// stamp, since it is not derived from the record here.
void T3Play::ShiftBlockEx(int32_t block, uint32_t frameRate, int32_t shift, uint8_t rateUnit,
                          int32_t countsPerMs) {
  ShiftEntry(block, shift, rateUnit, [&](const PlayTimeStamp& t) {
    return AddFrames(t, frameRate, static_cast<int32_t>(0u - uint32_t(shift)), countsPerMs);
  });
}

// The stored start time is shown without correction; the other arguments do not affect it.
std::string T3Play::RecordedTimeText(const BaseGen*, const BaseFsz*, int32_t block, uint32_t,
                                     uint8_t, uint16_t, uint16_t) const {
  return LongTime(GetBlockStartTime(block));
}
std::string T3Play::RecordedStampText(const BaseGen*, const BaseFsz*, int32_t block, uint32_t,
                                      uint8_t, uint16_t, uint16_t) const {
  return CompactTime(GetBlockStartTime(block));
}

// With the flag set, the three times are those of the table. With the flag at 0 the middle time is
// recalculated from the block's start, while start and end keep what the table gave.
void T3Play::FrameTimes(const BaseFTime* table, int32_t block, int32_t frame, uint32_t frameRate,
                        uint16_t flag, FrameTime& start, FrameTime& middle,
                        FrameTime& end) const {
  // Without a table the three times keep the values the caller put in, so callers should pass
  // fresh ones, as FrameTimeTexts and BlockInfo do.
  if (table) table->GetFrameTimes(block, frame, start, middle, end);
  if (flag) return;
  // 1000 units per millisecond make the last field microseconds, so it can be copied straight into
  // the microsecond field below.
  const PlayTimeStamp t = AddFrames(GetBlockStartTime(block), frameRate, frame, 1000);
  middle = FrameTime();
  middle.year = static_cast<int16_t>(t.year);
  middle.month = t.month;
  middle.day = t.day;
  middle.hour = t.hour;
  middle.minute = t.minute;
  middle.second = t.second;
  middle.millisecond = t.millisecond;
  middle.microsecond = t.subMillisecond;
}

void T3Play::FrameTimeTexts(const BaseFTime* table, int32_t block, int32_t frame,
                            uint32_t frameRate, uint16_t flag, std::string& start,
                            std::string& middle, std::string& end) const {
  FrameTime s, m, e;
  FrameTimes(table, block, frame, frameRate, flag, s, m, e);
  start = s.Text();
  middle = m.Text();
  end = e.Text();
}

std::string T3Play::BlockInfo(const BaseFTime* table, uint32_t frameRate, uint16_t flag,
                              bool record) const {
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) {
    // Declared inside the loop so that a block without table data does not show the times of the
    // block before. Only the middle time of frame 0 goes into the text.
    FrameTime a, m, b;
    FrameTimes(table, i, 0, frameRate, flag, a, m, b);
    const long first = record ? GetRecordStart(i) : GetBlockBegin(i);
    const long last = record ? GetRecordEnd(i) : GetBlockEnd(i);
    s += Format256("/%d %s %ld..%ld", int(i), CompactTime(m).c_str(), first, last);
  }
  return s;
}
std::string T3Play::BlockInfoText(const BaseFTime* table, uint32_t frameRate,
                                  uint16_t flag) const {
  return BlockInfo(table, frameRate, flag, true);
}
std::string T3Play::BlockPlayRangeText(const BaseFTime* table, uint32_t frameRate,
                                       uint16_t flag) const {
  return BlockInfo(table, frameRate, flag, false);
}

// ---- Z8

std::string z8Play::BlockOffsetRangeText(const BaseGen*, const BaseFsz*, uint32_t, uint8_t,
                                         uint16_t, uint16_t) const {
  // The record is treated as a single block, so the count 1 and the index 0 are fixed.
  return Format256("1/0 %s %ld..%ld", CompactTime(GetStartTime()).c_str(), long(GetPlayBegin(0)),
                   long(GetPlayEnd(0)));
}

void z8Play::ShiftBlock(int32_t, uint32_t frameRate, int32_t shift, uint8_t) {
  // The record has one set of frame numbers at fixed offsets, so the block argument plays no part.
  // The sums wrap as in ShiftEntry.
  for (std::size_t off : {std::size_t(152), std::size_t(156), std::size_t(168), std::size_t(172)})
    Set32(off, static_cast<int32_t>(uint32_t(S32(off)) + uint32_t(shift)));
  const int64_t rate = static_cast<int32_t>(frameRate);
  // A rate of 0 or below gives no period: the start time stays.
  if (shift == 0 || rate <= 0) return;
  PlayTimeStamp t = GetStartTime();
  const auto v = LocalCalendar::toTime(CalendarFieldsOf(t));
  const bool valid = v && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
                     t.hour <= 23 && t.minute <= 59 && t.second <= 59;
  // The start time moves by whole seconds only, cut towards zero: a shift of 45 at rate 30 moves
  // it back by 1 second, and a shift of 20 leaves it alone. The milliseconds do not change.
  const auto f = valid ? LocalCalendar::toFields(*v + (-int64_t(shift)) / rate) : std::nullopt;
  if (f) {
    SetCalendarFields(t, *f);
  } else {
    // A failed move leaves the year standing and marks the other fields, where the T3 version
    // clears the year as well.
    t.month = 0, t.day = 0, t.hour = 255, t.minute = 255, t.second = 255;
  }
  t.Write(rec_, 176);
}

// ---- Jo and Vd6

namespace {
struct JoStamp {
  int8_t yearByte;
  uint8_t month, day, hour, minute, second;
  uint16_t sub;  // tenths of a millisecond
};
JoStamp ReadJo(const SectionRecord& r) {
  return {static_cast<int8_t>(r.U8(244)), r.U8(245), r.U8(246), r.U8(247), r.U8(248), r.U8(249),
          r.U16(250)};
}
// Two-digit years up to 79 belong to the 2000s: 24 is 2024 and 99 is 1999. The byte is signed, so
// -1 also comes out as 1999.
int JoYear(int8_t b) { return b < 80 ? 2000 + b : 1900 + b; }
// 420 is half of the 840 ticks in a millisecond. Any nonzero tenth is shown as that half: a sub of
// 1235 is printed as 123 and 420.
int JoCount(uint16_t sub) { return sub % 10 ? 420 : 0; }
std::string LongJo(const JoStamp& t) {
  return Format256("%04d/%02d/%02d %02d:%02d:%02d %03d %03d", JoYear(t.yearByte), int(t.month),
                   int(t.day), int(t.hour), int(t.minute), int(t.second), int(t.sub / 10),
                   JoCount(t.sub));
}
}  // namespace

// Prints the year byte as stored, without the century that LongJo adds.
std::string JoPlay::CompactJoTime() const {
  const JoStamp t = ReadJo(rec_);
  return Format256("%02d%02d%02d%02d%02d%02d %03d %03d", int(t.yearByte), int(t.month), int(t.day),
                   int(t.hour), int(t.minute), int(t.second), int(t.sub / 10), JoCount(t.sub));
}

std::string JoPlay::RecordedTimeText(const BaseGen*, const BaseFsz*, int32_t, uint32_t, uint8_t,
                                     uint16_t, uint16_t) const {
  return LongJo(ReadJo(rec_));
}
// Gives the long form, although the Qx and T3 stamp texts use the compact one.
std::string JoPlay::RecordedStampText(const BaseGen*, const BaseFsz*, int32_t, uint32_t, uint8_t,
                                      uint16_t, uint16_t) const {
  return LongJo(ReadJo(rec_));
}
std::string JoPlay::BlockRecordListText(const BaseGen*, const BaseFsz*, const BaseETime*,
                                        uint32_t, uint8_t, uint16_t, uint16_t, int32_t) const {
  // The record holds one start time, so each block shows the same time and only the frame ranges
  // differ.
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i)
    s += Format256("/%d %s %ld..%ld", int(i), CompactJoTime().c_str(), long(GetRecordStart(i)),
                   long(GetRecordEnd(i)));
  return s;
}
std::string JoPlay::BlockOffsetRangeText(const BaseGen*, const BaseFsz*, uint32_t, uint8_t,
                                         uint16_t, uint16_t) const {
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i)
    s += Format256("/%d %s %ld..%ld", int(i), CompactJoTime().c_str(), long(GetBlockBegin(i)),
                   long(GetBlockEnd(i)));
  return s;
}
std::string JoPlay::TriggerTimeListText() const {
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i)
    s += Format256("/%d %s", int(i), CompactJoTime().c_str());
  return s;
}

std::string JoPlay::FrameTimeText(int32_t, int32_t frame, int32_t, const BaseGen*,
                                  const BaseFsz* fsz, const BaseETime*, uint16_t, int32_t* num,
                                  int32_t* den) const {
  // The denominator is set to 0 on each call, because the shutter is reported as a single number
  // here and not as a fraction.
  if (den) *den = 0;
  if (num) {
    *num = GetShutterCode();
    const auto* jo = dynamic_cast<const JoFsz*>(fsz);
    // A code of -2 means the speed has to be looked up in the fsz by index. The cast gives null
    // for a null or different fsz, and the result is then 0.
    if (*num == -2) *num = jo ? jo->GetShutterSpeed(GetShutterIndex()) : 0;
  }
  JoStamp t = ReadJo(rec_);
  const int64_t rate = fsz ? static_cast<int32_t>(fsz->GetFrameRate()) : 0;
  if (rate <= 0) return LongJo(t);  // no period: the start time itself
  const auto v = LocalCalendar::toTime(
      CalendarFields{JoYear(t.yearByte), t.month, t.day, t.hour, t.minute, t.second});
  const bool valid = v && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
                     t.hour <= 23 && t.minute <= 59 && t.second <= 59;
  const FrameOffset o = SplitFrames(frame, rate, 840, true);
  // Splits the stored tenths into milliseconds and ticks before adding, so that the carries below
  // can work as they do for the Qx stamps.
  int64_t s = o.seconds, ms = o.ms + t.sub / 10, count = o.sub + JoCount(t.sub);
  if (count >= 840) count -= 840, ++ms;
  else if (count < 0) count += 840, --ms;
  if (ms >= 1000) ms -= 1000, ++s;
  else if (ms < 0) ms += 1000, --s;
  const auto f = valid ? LocalCalendar::toFields(*v + s) : std::nullopt;
  // A bad start date or one beyond the calendar ends up as "2000/00/00 00:00:00 000 000", since
  // year byte 0 reads as 2000.
  if (!f) return LongJo(JoStamp{0, 0, 0, 0, 0, 0, 0});
  // Packs the result back into the stored form so that LongJo can print it. Ticks shrink to half a
  // millisecond: two frames at rate 30 from zero give 66 ms and 560 ticks, stored as 661 and shown
  // as "066 420".
  JoStamp m{static_cast<int8_t>(f->year % 100), static_cast<uint8_t>(f->month),
            static_cast<uint8_t>(f->day), static_cast<uint8_t>(f->hour),
            static_cast<uint8_t>(f->minute), static_cast<uint8_t>(f->second),
            static_cast<uint16_t>(ms * 10 + count / 420)};
  return LongJo(m);
}

// ---- raw files

std::string RawPlay::BlockRangeListText(const BaseGen*, const BaseFsz*, uint32_t, uint8_t,
                                        uint16_t, uint16_t) const {
  // Raw files have no start time to show, so dashes fill its place and the text keeps the same
  // layout as the other lists.
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i)
    s += Format256("/%d %s %ld..%ld", int(i), kEmptyCompact, long(GetRecordStart(i)),
                   long(GetRecordEnd(i)));
  return s;
}
std::string RawPlay::BlockOffsetRangeText(const BaseGen*, const BaseFsz*, uint32_t, uint8_t,
                                          uint16_t, uint16_t) const {
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i)
    s += Format256("/%d %s %ld..%ld", int(i), kEmptyCompact, long(GetBlockBegin(i)),
                   long(GetBlockEnd(i)));
  return s;
}
std::string RawPlay::TriggerTimeListText() const {
  std::string s = Format256("%d", int(GetNumPlayBlocks()));
  for (int32_t i = 0; i < GetNumPlayBlocks(); ++i) s += Format256("/%d %s", int(i), kEmptyCompact);
  return s;
}
