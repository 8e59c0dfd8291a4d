/*
 * Builds the file front to back and goes back only to fill in sizes and counts. create() writes
 * the complete header list with room for the super index, writeFrame() appends chunks and starts a
 * new RIFF part when the current one would grow too large, and close() writes the last indexes,
 * patches the totals and commits the temporary. Extra chunks must come between create() and the
 * first frame. All output goes through put() and patch32(), which share the append position and a
 * failure flag that stays set until the next create().
 */
#include "zen/avi/writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "zen/base/replace_file.h"
#include "zen/imagefile/imagefile.h"

namespace zen::avi {

namespace {
// Room for the super index is reserved in the header before any frame is known, so this is also
// the largest number of parts with frames a file can have.
constexpr size_t kSuperEntries = 256;
constexpr uint32_t kAvifHasIndex = 0x10;
}  // namespace

std::vector<std::pair<uint32_t, std::string>> listCodecs() {
  return {{FourCC("DIB "), "Full Frames (Uncompressed)"}, {FourCC("MJPG"), "Motion JPEG"}};
}

// A file left open is finished and committed like any other, but its result is lost; call close()
// to learn of a failure.
AviWriter::~AviWriter() {
  if (f_) close();
}

// After one failure nothing more is written, so callers can chain many puts and check ok_ once at
// the end. pos_ mirrors the stream's position and is what tell() reports.
bool AviWriter::put(const void* data, size_t n) {
  if (!ok_) return false;
  if (n && std::fwrite(data, 1, n, f_) != n) ok_ = false;
  pos_ += n;
  return ok_;
}
// Bytes are laid out by hand, lowest first, so the file does not depend on the host's byte order.
bool AviWriter::put32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return put(b, 4);
}
bool AviWriter::put16(uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return put(b, 2);
}
// Overwrites four bytes already written, then returns to pos_, which stays unchanged. Without the
// second seek the next put() would land in the middle of the file.
bool AviWriter::patch32(uint64_t at, uint32_t v) {
  if (!ok_) return false;
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  if (fseeko(f_, static_cast<off_t>(at), SEEK_SET) != 0 || std::fwrite(b, 1, 4, f_) != 4 ||
      fseeko(f_, static_cast<off_t>(pos_), SEEK_SET) != 0)
    ok_ = false;
  return ok_;
}

