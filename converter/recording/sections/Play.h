// Recording conditions: the camera settings and the block structure in force
// while a recording was made (PLAY and PLY0 sections, magazine scene records,
// raw-file headers). Every series answers every operation: what a series does
// not record, the base answers with a fixed default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kzvLib/Utility/kzvException.h"
#include "sections/SectionRecord.h"

// Gives callers one interface to a recording's conditions, whichever series made it. The frame
// ranges and setters of the block table are pure virtual, so each concrete series supplies its own
// storage, while most other queries fall back to a fixed answer. Text operations combine the block
// table with the other sections passed in by pointer, plus frame rate and mode words the caller
// supplies. The time stamp struct carries block start times between a record's bytes and that
// arithmetic. The base itself holds only an attribute word and a device tag, both set from
// outside.
class BaseGen;
class BaseFsz;
class BaseETime;

// Start time of a block as stored in a record (12 bytes, big-endian words).
struct PlayTimeStamp {
  uint16_t year = 0;       // four digits
  uint8_t month = 0;       // 1-12
  uint8_t day = 0;         // 1-31
  uint8_t reserved = 0;    // carried, not read
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  int16_t millisecond = 0; // 0-999
  // The unit is not stored in the stamp, so code that does arithmetic on it must be told the
  // counts per millisecond. Half a millisecond is 420 at 840 counts but 500 at 1000 counts.
  int16_t subMillisecond = 0;  // units of 1/840 ms (1/1000 ms on extended T3)

  // Sum of the stored fields: 2 for the year, 6 single bytes, and 2 words of 2 bytes make 12.
  static constexpr std::size_t kSize = 12;
  static PlayTimeStamp Read(const SectionRecord& rec, std::size_t off);
  void Write(SectionRecord& rec, std::size_t off) const;
  // Compares all fields, the reserved byte included, so two stamps of the same instant can differ.
  // It also compares raw sub-millisecond counts: 420 at 840 per ms and 500 at 1000 per ms are
  // unequal.
  bool operator==(const PlayTimeStamp&) const = default;
};

