/*
 * Converts frames between 16-bit samples and packed 10-bit or 8-bit storage, and reads or changes
 * single pixels in the packed form. The 10-bit layouts share a group of 32 samples in 40 bytes;
 * one stores groups row by row, the other spreads them from the frame's centre through offset
 * tables that the size setters rebuild. Packing, unpacking and single-pixel access have to agree
 * on that group layout, so a change to one must be carried to the others. A process-wide switch
 * picks between plain and fast unpacking.
 */
#include "pipeline/C5281Fc.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "pipeline/PixelRules.h"

namespace {
// Relaxed ordering is enough because the flag guards no other data; it just selects a routine, and
// threads may switch it while others read it.
std::atomic<bool> g_fast{true};
}

bool C5281Fc::UseFastPath() { return g_fast.load(std::memory_order_relaxed); }
void C5281Fc::SetFastPath(bool on) { g_fast.store(on, std::memory_order_relaxed); }

// The 40 bytes are five slices of eight. Column k takes one byte from each slice, and those five
// bytes hold samples k, 8 + k, 16 + k and 24 + k.
void C5281Fc::UnpackGroup(uint16_t* out, const uint8_t* b) {
  for (int k = 0; k < 8; ++k) {
    uint16_t s[4];
    pixel::Unpack10(b[k], b[8 + k], b[16 + k], b[24 + k], b[32 + k], s);
    for (int j = 0; j < 4; ++j) out[8 * j + k] = s[j];
  }
}

void C5281Fc::PackGroup(uint8_t* b, const uint16_t* in) {
  for (int k = 0; k < 8; ++k) {
    // The first sample of the column takes the top 10 bits of the 40-bit run. Masking keeps a
    // value above 1023 from spilling into its neighbour.
    const uint64_t run = (uint64_t(in[k] & 0x3FF) << 30) | (uint64_t(in[8 + k] & 0x3FF) << 20) |
                         (uint64_t(in[16 + k] & 0x3FF) << 10) | uint64_t(in[24 + k] & 0x3FF);
    for (int s = 0; s < 5; ++s) b[8 * s + k] = uint8_t(run >> (32 - 8 * s));
  }
}

namespace {
// Eight byte columns at once: each 64-bit word holds one slice of eight bytes,
// the lanes are spread to 16 bits and shifted together.
inline void UnpackGroupWide(uint16_t* out, const uint8_t* b) {
  uint16_t s[5][8];
  for (int j = 0; j < 5; ++j)
    for (int k = 0; k < 8; ++k) s[j][k] = b[8 * j + k];
  uint16_t o[8][4];
  for (int k = 0; k < 8; ++k) pixel::Unpack10(s[0][k], s[1][k], s[2][k], s[3][k], s[4][k], o[k]);
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 8; ++k) out[8 * j + k] = o[k][j];
}
}  // namespace

// The product is formed in 64 bits before the division: 4096 x 2160 gives 88473600 / 8 = 11059200
// bytes.
uint32_t C5281Fc::GetPackedSize() const { return uint32_t(uint64_t(width) * height * 10 / 8); }

bool C5281Fc::Pack(uint8_t* dst, const uint8_t* src) const {
  // Whole groups are packed; samples beyond the last multiple of 32 in a row are not written.
  const int groups = width / 32;
  uint16_t in[32];
  for (int y = 0; y < height; ++y)
    for (int g = 0; g < groups; ++g) {
      const uint8_t* s = src + (size_t(y) * width + size_t(g) * 32) * 2;
      // Source samples are big-endian 16-bit words, whatever the byte order of the host.
      for (int i = 0; i < 32; ++i) in[i] = uint16_t((s[2 * i] << 8) | s[2 * i + 1]);
      PackGroup(dst + (size_t(y) * width + size_t(g) * 32) * 10 / 8, in);
    }
  return true;
}

bool C5281Fc::Decompress(uint16_t* dst, const uint8_t* src) const {
  return UseFastPath() ? DecompressFast(dst, src) : DecompressPlain(dst, src);
}

