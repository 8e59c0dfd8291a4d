// Frames that work on their window beyond one step: logos (the window's four
// slots), the custom kernel (with presets and single-kernel files) and the
// video-overlay settings; and the adjustment manager with its templates.
#pragma once

#include <string>
#include <vector>

#include "zen/imagetools/basic_frames.h"

namespace zen::imagetools {

// Tool 17.
class TLogoFRame : public ToolFrame {
 public:
  TLogoFRame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {}
  int SlotList = 0;           // "Image 1" .. "Image 4"
  std::string FileBox;        // the file-name box and the image view
  int MethodList = 0;         // "Hatch", "Solid", "Average", "And", "Or"
  int CornerRadio = 0;        // "Top Left", "Top Right", "Bottom Left", "Bottom Right"
  std::string SizeBox = "100";
  bool PreviewDown = false;
  TAdjustmentRec rec;
  // The controls changed from the slot (refresh the view).
  std::function<void()> controlsChanged;

  void SlotChange(int slot);
  void SizeChange(const std::string& text);
  void MethodChange(int method);
  void CornerChange(int corner);
  void BrowseClick();
  void setFile(const std::string& path);
  void press(bool down) {
    PreviewDown = down;
    PreviewClick();
  }
  void PreviewClick();

 private:
  app::LogoSlot& slot() { return window_->logoSlots[static_cast<std::size_t>(SlotList)]; }
  // Puts the slot's logo onto the picture on screen only.
  void drawSlot();
  // After a slot change: a preview on show follows; otherwise the slot is
  // only drawn, as withdrawing would repaint over the drawing.
  void follow();
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
};

// Tool 18.
class TCustKFrame : public ToolFrame {
 public:
  explicit TCustKFrame(ToolContext& ctx) : ctx_(ctx) {}
  int SizeRadio = 0;  // "3 x 3", "5 x 5", "7 x 7"
  int N() const { return 3 + 2 * SizeRadio; }
  // Cell (column, row) at column * N + row.
  std::vector<std::string> cells;
  std::string& cell(int col, int row) { return cells[static_cast<std::size_t>(col * N() + row)]; }
  int selCol = 0, selRow = 0;
  std::vector<std::string> PresetList;  // "none", then the preset names
  int PresetIndex = 0;
  std::string NameEdit;
  bool PreviewDown = false;
  TAdjustmentRec rec;
  std::function<void()> gridChanged;

  void LoadFromWindow() override {
    ResetGrid();
    FillPresets();
  }
  void ResetGrid();
  void FillPresets();
  void SizeChange(int radio);
  void setCell(int col, int row, const std::string& text) {
    cell(col, row) = text;
    PreviewClick();
  }
  void PresetChange(int index);
  // Tests every cell; the first bad one is selected and named.
  bool Validate();
  void press(bool down) {
    PreviewDown = down;
    PreviewClick();
  }
  void PreviewClick();
  void SaveAsPreset();
  void DeletePreset();

 private:
  Kernel gridKernel();
  ToolContext& ctx_;
};

// Tool 99.
class TAVIOverlayFrame : public ToolFrame {
 public:
  TAVIOverlayFrame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {}
  int OffsetSpin = 0;      // -99999..99999
  int MethodRadio = 3;     // "Interlace" .. "RG Intensity Seperation"
  int StyleRadio = 1;      // "Wrap Background" .. "White Background"
  double AngleBox = 0.0;   // -90..90
  std::string ZoomSpin = "100";
  int ZoomTrack = 100;     // 10..800
  std::string PanStep = "5";
  int PanX = 0, PanY = 0;
  std::function<void()> controlsChanged;

  std::string xPanText() const { return "X Pan : " + std::to_string(PanX); }
  std::string yPanText() const { return "Y Pan : " + std::to_string(PanY); }

  // Resets the window's overlay record and the controls.
  void LoadFromWindow() override;
  void setOffset(int v);
  void setMethod(int v);
  void setStyle(int v);
  void setAngle(double v);
  void ResetAngle() { setAngle(0.0); }
  void setZoomText(const std::string& t);
  void setZoomTrack(int v);
  void ResetZoom() { setZoomTrack(100); }
  void PanLeft() { pan(step(), 0); }
  void PanRight() { pan(-step(), 0); }
  void PanUp() { pan(0, step()); }
  void PanDown() { pan(0, -step()); }
  void ResetPan();
  void RemoveOverlayClick();

 private:
  int step() const;
  void pan(int dx, int dy);
  void changed();
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
};

// Tool 6.
class TAdjustmentsFrame : public ToolFrame {
 public:
  TAdjustmentsFrame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {}
  struct Node {
    std::string text;
    int imageIndex;
  };
  // The root "Original Image" (icon 20) and one child per step.
  Node root{"Original Image", 20};
  std::vector<Node> children;
  // -1: nothing selected, 0: the root, i + 1: child i.
  int selected = -1;
  std::vector<std::string> TemplateCombo;  // "none", then the names
  int TemplateIndex = 0;
  std::string TemplateNameEdit;
  std::function<void()> treeChanged;

  bool duplicateVisible() const { return static_cast<bool>(ctx_.duplicateAndProcess); }
  void LoadFromWindow() override {
    FillTree();
    FillTemplates();
  }
  void FillTree();
  void FillTemplates();
  void DeleteClick();
  void DeleteAllClick();
  void EnableClick() { setDisabled(0); }
  void DisableClick() { setDisabled(1); }
  void DuplicateClick() { Command(28); }
  void SaveTemplateClick();
  void ApplyTemplateClick();
  void DeleteTemplateClick();

 private:
  // The selected node's position among its siblings: the step it stands for.
  int position() const { return selected <= 0 ? 0 : selected - 1; }
  void setDisabled(uint8_t d);
  void changed() {
    if (treeChanged) treeChanged();
  }
  ToolContext& ctx_;
  app::VideoWindowCore* window_;
};

}  // namespace zen::imagetools
