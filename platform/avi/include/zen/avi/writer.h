// Our own AVI writer: AVI 1.0 with OpenDML extensions (a super index in the
// stream header, "ix00" standard indexes per RIFF part, "AVIX" parts beyond
// riffLimit) and an "idx1" index for the first part. Frames are 24-bit DIBs
// (bottom-up, rows padded to 4 bytes), 8-bit grey with a 256-entry palette,
// or Motion JPEG.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/avi/avi.h"

namespace zen {
class ReplaceFile;
}

namespace zen::avi {

struct WriterOptions {
  uint32_t handler = FourCC("DIB ");
  uint32_t rate = 1000, scale = 1;
  int width = 0, height = 0;
  uint32_t suggestedBuffer = 0;
  std::string name;        // stream name ("strn")
  int quality = 10000;     // 0..10000; MJPEG uses round(quality / 100)
  bool grey8 = false;      // 8-bit grey frames (CV_8UC1)
  uint64_t riffLimit = uint64_t(1) << 30;
};

// Compressors offered by the export: handler and description.
std::vector<std::pair<uint32_t, std::string>> listCodecs();

class AviWriter {
 public:
  AviWriter() = default;
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Each returns 0 or an AVIERR_* code. The file is written under a
  // temporary name and renamed over `path` by close().
  uint32_t create(const std::string& path, const WriterOptions& options);
  // A private chunk at the top level of the first RIFF part, before frame 0.
  uint32_t writeExtraChunk(uint32_t fourcc, std::span<const uint8_t> bytes);
  uint32_t writeFrame(int index, const cv::Mat& image);
  // Completes the indexes and headers; the file is valid whatever came
  // before, also when writing stopped early.
  uint32_t close();
  int framesWritten() const { return frames_; }

 private:
  struct Entry {
    uint64_t offset;  // of the chunk's data
    uint32_t size;
  };
  bool put(const void* data, size_t n);
  bool put32(uint32_t v);
  bool put16(uint16_t v);
  bool patch32(uint64_t at, uint32_t v);
  uint64_t tell() const { return pos_; }
  bool beginPart();
  bool endPart();
  bool startMovi();

  std::FILE* f_ = nullptr;
  std::string path_;
  std::shared_ptr<zen::ReplaceFile> replace_;  // the temporary the file grows in
  WriterOptions o_;
  uint32_t chunkId_ = 0;
  uint64_t pos_ = 0;
  bool ok_ = true;
  bool moviOpen_ = false;
  int frames_ = 0;
  int partFrames_ = 0;
  int firstPartFrames_ = -1;
  uint64_t riffAt_ = 0, moviAt_ = 0;
  uint64_t avihAt_ = 0, strhAt_ = 0, indxAt_ = 0, dmlhAt_ = 0;
  std::vector<Entry> part_;       // frames of the current part
  std::vector<Entry> firstPart_;  // for idx1
  struct Super {
    uint64_t offset;
    uint32_t size, duration;
  };
  std::vector<Super> super_;
  std::vector<uint8_t> buffer_;
};

}  // namespace zen::avi
