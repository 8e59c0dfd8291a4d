// The CUDA converter's face to the worker: the parameters the converter's
// thread writes, the request records, the camera models and the converter
// interface that a backend (the device module) implements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Parameters of the CUDA converter that the converter's thread writes between
// requests, while the worker is idle.
struct CudaParams {
  int32_t rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int32_t angle = 0;
  int32_t hue = 0;
  float hueSin = 0.0f, hueCos = 1.0f;
  float wbGain[3] = {1.0f, 1.0f, 1.0f};
  float chroma = 128.0f;
  float contrast = 1.0f;
  int32_t brightness = 0;
  int32_t fpnBlackOffset = 0;
  uint8_t lpfOn = 0;
  uint8_t defectMode2 = 0;
  uint8_t matrixOn = 0;
  int32_t lutKind = 0;
  int32_t depth = 10, clipMin = 0, clipMax = 1023;
  int32_t matrix[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint8_t wbLimits[6] = {0, 0, 0, 0, 0, 0};
  int32_t fpnLevel = 0;
  int32_t outputType = 3;
};

// Request kinds the worker serves.
enum GpuRequestKind : int32_t {
  kReqSetLutYRGB = 1,
  kReqSetEnhCoefH = 2,
  kReqSetEnhCoefV = 3,
  kReqSetFpn = 6,
  kReqUploadFrame = 7,
  kReqConvert = 8,
  kReqGetBayer1 = 9,
  kReqGetBayer2 = 10,
  kReqSetDefects = 11,
  kReqGetFrameWB = 12,
  kReqGetFrameWB2 = 13,
  kReqGetAreaWB = 14,
};

struct GpuRequest {
  int32_t kind = 0;
  void* data = nullptr;
  uint32_t size = 0;
  // Request-specific values: FPN width and height, or the sample window.
  int32_t param[4] = {0, 0, 0, 0};
  float* gains = nullptr;  // three floats out, for the statistics
};

// A defect point in sensor coordinates.
struct DefectXY {
  int32_t x = 0, y = 0;
};

// Camera models, one proxy class each.
enum class CudaModel { QxJ7, Qx7300, QxJ8, QxLT3QD9, Vq4, Vq2 };
const char* CudaProxyName(CudaModel model);

// What a proxy is created with.
struct CudaProxySpec {
  CudaModel model = CudaModel::QxJ7;
  int32_t dispWidth = 0, dispHeight = 0;
  int32_t fullWidth = 0, fullHeight = 0;
  int32_t pixelBits = 10;
  bool colour = true;
  std::string deviceName;
  int32_t alignment = 0;    // Vq2 only
  uint16_t fileParam = 0;   // Vq2 only
};
// The full sensor size and pixel bit length fixed by each model.
CudaProxySpec MakeProxySpec(CudaModel model, int32_t dispWidth, int32_t dispHeight, bool colour,
                            int32_t vqPixelBits, int32_t alignment);

// The CUDA converter of one camera model. Runs only on its worker; every
// operation throws a kzvException (CudaRuntimeException for the runtime's
// failures) when it cannot do its work.
class CCudaFc {
 public:
  virtual ~CCudaFc() = default;
  virtual void SetLutYRGB(const void* data, uint32_t size) = 0;
  virtual void SetEnhCoefH(const void* data, uint32_t size) = 0;
  virtual void SetEnhCoefV(const void* data, uint32_t size) = 0;
  virtual void SetLutU(const void* data, uint32_t size) = 0;
  virtual void SetLutV(const void* data, uint32_t size) = 0;
  virtual void SetFpn(const void* data, uint32_t width, uint32_t height) = 0;
  virtual void UploadFrame(const void* data, uint32_t size) = 0;
  virtual void Convert(void* out, uint32_t size) = 0;
  virtual void GetBayer1(void* out, uint32_t size) = 0;
  virtual void GetBayer2(void* out, uint32_t size) = 0;
  virtual void SetDefects(const uint32_t* list, uint32_t count) = 0;
  virtual void GetFrameWB(float* r, float* g, float* b) = 0;
  virtual void GetFrameWB2(float* r, float* g, float* b) = 0;
  virtual void GetAreaWB(int32_t x, int32_t y, int32_t w, int32_t h, float* r, float* g, float* b) = 0;
  CudaParams params;
};

namespace zen::gpu {
// Makes the CUDA converter of a model on the worker. The default loads the
// device module libzen_gpu_cuda.so from the converter's folder (kzvException
// 9999 when it is missing); tests put a fake or the host backend in its place.
using ConverterMaker = std::function<std::unique_ptr<CCudaFc>(const CudaProxySpec&)>;
ConverterMaker SetConverterMaker(ConverterMaker maker);
std::unique_ptr<CCudaFc> MakeConverter(const CudaProxySpec& spec);
}  // namespace zen::gpu
