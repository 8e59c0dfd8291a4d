// Defect-pixel sections (DFCT): the camera's list of defective sensor pixels
// and the sensor area their coordinates are measured in. The points are
// decoded into a list when the object is built; only the 64-byte header is
// kept as stored (big-endian).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kzvLib/Point2D.h"

class BaseDefect {
 public:
  static constexpr std::size_t kHeaderSize = 64;
  // Past this many points the 16-bit point data length would wrap.
  static constexpr int32_t kMaxPoints = 16383;

  virtual ~BaseDefect() = default;
  virtual uint32_t GetTag() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual int32_t GetVersion() const = 0;
  virtual int32_t GetParam1() const { return -1; }
  virtual uint16_t GetParam2() const = 0;
  virtual uint16_t GetParam3() const = 0;
  virtual uint16_t GetRefWidth() const = 0;
  virtual uint16_t GetRefHeight() const = 0;
  // Number of points in the list.
  virtual int32_t GetCount() const { return static_cast<int32_t>(points_.size()); }
  // Writes GetCount() big-endian (x, y) 16-bit pairs to out; returns the count.
  virtual int32_t StorePoints(uint8_t* out) const;
  virtual const std::vector<Point2D<int>>& GetPoints() const { return points_; }
  // Appends a point; false when the list is full (kMaxPoints).
  virtual bool AddPoint(const Point2D<int>& point);
  // Decodes count big-endian pairs from `pairs` (at most `length` bytes) and
  // appends them.
  virtual void LoadPoints(int32_t count, const uint8_t* pairs, std::size_t length);

  bool IsModified() const { return modified_; }
  int32_t GetAttribute() const { return attribute_; }
  void SetAttribute(int32_t a) { attribute_ = a; }

 protected:
  BaseDefect() = default;
  void DecodePoints(int32_t count, const uint8_t* pairs, std::size_t length);

  int32_t attribute_ = 0;
  std::vector<Point2D<int>> points_;
  bool modified_ = false;
  std::array<uint8_t, kHeaderSize> header_{};
};

// The Qx, T3 and Z8 series share one layout and one behaviour.
class SeriesDefect : public BaseDefect {
 public:
  uint32_t GetTag() const override;
  uint32_t GetSize() const override;
  int32_t GetVersion() const override;
  int32_t GetParam1() const override;
  uint16_t GetParam2() const override;
  uint16_t GetParam3() const override;
  uint16_t GetRefWidth() const override;
  uint16_t GetRefHeight() const override;
  bool AddPoint(const Point2D<int>& point) override;
  void LoadPoints(int32_t count, const uint8_t* pairs, std::size_t length) override;
  virtual int32_t GetHeaderSize() const { return static_cast<int32_t>(kHeaderSize); }
  virtual void SetParam1(int32_t v);
  virtual void SetParam2(int32_t v);
  virtual void SetParam3(int32_t v);
  virtual void SetRefWidth(int32_t v);
  virtual void SetRefHeight(int32_t v);

  const std::array<uint8_t, kHeaderSize>& Header() const { return header_; }
  // The point count the section's header gives (GetCount: the points its
  // data really hold, which are the ones loaded).
  uint16_t GetStoredCount() const { return H16(56); }

 protected:
  SeriesDefect();  // default header, empty list
  SeriesDefect(const uint8_t* payload, std::size_t length);
  uint16_t H16(std::size_t off) const;
  uint32_t H32(std::size_t off) const;
  void SetH16(std::size_t off, uint16_t v);
  void SetH32(std::size_t off, uint32_t v);
};

class QxDefect : public SeriesDefect {
 public:
  QxDefect() = default;
  QxDefect(const uint8_t* payload, std::size_t length) : SeriesDefect(payload, length) {}
};

class T3Defect : public SeriesDefect {
 public:
  T3Defect() = default;
  T3Defect(const uint8_t* payload, std::size_t length) : SeriesDefect(payload, length) {}
};

class z8Defect : public SeriesDefect {
 public:
  z8Defect(const uint8_t* payload, std::size_t length) : SeriesDefect(payload, length) {}
};
