// The outside image-processing layer: every function the adjustment engine
// calls by name, implemented over OpenCV core and imgproc.
//
// The comment above each function is the definition of what it does; the
// tests and the engine rely on exactly that.
//
// Common rules:
//   - A bitmap is a CV_8UC3 cv::Mat, bytes blue, green, red, top-down.
//   - Luma Y = 0.299 R + 0.587 G + 0.114 B; where an 8-bit grey is meant it
//     is cv::cvtColor(BGR2GRAY).
//   - Neighbourhoods use BORDER_REPLICATE.
//   - Results are rounded half to even and clamped to 0..255.
//   - An unknown selector value (kind, channel, method ...) leaves the bitmap
//     unchanged.
//   - Every function builds its result in a new buffer and hands it to the
//     bitmap at the end, so a function that fails (throws) leaves the bitmap
//     as it was. Values no definition can make sense of (a non-finite angle
//     or real) throw std::invalid_argument.
//   - An empty bitmap is left alone.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace zen {

// ---- Tone ------------------------------------------------------------------

// Adds offset to every channel.
void QLIM_Brightness(cv::Mat& bmp, int32_t offset);

// amount c clamped to -255..255; f = 259(c + 255) / (255(259 - c));
// v' = 128 + f(v - 128).
void QLIM_Contrast(cv::Mat& bmp, int32_t amount);

// Y > level becomes white, otherwise black (Y the 8-bit luma).
void QLIM_BinaryImg(cv::Mat& bmp, int32_t level);

// Adds round(2.55 x value) to each channel, the values first clamped to
// -100..100.
void QLIM_WorkOutColours(int32_t r, int32_t g, int32_t b, cv::Mat& bmp);

// On channel ch (0 all, 1 red, 2 green, 3 blue): v' = (v - lo) x 255 / (hi - lo).
// hi <= lo changes nothing.
void QLIM_HistUpdate(int32_t lo, int32_t hi, int32_t ch, cv::Mat& bmp);

// v' = 255 - v.
void QLIM_InvertColour(cv::Mat& bmp);

// v >= 128 becomes 255 - v (ImageMagick's -solarize 50%).
void QLIM_Solar(cv::Mat& bmp);

// Tints by a colour 0x00BBGGRR (only the low 24 bits count): each channel
// becomes Y x t_c / Y_t, Y the pixel's luma and Y_t the tint's; a black tint
// (Y_t = 0) gives grey Y.
void QLIM_Sepia(uint32_t tint, cv::Mat& bmp);

// mode 1: the 8-bit luma; mode 0: round((B + G + R) / 3); on all channels.
void QLIM_Greyscale(cv::Mat& bmp, int32_t mode);

// Keeps channel ch (0 blue, 1 green, 2 red) and zeroes the other two.
void QLIM_ExtractColour(cv::Mat& bmp, int32_t channel);

// ---- Histograms ------------------------------------------------------------

// p clamped to 1..100. (100 - p) / 2 percent of the pixels are cut off each
// end of the luma histogram to find lo and hi; each channel is then
// stretched from lo..hi to 0..255. hi <= lo changes nothing.
void QLIM_Histogram(cv::Mat& bmp, double percent);

// s = 0: each channel through the luma look-up table of cv::equalizeHist.
// Otherwise the luma is matched to the target density 1 + sign(s)(2v/255 - 1)
// (a ramp rising for s > 0, falling for s < 0) by histogram matching,
// and that table maps each channel. A one-valued luma changes nothing.
void QLIM_HistoRamp(cv::Mat& bmp, double slope);

// ---- Filters ---------------------------------------------------------------

// Median over an n x n window; n made odd (even n + 1) and clamped to 1..99.
void QLIM_MedianFilter(cv::Mat& bmp, int32_t size);

// Box mean over an n x n window; n made odd and clamped to 1..99.
void QLIM_LowPassVarFilter(cv::Mat& bmp, int32_t size);

// Box mean over w x h (each clamped to 1..99), OpenCV's default anchor.
void QLIM_AverageMask(cv::Mat& bmp, int32_t width, int32_t height);

// Gaussian blur; size made odd and clamped to 1..99; sigma = 0.5 / f, half
// the radius the tool stores as f = 1 / radius; OpenCV's default sigma for
// the size when f <= 0. A non-finite f or size throws.
void QLIM_Gaussian(cv::Mat& bmp, float f, double size);

// v' = v + w(v - mean3x3), w clamped to 0..4.
void QLIM_WeightedSharpener(cv::Mat& bmp, float weight);

// 3x3 kernel with centre 1 + 8k and -k around it; k = 0.5, 1, 2 for
// amount 1, 2, 3.
void QLIM_HighPass(cv::Mat& bmp, int32_t amount);

// |Gx| + |Gy| clipped to 255. kind 0: Sobel per channel; 1: Prewitt per
// channel; 3: Sobel on the 8-bit luma, written to all three channels.
void QLIM_SobelPrewittEdge(cv::Mat& bmp, int32_t kind);

// ---- Frequency (per channel) -----------------------------------------------

// Wiener deconvolution of a linear motion blur: PSF a normalised 1 x L line
// (dir 0 horizontal, 1 vertical) centred on the pixel; G = conj(H) /
// (|H|^2 + noise / 1000). L <= 1 changes nothing; L is at most 200. The
// picture is mirror-padded by L before and after the blurred edges, then to
// cv::getOptimalDFTSize.
void QLIM_Wiener(cv::Mat& bmp, int32_t length, float noise, int32_t direction);

