// The GPU converters' link to the graphics card: a worker proxy that owns the
// CUDA converter of the camera model, request wrappers that check every
// reply, parameter writers into the CUDA converter, the output header and the
// defect packing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kzvLib/Utility/kzvException.h"
#include "pipeline/Output.h"

#include "gpulib/CudaProxy.h"

namespace zen::gpu {
// Makes the proxy of a model. The default loads the device module
// libzen_gpu_cuda.so from the converter's folder; tests put a fake in its
// place. Returns the previous maker; an empty maker restores the default.
using ProxyMaker = std::function<std::unique_ptr<CCudaProxy>(const CudaProxySpec&)>;
ProxyMaker SetProxyMaker(ProxyMaker maker);
std::unique_ptr<CCudaProxy> MakeProxy(const CudaProxySpec& spec);
}  // namespace zen::gpu

class GPUBaseFc {
 public:
  // Throws GPUFcException 222 when the machine has no usable device.
  GPUBaseFc();
  virtual ~GPUBaseFc();
  GPUBaseFc(const GPUBaseFc&) = delete;
  GPUBaseFc& operator=(const GPUBaseFc&) = delete;

  // Reads GPUDevice, creates and starts the proxy, fills the header; any
  // failure is 220.
  virtual void init();
  virtual bool CreateProxy() = 0;

  // Request wrappers: 221 when the reply is not 0.
  void SetImage(const uint8_t* raw, uint32_t bytes);
  void conv(uint8_t* out, uint32_t bytes);
  void GetBayerBuf(void* host, uint32_t bytes);
  void GetYData(void* host, uint32_t bytes);
  void SetDefect(const std::vector<DefectXY>& list);
  void SetLut(const uint16_t* table, uint32_t bytes);
  void SetEnhanceCoef(float* shortTable, uint32_t shortBytes, float* longTable, uint32_t longBytes);
  void SetFpn(const void* data, int32_t fpnWidth, int32_t fpnHeight);
  void GetFrameWB(float& r, float& g, float& b);
  void GetAreaWB(int16_t left, int16_t top, int16_t w, int16_t h, float& r, float& g, float& b);
  void GetBitmapInfo(BitmapInfoHeader& out) const;
  int16_t GetYMin() const { return 16; }
  int16_t GetYMax() const { return 255; }

  // Parameter writers.
  void SetRect(int16_t left, int16_t top, int16_t width, int16_t height);
  void SetRotation(int32_t angle);
  void SetHue(int16_t value);
  void SetWBGain(float r, float g, float b);
  void SetChroma(int16_t value);
  void SetContrast(int16_t value);
  void SetBrightness(int16_t value);
  void SetFpnBlackOffset(int16_t value);
  void SetEnableLPF(int32_t flag);
  void SetEnableDefect(uint8_t mode2);
  void SetMatrixCorrect(int32_t flag);
  void SetLutKind(int32_t value);
  void SetDRange(int32_t mode);
  void SetDepth(int32_t bits);
  void SetRgbMatrix(const int32_t values[9]);
  void SetWBLimits(uint32_t low, uint16_t high);
  void SetFpnLevel(int32_t level);

  static bool RGB2RBGainD(double r, double g, double b, double& rg, double& bg);
  static bool RB2RGBGainD(double rg, double bg, double& r, double& g, double& b);

  CCudaProxy* GetProxy() const { return proxy.get(); }
  const std::string& GetDeviceName() const { return deviceName; }

 protected:
  int32_t rotation = 0;
  int32_t wbKind = 1;
  BitmapInfoHeader header{};
  std::unique_ptr<CCudaProxy> proxy;
  std::string deviceName;

 private:
  void Check(int result, int line) const;
};

// The packed defect entries for a recorded window centred on the sensor:
// (column << 16) | row inside the window; points outside are skipped.
std::vector<uint32_t> PackDefects(const std::vector<DefectXY>& list, int32_t fullWidth, int32_t fullHeight,
                                  int32_t recWidth, int32_t recHeight);
