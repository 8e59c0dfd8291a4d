// The converters of conversion class 4: the Qx and Vq processor converters
// with their pixel work moved to the graphics card through GPUBaseFc.
#pragma once

#include "gpulib/GPUBaseFc.h"
#include "pipeline/QxFc.h"
#include "pipeline/VqFc.h"

class QxGPUFc : public QxFc, public GPUBaseFc {
 public:
  // Throws GPUFcException 222 when the machine has no usable device.
  QxGPUFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz, BaseDefect* defectSec, int convClass);
  ~QxGPUFc() override;

  void init() override;
  bool CreateProxy() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  void GetBitmapInfo(BitmapInfoHeader& out) const override;
  bool SetConvertAngle(int16_t angle) override;
  void SetHue(int16_t value) override;
  int16_t GetYMin() const override { return 16; }
  int16_t GetYMax() const override { return 255; }
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override {
    return RGB2RBGainD(r, g, b, rg, bg);
  }
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override {
    return RB2RGBGainD(rg, bg, r, g, b);
  }
  // The model the recording's device type selects (213 when none).
  CudaModel Model() const;
};

class VqGPUFc : public VqFc, public GPUBaseFc {
 public:
  VqGPUFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz, int convClass);
  ~VqGPUFc() override;

  void init() override;
  bool CreateProxy() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  void GetBitmapInfo(BitmapInfoHeader& out) const override;
  bool SetConvertAngle(int16_t angle) override;
  void SetHue(int16_t value) override;
  int16_t GetYMin() const override { return 16; }
  int16_t GetYMax() const override { return 255; }
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override {
    return RGB2RBGainD(r, g, b, rg, bg);
  }
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override {
    return RB2RGBGainD(rg, bg, r, g, b);
  }
  CudaModel Model() const;
};
