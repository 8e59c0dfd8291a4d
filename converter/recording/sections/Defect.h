// Defect-pixel section objects (DFCT): the list of defective sensor pixels and
// the reference area their coordinates are measured in. Only what the
// converters read is declared so far; the series classes complete it.
#pragma once

#include <cstdint>
#include <vector>

#include "kzvLib/Point2D.h"

class BaseDefect {
 public:
  virtual ~BaseDefect() = default;
  virtual uint32_t GetTag() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual int32_t GetVersion() const = 0;
  virtual int32_t GetParam1() const { return -1; }
  virtual uint16_t GetParam2() const = 0;
  virtual uint16_t GetParam3() const = 0;
  virtual uint16_t GetRefWidth() const = 0;
  virtual uint16_t GetRefHeight() const = 0;
  virtual uint16_t GetCount() const { return uint16_t(points_.size()); }
  virtual const std::vector<Point2D<int>>& GetPoints() const { return points_; }
  virtual void AddPoint(const Point2D<int>& p) {
    modified_ = true;
    points_.push_back(p);
  }

  bool IsModified() const { return modified_; }

 protected:
  BaseDefect() = default;
  std::vector<Point2D<int>> points_;
  bool modified_ = false;
};
