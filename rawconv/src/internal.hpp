// Library-internal records: contexts, handles and the built-in camera types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "krd.h"
#include "krd/stages.hpp"
#include "krd/tone.hpp"

namespace krd {

struct ParamBlock {
  int32_t sensorWidth, sensorHeight;
  int32_t filterPtn;
  int32_t maxCode;
  int32_t sensorColour;
  int32_t marginX, marginY;
  int32_t blackOffset;
  int32_t primaryGradient, primaryDark;
  int32_t compSum, compDark;
  int32_t rgbMatrixOn;
  int32_t matrix[9];
  int32_t compMatrix[12];
  int32_t compOffset[3];
  int32_t wbStats[6];  // upper, lower, share %, border %, min border, min count
  int32_t gain[3];
  int32_t hEnh, hCoring, hKernel, vEnh, vCoring;
  int32_t lpf;
  int32_t chroma, hue;
  uint8_t awbLimit[6];
};

struct ToneParams {
  int32_t top;
  double gamma;
  int32_t knee, gain, brightness, contrast, dres, lut, customLo, customHi, customGamma;
};

struct OutputParams {
  int32_t btype, x, y, w, h;
};

struct CameraType {
  int32_t key;
  ParamBlock block;
  ToneParams tone;
  OutputParams output;
};

// The built-in camera types, in table order (keys 1, 2, 4, 3, 5, 6, 7, 8, 9, 10).
const std::vector<CameraType>& CameraTypes();
const CameraType* FindCameraType(int32_t key);
// Mosaic phase of a code (x, y), or (-1, -1) for an unknown code.
void MosaicPhase(int32_t code, int32_t& px, int32_t& py);

constexpr std::size_t kDefectHeader = 16;

struct Handle {
  int32_t token = 0;
  int32_t frameWidth = 0, frameHeight = 0;
  int32_t key = 0;
  int32_t colourKind = 1;
  ToneParams tone{};
  OutputParams output{};
  // Own copy of the defect table: 16-byte header, entries right behind it.
  std::vector<uint8_t> defect;
  // Luminance of the last conversion (padded sensor size, zeroed at open).
  std::vector<int16_t> kept;
  int32_t keptWidth = 0, keptHeight = 0;
  uint8_t dsp[KRD_DSP_PARAM_SIZE] = {};
  int32_t depth = 10;
  ParamBlock block{};
};

struct Context {
  int32_t token = 0;
  int32_t maxHandles = 0;
  const int32_t* deviceList = nullptr;
  int32_t userValue = 0;
  std::unique_ptr<uint8_t[]> work;
  std::size_t workSize = 0;
  // Slots in opening order; a null entry is free. Grows up to maxHandles.
  std::vector<Handle*> slots;
};

// Library state; every export holds `mutex` for its whole call.
struct Library {
  std::mutex mutex;
  std::unique_ptr<Context> context;
  std::unordered_map<int32_t, std::unique_ptr<Handle>> handles;
  int32_t nextContextToken = 1;
  int32_t nextHandleToken = 1;
};
Library& Lib();

// Size of the work buffer: the larger of the conversion and measurement
// layouts of every built-in type, and never below the historical size.
std::size_t WorkBufferSize();
std::size_t ConversionLayoutBytes(const CameraType& t);
std::size_t MeasurementLayoutBytes(const CameraType& t);

// The open handle with this token, or null.
Handle* FindHandle(int32_t token);

// Tone table selection for a conversion.
ToneSpec MakeToneSpec(const Handle& h, bool out16);
OutputLimits MakeOutputLimits(const Handle& h, bool out16);

// 16.16 conversions of gains computed in floating point.
double FixedToDouble(int32_t v);
int32_t DoubleToFixed(double x);

// Pipeline entry points (called with the library lock held).
int32_t Convert(Handle& h, const int16_t* frame, int32_t btype, bool toDib, void* out);
int32_t MeasureFrameWb(Handle& h, const int16_t* frame, int32_t gains[3]);
int32_t MeasureFrameWb2(Handle& h, const int16_t* frame, int32_t gains[3]);
int32_t MeasureAreaWb(Handle& h, const int16_t* frame, int32_t x, int32_t y, int32_t w, int32_t hh,
                      int32_t gains[3]);

}  // namespace krd
