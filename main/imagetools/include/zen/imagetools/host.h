// The "Settings" tool host and the "Tools" palette without widgets.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zen/imagetools/tool_registry.h"

namespace zen::imagetools {

// Hosts at most one tool frame for the current video window, previews the
// step it builds on the window's current frame and appends it on "Apply".
class TGenericToolFrm {
 public:
  TGenericToolFrm(ToolContext& ctx, const ToolRegistry& registry);
  ~TGenericToolFrm();
  TGenericToolFrm(const TGenericToolFrm&) = delete;
  TGenericToolFrm& operator=(const TGenericToolFrm&) = delete;

  // Creates and links the frame for tool t (-1: the last one). False when
  // nothing is to be shown: no video window, or no frame for this window.
  bool ShowTool(int t);
  void CloseTool();
  // The preview handler: a step to show on the current frame, or none.
  void Preview(const TAdjustmentRec* step);
  // The command handler: 28 duplicate-and-process, else the tool mode.
  void ToolCommand(int code);
  void ApplyButClick();

  const std::string& caption() const { return caption_; }
  bool applyEnabled() const { return applyEnabled_; }
  // The status line: why the engine refused the last preview.
  const std::string& status() const { return status_; }
  bool visible() const { return visible_; }
  void setVisible(bool on);
  ToolFrame* frame() const { return frame_.get(); }
  int tool() const { return tool_; }
  // The window the frame was created for.
  app::VideoWindowCore* window() const { return window_; }
  const TAdjustmentRec& held() const { return held_; }
  bool autoTrackingActive = false;

  // For the window around it: a frame was created (build its view) or is
  // about to go (drop its view); caption, "Apply", status or visibility
  // changed.
  std::function<void(int tool, ToolFrame& frame)> frameCreated;
  std::function<void()> frameClosing;
  std::function<void()> changed;

 private:
  void notify() {
    if (changed) changed();
  }
  ToolContext& ctx_;
  const ToolRegistry& registry_;
  std::unique_ptr<ToolFrame> frame_;
  app::VideoWindowCore* window_ = nullptr;
  bool mouseLinked_ = false;
  int tool_ = 0;
  std::string caption_ = "Settings";
  std::string status_;
  bool applyEnabled_ = false;
  bool visible_ = false;
  bool busy_ = false;
  TAdjustmentRec held_;
};

// The palette: one button per registered tool; the camera-settings and
// overlay buttons follow the current window.
class TNewTools {
 public:
  TNewTools(ToolContext& ctx, const ToolRegistry& registry, TGenericToolFrm& host);

  struct Button {
    int tool;
    std::string text, hint;
    int column;
    bool visible;
  };
  const std::vector<Button>& buttons() const { return buttons_; }
  // One button per registered tool, in palette order.
  void Rebuild();
  const Button* button(int tool) const;
  // The top button opens the about box while the program offers one.
  bool aboutVisible() const { return static_cast<bool>(ctx_.showAbout); }
  void AboutClick() {
    if (ctx_.showAbout) ctx_.showAbout();
  }

  // Closes the hosted frame, then opens tool t; shows the host when there
  // is something to show, hides it otherwise.
  void LoadTools(int t);
  // The current window changed: buttons follow its source and overlay; a
  // camera-settings frame for another source goes.
  void VideoIndexOf(app::VideoWindowCore* w);

  std::function<void()> buttonsChanged;

 private:
  ToolContext& ctx_;
  const ToolRegistry& registry_;
  TGenericToolFrm& host_;
  std::vector<Button> buttons_;
};

// Tells the host and palette about window changes (the main window's side
// of the link, without widgets).
class ToolsController {
 public:
  ToolsController(ToolContext& ctx, const ToolRegistry& registry);
  ToolContext& context() { return ctx_; }
  TGenericToolFrm host;
  TNewTools palette;

  void windowActivated(app::VideoWindowCore* w);
  void windowClosing(app::VideoWindowCore* w);
  void overlayAttached(app::VideoWindowCore* target);
  void overlayRemoved(app::VideoWindowCore* target);

 private:
  ToolContext& ctx_;
  app::VideoWindowCore* lastActive_ = nullptr;
};

// Whether a window's source has camera settings (VSF, BAY, QKF).
bool HasCameraSettings(const app::VideoWindowCore* w);

}  // namespace zen::imagetools
