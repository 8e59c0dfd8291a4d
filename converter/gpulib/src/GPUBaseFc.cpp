/*
 * Drives one CUDA proxy for the frame converters: it chooses the proxy for a camera model, starts
 * it, and turns calls into either writes to the proxy's parameter block or request records passed
 * through Send. A non-zero answer to a request becomes an exception with code 221. init has to
 * succeed before the parameter setters are used, because they work directly on the proxy's block,
 * whereas a request without a proxy ends as an ordinary request error. The free functions at the
 * top and in the middle prepare the proxy's specification and its list of defects.
 */
#include "gpulib/GPUBaseFc.h"

#include <cmath>
#include <mutex>

#include "gpulib/GpuEnvironment.h"
#include "kzvLib/Utility/WinRegs.h"
#include "zen/base/lasterror.h"
#include "zen/base/trace.h"

namespace {

constexpr char kSource[] = "GPUBaseFc";

[[noreturn]] void Throw(int32_t code, const char* message, int line) {
  throw GPUFcException(code, message, zen::GetLastError(), kSource, line);
}

// Held only while the maker is swapped or copied. MakeProxy calls its copy after the lock is
// released, so a maker that itself calls SetProxyMaker does not deadlock.
std::mutex g_makerLock;
// The function-local static is built on first use, so a maker can be installed from another file's
// static initialiser.
zen::gpu::ProxyMaker& Maker() {
  static zen::gpu::ProxyMaker maker;
  return maker;
}

}  // namespace

const char* CudaProxyName(CudaModel model) {
  switch (model) {
    case CudaModel::QxJ7: return "CCudaQxJ7Proxy";
    case CudaModel::Qx7300: return "CCudaQx7300Proxy";
    case CudaModel::QxJ8: return "CCudaQxJ8Proxy";
    case CudaModel::QxLT3QD9: return "CCudaQxLT3QD9Proxy";
    case CudaModel::Vq4: return "CCudaVq4Proxy";
    case CudaModel::Vq2: return "CCudaVq2Proxy";
  }
  return "";
}

// The full size is the sensor area that defect coordinates refer to; the display size is the part
// that is shown. PackDefects needs both to find the margin between them.
CudaProxySpec MakeProxySpec(CudaModel model, int32_t dispWidth, int32_t dispHeight, bool colour,
                            int32_t vqPixelBits, int32_t alignment) {
  CudaProxySpec s;
  s.model = model;
  s.dispWidth = dispWidth;
  s.dispHeight = dispHeight;
  s.colour = colour;
  switch (model) {
    case CudaModel::QxJ7:
    case CudaModel::QxJ8: s.fullWidth = 1280; s.fullHeight = 1024; break;
    case CudaModel::Qx7300: s.fullWidth = 512; s.fullHeight = 512; break;
    case CudaModel::QxLT3QD9: s.fullWidth = 640; s.fullHeight = 480; break;
    case CudaModel::Vq4: s.fullWidth = 1280; s.fullHeight = 1024; break;
    case CudaModel::Vq2:
      // Only this model takes its sensor size from the alignment: 4 gives 1280 x 960, any other
      // value 640 x 480.
      s.fullWidth = alignment == 4 ? 1280 : 640;
      s.fullHeight = alignment == 4 ? 960 : 480;
      break;
  }
  const bool vq = model == CudaModel::Vq4 || model == CudaModel::Vq2;
  // The Qx models are fixed at 10 bits and ignore vqPixelBits; a Vq recording with 12 keeps 12.
  s.pixelBits = vq ? vqPixelBits : 10;
  s.alignment = alignment;
  return s;
}

namespace zen::gpu {

// Returns the maker that was in force so that the caller can put it back. An empty maker brings
// back the built-in choice in MakeProxy.
ProxyMaker SetProxyMaker(ProxyMaker maker) {
  std::lock_guard<std::mutex> lock(g_makerLock);
  ProxyMaker previous = std::move(Maker());
  Maker() = std::move(maker);
  return previous;
}

std::unique_ptr<CCudaProxy> MakeProxy(const CudaProxySpec& spec) {
  ProxyMaker maker;
  {
    std::lock_guard<std::mutex> lock(g_makerLock);
    maker = Maker();
  }
  // An installed maker decides alone: even a null result is returned, and init then reports it as
  // a failed start.
  if (maker) return maker(spec);
  switch (spec.model) {
    case CudaModel::QxJ7: return std::make_unique<CCudaQxJ7Proxy>(spec);
    case CudaModel::Qx7300: return std::make_unique<CCudaQx7300Proxy>(spec);
    case CudaModel::QxJ8: return std::make_unique<CCudaQxJ8Proxy>(spec);
    case CudaModel::QxLT3QD9: return std::make_unique<CCudaQxLT3QD9Proxy>(spec);
    case CudaModel::Vq4: return std::make_unique<CCudaVq4Proxy>(spec);
    case CudaModel::Vq2: return std::make_unique<CCudaVq2Proxy>(spec);
  }
  return nullptr;
}

}  // namespace zen::gpu

