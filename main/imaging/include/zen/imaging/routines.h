// The program's own bitmap routines: geometry, tone tables, raw-frame
// conversion, drawing, neighbourhood enhancement, morphology, convolution and
// the Bayer mosaic. Bitmaps are CV_8UC3 (blue, green, red), top-down. Every
// routine builds its result in a new buffer and hands it over at the end, so
// one that throws leaves the picture as it was.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zen {

// A request no picture can satisfy (an empty cut-out, an impossible size).
// The engine reports it as a refused step.
class AdjustRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws AdjustRefused unless bmp is a 24-bit bitmap.
inline void need24(const cv::Mat& bmp) {
  if (bmp.type() != CV_8UC3) throw AdjustRefused("bitmap is not 24-bit");
}

// ---- Geometry ----------------------------------------------------------------

// Largest side and area a resize may produce.
inline constexpr int kMaxSide = 16384;
inline constexpr int64_t kMaxPixels = 64ll * 1024 * 1024;
// Throws AdjustRefused unless w x h is a size a resize may produce.
void CheckResize(int64_t w, int64_t h);

// Cuts out the inclusive rectangle (left, top)-(right, bottom), moved per
// frame when `moving`; the area outside the source is black.
void CutOutPan(cv::Mat& bmp, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t firstFrame,
               int32_t lastFrame, int32_t xStep, int32_t yStep, int32_t currentFrame, bool moving);

// Nearest-neighbour stretch with pixel centres: sx = floor((x + 0.5) sw / dw).
void ResizeBitmap(cv::Mat& bmp, int32_t width, int32_t height);

// Separable Lanczos-3 with the same centre rule, support widened by the
// factor when shrinking, normalised weights and replicated edges.
void ResizeLanczos(cv::Mat& bmp, int32_t width, int32_t height);

// Magnifies the area from (x, y) by `doublings` passes of 2x interpolation.
void DigitalZoom(cv::Mat& bmp, int32_t x, int32_t y, int32_t doublings);

// Adds offset to blue, green and red of a CV_8UC4 bitmap; alpha unchanged.
void Brighten32(cv::Mat& bgra, int32_t offset);

// ---- Tone --------------------------------------------------------------------

// table[i] = trunc(i^g x 255 / 255^g) in single precision; g = 0, g < 0 and
// non-finite g leave the picture alone.
void PowerLut(cv::Mat& bmp, float exponent);

// Presets 1, 2, 3: g = 0.7, 0.45, 0.25 in extended precision; other presets
// do nothing. `message` receives "Gamma Big" / "Gamma Small" should a table
// value leave 0..255.
void ApplyGammaPreset(cv::Mat& bmp, int32_t preset,
                      const std::function<void(const std::string&)>& message = {});
// The same from src into dst (src copied for other presets); dst's memory is
// reused when it has the size, so it must be no other picture's.
void ApplyGammaPreset(const cv::Mat& src, cv::Mat& dst, int32_t preset,
                      const std::function<void(const std::string&)>& message = {});

// The bitmap becomes CV_8UC1 with each pixel min(green, 254); the grey
// palette of 255 entries (0x00iiiiii) goes to *palette when given.
void BitmapToGrey8(cv::Mat& bmp, std::vector<uint32_t>* palette = nullptr);

// Fills a sized bitmap (made CV_8UC3) from raw samples, bottom row first.
// `lastIndex` is the last byte index of the data; samples of 9..16 bits keep
// their top eight bits. Returns false (the missing
// pixels zero) when the data holds fewer values than the bitmap needs.
bool RawFrameToBitmap(cv::Mat& bmp, std::span<const uint8_t> raw, int32_t lastIndex, int32_t bitsPerSample,
                      int32_t colourFlag);

// ---- Drawing -----------------------------------------------------------------

// A colour 0x00BBGGRR (only the low 24 bits count).
cv::Vec3b ColourToBgr(uint32_t colour);

// Draws a line from (x0, y0) towards (x1, y1), the end point excluded, not
// antialiased, clipped to the picture, in place; width > 1 draws a thick line.
void DrawLine(cv::Mat& bmp, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour, int32_t width = 1);