// Butterworth filter. The picture is mirror-padded to getOptimalDFTSize; D
// is the radial frequency in cycles per pixel; a cut-off c (percent, clamped
// to 0..100) gives D0 = 0.005c; B(c) = 1 / (1 + (D / D0)^(2n)) with n clamped
// to 1..20; c = 0 passes only D = 0. type 0 low pass = B(hi); 1 high pass =
// 1 - B(lo); 2 band pass = B(hi)(1 - B(lo)); 3 band stop = 1 - band pass.
void QLIM_Butterworth(cv::Mat& bmp, int32_t type, double low, double high, double order);

// As QLIM_Butterworth with B(c) = exp(-D^2 / (2 D0^2)).
void QLIM_GaussianFreq(cv::Mat& bmp, int32_t type, double low, double high);

// DFT of the 8-bit luma at the frame's own size, shown as log(1 + |F|) with
// zero frequency at (w/2, h/2) (numpy.fft.fftshift), scaled so the maximum
// is 255, on all three channels.
void QLIM_ShowImageFrequencies(cv::Mat& bmp);

// Changes nothing. QLIM_ShowImageFrequencies keeps no phase, so nothing can
// rebuild an image from its output, and the rebuild of a frame from its own
// spectrum is that frame.
void QLIM_ShowImageFromFrequencies(cv::Mat& bmp);

// ---- Colour spaces ---------------------------------------------------------

// Float HSV with H in degrees: H += hue modulo 360; S and V multiplied by
// (1 + sat/100) and (1 + val/100) and clamped to 0..1.
void QLIM_RGBBitmapToHSV(cv::Mat& bmp, int32_t hue, int32_t saturation, int32_t intensity);

// The NTSC matrix of skimage.color.rgb2yiq on 0..255 values; component 0
// shows Y as grey, 1 shows 127.5 + I / (2 x 0.59590059), 2 shows
// 127.5 + Q / (2 x 0.52273617).
void QLIM_ExtractYIQ(cv::Mat& bmp, int32_t component);

// ---- Edges -----------------------------------------------------------------

// "Double pass": 8-bit luma; Gaussian blur with kernel = size made odd
// (clamped to 1..99) and sigma = cutoff (OpenCV's default when <= 0); then
// cv::Canny(min, max, aperture 3, L2 gradient) with hysteresis, thresholds
// swapped when min > max. White edges on black.
void QLIM_CannyEdgeDetect(cv::Mat& bmp, int32_t minimum, int32_t maximum, int32_t size, float cutoff);

// "Single pass": as QLIM_CannyEdgeDetect with Canny(max, max): an edge is a
// pixel that survives non-maximum suppression with gradient > max; min is
// not used.
void QLIM_CannyEdgeDetect2(cv::Mat& bmp, int32_t minimum, int32_t maximum, int32_t size, float cutoff);

// Competitive fuzzy edge on the 8-bit luma (thresholds swapped when
// min > max). Each pixel gets the 4-vector of its directional differences
// (|up - down|, |left - right|, |up-left - down-right|, |up-right -
// down-left|), each clamped into [min, max]. Six prototypes compete:
// background (min,min,min,min); four edge classes, each with min in its own
// direction and max in the other three; speckle (max,max,max,max).
// Membership mu = 1 / (1 + (d / W)^2), d the Euclidean distance, W =
// max(width, 1); the highest mu wins, ties in the order background, edges,
// speckle. White where an edge class wins with mu >= 0.5, black elsewhere.
void QLIM_CFE_EdgeDet(cv::Mat& bmp, int32_t maximum, int32_t minimum, int32_t width);

// ---- Geometry --------------------------------------------------------------

// Rotates about ((w - 1)/2, (h - 1)/2) by angle degrees, positive clockwise
// on screen; bilinear, same size, uncovered area black. A non-finite angle
// throws.
void QLIM_RotateAngle(cv::Mat& bmp, double angle);

// ---- Overlays --------------------------------------------------------------

// Puts logo at (left, top) in frame, clipped to the frame. method 0 hatch
// (logo where x + y is even in frame coordinates, frame where odd), 1 solid,
// 2 average ((a + b + 1) div 2), 3 bitwise and, 4 bitwise or.
void QLIM_OverlayEarImage(cv::Mat& frame, const cv::Mat& logo, int32_t left, int32_t top, int32_t method);

// result = base combined with over shifted by (px, py); result has base's
// size. Where the shifted overlay does not cover a pixel: style 0 wraps it
// (modulo its size), 1 keeps the base pixel uncombined, 2 uses black, 3 white.
// Methods: 0 interlace (even rows base, odd rows overlay); 1 cross hatch
// (base where x + y is even, overlay where odd); 2 red from base, green and
// blue from overlay; 3 average ((a + b + 1) div 2); 4 and; 5 or; 6 colour mix
// (b x o / 255); 7 red = luma of base, green = blue = luma of overlay. An
// unknown style or method gives the base.
void QLIM_Overlay_Mk2(const cv::Mat& base, const cv::Mat& over, int32_t px, int32_t py, cv::Mat& result,
                      uint8_t style, uint8_t method);

}  // namespace zen
