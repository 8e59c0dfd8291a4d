/*
 * Identifies a device by its four-character code and decodes related fields from its record. The
 * group tests pass their codes to DeviceIsOneOf, which compares them with the text from
 * GetDeviceType(). Media codes are filtered per record class, and MediaTypeText() names the ones
 * that pass. JoGen can also be built from a scene record by writing a header in front of it.
 */
#include "sections/Gen.h"

#include <cstdio>
#include <cstring>
#include <algorithm>

#include "sections/RecordType.h"

bool BaseGen::DeviceIsOneOf(std::initializer_list<const char*> codes) const {
  for (const char* c : codes) {
    const std::string d = GetDeviceType();
    // Codes are compared as exactly four bytes, hence the padding blank in entries such as "qx4 ".
    // The size test comes first so that memcmp never reads past a shorter device text, which
    // simply does not match.
    if (d.size() == 4 && std::memcmp(d.data(), c, 4) == 0) return true;
  }
  return false;
}

bool BaseGen::IsTovDevice() const { return DeviceIsOneOf({"qxm3", "qgm3"}); }
bool BaseGen::IsQxj8Device() const { return DeviceIsOneOf({"qxj8"}); }
bool BaseGen::IsQxj9Device() const { return DeviceIsOneOf({"qxj9"}); }
bool BaseGen::IsQx4Device() const { return DeviceIsOneOf({"qx4 "}); }
bool BaseGen::IsVq4Group() const { return DeviceIsOneOf({"vq4 ", "vq7 ", "NL4_"}); }
bool BaseGen::IsVq2Device() const { return DeviceIsOneOf({"vq2 "}); }
bool BaseGen::IsVq6Device() const { return DeviceIsOneOf({"vq6 "}); }
bool BaseGen::IsVq9Device() const { return DeviceIsOneOf({"vq9 "}); }
bool BaseGen::IsJ7Group() const {
  return DeviceIsOneOf({"qx3 ", "qx3w", "qxl1", "qxl7", "qxl3", "qxv3", "qgl3", "qgv3"});
}
bool BaseGen::Is7300Group() const { return DeviceIsOneOf({"qxl8", "qgl8", "qx7 "}); }
bool BaseGen::IsLT3QD9Group() const { return DeviceIsOneOf({"qxn3", "qgn3"}); }

const char* BaseGen::MediaTypeText() const {
  static const char* const kNames[] = {"NON", "HD", "SCSI", "RAM", "RMD", "CF", "NET", "USB"};
  const int32_t t = GetMediaType();
  return (t >= 0 && t <= 7) ? kNames[t] : "Unknown";
}

std::string BaseGen::MacAt(std::size_t off) const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", rec_.U8(off), rec_.U8(off + 1),
                rec_.U8(off + 2), rec_.U8(off + 3), rec_.U8(off + 4), rec_.U8(off + 5));
  return buf;
}

static int32_t QxT3MediaType(const SectionRecord& r) {
  const int16_t v = r.S16(90);
  // Accepts 0 to 6 only, so "USB", entry 7 of the name table, cannot come from these classes. A
  // rejected code becomes -1, shown as "Unknown".
  return (v >= 0 && v <= 6) ? v : -1;
}
int32_t QxGen::GetMediaType() const { return QxT3MediaType(rec_); }
int32_t T3Gen::GetMediaType() const { return QxT3MediaType(rec_); }
int32_t VqGen::GetMediaType() const {
  const uint8_t v = rec_.U8(98);
  // Of the shared name table, only "NON", "NET" and "USB" are possible here.
  return (v == 0 || v == 6 || v == 7) ? v : -1;
}

std::string z8Gen::GetDeviceType() const {
  std::string s;
  for (std::size_t i = 0; i < 4; ++i) {
    const uint8_t c = rec_.U8(68 + i);
    // Text ends at the first zero byte; a result shorter than four characters matches no device
    // group.
    if (c == 0) break;
    s.push_back(char(c));
  }
  return s;
}

JoGen::JoGen(const uint8_t* p, std::size_t n) : BaseGen(kRecordSize, p, n) {
  attribute_ = kAttrJo;
}

JoGen JoGen::FromScene(const uint8_t* p, std::size_t n) {
  JoGen g;
  // Starts from a blank record, so whatever a short scene does not cover keeps the blank content.
  g.rec_ = SectionRecord(kRecordSize, nullptr, 0);
  WriteCommonHeader(g.rec_, {2008, "GENP", 3, 1, 0, 0, "GEN ", 16, 1, "GEN "});
  g.rec_.CopyIn(48, p, std::min(n, kSceneRecordSize));
  g.rec_.SetPayloadLength(p ? 48 + std::min(n, kSceneRecordSize) : 48);
  g.attribute_ = kAttrJo;
  return g;
}

std::string JoGen::GetDeviceType() const {
  const std::string code = rec_.Chars4(152);
  char out[5];
  // A code that cannot be translated gives an empty string, which makes every device group test
  // false.
  if (FindRecordType(code.data(), out) != 0) return {};
  // strnlen stops at four characters, so the result is bounded even if out holds no terminator
  // within them.
  return std::string(out, strnlen(out, 4));
}