void DrawRedCross(cv::Mat& bmp, int32_t x, int32_t y);
// A plus sign centred on (x, y) with arms of `arm` pixels each way (ends
// included), clipped to the picture; a measuring mark.
// Inverts (255 - v) every pixel DrawLine would cover, so drawing the same
// line twice restores the picture; for measuring lines that must not hide
// what they cross.
void InvertLine(cv::Mat& bmp, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// Inverts the outline of the rectangle [left, right) x [top, bottom), each
// pixel once, clipped; drawing it twice restores the picture.
void InvertRect(cv::Mat& bmp, int32_t left, int32_t top, int32_t right, int32_t bottom);
void DrawPlusMarker(cv::Mat& bmp, int32_t x, int32_t y, int32_t arm, uint32_t colour);
void DrawMarkLabel(cv::Mat& bmp, const std::string& label, int32_t x, int32_t y);

struct TextStyle {
  std::string fontName = "DejaVu Sans";
  int32_t size = 13;  // cell height in pixels
  bool bold = false, italic = false, underline = false, strikeOut = false;
  uint32_t colour = 0;       // 0x00BBGGRR
  int background = 0;        // 0 none, 1 solid black, 2 solid white
};

// Draws text whose cell's top-left is (x, y), turned counter-clockwise by
// angle degrees about that point, antialiased. whiteBox paints the cell white
// first. Needs a QGuiApplication.
void TextOutAngled(cv::Mat& bmp, int32_t x, int32_t y, bool whiteBox, float angle, const std::string& text,
                   const TextStyle& style);

// Red grid (circle = false) or polar grid (circle = true).
void DrawGridLines(cv::Mat& bmp, int32_t x, int32_t y, float scale, float angle, float pixelsPerUnit, bool circle);

int32_t NearestSquare(double value);

// ---- Enhancement, morphology, convolution ------------------------------------

struct LumaTables {
  std::array<float, 256> r, g, b;
};
LumaTables BuildLumaTables();

void EdgeEnhance(cv::Mat& bmp, int32_t level);
// The same from src into dst, reused as above (dst must not be src).
void EdgeEnhance(const cv::Mat& src, cv::Mat& dst, int32_t level);
// Whether EdgeEnhance may use its 256-bit row loops where the processor has
// them (on by default). Both paths give the same bytes; tests compare them.
void SetEdgeEnhanceWide(bool allowed);
void EdgeEnhance2(cv::Mat& bmp, int32_t level);
void AdjustPixelChroma(int32_t percent, int16_t& red, int16_t& green, int16_t& blue);

void MorphErodeDilate(cv::Mat& bmp, int32_t shape, int32_t size, bool erode);
void MorphOpenClose(cv::Mat& bmp, int32_t shape, int32_t size, int32_t iterations, bool open);
void EdgeInsideOutside(cv::Mat& bmp, bool inside);
void ErodeByNeighbourCount(cv::Mat& bmp, int32_t count);
void DilateByNeighbourCount(cv::Mat& bmp, int32_t count);
void NeighbourFilterPair(cv::Mat& bmp, int32_t count, int32_t passes, bool erodeFirst);

// A convolution kernel: values[i * b + k], i the column offset (first index),
// k the row offset (second index).
struct Kernel {
  int32_t a = 0, b = 0;
  std::vector<float> values;
  float at(int i, int k) const { return values[static_cast<size_t>(i) * b + k]; }
};
void ConvolveKernel(cv::Mat& bmp, const Kernel& kernel);

void BinariseMeanLuma(cv::Mat& bmp);
void GreenMean3x3(cv::Mat& bmp);
void BayerMosaic(cv::Mat& bmp);
void BayerDemosaic(cv::Mat& bmp);
// The same from the mosaic as one byte per site (CV_8UC1, G R on even rows,
// B G on odd rows) into out, which is reused when it has the size already:
// the caller hands in a buffer nobody else holds.
void BayerDemosaicPlane(const cv::Mat& mosaic, cv::Mat& out);

// 3x3 neighbourhood in row order (0 up-left .. 8 down-right); -1 = absent.
using Nbhd = std::array<int32_t, 9>;
void BayerAvgVertHorz(const Nbhd& n, int16_t& first, int16_t& second);
void BayerAvgHorzVert(const Nbhd& n, int16_t& first, int16_t& second);
void BayerAvgCrossDiag(const Nbhd& n, int16_t& first, int16_t& second);
void BayerAvgDiagCross(const Nbhd& n, int16_t& first, int16_t& second);
int16_t BayerAvgCross(const Nbhd& n);
void BayerDiffVertHorz(const Nbhd& p, const Nbhd& q, int16_t& first, int16_t& second);
void BayerDiffHorzVert(const Nbhd& p, const Nbhd& q, int16_t& first, int16_t& second);
int16_t BayerDiffDiag(const Nbhd& p, const Nbhd& q);
int16_t BayerDiffDiag2(const Nbhd& p, const Nbhd& q);

}  // namespace zen
