/*
 * Reads and edits frame dimensions held in fixed-layout records, and converts rows between sensor
 * and display coordinates. PlainFsz finds its fields through the offsets its derived classes pass
 * in, and keeps the stored frame length in step with width and height. JoFsz has its own layout,
 * computes the frame length on request and can be built from a scene record by putting a header in
 * front. The half-line state in BaseFsz describes a 240-line window at the end of the frame, and
 * depends on height and width being loaded first.
 */
#include "sections/Fsz.h"

#include <algorithm>

namespace {
// Sizes are computed in 64 bits and returned at the width the callers expect.
uint32_t PackedFrameLength(int32_t height, int32_t width) {
  // Ten bits a pixel, so four pixels fill five bytes: 240 rows of 1280 pixels take 384,000 bytes.
  return uint32_t(int64_t(height) * width * 10 / 8);
}
}  // namespace

// Scales by 1.6 and truncates, so 240 sensor lines become 384 display lines.
int32_t BaseFsz::HalfLineToDisp(int32_t row) { return int32_t(int64_t(row) * 128 / 80); }

int32_t BaseFsz::HalfLineToSensor(int32_t row) {
  const int64_t scaled = int64_t(row) * 16;
  // The factors come to 0.625 per row, the inverse of HalfLineToDisp. Adding 0.5 makes up for its
  // truncation: row 3 maps to 4, and 4 gives 2.5 + 0.5 = 3 again.
  return int32_t(double(int32_t(scaled)) * 5.0 * 0.0078125 + 0.5);
}

void BaseFsz::SetHalfLine(int64_t offset) {
  halfLine_ = 1;
  lineCount_ = 240;
  // The mode and line count are set even if the window does not fit; halfLineFits_ records that
  // case, in which the offset is 0, the same as for a frame exactly 240 lines high.
  halfLineFits_ = GetHeight() >= 240 && GetWidth() >= 0 && offset >= 0 && offset <= INT32_MAX;
  firstLineOffset_ = halfLineFits_ ? int32_t(offset) : 0;
}

void BaseFsz::SetHalfLineMode() {
  // Byte offset of the last 240 lines at ten bits a pixel: height 480 and width 640 give 240 * 640
  // * 10 / 8 = 192,000.
  SetHalfLine((int64_t(GetHeight()) - 240) * GetWidth() * 10 / 8);
}

int32_t PlainFsz::GetDispHeight() const {
  return halfLine_ ? SensorToDisp(lineCount_) : rec_.S16(o_.dispHeight);
}
int32_t PlainFsz::SensorToDisp(int32_t row) const { return halfLine_ ? HalfLineToDisp(row) : row; }
int32_t PlainFsz::DispToSensor(int32_t row) const {
  return halfLine_ ? HalfLineToSensor(row) : row;
}

void PlainFsz::UpdateFrameLength() { SetFrameLength(PackedFrameLength(GetHeight(), GetWidth())); }

void PlainFsz::SetWidthRange(int32_t first, int32_t last) {
  // Both ends are inclusive, so 0 to 511 makes 512. The frame length is updated last because it is
  // computed from the new width.
  const int16_t n = int16_t(int64_t(last) - first + 1);
  rec_.SetU16(o_.width, uint16_t(n));
  SetDispWidth(n);
  UpdateFrameLength();
}

void PlainFsz::SetHeightRange(int32_t first, int32_t last) {
  const int16_t n = int16_t(int32_t(int16_t(last)) - int16_t(first) + 1);
  rec_.SetU16(o_.height, uint16_t(n));
  // In half-line mode the display height is 1.6 times the sensor height; otherwise the two are
  // equal.
  SetDispHeight(int16_t(SensorToDisp(n)));
  UpdateFrameLength();
}

QxFsz::QxFsz(const uint8_t* p, std::size_t n)
    : PlainFsz(400, p, n, {48, 52, 54, 60, 62, 96, 100}) {
  lineCount_ = GetHeight();
}

VqFsz::VqFsz(const uint8_t* p, std::size_t n, bool swapped)
    : PlainFsz(84, p, n, {4, 8, 10, 16, 18, 52, 56}) {
  attribute_ = 0xFFFFFFFFu;
  if (swapped) {
    // All four values are read before the first write so that none is overwritten early. The
    // exchange must precede the lineCount_ assignment, which needs the final height.
    const uint16_t w = rec_.U16(8), h = rec_.U16(10), dw = rec_.U16(16), dh = rec_.U16(18);
    rec_.SetU16(8, h);
    rec_.SetU16(10, w);
    rec_.SetU16(16, dh);
    rec_.SetU16(18, dw);
  }
  lineCount_ = GetHeight();
}

