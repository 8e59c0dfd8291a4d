// What a parameter dialog asks of the converter object while it is up:
// previews that set a value and convert the current frame again (firing
// Converted), and the few facts of the converter a dialog lays itself out
// by. A preview answers false when the conversion failed with a converter
// or file error; the dialog then says "Failed Preview !".
#pragma once

#include <cstdint>
#include <vector>

namespace qxfc_dialogs {

class DialogPreview {
 public:
  virtual ~DialogPreview() = default;
  virtual bool PreviewBrightnessContrast(int brightness, int contrast) = 0;
  virtual bool PreviewHueChroma(int hue, float chroma) = 0;
  virtual bool PreviewCustomLut(int upper, int lower, int gamma) = 0;
  // Converts the current frame again with the settings as they are.
  virtual bool PreviewFrame() = 0;
  // The converter's FPN black offset (as last set, read as signed) and its
  // setter; the Input Black Level dialog keeps it at 16 - level.
  virtual int16_t FpnBlackOffset() const = 0;
  virtual void SetFpnBlackOffset(uint16_t offset) = 0;
  // The current raw frame at the recording's frame size, in a cleared
  // buffer; width and height 0 when there is none.
  virtual void LoadRawFrame(std::vector<uint16_t>& plane, int& width, int& height) = 0;
  // The object's conversion class (4 previews on every thumb move).
  virtual int ConversionClass() const = 0;
  // OutMax of the converter's green tone curve (0 without one).
  virtual uint16_t GreenOutMax() const = 0;
  // The registry's ShowMaxMinAve: 1 or 9, anything else counts as 0.
  virtual int ShowMaxMinAve() const = 0;
};

}  // namespace qxfc_dialogs
