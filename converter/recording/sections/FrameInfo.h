// Camera timing model of the Vq series: the exposure-centre time of one frame
// of one block, from the block's start time, the frame rate, the exposure
// settings, the timing mode and (in newer records) the clock counts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sections/Play.h"

// Works out the point in time that belongs to one frame of one block, together with its exposure
// length. CreateFrameInfo supplies the object, Init takes the header, the recording conditions,
// the block and the frame, and Compute takes nothing but a flag, so it depends on what Init left
// behind. The TimeNative and TimeCompat methods have no parameters and no result: they pass data
// through the protected members, and FrameTime reads its answer from there. Two subclasses replace
// the unit conversions and part of the timing methods. With this much shared state, one object
// serves one calculation at a time.
class BaseGen;
class VqPlay;

// Truncation toward zero with the processor's answer for what does not fit:
// NaN and out-of-range values give the type's lowest value, never undefined
// behaviour.
int32_t TruncToInt32(double v);
int64_t TruncToInt64(double v);

class CFrameInfo {
 public:
  CFrameInfo() = default;
  // Has to stay virtual: CreateFrameInfo hands out objects through a base-class pointer, and the
  // caller's unique_ptr deletes them through it.
  virtual ~CFrameInfo() = default;

  virtual uint32_t ExposureUs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2, bool fine) const;
  virtual uint32_t ExposureNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2, bool fine) const;
  virtual void TimeNative();
  virtual void TimeNativeRec();
  virtual void TimeCompat1();
  virtual void TimeCompat1Rec();
  // The qualified name switches virtual dispatch off, so this runs the base arithmetic even in a
  // subclass that overrides TimeCompat1. Such a subclass needs its own TimeCompat2 as well, as
  // CFrameInfoVq2 has.
  virtual void TimeCompat2() { CFrameInfo::TimeCompat1(); }
  // Unlike TimeCompat2 this call is virtual, so a subclass that overrides TimeCompat1Rec changes
  // both modes at once.
  virtual void TimeCompat2Rec() { TimeCompat1Rec(); }
  // Integer division drops the remainder before 10 is added: p = 160 gives 20, and so does p =
  // 175.
  virtual uint16_t TicksPerCount(uint16_t p) const { return static_cast<uint16_t>(p / 16 + 10); }
  virtual int32_t UsToCounts(uint32_t us, uint16_t t) const;
  virtual int32_t CountsToUs(int32_t n, uint16_t t) const;
  virtual int32_t MinCounts(uint16_t t) const;
  virtual int32_t MaxCounts(uint32_t fps, uint16_t t) const;
  virtual uint16_t UsToTicks(uint32_t us) const;
  virtual PlayTimeStamp ShiftedTime(const PlayTimeStamp& time, int64_t frames, uint32_t fps,
                                    uint16_t phase, uint32_t exposureNs, uint32_t gapNs) const;
  // The base model has no gap and ignores its arguments; the casts to void just keep
  // unused-parameter warnings away.
  virtual uint32_t GapNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2, uint8_t code) const {
    (void)us, (void)fps, (void)p1, (void)p2, (void)code;
    return 0;
  }

  void Init(const BaseGen* gen, const VqPlay& play, int32_t block, int32_t frame, uint8_t code);
  bool Compute(bool useEst);

  const PlayTimeStamp& FrameTime() const { return frameTime_; }
  // Returns a mutable reference, so a caller can change the stored reference time in place.
  // FrameTime, by contrast, is read-only.
  PlayTimeStamp& ReferenceTime() { return referenceTime_; }
  int64_t EffectiveFrameNumber() const;
  void SetOpenShutter(uint32_t us) { openShutter_ = us; }

  // Shared arithmetic, public for the tests.
  static int64_t FramesToNs(int64_t frames, uint32_t fps);
  static uint32_t Clamp(uint32_t v, uint32_t a, uint32_t b);
  bool ExposureLimits(uint32_t& minUs, uint32_t& maxUs, uint32_t fps, uint16_t p1,
                      uint16_t p2) const;
  static int64_t PeriodStart(const PlayTimeStamp& t, uint32_t fps, uint16_t phase);
  static int64_t PeriodBoundary(const PlayTimeStamp& t, uint32_t fps, uint16_t phase,
                                int64_t limitNs);
  static int64_t PeriodOffset(const PlayTimeStamp& t, uint32_t fps, int64_t x, bool flag);
  // Calendar arithmetic on standard time; false when a conversion fails.
  static bool AddNs(PlayTimeStamp& t, int64_t& leftover, int64_t ns);
  static bool AddUs(PlayTimeStamp& t, int64_t us);
  static int64_t NsDifference(const PlayTimeStamp& t1, int64_t l1, const PlayTimeStamp& t2,
                              int64_t l2);
  // time += ns after the sub-second part was moved into the offset.
  static void AddRounded(PlayTimeStamp& t, int64_t ns);
  static bool ModelFits(uint16_t pA, int32_t k, double fps, uint16_t pB, int32_t base,
                        int32_t q);
  static bool SelectModel(uint32_t fps, uint16_t pA, uint16_t pB, int32_t& variant);

 protected:
  static bool IsZeroTime(const PlayTimeStamp& t);
  // While straddling_ is set, the lowest bit is cleared so that the rate is even and halves
  // without a remainder: 1001 becomes 1000, and 1000 stays as it is.
  uint32_t AdjustedFrameRate() const { return straddling_ ? (frameRate_ & ~1u) : frameRate_; }
  void Straddle();

  bool valid_ = false;
  uint8_t frameTimeMode_ = 0;
  uint8_t exposureCode_ = 0;
  bool baseEst_ = false;
  uint8_t timingCode_ = 0;
  int32_t frame_ = 0;
  // Starts at -1, which is no block index, so that an object not yet set up does not appear to
  // refer to block 0.
  int32_t blockIndex_ = -1;
  uint32_t exposureUs_ = 0;
  uint32_t frameRate_ = 0;
  bool fine_ = false;
  uint16_t param1_ = 0, param2_ = 0;
  uint16_t phase_ = 0;
  PlayTimeStamp referenceTime_;
  PlayTimeStamp frameTime_;
  int32_t blockArg_ = 0, frameArg_ = 0;
  uint32_t openShutter_ = 0;
  uint32_t exposureNs_ = 0;
  double exposureSec_ = 0;
  uint32_t countExposureNs_ = 0;
  double countExposureSec_ = 0;
  uint32_t gapNs_ = 0;
  double gapSec_ = 0;
  int32_t triggerOffset_ = 0;
  std::array<uint32_t, 5> timing_{};
  bool aest_ = false;
  uint16_t divisor_ = 0;
  int32_t switchFrame_ = 0;
  bool triggerReset_ = false;
  bool straddling_ = false;
  bool pairOrder_ = false;
  int32_t straddleDelay_ = 0;
  uint32_t straddleDelayNs_ = 0;
  uint32_t straddleGapNs_ = 0;
  double straddleGapSec_ = 0;
  uint32_t tick30Ns_ = 0;
};

