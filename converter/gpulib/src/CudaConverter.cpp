// The CUDA converters: buffers, uploads, the unpack steps, pipelines A and B,
// the white-balance pre-pipeline and statistics, and the downloads, as
// launch sequences over a GpuBackend.
#include "gpulib/CudaConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kzvLib/Utility/kzvException.h"
#include "pipeline/PixelRules.h"
#include "zen/base/trace.h"

namespace zen::gpu {

namespace {

// Source names handed to CudaRuntimeException. Buffer operations report under kBufSource, device
// selection and kernel launches under kFcSource.
constexpr char kBufSource[] = "gpu_fc\\gpulib\\cuda_fc";
constexpr char kFcSource[] = "cuda_fc";

[[noreturn]] void Throw(GpuBackend& be, int32_t code, int line, const char* source, const char* message) {
  throw CudaRuntimeException(code, message, uint32_t(be.GetLastError()), source, line);
}

// Turns a backend result code into an exception, so the buffer methods below return normally only
// after a successful transfer. The line is a constant chosen at each call site rather than
// __LINE__, so moving code around does not alter the reported number.
void Check(GpuBackend& be, int32_t r, int line, const char* message = "!!!!! error !!!! cudaMemcpy or cudaMemcpyArray") {
  if (r != kGpuSuccess) Throw(be, r, line, kBufSource, message);
}

}  // namespace

// ---- buffers -----------------------------------------------------------------

CCudaDevMem::CCudaDevMem(GpuBackend& backend, size_t bytes) : backend_(backend), bytes_(bytes) {
  const int32_t r = backend_.Malloc(&data_, bytes);
  if (r != kGpuSuccess) {
    // A constructor that throws never gets its destructor run, so nothing is freed here. Buffers
    // built earlier by the same owner are released when the stack unwinds.
    data_ = nullptr;
    Throw(backend_, r, 280, kBufSource, "!!!!! error !!!! cudaMalloc");
  }
}
CCudaDevMem::~CCudaDevMem() {
  if (data_) backend_.Free(data_);
}
// Moves the full bytes_, whatever the size of the destination, so the target must have at least
// that much room. The same holds for Download, CopyFrom and Upload; the Part variants take a
// length and stop at the smaller of the two sizes.
void CCudaDevMem::CopyTo(void* device) const {
  Check(backend_, backend_.Memcpy(device, data_, bytes_, CopyKind::DeviceToDevice), 291);
}
void CCudaDevMem::Download(void* host) const {
  Check(backend_, backend_.Memcpy(host, data_, bytes_, CopyKind::DeviceToHost), 298);
}
void CCudaDevMem::DownloadPart(void* host, size_t length) const {
  Check(backend_, backend_.Memcpy(host, data_, std::min(bytes_, length), CopyKind::DeviceToHost), 305);
}
void CCudaDevMem::CopyFrom(const void* device) {
  Check(backend_, backend_.Memcpy(data_, device, bytes_, CopyKind::DeviceToDevice), 312);
}
void CCudaDevMem::Upload(const void* host) {
  Check(backend_, backend_.Memcpy(data_, host, bytes_, CopyKind::HostToDevice), 319);
}
// When length is below bytes_, the tail of the device buffer keeps its previous contents.
// SetLutYRGB relies on this to accept a table shorter than the buffer.
void CCudaDevMem::UploadPart(const void* host, size_t length) {
  Check(backend_, backend_.Memcpy(data_, host, std::min(bytes_, length), CopyKind::HostToDevice), 319);
}
void CCudaDevMem::Clear() {
  const int32_t r = backend_.Memset(data_, 0, bytes_);
  if (r != kGpuSuccess) Throw(backend_, r, 263, kBufSource, "!!!!! error !!!! cudaMemset");
}

CCudaHostMem::CCudaHostMem(GpuBackend& backend, size_t bytes) : backend_(backend), bytes_(bytes) {
  const int32_t r = backend_.MallocHost(&data_, bytes);
  if (r != kGpuSuccess) {
    data_ = nullptr;
    Throw(backend_, r, 336, kBufSource, "!!!!! error !!!! cudaMalloc");
  }
  // Host buffers start at zero, so a table that is only partly filled before its upload carries
  // zeros rather than leftover memory.
  std::memset(data_, 0, bytes);
}
CCudaHostMem::~CCudaHostMem() {
  if (data_) backend_.FreeHost(data_);
}

void CCudaDevDefect::UploadList(const std::vector<uint32_t>& list) {
  // Upload reads as many bytes as the device buffer holds, so the vector has to match m_num
  // exactly; a shorter one would be read past its end.
  if (list.size() != m_num) throw CudaRuntimeException(1, "size == m_num", 0, kBufSource, __LINE__);
  Upload(list.data());
}

// ---- host tables ---------------------------------------------------------------

void BuildVq4Table(uint16_t t[256]) {
  for (uint32_t i = 0; i < 256; ++i) t[i] = pixel::Vq8To10(i);
}

namespace {
// Window start and row skip of a frame centred in the sensor's FPN data.
struct Window {
  // Both values count samples, not bytes: start is the index of the first sample of the window,
  // skip is what gets added after each row of w samples.
  int64_t start, skip;
};
// Whether FPN data of a sensor sw x sh holds the centred frame window.
bool Covers(int32_t sw, int32_t sh, int32_t w, int32_t h) { return sw >= w && sh >= h && w > 0 && h > 0; }

// Halves the surplus on each axis into a margin. For a 2048 x 1100 sensor and a 2000 x 1000 frame,
// mx is 24 and my is 50, giving start = 50 * 2048 + 24 = 102424 and skip = 48. With an even width
// surplus, w + skip equals sw, so each row begins in the same sensor column. Callers run Covers
// first, which rules out negative margins, and the margins must fit 16 bits.
Window Centre(int32_t sw, int32_t sh, int32_t w, int32_t h) {
  const int16_t mx = int16_t((sw - w) / 2), my = int16_t((sh - h) / 2);
  return Window{int64_t(my) * sw + mx, 2 * int64_t(mx)};
}
}  // namespace

void ExtractFpnVq(uint16_t* gains, int16_t* offsets, const uint16_t* src, int32_t sw, int32_t sh, int32_t w, int32_t h,
                  int32_t bitLength) {
  // Leaves both outputs untouched when there is no source or the sensor data is smaller than the
  // frame. Callers fill the tables with default values beforehand, and those then stay in force.
  if (!src || !Covers(sw, sh, w, h)) return;
  const Window win = Centre(sw, sh, w, h);
  int64_t s = win.start;
  size_t d = 0;
  for (int32_t y = 0; y < h; ++y, s += win.skip)
    for (int32_t x = 0; x < w; ++x, ++s, ++d) {
      // Records of two host-order words: gain, then offset.
      gains[d] = src[2 * s] & 0x7FFF;
      // Offsets are taken as they are for 12-bit frames and divided by four for other bit lengths.
      // The arithmetic shift rounds downwards: 100 becomes 25, while -7 becomes -2.
      const int16_t o = int16_t(src[2 * s + 1]);
      offsets[d] = bitLength == 12 ? o : int16_t(o >> 2);
    }
}

// Source with a single 16-bit word per sample, reinterpreted as signed: 0xFFF0 is stored as -16.
// As in ExtractFpnVq, an unusable source leaves out unchanged.
void ExtractFpnPlane(int16_t* out, const uint16_t* src, int32_t sw, int32_t sh, int32_t w, int32_t h) {
  if (!src || !Covers(sw, sh, w, h)) return;
  const Window win = Centre(sw, sh, w, h);
  int64_t s = win.start;
  size_t d = 0;
  for (int32_t y = 0; y < h; ++y, s += win.skip)
    for (int32_t x = 0; x < w; ++x, ++s, ++d) out[d] = int16_t(src[s]);
}

void ExtractFpnTwoPlanes(int16_t* offsets, uint16_t* gains, const uint16_t* src, int32_t sw, int32_t sh, int32_t w,
                         int32_t h) {
  if (!src || !Covers(sw, sh, w, h)) return;
  const Window win = Centre(sw, sh, w, h);
  // The second plane starts after sw * sh words of the full sensor, not after the frame window, so
  // src must hold 2 * sw * sh words. The source has offsets first and gains second, the reverse of
  // the device table that CCudaTwoPlaneFc keeps.
  const int64_t plane = int64_t(sw) * sh;
  int64_t s = win.start;
  size_t d = 0;
  for (int32_t y = 0; y < h; ++y, s += win.skip)
    for (int32_t x = 0; x < w; ++x, ++s, ++d) {
      gains[d] = src[plane + s] & 0x7FFF;
      offsets[d] = int16_t(src[s]);
    }
}

// ---- statistics ----------------------------------------------------------------

void FrameWBGains(const WbPlanes& p, int32_t depth, int32_t gains[3]) {
  // 128 stands for a gain of 1.0, as Stats turns it into 128 * 512 / 65536. The early return
  // further down therefore reports neutral gains.
  gains[0] = gains[1] = gains[2] = 128;
  // Levels of 10-bit samples; at depth 12 the planes hold 12-bit samples.
  const int32_t s = depth == 12 ? 2 : 0;
  // At depth 12 the limits grow fourfold: upper 3400, lowerMin 640 and 4096 bins, against 850, 160
  // and 1024 at depth 10.
  const int32_t upper = 850 << s, lowerMin = 160 << s, bins = 1024 << s;
  // The margin comes from the padded width alone and is used for rows as well as columns. With pw
  // = 1952 it is 16 + 1920 * 5 / 100 = 112; narrow planes get at least 32. If the plane is smaller
  // than two margins the loops do not run and the gains stay neutral.
  const int32_t border = 16 + std::max(int32_t(int64_t(p.pw - 32) * 5 / 100), 16);
  std::vector<uint32_t> hist(size_t(bins), 0);
  for (int32_t y = border; y <= p.ph - border - 1; ++y)
    for (int32_t x = border; x <= p.pw - border - 1; ++x) {
      int32_t v = p.Y[int64_t(y) * p.pw + x];
      // Samples outside the histogram are counted in its end bins, which keeps the index valid for
      // negative values and for overshoot.
      v = v < 0 ? 0 : v > bins - 1 ? bins - 1 : v;
      ++hist[size_t(v)];
    }
  double total = 0;
  for (int32_t i = 0; i <= upper && i < bins; ++i) total += hist[size_t(i)];
  // The target is 60 percent of the samples at or below upper, yet the walk below starts at the
  // brightest bin and so counts the samples above upper too. A picture with many overexposed
  // pixels therefore reaches the target at a higher level.
  const double target = 60.0 * total / 100.0;
  double sum = 0;
  int32_t k = 0;
  for (int32_t i = bins - 1; i >= 0; --i) {
    sum += hist[size_t(i)];
    ++k;
    if (sum >= target) break;
  }
  // k includes the bin at which the walk stopped, so level is one above that bin. Stopping at bin
  // 400 of 1024 gives k = 624 and level = 1024 - 623 = 401. An empty histogram stops at once with
  // level 1024, which lies above upper and selects no pixels.
  const int32_t level = bins - (k - 1);
  const int32_t lower = std::max(lowerMin, level);
  double sr = 0, sg = 0, sb = 0, sy = 0;
  int64_t count = 0;
  for (int32_t y = border; y <= p.ph - border - 1; ++y)
    for (int32_t x = border; x <= p.pw - border - 1; ++x) {
      const int64_t i = int64_t(y) * p.pw + x;
      const int32_t Y = p.Y[i];
      // Keeps pixels whose luminance is between lower and upper, both included, so that dark
      // pixels and near-saturated ones do not influence the means. 128 is subtracted from each
      // sample before it is summed.
      if (Y < lower || Y > upper) continue;
      sr += float(p.R[i] - 128);
      sg += float(p.G[i] - 128);
      sb += float(p.B[i] - 128);
      sy += float(Y - 128);
      ++count;
    }
  // With fewer than 1024 selected pixels the means are considered too weak to use, and the neutral
  // gains set at the top are returned.
  if (count < 1024) return;
  const double mR = sr / double(count), mG = sg / double(count), mB = sb / double(count), mY = sy / double(count);
  const double m[3] = {mR, mG, mB};
  // Each channel is scaled so that its mean meets the luminance mean: mY = 300 and mR = 240 give
  // 300 * 128 / 240 = 160, which is 1.25. A mean of exactly zero would divide by zero, so that
  // channel keeps 128.
  for (int c = 0; c < 3; ++c)
    if (m[c] != 0.0) gains[c] = int32_t(mY * 128.0 / m[c]);
}

void FrameWB2Gains(const WbPlanes& p, const uint8_t lim[6], int32_t depth, int32_t gains[3]) {
  // Searches for the gains step by step. Each round measures the picture under the current gains
  // with FrameWB2Pass and then nudges them by about 1/32. Mode 1 balances red against blue while
  // holding their product near P; mode 2 moves both together until their sum matches twice the
  // green. Green itself is never changed.
  const int32_t s = depth == 12 ? 2 : 0;
  const int32_t Rmin = lim[0], Rmax = lim[1], Bmin = lim[2], Bmax = lim[3];
  // The product limits are stored divided by 256 so that they fit a byte: 134 and 147 become 34304
  // and 37632.
  const int32_t Pmin = lim[4] * 256, Pmax = lim[5] * 256;
  const int32_t lo = 64 << s, hi = 768 << s;
  auto clamp = [](int32_t v, int32_t a, int32_t b) { return v < a ? a : v > b ? b : v; };
  // The starting product P is 255 * 141 = 35955, so changing either starting gain means changing P
  // with it.
  int32_t gainR = 255, gainB = 141, P = 35955, mode = 1, stable = 0;
  (void)lo, (void)hi;
  for (int iter = 0; iter < 100; ++iter) {
    int64_t sums[3];
    FrameWB2Pass(p, gainR, gainB, depth, sums);
    const int64_t sR = sums[0], sG = sums[1], sB = sums[2];
    int32_t newR = gainR, newB = gainB;
    if (mode == 1) {
      if (sR == sB) {
        mode = 2;
      } else {
        // Blue goes up by 33/32 when it is weaker than red and down by 31/32 otherwise, and red
        // follows from the fixed product. From 255 and 141 with weak blue: 33 * 141 / 32 = 145,
        // then 35955 / 145 = 247.
        newB = clamp((sB < sR ? 33 : 31) * gainB / 32, Bmin, Bmax);
        newR = P / newB;
        // If red leaves its range it is pinned to the limit, and blue is worked out again from the
        // pinned value so that the product stays as close to P as the limits permit.
        if (newR < Rmin || newR > Rmax) {
          newR = clamp(newR, Rmin, Rmax);
          newB = clamp(P / newR, Bmin, Bmax);
        }
        // The limits or integer rounding can cancel the step entirely. Mode 1 then has nothing
        // more to gain, and control passes to mode 2 just as it does when the sums are equal.
        if (newR == gainR && newB == gainB) mode = 2;
      }
    } else {
      if (2 * sG == sR + sB) {
        mode = 1;
      } else {
        // Too little green relative to red and blue means both gains are too high, so both shrink
        // by 31/32; otherwise both grow by 33/32.
        const int32_t f = 2 * sG < sR + sB ? 31 : 33;
        newB = f * gainB / 32;
        newR = f * gainR / 32;
        // When one gain hits its limit, the other is recomputed from the old pair's ratio. This
        // keeps the balance found in mode 1 while the overall level changes.
        if (newB < Bmin || newB > Bmax) {
          newB = clamp(newB, Bmin, Bmax);
          newR = newB * gainR / gainB;
        }
        if (newR < Rmin || newR > Rmax) {
          newR = clamp(newR, Rmin, Rmax);
          newB = clamp(newR * gainB / gainR, Bmin, Bmax);
        }
        // The product is held between Pmin and Pmax, with Pmin winning if the two limits are not
        // in ascending order. Red is the square root of Q * gainR / gainB, which yields product Q
        // at the old ratio. For Q = 33024 with gains 200 and 160: red = 203 and blue = 33024 / 203
        // = 162.
        int32_t Q = newR * newB;
        if (Q < Pmin || Q > Pmax) {
          Q = Pmin >= Pmax ? Pmin : clamp(Q, Pmin, Pmax);
          newR = clamp(int32_t(std::sqrt(double(Q) * gainR / gainB)), Rmin, Rmax);
          newB = clamp(newR ? Q / newR : Bmax, Bmin, Bmax);
        }
        // Mode 1 divides by this P in its next round, so the product settled here carries over.
        P = Q;
        if (newR == gainR && newB == gainB) mode = 1;
      }
    }
    // A round that leaves both gains unchanged also flips the mode, so five such rounds in a row
    // mean that both modes have nothing left to change. The cap of 100 rounds ends a search that
    // keeps oscillating between neighbouring values.
    stable = (newR == gainR && newB == gainB) ? stable + 1 : 0;
    gainR = newR;
    gainB = newB;
    if (stable > 4) break;
  }
  gains[0] = gainR;
  gains[1] = 128;
  gains[2] = gainB;
}

// Applies trial gains to the planes on the host and sums the pixels of usable brightness. It
// writes nothing back, so FrameWB2Gains can call it repeatedly with new gains on the same planes.
void FrameWB2Pass(const WbPlanes& p, int32_t gainR, int32_t gainB, int32_t depth, int64_t sums[3]) {
  const int32_t s = depth == 12 ? 2 : 0;
  const int32_t lo = 64 << s, hi = 768 << s;
  int64_t sR = 0, sG = 0, sB = 0;
  // Skips 16 samples on each side of the plane; y and x run up to and including ph - 17 and pw -
  // 17.
  for (int32_t y = 16; y <= p.ph - 17; ++y) {
    const int64_t row = int64_t(y) * p.pw;
    for (int32_t x = 16; x <= p.pw - 17; ++x) {
      const int64_t i = row + x;
      // 128 is removed from the sample before the gain, where 128 means 1.0. A red sample of 528
      // with gain 255 gives 255 * 400 / 128 = 796; the integer division drops the fraction towards
      // zero.
      const int32_t R = gainR * (p.R[i] - 128) / 128, G = 128 * (p.G[i] - 128) / 128,
                    B = gainB * (p.B[i] - 128) / 128;
      // The luminance uses the samples after the gains, so the set of accepted pixels can differ
      // from round to round. The accepted range is 64 to 768, or 256 to 3072 at depth 12.
      const int32_t Y = int32_t(0.587 * G + 0.299 * R + 0.114 * B);
      const bool in = Y >= lo && Y <= hi;
      sR += in ? R : 0;
      sG += in ? G : 0;
      sB += in ? B : 0;
    }
  }
  sums[0] = sR;
  sums[1] = sG;
  sums[2] = sB;
}

void AreaWBGains(const WbPlanes& p, int32_t x, int32_t y, int32_t w, int32_t h, int32_t gains[3]) {
  // Neutral gains are the answer when the area holds no pixels or a mean is not positive. Unlike
  // FrameWBGains there is no brightness selection: each pixel of the area inside the plane counts.
  gains[0] = gains[1] = gains[2] = 128;
  double sy = 0, sr = 0, sg = 0, sb = 0;
  int64_t n = 0;
  if (h > 0 && w > 0)
    for (int32_t r = y + 14; r <= y + 14 + h - 1; ++r)
      for (int32_t c = x + 14; c <= x + 14 + w - 1; ++c) {
        // The area is moved by 14 samples on both axes to reach plane coordinates, so x = 100 and
        // w = 50 cover columns 114 to 163. Parts that fall outside the plane are skipped and do
        // not enter n.
        if (r < 0 || r >= p.ph || c < 0 || c >= p.pw) continue;
        const int64_t i = int64_t(r) * p.pw + c;
        sy += float(p.Y[i] - 128);
        sr += float(p.R[i] - 128);
        sg += float(p.G[i] - 128);
        sb += float(p.B[i] - 128);
        ++n;
      }
  if (n == 0) return;
  const double mY = sy / double(n), mR = sr / double(n), mG = sg / double(n), mB = sb / double(n);
  // One mean at or below zero leaves all three gains neutral, since a partial correction would
  // tint the picture.
  if (mY > 0 && mR > 0 && mG > 0 && mB > 0) {
    gains[0] = int32_t(mY * 128.0 / mR);
    gains[1] = int32_t(mY * 128.0 / mG);
    gains[2] = int32_t(mY * 128.0 / mB);
  }
}

// ---- the converter ---------------------------------------------------------------

namespace {

// A texture slot. The made flag records whether the handle exists, which lets Unbind be called on
// slots that were never bound or are already released.
struct Tex {
  GpuTex t{0, nullptr, 0, 0};
  bool made = false;
};

// Base of the converters. A model class supplies Unpack, which turns the packed frame_ into 16-bit
// samples in bayer1_; from there the shared pipelines take over and leave the picture in rgb_. The
// planes in between are padded by a border, so that filters can read neighbours at the frame's
// edges. Models set phase, black offset and matrix in their constructors.
class CCudaDevFc : public CCudaFc {
 public:
  CCudaDevFc(std::unique_ptr<GpuBackend> backend, int32_t kind, int32_t width, int32_t height, int32_t bitLength,
             bool colour, const std::string& deviceName);
  ~CCudaDevFc() override;

