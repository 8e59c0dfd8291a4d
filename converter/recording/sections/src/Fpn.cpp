/*
 * Reads and builds sections that hold correction planes behind a fixed header. rec_ keeps the
 * header and data_ a copy of the plane bytes, so the plane getters never touch the caller's
 * buffer. Each class fills data_ by its own rule for where the planes start and how many bytes
 * belong to them. The SetData methods also write the geometry back into the header, which keeps
 * both in step.
 */
#include "sections/Fpn.h"

#include <algorithm>

#include "zen/base/byteorder.h"

namespace {
int64_t NonNegative(int16_t v) { return v < 0 ? 0 : v; }

// Bit 0x80 is a flag beside the type and is removed first: 0x84 becomes 4, which is reported as 3.
// Type 9 exists for the vq form alone, and unknown types give -1.
int16_t MapType(const SectionRecord& r, bool vq) {
  const int16_t t = int16_t(r.U16(48) & ~0x0080u);
  switch (t) {
    case 0: case 1: case 2: case 3: case 6: return t;
    case 4: return 3;
    case 9: return vq ? 9 : -1;
    default: return -1;
  }
}
}  // namespace

const uint8_t* BaseFpn::GetPlane(int32_t i) const {
  if (!PlaneIndexValid(i) || data_.empty()) return nullptr;
  const int32_t off = GetPlaneOffset(i);
  if (off < 0 || std::size_t(off) >= data_.size()) return nullptr;
  return data_.data() + off;
}

// Counts from the start of the plane to the end of all data, not to the next plane: offset 400 in
// 1000 bytes gives 600.
std::size_t BaseFpn::GetPlaneBytes(int32_t i) const {
  const uint8_t* p = GetPlane(i);
  return p ? std::size_t(data_.data() + data_.size() - p) : 0;
}

QxFpn::QxFpn(const uint8_t* p, std::size_t n) : BaseFpn(kRecordSize, p, n) { LoadData(p, n); }

void QxFpn::LoadData(const uint8_t* p, std::size_t n) {
  data_.clear();
  const uint32_t length = rec_.U32(8);
  if (!p || length <= kRecordSize || n <= kRecordSize) return;
  // The stored length includes the header, so the header is taken off both the length and the
  // payload before the smaller one is used.
  const std::size_t take = std::min<std::size_t>(length - kRecordSize, n - kRecordSize);
  data_.assign(p + kRecordSize, p + kRecordSize + take);
}

int16_t QxFpn::GetFpnType() const { return MapType(rec_, false); }

uint8_t QxFpn::GetPlaneParam(int32_t i) const { return (i >= 0 && i < 8) ? rec_.U8(104 + i) : 0; }

int32_t QxFpn::GetPlaneOffset(int32_t i) const {
  if (i < 0 || i > 3) return 0;
  // Stored offsets count from the section start, while data_ begins after 128 bytes: 640 becomes
  // 512. A stored 0 becomes -128, which GetPlane rejects.
  return int32_t(rec_.U32(112 + 4 * std::size_t(i)) - 128u);
}

uint16_t QxFpn::GetPhaseValue(int32_t i) const {
  return (i >= 0 && i <= 3) ? rec_.U16(78 + 2 * std::size_t(i)) : 16;
}
uint16_t QxFpn::GetPhaseValue2(int32_t i) const {
  return (i >= 0 && i <= 3) ? rec_.U16(86 + 2 * std::size_t(i)) : 511;
}

T3Fpn T3Fpn::Default() {
  T3Fpn f;
  f.rec_ = SectionRecord(kRecordSize, nullptr, 0);
  WriteCommonHeader(f.rec_, {0, "FPNP", 1, 1, 32, 0, "FPN4", 1, 0, "FPN4"});
  f.rec_.SetU16(50, 1);
  f.rec_.SetPayloadLength(kRecordSize);
  return f;
}

// Starts from the empty QxFpn because here the planes begin at the offset stored at 112, not right
// behind the header. An offset at or past the end gives no data.
VqFpn::VqFpn(const uint8_t* p, std::size_t n) : QxFpn() {
  rec_ = SectionRecord(kRecordSize, p, n);
  const uint32_t planeStart = rec_.U32(112);
  const uint8_t* src = (p && planeStart < n) ? p + planeStart : nullptr;
  const std::size_t srcLen = src ? n - planeStart : 0;
  SetData(GetFpnType(), int16_t(GetFpnWidth()), int16_t(GetFpnHeight()),
          int16_t(GetFpnSampleSize()), int16_t(GetFpnPlanes()), src, srcLen);
}

int16_t VqFpn::GetFpnType() const { return MapType(rec_, true); }

