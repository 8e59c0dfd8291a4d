// Arithmetic on the 12-byte block start stamps of the Qx records (1/840 ms
// ticks) and on their 16-byte extended form (microsecond and nanosecond):
// moving a stamp by seconds, ticks, nanoseconds or frame periods, and the
// stamp of a frame corrected for the camera's frame cycle or exposure timing.
//
// Everything here is in host order and keeps no state. The date arithmetic
// is its own: every year divisible by four is a leap year, as in the cameras,
// and no local-time conversion takes part.
#pragma once

#include <array>
#include <cstdint>

#include "sections/Play.h"

struct PlayTimeStampEx {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t reserved = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  int16_t millisecond = 0;
  int16_t microsecond = 0;
  int16_t nanosecond = 0;
  bool operator==(const PlayTimeStampEx&) const = default;

  // The first twelve bytes taken from a 12-byte stamp: its tick count lands
  // in the microsecond word, the nanosecond is 0.
  static PlayTimeStampEx Overlay(const PlayTimeStamp& s);
};

// A block-table entry's fields that the exposure timing reads.
struct StampBlockEntry {
  uint16_t inUse = 0;
  uint16_t cyclePosition = 0;
  uint16_t eventFlags = 0;
  PlayTimeStamp start;
  // The entry's 32-bit word at 44, its stored bytes taken little-endian: the
  // shutter-history lookup compares it as the buffer holds it.
  uint32_t historyBase = 0;
};

// The frame-size area fields: frame rate, the byte at 58 and the rate unit.
struct StampRateArea {
  uint32_t frameRate = 0;
  uint8_t byte58 = 0;
  uint8_t rateUnit = 0;
};

// Everything ExposureStamp reads of the recording conditions R, the general
// header G and the frame-size area Z.
struct ExposureInputs {
  StampBlockEntry entry;
  int16_t shutterCode = 0;
  int16_t shutterNumerator = 0;
  uint32_t shutterDenominator = 0;
  uint32_t modeFlags = 0;
  uint16_t triggerWord = 0;
  uint16_t numBlocks = 0;         // as stored, 0 not counted as 1
  uint16_t blockModeWord = 0;     // G at 280, whole word
  bool qxj8OrQxj9 = false;
  bool usesShutterHistory = false;
  // 68 bytes of the combined record buffer from 1968 on: count, next index
  // and eight 8-byte entries, as stored.
  std::array<uint8_t, 68> history{};
};

// a / b rounded toward minus infinity (b != 0).
int64_t FloorDiv(int64_t a, int64_t b);

int StampIsValid(const PlayTimeStamp& s);
int StampAddSeconds(PlayTimeStamp& out, const PlayTimeStamp& in, int64_t seconds);
void StampAddTicks(PlayTimeStamp& s, int64_t ticks);
void StampAddNanoseconds(PlayTimeStampEx& s, int64_t nanoseconds);
void StampAddFrames(PlayTimeStamp& s, uint32_t frames, const StampRateArea& area);
void StampAddFramesAtRate(PlayTimeStamp& s, uint32_t frames, int64_t frameRate);

void CycleStamp(PlayTimeStamp& out, const StampBlockEntry& e, const StampRateArea& area,
                bool on);
void CycleStampAtRate(PlayTimeStamp& out, const StampBlockEntry& e, int32_t cycleLength,
                      int64_t frameRate, bool on);

void ExposureStamp(PlayTimeStamp& out, const ExposureInputs& in, const StampRateArea& area);
void ExposureStampNs(PlayTimeStampEx& out, const ExposureInputs& in, const StampRateArea& area);
void ExposureStampAtRate(PlayTimeStamp& out, const ExposureInputs& in, int64_t frameRate,
                         uint16_t blockModeWord);
void ExposureStampAtRateNs(PlayTimeStampEx& out, const ExposureInputs& in, int64_t frameRate,
                           uint16_t blockModeWord);

bool ShutterIsOpen(int32_t code, int32_t numerator);
// The shutter value in force at the block's target frame, from the history
// ring (0 when the ring is empty or its index is past its count).
uint16_t ShutterFromHistory(const ExposureInputs& in, int64_t frameRate);
void NanosecondsToScaled(int32_t& mantissa, int32_t& code, int64_t nanoseconds);
