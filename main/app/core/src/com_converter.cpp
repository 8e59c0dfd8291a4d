/*
 * Wraps a COM converter object behind the video::ConverterBinding interface. CreateComConverter
 * looks up the class, creates the object in-process and hands its interface pointer to a
 * ComConverter, which subscribes to the object's events for as long as it lives. Requests go out
 * through call, which turns failed HRESULTs and exceptions into video::ConverterError. Converted
 * pictures come back the other way: the event carries a bitmap handle, onConverted resolves it and
 * passes the pixels to the converted callback. That callback has to be set for a picture to arrive
 * anywhere.
 */
#include "zen/app/com_converter.h"

#include "zen/com/activation.h"
#include "zen/com/connection.h"
#include "zen/com/kzvException.h"
#include "zen/com/notices.h"
#include "zen/dib/dib.h"
#include "zen/qxfc/iqxvsfffc.h"

namespace zen::app {

namespace {

using com::HRESULT;
using qxfc::IQxVsffFc;

// The cast makes a negative code print as its 32-bit pattern, so -1 becomes 0xFFFFFFFF. Prefix,
// eight digits and terminator take 11 of the 16 bytes.
std::string HexCode(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// Owns one reference to the converter and one to the event sink, and gives both back in the
// destructor.
class ComConverter final : public video::ConverterBinding {
 public:
  // Takes over the caller's reference to fc without adding one. A failed event connection does not
  // throw here; it leaves cookie_ at 0 for the creator to test through connected().
  ComConverter(IQxVsffFc* fc) : fc_(fc) {
    // The sink's handler captures this, so the connection must not outlive the object.
    sink_ = com::EventSink::Create(qxfc::DIID__IQxVsffFcEvents, qxfc::DISPID_Converted,
                                   [this](int32_t handle) { onConverted(handle); });
    HRESULT hr = 0;
    cookie_ = com::AdviseSink(fc_, qxfc::DIID__IQxVsffFcEvents, sink_, &hr);
  }
  ~ComConverter() override {
    // Disconnecting comes first: after the releases there would be no interface left to disconnect
    // through, and an event could still reach a handler whose object is going away.
    if (cookie_) com::UnadviseSink(fc_, qxfc::DIID__IQxVsffFcEvents, cookie_);
    sink_->Release();
    fc_->Release();
  }
  bool connected() const { return cookie_ != 0; }

  void Open(const std::string& path) override {
    com::BSTR b = com::BstrFromUtf8(path);
    // The string has to be freed on both paths, because call reports failure by throwing.
    try {
      call([&] { return fc_->Open(b); }, "Open");
    } catch (...) {
      com::SysFreeString(b);
      throw;
    }
    com::SysFreeString(b);
  }
  void Close() override { call([&] { return fc_->Close(); }, "Close"); }
  // The property accessors from here on pass a pointer to the interface member and a name to get
  // or put. The name only serves the error text, so a mismatch would not show until a call fails.
  int16_t ConversionClass() override { return get<int16_t>(&IQxVsffFc::get_ConversionClass, "ConversionClass"); }
  void SetConversionClass(int16_t v) override { put(&IQxVsffFc::put_ConversionClass, v, "ConversionClass"); }
  int32_t NumFrames() override { return get<int32_t>(&IQxVsffFc::get_NumFrames, "NumFrames"); }
  int32_t FramePixcels() override { return get<int32_t>(&IQxVsffFc::get_FramePixcels, "FramePixcels"); }
  int16_t Gain() override { return get<int16_t>(&IQxVsffFc::get_Gain, "Gain"); }
  void SetGain(int16_t v) override { put(&IQxVsffFc::put_Gain, v, "Gain"); }
  int16_t Gamma() override { return get<int16_t>(&IQxVsffFc::get_Gamma, "Gamma"); }
  void SetGamma(int16_t v) override { put(&IQxVsffFc::put_Gamma, v, "Gamma"); }
  int16_t Enhance() override { return get<int16_t>(&IQxVsffFc::get_Enhance, "Enhance"); }
  void SetEnhance(int16_t v) override { put(&IQxVsffFc::put_Enhance, v, "Enhance"); }
  int32_t RGBMatrixCorrect() override { return get<int32_t>(&IQxVsffFc::get_RGBMatrixCorrect, "RGBMatrixCorrect"); }
  void SetRGBMatrixCorrect(int32_t v) override { put(&IQxVsffFc::put_RGBMatrixCorrect, v, "RGBMatrixCorrect"); }
  int16_t WhiteBalance() override { return get<int16_t>(&IQxVsffFc::get_WhiteBalance, "WhiteBalance"); }
  void SetWhiteBalance(int16_t v) override { put(&IQxVsffFc::put_WhiteBalance, v, "WhiteBalance"); }
  int16_t Chroma() override { return get<int16_t>(&IQxVsffFc::get_Chroma, "Chroma"); }
  void SetChroma(int16_t v) override { put(&IQxVsffFc::put_Chroma, v, "Chroma"); }
  void GetAwbSamplePos(int16_t& x, int16_t& y) override {
    call([&] { return fc_->GetAwbSamplePos(&x, &y); }, "GetAwbSamplePos");
  }
  void SetFwb() override { call([&] { return fc_->SetFwb(); }, "SetFwb"); }
  void SetLutSel(int16_t v) override { put(&IQxVsffFc::put_LutSel, v, "LutSel"); }
  void SetAwbSamplePos(int16_t x, int16_t y) override {
    call([&] { return fc_->SetAwbSamplePos(x, y); }, "SetAwbSamplePos");
  }
  void CustomChromaDlg() override {
    // The value written to r is dropped; only a failed call is reported, as an exception.
    int32_t r = 0;
    call([&] { return fc_->CustomChromaDlg(&r); }, "CustomChromaDlg");
  }
  void CustomLutDlg() override {
    int32_t r = 0;
    call([&] { return fc_->CustomLutDlg(&r); }, "CustomLutDlg");
  }
  double WBGainR() override { return get<double>(&IQxVsffFc::get_WBGainR, "WBGainR"); }
  void SetWBGainR(double v) override { put(&IQxVsffFc::put_WBGainR, v, "WBGainR"); }
  double WBGainG() override { return get<double>(&IQxVsffFc::get_WBGainG, "WBGainG"); }
  void SetWBGainG(double v) override { put(&IQxVsffFc::put_WBGainG, v, "WBGainG"); }
  double WBGainB() override { return get<double>(&IQxVsffFc::get_WBGainB, "WBGainB"); }
  void SetWBGainB(double v) override { put(&IQxVsffFc::put_WBGainB, v, "WBGainB"); }
  int16_t Hue() override { return get<int16_t>(&IQxVsffFc::get_Hue, "Hue"); }
  void SetHue(int16_t v) override { put(&IQxVsffFc::put_Hue, v, "Hue"); }
  int16_t Brightness() override { return get<int16_t>(&IQxVsffFc::get_Brightness, "Brightness"); }
  void SetBrightness(int16_t v) override { put(&IQxVsffFc::put_Brightness, v, "Brightness"); }
  int16_t Contrast() override { return get<int16_t>(&IQxVsffFc::get_Contrast, "Contrast"); }
  void SetContrast(int16_t v) override { put(&IQxVsffFc::put_Contrast, v, "Contrast"); }
  int16_t ChromaGainNum() override { return get<int16_t>(&IQxVsffFc::get_ChromaGainNum, "ChromaGainNum"); }
  int16_t ChromaGainDenom() override { return get<int16_t>(&IQxVsffFc::get_ChromaGainDenom, "ChromaGainDenom"); }
  void SetChromaGainDenom(int16_t v) override { put(&IQxVsffFc::put_ChromaGainDenom, v, "ChromaGainDenom"); }
  int32_t ShutterSpeed() override { return get<int32_t>(&IQxVsffFc::get_ShutterSpeed, "ShutterSpeed"); }
  int32_t EnableLPF() override { return get<int32_t>(&IQxVsffFc::get_EnableLPF, "EnableLPF"); }
  void SetEnableLPF(int32_t v) override { put(&IQxVsffFc::put_EnableLPF, v, "EnableLPF"); }
  int16_t Knee() override { return get<int16_t>(&IQxVsffFc::get_Knee, "Knee"); }
  void SetKnee(int16_t v) override { put(&IQxVsffFc::put_Knee, v, "Knee"); }
  int32_t FrameRate() override { return get<int32_t>(&IQxVsffFc::get_FrameRate, "FrameRate"); }
  std::string DrpType() override {
    // The getter hands over a string that is freed here once its UTF-8 copy is made. A null string
    // is returned as empty text.
    com::BSTR b = nullptr;
    call([&] { return fc_->get_DrpType(&b); }, "DrpType");
    std::string s = b ? com::Utf8FromBstr(b) : std::string();
    com::SysFreeString(b);
    return s;
  }
  int32_t RecordedBegin() override { return get<int32_t>(&IQxVsffFc::get_RecordedBegin, "RecordedBegin"); }
  int32_t RecordedEnd() override { return get<int32_t>(&IQxVsffFc::get_RecordedEnd, "RecordedEnd"); }
  void SetCurrentFrame(int32_t n) override { put(&IQxVsffFc::put_CurrentFrame, n, "CurrentFrame"); }
  // The picture is not a result of this call; it arrives through the converted event in
  // onConverted.
  void Convert() override { call([&] { return fc_->Convert(); }, "Convert"); }
  std::vector<std::string> TakeNotices() override { return com::TakeNotices(); }

 private:
  void onConverted(int32_t handle) {
    // With no callback set the event is dropped before the bitmap is even looked up.
    if (!converted) return;
    // The bitmap stays the converter's until its next conversion: it is
    // looked up and copied here, never kept or deleted.
    std::shared_ptr<const DibImage> dib = LookupBitmap(static_cast<BitmapId>(handle));
    // An unknown handle or an empty bitmap is skipped silently, so the callback is not run for it.
    if (!dib || dib->empty()) return;
    video::ConvertedBitmap b;
    b.width = dib->width();
    b.height = dib->height();
    b.bitCount = 24;
    // The local dib keeps its reference until converted returns, so the pixels stay available
    // throughout the callback.
    b.bits = dib->pixels();
    converted(b);
  }
  // Only failure codes throw; success codes other than 0, such as S_FALSE, pass. An Open that
  // returns 0x80004005 gives the text "Open failed with 0x80004005", with the code kept in the
  // exception.
  static void check(HRESULT hr, const char* what) {
    if (com::FAILED(hr)) throw video::ConverterError(hr, std::string(what) + " failed with " + HexCode(hr));
  }
  // Runs f and checks its HRESULT inside one try block, so a bad code and a thrown exception both
  // leave as video::ConverterError. Exceptions that carry no code get -1.
  template <class F>
  void call(F f, const char* what) {
    try {
      check(f(), what);
    } catch (const kzvException& e) {
      throw video::ConverterError(e.GetCode(), e.GetMessage());
    } catch (const video::ConverterError&) {
      // This is the error check has just thrown. Without this handler a later one would catch it
      // and replace its HRESULT with -1.
      throw;
    } catch (const std::exception& e) {
      // The layers below have exception types of their own; the caller
      // handles every failure of a member the same way.
      throw video::ConverterError(-1, e.what());
    } catch (...) {
      throw video::ConverterError(-1, std::string(what) + ": unknown exception");
    }
  }
  // T cannot be deduced and must be named by the caller; it has to match the type the getter
  // writes through its pointer. On failure call throws, so the zero-initialised v is never
  // returned in place of a real value.
  template <class T, class M>
  T get(M member, const char* what) {
    T v{};
    call([&] { return (fc_->*member)(&v); }, what);
    return v;
  }
  template <class T, class M>
  void put(M member, T v, const char* what) {
    call([&] { return (fc_->*member)(v); }, what);
  }

  // The owned reference, released last in the destructor.
  IQxVsffFc* fc_;
  com::EventSink* sink_ = nullptr;
  // Identifies the event connection; 0 means there is none and nothing to disconnect.
  uint32_t cookie_ = 0;
};

}  // namespace

// Returns null on the failures checked here and puts the reason in *error, which may be null if
// the caller does not want it. The text is left untouched on success.
std::unique_ptr<video::ConverterBinding> CreateComConverter(std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<video::ConverterBinding> {
    if (error) *error = why;
    return nullptr;
  };
  com::CLSID clsid{};
  HRESULT hr = com::CLSIDFromProgID(qxfc::kProgId, &clsid);
  if (com::FAILED(hr)) return fail(std::string(qxfc::kProgId) + " is not registered (" + HexCode(hr) + ")");
  void* p = nullptr;
  // Creation can throw as well as return a bad code; both are turned into the same kind of failure
  // text.
  try {
    hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, qxfc::IID_IQxVsffFc, &p);
  } catch (const kzvException& e) {
    return fail("the converter object cannot be created: " + e.GetMessage());
  }
  // A success code with a null pointer also counts as failure, since the wrapper uses the pointer
  // unchecked.
  if (com::FAILED(hr) || !p) return fail("the converter object cannot be created (" + HexCode(hr) + ")");
  // From here the wrapper owns the reference, so the return below releases the converter and the
  // sink by destroying c.
  auto c = std::make_unique<ComConverter>(static_cast<IQxVsffFc*>(p));
  if (!c->connected()) return fail("the converter's events cannot be connected");
  return c;
}

}  // namespace zen::app
