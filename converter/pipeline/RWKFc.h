// Class 3 converters: the Qx and T3 converters bound to the RWK conversion
// library. The Qx converter keeps its processor base's header handling,
// unpacking and FPN correction and hands every parameter and the bordered raw
// plane to the library; the T3 one never opens.
#pragma once

#include <cstdint>

#include "pipeline/QxFc.h"
#include "pipeline/VemFcDll.h"
#include "pipeline/VqFc.h"

class QxRWKFc : public QxFc, public RWKLibDll {
 public:
  QxRWKFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz, BaseDefect* defectSec);
  ~QxRWKFc() override;

  void SetAlignment(int word) override;
  void SetConvOffs(int16_t x, int16_t y) override;
  void SetConvSize(int16_t w, int16_t h) override;
  bool SetConvertAngle(int16_t angle) override;
  void init() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  void GetBitmapInfo(BitmapInfoHeader& out) const override;
  uint16_t* GetYData() override;
  int16_t GetYMin() const override { return 16; }
  int16_t GetYMax() const override { return 255; }
  void SetContrast(int16_t v) override;
  void SetBrightness(int16_t v) override;
  void SetAwbFrame() override;
  void SetAwbSamplePos(int16_t x, int16_t y) override;
  void SetAwbSampleRange(int16_t w, int16_t h) override;
  void SetWB(int index) override;
  void SetWBGainR(double v) override;
  void SetWBGainG(double v) override;
  void SetWBGainB(double v) override;
  void SetChromaSel(int16_t v) override;
  void SetChromaGain(int16_t v) override;
  void SetHue(int16_t v) override;
  bool IsEnableFPN() const override { return enableFpn; }
  void SetEnableFPN(bool flag) override;
  bool IsEnableLPF() const override;
  void SetEnableLPF(bool on) override;
  void SetGain(int code) override;
  void SetGamma(int code) override;
  void SetKnee(int code) override;
  void SetEnh(int code) override;
  void SetMatrixCorrect(int v) override;
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override;
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override;

  // FPN enable word as last handed to rwk_set_fpn (low byte of the flag).
  int SetEnableFPNWord(int flag);

 private:
  void CheckEnvironment();
  void UpdateOutHeader();
  void Name(const char* op) { Logf("QxRWKFc::%s()\n", op); }
  bool ColourCamera() const;
  void SendGains(const int32_t g[3], const char* fmt = "        rwk_set_rgbgain = %x, %x, %x\n");
  void WBGain(int channel, double v);
  void SetWindow(bool offs, int16_t a, int16_t b);
  void StoreAreaGains(const int32_t g[3]);
};

class T3RWKFc : public T3Fc, public RWKLibDll {
 public:
  T3RWKFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz, BaseDefect* defectSec);
  ~T3RWKFc() override;
  // Always fails: the library has no T3 camera type.
  void init() override;
};
