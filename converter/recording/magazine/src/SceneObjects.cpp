/*
 * Derives frame ranges, frame positions, sizes and display texts from scene records that are
 * already in host order. The setters take over a record and compute some values at once, while
 * most getters read the kept records again when asked. Order matters: the H8 settings setter
 * consults the conditions record, and the H8 frame lookups combine conditions, settings and index
 * table. Reads through the Field helpers turn an absent or short record into zeros, so a getter
 * called early mostly yields a default.
 */
#include "magazine/SceneObjects.h"

#include <cstdint>
#include <cstdio>

#include "RecordLayout.h"

using namespace magazine_layout;

namespace {

// Fields of records that may be missing or short read as 0.
uint16_t FieldU16(const SceneRecord& r, std::size_t o) { return o + 2 <= r.size() ? U16(r.data(), o) : 0; }
int16_t FieldS16(const SceneRecord& r, std::size_t o) { return int16_t(FieldU16(r, o)); }
uint32_t FieldU32(const SceneRecord& r, std::size_t o) { return o + 4 <= r.size() ? U32(r.data(), o) : 0; }
int32_t FieldS32(const SceneRecord& r, std::size_t o) { return int32_t(FieldU32(r, o)); }

// Frame 0 clamped into the recorded range begin..end.
int32_t ClampedFrameZero(const SceneRecord& cond) {
  // The begin is tested first, so it wins if the two ends are reversed. -100..200 gives 0, 50..80
  // gives 50, -80..-20 gives -20, and an absent record reads as 0..0 and gives 0.
  const int32_t begin = FieldS32(cond, 188);
  const int32_t end = FieldS32(cond, 192);
  if (begin > 0) return begin;
  if (end < 0) return end;
  return 0;
}

// The result is cut at 63 characters. The arguments go through C varargs, so callers cast them to
// the exact type the format names.
template <typename... A>
std::string Fmt(const char* fmt, A... a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a...);
  return buf;
}

}  // namespace

// ---- Jo family -----------------------------------------------------------

void JoObject::SetConditionsRecord(SceneRecord r) {
  conditions_ = std::move(r);
  // The values come from the member, since r has been moved from.
  beginFrame_ = FieldS32(conditions_, 188);
  currentFrame_ = currentFrame2_ = ClampedFrameZero(conditions_);
}

void JoObject::SetFrameSizeRecord(SceneRecord r) {
  frameSize_ = std::move(r);
  // The horizontal edges count units of 4 bytes, the vertical ones lines: edges 0 and 16 both ways
  // give 64 bytes a line, 16 lines and a frame of 1024 bytes. The words are widened before
  // subtracting, so reversed edges give a negative number instead of a wrapped one.
  bytesPerLine_ = (int32_t(FieldU16(frameSize_, 72)) - int32_t(FieldU16(frameSize_, 68))) * 4;
  lineCount_ = int32_t(FieldU16(frameSize_, 74)) - int32_t(FieldU16(frameSize_, 70));
  fsz22_ = FieldS16(frameSize_, 22);
  fsz24_ = FieldS16(frameSize_, 24);
  // A window from a hostile file can overflow 32 bits: such a length is
  // marked -1, which the magazine refuses.
  const int64_t len = int64_t(bytesPerLine_) * lineCount_;
  frameLength_ = len >= INT32_MIN && len <= INT32_MAX ? int32_t(len) : -1;
}

uint16_t JoObject::ShutterValue() const { return FieldU16(conditions_, 1440); }

