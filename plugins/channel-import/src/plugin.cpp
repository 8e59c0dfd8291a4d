// The four exports of the channel-import plug-in.
#include <QApplication>

#include <cstring>

#include "korxl_core.h"
#include "korxl_ui.h"
#include "zen/base/trace.h"

#define KORXL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace zen::korxl;

// Message boxes while the host runs a Qt application, the trace otherwise.
void ChooseMessages() {
  static BoxMessages boxes;
  SetDefaultMessages(qobject_cast<QApplication*>(QCoreApplication::instance()) ? &boxes : nullptr);
}

}  // namespace

KORXL_EXPORT void RegisterPlug(uint8_t* name, int32_t nameMax, uint8_t* caption, int32_t captionMax, uint8_t* filter,
                               int32_t filterMax) {
  ToShortString(name, nameMax, kPlugName);
  ToShortString(caption, captionMax, kPlugCaption);
  ToShortString(filter, filterMax, kPlugFilter);
}

KORXL_EXPORT void AboutPlug(void) {
  try {
    RunAbout();
  } catch (const std::exception& e) {
    zen::Trace(std::string("KorXLPLUG: ") + e.what());
  }
}

KORXL_EXPORT int32_t Qlgetdata(const uint8_t* fileName, uint8_t* header, void** x, void** y, TChannelCallback cb) {
  if (!fileName || !header) return ZEN_PLUG_INVALID_FILE;
  try {
    ChooseMessages();
    const std::string file = FromShortString(fileName);
    zen::TPlugChannelHeader h;
    std::memcpy(h.bytes().data(), header, zen::TPlugChannelHeader::kSize);
    if (h.i32At(zen::TPlugChannelHeader::kMode) == ZEN_PLUG_DIALOG_MODE) return RunChannelSelect(file, cb);
    if (!x || !y) return ZEN_PLUG_INVALID_FILE;
    const int32_t r = ReadChannelForHost(file, h, x, y);
    if (r == 0) std::memcpy(header, h.bytes().data(), zen::TPlugChannelHeader::kSize);
    return r;
  } catch (const std::exception& e) {
    zen::Trace(std::string("KorXLPLUG: ") + e.what());
    return ZEN_PLUG_INVALID_FILE;
  }
}

// Each cell is freed on its own, so a host that hands over only Y loses
// nothing. The host's variables keep their values.
KORXL_EXPORT int32_t FreeData(void** x, void** y) {
  if (x) zen_plug_cell_free(*x);
  if (y) zen_plug_cell_free(*y);
  return 0;
}
