// The processor converter of the Qx camera series.
#pragma once

#include <chrono>
#include <memory>

#include "pipeline/BaseFc.h"
#include "pipeline/C5281Fc.h"

class QxFc : public BaseFc {
 public:
  QxFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
       const BaseFsz* fsz, BaseDefect* defectSec, int convClass);
  ~QxFc() override;

  void init() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  void CreateGamma() override;
  void CreateEnhance() override;
  int16_t GetRawPixel(int16_t x, int16_t y) const override;
  int16_t GetFpnPixel(int16_t x, int16_t y) const override;
  int16_t GetPixelColor(int16_t x, int16_t y) const override;
  void LoadRawFrame(uint16_t* buffer) override;
  void MakeLut() override;
  void SetGamma(int v) override;
  void SetKnee(int v) override;
  void SetEnh(int level) override;
  bool DevelopsInBands() const override { return true; }
  bool PlanesWrittenBeforeRead() const override { return true; }
  uint32_t GetPackedFrameBytes() const override { return unpacker ? unpacker->GetPackedSize() : 0; }
  virtual int LoadDefect();

  static int EnhanceKind(int level);
  // Colour-difference coring: values inside the clip become 0, others move
  // towards zero by it.
  static int Coring(int v, int clip) {
    if ((v < 0 ? -v : v) < clip) return 0;
    return v > 0 ? v - clip : v + clip;
  }
  const C5281Fc* GetUnpacker() const { return unpacker.get(); }

 protected:
  // Rotation conv applies; the Vq heads add their sensor angle.
  virtual int OutputRotation() const { return convertAngle; }
  // Knee type of the tone curves for the knee code.
  virtual int KneeTypeFor(int kneeCode) const { return kneeCode == 1 ? 2 : 1; }
  std::unique_ptr<C5281Fc> unpacker;
  const uint8_t* current = nullptr;
  // The two passes of conv, in turn: the tone tables into luminance, colour
  // differences and the white-balance planes; then the enhancement and the
  // second pass into the output rows. Separate for the stage benchmarks.
  void ConvPass1();
  void ConvPass2(uint8_t* out);
  // The FPN tables centred on the frame, their black level the FPN
  // section's when it holds one, else headerBlack; then the coverage check.
  void SetupFpnFilter(int headerBlack);
  // Traces the time init took since t0; fmt takes the milliseconds (%d).
  static void TraceInitTime(const char* fmt, std::chrono::steady_clock::time_point t0);

 private:
  class Passes;
  void CheckGeometry() const;
  void ReverseLowerHalf(uint16_t* frame);
  // Zeroes the padding at the end of each output row, which no pass writes.
  void ClearOutputPadding(uint8_t* out) const;
  // The enhancement of the whole plane, unless the second pass runs it row
  // by row.
  void RunEnhancement(const Passes& p);
  // Both passes, the second following the first through the rows in cache.
  void ConvFused(const Passes& p);
};
