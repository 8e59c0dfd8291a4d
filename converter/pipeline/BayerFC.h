// Demosaic of the corrected raw frame by a 3 x 3 kernel per cell phase, the
// 3 x 3 low-pass filter, and the builders that replace the kernels.
#pragma once

#include <cstdint>

class BayerFC {
 public:
  virtual ~BayerFC() = default;
  bool Init(const uint16_t* src, int stride, int rows, int convClass, bool colour);
  // Develops the window into packed R, G, B planes of w x h at dst.
  void Apply(uint16_t* dst, int x0, int y0, int w, int h) const;
  // Rows [ya, yb) of the window only (for a row split); same results.
  void ApplyRows(uint16_t* dst, int x0, int y0, int w, int h, int ya, int yb) const;
  // The sample-by-sample loop ApplyRows falls back to without the fast path.
  void ApplyRowsPlain(uint16_t* dst, int x0, int y0, int w, int h, int ya, int yb) const;
  void ClearKernels();

  const uint16_t* src = nullptr;
  int stride = 0;
  int rows = 0;
  int phaseX = 1;
  int phaseY = 0;
  // kernels[colour][phase][row][lane]; lane 3 is not read.
  int16_t kernels[3][4][3][4] = {};
};

class LPF {
 public:
  virtual ~LPF() = default;
  virtual bool Init(const uint16_t* src, int cols, int rows);
  void Apply(uint16_t* dst) const;
  // Rows [ra, rb) only (rb < 0: to the last row).
  void ApplyRows(uint16_t* dst, int ra, int rb) const;
  void ApplyPlain(uint16_t* dst, int ra = 0, int rb = -1) const;
  void ApplyFast(uint16_t* dst, int ra = 0, int rb = -1) const;

  const uint16_t* src = nullptr;
  int cols = 0;
  int rows = 0;
  int divisor = 8;
  int16_t kernel[3][4] = {};
};

void SetCellWeights(BayerFC& bayer, const int8_t weights[12], int convClass);
void SetColourMatrix(BayerFC& bayer, const int16_t matrix[9], int convClass);
