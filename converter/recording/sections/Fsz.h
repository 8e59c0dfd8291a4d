// Frame-size section objects (FSZP, or the frame-size part of the Vq and Z8
// recording conditions): frame geometry and the sensor-to-display row mapping.
#pragma once

#include <cstdint>
#include <span>

#include "sections/SectionRecord.h"

// Gives the rest of the program one view of a frame's geometry, whichever camera layout it was
// stored in. Getters decode the bytes held in rec_ on each call, and most setters write back into
// the same bytes, so a later getter and Record() both see the change. PlainFsz covers the layouts
// that differ by field position, JoFsz derives size from stored window edges, and RawFsz has fixed
// values with no record behind them. SensorToDisp and DispToSensor convert rows between the two
// numberings. Half-line mode is shared state here: after SetHalfLineMode, HalfLineFits must be
// asked before the offset is relied on.
class BaseFsz {
 public:
  virtual ~BaseFsz() = default;
  virtual uint32_t GetTag() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual int32_t GetVersion() const = 0;
  virtual uint32_t GetFrameLength() const = 0;
  virtual uint32_t GetRecNumFrames() const = 0;
  virtual uint32_t GetFrameRate() const = 0;
  virtual uint8_t GetRateUnit() const = 0;
  virtual int32_t GetWindowX() const = 0;
  virtual int32_t GetWindowY() const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetDispWidth() const = 0;
  virtual int32_t GetDispHeight() const = 0;
  // A layout that has no such field answers -1; JoFsz keeps this default, while z8Fsz and RawFsz
  // answer 0, so a caller must allow for both.
  virtual int32_t GetShutterMax() const { return -1; }
  virtual int32_t SensorToDisp(int32_t row) const = 0;
  virtual int32_t DispToSensor(int32_t row) const = 0;
  virtual int32_t GetFpnBlackLevel() const = 0;
  virtual uint16_t GetFpnOffsetY() const = 0;
  virtual uint16_t GetFpnOffsetX() const = 0;
  // Does nothing unless a layout stores the length. PlainFsz overrides it; JoFsz does not, so
  // there the call has no effect.
  virtual void SetFrameLength(uint32_t) {}
  virtual void SetWidthRange(int32_t first, int32_t last) = 0;
  virtual void SetHeightRange(int32_t first, int32_t last) = 0;
  // As with SetFrameLength, the call is silently ignored by layouts that do not override it, JoFsz
  // among them, whose display size is derived instead.
  virtual void SetDispWidth(int16_t) {}
  virtual void SetDispHeight(int16_t) {}
  // 0 means that the layout does not state a bit length; VqFsz and z8Fsz read one from their
  // records.
  virtual int16_t GetPixelBitLength() const { return 0; }

  // Half-line layout: only the last 240 sensor lines are converted. A frame of
  // fewer than 240 lines cannot hold them: the offset stays 0 and
  // HalfLineFits() answers false so that the open can refuse the recording.
  void SetHalfLineMode();
  bool HalfLineFits() const { return halfLineFits_; }
  bool IsHalfLineMode() const { return halfLine_ != 0; }
  int32_t GetLineCount() const { return lineCount_; }
  int32_t GetFirstLineOffset() const { return firstLineOffset_; }
  int32_t GetPackingCode() const { return packingCode_; }
  void SetPackingCode(uint16_t v) { packingCode_ = v; }

  uint32_t GetAttribute() const { return attribute_; }
  void SetAttribute(uint32_t a) { attribute_ = a; }

  std::span<const uint8_t> Record() const { return rec_.Bytes(); }
  std::size_t PayloadLength() const { return rec_.PayloadLength(); }
  bool IsShort() const { return rec_.IsShort(); }

 protected:
  BaseFsz() = default;
  BaseFsz(std::size_t size, const uint8_t* p, std::size_t n) : rec_(size, p, n) {}
  // Static because the half-line mapping needs no geometry from the object. Vd6Fsz uses the pair
  // in place of the general row mapping.
  static int32_t HalfLineToDisp(int32_t row);
  static int32_t HalfLineToSensor(int32_t row);
  void SetHalfLine(int64_t offset);

