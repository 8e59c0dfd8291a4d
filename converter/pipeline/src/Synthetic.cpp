/*
 * Builds camera sections and raw frames in memory for a synthetic recording. Each section starts
 * as a zeroed buffer in which only the fields stored here differ from zero, and the buffer then
 * goes to the constructor of the section class. Header fields are big-endian at fixed offsets.
 * Pattern makes 10-bit samples in a red, green and blue mosaic, and Pack turns such samples into
 * the packed frame. MakeFpn lays out the correction planes of one type and has FpnRecord put the
 * header in front of them.
 */
#include "pipeline/Synthetic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pipeline/C5281Fc.h"
#include "zen/base/byteorder.h"

namespace synth {
namespace {
void PushBE(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
}  // namespace

// The size stored at offset 8 must equal the buffer length. The device name always fills four
// bytes: a shorter one is padded with spaces, a longer one is cut. A negative black level is
// stored as its 16-bit two's complement.
std::unique_ptr<QxGen> MakeGen(const std::string& device, int16_t blackLevel) {
  std::vector<uint8_t> r(576, 0);
  std::memcpy(r.data(), "CmnH", 4);
  zen::store_be32(r.data() + 8, 576);
  std::memcpy(r.data() + 16, "GENP", 4);
  for (size_t i = 0; i < 4; ++i) r[80 + i] = i < device.size() ? uint8_t(device[i]) : uint8_t(' ');
  zen::store_be16(r.data() + 302, uint16_t(blackLevel));
  return std::make_unique<QxGen>(r.data(), r.size());
}

std::unique_ptr<QxFsz> MakeFsz(int w, int h, uint32_t frameLength, int packing) {
  std::vector<uint8_t> r(400, 0);
  std::memcpy(r.data(), "CmnH", 4);
  zen::store_be32(r.data() + 8, 400);
  std::memcpy(r.data() + 16, "FSZP", 4);
  zen::store_be16(r.data() + 52, uint16_t(w));
  zen::store_be16(r.data() + 54, uint16_t(h));
  zen::store_be16(r.data() + 60, uint16_t(w));
  zen::store_be16(r.data() + 62, uint16_t(h));
  zen::store_be32(r.data() + 96, frameLength);
  auto f = std::make_unique<QxFsz>(r.data(), r.size());
  // The packing code is no part of the bytes written above; it is set on the finished object.
  f->SetPackingCode(uint16_t(packing));
  return f;
}

// Lays out a 128-byte header followed by the data blocks in order. Block offsets count from the
// start of the record: two blocks of 16 bytes get offsets 128 and 144, and the stored size is 160.
// The table at 112 has room for four offsets, while all blocks are counted and appended.
std::vector<uint8_t> FpnRecord(int type, int w, int h, int planes, const uint8_t temps[5],
                               const std::vector<std::vector<uint8_t>>& data, int blackLevel) {
  std::vector<uint8_t> r(128, 0);
  std::memcpy(r.data(), "CmnH", 4);
  std::memcpy(r.data() + 16, "FPNP", 4);
  size_t total = 0;
  for (auto& d : data) total += d.size();
  zen::store_be32(r.data() + 8, uint32_t(128 + total));
  zen::store_be16(r.data() + 48, uint16_t(type));
  zen::store_be16(r.data() + 56, uint16_t(w));
  zen::store_be16(r.data() + 58, uint16_t(h));
  zen::store_be16(r.data() + 62, uint16_t(planes));
  for (int i = 0; i < 5; ++i) r[104 + i] = temps[i];
  size_t off = 0;
  for (size_t i = 0; i < data.size() && i < 4; ++i) {
    zen::store_be32(r.data() + 112 + 4 * i, uint32_t(128 + off));
    off += data[i].size();
  }
  // A negative level means none: the flag at 74 and the value at 76 both stay zero.
  if (blackLevel >= 0) {
    zen::store_be16(r.data() + 74, 1);
    zen::store_be16(r.data() + 76, uint16_t(blackLevel));
  }
  for (int i = 0; i < 4; ++i) {
    zen::store_be16(r.data() + 78 + 2 * i, 16);
    zen::store_be16(r.data() + 86 + 2 * i, 511);
  }
  for (auto& d : data) r.insert(r.end(), d.begin(), d.end());
  return r;
}

// Values come from small modulo patterns on the pixel index, so the same arguments give the same
// record.
std::unique_ptr<BaseFpn> MakeFpn(int type, int w, int h) {
  const uint8_t none[5] = {0, 0, 0, 0, 0};
  const size_t N = size_t(w) * h;
  std::vector<std::vector<uint8_t>> data;
  int planes = 1, fh = h;
  switch (type) {
    case 1: {  // dark and bright references, little-endian, 2 points per pixel
      planes = 2;
      std::vector<uint8_t> dark, bright;
      for (size_t i = 0; i < N; ++i) {
        const uint16_t d = uint16_t(40 + (i * 7) % 13), b = uint16_t(900 + (i * 5) % 11);
        dark.push_back(uint8_t(d));
        dark.push_back(uint8_t(d >> 8));
        bright.push_back(uint8_t(b));
        bright.push_back(uint8_t(b >> 8));
      }
      data = {dark, bright};
      break;
    }
    case 2: {  // 256-point curves per column and row class, near identity
      // One block holds 4 * w curves of 256 big-endian words, 2048 * w bytes, whatever h is; the
      // header therefore gets 4 rows. The largest entry is 4 * 255 + 2 = 1022, still within 10
      // bits.
      planes = 256;
      fh = 4;
      std::vector<uint8_t> p;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < w; ++c)
          for (int j = 0; j < 256; ++j) PushBE(p, uint16_t(4 * j + (c + r) % 3));
      data = {p, p, p, p};
      break;
    }
    case 3: {
      std::vector<uint8_t> p(N);
      // Signed bytes from -4 to 4, stored as two's complement: -4 becomes 0xFC.
      for (size_t i = 0; i < N; ++i) p[i] = uint8_t(int8_t(int(i % 9) - 4));
      data = {p};
      break;
    }
    case 6: {
      std::vector<uint8_t> p;
      // Two planes follow each other in one block. The first holds -3 to 3 in 11-bit two's
      // complement, so -3 is stored as 0x7FD; the second holds 500 to 524.
      for (size_t i = 0; i < N; ++i) PushBE(p, uint16_t(int(i % 7) - 3) & 0x7FF);
      for (size_t i = 0; i < N; ++i) PushBE(p, uint16_t(500 + i % 25));
      data = {p};
      break;
    }
    case 9: {
      planes = 2;
      std::vector<uint8_t> p;
      // Here the two values of a pixel are interleaved, not in separate planes: 500 to 524, then a
      // signed word from -16 to 16 in steps of 4.
      for (size_t i = 0; i < N; ++i) {
        PushBE(p, uint16_t(500 + i % 25));
        PushBE(p, uint16_t(int16_t(int(i % 9) * 4 - 16)));
      }
      data = {p};
      break;
    }
    // Other types give a header with no data behind it.
    default:
      break;
  }
  const auto rec = FpnRecord(type, w, fh, planes, none, data, -1);
  if (type == 9) return std::make_unique<VqFpn>(rec.data(), rec.size());
  return std::make_unique<QxFpn>(rec.data(), rec.size());
}

// Fills out with w * h samples from 0 to 1023. It is resized and zeroed before the name is looked
// at, so it is overwritten even when the result is false.
bool Pattern(const std::string& spec, int w, int h, std::vector<uint16_t>& out) {
  out.assign(size_t(w) * h, 0);
  // Site colour with red at odd columns of even rows: 0 R, 1 G, 2 B.
  auto site = [](int x, int y) {
    const bool red = (y % 2 == 0) && (x % 2 == 1), blue = (y % 2 == 1) && (x % 2 == 0);
    return red ? 0 : (blue ? 2 : 1);
  };
  if (spec.rfind("flat:", 0) == 0) {
    char* end = nullptr;
    const long v = std::strtol(spec.c_str() + 5, &end, 10);
    // Text after the number or a level outside 10 bits is refused.
    if (!end || *end || v < 0 || v > 1023) return false;
    for (auto& s : out) s = uint16_t(v);
    return true;
  }
  if (spec == "ramp") {
    // The last column reaches 1023 exactly: w = 5 gives 0, 255, 511, 767, 1023. A width of 1 would
    // divide by zero and gets 0.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = uint16_t(w > 1 ? x * 1023 / (w - 1) : 0);
    return true;
  }
  if (spec == "bars") {
    // White, yellow, cyan, green, magenta, red, blue, black.
    static const int kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                    {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int bar = std::min(7, x * 8 / (w > 0 ? w : 1));
        out[size_t(y) * w + x] = uint16_t(kBars[bar][site(x, y)] ? 700 : 60);
      }
    return true;
  }
  return false;
}

std::vector<uint8_t> Pack(const std::vector<uint16_t>& px, int w, int h, bool j8) {
  std::unique_ptr<C5281Fc> u = j8 ? std::unique_ptr<C5281Fc>(new C5281J8Fc) : std::make_unique<C5281Fc>();
  // Width and height go in before GetPackedSize is asked for the size of the output. The packer is
  // fed bytes, high byte first, so the samples are split below; px should hold w * h of them.
  u->SetWidth(uint16_t(w));
  u->SetHeight(uint16_t(h));
  std::vector<uint8_t> be(px.size() * 2), out(u->GetPackedSize());
  for (size_t i = 0; i < px.size(); ++i) {
    be[2 * i] = uint8_t(px[i] >> 8);
    be[2 * i + 1] = uint8_t(px[i]);
  }
  u->Pack(out.data(), be.data());
  return out;
}

// A fixed seed makes the list repeatable for the same n, w and h. The low bits of such a generator
// repeat after short periods, hence the shift by 8 before the remainder. A point may occur twice,
// and a size of zero gives an empty list.
std::vector<Point2D<int>> DefectPoints(int n, int w, int h) {
  std::vector<Point2D<int>> pts;
  uint32_t s = 12345;
  for (int i = 0; i < n && w > 0 && h > 0; ++i) {
    s = s * 1103515245u + 12345u;
    const int x = int((s >> 8) % uint32_t(w));
    s = s * 1103515245u + 12345u;
    const int y = int((s >> 8) % uint32_t(h));
    pts.emplace_back(x, y, false);
  }
  return pts;
}

}  // namespace synth
