// Our own BMP codec: 1, 4, 8, 16, 24 and 32 bits; BI_RGB and BI_BITFIELDS;
// bottom-up and top-down rows.
#include <bit>
#include <cstring>

#include "zen/dib/dib.h"
#include "zen/imagefile/imagefile.h"

namespace zen::imagefile {

namespace {
// Turns a BMP held in memory into an 8-bit BGR image and writes images back out as 24-bit BMP.
// decodeBmp reads the header with U16 and U32, settles the channel masks or the palette, checks
// that the rows lie inside the input, then converts row by row, with Field scaling the masked
// pixels. U16 and U32 check no bounds, so a size check has to come before each use.
uint16_t U16(std::span<const uint8_t> b, size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); }
uint32_t U32(std::span<const uint8_t> b, size_t o) {
  return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<uint32_t>(b[o + 3]) << 24;
}

// One channel of a bit-field pixel scaled to 0..255.
struct Field {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  explicit Field(uint32_t m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      bits = std::popcount(m >> shift);
      // A mask with gaps, such as 0x0F0F, has 8 bits set but differs from 0xFF, so bits becomes 0
      // and get() returns 0 for that channel. Shifting by 32 is undefined, hence the separate
      // case.
      if (bits > 0 && (m >> shift) != ((bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1))) bits = 0;  // not contiguous
    }
  }
  uint8_t get(uint32_t px) const {
    if (bits == 0) return 0;
    uint32_t v = (px & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    uint32_t maxv = (1u << bits) - 1;
    // Rounded scaling that takes the largest value to exactly 255: for 5 bits, 31 gives 255 and 16
    // gives (4080 + 15) / 31 = 132.
    return static_cast<uint8_t>((v * 255 + maxv / 2) / maxv);
  }
};
}  // namespace

