// Fixed-pattern-noise correction of the raw frame, one filter class per kind
// of calibration data in the recording's FPN section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/PixelRules.h"

class BaseFpn;
class BasePlay;

class FpnFilter {
 public:
  FpnFilter() = default;
  virtual ~FpnFilter() = default;
  FpnFilter(const FpnFilter&) = delete;
  FpnFilter& operator=(const FpnFilter&) = delete;

  virtual bool Setup(const BaseFpn* fpn, const BasePlay* play, int depth);
  // The whole rows x cols frame.
  void Apply(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset) const {
    ApplyRows(dst, src, rows, cols, offset, 0, rows);
  }
  // Rows [ra, rb) of the frame only (dst and src still point at its first
  // row). Each row's result depends on that row alone, so row bands may run
  // at once, in place as well.
  virtual void ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset, int ra,
                         int rb) const;
  virtual const uint16_t* GetTable0() const { return nullptr; }
  virtual const uint16_t* GetTable1() const { return nullptr; }
  // A caller that develops 12-bit samples clears the clamp: the base, LUT and
  // shading filters set up for depth 12 then limit to 0..4095 instead of
  // 0..1023. At depth 10 they keep the 10-bit limit whatever the flag says, as
  // a 10-bit consumer reads nothing above 1023.
  virtual void SetClamp(bool on) { clampOutput = on; }
  virtual bool GetClamp() const { return clampOutput; }
  virtual bool Prepare(const BaseFpn* fpn);

  // Whether the tables cover a frame of rows x cols; a filter that does not is
  // replaced by the pass-through by its owner. `why` names the reason.
  virtual bool Covers(int rows, int cols, std::string& why) const;
  // For a filter that covers the frame: what of it the tables leave
  // uncorrected, for the user; empty when they correct all of it.
  virtual std::string CoverageNote(int, int) const { return {}; }

  int fpnType = 0;
  int fpnWidth = 0;
  int fpnHeight = 0;
  int sensorTemp = 0;
  int fpnLevel = 0;
  int rowOffset = 0;
  int colOffset = 0;
  bool clampOutput = true;
  int depth = 10;
  // Set by Prepare when the section's data cannot back the filter.
  std::string fault;

 protected:
  std::vector<std::vector<uint16_t>> tables;
  // sample + table value + level, limited to the depth (the shading rule;
  // the pass-through and the LUT index have a table value of 0).
  uint16_t Shade(uint32_t s, uint32_t table, uint32_t level) const {
    return pixel::FpnShading(s, table, level, depth, clampOutput);
  }
  // First table row and column of a frame centred in the tables.
  int CentreRow(int rows) const { return (fpnHeight - rows) / 2; }
  int CentreCol(int cols) const { return (fpnWidth - cols) / 2; }
  bool CoversCentred(int rows, int cols, std::string& why) const;
};

class FpnOffsetGainFilter : public FpnFilter {
 public:
  bool Prepare(const BaseFpn* fpn) override;
  void ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset, int ra,
                 int rb) const override;
  const uint16_t* GetTable0() const override;
  const uint16_t* GetTable1() const override;
  bool Covers(int rows, int cols, std::string& why) const override;
  // The targets scale the result; there is nothing to clamp.
  void SetClamp(bool) override {}
  bool GetClamp() const override { return false; }
  uint16_t low[4] = {16, 16, 16, 16};
  uint16_t high[4] = {511, 511, 511, 511};

 private:
  size_t planeValues_ = 0;
};

class FpnLUTFilter : public FpnFilter {
 public:
  bool Prepare(const BaseFpn* fpn) override;
  void ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset, int ra,
                 int rb) const override;
  bool Covers(int rows, int cols, std::string& why) const override;
  int points = 0;
};

class FpnShadingFilter : public FpnFilter {
 public:
  bool Prepare(const BaseFpn* fpn) override;
  void ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset, int ra,
                 int rb) const override;
  const uint16_t* GetTable0() const override;
  const uint16_t* GetTable1() const override;
  bool Covers(int rows, int cols, std::string& why) const override;
  // Frame rows beyond a table shorter than the frame pass unchanged.
  std::string CoverageNote(int rows, int cols) const override;

 protected:
  virtual uint16_t Unpack(int8_t b) const { return uint16_t(int16_t(b)); }
  // A section with planes but no data for them: the table is all zeros, so
  // none is built (its geometry alone would size it).
  bool zeroTable_ = false;
};

class FpnShadingFilter2 : public FpnShadingFilter {
 protected:
  uint16_t Unpack(int8_t b) const override { return uint16_t(int16_t(b >> 2) & 1023); }
};

class FpnOffsetGainFilter2 : public FpnFilter {
 public:
  bool Prepare(const BaseFpn* fpn) override;
  void ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset, int ra,
                 int rb) const override;
  const uint16_t* GetTable0() const override;
  const uint16_t* GetTable1() const override;
  bool Covers(int rows, int cols, std::string& why) const override;
  // The gain scales the result; there is nothing to clamp.
  void SetClamp(bool) override {}
  bool GetClamp() const override { return false; }
};

class FpnOffsetGainFilterGx : public FpnFilter {
 public:
  bool Prepare(const BaseFpn* fpn) override;
  void ApplyRows(uint16_t* dst, const uint16_t* src, int rows, int cols, int offset, int ra,
                 int rb) const override;
  const uint16_t* GetTable0() const override;
  bool Covers(int rows, int cols, std::string& why) const override;
  std::vector<uint16_t> gain;
  std::vector<int16_t> offsetPlane;
  // The result word: with the clamp set the 10-bit range, with it cleared the
  // low 16 bits as they are (the 12-bit library development that clears it
  // reads the plane as signed samples).
  static uint16_t Word(int32_t v, bool clamp) { return clamp ? pixel::ClampToDepth(v, 10, true) : uint16_t(v); }
};

// The filter for an FPN type: 1, 2, 3/4, 6, 7, 9, else the pass-through.
std::unique_ptr<FpnFilter> CreateFpnFilter(int fpnType);
