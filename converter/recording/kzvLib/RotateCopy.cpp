#include "kzvLib/RotateCopy.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Square tiles keep both the rows read and the columns written of a quarter
// turn inside the first-level cache.
constexpr ptrdiff_t kTile = 64;

// Copies element (r, c) of the source to element start + r * rowStep +
// c * colStep of the destination (all counted in elements of G samples).
template <typename T, int G>
void CopyTiled(const T* src, T* dst, ptrdiff_t rows, ptrdiff_t cols, ptrdiff_t start,
               ptrdiff_t rowStep, ptrdiff_t colStep, T add, ptrdiff_t group) {
  const ptrdiff_t g = G > 0 ? G : group;
  for (ptrdiff_t r0 = 0; r0 < rows; r0 += kTile) {
    const ptrdiff_t r1 = std::min(rows, r0 + kTile);
    for (ptrdiff_t c0 = 0; c0 < cols; c0 += kTile) {
      const ptrdiff_t c1 = std::min(cols, c0 + kTile);
      // Down the tile's source columns: each one lands as a run of
      // consecutive destination elements.
      // Walked in the direction that writes ascending addresses.
      const bool up = rowStep < 0;
      const ptrdiff_t rFirst = up ? r1 - 1 : r0;
      const ptrdiff_t sstep = (up ? -cols : cols) * g, dstep = (up ? -rowStep : rowStep) * g;
      for (ptrdiff_t c = c0; c < c1; ++c) {
        const T* s = src + (rFirst * cols + c) * g;
        T* d = dst + (start + rFirst * rowStep + c * colStep) * g;
        for (ptrdiff_t n = r1 - r0; n > 0; --n, s += sstep, d += dstep)
          for (ptrdiff_t k = 0; k < g; ++k) d[k] = T(s[k] + add);
      }
    }
  }
}

// Row-preserving turns (0 and 180): whole rows, read and written in order.
template <typename T, int G>
void CopyRows(const T* src, T* dst, ptrdiff_t rows, ptrdiff_t cols, bool reverse, T add,
              ptrdiff_t group) {
  const ptrdiff_t g = G > 0 ? G : group;
  const ptrdiff_t n = rows * cols;
  if (!reverse) {
    if (add == 0)
      std::memcpy(dst, src, size_t(n * g) * sizeof(T));
    else
      for (ptrdiff_t i = 0; i < n * g; ++i) dst[i] = T(src[i] + add);
    return;
  }
  T* d = dst + (n - 1) * g;
  for (ptrdiff_t e = 0; e < n; ++e, d -= g) {
    const T* s = src + e * g;
    for (ptrdiff_t k = 0; k < g; ++k) d[k] = T(s[k] + add);
  }
}

template <typename T, int G>
void Turn(int angle, const T* src, T* dst, ptrdiff_t rows, ptrdiff_t cols, T add,
          ptrdiff_t group) {
  switch (angle) {
    case 0: CopyRows<T, G>(src, dst, rows, cols, false, add, group); break;
    case 180: CopyRows<T, G>(src, dst, rows, cols, true, add, group); break;
    case 90: CopyTiled<T, G>(src, dst, rows, cols, rows - 1, -1, rows, add, group); break;
    case 270:
      CopyTiled<T, G>(src, dst, rows, cols, (cols - 1) * rows, 1, -rows, add, group);
      break;
  }
}

template <typename T>
bool RotateCopy(int16_t angle, int16_t columns, int16_t rows, int16_t group,
                std::span<const T> src, std::span<T> dst, T add) {
  if (angle != 0 && angle != 90 && angle != 180 && angle != 270) return false;
  if (columns <= 0 || rows <= 0 || group <= 0) return false;
  const size_t need = size_t(columns) * size_t(rows) * size_t(group);
  if (src.size() < need || dst.size() < need) return false;
  switch (group) {
    case 1: Turn<T, 1>(angle, src.data(), dst.data(), rows, columns, add, 1); break;
    case 3: Turn<T, 3>(angle, src.data(), dst.data(), rows, columns, add, 3); break;
    case 4: Turn<T, 4>(angle, src.data(), dst.data(), rows, columns, add, 4); break;
    default: Turn<T, 0>(angle, src.data(), dst.data(), rows, columns, add, group); break;
  }
  return true;
}

}  // namespace

bool RotateCopy16(int16_t angle, int16_t columns, int16_t rows, int16_t group,
                  std::span<const uint16_t> src, std::span<uint16_t> dst, uint16_t add) {
  return RotateCopy<uint16_t>(angle, columns, rows, group, src, dst, add);
}

bool RotateCopyBytes(int16_t angle, int16_t columns, int16_t rows, int16_t group,
                     std::span<const uint8_t> src, std::span<uint8_t> dst, uint8_t add) {
  return RotateCopy<uint8_t>(angle, columns, rows, group, src, dst, add);
}

int FormatText(char* buffer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buffer, kFormatTextSize, format, ap);
  va_end(ap);
  if (n < 0) {
    buffer[0] = '\0';
    return -1;
  }
  return n >= kFormatTextSize ? -1 : n;
}
