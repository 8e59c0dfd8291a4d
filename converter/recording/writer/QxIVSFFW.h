// Writer of a new VSFF file holding a frame range of an open VSFF recording:
// every header section of the source, the block table cut to the range, the
// recorded conditions (PLY0) and frame size (FSZ0) kept, then the frames.
// The copy is built under a temporary name and renamed into place after its
// trailing header block, so a failed copy leaves no file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kzvLib/Point2D.h"
#include "object/QxIVSFF.h"
#include "vsff/IVSFFW.h"

class BaseFTime;
class DataMagazine;

// Zeroes defect pixels in a packed frame before it is copied. Where a point
// lies in the packed data is the converters' knowledge, so the caller brings
// the marker and the recording library stays free of them.
class DefectMarker {
 public:
  virtual ~DefectMarker() = default;
  // points are in defect-map coordinates, as the defect section lists them.
  virtual void Mark(uint8_t* frame, uint32_t frameLength,
                    const std::vector<Point2D<int>>& points) const = 0;
};

// Lengths of the FRAM entries that hold frameBytes of frames of frameLength
// bytes: one entry while the total fits in 32 bits, else entries of the
// largest whole number of frames that does, the last taking the rest.
std::vector<uint32_t> SplitFrameData(uint64_t frameBytes, uint32_t frameLength);

class QxIVSFFW : public IVSFFW {
 public:
  explicit QxIVSFFW(const std::string& path);
  ~QxIVSFFW() override;

  // Marks the defect points added to the source while it is open in every
  // copied frame; without a marker they are left as recorded.
  void SetDefectMarker(const DefectMarker* marker) { marker_ = marker; }

  // Copies frames fb of block bb to lf of block be and commits the file;
  // returns the length of the trailing header block. Throws
  // Range<int16_t>::illegal for be < bb, Range<int32_t>::illegal for a range
  // of no frames, code 1 when the destination is the source itself, and the
  // source's read errors and the file layer's write errors.
  std::size_t CopyBlocks(QxIVSFF& source, int32_t bb, int32_t fb, int32_t be, int32_t lf);
  std::size_t CopyFrames(QxIVSFF& source, int32_t firstFrame, int32_t lastFrame);
  // Copies frames ff to lf of a Jo or dav7 scene of a magazine into a Jo
  // VSFF file (GENP, PLAY, PLY0, FSZP, FSZ0, FPNP, frames) and commits it.
  // A frame that cannot be read, or a scene of another kind, fails the copy
  // with the write error (7) and leaves no file.
  std::size_t CopyScene(DataMagazine& magazine, int scene, int32_t ff, int32_t lf);

  // The copy's recording conditions, cut to the range, and its block index.
  const BasePlay* GetPlay() const { return play_.get(); }
  const std::vector<BlockIndex>& GetIndex() const { return index_; }
  uint64_t GetFrameDataStart() const { return frameDataStart_; }

 private:
  void AdoptSection(QxIVSFF& source, uint32_t tag, uint32_t crc, uint32_t attribute,
                    std::vector<uint8_t>&& payload);
  void AdoptDefects(QxIVSFF& source);
  void PrepareFrames(QxIVSFF& source, uint16_t headerField);
  // The FRAM entries for frameCount frames, the header block and every
  // other section; the frame data follows.
  void LayOutFrames(uint64_t frameCount, uint16_t headerField);
  void WriteFrame(int32_t block, int32_t frame, const uint8_t* data);
  void WriteZeros(uint64_t count);

  const DefectMarker* marker_ = nullptr;
  std::unique_ptr<BasePlay> play_, ply0_;
  std::unique_ptr<BaseFTime> ftime_;
  std::vector<BlockIndex> index_;
  uint32_t frameLength_ = 0;
  int32_t lastWritten_ = 0;
  uint64_t frameDataStart_ = 0;
  uint64_t frameBytes_ = 0;
  uint32_t frameAttribute_ = 0;
  int16_t firstBlock_ = 0, lastBlock_ = 0;
  int32_t firstFrame_ = 0, lastFrame_ = 0;
  bool defectsWritten_ = false;
};