bool C5281Fc::DecompressPlain(uint16_t* dst, const uint8_t* src) const {
  const size_t groups = size_t(width / 32) * height;
  // Rows are whole groups, so the frame is one run of groups; a width that is
  // not a multiple of 32 writes width / 32 x 32 samples per row.
  const int perRow = width / 32;
  for (size_t g = 0; g < groups; ++g) {
    // With fewer than 32 samples per row there are no groups and the loop does not run; the 1
    // merely keeps the divisor nonzero.
    const size_t row = g / size_t(perRow ? perRow : 1);
    const size_t col = (g % size_t(perRow ? perRow : 1)) * 32;
    // Source and output rows can have different pitches: a width of 100 reads rows 125 bytes apart
    // and writes rows of 96 samples.
    const uint8_t* b = src + (row * width + col) * 10 / 8;
    UnpackGroup(dst + row * size_t(perRow) * 32 + col, b);
  }
  return true;
}

bool C5281Fc::DecompressFast(uint16_t* dst, const uint8_t* src) const {
  const int perRow = width / 32;
  for (int y = 0; y < height; ++y) {
    const uint8_t* b = src + size_t(y) * width * 10 / 8;
    uint16_t* o = dst + size_t(y) * perRow * 32;
    for (int g = 0; g < perRow; ++g) UnpackGroupWide(o + 32 * g, b + 40 * g);
  }
  return true;
}

// value has its two bytes swapped relative to what GetPixel returns: 0x3412 is stored as 0x1234 &
// 0x3FF = 0x234. A position outside the frame changes nothing and returns false.
bool C5281Fc::PutPixel(uint8_t* frame, int16_t x, int16_t y, uint16_t value) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  // value arrives as a big-endian word in memory.
  const uint16_t v = uint16_t(((value & 0xFF) << 8) | (value >> 8)) & 0x3FF;
  uint8_t* b = frame + (size_t(width) * y + 32 * (x / 32)) * 10 / 8;
  // k is the byte column and s the sample's place in that column's run. For x = 13 that is k = 5,
  // s = 1 and a shift of 20, so bytes 5, 13, 21, 29 and 37 are rewritten.
  const int p = x % 32, k = p % 8, s = p / 8;
  uint64_t run = 0;
  for (int j = 0; j < 5; ++j) run = (run << 8) | b[8 * j + k];
  const int shift = 30 - 10 * s;
  run = (run & ~(uint64_t(0x3FF) << shift)) | (uint64_t(v) << shift);
  for (int j = 0; j < 5; ++j) b[8 * j + k] = uint8_t(run >> (32 - 8 * j));
  return true;
}

// -1 marks a position outside the frame; it cannot be confused with a 10-bit sample.
int16_t C5281Fc::GetPixel(int16_t x, int16_t y, const uint8_t* frame) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return -1;
  const uint8_t* b = frame + (size_t(width) * y + 32 * (x / 32)) * 10 / 8;
  uint16_t out[32];
  UnpackGroup(out, b);
  return int16_t(out[x % 32]);
}

void C5281Fc::CopyRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* dst,
                       const uint8_t* frame) const {
  // right and bottom are inclusive, and an inverted rectangle copies nothing.
  if (right < left || bottom < top) return;
  // Bytes are copied without unpacking, so left, the rectangle's width and the frame width should
  // be multiples of 32 to keep groups whole. Columns 32 to 63 make 40 bytes per row.
  const size_t n = size_t(right - left + 1) * 10 / 8;
  for (int row = top; row <= bottom; ++row) {
    std::memcpy(dst, frame + (size_t(left) + size_t(width) * row) * 10 / 8, n);
    dst += n;
  }
}

// ---- J8 centre-out layout ---------------------------------------------------

void C5281J8Fc::SetWidth(uint16_t w) {
  // The tables depend on both dimensions, so either setter rebuilds them; they fit the frame once
  // both have been called.
  width = w;
  BuildTables();
}
void C5281J8Fc::SetHeight(uint16_t h) {
  height = h;
  BuildTables();
}

