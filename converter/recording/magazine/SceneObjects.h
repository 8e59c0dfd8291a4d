// Scene descriptors of a camera data magazine: the records of one scene as
// the magazine loaded them (host byte order), its FPN and frame images, and
// what the descriptor derives from the records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "magazine/ImageObject.h"

// Common base of every descriptor kind; the magazine owns them through it.
class SceneObject {
 public:
  virtual ~SceneObject() = default;
  virtual const char* RuntimeClassName() const = 0;
};

// A record buffer of a descriptor: empty means "none".
using SceneRecord = std::vector<uint8_t>;

class JoObject : public SceneObject {
 public:
  static constexpr std::size_t kSceneHeaderSize = 514;
  static constexpr std::size_t kGeneralSize = 1960;
  static constexpr std::size_t kConditionsSize = 1632;
  static constexpr std::size_t kFrameSizeSize = 800;

  const char* RuntimeClassName() const override { return "CObject"; }
  virtual std::string ShutterText() const;
  virtual uint16_t ShutterValue() const;

  int32_t BytesPerLine() const { return bytesPerLine_; }
  int32_t LineCount() const { return lineCount_; }
  int32_t FszValue22() const { return fsz22_; }
  int32_t FszValue24() const { return fsz24_; }
  int32_t FrameLength() const { return frameLength_; }
  int32_t CurrentFrame() const { return currentFrame_; }
  int32_t BeginFrame() const { return beginFrame_; }

  // The records, null when not loaded.
  uint8_t* SceneHeader() { return Ptr(header_); }
  uint8_t* GeneralRecord() { return Ptr(general_); }
  uint8_t* ConditionsRecord() { return Ptr(conditions_); }
  uint8_t* FrameSizeRecord() { return Ptr(frameSize_); }
  const uint8_t* ConditionsRecord() const { return Ptr(conditions_); }
  const uint8_t* FrameSizeRecord() const { return Ptr(frameSize_); }
  const uint8_t* GeneralRecord() const { return Ptr(general_); }
  IMGObject* FpnImage() const { return fpn_.get(); }
  IMGObject* FrameImage() const { return frame_.get(); }

  // Record hand-over from the magazine; an empty buffer drops the record.
  void SetSceneHeader(SceneRecord r) { header_ = std::move(r); }
  void SetGeneralRecord(SceneRecord r) { general_ = std::move(r); }
  // Sets the begin frame and the current frame (frame 0 clamped into the
  // recorded range).
  void SetConditionsRecord(SceneRecord r);
  // Sets the frame geometry.
  void SetFrameSizeRecord(SceneRecord r);
  void SetFpnImage(std::unique_ptr<IMGObject> img) { fpn_ = std::move(img); }
  void SetFrameImage(std::unique_ptr<IMGObject> img) { frame_ = std::move(img); }
  std::unique_ptr<IMGObject> TakeFrameImage() { return std::move(frame_); }

  // The buffers themselves, so a reload reuses them.
  SceneRecord TakeSceneHeader() { return std::move(header_); }
  SceneRecord TakeGeneral() { return std::move(general_); }
  SceneRecord TakeConditions() { return std::move(conditions_); }
  SceneRecord TakeFrameSize() { return std::move(frameSize_); }

 private:
  static uint8_t* Ptr(SceneRecord& r) { return r.empty() ? nullptr : r.data(); }
  static const uint8_t* Ptr(const SceneRecord& r) { return r.empty() ? nullptr : r.data(); }

  int32_t bytesPerLine_ = 0;
  int32_t lineCount_ = 0;
  int32_t fsz22_ = 0;
  int32_t fsz24_ = 0;
  int32_t frameLength_ = 0;
  int32_t currentFrame_ = 0;
  int32_t currentFrame2_ = 0;
  int32_t beginFrame_ = 0;
  SceneRecord header_, general_, conditions_, frameSize_;
  std::unique_ptr<IMGObject> fpn_, frame_;
};

class Vd6Object : public JoObject {
 public:
  std::string ShutterText() const override;
  uint16_t ShutterValue() const override;
};

class yplaObject : public JoObject {};

// D5w scenes; H8 scenes use H8Object below. Both are only loaded and listed.
class D5wObject : public SceneObject {
 public:
  static constexpr std::size_t kSceneHeaderSize = 510;
  static constexpr std::size_t kGeneralSize = 1960;
  static constexpr std::size_t kConditionsSize = 736;
  static constexpr std::size_t kSettingsSize = 1472;