  void SetLutYRGB(const void* data, uint32_t size) override;
  void SetEnhCoefH(const void* data, uint32_t size) override;
  void SetEnhCoefV(const void* data, uint32_t size) override;
  void SetLutU(const void* data, uint32_t size) override;
  void SetLutV(const void* data, uint32_t size) override;
  void UploadFrame(const void* data, uint32_t size) override;
  void Convert(void* out, uint32_t size) override;
  void GetBayer1(void* out, uint32_t size) override;
  void GetBayer2(void* out, uint32_t size) override;
  void SetDefects(const uint32_t* list, uint32_t count) override;
  void GetFrameWB(float* r, float* g, float* b) override;
  void GetFrameWB2(float* r, float* g, float* b) override;
  void GetAreaWB(int32_t x, int32_t y, int32_t w, int32_t h, float* r, float* g, float* b) override;

 protected:
  // Must leave w_ * h_ samples in bayer1_, rows packed at the frame width. The implementations end
  // with Finish, so a failed launch becomes an exception before a pipeline reads the buffer.
  virtual void Unpack() = 0;
  void RunUnpackStep();
  int32_t RunColourPipeline();
  int32_t RunMonoPipeline();
  void RunWbPrePipeline();
  // The steps the pipelines share: the Bayer frame into the work plane inside
  // its border, mirrored at the edges, less the black level (shifted by
  // `shift`, 2 at 12 bits where the pipeline works at full depth)...
  void LoadBayer(int32_t shift);
  // ...then split into colour planes, defects repaired (`defectMode2` picks
  // the repair rule), demosaiced and each plane smoothed.
  void Demosaic(int32_t shift, bool defectMode2);
  // Throws the sequence's first launch failure, or the runtime's last error.
  void Finish(int line) {
    // TakeError also clears the stored failure, so the next sequence is not blocked by this one. A
    // failed launch takes precedence over the runtime's last error when both are set.
    const int32_t e = TakeError();
    const int32_t last = be_->GetLastError();
    if (e != kGpuSuccess || last != kGpuSuccess)
      throw CudaRuntimeException(e != kGpuSuccess ? e : last, "!!!!! error !!!! GPU launch kernel", uint32_t(last),
                                 kFcSource, line);
  }
  void DownloadRGB(void* dst, uint32_t size);
  void Stats(int which, int32_t x, int32_t y, int32_t w, int32_t h, float* r, float* g, float* b);

