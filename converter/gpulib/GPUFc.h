// The converters of conversion class 4: the Qx and Vq processor converters
// whose pixel work runs on the graphics card through GPUBaseFc. Each keeps
// its series converter's parameter state and mirrors every parameter into
// the CUDA converter; frames and tables go to the worker as requests.
#pragma once

#include <utility>

#include "gpulib/GPUBaseFc.h"
#include "pipeline/Enhance.h"
#include "pipeline/QxFc.h"
#include "pipeline/VqFc.h"

// The enhancement tables of the library's development: a 3-tap short and an
// 11-tap long kernel per level (divisor 10000); other levels keep the tables.
class KRDEnhance : public CEnhance {
 public:
  void SetLevel(int level) override;
  // Short table 3 entries, long table 11, leading entries kept.
  void SizeGpuTables();
  int level = 0;
};

// What the two GPU converters share; Series is QxFc or VqFc.
template <class Series>
class GpuSeriesFc : public Series, public GPUBaseFc {
 public:
  template <class... Args>
  explicit GpuSeriesFc(Args&&... args) : Series(std::forward<Args>(args)...), GPUBaseFc() {}
  ~GpuSeriesFc() override;

  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  void GetBitmapInfo(BitmapInfoHeader& out) const override;
  void AllocBuffers() override;
  void CreateGamma() override;
  void CreateEnhance() override;
  void MakeLut() override;
  int16_t SetLutSel(int16_t sel) override;
  void SetEnh(int code) override;
  void SetConvOffs(int16_t x, int16_t y) override;
  void SetConvSize(int16_t w, int16_t h) override;
  void SetHue(int16_t value) override;
  void SetContrast(int16_t value) override;
  void SetBrightness(int16_t value) override;
  void SetChromaSel(int16_t value) override;
  void SetChromaGain(int16_t value) override;
  void SetEnableDefect(int mode) override;
  void SetEnableLPF(bool flag) override;
  void SetMatrixCorrect(int flag) override;
  void SetFpnBlackOffset(int value) override;
  bool SetCustomLut(int16_t upper, int16_t lower, int16_t gamma) override;
  bool GetCustomLut(int16_t& upper, int16_t& lower, int16_t& gamma) const override;
  void SetWB(int type) override;
  void SetWBGainR(double v) override;
  void SetWBGainG(double v) override;
  void SetWBGainB(double v) override;
  void SetAwbFrame() override;
  void SetAwbSamplePos(int16_t x, int16_t y) override;
  void SetAwbSampleRange(int16_t w, int16_t h) override;
  uint16_t* GetBayerBuf() override;
  uint16_t* GetYData() override;
  int16_t GetYMin() const override { return 16; }
  int16_t GetYMax() const override { return 255; }
  // No processor planes: the pixel probes have nothing to read.
  int16_t GetRawPixel(int16_t, int16_t) const override { return -1; }
  int16_t GetFpnPixel(int16_t, int16_t) const override { return -1; }
  int16_t GetPixelColor(int16_t, int16_t) const override { return -1; }
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override {
    return RGB2RBGainD(r, g, b, rg, bg);
  }
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override {
    return RB2RGBGainD(rg, bg, r, g, b);
  }
  virtual void LoadDefects() = 0;

  KRDGamma* Tone() const;
  const float* ShortTable() const { return enhShort; }
  const float* LongTable() const { return enhLong; }

 protected:
  // The GPU part's set-up before the series' init, and after it.
  void GpuInitStart();
  void GpuInitEnd();
  // The FPN filter's tables when the model's device stage applies them and
  // they cover the frame; else neutral planes (null) and a trace line.
  void SendFpn(bool sendLevel);
  // Device FPN types the model applies.
  virtual bool FpnTypeApplies(int type) const = 0;
  // The sample window for the area statistics, cut at the frame edge.
  void CutWindow(int16_t& x, int16_t& y, int16_t& w, int16_t& h) const;
  void StoreAreaGains(int16_t x, int16_t y, int16_t w, int16_t h);
  void PushWbGains();
  bool IsColourCamera() const;
  // Device tone-table kind for the tone object's LUT type; -1 sends nothing.
  virtual int DeviceLutKind(int lutType) const;

  float enhShort[3] = {0, 0, 0};
  float enhLong[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool gpuReady = false;
};

class QxGPUFc : public GpuSeriesFc<QxFc> {
 public:
  // Throws GPUFcException 222 when the machine has no usable device.
  QxGPUFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz, BaseDefect* defectSec, int convClass);
  ~QxGPUFc() override;

  void init() override;
  bool CreateProxy() override;
  bool SetConvertAngle(int16_t angle) override;
  void LoadDefects() override;
  // The model the recording's device type selects (213 when none).
  CudaModel Model() const;

 protected:
  bool FpnTypeApplies(int type) const override;
};

class VqGPUFc : public GpuSeriesFc<VqFc> {
 public:
  VqGPUFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz, int convClass);
  ~VqGPUFc() override;

  void init() override;
  bool CreateProxy() override;
  bool SetConvertAngle(int16_t angle) override;
  void SetDepth(int16_t flag) override;
  void conv(uint8_t* out) override;
  int conv2(uint8_t* out, int16_t type) override;
  void LoadDefects() override;
  CudaModel Model() const;

 protected:
  bool FpnTypeApplies(int type) const override { return type == 9; }
  int DeviceLutKind(int lutType) const override;
};

extern template class GpuSeriesFc<QxFc>;
extern template class GpuSeriesFc<VqFc>;