// The numbers in the group comments count the virtual operations in declaration order, with the
// destructor as 0. An operation inserted in the middle shifts the numbers of all later groups.
class BasePlay {
 public:
  // 0
  virtual ~BasePlay() = default;
  // 1-6
  virtual uint32_t GetTag() const = 0;
  // A size the record states about itself: Qx and T3 return the word at byte 8 as stored, without
  // measuring the buffer.
  virtual uint32_t GetSize() const = 0;
  virtual int32_t GetVersion() const = 0;
  // Goes with the single-block defaults of the counts further down. A series with a block table
  // has to override both, or the range and the counts disagree.
  virtual Range<int16_t> GetValidBlockRange() const { return Range<int16_t>(0, 0); }
  virtual Range<int32_t> GetBlockRange(int32_t block) const;
  virtual int32_t GetTotalFrames() const = 0;
  // 7-10: times of a block's start
  virtual std::string RecordedTimeTextEx(const BaseGen* gen, const BaseFsz* fsz,
                                         const BaseETime* etime, int32_t block,
                                         uint32_t frameRate, uint8_t rateUnit,
                                         uint16_t blockMode, uint16_t exposureFlag,
                                         int32_t frame) const;
  // T3 overrides this shorter form, whereas Qx overrides the Ex form that also takes the
  // exposure-time section and a frame. Calling the other form of a series reaches the base
  // implementation.
  virtual std::string RecordedTimeText(const BaseGen* gen, const BaseFsz* fsz, int32_t block,
                                       uint32_t frameRate, uint8_t rateUnit,
                                       uint16_t blockMode, uint16_t exposureFlag) const;
  virtual std::string RecordedStampTextEx(const BaseGen* gen, const BaseFsz* fsz,
                                          const BaseETime* etime, int32_t block,
                                          uint32_t frameRate, uint8_t rateUnit,
                                          uint16_t blockMode, uint16_t exposureFlag,
                                          int32_t frame) const;
  // Split between the series like the time texts: T3 overrides this form and Qx the Ex form.
  virtual std::string RecordedStampText(const BaseGen* gen, const BaseFsz* fsz, int32_t block,
                                        uint32_t frameRate, uint8_t rateUnit,
                                        uint16_t blockMode, uint16_t exposureFlag) const;
  // 11-25
  virtual int32_t GetSceneNumber() const { return -1; }
  virtual std::string GetComment() const { return {}; }
  // stamp: the frame's stamp record; unused: carried, ignored by every series.
  virtual std::string HeadTimeText(const uint8_t* stamp, int32_t block, int32_t unused) const;
  virtual std::string BlockTimeListText(const BaseGen* gen, const BaseFsz* fsz,
                                        const BaseETime* etime, uint32_t frameRate,
                                        uint8_t rateUnit, uint16_t blockMode,
                                        uint16_t exposureFlag) const;
  virtual std::string BlockRecordListText(const BaseGen* gen, const BaseFsz* fsz,
                                          const BaseETime* etime, uint32_t frameRate,
                                          uint8_t rateUnit, uint16_t blockMode,
                                          uint16_t exposureFlag, int32_t frame) const;
  virtual std::string BlockRangeListText(const BaseGen* gen, const BaseFsz* fsz,
                                         uint32_t frameRate, uint8_t rateUnit,
                                         uint16_t blockMode, uint16_t exposureFlag) const;
  virtual std::string BlockRecordListText2(const BaseGen* gen, const BaseFsz* fsz,
                                           const BaseETime* etime, uint32_t frameRate,
                                           uint8_t rateUnit, uint16_t blockMode,
                                           uint16_t exposureFlag, int32_t frame) const;
  virtual std::string HeadTimeText2(const uint8_t* stamp, int32_t block, int32_t unused) const;
  virtual std::string BlockTimeListText2(const BaseGen* gen, const BaseFsz* fsz,
                                         const BaseETime* etime, uint32_t frameRate,
                                         uint8_t rateUnit, uint16_t blockMode,
                                         uint16_t exposureFlag) const;
  virtual std::string BlockPlayListText(const BaseGen* gen, const BaseFsz* fsz,
                                        const BaseETime* etime, uint32_t frameRate,
                                        uint8_t rateUnit, uint16_t blockMode,
                                        uint16_t exposureFlag, int32_t frame) const;
  virtual std::string BlockOffsetRangeText(const BaseGen* gen, const BaseFsz* fsz,
                                           uint32_t frameRate, uint8_t rateUnit,
                                           uint16_t blockMode, uint16_t exposureFlag) const;
  // The default is not an empty string, so testing for emptiness does not tell whether trigger
  // times were recorded.
  virtual std::string TriggerTimeListText() const { return "0"; }
  virtual std::string FrameTimeStampText(int32_t block, int32_t frame, int32_t triggerShift,
                                         const BaseGen* gen, const BaseFsz* fsz,
                                         uint16_t exposureFlag, int32_t* shutterNumerator,
                                         int32_t* shutterDenominator,
                                         const BasePlay* referencePlay,
                                         const uint8_t* stamp) const;
  virtual std::string FrameTimeText(int32_t block, int32_t frame, int32_t triggerOffset,
                                    const BaseGen* gen, const BaseFsz* fsz,
                                    const BaseETime* etime, uint16_t exposureFlag,
                                    int32_t* shutterNumerator,
                                    int32_t* shutterDenominator) const;
  virtual std::string FrameTimeText2(int32_t block, int32_t frame, int32_t triggerOffset,
                                     const BaseGen* gen, const BaseFsz* fsz,
                                     const BaseETime* etime, uint16_t exposureFlag,
                                     int32_t* shutterNumerator,
                                     int32_t* shutterDenominator) const;
  // 26-30
  virtual int32_t GetTimeBase() const { return 0; }
  virtual int16_t GetRecMethod() const { return -1; }
  virtual int16_t GetAutoExposure() const { return -1; }
  virtual int16_t GetTriggerSelect() const { return -1; }
  virtual int32_t GetTriggerValue() const { return 0; }
  // 31-44: the block table. Block -1 stands for every block where noted.
  virtual int32_t GetBlockBegin(int32_t block) const = 0;
  virtual int32_t GetBlockEnd(int32_t block) const = 0;
  virtual void SetBlockBegin(int32_t block, int32_t value) = 0;
  virtual void SetBlockEnd(int32_t block, int32_t value) = 0;
  virtual int32_t GetRecordStart(int32_t block) const = 0;
  virtual int32_t GetRecordEnd(int32_t block) const = 0;
  // Goes through the virtual block getter, so a series without a separate play range, such as Qx
  // or T3, answers with its block range.
  virtual int32_t GetPlayBegin(int32_t block) const { return GetBlockBegin(block); }
  virtual int32_t GetPlayEnd(int32_t block) const { return GetBlockEnd(block); }
  virtual void SetRecordStart(int32_t block, int32_t value) = 0;
  virtual void SetRecordEnd(int32_t block, int32_t value) = 0;
  // Writes where the default getter reads: SetPlayBegin(2, 100) changes the block begin of block
  // 2. A series that gives the play range its own field must override getter and setter together,
  // or a value set here would not be read back.
  virtual void SetPlayBegin(int32_t block, int32_t value) { SetBlockBegin(block, value); }
  virtual void SetPlayEnd(int32_t block, int32_t value) { SetBlockEnd(block, value); }
  // Does nothing by default. T3 overrides this form, which also needs the sub-millisecond unit,
  // and Qx overrides ShiftBlock; calling the wrong one leaves the table unchanged without any
  // error.
  virtual void ShiftBlockEx(int32_t /*block*/, uint32_t /*frameRate*/, int32_t /*shift*/,
                            uint8_t /*rateUnit*/, int32_t /*countsPerMs*/) {}
  virtual void ShiftBlock(int32_t /*block*/, uint32_t /*frameRate*/, int32_t /*shift*/,
                          uint8_t /*rateUnit*/) {}
  // 45-54
  virtual int16_t GetLutSel() const { return -1; }
  // The default differs from the -1 used around it, so a test for an unrecorded code must compare
  // with -11.
  virtual int32_t GetShutterCode() const { return -11; }
  virtual int32_t GetShutterSpeed() const { return 0; }
  // Check for -1 before dividing: with both defaults, -1 / -1 gives 1, which looks like a real
  // shutter time.
  virtual int32_t GetShutterNumerator() const { return -1; }
  virtual int32_t GetShutterDenominator() const { return -1; }
  // Qx and T3 return a signed stored word, so a recorded -1 cannot be told from the default.
  virtual int32_t GetSensorTemp() const { return -1; }
  virtual std::string SyncStatusText() const { return {}; }
  virtual int32_t GetCameraSN() const { return -1; }
  virtual std::string EventFrameListText() const { return {}; }
  virtual std::string EventInfoText() const { return "0/"; }
  // 55-59
  virtual bool IsMultiBlock() const { return false; }
  virtual int16_t GetUsedBlockCount() const { return 1; }
  virtual int16_t GetNumBlocks() const { return 1; }
  virtual int16_t GetNumPlayBlocks() const { return 1; }
  virtual bool IsTriggerMode4() const { return false; }
  // 60-79
  virtual int32_t GetExposureTimming() const { return -1; }
  virtual bool GetAEMode() const { return false; }
  virtual uint16_t GetAERateLow() const { return 0; }
  virtual uint16_t GetAERateHigh() const { return 0; }
  // 0xFF marks a missing value in the unsigned byte getters. It widens to 255, not -1, so a
  // comparison with -1 never matches.
  virtual uint8_t GetAELevel() const { return 0xFF; }
  virtual uint8_t GetAEMarea() const { return 0xFF; }
  virtual int32_t GetExposureTimming2() const { return -1; }
  virtual uint8_t GetDresMode() const { return 0xFF; }
  virtual uint8_t GetExposureTimmingCode() const { return 0xFF; }
  virtual uint8_t GetBBSel() const { return 0xFF; }
  virtual bool GetImageTrigMode() const { return false; }
  virtual uint8_t GetImageTrigLevel() const { return 0xFF; }
  virtual int16_t GetLiveRotate() const { return 0; }
  virtual int16_t GetLiveFlip() const { return 0; }
  virtual int16_t GetColorType() const { return 0; }
  virtual bool GetESTMode() const { return false; }
  virtual int16_t GetESTModeVq() const { return -1; }
  virtual int16_t GetESTModeJ1EST1Polar() const { return -1; }
  virtual int16_t GetESTModeJ3EST2Polar() const { return -1; }
  virtual int16_t GetWhiteBalance() const { return -1; }
  // 80-88: colour and tone settings the converters read
  virtual uint16_t GetWBPresetR(int32_t /*preset*/) const { return 0; }
  // Qx and T3 answer 128 for green whatever the preset; only red and blue depend on it there.
  virtual uint16_t GetWBPresetG(int32_t /*preset*/) const { return 0; }
  virtual uint16_t GetWBPresetB(int32_t /*preset*/) const { return 0; }
  virtual int16_t GetGain() const { return -1; }
  virtual int16_t GetEnhance() const { return -1; }
  virtual int16_t GetGamma() const { return -1; }
  virtual int16_t GetKnee() const { return 0; }
  virtual int16_t GetChroma() const { return -1; }
  virtual int32_t IsMatrixCorrect() const { return 0; }
  // 89-100: image intensifier
  virtual int32_t IsIISupported() const { return 0; }
  virtual int64_t GetIIGate() const { return -1; }
  // Derived from the virtual flags word, as are the protect and auto-shutdown answers, so a series
  // need only override GetIIFlags to supply all three. Flags of 0x14 have bits 2 and 4 set:
  // exposure 1, protect 0, auto shutdown 1.
  virtual int32_t GetIIExposure() const { return (GetIIFlags() & (1u << 2)) ? 1 : 0; }
  virtual int64_t GetIIExposureInterval() const { return -1; }
  virtual int16_t GetIIExposureCount() const { return -1; }
  virtual int16_t GetIIGain() const { return -1; }
  // The default of 0 makes the derived answers 0, the same as switched off. IsIISupported is
  // needed to tell the two apart.
  virtual uint32_t GetIIFlags() const { return 0; }
  virtual int32_t GetIIProtect() const { return (GetIIFlags() & (1u << 3)) ? 1 : 0; }
  virtual int32_t GetIIAutoShutDown() const { return (GetIIFlags() & (1u << 4)) ? 1 : 0; }
  virtual int16_t GetIIWarningLevel() const { return -1; }
  virtual int16_t GetIIProtectLevel() const { return -1; }
  virtual int16_t GetIITimeoutProtect() const { return -1; }
  // 101-114
  virtual bool IsESTModeValid() const { return false; }
  virtual uint8_t GetVqByte1() const { return 0xFF; }
  virtual uint8_t GetVqByte2() const { return 0xFF; }
  virtual uint8_t GetTimeStampStatus() const { return 0xFF; }
  // The buffers are the converters' 3x3 matrix (9 signed 16-bit values) and
  // DSP block; the base writes nothing.
  virtual bool GetRgbMatrixData(void* /*out*/) const { return true; }
  virtual bool GetDspData(void* /*out*/) const { return true; }
  virtual int16_t GetExpPhase() const { return -1; }
  virtual std::string CameraSyncText() const { return {}; }
  virtual std::string CamHeadDrpPortText() const { return {}; }
  virtual std::string CamHeadTypeText() const { return {}; }
  virtual std::string CamHeadNoText() const { return {}; }
  virtual std::string FrameStraddlingText() const { return {}; }
  virtual std::string VariableFrameRateText() const { return {}; }
  virtual std::string CameraTimeTypeText() const { return {}; }

