/*
 * Opens a raw recording and reads its frames by number. The base constructor checks the tag and
 * fills the table of header words, which the derived constructor then uses to place the frames, so
 * the header must be read first. Frames lie back to back at one fixed length, and a frame's file
 * position follows from its number alone.
 */
#include "object/RawFile.h"

#include <algorithm>
#include <cstring>

#include "kzvLib/Utility/kzvException.h"
#include "zen/base/byteorder.h"

namespace {
const char kRawSource[] = "BaseRawFile";
// Byte offsets of the header words that are swapped when bytes 8 to 11 read "MMMM"; the other
// words keep host order.
constexpr std::size_t kConverted[] = {12, 16, 24, 28, 32, 36, 40, 44};

[[noreturn]] void ReadError(int32_t line) {
  throw kzvException(3, "RawFile read error ", 0, kRawSource, line);
}
}  // namespace

baseRawFile::baseRawFile(const std::string& path, const std::string& expectedTag)
    : kzvRfile(path), tag_(expectedTag) {
  std::memcpy(header_.data(), tag_.data(), std::min<std::size_t>(8, tag_.size()));
  if (!IsValid()) throw kzvException(1, "can't open " + path, 0, kRawSource, 24);
  ReadHeader();
}

std::size_t baseRawFile::ReadHeader() {
  if (!IsValid()) return 0;
  std::size_t n = 0;
  try {
    Seek(0, FILE_BEGIN);
    n = Read(header_.data(), kHeaderSize);
  } catch (const kzvRfile::XRead&) {
    ReadError(66);
  } catch (const kzvRfile::XSeek&) {
    ReadError(66);
  }
  if (n != kHeaderSize) ReadError(47);
  // A tag that is not exactly 8 characters long is refused whatever the file holds.
  if (tag_.size() != 8 || std::memcmp(header_.data(), tag_.data(), 8) != 0)
    throw kzvException(6, "RawFile tag check error ", 0, kRawSource, 51);
  const bool big = std::memcmp(header_.data() + 8, "MMMM", 4) == 0;
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const uint8_t* p = header_.data() + 4 * i;
    uint32_t host;
    std::memcpy(&host, p, 4);
    words_[i] = host;
  }
  if (big)
    for (std::size_t off : kConverted) words_[off / 4] = zen::load_be32(header_.data() + off);
  return n;
}

// Takes a byte offset, not an index: 44 gives words_[11]. An offset past the table throws
// std::out_of_range.
uint32_t baseRawFile::Word(std::size_t off) const { return words_.at(off / 4); }

vemRowFile::vemRowFile(const std::string& path) : baseRawFile(path, "vemRAWIM") {
  frameLength_ = Word(44);
  dataStart_ = Word(24);
  firstFrame_ = static_cast<int32_t>(Word(28));
  frameCount_ = Word(32);
  const uint64_t size = GetFileSize();
  if (frameLength_ == 0 || frameLength_ > kMaxFrameLength || size == UINT64_MAX ||
      dataStart_ > size)
    ReadError(__LINE__);
  // A frame the whole file cannot hold comes from a damaged header: it is
  // refused before the frame buffer is sized from it.
  if (frameLength_ > size)
    throw kzvException(3, path + ": the frame length " + std::to_string(frameLength_) +
                              " is larger than the whole file (" + std::to_string(size) + " bytes)",
                       0, kRawSource, __LINE__);
  // Counts whole frames only: 1000 data bytes at length 300 give 3. The dataStart_ check above
  // keeps the subtraction from wrapping.
  present_ = (size - dataStart_) / frameLength_;
  gen_ = std::make_unique<RawGen>(std::string(reinterpret_cast<const char*>(&header_[20]), 4));
  // The last frame is trimmed to the frames the file holds.
  const uint64_t whole = std::min<uint64_t>(frameCount_, present_);
  // First frame -5 with 10 whole frames ends at 4.
  const int64_t last = whole == 0 ? -1 : int64_t(firstFrame_) + int64_t(whole) - 1;
  if (whole == 0) play_ = std::make_unique<RawPlay>(0, -1, int16_t(header_[49]));
  else play_ = std::make_unique<RawPlay>(firstFrame_, int32_t(last), int16_t(header_[49]));
  fsz_ = std::make_unique<RawFsz>(uint16_t(Word(36)), uint16_t(Word(40)), frameLength_);
  fpn_ = std::make_unique<RawFpn>();
  frame_.reset(new uint8_t[frameLength_]);
}

std::size_t vemRowFile::ReadFrame(int32_t frame, uint8_t* buffer) {
  const int64_t index = int64_t(frame) - firstFrame_;
  // The limit is the header's count, not present_, so a frame cut off the file's end is left to
  // the seek and read below.
  if (index < 0 || uint64_t(index) >= frameCount_) ReadError(__LINE__);
  Seek(int64_t(dataStart_ + uint64_t(index) * frameLength_), FILE_BEGIN);
  const std::size_t n = Read(buffer, frameLength_);
  if (n != frameLength_) ReadError(__LINE__);
  return n;
}

// The result points into the object's one frame buffer, which the next call overwrites.
const uint8_t* vemRowFile::ReadFrame(int32_t frame) {
  ReadFrame(frame, frame_.get());
  return frame_.get();
}
