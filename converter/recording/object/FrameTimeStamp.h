// Decoders of the per-frame time-stamp record: packed times of day, a status
// word and the frame-period window. The holder refers to bytes it does not own.
#pragma once

#include <cstdint>
#include <span>

#include "kzvLib/Utility/kzvException.h"
#include "sections/Play.h"

class FrameTimeStamp {
 public:
  struct MinSecMsUs {
    uint8_t minute, second;
    uint16_t millisecond, microsecond;
  };
  struct DayHour {
    uint16_t day;
    uint8_t hour;
    uint8_t quarter;
  };
  struct SecondTime {
    uint16_t day;
    uint8_t hour, minute, second;
    uint16_t millisecond, microsecond;
  };

  // A calendar date-time of a stamp, host order.
  struct DateTime {
    uint16_t year = 0;
    uint8_t month = 0, day = 0;
    uint8_t hour = 0, minute = 0, second = 0;
    uint16_t millisecond = 0, microsecond = 0;
    bool operator==(const DateTime&) const = default;
  };

  FrameTimeStamp() = default;
  explicit FrameTimeStamp(std::span<const uint8_t> record) : rec_(record) {}
  void Refer(std::span<const uint8_t> record) { rec_ = record; }
  bool HasRecord() const { return rec_.size() >= kMinSize; }
  std::span<const uint8_t> Record() const { return rec_; }

  // Fields read from a record shorter than the decoded area answer 0.
  uint32_t PrimaryWord() const { return U32(8); }
  uint32_t StartWord() const { return U32(4); }
  uint16_t GetStatusWord() const { return U16(12); }
  MinSecMsUs GetMinSecMsUs() const { return Decode(PrimaryWord()); }
  MinSecMsUs GetStartMinSecMsUs() const { return Decode(StartWord()); }
  DayHour GetDayHour() const;
  SecondTime GetSecondTime() const;
  uint8_t GetStatusNumber() const { return rec_.size() > 23 ? rec_[23] & 0x0F : 0; }

  // 0 for quarter codes 0-2; code 3: 0 for minutes 45-59, else -1; other -2.
  static int32_t CheckKind(int32_t minute, int32_t quarter);
  // The frame period holding the sub-second time, in microseconds; the empty
  // range (0, all bits) when the rate gives no whole-microsecond period.
  static Range<uint64_t> GetPeriodRange(uint16_t millisecond, uint16_t microsecond,
                                        double frameRate);

  // The primary (GetDateTime) or secondary (GetDateTime2) time of the stamp
  // as a local date-time in `year`. Throw zen::DateError: kFail for a year
  // below 1900, kInvalidArg when 1 January of the year cannot be converted.
  bool GetDateTime(int32_t year, DateTime& out) const;
  bool GetDateTime2(int32_t year, DateTime& out) const;

  // Microseconds from the start word's time to the primary word's.
  int32_t GetFrameInterval() const;
  // Moves `time` (host order) to the middle of the stamp's frame; -1 (and a
  // zero time) when the calendar cannot hold the result. Throws zen::DateError
  // for a year below 1900 or an unusable 1 January.
  int32_t GetMidDateTime(PlayTimeStamp& time) const;

  static constexpr std::size_t kMinSize = 24;

 private:
  static MinSecMsUs Decode(uint32_t w);
  uint32_t U32(std::size_t off) const;
  uint16_t U16(std::size_t off) const;

  std::span<const uint8_t> rec_;
};
