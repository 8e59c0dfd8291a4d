// How the video window hands mouse points to the image tools: one mode byte
// filters the reports, one callback receives them in image pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zen::video {

enum MouseButtons : unsigned { kLeft = 1, kRight = 2, kMiddle = 4 };

class ToolMouseProtocol {
 public:
  using Callback = std::function<void(uint8_t mode, const float* xy)>;

  uint8_t mode = 0;
  Callback callback;
  // View: zoom factor and whole-pixel scroll offsets of the image control.
  double zoom = 1.0;
  int offsetX = 0, offsetY = 0;

  static bool Reports(uint8_t mode);
  float lastX() const { return last_[0]; }
  float lastY() const { return last_[1]; }
  bool magnifierShown() const { return magnifier_; }

  // Reports (x, y) when the mode reports; otherwise nothing changes.
  void report(float x, float y);

  void press(double mouseX, double mouseY, unsigned buttons);
  // Returns the image point under the mouse (status panel 3 shows it).
  struct Point { int x, y; };
  Point move(double mouseX, double mouseY, unsigned buttons);
  void release(double mouseX, double mouseY);
  // At the end of every frame: the auto tracker takes mode 17 and (-1, -1);
  // after painting, mode 15 repeats the last point and mode 25 reports
  // (-1, -1).
  void afterFrame(bool autoTrackerOpen);
  // Whether the move cursor is the arrow (else the cross).
  bool arrowCursor() const { return mode == 0 || mode == 14 || mode == 15; }

 private:
  Point wholePoint(double mouseX, double mouseY) const;
  float last_[2] = {0, 0};
  bool magnifier_ = false;
  bool moving_ = false;
};

// Status panel texts for the point and colour under the mouse.
std::string PointStatusText(int x, int y);
// From a B, G, R pixel; null when the point is outside the picture.
std::string ColourStatusText(const uint8_t* bgr);

}  // namespace zen::video
