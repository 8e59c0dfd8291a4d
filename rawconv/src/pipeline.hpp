// Host drivers of the development stages (shared by conversions and the
// white-balance measurements).
#pragma once

#include "internal.hpp"

namespace krd {

struct Planes {
  PlaneView R, G, B, Y, F, LP, raw, HD, VD;
  int16_t* table = nullptr;
  uint32_t* histogram = nullptr;
};

struct Phase {
  int32_t px, py;
};

// Frames below margin + 1 in either direction cannot be mirrored.
bool FrameTooSmall(const Handle& h);
Phase WorkingPhase(const Handle& h);
// Carves the work buffer; false when it is missing or too small.
bool CarveConversion(const Handle& h, Planes& p);
bool CarveMeasurement(const Handle& h, Planes& p);
// Bordered copy, black offset, split, defects and demosaic (or the
// monochrome defect repair), then the colour matrix of the colour kind.
void DevelopToMatrix(const Handle& h, const Planes& p, const int16_t* frame, Phase ph);

}  // namespace krd
