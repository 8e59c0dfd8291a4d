/*
 * Builds synthetic VSFF recordings for tests: argument strings become an options record, the
 * options are completed and checked, and a file with invented but repeatable contents is written.
 * Each section payload is built in memory as a zero-filled buffer with fields placed at fixed
 * big-endian offsets; the frames are then streamed one at a time. The builders dereference the
 * optional device, height and FPN type, so the options must have been resolved first, which the
 * writer does itself before anything else. Section lengths are known before the header goes out,
 * because they decide the gap that puts the frame data on a 256-byte boundary. The header block is
 * written twice, at the start and at the end of the file.
 */
#include "VsffGen.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "vsff/IVSFF.h"
#include "vsff/IVSFFW.h"
#include "zen/base/byteorder.h"

namespace {

// A zero-filled payload of fixed size; bytes no builder sets stay 0. Each setter first touches the
// last byte of its field through at(), so a field that would run past the end throws
// std::out_of_range before the unchecked store.
struct Buf {
  std::vector<uint8_t> b;
  explicit Buf(std::size_t n) : b(n, 0) {}
  void u8(std::size_t o, int v) { b.at(o) = uint8_t(v); }
  // The cast keeps the low 16 bits, so signed values are stored in two's complement: -2 becomes FF
  // FE. Range checks are the business of ResolveVsffGenOptions.
  void be16(std::size_t o, int v) { b.at(o + 1); zen::store_be16(&b[o], uint16_t(v)); }
  void be32(std::size_t o, int64_t v) { b.at(o + 3); zen::store_be32(&b[o], uint32_t(v)); }
  void chars(std::size_t o, const std::string& s) {
    b.at(o + s.size() - 1);
    std::memcpy(&b[o], s.data(), s.size());
  }
};

// Starts a payload with the 48-byte head that most sections share: the whole length at 8, the
// bytes after the head at 28, and the tag in three places. The length must be at least 48; 80, for
// example, gives 32 at offset 28.
Buf Payload(std::size_t length, const char* tag) {
  Buf p(length);
  p.chars(0, "CmnH");
  p.be32(8, int64_t(length));
  p.be16(12, 1);
  p.chars(16, tag);
  p.be32(28, int64_t(length) - 48);
  p.chars(32, tag);
  p.chars(40, tag);
  p.chars(44, "BIN ");
  return p;
}

// Puts 2024-01-02 03:04:05 at o, one second later for each block, so block 2 starts at 03:04:07.
// The byte at o + 4 is skipped and stays 0. With the limit of 16 blocks the second reaches 20 at
// most and needs no carry.
void TimeStamp(Buf& p, std::size_t o, int block) {
  p.be16(o, 2024);
  p.u8(o + 2, 1);
  p.u8(o + 3, 2);
  p.u8(o + 5, 3);
  p.u8(o + 6, 4);
  p.u8(o + 7, 5 + block);
}

bool Is(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

// The attribute word goes unchanged into every section entry of the file; qx is the case that
// falls through to the last line.
uint32_t Attribute(const std::string& s) {
  if (s == "t3") return 0x00020000;
  if (s == "vq1") return 0x00030000;
  if (s == "vq") return 0x00030001;
  if (s == "z8") return 0x00040000;
  if (s == "jo" || s == "vd6") return 0x00003200;
  return 0x00010000;
}

std::size_t GenpSize(const std::string& s) {
  if (s == "t3") return 640;
  if (s == "vq" || s == "vq1") return 512;
  if (s == "z8") return 256;
  if (s == "jo" || s == "vd6") return 2008;
  return 576;
}

// The size must cover the highest offset BuildPlay writes for the series, or Buf throws: for Vq
// that is the 32-bit field at 1780, which ends at 1784 of 1792.
std::size_t PlaySize(const std::string& s) {
  if (s == "t3") return 1712;
  if (s == "vq" || s == "vq1") return 1792;
  if (s == "z8") return 1024;
  if (s == "jo" || s == "vd6") return 1680;
  return 1648;
}

// Bytes of one frame. Qx and T3 pack four 10-bit samples into five bytes, so 64 x 16 gives 1024 *
// 10 / 8 = 1280; a T3 with device vqe3 takes one byte per sample. Z8 takes two bytes whatever the
// pixel bits are. The products are 64-bit so that large pictures do not overflow.
uint64_t FrameLength(const VsffGenOptions& o) {
  const uint64_t w = uint64_t(o.width), h = uint64_t(*o.height);
  if (Is(o.series, {"qx", "t3"})) {
    if (o.series == "t3" && *o.device == "vqe3") return w * h;
    return w * h * 10 / 8;
  }
  if (Is(o.series, {"vq", "vq1"})) return w * h * uint64_t(o.pixelBits) / 8;
  if (o.series == "z8") return w * h * 2;
  return w * h;
}

// Frames of each block. A fixed count per block overrides the total and may be 0; otherwise the
// total is divided evenly and the last block takes the remainder: 10 frames in 4 blocks give 2, 2,
// 2, 4.
std::vector<int64_t> BlockFrames(const VsffGenOptions& o) {
  if (o.framesPerBlock) return std::vector<int64_t>(std::size_t(o.blocks), *o.framesPerBlock);
  const int64_t base = o.frames / o.blocks;
  std::vector<int64_t> v(std::size_t(o.blocks), base);
  v.back() = o.frames - base * (o.blocks - 1);
  return v;
}

// Qx half-line heads: their converter reads the last 240 lines of a frame.
bool HalfLine(const VsffGenOptions& o) { return o.series == "qx" && Is(*o.device, {"qxm3", "qgm3"}); }

// How a picture's samples are laid into a frame, or an empty text for a
// recording whose layout the recipe does not cover.
std::string PictureLayout(const VsffGenOptions& o) {
  const int w = o.width, h = *o.height;
  // ResolveVsffGenOptions asks for the layout even after it has noted a bad size, so sizes of zero
  // or less have to be answered here.
  if (w <= 0 || h <= 0) return {};
  if (Is(o.series, {"qx", "t3"})) {
    if (o.series == "t3" && *o.device == "vqe3") return "8";
    if (HalfLine(o)) return o.word34 != 1 && w % 32 == 0 && h >= 240 ? "10" : "";
    // J8Site steps through the picture in runs of 16 groups of 32 samples, so only a multiple of
    // 512 samples fills every group: 64 x 16 makes two runs, 32 x 8 is only half a run and gets no
    // layout.
    if (o.word34 == 1)  // J8 centre-out packing: whole bands and 512-sample runs
      return w % 4 == 0 && h % 8 == 0 && int64_t(w) * h % 512 == 0 ? "j8" : "";
    // A width that is a multiple of 32 makes the sample count one too, so PackGroup always finds
    // 32 samples to read.
    return w % 32 == 0 ? "10" : "";  // no partial groups
  }
  if (Is(o.series, {"vq", "vq1"})) {
    // The quad head at 10 or 12 bits; the other heads, companded 8-bit
    // samples, turned sensors and stamped frames are not laid out.
    if (o.headKind.value_or(0) != 0 || (o.pixelBits != 10 && o.pixelBits != 12) || w % 4 ||
        h % 16 || Is(*o.device, {"vq6 ", "vq9 "}) || o.stampDay)
      return {};
    return "vq";
  }
  if (o.series == "z8" && Is(std::to_string(o.pixelBits), {"8", "10", "12"})) return "16";
  if (Is(o.series, {"jo", "vd6"})) return "8";
  return {};
}

// Recordings whose mosaic the recipe does not colour (Jo, Vd6 and the
// half-line heads develop through colour weights) get the grey ramp.
std::string PicturePattern(const VsffGenOptions& o) {
  return Is(o.series, {"jo", "vd6"}) || HalfLine(o) ? "ramp" : o.pattern;
}

// The 10-bit level of picture site (x, y): eight bars white, yellow, cyan,
// green, magenta, red, blue, black on the mosaic with red at odd columns of
// even rows and blue at even columns of odd rows, or a grey ramp.
int PictureLevel(const std::string& pattern, int x, int y, int w) {
  // Spreads 0 to 1023 over the width so that the last column is exactly full scale; at width 64,
  // column 32 gets 32736 / 63 = 519. A width of 1 would divide by zero and gets 0.
  if (pattern == "ramp") return w > 1 ? int(int64_t(x) * 1023 / (w - 1)) : 0;
  static const int kBars[8] = {7, 3, 6, 2, 5, 1, 4, 0};  // bit 0 red, 1 green, 2 blue
  const int bar = std::min(7, int(8 * int64_t(x) / w));
  // The one primary this mosaic site records: red 1, blue 4, else green 2. The site is bright only
  // if its bar contains that primary. At width 64, (9, 0) is a red site in the yellow bar, 3 & 1,
  // and gets 700; (8, 1) is a blue site in the same bar, 3 & 4, and gets 60.
  const int primary = (y % 2 == 0 && x % 2 == 1) ? 1 : (y % 2 == 1 && x % 2 == 0) ? 4 : 2;
  return (kBars[bar] & primary) ? 700 : 60;
}

// One 10-bit group: 32 samples in 40 bytes, byte 8 s + k holding bits
// 32 - 8 s to 39 - 8 s of the run of samples k, 8 + k, 16 + k, 24 + k.
void PackGroup(uint8_t* b, const uint16_t* in) {
  // Four samples make a 40-bit run, sent out from the top byte down, with its five bytes 8 apart.
  // A run of 0x3FF, 0, 0, 0 becomes FF C0 00 00 00. Samples must not exceed 1023, or their upper
  // bits would spill into the neighbour's.
  for (int k = 0; k < 8; ++k) {
    const uint64_t run = (uint64_t(in[k]) << 30) | (uint64_t(in[8 + k]) << 20) |
                         (uint64_t(in[16 + k]) << 10) | uint64_t(in[24 + k]);
    for (int s = 0; s < 5; ++s) b[8 * s + k] = uint8_t(run >> (32 - 8 * s));
  }
}

// Picture index of slot m (and 16 + m, one column to the right) of J8 group
// g: g = 16 i + 4 q + f, j = 16 i + m = c k + r with c = h / 8 bands; the
// quadrants 0 and 1 lie above the middle row, 0 and 2 left of the middle column.
std::size_t J8Site(int w, int h, std::size_t g, int m) {
  // For 64 x 16, c is 2 bands. Group 0 slot 0 gives row 8 - 4 = 4 and column 32 - 2 = 30; slot 1
  // moves a band up to row 0, and slot 2 returns to row 4 at column 28. So j runs from the middle
  // row outwards first and then two columns further from the centre.
  const int64_t c = h / 8, i = int64_t(g / 16), t = int64_t(g % 16), q = t / 4, f = t % 4;
  const int64_t j = 16 * i + m, k = j / c, r = j % c;
  const int64_t row = q < 2 ? h / 2 - 4 * r - 4 + f : h / 2 + 4 * r + f;
  const int64_t col = (q == 0 || q == 2) ? w / 2 - 2 * k - 2 : w / 2 + 2 * k;
  return std::size_t(row * w + col);
}

// Picture index of stream sample k of the Vq quad head: 64-sample units
// u = n i + e (n = h / 16), four runs of 16 each filling a 2 x 8 block
// around the centre, below and above it on the right, then the same on the
// left with the two columns swapped.
std::size_t VqQuadSite(int w, int h, std::size_t k) {
  // c0 is the index of the middle column in the middle row. For 64 x 16 it is 544, row 8 column
  // 32, and sample 0 lands there. Sample 16 starts the upper block at 32 + 7 * 64 = 480, row 7, so
  // the upper runs climb away from the centre; sample 32 lands on 543, just left of it. e moves 8
  // rows outwards and i two columns.
  const int64_t W = w, n = h / 16, c0 = W / 2 + int64_t(h) * W / 2;
  const int64_t u = int64_t(k / 64), t = int64_t(k % 64) / 16, m = int64_t(k % 16);
  const int64_t i = u / n, e = u % n, d = c0 - 2 - 2 * i;
  const int64_t base[4] = {c0 + 2 * i + 8 * W * e, c0 + 2 * i - 8 * W * (e + 1), d + 8 * W * e,
                           d - 8 * W * (e + 1)};
  const int64_t down = m / 2, up = 7 - m / 2, col = m % 2;
  const int64_t off[4] = {down * W + col, up * W + col, down * W + 1 - col, up * W + 1 - col};
  return std::size_t(base[t] + off[t]);
}

// One frame holding the picture in the recording's layout.
std::vector<uint8_t> PictureFrame(const VsffGenOptions& o, uint64_t length) {
  const int w = o.width, h = *o.height;
  const std::string layout = PictureLayout(o);
  const std::string pattern = PicturePattern(o);
  // The qx4 head stores its lower half upside down.
  const bool reversed = o.series == "qx" && *o.device == "qx4 ";
  // Gives the picture row that stored row r must show. For a height of 16 on the reversed head,
  // stored row 8 takes picture row 15 and stored row 15 takes row 8. The bound 2 * h2 leaves the
  // extra last row of an odd height in place.
  auto pictureRow = [&](int r) {
    const int h2 = h / 2;
    return reversed && r >= h2 && r < 2 * h2 ? 2 * h2 - 1 - (r - h2) : r;
  };
  std::vector<uint8_t> f(length, 0);
  // The picture is first drawn as 10-bit levels in stored row order; the branches below only
  // differ in how they pick, scale and pack these samples.
  std::vector<uint16_t> samples(std::size_t(w) * h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      samples[std::size_t(r) * w + x] = uint16_t(PictureLevel(pattern, x, pictureRow(r), w));
  if (layout == "10") {
    // Each 32 samples take 40 bytes, the same 10 / 8 ratio as in FrameLength, so the last group
    // ends exactly at the end of the frame.
    for (std::size_t g = 0; g * 32 < samples.size(); ++g) PackGroup(&f[g * 40], &samples[g * 32]);
  } else if (layout == "j8") {
    uint16_t run[32];
    for (std::size_t g = 0; g * 32 < samples.size(); ++g) {
      for (int m = 0; m < 16; ++m) {
        // The site is the left sample of a pair: it goes to slot m and its right neighbour to slot
        // 16 + m, so the 16 slots of a group cover all 32 samples.
        const std::size_t s = J8Site(w, h, g, m);
        run[m] = samples[s];
        run[16 + m] = samples[s + 1];
      }
      PackGroup(&f[g * 40], run);
    }
  } else if (layout == "8") {
    // Keeps the upper 8 of the 10 bits: 700 becomes 175 and 60 becomes 15.
    for (std::size_t i = 0; i < samples.size(); ++i) f[i] = uint8_t(samples[i] >> 2);
  } else if (layout == "vq") {
    // MSB-first stream of 10 or 12-bit samples (12-bit: level << 2).
    const int bits = o.pixelBits, shift = bits == 12 ? 2 : 0;
    // acc collects bits and held counts those not yet written. A 10-bit sample gives one byte and
    // leaves 2 bits, and after four samples five bytes are out and nothing is held. PictureLayout
    // admits only multiples of 64 samples here, so the stream ends on a whole byte and needs no
    // flush.
    uint64_t acc = 0;
    int held = 0;
    std::size_t at = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
      acc = (acc << bits) | ((uint64_t(samples[VqQuadSite(w, h, k)]) << shift) & ((1u << bits) - 1));
      held += bits;
      while (held >= 8) {
        held -= 8;
        f.at(at++) = uint8_t(acc >> held);
      }
      // Drops the bits already written, so that the next shift adds to at most 7 old bits.
      acc &= (uint64_t(1) << held) - 1;
    }
  } else {
    // Every sample takes a 16-bit big-endian word; only the scale follows the pixel bits, so full
    // scale 1023 becomes 255 at 8 bits and 4092 at 12.
    const int bits = o.pixelBits;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const int v = bits == 8 ? samples[i] >> 2 : bits == 12 ? samples[i] << 2 : samples[i];
      zen::store_be16(&f[2 * i], uint16_t(v));
    }
  }
  return f;
}

// First and last frame number of a block of n frames, with frame 0 in the middle: 10 frames run
// from -5 to 4, 5 from -2 to 2. An empty block gives 0 to -1, so a loop from first to last does
// nothing.
std::pair<int64_t, int64_t> Range(int64_t n) { return {-(n / 2), n - 1 - n / 2}; }

// The device name sits at a different offset in each group of series. It has been cut or padded to
// exactly four characters by then, so it fills its field.
std::vector<uint8_t> BuildGenp(const VsffGenOptions& o) {
  Buf p = Payload(GenpSize(o.series), "GENP");
  if (Is(o.series, {"qx", "t3", "vq", "vq1"}))
    p.chars(80, *o.device);
  else if (o.series == "z8")
    p.chars(68, *o.device);
  else
    p.chars(152, *o.device);
  // The move is needed: a member of a local object is not moved implicitly on return, so without
  // it the bytes would be copied.
  return std::move(p.b);
}

// The defect section: the 64-byte header of the defect layout, then the
// points as big-endian 16-bit pairs.
std::vector<uint8_t> BuildDfct(const VsffGenOptions& o) {
  // The point count decides every length field in this header, so all of them must follow a change
  // of the 4-byte point size or the 64-byte start.
  const int n = int(o.defects.size());
  Buf p(64 + 4 * std::size_t(n));
  p.chars(0, "CmnH");
  p.be32(8, 64 + 4 * n);
  p.be16(12, 0x0100);
  p.u8(14, 1);
  p.chars(16, "DFCT");
  p.be16(20, 1);
  p.be16(22, 1);
  p.be32(24, 32);
  p.be32(28, 32 + 4 * n);
  p.chars(32, "DFC ");
  p.be16(36, 1);
  p.be16(38, 1);
  p.chars(40, "DFC ");
  p.chars(44, "BIN ");
  p.be16(48, 1);
  p.be16(50, 1);
  // The byte length of the points must fit 16 bits, hence the limit of 16383 points: 4 * 16383 =
  // 65532.
  p.be16(54, 4 * n);
  p.be16(56, n);
  p.be16(58, o.defectRef ? (*o.defectRef)[0] : 0);
  p.be16(60, o.defectRef ? (*o.defectRef)[1] : 0);
  p.be16(62, 64);
  for (int i = 0; i < n; ++i) {
    p.be16(64 + 4 * std::size_t(i), o.defects[std::size_t(i)][0]);
    p.be16(66 + 4 * std::size_t(i), o.defects[std::size_t(i)][1]);
  }
  return std::move(p.b);
}

std::vector<uint8_t> BuildPlay(const VsffGenOptions& o, const std::vector<int64_t>& blocks,
                               int64_t total, uint64_t flen) {
  // Fills the recording conditions in the layout of the series. The frame range of each block is
  // repeated at several offsets with the same values, and the block entries have a fixed stride,
  // so sixteen of them must end before the fields that follow.
  Buf p = Payload(PlaySize(o.series), "PLAY");
  const int w = o.width, h = *o.height;
  const int nb = int(blocks.size());
  if (Is(o.series, {"qx", "t3"})) {
    p.be16(184, nb);
    p.be16(186, nb);
    for (int i = 0; i < nb; ++i) {
      // Entries of 64 bytes from 272: block 2 starts at 400, and the sixteenth ends at 1296, well
      // below the fields near 1584.
      const std::size_t e = 272 + 64 * std::size_t(i);
      const auto [first, last] = Range(blocks[std::size_t(i)]);
      p.be16(e + 2, o.inUse);
      for (std::size_t off : {4, 12}) {
        p.be32(e + off, first);
        p.be32(e + off + 4, last);
      }
      p.be16(e + 28, o.cycle);
      p.be16(e + 30, o.events);
      TimeStamp(p, e + 32, i);
    }
    // T3 shares the block table but leaves these three fields at zero.
    if (o.series == "qx") {
      p.be16(162, o.trigger);
      p.be32(188, o.modeFlags);
      p.be16(1590, o.shutter);
    }
    // A picture develops in colour only with full chroma (code 4: 100 %).
    if (o.pattern != "flat") p.be16(1584, 4);
  } else if (Is(o.series, {"vq", "vq1"})) {
    p.u8(168, nb);
    p.u8(169, nb);
    for (int i = 0; i < nb; ++i) {
      // Entries of 68 bytes from 180: the sixteenth ends at 1268, before the timing fields at
      // 1528. Each holds its range three times, where Qx and T3 entries hold it twice.
      const std::size_t e = 180 + 68 * std::size_t(i);
      const auto [first, last] = Range(blocks[std::size_t(i)]);
      p.be16(e + 2, o.inUse);
      for (std::size_t off : {4, 12, 20}) {
        p.be32(e + off, first);
        p.be32(e + off + 4, last);
      }
      TimeStamp(p, e + 40, i);
    }
    const std::size_t f = 1536;
    // For these two devices the stored picture size has width and height exchanged; the frame
    // length is the same product either way.
    const bool swapped = *o.device == "vq6 " || *o.device == "vq9 ";
    const int sw = swapped ? h : w, sh = swapped ? w : h;
    p.be32(f + 4, o.vqRate);  // the frame rate of the timing fields too
    p.be16(f + 8, sw);
    p.be16(f + 10, sh);
    p.be16(f + 16, sw);
    p.be16(f + 18, sh);
    p.be32(f + 52, int64_t(flen));
    p.be32(f + 56, total);
    p.u8(f + 60, o.pixelBits);
    // Camera timing: hub time (microseconds, high word first), frame rate,
    // time-stamp status, mode flags and the variable-frame-rate fields.
    p.be32(1528, int64_t(o.hubTime >> 32));
    p.be32(1532, int64_t(o.hubTime & 0xFFFFFFFFu));
    p.u8(1720, o.stampStatus);
    p.u8(1747, o.vqFlags);
    p.u8(167, o.recMethod.value_or(0));
    // The head kind takes bits 4 to 7 of the word, so kind 2 is stored as 0x20; this is why it is
    // limited to 0-15.
    p.be16(160, o.headKind.value_or(0) << 4);
    p.be16(1750, o.vfrDivisor);
    p.be32(1780, o.vfrSwitch);
    // The first three timing numbers are 32-bit and the last two 16-bit. ParseVsffGenArgs refuses
    // larger values for the last two, since the int cast and be16 would cut them silently.
    for (std::size_t k = 0; k < 3; ++k) p.be32(1760 + 4 * k, o.timing[k]);
    p.be16(1772, int(o.timing[3]));
    p.be16(1774, int(o.timing[4]));
    // Chroma 100 %, so that a picture develops in colour.
    if (o.pattern != "flat") p.u8(1624, 100);
  } else if (o.series == "z8") {
    // Z8, Jo and Vd6 are held to one block by ResolveVsffGenOptions, so only blocks[0] is used
    // here and in the branch below.
    const auto [first, last] = Range(blocks[0]);
    for (std::size_t off : {152, 160, 168}) {
      p.be32(off, first);
      p.be32(off + 4, last);
    }
    TimeStamp(p, 176, 0);
    p.be32(448, 1000);
    p.be16(452, w);
    p.be16(454, h);
    p.be16(460, w);
    p.be16(462, h);
    p.be32(496, int64_t(flen));
    p.be32(500, total);
    p.u8(504, o.pixelBits);
  } else {
    const auto [first, last] = Range(blocks[0]);
    p.be32(224, first);
    p.be32(228, last);
    p.be32(236, first);
    p.be32(240, last);
    // The same start as TimeStamp gives block 0, but as six consecutive bytes with a two-digit
    // year.
    const int stamp[6] = {24, 1, 2, 3, 4, 5};
    for (int k = 0; k < 6; ++k) p.u8(244 + std::size_t(k), stamp[k]);
  }
  return std::move(p.b);
}

// Qx and T3 store the picture size, the frame length and the frame total. Jo and Vd6, the other
// series that get this section, use a longer payload that holds a quarter of the width, which is
// exact because their widths must be multiples of 4.
std::vector<uint8_t> BuildFszp(const VsffGenOptions& o, int64_t total, uint64_t flen) {
  const int w = o.width, h = *o.height;
  if (Is(o.series, {"qx", "t3"})) {
    Buf p = Payload(400, "FSZP");
    p.be32(48, 1000);
    p.be16(52, w);
    p.be16(54, h);
    p.be16(60, w);
    p.be16(62, h);
    p.be32(96, int64_t(flen));
    p.be32(100, total);
    p.u8(106, o.area58);
    p.u8(107, o.rateUnit);
    return std::move(p.b);
  }
  Buf p = Payload(848, "FSZP");
  p.be16(54, 1000);
  p.be16(120, w / 4);
  p.be16(122, h);
  return std::move(p.b);
}

// Fills the correction planes with a simple repeating ramp, so a reader's result can be computed
// from the position alone.
std::vector<uint8_t> BuildFpnp(const VsffGenOptions& o) {
  const std::size_t w = std::size_t(o.width), h = std::size_t(*o.height), n = w * h;
  if (Is(o.series, {"jo", "vd6"})) {
    Buf p = Payload(80 + n, "FPNP");
    p.be16(62, int(w));
    p.be16(64, int(h));
    // One byte per position, wrapped at 64: position 21 holds 63 and position 22 holds 66 & 63 =
    // 2.
    for (std::size_t e = 0; e < n; ++e) p.b[80 + e] = uint8_t((3 * e) & 0x3F);
    return std::move(p.b);
  }
  // Type 2 holds four look-up planes (the tables of two operating points at
  // two calibration temperatures), each with P points for every position;
  // every other type P planes of one value per position.
  const bool lut = *o.fpnType == 2;
  const std::size_t count = std::size_t(o.fpnPlanes);
  // For 64 x 16 and a plane count of 2, type 2 makes 4 planes of 2048 values, 128 + 4 * 4096 =
  // 16512 bytes; other types make 2 planes of 1024 values, 128 + 2 * 2048 = 4224 bytes. A count of
  // 0 leaves the header alone or, for type 2, four empty planes.
  const std::size_t values = lut ? count * n : n, plane = values * 2, planes = lut ? 4 : count;
  Buf p = Payload(128 + planes * plane, "FPNP");
  p.be16(48, *o.fpnType);
  p.be16(56, int(w));
  p.be16(58, int(h));
  p.be16(60, 1);
  p.be16(62, int(count));
  if (lut) {
    p.u8(105, 64);
    p.u8(107, 192);
  }
  // Only four 32-bit plane offsets fit between 112 and the data at 128. Further planes get no
  // offset and simply follow on.
  for (std::size_t i = 0; i < std::min<std::size_t>(planes, 4); ++i)
    p.be32(112 + 4 * i, int64_t(128 + i * plane));
  // Each plane starts 17 higher than the one before, so neighbouring planes differ at the same
  // position. Values stay within 10 bits.
  for (std::size_t q = 0; q < planes; ++q)
    for (std::size_t e = 0; e < values; ++e)
      zen::store_be16(&p.b[128 + q * plane + 2 * e], uint16_t((3 * e + 17 * q) & 0x3FF));
  return std::move(p.b);
}

std::vector<uint8_t> BuildDspp(const VsffGenOptions& o) {
  if (o.series == "t3") {
    Buf p = Payload(316, "DSPP");
    p.be16(60, 1);
    return std::move(p.b);
  }
  return std::move(Payload(80, "DSPP").b);
}

// The raw stamp area of a Vq frame: four records' room for head kind 2 (the
// recipe fills the first), one record's otherwise.
uint64_t StampArea(const VsffGenOptions& o) {
  // Room of 64 samples per record: 80 bytes at 10 bits, 320 for head kind 2. A record takes 24
  // bytes, so fewer than 3 pixel bits are too small for head kinds other than 2;
  // ResolveVsffGenOptions checks this.
  return uint64_t(o.pixelBits) * (o.headKind.value_or(0) == 2 ? 256 : 64) / 8;
}

// Start and end of global frame g's stamp, microseconds within the hour:
// frames 1 ms apart from 59:59.995800, so the fifth crosses the hour, each open
// 400 + 37 g microseconds.
constexpr uint64_t kHourUs = 3600000000ULL;
std::pair<uint64_t, uint64_t> StampTimes(uint64_t g) {
  // Frame 4 starts at 3599999800 and stays open 548 microseconds, so its end wraps to 348, smaller
  // than its start. Frame 5 is the first whose start wraps as well, to 800.
  const uint64_t z = ((59 * 60 + 59) * 1000000ULL + 995800 + 1000 * g) % kHourUs;
  return {z, (z + 400 + 37 * g) % kHourUs};
}

// Packs minute, second, millisecond and microsecond into 6, 6, 10 and 10 bits. x must lie below
// one hour, or the minute would overflow the top of the word. 3599999800 is 59, 59, 999, 800 and
// gives 0xEFBF9F20.
uint32_t StampWord(uint64_t x) {
  return uint32_t((x / 60000000) << 26 | (x / 1000000 % 60) << 20 | (x / 1000 % 1000) << 10 |
                  x % 1000);
}

// The 24-byte time-stamp record of global frame g, written at `out`.
void StampRecord(uint8_t* out, uint64_t g, const std::array<int, 3>& day) {
  const auto [z, w] = StampTimes(g);
  // The quarter takes the top two bits, the day nine and the hour five, which are the ranges
  // checked for the option. Day 2, hour 3, quarter 1 gives 0x4043. The word at 20 holds all of it,
  // the one at 14 drops the quarter and holds 0x0043.
  const uint16_t dh = uint16_t(day[2] << 14 | day[0] << 5 | day[1]);
  std::memset(out, 0, 24);
  // The start is stored once and the end twice, at 8 and 16; the bytes between the fields stay
  // zero from the memset.
  zen::store_be32(out + 4, StampWord(z));
  zen::store_be32(out + 8, StampWord(w));
  zen::store_be16(out + 14, uint16_t(dh & 0x3FFF));
  zen::store_be32(out + 16, StampWord(w));
  zen::store_be16(out + 20, dh);
}

// The carried bits of the frame-time table come from Python's
// random.Random(kFtimSeed), so that both generators write the same bytes.
// Python keys its Mersenne Twister with init_by_array over the seed's 32-bit
// words (one word here), which std::seed_seq does not reproduce: this seed
// sequence builds that state and hands it to std::mt19937 unchanged.
constexpr uint32_t kFtimSeed = 20081026;

// Has the members the standard asks of a seed sequence. std::mt19937 takes its state from
// generate() alone; size() and param() only complete the interface.
class PythonSeed {
 public:
  using result_type = uint32_t;
  explicit PythonSeed(uint32_t seed) : seed_(seed) {}
  std::size_t size() const { return 1; }
  template <class Out>
  void param(Out out) const { *out = seed_; }
  template <class It>
  void generate(It first, It last) const {
    // The length of the Mersenne Twister state, which is also the number of words std::mt19937
    // asks for, so the copy at the end hands over each word once.
    constexpr std::size_t n = 624;
    std::array<uint32_t, n> mt{};
    mt[0] = 19650218u;
    for (std::size_t i = 1; i < n; ++i)
      mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + uint32_t(i);
    std::size_t i = 1;
    // Both mixing loops work in place and in order: every step uses the word just changed before
    // it. On reaching the end, the last word is copied to mt[0] and the walk resumes at 1, so i
    // carries over from the first loop into the second and must not be reset.
    for (std::size_t k = n; k > 0; --k) {  // one key word: j is always 0
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + seed_;
      if (++i >= n) mt[0] = mt[n - 1], i = 1;
    }
    for (std::size_t k = n - 1; k > 0; --k) {
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - uint32_t(i);
      if (++i >= n) mt[0] = mt[n - 1], i = 1;
    }
    // Only the top bit of the first state word counts in this generator; setting it keeps the
    // state from being all zero, so std::mt19937 leaves it unchanged.
    mt[0] = 0x80000000u;
    for (std::size_t k = 0; first != last; ++first, k = (k + 1) % n) *first = mt[k];
  }

