// Shared bodies of the class 2 converters' library calls. Each converter's
// overrides call these with itself; the class name goes into every log line.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>
#include <type_traits>

#include "pipeline/KRDFc.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"

// Static templates that take the converter itself, so one body serves several classes and picks up
// their own members and log name. A typical setter logs its input, updates the converter's state,
// and then sends a translated value to the library through the function table t. Set-up runs Open,
// InitContext, OpenHandle and SetupFrame in that order, and Close undoes it. The setters call
// through t with the handle, so they need an opened handle.
struct KRDOps {
  // Gains travel as 16.16 fixed point: 1.5 becomes 0x18000. The value must stay below 32768 to
  // fit.
  static int32_t Fix(double v) { return int32_t(std::trunc(v * 65536.0)); }
  // 100 percent becomes 65536, and -25 becomes -16384.
  static int32_t Percent16(int v) { return int32_t(std::trunc(double(v) / 100.0 * 65536.0)); }
  // Read as unsigned, so a word with its top bit set becomes a large gain and not a negative one.
  static double Unfix(int32_t v) { return double(uint32_t(v)) / 65536.0; }
  static uint32_t Hex(int32_t v) { return uint32_t(v); }

  template <class C>
  static bool ColourCamera(const C& fc) {
    // A converter without a play section counts as colour.
    return !(fc.play && fc.play->GetColorType() == 1);
  }
  template <class C>
  static void Name(C& fc, const char* op) {
    fc.Logf("%s::%s()\n", C::kName, op);
  }
  template <class C>
  static const int16_t* Frame(C& fc) {
    // The same starting point that SetImage fills, one row and one sample inside the border. The
    // cast means samples above 32767 would reach the library as negative.
    return reinterpret_cast<const int16_t*>(fc.raw.data() + fc.width + 1);
  }
  // Rows of the output turn used for the window bookkeeping.
  template <class C>
  static int Turn(const C& fc) {
    if constexpr (std::is_same_v<C, Z8KRDFc> || std::is_same_v<C, VqKRDFc>)
      return fc.GetOutputAngle();
    else
      return fc.convertAngle;
  }
  template <class C>
  static int Disp(const C& fc, int rows) {
    // Without an fsz section the row count passes through unchanged.
    return fc.fsz ? fc.fsz->SensorToDisp(rows) : rows;
  }
  template <class C>
  static void UpdateOutHeader(C& fc) {
    const int rot = Turn(fc);
    // A quarter turn swaps the sides. The sensor row count is converted to display rows whichever
    // side it ends up on.
    if (rot == 90 || rot == 270) {
      fc.outHeader.biWidth = Disp(fc, fc.convH);
      fc.outHeader.biHeight = fc.convW;
    } else {
      fc.outHeader.biWidth = fc.convW;
      fc.outHeader.biHeight = Disp(fc, fc.convH);
    }
  }
  template <class C>
  static void InitOutHeader(C& fc) {
    // Describes the whole unturned frame, so width and height must be known by now. Fields not set
    // here stay zero.
    fc.outHeader = krd_bitmapinfoheader{};
    fc.outHeader.biSize = 40;
    fc.outHeader.biWidth = fc.width;
    fc.outHeader.biHeight = Disp(fc, fc.height);
    fc.outHeader.biPlanes = 1;
    fc.outHeader.biBitCount = 24;
  }
  template <class C>
  static bool SetConvertAngle(C& fc, int16_t angle) {
    // Other angles, including -90 and 360, are refused and change nothing.
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270) return false;
    fc.convertAngle = angle;
    UpdateOutHeader(fc);
    return true;
  }
  template <class C>
  static void GetBitmapInfo(const C& fc, BitmapInfoHeader& out) {
    // Logging modifies the converter, hence the cast.
    const_cast<C&>(fc).Logf("%s::GetBitmapInfo()\n", C::kName);
    out = BitmapInfoHeader{};
    out.biWidth = fc.outHeader.biWidth;
    out.biHeight = fc.outHeader.biHeight;
    const int rot = Turn(fc);
    if (rot == 90 || rot == 270) {
      // Widths are rounded up to a multiple of four: 498 becomes 500. ReportedWidth repeats this
      // rule for DevelopInto, so the two must change together or the caller's bitmap and the rows
      // written will disagree.
      out.biWidth = (Disp(fc, fc.convH) + 3) & ~3;
      out.biHeight = fc.convW;
    } else if constexpr (std::is_same_v<C, Z8KRDFc>) {
      out.biWidth = (fc.convW + 3) & ~3;
      out.biHeight = Disp(fc, fc.convH);
    }
  }
  template <class C>
  static void SetConvWindow(C& fc, bool offs, int16_t a, int16_t b) {
    Name(fc, offs ? "SetConvOffs" : "SetConvSize");
    fc.Logf(offs ? "        input x, y = %d, %d\n" : "        input w, h = %d, %d\n", a, b);
    if (offs)
      fc.C::Proc::SetConvOffs(a, b);
    else
      fc.C::Proc::SetConvSize(a, b);
    // The library takes position and size together, so the whole rectangle is sent after either
    // half changes, using the values the base class stored.
    const int32_t r = fc.t.sdp_set_brect(fc.handle, fc.convX, fc.convY, fc.convW, fc.convH);
    if constexpr (std::is_same_v<C, Z8KRDFc>)
      fc.Logf("        nRet = %d:SDP set rect point = %d, %d, size = %d, %d\n", r, fc.convX, fc.convY, fc.convW,
              fc.convH);
    else
      fc.Logf("        SDP set rect point = %d, %d, size = %d, %d\n", fc.convX, fc.convY, fc.convW, fc.convH);
    UpdateOutHeader(fc);
  }
  template <class C>
  static uint16_t* GetYData(C& fc) {
    // Without the entry point the plane is returned as it stands; without a plane the result is
    // null. The memory belongs to the converter.
    if (fc.t.sdp_get_ydata && !fc.yPlane.empty())
      fc.t.sdp_get_ydata(fc.handle, fc.width, fc.height, reinterpret_cast<int16_t*>(fc.yPlane.data()));
    return fc.yPlane.empty() ? nullptr : fc.yPlane.data();
  }
  template <class C>
  static void SetContrast(C& fc, int16_t v) {
    Name(fc, "SetContrast");
    fc.Logf("        input offset = %ld\n", long(v));
    fc.contrast = v;
    const int32_t p = Percent16(v);
    fc.t.sdp_set_contrast(fc.handle, p);
    fc.Logf("        SDP set contrast = %ld\n", long(p));
  }
  template <class C>
  static void SetBrightness(C& fc, int16_t v) {
    Name(fc, "SetBrightness");
    fc.Logf("        input offset = %ld\n", long(v));
    fc.brightness = v;
    // The scale shifts results slightly: an offset of 100 gives 24 with 255 and 25 with 256.
    constexpr double scale = (std::is_same_v<C, RawKRDFc> || std::is_same_v<C, JoKRDFc>) ? 256.0 : 255.0;
    const int32_t p = int32_t(std::trunc(double(v) * (1.0 / 1024.0) * scale));
    fc.t.sdp_set_brightness(fc.handle, p);
    fc.Logf("        SDP set brightness = %ld\n", long(p));
  }
  template <class C>
  static void SetChroma(C& fc, int16_t v, bool sel) {
    Name(fc, sel ? "SetChromaSel" : "SetChromaGain");
    fc.Logf(sel ? "        input chroma = %ld\n" : "        input gain = %ld\n", long(v));
    // A monochrome converter keeps its stored chroma. Sending is decided separately below, by the
    // play section's colour type.
    if (!fc.IsMonochrome()) {
      if (sel)
        fc.chromaSel = fc.chroma = v;
      else
        fc.chromaGain = fc.chroma = v;
    }
    if (!ColourCamera(fc)) return;
    const int32_t p = Percent16(v);
    fc.t.sdp_set_chroma(fc.handle, p);
    fc.Logf("        SDP set chroma = %ld\n", long(p));
  }
  template <class C>
  static void SetHue(C& fc, int16_t v) {
    Name(fc, "SetHue");
    fc.Logf("        input gain = %ld\n", long(v));
    // The remainder keeps the sign, so 400 is stored as 40 and -400 as -40.
    if (!fc.IsMonochrome()) fc.hue = fc.hueSet = int16_t(v % 360);
    if (!ColourCamera(fc)) return;
    // The unreduced angle: the library's own range check decides.
    const int32_t p = Percent16(v);
    fc.t.sdp_set_hue(fc.handle, p);
    fc.Logf("        SDP set hue = %ld\n", long(p));
  }
  template <class C>
  static void SetGain(C& fc, int code) {
    Name(fc, "SetGain");
    fc.Logf("        input gain = %ld\n", long(code));
    fc.BaseFc::SetGain(code);
    // Z8KRDFc alone skips the library call when the play section reports colour type 1.
    if constexpr (std::is_same_v<C, Z8KRDFc>)
      if (!ColourCamera(fc)) return;
    // The base class has received the code as given; the library gets 0 in place of a gain it is
    // not offered.
    const int32_t p = (code == 0 || code == 6 || code == 12) ? code : 0;
    fc.t.sdp_set_gain(fc.handle, p);
    fc.Logf("        SDP set gain = %ld\n", long(p));
  }
  template <class C>
  static void SetGamma(C& fc, int code) {
    Name(fc, "SetGamma");
    fc.Logf("        input gamma = %ld\n", long(code));
    fc.C::Proc::SetGamma(code);
    // Codes other than 2 and 4 reach the library as 0, while the converter's own processing gets
    // the original code.
    const int32_t p = (code == 2 || code == 4) ? code : 0;
    fc.t.sdp_set_gamma(fc.handle, p);
    fc.Logf("        SDP set gamma = %ld\n", long(p));
  }
  template <class C>
  static void SetKnee(C& fc, int code) {
    Name(fc, "SetKnee");
    fc.Logf("        input knee = %ld\n", long(code));
    fc.C::Proc::SetKnee(code);
    const int32_t p = code == 1 ? 1 : 0;
    fc.t.sdp_set_knee(fc.handle, p);
    fc.Logf("        SDP set knee = %ld\n", long(p));
  }
  template <class C>
  static void SetEnh(C& fc, int code) {
    Name(fc, "SetEnh");
    fc.Logf("        input enhance = %ld\n", long(code));
    fc.C::Proc::SetEnh(code);
    // Same scheme as SetGamma, with 2, 4 and 6 passed through.
    const int32_t p = (code == 2 || code == 4 || code == 6) ? code : 0;
    fc.t.sdp_set_enh(fc.handle, p);
    fc.Logf("        SDP set enhance = %ld\n", long(p));
  }
  template <class C>
  static void SetEnableLPF(C& fc, bool on) {
    Name(fc, "SetEnableLPF");
    // The setting is not stored in the converter; IsEnableLPF asks the library for it.
    fc.t.sdp_set_lpf(fc.handle, on ? 1 : 0);
    fc.Logf("        sdp_set_lpf(val = %d)\n", on ? 1 : 0);
  }
  template <class C>
  static bool IsEnableLPF(const C& cfc) {
    C& fc = const_cast<C&>(cfc);
    Name(fc, "IsEnableLPF");
    fc.Log("        sdp_get_lpf()\n");
    // Any answer other than 1, a failure code included, reads as off.
    return fc.t.sdp_get_lpf(fc.handle) == 1;
  }
  template <class C>
  static void SetMatrixCorrect(C& fc, int v) {
    Name(fc, "SetMatrixCorrect");
    fc.Logf("        input value = %ld\n", long(v));
    fc.matrixCorrect = v;
    // The missing entry point is reported before the colour test, so the exception comes for every
    // camera kind. The new value has already been stored by then.
    if (!fc.t.sdp_set_rgbmatrix) throw BaseFcException(100, "not support rgbmatrix", 0, nullptr, 0);
    if (!ColourCamera(fc)) return;
    fc.t.sdp_set_rgbmatrix(fc.handle, v);
    fc.Logf("        SDP set rgbmatrix = %ld\n", long(v));
  }
  template <class C>
  static void SendGains(C& fc, const int32_t g[3]) {
    fc.t.sdp_set_rgbgain(fc.handle, g);
    fc.Logf("        sdp_set_rgbgain = %x, %x, %x\n", Hex(g[0]), Hex(g[1]), Hex(g[2]));
  }
  template <class C>
  static void SetWB(C& fc, int type) {
    Name(fc, "SetWB");
    fc.Logf("        input whitebalance = %ld\n", long(type));
    fc.BaseFc::SetWB(type);
    // Types outside 0..5 send unit gains; the unsigned comparison also catches negative types.
    int32_t g[3] = {0x10000, 0x10000, 0x10000};
    if (uint32_t(type) <= 5) {
      // The set is chosen by wbType as it stands after the base call, not by the argument. An
      // index outside 0..7 falls back to set 6, which stays at 1.0.
      const auto& w = fc.wbGains[fc.wbType < 0 || fc.wbType > 7 ? 6 : fc.wbType];
      g[0] = Fix(w.r);
      g[1] = Fix(w.g);
      g[2] = Fix(w.b);
    }
    if (!ColourCamera(fc)) return;
    if constexpr (std::is_same_v<C, Z8KRDFc> || std::is_same_v<C, VqKRDFc>) {
      fc.Logf("        sdp_set_rgbgain = %ld, %ld, %ld\n", long(g[0]), long(g[1]), long(g[2]));
      fc.t.sdp_set_rgbgain(fc.handle, g);
    } else {
      SendGains(fc, g);
    }
  }
  template <class C>
  static void SetWBGain(C& fc, int channel, double v) {
    // The channel indexes this array directly, so it must be 0, 1 or 2.
    static const char* const names[3] = {"SetWBGainR", "SetWBGainG", "SetWBGainB"};
    Name(fc, names[channel]);
    fc.Logf("        input gain = %lf\n", v);
    if (channel == 0) fc.BaseFc::SetWBGainR(v);
    if (channel == 1) fc.BaseFc::SetWBGainG(v);
    if (channel == 2) fc.BaseFc::SetWBGainB(v);
    // The new value is stored in any case, but sent just when set 0 or 5 is in force. The library
    // call takes a triple, so the two unchanged channels go along.
    if ((fc.wbType == 0 || fc.wbType == 5) && ColourCamera(fc)) {
      const auto& w = fc.wbGains[fc.wbType];
      const int32_t g[3] = {Fix(w.r), Fix(w.g), Fix(w.b)};
      SendGains(fc, g);
    }
  }
  // After a whole-frame measurement: store set 5, hand it on when in force.
  template <class C>
  static void StoreFrameGains(C& fc, const int32_t g[3]) {
    fc.Logf("        sdp_get_frame_wb = %x, %x, %x\n", Hex(g[0]), Hex(g[1]), Hex(g[2]));
    // The set is stored as doubles, while the library gets back the exact words it measured.
    fc.wbGains[5].r = Unfix(g[0]);
    fc.wbGains[5].g = Unfix(g[1]);
    fc.wbGains[5].b = Unfix(g[2]);
    if (fc.wbType == 5 && ColourCamera(fc)) SendGains(fc, g);
  }
  template <class C>
  static void SetAwbFrame(C& fc) {
    Name(fc, "SetAwbFrame");
    int32_t g[3] = {0, 0, 0};
    // The measurement reads the raw plane, so SetImage must have filled it. RawKRDFc and
    // converters of kind 1 use the first library call; the others need the second and throw 217
    // when it is absent.
    if (std::is_same_v<C, RawKRDFc> || fc.GetAwbKind() == 1) {
      fc.t.sdp_get_frame_wb(fc.handle, Frame(fc), g);
    } else {
      if (!fc.t.sdp_get_frame_wb2) throw BaseFcException(217, "not support sdp_get_frame_wb2", 0, nullptr, 0);
      fc.t.sdp_get_frame_wb2(fc.handle, Frame(fc), g);
    }
    StoreFrameGains(fc, g);
  }
  template <class C>
  static void SetAwbFrame2(C& fc, const char* missing) {
    // Uses the second measurement whatever the kind; missing is the text of the exception thrown
    // when the library lacks it.
    Name(fc, "SetAwbFrame2");
    if (!fc.t.sdp_get_frame_wb2) throw BaseFcException(217, missing, 0, nullptr, 0);
    int32_t g[3] = {0, 0, 0};
    fc.t.sdp_get_frame_wb2(fc.handle, Frame(fc), g);
    StoreFrameGains(fc, g);
  }
  // Window in sensor rows for a display-row window.
  template <class C>
  static void SensorWindow(const C& fc, int y, int h, int& top, int& rows) {
    top = fc.fsz ? fc.fsz->DispToSensor(y) : y;
    rows = h;
    // Both end rows are converted and counted inclusively. If two display rows share one sensor
    // row, y = 10 and h = 20 give rows 5 to 14, so 10 rows. Other converters pass h on unchanged.
    if constexpr (std::is_same_v<C, JoKRDFc>)
      rows = (fc.fsz ? fc.fsz->DispToSensor(y + h - 1) : y + h - 1) - top + 1;
  }
  template <class C>
  static void StoreAreaGains(C& fc, const int32_t g[3]) {
    // Area measurements go to set 0, frame measurements to set 5. The library is updated just when
    // set 0 is the one in use.
    fc.wbGains[0].r = Unfix(g[0]);
    fc.wbGains[0].g = Unfix(g[1]);
    fc.wbGains[0].b = Unfix(g[2]);
    if (fc.wbType == 0 && ColourCamera(fc)) SendGains(fc, g);
  }
  template <class C>
  static void SetAwbSamplePos(C& fc, int16_t x, int16_t y) {
    Name(fc, "SetAwbSamplePos");
    fc.Logf("        input pos = %d, %d\n", x, y);
    fc.BaseFc::SetAwbSamplePos(x, y);
    int16_t w = 0, h = 0;
    // The size comes from the converter, since the caller gives just the position;
    // SetAwbSampleRange does the reverse.
    fc.GetAwbSampleRange(w, h);
    int top = 0, rows = 0;
    SensorWindow(fc, y, h, top, rows);
    int32_t g[3] = {0, 0, 0};
    fc.t.sdp_get_area_wb(fc.handle, Frame(fc), x, top, w, rows, g);
    fc.Logf("        sdp_get_area_wb = %x, %x, %x\n", Hex(g[0]), Hex(g[1]), Hex(g[2]));
    StoreAreaGains(fc, g);
  }
  template <class C>
  static void SetAwbSampleRange(C& fc, int16_t w, int16_t h) {
    Name(fc, "SetAwbSamplePos");
    fc.Logf("        input range = %d, %d\n", w, h);
    fc.BaseFc::SetAwbSampleRange(w, h);
    int x = 0, y = 0;
    fc.GetAwbSamplePos(x, y);
    int top = 0, rows = 0;
    SensorWindow(fc, y, h, top, rows);
    int32_t g[3] = {0, 0, 0};
    // Changing the range measures again at once, at the position stored earlier.
    fc.t.sdp_get_area_wb(fc.handle, Frame(fc), x, top, w, rows, g);
    StoreAreaGains(fc, g);
  }
  template <class C>
  static int16_t SetLutSel(C& fc, int16_t sel) {
    Name(fc, "SetLutSel");
    fc.Logf("       input value = %d\n", sel);
    fc.lutSel = sel;
    // Selections 1 and 2 map to library codes 7 and 9, and everything else to 4. The library's own
    // result is returned.
    if (fc.t.sdp_set_lut) return int16_t(fc.t.sdp_set_lut(fc.handle, sel == 1 ? 7 : (sel == 2 ? 9 : 4)));
    // Without the entry point the selection is marked as -1, except in Z8KRDFc, which keeps the
    // requested value.
    if constexpr (!std::is_same_v<C, Z8KRDFc>) fc.lutSel = -1;
    return 0;
  }

  // ---- set-up shared by the init sequences ----------------------------------

  // krd_init with the device list; 211 on a failure code.
  template <class C>
  static void InitContext(C& fc, int line, const int32_t* list) {
    fc.Logf("%s::init()\n", C::kName);
    fc.Log("        krd_init()\n");
    if (!fc.t.krd_init) throw BaseFcException(211, "krd_init error!", 0, C::kName, line);
    const int32_t ctx =
        fc.t.krd_init(BaseFc::GetMaxOpenCount(), list, fc.t.sdp_cs ? fc.t.sdp_cs() : 0);
    if (KRD_FAILED(ctx)) throw BaseFcException(211, "krd_init error!", 0, C::kName, line);
    // Stored after the failure check, so Close does not end a context that was never opened.
    fc.context = ctx;
  }
  template <class C>
  static void OpenHandle(C& fc, int key, int line) {
    fc.Log("        sdp_open()\n");
    // Needs the context from InitContext; the handle is likewise stored just on success.
    const int32_t h = fc.t.sdp_open(fc.context, key);
    if (KRD_FAILED(h)) throw BaseFcException(212, "sdp_open error!", 0, C::kName, line);
    fc.handle = h;
    fc.key = key;
  }
  // Frame size, whole-frame rectangle, 24-bit output and colour kind; a
  // refusal would leave the library developing another layout.
  template <class C>
  static void SetupFrame(C& fc, int colour) {
    // Turns a failure code into exception 219 with the name of the refused call and the code in
    // hex.
    auto check = [&](const char* call, int32_t r) {
      if (!KRD_FAILED(r)) return;
      char msg[96];
      std::snprintf(msg, sizeof msg, "%s error! (0x%08X)", call, unsigned(r));
      throw BaseFcException(219, msg, 0, C::kName, __LINE__);
    };
    check("sdp_set_fsize", fc.t.sdp_set_fsize(fc.handle, fc.width, fc.height));
    check("sdp_set_brect", fc.t.sdp_set_brect(fc.handle, 0, 0, fc.width, fc.height));
    check("sdp_set_btype", fc.t.sdp_set_btype(fc.handle, 2));
    check("sdp_set_colorf", fc.t.sdp_set_colorf(fc.handle, colour));
    // The library writes rows of align4(3 x width) bytes.
    fc.rgb.assign(DibStride(fc.width) * size_t(fc.height > 0 ? fc.height : 0), 0);
  }
  // The header presets become the library's R, G, B gains (set 6 stays 1.0).
  template <class C>
  static void PresetsThroughLibrary(C& fc) {
    // The conversion needs the open handle and overwrites the sets in place, so a second run would
    // convert values that are already converted.
    for (int i : {0, 1, 2, 3, 4, 5, 7}) {
      auto& w = fc.wbGains[i];
      const int32_t in[3] = {Fix(w.r), Fix(w.g), Fix(w.b)};
      int32_t out[3] = {0, 0, 0};
      fc.t.sdp_rb2rgbgain(fc.handle, in, out);
      w.r = out[0] / 65536.0;
      w.g = out[1] / 65536.0;
      w.b = out[2] / 65536.0;
    }
  }
  template <class C>
  static void InitialWB(C& fc) {
    // A recorded white balance keeps the current wbType; a recorded 0, or no play section, selects
    // set 5.
    fc.SetWB(fc.play && fc.play->GetWhiteBalance() != 0 ? fc.wbType : 5);
  }
  static void SendDefects(KRDLibDll& lib, const std::vector<uint8_t>& table) {
    // An empty table or a library without this call leaves the defect setting alone.
    if (!table.empty() && lib.t.sdp_set_defect) lib.t.sdp_set_defect(lib.handle, table.data());
  }
  // The library's output rows of align4(3 x convW) bytes, repacked tight for
  // the row operations that read 3 x convW.
  template <class C>
  static const uint8_t* TightRows(C& fc, std::vector<uint8_t>& tight) {
    // A width of 640 gives 1920 for both, and rgb is returned directly. A width of 638 gives rows
    // of 1914 bytes in a stride of 1916, which must be repacked. The result is valid while tight
    // and rgb stay unchanged.
    const size_t stride = DibStride(fc.convW), row = size_t(fc.convW) * 3;
    if (stride == row) return fc.rgb.data();
    tight.resize(row * size_t(fc.convH));
    for (int r = 0; r < fc.convH; ++r) std::memcpy(tight.data() + row * r, fc.rgb.data() + stride * r, row);
    return tight.data();
  }
  // sdp_sd2dib of the current plane; 216 when the library refuses.
  template <class C>
  static void Develop(C& fc, uint8_t* bits) {
    // A copy is used because outHeader may hold turned sides, whereas the library writes the
    // unturned window.
    krd_bitmapinfoheader h = fc.outHeader;
    h.biWidth = fc.convW;
    h.biHeight = fc.convH;
    const int32_t r = fc.t.sdp_sd2dib(fc.handle, Frame(fc), &h, bits);
    if (KRD_FAILED(r)) throw BaseFcException(216, "sdp_sd2dib error!", 0, C::kName, __LINE__);
  }
  // Width GetBitmapInfo reports.
  template <class C>
  static int ReportedWidth(const C& fc) {
    const int rot = Turn(fc);
    if (rot == 90 || rot == 270) return (Disp(fc, fc.convH) + 3) & ~3;
    if constexpr (std::is_same_v<C, Z8KRDFc>) return (fc.convW + 3) & ~3;
    return fc.convW;
  }
  // The library's picture turned into out at the reported size. The library
  // writes the unturned window, which may not fit the turned bitmap: it goes
  // through rgb then, and rows are padded black to the reported width.
  template <class C>
  static void DevelopInto(C& fc, uint8_t* out) {
    const int rot = fc.GetOutputAngle();
    const bool turned = rot == 90 || rot == 270;
    const int R = Disp(fc, fc.convH);
    // natural and rows are the size after the turn but before padding.
    const int natural = turned ? R : fc.convW, rows = turned ? fc.convW : R;
    const int reported = ReportedWidth(fc);
    // Direct output is possible only when neither a turn nor padding is needed.
    if (rot == 0 && reported == natural) {
      Develop(fc, out);
      return;
    }
    Develop(fc, fc.rgb.data());
    const size_t from = DibStride(natural), to = DibStride(reported);
    // Padding may vanish in the row alignment: widths 499 and 500 both take 1500 bytes, so the
    // turned picture can go straight to out.
    if (from == to) {
      fc.CopyRotatedFrom(out, fc.rgb.data());
      return;
    }
    std::vector<uint8_t> pic(from * size_t(rows));
    fc.CopyRotatedFrom(pic.data(), fc.rgb.data());
    const size_t row = size_t(natural) * 3;
    for (int r = 0; r < rows; ++r) {
      std::memcpy(out + to * size_t(r), pic.data() + from * size_t(r), row);
      // For a natural width of 498 reported as 500, 1494 bytes are copied and the last 6, two
      // pixels, are cleared.
      std::memset(out + to * size_t(r) + row, 0, to - row);
    }
  }
  template <class C>
  static int Conv2(C& fc, uint8_t* out, int16_t type, bool halfLine) {
    fc.Logf("%s::conv2()\n", C::kName);
    fc.t.sdp_set_btype(fc.handle, type);
    fc.Logf("        sdp_sd2dib(btype=%d)\n", type);
    // 333 is returned when a half-line picture is asked for or the library has no sdp_sd2rgb.
    int result = 333;
    if (!halfLine && fc.t.sdp_sd2rgb) result = fc.t.sdp_sd2rgb(fc.handle, Frame(fc), out);
    // Back to the 24-bit type from SetupFrame, which conv depends on.
    fc.t.sdp_set_btype(fc.handle, 2);
    return result;
  }
  // The destructor's library steps.
  template <class C>
  static void Close(C& fc) {
    fc.Logf("%s::~%s()\n", C::kName, C::kName);
    // The handle goes before the context it was opened in. Zeroing both makes a second call skip
    // these steps, and the log closes last because the steps write to it.
    if (fc.handle != 0) {
      fc.Log("sdp_close()\n");
      if (fc.t.sdp_close) fc.t.sdp_close(fc.handle);
      fc.handle = 0;
    }
    if (fc.context != 0) {
      fc.Log("krd_term()\n");
      if (fc.t.krd_term) fc.t.krd_term(fc.context);
      fc.context = 0;
    }
    fc.Clear();
    fc.Free();
    fc.CloseLog();
  }
  // Constructor steps after the bases: log, load, bind; 210 when not loaded.
  template <class C>
  static void Open(C& fc, int line, bool logInCurrentFolder = false) {
    fc.cpuPlanes = false;
    fc.OpenLog("KRD-IF.log", logInCurrentFolder);
    fc.Clear();
    if (!fc.Load("libKRDlib.so")) {
      // The log is closed here because a constructor that throws does not get its destructor run.
      fc.CloseLog();
      throw BaseFcException(210, "KRDLib Load error!", 0, C::kName, line);
    }
    // Fills in the entry points, so it has to follow a successful load.
    fc.Bind();
  }
  template <class C>
  static bool RGB2RB(const C& fc, double r, double g, double b, double& rg, double& bg) {
    // The helper is not const, hence the cast; the result tells the caller whether it succeeded.
    return const_cast<C&>(fc).__rgb2rbgain(r, g, b, rg, bg);
  }
  template <class C>
  static bool RB2RGB(const C& fc, double rg, double bg, double& r, double& g, double& b) {
    return const_cast<C&>(fc).__rb2rgbgain(rg, bg, r, g, b);
  }
};

