// Fixed-pattern-noise section objects (FPNP): correction type, plane geometry,
// parameters, black level and the correction planes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sections/FpnPoint.h"
#include "sections/SectionRecord.h"

class BaseFpn {
 public:
  virtual ~BaseFpn() = default;
  virtual uint32_t GetTag() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual int32_t GetVersion() const = 0;
  virtual int32_t GetDataOffset() const = 0;
  virtual int16_t GetFpnType() const { return -1; }
  // The type word as the section stores it (GetFpnType gives -1 for a type
  // the converter does not know), for messages.
  virtual int32_t GetStoredFpnType() const { return GetFpnType(); }
  virtual uint16_t GetFpnParamA() const = 0;
  virtual uint16_t GetFpnParamB() const = 0;
  virtual uint16_t GetFpnParamC() const = 0;
  virtual uint16_t GetFpnWidth() const = 0;
  virtual uint16_t GetFpnHeight() const = 0;
  virtual uint16_t GetFpnSampleSize() const = 0;
  virtual uint16_t GetFpnPlanes() const = 0;
  virtual uint8_t GetPlaneParam(int32_t i) const = 0;
  // The correction data; null when there is none.
  virtual const uint8_t* GetData() const { return data_.empty() ? nullptr : data_.data(); }
  virtual int32_t GetDataSize() const = 0;
  virtual int32_t GetPlaneOffset(int32_t i) const = 0;
  // Start of plane i inside the data; null when the plane lies outside it.
  virtual const uint8_t* GetPlane(int32_t i) const;
  virtual uint16_t GetFpnParamD() const { return 0; }
  virtual uint16_t GetBlackLevel() const { return 0; }
  virtual uint16_t GetPhaseValue(int32_t) const { return 16; }
  virtual uint16_t GetPhaseValue2(int32_t) const { return 511; }

  // Bytes from plane i to the end of the data (0 when GetPlane(i) is null):
  // the bound every reader of a plane must respect.
  std::size_t GetPlaneBytes(int32_t i) const;
  // Bytes actually held, which may be fewer than GetDataSize() claims.
  std::size_t GetHeldDataBytes() const { return data_.size(); }
  // What is wrong with the plane geometry the record states, found from the
  // record and the bytes the section holds alone (no frame needed); empty
  // when a filter may size its tables from it. Series whose record carries
  // no such rule answer empty.
  virtual std::string GeometryFault() const { return {}; }
  // What the reader says of a sound geometry that leaves bytes of the
  // section unread; empty when there are none.
  virtual std::string GeometryNotice() const { return {}; }
  virtual bool HasBlackLevel() const { return false; }

  uint32_t GetAttribute() const { return attribute_; }
  void SetAttribute(uint32_t a) { attribute_ = a; }
  std::span<const uint8_t> Record() const { return rec_.Bytes(); }
  std::size_t PayloadLength() const { return rec_.PayloadLength(); }
  bool IsShort() const { return rec_.IsShort(); }

 protected:
  BaseFpn() = default;
  BaseFpn(std::size_t size, const uint8_t* p, std::size_t n) : rec_(size, p, n) {}
  virtual bool PlaneIndexValid(int32_t i) const { return i >= 0 && i <= 3; }

  uint32_t attribute_ = 0;
  std::vector<uint8_t> data_;
  SectionRecord rec_;
};

