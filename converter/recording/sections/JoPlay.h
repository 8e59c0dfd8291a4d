// Recording conditions of one-block recordings: Jo files and scenes (JoPlay),
// the other Jo-layout files and scenes (Vd6Play), and raw image files
// (RawPlay, built from three header values, no record).
#pragma once

#include <array>

#include "sections/Play.h"
#include "sections/SectionRecord.h"

// Presents recordings that consist of a single block through the interface shared with multi-block
// ones. JoPlay decodes its record on each call and writes changed frame limits back into it, so
// later getters, the frame total and Record() agree. Vd6Play uses the same record and changes just
// how the shutter is found. RawPlay keeps its limits in plain members and answers most other
// questions with constants. Block numbers are accepted by the limit getters and setters but
// ignored.
class JoPlay : public BasePlay {
 public:
  // Scene data is 48 bytes shorter, the length of the header that is built in front of it. Offsets
  // in this class count from the start of the larger form.
  static constexpr std::size_t kRecordSize = 1680;
  static constexpr std::size_t kSceneRecordSize = 1632;

  // From a PLAY section (the whole 1680-byte record).
  JoPlay(const uint8_t* p, std::size_t n);
  // From a magazine scene's 1632-byte recording record, behind a built header.
  static JoPlay FromScene(const uint8_t* p, std::size_t n);

