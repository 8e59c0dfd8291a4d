/*
 * Holds the fixed table of tools and answers lookups on it by tool number. The table is built on
 * the first call and stays constant after that, so the row pointers handed out remain valid while
 * the program runs. A caption request goes through the row lookup, except for tool 16, whose
 * caption depends on the window's source type. An unknown tool or an empty caption ends in the
 * plain word "Settings".
 */
#include "zen/imagetools/tool_registry.h"

#include "zen/video/video_state.h"

namespace zen::imagetools {

const std::vector<ToolTableRow>& ToolTable() {
  // Palette order: the first column, then the second with its hidden
  // buttons, the camera-settings and the overlay button.
  static const std::vector<ToolTableRow> table = {
      {1, "Camera Info", "Show Camera Information", 0, "Camera Information"},
      {3, "Brightness \\ Contrast", "Adjust Brightess and Contrast", 0, "Brightness / Contrast"},
      {5, "Rotate", "Rotate and Flip", 0, "Rotate / Flip"},
      {17, "Logo", "Add Logos to Movies", 0, "Logos"},
      {2, "Edge", "Edge Detection and Extraction", 0, "Edge Detection"},
      {4, "Binary", "Binary and Morphological Function", 0, "Binary Image Morph"},
      {7, "Colour", "Colour Adjustments", 0, "Colour Correction"},
      {8, "Filters", "Basic Smooth and Sharpen Filters", 0, "Filters"},
      {9, "Adv Filters", "Advanced Filters", 0, "Advanced Filters"},
      {10, "Motion Blur", "Remove Motion Blur Fitler", 0, "Motion Blur Removal"},
      {18, "Custom Kernal", "Custom Spacial Filtering", 0, "User Defined Kernal"},
      {19, "Histogram", "Histogram Adjustments", 0, "Histogram Adjustments"},
      {12, "Annotate", "Text Annotations and Frame Numbering", 0, "Annotations"},
      {6, "Adjustments", "Adjustments Manager", 0, "Manage Adjustments"},
      {11, "Calibration / Measurement", "Calibration and Measurements", 1, "Calibration / Measurements"},
      {14, "Crop / Resize", "Adjust the size of the image", 1, "Crop / Resize"},
      {22, "Pixel Peek", "See the pixel colour values", 1, "Colour Peek"},
      {13, "LAA", "Lenght Area and Angle measurements", 1, "Length / Area / Angle"},
      {23, "More Measurements", "More Measurements", 1, "More Measurements"},
      {15, "Track", "Auto Tracking Features", 1, "Auto Tracking"},
      {20, "Time Base", "Time Base Correction", -1, ""},
      {21, "Velocity", "Quick Velocity", -1, ""},
      {16, "Camera Settings", "Camera Settings", 1, ""},
      {99, "Overlay", "Video Overlay Settings", 1, "AVI Overlay"},
  };
  return table;
}

// Searches by number because a row's position follows the palette and not the numbering: tool 3 is
// the second row, tool 2 the fifth. A number without a row, such as 24, gives null, so callers
// must test the result.
const ToolTableRow* FindToolRow(int tool) {
  for (const ToolTableRow& r : ToolTable())
    if (r.tool == tool) return &r;
  return nullptr;
}

std::string ToolCaption(int tool, const app::VideoWindowCore* window) {
  if (tool == 16) {
    // Without a window the switch sees -1 and falls to the default. Each branch returns, so tool
    // 16 does not get as far as the table.
    switch (window ? window->state.sourceType : -1) {
      case video::kSourceVsf: return "VSFF Settings";
      case video::kSourceBay: return "Bayer Settings";
      case video::kSourceQkf: return "QKF Settings";
      default: return "Settings";
    }
  }
  const ToolTableRow* r = FindToolRow(tool);
  // Tests for a missing row first, then for an empty caption, as tools 20 and 21 have.
  return r && *r->caption ? r->caption : "Settings";
}

}  // namespace zen::imagetools
