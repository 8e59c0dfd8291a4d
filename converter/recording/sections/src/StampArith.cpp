/*
 * Does calendar arithmetic on time stamps and works out the exposure time of a frame from the
 * start time of its block entry. An exposure call first selects a variant and a shutter, then
 * computes an offset, then adds it to the start; the tick and nanosecond forms share the selection
 * and the formulas and differ in their units. Carries beyond a second go through StampAddSeconds,
 * which does nothing for an invalid date.
 */
#include "sections/StampArith.h"

namespace {

// Column 0 is the length of the year, so months index directly as 1 to 12; the row comes from
// Leap.
constexpr int16_t kDays[2][13] = {
    {365, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {366, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// The four-year rule alone decides, so any four consecutive years have 1461 days, which
// StampAddSeconds relies on.
int Leap(int64_t year) { return year % 4 == 0 ? 1 : 0; }

// For a positive b the result is never negative: FloorMod(-1, 60) is 59, where -1 % 60 is -1. The
// carry code needs this for negative shifts.
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

struct Shutter {
  int64_t numerator;
  int64_t denominator;
};
// Entry 0 has numerator 0, which VariantOffset treats as an open shutter instead of a zero
// exposure. The two tables differ in length and in values: code 3 is 1/5000 here and 1/4000 in
// kTableB.
constexpr Shutter kTableA[] = {{0, 1},     {1, 1000},  {1, 2000},   {1, 5000},  {1, 10000},
                               {1, 20000}, {1, 50000}, {1, 100000}, {1, 200000}};
constexpr Shutter kTableB[] = {{0, 1}, {1, 1000}, {1, 2000}, {1, 4000}, {1, 10000}, {1, 20000}};

enum class Variant { A, B, C, D, E, F, G };

// gated variants need bit 1 of eventFlags before they give an offset; evenMs variants have the
// millisecond rounded down to an even number before the offset is added.
struct VariantInfo {
  bool tableB;
  bool gated;
  bool evenMs;
};
VariantInfo Info(Variant v) {
  switch (v) {
    case Variant::A: return {false, false, false};
    case Variant::B: return {false, true, false};
    case Variant::C: return {false, false, false};
    case Variant::D: return {true, false, true};
    case Variant::E: return {true, true, true};
    case Variant::F: return {false, true, false};
    case Variant::G: return {true, true, true};
  }
  return {false, false, false};
}

// The units of one resolution: 1/840 ms ticks or nanoseconds.
struct Units {
  int64_t perSecond;
  int64_t perMs;
};
constexpr Units kTicks{840000, 840};
constexpr Units kNanos{1000000000, 1000000};

// The offset a variant adds, or false when the stamp is to stay as it is.
bool VariantOffset(Variant v, const Units& u, const ExposureInputs& in, int16_t code,
                   int64_t numerator, int64_t denominator, int64_t rate, uint8_t c58,
                   bool cyclePosByArea, uint8_t c59, int64_t& offset) {
  const StampBlockEntry& e = in.entry;
  // Entries with other inUse values keep their plain start time.
  if (e.inUse < 3 || e.inUse > 5) return false;
  const VariantInfo info = Info(v);
  if (info.gated && !(e.eventFlags & 2u)) return false;
  // A rate of 0 or below would divide by it: the frame stays at its start.
  if (rate <= 0) return false;
  // The length of m frames in the chosen unit, rounded to nearest: at rate 999, P(1) in ticks is
  // (840000 + 499) / 999 = 841.
  auto P = [&](int64_t m) { return (m * u.perSecond + rate / 2) / rate; };
  Shutter s{numerator, denominator};
  // A code of 0 or more overrides the fraction passed in; a negative code keeps it.
  if (code >= 0) {
    const Shutter* table = info.tableB ? kTableB : kTableA;
    const int size = info.tableB ? 6 : 9;
    if (code >= size) return false;  // no such table entry: no correction
    s = table[code];
  }
  int64_t x;
  if (s.numerator == 0) {
    // With an open shutter the exposure is taken as one whole frame, except that variant D uses a
    // fixed 2 ms.
    x = v == Variant::D ? 2 * u.perMs : P(1);
  } else {
    if (s.denominator <= 0) return false;
    x = (s.numerator * u.perSecond + s.denominator / 2) / s.denominator;
  }
  const int64_t p = e.cyclePosition;
  // Half the exposure x comes off in every variant. For variant A at rate 1000, position 0 and
  // code 1, x is 840 ticks and the offset is 840 - 420 = 420, half a millisecond.
  const int64_t half = x / 2;
  switch (v) {
    case Variant::A: {
      // The position within the cycle counts only for the faster case; otherwise the offset is
      // based on the first frame.
      const bool usePos = cyclePosByArea ? c59 >= 2 : rate > 1000;
      offset = P((usePos ? p : 0) + 1) - half;
      break;
    }
    case Variant::B: offset = u.perMs - u.perMs * p - half; break;
    case Variant::C: offset = u.perMs - half; break;
    case Variant::D: offset = 2 * u.perMs - half; break;
    case Variant::E: offset = 2 * u.perMs - 2 * u.perMs * p - half; break;
    case Variant::F: offset = (int64_t(c58) - p) * u.perMs - half; break;
    case Variant::G: offset = (int64_t(c58) - p) * 2 * u.perMs - half; break;
  }
  return true;
}

bool TriggerCase(const ExposureInputs& in) {
  return in.numBlocks < 2 && (in.triggerWord == 4 || (in.triggerWord & 0x8000u));
}

// The variant and the shutter of ExposureStamp (area-based selection).
Variant SelectByArea(const ExposureInputs& in, const StampRateArea& area, int16_t& code,
                     int64_t& numerator) {
  code = in.shutterCode;
  numerator = in.shutterNumerator;
  if (in.usesShutterHistory) {
    // The numerator from the history goes with the denominator from the inputs, and code -1 stops
    // VariantOffset from looking in a table.
    numerator = ShutterFromHistory(in, area.frameRate);
    code = -1;
  }
  int kind = 0;
  if ((in.blockModeWord & 0x0070) == 0x0020) kind = 1;
  else if (in.qxj8OrQxj9) kind = 2;
  const bool open = ShutterIsOpen(code, static_cast<int32_t>(numerator));
  // Both mode bits are ignored while the shutter is open, so the shutter has to be settled before
  // the variant is chosen.
  const bool f5 = !open && (in.modeFlags & (1u << 5));
  const bool f6 = !open && (in.modeFlags & (1u << 6));
  const uint8_t c58 = area.byte58, c59 = area.rateUnit;
  if (kind == 1) return c58 == 1 ? Variant::D : (f6 ? Variant::G : Variant::E);
  // The two bits act in opposite ways: kind 2 takes B when bit 5 is set, while kind 0 takes B when
  // bit 6 is clear.
  if (c59 < 2 && c58 > 1) return (kind == 2 ? f5 : !f6) ? Variant::B : Variant::F;
  if (c59 >= 2 && TriggerCase(in)) return Variant::C;
  return Variant::A;
}

Variant SelectByRate(const ExposureInputs& in, int64_t rate, uint16_t w) {
  // The whole word is compared, so a w with further bits set falls through to the tests on the
  // rate.
  if (w == 32) return rate == 500 ? Variant::D : Variant::E;
  if (rate < 1000) return Variant::B;
  // A rate of exactly 1000 passes both this test and the one above and gets variant A.
  if (rate > 1000 && TriggerCase(in)) return Variant::C;
  return Variant::A;
}

void ApplyTicks(PlayTimeStamp& out, const ExposureInputs& in, Variant v, int16_t code,
                int64_t numerator, int64_t rate, uint8_t c58, bool byArea, uint8_t c59) {
  // Copied first, so that a stamp without a correction is the unchanged start time,
  // sub-milliseconds included.
  out = in.entry.start;
  int64_t offset = 0;
  if (!VariantOffset(v, kTicks, in, code, numerator, in.shutterDenominator, rate, c58, byArea,
                     c59, offset))
    return;
  // The offset counts from a whole millisecond, so the fraction is dropped once a correction is
  // certain.
  out.subMillisecond = 0;
  // Clears the lowest bit, for example 357 to 356.
  if (Info(v).evenMs) out.millisecond = static_cast<int16_t>(out.millisecond & ~1);
  StampAddTicks(out, offset);
}

void ApplyNanos(PlayTimeStampEx& out, const ExposureInputs& in, Variant v, int16_t code,
                int64_t numerator, int64_t rate, uint8_t c58, bool byArea, uint8_t c59) {
  out = PlayTimeStampEx::Overlay(in.entry.start);
  int64_t offset = 0;
  if (!VariantOffset(v, kNanos, in, code, numerator, in.shutterDenominator, rate, c58, byArea,
                     c59, offset))
    return;
  out.microsecond = 0;
  out.nanosecond = 0;
  if (Info(v).evenMs) out.millisecond = static_cast<int16_t>(out.millisecond & ~1);
  StampAddNanoseconds(out, offset);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
         (uint32_t(p[3]) << 24);
}

// Adds whole seconds to the date and time of `s` only when its date is valid.
template <class Stamp>
void AddSecondsTo(Stamp& s, int64_t seconds) {
  PlayTimeStamp head;
  head.year = s.year;
  head.month = s.month;
  head.day = s.day;
  head.reserved = s.reserved;
  head.hour = s.hour;
  head.minute = s.minute;
  head.second = s.second;
  // Starting from a copy means an invalid date, for which StampAddSeconds writes nothing, is
  // copied back unchanged.
  PlayTimeStamp out = head;
  StampAddSeconds(out, head, seconds);
  s.year = out.year;
  s.month = out.month;
  s.day = out.day;
  s.reserved = out.reserved;
  s.hour = out.hour;
  s.minute = out.minute;
  s.second = out.second;
}

}  // namespace

// Rounds towards minus infinity: -1 / 60 truncates to 0 with a remainder, and the differing signs
// lower it to -1. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

PlayTimeStampEx PlayTimeStampEx::Overlay(const PlayTimeStamp& s) {
  PlayTimeStampEx x;
  x.year = s.year;
  x.month = s.month;
  x.day = s.day;
  x.reserved = s.reserved;
  x.hour = s.hour;
  x.minute = s.minute;
  x.second = s.second;
  x.millisecond = s.millisecond;
  // The number is taken over as it is, without conversion between units.
  x.microsecond = s.subMillisecond;
  x.nanosecond = 0;
  return x;
}

// Returns 0 for a valid stamp and -1 otherwise. The month must be checked before it indexes kDays.
// Fields below the second are not looked at.
int StampIsValid(const PlayTimeStamp& s) {
  if (s.year == 0 || s.month < 1 || s.month > 12) return -1;
  if (s.day < 1 || s.day > kDays[Leap(s.year)][s.month]) return -1;
  if (s.hour >= 24 || s.minute >= 60 || s.second >= 60) return -1;
  return 0;
}

// in and out may be the same object, because in is fully read before out is written. An invalid in
// leaves out untouched, and the result is 0 then too.
int StampAddSeconds(PlayTimeStamp& out, const PlayTimeStamp& in, int64_t seconds) {
  if (StampIsValid(in) != 0) return 0;
  // d is the day of the year counted from 0. The carry runs upwards: 23:59:59 plus 2 seconds gives
  // 61, so second 1, minute 0, hour 0 and d one higher.
  int64_t d = in.day - 1;
  for (int m = 1; m < in.month; ++m) d += kDays[Leap(in.year)][m];
  int64_t total = int64_t(in.second) + seconds;
  const int second = static_cast<int>(FloorMod(total, 60));
  total = int64_t(in.minute) + FloorDiv(total, 60);
  const int minute = static_cast<int>(FloorMod(total, 60));
  total = int64_t(in.hour) + FloorDiv(total, 60);
  const int hour = static_cast<int>(FloorMod(total, 24));
  d += FloorDiv(total, 24);
  int64_t y = in.year;
  // Whole four-year cycles first: a shift of decades must not walk year by year.
  constexpr int64_t kCycle = 4 * 365 + 1;
  if (d >= kCycle || d < 0) {
    // A negative d becomes 0 to 1460 in an earlier cycle: -1 gives cycles = -1, a year four lower
    // and d = 1460. For a large d one cycle is left over: 3000 gives cycles = 1 and d = 1539,
    // which the loop below walks off year by year.
    const int64_t cycles = FloorDiv(d, kCycle) - (d >= kCycle ? 1 : 0);
    y += 4 * cycles;
    d -= cycles * kCycle;
  }
  while (d >= kDays[Leap(y)][0]) d -= kDays[Leap(y)][0], ++y;
  while (d < 0) --y, d += kDays[Leap(y)][0];
  int month = 1;
  while (month < 12 && d >= kDays[Leap(y)][month]) d -= kDays[Leap(y)][month], ++month;
  out.year = static_cast<uint16_t>(y);
  out.month = static_cast<uint8_t>(month);
  out.day = static_cast<uint8_t>(d + 1);
  out.reserved = 255;
  out.hour = static_cast<uint8_t>(hour);
  out.minute = static_cast<uint8_t>(minute);
  out.second = static_cast<uint8_t>(second);
  return 0;
}

// Accepts negative ticks: from a fraction of 0, -1 tick gives 839 and borrows a millisecond. At
// 999 ms and 800 ticks, adding 100 gives 60 ticks, 0 ms and one second to carry.
void StampAddTicks(PlayTimeStamp& s, int64_t ticks) {
  const int64_t t = int64_t(s.subMillisecond) + ticks;
  const int64_t ms = int64_t(s.millisecond) + FloorDiv(t, 840);
  s.subMillisecond = static_cast<int16_t>(FloorMod(t, 840));
  s.millisecond = static_cast<int16_t>(FloorMod(ms, 1000));
  StampAddSeconds(s, s, FloorDiv(ms, 1000));
}

// Splits n with floor division so that the three lower parts are 0 to 999 and just the seconds can
// be negative: n = -1 adds 999 ns, 999 us, 999 ms and -1 second.
void StampAddNanoseconds(PlayTimeStampEx& s, int64_t n) {
  const int64_t ns = int64_t(s.nanosecond) + FloorMod(n, 1000);
  const int64_t us = int64_t(s.microsecond) + FloorMod(FloorDiv(n, 1000), 1000) +
                     FloorDiv(ns, 1000);
  const int64_t ms = int64_t(s.millisecond) + FloorMod(FloorDiv(n, 1000000), 1000) +
                     FloorDiv(us, 1000);
  const int64_t sec = FloorDiv(n, 1000000000) + FloorDiv(ms, 1000);
  s.nanosecond = static_cast<int16_t>(FloorMod(ns, 1000));
  s.microsecond = static_cast<int16_t>(FloorMod(us, 1000));
  s.millisecond = static_cast<int16_t>(FloorMod(ms, 1000));
  AddSecondsTo(s, sec);
}

void StampAddFrames(PlayTimeStamp& s, uint32_t frames, const StampRateArea& area) {
  StampAddFramesAtRate(s, frames, area.frameRate);
}

void StampAddFramesAtRate(PlayTimeStamp& s, uint32_t n, int64_t r) {
  if (r <= 0) return;
  // Total time in ticks, rounded down; the widest n still fits in 64 bits. For n = 1500 at rate
  // 1000, q is 1260000, which gives 0 ticks and 500 ms, and the whole second comes from n / r.
  const int64_t q = int64_t(n) * 840000 / r;
  int32_t ticks = s.subMillisecond + static_cast<int32_t>(q % 840);
  int32_t carryMs = 0;
  // A single carry is enough as long as s starts with less than 840 ticks and less than 1000 ms.
  if (ticks >= 840) ticks -= 840, carryMs = 1;
  int32_t ms = s.millisecond + static_cast<int32_t>((q / 840) % 1000) + carryMs;
  int64_t seconds = int64_t(n) / r;
  if (ms >= 1000) ms -= 1000, ++seconds;
  PlayTimeStamp temp{};
  StampAddSeconds(temp, s, seconds);
  s.year = temp.year;
  s.month = temp.month;
  s.day = temp.day;
  s.reserved = temp.reserved;
  s.hour = temp.hour;
  s.minute = temp.minute;
  s.second = temp.second;
  s.millisecond = static_cast<int16_t>(ms);
  s.subMillisecond = static_cast<int16_t>(ticks);
}

void CycleStamp(PlayTimeStamp& out, const StampBlockEntry& e, const StampRateArea& area,
                bool on) {
  CycleStampAtRate(out, e, area.rateUnit, area.frameRate, on);
}

// Moves the start time on to the last position of the cycle: length 4 and position 1 add 2 frames.
void CycleStampAtRate(PlayTimeStamp& out, const StampBlockEntry& e, int32_t length,
                      int64_t rate, bool on) {
  out = e.start;
  // A position at or past the cycle's end has no frames left to move over.
  if (!on || length < 2 || e.cyclePosition >= length - 1) return;
  StampAddFramesAtRate(out, static_cast<uint32_t>(length - e.cyclePosition - 1), rate);
}

bool ShutterIsOpen(int32_t code, int32_t numerator) {
  return code == 0 || (code == -1 && numerator == 0);
}

// Looks up the numerator in force at the entry's time. The ring holds a count, an index and eight
// 8-byte slots with the value at 0 and the time at 4. An empty ring gives 0, which ShutterIsOpen
// takes as open when the code is -1.
uint16_t ShutterFromHistory(const ExposureInputs& in, int64_t rate) {
  const uint8_t* ring = in.history.data();
  const uint16_t n = Le16(ring), k = Le16(ring + 2);
  if (n == 0 || k > n) return 0;
  // The limits on rate prevent both divisions by zero. At rate 1000 the added time is 19000 / 1000
  // = 19.
  int64_t t = (rate <= 0 || rate >= 1000000) ? 0 : 19000 / (1000000 / rate);
  t += static_cast<int32_t>(in.entry.historyBase);
  const int used = n >= 8 ? 8 : n;
  // Once eight entries have been written, reading starts at slot k % 8 and wraps; before that it
  // starts at slot 0.
  const int start = n >= 8 ? k % 8 : 0;
  auto entry = [&](int i) { return ring + 4 + 8 * ((start + i) % 8); };
  // This value stands if even the first entry is later than t. The loop stops at the first later
  // time, so it relies on entries in time order.
  uint16_t result = Le16(entry(0));
  for (int i = 0; i < used; ++i) {
    const uint8_t* p = entry(i);
    if (static_cast<int32_t>(Le32(p + 4)) > t) break;
    result = Le16(p);
  }
  return result;
}

void ExposureStamp(PlayTimeStamp& out, const ExposureInputs& in, const StampRateArea& area) {
  int16_t code;
  int64_t numerator;
  const Variant v = SelectByArea(in, area, code, numerator);
  ApplyTicks(out, in, v, code, numerator, area.frameRate, area.byte58, true, area.rateUnit);
}

void ExposureStampNs(PlayTimeStampEx& out, const ExposureInputs& in,
                     const StampRateArea& area) {
  int16_t code;
  int64_t numerator;
  const Variant v = SelectByArea(in, area, code, numerator);
  ApplyNanos(out, in, v, code, numerator, area.frameRate, area.byte58, true, area.rateUnit);
}

void ExposureStampAtRate(PlayTimeStamp& out, const ExposureInputs& in, int64_t rate,
                         uint16_t w) {
  // The zeros for c58 and c59 have no effect: SelectByRate does not return F or G, and variant A
  // looks at the rate instead.
  ApplyTicks(out, in, SelectByRate(in, rate, w), in.shutterCode, in.shutterNumerator, rate, 0,
             false, 0);
}

void ExposureStampAtRateNs(PlayTimeStampEx& out, const ExposureInputs& in, int64_t rate,
                           uint16_t w) {
  ApplyNanos(out, in, SelectByRate(in, rate, w), in.shutterCode, in.shutterNumerator, rate, 0,
             false, 0);
}

// Gives at most three digits for v from 0 up, with code as the negative power of ten in seconds:
// 12345 ns becomes 123 with code 7, or 12.3 us. Digits are cut, not rounded, and values from 10 ms
// up stay at 999 with code 5.
void NanosecondsToScaled(int32_t& mantissa, int32_t& code, int64_t v) {
  if (v < 1000) mantissa = static_cast<int32_t>(v), code = 9;
  else if (v <= 9999) mantissa = static_cast<int32_t>(v / 10), code = 8;
  else if (v <= 99999) mantissa = static_cast<int32_t>(v / 100), code = 7;
  else if (v <= 999999) mantissa = static_cast<int32_t>(v / 1000), code = 6;
  else if (v <= 9999999) mantissa = static_cast<int32_t>(v / 10000), code = 5;
  else mantissa = 999, code = 5;
}
