// Date-times of frames to the microsecond, and the arithmetic the frame-time
// table and the T3 texts need: durations, sums, differences, midpoints, and
// dating a start/end pair that only knows minute and below.
#pragma once

#include <cstdint>
#include <string>

class FrameTime {
 public:
  FrameTime() = default;
  // A duration of `microseconds` (no date); hours are not wrapped at 24.
  static FrameTime Duration(uint64_t microseconds);
  virtual ~FrameTime() = default;
  FrameTime(const FrameTime&) = default;
  FrameTime& operator=(const FrameTime&) = default;

  int16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  // Hours of a duration may pass 255 (a long offset); a date-time keeps 0-23.
  uint32_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  int16_t millisecond = 0;
  int16_t microsecond = 0;

  bool HasDate() const { return year != 0 || month != 0 || day != 0; }
  bool HasValidDate() const { return year >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= 31; }
  // "%04d/%02d/%02d %02d:%02d:%02d %03d %03d"
  std::string Text() const;

  // Throw DateError: kFail when a date is missing or invalid, kInvalidArg when
  // the calendar cannot represent the date.
  static FrameTime Add(const FrameTime& a, const FrameTime& d);
  static FrameTime Subtract(const FrameTime& a, const FrameTime& d);
  static FrameTime Midpoint(const FrameTime& a, const FrameTime& b);

  bool operator==(const FrameTime& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour &&
           minute == o.minute && second == o.second && millisecond == o.millisecond &&
           microsecond == o.microsecond;
  }
};

class FrameTimeRange {
 public:
  FrameTimeRange() = default;
  FrameTimeRange(const FrameTime& s, const FrameTime& e) : start(s), end(e) {}
  virtual ~FrameTimeRange() = default;
  FrameTimeRange(const FrameTimeRange&) = default;
  FrameTimeRange& operator=(const FrameTimeRange&) = default;

  // Gives start and end the year, month, day and hour that go with X.
  void SetDate(const FrameTime& x);

  FrameTime start;
  FrameTime end;
};