// Qx, T3 and Vq share the 128-byte record followed by the planes.
class QxFpn : public BaseFpn {
 public:
  static constexpr std::size_t kRecordSize = 128;
  QxFpn(const uint8_t* p, std::size_t n);
  uint32_t GetTag() const override { return SectionTag("FPNP"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  int32_t GetDataOffset() const override { return 128; }
  int16_t GetFpnType() const override;
  int32_t GetStoredFpnType() const override { return rec_.U16(48); }
  uint16_t GetFpnParamA() const override { return rec_.U16(50); }
  uint16_t GetFpnParamB() const override { return rec_.U16(52); }
  uint16_t GetFpnParamC() const override { return rec_.U16(54); }
  uint16_t GetFpnWidth() const override { return rec_.U16(56); }
  uint16_t GetFpnHeight() const override { return rec_.U16(58); }
  uint16_t GetFpnSampleSize() const override { return rec_.U16(60); }
  uint16_t GetFpnPlanes() const override { return rec_.U16(62); }
  uint8_t GetPlaneParam(int32_t i) const override;
  int32_t GetDataSize() const override { return int32_t(rec_.U32(8) - 128u); }
  int32_t GetPlaneOffset(int32_t i) const override;
  uint16_t GetBlackLevel() const override { return HasBlackLevel() ? rec_.U16(76) : 0; }
  uint16_t GetPhaseValue(int32_t i) const override;
  uint16_t GetPhaseValue2(int32_t i) const override;
  bool HasBlackLevel() const override { return rec_.U16(74) & 1; }

 protected:
  QxFpn() = default;
  // Copies the planes that follow the record, at most what the payload holds.
  void LoadData(const uint8_t* p, std::size_t n);
};

class T3Fpn : public QxFpn {
 public:
  T3Fpn(const uint8_t* p, std::size_t n) : QxFpn(p, n) {}
  // The record that stands in for a missing FPN section: type 0, no data.
  static T3Fpn Default();

 private:
  T3Fpn() = default;
};

class VqFpn : public QxFpn {
 public:
  VqFpn(const uint8_t* p, std::size_t n);
  int16_t GetFpnType() const override;
  uint16_t GetFpnParamD() const override { return rec_.U16(78); }
  uint16_t GetPhaseValue(int32_t) const override { return rec_.U16(76); }
  uint16_t GetPhaseValue2(int32_t) const override { return 511; }

  // Replaces the geometry and the planes. src holds srcLen bytes; at most
  // that much is copied. Type 9 data also yields the flagged defect points.
  void SetData(int16_t type, int16_t w, int16_t h, int16_t f, int16_t n, const uint8_t* src,
               std::size_t srcLen);
  const std::vector<FpnPoint>& GetDefectPoints() const { return defects_; }

 private:
  std::vector<FpnPoint> defects_;
};

class JoFpn : public BaseFpn {
 public:
  static constexpr std::size_t kRecordSize = 80;
  JoFpn(const uint8_t* p, std::size_t n);
  // Record for a magazine scene: header only, data set by SetData.
  static JoFpn ForScene();

  uint32_t GetTag() const override { return SectionTag("FPNP"); }
  uint32_t GetSize() const override { return uint32_t(GetDataSize()) + 80u; }
  int32_t GetVersion() const override { return rec_.S16(12); }
  int32_t GetDataOffset() const override { return 80; }
  int16_t GetFpnType() const override { return 4; }
  uint16_t GetFpnParamA() const override { return rec_.U16(52); }
  uint16_t GetFpnParamB() const override { return rec_.U16(54); }
  uint16_t GetFpnParamC() const override { return 0xFFFF; }
  uint16_t GetFpnWidth() const override { return rec_.U16(62); }
  uint16_t GetFpnHeight() const override { return rec_.U16(64); }
  uint16_t GetFpnSampleSize() const override {
    return uint16_t(int32_t(int16_t(GetFpnHeight())) * int16_t(GetFpnWidth()));
  }
  uint16_t GetFpnPlanes() const override { return 1; }
  uint8_t GetPlaneParam(int32_t i) const override { return rec_.U8(i == 0 ? 68 : 69); }
  int32_t GetDataSize() const override;
  int32_t GetPlaneOffset(int32_t) const override { return 0; }
  void SetData(int16_t w, int16_t h, const uint8_t* src, std::size_t srcLen);
  // The plane is the first width x height bytes of the section, each of
  // width and height 1 to 32767 (the geometry is read as signed 16-bit
  // values): a section that holds fewer bytes has one of them wrong. Bytes
  // past the plane (a writer that pads its sections) are left unread, as the
  // reader always did, and named by GeometryNotice().
  std::string GeometryFault() const override;
  std::string GeometryNotice() const override;
  // The plane bytes the section holds: its payload after the 80-byte record
  // (from a file), or what the scene's FPN image gave (from a magazine).
  std::size_t GetSectionPlaneBytes() const { return planeBytes_; }

 protected:
  bool PlaneIndexValid(int32_t) const override { return true; }

 private:
  JoFpn() = default;
  std::size_t planeBytes_ = 0;
};

class RawFpn : public BaseFpn {
 public:
  RawFpn() = default;
  uint32_t GetTag() const override { return SectionTag("FPNP"); }
  uint32_t GetSize() const override { return 0; }
  int32_t GetVersion() const override { return -1; }
  int32_t GetDataOffset() const override { return 0; }
  int16_t GetFpnType() const override { return 0; }
  uint16_t GetFpnParamA() const override { return 0xFFFF; }
  uint16_t GetFpnParamB() const override { return 0xFFFF; }
  uint16_t GetFpnParamC() const override { return 0xFFFF; }
  uint16_t GetFpnWidth() const override { return 0; }
  uint16_t GetFpnHeight() const override { return 0; }
  uint16_t GetFpnSampleSize() const override { return 1; }
  uint16_t GetFpnPlanes() const override { return 1; }
  uint8_t GetPlaneParam(int32_t) const override { return 0; }
  int32_t GetDataSize() const override { return 0; }
  int32_t GetPlaneOffset(int32_t) const override { return 0; }
};