class CFrameInfoVq2 : public CFrameInfo {
 public:
  uint32_t ExposureUs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2, bool fine) const override;
  uint32_t ExposureNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2, bool fine) const override;
  void TimeNativeRec() override;
  void TimeCompat1() override;
  void TimeCompat1Rec() override;
  // Repeats the base pattern with this class's own TimeCompat1. Without this override the
  // inherited TimeCompat2 would run the base version instead.
  void TimeCompat2() override { CFrameInfoVq2::TimeCompat1(); }
  // Same scheme as the base with a finer step: p = 160 gives 29 here and 20 there.
  uint16_t TicksPerCount(uint16_t p) const override { return static_cast<uint16_t>(p / 8 + 9); }
  int32_t UsToCounts(uint32_t us, uint16_t t) const override;
  int32_t CountsToUs(int32_t n, uint16_t t) const override;
  int32_t MinCounts(uint16_t) const override { return 2; }
  int32_t MaxCounts(uint32_t fps, uint16_t t) const override;
  PlayTimeStamp ShiftedTime(const PlayTimeStamp& time, int64_t frames, uint32_t fps,
                            uint16_t phase, uint32_t exposureNs, uint32_t gapNs) const override;
  uint32_t GapNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2, uint8_t code) const override;

 private:
  PlayTimeStamp Middle(const PlayTimeStamp& time, int64_t n) const;
};

// Replaces conversions and the gap but none of the Time methods, so the base sequence runs with
// these conversions wherever it calls them virtually. MinCountsModel and MaxCountsModel are new
// non-virtual names with an added variant argument; they do not override MinCounts and MaxCounts.
class CFrameInfoVq6 : public CFrameInfo {
 public:
  uint32_t ExposureUs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2, bool fine) const override;
  uint32_t ExposureNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2, bool fine) const override;
  int32_t UsToCounts(uint32_t us, uint16_t t) const override;
  int32_t CountsToUs(int32_t n, uint16_t t) const override;
  uint16_t UsToTicks(uint32_t us) const override;
  uint32_t GapNs(uint32_t us, uint32_t fps, uint16_t p1, uint16_t p2, uint8_t code) const override;
  int32_t MinCountsModel(uint16_t t, int32_t variant) const;
  int32_t MaxCountsModel(uint32_t fps, uint16_t t, int32_t variant) const;
};

std::unique_ptr<CFrameInfo> CreateFrameInfo(const VqPlay& play);