  // Launches; the first failure is kept and later launches of the sequence
  // are not made.
  template <class A>
  void Launch(KernelId id, Dim3 grid, Dim3 block, const A& args) {
    if (launchError_ != kGpuSuccess) return;
    const int32_t r = be_->Launch(id, grid, block, &args);
    if (r != kGpuSuccess) launchError_ = r;
  }
  void Copy(void* dst, const void* src, size_t bytes) {
    if (launchError_ != kGpuSuccess) return;
    const int32_t r = be_->Memcpy(dst, src, bytes, CopyKind::DeviceToDevice);
    if (r != kGpuSuccess) launchError_ = r;
  }
  // A byte count of 0 binds the whole buffer. Failures are kept in launchError_ in the same way as
  // launch failures.
  void Bind(Tex& t, const CCudaDevMem& m, TexElement e, size_t bytes = 0);
  void Unbind(Tex& t);
  void BindAll();
  void UnbindAll();
  int32_t TakeError() {
    const int32_t e = launchError_;
    launchError_ = kGpuSuccess;
    return e;
  }

  // Declared first so that it is destroyed last: the buffers below hold a reference to the backend
  // and free their memory through it.
  std::unique_ptr<GpuBackend> be_;
  int32_t kind_;
  // w_ and h_ are the frame size, pw_ and ph_ the padded plane size. The declaration order
  // matters, because the initialisers of the padded sizes read the frame sizes.
  int32_t w_, h_, pw_, ph_;
  int32_t bitLength_;
  bool colour_;
  int32_t phaseX_ = 0, phaseY_ = 0;
  int32_t d6Red_ = 16, d6Blue_ = 16;
  int32_t blackOffset_ = 0;
  int32_t enhClip_[2] = {4, 4};
  int32_t launchError_ = kGpuSuccess;
  // work_ is the shared scratch plane: most filters write into it and the result is then copied
  // back to its plane. Its contents last only until the next step that writes there.
  std::unique_ptr<CCudaDevMem> frame_, bayer1_, work_, planeR_, planeG_, planeB_, planeY_, planeYH_, rgb_;
  std::unique_ptr<CCudaDevDefect> defectG_, defectRB_;
  std::unique_ptr<CCudaDevMem> lutYRGB_, lutU_, lutV_, enhCoefH_, enhCoefV_;
  Tex texBayer_, texExbayer_, texR_, texG_, texB_, texY_, texYL_, texYH_, texEnh_, texLut_, texEnhH_, texEnhV_,
      texDefectG_, texDefectRB_, texTmp_;
};

// Traces the properties of each device that can be queried and selects by exact name. If several
// devices share the name, each is set in turn and the last successful call decides. Without a
// match no device is set and no exception is thrown; the same goes for a failed SetDevice, which
// is merely traced.
void SelectDevice(GpuBackend& be, const std::string& name) {
  int32_t count = 0;
  const int32_t r = be.GetDeviceCount(&count);
  if (r != kGpuSuccess) throw CudaRuntimeException(r, "!!!!! error !!!! cudaGetDeviceCount", 0, kFcSource, 161);
  if (count == 0) throw CudaRuntimeException(0, "!!!!! error !!!! GPU not installed", 0, kFcSource, 164);
  for (int32_t d = 0; d < count; ++d) {
    GpuDeviceInfo p;
    if (be.GetDeviceInfo(d, &p) != kGpuSuccess) continue;
    char line[512];
    std::snprintf(line, sizeof line,
                  "\n device = %d\n name = %s\n totalGlobalMem = %llu\n sharedMemPerBlock = %llu\n regsPerBlock = %d"
                  "\n warpSize = %d\n memPitch = %llu\n maxThreadsPerBlock = %d",
                  d, p.name.c_str(), (unsigned long long)p.totalGlobalMem, (unsigned long long)p.sharedMemPerBlock,
                  p.regsPerBlock, p.warpSize, (unsigned long long)p.memPitch, p.maxThreadsPerBlock);
    zen::Trace(line);
    std::snprintf(line, sizeof line,
                  "\n maxThreadsDim[0] = %d, [1] = %d, [2] = %d\n maxGridSize[0] = %d, [1] = %d, [2] = %d"
                  "\n totalConstMem = %llu\n major = %d minor=%d\n clockRate = %d\n textureAlignment = %llu"
                  "\n deviceOverlap = %d\n multiProcessorCount = %d\n",
                  p.maxThreadsDim[0], p.maxThreadsDim[1], p.maxThreadsDim[2], p.maxGridSize[0], p.maxGridSize[1],
                  p.maxGridSize[2], (unsigned long long)p.totalConstMem, p.major, p.minor, p.clockRate,
                  (unsigned long long)p.textureAlignment, p.deviceOverlap, p.multiProcessorCount);
    zen::Trace(line);
    if (p.name == name) {
      const bool ok = be.SetDevice(d) == kGpuSuccess;
      zen::Trace("\n selected device[" + name + "] " + (ok ? "successed" : "failed") + ".\n");
    }
  }
}

// The padded width is the largest multiple of 32 not above w + 63, hence at least w + 32: 1920
// becomes 1952. That leaves room for the frame at (16, 16) plus a border on the far side, and it
// suits the launches that cover the plane in blocks 32 wide. The height grows by 32.
CCudaDevFc::CCudaDevFc(std::unique_ptr<GpuBackend> backend, int32_t kind, int32_t width, int32_t height,
                       int32_t bitLength, bool colour, const std::string& deviceName)
    : be_(std::move(backend)),
      kind_(kind),
      w_(uint16_t(width)),
      h_(uint16_t(height)),
      pw_((w_ + 63) & ~31),
      ph_(h_ + 32),
      bitLength_(bitLength),
      colour_(colour) {
  params = CudaParams{};
  // The window corners are inclusive, so a full frame ends at w_ - 1 and h_ - 1. DownloadRGB adds
  // the 1 back when it derives the window size.
  params.rect[2] = w_ - 1;
  params.rect[3] = h_ - 1;
  params.lpfOn = 1;
  params.defectMode2 = 1;
  params.depth = bitLength == 12 ? 12 : 10;
  params.clipMax = bitLength == 12 ? 4095 : 1023;
  SelectDevice(*be_, deviceName);
  GpuBackend& be = *be_;
  const size_t padded = size_t(pw_) * size_t(ph_) * 2;
  // Size of the packed stream: 1920 x 1080 at 10 bits takes 2592000 bytes. UploadFrame expects at
  // least this much.
  frame_ = std::make_unique<CCudaDevMem>(be, size_t(w_) * size_t(bitLength) * size_t(h_) / 8);
  bayer1_ = std::make_unique<CCudaDevMem>(be, size_t(w_) * size_t(h_) * 2);
  work_ = std::make_unique<CCudaDevMem>(be, padded);
  planeR_ = std::make_unique<CCudaDevMem>(be, padded);
  planeG_ = std::make_unique<CCudaDevMem>(be, padded);
  planeB_ = std::make_unique<CCudaDevMem>(be, padded);
  planeY_ = std::make_unique<CCudaDevMem>(be, padded);
  planeYH_ = std::make_unique<CCudaDevMem>(be, padded);
  // Six bytes per pixel make room for the largest output, three 16-bit channels, so the buffer
  // need not change with the output type.
  rgb_ = std::make_unique<CCudaDevMem>(be, size_t(w_) * size_t(h_) * 6);
  // One 16-bit entry per sample level: 2048 bytes at depth 10, 8192 at depth 12.
  const size_t lut = (size_t(1) << params.depth) * 2;
  lutYRGB_ = std::make_unique<CCudaDevMem>(be, lut);
  lutU_ = std::make_unique<CCudaDevMem>(be, lut);
  lutV_ = std::make_unique<CCudaDevMem>(be, lut);
  enhCoefH_ = std::make_unique<CCudaDevMem>(be, 11 * 4);
  enhCoefV_ = std::make_unique<CCudaDevMem>(be, 3 * 4);
  // The planes and tables start at zero, so a conversion before the tables are set reads defined
  // values. frame_ and rgb_ are not cleared here.
  for (auto* m : {bayer1_.get(), work_.get(), planeR_.get(), planeG_.get(), planeB_.get(), planeY_.get(),
                  planeYH_.get(), lutYRGB_.get(), lutU_.get(), lutV_.get(), enhCoefH_.get(), enhCoefV_.get()})
    m->Clear();
}

CCudaDevFc::~CCudaDevFc() {
  // The textures refer to the buffers, and the buffers are freed after this body ends, so the
  // textures go first. texTmp_ is not on the list in UnbindAll and needs its own call.
  UnbindAll();
  Unbind(texTmp_);
}

void CCudaDevFc::SetLutYRGB(const void* data, uint32_t size) {
  // Only the caller's bytes are copied; a longer table than ours is refused.
  if (size > lutYRGB_->get_size())
    throw CudaRuntimeException(1, "dwSize <= m_pLutYRGB->get_size()", 0, kBufSource, __LINE__);
  if (size) lutYRGB_->UploadPart(data, size);
}
void CCudaDevFc::SetEnhCoefH(const void* data, uint32_t size) {
  if (size != enhCoefH_->get_size())
    throw CudaRuntimeException(1, "dwSize == m_pEnhCoeffH->get_size()", 0, kBufSource, __LINE__);
  enhCoefH_->Upload(data);
}
// The size is not consulted: data must hold the three floats (12 bytes) of the buffer.
void CCudaDevFc::SetEnhCoefV(const void* data, uint32_t) { enhCoefV_->Upload(data); }
void CCudaDevFc::SetLutU(const void* data, uint32_t size) {
  if (size != lutU_->get_size()) throw CudaRuntimeException(1, "dwSize == m_pLutU->get_size()", 0, kBufSource, __LINE__);
  lutU_->Upload(data);
}
void CCudaDevFc::SetLutV(const void* data, uint32_t size) {
  if (size != lutV_->get_size()) throw CudaRuntimeException(1, "dwSize == m_pLutV->get_size()", 0, kBufSource, __LINE__);
  lutV_->Upload(data);
}
// The frame buffer's packed size is copied; a caller's buffer that is known to
// be shorter is refused instead of read past its end.
void CCudaDevFc::UploadFrame(const void* data, uint32_t size) {
  if (!data || size < frame_->get_size())
    throw CudaRuntimeException(1, "!!!!! error !!!! frame smaller than the packed size", 0, kBufSource, __LINE__);
  frame_->Upload(data);
}

void CCudaDevFc::GetBayer1(void* out, uint32_t size) { bayer1_->DownloadPart(out, size); }

// The tone-mapped luminance of the frame area, rows packed at the frame width,
// pixel for pixel with the output picture (the planes hold the frame at
// (16, 16) less the Bayer phase, as the packing reads them).
void CCudaDevFc::GetBayer2(void* out, uint32_t size) {
  // Fetches the whole padded plane and picks out the frame on the host, because the frame's rows
  // are not contiguous in it. With w_ = 1920 and phases 1 and 0, sample 1925 is row 1, column 5 of
  // the frame and comes from row 17, column 20 of the plane.
  std::vector<int16_t> plane(size_t(pw_) * ph_);
  planeY_->Download(plane.data());
  const size_t n = std::min<size_t>(size / 2, size_t(w_) * h_);
  const size_t x0 = size_t(16 - phaseX_), y0 = size_t(16 - phaseY_);
  auto* dst = static_cast<int16_t*>(out);
  for (size_t i = 0; i < n; ++i) dst[i] = plane[(i / w_ + y0) * size_t(pw_) + x0 + i % w_];
}

// Replaces both defect lists; a null list or a count of 0 removes them. Each entry carries x in
// its upper 16 bits and y in the lower 16. Monochrome converters keep all entries unchanged in the
// one list their pipeline reads.
void CCudaDevFc::SetDefects(const uint32_t* list, uint32_t count) {
  std::vector<uint32_t> g, rb;
  for (uint32_t i = 0; i < count && list; ++i) {
    const uint32_t e = list[i];
    if (!colour_) {
      g.push_back(e);
      continue;
    }
    const int32_t x = int32_t(e >> 16), y = int32_t(e & 0xFFFF);
    // Coordinates are moved by the Bayer phase to match the colour planes. The parity code c
    // separates the sites: 0 and 3 lie on the red/blue diagonal, 1 and 2 are green. With phases 1
    // and 0, the entry (5, 2) has c = 0 and goes to rb as (4, 2), while (4, 2) has c = 1 and goes
    // to g. Masking y keeps a value of -1 from overwriting the x half.
    const int32_t xs = x - phaseX_, ys = y - phaseY_;
    const int32_t c = ((x ^ phaseX_) & 1) + 2 * ((y ^ phaseY_) & 1);
    const uint32_t packed = (uint32_t(xs) << 16) | (uint32_t(ys) & 0xFFFF);
    (c == 0 || c == 3 ? rb : g).push_back(packed);
  }
  // The textures are released before the buffers they refer to. BindAll creates new ones for the
  // next pipeline run.
  Unbind(texDefectG_);
  Unbind(texDefectRB_);
  defectG_.reset();
  defectRB_.reset();
  if (!g.empty()) {
    defectG_ = std::make_unique<CCudaDevDefect>(*be_, uint32_t(g.size()));
    defectG_->UploadList(g);
  }
  if (!rb.empty()) {
    defectRB_ = std::make_unique<CCudaDevDefect>(*be_, uint32_t(rb.size()));
    defectRB_->UploadList(rb);
  }
}

// Releases whatever the slot held before, so a slot can be rebound without leaking a texture.
// After an earlier failure it stops there and leaves the slot empty; the later launches are
// skipped as well, so the empty handle is not used.
void CCudaDevFc::Bind(Tex& t, const CCudaDevMem& m, TexElement e, size_t bytes) {
  Unbind(t);
  if (launchError_ != kGpuSuccess) return;
  const int32_t r = be_->CreateTexture(&t.t, m.get(), bytes ? bytes : m.get_size(), e);
  if (r != kGpuSuccess) {
    launchError_ = r;
    return;
  }
  t.made = true;
}
void CCudaDevFc::Unbind(Tex& t) {
  if (t.made) be_->DestroyTexture(&t.t);
  t = Tex{};
}

// Binds the buffers before the kernels have filled them: the textures view the same memory, so
// later launches read what earlier ones wrote. texYL_, texEnh_ and texTmp_ are bound in the course
// of the pipelines, since they view planes whose role changes. The defect textures exist only for
// non-empty lists.
void CCudaDevFc::BindAll() {
  Bind(texBayer_, *bayer1_, TexElement::U16);
  Bind(texExbayer_, *work_, TexElement::S16);
  Bind(texR_, *planeR_, TexElement::S16);
  Bind(texG_, *planeG_, TexElement::S16);
  Bind(texB_, *planeB_, TexElement::S16);
  Bind(texY_, *planeY_, TexElement::S16);
  Bind(texYH_, *planeYH_, TexElement::S16);
  Bind(texLut_, *lutYRGB_, TexElement::U16);
  Bind(texEnhH_, *enhCoefH_, TexElement::F32);
  Bind(texEnhV_, *enhCoefV_, TexElement::F32);
  if (defectG_ && defectG_->m_num) Bind(texDefectG_, *defectG_, TexElement::U32);
  if (defectRB_ && defectRB_->m_num) Bind(texDefectRB_, *defectRB_, TexElement::U32);
}

void CCudaDevFc::UnbindAll() {
  for (Tex* t : {&texBayer_, &texExbayer_, &texR_, &texG_, &texB_, &texY_, &texYL_, &texYH_, &texEnh_, &texLut_,
                 &texEnhV_, &texEnhH_, &texDefectG_, &texDefectRB_})
    Unbind(*t);
}

void CCudaDevFc::RunUnpackStep() {
  // Forgets a failure left by an earlier sequence; otherwise Launch would silently skip all of
  // this frame's work.
  launchError_ = kGpuSuccess;
  Unpack();
}

// Runs in a fixed order: the frame is copied inside the border, the two border launches extend it,
// and the last launch takes off the black level. That one spans the full plane, so border samples
// receive the same correction as the frame.
void CCudaDevFc::LoadBayer(int32_t shift) {
  const int32_t w = w_, h = h_, pw = pw_, ph = ph_;
  const Dim3 b16{16, 16, 1};
  Launch(kK_cuda_krd_blockA0_, Dim3{uint32_t((w + 15) >> 4), uint32_t((h + 15) >> 4), 1}, b16,
         Args_cuda_krd_blockA0_{work_->as<uint16_t>(), w, h, 16, 16, pw, texBayer_.t});
  Launch(kK_cuda_krd_blockA1_, Dim3{uint32_t(pw >> 4), 1, 1}, b16, Args_cuda_krd_blockA1_{work_->as<uint16_t>(), pw, ph, 16});
  Launch(kK_cuda_krd_blockA2_, Dim3{1, uint32_t(ph >> 4), 1}, b16,
         Args_cuda_krd_blockA2_{work_->as<uint16_t>(), pw, ph, 16, w});
  // The shift is done on an unsigned value, because shifting a negative number left is not defined
  // in older C++. A black offset of -16 with shift 2 becomes -64.
  Launch(kK_cuda_krd_blockB_, Dim3{uint32_t(pw >> 4), uint32_t((ph + 15) >> 4), 1}, b16,
         Args_cuda_krd_blockB_{work_->as<int16_t>(), pw, ph, int32_t(uint32_t(blackOffset_) << shift)});
}

// Needs LoadBayer to have filled work_ and BindAll to have run. Filters that read neighbours write
// to work_ and the result is copied back, since overwriting a plane while other threads still read
// it would mix old and new samples.
void CCudaDevFc::Demosaic(int32_t shift, bool defectMode2) {
  const int32_t w = w_, h = h_, pw = pw_, ph = ph_;
  const size_t L = work_->get_size();
  const Dim3 b16{16, 16, 1};
  auto* work = work_->as<int16_t>();
  auto *R = planeR_->as<int16_t>(), *G = planeG_->as<int16_t>(), *B = planeB_->as<int16_t>();
  auto* Y = planeY_->as<int16_t>();
  const Dim3 full{uint32_t(pw >> 4), uint32_t((ph + 15) >> 4), 1};
  Launch(kK_cuda_krd_blockC_, full, b16,
         Args_cuda_krd_blockC_{R, G, B, pw, ph, int16_t(phaseX_), int16_t(phaseY_), texExbayer_.t});
  // Lists that are empty or longer than 65535 entries are not repaired; the rest of the sequence
  // runs regardless.
  const uint32_t nG = defectG_ ? defectG_->m_num : 0, nRB = defectRB_ ? defectRB_->m_num : 0;
  // One thread walks each list in order (a block of n threads would refuse
  // lists above 1024 and repair in no fixed order).
  if (nG >= 1 && nG <= 65535)
    Launch(kK_cuda_krd_blockD1_, Dim3{1, 1, 1}, Dim3{1, 1, 1},
           Args_cuda_krd_blockD1_{G, w, h, 16, 16, pw, defectMode2, texDefectG_.t});
  const Dim3 tiles{uint32_t(pw >> 4), uint32_t(ph >> 4), 1};
  // The grid advances in tiles of 16 while the block is 22 wide, 16 plus the 6 passed as margin;
  // the blocks of 18 below are 16 plus 2. Green defects are repaired before this step, and the red
  // and blue repair after it also receives the green plane.
  Launch(kK_cuda_krd_blockD2_, tiles, Dim3{22, 22, 1}, Args_cuda_krd_blockD2_{G, pw, ph, 6, 6});
  if (nRB >= 1 && nRB <= 65535)
    Launch(kK_cuda_krd_blockD3_, Dim3{1, 1, 1}, Dim3{1, 1, 1},
           Args_cuda_krd_blockD3_{R, G, B, w, h, 16, 16, pw, defectMode2, texDefectRB_.t});
  Bind(texTmp_, *planeG_, TexElement::S16, L);
  Launch(kK_cuda_krd_blockD4_, tiles, Dim3{18, 18, 1}, Args_cuda_krd_blockD4_{work, pw, ph, 2, 2, texTmp_.t});
  Unbind(texTmp_);
  Copy(G, work, L);
  // The smoothed green serves as the first luminance plane. It is copied before the final
  // smoothing, so Y and G differ from here on.
  Copy(Y, G, L);
  // Both thresholds scale with the sample depth: 16 stays 16 at 10 bits and becomes 64 with shift
  // 2. Red and blue each read the finished green through texG_, so green has to be copied back
  // first.
  Launch(kK_cuda_krd_blockD6R_, tiles, Dim3{18, 18, 1},
         Args_cuda_krd_blockD6R_{work, pw, ph, 2, 2, d6Red_ << shift, d6Blue_ << shift, texR_.t, texG_.t});
  Copy(R, work, L);
  Launch(kK_cuda_krd_blockD6B_, tiles, Dim3{18, 18, 1},
         Args_cuda_krd_blockD6B_{work, pw, ph, 2, 2, d6Red_ << shift, d6Blue_ << shift, texB_.t, texG_.t});
  Copy(B, work, L);
  for (auto* plane : {planeR_.get(), planeG_.get(), planeB_.get()}) {
    Bind(texTmp_, *plane, TexElement::S16, L);
    Launch(kK_cuda_krd_blockD7_, tiles, Dim3{18, 18, 1}, Args_cuda_krd_blockD7_{work, pw, ph, 2, 2, texTmp_.t});
    Unbind(texTmp_);
    Copy(plane->get(), work, L);
  }
}

// Returns an error code instead of throwing, so that the textures are released before Convert
// raises the exception. Expects bayer1_ to be filled by the unpack step.
int32_t CCudaDevFc::RunColourPipeline() {
  const int32_t s = bitLength_ == 12 ? 2 : 0;
  const int32_t w = w_, h = h_, pw = pw_, ph = ph_;
  const size_t L = work_->get_size();
  const Dim3 b16{16, 16, 1};
  work_->Clear();
  BindAll();
  auto* work = work_->as<int16_t>();
  auto *R = planeR_->as<int16_t>(), *G = planeG_->as<int16_t>(), *B = planeB_->as<int16_t>();
  auto *Y = planeY_->as<int16_t>(), *YH = planeYH_->as<int16_t>();
  LoadBayer(s);
  Demosaic(s, params.defectMode2 != 0);
  const Dim3 tiles{uint32_t(pw >> 4), uint32_t(ph >> 4), 1};
  const int32_t* m = params.matrix;
  const float* g = params.wbGain;
  // With the matrix on, a single launch receives both the matrix and the white-balance gains;
  // without it a simpler launch applies the gains alone.
  if (params.matrixOn)
    Launch(kK_cuda_krd_blockEP_, Dim3{uint32_t(pw >> 5), uint32_t(ph >> 3), 1}, Dim3{32, 8, 1},
           Args_cuda_krd_blockEP_{R, G, B, pw, ph, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], g[0], g[1],
                                  g[2], 0, 0, int16_t(bitLength_ == 12 ? 8192 : 2048)});
  else
    Launch(kK_cuda_krd_blockP_, tiles, b16, Args_cuda_krd_blockP_{R, G, B, pw, ph, g[0], g[1], g[2], 0});
  // Red, green and blue are replaced by their filtered version. Luminance comes last and is not
  // copied back: its filtered version stays in work_, and planeY_ keeps the unfiltered one.
  // Changing the order of this list would leave the wrong plane in work_.
  for (auto* plane : {planeR_.get(), planeG_.get(), planeB_.get(), planeY_.get()}) {
    Bind(texTmp_, *plane, TexElement::S16, L);
    Launch(kK_cuda_krd_blockH1_, tiles, b16, Args_cuda_krd_blockH1_{work, pw, ph, 5, 1, texTmp_.t});
    Unbind(texTmp_);
    if (plane != planeY_.get()) Copy(plane->get(), work, L);
  }
  const Dim3 wide{uint32_t(pw >> 5), uint32_t(ph >> 3), 1};
  // work_ now holds the filtered luminance. The next launch combines it with planeY_ into planeYH_
  // and must run before the enhancement launch, which overwrites work_.
  Bind(texYL_, *work_, TexElement::S16);
  Launch(kK_cuda_krd_blockH2_, wide, Dim3{32, 8, 1}, Args_cuda_krd_blockH2_{YH, pw, ph, texY_.t, texYL_.t});
  Launch(kK_cuda_krd_blockG_, tiles, b16,
         Args_cuda_krd_blockG_{work, pw, ph, 5, 1, enhClip_[0], enhClip_[1], texY_.t, texEnhH_.t, texEnhV_.t});
  // The same memory is bound again under a second role: from here work_ holds the enhancement
  // signal that the tone launch reads.
  Bind(texEnh_, *work_, TexElement::S16);
  // Tone values: the 8-bit ones for 8-bit outputs, else by depth and table kind.
  struct ToneRow {
    int16_t max, limit;
    float chromaMin, chromaMax;
  };
  // Output types 1 and 3 use the 8-bit row whatever the table kind. Otherwise depth and lutKind
  // choose: 12 bits with kind 2 gives a maximum of 8125, 10 bits with kind 2 gives 2125. Kinds
  // other than 0, 2, 3 and 4 take the last row. RunMonoPipeline repeats the maxima, so a change
  // here has to be made there too.
  ToneRow t;
  const int32_t k = params.lutKind;
  if (params.outputType == 1 || params.outputType == 3) t = {255, 250, -128.0f, 127.0f};
  else if (bitLength_ == 12)
    t = k == 0 ? ToneRow{4000, 3936, -2000.0f, 2000.0f} : k == 2 ? ToneRow{8125, 7296, -4063.0f, 4062.0f}
      : k == 3 ? ToneRow{16134, 14464, -8067.0f, 8067.0f} : k == 4 ? ToneRow{32132, 28800, -16066.0f, 16066.0f}
               : ToneRow{4159, 3814, -2080.0f, 2079.0f};
  else
    t = k == 0 ? ToneRow{1096, 1080, -548.0f, 548.0f} : k == 2 ? ToneRow{2125, 1920, -1063.0f, 1062.0f}
      : k == 3 ? ToneRow{4125, 3712, -2063.0f, 2062.0f} : k == 4 ? ToneRow{8120, 7296, -4060.0f, 4060.0f}
               : ToneRow{1135, 1050, -568.0f, 567.0f};
  const bool variant = kind_ == 6 || kind_ == 4;
  Launch(kK_cuda_krd_blockQXRSTUV_, wide, Dim3{32, 8, 1},
         Args_cuda_krd_blockQXRSTUV_{Y, R, G, B, pw, ph, params.clipMin, params.clipMax, 16 << s, params.contrast,
                                     params.brightness, params.chroma, params.hue, params.hueSin, params.hueCos,
                                     variant, float(t.max), t.limit, t.chromaMin, t.chromaMax, 0, t.max, texYH_.t,
                                     texEnh_.t, texLut_.t});
  const Dim3 out{uint32_t((w + 15) >> 4), uint32_t((h + 15) >> 4), 1};
  auto* rgb = rgb_->as<uint8_t>();
  // One argument block serves four packing kernels, which therefore must share its layout. Only
  // the bitmap packing differs, as it also takes the rotation angle.
  const Args_cuda_krd_blockK_mono8_ pack{rgb, w, h, 16, 16, int16_t(phaseX_), int16_t(phaseY_), pw,
                                         texR_.t, texG_.t, texB_.t, texY_.t};
  switch (params.outputType) {
    case 1: Launch(kK_cuda_krd_blockK_mono8_, out, b16, pack); break;
    case 2: Launch(kK_cuda_krd_blockK_mono16_, out, b16, pack); break;
    case 4: Launch(kK_cuda_krd_blockK_rgb24_, out, b16, pack); break;
    case 5: Launch(kK_cuda_krd_blockK_rgb48_, out, b16, pack); break;
    case 3:
      Launch(kK_cuda_krd_blockK_dib24_, out, b16,
             Args_cuda_krd_blockK_dib24_{rgb, w, h, 16, 16, params.angle, int16_t(phaseX_), int16_t(phaseY_), pw,
                                         texR_.t, texG_.t, texB_.t});
      break;
    default: break;
  }
  // Waits for the launched work before the textures are destroyed, as kernels may still be reading
  // through them. A recorded launch failure is reported ahead of the result of this wait.
  const int32_t sync = be_->Synchronize();
  UnbindAll();
  const int32_t e = TakeError();
  return e != kGpuSuccess ? e : sync;
}

// The monochrome counterpart without colour planes to rebuild: defects are repaired directly in
// the work plane, and the toned grey ends up in R, G and B alike for the packing steps.
int32_t CCudaDevFc::RunMonoPipeline() {
  const int32_t s = bitLength_ == 12 ? 2 : 0;
  const int32_t w = w_, h = h_, pw = pw_, ph = ph_;
  const size_t L = work_->get_size();
  const Dim3 b16{16, 16, 1};
  work_->Clear();
  BindAll();
  auto* work = work_->as<int16_t>();
  auto *R = planeR_->as<int16_t>(), *G = planeG_->as<int16_t>(), *B = planeB_->as<int16_t>();
  auto* Y = planeY_->as<int16_t>();
  LoadBayer(s);
  // This binding stays in place to the end of the method. It first feeds the defect repair and the
  // low-pass filter, and later lets the tone launch read what blockMonoQ_ has written to the same
  // plane.
  Bind(texTmp_, *work_, TexElement::S16, L);
  const uint32_t nG = defectG_ ? defectG_->m_num : 0;
  if (nG >= 1 && nG <= 65535)
    Launch(kK_cuda_krd_blockMonoD_, Dim3{1, 1, 1}, Dim3{1, 1, 1},
           Args_cuda_krd_blockMonoD_{work, pw, ph, 16, 16, params.defectMode2 != 0, texDefectG_.t});
  const Dim3 tiles{uint32_t(pw >> 4), uint32_t(ph >> 4), 1};
  const Dim3 wide{uint32_t(pw >> 5), uint32_t(ph >> 3), 1};
  // Either launch fills planeY_ from the work plane, so the enhancement that follows finds its
  // input there whether or not the filter is on.
  if (params.lpfOn)
    Launch(kK_cuda_krd_blockD4_, tiles, Dim3{18, 18, 1}, Args_cuda_krd_blockD4_{Y, pw, ph, 2, 2, texTmp_.t});
  else
    Launch(kK_cuda_krd_copy_tmp_, wide, Dim3{32, 8, 1}, Args_cuda_krd_copy_tmp_{Y, pw, ph, texTmp_.t});
  Launch(kK_cuda_krd_blockG_, tiles, b16,
         Args_cuda_krd_blockG_{work, pw, ph, 5, 1, enhClip_[0], enhClip_[1], texY_.t, texEnhH_.t, texEnhV_.t});
  Bind(texEnh_, *work_, TexElement::S16);
  Launch(kK_cuda_krd_blockMonoQ_, wide, Dim3{32, 8, 1},
         Args_cuda_krd_blockMonoQ_{work, pw, ph, 16 << s, texY_.t, texEnh_.t, texLut_.t});
  int32_t toneMax;
  const int32_t k = params.lutKind;
  if (params.outputType == 1 || params.outputType == 3) toneMax = 255;
  else if (bitLength_ == 12)
    toneMax = k == 0 ? 4000 : k == 2 ? 8125 : k == 3 ? 16134 : k == 4 ? 32132 : 4159;
  else
    toneMax = k == 0 ? 1096 : k == 2 ? 2125 : k == 3 ? 4125 : k == 4 ? 8120 : 1135;
  Launch(kK_cuda_krd_blockXRWV_, wide, Dim3{32, 8, 1},
         Args_cuda_krd_blockXRWV_{R, G, B, pw, ph, params.clipMin, params.clipMax, params.contrast, params.brightness,
                                  16 << s, 0, toneMax, texTmp_.t});
  const Dim3 out{uint32_t((w + 15) >> 4), uint32_t((h + 15) >> 4), 1};
  auto* rgb = rgb_->as<uint8_t>();
  // The monochrome planes hold the output grey in R, G and B; the mono
  // packings read it through tex_y's place.
  const Args_cuda_krd_blockK_mono8_ pack{rgb, w, h, 16, 16, 0, 0, pw, texR_.t, texG_.t, texB_.t, texR_.t};
  switch (params.outputType) {
    case 1: Launch(kK_cuda_krd_blockK_mono8_, out, b16, pack); break;
    case 2: Launch(kK_cuda_krd_blockK_mono16_, out, b16, pack); break;
    case 4: Launch(kK_cuda_krd_blockK_rgb24_, out, b16, pack); break;
    case 5: Launch(kK_cuda_krd_blockK_rgb48_, out, b16, pack); break;
    case 3:
      Launch(kK_cuda_krd_blockK_dib24_, out, b16,
             Args_cuda_krd_blockK_dib24_{rgb, w, h, 16, 16, params.angle, 0, 0, pw, texR_.t, texG_.t, texB_.t});
      break;
    default: break;
  }
  const int32_t sync = be_->Synchronize();
  Unbind(texTmp_);
  UnbindAll();
  const int32_t e = TakeError();
  return e != kGpuSuccess ? e : sync;
}

// Prepares the planes for the statistics: no white-balance gain, tone curve or packing is applied,
// so the measured gains do not depend on those currently set. planeY_ keeps the green copy made in
// Demosaic, as the matrix launch works on R, G and B alone. Errors stay in launchError_ for Stats
// to collect.
void CCudaDevFc::RunWbPrePipeline() {
  const int32_t pw = pw_, ph = ph_;
  const Dim3 b16{16, 16, 1};
  work_->Clear();
  planeR_->Clear();
  planeG_->Clear();
  planeB_->Clear();
  BindAll();
  auto *R = planeR_->as<int16_t>(), *G = planeG_->as<int16_t>(), *B = planeB_->as<int16_t>();
  LoadBayer(0);
  Demosaic(0, true);
  const Dim3 tiles{uint32_t(pw >> 4), uint32_t(ph >> 4), 1};
  if (params.matrixOn) {
    const int32_t* m = params.matrix;
    Launch(kK_cuda_krd_blockE_, tiles, b16,
           Args_cuda_krd_blockE_{R, G, B, pw, ph, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]});
  }
  UnbindAll();
}