std::string JoObject::ShutterText() const {
  static const char* const kFixed[] = {"NONE   ", "FREEZ  ", "HALT   ", "OPEN   ",
                                       "LOCK   ", "FREE   ", "WAIT   ", "START  "};
  const int16_t c = FieldS16(conditions_, 1440);
  if (c >= 0 && c <= 7) return kFixed[c];
  if (c >= 8 && c <= 10) {
    // Codes 8, 9 and 10 refer to the 32-bit values at 140, 144 and 148 of the frame-size record.
    // With 250 at 144, code 9 gives "1/250" padded to seven characters; without that record the
    // value reads as 0.
    return Fmt("1/%-5ld", long(FieldU32(frameSize_, 140 + 4 * std::size_t(c - 8))));
  }
  // The code is sign-extended on its way to unsigned, so 11 prints as 0B but -1 prints as
  // FFFFFFFF.
  return Fmt("ER=%02X  ", unsigned(int(c)));
}

// U16 does not check the length, so a conditions record that is present must reach past byte 1447.
// The word is in host order because Dav7ConditionsLoad lists it.
uint16_t Vd6Object::ShutterValue() const {
  const uint8_t* c = ConditionsRecord();
  return c ? U16(c, 1446) : 0;
}

std::string Vd6Object::ShutterText() const {
  const uint16_t v = ShutterValue();
  return v != 0 ? Fmt("1/%-5d", int(v)) : std::string("OPEN");
}

// ---- D5w and H8 ----------------------------------------------------------

void D5wObject::SetConditionsRecord(SceneRecord r) {
  conditions_ = std::move(r);
  // An invalid scene keeps the record but leaves the current frame as it was.
  if (!Invalid()) currentFrame_ = currentFrame2_ = ClampedFrameZero(conditions_);
}

void D5wObject::SetCameraSettings(SceneRecord r) {
  settings_ = std::move(r);
  // This test has to come first, because S16 and BeU16 below read without a bounds check.
  if (Invalid() || settings_.size() < kSettingsSize) return;
  const int16_t rate = S16(settings_.data(), 2);
  // These pairs are not in the record's conversion list: still big-endian.
  const std::size_t first = rate == 200 ? 424 : rate == 300 ? 426 : 428;
  // The second word of a pair lies 64 bytes after the first, so a rate of 200 uses 424 and 488.
  // Words 127 and 48 would give 127 * 4 + 4 = 512 and 48 * 8 = 384.
  dim1_ = int32_t(int16_t(BeU16(settings_.data() + first))) * 4 + 4;
  dim2_ = int32_t(int16_t(BeU16(settings_.data() + first + 64))) * 8;
}

// The lowest bit of i picks the slot, so no value of i can leave the two-element array.
void D5wObject::SetIndexRecord(SceneRecord r, int i) { index_[i & 1] = std::move(r); }

const SceneRecord& D5wObject::IndexRecord(int i) const { return index_[i & 1]; }

void D5wObject::SetExtraRecord(SceneRecord r, int i) { extra_[i & 1] = std::move(r); }

// The index records are never loaded by the magazine; this places a frame
// on them as far as they go: the frame plus the settings' phase is split
// into a field and an index within the field's stream, whose 32-bit entry
// (from byte 48 of the field's index record) holds the data position in
// 4-byte units (low 25 bits) and the index code (top 7 bits).
int32_t D5wObject::FramePosition(int32_t frame) {
  currentFrame_ = currentFrame2_ = frame;
  phase_ = FieldS16(settings_, 4);
  fieldMode_ = FieldU16(conditions_, 642);
  // Computed in 64 bits so that a frame far from the begin cannot overflow. With begin -5 and
  // phase 0, frame 4 gives n = 9; in a four-field mode that is field 1, index 2, whose entry lies
  // at 48 + 8 = 56.
  const int64_t n = int64_t(frame) - FieldS32(conditions_, 188) + phase_;
  int fields = 1;
  if (fieldMode_ == 1 || fieldMode_ == 257) fields = 2;
  if (fieldMode_ == 2 || fieldMode_ == 4 || fieldMode_ == 258 || fieldMode_ == 260) fields = 4;
  if (n < 0) return -1;
  field_ = int16_t(n % fields);
  fieldIndex_ = int32_t(n / fields);
  // Four fields share two index records: fields 0 and 2 use the first, 1 and 3 the second.
  const SceneRecord& idx = index_[field_ & 1];
  const std::size_t at = 48 + 4 * std::size_t(fieldIndex_);
  // Two entries must fit, since the length is the distance to the following entry. On this exit
  // the field and index are already updated, while the offset, length and code still belong to the
  // last frame that was found.
  if (at + 8 > idx.size()) return -1;
  const uint32_t e = U32(idx.data(), at);
  const uint32_t next = U32(idx.data(), at + 4);
  // An entry of 0x06000010 splits into code 3 and position 0x10, which is byte 64.
  indexCode_ = int32_t(e >> 25);
  frameOffset_ = int32_t((e & 0x1FFFFFF) * 4);
  frameLength_ = int32_t(((next & 0x1FFFFFF) - (e & 0x1FFFFFF)) * 4);
  return frameOffset_;
}

