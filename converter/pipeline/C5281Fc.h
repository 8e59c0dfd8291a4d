// Unpacking of packed sensor frames into planes of 16-bit samples in picture
// order: the standard 10-bit layout, the centre-out layout of the J8 model and
// the 8-bit frames of the T3 series.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kzvLib/Utility/kzvException.h"

class C5281Fc {
 public:
  C5281Fc() = default;
  virtual ~C5281Fc() = default;

  virtual uint32_t GetPackedSize() const;
  virtual uint32_t GetUnpackedSize() const { return uint32_t(width) * height * 2u; }
  virtual void SetWidth(uint16_t w) { width = w; }
  virtual void SetHeight(uint16_t h) { height = h; }
  // src holds width x height samples, each a big-endian 16-bit word.
  virtual bool Pack(uint8_t* dst, const uint8_t* src) const;
  virtual bool Decompress(uint16_t* dst, const uint8_t* src) const;
  virtual bool PutPixel(uint8_t* frame, int16_t x, int16_t y, uint16_t value) const;
  virtual int16_t GetPixel(int16_t x, int16_t y, const uint8_t* frame) const;
  virtual void CopyRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* dst,
                        const uint8_t* frame) const;
  virtual bool DecompressPlain(uint16_t* dst, const uint8_t* src) const;
  // The word-parallel path; Decompress takes it when UseFastPath() is on.
  virtual bool DecompressFast(uint16_t* dst, const uint8_t* src) const;

  uint16_t GetWidth() const { return width; }
  uint16_t GetHeight() const { return height; }

  // Chosen once per process; tests switch it to compare both paths.
  static bool UseFastPath();
  static void SetFastPath(bool on);

  // One 40-byte group of 32 samples.
  static void UnpackGroup(uint16_t* out, const uint8_t* b);
  static void PackGroup(uint8_t* b, const uint16_t* in);

 protected:
  uint16_t width = 0;
  uint16_t height = 0;
};

class C5281J8Fc : public C5281Fc {
 public:
  void SetWidth(uint16_t w) override;
  void SetHeight(uint16_t h) override;
  bool Pack(uint8_t* dst, const uint8_t* src) const override;
  bool PutPixel(uint8_t* frame, int16_t x, int16_t y, uint16_t value) const override;
  int16_t GetPixel(int16_t x, int16_t y, const uint8_t* frame) const override;
  bool DecompressPlain(uint16_t* dst, const uint8_t* src) const override;
  bool DecompressFast(uint16_t* dst, const uint8_t* src) const override;
  // Diagnostic listing of the offset tables; false when the file cannot be written.
  bool DumpOffsetTable(const char* path) const;
  const std::vector<uint32_t>& Table(int t) const { return tables_[t]; }

 private:
  void BuildTables();
  // Group number and slot within it of picture pixel (x, y); false outside.
  bool Locate(int x, int y, uint32_t& group, int& slot) const;
  std::vector<uint32_t> tables_[16];
};

class C5281T3Fc : public C5281Fc {
 public:
  explicit C5281T3Fc(uint16_t bits_) : bits(bits_) {}
  uint32_t GetPackedSize() const override;
  bool Decompress(uint16_t* dst, const uint8_t* src) const override;
  bool DecompressPlain(uint16_t* dst, const uint8_t* src) const override { return Decompress(dst, src); }
  bool DecompressFast(uint16_t* dst, const uint8_t* src) const override { return Decompress(dst, src); }
  bool Pack(uint8_t* dst, const uint8_t* src) const override;
  bool PutPixel(uint8_t* frame, int16_t x, int16_t y, uint16_t value) const override;
  int16_t GetPixel(int16_t x, int16_t y, const uint8_t* frame) const override;
  void CopyRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* dst,
                const uint8_t* frame) const override;

  uint16_t bits;
};