 private:
  uint32_t seed_;
};

// Rounds towards minus infinity, where C++ division rounds towards zero: -200 by 60000000 gives
// -1, not 0. This keeps the remainder non-negative for times before a minute boundary.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Start and end of frame c, microseconds from the trigger second: frame 0 runs
// from 200 us before the second to 100 us after it, frames 1 ms apart.
std::pair<int64_t, int64_t> FtimEntry(int64_t c) { return {c * 1000 - 200, c * 1000 + 100}; }

// An 80-byte header and six 16-bit words per frame. The result is 64-bit so that the caller can
// detect a table too long for a 32-bit section length.
uint64_t FtimLength(int64_t count) { return 80 + 12 * uint64_t(count); }

// Auto-exposure records: a 64-byte header with the count at 50, then per
// record numerator, denominator, first and last frame.
std::vector<uint8_t> BuildEtim(const std::vector<std::array<int64_t, 4>>& records) {
  const std::size_t n = records.size();
  Buf p(64 + 16 * n);
  p.chars(0, "ETIM");
  p.be32(8, int64_t(64 + 16 * n));
  p.be16(12, 1);
  p.be16(50, int(n));
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = records[i];
    // The options hold first, last, numerator, denominator, but the file wants the fraction first,
    // hence the crossed indices. The count above is a 16-bit field, which limits the records to
    // 65535.
    p.be32(64 + 16 * i, r[2]);
    p.be32(68 + 16 * i, r[3]);
    p.be32(72 + 16 * i, r[0]);
    p.be32(76 + 16 * i, r[1]);
  }
  return p.b;
}

