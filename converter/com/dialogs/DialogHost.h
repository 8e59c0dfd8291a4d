// What the converter object asks of the user through dialogs. The object
// holds one host; the default shows nothing, so that the object works
// without a GUI (tools, tests, services).
#pragma once

#include "zen/base/trace.h"

namespace qxfc_dialogs {

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // The message that the raw-image library in use cannot select a tone
  // table. Returns the dialog's result; -1 when nothing was shown.
  virtual int LutSelMessage() {
    zen::Trace("Illegal KRDlib.dll. It doesn't support sdp_set_lut().\n");
    return -1;
  }
};

}  // namespace qxfc_dialogs
