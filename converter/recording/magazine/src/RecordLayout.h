// Which fields of each magazine record are 16- and 32-bit numbers (stored
// big-endian) and which bytes hold a two-digit year. One list per record
// kind serves the load and the byte-order toggle alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace magazine_layout {

struct FieldList {
  std::vector<uint16_t> f16;
  std::vector<uint16_t> f32;
  std::vector<uint16_t> years;
};

const FieldList& JoSceneHeader();
const FieldList& D5wSceneHeader();
const FieldList& H8SceneHeader();
const FieldList& D5wGeneral();  // also H8
const FieldList& JoGeneral();
const FieldList& D5wConditions();
const FieldList& H8Conditions();
const FieldList& JoConditions();
const FieldList& Dav7ConditionsLoad();
const FieldList& D5wSettings();
const FieldList& H8Settings();
const FieldList& JoFrameSize();
const FieldList& FpnHeader();
const FieldList& H8Extra();
const FieldList& VolumeHeader();
const FieldList& DirectoryEntry();
const FieldList& AuxRecord();

// Swaps every listed field that lies wholly inside the n bytes (host order
// <-> stored order) and reduces the year bytes modulo 100 (unsigned).
void Convert(uint8_t* p, std::size_t n, const FieldList& list);

uint16_t BeU16(const uint8_t* p);
uint32_t BeU32(const uint8_t* p);
// Host-order reads of converted records.
uint16_t U16(const uint8_t* p, std::size_t o);
int16_t S16(const uint8_t* p, std::size_t o);
uint32_t U32(const uint8_t* p, std::size_t o);
int32_t S32(const uint8_t* p, std::size_t o);

}  // namespace magazine_layout