  uint32_t GetTag() const override { return SectionTag("PLAY"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  // Both limits are inclusive, hence the 1: frames 10 to 19 make 10. The sum is done in 64 bits
  // because the full 32-bit range would give 4294967296, and ClampFrames receives it before it is
  // narrowed.
  int32_t GetTotalFrames() const override { return ClampFrames(int64_t(GetBlockEnd(0)) - GetBlockBegin(0) + 1); }
  int32_t GetSceneNumber() const override { return static_cast<int32_t>(rec_.U32(252)); }
  std::string GetComment() const override;
  int16_t GetTriggerSelect() const override;
  int32_t GetBlockBegin(int32_t) const override { return S32(236); }
  int32_t GetBlockEnd(int32_t) const override { return S32(240); }
  // Writes into the record itself, so GetTotalFrames changes with it; begin and end are set
  // separately, and between the two calls the range can be temporarily reversed.
  void SetBlockBegin(int32_t, int32_t v) override { Set32(236, v); }
  void SetBlockEnd(int32_t, int32_t v) override { Set32(240, v); }
  // A second pair of limits, stored apart from the block limits at 236 and 240. Changing one pair
  // leaves the other alone, and the frame total follows the block pair.
  int32_t GetRecordStart(int32_t) const override { return S32(224); }
  int32_t GetRecordEnd(int32_t) const override { return S32(228); }
  void SetRecordStart(int32_t, int32_t v) override { Set32(224, v); }
  void SetRecordEnd(int32_t, int32_t v) override { Set32(228, v); }
  int32_t GetShutterCode() const override;
  // Stored low byte first, unlike the 32-bit fields of this record: bytes 0x34 0x12 mean 4660. The
  // result is 0 to 65535.
  int32_t GetCameraSN() const override { return rec_.U16LE(1496); }
  int16_t GetUsedBlockCount() const override { return 1; }
  int16_t GetWhiteBalance() const override;
  // The second argument is the byte position of the colour within a preset: red 0, green 2, blue
  // 4, as each gain takes two bytes.
  uint16_t GetWBPresetR(int32_t preset) const override { return PresetGain(preset, 0); }
  uint16_t GetWBPresetG(int32_t preset) const override { return PresetGain(preset, 2); }
  uint16_t GetWBPresetB(int32_t preset) const override { return PresetGain(preset, 4); }
  int16_t GetGain() const override;
  int16_t GetEnhance() const override;
  int16_t GetGamma() const override;
  // The word works as an off switch: 0 means full chroma, 100, and any other value means 0.
  int16_t GetChroma() const override { return rec_.U16(716) == 0 ? 100 : 0; }

  std::string RecordedTimeText(const BaseGen* gen, const BaseFsz* fsz, int32_t block,
                               uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                               uint16_t exposureFlag) const override;
  std::string RecordedStampText(const BaseGen* gen, const BaseFsz* fsz, int32_t block,
                                uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                                uint16_t exposureFlag) const override;
  std::string BlockRecordListText(const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                                  uint32_t frameRate, uint8_t rateUnit, uint16_t blockMode,
                                  uint16_t exposureFlag, int32_t frame) const override;
  std::string BlockOffsetRangeText(const BaseGen* gen, const BaseFsz* fsz, uint32_t frameRate,
                                   uint8_t rateUnit, uint16_t blockMode,
                                   uint16_t exposureFlag) const override;
  std::string TriggerTimeListText() const override;
  std::string FrameTimeText(int32_t block, int32_t frame, int32_t triggerOffset,
                            const BaseGen* gen, const BaseFsz* fsz, const BaseETime* etime,
                            uint16_t exposureFlag, int32_t* shutterNumerator,
                            int32_t* shutterDenominator) const override;

  // Added: index into the frame-size section's shutter table, -1 without one.
  virtual int16_t GetShutterIndex() const;

  // Colour weights of the current colour mode: 24 bytes at 1288 + 24 x mode,
  // mode being the word at 734 read low byte first. False (and zeros) when
  // that lies outside the record.
  bool GetColourWeights(std::array<uint8_t, 24>& out) const;

  std::span<const uint8_t> Record() const override { return rec_.Bytes(); }
  // Year of the stored start time, from its byte within the century.
  int32_t GetStartYear() const;

 protected:
  // Starts with a record of full size but no payload, so that BuildFromScene has a place to write
  // to. The attribute is set here because no section supplies one on this path.
  JoPlay() : rec_(kRecordSize, nullptr, 0) { attribute_ = 0x3200; }
  void BuildFromScene(const uint8_t* p, std::size_t n);
  // Together with Set32 this keeps negative frame numbers intact: -5 is stored as 0xFFFFFFFB and
  // reads back as -5.
  int32_t S32(std::size_t off) const { return static_cast<int32_t>(rec_.U32(off)); }
  void Set32(std::size_t off, int32_t v) { rec_.SetU32(off, static_cast<uint32_t>(v)); }
  // One helper serves all three colours, so a preset number is judged in the same way for each of
  // them.
  uint16_t PresetGain(int32_t preset, std::size_t colour) const;
  std::string CompactJoTime() const;

  SectionRecord rec_;
};

class Vd6Play : public JoPlay {
 public:
  Vd6Play(const uint8_t* p, std::size_t n) : JoPlay(p, n) {}
  // Hides JoPlay::FromScene, whose result would be a JoPlay and would report the shutter in the
  // wrong way for these recordings.
  static Vd6Play FromScene(const uint8_t* p, std::size_t n);

  // A fixed negative code in place of a stored speed; the usable information is the index below,
  // which refers to the shutter table of the frame-size section.
  int32_t GetShutterCode() const override { return -2; }
  // Read low byte first and narrowed to signed: bytes 0xFF 0xFF give -1, the same answer as having
  // no index.
  int16_t GetShutterIndex() const override { return static_cast<int16_t>(rec_.U16LE(1494)); }

 private:
  Vd6Play() = default;
};

// Has no record, so the setters change members and nothing can be written back to stored bytes.
// The three constructor arguments are the first frame, the last frame and the colour type.
class RawPlay : public BasePlay {
 public:
  RawPlay(int32_t firstFrame, int32_t lastFrame, int16_t colourType);

  uint32_t GetTag() const override { return SectionTag("PLAY"); }
  uint32_t GetSize() const override { return 0; }
  int32_t GetVersion() const override { return -1; }
  // Both ends are 0, so block 0 is the one valid block.
  Range<int16_t> GetValidBlockRange() const override { return Range<int16_t>(0, 0); }
  // Inclusive count in 64 bits, as in JoPlay: frames 0 to 99 make 100.
  int32_t GetTotalFrames() const override { return ClampFrames(int64_t(blockEnd_) - blockBegin_ + 1); }
  std::string RecordedTimeText(const BaseGen*, const BaseFsz*, int32_t, uint32_t, uint8_t,
                               uint16_t, uint16_t) const override;
  std::string RecordedStampText(const BaseGen*, const BaseFsz*, int32_t, uint32_t, uint8_t,
                                uint16_t, uint16_t) const override;
  std::string BlockRangeListText(const BaseGen* gen, const BaseFsz* fsz, uint32_t frameRate,
                                 uint8_t rateUnit, uint16_t blockMode,
                                 uint16_t exposureFlag) const override;
  std::string BlockOffsetRangeText(const BaseGen* gen, const BaseFsz* fsz, uint32_t frameRate,
                                   uint8_t rateUnit, uint16_t blockMode,
                                   uint16_t exposureFlag) const override;
  std::string TriggerTimeListText() const override;
  int16_t GetTriggerSelect() const override { return -1; }
  int32_t GetTriggerValue() const override { return 0; }
  int32_t GetBlockBegin(int32_t) const override { return blockBegin_; }
  int32_t GetBlockEnd(int32_t) const override { return blockEnd_; }
  void SetBlockBegin(int32_t, int32_t v) override { blockBegin_ = v; }
  void SetBlockEnd(int32_t, int32_t v) override { blockEnd_ = v; }
  int32_t GetRecordStart(int32_t) const override { return recordStart_; }
  int32_t GetRecordEnd(int32_t) const override { return recordEnd_; }
  void SetRecordStart(int32_t, int32_t v) override { recordStart_ = v; }
  void SetRecordEnd(int32_t, int32_t v) override { recordEnd_ = v; }
  // A constant code, matched by a numerator of -1 over 1, since no shutter setting comes with the
  // constructor's arguments. The denominator is 1 and not 0, so dividing by it is possible.
  int32_t GetShutterCode() const override { return -11; }
  int32_t GetShutterNumerator() const override { return -1; }
  int32_t GetShutterDenominator() const override { return 1; }
  bool IsMultiBlock() const override { return GetNumBlocks() > 1; }
  int16_t GetColorType() const override { return colourType_; }
  int16_t GetWhiteBalance() const override;
  int16_t GetGain() const override;
  int16_t GetEnhance() const override;
  int16_t GetGamma() const override;
  int16_t GetKnee() const override;
  int16_t GetChroma() const override;

  // Declared anew and not as an override, so it is reached through a RawPlay. Its marker is -9999,
  // whereas JoPlay uses -1; a test for one does not catch the other.
  virtual int16_t GetShutterIndex() const { return -9999; }

 private:
  // These have no initialisers, so the constructor must set all four; otherwise the getters would
  // read indeterminate values.
  int32_t recordStart_, recordEnd_, blockBegin_, blockEnd_;
  int16_t colourType_;
  int16_t whiteBalance_ = -1;
  int16_t gain_ = 0, enhance_ = 0, gamma_ = 0;
  int16_t knee_ = 1;
  // Also without an initialiser, unlike the settings above it, so its value has to come from the
  // constructor.
  int16_t chroma_;
};
