/*
 * Offers the fixed lists of desktop and output sizes, snaps a screen to the standard steps, and
 * turns a chosen output item into a frame size.
 */
#include "zen/shell/desktop_size.h"

namespace zen::shell {

namespace {
// The steps must be in descending order, as the first one that fits is returned; 0 means that even
// the smallest does not fit.
int Largest(int have, std::initializer_list<int> steps) {
  for (int s : steps)
    if (have >= s) return s;
  return 0;
}
}  // namespace

// Width and height snap separately, so the pair need not be a listed size: 1366 x 768 gives 1280 x
// 768.
PixelSize SnapSize(int screenWidth, int screenHeight) {
  return {Largest(screenWidth, {1280, 1024, 800, 640}), Largest(screenHeight, {1024, 768, 600, 480})};
}

const std::vector<SizeItem>& DesktopSizeItems() {
  // The "xs" is the item's text as users know it.
  static const std::vector<SizeItem> items = {
      {"Automatic", {0, 0}},      {"1280 x 1024", {1280, 1024}}, {"1024 xs 768", {1024, 768}},
      {"800 x 600", {800, 600}}, {"640 x 480", {640, 480}},
  };
  return items;
}

const std::vector<SizeItem>& OutputSizeItems() {
  static const std::vector<SizeItem> items = {
      {"Native", {0, 0}},         {"1280 x 1024", {1280, 1024}}, {"1024 x 768", {1024, 768}},
      {"800 x 600", {800, 600}}, {"640 x 512", {640, 512}},     {"640 x 480", {640, 480}},
      {"512 x 384", {512, 384}}, {"320 x 256", {320, 256}},     {"320 x 240", {320, 240}},
  };
  return items;
}

// The index is the position in OutputSizeItems, so reordering that list changes what an index
// means. Item 0 and indices out of range give the native size.
PixelSize OutputFrameSize(int index, PixelSize native) {
  const auto& items = OutputSizeItems();
  if (index <= 0 || index >= static_cast<int>(items.size())) return native;
  return items[static_cast<std::size_t>(index)].size;
}

}  // namespace zen::shell