void VqFpn::SetData(int16_t type, int16_t w, int16_t h, int16_t f, int16_t n, const uint8_t* src,
                    std::size_t srcLen) {
  // Four factors of at most 32767 stay below 2 to the 60, so even the fourfold size for type 6
  // fits in 64 bits. The 128 added below is the header: 640 * 480 * 2 * 1 gives 614528.
  int64_t size = NonNegative(w) * NonNegative(h) * NonNegative(f) * NonNegative(n);
  if (type == 6) size *= 4;
  size += 128;
  rec_.SetU32(8, uint32_t(size));
  rec_.SetU32(28, uint32_t(size) - rec_.U32(24));
  rec_.SetU16(48, uint16_t((rec_.U16(48) & 0x0080u) | (uint16_t(type) & ~0x0080u)));
  rec_.SetU16(56, uint16_t(w));
  rec_.SetU16(58, uint16_t(h));
  rec_.SetU16(60, uint16_t(f));
  rec_.SetU16(62, uint16_t(n));

  // The copy always counts two bytes per sample, whatever f and the type say, and stops at the end
  // of the source.
  const uint64_t want = uint64_t(NonNegative(n) * NonNegative(h) * NonNegative(w) * 2);
  const std::size_t take = src ? std::size_t(std::min<uint64_t>(want, srcLen)) : 0;
  data_.assign(src, src + take);

  defects_.clear();
  if (type == 9 && w > 0) {
    const int64_t elements = int64_t(w) * NonNegative(h);
    // Each element takes four bytes, and the top bit of its first word marks a defect. With w =
    // 640, element 1283 is the point (3, 2). The byte check ends the loop when the data is shorter
    // than the geometry.
    for (int64_t e = 0; e < elements && std::size_t(4 * e + 4) <= data_.size(); ++e) {
      if (zen::load_be16(data_.data() + 4 * e) & 0x8000u)
        defects_.push_back(FpnPoint{int(e % w), int(e / w), false});
    }
  }
}

JoFpn::JoFpn(const uint8_t* p, std::size_t n) : BaseFpn(kRecordSize, p, n) {
  attribute_ = kAttrJo;
  const int64_t want = std::max<int64_t>(GetDataSize(), 0);
  // Keeps the number of bytes present, not the number copied, so that the geometry checks below
  // can tell both a shortage and a surplus.
  planeBytes_ = p && n > kRecordSize ? n - kRecordSize : 0;
  if (planeBytes_ > 0)
    data_.assign(p + kRecordSize, p + kRecordSize + std::min<uint64_t>(uint64_t(want), planeBytes_));
}

JoFpn JoFpn::ForScene() {
  JoFpn f;
  f.rec_ = SectionRecord(kRecordSize, nullptr, 0);
  WriteCommonHeader(f.rec_, {80, "FPNP", 3, 1, 0, 0, "FPN4", 16, 1, "FPN4"});
  f.rec_.SetPayloadLength(kRecordSize);
  f.attribute_ = kAttrJo;
  return f;
}

int32_t JoFpn::GetDataSize() const {
  return int32_t(int16_t(GetFpnHeight())) * int16_t(GetFpnWidth());
}

void JoFpn::SetData(int16_t w, int16_t h, const uint8_t* src, std::size_t srcLen) {
  rec_.SetU16(62, uint16_t(w));
  rec_.SetU16(64, uint16_t(h));
  const uint64_t want = uint64_t(NonNegative(w) * NonNegative(h));
  const std::size_t take = src ? std::size_t(std::min<uint64_t>(want, srcLen)) : 0;
  data_.assign(src, src + take);
  // The scene's image may be larger than its plane (it is allocated for
  // 16-bit samples): the plane is what was taken from it.
  planeBytes_ = take;
}

std::string JoFpn::GeometryFault() const {
  const int w = int16_t(GetFpnWidth()), h = int16_t(GetFpnHeight());
  const auto range = [](const char* field, uint16_t v) {
    return "the FPN " + std::string(field) + " " + std::to_string(v) + " is outside 1 to 32767";
  };
  // The test sees the stored word as signed and the message prints it unsigned, so 0x8000 is
  // reported as 32768.
  if (w < 1) return range("width", GetFpnWidth());
  if (h < 1) return range("height", GetFpnHeight());
  const uint64_t need = uint64_t(w) * uint64_t(h);
  if (need > planeBytes_)
    return "the FPN width " + std::to_string(w) + " x height " + std::to_string(h) + " need " +
           std::to_string(need) + " plane bytes where the FPN section holds " + std::to_string(planeBytes_);
  return {};
}

std::string JoFpn::GeometryNotice() const {
  // The products below convert signed sizes to unsigned, so a faulty geometry must leave first.
  if (!GeometryFault().empty()) return {};
  const uint64_t need = uint64_t(int16_t(GetFpnWidth())) * uint64_t(int16_t(GetFpnHeight()));
  if (planeBytes_ <= need) return {};
  const uint64_t extra = planeBytes_ - need;
  return "the FPN section holds " + std::to_string(extra) + (extra == 1 ? " byte" : " bytes") + " past its width " +
         std::to_string(int16_t(GetFpnWidth())) + " x height " + std::to_string(int16_t(GetFpnHeight())) +
         " plane (" + std::to_string(need) + " bytes): they are left unread";
}
