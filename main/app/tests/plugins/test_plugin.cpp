// Test plug-ins for the host: built several times with different exports.
//   TEST_PLUG_NAME        registered name
//   TEST_PLUG_NO_GET      no Qlgetdata (not a plug-in)
//   TEST_PLUG_DX          also QlgetdataDX / FreeDataDX, 64-bit arrays
// The file name chooses the behaviour of the interactive call:
//   "queue..."   reports channels 0 and 2 through the callback, then the end
//   "empty..."   reports only the end
//   "cancel..."  -3; "invalid..." -1; "uneven..." arrays of different length
//   "...mme..."  one channel whose test name is the MME folders handed over
//   anything else delivers one channel of three samples.
// Data mode: channel index 9 answers -1, every other index three samples.
#include <algorithm>
#include <cstring>
#include <string>

#include "zen/channels/plug_abi.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void Put(uint8_t* buf, int32_t cap, const char* text) {
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(std::strlen(text)), cap);
  buf[0] = static_cast<uint8_t>(n);
  std::memcpy(buf + 1, text, static_cast<std::size_t>(n));
}

void SetText(uint8_t* h, int off, const char* text) { Put(h + off, 255, text); }

int16_t I16(const uint8_t* h, int off) { return static_cast<int16_t>(h[off] | h[off + 1] << 8); }
int32_t I32(const uint8_t* h, int off) {
  int32_t v;
  std::memcpy(&v, h + off, 4);
  return v;
}
void SetI32(uint8_t* h, int off, int32_t v) { std::memcpy(h + off, &v, 4); }

template <class T>
int32_t Deliver(const std::string& file, uint8_t* h, void** x, void** y, int channel) {
  const T xs[3] = {T(0.5), T(1.5), T(2.5)};
  const T ys[3] = {T(channel), T(channel + 10), T(channel + 20)};
  const bool uneven = file.find("uneven") != std::string::npos;
  *x = zen_plug_cell_new(xs, 3, sizeof(T));
  *y = zen_plug_cell_new(ys, uneven ? 2 : 3, sizeof(T));
  SetText(h, ZEN_PLUG_TITLE, ("chan" + std::to_string(channel)).c_str());
  SetText(h, ZEN_PLUG_UNIT, "N");
  SetText(h, ZEN_PLUG_X_UNIT, "s");
  SetI32(h, ZEN_PLUG_COUNT, 1000);  // the host must not believe it
  SetText(h, 7704, "Test");
  // "mme..." names the test after the MME folders the host handed over
  // (database at 9783, images at 10039): "database|images".
  if (file.find("mme") != std::string::npos) {
    std::string folders(reinterpret_cast<const char*>(h + 9783 + 1), h[9783]);
    // Appended in turn, not "|" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
    folders += '|';
    folders.append(reinterpret_cast<const char*>(h + 10039 + 1), h[10039]);
    SetText(h, 7704, folders.c_str());
  }
  return 0;
}

[[maybe_unused]] int32_t Get(const uint8_t* name, uint8_t* h, void** x, void** y, TChannelCallback cb, bool dx) {
  const std::string file(reinterpret_cast<const char*>(name + 1), name[0]);
  if (I32(h, ZEN_PLUG_MODE) == ZEN_PLUG_DIALOG_MODE) {
    if (file.rfind("queue", 0) == 0 || file.find("/queue") != std::string::npos) {
      cb(name, 0, 0, 0, 0);
      cb(name, -1, 2, 1, 1);
      const uint8_t end[1] = {0};
      cb(end, -1, -1, -1, -1);
      return ZEN_PLUG_DIALOG_DONE;
    }
    if (file.find("empty") != std::string::npos) {
      const uint8_t end[1] = {0};
      cb(end, -1, -1, -1, -1);
      return ZEN_PLUG_DIALOG_DONE;
    }
    if (file.find("cancel") != std::string::npos) return ZEN_PLUG_CANCELLED;
    if (file.find("invalid") != std::string::npos) return ZEN_PLUG_INVALID_FILE;
    return dx ? Deliver<double>(file, h, x, y, 7) : Deliver<float>(file, h, x, y, 7);
  }
  const int channel = I16(h, ZEN_PLUG_CHANNEL);
  if (channel == 9) return ZEN_PLUG_INVALID_FILE;
  return Deliver<float>(file, h, x, y, channel + 100 * I16(h, ZEN_PLUG_TIME_CHANNEL) + 1000 * I32(h, ZEN_PLUG_TIME_UNIT));
}

}  // namespace

EXPORT void RegisterPlug(uint8_t* name, int32_t nameMax, uint8_t* caption, int32_t captionMax, uint8_t* filter,
                         int32_t filterMax) {
  Put(name, nameMax, TEST_PLUG_NAME);
  Put(caption, captionMax, "Import " TEST_PLUG_NAME);
  Put(filter, filterMax, "Test files | *.tst");
}

EXPORT void AboutPlug(void) {}

#ifndef TEST_PLUG_NO_GET
EXPORT int32_t Qlgetdata(const uint8_t* name, uint8_t* h, void** x, void** y, TChannelCallback cb) {
  return Get(name, h, x, y, cb, false);
}
#endif

EXPORT int32_t FreeData(void** x, void** y) {
  zen_plug_cell_free(*x);
  zen_plug_cell_free(*y);
  return 0;
}

#ifdef TEST_PLUG_DX
EXPORT int32_t QlgetdataDX(const uint8_t* name, uint8_t* h, void** x, void** y, TChannelCallback cb) {
  return Get(name, h, x, y, cb, true);
}
EXPORT int32_t FreeDataDX(void** x, void** y) { return FreeData(x, y); }
#endif
