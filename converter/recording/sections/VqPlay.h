// Recording conditions of the Vq series: a 1792-byte record with a 16-entry
// table of three ranges per block (record, block, play), mode flags that
// change frame timing, a hub time and a timing record.
#pragma once

#include <array>

#include "sections/Play.h"
#include "sections/SectionRecord.h"

// Keeps the whole record as big-endian bytes and decodes a field each time it is asked for, so
// nothing has to be written back after an edit and Record() shows a setter's change at once.
// Per-block data is reached by index through ValidIndex and Entry, and a RangeKind picks which of
// the entry's three frame ranges First, Last and their setters work on. Single settings sit at
// fixed offsets before and after the table. A payload that ends early leaves zeros behind it, so a
// 0 from a getter can also mean an absent field; PayloadLength() tells the two apart.
class VqPlay : public BasePlay {
 public:
  // Size of the buffer whatever the payload's length: a longer payload is cut here and a shorter
  // one is filled up with zeros.
  static constexpr std::size_t kRecordSize = 1792;
  // Sixteen entries of 68 bytes run from 180 up to, but not including, 1268. Entry 2, for example,
  // starts at 180 + 2 * 68 = 316.
  static constexpr std::size_t kTableOffset = 180;
  static constexpr std::size_t kEntrySize = 68;

  VqPlay(const uint8_t* p, std::size_t n) : rec_(kRecordSize, p, n) {}

  // A constant rather than the tag stored in the record, so it is the same for an empty payload.
  uint32_t GetTag() const override { return SectionTag("PLAY"); }
  // The length that the record states about itself, which can differ from both kRecordSize and
  // PayloadLength().
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  Range<int16_t> GetValidBlockRange() const override;
  Range<int32_t> GetBlockRange(int32_t block) const override;
  int32_t GetTotalFrames() const override;
  int32_t GetSceneNumber() const override { return rec_.S16(144); }
  std::string GetComment() const override;
  int32_t GetTimeBase() const override { return static_cast<int32_t>(rec_.U32(1588)); }
  int16_t GetRecMethod() const override { return rec_.U8(167); }
  int16_t GetTriggerSelect() const override;
  // The stored word is read unsigned and then reinterpreted, so FFFFFFFF comes out as -1.
  int32_t GetTriggerValue() const override { return static_cast<int32_t>(rec_.U32(176)); }
  int32_t GetBlockBegin(int32_t block) const override;
  int32_t GetBlockEnd(int32_t block) const override;
  void SetBlockBegin(int32_t block, int32_t value) override;
  void SetBlockEnd(int32_t block, int32_t value) override;
  int32_t GetRecordStart(int32_t block) const override;
  int32_t GetRecordEnd(int32_t block) const override;
  int32_t GetPlayBegin(int32_t block) const override;
  int32_t GetPlayEnd(int32_t block) const override;
  void SetRecordStart(int32_t block, int32_t value) override;
  void SetRecordEnd(int32_t block, int32_t value) override;
  void SetPlayBegin(int32_t block, int32_t value) override;
  void SetPlayEnd(int32_t block, int32_t value) override;
  int16_t GetLutSel() const override { return rec_.U8(1721); }
  int32_t GetShutterSpeed() const override;
  // The numerator lies after the denominator in the record, at 1668 and 1664; keep the two offsets
  // in that order.
  int32_t GetShutterNumerator() const override { return static_cast<int32_t>(rec_.U32(1668)); }
  int32_t GetShutterDenominator() const override { return static_cast<int32_t>(rec_.U32(1664)); }
  // Read as a signed word so that negative values survive: FFF6 gives -10.
  int32_t GetSensorTemp() const override { return rec_.S16(164); }
  // Always empty for this series; the record is not consulted.
  std::string SyncStatusText() const override { return {}; }
  int32_t GetCameraSN() const override { return rec_.S16(162); }
  // Decided by the play block count, not by GetNumBlocks(), so a change to how GetNumPlayBlocks()
  // reads its byte changes this answer too.
  bool IsMultiBlock() const override { return GetNumPlayBlocks() > 1; }
  int16_t GetUsedBlockCount() const override;
  int16_t GetNumBlocks() const override;
  int16_t GetNumPlayBlocks() const override;
  // The block counts as stored (bytes at 168 and 169), before they are read
  // as 1 .. 16.
  uint8_t StoredNumBlocks() const { return rec_.U8(168); }
  uint8_t StoredNumPlayBlocks() const { return rec_.U8(169); }
  bool IsTriggerMode4() const override;
  // The same byte as GetExposureTimmingCode(), widened to 32 bits here; the two must keep reading
  // one offset.
  int32_t GetExposureTimming() const override { return rec_.U8(171); }
  bool GetAEMode() const override { return rec_.U8(172) != 0; }
  uint8_t GetAELevel() const override { return rec_.U8(174); }
  uint8_t GetAEMarea() const override { return rec_.U8(173); }
  uint8_t GetDresMode() const override { return rec_.U8(1629); }
  uint8_t GetExposureTimmingCode() const override { return rec_.U8(171); }
  uint8_t GetBBSel() const override { return rec_.U8(1630); }
  bool GetImageTrigMode() const override { return rec_.U8(1694) != 0; }
  uint8_t GetImageTrigLevel() const override { return rec_.U8(1695); }
  int16_t GetLiveRotate() const override;
  int16_t GetLiveFlip() const override;
  // The word at 160 is shared: its lowest four bits are taken here and the next four by
  // GetHeadKind(). A stored 0021 gives colour type 1 and head kind 2.
  int16_t GetColorType() const override { return rec_.U16(160) & 0xF; }
  // Byte 1628 packs three fields: the mode in bits 0-3 and one polarity each in bits 4 and 5. A
  // stored 21 hex gives mode 1, first polarity 0 and second polarity 1.
  int16_t GetESTModeVq() const override { return rec_.U8(1628) & 0xF; }
  int16_t GetESTModeJ1EST1Polar() const override { return (rec_.U8(1628) >> 4) & 1; }
  int16_t GetESTModeJ3EST2Polar() const override { return (rec_.U8(1628) >> 5) & 1; }
  int16_t GetWhiteBalance() const override;
  // The three preset getters differ only in the offset 0, 2 or 4 handed to PresetGain, one 16-bit
  // step per colour.
  uint16_t GetWBPresetR(int32_t preset) const override { return PresetGain(preset, 0); }
  uint16_t GetWBPresetG(int32_t preset) const override { return PresetGain(preset, 2); }
  uint16_t GetWBPresetB(int32_t preset) const override { return PresetGain(preset, 4); }
  int16_t GetGain() const override;
  int16_t GetEnhance() const override;
  int16_t GetGamma() const override;
  int16_t GetKnee() const override;
  int16_t GetChroma() const override { return rec_.U8(1624); }
  // Only bit 0 counts, so the result is 0 or 1. As the word is big-endian, that bit lies in byte
  // 1673, not 1672.
  int32_t IsMatrixCorrect() const override { return rec_.U16(1672) & 1; }
  // Bytes 173 and 174 are also what GetAEMarea() and GetAELevel() return; these two getters give
  // them under neutral names.
  uint8_t GetVqByte1() const override { return rec_.U8(173); }
  uint8_t GetVqByte2() const override { return rec_.U8(174); }
  uint8_t GetTimeStampStatus() const override { return rec_.U8(1720); }
  // out: nine int32_t coefficients, row by row.
  bool GetRgbMatrixData(void* out) const override;
  // out: six bytes.
  bool GetDspData(void* out) const override;
  int16_t GetExpPhase() const override { return rec_.S16(1692); }

