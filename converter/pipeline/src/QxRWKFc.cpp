/*
 * Develops sensor frames into 24-bit bitmaps with a library loaded at run time, whose entry points
 * are held in t. The constructor loads it, and init opens a context and a handle, then sends the
 * frame layout, correction tables, white balance and defects. SetImage fills the bordered plane
 * raw, which conv and the automatic white balance read, so it must run before them. Setters keep
 * the value in the object and pass a scaled or filtered form to the library, which needs the
 * handle from init. The T3 variant opens a context and then refuses the device.
 */
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "pipeline/KRDFc.h"
#include "pipeline/RWKFc.h"
#include "sections/Defect.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"

namespace {
// Converts to 16.16 fixed point, cutting towards zero: 1.5 becomes 98304, or 0x18000. The value
// has to lie below 32768 in size to fit the result.
int32_t Fix(double v) { return int32_t(std::trunc(v * 65536.0)); }
// Turns a percentage into 16.16 fixed point: 100 gives 65536 and -50 gives -32768.
int32_t Percent16(int v) { return int32_t(std::trunc(double(v) / 100.0 * 65536.0)); }
// Reads the word as unsigned, so a set top bit means a large gain and not a negative one; 0x18000
// gives 1.5.
double Unfix(int32_t v) { return double(uint32_t(v)) / 65536.0; }
uint32_t Hex(int32_t v) { return uint32_t(v); }
}  // namespace

QxRWKFc::QxRWKFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z,
                 BaseDefect* def)
    : QxFc(g, p, d, f, z, def, 1) {
  kind = 3;
  cpuPlanes = false;
  OpenLog("RWK-IF.log");
  Log("QxRWKFc::QxRWKFc()\n");
  Clear();
  LoadKrd("libKRDlib.so");
  // A destructor does not run for an object whose constructor throws, so this path has to free the
  // first library and close the log itself.
  if (!Load("libRWKLib.so")) {
    Log("RWKLib Load error!");
    FreeKrd();
    CloseLog();
    throw BaseFcException(210, "RWKLib Load error!", 0, "QxRWKFc", 35);
  }
  Bind();
}

QxRWKFc::~QxRWKFc() {
  Log("QxRWKFc::~QxRWKFc()\n");
  // The handle is closed before the context it was opened from, and both before Free, because
  // these calls run inside the library. Zeroing each marks it as released.
  if (handle != 0) {
    Log("rwk_close()\n");
    if (t.rwk_close) t.rwk_close(handle);
    handle = 0;
  }
  if (context != 0) {
    Log("rwk_term()\n");
    if (t.rwk_term) t.rwk_term(context);
    context = 0;
  }
  Clear();
  Free();
  FreeKrd();
  CloseLog();
}

// A missing play section counts as a colour camera; only colour type 1 turns this off.
bool QxRWKFc::ColourCamera() const { return !(play && play->GetColorType() == 1); }

// Runs for Qxj8 and Qxj9 devices before their handle is opened. The first requirement that fails
// sets the message, which is then logged and thrown.
void QxRWKFc::CheckEnvironment() {
  Log("QxRWKFc::CheckEnvironment()\n");
  const char* message = nullptr;
  // One of the two entry points is enough to go on to the driver test.
  if (!t.rwk_set_fpn2 && !t.rwk_set_alignment) {
    message = "RWKLib doesn't support the rwk_set_fpn2 function.";
  } else {
    // The driver library by bare name: this module's own folder, then the
    // system's search.
    void* kwdz = OpenByName("libkwdz.so");
    if (!kwdz) {
      message = "Kwdz.dll was not able to be loaded.";
    } else {
      // The symbol is only looked up, not called. The answer is kept as a bool because the library
      // handle is no longer valid after dlclose.
      const bool has = ::dlsym(kwdz, "kwdzGetRevision") != nullptr;
      ::dlclose(kwdz);
      if (!has) message = "Kwdz doesn't support the kwdzGetRevision function.";
    }
  }
  if (message) {
    Log(message);
    throw BaseFcException(218, message, 0, "QxRWKFc", 751);
  }
}

