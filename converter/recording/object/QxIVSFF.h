// One open VSFF recording: the container, one section object per header
// section of its series, the block index that places every frame in the file,
// one frame buffer and the per-frame time-stamp state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kzvLib/Point2D.h"
#include "kzvLib/Utility/kzvException.h"
#include "sections/Defect.h"
#include "sections/Dsp.h"
#include "sections/ETime.h"
#include "sections/FTime.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"
#include "vsff/IVSFF.h"

// Location of one play block's frames in the file.
class BlockIndex {
 public:
  BlockIndex(uint64_t offset, Range<int32_t> play, Range<int32_t> record)
      : offset_(offset), play_(play), record_(record) {}
  virtual ~BlockIndex() = default;
  uint64_t DataOffset() const { return offset_; }
  const Range<int32_t>& PlayRange() const { return play_; }
  const Range<int32_t>& RecordRange() const { return record_; }
  bool Holds(int32_t frame) const {
    return !play_.IsEmpty() && play_.First() <= frame && frame <= play_.Last();
  }

 private:
  uint64_t offset_;
  Range<int32_t> play_;
  Range<int32_t> record_;
};

// A VSFF file that a series loader refused: code 209 "Can't create object
// QxIVSFF" and the path, with the loader's reason beside them.
class VsffRefused : public VSFFException {
 public:
  VsffRefused(const VSFFException& e, std::string reason, std::string path = {})
      : VSFFException(e), reason_(std::move(reason)), path_(std::move(path)) {}
  const std::string& Reason() const { return reason_; }
  const std::string& GetPath() const { return path_; }

 private:
  std::string reason_;
  std::string path_;
};

// The reason a refused VSFF file gives, or an empty text for any other
// failure.
inline std::string RefusalReason(const kzvException& e) {
  const auto* r = dynamic_cast<const VsffRefused*>(&e);
  return r ? r->Reason() : std::string();
}