  bool CheckModeFlags() const override;
  bool IsTriggerReset() const override;
  bool IsESTActive() const override;
  bool IsAEST() const override { return rec_.U8(1747) & 1u; }

  // Added after the common operations.
  virtual int16_t GetHeadKind() const { return (rec_.U16(160) >> 4) & 0xF; }
  // Bit 0 of a big-endian 32-bit word, which is the lowest bit of byte 1527.
  virtual int32_t IsFineExposure() const { return rec_.U32(1524) & 1u; }

  bool IsVariableFrameRate() const;
  uint16_t GetExposureOffset() const;
  bool UsesAETiming() const;
  void GetHubTime(int32_t& days, uint8_t& hour, uint8_t& minute, uint8_t& second,
                  int16_t& millisecond, int16_t& microsecond) const;
  uint64_t GetHubMicroseconds() const;
  PlayTimeStamp GetBlockStartTime(int32_t block) const;
  // Clock frequency, exposure count, count C, (D << 16 | E), last word.
  std::array<uint32_t, 5> GetTimingRecord() const;
  int32_t ShutterFromCode() const;
  // Renumbers a block by -shift and stores the given start time (12 bytes as
  // stored on disk).
  void ShiftBlockTo(int32_t block, const uint8_t* startTime, int32_t shift);
  // Entries 1-15 whose block flag (bit 0 of the word at +36) is set move all
  // six frame words by delta.
  void ShiftFollowingBlocks(int32_t delta);
  // Points into this object's own buffer, or is null for an index outside the table. Later edits
  // of the entry show through it, so copy the 12 bytes first if the old start time is to be kept
  // across a shift.
  const uint8_t* StartTimeBytes(int32_t block) const;
  // Upper, lower and gamma words of the custom LUT.
  void GetCustomLut(int16_t& upper, int16_t& lower, int16_t& gamma) const;
  uint16_t GetBlockFlags(int32_t block) const;

  // Covers all 1792 bytes even for a short payload, the zero filling included.
  std::span<const uint8_t> Record() const override { return rec_.Bytes(); }
  std::size_t PayloadLength() const { return rec_.PayloadLength(); }

