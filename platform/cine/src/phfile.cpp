// The six calls of libzen_cine.so over CineReader. Nothing throws across
// the C boundary: every failure becomes a code.
#include "zen/cine/phfile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "zen/base/byteorder.h"
#include "zen/cine/cine_file.h"

// Wraps a CineReader in an opaque handle for C callers. PhNewCineFromFile makes the handle, the
// getters answer from the info the opened reader holds, PhReadCineImage fills the caller's buffer,
// and PhDestroyCine frees the handle. Opening and reading run through Guard, which turns
// exceptions into codes and maintains a per-thread text that ZenCineLastError hands out. Null
// arguments are refused before Guard and leave that text as it was.
#define ZEN_CINE_EXPORT extern "C" __attribute__((visibility("default")))

struct ZenCine {
  zen::cine::CineReader reader;
};

namespace {

// The reason of the calling thread's last failure; a code alone cannot say
// which part of a file is damaged or which kind of cine is not read.
thread_local std::string t_lastError;

// f must set t_lastError itself before it returns a failure code. Success clears the text, so an
// old reason does not outlive a later good open or read on the same thread.
template <class F>
int Guard(F&& f) {
  int r;
  try {
    r = f();
  } catch (const std::bad_alloc&) {
    t_lastError = "read error: out of memory";
    return zen::cine::kReadError;
  } catch (...) {
    t_lastError = "read error";
    return zen::cine::kReadError;
  }
  if (r == zen::cine::kOk) t_lastError.clear();
  return r;
}

}  // namespace

// Returns the full length without the terminator even when the copy is cut, so a caller can pass
// null first and then allocate length + 1.
ZEN_CINE_EXPORT size_t ZenCineLastError(char* text, size_t size) {
  if (text && size) {
    const size_t n = std::min(size - 1, t_lastError.size());
    std::memcpy(text, t_lastError.data(), n);
    text[n] = '\0';
  }
  return t_lastError.size();
}

ZEN_CINE_EXPORT int PhNewCineFromFile(const char* path, CINEHANDLE* handle) {
  if (!path || !handle) return zen::cine::kBadArgument;
  *handle = nullptr;
  return Guard([&] {
    std::string why;
    auto src = zen::cine::OpenFileSource(path, &why);
    if (!src) {
      t_lastError = std::string(zen::cine::StatusText(zen::cine::kCannotOpen)) + ": " + why;
      return int(zen::cine::kCannotOpen);
    }
    // Owned here until open succeeds: a failure or an exception frees it and leaves the caller's
    // handle null.
    auto cine = std::make_unique<ZenCine>();
    int r = cine->reader.open(std::move(src), &why);
    if (r != zen::cine::kOk) {
      t_lastError = why;
      return r;
    }
    *handle = cine.release();
    return int(zen::cine::kOk);
  });
}

ZEN_CINE_EXPORT int PhDestroyCine(CINEHANDLE handle) {
  if (!handle) return zen::cine::kBadArgument;
  delete handle;
  return zen::cine::kOk;
}

ZEN_CINE_EXPORT int PhGetCineSaveRange(CINEHANDLE handle, int32_t* first, int32_t* last) {
  if (!handle || !first || !last) return zen::cine::kBadArgument;
  // The last number is summed in 64 bits, since firstImage is signed: first 7 with 3 images gives
  // 9.
  const auto& in = handle->reader.info();
  *first = in.firstImage;
  *last = static_cast<int32_t>(int64_t(in.firstImage) + int64_t(in.imageCount) - 1);
  return zen::cine::kOk;
}

ZEN_CINE_EXPORT int PhGetCineBMIH(CINEHANDLE handle, uint8_t* block, size_t size) {
  if (!handle || !block) return zen::cine::kBadArgument;
  if (size < ZEN_CINE_BMIH_BYTES) return zen::cine::kBufferTooSmall;
  const auto& in = handle->reader.info();
  std::memset(block, 0, ZEN_CINE_BMIH_BYTES);
  zen::store_le32(block + 0, 40);
  zen::store_le32(block + 4, static_cast<uint32_t>(in.width));
  zen::store_le32(block + 8, static_cast<uint32_t>(in.height));
  zen::store_le16(block + 12, 1);
  // Bits per pixel as delivered, not as stored: a 16-bit mosaic gives 48, three samples of 16.
  zen::store_le16(block + 14, static_cast<uint16_t>(in.deliveredBitCount()));
  zen::store_le32(block + 20, static_cast<uint32_t>(in.deliveredImageBytes()));
  // Offset 36 says how many levels a sample has: 2^bits.
  zen::store_le32(block + 36, 1u << in.significantBits());
  return zen::cine::kOk;
}

ZEN_CINE_EXPORT int PhGetCineInfo(CINEHANDLE handle, uint32_t selector, uint32_t* value) {
  if (!handle || !value) return zen::cine::kBadArgument;
  const auto& in = handle->reader.info();
  switch (selector) {
    case ZEN_CINE_INFO_RATE: *value = in.frameRate; return zen::cine::kOk;
    case ZEN_CINE_INFO_16BPP: *value = in.bytesPerSample == 2 ? 1 : 0; return zen::cine::kOk;
    case ZEN_CINE_INFO_COLOUR: *value = in.colour() ? 1 : 0; return zen::cine::kOk;
    // An unknown selector leaves *value unchanged.
    default: return zen::cine::kBadArgument;
  }
}

#ifndef ZEN_CINE_WITHOUT_READ
ZEN_CINE_EXPORT int PhReadCineImage(CINEHANDLE handle, int32_t image, uint8_t* buffer, size_t size) {
  if (!handle || !buffer) return zen::cine::kBadArgument;
  return Guard([&] {
    std::string why;
    const int r = handle->reader.readPicture(image, buffer, size, &why);
    if (r != zen::cine::kOk) t_lastError = why;
    return r;
  });
}
#endif
