/*
 * Works out when a frame was exposed and for how long, from the fields of a play record. Init
 * collects those fields, taking the exposure from the record's timing words when they are present
 * and otherwise computing it from clock counts. Compute then turns frameTime_, which starts as the
 * block's start time, into the middle of the frame's exposure. It overwrites its own input, so
 * Init must run again before another Compute. The derived classes replace the clock conversions,
 * and CreateFrameInfo chooses between them.
 */
#include "sections/FrameInfo.h"

#include <cmath>
#include <initializer_list>

#include "sections/Gen.h"
#include "sections/StampArith.h"
#include "sections/StampCalendar.h"
#include "sections/VqPlay.h"
#include "zen/calendar/calendar.h"

using zen::Dst;
using zen::LocalCalendar;

// Converting an out-of-range double to an integer is undefined, so such values return INT32_MIN.
// The negated test also catches NaN, for which every comparison is false.
int32_t TruncToInt32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}
int64_t TruncToInt64(double v) {
  // The lower bound is inclusive here because -2 to the 63 is exact as a double and still fits.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(v);
}

namespace {

// Damaged records can push these sums past 64 bits; they wrap instead of
// being undefined.
int64_t Sum(std::initializer_list<int64_t> terms) {
  uint64_t s = 0;
  for (int64_t t : terms) s += static_cast<uint64_t>(t);
  return static_cast<int64_t>(s);
}
// Goes through 64 bits so that large values keep their low 32 bits: 5e9 becomes 705032704. NaN and
// values beyond 64 bits become 0.
uint32_t U32Of(double v) { return static_cast<uint32_t>(TruncToInt64(v)); }
// Rounds half up for values from zero upward, 2.5 giving 3; a result that does not fit is
// INT32_MIN.
int32_t Nearest(double v) { return TruncToInt32(v + 0.5); }
// The part of the second as a fraction: 250 ms and 500 microseconds give 0.2505.
double Fraction(const PlayTimeStamp& t) {
  return (double(t.millisecond) * 1000 + double(t.subMillisecond)) * 1000 / 1e9;
}
// The model's moves run on the standard clock both ways: the fields are read
// as standard time and the result is written back on it. Writing it back on
// the zone's summer clock instead put every summer time an hour late, even
// for a move of nothing.
std::optional<int64_t> StandardTime(const PlayTimeStamp& t) {
  return LocalCalendar::toTime(CalendarFieldsOf(t), Dst::Standard);
}
// Holds two values for each variant, at v and v + 2, in ticks of the 70 MHz clock: variant 0 uses
// 105 and 100, variant 1 uses 70 and 68.
constexpr int32_t kModelTable[4] = {105, 70, 100, 68};
// 32-bit difference that wraps as the counters do.
int32_t Minus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

// ---- shared arithmetic

int64_t CFrameInfo::FramesToNs(int64_t frames, uint32_t fps) {
  if (fps == 0) return 0;
  const uint64_t mag = frames < 0 ? 0 - static_cast<uint64_t>(frames) : uint64_t(frames);
  // Whole seconds are multiplied as integers and only the remainder goes through double, so long
  // recordings lose no precision. 3001 frames at 3000 per second give 1 s plus 333333 ns. Working
  // on the magnitude makes negative frames round as the mirror image of positive ones.
  const uint64_t q = mag / fps, r = mag % fps;
  const int64_t v = Sum({static_cast<int64_t>(q * 1000000000ull),
                         TruncToInt64(double(r) / double(fps) * 1e9 + 0.5)});
  return frames < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
}

// Converts a frame number to periods of the base rate when the rate changes at switchFrame_.
// Outside the stretch from 0 to the switch each frame takes divisor_ + 1 periods: with divisor 1
// and switch 100, frame 110 becomes 120, frame 50 stays 50 and frame -5 becomes -10.
int64_t CFrameInfo::EffectiveFrameNumber() const {
  const int64_t f = frame_, d = divisor_, s = switchFrame_;
  if (d == 0) return f;
  if (f < 0) return f * (d + 1);
  if (f >= s) return (f - s) * (d + 1) + s;
  return f;
}

// Accepts the bounds in either order. ExposureLimits can return a maximum below the minimum when
// the open shutter time is very short.
uint32_t CFrameInfo::Clamp(uint32_t v, uint32_t a, uint32_t b) {
  const uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
  return v < lo ? lo : (v > hi ? hi : v);
}

// Gives the shortest and longest exposure in microseconds. The minimum is never below 3, and the
// open shutter time caps the maximum. On failure both outputs stay as they were, so callers must
// test the result.
bool CFrameInfo::ExposureLimits(uint32_t& minUs, uint32_t& maxUs, uint32_t fps, uint16_t p1,
                                uint16_t p2) const {
  if (fps == 0 || p1 % 4 != 0 || p2 % 16 != 0) return false;
  const uint16_t t = TicksPerCount(p2);
  const int32_t lo = CountsToUs(MinCounts(t), t);
  const int32_t hi = CountsToUs(MaxCounts(fps, t), t);
  minUs = lo < 3 ? 3u : static_cast<uint32_t>(lo);
  maxUs = static_cast<uint32_t>(hi);
  if (maxUs > openShutter_) maxUs = openShutter_;
  return true;
}

// Finds the start of the period that contains t, in nanoseconds from the whole second, moved
// earlier by the phase in degrees. At 1000 frames per second, 2.5 ms with phase 90 gives 1.75 ms.
// The result is negative when the phase reaches back past the second.
int64_t CFrameInfo::PeriodStart(const PlayTimeStamp& t, uint32_t fps, uint16_t phase) {
  if (fps == 0) return 0;  // no period to place the frame in
  const double k = std::trunc(Fraction(t) * fps);
  return TruncToInt64((k - phase / 360.0) / fps * 1e9);
}

// Like PeriodStart, but a time more than limitNs after the start counts towards the next period.
// At 1000 frames per second with phase 0 and a limit of 0.2 ms, 2.1 ms gives 2 ms and 2.5 ms gives
// 3 ms.
int64_t CFrameInfo::PeriodBoundary(const PlayTimeStamp& t, uint32_t fps, uint16_t phase,
                                   int64_t limitNs) {
  if (fps == 0) return 0;
  const double s = Fraction(t);
  const double f = (std::trunc(s * fps) - phase / 360.0) / fps;
  if (s > f + double(limitNs) / 1e9) return TruncToInt64((f + 1.0 / fps) * 1e9);
  return TruncToInt64(f * 1e9);
}

// Returns how far t lies inside its period, 0.5 ms for 2.5 ms at 1000 frames per second. It
// applies to frames from 0 on and when flag is set.
int64_t CFrameInfo::PeriodOffset(const PlayTimeStamp& t, uint32_t fps, int64_t x, bool flag) {
  if (!flag || x < 0 || fps == 0) return 0;
  const int64_t sub = (int64_t(t.millisecond) * 1000 + t.subMillisecond) * 1000;
  return sub - TruncToInt64(std::trunc(Fraction(t) * fps) / fps * 1e9);
}

// Adds ns to t and to the nanoseconds t cannot hold, which travel in leftover from call to call.
// On failure neither is changed. A base of 0 counts as failure too.
bool CFrameInfo::AddNs(PlayTimeStamp& t, int64_t& leftover, int64_t ns) {
  const auto base = StandardTime(t);
  if (!base || *base == 0) return false;
  const int64_t total = Sum({(int64_t(t.millisecond) * 1000 + t.subMillisecond) * 1000,
                             leftover, ns});
  // Flooring keeps the remainder from 0 up for negative totals: -1 ns becomes one second less plus
  // 999999999 ns, so the millisecond field never goes negative.
  const int64_t sec = FloorDiv(total, 1000000000);
  const int64_t rem = total - sec * 1000000000;
  const auto f = LocalCalendar::toFields(Sum({*base, sec}), Dst::Standard);
  if (!f) return false;
  SetCalendarFields(t, *f);
  t.millisecond = static_cast<int16_t>(rem / 1000000);
  t.subMillisecond = static_cast<int16_t>((rem / 1000) % 1000);
  leftover = rem % 1000;
  return true;
}

// A whole number of microseconds leaves no nanoseconds behind, so the local leftover can be
// dropped.
bool CFrameInfo::AddUs(PlayTimeStamp& t, int64_t us) {
  int64_t leftover = 0;
  const int64_t ns = static_cast<int64_t>(static_cast<uint64_t>(us) * 1000u);
  return AddNs(t, leftover, ns);
}

// Computes the first time minus the second, each with its leftover nanoseconds. A time the
// calendar cannot convert counts as second 0.
int64_t CFrameInfo::NsDifference(const PlayTimeStamp& t1, int64_t l1, const PlayTimeStamp& t2,
                                 int64_t l2) {
  const int64_t s1 = StandardTime(t1).value_or(0), s2 = StandardTime(t2).value_or(0);
  const int64_t sub1 = (int64_t(t1.millisecond) * 1000 + t1.subMillisecond) * 1000 + l1;
  const int64_t sub2 = (int64_t(t2.millisecond) * 1000 + t2.subMillisecond) * 1000 + l2;
  const int64_t secs = static_cast<int64_t>(static_cast<uint64_t>(s1 - s2) * 1000000000u);
  return Sum({secs, sub1, -sub2});
}

// The fraction of t is cleared because callers have already worked it into ns through PeriodStart
// or PeriodBoundary; keeping it would count it twice. Rounding goes through AddUs so that a carry
// can reach the seconds and the date.
void CFrameInfo::AddRounded(PlayTimeStamp& t, int64_t ns) {
  t.millisecond = 0;
  t.subMillisecond = 0;
  int64_t leftover = 0;
  AddNs(t, leftover, ns);
  if (leftover >= 500) AddUs(t, 1);
}

bool CFrameInfo::IsZeroTime(const PlayTimeStamp& t) {
  return t.year == 0 && t.month == 0 && t.day == 0 && t.hour == 0 && t.minute == 0 &&
         t.second == 0;
}

bool CFrameInfo::ModelFits(uint16_t pA, int32_t k, double fps, uint16_t pB, int32_t base,
                           int32_t q) {
  const double t = pA / 16 + base;
  // The divisor is the shortest period in ticks. With pA and pB 0, base 10 and k 69 it is 3 * 10 +
  // 69 + 1 = 100, so rates from 700000 up do not fit.
  if (7e7 / ((pB / 4 + 3) * t + k + 1) <= fps) return false;
  // In double: the truncated count may be the lowest value, which less 2
  // would leave 64 bits.
  return double(TruncToInt64((7e7 / fps - (k - q + 3)) / t)) - 2 >= 1 - std::floor(-(q / t));
}

// Prefers variant 0 and takes variant 1 from 100000 frames per second or when variant 0 does not
// fit. At those high rates variant is set even if the result is false; in the other failing cases
// it is left alone. Callers must therefore test the result and start with a negative value.
bool CFrameInfo::SelectModel(uint32_t fps, uint16_t pA, uint16_t pB, int32_t& variant) {
  if (pA % 16 != 0 || pB % 4 != 0) return false;
  const bool r = ModelFits(pA, 69, fps, pB, 10, 68);
  if (fps >= 100000) {
    variant = 1;
    return r;
  }
  if (ModelFits(pA, 104, fps, pB, 10, 100)) {
    variant = 0;
    return true;
  }
  if (ModelFits(pA, 69, 100000, pB, 10, 68)) {
    variant = 1;
    return true;
  }
  return false;
}

// ---- base clock model (20 ns ticks)

int32_t CFrameInfo::UsToCounts(uint32_t us, uint16_t t) const {
  // One count is t ticks of 0.02 microseconds: with t = 10, 100 microseconds are 500 counts.
  return Nearest(double(us) / (double(t) * 2e-8 * 1e6));
}
int32_t CFrameInfo::CountsToUs(int32_t n, uint16_t t) const {
  return Nearest(double(n) * double(t) * 0.02);
}
// Adding 0.99 before the cut rounds up nearly every fraction: t = 10 gives 8.5, then 9, plus 2 is
// 11.
int32_t CFrameInfo::MinCounts(uint16_t t) const { return TruncToInt32(85.0 / t + 0.99) + 2; }
// The longest exposure is the frame period less 1.52 microseconds, then less two counts. At 1000
// frames per second and t = 10 that is 4992 - 2 = 4990. Minus wraps, so the INT32_MIN of a failed
// conversion does not overflow.
int32_t CFrameInfo::MaxCounts(uint32_t fps, uint16_t t) const {
  return Minus(TruncToInt32((1.0 / fps - 1.52e-6) / (double(t) * 2e-8)), 2);
}
// The result keeps 16 bits, so it holds up to 65535 ticks, about 1310 microseconds.
uint16_t CFrameInfo::UsToTicks(uint32_t us) const {
  return static_cast<uint16_t>(TruncToInt64(double(us) / 0.02));
}

// Returns the exposure the clock can really produce by rounding to counts and back, within the
// limits. A request of 0 means the longest exposure, while a result of 0 means the parameters were
// rejected.
uint32_t CFrameInfo::ExposureUs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2,
                                bool fine) const {
  uint32_t lo = 0, hi = 0;
  if (!ExposureLimits(lo, hi, fps, p1, p2)) return 0;
  if (us == 0) return hi;
  // Fine exposures may be shorter than the smallest count, so they skip the rounding and the lower
  // limit; ExposureNs then measures them in single ticks.
  if (fine && us < lo) return us;
  const uint16_t t = TicksPerCount(p2);
  return Clamp(static_cast<uint32_t>(CountsToUs(UsToCounts(us, t), t)), lo, hi);
}

