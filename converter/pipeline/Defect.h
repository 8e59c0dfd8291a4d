// Repair of known defective sensor pixels in the raw frame.
#pragma once

#include <cstdint>
#include <vector>

#include "kzvLib/Point2D.h"
#include "kzvLib/Utility/kzvException.h"

class MatrixFilter {
 public:
  class filter {
   public:
    virtual ~filter() = default;
    std::vector<int32_t> coef;
    int32_t divisor = 0;
  };
  virtual ~MatrixFilter() = default;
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