// The frame-time table: rate 1000, trigger date 2024-01-02 03:04:05 (block 0's
// start), and one entry per frame over all blocks, each placed as if it were
// block 0's, with random carried bits.
std::vector<uint8_t> BuildFtim(const std::vector<int64_t>& blocks) {
  int64_t count = 0;
  for (int64_t n : blocks) count += n;
  Buf p(std::size_t(FtimLength(count)));
  p.chars(0, "FTIM");
  p.be32(8, int64_t(FtimLength(count)));
  p.be16(12, 1);
  p.be32(52, 1000);
  p.be16(56, 2024);
  p.u8(58, 1);
  p.u8(59, 2);
  p.u8(61, 3);
  p.u8(62, 4);
  p.u8(63, 5);
  p.be32(64, count);
  // Seeded afresh on each call, so equal block lists give equal bytes. The draws run on across all
  // blocks, so the order of blocks, frames and words is part of the output.
  std::mt19937 rnd;
  PythonSeed seed(kFtimSeed);
  rnd.seed(seed);
  // Python's getrandbits(16): the top 16 bits of one draw.
  auto bits16 = [&rnd] { return int(rnd() >> 16); };
  // Masks of the bits the values leave free: two 6-bit numbers in a minute and second word, 10
  // bits for milliseconds or microseconds. Random bits can therefore never change a time.
  constexpr int carried[6] = {0xC0C0, 0xFC00, 0xFC00, 0xC0C0, 0xFC00, 0xFC00};
  std::size_t at = 80;
  for (int64_t n : blocks) {
    const auto [first, last] = Range(n);
    for (int64_t c = first; c <= last; ++c) {
      const auto [su, eu] = FtimEntry(c);
      int words[6];
      int* w = words;
      for (int64_t us : {su, eu}) {
        // Minutes and seconds of 03:04:05 plus the offset: minute 4 plus the carry.
        const int64_t total = (4 * 60 + 5) * 1000000LL + us;
        // Frame -5 starts 5200 microseconds early: 245000000 - 5200 = 244994800 gives minute 4,
        // second 4 and a rest of 994800, stored as 0x0404, 994, 800.
        const int64_t mi = FloorDiv(total, 60000000);
        const int64_t rest = total - mi * 60000000;
        const int64_t sec = rest / 1000000, sub = rest % 1000000;
        *w++ = int(((mi % 60 + 60) % 60) << 8 | sec);
        *w++ = int(sub / 1000);
        *w++ = int(sub % 1000);
      }
      // Exactly one draw per word, in word order; skipping or adding one would shift every later
      // word away from Python's bytes.
      for (std::size_t j = 0; j < 6; ++j, at += 2) p.be16(at, words[j] | (bits16() & carried[j]));
    }
  }
  return std::move(p.b);
}

