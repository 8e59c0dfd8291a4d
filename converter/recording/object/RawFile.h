// Raw image files: a 256-byte tagged header followed by frames of one fixed
// size, no sections. The reader builds the section objects the converters
// need from the header.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kzvLib/Utility/kzvFile.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/JoPlay.h"

class baseRawFile : public kzvRfile {
 public:
  static constexpr std::size_t kHeaderSize = 256;
  baseRawFile(const std::string& path, const std::string& expectedTag);
  ~baseRawFile() override = default;
  std::size_t ReadHeader();
  const std::array<uint8_t, kHeaderSize>& Header() const { return header_; }
  // A header word in host order (after the byte-order conversion).
  uint32_t Word(std::size_t off) const;

 protected:
  std::string tag_;
  std::array<uint8_t, kHeaderSize> header_{};
  std::array<uint32_t, kHeaderSize / 4> words_{};
};

class vemRowFile : public baseRawFile {
 public:
  // Frames longer than this are taken for a damaged header.
  static constexpr uint32_t kMaxFrameLength = 1u << 30;

  explicit vemRowFile(const std::string& path);

  // Reads frame `frame` into buffer (at least GetFrameLength() bytes); throws
  // code 3 for a frame outside the file's range or a short read.
  std::size_t ReadFrame(int32_t frame, uint8_t* buffer);
  // Reads into the object's own frame buffer.
  const uint8_t* ReadFrame(int32_t frame);

  RawGen* GetGen() const { return gen_.get(); }
  RawPlay* GetPlay() const { return play_.get(); }
  RawFsz* GetFsz() const { return fsz_.get(); }
  RawFpn* GetFpn() const { return fpn_.get(); }
  uint32_t GetFrameLength() const { return frameLength_; }
  uint64_t GetDataStart() const { return dataStart_; }
  int32_t GetFirstFrame() const { return firstFrame_; }
  uint32_t GetFrameCount() const { return frameCount_; }
  // Frames wholly present in the file.
  uint64_t GetFramesPresent() const { return present_; }

 private:
  std::unique_ptr<RawGen> gen_;
  std::unique_ptr<RawPlay> play_;
  std::unique_ptr<RawFsz> fsz_;
  std::unique_ptr<RawFpn> fpn_;
  std::vector<uint8_t> frame_;
  uint32_t frameLength_ = 0;
  uint64_t dataStart_ = 0;
  int32_t firstFrame_ = 0;
  uint32_t frameCount_ = 0;
  uint64_t present_ = 0;
};
