// Small value types shared by the recording model: a defect-point coordinate
// pair and the (block, frame) key of per-frame records.
#pragma once

#include <cstdint>

template <typename T>
class Point2D {
public:
  Point2D() : x(0), y(0), flag(true) {}
  Point2D(T x_, T y_, bool flag_) : x(x_), y(y_), flag(flag_) {}
  Point2D(const Point2D&) = default;
  Point2D& operator=(const Point2D&) = default;
  virtual ~Point2D() = default;

  bool operator==(const Point2D& o) const { return x == o.x && y == o.y && flag == o.flag; }

  T x;
  T y;
  bool flag;
};

// Ordered by block, then by frame within the block (both signed).
class BlkFrm {
public:
  BlkFrm(int16_t block_, int32_t frame_) : block(block_), frame(frame_) {}
  BlkFrm(const BlkFrm&) = default;
  BlkFrm& operator=(const BlkFrm&) = default;
  virtual ~BlkFrm() = default;

  bool operator<(const BlkFrm& o) const {
    return block < o.block || (block == o.block && frame < o.frame);
  }
  bool operator==(const BlkFrm& o) const { return block == o.block && frame == o.frame; }

  int16_t block;
  int32_t frame;
};
