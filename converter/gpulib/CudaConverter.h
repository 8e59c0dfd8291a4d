// The CUDA converters of the six camera models over a GpuBackend: device
// buffers, table and frame uploads, the unpack steps, the two development
// pipelines, the white-balance statistics and the downloads. The same code
// drives the device module (CudaBackend) and the host backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpulib/CudaFc.h"
#include "gpulib/GpuBackend.h"

namespace zen::gpu {

// Device memory of one buffer; frees itself.
class CCudaDevMem {
 public:
  CCudaDevMem(GpuBackend& backend, size_t bytes);
  ~CCudaDevMem();
  CCudaDevMem(const CCudaDevMem&) = delete;
  CCudaDevMem& operator=(const CCudaDevMem&) = delete;
  void CopyTo(void* device) const;
  void Download(void* host) const;
  void DownloadPart(void* host, size_t length) const;
  void CopyFrom(const void* device);
  void Upload(const void* host);
  void UploadPart(const void* host, size_t length);
  void Clear();
  void* get() const { return data_; }
  size_t get_size() const { return bytes_; }
  template <class T>
  T* as() const { return static_cast<T*>(data_); }

 private:
  GpuBackend& backend_;
  void* data_ = nullptr;
  size_t bytes_ = 0;
};

// Page-locked host memory.
class CCudaHostMem {
 public:
  CCudaHostMem(GpuBackend& backend, size_t bytes);
  ~CCudaHostMem();
  CCudaHostMem(const CCudaHostMem&) = delete;
  CCudaHostMem& operator=(const CCudaHostMem&) = delete;
  void* get() const { return data_; }
  size_t get_size() const { return bytes_; }
  template <class T>
  T* as() const { return static_cast<T*>(data_); }

 private:
  GpuBackend& backend_;
  void* data_ = nullptr;
  size_t bytes_ = 0;
};

// A defect list on the device: (column << 16) | row entries.
class CCudaDevDefect : public CCudaDevMem {
 public:
  CCudaDevDefect(GpuBackend& backend, uint32_t num) : CCudaDevMem(backend, size_t(num) * 4), m_num(num) {}
  void UploadList(const std::vector<uint32_t>& list);
  uint32_t m_num;
};

// FPN window extraction and the Vq 8-to-10-bit table (host side of the device
// stages).
void BuildVq4Table(uint16_t table[256]);
void ExtractFpnVq(uint16_t* gains, int16_t* offsets, const uint16_t* source, int32_t sensorWidth,
                  int32_t sensorHeight, int32_t width, int32_t height, int32_t bitLength);
void ExtractFpnPlane(int16_t* out, const uint16_t* source, int32_t sensorWidth, int32_t sensorHeight, int32_t width,
                     int32_t height);
void ExtractFpnTwoPlanes(int16_t* offsets, uint16_t* gains, const uint16_t* source, int32_t sensorWidth,
                         int32_t sensorHeight, int32_t width, int32_t height);

// White-balance statistics over downloaded planes (pw x ph, signed samples);
// results in 1/128 units. Exposed for the oracle tests.
struct WbPlanes {
  const int16_t *R, *G, *B, *Y;
  int32_t pw, ph;
};
void FrameWBGains(const WbPlanes& p, int32_t depth, int32_t gains[3]);
void FrameWB2Gains(const WbPlanes& p, const uint8_t limits[6], int32_t depth, int32_t gains[3]);
// One pass of the iterative search: the sums of the gained colours whose
// luminance lies in the window.
void FrameWB2Pass(const WbPlanes& p, int32_t gainR, int32_t gainB, int32_t depth, int64_t sums[3]);
void AreaWBGains(const WbPlanes& p, int32_t x, int32_t y, int32_t w, int32_t h, int32_t gains[3]);

// The converter of one model over a backend it owns.
std::unique_ptr<CCudaFc> MakeCudaConverter(const CudaProxySpec& spec, std::unique_ptr<GpuBackend> backend);

// The default converter maker for the host backend (fcconv --gpu host, tests).
std::unique_ptr<CCudaFc> MakeHostConverter(const CudaProxySpec& spec);

}  // namespace zen::gpu
