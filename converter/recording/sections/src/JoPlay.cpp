/*
 * Decodes recording settings from fixed offsets in a record, and supplies settings for raw files
 * from plain members. A JoPlay is filled from a full record or from a scene record placed behind a
 * new header; its getters then read a code from rec_ and map it to the number reported to callers,
 * with a negative value for unknown codes in most of the lookups. RawPlay starts with record and
 * block covering the same frames, and returns dashes for recorded times.
 */
#include "sections/JoPlay.h"

JoPlay::JoPlay(const uint8_t* p, std::size_t n) : rec_(kRecordSize, p, n) {
  attribute_ = 0x3200;
}

void JoPlay::BuildFromScene(const uint8_t* p, std::size_t n) {
  WriteCommonHeader(rec_, {static_cast<uint32_t>(kRecordSize), "PLAY", 3, 1, 32,
                           static_cast<uint32_t>(kSceneRecordSize), "PLAY", 16, 1, "DCOM"});
  rec_.CopyIn(48, p, std::min(n, kSceneRecordSize));
  rec_.SetPayloadLength(48 + std::min(n, kSceneRecordSize));
}

JoPlay JoPlay::FromScene(const uint8_t* p, std::size_t n) {
  JoPlay play;
  play.BuildFromScene(p, n);
  return play;
}

// Repeats the steps of JoPlay::FromScene because they have to run on a Vd6Play; the base function
// would return a plain JoPlay.
Vd6Play Vd6Play::FromScene(const uint8_t* p, std::size_t n) {
  Vd6Play play;
  play.BuildFromScene(p, n);
  return play;
}

std::string JoPlay::GetComment() const {
  // The result is 256 characters long whatever the comment holds, zero bytes included, so size()
  // does not show where the text ends.
  std::string s(256, '\0');
  for (std::size_t i = 0; i < 256; ++i) s[i] = static_cast<char>(rec_.U8(264 + i));
  return s;
}

int32_t JoPlay::GetStartYear() const {
  const int8_t y = static_cast<int8_t>(rec_.U8(244));
  // Two-digit year with the turn at 80: 79 gives 2079 and 80 gives 1980.
  return y < 80 ? 2000 + y : 1900 + y;
}

int16_t JoPlay::GetTriggerSelect() const {
  switch (rec_.S16(1490)) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 0;
    case 3:
    case 4: return 3;
    default: return -1;
  }
}

int32_t JoPlay::GetShutterCode() const {
  // Codes 8, 9 and 10 share the value -2; GetShutterIndex tells them apart as 0, 1 and 2. Codes
  // outside the table give -10, which no entry uses.
  static constexpr int32_t kCodes[] = {-9, -8, -7, 0, -6, -5, -4, -3, -2, -2, -2};
  const int16_t c = rec_.S16(1488);
  return (c >= 0 && c <= 10) ? kCodes[c] : -10;
}

int16_t JoPlay::GetShutterIndex() const {
  const int16_t c = rec_.S16(1488);
  return (c >= 8 && c <= 10) ? static_cast<int16_t>(c - 8) : -1;
}

int16_t JoPlay::GetWhiteBalance() const {
  switch (rec_.S16(698)) {
    case 0: return 4;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 65: return 0;
    default: return -1;
  }
}

uint16_t JoPlay::PresetGain(int32_t preset, std::size_t colour) const {
  // Entries outside the record have no preset.
  if (preset < 0) return 0;
  // Entries are 26 bytes apart, with exponents in the first six bytes and mantissas in the next
  // six; the + 12 check covers both groups, provided colour is below 6.
  const std::size_t entry = 1014 + 26 * static_cast<std::size_t>(preset);
  if (entry + 12 > kRecordSize) return 0;
  const uint8_t exponent = rec_.U8(entry + colour);
  const uint8_t mantissa = rec_.U8(entry + 6 + colour);
  // Mantissa 128 with exponent 2 gives 64 << 2 = 256. The % 32 keeps the shift count within the
  // 32-bit operand, and the result is then cut to 16 bits.
  return static_cast<uint16_t>(static_cast<uint32_t>(mantissa / 2) << (exponent % 32));
}

int16_t JoPlay::GetGain() const {
  const int16_t c = rec_.S16(1480);
  return (c >= 0 && c <= 2) ? static_cast<int16_t>(6 * c) : -1;
}

int16_t JoPlay::GetEnhance() const {
  const uint8_t c = rec_.U8(723);
  return c <= 3 ? static_cast<int16_t>(2 * c) : -1;
}

int16_t JoPlay::GetGamma() const {
  switch (rec_.U8(711)) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 0;
    default: return -1;
  }
}

bool JoPlay::GetColourWeights(std::array<uint8_t, 24>& out) const {
  out.fill(0);
  // The mode is read as little-endian and selects a 24-byte table: mode 2 starts at 1288 + 48 =
  // 1336. A table that would run past the record returns false with out all zero.
  const std::size_t mode = rec_.U16LE(734);
  const std::size_t at = 1288 + 24 * mode;
  if (at + 24 > kRecordSize) return false;
  for (std::size_t i = 0; i < 24; ++i) out[i] = rec_.U8(at + i);
  return true;
}

// ---- raw files

RawPlay::RawPlay(int32_t firstFrame, int32_t lastFrame, int16_t colourType)
    : recordStart_(firstFrame),
      recordEnd_(lastFrame),
      blockBegin_(firstFrame),
      blockEnd_(lastFrame),
      colourType_(colourType),
      chroma_(colourType == 1 ? 0 : 100) {}

std::string RawPlay::RecordedTimeText(const BaseGen*, const BaseFsz*, int32_t, uint32_t, uint8_t,
                                      uint16_t, uint16_t) const {
  return "----/--/-- --:--:-- --- ---";
}
std::string RawPlay::RecordedStampText(const BaseGen*, const BaseFsz*, int32_t, uint32_t,
                                       uint8_t, uint16_t, uint16_t) const {
  return "------------ --- ---";
}

namespace {
// Looks up code by position in t and returns other when it is negative or past the end, so the
// lists below need no range checks of their own.
int16_t Table(int16_t code, std::initializer_list<int16_t> t, int16_t other) {
  if (code < 0 || static_cast<std::size_t>(code) >= t.size()) return other;
  return *(t.begin() + code);
}
}  // namespace

int16_t RawPlay::GetWhiteBalance() const {
  return (whiteBalance_ >= 0 && whiteBalance_ <= 4) ? whiteBalance_ : -1;
}
int16_t RawPlay::GetGain() const { return Table(gain_, {0, 6, 12}, -1); }
int16_t RawPlay::GetEnhance() const { return Table(enhance_, {0, 4, 6}, -1); }
int16_t RawPlay::GetGamma() const { return Table(gamma_, {0, 2, 4}, -1); }
// Keeps -1 as the unknown state and folds every other nonzero value to 1.
int16_t RawPlay::GetKnee() const { return knee_ == -1 ? -1 : (knee_ != 0 ? 1 : 0); }
// The fallback is the value itself, so both a code and a ready percentage work: 4 gives 100 from
// the table, and the constructor's 100 lies outside it and is returned unchanged.
int16_t RawPlay::GetChroma() const { return Table(chroma_, {0, 25, 50, 75, 100, 150, 200}, chroma_); }
