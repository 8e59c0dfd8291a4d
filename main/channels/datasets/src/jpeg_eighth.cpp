#include "zen/datasets/jpeg_eighth.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

// A thumbnail needs one value per 8 x 8 block: the DC coefficient. The AC
// coefficients still have to be walked to find where the next block starts,
// but only their lengths matter, so one table look-up gives whole
// coefficients (code and magnitude bits, up to four at a time) and nothing
// is dequantised or stored.
// That walk is what a general decoder spends most of a reduced-scale decode
// on, decoding every value it then throws away.

namespace zen::datasets::detail {

namespace {

constexpr int kDcBits = 9;    // look-up width for DC codes
constexpr int kSkipBits = 12;  // look-up width for code + magnitude of an AC coefficient

struct Huffman {
  bool defined = false;
  std::array<std::int32_t, 18> maxcode{};  // largest code of each length, -1 when none
  std::array<std::int32_t, 17> offset{};   // code + offset = index into values
  std::array<std::uint8_t, 256> values{};
  // DC: (length << 8) | symbol, 0 when the code is longer than kDcBits.
  std::array<std::uint16_t, 1 << kDcBits> dc{};
  // AC, a run of coefficients whose codes and magnitudes fit the look-up:
  // bits 0-3 the bits they take, 4-10 the positions they advance, 11-17 how
  // far after the first one the last one starts; bits 18-21 and 22-28 the bits and advance of
  // the first one alone. 0 = use the slow path.
  std::array<std::uint32_t, 1 << kSkipBits> skip{};
};

// Builds the canonical code; false for a table no decoder accepts.
bool Build(Huffman& t, const std::uint8_t* counts, const std::uint8_t* symbols, int n, bool dcTable) {
  t = Huffman{};
  std::array<std::uint16_t, 256> code{};
  std::array<std::uint8_t, 256> length{};
  // One AC coefficient per entry: bits to skip | positions to advance << 5.
  std::array<std::uint16_t, 1 << kSkipBits> one{};
  int k = 0;
  std::uint32_t c = 0;
  for (int l = 1; l <= 16; ++l) {
    const int first = k;
    for (int i = 0; i < counts[l - 1]; ++i) {
      code[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(c++);
      length[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(l);
      ++k;
    }
    if (c >= (1u << l)) return false;  // more codes than the length allows, or a code of all ones
    t.maxcode[static_cast<std::size_t>(l)] = k > first ? static_cast<std::int32_t>(c - 1) : -1;
    t.offset[static_cast<std::size_t>(l)] = k > first ? first - static_cast<std::int32_t>(code[static_cast<std::size_t>(first)]) : 0;
    c <<= 1;
  }
  t.maxcode[17] = 0x7FFFFFFF;
  for (int i = 0; i < n; ++i) {
    t.values[static_cast<std::size_t>(i)] = symbols[i];
    if (dcTable && symbols[i] > 15) return false;
  }
  for (int i = 0; i < n; ++i) {
    const int l = length[static_cast<std::size_t>(i)];
    const int sym = symbols[i];
    if (l <= kDcBits) {
      const int span = 1 << (kDcBits - l);
      const int base = code[static_cast<std::size_t>(i)] << (kDcBits - l);
      for (int j = 0; j < span; ++j) t.dc[static_cast<std::size_t>(base + j)] = static_cast<std::uint16_t>((l << 8) | sym);
    }
    const int s = sym & 15, r = sym >> 4;
    const int total = l + s;
    if (!dcTable && total <= kSkipBits) {
      // A zero magnitude is a run of 16 zeros (ZRL) or the end of the block.
      const int advance = s ? r + 1 : (r == 15 ? 16 : 64);
      const int span = 1 << (kSkipBits - l);
      const int base = code[static_cast<std::size_t>(i)] << (kSkipBits - l);
      for (int j = 0; j < span; ++j) one[static_cast<std::size_t>(base + j)] = static_cast<std::uint16_t>(total | (advance << 5));
    }
  }
  if (!dcTable) {
    // Runs of up to four coefficients that lie wholly in the bits looked at,
    // ending early at an end of block.
    constexpr std::uint32_t kMask = (1u << kSkipBits) - 1;
    for (std::uint32_t i = 0; i <= kMask; ++i) {
      const std::uint32_t first = one[i];
      if (!first) continue;
      std::uint32_t len = 0, adv = 0, beforeLast = 0;
      for (int n = 0; n < 4; ++n) {
        const std::uint32_t e = one[(i << len) & kMask];
        if (!e || (e & 31) > kSkipBits - len) break;
        beforeLast = adv;
        len += e & 31;
        adv += e >> 5;
        if ((e >> 5) == 64) break;
      }
      t.skip[i] = len | (adv << 4) | (beforeLast << 11) | ((first & 31) << 18) | ((first >> 5) << 22);
    }
  }
  t.defined = true;
  return true;
}

// Entropy-coded bytes, most significant bit first, with stuffed zero bytes
// removed. At a marker (or the end of the data) zeros are fed instead; a
// valid stream never consumes them, which `overrun` tells.
struct BitReader {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::uint64_t buf = 0;
  int count = 0;    // valid bits at the top of buf
  int padding = 0;  // zero bits fed past a marker

  // Keeps at least 32 bits in hand. The fast path takes eight bytes at once
  // when none of them is 0xFF; the reader stays in registers because only
  // the rare byte-wise path is out of line, and it works on a copy.
  [[gnu::always_inline]] void Refill() {
    if (end - p >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
      const std::uint64_t x = ~v;  // a 0xFF byte becomes a zero byte
      if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
        // The bits of the byte past the last whole one are its own, so
        // taking them early is harmless: they are or-ed in again unchanged.
        const int n = (63 - count) >> 3;
        buf |= v >> count;
        p += n;
        count += n * 8;
        return;
      }
    }
    *this = RefillBytes(*this);
  }
  [[gnu::noinline]] static BitReader RefillBytes(BitReader b) {
    while (b.count <= 56) {
      std::uint8_t byte = 0;
      if (b.p < b.end && *b.p != 0xFF) {
        byte = *b.p++;
      } else if (b.end - b.p >= 2 && b.p[1] == 0x00) {
        byte = 0xFF;
        b.p += 2;
      } else {
        b.padding += 8;
      }
      b.buf |= static_cast<std::uint64_t>(byte) << (56 - b.count);
      b.count += 8;
    }
    return b;
  }
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(buf >> (64 - n)); }
  void Skip(int n) {
    buf <<= n;
    count -= n;
  }
  bool Overrun() const { return padding > count; }
  void Reset() {
    buf = 0;
    count = 0;
    padding = 0;
  }
};

// A symbol whose code is longer than the look-up, from the top bits of
// `bits`: (length << 8) | symbol, or -1 for a code not in the table.
int SlowSymbol(std::uint64_t bits, const Huffman& t) {
  for (int l = 1; l <= 16; ++l) {
    const auto code = static_cast<std::int32_t>(bits >> (64 - l));
    if (code <= t.maxcode[static_cast<std::size_t>(l)])
      return (l << 8) | t.values[static_cast<std::size_t>((code + t.offset[static_cast<std::size_t>(l)]) & 255)];
  }
  return -1;
}

struct Component {
  int id = 0, h = 1, v = 1, tq = 0;
  int dcTable = 0, acTable = 0;
  int blocksWide = 0, blocksHigh = 0;
  std::vector<std::int16_t> dc;
};

int U16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

// The value a 1 x 1 inverse DCT gives: the dequantised DC over 8, centred,
// wrapped and clamped as the 8-bit range-limit table of the decoders does.
std::uint8_t Sample(int dc, int q) {
  const int v = (dc * q + 4) >> 3;
  const int wrapped = ((v & 1023) ^ 512) - 512;
  return static_cast<std::uint8_t>(std::clamp(wrapped + 128, 0, 255));
}

cv::Mat Convert(int width, int height, int hmax, int vmax, std::vector<Component>& comps, const std::array<int, 4>& q) {
  const int ow = (width + 7) / 8, oh = (height + 7) / 8;
  cv::Mat out(oh, ow, CV_8UC3);
  if (comps.size() == 1) {
    const Component& c = comps[0];
    const int qv = q[static_cast<std::size_t>(c.tq)];
    for (int y = 0; y < oh; ++y) {
      auto* row = out.ptr<std::uint8_t>(y);
      const std::int16_t* src = c.dc.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(c.blocksWide);
      for (int x = 0; x < ow; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = Sample(src[x], qv);
    }
    return out;
  }
  // YCbCr to BGR in 16-bit fixed point, the usual JFIF coefficients.
  constexpr int kHalf = 1 << 15;
  auto fix = [](double x) { return static_cast<int>(x * 65536.0 + 0.5); };
  std::array<int, 256> crR{}, cbB{}, crG{}, cbG{};
  for (int i = 0; i < 256; ++i) {
    const int x = i - 128;
    crR[static_cast<std::size_t>(i)] = (fix(1.40200) * x + kHalf) >> 16;
    cbB[static_cast<std::size_t>(i)] = (fix(1.77200) * x + kHalf) >> 16;
    crG[static_cast<std::size_t>(i)] = -fix(0.71414) * x;
    cbG[static_cast<std::size_t>(i)] = -fix(0.34414) * x + kHalf;
  }
  std::vector<std::uint8_t> planes[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const Component& c = comps[i];
    const int qv = q[static_cast<std::size_t>(c.tq)];
    planes[i].resize(c.dc.size());
    for (std::size_t j = 0; j < c.dc.size(); ++j) planes[i][j] = Sample(c.dc[j], qv);
  }
  const int fx[3] = {hmax / comps[0].h, hmax / comps[1].h, hmax / comps[2].h};
  const int fy[3] = {vmax / comps[0].v, vmax / comps[1].v, vmax / comps[2].v};
  auto clamp8 = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  for (int y = 0; y < oh; ++y) {
    const std::uint8_t* ys = planes[0].data() + static_cast<std::size_t>(y / fy[0]) * static_cast<std::size_t>(comps[0].blocksWide);
    const std::uint8_t* cbs = planes[1].data() + static_cast<std::size_t>(y / fy[1]) * static_cast<std::size_t>(comps[1].blocksWide);
    const std::uint8_t* crs = planes[2].data() + static_cast<std::size_t>(y / fy[2]) * static_cast<std::size_t>(comps[2].blocksWide);
    auto* row = out.ptr<std::uint8_t>(y);
    for (int x = 0; x < ow; ++x) {
      const int yy = ys[x / fx[0]];
      const std::size_t cb = cbs[x / fx[1]], cr = crs[x / fx[2]];
      row[3 * x] = clamp8(yy + cbB[cb]);
      row[3 * x + 1] = clamp8(yy + ((cbG[cb] + crG[cr]) >> 16));
      row[3 * x + 2] = clamp8(yy + crR[cr]);
    }
  }
  return out;
}

}  // namespace

cv::Mat JpegEighth(const std::uint8_t* data, std::size_t size) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
  const std::uint8_t* const end = data + size;
  const std::uint8_t* p = data + 2;
  // About 140 KB of tables: on the heap, for callers on small thread stacks.
  auto tables = std::make_unique<std::array<Huffman, 8>>();
  Huffman* const dcTables = tables->data();
  Huffman* const acTables = tables->data() + 4;
  std::array<int, 4> quant{};
  std::array<bool, 4> quantDefined{};
  std::vector<Component> comps;
  int width = 0, height = 0, restart = 0;
  bool jfif = false;

