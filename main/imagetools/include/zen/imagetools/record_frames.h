// Frames that draw on the current window and build steps for its list:
// more measurements (tool 23: counter, boundary lines, marks), annotations
// (tool 12: texts, stamps, lines) and crop / resize (tool 14).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/imagetools/tool_context.h"
#include "zen/imaging/tool_frame.h"

namespace zen::imagetools {

// A line drawn with an inverting pen on the window's displayed picture:
// drawing it again takes it away, unless a painted frame took it first.
class InvertedLine {
 public:
  void draw(app::VideoWindowCore* w, float x0, float y0, float x1, float y1);
  // Takes the line away when it is still on the picture.
  void erase(app::VideoWindowCore* w);
  bool shown() const { return shown_; }
  void forget() { shown_ = false; }

 private:
  bool shown_ = false;
  int64_t ends_[4] = {0, 0, 0, 0};
  cv::Rect box_;
  cv::Mat pixels_;
};

// Tool 23.
class TMeasure2Frame : public ToolFrame {
 public:
  TMeasure2Frame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {}
  enum Mode { kCountMode = 21, kCentreStartMode = 22, kPlaceMarkMode = 26, kMeasureMarkMode = 27 };

  // Counter.
  int32_t counter = 0;
  std::string CountEdit = "0";
  bool CountSpeed = false;
  // Boundary lines.
  bool CallineDown = false;
  float centre[4] = {0, 0, 0, 0};  // start X, Y, end X, Y
  int32_t d1 = 10, d2 = 10;
  uint32_t calColour = 0x000000;   // 0x00BBGGRR
  uint32_t firstColour = 0x0000FF;
  uint32_t secondColour = 0x008000;
  std::string distline1 = "0", distline2 = "0", UnitsLabel;
  bool linesShown = false;
  // The first drawn line's ends, rounded (for tests and the view).
  int64_t firstLine[4] = {0, 0, 0, 0}, secondLine[4] = {0, 0, 0, 0};
  // Marks.
  bool placingMarkBut = false, measuremarkbut = false;
  std::string NewMarkEdit = "Mark 01";
  std::vector<std::string> MArkMeasureCombo;
  int markIndex = -1;
  std::string markName;
  int32_t markX = 0, markY = 0, markFrame = 0;
  float measureLine[4] = {0, 0, 0, 0};
  std::string MarkDistanceEdit = "1 pixel", MarkVelocityEdit = "1 pixel per second", mmdisunitslab;
  TAdjustmentRec rec;
  std::function<void()> controlsChanged;

  void LoadFromWindow() override;
  void ToolMouse(int mode, float x, float y) override;
  void AfterApply() override { RefreshMarks(); }
  void CloseTool() override;

  void CountSpeedClick(bool down);
  void CountResetButClick();
  void BitBtn34Click();
  void CallineClick(bool down);
  void ChangeCalColourClick();
  void FirstlineLabClick();
  void SecondLineClick();
  // One step of a held plus or minus button (repeated every 100 ms).
  void FirstPlusStep() { stepDistance(d1, 1); }
  void FirstMinusStep() { stepDistance(d1, -1); }
  void SecondPlusStep() { stepDistance(d2, 1); }
  void SecondMinusStep() { stepDistance(d2, -1); }
  void placingMarkButClick(bool down);
  void measuremarkbutClick(bool down);
  void MArkMeasureComboChange(int index);

  void RefreshMarks();
  void DrawBoundaryLines();
  void PlaceMark(float x, float y);
  void MeasureToMark(float x, float y);

 private:
  void stepDistance(int32_t& d, int delta);
  void pickColour(uint32_t& colour);
  void refresh();
  void changed() {
    if (controlsChanged) controlsChanged();
  }
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
  InvertedLine centreLine_, measure_;
};

// Tool 12.
class TAnnotateFrame : public ToolFrame {
 public:
  // The font starts as the program's default annotation font.
  TAnnotateFrame(ToolContext& ctx, app::VideoWindowCore* w);
  enum Kind { Text = 0, TimingS = 1, TimingMs = 2, Framing = 3 };