void QxRWKFc::init() {
  std::unique_ptr<int32_t[]> list(MakeDeviceList());
  const int maxOpen = GetMaxOpenCount();
  Log("QxRWKFc::init()\n");
  Log("        rwk_init()\n");
  // Without the entry point, a made-up result word takes the place of the return value and goes
  // through the same test as a real one.
  const int32_t ctx = t.rwk_init ? t.rwk_init(maxOpen, list.get(), t.krd_cs, 0) : int32_t(0xFFFF0001);
  if (RWK_FAILED(ctx)) {
    context = 0;
    Log("        rwk_init error!\n");
    throw BaseFcException(211, "rwk_init error!", 0, "QxRWKFc", 78);
  }
  // Stored only after success and before the device test, so when a later step throws, the
  // destructor still has the context to end.
  context = ctx;
  int k = 0, colour = 1;
  if (gen && gen->IsJ7Group()) {
    k = 1;
  } else if (gen && gen->Is7300Group()) {
    k = 2;
  } else if (gen && gen->IsTovDevice()) {
    k = 4;
    colour = 2;
  } else if (gen && (gen->IsQxj8Device() || gen->IsQxj9Device())) {
    CheckEnvironment();
    k = 5;
  } else {
    // A null gen ends here too, so gen can be used without a test from here on.
    Log("        Not support Device Type!\n");
    throw BaseFcException(213, "Not support Device Type!", 0, "QxRWKFc", 96);
  }
  Log("        rwk_open()\n");
  const int32_t h = t.rwk_open(context, k);
  if (RWK_FAILED(h)) {
    handle = 0;
    throw BaseFcException(212, "rwk_open error!", 0, "QxRWKFc", 103);
  }
  handle = h;
  key = k;
  const int colorType = play ? play->GetColorType() : 0;
  QxFc::init();
  // A refused frame layout would be developed wrongly: stop here.
  auto check = [&](const char* call, int32_t r) {
    if (!RWK_FAILED(r)) return;
    char msg[96];
    std::snprintf(msg, sizeof msg, "%s error! (0x%08X)", call, unsigned(r));
    throw BaseFcException(219, msg, 0, "QxRWKFc", __LINE__);
  };
  Log("        rwk_set_fsize()\n");
  check("rwk_set_fsize", t.rwk_set_fsize(handle, width, height));
  Log("        rwk_set_brect()\n");
  check("rwk_set_brect", t.rwk_set_brect(handle, 0, 0, width, height));
  Log("        rwk_set_btype()\n");
  check("rwk_set_btype", t.rwk_set_btype(handle, 2));
  Log("        rwk_set_colorf()\n");
  // Colour type 1 is sent as 3 and overrides the device's own value, including the 2 of a Tov
  // device.
  check("rwk_set_colorf", t.rwk_set_colorf(handle, colorType == 1 ? 3 : colour));
  // Holds a whole padded frame; conv develops in here when it cannot write straight into the
  // caller's bitmap.
  rgb.assign(DibStride(width) * size_t(height), 0);
  if (gen->IsTovDevice())
    for (auto& c : gammaCurves) c = std::make_unique<JoGamma>();
  outHeader = krd_bitmapinfoheader{};
  outHeader.biSize = 40;
  outHeader.biWidth = width;
  // The header counts display lines, while the library calls above were given sensor lines.
  outHeader.biHeight = fsz->SensorToDisp(height);
  outHeader.biPlanes = 1;
  outHeader.biBitCount = 24;
  SetEnableFPN(true);
  // Each listed preset goes to the library in 16.16 form and is replaced by what comes back: a
  // returned 131072 is stored as 2.0. Entry 6, the fallback in SetWB, is not converted. This has
  // to precede the SetWB call below, which sends the stored gains.
  for (int i : {0, 1, 2, 3, 4, 5, 7}) {
    auto& w = wbGains[i];
    const int32_t in[3] = {Fix(w.r), Fix(w.g), Fix(w.b)};
    int32_t out[3] = {0, 0, 0};
    t.rwk_rb2rgbgain(handle, in, out);
    w.r = out[0] / 65536.0;
    w.g = out[1] / 65536.0;
    w.b = out[2] / 65536.0;
  }
  // With no play section or a zero setting, slot 5 is chosen, the one SetAwbFrame fills.
  SetWB(play && play->GetWhiteBalance() != 0 ? wbType : 5);
  if (defectSec && defectSec->GetCount() > 0 && t.rwk_set_defect) {
    const auto table = MakeDefectTable(uint16_t(defectSec->GetParam1()), defectSec->GetParam2(),
                                       defectSec->GetParam3(), defectSec->GetRefWidth(),
                                       defectSec->GetRefHeight(), defectSec->GetPoints());
    Log("        rwk_set_defect()\n");
    t.rwk_set_defect(handle, table.data());
  }
  defect.correctType = 0;
  initialised = true;
}