// The failure's message as a user reads it: for a refused VSFF file the
// message ("Can't create object QxIVSFF" and the path) and, after ": ", the
// reason (without a leading "PATH: " the message already names); any other
// failure's message as it is.
inline std::string MessageWithReason(const kzvException& e) {
  const auto* r = dynamic_cast<const VsffRefused*>(&e);
  if (!r || r->Reason().empty()) return e.GetMessage();
  std::string why = r->Reason();
  const std::string prefix = r->GetPath() + ": ";
  if (!r->GetPath().empty() && why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
  return e.GetMessage() + ": " + why;
}

// The index of a recording's play blocks whose frame data start at `offset`
// (one entry outside multi-block recordings). Throws Range<int32_t>::illegal
// for an inverted block range.
std::vector<BlockIndex> BuildBlockIndex(const BasePlay& play, uint64_t offset,
                                        uint32_t frameLength);

class QxIVSFF : public IVSFF {
 public:
  // Frames longer than this are taken for a damaged frame-size record.
  static constexpr uint32_t kMaxFrameLength = 1u << 30;

  // accessMode 1: read only; 3: read and write.
  QxIVSFF(const std::string& path, bool crcCheck, int accessMode = 1);
  ~QxIVSFF() override;
  QxIVSFF(const QxIVSFF&) = delete;
  QxIVSFF& operator=(const QxIVSFF&) = delete;

  bool IsJoSeries() const;
  bool IsT3Series() const;
  bool IsVqSeries() const;
  bool IsZ8Series() const;
  bool IsVqFirstRevision() const;
  // Series name for reports: qx t3 vq z8 jo.
  const char* SeriesName() const;

  BaseGen* GetGen() const { return gen_.get(); }
  BasePlay* GetPlay() const { return play_.get(); }
  BasePlay* GetSavedPlay() const { return ply0_.get(); }
  BaseFsz* GetFsz() const { return fsz_.get(); }
  BaseFpn* GetFpn() const { return fpn_.get(); }
  BaseDsp* GetDsp() const { return dsp_.get(); }
  BaseDefect* GetDefect() const { return defect_.get(); }
  BaseETime* GetETime() const { return etime_.get(); }
  // The T3 frame-time table, dated at open; none for other series.
  BaseFTime* GetFTime() const { return ftime_.get(); }
  const std::vector<uint8_t>& GetSegmentTable() const { return segm_; }
  const std::vector<uint8_t>& GetBurstTable() const { return brst_; }
  bool HasSegmentTable() const { return hasSegm_; }
  bool HasBurstTable() const { return hasBrst_; }
  bool HasFrameTimes() const { return hasFtim_; }

  uint32_t GetFrameLength() const { return frameLength_; }
  // Bytes of image data that ReadFrame's pointer leads to: the frame less its
  // raw stamp area when frames carry stamps.
  uint32_t GetImageLength() const;
  int16_t GetCurrentBlock() const { return currentBlock_; }
  int32_t GetCurrentFrame() const { return currentFrame_; }
  uint64_t GetFrameDataOffset() const { return frameDataOffset_; }
  uint32_t GetFrameDataAttribute() const { return frameDataAttribute_; }
  std::size_t GetBlockCount() const { return index_.size(); }
  // Throws code 3 for a block outside the index.
  const BlockIndex& GetBlockIndex(int32_t block) const;
  bool IsLoaded() const { return loaded_; }
  const std::string& GetPath() const { return path_; }
  // What the open read differently from what the sections say (a frame count
  // larger than the frames the file holds), one sentence each, for the user.
  const std::vector<std::string>& Notes() const { return notes_; }

  // Frame placement.
  bool ResolveFramePosition(int32_t& block, int32_t frame) const;
  bool AdvanceToPlayRange(int32_t& block, int32_t& frame) const;
  bool RetreatToPlayRange(int32_t& block, int32_t& frame) const;
  const uint8_t* ReadFrameRaw(int32_t block, int32_t frame);
  const uint8_t* ReadFrame(int32_t block, int32_t frame);
  // Reads a frame for a copy into out (GetFrameLength() bytes), with the
  // copy's error lines; the current block and frame and the frame buffer the
  // converter reads stay as they are.
  void ReadFrameCopy(int32_t block, int32_t frame, uint8_t* out);

  // Time stamps stored inside frames.
  uint16_t HasTimeStamps() const;
  uint32_t GetRawStampSize() const;
  uint32_t GetTimeStampSize() const;
  // The stamp record of a frame, or an empty span (last error read fault).
  std::span<const uint8_t> GetTimeStamp(int32_t block, int32_t frame);
  std::span<const uint8_t> ReadTimeStamp(int32_t block, int32_t frame);
  int32_t WriteTimeStamp(int32_t block, int32_t frame, uint32_t length, const uint8_t* data);
  bool HasWrittenStamp(int32_t block, int32_t frame) const;
  int16_t GetDefaultBlackOffset() const;

  // Trigger-frame moves: the block's trigger becomes `shift` frames from the
  // recorded trigger (PLY0), PLAY is saved into the file, and the current
  // frame follows so that it shows the same image. Moves never accumulate:
  // each starts again from the recorded block. Nothing changes, in memory or
  // in the file, unless the save succeeds. Throws code 100 without PLY0,
  // code 7 when the file cannot be written (opened read only),
  // Range<int32_t>::illegal when the move would invert a block range and
  // zen::DateError when the block's start time is no calendar date.
  bool SetTriggerFrameQx(int32_t block, int32_t shift);
  bool SetTriggerFrameT3(int32_t block, int32_t shift);
  bool SetTriggerFrameVq(int32_t block, int32_t shift);
  bool SetTriggerFrameZ8(int32_t block, int32_t shift);
  // The block's current trigger shift: PLAY's record start less PLY0's, 0
  // without PLY0.
  int32_t GetTriggerShift(int32_t block) const;
  // In trigger mode 4, moves both ends of a (block, frame) range into play
  // ranges; false, leaving the values alone, when the range is then empty.
  // Outside trigger mode 4 true with nothing changed.
  bool NormalizeRange(int32_t& firstBlock, int32_t& firstFrame, int32_t& lastBlock,
                      int32_t& lastFrame) const;

  // "DEVICE DRP SCENE RATE TIME FIRST LAST/" for the converter's segment list.
  std::string SegmentListText() const;
  // Vq recordings: per play block its frame time (through the timing model,
  // from the stamp of its first frame where frames carry stamps) and its
  // record range (BlockInfoText) or play range. Empty for other series.
  std::string BlockInfoText(uint16_t exposureFlag);
  std::string BlockPlayRangeText(uint16_t exposureFlag);

 private:
  void LoadQx();
  void LoadT3();
  void LoadVq();
  void LoadZ8();
  void LoadJo();
  void RunLoader(void (QxIVSFF::*loader)(), int32_t line);
  void ReleaseSections();
  // Reads a section; false when the file has none.
  bool Read(const char* tag, std::vector<uint8_t>& buf, uint32_t& attribute);
  void Require(bool present, const char* tag);
  void TakeFrameSize();
  void FinishLoad(bool trim);
  void TrimToFileSize();
  void BuildBlockIndex();
  // File offset of a frame; throws code 3 at the given lines (resolve,
  // outside the block, short read).
  uint64_t LocateFrame(int32_t& block, int32_t frame, const int32_t lines[3]) const;
  enum class MoveKind { Qx, T3, Vq, Z8 };
  bool MoveTrigger(MoveKind kind, int32_t block, int32_t shift, int32_t line);
  // Writes the moved PLAY record into the file (directory CRC, header block,
  // payload, trailing header block); on failure puts back what it wrote.
  void SavePlay(const BasePlay& moved);
  // Raw bytes of the file (throws code 8 on a short read) and back.
  std::vector<uint8_t> ReadBytesAt(uint64_t offset, uint32_t n);
  bool WriteBytesAt(uint64_t offset, const std::vector<uint8_t>& b);
  bool ValidBlock(int32_t block) const {
    return block >= 0 && static_cast<std::size_t>(block) < index_.size();
  }
  bool AllAttributes(std::initializer_list<uint32_t> words) const;
  void ExtractTimeStamp(const uint8_t* source);
  [[noreturn]] void ReadError(int32_t line) const;
  // A frame the file does not hold whole: names the file, the frame and where
  // the FRAM section's data begin.
  [[noreturn]] void FrameReadError(int32_t line, int32_t block, int32_t frame, uint64_t pos);
  std::string VqBlockText(uint16_t exposureFlag, bool record);

  std::string path_;
  std::map<BlkFrm, std::vector<uint8_t>> written_;
  std::unique_ptr<BaseGen> gen_;
  std::unique_ptr<BasePlay> play_;
  std::unique_ptr<BasePlay> ply0_;
  std::unique_ptr<BaseFsz> fsz_;
  std::unique_ptr<BaseFpn> fpn_;
  std::unique_ptr<BaseDsp> dsp_;
  std::vector<uint8_t> segm_, brst_;
  bool hasSegm_ = false, hasBrst_ = false, hasFtim_ = false;
  std::vector<uint8_t> ftimPayload_;
  std::unique_ptr<BaseDefect> defect_;
  std::unique_ptr<BaseETime> etime_;
  std::unique_ptr<BaseFTime> ftime_;
  uint8_t* framePtr_ = nullptr;
  // Left uninitialised: a damaged header may name a long frame the file
  // cannot hold, and untouched pages cost nothing.
  std::unique_ptr<uint8_t[]> frameBuffer_;
  std::vector<BlockIndex> index_;
  uint32_t frameLength_ = 0;
  int16_t currentBlock_ = 0;
  int32_t currentFrame_ = 0;
  uint64_t frameDataOffset_ = 0;
  bool loaded_ = false;
  std::vector<std::string> notes_;
  uint32_t frameDataAttribute_ = 0;
  std::vector<uint8_t> extracted_;
  std::span<const uint8_t> stamp_;
  // Raw stamp areas already read, by file offset: clients ask a frame's time
  // texts and stamp status frame after frame, and the frame data never
  // changes while the recording is open. Bounded; emptied when full.
  std::unordered_map<uint64_t, std::vector<uint8_t>> rawStamps_;
};
