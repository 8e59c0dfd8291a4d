// The length, area and angle frame (tool 13): points clicked on the
// current window, measured in its calibrated units, drawn over the picture
// and saved as CSV rows.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "zen/imagetools/measure.h"
#include "zen/imagetools/tool_context.h"
#include "zen/imaging/tool_frame.h"

namespace zen::imagetools {

class TLAAFrame : public ToolFrame {
 public:
  TLAAFrame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {}

  enum Measure { None = 0, Length = 1, Area = 2, Angle3 = 3, Angle4 = 4 };

  // Controls.
  uint32_t LinesColorBox = 0xFF0000;   // blue (0x00BBGGRR)
  uint32_t PointsColorBox = 0x0000FF;  // red
  bool SticksCheckBox = true;
  Measure down = None;
  std::string DistanceEdit = "0", AreaEdit = "0", Angle1Edit = "0", Angle2Edit = "0";
  std::string LAADistanceLabel = "pixels", LAAAreaLabel = "pixels \xC2\xB2";
  std::string Angle1Label = "degrees", Angle2Label = "degrees";
  bool DegRadioButton = true;
  std::string CSVNoteEdit;
  // The chosen CSV file; empty until the first save of this opening.
  std::string csvFile;
  PointList points;
  // The controls changed (the view refreshes).
  std::function<void()> controlsChanged;

  void LoadFromWindow() override;
  void ToolMouse(int mode, float x, float y) override { AddPoint(mode, x, y); }
  void CloseTool() override { FreePoints(); }

  void AddPoint(int mode, float x, float y);
  void Recompute();
  // Any measure button pressed (down) or released.
  void LengthButtonClick(Measure m, bool pressed);
  void LengthResetButtonClick() { reset(DistanceEdit); }
  void AreaResetButtonClick() { reset(AreaEdit); }
  void Angle1ResetButtonClick() { reset(Angle1Edit); }
  void Angle2ResetButtonClick() { reset(Angle2Edit); }
  void DegRadioButtonClick() { setAngleUnit(true); }
  void RadRadioButtonClick() { setAngleUnit(false); }
  void setSticks(bool on) {
    SticksCheckBox = on;
    Recompute();
  }
  // "Save to File": asks for a file on the first save, then appends a row.
  void SAveDataButClick();
  void FreePoints() { points.clear(); }

  // Draws the points and sticks of a measurement kind onto the picture on
  // screen; gone at the next refresh.
  void DrawMeasure(int kind);
  // The closing line of an area: each byte above 120 lowered by 120.
  static uint32_t DarkerColour(uint32_t c);

  // The header lines and a row, as they go into the file.
  std::vector<std::string> CsvHeader() const;
  std::string CsvRow() const;
  bool StartCSV();
  bool AppendCSVRow();

 private:
  void reset(std::string& box);
  void setAngleUnit(bool degrees);
  void changed() {
    if (controlsChanged) controlsChanged();
  }
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
};

// Tool 11: two-point calibration, square and polar grids, and a ruler.
class TCalibrateFrame : public ToolFrame {
 public:
  TCalibrateFrame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {}
  enum GridKind { NoGrid = 0, Square = 20, Polar = 21 };

  // Frame state.
  float pt1[2] = {-1, -1}, pt2[2] = {-1, -1};
  float origin[2] = {0, 0};
  float rulerStart[2] = {0, 0}, rulerEnd[2] = {0, 0};
  TAdjustmentRec rec;

  // Controls.
  bool selPoints = false;
  std::string pos1Box = "x pos y pos", pos2Box = "x pos y pos";
  std::string pointStatus;
  bool pointStatusVisible = false;
  int calunitSelect = 6;
  std::string realDist = "10";
  std::string distperunitlabel = "Pixels per pixels";
  std::string unitsperpixelstatic = "1";
  std::string gridSizeLabel, realDistLabel, rulerLabel;
  bool GridPosSpeed = false;
  double spinsize = 0;  // one decimal, 0 .. 100
  int RotateDisplay = 0;
  GridKind grid = NoGrid;
  bool measureRuler = false;
  std::string measureDist = "0";
  std::function<void()> controlsChanged;
  // Puts the focus on the distance box with its text selected.
  std::function<void()> focusDistance;

  void LoadFromWindow() override;
  void ToolMouse(int mode, float x, float y) override;

  void selPointsClick(bool down);
  void workoutcalClick();
  void calunitSelectChange(int index);
  void GridPosSpeedClick(bool down);
  // Either grid button pressed or released.
  void gridButton(GridKind kind, bool down);
  void GRidSpeedClick();
  void spinsizeChange(double v);
  // One step of a rotation button (held: repeated every 100 ms).
  void rotClockStep() { rotate(1); }
  void rotAntiClockStep() { rotate(-1); }
  void measureRulerClick(bool down);
  // The mouse over a point box (1 or 2) shows that point with the window's
  // marker; leaving hides it. A point not picked yet (X is -1) shows nothing.
  void pointBoxHover(int point, bool inside);
  void CloseTool() override { pointBoxHover(0, false); }

  static std::string PointText(float x, float y);

 private:
  void rotate(int delta);
  void relabel();
  void drawRuler();
  void eraseRuler();
  void changed() {
    if (controlsChanged) controlsChanged();
  }
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
  // The drawn ruler's pixels, to tell whether a repaint already took it.
  bool rulerShown_ = false;
  cv::Rect rulerBox_;
  cv::Mat rulerPixels_;
};

// Tool 1: the window's frame rate, T-zero and camera texts.
class TCamInfoFrame : public ToolFrame {
 public:
  TCamInfoFrame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {}
  // The text edits by control name, with the state field each edits.
  struct TextField {
    const char* control;
    int cameraText;  // index into the state's camera texts; -1: description
  };
  static const std::vector<TextField>& TextFields();
  // The edits' texts, in TextFields() order.
  std::vector<std::string> texts;
  std::string fpscombo;
  std::string TzeroEdit;
  std::function<void()> controlsChanged;

  void LoadFromWindow() override;
  // Leaving any edit: every text, then the numbers, back into the state.
  void ImagerMakeEditExit();
  void fpscomboChange(const std::string& text);
  void tzeroinbutClick();

 private:
  void widenMasterRange();
  void changed() {
    if (controlsChanged) controlsChanged();
  }
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
};

// Tool 22: the colour values of the 9 x 9 pixels under the mouse.
class TColorPeekFrame : public ToolFrame {
 public:
  explicit TColorPeekFrame(app::VideoWindowCore* w) : window_(w) {}
  enum Show { None = 0, RGB = 1, Red = 2, Green = 3, Blue = 4 };
  Show down = None;
  int fixedX = -1, fixedY = -1;
  // The grid: fixed row of X coordinates, fixed column of Y coordinates,
  // and the pixels (empty where the 9 x 9 area leaves the picture).
  int centreX = -1, centreY = -1;
  std::array<int, 9> xs{}, ys{};
  std::array<std::array<std::optional<cv::Vec3b>, 9>, 9> cells{};  // [row][col], BGR
  std::function<void()> controlsChanged;

  void LoadFromWindow() override { fixedX = fixedY = -1; }
  void ToolMouse(int mode, float x, float y) override;
  // Any of the four buttons pressed or released.
  void PixRGBButClick(Show s, bool pressed);
  void FillPixelDecodeTables(int x, int y);
  // The lines a cell shows (grid column and row 0..9; 0 is the fixed one).
  std::vector<std::string> CellLines(int col, int row) const;

 private:
  void changed() {
    if (controlsChanged) controlsChanged();
  }
  app::VideoWindowCore* window_;
};

}  // namespace zen::imagetools