void CCudaDevFc::Convert(void* out, uint32_t size) {
  // Unpacking runs for each call, including output type 0, which hands out the corrected raw
  // samples without starting a pipeline.
  RunUnpackStep();
  if (params.outputType == 0) {
    bayer1_->DownloadPart(out, size);
    return;
  }
  const int32_t r = colour_ ? RunColourPipeline() : RunMonoPipeline();
  if (r != kGpuSuccess)
    throw CudaRuntimeException(r, "!!!!! error !!!! GPU launch kernel", 0, kFcSource, colour_ ? 499 : 506);
  if (params.outputType == 3)
    DownloadRGB(out, size);
  else
    rgb_->DownloadPart(out, size);
}

// The conversion window out of the rotated bitmap, rows at the stride of the
// bitmap the converter reports (width rounded up to 4 at 90 and 270), extra
// pixels and padding zero.
void CCudaDevFc::DownloadRGB(void* dst, uint32_t size) {
  const int32_t W = w_, H = h_;
  int32_t L = params.rect[0], T = params.rect[1];
  int32_t RW = params.rect[2] - L + 1, RH = params.rect[3] - T + 1;
  const int32_t angle = params.angle;
  // Angle and window are checked before an offset is computed, because the copies below address
  // rgb_ directly and would otherwise read outside it.
  if (angle != 0 && angle != 90 && angle != 180 && angle != 270)
    throw CudaRuntimeException(1, "!!!!! error !!!! unsupported angle", 0, kFcSource, __LINE__);
  if (L < 0 || T < 0 || RW <= 0 || RH <= 0 || L + RW > W || T + RH > H)
    throw CudaRuntimeException(1, "!!!!! error !!!! window outside the frame", 0, kFcSource, __LINE__);
  const bool turned = angle == 90 || angle == 270;
  const int32_t rows = turned ? RW : RH, pixels = turned ? RH : RW;
  // A turned bitmap has its width rounded up to a multiple of 4 and each row then padded to 4
  // bytes. A window height of 481 gives 484 pixels and a stride of 1452; unturned, a width of 641
  // gives 1923 bytes and a stride of 1924.
  const int32_t dibWidth = turned ? (RH + 3) / 4 * 4 : RW;
  const size_t stride = (size_t(dibWidth) * 3 + 3) & ~size_t(3);
  const int64_t pitch = turned ? H : W;
  int64_t first;
  // Finds the first window pixel in a bitmap stored bottom row first. At angle 0 with a 1920 x
  // 1080 frame and a 640 x 480 window at (100, 50), it is (1080 - 480 - 50) * 1920 + 100 =
  // 1056100, the left end of the window's lowest row. The other cases turn the same corner; at 90
  // and 270 a bitmap row has H pixels.
  switch (angle) {
    case 90: first = int64_t(W - RW - L + 1) * H - RH - T; break;
    case 180: first = int64_t(T + 1) * W - RW - L; break;
    case 270: first = int64_t(L) * H + T; break;
    default: first = int64_t(H - RH - T) * W + L; break;
  }
  auto* out = static_cast<uint8_t*>(dst);
  // This is a device address: the arithmetic below is allowed, but the data may only be reached
  // through Memcpy.
  const uint8_t* src = rgb_->as<uint8_t>();
  // A full frame whose rows need no padding is one contiguous block and can be fetched in a single
  // transfer.
  if (L == 0 && T == 0 && RW == W && RH == H && stride == size_t(pixels) * 3) {
    const size_t n = std::min<size_t>(size, std::min(rgb_->get_size(), size_t(W) * H * 3));
    Check(*be_, be_->Memcpy(out, src, n, CopyKind::DeviceToHost), 298);
    return;
  }
  for (int32_t r = 0; r < rows; ++r) {
    const size_t at = size_t(r) * stride;
    // Stops once the caller's buffer is used up, and the last row may be cut short. Each row is
    // zeroed before the pixels are copied over it, which leaves the padding at zero.
    if (at >= size) break;
    const size_t room = std::min<size_t>(stride, size - at);
    std::memset(out + at, 0, room);
    const size_t n = std::min(room, size_t(pixels) * 3);
    Check(*be_, be_->Memcpy(out + at, src + (first + int64_t(r) * pitch) * 3, n, CopyKind::DeviceToHost), 298);
  }
}