uint32_t CFrameInfo::ExposureNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2,
                                bool fine) const {
  const uint32_t e = ExposureUs(us, fps, p1, p2, fine);
  if (e == 0) return 0;
  const uint16_t t = TicksPerCount(p2);
  const int32_t n = UsToCounts(e, t), lo = MinCounts(t), hi = MaxCounts(fps, t);
  if (fine && static_cast<int64_t>(e) < CountsToUs(lo, t))
    return U32Of(double(UsToTicks(e)) * 2e-8 * 1e9);
  // Counts times ticks per count times 20 ns: 500 counts of 10 ticks are 100000 ns.
  return U32Of(double(Clamp(uint32_t(n), uint32_t(lo), uint32_t(hi))) * (p2 / 16 + 10) * 2e-8 *
               1e9);
}

// The exposure is taken to end with the frame's period, so the middle is the start of the next
// period less half of x. At 1000 frames per second, frame 0 with 200000 ns lies 0.9 ms after the
// period start. The last argument matters to the Vq2 version.
PlayTimeStamp CFrameInfo::ShiftedTime(const PlayTimeStamp& time, int64_t frames, uint32_t fps,
                                      uint16_t phase, uint32_t x, uint32_t) const {
  PlayTimeStamp r = time;
  AddRounded(r, Sum({FramesToNs(Sum({frames, 1}), fps), PeriodStart(time, fps, phase),
                     -int64_t(x / 2)}));
  return r;
}

