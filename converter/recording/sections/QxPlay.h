// Recording conditions of the Qx and T3 series. The T3 record extends the Qx
// record: both share the 16-entry block table and the setting fields of the
// first 1648 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sections/FrameTime.h"
#include "sections/Play.h"
#include "sections/SectionRecord.h"
#include "sections/StampArith.h"

class BaseFTime;

// Nanoseconds of a coded time: mantissa x 10^(9 - exponent), or the mantissa
// itself from exponent 9 on. Computed in 64 bits: small exponents overflow 32.
int64_t ScaledToNanoseconds(int32_t mantissa, int32_t exponent);
// A 16-bit coded time: mantissa in bits 4-15, exponent in bits 0-3.
int64_t CodedTimeToNanoseconds(uint16_t coded);

// Shared by QxPlay and T3Play: the record, the block table and the fields
// the two series read the same way.
class QxLayoutPlay : public BasePlay {
 public:
  static constexpr std::size_t kTableOffset = 272;
  static constexpr std::size_t kEntrySize = 64;

  uint32_t GetTag() const override { return SectionTag("PLAY"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  Range<int16_t> GetValidBlockRange() const override;
  int32_t GetTotalFrames() const override;
  int32_t GetSceneNumber() const override { return rec_.S16(144); }
  std::string GetComment() const override;
  int32_t GetTriggerValue() const override { return static_cast<int32_t>(rec_.U32(164)); }
  int32_t GetBlockBegin(int32_t block) const override;
  int32_t GetBlockEnd(int32_t block) const override;
  void SetBlockBegin(int32_t block, int32_t value) override;
  void SetBlockEnd(int32_t block, int32_t value) override;
  int32_t GetRecordStart(int32_t block) const override;
  int32_t GetRecordEnd(int32_t block) const override;
  void SetRecordStart(int32_t block, int32_t value) override;
  void SetRecordEnd(int32_t block, int32_t value) override;
  int32_t GetShutterCode() const override;
  int32_t GetShutterNumerator() const override { return rec_.S16(1626); }
  int32_t GetShutterDenominator() const override { return static_cast<int32_t>(rec_.U32(1632)); }
  int32_t GetSensorTemp() const override { return rec_.S16(170); }
  std::string SyncStatusText() const override { return {}; }
  int32_t GetCameraSN() const override { return rec_.S16(168); }
  bool IsMultiBlock() const override { return GetNumPlayBlocks() > 1; }
  int16_t GetUsedBlockCount() const override;
  int16_t GetNumBlocks() const override;
  int16_t GetNumPlayBlocks() const override;
  // The block counts as stored (words at 184 and 186), before they are read
  // as 1 .. 16.
  uint16_t StoredNumBlocks() const { return rec_.U16(184); }
  uint16_t StoredNumPlayBlocks() const { return rec_.U16(186); }
  int16_t GetColorType() const override { return rec_.U16(160) & 0xF; }
  bool GetESTMode() const override { return rec_.U32(188) & 1u; }
  int16_t GetWhiteBalance() const override;
  uint16_t GetWBPresetR(int32_t preset) const override;
  uint16_t GetWBPresetG(int32_t) const override { return 128; }
  uint16_t GetWBPresetB(int32_t preset) const override;
  int16_t GetGain() const override;
  int16_t GetEnhance() const override;
  int16_t GetGamma() const override;
  int16_t GetKnee() const override;
  int16_t GetChroma() const override;
  int32_t IsIISupported() const override { return (rec_.U16(1594) >> 3) & 1; }
  int64_t GetIIGate() const override;
  int64_t GetIIExposureInterval() const override;
  int16_t GetIIExposureCount() const override { return static_cast<int16_t>(rec_.U16(192)); }
  int16_t GetIIGain() const override;
  uint32_t GetIIFlags() const override { return rec_.U32(188); }
  int16_t GetIIWarningLevel() const override { return static_cast<int16_t>(rec_.U16(196)); }
  int16_t GetIIProtectLevel() const override { return static_cast<int16_t>(rec_.U16(198)); }
  int16_t GetIITimeoutProtect() const override { return static_cast<int16_t>(rec_.U16(200)); }
  bool IsESTModeValid() const override { return ((rec_.U16(1594) >> 5) & 1) == 0; }

  std::span<const uint8_t> Record() const override { return rec_.Bytes(); }
  std::size_t PayloadLength() const { return rec_.PayloadLength(); }

  std::string TriggerTimeListText() const override;
  std::string EventFrameListText() const override;
  std::string EventInfoText() const override;

  // Raw fields of block entries, for the texts and the trigger-frame move.
  bool IsBlockEmpty(int32_t block) const;
  uint16_t GetBlockPhase(int32_t block) const;
  uint16_t GetEventFlags(int32_t block) const;
  PlayTimeStamp GetBlockStartTime(int32_t block) const;
  uint16_t GetTriggerWord() const { return rec_.U16(162); }
  uint32_t GetModeFlags() const { return rec_.U32(188); }
  // The 12 stored bytes of a block's start time; null for a block outside
  // the table.
  const uint8_t* StartTimeBytes(int32_t block) const;

  // Takes a block entry back to the recorded state: its four frame words
  // lowered by the block's current shift d, the start time given (12 stored
  // bytes, from the saved conditions) and, in a cycle of rateUnit >= 2
  // frames, the phase moved forward by d.
  void RestoreBlockEntry(int32_t block, const uint8_t* savedStart, int32_t d, uint8_t rateUnit);
  // Event entries 1-15 (event flag set) follow a renumbering of the trigger
  // block: their block begin moves by delta. Entry 0 is the trigger block.
  void ShiftFollowingBlocks(int32_t delta);

 protected:
  QxLayoutPlay(std::size_t recordSize, const uint8_t* p, std::size_t n);
  static bool ValidIndex(int32_t block) { return block >= 0 && block < kMaxBlocks; }
  static std::size_t Entry(int32_t block) {
    return kTableOffset + kEntrySize * static_cast<std::size_t>(block);
  }
  int32_t Field(int32_t block, std::size_t off, int32_t fallback) const;
  void SetField(int32_t block, std::size_t off, int32_t value);
  void EmptyBlock(int32_t block);
  // Moves a block's record and block ranges by `shift` frames and its phase
  // in a cycle of `rateUnit` frames; `move` gives the new start time.
  template <class Move>
  void ShiftEntry(int32_t block, int32_t shift, uint8_t rateUnit, Move move);
  // Count that bounds the valid-range walk and the block-end setter.
  virtual int16_t WalkCount() const { return GetNumPlayBlocks(); }
  // Low 15 bits of the trigger word as a select code (0-4), else -1.
  int16_t PlainTriggerSelect() const;
  uint16_t PresetGain(int32_t preset, bool blue) const;

  SectionRecord rec_;
};

class QxPlay : public QxLayoutPlay {
 public:
  static constexpr std::size_t kRecordSize = 1648;
  QxPlay(const uint8_t* p, std::size_t n) : QxLayoutPlay(kRecordSize, p, n) {}

  int16_t GetRecMethod() const override;
  int16_t GetTriggerSelect() const override;
  int16_t GetLutSel() const override { return 0; }
  int32_t GetShutterSpeed() const override;
  bool IsTriggerMode4() const override { return GetTriggerSelect() == 4; }
  int32_t GetExposureTimming() const override { return (rec_.U32(188) >> 5) & 1; }
  bool GetAEMode() const override { return rec_.U8(204) != 0; }
  uint16_t GetAERateLow() const override { return rec_.U16(202); }
  uint16_t GetAERateHigh() const override { return rec_.U16(1646); }
  uint8_t GetAELevel() const override { return rec_.U8(205); }
  uint8_t GetAEMarea() const override { return rec_.U8(206); }
  int32_t GetExposureTimming2() const override { return (rec_.U32(188) >> 6) & 1; }

  std::string RecordedTimeTextEx(const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                                 int32_t block, uint32_t frameRate, uint8_t rateUnit,
                                 uint16_t blockMode, uint16_t exposureFlag,
                                 int32_t frame) const override;
  std::string RecordedStampTextEx(const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                                  int32_t block, uint32_t frameRate, uint8_t rateUnit,
                                  uint16_t blockMode, uint16_t exposureFlag,
                                  int32_t frame) const override;
  std::string BlockRecordListText(const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                                  uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                                  uint16_t exposureFlag, int32_t frame) const override;
  std::string BlockRecordListText2(const BaseGen* gen, const BaseFsz* fsz,
                                   const BaseETime* etime, uint32_t frameRate, uint8_t rateUnit,
                                   uint16_t blockMode, uint16_t exposureFlag,
                                   int32_t frame) const override;
  std::string BlockPlayListText(const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                                uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                                uint16_t exposureFlag, int32_t frame) const override;
  std::string BlockOffsetRangeText(const BaseGen* gen, const BaseFsz* fsz, uint32_t frameRate,
                                   uint8_t rateUnit, uint16_t blockMode,
                                   uint16_t exposureFlag) const override;
  std::string FrameTimeText(int32_t block, int32_t frame, int32_t triggerOffset,
                            const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                            uint16_t exposureFlag, int32_t* shutterNumerator,
                            int32_t* shutterDenominator) const override;
  std::string FrameTimeText2(int32_t block, int32_t frame, int32_t triggerOffset,
                             const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                             uint16_t exposureFlag, int32_t* shutterNumerator,
                             int32_t* shutterDenominator) const override;
  void ShiftBlock(int32_t block, uint32_t frameRate, int32_t shift, uint8_t rateUnit) override;

  // Added after the common operations.
  virtual std::string BlockOffsetRangeText2(const BaseGen* gen, const BaseFsz* fsz,
                                            uint32_t frameRate, uint8_t rateUnit,
                                            uint16_t blockMode, uint16_t exposureFlag,
                                            int32_t unused) const;
  virtual std::string BlockPlayListText2(const BaseGen* gen, const BaseFsz* fsz,
                                         const BaseETime* etime, uint32_t frameRate,
                                         uint8_t rateUnit, uint16_t blockMode,
                                         uint16_t exposureFlag, int32_t frame) const;

  // Frame-time operations. The stamp moves go through the local calendar and
  // throw zen::DateError for a start time that is no valid date.
  static PlayTimeStampEx ExtendStamp(const PlayTimeStamp& in);
  static PlayTimeStampEx RoundStamp(const PlayTimeStampEx& in);
  static PlayTimeStamp AddFrames(const PlayTimeStamp& in, uint32_t frameRate, int32_t frames);
  static PlayTimeStampEx AddFramesExt(const PlayTimeStampEx& in, uint32_t frameRate,
                                      int32_t frames);
  bool UsesExposureTable(const BaseGen* gen) const;
  bool UsesCycleStamps(const BaseGen* gen, const BaseFsz* fsz) const;
  PlayTimeStamp FrameStamp(const BaseGen* gen, const BaseFsz* fsz, const PlayTimeStamp& in,
                           int32_t block, int32_t cycleLength, uint32_t frameRate) const;
  PlayTimeStampEx FrameStampExt(const BaseGen* gen, const BaseFsz* fsz, const PlayTimeStamp& in,
                                int32_t block, int32_t cycleLength, uint32_t frameRate) const;
  PlayTimeStamp FrameStampAE(const BaseGen* gen, const BaseFsz* fsz, const PlayTimeStamp& in,
                             int32_t block, uint32_t p, uint16_t q, int32_t numerator,
                             int32_t denominator) const;
  PlayTimeStampEx FrameStampAEExt(const BaseGen* gen, const BaseFsz* fsz,
                                  const PlayTimeStamp& in, int32_t block, uint32_t p, uint16_t q,
                                  int32_t numerator, int32_t denominator) const;
  PlayTimeStamp FrameStampOffset(const BaseGen* gen, const BaseFsz* fsz, int32_t block,
                                 uint32_t p, uint16_t q) const;

 private:
  ExposureInputs Inputs(const BaseGen* gen, const BaseFsz* fsz, const PlayTimeStamp& in,
                        int32_t block, int32_t numerator, int32_t denominator) const;
  PlayTimeStamp StartStamp(const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                           int32_t block, uint32_t frameRate, uint8_t rateUnit,
                           uint16_t blockMode, uint16_t exposureFlag, int32_t frame) const;
  PlayTimeStampEx StartStampEx(const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                               int32_t block, uint32_t frameRate, uint8_t rateUnit,
                               uint16_t blockMode, uint16_t exposureFlag, int32_t frame) const;
  std::string BlockList(const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                        uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                        uint16_t exposureFlag, int32_t frame, bool record, bool extended) const;
  std::string FrameText(int32_t block, int32_t frame, int32_t triggerOffset, const BaseGen* gen,
                        const BaseFsz* fsz, const BaseETime* etime, uint16_t exposureFlag,
                        int32_t* shutterNumerator, int32_t* shutterDenominator,
                        bool extended) const;
};

class T3Play : public QxLayoutPlay {
 public:
  static constexpr std::size_t kRecordSize = 1712;
  T3Play(const uint8_t* p, std::size_t n) : QxLayoutPlay(kRecordSize, p, n) {}

  bool IsMultiBlock() const override { return GetNumBlocks() > 1; }
  int16_t GetRecMethod() const override { return rec_.S16(202); }
  int16_t GetAutoExposure() const override { return rec_.S16(204); }
  int16_t GetTriggerSelect() const override;
  int32_t GetShutterSpeed() const override;
  int32_t GetShutterNumerator() const override;
  std::string RecordedTimeText(const BaseGen* gen, const BaseFsz* fsz, int32_t block,
                               uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                               uint16_t exposureFlag) const override;
  std::string RecordedStampText(const BaseGen* gen, const BaseFsz* fsz, int32_t block,
                                uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                                uint16_t exposureFlag) const override;
  void ShiftBlockEx(int32_t block, uint32_t frameRate, int32_t shift, uint8_t rateUnit,
                    int32_t countsPerMs) override;

  // Moves a stamp whose sub-millisecond word counts 1/countsPerMs ms by
  // `frames` frames; an all-zero stamp when its date is no calendar time.
  static PlayTimeStamp AddFrames(const PlayTimeStamp& in, uint32_t frameRate, int32_t frames,
                                 int32_t countsPerMs);
  // Start, middle and end of a frame: the table's, with the middle taken
  // from the block's start time unless the flag is set.
  void FrameTimes(const BaseFTime* table, int32_t block, int32_t frame, uint32_t frameRate,
                  uint16_t flag, FrameTime& start, FrameTime& middle, FrameTime& end) const;
  void FrameTimeTexts(const BaseFTime* table, int32_t block, int32_t frame, uint32_t frameRate,
                      uint16_t flag, std::string& start, std::string& middle,
                      std::string& end) const;
  std::string BlockInfoText(const BaseFTime* table, uint32_t frameRate, uint16_t flag) const;
  std::string BlockPlayRangeText(const BaseFTime* table, uint32_t frameRate,
                                 uint16_t flag) const;

 protected:
  int16_t WalkCount() const override { return GetNumBlocks(); }
  std::string BlockInfo(const BaseFTime* table, uint32_t frameRate, uint16_t flag,
                        bool record) const;
  bool IsVqe3() const { return deviceTag_ == "vqe3"; }
};