void CCudaDevFc::Stats(int which, int32_t x, int32_t y, int32_t w, int32_t h, float* r, float* g, float* b) {
  // Monochrome converters unpack the frame but measure nothing, so they report 1.0 for each
  // channel.
  int32_t gains[3] = {128, 128, 128};
  RunUnpackStep();
  if (colour_) {
    RunWbPrePipeline();
    const int32_t e = TakeError();
    if (e != kGpuSuccess) throw CudaRuntimeException(e, "!!!!! error !!!! GPU launch kernel", 0, kFcSource, __LINE__);
    const size_t bytes = work_->get_size();
    // The statistics run on the host, so all four padded planes are fetched. These buffers free
    // themselves when the block ends, also if a download throws.
    CCudaHostMem hr(*be_, bytes), hg(*be_, bytes), hb(*be_, bytes), hy(*be_, bytes);
    planeR_->Download(hr.get());
    planeG_->Download(hg.get());
    planeB_->Download(hb.get());
    planeY_->Download(hy.get());
    const WbPlanes p{hr.as<int16_t>(), hg.as<int16_t>(), hb.as<int16_t>(), hy.as<int16_t>(), pw_, ph_};
    if (which == 0) FrameWBGains(p, params.depth, gains);
    else if (which == 1) FrameWB2Gains(p, params.wbLimits, params.depth, gains);
    else AreaWBGains(p, x, y, w, h, gains);
  }
  *r = float(gains[0] * 512) / 65536.0f;
  *g = float(gains[1] * 512) / 65536.0f;
  *b = float(gains[2] * 512) / 65536.0f;
}