// The argument is ignored: the answer is for the last frame that FramePosition found, so that call
// must come first.
int32_t D5wObject::FrameOffset(int32_t) const { return frameOffset_; }
int32_t D5wObject::IndexCode() const { return indexCode_; }

bool D5wObject::SecondField(int32_t) const {
  if (FieldS16(settings_, 22) == 0) return false;
  // FramePosition refreshes fieldMode_, so this reflects the conditions record as it was at that
  // call.
  return fieldMode_ == 4 || fieldMode_ == 260;
}

std::string D5wObject::SizeCodeText() const {
  switch (FieldS16(settings_, 0)) {
    case 1: return "L ";
    case 2: return "M ";
    case 3: return "S ";
    default: return "";
  }
}

std::string D5wObject::FrameRateText() const { return Fmt("%5d", int(FieldS16(settings_, 2))); }

std::string D5wObject::WhiteBalanceText() const {
  switch (FieldS16(conditions_, 616)) {
    case 3200: return "3100";
    case 5000: return "5000";
    case 9000: return "9000";
    case 0: return "AUTO";
    case -1: return "HOLD";
    default: return "";
  }
}

std::string D5wObject::ShutterText() const {
  const int16_t s = FieldS16(conditions_, 634);
  return s == 0 ? std::string("OPEN") : Fmt("1/%-5d", int(s));
}

std::string D5wObject::GainText() const {
  switch (FieldS16(conditions_, 722)) {
    case 1: return "NOR";
    case 2: return "HIGH";
    default: return "OFF";
  }
}

std::string D5wObject::NormalModeText() const { return FieldU16(conditions_, 728) != 0 ? "NORM" : "OFF"; }

float D5wObject::AspectValue() const {
  if (FieldU16(conditions_, 636) == 0) return 1.0f;
  const int32_t bytes = frame_ ? frame_->ByteSize() : 0;
  if (bytes <= 0) return 1.0f;  // no frame image to measure against
  // Starting with 2.0 makes the whole product floating-point, so large dimensions cannot overflow.
  // For 512 x 384 and an image of 196608 bytes the result is 2.
  return float(2.0 * dim1_ * dim2_ / bytes);
}

void H8Object::SetCameraSettings(SceneRecord r) {
  settings_ = std::move(r);
  if (Invalid()) return;
  // The conditions record must be set before the settings; without it word 636 reads as 0 and the
  // pair at 1452 is taken.
  const bool wide = FieldU16(conditions_, 636) != 0;
  dim1_ = FieldU16(settings_, wide ? 1456 : 1452);
  dim2_ = FieldU16(settings_, wide ? 1458 : 1454);
}