  uint32_t attribute_ = 0;
  uint8_t halfLine_ = 0;
  int32_t lineCount_ = 0;
  int32_t firstLineOffset_ = 0;
  int32_t packingCode_ = 0;
  // Starts true, so a section that was never switched to half-line mode passes the check in
  // HalfLineFits.
  bool halfLineFits_ = true;
  SectionRecord rec_;
};

// Qx, T3, Vq and Z8 differ only in where the fields lie.
class PlainFsz : public BaseFsz {
 public:
  // The offset comes from o_, so one body serves several layouts; a wrong entry there changes what
  // every getter using it decodes.
  uint32_t GetFrameLength() const override { return rec_.U32(o_.frameLength); }
  uint32_t GetRecNumFrames() const override { return rec_.U32(o_.recFrames); }
  uint32_t GetFrameRate() const override { return rec_.U32(o_.rate); }
  int32_t GetWindowX() const override { return 0; }
  int32_t GetWindowY() const override { return 0; }
  // Read as a signed 16-bit number, so a stored value above 32767 comes out negative; 0xFFFF reads
  // as -1.
  int32_t GetWidth() const override { return rec_.S16(o_.width); }
  int32_t GetHeight() const override { return rec_.S16(o_.height); }
  int32_t GetDispWidth() const override { return rec_.S16(o_.dispWidth); }
  int32_t GetDispHeight() const override;
  int32_t SensorToDisp(int32_t row) const override;
  int32_t DispToSensor(int32_t row) const override;
  int32_t GetFpnBlackLevel() const override { return 0; }
  uint16_t GetFpnOffsetY() const override { return 0; }
  uint16_t GetFpnOffsetX() const override { return 0; }
  void SetFrameLength(uint32_t v) override { rec_.SetU32(o_.frameLength, v); }
  void SetWidthRange(int32_t first, int32_t last) override;
  void SetHeightRange(int32_t first, int32_t last) override;
  // The cast keeps the bit pattern, so a negative value survives the round trip: -1 is stored as
  // 0xFFFF and GetDispWidth reads it as -1 again.
  void SetDispWidth(int16_t v) override { rec_.SetU16(o_.dispWidth, uint16_t(v)); }
  void SetDispHeight(int16_t v) override { rec_.SetU16(o_.dispHeight, uint16_t(v)); }

 protected:
  // Byte positions within the record. All seven members have the same type, so an initialiser list
  // in the wrong order still compiles; keep the order when adding a layout.
  struct Offsets {
    std::size_t rate, width, height, dispWidth, dispHeight, frameLength, recFrames;
  };
  PlainFsz(std::size_t size, const uint8_t* p, std::size_t n, Offsets o)
      : BaseFsz(size, p, n), o_(o) {}
  // The stored frame length is a separate field from width and height, so changing a range alone
  // leaves it as it was.
  void UpdateFrameLength();
  // Kept per object and not per class, which lets VqFsz choose its positions from the swapped
  // argument.
  Offsets o_;
};

