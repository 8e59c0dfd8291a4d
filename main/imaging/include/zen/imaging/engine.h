// The adjustment engine: applies one step to a frame, and the composite
// operations steps need (logos, text, the video overlay).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/imaging/adjustment.h"

namespace zen {

// One entry per function of the image-processing layer; the engine calls the
// layer only through this table so tests can count the calls.
struct QlimTable {
  void (*Brightness)(cv::Mat&, int32_t);
  void (*Contrast)(cv::Mat&, int32_t);
  void (*SobelPrewittEdge)(cv::Mat&, int32_t);
  void (*Histogram)(cv::Mat&, double);
  void (*HistoRamp)(cv::Mat&, double);
  void (*MedianFilter)(cv::Mat&, int32_t);
  void (*Gaussian)(cv::Mat&, float, double);
  void (*WeightedSharpener)(cv::Mat&, float);
  void (*HighPass)(cv::Mat&, int32_t);
  void (*LowPassVarFilter)(cv::Mat&, int32_t);
  void (*Wiener)(cv::Mat&, int32_t, float, int32_t);
  void (*Butterworth)(cv::Mat&, int32_t, double, double, double);
  void (*BinaryImg)(cv::Mat&, int32_t);
  void (*WorkOutColours)(int32_t, int32_t, int32_t, cv::Mat&);
  void (*HistUpdate)(int32_t, int32_t, int32_t, cv::Mat&);
  void (*InvertColour)(cv::Mat&);
  void (*Solar)(cv::Mat&);
  void (*Sepia)(uint32_t, cv::Mat&);
  void (*Greyscale)(cv::Mat&, int32_t);
  void (*GaussianFreq)(cv::Mat&, int32_t, double, double);
  void (*CannyEdgeDetect)(cv::Mat&, int32_t, int32_t, int32_t, float);
  void (*CannyEdgeDetect2)(cv::Mat&, int32_t, int32_t, int32_t, float);
  void (*AverageMask)(cv::Mat&, int32_t, int32_t);
  void (*RotateAngle)(cv::Mat&, double);
  void (*CFE_EdgeDet)(cv::Mat&, int32_t, int32_t, int32_t);
  void (*ExtractColour)(cv::Mat&, int32_t);
  void (*RGBBitmapToHSV)(cv::Mat&, int32_t, int32_t, int32_t);
  void (*ShowImageFrequencies)(cv::Mat&);
  void (*ShowImageFromFrequencies)(cv::Mat&);
  void (*ExtractYIQ)(cv::Mat&, int32_t);
  void (*OverlayEarImage)(cv::Mat&, const cv::Mat&, int32_t, int32_t, int32_t);
  void (*Overlay_Mk2)(const cv::Mat&, const cv::Mat&, int32_t, int32_t, cv::Mat&, uint8_t, uint8_t);
};

// The real layer.
const QlimTable& DefaultQlimTable();

// Batch annotation state, owned by batch processing and handed to the engine.
struct BatchTextState {
  bool batchMode = false;
  std::vector<std::string> texts;
  std::size_t counter = 0;  // reset before each run of a list over a frame
};

struct AdjustContext {
  BatchTextState* batch = nullptr;
  // Input box (title, prompt, default answer) -> answer; the default answer
  // when the user cancels. Without one a missing batch text is empty.
  std::function<std::string(const std::string&, const std::string&, const std::string&)> inputBox;
  std::filesystem::path templatesFolder;
  std::function<void(const std::string&)> message;  // non-fatal notices
  const QlimTable* qlim = &DefaultQlimTable();
};

enum class StepResult { Applied, PassedThrough, Refused };
struct StepOutcome {
  StepResult result = StepResult::PassedThrough;
  std::string message;  // why a step was refused
};

// Applies one step. A refused step leaves the frame exactly as it was. The
// step is not const: a batch-text step takes its text from the batch list.
StepOutcome ApplyAdjustment(cv::Mat& frame, TAdjustmentRec& step, AdjustContext& ctx);

// Resets the batch-text counter and applies every step in order; stops at the
// first refused step (the frame keeps the steps before it) and returns it.
StepOutcome ApplyAdjustmentList(cv::Mat& frame, std::vector<TAdjustmentRec>& steps, AdjustContext& ctx);

// Blends `overlay` onto the frame per an overlay record: IParam2 method,
// IParam3 zoom percent, FParam1 angle, IParam4 style, IParam5/IParam6 pan.
StepOutcome ApplyVideoOverlay(cv::Mat& frame, const cv::Mat& overlay, const TAdjustmentRec& rec, AdjustContext& ctx);

// Places a scaled bitmap file into a corner (0 top left, 1 top right, 2
// bottom left, 3 bottom right). The slot plays no part.
StepOutcome OverlayLogoImage(cv::Mat& frame, const std::string& fileName, int32_t slot, int32_t sizePercent,
                             int32_t method, int32_t corner, AdjustContext& ctx);

// Draws the step's Text with its font at (IParam1, IParam2), angle IParam3,
// background IParam4 (0 none, 1 black, 2 white).
void DrawAdjustText(const TAdjustmentRec& step, cv::Mat& frame);

// Reads a logo as a 24-bit bitmap; empty when it cannot be read, with the
// reason in `why` (a folder, a FIFO or a device is never opened).
cv::Mat LoadLogoBitmap(const std::filesystem::path& path, std::string* why = nullptr);

}  // namespace zen
