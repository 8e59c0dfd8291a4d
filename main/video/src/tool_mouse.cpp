/*
 * Turns mouse events over a zoomed picture into picture coordinates and reports them with the
 * current mode through a callback. press, move and release act on that mode, and release also
 * advances some modes to their successor. The last reported point is kept so that afterFrame can
 * send it again.
 */
#include "zen/video/tool_mouse.h"

#include <cmath>

namespace zen::video {

bool ToolMouseProtocol::Reports(uint8_t m) {
  return (m >= 1 && m <= 5) || (m >= 7 && m <= 11) || (m >= 13 && m <= 27) || m == 29;
}

void ToolMouseProtocol::report(float x, float y) {
  // In other modes last_ keeps the earlier point as well.
  if (!Reports(mode)) return;
  last_[0] = x;
  last_[1] = y;
  if (callback) callback(mode, last_);
}

ToolMouseProtocol::Point ToolMouseProtocol::wholePoint(double mx, double my) const {
  double z = zoom > 0 ? zoom : 1.0;
  // Truncated before the offset is added: mx 25 at zoom 2 and offset 100 gives 112, where press
  // would report 112.5.
  return {static_cast<int>(std::trunc(mx / z)) + offsetX, static_cast<int>(std::trunc(my / z)) + offsetY};
}

void ToolMouseProtocol::press(double mx, double my, unsigned buttons) {
  double z = zoom > 0 ? zoom : 1.0;
  if (buttons & kRight) {
    magnifier_ = true;
    return;
  }
  report(static_cast<float>(offsetX + mx / z), static_cast<float>(offsetY + my / z));
}

ToolMouseProtocol::Point ToolMouseProtocol::move(double mx, double my, unsigned buttons) {
  Point p = wholePoint(mx, my);
  // A move arriving while one is being reported, such as from inside the callback, only gets its
  // point back.
  if (moving_) return p;
  moving_ = true;
  bool leftDrag = mode == 5 || mode == 10 || mode == 15 || mode == 23;
  bool always = mode == 7 || mode == 19 || mode == 27;
  if (always || (leftDrag && (buttons & kLeft))) report(float(p.x), float(p.y));
  if (buttons & kRight) magnifier_ = true;
  moving_ = false;
  return p;
}

void ToolMouseProtocol::release(double mx, double my) {
  Point p = wholePoint(mx, my);
  // Reported before the switch below, so the callback still sees the old mode.
  if (magnifier_) {
    report(float(p.x), float(p.y));
    magnifier_ = false;
  }
  switch (mode) {
    case 5: mode = 4; break;
    case 15: mode = 14; break;
    case 19: mode = 20; break;
    // The mode changes first here, so the callback gets the point under the new mode 11.
    case 10: mode = 11; report(float(p.x), float(p.y)); break;
    case 7: mode = 8; report(float(p.x), float(p.y)); break;
    case 23: mode = 24; report(float(p.x), float(p.y)); break;
    default: break;
  }
}

// An open tracker forces mode 17 and reports (-1, -1), which also replaces the remembered point.
void ToolMouseProtocol::afterFrame(bool autoTrackerOpen) {
  if (autoTrackerOpen) {
    mode = 17;
    report(-1, -1);
  }
  if (mode == 15) report(last_[0], last_[1]);
  else if (mode == 25) report(-1, -1);
}

std::string PointStatusText(int x, int y) {
  return "x: " + std::to_string(x) + "     y: " + std::to_string(y);
}

std::string ColourStatusText(const uint8_t* bgr) {
  // Bytes 10, 20, 30 give "R30,G20,B10", as blue comes first in memory.
  if (!bgr) return "-";
  // Appended in turn: a literal in front of a temporary string makes GCC 12
  // warn falsely (-Wrestrict) about the insert it inlines.
  std::string s = "R";
  s += std::to_string(bgr[2]);
  s += ",G";
  s += std::to_string(bgr[1]);
  s += ",B";
  s += std::to_string(bgr[0]);
  return s;
}

}  // namespace zen::video
