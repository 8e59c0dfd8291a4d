// DSP-parameter section objects (DSPP, or the colour matrix of the later Vq
// recording conditions).
#pragma once

#include <cstdint>
#include <span>

#include "sections/SectionRecord.h"

class BaseDsp {
 public:
  virtual ~BaseDsp() = default;
  virtual uint32_t GetTag() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual int32_t GetHeaderSize() const = 0;

  uint32_t GetAttribute() const { return attribute_; }
  void SetAttribute(uint32_t a) { attribute_ = a; }
  std::span<const uint8_t> Record() const { return rec_.Bytes(); }
  std::size_t PayloadLength() const { return rec_.PayloadLength(); }
  bool IsShort() const { return rec_.IsShort(); }

 protected:
  BaseDsp() = default;
  uint32_t attribute_ = 0;
  SectionRecord rec_;
};

class QxDsp : public BaseDsp {
 public:
  static constexpr std::size_t kRecordSize = 316;
  // Copies the first 80 bytes, and the tables behind them when the layout
  // flag at 60 says the record carries them.
  QxDsp(const uint8_t* p, std::size_t n);
  uint32_t GetTag() const override { return SectionTag("DSPP"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetHeaderSize() const override { return 256; }
  // Channel-table entry i (0 to 3); 0 for any other index.
  virtual uint16_t GetChannelGain1(int32_t i) const { return Gain(i, 0); }
  virtual uint16_t GetChannelGain2(int32_t i) const { return Gain(i, 1); }
  virtual uint16_t GetChannelGain3(int32_t i) const { return Gain(i, 2); }

 protected:
  QxDsp();
  uint16_t Gain(int32_t i, int channel) const;
};

class T3Dsp : public QxDsp {
 public:
  T3Dsp(const uint8_t* p, std::size_t n) : QxDsp(p, n) {}
  // Stands in for a missing DSP section: no record content.
  T3Dsp() = default;
};

class VqDsp : public BaseDsp {
 public:
  // First revision: the 80-byte DSPP payload.
  VqDsp(const uint8_t* p, std::size_t n);
  // Later revisions: the colour matrix of the recording-conditions payload
  // (bytes 1672 to 1691).
  static VqDsp FromPlay(const uint8_t* play, std::size_t n);

  uint32_t GetTag() const override { return SectionTag("DSPP"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetHeaderSize() const override { return 256; }

  bool HasRgbMatrix() const { return rec_.U32(56) & 1u; }
  // The nine signed big-endian coefficients at 62 of the DSP record.
  bool GetRgbMatrix(int32_t out[9]) const;
  // The nine at 2 of the matrix record of the recording conditions.
  bool GetRgbMatrix2(int32_t out[9]) const;
  uint16_t GetMatrixFlags() const { return mat_.U16(0); }
  std::span<const uint8_t> RgbMatRecord() const { return mat_.Bytes(); }
  bool IsMatrixShort() const { return mat_.IsShort(); }

 private:
  VqDsp();
  SectionRecord mat_;
};

class JoDsp : public BaseDsp {
 public:
  JoDsp() = default;
  uint32_t GetTag() const override { return SectionTag("DSPP"); }
  uint32_t GetSize() const override { return 0; }
  int32_t GetHeaderSize() const override { return 0; }
};
