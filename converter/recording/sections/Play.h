// Recording-conditions section objects (PLAY). Only the reads the converters
// make at initialisation are declared so far; the series classes and the block
// table complete this interface.
#pragma once

#include <cstdint>

class BasePlay {
 public:
  virtual ~BasePlay() = default;
  virtual uint32_t GetTag() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual int32_t GetVersion() const = 0;
  virtual int16_t GetLutSel() const { return -1; }
  virtual int32_t GetSensorTemp() const { return -1; }
  virtual int16_t GetColorType() const { return 0; }
  virtual int16_t GetWhiteBalance() const { return -1; }
  virtual uint16_t GetWBPresetR(int32_t) const { return 0; }
  virtual uint16_t GetWBPresetG(int32_t) const { return 0; }
  virtual uint16_t GetWBPresetB(int32_t) const { return 0; }
  virtual int16_t GetGain() const { return -1; }
  virtual int16_t GetEnhance() const { return -1; }
  virtual int16_t GetGamma() const { return -1; }
  virtual int16_t GetKnee() const { return 0; }
  virtual int16_t GetChroma() const { return -1; }

  uint32_t GetAttribute() const { return attribute_; }
  void SetAttribute(uint32_t a) { attribute_ = a; }

 protected:
  BasePlay() = default;
  uint32_t attribute_ = 0;
};
