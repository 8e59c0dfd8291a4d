// The abstract converter: parameter state, working planes, conversion window
// and rotation, and the stage objects of the processor pipeline. Concrete
// converters implement SetImage, conv, CreateGamma, CreateEnhance and MakeLut.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kzvLib/Utility/kzvException.h"
#include "pipeline/Awb.h"
#include "pipeline/BayerFC.h"
#include "pipeline/Defect.h"
#include "pipeline/Enhance.h"
#include "pipeline/FcParams.h"
#include "pipeline/FpnFilter.h"
#include "pipeline/Gamma.h"
#include "pipeline/Output.h"
#include "pipeline/RowPool.h"
#include "pipeline/WorkPlane.h"
#include "zen/dib/dib.h"

class BaseGen;
class BasePlay;
class BaseDsp;
class BaseFpn;
class BaseFsz;
class BaseDefect;

class BaseFc {
 public:
  class WBParam {
   public:
    WBParam() = default;
    WBParam(uint16_t R, uint16_t G, uint16_t B, uint16_t D) : scale(D) { Update(R, G, B, D); }
    virtual ~WBParam() = default;
    void Update(uint16_t R, uint16_t G, uint16_t B, uint16_t D) {
      if (D == 0) {
        r = g = b = 1.0;
        return;
      }
      r = double(R) / D;
      g = double(G) / D;
      b = double(B) / D;
    }
    double r = 1.0, g = 1.0, b = 1.0, scale = 65536.0;
  };

