// Auto-exposure records (ETIM): from which frame to which the shutter time was
// a given fraction of a second.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class BaseETime {
 public:
  virtual ~BaseETime() = default;
  virtual int32_t GetRecordCount() const { return -1; }
  virtual bool GetFrameShutter(int32_t frame, int32_t& numerator, int32_t& denominator) const;
  virtual bool GetRecord(int32_t index, int32_t& first, int32_t& last, int32_t& numerator,
                         int32_t& denominator) const;

  int32_t GetAttribute() const { return attribute_; }
  void SetAttribute(int32_t a) { attribute_ = a; }

 protected:
  int32_t attribute_ = 0;
};

class CQxETime : public BaseETime {
 public:
  static constexpr std::size_t kHeaderSize = 64;
  static constexpr std::size_t kRecordSize = 16;

  struct Record {
    uint32_t numerator;
    uint32_t denominator;
    int32_t first;
    int32_t last;
  };

  // Loads the records that lie inside the payload; a stored count larger than
  // the section is cut to what is there.
  CQxETime(const uint8_t* payload, std::size_t length);

  int32_t GetRecordCount() const override { return static_cast<int32_t>(records_.size()); }
  bool GetFrameShutter(int32_t frame, int32_t& numerator, int32_t& denominator) const override;
  bool GetRecord(int32_t index, int32_t& first, int32_t& last, int32_t& numerator,
                 int32_t& denominator) const override;

  uint16_t GetStoredCount() const;
  const std::array<uint8_t, kHeaderSize>& Header() const { return header_; }

 private:
  std::array<uint8_t, kHeaderSize> header_{};
  std::vector<Record> records_;
};
