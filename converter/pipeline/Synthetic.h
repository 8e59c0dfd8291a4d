// Synthetic Qx frames and in-memory sections for the fcconv tool, the
// benchmarks and the fuzz target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sections/Defect.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"

namespace synth {

// Recording conditions held in memory: colour type, presets and settings.
class MemPlay : public BasePlay {
 public:
  uint32_t GetTag() const override { return 0x59414C50u; }
  uint32_t GetSize() const override { return 1648; }
  int32_t GetVersion() const override { return 1; }
  // One block of one frame; the converters never read the block table.
  int32_t GetTotalFrames() const override { return 1; }
  int32_t GetBlockBegin(int32_t) const override { return 0; }
  int32_t GetBlockEnd(int32_t) const override { return 0; }
  void SetBlockBegin(int32_t, int32_t) override {}
  void SetBlockEnd(int32_t, int32_t) override {}
  int32_t GetRecordStart(int32_t) const override { return 0; }
  int32_t GetRecordEnd(int32_t) const override { return 0; }
  void SetRecordStart(int32_t, int32_t) override {}
  void SetRecordEnd(int32_t, int32_t) override {}
  int16_t GetLutSel() const override { return lutSel; }
  int32_t GetSensorTemp() const override { return sensorTemp; }
  int16_t GetColorType() const override { return colorType; }
  int16_t GetWhiteBalance() const override { return whiteBalance; }
  uint16_t GetWBPresetR(int32_t i) const override { return (i >= 1 && i <= 4) ? presetR[i - 1] : 0; }
  uint16_t GetWBPresetG(int32_t i) const override { return (i >= 1 && i <= 4) ? presetG[i - 1] : 0; }
  uint16_t GetWBPresetB(int32_t i) const override { return (i >= 1 && i <= 4) ? presetB[i - 1] : 0; }
  int16_t GetGain() const override { return gain; }
  int16_t GetEnhance() const override { return enhance; }
  int16_t GetGamma() const override { return gamma; }
  int16_t GetKnee() const override { return knee; }
  int16_t GetChroma() const override { return chroma; }

  int16_t lutSel = 0, colorType = 0, whiteBalance = 0, gain = 0, enhance = 0, gamma = 0, knee = 0,
          chroma = 100;
  int32_t sensorTemp = 40;
  uint16_t presetR[4] = {1000, 1000, 1000, 1000};
  uint16_t presetG[4] = {1000, 1000, 1000, 1000};
  uint16_t presetB[4] = {1000, 1000, 1000, 1000};
};

class MemDefect : public BaseDefect {
 public:
  MemDefect(uint16_t refW, uint16_t refH, std::vector<Point2D<int>> pts) : w_(refW), h_(refH) {
    points_ = std::move(pts);
  }
  uint32_t GetTag() const override { return 0x54434644u; }
  uint32_t GetSize() const override { return uint32_t(64 + 4 * points_.size()); }
  int32_t GetVersion() const override { return 0x100; }
  int32_t GetParam1() const override { return 1; }
  uint16_t GetParam2() const override { return 1; }
  uint16_t GetParam3() const override { return 0; }
  uint16_t GetRefWidth() const override { return w_; }
  uint16_t GetRefHeight() const override { return h_; }

 private:
  uint16_t w_, h_;
};

std::unique_ptr<QxGen> MakeGen(const std::string& device, int16_t blackLevel = 0);
std::unique_ptr<QxFsz> MakeFsz(int w, int h, uint32_t frameLength, int packing);
// FPN record and planes as raw bytes (record + data), for QxFpn or VqFpn.
std::vector<uint8_t> FpnRecord(int type, int w, int h, int planes, const uint8_t temps[5],
                               const std::vector<std::vector<uint8_t>>& data, int blackLevel);
// A plausible FPN section of the given type covering a w x h frame.
std::unique_ptr<BaseFpn> MakeFpn(int type, int w, int h);

// 10-bit samples of a pattern: "flat:V", "ramp" or "bars", on the colour
// mosaic with red at odd columns of even rows.
bool Pattern(const std::string& spec, int w, int h, std::vector<uint16_t>& out);
std::vector<uint8_t> Pack(const std::vector<uint16_t>& px, int w, int h, bool j8);
// n defect points spread over the frame, deterministic.
std::vector<Point2D<int>> DefectPoints(int n, int w, int h);

}  // namespace synth
