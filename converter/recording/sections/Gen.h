// General-header section objects (GENP): one class per camera series over the
// stored record; every getter converts from the record's big-endian bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sections/SectionRecord.h"

// Answers questions about the camera and its settings from the general header, hiding where each
// camera series stores them. The base class gives a neutral answer for optional fields, and a
// subclass overrides those its record holds, decoding them from rec_ on each call. The device
// predicates are non-virtual members of the base, so they work for any series through the virtual
// device type and other getters. The attribute is kept beside the record and setting it leaves the
// stored bytes alone. JoGen can also be built from a scene record, and RawGen has no record at
// all.
class BaseGen {
 public:
  virtual ~BaseGen() = default;
  virtual uint32_t GetTag() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual int32_t GetVersion() const = 0;
  virtual int32_t GetDrpId() const { return -1; }
  virtual std::string GetDeviceType() const { return {}; }
  virtual int32_t GetDrpFirmwareSN() const { return -1; }
  // All bits set is the unsigned counterpart of the -1 used by the signed getters; test for it
  // before comparing versions, as it would pass for the newest.
  virtual uint32_t GetDrpVersion() const { return 0xFFFFFFFFu; }
  virtual uint32_t GetMemorySize() const { return 0xFFFFFFFFu; }
  // The flags default to false, so a caller cannot tell a feature that is off from one that this
  // series does not record.
  virtual bool IsESTMode() const { return false; }
  virtual uint16_t GetBlockMode() const { return 0; }
  virtual bool HasExtRecord() const { return false; }
  virtual bool IsExposureTimming() const { return false; }
  virtual bool IsAESupported() const { return false; }
  virtual int32_t GetMediaType() const { return -1; }
  // 255 marks a missing field in the byte getters. A record that really holds 255 gives the same
  // answer, so callers should treat both as unknown.
  virtual uint8_t GetSyncMode() const { return 255; }
  virtual uint8_t GetVideoOutType() const { return 255; }
  virtual uint8_t GetExpPolar() const { return 255; }
  virtual uint8_t GetIRIGSyncOnOff() const { return 255; }
  virtual uint8_t GetFTimeMode() const { return 255; }
  virtual uint8_t GetBBValid() const { return 255; }
  virtual uint16_t GetTriggerFilter() const { return 0; }
  virtual uint16_t GetESTFilter() const { return 0; }
  virtual std::string GetDrpMACAddress() const { return {}; }

  bool IsTovDevice() const;
  bool IsQxj8Device() const;
  bool IsQxj9Device() const;
  bool IsQx4Device() const;
  bool IsVq4Group() const;
  bool IsVq2Device() const;
  bool IsVq6Device() const;
  bool IsVq9Device() const;
  bool IsJ7Group() const;
  bool Is7300Group() const;
  bool IsLT3QD9Group() const;
  const char* MediaTypeText() const;

  uint32_t GetAttribute() const { return attribute_; }
  void SetAttribute(uint32_t a) { attribute_ = a; }

  // Stored record bytes and whether the payload was shorter than the record.
  std::span<const uint8_t> Record() const { return rec_.Bytes(); }
  std::size_t PayloadLength() const { return rec_.PayloadLength(); }
  bool IsShort() const { return rec_.IsShort(); }

 protected:
  BaseGen() = default;
  BaseGen(std::size_t size, const uint8_t* p, std::size_t n) : rec_(size, p, n) {}
  // Takes a list so that one group test can name several codes. Codes read from a record are four
  // characters long, with spaces as padding.
  bool DeviceIsOneOf(std::initializer_list<const char*> codes) const;
  // The address sits at a different offset in each layout, for example 130 in QxGen and 86 in
  // z8Gen, so the caller passes it in.
  std::string MacAt(std::size_t off) const;

  uint32_t attribute_ = 0;
  SectionRecord rec_;
};