  // Texts. A stamp record pointer, where taken, refers to at least
  // FrameTimeStamp::kMinSize bytes or is null.
  std::string RecordedTimeText(const BaseGen* gen, const BaseFsz* fsz, int32_t block,
                               uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                               uint16_t exposureFlag) const override;
  std::string RecordedStampText(const BaseGen* gen, const BaseFsz* fsz, int32_t block,
                                uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                                uint16_t exposureFlag) const override;
  std::string HeadTimeText(const uint8_t* stamp, int32_t block, int32_t unused) const override;
  std::string HeadTimeText2(const uint8_t* stamp, int32_t block, int32_t unused) const override;
  std::string BlockRangeListText(const BaseGen* gen, const BaseFsz* fsz, uint32_t frameRate,
                                 uint8_t rateUnit, uint16_t blockMode,
                                 uint16_t exposureFlag) const override;
  std::string BlockOffsetRangeText(const BaseGen* gen, const BaseFsz* fsz, uint32_t frameRate,
                                   uint8_t rateUnit, uint16_t blockMode,
                                   uint16_t exposureFlag) const override;
  std::string TriggerTimeListText() const override;
  std::string FrameTimeStampText(int32_t block, int32_t frame, int32_t triggerShift,
                                 const BaseGen* gen, const BaseFsz* fsz, uint16_t exposureFlag,
                                 int32_t* shutterNumerator, int32_t* shutterDenominator,
                                 const BasePlay* referencePlay,
                                 const uint8_t* stamp) const override;
  std::string EventFrameListText() const override;
  std::string EventInfoText() const override;
  std::string CameraSyncText() const override;
  std::string CamHeadDrpPortText() const override;
  std::string CamHeadTypeText() const override;
  std::string CamHeadNoText() const override;
  std::string FrameStraddlingText() const override;
  std::string VariableFrameRateText() const override;
  std::string CameraTimeTypeText() const override;
  void ShiftBlockEx(int32_t block, uint32_t frameRate, int32_t shift, uint8_t rateUnit,
                    int32_t countsPerMs) override;
  void ShiftBlock(int32_t block, uint32_t frameRate, int32_t shift, uint8_t rateUnit) override;

  // Frame times through the camera timing model; all times host order.
  PlayTimeStamp ModelBlockStartTime(const BaseGen* gen, int32_t block) const;
  PlayTimeStamp ModelFrameTime(const BaseGen* gen, int32_t block, int32_t frame,
                               const VqPlay& reference) const;
  bool FrameTime(int32_t block, int32_t frame, int32_t triggerShift, const BaseGen* gen,
                 const BaseFsz* fsz, uint16_t exposureFlag, int32_t* numerator,
                 int32_t* denominator, const BasePlay* referencePlay, PlayTimeStamp& out,
                 const uint8_t* stamp) const;
  // Throws zen::DateError for a block year below 1900 or an unusable 1 January.
  bool StampFrameTime(int32_t block, PlayTimeStamp& time, const uint8_t* stamp) const;
  // Static: works from its arguments alone and reads no record.
  static PlayTimeStamp AddFramesToTime(const PlayTimeStamp& time, int64_t fps, int64_t frames,
                                       int32_t steps);

 private:
  // The values are byte offsets inside an entry. They lie eight apart, room for a first and a last
  // 32-bit frame word each.
  enum RangeKind : std::size_t { kRecordRange = 4, kBlockRange = 12, kPlayRange = 20 };
  // Has to be checked before Entry() is used, since the record's own bounds check does not catch a
  // bad index: block 16 would give offset 1268 and block -1 would wrap to 112, both inside the
  // 1792 bytes.
  static bool ValidIndex(int32_t block) { return block >= 0 && block < kMaxBlocks; }
  static std::size_t Entry(int32_t block) {
    return kTableOffset + kEntrySize * static_cast<std::size_t>(block);
  }
  // A range is moved by reading each end here and writing it back through SetFirst and SetLast.
  // Both ends need the same shift, or the range changes its length.
  int32_t First(int32_t block, RangeKind k) const;
  int32_t Last(int32_t block, RangeKind k) const;
  void SetFirst(int32_t block, RangeKind k, int32_t v);
  void SetLast(int32_t block, RangeKind k, int32_t v);
  bool RangeEmpty(int32_t block, RangeKind k) const;
  void EmptyRange(int32_t block, RangeKind k);
  // Moves the block's record and play ranges (and its block range when
  // asked) by `shift` frames, and its start time back by as many frames.
  void ShiftRanges(int32_t block, uint32_t frameRate, int32_t shift, bool blockRange);
  int32_t MinFirstAll(RangeKind k) const;
  int32_t MinFirstNonEmpty(RangeKind k) const;
  int32_t MaxLastNonEmpty(RangeKind k) const;
  void SetBegin(int32_t block, RangeKind k, int32_t value);
  void SetEnd(int32_t block, RangeKind k, int32_t value);
  uint16_t PresetGain(int32_t preset, std::size_t colour) const;

  // The object's only data member, holding the bytes and the original payload length.
  SectionRecord rec_;
};
