// Rectangles of the dialogs' drawing code: right and bottom are exclusive
// for hit tests, as the window system's rectangles are.
#pragma once

namespace qxfc_dialogs {

struct DlgRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  DlgRect Shrunk(int by) const { return {left + by, top + by, right - by, bottom - by}; }
  bool operator==(const DlgRect&) const = default;
};

}  // namespace qxfc_dialogs