void CCudaDevFc::GetFrameWB(float* r, float* g, float* b) { Stats(0, 0, 0, 0, 0, r, g, b); }
void CCudaDevFc::GetFrameWB2(float* r, float* g, float* b) { Stats(1, 0, 0, 0, 0, r, g, b); }
void CCudaDevFc::GetAreaWB(int32_t x, int32_t y, int32_t w, int32_t h, float* r, float* g, float* b) {
  Stats(2, x, y, w, h, r, g, b);
}

// ---- models --------------------------------------------------------------------

void SetModel(CudaParams& p, const int32_t m[9], const uint8_t lim[6]) {
  std::copy(m, m + 9, p.matrix);
  std::copy(lim, lim + 6, p.wbLimits);
}

// Limits in the order FrameWB2Gains reads them: red minimum and maximum, blue minimum and maximum,
// then the product range divided by 256. Here the range is 34304 to 37632, which includes the
// search's starting product of 35955.
const uint8_t kLimitsA[6] = {168, 255, 115, 212, 134, 147};
// The product range is 27904 to 33024, so the starting product of 35955 lies above it and is
// pulled down once mode 2 checks it.
const uint8_t kLimitsB[6] = {144, 226, 141, 200, 109, 129};
const int32_t kIdentity[9] = {128, 0, 0, 0, 128, 0, 0, 0, 128};