// The word is kept even if the library lacks the call, and also when the call fails and this
// throws.
void QxRWKFc::SetAlignment(int word) {
  alignment = word;
  if (!t.rwk_set_alignment) return;
  Log("        rwk_set_alignment()\n");
  if (t.rwk_set_alignment(handle, word) != 0)
    throw BaseFcException(218, "rwk_set_alignment() I/F error", 0, "QxRWKFc", 211);
}

void QxRWKFc::SetImage(const uint8_t* frame) {
  Log("QxRWKFc::SetImage()\n");
  // Refused before current changes, so the previous frame stays in place.
  if (!frame) throw BaseFcException(216, "no frame to convert", 0, "QxRWKFc", __LINE__);
  current = frame;
  const int W = width, H = height;
  uint16_t* f = raw.data() + W + 1;
  unpacker->Decompress(f, frame);
  // The plane has one row above, one row below and one extra pixel at each end. With W = 4 and H =
  // 4 the picture starts at raw[5]; raw[1..4] copies row 1, raw[21..24] copies row 2, raw[0] takes
  // raw[2] and raw[25] takes raw[23]. So raw needs at least (H + 2) * W + 2 elements.
  std::memcpy(raw.data() + 1, f + W, size_t(W) * 2);
  std::memcpy(f + size_t(H) * W, f + size_t(H - 2) * W, size_t(W) * 2);
  raw[0] = raw[2];
  raw[size_t(H + 2) * W + 1] = raw[size_t(H + 2) * W - 1];
  if (enableFpn) fpnFilter->Apply(f, f, H, W, fpnBlackOffset);
}

void QxRWKFc::conv(uint8_t* out) {
  Log("QxRWKFc::conv()\n");
  Log("        rwk_sd2dib()\n");
  // A copy, because the library is given the unturned window in sensor lines, while outHeader
  // describes the turned picture in display lines.
  krd_bitmapinfoheader h = outHeader;
  h.biWidth = convW;
  h.biHeight = convH;
  // The first pixel of the bordered plane, as the white-balance calls get it.
  const int16_t* plane = reinterpret_cast<const int16_t*>(raw.data() + width + 1);
  const bool half = fsz->IsHalfLineMode();
  const int rot = GetOutputAngle();
  const bool turned = rot == 90 || rot == 270;
  const int R = fsz->SensorToDisp(convH);
  const int natural = turned ? R : convW, rows = turned ? convW : R;
  // A turned picture gets its width rounded up to a multiple of four: 1022 becomes 1024.
  // GetBitmapInfo reports the same width, and the two must stay in step.
  const int reported = turned ? (R + 3) & ~3 : convW;
  // Straight into the bitmap only when the unturned window is its layout.
  const bool direct = !half && rot == 0;
  const int32_t r = t.rwk_rd2dib(handle, plane, &h, direct ? out : rgb.data());
  if (RWK_FAILED(r)) throw BaseFcException(216, "rwk_rd2dib error!", 0, "QxRWKFc", __LINE__);
  if (half) {
    const size_t stride = DibStride(convW), row = size_t(convW) * 3;
    std::vector<uint8_t> tight(row * size_t(convH));
    // The library pads its rows, so they are packed without the padding before they are stretched.
    for (int y = 0; y < convH; ++y) std::memcpy(tight.data() + row * y, rgb.data() + stride * y, row);
    OutputStretched(out, tight.data());
  } else if (!direct) {
    // The turned picture is built in pic at its own width and then copied row by row to the
    // reported one. For widths 1022 and 1024 a row has 3066 pixel bytes in a stride of 3072, and
    // the last 6 bytes are zeroed so that no old buffer content shows.
    const size_t from = DibStride(natural), to = DibStride(reported);
    std::vector<uint8_t> pic(from * size_t(rows));
    CopyRotatedFrom(pic.data(), rgb.data());
    const size_t row = size_t(natural) * 3;
    for (int y = 0; y < rows; ++y) {
      std::memcpy(out + to * size_t(y), pic.data() + from * size_t(y), row);
      std::memset(out + to * size_t(y) + row, 0, to - row);
    }
  }
  Logf("        rwk_rd2dib(bmp.nX=%d, bmp.nY=%d)\n", h.biWidth, h.biHeight);
}

