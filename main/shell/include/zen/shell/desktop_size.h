// Window and frame sizes of the desktop export: the main window's snap
// sizes ("Desktop Size") and the AVI frame sizes ("Output Size").
#pragma once

#include <string>
#include <vector>

namespace zen::shell {

struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The main window's size for a screen of this size: the largest standard
// width (1280, 1024, 800, 640) and height (1024, 768, 600, 480) that fit,
// each on its own; 0 where none fits.
PixelSize SnapSize(int screenWidth, int screenHeight);

struct SizeItem {
  std::string text;
  PixelSize size;  // 0 x 0: "Automatic" or "Native"
};

// "Desktop Size": item 0 snaps to the screen.
const std::vector<SizeItem>& DesktopSizeItems();
// "Output Size": item 0 keeps the captured size.
const std::vector<SizeItem>& OutputSizeItems();
// The AVI frame size for an output-size item; `native` for item 0 and for
// an index outside the table.
PixelSize OutputFrameSize(int index, PixelSize native);

}  // namespace zen::shell