  bool TextAnnSpeed = false, LineSpeed = false;
  int AnnTypeRadio = Text;
  std::string AnnText;
  std::string AnPosXSpin = "0", AnPosYSpin = "0", TextAngleSpin = "0";
  int txtBCRB = 0;
  bool BatchCheckBox = false, BatchCheckInc = false;
  bool setAnnPos = false;
  int DPSpin = 3;
  bool DrawLine = false;
  int LineThickSpin = 1;
  uint32_t currentColour = 0;
  shell::DefaultFont font;
  float line[4] = {0, 0, 0, 0};
  TAdjustmentRec rec;
  std::function<void()> controlsChanged;

  // What the view shows and enables.
  bool annTextVisible() const { return AnnTypeRadio == Text; }
  bool batchEnabled() const { return AnnTypeRadio == Text; }
  bool batchIncEnabled() const { return BatchCheckBox; }
  bool decimalsVisible() const { return AnnTypeRadio == TimingS || AnnTypeRadio == TimingMs; }

  void ToolMouse(int mode, float x, float y) override;
  void CloseTool() override { line_.forget(); }

  // Either build button pressed or released (at most one is down).
  void TextAnnSpeedClick(bool text, bool down);
  void BuildRecord();
  // Any box of the text group changed: rebuilds while both position boxes
  // hold a text.
  void AnPosXSpinChange();
  void AnnTypeRadioClick(int index);
  void BatchCheckBoxClick(bool checked);
  void BatchCheckIncClick(bool checked);
  void FontChangeClick();
  void ColourChangeClick();
  void DPSpinChange(int v);
  void setAnnPosClick(bool down);
  void DrawLineClick(bool down);

 private:
  void changed() {
    if (controlsChanged) controlsChanged();
  }
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
  InvertedLine line_;
};

// Tool 14.
class TCropFrame : public ToolFrame {
 public:
  TCropFrame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {}
  enum Kind { None = 0, Resize = 1, CutOut = 2, DZoom = 3 };
  struct CutSize {
    const char* text;
    int width, height;
  };
  static const std::vector<CutSize>& CutSizes();
  static const std::vector<std::string>& ZoomEntries();

  Kind down = None;
  // Inclusive rectangle.
  int32_t left = 0, top = 0, right = -1, bottom = -1, width = 0, height = 0;
  int32_t grabX = 0, grabY = 0;
  int32_t panStartLeft = 0, panStartTop = 0, panEndLeft = 0, panEndTop = 0, panStartFrame = 0, panEndFrame = 0;
  std::string ResizeOriginal = "0 x 0", newwidth = "0", newheight = "0";
  bool AspectRatio = true;
  int INTERRG = 0;
  bool resizeresetVisible = false;
  int CutCombo = 0;
  bool CutSetSpeed = false;
  bool PanCheck = false;
  std::string StartPanEdit = "-1", EndPanEdit = "-1";
  std::string DZCombo = "2x";
  TAdjustmentRec rec;
  std::function<void()> controlsChanged;
  // Puts the focus on a size edit (true: width).
  std::function<void(bool width)> focusEdit;

  void LoadFromWindow() override;
  void ToolMouse(int mode, float x, float y) override;
  void CloseTool() override { FreeMask(); }

  // Any of the three build buttons pressed or released.
  void REsizeSpeedClick(Kind k, bool pressed);
  void BuildRecord();
  void INTERRGClick(int index);
  // A size edit lost the focus (true: the width).
  void newwidthExit(bool widthEdited);
  void resizeresetClick();
  void CutSetSpeedClick(bool down);
  void CutZoomSpinClick();
  void StartPanButClick();
  void EndPanButClick();
  void ShowMask();
  void FreeMask() { mask_.release(); }
  const cv::Mat& mask() const { return mask_; }

 private:
  void clearPan();
  void follow();
  void changed() {
    if (controlsChanged) controlsChanged();
  }
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
  cv::Mat mask_;
};

// The mask that shows a crop rectangle: outside the inclusive rectangle
// only the red channel of `picture` remains. `mask` is kept between calls.
void CropMask(const cv::Mat& picture, cv::Mat& shown, cv::Mat& mask, int32_t left, int32_t top, int32_t right,
              int32_t bottom);

}  // namespace zen::imagetools
