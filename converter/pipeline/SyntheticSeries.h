// Synthetic recordings of every series the processor converters develop:
// section objects over records built in memory and one packed frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/BaseFc.h"
#include "sections/Defect.h"
#include "sections/Dsp.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"

namespace synth {

struct SeriesOptions {
  std::string series = "qx10";  // qx10 tov10 t3 vq8 vq10 vq12 raw8 jo8 z8 (class 2 only)
  int width = 0, height = 0;
  std::string pattern = "bars";
  std::string device;   // empty: the series' usual device
  int head = 0;         // Vq head kind: 0 quad, 1 N2R6, 2 D7T2
  int readout = -1;     // Vq readout word; -1: 0x1B0F
  int fps = 0;          // frame rate (Jo); 0: 2000
  int fpnType = 0;
  bool j8 = false;
  int colorType = -1;   // -1: the series' usual mosaic
};

struct SeriesRecording {
  std::string series;
  std::unique_ptr<BaseGen> gen;
  std::unique_ptr<BasePlay> play;
  std::unique_ptr<BaseDsp> dsp;
  std::unique_ptr<BaseFpn> fpn;
  std::unique_ptr<BaseFsz> fsz;
  std::unique_ptr<BaseDefect> defect;
  std::vector<uint8_t> frame;  // whole raw frame
  uint16_t readout = 0;
  // The frame as the converter takes it (from the frame-data offset).
  const uint8_t* FrameData() const { return frame.data() + (fsz ? fsz->GetFirstLineOffset() : 0); }
  // The processor converter of the series for class 0 or 1, not yet initialised.
  std::unique_ptr<BaseFc> MakeConverter(int convClass) const;
};

// 10-bit samples of "flat:V", "ramp", "bars" or "cast" (a red-cast scene of
// grey bands) on the mosaic with red at odd columns of even rows.
bool SeriesPattern(const std::string& spec, int w, int h, std::vector<uint16_t>& out);
// false with a message for a series, size or option that cannot be built.
bool MakeSeries(const SeriesOptions& o, SeriesRecording& rec, std::string& err);

}  // namespace synth
