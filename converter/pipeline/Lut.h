// Lookup tables over a signed input range, drawn from straight segments: the
// companding stages of the half-line and Jo cameras.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kzvLib/Utility/kzvException.h"

// Maps integers through a table with one entry for each input from inMin to inMax, both ends
// included. The table starts as zeros, is drawn by Segment calls from low inputs to high, may be
// rescaled, and is then read by Get or the Apply loops. Inputs are limited to the range when read,
// and drawn values to outMin..outMax.
template <typename T>
class CLUT {
 public:
  // Inverted ranges are refused with Range<T>::illegal; (0, -1) is the empty range.
  CLUT(T inLo, T inHi, T outLo, T outHi) : inMin(inLo), inMax(inHi), outMin(outLo), outMax(outHi) {
    Range<T> in(inLo, inHi), out(outLo, outHi);
    (void)in;
    (void)out;
    // Sized in the body because Count() reads inMin and inMax, which are declared after table and
    // so initialised later.
    table.assign(size_t(Count()), T(0));
  }
  virtual ~CLUT() = default;
  virtual void Dump(std::ostream& os) const;
  virtual bool DumpToFile(const std::string& path) const;

  void Resize(int n) {
    table.assign(size_t(n > 0 ? n : 0), T(0));
    inMax = T(inMin + n - 1);
  }
  int Count() const { return int(inMax) - int(inMin) + 1 > 0 ? int(inMax) - int(inMin) + 1 : 0; }
  T* At(int input) { return table.data() + Index(input); }
  T Get(int input) const { return table.empty() ? T(0) : table[Index(input)]; }
  bool Segment(double slope, int start, int first, int last);
  // dst[k] = entry(src[k] << shift); dst may be src. Inputs outside the range
  // take the nearest end's entry.
  void Apply(uint16_t* dst, const uint16_t* src, size_t count, int shift) const {
    for (size_t k = 0; k < count; ++k) dst[k] = uint16_t(Get(int(src[k]) << shift));
  }
  // Unlike Apply, dst must not be src: each 16-bit result would overwrite a byte not yet read.
  void ApplyBytes(uint16_t* dst, const uint8_t* src, size_t count, int shift) const {
    for (size_t k = 0; k < count; ++k) dst[k] = uint16_t(Get(int(src[k]) << shift));
  }
  void Scale(double factor);

  std::vector<T> table;
  T inMin, inMax, outMin, outMax;

 protected:
  size_t Index(int input) const {
    const int i = input < inMin ? inMin : (input > inMax ? inMax : input);
    return size_t(i - inMin);
  }
  T Clamp(long long v) const { return T(v < outMin ? outMin : (v > outMax ? outMax : v)); }
};

template <typename T>
bool CLUT<T>::Segment(double slope, int start, int first, int last) {
  if (table.empty() || first > last) return true;
  if (first < inMin) first = inMin;
  if (last > inMax) last = inMax;
  // Truncation is toward zero: slope 0.5, start 10, inputs 4 to 7 give 10, 10, 11, 11.
  for (int i = first; i <= last; ++i)
    table[size_t(i - inMin)] = Clamp((long long)(std::trunc(slope * (i - first))) + start);
  const T hold = table[size_t(last - inMin)];
  // Holding the last value up to inMax overwrites higher segments, so draw them in ascending
  // order.
  for (int i = last + 1; i <= inMax; ++i) table[size_t(i - inMin)] = hold;
  return true;
}

template <typename T>
void CLUT<T>::Scale(double factor) {
  for (T& e : table) e = Clamp((long long)(factor * e));
}

class CPreDecomp : public CLUT<short> {
 public:
  CPreDecomp() : CLUT<short>(0, 1023, 0, 1023) {}
  void Build();
};

// The inclusive range 0..2048 makes 2049 entries.
class CPost : public CLUT<short> {
 public:
  CPost() : CLUT<short>(0, 2048, 0, 511) {}
  void Build(int start);
};

extern template class CLUT<short>;