// Model with 10-bit packed frames and one signed FPN value per sample. It is also the base of two
// further models, which pass their own kind and replace the matrix or the unpack step.
class CCudaQxJ7Fc : public CCudaDevFc {
 public:
  CCudaQxJ7Fc(std::unique_ptr<GpuBackend> be, int32_t w, int32_t h, bool colour, const std::string& name,
              int32_t kind = 1)
      : CCudaDevFc(std::move(be), kind, w, h, 10, colour, name) {
    static const int32_t m[9] = {169, -30, -4, -18, 170, -70, 1, -19, 205};
    phaseX_ = 1;
    phaseY_ = 0;
    blackOffset_ = -16;
    SetModel(params, m, kLimitsA);
    fpnDev_ = std::make_unique<CCudaDevMem>(*be_, size_t(w_) * h_ * 2);
    fpnHost_ = std::make_unique<CCudaHostMem>(*be_, size_t(w_) * h_ * 2);
    fpnDev_->Clear();
  }
  void SetFpn(const void* data, uint32_t sw, uint32_t sh) override {
    // The table is zeroed first, so null data, or sensor data smaller than the frame, switches the
    // earlier table off instead of leaving it active.
    std::memset(fpnHost_->get(), 0, fpnHost_->get_size());
    if (data)
      ExtractFpnPlane(fpnHost_->as<int16_t>(), static_cast<const uint16_t*>(data), int32_t(sw & 0xFFFF),
                      int32_t(sh & 0xFFFF), w_, h_);
    fpnDev_->Upload(fpnHost_->get());
  }

 protected:
  void UnpackFrame(KernelId unpack, uint16_t* into) {
    const int64_t n = int64_t(w_) * h_ * 10 / 8;
    if (n > 0 && h_ > 0) {
      // 40 bytes hold 32 ten-bit samples. A 1920 x 1080 frame has 2592000 bytes, so 64800 groups
      // or 60 per row, and 60 * 32 is the full 1920. A frame with less than one group per row
      // launches nothing.
      const int32_t perRow = int32_t(((n + 39) / 40) / h_);
      if (perRow > 0)
        Launch(unpack, Dim3{uint32_t(perRow), uint32_t(h_), 1}, Dim3{8, 1, 1},
               Args_cuda_qxJ7_blockBA_10bit_{frame_->as<uint8_t>(), into, perRow, h_, int32_t(n)});
    }
  }
  // One thread per pair of samples in blocks of 256, rounded up: 1920 x 1080 gives 1036800 pairs
  // and 4050 blocks.
  Dim3 PairGrid() const { return Dim3{uint32_t((int64_t(w_) * h_ / 2 + 255) / 256), 1, 1}; }
  void Unpack() override {
    UnpackFrame(kK_cuda_qxJ7_blockBA_10bit_, bayer1_->as<uint16_t>());
    Launch(kK_cuda_qxJ7_blockBB_, PairGrid(), Dim3{256, 1, 1},
           Args_cuda_qxJ7_blockBB_{bayer1_->as<uint16_t>(), fpnDev_->as<int16_t>(),
                                   int16_t(params.fpnBlackOffset + params.fpnLevel), int32_t(int64_t(w_) * h_ / 2),
                                   params.depth});
    Finish(687);
  }
  std::unique_ptr<CCudaDevMem> fpnDev_;
  std::unique_ptr<CCudaHostMem> fpnHost_;
};

class CCudaQx7300Fc : public CCudaQxJ7Fc {
 public:
  CCudaQx7300Fc(std::unique_ptr<GpuBackend> be, int32_t w, int32_t h, bool colour, const std::string& name)
      : CCudaQxJ7Fc(std::move(be), w, h, colour, name, 2) {
    static const int32_t m[9] = {271, -80, -10, -78, 212, -46, -7, -62, 250};
    // The base constructor has already installed its own matrix; this call replaces it, while
    // phase and black offset stay as the base set them.
    SetModel(params, m, kLimitsA);
  }
};

class CCudaQxLT3QD9Fc : public CCudaQxJ7Fc {
 public:
  CCudaQxLT3QD9Fc(std::unique_ptr<GpuBackend> be, int32_t w, int32_t h, bool colour, const std::string& name)
      : CCudaQxJ7Fc(std::move(be), w, h, colour, name, 4) {
    blackOffset_ = 0;
    SetModel(params, kIdentity, kLimitsB);
  }

 protected:
  void Unpack() override {
    auto* b1 = bayer1_->as<uint16_t>();
    UnpackFrame(kK_cuda_qxJ7_blockBA_10bit_, b1);
    Launch(kK_cuda_qxLT3QD9_blockBB_, PairGrid(), Dim3{256, 1, 1},
           Args_cuda_qxLT3QD9_blockBB_{b1, fpnDev_->as<int16_t>(), int16_t(params.fpnBlackOffset + params.fpnLevel),
                                       int32_t(int64_t(w_) * h_ / 2), params.depth});
    Launch(kK_cuda_qxLT3QD9_blockBC1_, Dim3{uint32_t((h_ + 255) / 256), 1, 1}, Dim3{256, 1, 1},
           Args_cuda_qxLT3QD9_blockBC1_{b1, w_, h_});
    // Row 0 is overwritten with row 2, the nearest row with the same Bayer colours. The source
    // offset counts 16-bit samples, while the length is in bytes.
    if (h_ > 2) Copy(b1, b1 + 2 * size_t(w_), size_t(w_) * 2);
    Finish(811);
    // Runs after Finish, so a frame whose unpacking failed is not searched and the next one tries
    // again. It also comes before the pipeline's BindAll, so the new lists take effect on this
    // same frame. SetDefects replaces a list given earlier; lists set later are left alone.
    if (defectsDetected_) return;
    // The blind samples (0 after the unpack step) are the sensor's defects;
    // they are found once per converter.
    std::vector<uint16_t> host(size_t(w_) * h_);
    bayer1_->Download(host.data());
    std::vector<uint32_t> list;
    for (int32_t y = 0; y < h_; ++y)
      for (int32_t x = 0; x < w_; ++x)
        if (host[size_t(y) * w_ + x] == 0) list.push_back((uint32_t(x) << 16) | uint32_t(y));
    if (!list.empty()) SetDefects(list.data(), uint32_t(list.size()));
    defectsDetected_ = true;
  }
  bool defectsDetected_ = false;
};

// Two FPN planes on the device and the host: gains first, offsets second.
class CCudaTwoPlaneFc : public CCudaDevFc {
 public:
  using CCudaDevFc::CCudaDevFc;

 protected:
  // Called from the model constructors, so that the table holds neutral values until SetFpn
  // supplies real ones.
  void MakeFpn() {
    const size_t n = size_t(w_) * h_;
    fpnDev_ = std::make_unique<CCudaDevMem>(*be_, n * 4);
    fpnHost_ = std::make_unique<CCudaHostMem>(*be_, n * 4);
    Neutral();
    fpnDev_->Upload(fpnHost_->get());
  }
  // Gain 512 and offset 0 for each sample. SetFpn starts from this state, so absent or undersized
  // data ends in the neutral table.
  void Neutral() {
    const size_t n = size_t(w_) * h_;
    uint16_t* gains = fpnHost_->as<uint16_t>();
    for (size_t i = 0; i < n; ++i) gains[i] = 512;
    std::memset(gains + n, 0, n * 2);
  }
  uint16_t* Gains() const { return fpnDev_->as<uint16_t>(); }
  // The offsets begin after w_ * h_ gains; both planes use 16-bit elements, so the same element
  // offset works for either type.
  int16_t* Offsets() const { return fpnDev_->as<int16_t>() + size_t(w_) * h_; }
  std::unique_ptr<CCudaDevMem> fpnDev_;
  std::unique_ptr<CCudaHostMem> fpnHost_;
};

class CCudaQxJ8Fc : public CCudaTwoPlaneFc {
 public:
  CCudaQxJ8Fc(std::unique_ptr<GpuBackend> be, int32_t w, int32_t h, bool colour, const std::string& name)
      : CCudaTwoPlaneFc(std::move(be), 3, w, h, 10, colour, name) {
    static const int32_t m[9] = {183, -49, 15, -73, 208, -30, 3, -61, 257};
    phaseX_ = 1;
    blackOffset_ = -16;
    SetModel(params, m, kLimitsB);
    MakeFpn();
  }
  void SetFpn(const void* data, uint32_t sw, uint32_t sh) override {
    Neutral();
    const size_t n = size_t(w_) * h_;
    if (data)
      ExtractFpnTwoPlanes(fpnHost_->as<int16_t>() + n, fpnHost_->as<uint16_t>(), static_cast<const uint16_t*>(data),
                          int32_t(sw & 0xFFFF), int32_t(sh & 0xFFFF), w_, h_);
    fpnDev_->Upload(fpnHost_->get());
  }