// Options are checked before the temporary is made, so a refused call leaves no file behind. f_ is
// set only once the stream is open, and the other methods use it as the sign of an open file.
uint32_t AviWriter::create(const std::string& path, const WriterOptions& options) {
  if (f_) return AVIERR_BADHANDLE;
  o_ = options;
  if (o_.handler == FourCC("DIB ") || o_.handler == 0) {
    o_.handler = FourCC("DIB ");
    chunkId_ = FourCC("00db");
  } else if (o_.handler == FourCC("MJPG")) {
    chunkId_ = FourCC("00dc");
    if (o_.grey8) return AVIERR_BADFORMAT;
  } else {
    return AVIERR_NOCOMPRESSOR;
  }
  if (o_.width <= 0 || o_.height <= 0 || o_.width > 65535 || o_.height > 65535 || o_.rate == 0 || o_.scale == 0)
    return AVIERR_BADFORMAT;
  path_ = path;
  auto replace = std::make_shared<zen::ReplaceFile>(path);
  if (!replace->ok()) return AVIERR_FILEOPEN;
  // The stream writes through its own descriptor of the temporary's open
  // file, which keeps the temporary's lock.
  const int fd = ::dup(replace->Fd());
  f_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!f_) {
    if (fd >= 0) ::close(fd);
    return AVIERR_FILEOPEN;
  }
  replace_ = std::move(replace);
  // Everything of the previous file goes: a writer may be used again
  // after close(), and stale indexes or counts would corrupt the new file.
  ok_ = true;
  pos_ = 0;
  moviOpen_ = false;
  frames_ = 0;
  partFrames_ = 0;
  firstPartFrames_ = -1;
  riffAt_ = moviAt_ = 0;
  avihAt_ = strhAt_ = indxAt_ = dmlhAt_ = 0;
  part_.clear();
  firstPart_.clear();
  super_.clear();

  const int bits = o_.grey8 ? 8 : 24;
  // Rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, giving 16 bytes;
  // at 8 bits they are 40 bits, giving 8.
  const uint32_t stride = static_cast<uint32_t>(((o_.width * bits + 31) / 32) * 4);
  const uint32_t sizeImage = stride * static_cast<uint32_t>(o_.height);
  if (o_.suggestedBuffer == 0) o_.suggestedBuffer = sizeImage;
  // The 40-byte bitmap header, plus 256 palette entries of 4 bytes for grey.
  const uint32_t strfSize = 40 + (o_.grey8 ? 1024 : 0);
  std::string name = o_.name;
  const uint32_t strnSize = static_cast<uint32_t>(name.size() + 1);
  const uint32_t indxSize = 24 + 16 * kSuperEntries;
  // The header sizes are worked out in advance and not patched later. Each sum must match the puts
  // below byte for byte, so a field added or removed there has to change here too, or readers lose
  // their place.
  const uint32_t strlSize = 4 + (8 + 56) + (8 + strfSize) + (8 + indxSize) + (8 + strnSize + (strnSize & 1));
  const uint32_t odmlSize = 4 + 8 + 248;
  const uint32_t hdrlSize = 4 + (8 + 56) + (8 + strlSize) + (8 + odmlSize);

  riffAt_ = 0;
  put("RIFF", 4); put32(0); put("AVI ", 4);
  put("LIST", 4); put32(hdrlSize); put("hdrl", 4);
  put("avih", 4); put32(56);
  avihAt_ = tell();
  // 25 frames per second (rate 25, scale 1) gives 40000.
  put32(static_cast<uint32_t>(std::llround(1e6 * o_.scale / o_.rate)));  // microseconds per frame
  // Computed in 64 bits and capped, since large frames at a high rate exceed the 32-bit field.
  put32(static_cast<uint32_t>(std::min<uint64_t>(0xFFFFFFFFu, uint64_t(sizeImage) * o_.rate / o_.scale)));
  put32(0);                 // padding granularity
  put32(kAvifHasIndex);
  put32(0);                 // total frames (patched)
  put32(0);                 // initial frames
  put32(1);                 // streams
  put32(o_.suggestedBuffer);
  put32(static_cast<uint32_t>(o_.width));
  put32(static_cast<uint32_t>(o_.height));
  for (int i = 0; i < 4; ++i) put32(0);

  put("LIST", 4); put32(strlSize); put("strl", 4);
  put("strh", 4); put32(56);
  strhAt_ = tell();
  put("vids", 4); put32(o_.handler);
  put32(0); put16(0); put16(0); put32(0);
  put32(o_.scale); put32(o_.rate); put32(0);
  put32(0);  // length (patched)
  put32(o_.suggestedBuffer);
  put32(static_cast<uint32_t>(std::clamp(o_.quality, 0, 10000)));
  put32(0);
  put16(0); put16(0); put16(static_cast<uint16_t>(o_.width)); put16(static_cast<uint16_t>(o_.height));

  put("strf", 4); put32(strfSize);
  put32(40); put32(static_cast<uint32_t>(o_.width)); put32(static_cast<uint32_t>(o_.height));
  put16(1); put16(static_cast<uint16_t>(bits));
  put32(o_.handler == FourCC("MJPG") ? FourCC("MJPG") : 0);
  put32(sizeImage); put32(0); put32(0);
  put32(o_.grey8 ? 256 : 0); put32(0);
  if (o_.grey8)
    for (int i = 0; i < 256; ++i) {
      uint8_t e[4] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
      put(e, 4);
    }

  // The space is filled with zeros now; close() writes the real entries over it.
  put("indx", 4); put32(indxSize);
  indxAt_ = tell();
  put16(4); put(std::array<uint8_t, 2>{0, 0}.data(), 2);  // longs per entry, sub type 0, AVI_INDEX_OF_INDEXES
  put32(0);                                              // entries in use (patched)
  put32(chunkId_);
  put32(0); put32(0); put32(0);
  std::vector<uint8_t> zeros(16 * kSuperEntries, 0);
  put(zeros.data(), zeros.size());

  put("strn", 4); put32(strnSize);
  put(name.c_str(), strnSize);
  if (strnSize & 1) put("", 1);

  put("LIST", 4); put32(odmlSize); put("odml", 4);
  put("dmlh", 4); put32(248);
  dmlhAt_ = tell();
  std::vector<uint8_t> dmlh(248, 0);
  put(dmlh.data(), dmlh.size());
  if (!ok_) return AVIERR_FILEWRITE;
  return 0;
}

