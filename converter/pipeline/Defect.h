// Repair of known defective sensor pixels in the raw frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kzvLib/Point2D.h"
#include "kzvLib/Utility/kzvException.h"

// The size rule of a defect filter's coefficient rows, shared by the filter
// and the dialog that edits a copy of it: rows to `rows` (new ones empty,
// surplus removed), then every row to `cols` coefficients (new ones 0, the
// others kept).
template <class Row>
void ResizeFilterRows(std::vector<Row>& r, int cols, int rows) {
  r.resize(std::size_t(std::max(rows, 0)));
  for (Row& row : r) row.coef.resize(std::size_t(std::max(cols, 0)), 0);
}

class MatrixFilter {
 public:
  class filter {
   public:
    virtual ~filter() = default;
    std::vector<int32_t> coef;
    int32_t divisor = 0;
  };
  virtual ~MatrixFilter() = default;
  // Keeps the coefficients that stay inside the new size (ResizeFilterRows).
  void SetSize(int cols, int rows);
  std::vector<filter> rowFilters;
};

class CDefect : public MatrixFilter {
 public:
  bool Setup(uint16_t* plane, int sensorWidth, int sensorHeight, int frameWidth, int frameHeight,
             int cols, int rows);
  void LoadPoints(const std::vector<Point2D<int>>& list);
  // Throws DefectException 215 for an unknown correction type, before any pixel changes.
  void Correct();

  int correctType = 0;
  uint16_t* plane = nullptr;
  int sensorWidth = 0, sensorHeight = 0;
  int frameWidth = 0, frameHeight = 0;
  std::vector<Point2D<int>> points;
};
