// AVI files: reading through FFmpeg, our own bounds-checked RIFF walker for
// private chunks, and the error names of the AVI file layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zen::avi {

// Result codes of the AVI file layer.
enum : uint32_t {
  AVIERR_OK = 0,
  AVIERR_UNSUPPORTED = 0x80044065,
  AVIERR_BADFORMAT = 0x80044066,
  AVIERR_MEMORY = 0x80044067,
  AVIERR_INTERNAL = 0x80044068,
  AVIERR_BADFLAGS = 0x80044069,
  AVIERR_BADPARAM = 0x8004406A,
  AVIERR_BADSIZE = 0x8004406B,
  AVIERR_BADHANDLE = 0x8004406C,
  AVIERR_FILEREAD = 0x8004406D,
  AVIERR_FILEWRITE = 0x8004406E,
  AVIERR_FILEOPEN = 0x8004406F,
  AVIERR_COMPRESSOR = 0x80044070,
  AVIERR_NOCOMPRESSOR = 0x80044071,
  AVIERR_READONLY = 0x80044072,
  AVIERR_NODATA = 0x80044073,
  AVIERR_BUFFERTOOSMALL = 0x80044074,
  AVIERR_CANTCOMPRESS = 0x80044075,
  AVIERR_USERABORT = 0x800440C6,
  AVIERR_ERROR = 0x800440C7,
};

// "step : AVIERR_NAME" for a non-zero code ("Unknown Error " and eight
// upper-case hex digits for a code without a name); empty for 0.
std::string aviErrorText(const std::string& step, uint32_t code);

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
std::string FourCCText(uint32_t fcc);

// Random access to bytes: returns how many were read (0 at the end).
using ReadAt = std::function<size_t(uint64_t offset, uint8_t* buf, size_t len)>;

// Finds the first chunk `fourcc` at the top level of every "RIFF AVI " and
// "RIFF AVIX" list and inside "LIST hdrl". Sizes past the end and loops are
// handled; at most maxBody bytes of the body are returned.
std::optional<std::vector<uint8_t>> findChunk(const ReadAt& read, uint64_t fileSize, uint32_t fourcc,
                                              size_t maxBody = 1 << 20);
std::optional<std::vector<uint8_t>> findChunkInFile(const std::string& path, uint32_t fourcc,
                                                    size_t maxBody = 1 << 20);

struct AviInfo {
  int width = 0, height = 0;
  int frameCount = 0;
  uint32_t fourcc = 0;   // the stream's handler
  int bitCount = 0;
  uint32_t rate = 0, scale = 0;
  // The file's index was missing or did not cover every frame: the frames
  // were counted by reading the whole stream (a copy cut short, a camera
  // that lost power before closing the file).
  bool indexRebuilt = false;
  // The file ends inside its last frame, which is counted (it decodes) and
  // read as far as its data goes.
  bool lastFrameCut = false;
};

// One video stream of one AVI file, decoded frame-exactly.
class AviReader {
 public:
  AviReader();
  ~AviReader();
  AviReader(const AviReader&) = delete;
  AviReader& operator=(const AviReader&) = delete;

  // 0 on success, else an AVIERR_* code with the reason in error().
  uint32_t open(const std::string& path);
  // The same over bytes in memory (the reader keeps a copy).
  uint32_t openMemory(std::span<const uint8_t> bytes);
  const AviInfo& info() const { return info_; }
  const std::string& error() const { return error_; }

  // Frame n as CV_8UC3, top-down. False (out untouched) when the frame does
  // not decode or has another size than the stream.
  bool readFrame(int n, cv::Mat& out);

 private:
  struct Impl;
  uint32_t finishOpen();
  int64_t countFrames();
  int readDirect(int n, cv::Mat& out);
  int readCutFrame(int n, cv::Mat& out);
  int64_t fileSize() const;
  std::unique_ptr<Impl> impl_;
  AviInfo info_;
  std::string error_;
};

// Thumbnails: frame n (or frame 0) of a file; empty when anything fails.
cv::Mat frameBitmap(const std::string& path, int n);
cv::Mat firstFrameBitmap(const std::string& path);

}  // namespace zen::avi
