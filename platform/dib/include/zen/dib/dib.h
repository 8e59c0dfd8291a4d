// Packed device-independent bitmaps and the process-wide bitmap-handle table.
//
// A packed DIB is a 40-byte BITMAPINFOHEADER (little-endian, read and written
// field by field) directly followed by the pixel rows: 24-bit BGR, bottom-up
// (the first stored row is the bottom of the picture), each row padded with
// zeros to a multiple of 4 bytes. This is the only layout this layer writes
// and the only one it accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zen {

inline constexpr std::size_t kBitmapInfoHeaderSize = 40;
inline constexpr std::size_t kBitmapFileHeaderSize = 14;
inline constexpr uint32_t kBiRgb = 0;
inline constexpr int kDibMaxDimension = 65535;

// The header as stored; the reader keeps every field so that a caller can
// report what was wrong.
struct BitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = kBiRgb;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};

// `out`/`in` must hold at least kBitmapInfoHeaderSize bytes (checked: throws
// DibError otherwise).
void WriteBitmapInfoHeader(const BitmapInfoHeader& h, std::span<uint8_t> out);
BitmapInfoHeader ReadBitmapInfoHeader(std::span<const uint8_t> in);

class DibError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes per stored row of a 24-bit DIB whose header says biWidth:
// (3 * |biWidth| + 3) & ~3. Every writer and every size check uses this one
// rule: pixels first, then zero bytes up to the stride.
std::size_t DibStride(int64_t biWidth);
// Pixel bytes of a 24-bit DIB: stride * |biHeight|.
std::size_t DibPixelBytes(int64_t biWidth, int64_t biHeight);
// Header plus pixel bytes.
std::size_t DibPackedBytes(int64_t biWidth, int64_t biHeight);

// Where the pixels of a turned copy go. A source of W pixels by R rows is
// written into rows of stride S: source pixel (i, r) lands at byte
// start + i * pixelStep + r * rowStep of the destination's pixel area.
struct TurnAddressing {
  std::ptrdiff_t start = 0;
  std::ptrdiff_t pixelStep = 0;
  std::ptrdiff_t rowStep = 0;
};
// rotation is 0, 90, 180 or 270; anything else gives the 0 addressing.
TurnAddressing TurnedAddressing(int rotation, int W, int R, std::size_t S);

// A small process-wide free list of pixel buffers: a released buffer is
// handed out again for a frame of the same or smaller size, so converting a
// stream of frames does not fault in fresh pages for each one.
std::vector<uint8_t> AcquireDibBuffer(std::size_t bytes);
void ReleaseDibBuffer(std::vector<uint8_t>&& buffer);
std::size_t PooledDibBufferCount();

class DibImage {
 public:
  // An empty image (no bytes; width and height 0). Only useful as a target
  // for assignment.
  DibImage() = default;
  // A black width x height image. Throws DibError when either is outside
  // 1..65535.
  DibImage(int width, int height);
  DibImage(const DibImage&) = default;
  DibImage& operator=(const DibImage&) = default;
  DibImage(DibImage&&) noexcept = default;
  DibImage& operator=(DibImage&&) noexcept = default;
  // Gives the pixel buffer back to the free list.
  ~DibImage();

  // Bytes per stored row: width * 3 rounded up to a multiple of 4.
  static std::size_t RowBytes(int width);
  // Header plus every padded row.
  static std::size_t PackedSize(int width, int height);

  // Checked parse of a packed DIB. Trailing bytes after the last row are
  // ignored. Throws DibError with a message naming the fault.
  static DibImage Parse(std::span<const uint8_t> packed);
  // Same, without exceptions: nothing on failure, with the message in *error.
  static std::optional<DibImage> TryParse(std::span<const uint8_t> packed, std::string* error = nullptr);
  // Parses a .bmp file image (14-byte file header, then a packed DIB whose
  // pixels start at the header's offset).
  static DibImage ParseBmpFile(std::span<const uint8_t> file);

  bool empty() const { return bytes_.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t stride() const { return RowBytes(width_); }

  // The whole packed DIB (header and rows).
  std::span<const uint8_t> packed() const { return bytes_; }
  // The rows only, bottom-up.
  std::span<uint8_t> pixels();
  std::span<const uint8_t> pixels() const;

  // Row y of the picture counted from the top (so y = 0 is the last stored
  // row). Each row holds width * 3 meaningful bytes plus padding.
  uint8_t* row(int y);
  const uint8_t* row(int y) const;

  // Copy from/to a top-down BGR buffer whose rows are `stride` bytes apart
  // (stride may be negative for a bottom-up source, and must be at least
  // width * 3 in magnitude). Padding bytes of the DIB stay zero.
  void CopyFromTopDownBgr(const uint8_t* src, std::ptrdiff_t srcStride);
  void CopyToTopDownBgr(uint8_t* dst, std::ptrdiff_t dstStride) const;

  // The .bmp file image: file header, then the packed DIB.
  std::vector<uint8_t> BmpFileBytes() const;
  // Writes the .bmp to a temporary name in the same folder, then renames it
  // over `path`. Throws DibError (with the system's reason) on failure; a
  // failed save leaves no temporary file behind and `path` untouched.
  void SaveBmp(const std::filesystem::path& path) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> bytes_;
};

// Process-wide table of bitmap handles. Ids are non-zero 32-bit numbers; an id
// is never handed out while another bitmap still holds it.
using BitmapId = uint32_t;

// Takes ownership of the image and returns its new id (0 if the image is
// empty or the table is full).
BitmapId CreateDibBitmap(DibImage image);
// Releases the id; false when it was not live. Views already looked up stay
// valid until their last holder drops them.
bool DeleteObject(BitmapId id);
// A shared read-only view of the bitmap, or nothing when the id is not live.
std::shared_ptr<const DibImage> LookupBitmap(BitmapId id);
// Number of live handles (for leak checks).
std::size_t LiveBitmapCount();

}  // namespace zen