  // Mode predicates of the Vq timing model; every other series answers false.
  virtual bool CheckModeFlags() const { return false; }
  virtual bool IsTriggerReset() const { return false; }
  virtual bool IsESTActive() const { return false; }
  virtual bool IsAEST() const { return false; }

  // Not virtual.
  uint8_t ExposureTimmingCode() const;
  std::string SensorTypeText() const;

  uint32_t GetAttribute() const { return attribute_; }
  // Changes only the member held in memory; the bytes returned by Record() stay as they are.
  void SetAttribute(uint32_t a) { attribute_ = a; }
  const std::string& GetDeviceTag() const { return deviceTag_; }
  // T3 compares this tag exactly, case included, to recognise one device. Until it is set the tag
  // is empty and that test fails.
  void SetDeviceTag(std::string tag) { deviceTag_ = std::move(tag); }

  // The record as held (empty for raw files), for writers and tests.
  virtual std::span<const uint8_t> Record() const { return {}; }

  // Also bounds the index check of the Qx and T3 table, whose last entry, 15, starts at 272 + 64 x
  // 15 = 1232 and ends before 1296. Raising it would let indexes run past the table into the
  // settings behind it.
  static constexpr int kMaxBlocks = 16;

 protected:
  // Construction and copying are protected so that outside code cannot slice a series object down
  // to its base. Declaring the copy operations also suppresses the implicit moves, so moving a
  // derived object copies the two members below.
  BasePlay() = default;
  BasePlay(const BasePlay&) = default;
  BasePlay& operator=(const BasePlay&) = default;

  uint32_t attribute_ = 0;
  std::string deviceTag_;
};
