// Detail enhancement of the luminance plane: a horizontal and a vertical
// 5-tap filter whose results are added.
#pragma once

#include <cstdint>
#include <vector>

#include "pipeline/Defect.h"

class CEnhance {
 public:
  virtual ~CEnhance() = default;
  virtual void SetLevel(int) {}
  void SetCoef1(const std::vector<int32_t>& list, int32_t divisor);
  void SetCoef2(const std::vector<int32_t>& list, int32_t divisor);
  void SetPlane(const uint16_t* src, int width, int height);
  void SizeTables(int n);
  void Apply(uint16_t* dst) const;
  // Rows [ra, rb) only.
  void ApplyRows(uint16_t* dst, int ra, int rb) const;

  const uint16_t* src = nullptr;
  int width = 0;
  int height = 0;
  MatrixFilter::filter horz;
  MatrixFilter::filter vert;

 protected:
  // Kernel k of a level table of n 5-tap kernels for both directions
  // (divisor 100); a k outside the table clears the filters.
  void SelectKernel(const int32_t (*kernels)[5], int n, int k);
};

class T3QxEnhance : public CEnhance {
 public:
  void SetLevel(int kind) override;
  int kind = 0;
};