void H8Object::SetExtraRecord(SceneRecord r, int i) {
  extra_[i & 1] = std::move(r);
  // Only record 0 carries the channel bits; storing record 1 leaves the map alone.
  if ((i & 1) != 0) return;
  channelMap_.fill(0);
  const SceneRecord& x = extra_[0];
  if (FieldU16(x, 18) == 0) return;
  int next = 1;
  for (int bit = 0; bit < 128 && next <= 32; ++bit) {
    // Bits count from the lowest bit of the word at 32, so bit 20 is bit 4 of the word at 34. If
    // just bits 0 and 20 are set, map[0] becomes 1 and map[20] becomes 2.
    const uint16_t word = FieldU16(x, 32 + 2 * std::size_t(bit / 16));
    if ((word >> (bit % 16)) & 1) channelMap_[std::size_t(bit)] = uint8_t(next++);
  }
}

void H8Object::SetIndexTable(SceneRecord r) {
  indexTable_ = std::move(r);
  entriesOffset_ = 64;
}

bool H8Object::Halved() const { return FieldU16(conditions_, 636) != 0 && FieldS16(settings_, 22) != 0; }

int64_t H8Object::EntryIndex(int32_t frame) const {
  // Word 32 of the table is the frame its entries start from. With a start of -5, frame 3 gives
  // entry 8; when halved, frames 3 and 4 both give entry 4, and SecondField tells them apart.
  int64_t k = int64_t(frame) - FieldS32(indexTable_, 32);
  if (Halved()) k /= 2;
  if (k < 0 || entriesOffset_ + 4 * std::size_t(k) + 4 > indexTable_.size()) return -1;
  return k;
}

int32_t H8Object::FrameOffset(int32_t frame) const {
  const int64_t k = EntryIndex(frame);
  if (k < 0) return -1;
  return int32_t((U32(indexTable_.data(), entriesOffset_ + 4 * std::size_t(k)) & 0x3FFFFFF) * 4);
}

int32_t H8Object::FrameByteLength(int32_t frame) const {
  const int64_t k = EntryIndex(frame);
  // For k = -1 this wraps, which is defined for unsigned numbers, and the value goes unused
  // because k is tested first on the next line.
  const std::size_t at = entriesOffset_ + 4 * std::size_t(k);
  // The length needs the following entry too, so the table's last entry has an offset but no
  // length.
  if (k < 0 || at + 8 > indexTable_.size()) return -1;
  const uint32_t e = U32(indexTable_.data(), at) & 0x3FFFFFF;
  const uint32_t n = U32(indexTable_.data(), at + 4) & 0x3FFFFFF;
  return int32_t((n - e) * 4);
}

int32_t H8Object::IndexCode() const {
  const int64_t k = EntryIndex(currentFrame_);
  if (k < 0) return 0;
  // The top 6 bits are a number handed out by SetExtraRecord; the loop turns it back into the bit
  // position. With bits 0 and 20 set, code 2 gives 20.
  const uint32_t code = U32(indexTable_.data(), entriesOffset_ + 4 * std::size_t(k)) >> 26;
  for (std::size_t p = 0; p < channelMap_.size(); ++p) {
    if (channelMap_[p] == code) return int32_t(p);
  }
  return 0;
}

bool H8Object::SecondField(int32_t frame) const {
  if (!Halved()) return false;
  return ((int64_t(frame) - FieldS32(indexTable_, 32)) & 1) != 0;
}

std::string H8Object::FrameRateText() const {
  const int16_t rate = FieldS16(settings_, 2);
  std::string t = Fmt("%d", int(rate));
  if (rate == 500) {
    const int16_t size = FieldS16(settings_, 0);
    t += size == 1 ? "F" : size == 2 ? "S" : "?";
  }
  return t;
}

float H8Object::AspectValue() const {
  if (FieldU16(conditions_, 636) == 0) return 1.0f;
  int32_t bytes = frame_ ? frame_->ByteSize() : 0;
  // With settings word 22 set, half of the image's bytes are measured against the dimensions.
  if (FieldS16(settings_, 22) != 0) bytes /= 2;
  if (bytes <= 0) return 1.0f;
  return float(2.0 * FieldS16(settings_, 1456) * FieldS16(settings_, 1458) / bytes);
}