  const char* RuntimeClassName() const override { return "D5wObject"; }

  virtual int32_t FramePosition(int32_t frame);                     // order 4
  const SceneRecord& IndexRecord(int i) const;                      // order 5
  virtual void SetSceneHeader(SceneRecord r) { header_ = std::move(r); }  // order 6
  virtual void SetCameraSettings(SceneRecord r);                    // order 7
  void SetIndexRecord(SceneRecord r, int i);                        // order 8
  virtual void SetExtraRecord(SceneRecord r, int i);                // order 9
  virtual int32_t FrameOffset(int32_t frame) const;                 // order 10
  int32_t FrameLength() const { return frameLength_; }              // order 11
  virtual int32_t IndexCode() const;                                // order 12
  virtual bool SecondField(int32_t frame) const;                    // order 13
  std::string SizeCodeText() const;                                 // order 14
  virtual std::string FrameRateText() const;                        // order 15
  std::string WhiteBalanceText() const;                             // order 16
  std::string ShutterText() const;                                  // order 17
  std::string GainText() const;                                     // order 18
  std::string NormalModeText() const;                               // order 19
  virtual float AspectValue() const;                                // order 20

  // Sets both current-frame members when the descriptor is valid.
  void SetConditionsRecord(SceneRecord r);
  void SetGeneralRecord(SceneRecord r) { general_ = std::move(r); }

  bool Invalid() const { return invalid_ != 0; }
  void MarkInvalid() { invalid_ = 1; }
  int32_t CurrentFrame() const { return currentFrame_; }
  int32_t Dimension1() const { return dim1_; }
  int32_t Dimension2() const { return dim2_; }
  virtual const SceneRecord& SceneHeaderRecord() const { return header_; }
  const SceneRecord& General() const { return general_; }
  const SceneRecord& Conditions() const { return conditions_; }
  const SceneRecord& Settings() const { return settings_; }
  const SceneRecord& Extra(int i) const { return extra_[i & 1]; }
  void SetFrameImage(std::unique_ptr<IMGObject> img) { frame_ = std::move(img); }
  IMGObject* FrameImage() const { return frame_.get(); }

  SceneRecord TakeGeneral() { return std::move(general_); }
  SceneRecord TakeConditions() { return std::move(conditions_); }
  SceneRecord TakeSettings() { return std::move(settings_); }

 protected:
  int16_t phase_ = 0;
  int16_t field_ = 0;
  int32_t fieldIndex_ = 0;
  uint16_t fieldMode_ = 0;
  int32_t indexCode_ = 0;
  int32_t currentFrame_ = 0;
  int32_t currentFrame2_ = 0;
  SceneRecord header_, general_, conditions_, further_;
  std::array<SceneRecord, 2> extra_, index_;
  std::unique_ptr<IMGObject> frame_;
  SceneRecord settings_;
  int32_t dim1_ = 0;
  int32_t dim2_ = 0;
  int32_t frameLength_ = 0;
  int32_t frameOffset_ = 0;
  int16_t invalid_ = 0;
};

class H8Object : public D5wObject {
 public:
  static constexpr std::size_t kSceneHeaderSize = 514;

  void SetCameraSettings(SceneRecord r) override;
  void SetExtraRecord(SceneRecord r, int i) override;
  int32_t FrameOffset(int32_t frame) const override;
  int32_t IndexCode() const override;
  bool SecondField(int32_t frame) const override;
  std::string FrameRateText() const override;
  float AspectValue() const override;
  const SceneRecord& IndexTable() const { return indexTable_; }  // order 21
  void SetIndexTable(SceneRecord r);                              // order 22
  void SetH8SceneHeader(SceneRecord r) { h8Header_ = std::move(r); }  // order 23
  int32_t FrameByteLength(int32_t frame) const;                   // order 24
  const SceneRecord& SceneHeaderRecord() const override { return h8Header_; }
  const std::array<uint8_t, 128>& ChannelMap() const { return channelMap_; }

 private:
  // Index of the frame's entry in the index table, or -1 outside it.
  int64_t EntryIndex(int32_t frame) const;
  bool Halved() const;

  SceneRecord indexTable_;
  SceneRecord h8Header_;
  std::size_t entriesOffset_ = 64;
  std::array<uint8_t, 128> channelMap_{};
};