// Here the exposure starts at the period boundary, so half of it is added. An unset reference time
// leaves frameTime_ as it is.
void CFrameInfo::TimeNative() {
  if (IsZeroTime(referenceTime_)) return;
  const int64_t v = Sum({PeriodBoundary(frameTime_, frameRate_, phase_, exposureNs_),
                         FramesToNs(frame_, frameRate_), int64_t(exposureNs_ / 2)});
  AddRounded(frameTime_, v);
}

// Uses the timing record: the counted exposure is added to the period boundary to reach the end of
// the exposure, and half the exposure is taken off again. Frames are counted from the trigger
// offset, at the adjusted rate.
void CFrameInfo::TimeNativeRec() {
  const int64_t n = EffectiveFrameNumber();
  const uint32_t f = AdjustedFrameRate();
  const int64_t v = Sum({FramesToNs(n - triggerOffset_, f),
                         PeriodBoundary(frameTime_, f, phase_, exposureNs_),
                         PeriodOffset(referenceTime_, f, n, triggerReset_),
                         int64_t(countExposureNs_), -int64_t(exposureNs_ / 2)});
  AddRounded(frameTime_, v);
}

void CFrameInfo::TimeCompat1() {
  if (IsZeroTime(referenceTime_)) return;
  const int64_t v = Sum({FramesToNs(int64_t(frame_) + 1, frameRate_),
                         PeriodStart(frameTime_, frameRate_, phase_), -int64_t(exposureNs_ / 2)});
  AddRounded(frameTime_, v);
}

