// What the "Settings" tool host asks of a hosted tool frame. The frame builds
// adjustment steps and hands them to the host's preview handler; frames that
// take points from the picture get them through ToolMouse and change the
// window's tool mode through the command handler. No window type is named,
// so frames of libraries without the program's core implement it as well.
#pragma once

#include <functional>
#include <utility>

#include "zen/imaging/adjustment.h"

namespace zen {

class ToolFrame {
 public:
  // A step to show on the current frame, or null to withdraw the preview.
  using PreviewHandler = std::function<void(const TAdjustmentRec*)>;
  // 28 starts duplicate-and-process; any other code is the tool mode.
  using CommandHandler = std::function<void(int)>;

  virtual ~ToolFrame() = default;

  void SetPreviewHandler(PreviewHandler h) { previewHandler_ = std::move(h); }
  void SetCommandHandler(CommandHandler h) { commandHandler_ = std::move(h); }

  // A point (image pixels) reported under tool mode `mode`.
  virtual void ToolMouse(int mode, float x, float y) {
    (void)mode;
    (void)x;
    (void)y;
  }
  // Initialises the frame from its window when the host creates it.
  virtual void LoadFromWindow() {}
  // After "Apply" appended the previewed step.
  virtual void AfterApply() {}
  // The frame's own clean-up before the host destroys it.
  virtual void CloseTool() {}

  // The host's auto-tracking-active flag; set by the host before
  // LoadFromWindow, null when the frame is not hosted.
  bool* autoTrackingActive = nullptr;

 protected:
  void Preview(const TAdjustmentRec* step) {
    if (previewHandler_) previewHandler_(step);
  }
  void Command(int code) {
    if (commandHandler_) commandHandler_(code);
  }

 private:
  PreviewHandler previewHandler_;
  CommandHandler commandHandler_;
};

}  // namespace zen