// The size field holds the unpadded length; an odd body is followed by one pad byte that is not
// counted. Refused once the movi list has been started, because the chunk would then fall inside
// it.
uint32_t AviWriter::writeExtraChunk(uint32_t fourcc, std::span<const uint8_t> bytes) {
  if (!f_) return AVIERR_BADHANDLE;
  if (moviOpen_ || frames_ > 0) return AVIERR_BADPARAM;
  put32(fourcc);
  put32(static_cast<uint32_t>(bytes.size()));
  put(bytes.data(), bytes.size());
  if (bytes.size() & 1) put("", 1);
  return ok_ ? uint32_t(0) : uint32_t(AVIERR_FILEWRITE);
}

// Remembers where the list starts, as its size is known only in endPart(). The per-part frame list
// restarts here, while firstPart_ is kept for idx1.
bool AviWriter::startMovi() {
  moviAt_ = tell();
  put("LIST", 4); put32(0); put("movi", 4);
  moviOpen_ = true;
  part_.clear();
  partFrames_ = 0;
  return ok_;
}

bool AviWriter::beginPart() {
  riffAt_ = tell();
  put("RIFF", 4); put32(0); put("AVIX", 4);
  return startMovi();
}

// Closes the movi list and its RIFF part. The order matters: ix00 must be written before the movi
// size is patched, since it counts as part of the list, and idx1 after it but before the RIFF
// size. Does nothing when no list is open.
bool AviWriter::endPart() {
  if (!moviOpen_) return ok_;
  // Standard index of this part's frames, inside its movi list.
  if (!part_.empty()) {
    if (super_.size() >= kSuperEntries) {
      ok_ = false;
      return false;
    }
    // Entries are 32-bit offsets from this 64-bit base, the first frame's chunk header. With the
    // first data at 1000 the base is 992 and the first entry 8, so parts far into a big file still
    // fit.
    uint64_t base = part_.front().offset - 8;
    uint64_t ixAt = tell();
    uint32_t cb = 24 + 8 * static_cast<uint32_t>(part_.size());
    put("ix00", 4); put32(cb);
    put16(2); put(std::array<uint8_t, 2>{0, 1}.data(), 2);  // AVI_INDEX_OF_CHUNKS
    put32(static_cast<uint32_t>(part_.size()));
    put32(chunkId_);
    put32(static_cast<uint32_t>(base)); put32(static_cast<uint32_t>(base >> 32));
    put32(0);
    for (const Entry& e : part_) {
      put32(static_cast<uint32_t>(e.offset - base));
      put32(e.size);  // every frame is a key frame
    }
    // The size includes the 8-byte chunk header; the duration is the part's frame count.
    super_.push_back({ixAt, cb + 8, static_cast<uint32_t>(part_.size())});
  }
  patch32(moviAt_ + 4, static_cast<uint32_t>(tell() - moviAt_ - 8));
  moviOpen_ = false;
  // -1 means the first part is still open, so idx1 is written once, and writeFrame() stops
  // collecting for it afterwards.
  if (firstPartFrames_ < 0) {
    firstPartFrames_ = partFrames_;
    // idx1 for readers without OpenDML; offsets count from the "movi" tag.
    put("idx1", 4); put32(static_cast<uint32_t>(16 * firstPart_.size()));
    for (const Entry& e : firstPart_) {
      put32(chunkId_); put32(0x10);
      // moviAt_ + 8 is the position of the "movi" tag, so a first frame directly behind it gets
      // offset 4.
      put32(static_cast<uint32_t>(e.offset - 8 - (moviAt_ + 8)));
      put32(e.size);
    }
  }
  patch32(riffAt_ + 4, static_cast<uint32_t>(tell() - riffAt_ - 8));
  return ok_;
}