void CFrameInfo::TimeCompat1Rec() {
  frameTime_ = ShiftedTime(frameTime_, EffectiveFrameNumber() - triggerOffset_,
                           AdjustedFrameRate(), phase_, exposureNs_, 0);
}

// Frames come in pairs that share one period at half the rate: the first is timed at the middle of
// its exposure, the second at the middle of the gap that follows.
void CFrameInfo::Straddle() {
  const uint32_t hr = AdjustedFrameRate() / 2;
  const int64_t n = EffectiveFrameNumber() - triggerOffset_;
  int64_t k, lim;
  if (pairOrder_) {
    // Even frames open a pair here, so flooring gives both the same number: 4 and 5 belong to pair
    // 2, -2 and -1 to pair -1.
    k = FloorDiv(n, 2);
    lim = int64_t(tick30Ns_) + exposureNs_;
  } else {
    // Odd frames open a pair here, so the halves round up: 5 and 6 both belong to pair 3.
    k = -FloorDiv(-n, 2);
    lim = int64_t(straddleGapNs_) + straddleDelayNs_ + tick30Ns_ + exposureNs_;
  }
  const int64_t T = FramesToNs(k, hr);
  const int64_t B = PeriodBoundary(frameTime_, hr, phase_, lim);
  // The odd case compares with zero because the remainder of a negative odd number is -1, not 1.
  const bool first = pairOrder_ ? (n % 2 == 0) : (n % 2 != 0);
  if (first)
    AddRounded(frameTime_, Sum({T, B, int64_t(tick30Ns_), int64_t(exposureNs_ / 2)}));
  else
    AddRounded(frameTime_, Sum({T, B, int64_t(straddleDelayNs_), int64_t(straddleGapNs_ / 2),
                                int64_t(tick30Ns_), int64_t(exposureNs_)}));
}