  BaseFc();
  BaseFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
         const BaseFsz* fsz, BaseDefect* defectSec, int convClass);
  virtual ~BaseFc();
  BaseFc(const BaseFc&) = delete;
  BaseFc& operator=(const BaseFc&) = delete;

  virtual void SetDepth(int16_t) {}
  virtual void SetAlignment(int v) { alignment = v; }
  virtual int GetAlignment() const { return alignment; }
  virtual void SetConvOffs(int16_t x, int16_t y);
  virtual void SetConvSize(int16_t w, int16_t h);
  virtual bool SetSensorAngle(int16_t angle);
  virtual bool SetConvertAngle(int16_t angle);
  virtual void init();
  virtual void SetImage(const uint8_t* frame) = 0;
  virtual void conv(uint8_t* out) = 0;
  virtual void GetBitmapInfo(BitmapInfoHeader& out) const;
  virtual int conv2(uint8_t*, int16_t) { return 333; }
  virtual void AllocBuffers();
  virtual void CreateGamma() = 0;
  virtual void CreateEnhance() = 0;
  virtual void InitParam();
  virtual uint16_t* GetBayerBuf() { return raw.empty() ? nullptr : raw.data() + width + 1; }
  virtual uint16_t* GetYData() { return yPlane.empty() ? nullptr : yPlane.data(); }
  // Samples the luminance plane holds, for readers that must stay inside it.
  std::size_t GetYSamples() const { return yPlane.size(); }
  virtual int16_t GetYMin() const { return 64; }
  virtual int16_t GetYMax() const { return 1023; }
  virtual int16_t GetRawPixel(int16_t, int16_t) const { return -1; }
  virtual int16_t GetFpnPixel(int16_t, int16_t) const { return -1; }
  virtual int16_t GetPixelColor(int16_t, int16_t) const { return -1; }
  virtual void LoadRawFrame(uint16_t*) {}
  virtual void MakeLut() = 0;
  virtual void SetInGainR(int v);
  virtual void SetInGainG(int v);
  virtual void SetInGainB(int v);
  virtual void SetInGainDenom(int v);
  virtual void SetInputGain(int r, int g, int b, int denom);
  virtual int16_t SetDbGainNum(int v);
  virtual void SetDbGainDenom(int v);
  virtual void SetGainY(int v) { params.yGain = v; }
  virtual void SetGainYDenom(int v);
  virtual void SetContrast(int16_t v) { contrast = v; }
  virtual void SetSetupR(int v);
  virtual void SetSetupG(int v);
  virtual void SetSetupB(int v);
  virtual void SetSetupY(int v) { params.setupY = v; }
  virtual void SetBrightness(int16_t v) { brightness = v; }
  virtual void SetOffsetR(int v);
  virtual void SetOffsetG(int v);
  virtual void SetOffsetB(int v);
  virtual void SetCrGain(int v);
  virtual void SetCbGain(int v);
  virtual void SetCrClip(int v);
  virtual void SetCbClip(int v);
  virtual void SetAwbFrame() {}
  virtual void SetAwbFrame2() {}
  virtual void SetWB(int type);
  virtual void SetWBGainR(double v);
  virtual void SetWBGainG(double v);
  virtual void SetWBGainB(double v);
  virtual void SetChromaSel(int16_t v);
  virtual void SetChromaGain(int16_t v);
  virtual void SetHue(int16_t v);
  virtual int IsEnableDefect() const { return defect.correctType; }
  virtual void SetEnableDefect(int v) { defect.correctType = v; }
  virtual bool IsEnableFPN() const { return enableFpn; }
  virtual void SetEnableFPN(bool v) { enableFpn = v; }
  virtual bool IsEnableLPF() const { return enableLpf; }
  virtual void SetEnableLPF(bool v) { enableLpf = v; }
  virtual void SetGain(int code);
  virtual int16_t GetLutSel() const { return lutSel; }
  virtual bool SetCustomLut(int16_t, int16_t, int16_t) { return false; }
  virtual bool GetCustomLut(int16_t&, int16_t&, int16_t&) const { return false; }
  virtual void SetGamma(int v) { gamma = v; }
  virtual void SetGammaCoef(float c);
  virtual void SetKnee(int v) { knee = v; }
  virtual void SetEnh(int v) { enh = v; }
  virtual void SetMatrixCorrect(int v) { matrixCorrect = v; }
  virtual bool RGB2RBGain(double, double, double, double&, double&) const { return false; }
  virtual bool RB2RGBGain(double, double, double&, double&, double&) const { return false; }
  virtual void SetFpnBlackOffset(int v) { fpnBlackOffset = uint16_t(v); }
  virtual int16_t SetLutSel(int16_t v) { return lutSel = v; }
  virtual int GetAwbKind() const;
  // Bytes of one packed frame that SetImage reads from the pointer it is
  // given; the converter object checks the frame holds them first.
  virtual uint32_t GetPackedFrameBytes() const = 0;
  // White-balance sample window and the automatic loop (colour only).
  virtual void SetAwbSamplePos(int16_t x, int16_t y);
  virtual void SetAwbSampleRange(int16_t w, int16_t h);
  virtual void StoreAwbGain();

  bool IsMonochrome() const;
  void SetAwbRunning(bool on);
  bool IsAwbSettled() const { return awb.IsSettled(); }
  void GetAwbSamplePos(int& x, int& y) const;
  void GetAwbSampleRange(int16_t& w, int16_t& h) const;
  void GetConvOffs(int16_t& x, int16_t& y) const;
  void GetConvSize(int16_t& w, int16_t& h) const;
  int GetOutputAngle() const { return (convertAngle + sensorAngle) % 360; }
  int GetDepthBits() const { return depth12 == 1 ? 12 : 10; }
  void GetCurrentWBGain(double& r, double& g, double& b) const;
  static int GetMaxOpenCount();
  bool IsCpuConverter() const { return kind == 1 || kind == 4 || kind == 5 || kind == 10; }
  bool IsKRDConverter() const { return kind == 2 || kind == 6 || kind == 11 || kind == 15; }
  bool IsRWKConverter() const { return kind == 3 || kind == 7; }
  bool IsGPUConverter() const { return kind == 12 || kind == 13; }

  // Output, rotation and row operations.
  int DisplayRows() const;
  void CopyRotated(uint8_t* buffer) const;
  // The convW x display-rows picture of src (rows of DibStride(convW)) turned
  // by the output angle into out, rows of the turned width's stride.
  void CopyRotatedFrom(uint8_t* out, const uint8_t* src) const;
  void OutputLineDoubled(uint8_t* out, const uint8_t* src) const;
  void OutputStretched(uint8_t* out, const uint8_t* src) const;
  void AddFields(uint16_t* out, const uint16_t* a, const uint16_t* b, int x0, int y0, int w,
                 int h, int offset) const;
  static void FlipRows16(uint16_t* frame, int rows, int width);
  // Row-split workers for the pixel-independent stages; 1 runs everything on
  // the caller's thread. The pool is made here, never per frame.
  void SetThreads(int n);
  int GetThreads() const { return pool ? pool->Threads() : 1; }
  // Row bands for an interactive converter: one per processor, at most 8
  // (past that the bands are too short to pay for their start).
  static int DefaultThreads();
  // True when SetImage and conv split their work across the row bands.
  virtual bool DevelopsInBands() const { return false; }
  // A bitmap handle holding the current DIB rows (0 when it cannot be made);
  // the caller owns it.
  zen::BitmapId GetHBitmap() const;
  // conv into the DIB, then replaces the previous handle with a new one.
  zen::BitmapId ConvertToHBitmap();
  // Bytes per output row for the header GetBitmapInfo reports.
  size_t OutputStride() const;
  uint8_t* GetDib() { return dib.data(); }
  const uint16_t* GetPlanes() const { return planesBuf.empty() ? nullptr : planesBuf.data() + 1; }
  const uint16_t* GetRaw() const { return raw.data(); }
  size_t GetDibSize() const { return dib.size(); }

  // State (read by the converter object through these members).
  WBParam wbGains[8];
  zen::BitmapId hBitmap = 0;
  double reqGainR = 1.0, reqGainG = 1.0, reqGainB = 1.0;
  int kind = 0;
  int16_t convClassCopy = 0;
  int width = 0, height = 0;
  bool cpuPlanes = true;
  int gainCode = 0;
  int enh = 0;
  int gamma = 0;
  int wbType = 0;
  int knee = 0;
  int16_t chroma = 100, chromaSel = 100, chromaGain = 100;
  int16_t hue = 0, hueSet = 0;
  int16_t offsetR = 0, offsetG = 0, offsetB = 0;
  int16_t dbGainNum = 128, dbGainDenom = 128;
  int16_t brightness = 0;
  int16_t contrast = 100;
  bool initialised = false;
  bool awbRunning = false;
  bool enableFpn = true;
  bool enableLpf = false;
  int awbSampling = 0;
  int16_t convertAngle = 0, sensorAngle = 0;
  int convClass = 1;
  int matrixCorrect = 1;
  bool vqFirstRevision = false;
  int16_t lutSel = 0;
  BayerFC bayer;
  std::unique_ptr<CGamma> gammaCurves[3];
  std::unique_ptr<CEnhance> enhance;
  std::unique_ptr<FpnFilter> fpnFilter;
  // Set by init when the recording's FPN section cannot be used as it is
  // (correction turned off, a type that corrects nothing, or a table that
  // covers only some of the frame's rows), naming the field; empty
  // otherwise. The callers tell the user.
  std::string fpnNotice;
  T3QxFcParams params;
  LPF lpf;
  CDefect defect;
  AWB awb{128, 128, 128};
  std::unique_ptr<AwbSample> awbSample = std::make_unique<AwbSample>();
  int16_t convX = 0, convY = 0, convW = 0, convH = 0;
  uint16_t fpnBlackOffset = 0;
  int alignment = 0;
  int16_t depth12 = 0;

 protected:
  // Pass-through in place of an FPN filter whose tables do not cover the frame.
  void CheckFpnFilter();
  // Throws 215 when the conversion window leaves the frame.
  void CheckWindow() const;
  // Each colour curve, its gamma and knee types already set: the setup
  // shift, the dB gain times the selected white balance, the offset shift.
  void ShapeColourCurves(CGamma* const curves[3]) const;
  // Fixed-point factors of the colour pass: luminance offset and gain from
  // brightness and contrast, chroma and colour-difference gains, and the hue
  // rotation's cosine and sine, all x 128.
  struct ColourFactors {
    int Yoff, Yk, Ck, CrK, CbK, C, S;
  };
  ColourFactors GetColourFactors() const;
  // The selected white balance's R, G, B gains x 128.
  void GetWbWeights(int& r, int& g, int& b) const;
  // The defect filter's geometry over the raw plane, as init sets it.
  void SetupDefectGeometry();
  // The sample window over w x h planes with the header's preset 2 gains.
  void ResetAwbSample(int w, int h);
  // Sample window, loop planes and loop area over the conversion window.
  void ResetAwbGeometry();
  // The loop's start gains, limits and area, as init sets them.
  void InitAwb();
  // The loop's per-frame steps around a conversion; nothing unless awbRunning.
  void AwbFrameStart();
  void AwbFrameEnd();
  // True when every byte of rgb, the stacked planes, the LPF planes and
  // workA that the converter reads is written first by its own SetImage and
  // conv (the planes only after a SetImage: planesUnset says none ran since
  // AllocBuffers). AllocBuffers then takes them without clearing them.
  virtual bool PlanesWrittenBeforeRead() const { return false; }
  bool planesForWriting = false;
  bool planesUnset = true;
  // Planes taken without clearing hold no frame of this file before the
  // first SetImage: a reader before it sees zeros, as from fresh planes.
  void ClearUnsetPlanes();
  // What the last conv would have written the white-balanced planes (workB)
  // with: per colour the set-up and the weight x 128, over a w x h window.
  // Only the sample rectangle reads those planes, so a converter may leave
  // them to MakeWbPlanes, which writes them from the planes when pending.
  struct DeferredWb {
    bool pending = false;
    int setup[3] = {0, 0, 0};
    int weight[3] = {0, 0, 0};
    int w = 0, h = 0;
  };
  DeferredWb deferredWb;
  void MakeWbPlanes();
  std::chrono::steady_clock::time_point awbStart{};
  uint16_t* Planes() { return planesBuf.empty() ? nullptr : planesBuf.data() + 1; }
  uint16_t* Planes2() { return planes2.empty() ? nullptr : planes2.data(); }

  const BaseGen* gen = nullptr;
  const BasePlay* play = nullptr;
  const BaseDsp* dsp = nullptr;
  const BaseFpn* fpn = nullptr;
  const BaseFsz* fsz = nullptr;
  BaseDefect* defectSec = nullptr;

  WorkPlane<uint8_t> dib;
  WorkPlane<uint8_t> rgb;
  WorkPlane<uint16_t> raw;
  WorkPlane<uint16_t> planesBuf, planes2;
  WorkPlane<uint16_t> yPlane;
  WorkPlane<uint16_t> workA, workB;
  std::unique_ptr<RowPool> pool;
  // Runs fn over rows [0, rows) split across the pool.
  void ForRows(int rows, const std::function<void(int, int)>& fn) {
    if (pool) pool->Run(rows, fn); else fn(0, rows);
  }
};