// Frames must come in order without gaps: index has to equal the number already written. A refused
// or unencodable image writes nothing, so the same index can be tried again.
uint32_t AviWriter::writeFrame(int index, const cv::Mat& image) {
  if (!f_) return AVIERR_BADHANDLE;
  if (index != frames_) return AVIERR_BADPARAM;
  if (image.cols != o_.width || image.rows != o_.height ||
      image.type() != (o_.grey8 ? CV_8UC1 : CV_8UC3))
    return AVIERR_BADFORMAT;
  // Frame bytes.
  if (o_.handler == FourCC("MJPG")) {
    // 7550 becomes 76; anything that rounds to 0 is raised to 1.
    int q = static_cast<int>(std::clamp<long>(std::lround(o_.quality / 100.0), 1, 100));
    std::string err;
    if (!imagefile::encodeJpeg(image, q, buffer_, &err)) return AVIERR_COMPRESSOR;
  } else {
    const size_t px = o_.grey8 ? 1 : 3;
    const size_t rowBytes = static_cast<size_t>(o_.width) * px;
    const size_t stride = (rowBytes + 3) & ~size_t(3);
    // Every byte is written below (rows and their padding), so the buffer
    // of the previous frame is reused without clearing it first.
    buffer_.resize(stride * static_cast<size_t>(o_.height));
    for (int y = 0; y < o_.height; ++y) {
      // Bottom-up: the image's top row goes last in the buffer.
      uint8_t* d = buffer_.data() + stride * static_cast<size_t>(o_.height - 1 - y);
      std::memcpy(d, image.ptr<uint8_t>(y), rowBytes);
      std::memset(d + rowBytes, 0, stride - rowBytes);
    }
  }
  const uint64_t chunk = 8 + buffer_.size() + (buffer_.size() & 1);
  if (!moviOpen_) {
    // The list is opened by the first frame, which leaves time for extra chunks before it.
    startMovi();
  } else if (partFrames_ > 0 && tell() + chunk + 24 + 8 * (part_.size() + 1) + 16 * (firstPart_.size() + 1) -
                                        riffAt_ > o_.riffLimit) {
    // The estimate adds this chunk and the index entries still owed to what the part holds. A part
    // without frames is not split, so a frame larger than riffLimit still gets written.
    endPart();
    beginPart();
  }
  put32(chunkId_);
  put32(static_cast<uint32_t>(buffer_.size()));
  // Taken after the chunk header, so the offset points at the data; the indexes subtract 8 to
  // reach the header.
  Entry e{tell(), static_cast<uint32_t>(buffer_.size())};
  put(buffer_.data(), buffer_.size());
  if (buffer_.size() & 1) put("", 1);
  if (!ok_) return AVIERR_FILEWRITE;
  part_.push_back(e);
  if (firstPartFrames_ < 0) firstPart_.push_back(e);
  ++partFrames_;
  ++frames_;
  return 0;
}

uint32_t AviWriter::close() {
  if (!f_) return AVIERR_BADHANDLE;
  if (!moviOpen_ && frames_ == 0) startMovi();  // an empty but valid file
  // Must come before the patches below, as it adds the last part's entry to super_.
  endPart();
  // True frame count everywhere a reader may look.
  patch32(avihAt_ + 16, static_cast<uint32_t>(frames_));
  // 32 bytes into the stream header is its length field, as 16 into the main header is the total
  // frame count.
  patch32(strhAt_ + 32, static_cast<uint32_t>(frames_));
  patch32(dmlhAt_, static_cast<uint32_t>(frames_));
  patch32(indxAt_ + 4, static_cast<uint32_t>(super_.size()));
  for (size_t i = 0; i < super_.size(); ++i) {
    // Entries of 16 bytes follow the 24-byte index header: 64-bit offset, size, duration.
    uint64_t at = indxAt_ + 24 + 16 * i;
    patch32(at, static_cast<uint32_t>(super_[i].offset));
    patch32(at + 4, static_cast<uint32_t>(super_[i].offset >> 32));
    patch32(at + 8, super_[i].size);
    patch32(at + 12, super_[i].duration);
  }
  // The stream is closed even after an earlier failure, and a failed flush or close also prevents
  // the commit. Clearing f_ lets create() be called again.
  bool ok = ok_ && std::fflush(f_) == 0;
  ok = (std::fclose(f_) == 0) && ok;
  f_ = nullptr;
  // Renamed into place once flushed; a failed file's temporary goes with
  // the replacement object.
  ok = ok && replace_->Commit();
  replace_.reset();
  return ok ? uint32_t(0) : uint32_t(AVIERR_FILEWRITE);
}

}  // namespace zen::avi