LoadResult decodeBmp(std::span<const uint8_t> b) {
  auto fail = [](std::string why) { return LoadResult{cv::Mat(), "BMP: " + std::move(why)}; };
  if (b.size() < 14 + 12 || b[0] != 'B' || b[1] != 'M') return fail("not a bitmap file");
  uint32_t offBits = U32(b, 10);
  uint32_t hdr = U32(b, 14);
  int64_t width, height;
  int bits;
  uint32_t compression = 0, clrUsed = 0;
  size_t paletteAt, paletteEntry;
  if (hdr == 12) {
    width = U16(b, 18);
    height = static_cast<int16_t>(U16(b, 20));
    bits = U16(b, 24);
    paletteAt = 26;
    paletteEntry = 3;
  } else if (hdr >= 40 && hdr <= 124) {
    if (b.size() < 14 + 40) return fail("truncated header");
    width = static_cast<int32_t>(U32(b, 18));
    height = static_cast<int32_t>(U32(b, 22));
    bits = U16(b, 28);
    compression = U32(b, 30);
    clrUsed = U32(b, 46);
    paletteAt = 14 + hdr;
    paletteEntry = 4;
  } else {
    return fail("unsupported header size " + std::to_string(hdr));
  }
  bool topDown = height < 0;
  // Held in 64 bits, so negating even the smallest 32-bit height cannot overflow.
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    return fail("bad size " + std::to_string(width) + "x" + std::to_string(height));
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return fail("unsupported bit count " + std::to_string(bits));

  uint32_t masks[3] = {0, 0, 0};
  if (compression == 3) {  // BI_BITFIELDS
    if (bits != 16 && bits != 32) return fail("bit fields need 16 or 32 bits");
    // The masks start at byte 54 in both layouts: right after a 40-byte header, or at the same
    // place inside a larger one.
    size_t at = 14 + 40;
    if (hdr >= 52) at = 14 + 40;  // V2+ headers hold the masks inside
    if (at + 12 > b.size()) return fail("truncated bit fields");
    for (int i = 0; i < 3; ++i) masks[i] = U32(b, at + 4 * static_cast<size_t>(i));
    if (hdr == 40) paletteAt += 12;
  } else if (compression != 0) {
    return fail("unsupported compression " + std::to_string(compression));
  } else if (bits == 16) {
    masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF;
  }

  // Palette.
  uint8_t pal[256][3] = {};
  if (bits <= 8) {
    // A count of 0 means the full table, 16 colours at 4 bits. Cutting larger counts keeps the
    // writes inside pal; with smaller ones, indices from n up stay black.
    uint32_t n = clrUsed == 0 ? (1u << bits) : std::min<uint32_t>(clrUsed, 1u << bits);
    if (paletteAt + static_cast<size_t>(n) * paletteEntry > b.size()) return fail("truncated palette");
    for (uint32_t i = 0; i < n; ++i) {
      size_t o = paletteAt + i * paletteEntry;
      pal[i][0] = b[o];
      pal[i][1] = b[o + 1];
      pal[i][2] = b[o + 2];
    }
  }

  // Rows are padded to 4-byte units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 units,
  // so 16 bytes.
  uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  // offBits is tested first because the subtraction would wrap if it lay past the end. The row
  // loop below has no checks of its own and depends on this one.
  if (offBits > b.size() || stride * static_cast<uint64_t>(height) > b.size() - offBits)
    return fail("pixel data past the end of the file");

  cv::Mat img(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
  Field fr(masks[0]), fg(masks[1]), fb(masks[2]);
  const int w = static_cast<int>(width);
  for (int y = 0; y < img.rows; ++y) {
    int srcRow = topDown ? y : img.rows - 1 - y;
    const uint8_t* s = b.data() + offBits + stride * static_cast<uint64_t>(srcRow);
    uint8_t* d = img.ptr<uint8_t>(y);
    switch (bits) {
      case 24:
        std::memcpy(d, s, static_cast<size_t>(w) * 3);
        break;
      case 32:
        // With these masks the bytes already lie in blue, green, red order and need no scaling;
        // the fourth byte is dropped.
        if (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF) {
          for (int x = 0; x < w; ++x, s += 4, d += 3) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; }
        } else {
          for (int x = 0; x < w; ++x, s += 4, d += 3) {
            uint32_t px = s[0] | s[1] << 8 | s[2] << 16 | static_cast<uint32_t>(s[3]) << 24;
            d[0] = fb.get(px); d[1] = fg.get(px); d[2] = fr.get(px);
          }
        }
        break;
      case 16:
        for (int x = 0; x < w; ++x, s += 2, d += 3) {
          uint32_t px = s[0] | s[1] << 8;
          d[0] = fb.get(px); d[1] = fg.get(px); d[2] = fr.get(px);
        }
        break;
      default: {  // 1, 4, 8: palette indices, most significant bits first
        int perByte = 8 / bits;
        uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
        for (int x = 0; x < w; ++x, d += 3) {
          // The leftmost pixel sits in the highest bits: at 1 bit, x = 10 is in byte 1 with shift
          // (8 - 1 - 2) * 1 = 5.
          int shift = (perByte - 1 - x % perByte) * bits;
          uint8_t idx = static_cast<uint8_t>((s[x / perByte] >> shift) & mask);
          d[0] = pal[idx][0]; d[1] = pal[idx][1]; d[2] = pal[idx][2];
        }
      }
    }
  }
  return {img, {}};
}

bool saveBmp24(const std::string& path, const cv::Mat& image, std::string* error) {
  if (image.empty() || (image.type() != CV_8UC3 && image.type() != CV_8UC1)) {
    if (error) *error = "saveBmp24: needs an 8-bit image";
    return false;
  }
  try {
    cv::Mat bgr = image;
    // The merge gives bgr a new three-channel buffer, so the caller's grey image, shared until
    // here, is not changed.
    if (image.channels() == 1) cv::merge(std::vector<cv::Mat>{image, image, image}, bgr);
    zen::DibImage dib(bgr.cols, bgr.rows);
    dib.CopyFromTopDownBgr(bgr.data, static_cast<std::ptrdiff_t>(bgr.step[0]));
    dib.SaveBmp(path);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace zen::imagefile