 protected:
  // Works in two stages: the stream is expanded into work_, and four launches then spread it over
  // the quarters of bayer1_. The FPN correction comes last because its tables are in frame order.
  void Unpack() override {
    const int64_t n = int64_t(w_) * h_ * 10 / 8;
    if (n > 0 && h_ > 0) {
      const int32_t perRow = int32_t(((n + 39) / 40) / h_);
      if (perRow > 0)
        Launch(kK_cuda_qxJ8_blockBA_10bit_, Dim3{uint32_t(perRow), uint32_t(h_), 1}, Dim3{8, 1, 1},
               Args_cuda_qxJ8_blockBA_10bit_{frame_->as<uint8_t>(), work_->as<uint16_t>(), perRow, h_, int32_t(n)});
    }
    // The direct call respects the sequence's error rule by hand, as Memset has no wrapper like
    // Launch. Samples not written by the four launches below remain 0.
    if (launchError_ == kGpuSuccess) {
      const int32_t r = be_->Memset(bayer1_->get(), 0, size_t(w_) * h_ * 2);
      if (r != kGpuSuccess) launchError_ = r;
    }
    // Each block has 8 * 16 = 128 threads, and four launches make 512 samples per run: 1920 x 1080
    // gives 4050 runs. The division rounds down.
    const uint32_t runs = uint32_t(int64_t(w_) * h_ / 512);
    if (runs > 0) {
      const Args_cuda_qxJ8_blockBA2_LU_ q{work_->as<uint16_t>(), bayer1_->as<uint16_t>(), w_ / 2, h_ / 2};
      Launch(kK_cuda_qxJ8_blockBA2_LU_, Dim3{runs, 1, 1}, Dim3{8, 16, 1}, q);
      Launch(kK_cuda_qxJ8_blockBA2_RU_, Dim3{runs, 1, 1}, Dim3{8, 16, 1}, q);
      Launch(kK_cuda_qxJ8_blockBA2_LD_, Dim3{runs, 1, 1}, Dim3{8, 16, 1}, q);
      Launch(kK_cuda_qxJ8_blockBA2_RD_, Dim3{runs, 1, 1}, Dim3{8, 16, 1}, q);
    }
    Launch(kK_cuda_qxJ8_blockBB_, Dim3{uint32_t((int64_t(w_) * h_ / 2 + 255) / 256), 1, 1}, Dim3{256, 1, 1},
           Args_cuda_qxJ8_blockBB_{bayer1_->as<uint16_t>(), Offsets(), Gains(), params.fpnLevel,
                                   int16_t(params.fpnBlackOffset), int32_t(int64_t(w_) * h_ / 2), params.depth});
    Finish(878);
  }
};

// Model for 8, 10 and 12-bit streams, with interleaved gain and offset records as FPN source.
// 8-bit samples are widened through a 256-entry table, held as 512 bytes on the device.
class CCudaVq4Fc : public CCudaTwoPlaneFc {
 public:
  CCudaVq4Fc(std::unique_ptr<GpuBackend> be, int32_t w, int32_t h, int32_t bitLength, bool colour,
             const std::string& name, int32_t kind = 5)
      : CCudaTwoPlaneFc(std::move(be), kind, w, h, bitLength, colour, name) {
    phaseX_ = 1;
    phaseY_ = 0;
    blackOffset_ = 0;
    SetModel(params, kIdentity, kLimitsB);
    MakeFpn();
    tableDev_ = std::make_unique<CCudaDevMem>(*be_, 512);
    tableHost_ = std::make_unique<CCudaHostMem>(*be_, 512);
    BuildVq4Table(tableHost_->as<uint16_t>());
    tableDev_->Upload(tableHost_->get());
  }
  // The table's buffer is a member of this class and is gone before the base destructor runs, so
  // its texture has to be released here.
  ~CCudaVq4Fc() override { Unbind(tex8to10_); }
  void SetFpn(const void* data, uint32_t sw, uint32_t sh) override {
    Neutral();
    const size_t n = size_t(w_) * h_;
    if (data)
      ExtractFpnVq(fpnHost_->as<uint16_t>(), fpnHost_->as<int16_t>() + n, static_cast<const uint16_t*>(data),
                   int32_t(sw & 0xFFFF), int32_t(sh & 0xFFFF), w_, h_, bitLength_);
    fpnDev_->Upload(fpnHost_->get());
  }

 protected:
  // The packed stream into `into`, 16-bit samples in stream order.
  void UnpackStream(uint16_t* into) {
    const int64_t bytes = int64_t(w_) * h_ * bitLength_ / 8;
    // The kernels take the byte count as a 32-bit signed value, so larger streams are not
    // launched.
    if (bytes <= 0 || bytes > INT32_MAX) return;
    const Args_cuda_vq4_blockBA_10bit_ a{frame_->as<uint32_t>(), reinterpret_cast<uint32_t*>(into), int32_t(bytes)};
    // Grid sizes follow from the bytes one block consumes: 256 threads of 4 bytes, 64 of 10 and
    // 128 of 6, which are 4, 8 and 4 samples per thread. They round up to cover a partial block at
    // the end. Other bit lengths launch nothing.
    switch (bitLength_) {
      case 8:
        Bind(tex8to10_, *tableDev_, TexElement::U16);
        Launch(kK_cuda_vq4_blockBA_8bit_, Dim3{uint32_t((bytes + 1023) / 1024), 1, 1}, Dim3{256, 1, 1},
               Args_cuda_vq4_blockBA_8bit_{a.packed, a.out, a.byteCount, tex8to10_.t});
        Unbind(tex8to10_);
        break;
      case 10:
        Launch(kK_cuda_vq4_blockBA_10bit_, Dim3{uint32_t((bytes + 639) / 640), 1, 1}, Dim3{64, 1, 1}, a);
        break;
      case 12:
        Launch(kK_cuda_vq4_blockBA_12bit_, Dim3{uint32_t((bytes + 767) / 768), 1, 1}, Dim3{128, 1, 1}, a);
        break;
      default: break;
    }
  }
  void Fpn() {
    Launch(kK_cuda_vq4_blockBB_, Dim3{uint32_t((int64_t(w_) * h_ / 2 + 255) / 256), 1, 1}, Dim3{256, 1, 1},
           Args_cuda_vq4_blockBB_{bayer1_->as<uint16_t>(), Offsets(), Gains(), int16_t(params.fpnBlackOffset),
                                  int32_t(int64_t(w_) * h_ / 2), params.depth});
  }
  void Unpack() override {
    UnpackStream(work_->as<uint16_t>());
    // The rows are handled in groups of four samples, hence w_ / 4 columns in the grid. Both
    // launches read work_ and write bayer1_, so source and target never overlap.
    const Args_cuda_vq4_blockBA2_R_ q{work_->as<uint16_t>(), bayer1_->as<uint16_t>(), w_ / 4, h_};
    const Dim3 grid{uint32_t((w_ / 4 + 15) / 16), uint32_t((h_ + 15) / 16), 1};
    if (w_ >= 4) {
      Launch(kK_cuda_vq4_blockBA2_R_, grid, Dim3{16, 16, 1}, q);
      Launch(kK_cuda_vq4_blockBA2_L_, grid, Dim3{16, 16, 1}, q);
    }
    Fpn();
    Finish(582);
  }
  std::unique_ptr<CCudaDevMem> tableDev_;
  std::unique_ptr<CCudaHostMem> tableHost_;
  Tex tex8to10_;
};

// Variant whose stream may arrive as four separate quarters. The alignment decides this: 4 selects
// kind 7, the quarter reordering and phase (1, 0); other values select kind 6, phase (0, 1) and
// samples that are already in order after unpacking.
class CCudaVq2Fc : public CCudaVq4Fc {
 public:
  CCudaVq2Fc(std::unique_ptr<GpuBackend> be, int32_t w, int32_t h, int32_t bitLength, bool colour, uint16_t alignment,
             uint16_t readout, const std::string& name)
      : CCudaVq4Fc(std::move(be), w, h, bitLength, colour, name, alignment == 4 ? 7 : 6),
        alignment_(alignment),
        readout_(readout) {
    phaseX_ = alignment == 4 ? 1 : 0;
    phaseY_ = alignment == 4 ? 0 : 1;
  }

 protected:
  void Unpack() override {
    auto* b1 = bayer1_->as<uint16_t>();
    UnpackStream(b1);
    if (alignment_ == 4) {
      const size_t quarter = size_t(w_) * h_ / 4;
      const uint16_t* sub[4] = {nullptr, nullptr, nullptr, nullptr};
      // Bits 8 to 15 of readout_ hold four 2-bit fields; field k names the position of the k-th
      // quarter of the stream, in the order LU, RU, LD, RD. 0xE400 maps the quarters to 0, 1, 2, 3
      // and 0x1B00 to 3, 2, 1, 0. The launches require four distinct fields.
      for (int k = 0; k < 4; ++k) sub[(readout_ >> (8 + 2 * k)) & 3] = b1 + quarter * size_t(k);
      if (sub[0] && sub[1] && sub[2] && sub[3]) {
        const Dim3 grid{uint32_t((w_ / 4 + 15) / 16), uint32_t((h_ / 2 + 15) / 16), 1};
        auto* work = work_->as<uint16_t>();
        const KernelId ids[4] = {kK_cuda_vq2D7T2_blockBA2_LU_, kK_cuda_vq2D7T2_blockBA2_RU_,
                                 kK_cuda_vq2D7T2_blockBA2_LD_, kK_cuda_vq2D7T2_blockBA2_RD_};
        if (w_ >= 4 && h_ >= 2)
          for (int q = 0; q < 4; ++q)
            Launch(ids[q], grid, Dim3{16, 16, 1}, Args_cuda_vq2D7T2_blockBA2_LU_{sub[q], work, w_ / 2, h_});
      }
      // The launches read the quarters from bayer1_, so they assemble the frame in work_, and it
      // is copied back for the FPN step.
      Copy(b1, work_->get(), size_t(w_) * h_ * 2);
    }
    Fpn();
    Finish(624);
  }
  uint16_t alignment_, readout_;
};

}  // namespace

// The converter takes ownership of the backend. Construction selects the device and allocates the
// buffers, so it can throw CudaRuntimeException. The Qx models are fixed at 10 bits and ignore
// pixelBits; a model outside the list yields a null pointer.
std::unique_ptr<CCudaFc> MakeCudaConverter(const CudaProxySpec& s, std::unique_ptr<GpuBackend> be) {
  switch (s.model) {
    case CudaModel::QxJ7: return std::make_unique<CCudaQxJ7Fc>(std::move(be), s.dispWidth, s.dispHeight, s.colour, s.deviceName);
    case CudaModel::Qx7300:
      return std::make_unique<CCudaQx7300Fc>(std::move(be), s.dispWidth, s.dispHeight, s.colour, s.deviceName);
    case CudaModel::QxLT3QD9:
      return std::make_unique<CCudaQxLT3QD9Fc>(std::move(be), s.dispWidth, s.dispHeight, s.colour, s.deviceName);
    case CudaModel::QxJ8: return std::make_unique<CCudaQxJ8Fc>(std::move(be), s.dispWidth, s.dispHeight, s.colour, s.deviceName);
    case CudaModel::Vq4:
      return std::make_unique<CCudaVq4Fc>(std::move(be), s.dispWidth, s.dispHeight, s.pixelBits, s.colour, s.deviceName);
    case CudaModel::Vq2:
      return std::make_unique<CCudaVq2Fc>(std::move(be), s.dispWidth, s.dispHeight, s.pixelBits, s.colour,
                                          uint16_t(s.alignment), s.fileParam, s.deviceName);
  }
  return nullptr;
}

// Same converters and launch sequences, with the backend that MakeHostBackend supplies in place of
// one passed by the caller.
std::unique_ptr<CCudaFc> MakeHostConverter(const CudaProxySpec& spec) {
  return MakeCudaConverter(spec, MakeHostBackend());
}

}  // namespace zen::gpu
