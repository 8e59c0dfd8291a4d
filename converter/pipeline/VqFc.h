// Processor converters that run the Qx pipeline over other series' frames:
// the Vq heads, the T3 series and raw image files.
#pragma once

#include <cstdint>

#include "pipeline/C5281VqFc.h"
#include "pipeline/QxFc.h"

class VqFc : public QxFc {
 public:
  VqFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
       const BaseFsz* fsz, int convClass);
  VqFc(const BaseGen* gen, const BasePlay* play, const BaseFpn* fpn, const BaseFsz* fsz,
       int convClass);

  void init() override;
  void CreateGamma() override;
  void LoadRawFrame(uint16_t* buffer) override;
  int GetAwbKind() const override;
  virtual void SetFileParam(uint16_t word) { readoutWord = word; }
  virtual uint16_t GetFileParam() const { return readoutWord; }
  virtual uint16_t GetLutCode() const { return uint16_t(lutSel); }

  const C5281VqFc* GetVqUnpacker() const { return static_cast<const C5281VqFc*>(unpacker.get()); }
  uint16_t readoutWord = 0;

 protected:
  int OutputRotation() const override { return GetOutputAngle(); }

 private:
  void CheckVqGeometry() const;
};

class T3Fc : public QxFc {
 public:
  T3Fc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
       const BaseFsz* fsz, BaseDefect* defectSec, int convClass);
  void init() override;
  void LoadRawFrame(uint16_t* buffer) override;

 private:
  void CheckT3Geometry() const;
};

class RawFc : public QxFc {
 public:
  RawFc(const BaseGen* gen, const BasePlay* play, const BaseFpn* fpn, const BaseFsz* fsz,
        int convClass);
  void init() override;
  void LoadRawFrame(uint16_t* buffer) override;
  int16_t GetRawPixel(int16_t, int16_t) const override { return 0; }
  int16_t GetFpnPixel(int16_t, int16_t) const override { return 0; }

 protected:
  // Knee code 1 selects knee type 3, which these curves draw as type 1.
  int KneeTypeFor(int kneeCode) const override { return kneeCode == 1 ? 3 : 1; }
};

// Throws 219 naming a value of the recording that cannot be converted.
[[noreturn]] void FailGeometry(const char* source, const char* what, long long value);
