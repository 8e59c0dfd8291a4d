/*
 * Looks up the exposure time that applied to a frame, using a table of frame ranges. The CQxETime
 * constructor copies the records out of the payload, and both lookups then work on that copy.
 * BaseETime supplies the answers for a table that has nothing to offer.
 */
#include "sections/ETime.h"

#include <algorithm>

#include "zen/base/byteorder.h"

bool BaseETime::GetFrameShutter(int32_t, int32_t& numerator, int32_t& denominator) const {
  numerator = 0;
  denominator = 0;
  return false;
}

bool BaseETime::GetRecord(int32_t, int32_t& first, int32_t& last, int32_t& numerator,
                          int32_t& denominator) const {
  first = 0;
  // A last frame before the first makes the range empty, so a loop from first to last does not
  // run.
  last = -1;
  numerator = 0;
  denominator = 0;
  return false;
}

CQxETime::CQxETime(const uint8_t* payload, std::size_t length) {
  if (payload == nullptr) return;
  std::copy_n(payload, std::min(length, kHeaderSize), header_.begin());
  if (length < kHeaderSize) return;
  const std::size_t stored = GetStoredCount();
  const std::size_t fits = (length - kHeaderSize) / kRecordSize;
  // The stored count is capped by the whole records that follow the header, so a count of 5 with
  // room for 2 reads 2.
  const std::size_t n = std::min(stored, fits);
  records_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t* r = payload + kHeaderSize + kRecordSize * i;
    records_.push_back({zen::load_be32(r), zen::load_be32(r + 4),
                        static_cast<int32_t>(zen::load_be32(r + 8)),
                        static_cast<int32_t>(zen::load_be32(r + 12))});
  }
}

uint16_t CQxETime::GetStoredCount() const { return zen::load_be16(header_.data() + 50); }

bool CQxETime::GetRecord(int32_t index, int32_t& first, int32_t& last, int32_t& numerator,
                         int32_t& denominator) const {
  if (index < 0 || static_cast<std::size_t>(index) >= records_.size())
    return BaseETime::GetRecord(index, first, last, numerator, denominator);
  const Record& r = records_[static_cast<std::size_t>(index)];
  first = r.first;
  last = r.last;
  numerator = static_cast<int32_t>(r.numerator);
  denominator = static_cast<int32_t>(r.denominator);
  return true;
}

// Both ends of a range are inclusive, and where ranges overlap the earliest record in the table
// wins.
bool CQxETime::GetFrameShutter(int32_t frame, int32_t& numerator, int32_t& denominator) const {
  numerator = 0;
  denominator = 0;
  for (const Record& r : records_) {
    if (r.first <= frame && frame <= r.last) {
      numerator = static_cast<int32_t>(r.numerator);
      denominator = static_cast<int32_t>(r.denominator);
      return true;
    }
  }
  return false;
}
