/*
 * Opens a cine recording over a ByteSource and delivers its images as pictures, bottom row first.
 * CineReader::open() parses the file header, bitmap header, setup block and offset table into a
 * local CineInfo and keeps it only when all checks have passed. readStored() finds one image
 * through the table and copies its raw samples; readPicture() builds on it and adds unpacking, the
 * row flip and the Bayer interpolation as the layout asks. The reader reuses its scratch buffers
 * between calls, so one reader must not serve two threads at once.
 */
#include "zen/cine/cine_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "zen/base/byteorder.h"
#include "zen/cine/phfile.h"

namespace zen::cine {

// The texts live in the C header, so the C interface and this reader word a code alike.
const char* StatusText(int code) { return PhCineErrorText(code); }

namespace {

// Owns the descriptor. The size is the one taken at open; if the file shrinks later, pread meets
// the end early and read() returns false.
class FileSource : public ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* dst, size_t n) override {
    // Compared by subtraction because offset + n could wrap. With size 100, offset 90 and n 20, 20
    // > 10 refuses the read.
    if (offset > size_ || n > size_ - offset) return false;
    auto* p = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      // A signal may interrupt the call before any byte is read; that is retried, while 0 means
      // the end of the file.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

// Keeps only a view of the bytes, with the same bounds rule as the file source.
class BytesSource : public ByteSource {
 public:
  explicit BytesSource(std::span<const uint8_t> b) : b_(b) {}
  uint64_t size() const override { return b_.size(); }
  bool read(uint64_t offset, void* dst, size_t n) override {
    if (offset > b_.size() || n > b_.size() - offset) return false;
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (n) std::memcpy(dst, b_.data() + offset, n);
    return true;
  }

