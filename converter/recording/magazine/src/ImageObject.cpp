/*
 * Holds zero-filled byte buffers and the images built on them, and copies one sample per pixel
 * into a new buffer. An image's byte size is computed from its geometry before the base
 * constructor allocates. A failed buffer allocation does not throw but shows as a null Data().
 */
#include "magazine/ImageObject.h"

#include <new>

namespace {
bool g_failNext = false;
}

void MemoryObject::FailNextAllocation() { g_failNext = true; }

MemoryObject::MemoryObject(int32_t size) : size_(size) {
  if (g_failNext) {
    g_failNext = false;
    return;
  }
  if (size < 0) return;
  // A zero-byte block still has an address, as the system allocator gives.
  data_ = new (std::nothrow) uint8_t[size == 0 ? 1 : std::size_t(size)]();
}

MemoryObject::~MemoryObject() { delete[] data_; }

IMGObject::IMGObject(int32_t n) : MemoryObject(n), attr1_(1) {}

int32_t IMGObject::GeometrySize(int32_t w, int32_t h, int16_t bits) {
  // A result outside int32_t becomes -1, which makes the base constructor skip the allocation.
  const int64_t n = int64_t(bits) * w * h / 8;
  if (n < INT32_MIN || n > INT32_MAX) return -1;
  return int32_t(n);
}

IMGObject::IMGObject(int32_t width, int32_t height, int16_t samples, int16_t bits, int16_t attr1,
                     int16_t attr2)
    : MemoryObject(GeometrySize(width, height, bits)),
      width_(width),
      height_(height),
      samples_(samples),
      bits_(bits),
      attr1_(attr1),
      attr2_(attr2) {}

MemoryObject* IMGObject::SingleSample(bool third) {
  // Here the result is this object, not a new one, so check before deleting it.
  if (samples_ == 1) return this;
  if (Data() == nullptr || width_ <= 0 || height_ <= 0 || samples_ <= 0) return nullptr;
  const int64_t pixels = int64_t(width_) * height_;
  const int step = samples_;
  const int pick = third && samples_ >= 3 ? 2 : 0;
  if (pixels > INT32_MAX || pixels * step > ByteSize()) return nullptr;
  auto* out = new MemoryObject(int32_t(pixels));
  if (out->Data() == nullptr) return out;
  // With step 3 and pick 2, pixel 1 comes from byte 5.
  for (int64_t i = 0; i < pixels; ++i) out->Data()[i] = Data()[i * step + pick];
  return out;
}
