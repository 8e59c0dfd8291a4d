// Recording conditions of the Z8 series: one block, its ranges kept in fixed
// fields of a 1024-byte record that also holds the frame geometry.
#pragma once

#include "sections/Play.h"
#include "sections/SectionRecord.h"

// Answers the BasePlay interface from one fixed-size record: a getter decodes its field at the
// moment of the call and a setter writes the word back into the same bytes. No decoded copy is
// kept, so an edit shows at once in the other getters and in the bytes Record() gives for writing
// out. The frame-range methods take a block index but do not use it, and go through S32 and Set32
// as a pair.
class z8Play : public BasePlay {
 public:
  static constexpr std::size_t kRecordSize = 1024;
  z8Play(const uint8_t* p, std::size_t n) : rec_(kRecordSize, p, n) {}

  uint32_t GetTag() const override { return SectionTag("PLAY"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  // Both ends of the play range count, hence the + 1: begin -10 and end 89 give 100 frames. The
  // difference is taken in 64 bits because two 32-bit words far apart would overflow an int32_t.
  int32_t GetTotalFrames() const override { return ClampFrames(int64_t(GetPlayEnd(0)) - GetPlayBegin(0) + 1); }
  int32_t GetSceneNumber() const override { return rec_.U16(446); }
  std::string GetComment() const override;
  int16_t GetTriggerSelect() const override;
  int32_t GetBlockBegin(int32_t) const override { return S32(160); }
  int32_t GetBlockEnd(int32_t) const override { return S32(164); }
  void SetBlockBegin(int32_t, int32_t v) override { Set32(160, v); }
  void SetBlockEnd(int32_t, int32_t v) override { Set32(164, v); }
  int32_t GetRecordStart(int32_t) const override { return S32(152); }
  int32_t GetRecordEnd(int32_t) const override { return S32(156); }
  int32_t GetPlayBegin(int32_t) const override { return S32(168); }
  int32_t GetPlayEnd(int32_t) const override { return S32(172); }
  void SetRecordStart(int32_t, int32_t v) override { Set32(152, v); }
  void SetRecordEnd(int32_t, int32_t v) override { Set32(156, v); }
  void SetPlayBegin(int32_t, int32_t v) override { Set32(168, v); }
  void SetPlayEnd(int32_t, int32_t v) override { Set32(172, v); }
  int16_t GetLutSel() const override { return 0; }
  int32_t GetShutterSpeed() const override;
  int32_t GetShutterNumerator() const override { return S32(580); }
  int32_t GetShutterDenominator() const override { return S32(576); }
  int16_t GetLiveRotate() const override;
  int16_t GetLiveFlip() const override;
  // The low four bits alone carry the value; 0x0123 gives 3.
  int16_t GetColorType() const override { return rec_.U16(144) & 0xF; }
  int16_t GetWhiteBalance() const override;
  uint16_t GetWBPresetR(int32_t preset) const override { return PresetGain(preset, 0); }
  uint16_t GetWBPresetG(int32_t preset) const override { return PresetGain(preset, 2); }
  uint16_t GetWBPresetB(int32_t preset) const override { return PresetGain(preset, 4); }
  int16_t GetGain() const override;
  int16_t GetEnhance() const override;
  int16_t GetGamma() const override;
  int16_t GetKnee() const override { return rec_.U8(510) != 0 ? 1 : 0; }
  int16_t GetChroma() const override { return 100; }

  std::span<const uint8_t> Record() const override { return rec_.Bytes(); }
  // Shares byte 176 with StartTimeBytes; the two offsets must change together.
  PlayTimeStamp GetStartTime() const { return PlayTimeStamp::Read(rec_, 176); }
  std::string BlockOffsetRangeText(const BaseGen* gen, const BaseFsz* fsz, uint32_t frameRate,
                                   uint8_t rateUnit, uint16_t blockMode,
                                   uint16_t exposureFlag) const override;
  void ShiftBlock(int32_t block, uint32_t frameRate, int32_t shift, uint8_t rateUnit) override;
  // Points into the record itself, not at a copy. A caller that wants the earlier time for
  // RestoreBlockEntry must copy the bytes before the record is changed.
  const uint8_t* StartTimeBytes() const { return rec_.Bytes().data() + 176; }
  // Undoes a shift d: lowers the four words ShiftBlock raises (record and
  // play ranges) and takes the saved start time (12 stored bytes). The block
  // range stays as recorded, since no shift touches it.
  void RestoreBlockEntry(int32_t block, const uint8_t* savedStart, int32_t d, uint8_t rateUnit);

 private:
  // The stored word is unsigned, so frame numbers below zero come from the cast: 0xFFFFFFF6 reads
  // as -10, and Set32 stores it back as the same bits.
  int32_t S32(std::size_t off) const { return static_cast<int32_t>(rec_.U32(off)); }
  void Set32(std::size_t off, int32_t v) { rec_.SetU32(off, static_cast<uint32_t>(v)); }
  uint16_t PresetGain(int32_t preset, std::size_t colour) const;

  SectionRecord rec_;
};