// Must follow each change of window or angle. A quarter turn swaps the sides, and the line count
// is converted to display lines in both cases.
void QxRWKFc::UpdateOutHeader() {
  const int disp = fsz ? fsz->SensorToDisp(convH) : convH;
  if (convertAngle == 90 || convertAngle == 270) {
    outHeader.biWidth = disp;
    outHeader.biHeight = convW;
  } else {
    outHeader.biWidth = convW;
    outHeader.biHeight = disp;
  }
}

bool QxRWKFc::SetConvertAngle(int16_t a) {
  // Other angles, 360 and negative ones included, are refused with the old angle and header left
  // as they were.
  if (a != 0 && a != 90 && a != 180 && a != 270) return false;
  convertAngle = a;
  UpdateOutHeader();
  return true;
}

void QxRWKFc::GetBitmapInfo(BitmapInfoHeader& out) const {
  const_cast<QxRWKFc*>(this)->Log("QxRWKFc::GetBitmapInfo()\n");
  out = BitmapInfoHeader{};
  out.biWidth = outHeader.biWidth;
  out.biHeight = outHeader.biHeight;
  if (convertAngle == 90 || convertAngle == 270) {
    // Only the reported width is rounded up; outHeader keeps the exact one.
    out.biWidth = ((fsz ? fsz->SensorToDisp(convH) : convH) + 3) & ~3;
    out.biHeight = convW;
  }
}

void QxRWKFc::SetWindow(bool offs, int16_t a, int16_t b) {
  Name(offs ? "SetConvOffs" : "SetConvSize");
  Logf(offs ? "        input x, y = %d, %d\n" : "        input w, h = %d, %d\n", a, b);
  if (offs)
    BaseFc::SetConvOffs(a, b);
  else
    BaseFc::SetConvSize(a, b);
  // Sends the window as the base class holds it after the call, not the raw input. The library
  // takes position and size together, so both go even when one changed.
  t.rwk_set_brect(handle, convX, convY, convW, convH);
  Logf("        SDP set rect point = %d, %d, size = %d, %d\n", convX, convY, convW, convH);
  UpdateOutHeader();
}
void QxRWKFc::SetConvOffs(int16_t x, int16_t y) { SetWindow(true, x, y); }
void QxRWKFc::SetConvSize(int16_t w, int16_t h) { SetWindow(false, w, h); }

// The pointer leads into this object's own plane, so the caller must not free it. It is null when
// there is no plane, and without the library call the plane is returned unrefreshed.
uint16_t* QxRWKFc::GetYData() {
  if (t.rwk_get_ydata && !yPlane.empty())
    t.rwk_get_ydata(handle, width, height, reinterpret_cast<int16_t*>(yPlane.data()));
  return yPlane.empty() ? nullptr : yPlane.data();
}

void QxRWKFc::SetContrast(int16_t v) {
  Name("SetContrast");
  Logf("        input offset = %ld\n", long(v));
  contrast = v;
  const int32_t p = Percent16(v);
  t.rwk_set_contrast(handle, p);
  Logf("        SDP set contrast = %ld\n", long(p));
}

void QxRWKFc::SetBrightness(int16_t v) {
  Name("SetBrightness");
  Logf("        input offset = %ld\n", long(v));
  brightness = v;
  // Scales 1024 steps to 255 and cuts towards zero: 512 gives 127 and -512 gives -127.
  const int32_t p = int32_t(std::trunc(double(v) / 1024.0 * 255.0));
  t.rwk_set_brightness(handle, p);
  Logf("        SDP set brightness = %ld\n", long(p));
}

void QxRWKFc::SetChromaSel(int16_t v) {
  Name("SetChromaSel");
  Logf("        input chroma = %ld\n", long(v));
  // Two separate tests apply: IsMonochrome guards the stored values, ColourCamera guards the
  // library call.
  if (!IsMonochrome()) chromaSel = chroma = v;
  if (!ColourCamera()) return;
  const int32_t p = Percent16(v);
  t.rwk_set_chroma(handle, p);
  Logf("        SDP set chroma = %ld\n", long(p));
}