// Base 0 takes decimal, 0x hex and leading-0 octal. Text left over after the number is an error.
// Values up to 0xFFFFFFFF are accepted and wrapped into int, so 0xFFFFFFFF comes back as -1 and a
// 32-bit header word can be given in hex. Both exceptions std::stoll throws are logic errors, so
// they end in the same message.
int ParseInt(const std::string& s, const std::string& what) {
  try {
    std::size_t used = 0;
    const long long v = std::stoll(s, &used, 0);
    if (used != s.size() || v < INT32_MIN || v > UINT32_MAX) throw std::out_of_range(s);
    return int(v);
  } catch (const std::logic_error&) {
    throw std::invalid_argument("bad number for " + what + ": " + s);
  }
}

uint64_t ParseU64(const std::string& s, const std::string& what) {
  try {
    std::size_t used = 0;
    // std::stoull accepts a minus sign and wraps the value, turning -1 into the largest number, so
    // a leading sign is refused first.
    if (s.empty() || s[0] == '-') throw std::out_of_range(s);
    const unsigned long long v = std::stoull(s, &used, 0);
    if (used != s.size()) throw std::out_of_range(s);
    return v;
  } catch (const std::logic_error&) {
    throw std::invalid_argument("bad number for " + what + ": " + s);
  }
}

