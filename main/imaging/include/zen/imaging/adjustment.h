// One image-processing or annotation step: the 2465-byte adjustment record,
// its operation codes, and the template and single-kernel files that hold
// such records.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "zen/imaging/routines.h"

namespace zen {

inline constexpr std::size_t kAdjustmentRecSize = 2465;

// Operation codes; the caption a tool frame stores is given where it has one.
enum AdjustOp : int32_t {
  opBrightness = 0,
  opContrast = 1,
  opSobelGrey = 2,            // "Sobel Edge (Grey)"
  opFlip = 3,
  opHistogramExpansion = 4,   // "Histogram Expansion"
  opHistogramRamp = 5,        // "Histogram Ramp"
  opQuarterTurn = 6,
  opMedian = 7,               // "Median Filter"
  opGaussian = 8,             // "Gausian Filter"
  opWeightedSharpener = 9,    // "Weighted Sharpener"
  opHighPass = 10,            // "High Pass Filter"
  opLowPass = 11,             // "Low Pass Filter"
  opWiener = 12,              // "Wiener Filter"
  opButterworth = 13,         // "Butterworth Filter"
  opThreshold = 14,           // "Threshold"
  opLogo = 15,                // "Logo Image " + slot 1..4
  opColourBalance = 16,       // "Colour Balance"
  opHistogramAlteration = 17, // "Histogram Alteration"
  opLine = 18,
  opText = 19,
  opGrid = 20,                // "Grid"
  opPolarGrid = 21,           // "Polar Grid"
  opNothing22 = 22,
  opInvert = 23,              // "Invert"
  opSolarize = 24,            // "Solarization"
  opSepia = 25,               // "Sepia Toning"
  opGreyScale = 26,           // "Gray Scale"
  opGaussianFrequency = 27,   // "Gaussian Frequency Filter"
  opTimeStamp = 28,
  opCutOut = 29,              // "Cut-out" / "Cut-out [panning]"
  opResize = 30,              // "Resize"
  opNothing31 = 31,
  opSobel = 32,               // "Sobel Edge"
  opPrewitt = 33,             // "Prewit Edge"
  opCannyDouble = 34,         // "Canny Edge Double"
  opCannySingle = 35,         // "Canny Edge Single"
  opAverageMask = 36,         // "Average Mask"
  opRotate = 37,
  opBatchText = 38,
  opFuzzyEdge = 39,           // "Competitive Fuzzy Edge"
  opExtractColour = 40,       // "Extract Colour"
  opHsv = 41,                 // "HSV Adjust"
  opShowFrequencies = 42,
  opFromFrequencies = 43,
  opExtractYiq = 44,          // "Extract YIQ"
  opErodeCount = 45,
  opDilateCount = 46,
  opErodeDilatePair = 47,
  opDilateErodePair = 48,
  opDigitalZoom = 49,         // "Digital Zoom [2x]" ...
  opBayerMosaic = 50,
  opBayerDemosaic = 51,
  opErodeDilate = 52,         // "Erode" / "Dilate"
  opOpenClose = 53,           // "Open" / "Close"
  opInsideOutsideEdge = 54,   // "Inside Edge" / "Outside Edge"
  opEdgeEnhance = 55,         // "Edge Enhance"
  opGamma = 56,
  opCustomKernel = 57,        // "Custom"
  opMark = 58,                // "Mark : " + label
  opNothing59 = 59,
  opResizeLanczos = 60,       // "Resize"
  opBrightContGamma = 100,    // "Bright / Cont / Gamma)"
  opRotateFlip = 101,         // "Rotate / Flip"
  opBrighten32 = 1000,
  opEdgeEnhance2 = 1055,      // "Edge Enhance"
};

// The record in memory. Short strings are UTF-8; the regions no operation
// reads are kept as raw bytes so a stored record writes back as it was read.
// The in-memory tree link of the stored layout is not kept here.
struct TAdjustmentRec {
  int32_t OpCode = 0;
  int32_t IParam1 = 0, IParam2 = 0, IParam3 = 0;
  float FParam1 = 0;
  double DParam1 = 0, DParam2 = 0, DParam3 = 0;
  uint32_t Colour = 0;
  std::array<uint8_t, 8> Reserved48{};
  std::string FileName;
  int32_t IParam4 = 0;
  uint8_t Disabled = 0;
  std::string Text;
  int32_t ImageIndex = 0;
  int32_t IParam5 = 0, IParam6 = 0, IParam7 = 0;
  uint8_t Flag = 0;
  std::array<uint8_t, 3> Reserved594{};
  std::array<uint8_t, 8> Reserved597{};
  float FParam2 = 0;
  std::array<uint8_t, 36> Reserved609{};
  std::string Caption;
  std::array<uint8_t, 768> ReservedText{};
  std::array<uint8_t, 4> Reserved1669{};
  std::array<uint8_t, 256> ReservedText4{};
  int32_t CurrentFrame = 0;
  int32_t IParam8 = 0;
  std::array<uint8_t, 4> Reserved1937{};
  int32_t FontSize = 0;
  uint8_t FontBold = 0, FontItalic = 0, FontUnderline = 0, FontStrikeOut = 0;
  uint32_t FontColour = 0;
  std::string FontName;
  std::array<uint8_t, 256> Reserved2209{};