void QxRWKFc::SetChromaGain(int16_t v) {
  Name("SetChromaGain");
  Logf("        input gain = %ld\n", long(v));
  if (!IsMonochrome()) chromaGain = chroma = v;
  const int32_t p = Percent16(v);
  // This is the same library setting that SetChromaSel writes, so the later of the two calls wins.
  t.rwk_set_chroma(handle, p);
  Logf("        SDP set chroma = %ld\n", long(p));
}

void QxRWKFc::SetHue(int16_t v) {
  Name("SetHue");
  Logf("        input gain = %ld\n", long(v));
  // The stored angle is reduced to less than a full turn and keeps its sign, so -370 is kept as
  // -10. The library gets the value as passed in.
  if (!IsMonochrome()) hue = hueSet = int16_t(v % 360);
  const int32_t p = Percent16(v);
  t.rwk_set_hue(handle, p);
  Logf("        SDP set hue = %ld\n", long(p));
}

// Returns the word really sent: the low byte of flag, or 0 without tables. A missing filter counts
// as type 0 and so has none.
int QxRWKFc::SetEnableFPNWord(int flag) {
  const int type = fpnFilter ? fpnFilter->fpnType : 0;
  // The library reads the tables it is given: a filter without them (a
  // section with no data behind its planes) is not enabled there.
  const bool tables = (type == 3 || type == 6) && fpnFilter->GetTable0();
  const int enable = tables ? (flag & 0xFF) : 0;
  const void* first = tables ? fpnFilter->GetTable0() : nullptr;
  const void* second = tables ? fpnFilter->GetTable1() : nullptr;
  Log("        rwk_set_fpn()\n");
  t.rwk_set_fpn(handle, enable, first);
  if (t.rwk_set_fpn2) {
    Log("        rwk_set_fpn2()\n");
    t.rwk_set_fpn2(handle, enable, second);
  }
  // Follows what was sent and not what was asked for, so SetImage does not reach for a filter that
  // is missing.
  enableFpn = enable != 0;
  return enable;
}
void QxRWKFc::SetEnableFPN(bool flag) {
  Name("SetEnableFPN");
  SetEnableFPNWord(flag ? 1 : 0);
}

bool QxRWKFc::IsEnableLPF() const {
  auto* self = const_cast<QxRWKFc*>(this);
  self->Name("IsEnableLPF");
  self->Log("        rwk_get_lpf()\n");
  return t.rwk_get_lpf(handle) == 1;
}

void QxRWKFc::SetEnableLPF(bool on) {
  Name("SetEnableLPF");
  t.rwk_set_lpf(handle, on ? 1 : 0);
  Logf("        rwk_set_lpf(val = %d)\n", on ? 1 : 0);
}

void QxRWKFc::SetGain(int code) {
  Name("SetGain");
  Logf("        input gain = %ld\n", long(code));
  BaseFc::SetGain(code);
  // The library is sent 6 or 12 and 0 for any other code, while the base class gets the code
  // unchanged. SetGamma, SetKnee and SetEnh below split their codes in the same way.
  const int32_t p = (code == 6 || code == 12) ? code : 0;
  t.rwk_set_gain(handle, p);
  Logf("        SDP set gain = %ld\n", long(p));
}

void QxRWKFc::SetGamma(int code) {
  Name("SetGamma");
  Logf("        input gamma = %ld\n", long(code));
  QxFc::SetGamma(code);
  const int32_t p = (code == 2 || code == 4) ? code : 0;
  t.rwk_set_gamma(handle, p);
  Logf("        SDP set gamma = %ld\n", long(p));
}

void QxRWKFc::SetKnee(int code) {
  Name("SetKnee");
  Logf("        input knee = %ld\n", long(code));
  QxFc::SetKnee(code);
  const int32_t p = code == 1 ? 1 : 0;
  t.rwk_set_knee(handle, p);
  Logf("        SDP set knee = %ld\n", long(p));
}

