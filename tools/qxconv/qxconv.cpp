// qxconv info REC
// qxconv dump REC [--frame N] [--block B] [--segment K] [--angle A] [--class C]
//                 [--rect l,t,r,b] [--via event|dib] [--wb N] [--bayer-out F.s16]
//                 [--set NAME=VALUE | --set SetAwbSamplePos=X,Y | --set SetFwb]...
//                 --out FILE.bmp
// qxconv write REC DEST (FIRST LAST | --blocks BB,FB,BE,FE) [--add-defect X,Y]...
//                 [--segment N]
// qxconv defects REC [--add X,Y]...
// qxconv probe REC X Y [--frame N] [--block B]
// qxconv props|params REC [--class C] [--segment K] [--block B] [--frame-time K] [--accuracy A]
// qxconv times REC [--segment K] [--frame-time K] [--accuracy A]
//
// A client of the converter object, activated by ProgID. Exit codes: 0
// success, 1 usage, 2 converter exception, 3 activation failed, 4 no event.
#include <cxxabi.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "zen/base/replace_file.h"
#include "zen/com/activation.h"
#include "zen/com/connection.h"
#include "zen/com/kzvException.h"
#include "zen/com/notices.h"
#include "zen/dib/dib.h"
#include "member_lines.h"
#include "zen/qxfc/iqxvsfffc.h"
#include "zen/base/tool_main.h"

using namespace zen::com;
using namespace zen::qxfc;

namespace {

// Returns the usage exit code, so callers can write return Usage().
int Usage() {
  std::fprintf(stderr,
               "usage: qxconv info REC\n"
               "       qxconv dump REC [--frame N] [--block B] [--segment K] [--angle A] [--class C]\n"
               "                       [--set NAME=VALUE]... (members set after Open, in order)\n"
               "                       [--rect l,t,r,b] [--via event|dib] [--wb N] [--bayer-out F.s16]\n"
               "                       --out FILE.bmp\n"
               "       qxconv write REC DEST (FIRST LAST | --blocks BB,FB,BE,FE)\n"
               "                       [--add-defect X,Y]... [--segment N]\n"
               "       qxconv defects REC [--add X,Y]...\n"
               "       qxconv probe REC X Y [--frame N] [--block B]\n"
               "       qxconv props|params REC [--class C] [--segment K] [--block B] [--frame-time K] [--accuracy A]\n"
               "       qxconv times REC [--segment K] [--frame-time K] [--accuracy A]\n"
               "       qxconv dialog REC MEMBER [--class C]\n");
  return 1;
}

// What the converter said about the recording beside a call that
// succeeded (an FPN correction it turned off, frames the file does not
// hold), one warning line each.
void PrintNotices() {
  // Called right after Open and after a change of segment. The warnings go to standard error, so
  // they do not mix with the values that info, props and the like print on standard output.
  for (const std::string& n : TakeNotices()) std::fprintf(stderr, "qxconv: warning: %s\n", n.c_str());
}

void Report(const kzvException& e) {
  // A missing source file is printed as empty text, since a null pointer for %s is undefined.
  std::fprintf(stderr, "%d %s (%s:%d)\n", e.GetCode(), e.GetMessage().c_str(),
               e.GetSourceFile() ? e.GetSourceFile() : "", e.GetLine());
}

struct Released {
  void operator()(IQxVsffFc* p) const {
    if (p) p->Release();
  }
};

// On success the caller owns one reference and has to Release it, and exitCode is left alone. On
// failure the result is null and exitCode is 3.
IQxVsffFc* Activate(int* exitCode) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
  IQxVsffFc* fc = nullptr;
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQxVsffFc, reinterpret_cast<void**>(&fc));
  // Covers both steps: hr holds the failure of the ProgID lookup, which skips the creation, or
  // that of the creation itself.
  if (FAILED(hr)) {
    std::fprintf(stderr, "qxconv: cannot activate %s: HRESULT 0x%08" PRIX32 "; register it with zregsvr\n", kProgId,
                 static_cast<uint32_t>(hr));
    *exitCode = 3;
    return nullptr;
  }
  return fc;
}