uint32_t ParseU32(const std::string& s, const std::string& what) {
  const uint64_t v = ParseU64(s, what);
  if (v > UINT32_MAX) throw std::invalid_argument("bad number for " + what + ": " + s);
  return uint32_t(v);
}

}  // namespace

// Completes the options in place and returns every problem found, joined by semicolons, or an
// empty text when they can be used. Defaults come first because the checks dereference the device,
// height and FPN type. An unknown series returns at once with those fields possibly still unset.
std::string ResolveVsffGenOptions(VsffGenOptions& o) {
  static const char* const kSeries[] = {"qx", "t3", "vq", "vq1", "z8", "jo", "vd6"};
  if (std::find_if(std::begin(kSeries), std::end(kSeries),
                   [&](const char* s) { return o.series == s; }) == std::end(kSeries))
    return "unknown series " + o.series;
  if (!o.device) {
    const std::string s = o.series;
    o.device = s == "qx" ? "qx4 " : s == "t3" ? "t3  " : s == "vq" ? "vq4 " : s == "vq1" ? "vq1 "
             : s == "z8" ? "pfed" : s == "jo" ? "jo  " : "dav7";
  }
  // Cut or pad to exactly four characters, so that a device given as vq6 matches the padded name
  // used in the comparisons.
  o.device = o.device->substr(0, 4);
  o.device->resize(4, ' ');
  if (!o.height) {
    // These recordings are converted in windows of 240 lines, so the usual default of 16 would be
    // refused or have no picture layout.
    const bool tall = o.series == "vd6" || *o.device == "qxm3" || *o.device == "qgm3";
    o.height = tall ? 240 : 16;
  }
  std::string problems;
  auto bad = [&](const char* why) { problems += problems.empty() ? why : std::string("; ") + why; };
  if (!Is(o.pattern, {"flat", "bars", "ramp"})) bad("--pattern takes flat, bars or ramp");
  // Flat frames get FPN type 1 and pictures type 0 unless a type was chosen.
  if (!o.fpnType) o.fpnType = o.pattern == "flat" ? 1 : 0;
  if (o.width <= 0 || *o.height <= 0 || o.width > 32767 || *o.height > 32767)
    bad("width and height must be 1 to 32767");
  if (Is(o.series, {"jo", "vd6"}) && o.width % 4) bad("Jo and Vd6 widths are multiples of 4");
  const int maxBlocks = Is(o.series, {"z8", "jo", "vd6"}) ? 1 : 16;
  if (o.blocks < 1 || o.blocks > maxBlocks) bad("block count out of range for the series");
  // A fixed count of 0 per block is allowed; only a division of the total must leave no block
  // empty.
  if ((o.framesPerBlock && *o.framesPerBlock < 0) || (!o.framesPerBlock && o.frames < o.blocks))
    bad("every block needs a frame");
  if (o.pixelBits < 1 || o.pixelBits > 16 || o.fpnPlanes < 0 || o.fpnPlanes > 64)
    bad("pixel bits 1-16, FPN planes 0-64");
  auto within = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  if (!within(o.inUse, 0, 0xFFFF) || !within(o.events, 0, 0xFFFF) || !within(o.cycle, 0, 0xFFFF) ||
      !within(o.shutter, -0x8000, 0x7FFF) || !within(o.area58, 0, 255) ||
      !within(o.rateUnit, 0, 255) || !within(o.trigger, 0, 0xFFFF) ||
      !within(o.stampStatus, 0, 255) || !within(o.vqFlags, 0, 255) ||
      !within(o.vfrDivisor, 0, 0xFFFF))
    bad("block words 0-65535, shutter -32768-32767, area bytes 0-255");
  // The flat pattern stores the frame number in the first 4 bytes. The length is computed only
  // when nothing is wrong so far, because it relies on sizes already found valid.
  if (problems.empty() && FrameLength(o) < 4) bad("frames must be at least 4 bytes long");
  if ((o.recMethod || o.headKind) && !Is(o.series, {"vq", "vq1"}))
    bad("--rec-method and --head-kind are for Vq recordings");
  else if (!within(o.recMethod.value_or(0), 0, 255) || !within(o.headKind.value_or(0), 0, 15))
    bad("--rec-method takes 0-255, --head-kind 0-15");
  if (o.ftim && o.series != "t3") bad("--ftim is for T3 recordings");
  if (o.pattern != "flat" && PictureLayout(o).empty()) bad("no picture layout for this recording");
  // The reader refuses a half-line frame window shorter than the 240 lines
  // it converts.
  if (o.series == "vd6" && *o.height < 240) bad("a Vd6 recording needs 240 lines");
  if (!o.defects.empty() || o.defectRef) {
    if (!Is(o.series, {"qx", "t3", "z8"})) bad("--defects and --defect-ref are for Qx, T3 and Z8");
    // The limit of 16383 comes from the 16-bit byte length in BuildDfct.
    bool inRange = o.defects.size() <= 16383;
    for (const auto& d : o.defects) inRange = inRange && within(d[0], -0x8000, 0x7FFF) && within(d[1], -0x8000, 0x7FFF);
    if (o.defectRef) inRange = inRange && within((*o.defectRef)[0], 0, 0xFFFF) && within((*o.defectRef)[1], 0, 0xFFFF);
    if (!inRange) bad("defect points -32768-32767 (at most 16383), reference sizes 0-65535");
  }
  if (!o.etim.empty() && o.series != "qx") bad("--etim is for Qx recordings");
  if (o.etim.size() > 0xFFFF) bad("--etim takes at most 65535 records");
  if (o.stampDay) {
    // The last check of this group again waits for valid options, since it compares lengths
    // derived from size and pixel bits.
    const auto& d = *o.stampDay;
    if (!Is(o.series, {"vq", "vq1"})) bad("--stamp-day is for Vq recordings");
    else if (!within(d[0], 0, 511) || !within(d[1], 0, 31) || !within(d[2], 0, 3))
      bad("--stamp-day takes DAY 0-511, HOUR 0-31, QUARTER 0-3");
    else if (problems.empty() && (StampArea(o) < 24 || StampArea(o) > FrameLength(o)))
      bad("the stamp area does not fit the frame");
  }
  return problems;
}