 private:
  std::span<const uint8_t> b_;
};

// Returns the code so that callers can fail in one statement; error may be null. A text reads
// "damaged cine: no images".
int Fail(std::string* error, int code, const std::string& why) {
  if (error) *error = std::string(StatusText(code)) + ": " + why;
  return code;
}

// A block of [offset, offset + n) must lie in a file of `size` bytes.
bool Inside(uint64_t offset, uint64_t n, uint64_t size) { return offset <= size && n <= size - offset; }

constexpr uint64_t kFileHeaderBytes = 44;
constexpr uint64_t kBmihBytes = 40;
constexpr uint32_t kMinSetupLength = 5692;
// RealBPP is the 4 bytes at 896, hence 900. Reading a later setup field in open() needs a larger
// value here.
constexpr uint64_t kSetupReadBytes = 900;  // up to and including RealBPP

// OpenCV names a mosaic by the second row's second and third sites.
int BayerCode(uint32_t cfa, bool swapRows) {
  // Any code but GBRG is taken as RGGB. That holds because open() admits no other mosaic and the
  // callers test bayer() first.
  bool gbrg = cfa == kCfaGbrg;
  if (swapRows) gbrg = !gbrg;  // GBRG read from its second row is RGGB, and back
  return gbrg ? cv::COLOR_BayerGR2BGR : cv::COLOR_BayerBG2BGR;
}

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // Only a regular file has a size from fstat that the bounds checks can rely on.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = path + ": not a regular file";
    ::close(fd);
    return nullptr;
  }
  // From here the source owns the descriptor; the failure path above closes it itself.
  return std::make_unique<FileSource>(fd, static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<ByteSource> MemorySource(std::span<const uint8_t> bytes) {
  return std::make_unique<BytesSource>(bytes);
}

// A RealBPP of 12 gives 12, while 0 or 20 gives 16. Samples of one byte count as 8 whatever the
// field says.
int CineInfo::significantBits() const {
  if (bytesPerSample == 1) return 8;
  return realBpp >= 9 && realBpp <= 16 ? static_cast<int>(realBpp) : 16;
}

uint64_t CineInfo::storedImageBytes() const {
  // The packing runs on across rows, so only the whole image is rounded up to a byte: 3 x 3
  // samples are 90 bits, 12 bytes.
  if (packed10) return (uint64_t(width) * uint64_t(height) * 10 + 7) / 8;
  return uint64_t(width) * uint64_t(height) * uint64_t(bytesPerSample) * uint64_t(storedChannels);
}

uint64_t CineInfo::deliveredImageBytes() const {
  // A mosaic grows threefold here: 4 x 4 samples of 8 bits are 16 bytes stored and 48 delivered.
  return uint64_t(width) * uint64_t(height) * uint64_t(bytesPerSample) * (colour() ? 3u : 1u);
}

int CineInfo::deliveredBitCount() const { return 8 * bytesPerSample * (colour() ? 3 : 1); }

// The old recording is dropped first, so after any failure the reader has no source and its read
// calls return kBadArgument.
int CineReader::open(std::unique_ptr<ByteSource> src, std::string* error) {
  src_.reset();
  offsets_.clear();
  info_ = {};
  if (!src) return Fail(error, kBadArgument, "no file");
  const uint64_t size = src->size();
  uint8_t h[kFileHeaderBytes];
  if (!src->read(0, h, sizeof h)) return Fail(error, kNotCine, "file shorter than the 44-byte header");
  if (h[0] != 'C' || h[1] != 'I') return Fail(error, kNotCine, "no \"CI\" mark");
  const uint16_t headerSize = load_le16(h + 2);
  if (headerSize < kFileHeaderBytes) return Fail(error, kDamaged, "header size " + std::to_string(headerSize));
  CineInfo in;
  in.compression = load_le16(h + 4);
  const uint16_t version = load_le16(h + 6);
  if (version != 1) return Fail(error, kUnsupported, "version " + std::to_string(version));
  if (in.compression == 1) return Fail(error, kUnsupported, "JPEG compression");
  if (in.compression != 0 && in.compression != 2)
    return Fail(error, kUnsupported, "compression " + std::to_string(in.compression));
  in.firstImage = static_cast<int32_t>(load_le32(h + 16));
  in.imageCount = load_le32(h + 20);
  const uint32_t offBmih = load_le32(h + 24), offSetup = load_le32(h + 28), offTable = load_le32(h + 32);
  if (in.imageCount == 0) return Fail(error, kDamaged, "no images");
  // Summed in 64 bits so that the last number is sure to fit an int32: first 2147483000 with 1000
  // images would end at 2147483999 and is refused. The first number may be negative.
  if (int64_t(in.firstImage) + int64_t(in.imageCount) - 1 > INT32_MAX)
    return Fail(error, kDamaged, "image numbers beyond 2^31");

  // Bitmap header.
  uint8_t b[kBmihBytes];
  if (!Inside(offBmih, kBmihBytes, size) || !src->read(offBmih, b, sizeof b))
    return Fail(error, kDamaged, "bitmap header at " + std::to_string(offBmih) + " outside the file");
  const int32_t w = static_cast<int32_t>(load_le32(b + 4)), hgt = static_cast<int32_t>(load_le32(b + 8));
  const uint16_t planes = load_le16(b + 12);
  in.bitCount = load_le16(b + 14);
  const uint32_t bmpCompression = load_le32(b + 16);
  if (planes != 1) return Fail(error, kDamaged, std::to_string(planes) + " planes");
  if (bmpCompression == 1024)
    return Fail(error, kUnsupported,
                "12-bit packed samples (bitmap compression 1024): no public description of their bit order");
  if (bmpCompression != 0 && bmpCompression != 256)
    return Fail(error, kUnsupported, "bitmap compression " + std::to_string(bmpCompression));
  in.packed10 = bmpCompression == 256;
  if (in.packed10 && in.bitCount != 16)
    return Fail(error, kUnsupported, "packed samples in " + std::to_string(in.bitCount) + " bits per pixel");
  // A negative height is refused too; row order comes from the setup flag alone.
  if (w < 1 || hgt < 1 || w > 65535 || hgt > 65535)
    return Fail(error, kDamaged, "image size " + std::to_string(w) + " x " + std::to_string(hgt));
  // The product needs 64 bits, as 65535 x 65535 does not fit an int. 20000 x 5000 is exactly the
  // limit and passes.
  if (int64_t(w) * hgt > 100'000'000)
    return Fail(error, kUnsupported, "image of " + std::to_string(int64_t(w) * hgt) + " pixels");
  in.width = w;
  in.height = hgt;

  // Setup block.
  uint8_t s[kSetupReadBytes];
  // The fixed part is read first; the length stated inside it is then checked against the file as
  // well.
  if (!Inside(offSetup, kSetupReadBytes, size) || !src->read(offSetup, s, sizeof s))
    return Fail(error, kDamaged, "setup block at " + std::to_string(offSetup) + " outside the file");
  if (load_le16(s + 140) != 0x5453) return Fail(error, kDamaged, "no setup mark");
  const uint16_t setupLength = load_le16(s + 142);
  if (setupLength < kMinSetupLength) return Fail(error, kDamaged, "setup block of " + std::to_string(setupLength) + " bytes");
  if (!Inside(offSetup, setupLength, size)) return Fail(error, kDamaged, "setup block runs past the end");
  // Packed images are kept top row first unless the flag says otherwise;
  // for plain ones the flag is what asks for top row first.
  in.flipV = (load_le32(s + 760) != 0) != in.packed10;
  in.frameRate = load_le32(s + 768);
  if (in.frameRate == 0) in.frameRate = load_le16(s + 0);
  // The top byte is masked off so that the codes compare equal: 0x80000003 becomes 3, GBRG.
  in.cfa = load_le32(s + 808) & 0xFFFFFF;
  in.realBpp = load_le32(s + 896);
  // The packing says nothing of the width of a sample but RealBPP does; any
  // other width than 10 would be read with the wrong bit order.
  if (in.packed10 && in.realBpp != 10)
    return Fail(error, kUnsupported, "packed samples of " + std::to_string(in.realBpp) + " bits (RealBPP)");

  // Sample layout.
  if (in.packed10 && in.compression == 0) {
    // Two bytes is the width after unpacking; storedImageBytes() handles the 10-bit storage by
    // itself. A packed mosaic takes the last branch, where its 16 bits per pixel give the same
    // width.
    in.bytesPerSample = 2;
    in.storedChannels = 1;
    in.cfa = kCfaNone;
  } else if (in.compression == 0) {
    switch (in.bitCount) {
      case 8: in.bytesPerSample = 1; in.storedChannels = 1; break;
      case 16: in.bytesPerSample = 2; in.storedChannels = 1; break;
      case 24: in.bytesPerSample = 1; in.storedChannels = 3; break;
      case 48: in.bytesPerSample = 2; in.storedChannels = 3; break;
      default: return Fail(error, kUnsupported, std::to_string(in.bitCount) + " bits per pixel");
    }
    in.cfa = kCfaNone;  // an interpolated or grey picture has no mosaic left
  } else {
    if (in.bitCount != 8 && in.bitCount != 16)
      return Fail(error, kUnsupported, std::to_string(in.bitCount) + "-bit mosaic");
    // A mosaic without a filter code is accepted; bayer() is then false and the image is delivered
    // as grey.
    if (in.cfa != kCfaNone && in.cfa != kCfaGbrg && in.cfa != kCfaRggb)
      return Fail(error, kUnsupported, "colour filter array " + std::to_string(in.cfa));
    in.bytesPerSample = in.bitCount / 8;
    in.storedChannels = 1;
    // Interpolation needs neighbours on both sides of a site, and only from 3 x 3 up is there a
    // site that has them.
    if (in.bayer() && (w < 3 || hgt < 3)) return Fail(error, kUnsupported, "Bayer image smaller than 3 x 3");
  }

  // A file smaller than one image holds none.
  if (in.storedImageBytes() > size)
    return Fail(error, kDamaged, "images of " + std::to_string(in.storedImageBytes()) + " bytes in a file of " +
                                     std::to_string(size));

  // Image-offset table.
  if (!Inside(offTable, uint64_t(in.imageCount) * 8, size))
    return Fail(error, kDamaged, "offset table of " + std::to_string(in.imageCount) + " images outside the file");
  // Allocated only after the table is known to lie in the file, so a wild image count cannot ask
  // for more memory than the file has bytes.
  std::vector<uint8_t> raw(size_t(in.imageCount) * 8);
  if (!src->read(offTable, raw.data(), raw.size())) return Fail(error, kReadError, "offset table");
  offsets_.resize(in.imageCount);
  // The positions are not checked here but in readStored(), so one bad entry costs only its own
  // image.
  for (size_t i = 0; i < offsets_.size(); ++i) offsets_[i] = static_cast<int64_t>(load_le64(raw.data() + 8 * i));

  // Nothing after this point can fail, so the info, the offsets and the source always belong to
  // the same recording.
  info_ = in;
  src_ = std::move(src);
  return kOk;
}

// An image is a block of annotation size, annotation, image size and samples. Each part is checked
// against the file before it is read. If the last read fails, dst may be partly filled.
int CineReader::readStored(uint32_t index, uint8_t* dst, size_t size, std::string* error) {
  if (!src_) return Fail(error, kBadArgument, "no cine open");
  if (index >= offsets_.size()) return Fail(error, kOutOfRange, "image index " + std::to_string(index));
  const uint64_t need = info_.storedImageBytes();
  if (!dst || size < need) return Fail(error, kBufferTooSmall, std::to_string(size) + " < " + std::to_string(need));
  const uint64_t fileSize = src_->size();
  const int64_t pos = offsets_[index];
  const std::string where = "image " + std::to_string(int64_t(info_.firstImage) + index);
  if (pos < 0 || !Inside(uint64_t(pos), 4, fileSize))
    return Fail(error, kDamaged, where + " at offset " + std::to_string(pos) + " outside the file");
  uint8_t word[4];
  if (!src_->read(uint64_t(pos), word, 4)) return Fail(error, kReadError, where);
  const uint32_t annotation = load_le32(word);
  // The annotation size counts its own 4 bytes and the 4 of the image size that ends the block, so
  // 8 is the least. At position 1000 with size 8, the image size is at 1004 and the samples start
  // at 1008.
  if (annotation < 8) return Fail(error, kDamaged, where + ": annotation size " + std::to_string(annotation));
  const uint64_t sizeAt = uint64_t(pos) + annotation - 4;
  if (!Inside(sizeAt, 4, fileSize)) return Fail(error, kDamaged, where + ": annotation runs past the end");
  if (!src_->read(sizeAt, word, 4)) return Fail(error, kReadError, where);
  const uint32_t imageSize = load_le32(word);
  // Must match exactly: need is what dst was checked for and what the layout from the headers
  // implies.
  if (imageSize != need)
    return Fail(error, kDamaged, where + ": " + std::to_string(imageSize) + " bytes, " + std::to_string(need) + " expected");
  if (!Inside(sizeAt + 4, need, fileSize)) return Fail(error, kDamaged, where + " runs past the end of the file");
  if (!src_->read(sizeAt + 4, dst, size_t(need))) return Fail(error, kReadError, where);
  return kOk;
}

// Bytes FF C0 00 00 01 give 1023, 0, 0, 1. The output outgrows the input, so src and dst must not
// overlap.
void Unpack10(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4, src += 5, dst += 8) {
    store_le16(dst + 0, uint16_t(src[0] << 2 | src[1] >> 6));
    store_le16(dst + 2, uint16_t((src[1] & 0x3F) << 4 | src[2] >> 4));
    store_le16(dst + 4, uint16_t((src[2] & 0x0F) << 6 | src[3] >> 2));
    store_le16(dst + 6, uint16_t((src[3] & 0x03) << 8 | src[4]));
  }
  // Up to three samples in the last, partly used bytes.
  for (size_t bit = 0; i < n; ++i, bit += 10, dst += 2) {
    // Sample 1 of the tail starts at bit 10: at = 1 and shift = 2, so the pair is shifted right by
    // 4. The second byte is always within the (10 n + 7) / 8 bytes: three samples take 4 bytes,
    // and the last one reads bytes 2 and 3.
    const size_t at = bit / 8, shift = bit % 8;
    const uint32_t two = uint32_t(src[at]) << 8 | src[at + 1];  // a sample spans two bytes
    store_le16(dst, uint16_t((two >> (6 - shift)) & 0x3FF));
  }
}

int CineReader::readPicture(int32_t number, uint8_t* dst, size_t size, std::string* error) {
  if (!src_) return Fail(error, kBadArgument, "no cine open");
  // Done in 64 bits since the difference of two int32 values may not fit one. With first image
  // -100, number -98 is index 2.
  const int64_t index = int64_t(number) - info_.firstImage;
  if (index < 0 || index >= int64_t(offsets_.size()))
    return Fail(error, kOutOfRange, "image " + std::to_string(number));
  const uint64_t need = info_.deliveredImageBytes();
  if (!dst || size < need) return Fail(error, kBufferTooSmall, std::to_string(size) + " < " + std::to_string(need));
  const int w = info_.width, h = info_.height;
  const int depth = info_.bytesPerSample == 1 ? CV_8U : CV_16U;
  const uint64_t stored = info_.storedImageBytes();
  const uint64_t pixels = uint64_t(w) * uint64_t(h);
  if (info_.packed10) {
    // The buffer only grows, so playing many images allocates once.
    if (scratch_.size() < stored) scratch_.resize(size_t(stored));
    int r = readStored(uint32_t(index), scratch_.data(), scratch_.size(), error);
    if (r != kOk) return r;
    uint8_t* to = dst;
    // Grey samples are unpacked straight into dst; a mosaic needs a stop in between, because dst
    // receives the interpolated picture.
    if (info_.bayer()) {
      if (unpacked_.size() < pixels * 2) unpacked_.resize(size_t(pixels * 2));
      to = unpacked_.data();
    }
    Unpack10(scratch_.data(), to, size_t(pixels));
  }
  if (!info_.bayer()) {
    // Stored as delivered, but for the row order.
    if (!info_.packed10) {
      // Without a mosaic or packing, the stored and delivered sizes are equal, so the check on
      // size above covers this read.
      int r = readStored(uint32_t(index), dst, size, error);
      if (r != kOk) return r;
    }
    if (info_.flipV) {
      // A view over dst, so the flip works in place on the caller's buffer.
      cv::Mat m(h, w, CV_MAKETYPE(depth, info_.storedChannels), dst);
      cv::flip(m, m, 0);
    }
    return kOk;
  }
  if (!info_.packed10) {
    if (scratch_.size() < stored) scratch_.resize(size_t(stored));
    int r = readStored(uint32_t(index), scratch_.data(), scratch_.size(), error);
    if (r != kOk) return r;
  }
  // No row step is given because the rows are stored without padding.
  cv::Mat mosaic(h, w, CV_MAKETYPE(depth, 1), info_.packed10 ? unpacked_.data() : scratch_.data());
  // Its size and type must be just what cvtColor produces; otherwise OpenCV would allocate a new
  // image and dst would stay unfilled.
  cv::Mat out(h, w, CV_MAKETYPE(depth, 3), dst);
  // Take RGGB: with 4 rows the picture's last row is G B, so reading from the bottom starts like
  // GBRG; with 5 rows it is R G and the code stays as it is.
  if (info_.flipV) {
    // Top row first: interpolate the picture as it is, then turn the rows.
    cv::cvtColor(mosaic, out, BayerCode(info_.cfa, false));
    cv::flip(out, out, 0);
  } else {
    // Bottom row first: the stored first row is the picture's last, so the
    // filter's phase starts one row later for an even height. Bilinear
    // interpolation is the same read in either direction.
    cv::cvtColor(mosaic, out, BayerCode(info_.cfa, h % 2 == 0));
  }
  return kOk;
}

}  // namespace zen::cine