// The common overrides of one class 2 converter, forwarded to KRDOps.
#define KRDFC_DEFINE_COMMON(C)                                                                        \
  void C::SetConvOffs(int16_t x, int16_t y) { KRDOps::SetConvWindow(*this, true, x, y); }            \
  void C::SetConvSize(int16_t w, int16_t h) { KRDOps::SetConvWindow(*this, false, w, h); }           \
  void C::GetBitmapInfo(BitmapInfoHeader& out) const { KRDOps::GetBitmapInfo(*this, out); }          \
  uint16_t* C::GetYData() { return KRDOps::GetYData(*this); }                                         \
  void C::SetContrast(int16_t v) { KRDOps::SetContrast(*this, v); }                                   \
  void C::SetBrightness(int16_t v) { KRDOps::SetBrightness(*this, v); }                               \
  void C::SetChromaSel(int16_t v) { KRDOps::SetChroma(*this, v, true); }                              \
  void C::SetChromaGain(int16_t v) { KRDOps::SetChroma(*this, v, false); }                            \
  void C::SetHue(int16_t v) { KRDOps::SetHue(*this, v); }                                             \
  void C::SetGain(int code) { KRDOps::SetGain(*this, code); }                                         \
  void C::SetGamma(int code) { KRDOps::SetGamma(*this, code); }                                       \
  void C::SetKnee(int code) { KRDOps::SetKnee(*this, code); }                                         \
  void C::SetEnh(int code) { KRDOps::SetEnh(*this, code); }                                           \
  void C::SetEnableLPF(bool on) { KRDOps::SetEnableLPF(*this, on); }                                  \
  bool C::IsEnableLPF() const { return KRDOps::IsEnableLPF(*this); }                                  \
  void C::SetMatrixCorrect(int v) { KRDOps::SetMatrixCorrect(*this, v); }                             \
  void C::SetWB(int type) { KRDOps::SetWB(*this, type); }                                             \
  void C::SetWBGainR(double g) { KRDOps::SetWBGain(*this, 0, g); }                                    \
  void C::SetWBGainG(double g) { KRDOps::SetWBGain(*this, 1, g); }                                    \
  void C::SetWBGainB(double g) { KRDOps::SetWBGain(*this, 2, g); }                                    \
  void C::SetAwbFrame() { KRDOps::SetAwbFrame(*this); }                                               \
  void C::SetAwbSamplePos(int16_t x, int16_t y) { KRDOps::SetAwbSamplePos(*this, x, y); }             \
  void C::SetAwbSampleRange(int16_t w, int16_t h) { KRDOps::SetAwbSampleRange(*this, w, h); }
