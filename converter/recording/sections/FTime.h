// Frame-time table of the T3 series (FTIM): start and end of every recorded
// frame to the microsecond, dated from the header's trigger date-time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sections/FrameTime.h"

class BasePlay;

class T3FrameTimeRange : public FrameTimeRange {
 public:
  T3FrameTimeRange() = default;
  // From the six host-order words of an entry; not yet dated.
  explicit T3FrameTimeRange(const uint16_t w[6]);
  bool IsDated() const { return start.year != -1; }
};

class BaseFTime {
 public:
  virtual ~BaseFTime() = default;
  virtual uint32_t GetTag() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual void UpdateSize() = 0;
  virtual int32_t GetVersion() const = 0;
  virtual uint32_t GetFrameRate() const { return 0; }
  virtual void StoreTriggerTimes(int32_t /*block*/) {}
  virtual FrameTime GetTriggerTime(int32_t /*block*/) const { return FrameTime(); }
  // False for a frame outside the table or one whose entry carries no date.
  virtual bool GetFrameTimes(int32_t block, int32_t frame, FrameTime& start, FrameTime& middle,
                             FrameTime& end) const;
  virtual void GetFrameTimeTexts(int32_t block, int32_t frame, std::string& start,
                                 std::string& middle, std::string& end) const;
  // Throws Range<int32_t>::illegal for an inverted non-empty block.
  virtual void SetBlocks(const BasePlay& play);
  // Dates the entries of the first block; DateError when the trigger date is
  // no usable date.
  virtual void FillDates(int32_t block);
  virtual void LoadEntries(int32_t /*count*/, uint8_t* /*entries*/) {}
  virtual void SetCount(uint32_t /*count*/) {}

  int64_t FindIndex(int32_t block, int32_t frame) const;
  void CutBefore(int32_t block, int32_t frame);
  void CutAfter(int32_t block, int32_t frame);

  int32_t GetAttribute() const { return attribute_; }
  void SetAttribute(int32_t a) { attribute_ = a; }
  int32_t GetTriggerOffset() const { return triggerOffset_; }
  void SetTriggerOffset(int32_t t) { triggerOffset_ = t; }
  const std::vector<T3FrameTimeRange>& Entries() const { return entries_; }
  const std::map<int16_t, std::pair<int32_t, int32_t>>& Blocks() const { return blocks_; }

 protected:
  // Drops the entries before (or after) the frame and the blocks outside.
  void Trim(int32_t block, int32_t frame, bool before);

  int32_t attribute_ = 0;
  std::map<int16_t, std::pair<int32_t, int32_t>> blocks_;
  std::vector<T3FrameTimeRange> entries_;
  int32_t triggerOffset_ = 0;
};

class T3FTime : public BaseFTime {
 public:
  static constexpr std::size_t kHeaderSize = 80;
  static constexpr std::size_t kEntrySize = 12;

  // Decodes the table; the entry words of `payload` are turned to host order
  // in place (the cut writes them back). The count is bounded by the entries
  // the payload holds; a payload shorter than the header gives a zero header.
  T3FTime(uint8_t* payload, std::size_t length);

  uint32_t GetTag() const override;
  uint32_t GetSize() const override { return U32(8); }
  void UpdateSize() override { SetSize(U32(64) * uint32_t(kEntrySize) + uint32_t(kHeaderSize)); }
  int32_t GetVersion() const override { return static_cast<int16_t>(U16(12)); }
  uint32_t GetFrameRate() const override { return U32(52); }
  void StoreTriggerTimes(int32_t block) override;
  FrameTime GetTriggerTime(int32_t block) const override;
  void LoadEntries(int32_t count, uint8_t* entries) override;
  void SetCount(uint32_t count) override { SetU32(64, count); }
  void SetSize(uint32_t size) { SetU32(8, size); }
  std::size_t GetHeaderSize() const { return kHeaderSize; }
  const std::array<uint8_t, kHeaderSize>& Header() const { return header_; }

  // Rewrites a copied range's table in `payload` (resized to its new length)
  // and returns the table object the copy keeps.
  static std::unique_ptr<T3FTime> Cut(std::vector<uint8_t>& payload, const BasePlay& play,
                                      int32_t firstBlock, int32_t firstFrame, int32_t lastBlock,
                                      int32_t lastFrame);

 private:
  uint16_t U16(std::size_t off) const;
  uint32_t U32(std::size_t off) const;
  void SetU16(std::size_t off, uint16_t v);
  void SetU32(std::size_t off, uint32_t v);

  std::array<uint8_t, kHeaderSize> header_{};
  std::size_t available_ = 0;  // entries the payload holds
  std::size_t loaded_ = 0;     // entries swapped to host order
};