std::string Text(BSTR s) {
  // Takes over the string: the text is copied first and the BSTR freed, so the caller must not use
  // it again.
  std::string t = Utf8FromBstr(s);
  SysFreeString(s);
  return t;
}

// One info line: NAME=value, or NAME=error CODE when the member throws.
void Line(const char* name, const std::function<std::string()>& value) {
  try {
    // The value is complete before anything is printed, so a member that throws cannot leave half
    // a line behind.
    std::string v = value();
    std::printf("%s=%s\n", name, v.c_str());
  } catch (const kzvException& e) {
    std::printf("%s=error %d\n", name, e.GetCode());
  }
}

std::string Rect(int16_t l, int16_t t, int16_t r, int16_t b) {
  return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
}

// Only a failing Open gives exit code 2. After that each member reports its own error on its line
// and the command still returns 0.
int Info(IQxVsffFc* fc, const std::string& path) {
  BSTR p = BstrFromUtf8(path);
  try {
    fc->Open(p);
  } catch (const kzvException& e) {
    SysFreeString(p);
    Report(e);
    return 2;
  }
  SysFreeString(p);
  PrintNotices();
  Line("FileType", [&] { int16_t v = 0; fc->get_FileType(&v); return std::to_string(v); });
  Line("NumSegments", [&] { int32_t v = 0; fc->get_NumSegments(&v); return std::to_string(v); });
  Line("SegmentList", [&] { BSTR v = nullptr; fc->get_SegmentList(&v); return Text(v); });
  Line("CurrentSegment", [&] { int32_t v = 0; fc->get_CurrentSegment(&v); return std::to_string(v); });
  Line("CurrentBlock", [&] { int16_t v = 0; fc->get_CurrentBlock(&v); return std::to_string(v); });
  Line("CurrentFrame", [&] { int32_t v = 0; fc->get_CurrentFrame(&v); return std::to_string(v); });
  Line("ConversionClass", [&] { int16_t v = 0; fc->get_ConversionClass(&v); return std::to_string(v); });
  Line("ImageQuality", [&] { int16_t v = 0; fc->get_ImageQuality(&v); return std::to_string(v); });
  Line("ConvertAngle", [&] { int16_t v = 0; fc->get_ConvertAngle(&v); return std::to_string(v); });
  Line("ConvertRect", [&] {
    int16_t l = 0, t = 0, r = 0, b = 0;
    fc->GetConvertRect(&l, &t, &r, &b);
    return Rect(l, t, r, b);
  });
  Line("CuttingRect", [&] {
    int16_t l = 0, t = 0, r = 0, b = 0;
    fc->GetCuttingRect(&l, &t, &r, &b);
    return Rect(l, t, r, b);
  });
  // With a null buffer the call gives just the size; Dump asks in the same way before it
  // allocates.
  Line("ConvImageSize2", [&] { int32_t v = 0; fc->GetConvImage(2, &v, nullptr); return std::to_string(v); });
  Line("FCVersion", [&] { BSTR v = nullptr; fc->get_FCVersion(&v); return Text(v); });
  fc->Close();
  return 0;
}

// Shared by dump, props, params and times. An empty optional means that the member is not set at
// all and the converter keeps its own value, whereas dump sends frame and angle in every run, as 0
// when not given.
struct DumpOptions {
  std::string path, out;
  int32_t frame = 0;
  std::optional<int16_t> block, cls;
  std::optional<int32_t> segment;
  int16_t angle = 0;
  std::optional<std::vector<int16_t>> rect;
  bool viaDib = false;
  std::optional<int16_t> wb;
  std::string bayerOut;
  std::optional<int16_t> frameTime, accuracy;
  // Members set after Open, in the given order, before CurrentFrame.
  std::vector<std::pair<std::string, std::string>> sets;
};