  for (;;) {
    if (end - p < 2 || p[0] != 0xFF) return {};
    while (p < end && *p == 0xFF) ++p;  // fill bytes
    if (p >= end) return {};
    const int marker = *p++;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no segment
    if (marker == 0xD8 || marker == 0xD9 || marker == 0x00) return {};
    if (end - p < 2) return {};
    const int len = U16(p);
    if (len < 2 || end - p < len) return {};
    const std::uint8_t* seg = p + 2;
    const std::uint8_t* const segEnd = p + len;
    p = segEnd;
    switch (marker) {
      case 0xC0:
      case 0xC1: {  // sequential, Huffman
        if (!comps.empty() || len < 8 || seg[0] != 8) return {};
        height = U16(seg + 1);
        width = U16(seg + 3);
        const int n = seg[5];
        if (width == 0 || height == 0 || (n != 1 && n != 3) || len != 8 + 3 * n) return {};
        for (int i = 0; i < n; ++i) {
          Component c;
          c.id = seg[6 + 3 * i];
          c.h = seg[7 + 3 * i] >> 4;
          c.v = seg[7 + 3 * i] & 15;
          c.tq = seg[8 + 3 * i];
          if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.tq > 3) return {};
          comps.push_back(std::move(c));
        }
        // Components named R, G and B hold no YCbCr.
        if (n == 3 && !jfif && comps[0].id == 'R' && comps[1].id == 'G' && comps[2].id == 'B') return {};
        break;
      }
      case 0xC4: {  // Huffman tables
        const std::uint8_t* t = seg;
        while (t < segEnd) {
          if (segEnd - t < 17) return {};
          const int tc = t[0] >> 4, th = t[0] & 15;
          if (tc > 1 || th > 3) return {};
          int n = 0;
          for (int i = 1; i <= 16; ++i) n += t[i];
          if (n > 256 || segEnd - t < 17 + n) return {};
          if (!Build(tc == 0 ? dcTables[static_cast<std::size_t>(th)] : acTables[static_cast<std::size_t>(th)], t + 1, t + 17, n, tc == 0))
            return {};
          t += 17 + n;
        }
        break;
      }
      case 0xDB: {  // quantisation tables: only the DC step is needed
        const std::uint8_t* t = seg;
        while (t < segEnd) {
          const int pq = t[0] >> 4, tq = t[0] & 15;
          const int bytes = pq == 0 ? 64 : 128;
          if (pq > 1 || tq > 3 || segEnd - t < 1 + bytes) return {};
          quant[static_cast<std::size_t>(tq)] = pq == 0 ? t[1] : U16(t + 1);
          quantDefined[static_cast<std::size_t>(tq)] = true;
          t += 1 + bytes;
        }
        break;
      }
      case 0xDD:
        if (len != 4) return {};
        restart = U16(seg);
        break;
      case 0xE0:
        if (len >= 7 && std::equal(seg, seg + 5, "JFIF")) jfif = true;
        break;
      case 0xEE:  // Adobe: its colour transform is left to the full decoder
        return {};
      case 0xDA: {  // the scan
        if (comps.empty() || len < 6) return {};
        const int ns = seg[0];
        if (ns != static_cast<int>(comps.size()) || len != 6 + 2 * ns) return {};
        std::vector<int> order;  // scan position -> component
        for (int i = 0; i < ns; ++i) {
          const int id = seg[1 + 2 * i];
          const auto it = std::find_if(comps.begin(), comps.end(), [&](const Component& c) { return c.id == id; });
          if (it == comps.end()) return {};
          const int ci = static_cast<int>(it - comps.begin());
          if (std::find(order.begin(), order.end(), ci) != order.end()) return {};
          it->dcTable = seg[2 + 2 * i] >> 4;
          it->acTable = seg[2 + 2 * i] & 15;
          if (it->dcTable > 3 || it->acTable > 3 || !dcTables[static_cast<std::size_t>(it->dcTable)].defined ||
              !acTables[static_cast<std::size_t>(it->acTable)].defined || !quantDefined[static_cast<std::size_t>(it->tq)])
            return {};
          order.push_back(ci);
        }
        const std::uint8_t* sp = seg + 1 + 2 * ns;
        if (sp[0] != 0 || sp[1] != 63 || sp[2] != 0) return {};  // a full spectral scan, no refinement

        int hmax = 1, vmax = 1;
        for (const auto& c : comps) hmax = std::max(hmax, c.h), vmax = std::max(vmax, c.v);
        for (const auto& c : comps)
          if (hmax % c.h || vmax % c.v) return {};
        // One component is coded block by block; several, in MCUs.
        const bool single = ns == 1;
        const int mcuW = single ? 8 : 8 * hmax, mcuH = single ? 8 : 8 * vmax;
        const int mcusX = (width + mcuW - 1) / mcuW, mcusY = (height + mcuH - 1) / mcuH;
        struct Block {
          int comp;
          int dx, dy;
        };
        std::vector<Block> mcu;
        for (int ci : order) {
          Component& c = comps[static_cast<std::size_t>(ci)];
          const int bh = single ? 1 : c.h, bv = single ? 1 : c.v;
          c.blocksWide = mcusX * bh;
          c.blocksHigh = mcusY * bv;
          for (int y = 0; y < bv; ++y)
            for (int x = 0; x < bh; ++x) mcu.push_back({ci, x, y});
        }
        if (mcu.size() > 10) return {};  // not a valid interleave
        // Every block takes at least two bits (its DC code and an end of
        // block), so a size claiming more blocks than that is not believed
        // before anything is allocated for them.
        if (static_cast<std::uint64_t>(mcusX) * static_cast<std::uint64_t>(mcusY) * mcu.size() >
            static_cast<std::uint64_t>(end - p) * 4)
          return {};
        for (Component& c : comps) c.dc.assign(static_cast<std::size_t>(c.blocksWide) * static_cast<std::size_t>(c.blocksHigh), 0);

        BitReader br{p, end};
        std::array<int, 3> pred{};
        const long total = static_cast<long>(mcusX) * mcusY;
        int nextRst = 0;
        long left = restart;
        for (long m = 0; m < total; ++m) {
          if (restart && left == 0) {
            // The interval's last byte is done with; the marker must follow.
            if (br.Overrun()) return {};
            br.Reset();
            const std::uint8_t* q = br.p;
            while (q < end && *q == 0xFF) ++q;
            if (q >= end || q == br.p || *q != 0xD0 + nextRst) return {};
            br.p = q + 1;
            nextRst = (nextRst + 1) & 7;
            pred = {};
            left = restart;
          }
          --left;
          const int mx = static_cast<int>(m % mcusX), my = static_cast<int>(m / mcusX);
          for (const Block& b : mcu) {
            Component& c = comps[static_cast<std::size_t>(b.comp)];
            const Huffman& dct = dcTables[static_cast<std::size_t>(c.dcTable)];
            const Huffman& act = acTables[static_cast<std::size_t>(c.acTable)];
            if (br.count < 32) br.Refill();
            int s;
            if (const std::uint16_t e = dct.dc[br.Peek(kDcBits)]) {
              br.Skip(e >> 8);
              s = e & 255;
            } else {
              const int ls = SlowSymbol(br.buf, dct);
              if (ls < 0) return {};
              br.Skip(ls >> 8);
              s = ls & 255;
            }
            int diff = 0;
            if (s) {
              const int bits = static_cast<int>(br.Peek(s));
              br.Skip(s);
              diff = bits < (1 << (s - 1)) ? bits - (1 << s) + 1 : bits;
            }
            // Wraps like the 16-bit coefficient it stands for, never overflows.
            int& pr = pred[static_cast<std::size_t>(b.comp)];
            pr = static_cast<int>(static_cast<std::uint32_t>(pr) + static_cast<std::uint32_t>(diff));
            const std::size_t at = static_cast<std::size_t>(my * (single ? 1 : c.v) + b.dy) * static_cast<std::size_t>(c.blocksWide) +
                                   static_cast<std::size_t>(mx * (single ? 1 : c.h) + b.dx);
            c.dc[at] = static_cast<std::int16_t>(pr);

            for (int k = 1; k < 64;) {
              if (br.count < 32) br.Refill();
              if (const std::uint32_t e = act.skip[br.Peek(kSkipBits)]) {
                // The whole run only if its last coefficient still starts
                // inside the block: a block that fills all 64 positions
                // has no end-of-block code, and the next bits are the
                // following block's DC.
                if (k + static_cast<int>((e >> 11) & 127) < 64) {
                  br.Skip(static_cast<int>(e & 15));
                  k += static_cast<int>((e >> 4) & 127);
                } else {
                  br.Skip(static_cast<int>((e >> 18) & 15));
                  k += static_cast<int>(e >> 22);
                }
                continue;
              }
              int rs = SlowSymbol(br.buf, act);
              if (rs < 0) return {};
              br.Skip(rs >> 8);
              rs &= 255;
              const int as = rs & 15, r = rs >> 4;
              if (as) {
                br.Skip(as);
                k += r + 1;
              } else if (r == 15) {
                k += 16;
              } else {
                break;
              }
            }
          }
          if (br.Overrun()) return {};
        }
        return Convert(width, height, hmax, vmax, comps, quant);
      }
      default:
        // Any other coding process is the full decoder's; other segments
        // (application data, comments) do not matter here.
        if (marker >= 0xC0 && marker <= 0xCF) return {};
        break;
    }
  }
}

}  // namespace zen::datasets::detail