void QxRWKFc::SetEnh(int code) {
  Name("SetEnh");
  Logf("        input enhance = %ld\n", long(code));
  QxFc::SetEnh(code);
  const int32_t p = (code == 2 || code == 4 || code == 6) ? code : 0;
  t.rwk_set_enh(handle, p);
  Logf("        SDP set enhance = %ld\n", long(p));
}

void QxRWKFc::SetMatrixCorrect(int v) {
  Name("SetMatrixCorrect");
  Logf("        input value = %ld\n", long(v));
  // Kept before the support test, so the new value stays even when the next line throws.
  matrixCorrect = v;
  if (!t.rwk_set_rgbmatrix) throw BaseFcException(100, "not support rgbmatrix", 0, nullptr, 0);
  if (!ColourCamera()) return;
  t.rwk_set_rgbmatrix(handle, v);
  Logf("        SDP set rgbmatrix = %ld\n", long(v));
}

// Takes red, green and blue in that order as fixed-point words; fmt must print exactly three
// unsigned hex values.
void QxRWKFc::SendGains(const int32_t g[3], const char* fmt) {
  t.rwk_set_rgbgain(handle, g);
  Logf(fmt, Hex(g[0]), Hex(g[1]), Hex(g[2]));
}

void QxRWKFc::SetWB(int index) {
  Log("QxRWKFc::SetWB()\n");
  Logf("        input whitebalance = %ld\n", long(index));
  BaseFc::SetWB(index);
  // Unity gain in 16.16 form, sent as it stands for an index above 5.
  int32_t g[3] = {0x10000, 0x10000, 0x10000};
  if (index <= 5) {
    // This library takes the preset gains scaled by 65535.
    const auto& w = wbGains[wbType < 0 || wbType > 7 ? 6 : wbType];
    g[0] = int32_t(std::trunc(w.r * 65535.0));
    g[1] = int32_t(std::trunc(w.g * 65535.0));
    g[2] = int32_t(std::trunc(w.b * 65535.0));
  }
  if (ColourCamera()) SendGains(g);
}

void QxRWKFc::WBGain(int channel, double v) {
  static const char* const names[3] = {"SetWBGainR", "SetWBGainG", "SetWBGainB"};
  Name(names[channel]);
  Logf("        input gain = %lf\n", v);
  if (channel == 0) BaseFc::SetWBGainR(v);
  if (channel == 1) BaseFc::SetWBGainG(v);
  if (channel == 2) BaseFc::SetWBGainB(v);
  // Slots 0 and 5 are the ones sent from here. The library takes the three gains as one set, so
  // all go out even though one changed.
  if ((wbType == 0 || wbType == 5) && ColourCamera()) {
    const auto& w = wbGains[wbType];
    const int32_t g[3] = {Fix(w.r), Fix(w.g), Fix(w.b)};
    SendGains(g);
  }
}
void QxRWKFc::SetWBGainR(double v) { WBGain(0, v); }
void QxRWKFc::SetWBGainG(double v) { WBGain(1, v); }
void QxRWKFc::SetWBGainB(double v) { WBGain(2, v); }

void QxRWKFc::SetAwbFrame() {
  Log("FBalancexKRDFc::SetAwbFrame()\n");
  const int16_t* plane = reinterpret_cast<const int16_t*>(raw.data() + width + 1);
  int32_t g[3] = {0, 0, 0};
  if (GetAwbKind() == 1) {
    t.rwk_get_frame_wb(handle, plane, g);
  } else {
    if (!t.rwk_get_frame_wb2) throw BaseFcException(218, "not support rwk_get_frame_wb2", 0, nullptr, 0);
    t.rwk_get_frame_wb2(handle, plane, g);
  }
  Logf("        rwk_get_frame_wb = %d, %d, %d\n", g[0], g[1], g[2]);
  // The measured gains are stored in slot 5 whatever preset is active, but reach the library only
  // while slot 5 is selected.
  wbGains[5].r = Unfix(g[0]);
  wbGains[5].g = Unfix(g[1]);
  wbGains[5].b = Unfix(g[2]);
  if (wbType == 5 && ColourCamera()) SendGains(g);
}

// Does for slot 0 what SetAwbFrame does for slot 5, and serves both sample setters below.
void QxRWKFc::StoreAreaGains(const int32_t g[3]) {
  wbGains[0].r = Unfix(g[0]);
  wbGains[0].g = Unfix(g[1]);
  wbGains[0].b = Unfix(g[2]);
  if (wbType == 0 && ColourCamera()) SendGains(g, "        sdp_set_rgbgain = %x, %x, %x\n");
}