// Table t serves quadrant t / 4 (upper left, upper right, lower left, lower right) and line t % 4
// of a four-line band. Entry j walks the bands outwards from the centre first, then moves to the
// next column pair. For a 64 x 32 frame, t = 5 and j = 6 give k = 1, r = 2, row 5, column 34 and
// offset 354.
void C5281J8Fc::BuildTables() {
  const int W = width, H = height, c = H / 8;
  const size_t n = size_t(W) * H / 32;
  for (int t = 0; t < 16; ++t) {
    tables_[t].assign(n, 0);
    // Below 8 lines there are no bands; the entries stay 0 and the divisions by c are skipped.
    if (c == 0) continue;
    const int q = t / 4, f = t % 4;
    for (size_t j = 0; j < n; ++j) {
      const int k = int(j / c), r = int(j % c);
      int row, col;
      if (q < 2)
        row = H / 2 - 4 * r - 4 + f;
      else
        row = H / 2 + 4 * r + f;
      if (q == 0 || q == 2)
        col = W / 2 - 2 * k - 2;
      else
        col = W / 2 + 2 * k;
      tables_[t][j] = uint32_t(row * W + col);
    }
  }
}

bool C5281J8Fc::DecompressPlain(uint16_t* dst, const uint8_t* src) const {
  const size_t groups = size_t(width) * height / 32;
  uint16_t px[32];
  for (size_t g = 0; g < groups; ++g) {
    const size_t i = g / 16, t = g % 16;
    UnpackGroup(px, src + g * 40);
    for (int m = 0; m < 16; ++m) {
      // Samples m and 16 + m of a group are horizontal neighbours, so one table entry places both.
      const uint32_t d = tables_[t][16 * i + m];
      dst[d] = px[m];
      dst[d + 1] = px[16 + m];
    }
  }
  return true;
}

bool C5281J8Fc::DecompressFast(uint16_t* dst, const uint8_t* src) const {
  // A run is 16 groups, one per table, or 512 samples. The frame size has to be a multiple of 512
  // for the runs to cover it.
  const size_t runs = size_t(width) * height / 512;
  uint16_t px[32];
  for (size_t i = 0; i < runs; ++i)
    for (int t = 0; t < 16; ++t) {
      UnpackGroupWide(px, src + (16 * i + t) * 40);
      const uint32_t* T = tables_[t].data() + 16 * i;
      for (int m = 0; m < 16; ++m) {
        dst[T[m]] = px[m];
        dst[T[m] + 1] = px[16 + m];
      }
    }
  return true;
}

// Inverts BuildTables by arithmetic, so both must change together. In a 64 x 32 frame, x = 34 and
// y = 5 give quadrant 1, k = 1, band 2 and j = 6, hence group 5 and slot 6.
bool C5281J8Fc::Locate(int x, int y, uint32_t& group, int& slot) const {
  const int W = width, H = height, c = H / 8;
  if (x < 0 || y < 0 || x >= W || y >= H || c == 0 || W < 4) return false;
  const int q = (x < W / 2 ? 0 : 1) + (y < H / 2 ? 0 : 2);
  int k = (x / 2) % (W / 4);
  // In the left half, column pairs are counted leftwards from the centre, so the index is
  // mirrored; bands in the upper half are treated likewise below.
  if (x < W / 2) k = W / 4 - 1 - k;
  int band = (y / 4) % c;
  if (y < H / 2) band = c - 1 - band;
  const int f = y % 4;
  const int j = band + c * k;
  group = uint32_t(16 * (j / 16) + 4 * q + f);
  slot = (x % 2 == 0) ? j % 16 : 16 + j % 16;
  return true;
}

int16_t C5281J8Fc::GetPixel(int16_t x, int16_t y, const uint8_t* frame) const {
  uint32_t g;
  int slot;
  if (!Locate(x, y, g, slot)) return -1;
  uint16_t out[32];
  UnpackGroup(out, frame + size_t(g) * 40);
  return int16_t(out[slot]);
}

