/*
 * Renders the state of a converter object as NAME=value lines that can be compared as text.
 * Property values go through GetLine and IDispatch::Invoke, while methods with several results are
 * called directly inside Guarded; both turn a converter exception into "error CODE", so one
 * failing member does not cut off the lines after it. The property lines follow the order of the
 * .def table, filtered by two identifier lists. TimesLines also moves the object's current block
 * as it walks the recording, so the earlier selection may be gone afterwards.
 */
#include "member_lines.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "zen/com/kzvException.h"

using namespace zen::com;
using namespace zen::qxfc;

namespace qxconv {

namespace {

struct Member {
  int id;
  const char* name;
};

// Every property with a get, in dispatch-identifier order.
const std::vector<Member>& Properties() {
  // The .def file is expanded with macros that keep the two kinds of readable property and drop
  // arguments and methods. The table is built once, on first use, and its order sets the order of
  // the printed lines.
  static const std::vector<Member> all = [] {
    std::vector<Member> v;
#define QX_ARG(kind, name)
#define QX_GET(id, name, T) v.push_back({id, #name});
#define QX_GETPUT(id, name, T) v.push_back({id, #name});
#define QX_METHOD(id, name, ...)
#include "zen/qxfc/iqxvsfffc.def"
#undef QX_METHOD
#undef QX_GETPUT
#undef QX_GET
#undef QX_ARG
    return v;
  }();
  return all;
}

bool InList(int id, std::initializer_list<int> ids) {
  for (int i : ids)
    if (i == id) return true;
  return false;
}

// Metadata and time properties (NumAECRecords comes last with its status).
bool IsPropsMember(int id) {
  // An identifier missing from this list and from the one below is not printed, so a new property
  // in the .def file shows up only once it is added to one of them.
  return InList(id, {3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,
                     21,  23,  24,  25,  26,  27,  64,  68,  69,  73,  91,  92,  94,  95,  98,  113, 117, 119,
                     120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 133, 134, 135, 138, 139, 140,
                     141, 143, 144, 145, 146, 147, 148, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162,
                     163, 164, 166, 167, 168, 171, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191});
}

bool IsParamsMember(int id) {
  return InList(id, {30, 31, 32, 33, 34, 35, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54,
                     58, 59, 61, 62, 65, 70, 71, 72, 74, 75, 83, 84, 87, 102, 103, 104, 105, 109, 111, 170, 174,
                     175, 176});
}

std::string Double(double v) {
  // 17 significant digits are enough to restore any double exactly, so texts are equal when the
  // values are; the longest such text, about 24 characters, fits the buffer.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string Line(const std::string& name, const std::string& value) { return name + "=" + value + "\n"; }

// A call through the virtual table: its text, or "error CODE".
std::string Guarded(const std::function<std::string()>& call) {
  // Only converter exceptions become text; any other type passes on to the caller.
  try {
    return call();
  } catch (const kzvException& e) {
    return "error " + std::to_string(e.GetCode());
  }
}

std::string TakeText(BSTR& s) {
  // The text is copied out before the string is freed, and the caller's pointer is cleared so that
  // it cannot be freed twice.
  std::string t = Escape(Utf8FromBstr(s));
  SysFreeString(s);
  s = nullptr;
  return t;
}

}  // namespace

std::string Escape(std::string_view utf8) {
  // Escaping the backslash itself keeps the result unambiguous, and escaping line breaks keeps a
  // value on its line. The loop works on unsigned bytes, so UTF-8 text falls in the range above
  // 0x7F: the two bytes C3 A9 come out as \xC3\xA9.
  std::string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == 0) {
      out += "\\0";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string GetLine(IQxVsffFc* fc, int dispid) {
  DISPPARAMS none;
  VARIANT result;
  EXCEPINFO ex;
  uint32_t argErr = 0;
  const HRESULT hr = fc->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, &ex,
                                &argErr);
  std::string text;
  // DISP_E_EXCEPTION is itself a failure code, so it has to be tested before FAILED or the
  // converter's own error number would be lost. ClearExcepInfo then releases the strings held in
  // ex.
  if (hr == DISP_E_EXCEPTION) {
    text = "error " + std::to_string(ex.wCode);
    ClearExcepInfo(&ex);
    return text;
  }
  if (FAILED(hr)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "hresult 0x%08" PRIX32, static_cast<uint32_t>(hr));
    return buf;
  }
  switch (result.vt) {
    case VT_EMPTY: text = "unset"; break;
    case VT_I2: text = std::to_string(result.iVal); break;
    case VT_UI2: text = std::to_string(result.uiVal); break;
    case VT_I4: text = std::to_string(result.lVal); break;
    case VT_R8: text = Double(result.dblVal); break;
    // Widened to double, so the digits show the float's exact value: 0.1f prints as
    // 0.10000000149011612.
    case VT_R4: text = Double(result.fltVal); break;
    case VT_BSTR: text = Escape(Utf8FromBstr(result.bstrVal)); break;
    default: text = "vartype " + std::to_string(result.vt); break;
  }
  // Frees a string result, which is possible only now that its text has been copied.
  VariantClear(&result);
  return text;
}

std::string PropsLines(IQxVsffFc* fc) {
  std::string out;
  for (const Member& m : Properties())
    if (IsPropsMember(m.id)) out += Line(m.name, GetLine(fc, m.id));
  int16_t n = -1;
  HRESULT hr = S_OK;
  const std::string count = Guarded([&] {
    hr = fc->get_NumAECRecords(&n);
    return std::to_string(n) + (hr == S_OK ? " S_OK" : " S_FALSE");
  });
  out += Line("NumAECRecords", count);
  // Runs one index past the count on purpose of the bound: a count of 2 asks for 0, 1 and 2, and a
  // count of 0 or -1 still asks for 0. The answer to an index beyond the records is thus part of
  // the output.
  for (int i = 0; i <= std::max<int>(n, 0); ++i) {
    out += Line("GetAERecord." + std::to_string(i), Guarded([&] {
                  int32_t b = 0, e = 0, num = 0, den = 0;
                  const HRESULT r = fc->GetAERecord(static_cast<int16_t>(i), &b, &e, &num, &den);
                  return std::to_string(b) + "," + std::to_string(e) + "," + std::to_string(num) + "," +
                         std::to_string(den) + (r == S_OK ? " S_OK" : " S_FALSE");
                }));
  }
  return out;
}

std::string ParamsLines(IQxVsffFc* fc) {
  std::string out;
  for (const Member& m : Properties())
    if (IsParamsMember(m.id)) out += Line(m.name, GetLine(fc, m.id));
  out += Line("GetInputGain", Guarded([&] {
                float r = 0, g = 0, b = 0;
                fc->GetInputGain(&r, &g, &b);
                return Double(r) + "," + Double(g) + "," + Double(b);
              }));
  out += Line("GetAwbSamplePos", Guarded([&] {
                int16_t x = 0, y = 0;
                fc->GetAwbSamplePos(&x, &y);
                return std::to_string(x) + "," + std::to_string(y);
              }));
  out += Line("GetAwbSampleRange", Guarded([&] {
                int16_t w = 0, h = 0;
                fc->GetAwbSampleRange(&w, &h);
                return std::to_string(w) + "," + std::to_string(h);
              }));
  return out;
}

std::string TimesLines(IQxVsffFc* fc) {
  std::string out;
  out += Line("RecordedTime", GetLine(fc, 13));
  out += Line("BlockInfo", GetLine(fc, 91));
  out += Line("BlockPlayRange", GetLine(fc, 98));
  int16_t blocks = 0;
  try {
    // If even the block count fails, the three lines already gathered are the whole result.
    fc->get_NumBlocks(&blocks);
  } catch (const kzvException&) {
    return out;
  }
  for (int16_t b = 0; b < blocks; ++b) {
    int32_t first = 0, last = -1;
    try {
      // The open selects block 0 even when its first frame does not load.
      int16_t now = -1;
      fc->get_CurrentBlock(&now);
      if (now != b) fc->put_CurrentBlock(b);
      // The selection is read back because a block that cannot be selected may leave the old one
      // in place; its range would then be printed under the wrong number.
      fc->get_CurrentBlock(&now);
      if (now != b) continue;  // not a play block
      fc->get_RecordedBegin(&first);
      fc->get_RecordedEnd(&last);
    } catch (const kzvException&) {
      continue;
    }
    // The counter is 64 bits wide because last may be INT32_MAX, where a 32-bit one would overflow
    // instead of passing the end.
    for (int64_t f64 = first; f64 <= last; ++f64) {
      const int32_t f = static_cast<int32_t>(f64);
      // Each part of the line has its own guard, so an error fills only its own column and the
      // others still print.
      std::string line = Guarded([&] {
        BSTR t = nullptr;
        int32_t num = 0, den = 0;
        fc->GetFrameTime2(b, f, &t, &num, &den);
        return TakeText(t) + " " + std::to_string(num) + "/" + std::to_string(den);
      });
      line += " | " + Guarded([&] {
        BSTR s = nullptr, m = nullptr, e = nullptr;
        fc->GetFrameTime(b, f, &s, &m, &e);
        return TakeText(s) + " | " + TakeText(m) + " | " + TakeText(e);
      });
      line += " | status " + Guarded([&] {
        int16_t st = 0;
        fc->GetTimeStampStatus(b, f, &st);
        return std::to_string(st);
      });
      line += " | stamp " + Guarded([&] {
        int16_t len = 0;
        // Passes null for the data, as only the length is printed.
        fc->GetTimeStampData(b, f, &len, nullptr);
        return std::to_string(len);
      });
      out += Line("time." + std::to_string(b) + "." + std::to_string(f), line);
    }
  }
  return out;
}

}  // namespace qxconv