void CFrameInfo::Init(const BaseGen* gen, const VqPlay& play, int32_t block, int32_t frame,
                      uint8_t) {
  blockArg_ = block;
  frameArg_ = frame;
  const auto rec = play.Record();
  // Reads past the end of the record give 0, so a short record yields zero fields instead of
  // reading outside it.
  auto u8 = [&](std::size_t o) -> uint8_t { return o < rec.size() ? rec[o] : 0; };
  auto u16 = [&](std::size_t o) { return static_cast<uint16_t>((u8(o) << 8) | u8(o + 1)); };
  auto u32 = [&](std::size_t o) { return (uint32_t(u16(o)) << 16) | u16(o + 2); };
  const bool mode4 = play.IsTriggerMode4();
  // The in-use word is signed: a negative word is not a block in use.
  valid_ = static_cast<int16_t>(u16(VqPlay::kTableOffset + 2)) >= (mode4 ? 3 : 1);
  frameTimeMode_ = gen ? gen->GetFTimeMode() : 255;
  exposureCode_ = play.ExposureTimmingCode();
  baseEst_ = play.GetESTMode();
  const auto* vqGen = dynamic_cast<const VqGen*>(gen);
  timingCode_ = vqGen ? vqGen->GetTimingCode() : 0;
  frame_ = frame;
  // The upper 24 bits are all ones and the low byte is the block's: block 3 is stored as
  // 0xFFFFFF03, which is -253.
  blockIndex_ = static_cast<int32_t>((uint32_t(-1) & ~0xFFu) | (uint32_t(block) & 0xFFu));
  openShutter_ = u32(1600);
  // The code selects the source of the exposure: -1 reads microseconds directly, 0 uses the open
  // shutter time and others use the reciprocal of the speed, cut to whole microseconds, so 1024
  // gives 976. A speed of 0 gives 0 rather than a division by zero.
  const int8_t code = static_cast<int8_t>(u8(1626));
  if (code == -1) {
    exposureUs_ = static_cast<uint32_t>(play.GetShutterNumerator());
  } else if (code == 0) {
    exposureUs_ = openShutter_;
  } else {
    const uint32_t s = static_cast<uint32_t>(play.GetShutterSpeed());
    exposureUs_ = s != 0 ? U32Of(1.0 / double(s) * 1e6) : 0;
  }
  fine_ = play.IsFineExposure() != 0;
  frameRate_ = u32(1540);
  param1_ = u16(1544);
  param2_ = u16(1546);
  phase_ = play.GetExposureOffset();
  // In this mode the blocks share the start of block 0 as their reference, and triggerOffset_
  // makes up for where this block's record begins.
  const int32_t refBlock = mode4 ? 0 : block;
  triggerOffset_ = mode4 ? play.GetRecordStart(block) : 0;
  referenceTime_ = play.GetBlockStartTime(refBlock);
  frameTime_ = play.GetBlockStartTime(block);
  timing_ = play.GetTimingRecord();
  // A is the clock rate that turns the other timing words from ticks into seconds; the fourth word
  // packs D and E into its halves. An A of 0 means there is no timing record, and the exposure is
  // computed from the shutter fields instead.
  const uint64_t A = timing_[0], B = timing_[1], C = timing_[2];
  const uint64_t D = timing_[3] >> 16, E = timing_[3] & 0xFFFF;
  if (A != 0) {
    const double R = (play.CheckModeFlags() || (play.IsESTActive() && play.IsAEST()))
                         ? double(B) / double(A)
                         : double(B) * double(E) / double(A);
    // A stored D takes precedence: 500 ticks at 50 MHz are 10 microseconds. Without it the
    // exposure equals the counted one.
    exposureSec_ = D != 0 ? double(D) / double(A) : R;
    exposureNs_ = U32Of(exposureSec_ * 1e9 + 0.5);
    countExposureSec_ = R;
    countExposureNs_ = U32Of(R * 1e9 + 0.5);
    gapSec_ = double(static_cast<uint32_t>(B + C)) * double(E) / double(A);
    gapNs_ = U32Of(gapSec_ * 1e9 + 0.5);
    aest_ = play.IsAEST();
    divisor_ = play.IsVariableFrameRate() ? u16(1750) : 0;
    uint32_t sw = u32(1780);
    if (play.GetRecordStart(refBlock) > 0) sw -= static_cast<uint32_t>(play.GetTriggerValue());
    // The subtraction runs unsigned and wraps, so a stored 0 becomes -1 after the cast.
    switchFrame_ = static_cast<int32_t>(sw - 1);
    triggerReset_ = play.IsTriggerReset();
    straddling_ = play.CheckModeFlags();
    pairOrder_ = !(play.GetBlockFlags(block) & 8u);
    straddleDelay_ = static_cast<int32_t>(u16(1784) & 0xFFF);
    straddleDelayNs_ = static_cast<uint32_t>(uint64_t(straddleDelay_) * 1000000000ull / A);
    const uint64_t g = (uint64_t(param2_) / 4 + 1) * E + 110;
    // The factor is at most 16384 * 65535 + 110, so multiplying by 1e9 stays near 1.1e18 and fits
    // in 64 bits.
    straddleGapNs_ = static_cast<uint32_t>(g * 1000000000ull / A);
    straddleGapSec_ = double(g) / double(A);
    // The length of 30 clock ticks in nanoseconds, 600 at 50 MHz.
    tick30Ns_ = static_cast<uint32_t>(30000000000ull / A);
  } else {
    exposureNs_ = ExposureNs(exposureUs_, frameRate_, param1_, param2_, fine_);
    exposureSec_ = exposureNs_ / 1e9;
    countExposureNs_ = 0;
    countExposureSec_ = 0;
    gapNs_ = GapNs(exposureUs_, frameRate_, param1_, param2_, exposureCode_);
    gapSec_ = gapNs_ / 1e9;
  }
}

