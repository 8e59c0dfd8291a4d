// The development settings of a QKF recording's reader, as the camera-file
// settings tool changes them. A change shows on the next frame read.
#pragma once

#include <array>

namespace zen::video {

class FrameSource;

class QkfDevelopSettings {
 public:
  virtual ~QkfDevelopSettings() = default;
  // 0 off, 1 tungsten, 2 daylight, 3 fluorescent, 4 measured, 5 custom white.
  // Setting it clears the tables' built flag.
  virtual int whiteBalance() const = 0;
  virtual void setWhiteBalance(int preset) = 0;
  // Whether the white-balance tables are built; clearing it rebuilds them
  // (with the frame's measured means for preset 4) at the next frame.
  virtual bool tablesBuilt() const = 0;
  virtual void setTablesBuilt(bool built) = 0;
  // Red, green, blue; setting it clears the tables' built flag.
  virtual std::array<int, 3> customWhite() const = 0;
  virtual void setCustomWhite(int red, int green, int blue) = 0;
  virtual int chromaPercent() const = 0;  // 0..200
  virtual void setChromaPercent(int percent) = 0;
  virtual int gammaPreset() const = 0;    // 0..2
  virtual void setGammaPreset(int preset) = 0;
  virtual int enhanceLevel() const = 0;   // 0..4
  virtual void setEnhanceLevel(int level) = 0;
  // Degrees: 90 turns the picture counter-clockwise, 270 clockwise.
  virtual int rotation() const = 0;
  virtual void setRotation(int degrees) = 0;
};

// The settings of a QKF source's reader; null for any other source.
QkfDevelopSettings* QkfSettingsOf(FrameSource* source);

}  // namespace zen::video
