// Converters of the companding cameras: the half-line Qx heads (qxm3, qgm3)
// and the Jo series. Samples are expanded and re-compressed through tables,
// the luminance comes from pairs of raw samples, and the output is stretched
// or line-doubled vertically.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/BaseFc.h"
#include "pipeline/C5281Fc.h"
#include "pipeline/Lut.h"

class JoEnhance : public CEnhance {
 public:
  void SetLevel(int kind) override;
  int kind = 0;
};

class QxTovFc : public BaseFc {
 public:
  QxTovFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz, int convClass);

  void init() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  void GetBitmapInfo(BitmapInfoHeader& out) const override;
  void CreateGamma() override;
  void CreateEnhance() override;
  void MakeLut() override;
  void SetGamma(int v) override;
  void SetKnee(int v) override;
  void SetEnh(int level) override;
  uint32_t GetPackedFrameBytes() const override { return unpacker.GetPackedSize(); }

  static int EnhanceKind(int level);
  const CPreDecomp& PreDecomp() const { return preDecomp; }
  const CPost& Post() const { return post; }
  const CGamma& LumaCurve() const { return lumaCurve; }

 protected:
  // Offset taken off each raw pair's sum for the luminance.
  virtual int LumaOffset() const { return 16; }
  // Knee type for the gamma type in force.
  virtual int KneeTypeFor(int gammaType) const { return gammaType; }
  // Final rows into out from the upright rgb image, padded to the reported
  // width when turned.
  void Output(uint8_t* out);
  // The rows of src at the display height: stretched here.
  virtual void OutputRows(uint8_t* out, const uint8_t* src) const { OutputStretched(out, src); }
  // Geometry refusals before anything is allocated.
  virtual void CheckGeometry() const;
  // Borders, demosaic of the window and input gains (values 0..1023).
  void DevelopWindow();
  // Re-strides an output of display-row width to the reported width.
  void PadRotated(uint8_t* out, const std::vector<uint8_t>& tight) const;

  C5281Fc unpacker;
  CPreDecomp preDecomp;
  CPost post;
  JoGamma lumaCurve;
  const uint8_t* current = nullptr;
};

class JoFc : public QxTovFc {
 public:
  JoFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
       const BaseFsz* fsz, int convClass);

  void init() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  void LoadRawFrame(uint16_t* buffer) override;
  uint32_t GetPackedFrameBytes() const override { return samples; }

  // Demosaic weight of one (control, magnitude) pair of the recording.
  static int Weight(uint8_t control, uint8_t magnitude);
  std::vector<uint16_t> m_pBayerImg2;

 protected:
  int LumaOffset() const override;
  int KneeTypeFor(int gammaType) const override { return knee == 1 ? 3 : gammaType; }
  // Line-doubled on the Jo heads, stretched on VD6.
  void OutputRows(uint8_t* out, const uint8_t* src) const override;
  void CheckGeometry() const override;

 private:
  bool IsJoDevice() const;
  bool IsVd6Device() const;
  uint32_t samples = 0;
};
