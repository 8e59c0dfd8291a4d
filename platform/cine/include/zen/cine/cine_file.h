// Reading cine recordings (high-speed camera files): the file header, the
// bitmap header, the setup block, the image-offset table and the images, by
// offset over a random-access byte source. Every offset, count and size read
// from the file is checked against the file before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zen::cine {

// Result codes, shared with the C interface (0 or negative).
enum Status : int {
  kOk = 0,
  kCannotOpen = -1,
  kNotCine = -2,
  kUnsupported = -3,
  kDamaged = -4,
  kOutOfRange = -5,
  kBufferTooSmall = -6,
  kReadError = -7,
  kBadArgument = -8,
};
// A short text for a code ("not a cine file", ...).
const char* StatusText(int code);

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly n bytes at offset; false on a short read or an error.
  virtual bool read(uint64_t offset, void* dst, size_t n) = 0;
};

// A file read with pread; the descriptor closes with the object.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, std::string* error);
// Bytes held by the caller for the life of the source.
std::unique_ptr<ByteSource> MemorySource(std::span<const uint8_t> bytes);

// Colour filter codes of the setup block (low 24 bits).
constexpr uint32_t kCfaNone = 0, kCfaGbrg = 3, kCfaRggb = 4;

struct CineInfo {
  uint16_t compression = 0;   // 0 grey or BGR, 2 Bayer mosaic
  int32_t firstImage = 0;     // number of the first image
  uint32_t imageCount = 0;
  int32_t width = 0, height = 0;
  uint16_t bitCount = 0;      // bits per pixel: 8, 16, 24 or 48 (16 for packed samples)
  uint32_t cfa = 0;           // low 24 bits of the setup's CFA word
  bool packed10 = false;      // 10-bit samples packed 4 in 5 bytes (bitmap compression 256)
  bool flipV = false;         // images stored top row first
  uint32_t frameRate = 0;     // the 32-bit rate, else the 16-bit one
  uint32_t realBpp = 0;       // significant bits per sample, as stored
  int bytesPerSample = 1;     // 1 or 2
  int storedChannels = 1;     // 1 (grey or mosaic) or 3 (BGR)
  bool bayer() const { return compression == 2 && cfa != kCfaNone; }
  bool colour() const { return storedChannels == 3 || bayer(); }
  // Significant bits of a delivered 16-bit sample: RealBPP when 9..16, else 16.
  int significantBits() const;
  uint64_t storedImageBytes() const;     // width x height x stored bytes per pixel; packed: 10 bits a sample
  uint64_t deliveredImageBytes() const;  // the same for the delivered (BGR when colour) picture
  int deliveredBitCount() const;         // 8/16 grey, 24/48 colour
};

class CineReader {
 public:
  // Reads and checks the headers; kOk or a code with the reason in *error.
  int open(std::unique_ptr<ByteSource> src, std::string* error);
  const CineInfo& info() const { return info_; }
  // The stored samples of image `index` (0-based, in stored order), exactly
  // storedImageBytes() of them into dst.
  int readStored(uint32_t index, uint8_t* dst, size_t size, std::string* error);
  // Image `number` (first .. first + count - 1) as the picture, bottom row
  // first: grey samples as stored (packed samples unpacked to one 16-bit word
  // each, 0..1023), BGR triplets for colour (mosaics are interpolated
  // bilinearly at the sample depth). size must hold deliveredImageBytes().
  int readPicture(int32_t number, uint8_t* dst, size_t size, std::string* error);

 private:
  std::unique_ptr<ByteSource> src_;
  CineInfo info_;
  std::vector<int64_t> offsets_;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> unpacked_;
};

// Unpacks n 10-bit samples, most significant bit first and four to five
// bytes, from src (at least (10 n + 7) / 8 bytes) into little-endian 16-bit
// words at dst.
void Unpack10(const uint8_t* src, uint8_t* dst, size_t n);

}  // namespace zen::cine
