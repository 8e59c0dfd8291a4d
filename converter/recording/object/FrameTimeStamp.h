// Decoders of the per-frame time-stamp record: packed times of day, a status
// word and the frame-period window. The holder refers to bytes it does not own.
#pragma once

#include <cstdint>
#include <span>

#include "kzvLib/Utility/kzvException.h"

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

  static constexpr std::size_t kMinSize = 24;

 private:
  static MinSecMsUs Decode(uint32_t w);
  uint32_t U32(std::size_t off) const;
  uint16_t U16(std::size_t off) const;

  std::span<const uint8_t> rec_;
};
