// Unpacking of the Vq camera heads' frames: 8, 10 or 12-bit streams read from
// the sensor centre outwards (quad head), in picture order (N2R6 head) or by
// quarter frames in the order of the readout word (D7T2 head), plus the
// companding table that brings 8-bit samples to the 10-bit scale.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/C5281Fc.h"

class C5281VqFc : public C5281Fc {
 public:
  C5281VqFc(int bits, uint16_t w, uint16_t h, int outDepth, uint16_t readoutWord);
  uint32_t GetPackedSize() const override;
  bool Pack(uint8_t*, const uint8_t*) const override { return false; }
  // No single-pixel access on these layouts.
  bool PutPixel(uint8_t*, int16_t, int16_t, uint16_t) const override { return false; }
  int16_t GetPixel(int16_t, int16_t, const uint8_t*) const override { return 0; }
  void CopyRect(int16_t, int16_t, int16_t, int16_t, uint8_t*, const uint8_t*) const override {}
  bool DecompressPlain(uint16_t* dst, const uint8_t* src) const override { return Decompress(dst, src); }
  bool DecompressFast(uint16_t* dst, const uint8_t* src) const override { return Decompress(dst, src); }
  // The size is fixed at construction: the tables are built for it.
  void SetWidth(uint16_t) override {}
  void SetHeight(uint16_t) override {}

  virtual void BuildTables();
  // Stream readers: width x height samples in stream order, most significant
  // bit first; none reads past the packed frame.
  virtual bool Unpack8(uint16_t* dst, const uint8_t* src) const;
  virtual bool Unpack10(uint16_t* dst, const uint8_t* src) const;
  virtual bool Unpack12(uint16_t* dst, const uint8_t* src) const;
  virtual int Reserved(int, int) const { return 0; }
  virtual void FreeTables() { lut.clear(); }

  int GetBits() const { return bits; }
  int GetOutDepth() const { return outDepth; }
  uint16_t GetReadoutWord() const { return readoutWord; }
  const std::vector<uint16_t>& Lut() const { return lut; }
  size_t Count() const { return size_t(width) * height; }
  // Bytes of a stream of n samples at the given depth.
  static uint32_t PackedBytes(int bits, size_t n);

 protected:
  uint16_t Map(uint16_t s) const { return s < lut.size() ? lut[s] : s; }
  // Stream samples of the frame by depth into dst (Count() samples).
  bool UnpackStream(uint16_t* dst, const uint8_t* src) const;
  void TraceTime(const char* name, double ms) const;

  int bits;
  int outDepth;
  uint16_t readoutWord;
  std::vector<uint16_t> lut;
};

class C5281Vq4Fc : public C5281VqFc {
 public:
  C5281Vq4Fc(int bits, uint16_t w, uint16_t h, int outDepth, uint16_t readoutWord);
  bool Decompress(uint16_t* dst, const uint8_t* src) const override;
  void BuildTables() override;
  // Destination index of stream sample k (tests and packers).
  uint32_t Place(size_t k) const;

  std::vector<uint32_t> quad[4];
  std::array<std::array<uint32_t, 16>, 4> pattern{};

 private:
  template <int Bits>
  void PlaceUnits(uint16_t* dst, const uint8_t* src) const;
};

class C5281Vq2N2R6Fc : public C5281VqFc {
 public:
  C5281Vq2N2R6Fc(int bits, uint16_t w, uint16_t h, int outDepth, uint16_t readoutWord);
  bool Decompress(uint16_t* dst, const uint8_t* src) const override;
  bool Unpack12(uint16_t*, const uint8_t*) const override { return false; }
};

class C5281Vq2D7T2Fc : public C5281VqFc {
 public:
  C5281Vq2D7T2Fc(int bits, uint16_t w, uint16_t h, int outDepth, uint16_t readoutWord);
  bool Decompress(uint16_t* dst, const uint8_t* src) const override;
  void BuildTables() override;
  // Write straight into picture order; false (nothing written) unless the
  // readout word's low nibble is 0xF.
  bool Unpack8(uint16_t* dst, const uint8_t* src) const override;
  bool Unpack10(uint16_t* dst, const uint8_t* src) const override;
  bool Unpack12(uint16_t*, const uint8_t*) const override { return false; }
  // Destination index of stream sample k; false for a readout word the head
  // does not accept.
  static bool Place(uint16_t readout, int w, int h, size_t k, uint32_t& index);

 private:
  bool Placed(uint16_t* dst, const uint8_t* src, int depth) const;
};

// The unpacker of a head kind (0 quad, 1 N2R6, 2 D7T2); null for others.
std::unique_ptr<C5281VqFc> C5281VqNew(int headKind, int bits, uint16_t w, uint16_t h, int outDepth,
                                      uint16_t readoutWord);