// An invalid block, or a request for the other exposure where the record already uses it, clears
// both times and returns false. Straddling is tested before the exposure code because it replaces
// those formulas altogether. An unknown code also returns false but leaves the times as Init set
// them.
bool CFrameInfo::Compute(bool useEst) {
  if (!valid_ || (useEst && baseEst_)) {
    referenceTime_ = PlayTimeStamp{};
    frameTime_ = PlayTimeStamp{};
    return false;
  }
  const bool rec = timing_[0] != 0;
  if (straddling_) {
    Straddle();
    return true;
  }
  switch (exposureCode_) {
    case 0: rec ? TimeNativeRec() : TimeNative(); break;
    case 1: rec ? TimeCompat1Rec() : TimeCompat1(); break;
    case 2: rec ? TimeCompat2Rec() : TimeCompat2(); break;
    default: return false;
  }
  return true;
}

// ---- Vq2: 50 MHz clock

int32_t CFrameInfoVq2::UsToCounts(uint32_t us, uint16_t t) const {
  return Nearest(double(us) * 5e7 / 1e6 / t);
}
int32_t CFrameInfoVq2::CountsToUs(int32_t n, uint16_t t) const {
  // The product is formed unsigned because it may pass 32 bits, where signed arithmetic would be
  // undefined.
  const uint32_t m = static_cast<uint32_t>(n) * t;
  return Nearest(double(m) * 1e6 / 5e7);
}
int32_t CFrameInfoVq2::MaxCounts(uint32_t fps, uint16_t t) const {
  // Unlike the base clock this takes no two counts off: 1000 frames per second and t = 9 give
  // 49840 / 9, cut to 5537.
  return TruncToInt32((1.0 / fps - 3.2e-6) * 5e7 / t);
}

