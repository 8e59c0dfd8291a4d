/*
 * Holds the byte offsets of the multi-byte fields in the record kinds and converts whole records
 * in place between stored and host order. The list functions return references to statics built on
 * first use, and some lists extend another one, so a change to a base list reaches those derived
 * from it. After Convert has run over a buffer, U16, U32 and their signed forms read it; BeU16 and
 * BeU32 are for bytes that were not converted.
 */
#include "RecordLayout.h"

#include <bit>
#include <cstring>

namespace magazine_layout {
namespace {

// Both ends are included: 14 to 48 adds 14, 16 and so on up to 48. The end must stay below 65534,
// or o would wrap to 0 and the loop would not finish.
std::vector<uint16_t> Evens(std::vector<uint16_t> v, uint16_t from, uint16_t to) {
  for (uint16_t o = from; o <= to; o = uint16_t(o + 2)) v.push_back(o);
  return v;
}

std::vector<uint16_t> Cat(std::vector<uint16_t> a, std::initializer_list<uint16_t> b) {
  a.insert(a.end(), b);
  return a;
}

// Eight groups lie 34 bytes apart, with 32-bit fields at the group's start and at +6, +10 up to
// +30. The first group gives 24, 30, 34 ... 54; the last starts at 262 and ends with the field at
// 292, right before the 16-bit run that D5wSettings starts at 296.
std::vector<uint16_t> SettingsGroups() {
  std::vector<uint16_t> v;
  for (uint16_t k = 0; k < 8; ++k) {
    const uint16_t g = uint16_t(24 + 34 * k);
    v.push_back(g);
    for (uint16_t d = 6; d <= 30; d = uint16_t(d + 4)) v.push_back(uint16_t(g + d));
  }
  return v;
}

}  // namespace

const FieldList& JoSceneHeader() {
  static const FieldList l{{}, {6, 10, 14, 18, 22}, {}};
  return l;
}
const FieldList& D5wSceneHeader() {
  static const FieldList l{{}, {6, 10, 14, 18, 22, 26, 30, 34, 38}, {}};
  return l;
}
const FieldList& H8SceneHeader() {
  static const FieldList l{{}, {6, 10, 14, 18, 22, 26, 30, 34}, {}};
  return l;
}
const FieldList& D5wGeneral() {
  static const FieldList l{{108, 110, 112, 114, 116, 134, 136, 138, 140, 156, 158, 160, 178, 196, 198,
                            200, 202, 430, 432, 434, 436, 438, 440, 442, 444, 456, 1738},
                           {120, 162, 166, 180, 184, 188, 192, 368, 372, 376, 380, 384, 388},
                           {128, 148, 170}};
  return l;
}
const FieldList& JoGeneral() {
  static const FieldList l{{108, 110, 112, 114, 116, 134, 136, 138, 140, 156, 158, 160, 178, 196, 198,
                            200, 202, 204, 370, 414, 416, 418, 420, 422, 424, 426, 428, 434, 436},
                           {120, 162, 166, 180, 184, 188, 192, 372, 394},
                           {128, 148, 170}};
  return l;
}
const FieldList& D5wConditions() {
  static const FieldList l{{202, 214, 616, 618, 620, 622, 632, 634, 636, 642, 716},
                           {172, 176, 180, 184, 188, 192, 204, 472, 638, 644, 648, 652, 656, 660,
                            664, 668, 672, 676, 684, 688, 700, 704},
                           {196, 208}};
  return l;
}
const FieldList& H8Conditions() {
  static const FieldList l{Cat(D5wConditions().f16, {720, 722, 728}), Cat(D5wConditions().f32, {724}),
                           {196, 208}};
  return l;
}
const FieldList& JoConditions() {
  static const FieldList l{
      {202, 214, 644, 650, 656, 662, 668, 674, 680, 686, 716, 724, 726, 732, 1432, 1440, 1442},
      {172, 176, 180, 184, 188, 192, 204, 472, 728, 1434},
      {196, 208}};
  return l;
}
// The words 1444, 1446 and 1448 are brought to host order on load but keep it through the
// byte-order toggle, so they must stay out of JoConditions.
const FieldList& Dav7ConditionsLoad() {
  static const FieldList l{Cat(JoConditions().f16, {1444, 1446, 1448}), JoConditions().f32,
                           JoConditions().years};
  return l;
}
const FieldList& D5wSettings() {
  static const FieldList l{Evens({0, 2, 4, 12, 14, 16, 18, 20, 22}, 296, 358), SettingsGroups(), {}};
  return l;
}
const FieldList& H8Settings() {
  static const FieldList l{Evens(D5wSettings().f16, 1448, 1466), SettingsGroups(), {}};
  return l;
}
const FieldList& JoFrameSize() {
  static const FieldList l{
      Cat(Evens(Cat(Evens({4, 6}, 14, 48), {56, 58, 60, 62, 68, 70, 72, 74, 100}), 106, 138),
          {152, 154, 156, 158}),
      {64, 76, 80, 84, 88, 140, 144, 148},
      {}};
  return l;
}
const FieldList& FpnHeader() {
  static const FieldList l{{4, 6, 14, 16, 18}, {}, {}};
  return l;
}
const FieldList& H8Extra() {
  static const FieldList l{Evens({}, 16, 46), {4, 8, 12}, {}};
  return l;
}
const FieldList& VolumeHeader() {
  static const FieldList l{{}, {8, 12, 16, 20, 24, 28}, {}};
  return l;
}
const FieldList& DirectoryEntry() {
  static const FieldList l{{8, 14, 30}, {10, 16, 20, 32}, {24}};
  return l;
}
const FieldList& AuxRecord() {
  static const FieldList l{{0, 2}, {4, 8, 12, 22, 26, 38}, {}};
  return l;
}

// The swap is its own inverse, so a second call brings the numbers back, provided no offset is
// listed twice. The year step runs on big-endian hosts too and is not undone: 124 becomes 24 and
// stays 24.
void Convert(uint8_t* p, std::size_t n, const FieldList& list) {
  if constexpr (std::endian::native == std::endian::little) {
    for (uint16_t o : list.f16) {
      if (std::size_t(o) + 2 <= n) std::swap(p[o], p[o + 1]);
    }
    for (uint16_t o : list.f32) {
      if (std::size_t(o) + 4 <= n) {
        std::swap(p[o], p[o + 3]);
        std::swap(p[o + 1], p[o + 2]);
      }
    }
  }
  for (uint16_t o : list.years) {
    if (o < n) p[o] = uint8_t(p[o] % 100);
  }
}

uint16_t BeU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
// The upper bytes are widened to unsigned before the shift, so a first byte of 0x80 or more does
// not run into an int's sign bit.
uint32_t BeU32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
// Copying with memcpy allows unaligned fields, such as the 32-bit one at 166. There is no length
// check: the caller must know that the bytes exist.
uint16_t U16(const uint8_t* p, std::size_t o) {
  uint16_t v;
  std::memcpy(&v, p + o, 2);
  return v;
}
int16_t S16(const uint8_t* p, std::size_t o) { return int16_t(U16(p, o)); }
uint32_t U32(const uint8_t* p, std::size_t o) {
  uint32_t v;
  std::memcpy(&v, p + o, 4);
  return v;
}
int32_t S32(const uint8_t* p, std::size_t o) { return int32_t(U32(p, o)); }

}  // namespace magazine_layout