z8Fsz::z8Fsz(const uint8_t* p, std::size_t n)
    : PlainFsz(1024, p, n, {448, 452, 454, 460, 462, 496, 500}) {
  lineCount_ = GetHeight();
}

JoFsz::JoFsz(const uint8_t* p, std::size_t n) : BaseFsz(kRecordSize, p, n) {
  attribute_ = kAttrJo;
  lineCount_ = GetHeight();
}

void JoFsz::InitFromScene(const uint8_t* p, std::size_t n) {
  rec_ = SectionRecord(kRecordSize, nullptr, 0);
  WriteCommonHeader(rec_, {848, "FSZP", 3, 1, 0, 0, "FSZ ", 16, 1, "FSZ "});
  rec_.CopyIn(48, p, std::min(n, kSceneRecordSize));
  // The length covers the 48-byte header plus the bytes taken from the scene, capped at
  // kSceneRecordSize, or just the header when p is null.
  rec_.SetPayloadLength(p ? 48 + std::min(n, kSceneRecordSize) : 48);
  attribute_ = kAttrJo;
  lineCount_ = GetHeight();
}

JoFsz JoFsz::FromScene(const uint8_t* p, std::size_t n) {
  JoFsz f;
  f.InitFromScene(p, n);
  return f;
}

uint32_t JoFsz::GetFrameLength() const { return uint32_t(int64_t(GetHeight()) * GetWidth()); }

int32_t JoFsz::SensorToDisp(int32_t row) const {
  // Rows 0 and 1 both map to 0, then 2 to 2 and 3 to 4. DispToSensor undoes this from row 2 on,
  // but turns display row 0 into sensor row 0.
  return int32_t(std::max<int64_t>(2 * int64_t(row) - 2, 0));
}

int32_t JoFsz::DispToSensor(int32_t row) const {
  const int32_t half = row >> 1;
  return half == 0 ? 0 : half + 1;
}

void JoFsz::SetWidthRange(int32_t first, int32_t last) {
  // Both ends are stored in units of four pixels: 0 to 1023 becomes 0 and 255. No length needs
  // refreshing, as GetFrameLength computes it on each call.
  rec_.SetU16(116, uint16_t(int16_t(first) >> 2));
  rec_.SetU16(120, uint16_t(int16_t(last) >> 2));
}

void JoFsz::SetHeightRange(int32_t first, int32_t last) {
  rec_.SetU16(118, uint16_t(int16_t(first) >> 2));
  rec_.SetU16(122, uint16_t(int16_t(last) >> 2));
}

int32_t JoFsz::GetShutterTableValue(int32_t i) const {
  if (i < 0) return 0;
  const int64_t off = 188 + 4 * int64_t(i);
  if (!rec_.Has(std::size_t(off), 4)) return 0;
  return int32_t(rec_.U32(std::size_t(off)));
}

uint8_t JoFsz::GetGainByte(int gain, int item) const {
  if (gain < 0 || gain > 2 || item < 0 || item > 3) return 0;
  // Each gain has a 192-byte block with items six bytes apart: gain 1, item 2 is at 210 + 192 + 12
  // = 414.
  return rec_.U8(210 + 192 * gain + 6 * item);
}

void Vd6Fsz::SwitchHalfLine() {
  // No 10 / 8 factor here, since this layout uses one byte a pixel. Must run after the record is
  // loaded, as both constructor and FromScene do.
  SetHalfLine((int64_t(GetHeight()) - 240) * GetWidth());
}

Vd6Fsz::Vd6Fsz(const uint8_t* p, std::size_t n) : JoFsz(p, n) { SwitchHalfLine(); }

Vd6Fsz Vd6Fsz::FromScene(const uint8_t* p, std::size_t n) {
  Vd6Fsz f;
  f.InitFromScene(p, n);
  f.SwitchHalfLine();
  return f;
}

RawFsz::RawFsz(uint16_t width, uint16_t height, uint32_t frameLength)
    : width_(width), height_(height), frameLength_(frameLength) {
  lineCount_ = height;
}
