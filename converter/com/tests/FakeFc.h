// A converter for the object's tests: it takes the recording's frame size,
// decodes its frame into deterministic samples and writes deterministic
// pixels, with settable sensor angle, packed frame size, second output and
// failures. GuardedBuffer puts guard bytes around a client buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "pipeline/BaseFc.h"
#include "sections/Fsz.h"
#include "zen/dib/dib.h"

struct FakeFcSettings {
  int16_t sensorAngle = 0;
  std::optional<uint32_t> packedBytes;  // default: what the frame holds after the first line
  bool library = false;                 // reports a library converter (serves types 3 to 6)
  bool conv2Works = false;              // conv2 writes and answers 0; else 333
  bool convThrows = false;
  bool convDoesNothing = false;
  int setImageFailures = 0;  // the next this many SetImage calls throw
};

class FakeFc : public BaseFc {
 public:
  static inline FakeFcSettings next;
  static inline int setImageCalls = 0;
  static inline int convCalls = 0;

  FakeFc(const qxfc_impl::ConverterInputs& in)
      : BaseFc(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.defect, in.convClass), s_(next) {
    kind = s_.library ? 2 : 1;
  }

  void init() override {
    initialised = true;
    width = convW = static_cast<int16_t>(fsz->GetWidth());
    height = convH = static_cast<int16_t>(fsz->GetLineCount());
    raw.assign(static_cast<std::size_t>(width) * (height + 2) + 2, 0);
    const std::size_t side = static_cast<std::size_t>(std::max(width, height));
    dib.assign(zen::DibPixelBytes(static_cast<int64_t>(side), static_cast<int64_t>(side)), 0);
    SetSensorAngle(s_.sensorAngle);
  }

  uint32_t GetPackedFrameBytes() const override {
    if (s_.packedBytes) return *s_.packedBytes;
    return static_cast<uint32_t>(static_cast<uint64_t>(width) * height * 10 / 8);
  }

  // Sample i is built from the two packed bytes at 2i (wrapping), 12 bits.
  static uint16_t Sample(const uint8_t* frame, uint32_t packed, std::size_t i) {
    if (packed == 0) return static_cast<uint16_t>(i & 0xFFF);
    const uint8_t lo = frame[(2 * i) % packed], hi = frame[(2 * i + 1) % packed];
    return static_cast<uint16_t>((lo | (hi << 8)) & 0x0FFF);
  }

  void SetImage(const uint8_t* frame) override {
    ++setImageCalls;
    if (frame == nullptr) throw BaseFcException(216, "no frame to convert", 0, "FakeFc", __LINE__);
    if (s_.setImageFailures > 0) {
      --s_.setImageFailures;
      throw BaseFcException(211, "fake image failure", 0, "FakeFc", __LINE__);
    }
    const uint32_t packed = GetPackedFrameBytes();
    uint16_t* plane = GetBayerBuf();
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) plane[i] = Sample(frame, packed, i);
  }

  // Output pixel (x, r) of the window, before turning.
  uint8_t Pixel(int x, int r, int c) const {
    const uint16_t v = raw[static_cast<std::size_t>(width) + 1 + static_cast<std::size_t>(convY + r) * width + convX + x];
    return static_cast<uint8_t>((v >> (c * 2)) + c * 17 + x + 3 * r);
  }

  void conv(uint8_t* out) override {
    ++convCalls;
    if (s_.convThrows) throw BaseFcException(212, "fake conversion failure", 0, "FakeFc", __LINE__);
    if (s_.convDoesNothing) return;
    BitmapInfoHeader h;
    GetBitmapInfo(h);
    const std::size_t S = zen::DibStride(h.biWidth);
    const int W = convW, R = DisplayRows();
    for (int row = 0; row < h.biHeight; ++row)
      std::memset(out + row * S + static_cast<std::size_t>(h.biWidth) * 3, 0, S - static_cast<std::size_t>(h.biWidth) * 3);
    const zen::TurnAddressing a = zen::TurnedAddressing(GetOutputAngle(), W, R, S);
    for (int r = 0; r < R; ++r)
      for (int x = 0; x < W; ++x) {
        uint8_t* o = out + a.start + x * a.pixelStep + r * a.rowStep;
        for (int c = 0; c < 3; ++c) o[c] = Pixel(x, r, c);
      }
  }

  int conv2(uint8_t* out, int16_t type) override {
    if (!s_.conv2Works) return 333;
    const int bpp = type == 3 ? 1 : type == 4 ? 2 : type == 5 ? 3 : type == 6 ? 6 : 0;
    if (bpp == 0) return 333;
    const std::size_t n = static_cast<std::size_t>(convW) * DisplayRows() * bpp;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + type);
    return 0;
  }

  void CreateGamma() override {}
  void CreateEnhance() override {}
  void MakeLut() override {}

 private:
  FakeFcSettings s_;
};

// Puts FakeFc in the factory cell (series, class) for the lifetime of the
// object, with the settings given.
class FakeFcCell {
 public:
  FakeFcCell(FakeFcSettings settings, qxfc_impl::Series series = qxfc_impl::Series::Qx, int cls = 1)
      : series_(series), cls_(cls) {
    FakeFc::next = settings;
    FakeFc::setImageCalls = FakeFc::convCalls = 0;
    previous_ = qxfc_impl::SetConverterMaker(series, cls, [](const qxfc_impl::ConverterInputs& in) {
      return std::unique_ptr<BaseFc>(new FakeFc(in));
    });
  }
  ~FakeFcCell() { qxfc_impl::SetConverterMaker(series_, cls_, previous_); }

 private:
  qxfc_impl::Series series_;
  int cls_;
  qxfc_impl::ConverterMaker previous_;
};

// A client buffer with guard bytes on both sides.
class GuardedBuffer {
 public:
  static constexpr std::size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;
  static constexpr uint8_t kFillByte = 0x5A;
  explicit GuardedBuffer(std::size_t size) : bytes_(size + 2 * kGuard, kGuardByte), size_(size) {
    std::memset(bytes_.data() + kGuard, kFillByte, size);
  }
  uint8_t* data() { return bytes_.data() + kGuard; }
  int32_t* ptr() { return reinterpret_cast<int32_t*>(data()); }
  int32_t size() const { return static_cast<int32_t>(size_); }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i)
      if (bytes_[i] != kGuardByte || bytes_[kGuard + size_ + i] != kGuardByte) return false;
    return true;
  }
  bool Untouched() const {
    for (std::size_t i = 0; i < size_; ++i)
      if (bytes_[kGuard + i] != kFillByte) return false;
    return true;
  }
  std::vector<uint8_t> Contents() const {
    return std::vector<uint8_t>(bytes_.begin() + kGuard, bytes_.begin() + kGuard + size_);
  }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t size_;
};