// Qx and T3 share the layout of the fields both read.
class QxGen : public BaseGen {
 public:
  QxGen(const uint8_t* p, std::size_t n) : BaseGen(576, p, n) {}
  uint32_t GetTag() const override { return SectionTag("GENP"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  int32_t GetDrpId() const override { return rec_.S16(86); }
  std::string GetDeviceType() const override { return rec_.Chars4(80); }
  int32_t GetDrpFirmwareSN() const override { return rec_.S16(84); }
  uint32_t GetDrpVersion() const override { return rec_.U32(64); }
  uint32_t GetMemorySize() const override { return rec_.U32(292); }
  // Three settings share the word at 336, one bit each: with 0x104, bits 2 and 8 are set, so this
  // and IsExposureTimming are true while IsAESupported, bit 7, is false.
  bool IsESTMode() const override { return rec_.U32(336) & (1u << 2); }
  // Bits 4 to 6 are kept in place and not shifted down: 0x0123 gives 0x20, not 2. Callers must
  // compare with values in that form.
  uint16_t GetBlockMode() const override { return rec_.U16(280) & 0x0070; }
  bool IsExposureTimming() const override { return rec_.U32(336) & (1u << 8); }
  bool IsAESupported() const override { return rec_.U32(336) & (1u << 7); }
  int32_t GetMediaType() const override;
  std::string GetDrpMACAddress() const override { return MacAt(130); }
  // Not virtual and absent from the base, so a caller needs the concrete type. The offset is 302
  // here and in T3Gen but 266 in VqGen.
  int16_t GetBlackLevel() const { return rec_.S16(302); }
};

// Derives from BaseGen and not from QxGen, so a cast to QxGen fails even though many offsets
// agree. The exposure-timing and AE flags are not overridden and stay false, whatever the word at
// 336 holds.
class T3Gen : public BaseGen {
 public:
  T3Gen(const uint8_t* p, std::size_t n) : BaseGen(640, p, n) {}
  uint32_t GetTag() const override { return SectionTag("GENP"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  int32_t GetDrpId() const override { return rec_.S16(86); }
  std::string GetDeviceType() const override { return rec_.Chars4(80); }
  int32_t GetDrpFirmwareSN() const override { return rec_.S16(84); }
  uint32_t GetDrpVersion() const override { return rec_.U32(64); }
  uint32_t GetMemorySize() const override { return rec_.U32(292); }
  bool IsESTMode() const override { return rec_.U32(336) & (1u << 2); }
  uint16_t GetBlockMode() const override { return rec_.U16(280) & 0x0070; }
  // Depends on the device code and not on a flag in the record, so a further model with this
  // record has to be added to the list.
  bool HasExtRecord() const override { return DeviceIsOneOf({"vqe3"}); }
  int32_t GetMediaType() const override;
  int16_t GetBlackLevel() const { return rec_.S16(302); }
};

// Overrides the byte-valued settings, sync mode to BB validity, that QxGen and T3Gen leave at 255.
// The EST and block-mode getters keep their base defaults.
class VqGen : public BaseGen {
 public:
  VqGen(const uint8_t* p, std::size_t n) : BaseGen(512, p, n) {}
  uint32_t GetTag() const override { return SectionTag("GENP"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  int32_t GetDrpId() const override { return rec_.S16(86); }
  std::string GetDeviceType() const override { return rec_.Chars4(80); }
  int32_t GetDrpFirmwareSN() const override { return rec_.S16(84); }
  uint32_t GetDrpVersion() const override { return rec_.U32(64); }
  uint32_t GetMemorySize() const override { return rec_.U32(256); }
  int32_t GetMediaType() const override;
  uint8_t GetSyncMode() const override { return rec_.U8(346); }
  uint8_t GetVideoOutType() const override { return rec_.U8(92); }
  uint8_t GetExpPolar() const override { return rec_.U8(339); }
  uint8_t GetIRIGSyncOnOff() const override { return rec_.U8(347); }
  uint8_t GetFTimeMode() const override { return rec_.U8(337); }
  uint8_t GetBBValid() const override { return rec_.U8(344); }
  uint16_t GetTriggerFilter() const override { return rec_.U16(328); }
  uint16_t GetESTFilter() const override { return rec_.U16(330); }
  std::string GetDrpMACAddress() const override { return MacAt(134); }
  // First declared here, so it can be reached through a VqGen but not through a BaseGen; virtual
  // so that a derived header can take the code from elsewhere.
  virtual uint8_t GetTimingCode() const { return rec_.U8(248); }
  int16_t GetBlackLevel() const { return rec_.S16(266); }
};

// The shortest stored record, 256 bytes, with its own positions for most fields. No firmware
// serial number or memory size is overridden, so those answer with the base markers.
class z8Gen : public BaseGen {
 public:
  z8Gen(const uint8_t* p, std::size_t n) : BaseGen(256, p, n) {}
  uint32_t GetTag() const override { return SectionTag("GENP"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  int32_t GetDrpId() const override { return rec_.S16(106); }
  std::string GetDeviceType() const override;
  uint32_t GetDrpVersion() const override { return rec_.U32(64); }
  // Hands on the stored byte unchanged, so the result is 0 to 255 and never the -1 of the base.
  int32_t GetMediaType() const override { return rec_.U8(74); }
  uint8_t GetVideoOutType() const override { return rec_.U8(72); }
  std::string GetDrpMACAddress() const override { return MacAt(86); }
};

class JoGen : public BaseGen {
 public:
  // The scene form is 48 bytes shorter because it lacks the common header. FromScene supplies that
  // part, so that the offsets below hold for both sources.
  static constexpr std::size_t kRecordSize = 2008;
  static constexpr std::size_t kSceneRecordSize = 1960;
  // From the GENP payload of a Jo file.
  JoGen(const uint8_t* p, std::size_t n);
  // From a magazine scene's general record: builds the common header itself.
  static JoGen FromScene(const uint8_t* p, std::size_t n);

  uint32_t GetTag() const override { return SectionTag("GENP"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  int32_t GetDrpId() const override { return rec_.S16(184); }
  std::string GetDeviceType() const override;
  int32_t GetDrpFirmwareSN() const override { return rec_.S16(162); }
  uint32_t GetDrpVersion() const override {
    // Byte 160 lands in bits 16 to 23 and byte 161 in bits 8 to 15, with the low byte left 0: 5
    // and 3 give 0x050300. That allows versions to be compared as plain numbers.
    return (uint32_t(rec_.U8(160)) << 16) + (uint32_t(rec_.U8(161)) << 8);
  }
  // The comparison covers four characters including the two trailing spaces, and it is
  // case-sensitive; a device type without the padding does not match.
  bool IsJoTag() const { return GetDeviceType() == std::string("jo  ", 4); }
  bool IsVd6Tag() const { return GetDeviceType() == std::string("VD6 ", 4); }

 private:
  // Private because an object made this way has no record content yet; FromScene has to fill it
  // before handing it out.
  JoGen() : BaseGen() {}
};

// Stands in for a header where the file has none: the device type is whatever the creator passes,
// and the size of 0 and version of -1 show that nothing was stored.
class RawGen : public BaseGen {
 public:
  // Taken by value and moved, so the object owns its text and a temporary is not copied.
  explicit RawGen(std::string deviceType) : device_(std::move(deviceType)) {}
  uint32_t GetTag() const override { return SectionTag("GENP"); }
  uint32_t GetSize() const override { return 0; }
  int32_t GetVersion() const override { return -1; }
  std::string GetDeviceType() const override { return device_; }

 private:
  std::string device_;
};