GPUBaseFc::GPUBaseFc() {
  if (!zen::gpu::RunEnvironmentCheck()) Throw(222, "GPU not available.", 23);
}

GPUBaseFc::~GPUBaseFc() {
  proxy.reset();
  deviceName.clear();
}

// Every failure to create or start the proxy leaves here with code 220. The throws inside the try
// block are caught again by one of its handlers, which raise the same code. Status 2 is the only
// one accepted after Start.
void GPUBaseFc::init() {
  try {
    CRreg key("SOFTWARE\\Vem\\QX_VSFF_FC", zen::HKEY_LOCAL_MACHINE);
    std::string name;
    if (key.QueryString("GPUDevice", name) == 0) {
      // A registry string can carry its terminating NUL as part of the value; cutting there keeps
      // it out of the device name.
      if (const size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
      deviceName = name;
    }
  } catch (...) {
    // A missing key leaves the default device.
  }
  try {
    // CreateProxy copies deviceName into the specification, so the registry has to be read before
    // this call.
    if (!CreateProxy() || !proxy) Throw(220, "cuda init error!", 64);
    proxy->Start();
    if (proxy->GetStatus() != 2) Throw(220, "cuda init error!", 64);
  } catch (const kzvException& e) {
    zen::Trace("GPUBaseFc::init " + std::to_string(e.GetCode()) + " " + e.GetMessage() + "\n");
    Throw(220, "cuda init error!", 64);
  } catch (...) {
    Throw(220, "cuda init error!", 64);
  }
  // 40 is the size in bytes of the Windows BITMAPINFOHEADER. These dimensions cover the whole
  // display area; GetBitmapInfo replaces them with those of the current rectangle.
  header = BitmapInfoHeader{};
  header.biSize = 40;
  header.biWidth = proxy->Spec().dispWidth;
  header.biHeight = proxy->Spec().dispHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
}

// The second argument goes unchanged into the exception. Each request passes its own number, which
// tells the failing request apart.
void GPUBaseFc::Check(int result, int line) const {
  if (result != 0) Throw(221, "cuda runtime error!", line);
}

namespace {
// A missing proxy answers 1, so Check reports it just like a request that the device refused.
int Send(CCudaProxy* proxy, GpuRequest& r) { return proxy ? proxy->Request(r) : 1; }
}  // namespace

void GPUBaseFc::SetImage(const uint8_t* raw, uint32_t bytes) {
  // The request record has one non-const pointer for both directions, hence the cast on data that
  // is being uploaded.
  GpuRequest r{kReqUploadFrame, const_cast<uint8_t*>(raw), bytes, {}, nullptr};
  Check(Send(proxy.get(), r), 131);
}

void GPUBaseFc::conv(uint8_t* out, uint32_t bytes) {
  GpuRequest r{kReqConvert, out, bytes, {}, nullptr};
  Check(Send(proxy.get(), r), 139);
}

void GPUBaseFc::GetBayerBuf(void* host, uint32_t bytes) {
  GpuRequest r{kReqGetBayer1, host, bytes, {}, nullptr};
  Check(Send(proxy.get(), r), 92);
}

void GPUBaseFc::GetYData(void* host, uint32_t bytes) {
  GpuRequest r{kReqGetBayer2, host, bytes, {}, nullptr};
  Check(Send(proxy.get(), r), 84);
}

// Moves sensor coordinates into the centred display area and drops points outside it. With a width
// of 1280 shown as 1024 the margin is 128; with equal heights it is 0. Point (130, 5) then becomes
// (2, 5), packed as 0x00020005 with x in the upper half.
std::vector<uint32_t> PackDefects(const std::vector<DefectXY>& list, int32_t fullWidth, int32_t fullHeight,
                                  int32_t recWidth, int32_t recHeight) {
  const int32_t x0 = (fullWidth - recWidth) / 2;
  const int32_t y0 = (fullHeight - recHeight) / 2;
  std::vector<uint32_t> packed;
  packed.reserve(list.size());
  for (const DefectXY& p : list) {
    if (p.x < x0 || p.x >= x0 + recWidth || p.y < y0 || p.y >= y0 + recHeight) continue;
    packed.push_back((uint32_t(uint16_t(p.x - x0)) << 16) | uint16_t(p.y - y0));
  }
  return packed;
}

void GPUBaseFc::SetDefect(const std::vector<DefectXY>& list) {
  if (list.empty() || !proxy) return;
  const CudaProxySpec& s = proxy->Spec();
  std::vector<uint32_t> packed = PackDefects(list, s.fullWidth, s.fullHeight, s.dispWidth, s.dispHeight);
  // The size field carries the number of points here, not a byte count.
  GpuRequest r{kReqSetDefects, packed.data(), uint32_t(packed.size()), {}, nullptr};
  Check(Send(proxy.get(), r), 122);
}

void GPUBaseFc::SetLut(const uint16_t* table, uint32_t bytes) {
  GpuRequest r{kReqSetLutYRGB, const_cast<uint16_t*>(table), bytes, {}, nullptr};
  Check(Send(proxy.get(), r), 163);
}

void GPUBaseFc::SetEnhanceCoef(float* shortTable, uint32_t shortBytes, float* longTable, uint32_t longBytes) {
  GpuRequest v{kReqSetEnhCoefV, shortTable, shortBytes, {}, nullptr};
  GpuRequest h{kReqSetEnhCoefH, longTable, longBytes, {}, nullptr};
  // Both tables are sent before the check, so a failure of the first does not hold back the
  // second. The OR is non-zero if either one failed.
  const int a = Send(proxy.get(), v);
  const int b = Send(proxy.get(), h);
  Check(a | b, 271);
}

void GPUBaseFc::SetFpn(const void* data, int32_t fpnWidth, int32_t fpnHeight) {
  GpuRequest r{kReqSetFpn, const_cast<void*>(data), 0, {fpnWidth, fpnHeight, 0, 0}, nullptr};
  Check(Send(proxy.get(), r), 171);
}

void GPUBaseFc::GetFrameWB(float& red, float& green, float& blue) {
  // The caller's values are written only after the check, so they stay as they were when the
  // request throws.
  float gains[3] = {1.0f, 1.0f, 1.0f};
  GpuRequest r{wbKind == 1 ? kReqGetFrameWB : kReqGetFrameWB2, nullptr, 0, {}, gains};
  Check(Send(proxy.get(), r), 231);
  red = gains[0];
  green = gains[1];
  blue = gains[2];
}

void GPUBaseFc::GetAreaWB(int16_t left, int16_t top, int16_t w, int16_t h, float& red, float& green,
                          float& blue) {
  float gains[3] = {1.0f, 1.0f, 1.0f};
  GpuRequest r{kReqGetAreaWB, nullptr, 0, {left, top, w, h}, gains};
  Check(Send(proxy.get(), r), 239);
  red = gains[0];
  green = gains[1];
  blue = gains[2];
}

void GPUBaseFc::GetBitmapInfo(BitmapInfoHeader& out) const {
  out = header;
  if (!proxy) return;
  const CudaParams& p = proxy->Params();
  // The rectangle's right and bottom edges are inclusive, hence the + 1: edges 0 and 639 give a
  // width of 640.
  const int32_t w = p.rect[2] - p.rect[0] + 1;
  const int32_t h = p.rect[3] - p.rect[1] + 1;
  if (rotation == 90 || rotation == 270) {
    // A quarter turn swaps the sides, and the new width is rounded up to a multiple of 4: a height
    // of 486 becomes a width of 488.
    out.biWidth = (h + 3) / 4 * 4;
    out.biHeight = w;
  } else {
    out.biWidth = w;
    out.biHeight = h;
  }
}

// ------------------------------------------------------------ parameters

void GPUBaseFc::SetRect(int16_t left, int16_t top, int16_t width, int16_t height) {
  CudaParams& p = proxy->Params();
  p.rect[0] = left;
  p.rect[1] = top;
  // Stored as the last column inside the rectangle: left 10 and width 100 give 109. GetBitmapInfo
  // relies on this.
  p.rect[2] = left + width - 1;
  p.rect[3] = top + height - 1;
}

void GPUBaseFc::SetRotation(int32_t angle) {
  proxy->Params().angle = angle;
  // Kept here as well, because GetBitmapInfo uses it to decide whether to swap the sides.
  rotation = angle;
}

void GPUBaseFc::SetHue(int16_t value) {
  CudaParams& p = proxy->Params();
  p.hue = value;
  // Degrees to radians. The sine and cosine are worked out once per change instead of per frame.
  const float rad = float(value) * 0.01745328f;
  p.hueSin = std::sin(rad);
  p.hueCos = std::cos(rad);
}

void GPUBaseFc::SetWBGain(float r, float g, float b) {
  CudaParams& p = proxy->Params();
  p.wbGain[0] = r;
  p.wbGain[1] = g;
  p.wbGain[2] = b;
}

void GPUBaseFc::SetChroma(int16_t value) { proxy->Params().chroma = float(value) * 128.0f / 100.0f; }
void GPUBaseFc::SetContrast(int16_t value) { proxy->Params().contrast = float(value) / 100.0f; }
// Integer division drops the fraction towards zero, so 7 gives 1 and -7 gives -1.
void GPUBaseFc::SetBrightness(int16_t value) { proxy->Params().brightness = value / 4; }
void GPUBaseFc::SetFpnBlackOffset(int16_t value) { proxy->Params().fpnBlackOffset = value; }
void GPUBaseFc::SetEnableLPF(int32_t flag) { proxy->Params().lpfOn = uint8_t(flag & 0xFF); }
void GPUBaseFc::SetEnableDefect(uint8_t mode2) { proxy->Params().defectMode2 = mode2; }
void GPUBaseFc::SetMatrixCorrect(int32_t flag) { proxy->Params().matrixOn = flag != 0 ? 1 : 0; }

// Kinds 2, 3 and 4 are the ones SetDRange sets for modes 1 to 3. Once one is in place, an ordinary
// table choice must not replace it, so the call is ignored.
void GPUBaseFc::SetLutKind(int32_t value) {
  int32_t& kind = proxy->Params().lutKind;
  if (kind == 2 || kind == 3 || kind == 4) return;
  kind = value & 0xFF;
}

void GPUBaseFc::SetDRange(int32_t mode) {
  int32_t& kind = proxy->Params().lutKind;
  switch (mode) {
    // Mode 0 leaves the kind alone; it does not undo an earlier 2, 3 or 4.
    case 0: break;
    case 1: kind = 2; break;
    case 2: kind = 3; break;
    case 3: kind = 4; break;
    default: kind = mode; break;
  }
}

void GPUBaseFc::SetDepth(int32_t bits) {
  CudaParams& p = proxy->Params();
  // Only 12 selects twelve bits with a limit of 4095; any other value means 10 bits and 1023.
  const bool twelve = (bits & 0xFF) == 12;
  p.depth = twelve ? 12 : 10;
  p.clipMax = twelve ? 4095 : 1023;
  p.clipMin = 0;
}

void GPUBaseFc::SetRgbMatrix(const int32_t values[9]) {
  for (int i = 0; i < 9; ++i) proxy->Params().matrix[i] = values[i];
}

void GPUBaseFc::SetWBLimits(uint32_t low, uint16_t high) {
  uint8_t* l = proxy->Params().wbLimits;
  // Lowest byte first whatever the host's byte order: 0x04030201 is stored as 1, 2, 3, 4.
  for (int i = 0; i < 4; ++i) l[i] = uint8_t(low >> (8 * i));
  l[4] = uint8_t(high);
  l[5] = uint8_t(high >> 8);
}

void GPUBaseFc::SetFpnLevel(int32_t level) { proxy->Params().fpnLevel = level; }

// Reduces three gains to ratios against green: 2, 4, 1 gives 0.5 and 0.25. A green of zero gives 1
// for both instead of a division by zero.
bool GPUBaseFc::RGB2RBGainD(double r, double g, double b, double& rg, double& bg) {
  if (g == 0) {
    rg = bg = 1;
  } else {
    rg = r / g;
    bg = b / g;
  }
  return true;
}

bool GPUBaseFc::RB2RGBGainD(double rg, double bg, double& r, double& g, double& b) {
  if (rg == 0 || bg == 0) {
    r = g = b = 1;
    return true;
  }
  // The results keep r / g equal to rg and b / g equal to bg, scaled so that 0.299 / r + 0.587 / g
  // + 0.114 / b is 1. For rg = bg = 2 they are 1.587, 0.7935 and 1.587.
  r = 0.299 + 0.587 * rg + 0.114 * rg / bg;
  g = 0.299 / rg + 0.587 + 0.114 / bg;
  b = 0.299 * bg / rg + 0.587 * bg + 0.114;
  return true;
}
