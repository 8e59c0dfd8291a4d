// Image objects of magazine scenes: a zero-filled block that keeps its
// address for its whole life, and the same block with an image geometry.
#pragma once

#include <cstdint>

class MemoryObject {
 public:
  // Allocates `size` zero bytes. A failed allocation (or a negative size)
  // leaves Data() null; the object is still usable and releases nothing.
  explicit MemoryObject(int32_t size);
  virtual ~MemoryObject();
  MemoryObject(const MemoryObject&) = delete;
  MemoryObject& operator=(const MemoryObject&) = delete;

  virtual const char* RuntimeClassName() const { return "MemoryObject"; }
  int32_t ByteSize() const { return size_; }
  uint8_t* Data() const { return data_; }

  // Test hook: the next allocation of any image object fails.
  static void FailNextAllocation();

 private:
  int32_t size_;
  uint8_t* data_ = nullptr;
};

class IMGObject : public MemoryObject {
 public:
  // By size: n zero bytes, no geometry.
  explicit IMGObject(int32_t n);
  // By geometry: (bits x width x height) / 8 zero bytes. A size that does not
  // fit in 32 bits fails the allocation instead of wrapping.
  IMGObject(int32_t width, int32_t height, int16_t samples, int16_t bits, int16_t attr1,
            int16_t attr2);

  const char* RuntimeClassName() const override { return "IMGObject"; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int16_t SamplesPerPixel() const { return samples_; }
  int16_t BitsPerPixel() const { return bits_; }
  int16_t Attribute1() const { return attr1_; }
  int16_t Attribute2() const { return attr2_; }

  // One byte per pixel: with one sample per pixel the image itself (not a
  // new object); otherwise a new block the caller owns, holding each
  // pixel's first sample, or its third when `third` is set. Null when the
  // image holds fewer bytes than its geometry needs.
  MemoryObject* SingleSample(bool third);

 private:
  static int32_t GeometrySize(int32_t w, int32_t h, int16_t bits);

  int32_t width_ = 0;
  int32_t height_ = 0;
  int16_t samples_ = 0;
  int16_t bits_ = 0;
  int16_t attr1_ = 0;
  int16_t attr2_ = 0;
  int16_t value_ = 0;
};