// Fine exposures get no exception here, so short requests are raised to the lower limit.
uint32_t CFrameInfoVq2::ExposureUs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2,
                                   bool) const {
  uint32_t lo = 0, hi = 0;
  if (!ExposureLimits(lo, hi, fps, p1, p2)) return 0;
  if (us == 0) return hi;
  const uint16_t t = TicksPerCount(p1);
  return Clamp(static_cast<uint32_t>(CountsToUs(UsToCounts(us, t), t)), lo, hi);
}

uint32_t CFrameInfoVq2::ExposureNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2,
                                   bool) const {
  const uint32_t e = ExposureUs(us, fps, p1, p2, false);
  if (e == 0) return 0;
  const uint16_t t = TicksPerCount(p1);
  const uint32_t n = Clamp(uint32_t(UsToCounts(e, t)), uint32_t(MinCounts(t)),
                           uint32_t(MaxCounts(fps, t)));
  return U32Of(double(n) * t * 2e-8 * 1e9);
}

// The gap is the part of the longest exposure that the actual one leaves unused: with t = 10, 4984
// - 4000 counts are 196800 ns. Code 0 has no gap, and an exposure at or above the maximum gives 0.
uint32_t CFrameInfoVq2::GapNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2,
                              uint8_t code) const {
  const uint32_t e = ExposureUs(us, fps, p1, p2, false);
  if (e == 0) return 0;
  const uint16_t t = TicksPerCount(p1);
  const int64_t n = UsToCounts(e, t);
  int64_t gap = 0;
  if (code != 0) {
    const int64_t m = MaxCounts(fps, t);
    if (m > n) gap = m - n;
  }
  return U32Of(double(gap) * t * 2e-8 * 1e9);
}

// Here b is the end of the exposure and b - x its start; the middle is reached from the start by
// half their distance. The leftovers carry the nanoseconds through each step, so rounding to
// microseconds happens once, at the end.
PlayTimeStamp CFrameInfoVq2::ShiftedTime(const PlayTimeStamp& time, int64_t frames, uint32_t fps,
                                         uint16_t phase, uint32_t x, uint32_t g) const {
  const int64_t b = Sum({PeriodStart(time, fps, phase), FramesToNs(frames, fps), int64_t(g)});
  PlayTimeStamp zero = time;
  zero.millisecond = 0;
  zero.subMillisecond = 0;
  PlayTimeStamp end = zero, start = zero;
  int64_t le = 0, ls = 0;
  AddNs(end, le, b);
  AddNs(start, ls, Sum({b, -int64_t(x)}));
  const int64_t half = NsDifference(end, le, start, ls) / 2;
  AddNs(start, ls, half);
  if (ls >= 500) AddUs(start, 1);
  return start;
}

// In contrast to ShiftedTime, b is the start of the exposure here and the end lies exposureNs_
// later. Adding 1 before halving rounds up: 5 ns give 3.
PlayTimeStamp CFrameInfoVq2::Middle(const PlayTimeStamp& time, int64_t n) const {
  const int64_t b = Sum({PeriodStart(time, frameRate_, phase_), FramesToNs(n, frameRate_),
                         int64_t(gapNs_)});
  PlayTimeStamp zero = time;
  zero.millisecond = 0;
  zero.subMillisecond = 0;
  PlayTimeStamp start = zero, end = zero;
  int64_t ls = 0, le = 0;
  AddNs(start, ls, b);
  AddNs(end, le, Sum({b, int64_t(exposureNs_)}));
  const int64_t half = Sum({NsDifference(end, le, start, ls), 1}) / 2;
  AddNs(start, ls, half);
  if (ls >= 500) AddUs(start, 1);
  return start;
}

// Works like the base version but with the plain frame number and rate, so a change of rate within
// the recording plays no part.
void CFrameInfoVq2::TimeNativeRec() {
  const int64_t v = Sum({FramesToNs(int64_t(frame_) - triggerOffset_, frameRate_),
                         PeriodBoundary(frameTime_, frameRate_, phase_, exposureNs_),
                         int64_t(countExposureNs_), -int64_t(exposureNs_ / 2)});
  AddRounded(frameTime_, v);
}

void CFrameInfoVq2::TimeCompat1() {
  if (IsZeroTime(referenceTime_)) return;
  frameTime_ = Middle(frameTime_, frame_);
}

