/*
 * Holds a list of defect points and, for the series form, the big-endian section header that
 * describes it. Stored pairs enter through DecodePoints, which touches only the list; AddPoint and
 * LoadPoints of the series class also keep the header's sizes and count in step. StorePoints
 * writes the pairs back in the same four-byte form.
 */
#include "sections/Defect.h"

#include <algorithm>
#include <cstring>

#include "sections/SectionRecord.h"
#include "zen/base/byteorder.h"

void BaseDefect::DecodePoints(int32_t count, const uint8_t* pairs, std::size_t length) {
  // The stored count is a signed 16-bit value: 32768 and above load nothing.
  const int16_t n = static_cast<int16_t>(count);
  if (n <= 0 || pairs == nullptr) return;
  // A pair cut off by the end of the data is dropped: a count of 3 with 10 bytes loads two points.
  const std::size_t whole = std::min<std::size_t>(static_cast<std::size_t>(n), length / 4);
  points_.reserve(points_.size() + whole);
  for (std::size_t i = 0; i < whole; ++i) {
    // Coordinates are signed, so FFFF loads as -1.
    const int16_t x = static_cast<int16_t>(zen::load_be16(pairs + 4 * i));
    const int16_t y = static_cast<int16_t>(zen::load_be16(pairs + 4 * i + 2));
    points_.emplace_back(x, y, false);
  }
}

void BaseDefect::LoadPoints(int32_t count, const uint8_t* pairs, std::size_t length) {
  DecodePoints(count, pairs, length);
}

// Refuses a point once the list is full, and marks the list modified only when the point is taken.
bool BaseDefect::AddPoint(const Point2D<int>& point) {
  if (static_cast<int32_t>(points_.size()) >= kMaxPoints) return false;
  modified_ = true;
  points_.push_back(point);
  return true;
}

// The caller provides four bytes per point at out. Only the low 16 bits of a coordinate are kept.
int32_t BaseDefect::StorePoints(uint8_t* out) const {
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n && static_cast<std::size_t>(i) < points_.size(); ++i) {
    zen::store_be16(out + 4 * i, static_cast<uint16_t>(points_[i].x));
    zen::store_be16(out + 4 * i + 2, static_cast<uint16_t>(points_[i].y));
  }
  return n;
}

namespace {
void PutTag(uint8_t* p, const char* four) { std::memcpy(p, four, 4); }
}  // namespace

// Builds the header of a section without points: 64 bytes in all, with the pairs to begin at
// offset 64.
SeriesDefect::SeriesDefect() {
  uint8_t* h = header_.data();
  PutTag(h + 0, "CmnH");
  SetH32(8, 64);
  SetH16(12, 0x0100);
  h[14] = 1;
  h[15] = 0;
  PutTag(h + 16, "DFCT");
  SetH16(20, 1);
  SetH16(22, 1);
  SetH32(24, 32);
  SetH32(28, 32);
  PutTag(h + 32, "DFC ");
  SetH16(36, 1);
  SetH16(38, 1);
  PutTag(h + 40, "DFC ");
  PutTag(h + 44, "BIN ");
  SetH16(48, 1);
  SetH16(50, 1);
  SetH16(52, 0);
  SetH16(54, 0);
  SetH16(56, 0);
  SetH16(58, 0);
  SetH16(60, 0);
  SetH16(62, 64);
}

SeriesDefect::SeriesDefect(const uint8_t* payload, std::size_t length) {
  // A payload shorter than its header keeps a zeroed header and no points.
  if (payload == nullptr || length < kHeaderSize) return;
  std::copy_n(payload, kHeaderSize, header_.begin());
  const int32_t count = H16(56);
  const int16_t offset = static_cast<int16_t>(H16(62));
  // Only pairs that lie wholly inside the section are loaded.
  if (offset < 0 || static_cast<std::size_t>(offset) > length) return;
  // DecodePoints rather than LoadPoints, because the copied header already accounts for these
  // points.
  DecodePoints(count, payload + offset, length - static_cast<std::size_t>(offset));
}

uint16_t SeriesDefect::H16(std::size_t off) const { return zen::load_be16(header_.data() + off); }
uint32_t SeriesDefect::H32(std::size_t off) const { return zen::load_be32(header_.data() + off); }
void SeriesDefect::SetH16(std::size_t off, uint16_t v) { zen::store_be16(header_.data() + off, v); }
void SeriesDefect::SetH32(std::size_t off, uint32_t v) { zen::store_be32(header_.data() + off, v); }

// Constant, so a header left zeroed still answers with this tag.
uint32_t SeriesDefect::GetTag() const { return SectionTag("DFCT"); }
uint32_t SeriesDefect::GetSize() const { return H32(8); }
int32_t SeriesDefect::GetVersion() const { return static_cast<int16_t>(H16(12)); }
int16_t SeriesDefect::GetParam1() const { return static_cast<int16_t>(H16(48)); }
int16_t SeriesDefect::GetParam2() const { return static_cast<int16_t>(H16(50)); }
int16_t SeriesDefect::GetParam3() const { return static_cast<int16_t>(H16(52)); }
int16_t SeriesDefect::GetRefWidth() const { return static_cast<int16_t>(H16(58)); }
int16_t SeriesDefect::GetRefHeight() const { return static_cast<int16_t>(H16(60)); }
// Keeps the low 16 bits: 40000 reads back as -25536.
void SeriesDefect::SetParam1(int32_t v) { SetH16(48, static_cast<uint16_t>(v)); }
void SeriesDefect::SetParam2(int32_t v) { SetH16(50, static_cast<uint16_t>(v)); }
void SeriesDefect::SetParam3(int32_t v) { SetH16(52, static_cast<uint16_t>(v)); }
void SeriesDefect::SetRefWidth(int32_t v) { SetH16(58, static_cast<uint16_t>(v)); }
void SeriesDefect::SetRefHeight(int32_t v) { SetH16(60, static_cast<uint16_t>(v)); }

// The limit is tested before the header is touched, so a refused point changes nothing. The first
// point on a new section takes the size at 8 from 64 to 68 and the word at 28 from 32 to 36.
bool SeriesDefect::AddPoint(const Point2D<int>& point) {
  if (static_cast<int32_t>(points_.size()) >= kMaxPoints) return false;
  SetH32(8, H32(8) + 4);
  SetH16(54, static_cast<uint16_t>(H16(54) + 4));
  SetH16(56, static_cast<uint16_t>(GetCount() + 1));
  SetH32(28, H32(28) + 4);
  return BaseDefect::AddPoint(point);
}

void SeriesDefect::LoadPoints(int32_t count, const uint8_t* pairs, std::size_t length) {
  const uint32_t bytes = 4u * static_cast<uint32_t>(count);
  SetH32(8, H32(8) + bytes);
  SetH16(54, static_cast<uint16_t>(H16(54) + bytes));
  SetH16(56, static_cast<uint16_t>(count));
  SetH32(28, H32(28) + bytes);
  DecodePoints(count, pairs, length);
}