// Takes the options by value because resolving them fills in defaults the caller should not see.
// Bad options and oversized data throw std::invalid_argument before the output is opened.
void WriteSyntheticVsff(const std::string& path, VsffGenOptions o) {
  const std::string problems = ResolveVsffGenOptions(o);
  if (!problems.empty()) throw std::invalid_argument(problems);
  const std::string& s = o.series;
  const std::vector<int64_t> blocks = BlockFrames(o);
  int64_t total = 0;
  for (int64_t n : blocks) total += n;
  const uint64_t flen = FrameLength(o);
  const uint64_t frameBytes = uint64_t(total) * flen;
  // Section lengths are 32-bit, so the product is formed in 64 bits and tested before it is
  // narrowed.
  if (frameBytes > UINT32_MAX) throw std::invalid_argument("frame data above 4 GiB");
  if (o.ftim && FtimLength(total) > UINT32_MAX)
    throw std::invalid_argument("frame-time table above 4 GiB");
  const uint32_t attr = Attribute(s);

  // The order in this list is the order of the payloads in the file; Z8 has its defect section
  // earlier than the other series.
  std::vector<std::pair<const char*, std::vector<uint8_t>>> secs;
  secs.emplace_back("GENP", BuildGenp(o));
  std::vector<uint8_t> play = BuildPlay(o, blocks, total, flen);
  // Z8 gets a PLY0 section even when not asked for, Jo and Vd6 get none even when asked. It is a
  // byte-for-byte copy of PLAY, which is why PLAY is copied first and moved only afterwards.
  const bool ply0 = s == "z8" || (o.ply0 && !Is(s, {"jo", "vd6"}));
  if (ply0) {
    secs.emplace_back("PLAY", play);
    secs.emplace_back("PLY0", std::move(play));
  } else {
    secs.emplace_back("PLAY", std::move(play));
  }
  const bool dfct = !o.defects.empty() || o.defectRef;
  if (dfct && s == "z8") secs.emplace_back("DFCT", BuildDfct(o));
  if (Is(s, {"qx", "t3", "jo", "vd6"})) secs.emplace_back("FSZP", BuildFszp(o, total, flen));
  if (s != "z8") secs.emplace_back("FPNP", BuildFpnp(o));
  if (Is(s, {"qx", "t3", "vq1", "jo", "vd6"})) secs.emplace_back("DSPP", BuildDspp(o));
  if (dfct && s != "z8") secs.emplace_back("DFCT", BuildDfct(o));
  if (o.ftim) secs.emplace_back("FTIM", BuildFtim(blocks));
  if (!o.etim.empty()) secs.emplace_back("ETIM", BuildEtim(o.etim));

  IVSFFW w(path);
  // The header words are set before the first WriteHeader, so both header blocks carry them.
  w.Header().version = o.version;
  w.Header().timeStampFlags = o.word36;
  w.Header().timeStampInterleave = o.word38;
  w.Header().converterParam = o.word40;
  // The extra one counts the frame section, which is not in the list. The header length must be
  // known here because the gap below depends on it.
  const uint32_t H = VsffHeaderLength(secs.size() + 1);
  uint64_t end = 0;
  std::vector<uint32_t> tags;
  // Moves each payload into the writer and keeps the tags, because the data is written in a second
  // pass, after the header.
  for (auto& [tag, data] : secs) {
    const uint32_t len = uint32_t(data.size());
    end += len;
    tags.push_back(VsffTag(tag));
    w.SetSection(VsffTag(tag), 0, len, 0, attr, std::move(data), o.crc);
  }
  // Padding that starts the frames on a multiple of 256: if header and payloads end at 1000, 1000
  // % 256 is 232 and the gap is 24. The outer remainder turns a full 256 into 0.
  const uint32_t gap = uint32_t((256 - (H + end) % 256) % 256);
  w.SetSection(VsffTag("FRAM"), gap, uint32_t(frameBytes), 0, attr, {}, false);

  // The gap was computed from the predicted length, so a header of any other size would shift
  // every later offset; it stops the run instead.
  if (w.WriteHeader(0, o.word34, o.crc) != H) throw std::runtime_error("header block");
  for (uint32_t tag : tags)
    if (w.WriteSection(tag, false) == 0)
      throw kzvException(7, "VSFF write error : section data", 0, "vsffgen", __LINE__);

  // Long enough for the gap as well as a frame. The gap is written while the buffer is still all
  // zero, so this must come before the frame loop.
  std::vector<uint8_t> frame(flen + gap, 0);
  w.Write(frame.data(), gap);
  if (o.pattern != "flat") {
    // The picture is the same for every frame, so it is laid out once and written repeatedly.
    const std::vector<uint8_t> picture = PictureFrame(o, flen);
    for (int64_t n = 0; n < total; ++n) w.Write(picture.data(), flen);
  }
  for (int64_t n = 0; n < total && o.pattern == "flat"; ++n) {
    zen::store_be32(frame.data(), uint32_t(n));
    // Each byte follows from frame and position: byte 4 of frame 1 is (7 + 4) % 251 = 11. All
    // bytes are set anew, which also removes the previous frame's stamp.
    for (uint64_t k = 4; k < flen; ++k) frame[k] = uint8_t((7 * uint64_t(n) + k) % 251);
    if (o.stampDay) {
      // The stamp area at the frame's start, or its end with header bit 2;
      // head kind 2 keeps four records there, ours in the slot of word 40.
      const uint64_t area = StampArea(o);
      // A stamp at the start of the frame overwrites the frame number stored there just before;
      // with bit 2 set the number survives unless the area covers the whole frame.
      uint8_t* at = frame.data() + ((o.word36 & 4) ? flen - area : 0);
      std::memset(at, 0, area);
      // Bits 4 and 5 of the word choose one of four equal slots: 0x20 picks slot 2, which at 10
      // bits starts 2 * 320 / 4 = 160 bytes into the area.
      const uint64_t slot = o.headKind.value_or(0) == 2 ? (o.word40 >> 4 & 3u) * area / 4 : 0;
      StampRecord(at + slot, uint64_t(n), *o.stampDay);
    }
    w.Write(frame.data(), flen);
  }
  // The zeros fill the file from the end of the frames up to length - H, so that the second header
  // block, H bytes long, ends exactly at the length the header states.
  const uint64_t length = w.Header().length;
  const uint64_t pos = H + end + gap + frameBytes;
  const std::vector<uint8_t> zeros(std::size_t(length - H - pos), 0);
  w.Write(zeros.data(), zeros.size());
  w.WriteHeader(length - H, o.word34, false);
  // Must stay the last step: any exception above leaves without committing.
  w.Commit();
}