void CFrameInfoVq2::TimeCompat1Rec() {
  frameTime_ = ShiftedTime(frameTime_, int64_t(frame_) - triggerOffset_, frameRate_, phase_,
                           exposureNs_, gapNs_);
}

// ---- Vq6: 70 MHz clock, two timing variants

int32_t CFrameInfoVq6::UsToCounts(uint32_t us, uint16_t t) const {
  // This clock makes 70 ticks in a microsecond: with t = 10, 100 microseconds are 700 counts.
  return Nearest(double(us) / (double(t) * (1 / 7e7) * 1e6));
}
int32_t CFrameInfoVq6::CountsToUs(int32_t n, uint16_t t) const {
  return Nearest(double(n) * double(t) * (1.0 / 70));
}
// With 70 ticks per microsecond the 16-bit result wraps from about 936 microseconds.
uint16_t CFrameInfoVq6::UsToTicks(uint32_t us) const {
  return static_cast<uint16_t>(TruncToInt64(double(us) / (1.0 / 70)));
}
// v must be 0 or 1, since it indexes the table. With t = 10, variant 0 gives 10 + 1 = 11 counts
// and variant 1 gives 7 + 1 = 8.
int32_t CFrameInfoVq6::MinCountsModel(uint16_t t, int32_t v) const {
  return TruncToInt32(double(kModelTable[v + 2]) / t + 0.99) + 1;
}
// The variant sets the overhead taken off the period, 6 ticks for 0 and 3 for 1. At 1000 frames
// per second, t = 10 and variant 1, 69997 ticks make 6999 counts, less 2 is 6997.
int32_t CFrameInfoVq6::MaxCountsModel(uint32_t fps, uint16_t t, int32_t v) const {
  return Minus(TruncToInt32((1.0 / fps - double(kModelTable[v] - kModelTable[v + 2] + 1) / 7e7) *
                            7e7 / t),
               2);
}

uint32_t CFrameInfoVq6::ExposureUs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2,
                                   bool) const {
  uint32_t lo = 0, hi = 0;
  if (!ExposureLimits(lo, hi, fps, p1, p2)) return 0;
  if (us == 0) return hi;
  const uint16_t t = TicksPerCount(p1);
  return Clamp(static_cast<uint32_t>(CountsToUs(UsToCounts(us, t), t)), lo, hi);
}

uint32_t CFrameInfoVq6::ExposureNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2,
                                   bool) const {
  const uint32_t e = ExposureUs(us, fps, p1, p2, false);
  if (e == 0) return 0;
  int32_t v = -1;
  // Without a model that fits the rate there is no count range to clamp to.
  if (!SelectModel(fps, p1, p2, v) || v < 0) return 0;
  const uint16_t t = TicksPerCount(p1);
  const uint32_t n = Clamp(uint32_t(UsToCounts(e, t)), uint32_t(MinCountsModel(t, v)),
                           uint32_t(MaxCountsModel(fps, t, v)));
  return U32Of(double(n) * t * 2e-8 * 1e9);
}

uint32_t CFrameInfoVq6::GapNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2,
                              uint8_t code) const {
  const uint32_t e = ExposureUs(us, fps, p1, p2, false);
  if (e == 0) return 0;
  int32_t v = -1;
  // The largest count depends on the variant, so without one no gap can be given. The test also
  // keeps a negative v away from the table.
  if (!SelectModel(fps, p1, p2, v) || v < 0) return 0;
  const uint16_t t = TicksPerCount(p1);
  const int64_t n = UsToCounts(e, t);
  int64_t gap = 0;
  if (code != 0) {
    const int64_t m = MaxCountsModel(fps, t, v);
    if (m > n) gap = m - n;
  }
  return U32Of(double(gap) * t * 2e-8 * 1e9);
}

// The head kind is tested before the device tag, so kinds 1 and 2 get the 50 MHz model whatever
// the tag says. The space at the end of the tag is part of the comparison. The object holds no
// frame until Init has run.
std::unique_ptr<CFrameInfo> CreateFrameInfo(const VqPlay& play) {
  const int16_t kind = play.GetHeadKind();
  if (kind == 1 || kind == 2) return std::make_unique<CFrameInfoVq2>();
  if (play.GetDeviceTag() == "vq6 ") return std::make_unique<CFrameInfoVq6>();
  return std::make_unique<CFrameInfo>();
}