void QxRWKFc::SetAwbSamplePos(int16_t x, int16_t y) {
  Name("SetAwbSamplePos");
  Logf("        input pos = %d, %d\n", x, y);
  BaseFc::SetAwbSamplePos(x, y);
  int16_t w = 0, h = 0;
  GetAwbSampleRange(w, h);
  const int16_t* plane = reinterpret_cast<const int16_t*>(raw.data() + width + 1);
  int32_t g[3] = {0, 0, 0};
  // The caller gives y in display lines while the plane holds sensor lines, hence the conversion.
  // The size comes from the last range that was set.
  t.rwk_get_area_wb(handle, plane, x, fsz ? fsz->DispToSensor(y) : y, w, h, g);
  Logf("        rwk_get_area_wb = %d, %d, %d\n", g[0], g[1], g[2]);
  StoreAreaGains(g);
}

void QxRWKFc::SetAwbSampleRange(int16_t w, int16_t h) {
  Name("SetAwbSamplePos");
  Logf("        input range = %d, %d\n", w, h);
  BaseFc::SetAwbSampleRange(w, h);
  int x = 0, y = 0;
  GetAwbSamplePos(x, y);
  const int16_t* plane = reinterpret_cast<const int16_t*>(raw.data() + width + 1);
  int32_t g[3] = {0, 0, 0};
  t.rwk_get_area_wb(handle, plane, x, fsz ? fsz->DispToSensor(y) : y, w, h, g);
  int32_t ratio[3] = {0, 0, 0};
  // The ratios serve the log line only; the gains in g are what is stored.
  t.rwk_rgb2rbgain(handle, g, ratio);
  Logf("        sdp_rgb2rbgain(R = %x, G = %x, B = %x) = %x, %x\n", Hex(g[0]), Hex(g[1]), Hex(g[2]), Hex(ratio[0]),
       Hex(ratio[2]));
  StoreAreaGains(g);
}

bool QxRWKFc::RGB2RBGain(double r, double g, double b, double& rg, double& bg) const {
  return const_cast<QxRWKFc*>(this)->__rgb2rbgain(r, g, b, rg, bg);
}
bool QxRWKFc::RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const {
  return const_cast<QxRWKFc*>(this)->__rb2rgbgain(rg, bg, r, g, b);
}

// ---- T3 ------------------------------------------------------------------------

T3RWKFc::T3RWKFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z,
                 BaseDefect* def)
    : T3Fc(g, p, d, f, z, def, 1) {
  kind = 3;
  cpuPlanes = false;
  OpenLog("RWK-IF.log");
  Clear();
  LoadKrd("libKRDlib.so");
  if (!Load("libRWKLib.so")) {
    Log("RWKLib Load error!");
    FreeKrd();
    CloseLog();
    throw BaseFcException(210, "RWKLib Load error!", 0, "T3RWKFc", 35);
  }
  Bind();
}

T3RWKFc::~T3RWKFc() {
  Log("T3RWKFc::~T3RWKFc()\n");
  // There is no handle to close, since init in this class does not open one.
  if (context != 0) {
    Log("rwk_term()\n");
    if (t.rwk_term) t.rwk_term(context);
    context = 0;
  }
  Clear();
  Free();
  FreeKrd();
  CloseLog();
}

// Ends in an exception on each path: 211 if the context cannot be opened, otherwise 213. The
// context is stored before the second throw so that the destructor can end it.
void T3RWKFc::init() {
  std::unique_ptr<int32_t[]> list(MakeDeviceList());
  Log("T3RWKFc::init()\n");
  Log("        rwk_init()\n");
  const int32_t ctx = t.rwk_init ? t.rwk_init(GetMaxOpenCount(), list.get(), t.krd_cs, 0) : int32_t(0xFFFF0001);
  if (RWK_FAILED(ctx)) {
    Log("        rwk_init error!\n");
    throw BaseFcException(211, "rwk_init error!", 0, "T3RWKFc", 77);
  }
  context = ctx;
  Log("        Not support Device Type!\n");
  throw BaseFcException(213, "Not support Device Type!", 0, "T3RWKFc", 97);
}