// Turns arguments into options and the output path. It checks only the form of the values, while
// ranges and combinations are left to ResolveVsffGenOptions. A repeated option replaces the
// earlier value, except for the defect and exposure lists, which grow.
VsffGenOptions ParseVsffGenArgs(const std::vector<std::string>& args, std::string& output) {
  VsffGenOptions o;
  output.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Steps i on to the argument after the option, so a value such as -5 is taken here and not
    // mistaken for an option. The reference a still names the option afterwards, which the error
    // messages rely on.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      return args[++i];
    };
    if (a == "--series") o.series = value();
    else if (a == "--width") o.width = ParseInt(value(), a);
    else if (a == "--height") o.height = ParseInt(value(), a);
    else if (a == "--frames") o.frames = ParseInt(value(), a);
    else if (a == "--blocks") o.blocks = ParseInt(value(), a);
    else if (a == "--frames-per-block") o.framesPerBlock = ParseInt(value(), a);
    else if (a == "--device") o.device = value();
    else if (a == "--pixel-bits") o.pixelBits = ParseInt(value(), a);
    else if (a == "--fpn-type") o.fpnType = ParseInt(value(), a);
    else if (a == "--pattern") o.pattern = value();
    else if (a == "--fpn-planes") o.fpnPlanes = ParseInt(value(), a);
    else if (a == "--ply0") o.ply0 = true;
    else if (a == "--version") o.version = uint32_t(ParseInt(value(), a));
    else if (a == "--word34") o.word34 = uint16_t(ParseInt(value(), a));
    else if (a == "--word36") o.word36 = uint16_t(ParseInt(value(), a));
    else if (a == "--word38") o.word38 = uint16_t(ParseInt(value(), a));
    else if (a == "--word40") o.word40 = uint16_t(ParseInt(value(), a));
    else if (a == "--no-crc") o.crc = false;
    else if (a == "--ftim") o.ftim = true;
    else if (a == "--in-use") o.inUse = ParseInt(value(), a);
    else if (a == "--events") o.events = ParseInt(value(), a);
    else if (a == "--cycle") o.cycle = ParseInt(value(), a);
    else if (a == "--shutter") o.shutter = ParseInt(value(), a);
    else if (a == "--area58") o.area58 = ParseInt(value(), a);
    else if (a == "--rate-unit") o.rateUnit = ParseInt(value(), a);
    else if (a == "--mode-flags") o.modeFlags = ParseU32(value(), a);
    else if (a == "--trigger") o.trigger = ParseInt(value(), a);
    else if (a == "--hub-time") o.hubTime = ParseU64(value(), a);
    else if (a == "--vq-rate") o.vqRate = ParseU32(value(), a);
    else if (a == "--stamp-status") o.stampStatus = ParseInt(value(), a);
    else if (a == "--vq-flags") o.vqFlags = ParseInt(value(), a);
    else if (a == "--rec-method") o.recMethod = ParseInt(value(), a);
    else if (a == "--head-kind") o.headKind = ParseInt(value(), a);
    else if (a == "--vfr-divisor") o.vfrDivisor = ParseInt(value(), a);
    else if (a == "--vfr-switch") o.vfrSwitch = ParseU32(value(), a);
    else if (a == "--timing") {
      const std::string v = value();
      // k counts the parts. Exactly five leave the loop by the break with k at 4; fewer break
      // earlier, and a sixth lets k run on to 5, so the single test after the loop catches both.
      std::size_t k = 0, from = 0;
      for (; k < 5; ++k) {
        const std::size_t comma = v.find(',', from);
        const std::string part = v.substr(from, comma == std::string::npos ? comma : comma - from);
        o.timing[k] = ParseU32(part, a);
        if (k >= 3 && o.timing[k] > 0xFFFF) throw std::invalid_argument("bad number for " + a);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      if (k != 4) throw std::invalid_argument("--timing takes five numbers A,B,C,D,E");
    }
    else if (a == "--defects" || a == "--defect-ref") {
      // X,Y pairs separated by ';'
      const std::string v = value();
      std::vector<std::array<int, 2>> pairs;
      std::size_t from = 0;
      // Splits "1,2;3,4" into two pairs. A trailing semicolon leaves an empty last pair, which is
      // refused for its absent comma, and a third number in a pair fails in ParseInt as leftover
      // text.
      while (true) {
        const std::size_t semi = v.find(';', from);
        const std::string pair = v.substr(from, semi == std::string::npos ? semi : semi - from);
        const std::size_t comma = pair.find(',');
        if (comma == std::string::npos) throw std::invalid_argument(a + " takes X,Y pairs");
        pairs.push_back({ParseInt(pair.substr(0, comma), a), ParseInt(pair.substr(comma + 1), a)});
        if (semi == std::string::npos) break;
        from = semi + 1;
      }
      if (a == "--defects") {
        o.defects.insert(o.defects.end(), pairs.begin(), pairs.end());
      } else {
        if (pairs.size() != 1) throw std::invalid_argument("--defect-ref takes W,H");
        o.defectRef = pairs[0];
      }
    }
    else if (a == "--etim") {
      // first,last,num,den[:first,last,num,den...]
      const std::string v = value();
      std::size_t from = 0;
      while (true) {
        const std::size_t colon = v.find(':', from);
        const std::string rec = v.substr(from, colon == std::string::npos ? colon : colon - from);
        std::array<int64_t, 4> r{};
        std::size_t k = 0, at = 0;
        for (; k < 4; ++k) {
          const std::size_t comma = rec.find(',', at);
          const std::string part = rec.substr(at, comma == std::string::npos ? comma : comma - at);
          // Frame numbers may be negative, as frames before the trigger are; numerator and
          // denominator are unsigned 32-bit.
          r[k] = k < 2 ? int64_t(ParseInt(part, a)) : int64_t(ParseU32(part, a));
          if (comma == std::string::npos) break;
          at = comma + 1;
        }
        // As with the timing numbers, only exactly four parts end with k at 3.
        if (k != 3) throw std::invalid_argument("--etim takes FIRST,LAST,NUM,DEN[:...]");
        o.etim.push_back(r);
        if (colon == std::string::npos) break;
        from = colon + 1;
      }
    }
    else if (a == "--stamp-day") {
      const std::string v = value();
      std::array<int, 3> d{};
      // The same counting for three parts: DAY, HOUR and QUARTER leave k at 2.
      std::size_t k = 0, from = 0;
      for (; k < 3; ++k) {
        const std::size_t comma = v.find(',', from);
        d[k] = ParseInt(v.substr(from, comma == std::string::npos ? comma : comma - from), a);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      if (k != 2) throw std::invalid_argument("--stamp-day takes DAY,HOUR,QUARTER");
      o.stampDay = d;
    }
    else if (!a.empty() && a[0] == '-') throw std::invalid_argument("unknown option " + a);
    else if (output.empty()) output = a;
    else throw std::invalid_argument("more than one output path");
  }
  // Tested after the loop because the path may stand anywhere among the options.
  if (output.empty()) throw std::invalid_argument("no output path");
  return o;
}