bool C5281J8Fc::PutPixel(uint8_t* frame, int16_t x, int16_t y, uint16_t value) const {
  uint32_t g;
  int slot;
  if (!Locate(x, y, g, slot)) return false;
  uint16_t px[32];
  // The group is unpacked, changed in one slot and packed again, which leaves the other 31 samples
  // as they were.
  UnpackGroup(px, frame + size_t(g) * 40);
  px[slot] = uint16_t(((value & 0xFF) << 8) | (value >> 8)) & 0x3FF;
  PackGroup(frame + size_t(g) * 40, px);
  return true;
}

bool C5281J8Fc::Pack(uint8_t* dst, const uint8_t* src) const {
  const size_t groups = size_t(width) * height / 32;
  uint16_t px[32];
  for (size_t g = 0; g < groups; ++g) {
    const size_t i = g / 16, t = g % 16;
    for (int m = 0; m < 16; ++m) {
      // Gathers through the same tables that unpacking scatters with; d counts samples, hence the
      // factor of 2 for byte positions.
      const uint32_t d = tables_[t][16 * i + m];
      px[m] = uint16_t((src[2 * d] << 8) | src[2 * d + 1]);
      px[16 + m] = uint16_t((src[2 * (d + 1)] << 8) | src[2 * (d + 1) + 1]);
    }
    PackGroup(dst + g * 40, px);
  }
  return true;
}

bool C5281J8Fc::DumpOffsetTable(const char* path) const {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  bool ok = std::fputs("C5281J8Fc Convert offset table\n", f) >= 0 &&
            std::fputs("  Pixel,  Unit,  Ch,  Offset\n", f) >= 0;
  const size_t runs = size_t(width) * height / 512;
  int pixel = 1;
  for (size_t i = 0; ok && i < runs; ++i)
    for (int t = 0; ok && t < 16; ++t) {
      for (int m = 0; m < 16; ++m)
        ok = ok && std::fprintf(f, "%d, %d, %d, %d\n", pixel++, int(16 * i + m) + 1, 2 * t + 1,
                                int(tables_[t][16 * i + m])) > 0;
      // Just the first sample of each pair is listed, so the numbering skips the 16 second ones:
      // after 1 to 16 comes 33.
      pixel += 16;
    }
  // fclose comes first so that the file is closed even after a failed write, and an error while
  // flushing also gives false.
  return std::fclose(f) == 0 && ok;
}

// ---- T3 8-bit ---------------------------------------------------------------

uint32_t C5281T3Fc::GetPackedSize() const { return uint32_t(uint64_t(bits) * width * height / 8); }

bool C5281T3Fc::Decompress(uint16_t* dst, const uint8_t* src) const {
  // Any depth other than 8 leaves dst untouched and still returns true.
  if (bits != 8) return true;
  const size_t n = size_t(width) * height;
  for (size_t i = 0; i < n; ++i) dst[i] = pixel::Unpack8To10(src[i]);
  return true;
}

bool C5281T3Fc::Pack(uint8_t* dst, const uint8_t* src) const {
  if (bits != 8) return true;
  const size_t n = size_t(width) * height;
  // Dropping the two low bits takes 10 bits to 8: 1023 becomes 255.
  for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(((src[2 * i] << 8) | src[2 * i + 1]) >> 2);
  return true;
}

bool C5281T3Fc::PutPixel(uint8_t* frame, int16_t x, int16_t y, uint16_t value) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  if (bits != 8) return true;
  // value is used as a plain number here, with no byte swap.
  frame[size_t(y) * width + x] = uint8_t(value >> 2);
  return true;
}

int16_t C5281T3Fc::GetPixel(int16_t x, int16_t y, const uint8_t* frame) const {
  if (x < 0 || y < 0 || x >= width || y >= height || bits != 8) return -1;
  return int16_t(pixel::Unpack8To10(frame[size_t(y) * width + x]));
}

void C5281T3Fc::CopyRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* dst,
                         const uint8_t* frame) const {
  if (right < left || bottom < top) return;
  const size_t n = size_t(right - left + 1) * bits / 8;
  for (int row = top; row <= bottom; ++row) {
    std::memcpy(dst, frame + (size_t(left) + size_t(width) * row) * bits / 8, n);
    dst += n;
  }
}
