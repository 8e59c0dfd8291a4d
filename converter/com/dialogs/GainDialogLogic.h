// The Brightness - Contrast dialog without its window: the two fields, the
// two-thumb slider over the histogram, the previews and the statistics.
// Brightness B is the black point (thumb 0 at -B), contrast C in percent
// sets the white point (thumb 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/DialogPreview.h"
#include "dialogs/HistogramModel.h"
#include "dialogs/SliderModel.h"

namespace qxfc_dialogs {

// Minimum, maximum and average of the frame inside an 8-pixel border.
struct GainStatistics {
  int lo = 16, hi = 255;  // the range the values are clamped to
  bool shown = false;     // ShowMaxMinAve 1
  int64_t n = 0;          // pixels counted
  int min = 0, max = 0, ave = 0;
  uint16_t histogramLower = 0;  // lower value handed to the histogram
};

class GainDialogLogic {
 public:
  enum Field { kBrightness = 206, kContrast = 207 };

  explicit GainDialogLogic(DialogPreview& preview);

  static int ThumbFromBrightness(int b);
  static int ContrastFromThumbs(int t0, int t1);
  static int Thumb1FromContrast(int t0, int c);

  void Init(int brightness, int contrast);
  // The slider and histogram placement of the dialog's first layout: the
  // slider's new width and the histogram's new left edge.
  struct Layout {
    int sliderWidth = 0, histogramLeft = 0;
  };
  static Layout Place(int sliderLeft, int trackMargin, int plotLeft, int plotWidth, uint16_t outMax);
  static GainStatistics Statistics(int width, int height, const uint16_t* plane, std::size_t samples,
                                   uint16_t upper, int showMaxMinAve);
  // Statistics and the histogram's data for the frame the dialog shows.
  GainStatistics LoadFrame(int width, int height, const uint16_t* plane, std::size_t samples);

  // Field events: the text changed, the field got the focus, Enter in it.
  void SetText(Field f, const std::string& text);
  const std::string& Text(Field f) const { return f == kBrightness ? bText_ : cText_; }
  void OnFocus(Field f);
  void OnEnter(Field f);
  // Slider events (value is the signed low word the slider sends).
  void OnThumbMoved(int index, int value);
  void OnThumbReleased();
  void OnPreviewButton();
  void OnChannel(int selection);
  // The modal result to end with: 1 OK, 2 Cancel.
  int OnOk();
  int OnCancel();

  int Brightness() const { return b_; }
  int Contrast() const { return c_; }
  bool Previewed() const { return previewed_; }

  SliderModel slider;
  HistogramModel histogram;
  // Called with "Failed Preview !" when a preview fails.
  std::function<void(const char*)> onFailure;

 private:
  void Validate(Field f);
  void Preview(int b, int c);

  DialogPreview& preview_;
  int b_ = 0, c_ = 0;
  int initB_ = 0, initC_ = 0;
  int lastB_ = 0, lastC_ = 0;
  bool previewed_ = false;
  bool guard_ = false;
  std::string bText_ = "0", cText_ = "0";
};

}  // namespace qxfc_dialogs