// The converter's raw plane as little-endian int16 samples, through a
// temporary name.
void WriteBayer(IQxVsffFc* fc, const std::string& path) {
  // The first call, without a buffer, asks for the size in bytes; the second fills a plane of half
  // as many 16-bit samples.
  int32_t need = 0;
  fc->GetBayerBits(nullptr, 0, &need);
  std::vector<uint16_t> plane(static_cast<std::size_t>(need) / 2);
  fc->GetBayerBits(reinterpret_cast<int32_t*>(plane.data()), need, &need);
  std::vector<uint8_t> bytes(plane.size() * 2);
  for (std::size_t i = 0; i < plane.size(); ++i) {
    // Written low byte first by hand, so the file has the same order on every host: 0x1234 becomes
    // 34 12.
    bytes[2 * i] = static_cast<uint8_t>(plane[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(plane[i] >> 8);
  }
  if (!zen::WriteFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
    throw kzvException(216, "cannot write the raw plane", 0, "qxconv", __LINE__);
}

// Accepts the text only if all of it is one decimal number within lo and hi, both included. "12x",
// an empty text and a number too large for long are refused, and *out is then left as it was.
bool ParseInt(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an older error
  // would otherwise look like this one's.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// One --set: a settable member and how it takes its value. False when the
// name is unknown or the value does not fit the member's type.
bool ParseList(const char* text, std::size_t count, std::vector<long>* out);

// With a null fc the value is only checked and nothing is set. RunTool uses that before the
// converter is activated and Dump repeats the call with the real object, so both passes accept the
// same names and values.
bool ApplySet(IQxVsffFc* fc, const std::string& name, const std::string& value) {
  long n = 0;
  auto shortValue = [&]() { return ParseInt(value.c_str(), INT16_MIN, INT16_MAX, &n); };
  auto longValue = [&]() { return ParseInt(value.c_str(), INT32_MIN, INT32_MAX, &n); };
  struct ShortMember {
    const char* name;
    HRESULT (IQxVsffFc::*put)(int16_t);
  };
  // Members that take a 16-bit value share one path through pointers to their put functions; a
  // further one needs only a row here.
  const ShortMember shorts[] = {
      {"Gain", &IQxVsffFc::put_Gain},       {"Gamma", &IQxVsffFc::put_Gamma},
      {"Enhance", &IQxVsffFc::put_Enhance}, {"Knee", &IQxVsffFc::put_Knee},
      {"WhiteBalance", &IQxVsffFc::put_WhiteBalance}, {"Chroma", &IQxVsffFc::put_Chroma},
      {"Hue", &IQxVsffFc::put_Hue},         {"LutSel", &IQxVsffFc::put_LutSel},
      {"Brightness", &IQxVsffFc::put_Brightness}, {"Contrast", &IQxVsffFc::put_Contrast},
  };
  for (const ShortMember& m : shorts)
    if (name == m.name) {
      if (!shortValue()) return false;
      if (fc) (fc->*m.put)(static_cast<int16_t>(n));
      return true;
    }
  if (name == "EnableLPF" || name == "RGBMatrixCorrect") {
    // These two members take a 32-bit value, so the range is wider than for the table above.
    if (!longValue()) return false;
    if (fc) name == "EnableLPF" ? fc->put_EnableLPF(static_cast<int32_t>(n)) : fc->put_RGBMatrixCorrect(static_cast<int32_t>(n));
    return true;
  }
  if (name == "WBGainR" || name == "WBGainG" || name == "WBGainB") {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(value.c_str(), &end);
    // The same checks as in ParseInt: some digits, nothing after them and no range error.
    if (errno || end == value.c_str() || *end) return false;
    if (fc) {
      if (name == "WBGainR") fc->put_WBGainR(d);
      else if (name == "WBGainG") fc->put_WBGainG(d);
      else fc->put_WBGainB(d);
    }
    return true;
  }
  if (name == "SetAwbSamplePos") {
    std::vector<long> xy;
    // ParseList comes first in the condition, so the two elements are read only when both exist.
    // It allows 32 bits, so the 16-bit range has to be tested here before the casts.
    if (!ParseList(value.c_str(), 2, &xy) || xy[0] < INT16_MIN || xy[0] > INT16_MAX || xy[1] < INT16_MIN ||
        xy[1] > INT16_MAX)
      return false;
    if (fc) fc->SetAwbSamplePos(static_cast<int16_t>(xy[0]), static_cast<int16_t>(xy[1]));
    return true;
  }
  if (name == "SetFwb") {
    // This member takes no value, so any text given with it is an error.
    if (!value.empty()) return false;
    if (fc) fc->SetFwb();
    return true;
  }
  return false;
}

// Develops one frame, either through the Converted event or straight into a buffer, and saves it.
// Both ways end with the picture in copied, so saving is shared; exit code 4 stands for no
// picture, 2 for an exception.
int Dump(IQxVsffFc* fc, const DumpOptions& o) {
  std::optional<zen::DibImage> copied;
  int fired = 0;
  // The handle is valid only during the event: copy the picture there.
  EventSink* sink = EventSink::Create(DIID__IQxVsffFcEvents, DISPID_Converted, [&](int32_t bmpif) {
    ++fired;
    if (auto view = zen::LookupBitmap(static_cast<zen::BitmapId>(bmpif))) copied = *view;
  });
  // For the buffer way no sink is connected and the cookie stays 0, which also skips the
  // disconnect at the end.
  uint32_t cookie = o.viaDib ? 0 : AdviseSink(fc, DIID__IQxVsffFcEvents, sink);
  int rc = 0;
  BSTR p = BstrFromUtf8(o.path);
  try {
    // The class is set before Open; the other options act on the opened recording.
    if (o.cls) fc->put_ConversionClass(*o.cls);
    fc->Open(p);
    PrintNotices();
    if (o.segment) {
      fc->put_CurrentSegment(*o.segment);
      PrintNotices();
    }
    if (o.block) fc->put_CurrentBlock(*o.block);
    if (o.rect) fc->SetConvertRect((*o.rect)[0], (*o.rect)[1], (*o.rect)[2], (*o.rect)[3]);
    fc->put_ConvertAngle(o.angle);
    if (o.wb) fc->put_WhiteBalance(*o.wb);
    // Runs after --wb, so a --set WhiteBalance wins over it, and repeated names end with the last
    // value. The result needs no test because RunTool has already checked each pair.
    for (const auto& [name, value] : o.sets) ApplySet(fc, name, value);
    fc->put_CurrentFrame(o.frame);
    if (o.viaDib) {
      int32_t size = 0;
      fc->GetConvImage(2, &size, nullptr);
      // Also stops a zero or negative size, which as std::size_t would turn into an enormous
      // allocation.
      if (size < static_cast<int32_t>(zen::kBitmapInfoHeaderSize)) throw kzvException(216, "no image size", 0, "qxconv", __LINE__);
      std::vector<uint8_t> buffer(static_cast<std::size_t>(size));
      fc->ConvertDIBitmap(reinterpret_cast<int32_t*>(buffer.data()), size);
      copied = zen::DibImage::Parse(buffer);
      // No event comes this way, so the count is set by hand to pass the test below.
      fired = 1;
    } else {
      fc->Convert();
    }
    // Covers two cases: the event never came, or it came with a handle that LookupBitmap could not
    // resolve.
    if (fired == 0 || !copied) {
      std::fprintf(stderr, "qxconv: no Converted event\n");
      rc = 4;
    } else {
      copied->SaveBmp(o.out);  // temporary name, then rename
      // Follows the conversion and the saved picture, so a failure here ends with exit code 2
      // although the BMP is already written.
      if (!o.bayerOut.empty()) WriteBayer(fc, o.bayerOut);
    }
  } catch (const kzvException& e) {
    Report(e);
    // Adds a second line when the text is not empty, made from the exception, the path and the
    // frame asked for.
    if (const std::string end = FrameBeyondEndText(e, o.path, o.frame); !end.empty())
      std::fprintf(stderr, "qxconv: %s\n", end.c_str());
    rc = 2;
  } catch (const zen::DibError& e) {
    std::fprintf(stderr, "qxconv: %s\n", e.what());
    rc = 2;
  }
  // Every path, failed or not, passes through here. The sink is disconnected before this function
  // gives up its own reference, which it holds even when the sink was never connected.
  SysFreeString(p);
  if (cookie) UnadviseSink(fc, DIID__IQxVsffFcEvents, cookie);
  sink->Release();
  fc->Close();
  return rc;
}

// Comma-separated integers, exactly `count` of them, each within 32 bits.
bool ParseList(const char* text, std::size_t count, std::vector<long>* out) {
  out->clear();
  std::string s = text;
  std::size_t start = 0;
  // Lets one element too many in, so that an overlong list is noticed: "1,2,3" with a count of 2
  // ends with three elements and fails the final test. An empty part, as in "1,,2", already fails
  // in ParseInt.
  while (out->size() <= count) {
    const std::size_t comma = s.find(',', start);
    long v = 0;
    if (!ParseInt(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str(),
                  INT32_MIN, INT32_MAX, &v))
      return false;
    out->push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out->size() == count;
}

// The members that edit or copy the recording: write, defects, probe.
struct EditOptions {
  // For write, positional holds the first and last frame and is empty when blocks is used; for
  // probe it holds X and Y.
  std::string cmd, path, dest;
  std::vector<long> positional;
  std::optional<std::vector<long>> blocks;
  std::vector<std::pair<int16_t, int16_t>> defects;
  std::optional<int32_t> segment, frame;
  std::optional<int16_t> block;
};

// Returns 0 or the usage exit code. RunTool has made sure that argv[1] and argv[2] exist.
int ParseEdit(int argc, char** argv, EditOptions& o) {
  o.cmd = argv[1];
  o.path = argv[2];
  int i = 3;
  if (o.cmd == "write") {
    if (argc < 4) return Usage();
    o.dest = argv[i++];
  }
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    long n = 0;
    std::vector<long> list;
    const bool takesValue = a == "--blocks" || a == "--add-defect" || a == "--add" ||
                            a == "--segment" || a == "--frame" || a == "--block";
    // An option takes its value before the test for plain numbers, so a value such as -5 is not
    // mistaken for a position. An option that does not belong to the command ends in the usage
    // text like a malformed value.
    if (takesValue) {
      if (i + 1 >= argc) return Usage();
      const char* v = argv[++i];
      if (a == "--blocks" && o.cmd == "write" && ParseList(v, 4, &list)) {
        o.blocks = list;
      } else if (((a == "--add-defect" && o.cmd == "write") || (a == "--add" && o.cmd == "defects")) &&
                 ParseList(v, 2, &list) && list[0] >= INT16_MIN && list[0] <= INT16_MAX &&
                 list[1] >= INT16_MIN && list[1] <= INT16_MAX) {
        // Both numbers were checked against the 16-bit range in the condition, so the casts lose
        // nothing.
        o.defects.emplace_back(int16_t(list[0]), int16_t(list[1]));
      } else if (a == "--segment" && o.cmd == "write" && ParseInt(v, INT32_MIN, INT32_MAX, &n)) {
        o.segment = int32_t(n);
      } else if (a == "--frame" && o.cmd == "probe" && ParseInt(v, INT32_MIN, INT32_MAX, &n)) {
        o.frame = int32_t(n);
      } else if (a == "--block" && o.cmd == "probe" && ParseInt(v, INT16_MIN, INT16_MAX, &n)) {
        o.block = int16_t(n);
      } else {
        return Usage();
      }
    } else if (ParseInt(a.c_str(), INT32_MIN, INT32_MAX, &n)) {
      o.positional.push_back(n);  // numbers may be negative
    } else {
      return Usage();
    }
  }
  if (o.cmd == "write" && !((o.blocks && o.positional.empty()) || (!o.blocks && o.positional.size() == 2)))
    return Usage();
  // defects works on the recording as a whole, so a loose number can only be a mistake.
  if (o.cmd == "defects" && !o.positional.empty()) return Usage();
  if (o.cmd == "probe" && (o.positional.size() != 2 || o.positional[0] < INT16_MIN ||
                           o.positional[0] > INT16_MAX || o.positional[1] < INT16_MIN ||
                           o.positional[1] > INT16_MAX))
    return Usage();
  return 0;
}

// Opens the recording, runs one of the three commands and closes it again. All failures are caught
// here and give exit code 2, so the cleanup at the end is always reached.
int Edit(IQxVsffFc* fc, const EditOptions& o) {
  BSTR p = BstrFromUtf8(o.path);
  int rc = 0;
  try {
    fc->Open(p);
    PrintNotices();
    if (o.segment) {
      fc->put_CurrentSegment(*o.segment);
      PrintNotices();
    }
    if (o.cmd == "write") {
      // The points go in before the write call, so they are part of the converter's state when the
      // copy is made.
      for (const auto& [x, y] : o.defects) fc->AddDefectPoint(x, y);
      BSTR d = BstrFromUtf8(o.dest);
      try {
        if (o.blocks)
          fc->WriteVsff2(d, int16_t((*o.blocks)[0]), int32_t((*o.blocks)[1]), int16_t((*o.blocks)[2]),
                         int32_t((*o.blocks)[3]));
        else
          fc->WriteVsff(d, int32_t(o.positional[0]), int32_t(o.positional[1]));
      } catch (...) {
        // The destination string belongs to this block, so it is freed before the exception goes
        // on to the handlers below, which print the message.
        SysFreeString(d);
        throw;
      }
      SysFreeString(d);
    } else if (o.cmd == "defects") {
      for (const auto& [x, y] : o.defects) fc->AddDefectPoint(x, y);
      int16_t n = 0;
      // The count is read after the additions, so the list shows the points as the converter holds
      // them, not as they were typed.
      fc->get_NumDefectPoints(&n);
      std::printf("NumDefectPoints=%d\n", int(n));
      for (int16_t i = 0; i < n; ++i) {
        // -1 stands for a coordinate that the call did not write.
        int16_t x = -1, y = -1;
        fc->GetDefectPoint(i, &x, &y);
        std::printf("DefectPoint.%d=%d,%d\n", int(i), int(x), int(y));
      }
    } else {
      if (o.block) fc->put_CurrentBlock(*o.block);
      if (o.frame) fc->put_CurrentFrame(*o.frame);
      const int16_t x = int16_t(o.positional[0]), y = int16_t(o.positional[1]);
      int16_t v = 0, phase = 0;
      // Both calls fill the same two variables, so the first pair has to be printed before the
      // second call.
      fc->GetVsffPixel(x, y, &v, &phase);
      std::printf("VsffPixel=%d,%d\n", int(v), int(phase));
      fc->GetFpnPixel(x, y, &v, &phase);
      std::printf("FpnPixel=%d,%d\n", int(v), int(phase));
    }
  } catch (const kzvException& e) {
    Report(e);
    rc = 2;
  } catch (...) {
    // Range<T>::illegal for an empty range or an end block before the first.
    const std::type_info* t = abi::__cxa_current_exception_type();
    // These exceptions carry no kzvException text, so the type's readable name is printed. The
    // demangled name is allocated with malloc and has to go back through free, which accepts the
    // null of a failed lookup.
    int status = 0;
    char* name = t ? abi::__cxa_demangle(t->name(), nullptr, nullptr, &status) : nullptr;
    std::fprintf(stderr, "qxconv: %s\n", name ? name : "unknown exception");
    std::free(name);
    rc = 2;
  }
  SysFreeString(p);
  fc->Close();
  return rc;
}

// props, params and times: the member lines of the opened recording.
int Lines(IQxVsffFc* fc, const std::string& cmd, const DumpOptions& o) {
  BSTR p = BstrFromUtf8(o.path);
  int rc = 0;
  try {
    // Class, frame time and accuracy are set before Open, segment and block after it, since those
    // two choose within an opened recording.
    if (o.cls) fc->put_ConversionClass(*o.cls);
    if (o.frameTime) fc->put_FrameTime(*o.frameTime);
    if (o.accuracy) fc->put_QxTimeAccuracy(*o.accuracy);
    fc->Open(p);
    PrintNotices();
    if (o.segment) {
      fc->put_CurrentSegment(*o.segment);
      PrintNotices();
    }
    if (o.block) fc->put_CurrentBlock(*o.block);
    // Builds the whole text before writing it, so an exception on the way leaves standard output
    // empty. The last branch stands for times, as RunTool lets only these three names through.
    const std::string text = cmd == "props"    ? qxconv::PropsLines(fc)
                             : cmd == "params" ? qxconv::ParamsLines(fc)
                                               : qxconv::TimesLines(fc);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } catch (const kzvException& e) {
    Report(e);
    rc = 2;
  }
  SysFreeString(p);
  fc->Close();
  return rc;
}

// Runs one dialog member. Without a QApplication the converter shows
// nothing and answers -1, which is what a console client gets.
int Dialog(IQxVsffFc* fc, const std::string& path, const std::string& member, int16_t cls) {
  fc->put_ConversionClass(cls);
  BSTR p = BstrFromUtf8(path);
  try {
    fc->Open(p);
  } catch (const kzvException& e) {
    SysFreeString(p);
    Report(e);
    return 2;
  }
  SysFreeString(p);
  PrintNotices();
  // Stays -1 for ShowDefectFilter and LutSel=1, which hand nothing back, so they print as NAME=-1.
  int32_t val = -1;
  try {
    if (member == "CustomGainDlg") fc->CustomGainDlg(&val);
    else if (member == "CustomChromaDlg") fc->CustomChromaDlg(&val);
    else if (member == "CustomGammaDlg") fc->CustomGammaDlg(&val);
    else if (member == "CustomFilterDlg") fc->CustomFilterDlg(&val);
    else if (member == "FpnBlackOffsetDlg") fc->FpnBlackOffsetDlg(&val);
    else if (member == "CustomLutDlg") fc->CustomLutDlg(&val);
    else if (member == "ShowDefectFilter") fc->ShowDefectFilter();
    else if (member == "LutSel=1") fc->put_LutSel(1);
    else return Usage();
  } catch (const kzvException& e) {
    Report(e);
    return 2;
  }
  std::printf("%s=%d\n", member.c_str(), static_cast<int>(val));
  return 0;
}

}  // namespace

// Arguments are parsed before the converter is activated, so a usage error never creates the
// object. Each branch releases the one reference that Activate gave it.
static int RunTool(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "write" || cmd == "defects" || cmd == "probe") {
    EditOptions e;
    if (ParseEdit(argc, argv, e) != 0) return 1;
    int rc = 0;
    IQxVsffFc* fc = Activate(&rc);
    if (fc == nullptr) return rc;
    rc = Edit(fc, e);
    fc->Release();
    return rc;
  }
  if (cmd == "dialog") {
    // The class is optional but has a fixed place: either four arguments in all, or six with
    // --class fifth. Without it class 1 is used.
    if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--class") == 0)) return Usage();
    long n = 1;
    if (argc == 6 && !ParseInt(argv[5], INT16_MIN, INT16_MAX, &n)) return Usage();
    int rc = 0;
    IQxVsffFc* fc = Activate(&rc);
    if (fc == nullptr) return rc;
    rc = Dialog(fc, argv[2], argv[3], static_cast<int16_t>(n));
    fc->Release();
    return rc;
  }
  const bool lines = cmd == "props" || cmd == "params" || cmd == "times";
  if (cmd != "info" && cmd != "dump" && !lines) return Usage();
  DumpOptions o;
  o.path = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    // Every option here takes a value, so one at the very end is an error, and info takes no
    // options at all.
    if (i + 1 >= argc || cmd == "info") return Usage();
    const char* v = argv[++i];
    long n = 0;
    if (lines) {
      // times accepts neither class nor block, as it goes through the blocks itself.
      const bool withBlock = cmd != "times";
      if (a == "--class" && withBlock && ParseInt(v, INT16_MIN, INT16_MAX, &n)) o.cls = static_cast<int16_t>(n);
      else if (a == "--block" && withBlock && ParseInt(v, INT16_MIN, INT16_MAX, &n)) o.block = static_cast<int16_t>(n);
      else if (a == "--segment" && ParseInt(v, INT32_MIN, INT32_MAX, &n)) o.segment = static_cast<int32_t>(n);
      else if (a == "--frame-time" && ParseInt(v, INT16_MIN, INT16_MAX, &n)) o.frameTime = static_cast<int16_t>(n);
      else if (a == "--accuracy" && ParseInt(v, INT16_MIN, INT16_MAX, &n)) o.accuracy = static_cast<int16_t>(n);
      else return Usage();
      // Keeps the options of dump out of reach for the three line commands.
      continue;
    }
    if (a == "--frame" && ParseInt(v, INT32_MIN, INT32_MAX, &n)) {
      o.frame = static_cast<int32_t>(n);
    } else if (a == "--block" && ParseInt(v, INT16_MIN, INT16_MAX, &n)) {
      o.block = static_cast<int16_t>(n);
    } else if (a == "--segment" && ParseInt(v, INT32_MIN, INT32_MAX, &n)) {
      o.segment = static_cast<int32_t>(n);
    } else if (a == "--angle" && ParseInt(v, INT16_MIN, INT16_MAX, &n)) {
      o.angle = static_cast<int16_t>(n);
    } else if (a == "--class" && ParseInt(v, INT16_MIN, INT16_MAX, &n)) {
      o.cls = static_cast<int16_t>(n);
    } else if (a == "--out") {
      o.out = v;
    } else if (a == "--wb" && ParseInt(v, INT16_MIN, INT16_MAX, &n)) {
      o.wb = static_cast<int16_t>(n);
    } else if (a == "--set" && cmd == "dump") {
      const std::string set = v;
      const std::size_t eq = set.find('=');
      // Without '=' the whole text is the name and the value is empty. The test below demands the
      // sign for every name but SetFwb: "Gain=3" passes, while "Gain" and "SetFwb=" are both
      // refused.
      std::string name = set.substr(0, eq), value = eq == std::string::npos ? std::string() : set.substr(eq + 1);
      // Checked here, so an unknown name is a usage error before anything opens.
      if ((eq == std::string::npos) != (name == "SetFwb") || !ApplySet(nullptr, name, value)) return Usage();
      o.sets.emplace_back(std::move(name), std::move(value));
    } else if (a == "--bayer-out") {
      o.bayerOut = v;
    } else if (a == "--via" && (std::strcmp(v, "dib") == 0 || std::strcmp(v, "event") == 0)) {
      o.viaDib = std::strcmp(v, "dib") == 0;
    } else if (a == "--rect") {
      std::vector<int16_t> r;
      std::string s = v;
      std::size_t start = 0;
      // Reads up to five numbers, so that a fifth is seen and refused by the size test below
      // instead of being ignored.
      while (r.size() < 5) {
        std::size_t comma = s.find(',', start);
        std::string part = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ParseInt(part.c_str(), INT16_MIN, INT16_MAX, &n)) return Usage();
        r.push_back(static_cast<int16_t>(n));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      if (r.size() != 4) return Usage();
      o.rect = r;
    } else {
      return Usage();
    }
  }
  // Only dump writes a picture, so the other commands need no --out.
  if (cmd == "dump" && o.out.empty()) return Usage();

  int rc = 0;
  IQxVsffFc* fc = Activate(&rc);
  if (fc == nullptr) return rc;
  rc = cmd == "info" ? Info(fc, o.path) : lines ? Lines(fc, cmd, o) : Dump(fc, o);
  fc->Release();
  return rc;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("qxconv", [&] { return RunTool(argc, argv); });
}