class QxFsz : public PlainFsz {
 public:
  QxFsz(const uint8_t* p, std::size_t n);
  uint32_t GetTag() const override { return SectionTag("FSZP"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  uint8_t GetRateUnit() const override { return rec_.U8(107); }
  int32_t GetShutterMax() const override { return rec_.S16(390); }
};

// Adds no behaviour: the inherited constructors use the Qx positions. It exists as a type of its
// own, so code can tell the two apart.
class T3Fsz : public QxFsz {
 public:
  using QxFsz::QxFsz;
};

class VqFsz : public PlainFsz {
 public:
  // p points at the frame-size record inside the recording conditions;
  // `swapped` exchanges width and height for the cameras that store them so.
  VqFsz(const uint8_t* p, std::size_t n, bool swapped);
  uint32_t GetTag() const override { return SectionTag("FSZP"); }
  uint32_t GetSize() const override { return 0; }
  int32_t GetVersion() const override { return 0; }
  uint8_t GetRateUnit() const override { return 0; }
  // The unsigned field is converted to signed, so a stored value of 0x80000000 or more turns
  // negative.
  int32_t GetShutterMax() const override { return int32_t(rec_.U32(64)); }
  int16_t GetPixelBitLength() const override { return rec_.U8(60); }
};

// Reads its bit length at 504 where VqFsz reads it at 60, so the record handed in has to reach at
// least that far for a real value.
class z8Fsz : public PlainFsz {
 public:
  z8Fsz(const uint8_t* p, std::size_t n);
  uint32_t GetTag() const override { return SectionTag("FSZP"); }
  uint32_t GetSize() const override { return 0; }
  int32_t GetVersion() const override { return 0; }
  uint8_t GetRateUnit() const override { return 0; }
  int32_t GetShutterMax() const override { return 0; }
  int16_t GetPixelBitLength() const override { return rec_.U8(504); }
};

class JoFsz : public BaseFsz {
 public:
  // The two sizes differ by 48 bytes, the part in front that a scene record does not bring along.
  // The getters use offsets in the larger form, so scene data has to be placed behind that part
  // first.
  static constexpr std::size_t kRecordSize = 848;
  static constexpr std::size_t kSceneRecordSize = 800;
  JoFsz(const uint8_t* p, std::size_t n);
  static JoFsz FromScene(const uint8_t* p, std::size_t n);

  uint32_t GetTag() const override { return SectionTag("FSZP"); }
  uint32_t GetSize() const override { return rec_.U32(8); }
  int32_t GetVersion() const override { return rec_.S16(12); }
  uint32_t GetFrameLength() const override;
  uint32_t GetRecNumFrames() const override { return 0; }
  // Sign extension comes before the conversion to unsigned, so a negative stored rate becomes a
  // very large one: -1 gives 4294967295.
  uint32_t GetFrameRate() const override { return uint32_t(int32_t(rec_.S16(54))); }
  uint8_t GetRateUnit() const override { return 0; }
  // The edge is stored in steps of four pixels: a stored 10 means column 40.
  int32_t GetWindowX() const override { return int32_t(Left()) * 4; }
  int32_t GetWindowY() const override { return int32_t(Top()) * 4; }
  // The right edge is exclusive, as no 1 is added: edges 10 and 170 give 160 steps, or 640 pixels.
  // Widening to 32 bits comes first, so the product cannot overflow 16 bits.
  int32_t GetWidth() const override { return (int32_t(Right()) - Left()) * 4; }
  int32_t GetHeight() const override { return int32_t(Bottom()) - Top(); }
  int32_t GetDispWidth() const override { return GetWidth(); }
  // Maps the line count and not the stored edges, so lineCount_ must be up to date before this is
  // called.
  int32_t GetDispHeight() const override { return SensorToDisp(lineCount_); }
  int32_t SensorToDisp(int32_t row) const override;
  int32_t DispToSensor(int32_t row) const override;
  // This word is stored low byte first, unlike the neighbouring big-endian fields: bytes 0x10 0x00
  // mean 16. GetPostStart returns the same two bytes.
  int32_t GetFpnBlackLevel() const override { return int16_t(rec_.U16LE(180)); }
  uint16_t GetFpnOffsetY() const override { return rec_.U16(52); }
  uint16_t GetFpnOffsetX() const override { return rec_.U16(50); }
  void SetWidthRange(int32_t first, int32_t last) override;
  void SetHeightRange(int32_t first, int32_t last) override;
  // The code is used as a table index here, while Vd6Fsz treats it as the speed itself; callers
  // should go through this virtual method and not read the table.
  virtual int32_t GetShutterSpeed(int32_t code) const { return GetShutterTableValue(code); }

  // Entry `i` of the shutter table at 188; 0 when it lies outside the record.
  int32_t GetShutterTableValue(int32_t i) const;
  // The same word as GetFpnOffsetY returns, so a change of either offset has to consider the
  // other.
  uint16_t GetModeWord() const { return rec_.U16(52); }
  int32_t GetPostStart() const { return int16_t(rec_.U16LE(180)); }
  // The top bit is not part of the offset and is masked off: 0x85 gives 5.
  uint8_t GetLumaOffset() const { return rec_.U8(210) & 0x7F; }
  // Per-gain table: gain 0..2 (0, 6, 12 dB), item 0..3 (bytes +0, +6, +12, +18).
  uint8_t GetGainByte(int gain, int item) const;

 protected:
  // Lets FromScene create an empty object first and fill it afterwards; until InitFromScene has
  // run, the getters have no scene data to decode.
  JoFsz() = default;
  int16_t Left() const { return rec_.S16(116); }
  int16_t Top() const { return rec_.S16(118); }
  int16_t Right() const { return rec_.S16(120); }
  int16_t Bottom() const { return rec_.S16(122); }
  void InitFromScene(const uint8_t* p, std::size_t n);
};

// The Jo record with half-line geometry: row mapping and shutter speed are replaced, while window
// edges, tables and rate are still read by JoFsz.
class Vd6Fsz : public JoFsz {
 public:
  Vd6Fsz(const uint8_t* p, std::size_t n);
  // Hides the function of the same name in JoFsz, which would return a JoFsz by value and so lose
  // these overrides.
  static Vd6Fsz FromScene(const uint8_t* p, std::size_t n);
  // Uses the fixed 240 lines of the half-line layout, so the result does not depend on lineCount_.
  int32_t GetDispHeight() const override { return SensorToDisp(240); }
  int32_t SensorToDisp(int32_t row) const override { return HalfLineToDisp(row); }
  int32_t DispToSensor(int32_t row) const override { return HalfLineToSensor(row); }
  int32_t GetShutterSpeed(int32_t code) const override {
    // A speed counts only when it is faster than the frame rate: at 250 frames, code 500 gives 500
    // and code 250 gives 0. Both sides are widened to 64 bits because a direct comparison with the
    // unsigned rate would turn a negative code into a huge number and let it pass.
    return int64_t(code) > int64_t(GetFrameRate()) ? code : 0;
  }

 private:
  Vd6Fsz() = default;
  void SwitchHalfLine();
};

// Size and length come from the constructor and stay fixed, since the setters are empty. Rows map
// to themselves, and rec_ keeps its default state, so Record() has no stored section to offer.
class RawFsz : public BaseFsz {
 public:
  RawFsz(uint16_t width, uint16_t height, uint32_t frameLength);
  uint32_t GetTag() const override { return SectionTag("FSZP"); }
  uint32_t GetSize() const override { return 0; }
  // -1 tells a caller that no stored version exists; the Vq and Z8 classes answer 0 instead.
  int32_t GetVersion() const override { return -1; }
  uint32_t GetFrameLength() const override { return frameLength_; }
  uint32_t GetRecNumFrames() const override { return 0; }
  // A constant, as nothing in the constructor's arguments gives a rate; it belongs together with
  // the rate unit of 1 below.
  uint32_t GetFrameRate() const override { return 2000; }
  uint8_t GetRateUnit() const override { return 1; }
  int32_t GetWindowX() const override { return 0; }
  int32_t GetWindowY() const override { return 0; }
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  int32_t GetDispWidth() const override { return width_; }
  int32_t GetDispHeight() const override { return height_; }
  int32_t GetShutterMax() const override { return 0; }
  int32_t SensorToDisp(int32_t row) const override { return row; }
  int32_t DispToSensor(int32_t row) const override { return row; }
  int32_t GetFpnBlackLevel() const override { return 0; }
  uint16_t GetFpnOffsetY() const override { return 0; }
  uint16_t GetFpnOffsetX() const override { return 0; }
  void SetFrameLength(uint32_t) override {}
  void SetWidthRange(int32_t, int32_t) override {}
  void SetHeightRange(int32_t, int32_t) override {}

 private:
  uint16_t width_, height_;
  uint32_t frameLength_;
};