  bool operator==(const TAdjustmentRec&) const = default;
};

// Decodes 2465 bytes (throws RecordError when the span is shorter). Short
// strings are decoded from the system code page.
TAdjustmentRec ReadAdjustmentRec(std::span<const uint8_t> bytes);
// Encodes into 2465 bytes: the tree link and the bytes after each short
// string's text are zero; texts are cut to 255 bytes in the code page.
void WriteAdjustmentRec(const TAdjustmentRec& rec, std::span<uint8_t> bytes);
std::vector<uint8_t> WriteAdjustmentRec(const TAdjustmentRec& rec);

// Copies one step into another (the tree link is never copied).
void CopyAdjustment(const TAdjustmentRec& source, TAdjustmentRec& destination);

// Cuts UTF-8 text to at most maxBytes without splitting a character.
std::string CutUtf8(const std::string& text, std::size_t maxBytes);

// Records laid end to end; a trailing partial record is an error.
struct RecordListResult {
  std::vector<TAdjustmentRec> steps;
  std::string error;  // empty when the whole file was read
};
RecordListResult ReadAdjustmentRecs(std::span<const uint8_t> bytes);

// ---- Template and single-kernel files ----------------------------------------

struct TAdjustTemplate {
  std::string name;
  std::vector<TAdjustmentRec> steps;
};

struct TemplateFileResult {
  std::vector<TAdjustTemplate> templates;  // those read before any fault
  std::string error;                       // empty when the whole file was sound
};

// Parses a template file (version, count, entries of name, step count and
// steps). Every count is checked against the bytes left.
TemplateFileResult ParseTemplateFile(std::span<const uint8_t> bytes);
// Reads the file; a missing file gives no templates and no error. Errors name
// the file.
TemplateFileResult ReadTemplateFile(const std::filesystem::path& path);

enum class KernelLoad { Loaded, Missing, Invalid };
// A single-kernel file: N (1..7), then N x N Singles, exactly 4 + 4N^2 bytes,
// all finite and at most 1e9 in magnitude.
KernelLoad ParseKernelFile(std::span<const uint8_t> bytes, Kernel& kernel);
// Reads `name` (its last path component only) from the templates folder,
// matching the name case-insensitively when no exact match exists.
KernelLoad LoadKernelFile(const std::filesystem::path& folder, const std::string& name, Kernel& kernel);

// Whole file into memory; false when it cannot be read or is no regular
// file, with the reason in `why`.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* why = nullptr);

}  // namespace zen
