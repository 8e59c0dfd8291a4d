// What the main window tells the image tools (the "Tools" palette and the
// "Settings" host) and asks of them, without knowing their types.
#pragma once

namespace zen::app {

class VideoWindowCore;

struct ToolsGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class ToolsLink {
 public:
  virtual ~ToolsLink() = default;
  // `w` became the current video window (null: none is left).
  virtual void windowActivated(VideoWindowCore* w) = 0;
  // `w` is closing; nothing may keep it after this returns.
  virtual void windowClosing(VideoWindowCore* w) = 0;
  // Another window was dropped onto `target` as its overlay.
  virtual void overlayAttached(VideoWindowCore* target) = 0;
  virtual void overlayRemoved(VideoWindowCore* target) = 0;
  // The palette is shown or hidden ("&Tools").
  virtual void setPaletteVisible(bool visible) = 0;
  virtual bool paletteVisible() const = 0;
  virtual ToolsGeometry paletteGeometry() const = 0;
  virtual void movePalette(int x, int y) = 0;
};

}  // namespace zen::app
