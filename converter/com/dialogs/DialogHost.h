// What the converter object asks of the user through dialogs. The object
// holds one host; the default shows nothing and answers -1 ("cannot be
// created"), so that the object works without a GUI (tools, tests,
// services). A GUI host runs each dialog modally and returns 1 (OK) or
// 2 (Cancel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dialogs/DefectFilterDialogLogic.h"
#include "dialogs/DialogPreview.h"
#include "zen/base/trace.h"

namespace qxfc_dialogs {

// Brightness - Contrast: the frame the histogram shows and the values the
// dialog opens with; the result holds the values it closed with.
struct GainDialogInput {
  int width = 0;           // frame width
  int rows = 0;            // rows of the frame-size record
  const uint16_t* plane = nullptr;  // luminance plane
  std::size_t planeSamples = 0;     // samples the plane holds
  uint16_t yLower = 0, yUpper = 0;  // histogram value range
  int brightness = 0, contrast = 100;
};
struct GainDialogResult {
  int brightness = 0, contrast = 100;
};

struct ChromaDialogInput {
  bool enable = true;  // false for monochrome recordings
  int hue = 0;
  float chroma = 1.0f;
};
struct ChromaDialogResult {
  int hue = 0;
  float chroma = 1.0f;
};

struct CustomLutInput {
  int upper = 4095, lower = 0, gamma = 100;
  int depth = 12;  // sample depth in bits, 12 or 10
};
struct CustomLutResult {
  int upper = 4095, lower = 0, gamma = 100;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;

  virtual int GainDialog(const GainDialogInput&, DialogPreview&, GainDialogResult&) {
    return Refuse("CustomGainDlg");
  }
  virtual int ChromaDialog(const ChromaDialogInput&, DialogPreview&, ChromaDialogResult&) {
    return Refuse("CustomChromaDlg");
  }
  virtual int GammaDialog() { return Refuse("CustomGammaDlg"); }
  virtual int FilterDialog() { return Refuse("CustomFilterDlg"); }
  // The Input Black Level dialog applies its level itself, through preview.
  virtual int BlackLevelDialog(DialogPreview&) { return Refuse("FpnBlackOffsetDlg"); }
  virtual int CustomLutDialog(const CustomLutInput&, DialogPreview&, CustomLutResult&) {
    return Refuse("CustomLutDlg");
  }
  // Edits a copy of the converter's defect-filter matrix; the caller keeps
  // the copy only on OK.
  virtual int DefectFilterDialog(FilterMatrix&) { return Refuse("ShowDefectFilter"); }

  // The message that the raw-image library in use cannot select a tone
  // table. Returns the dialog's result; -1 when nothing was shown.
  virtual int LutSelMessage() {
    zen::Trace("Illegal KRDlib.dll. It doesn't support sdp_set_lut().\n");
    return -1;
  }

 protected:
  static int Refuse(const char* member) {
    zen::Trace(std::string("CQxVsffFc::") + member + ": no dialog can be shown\n");
    return -1;
  }
};

// The host of objects that were given none: the module installs its GUI
// host here when it is loaded; null leaves the silent one.
void SetModuleDialogHost(DialogHost* host);
DialogHost* ModuleDialogHost();

}  // namespace qxfc_dialogs
