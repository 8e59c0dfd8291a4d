// The recording-metadata, frame-time, conversion-parameter and white-balance
// members: an Invoke sweep over every series, and the members' own vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeFc.h"
#include "MagzGen.h"
#include "ObjectTestSupport.h"
#include "QxVsffFc.h"
#include "pipeline/KRDFc.h"
#include "VsffGen.h"
#include "timestamp_status.h"
#include "trigger_move.h"
#include "vsff/IVSFF.h"
#include "zen/qxfc/dispatch.h"

using namespace zen::com;
using namespace zen::qxfc;
using qxfc_impl::Series;

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as stored, so two results of this function can be compared to show
// that a file stayed the same or changed.
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------ recordings

void PutBE(uint8_t* p, std::size_t off, uint64_t v, int bytes) {
  // The most significant byte goes first: v = 256 with bytes = 4 is shifted by 24, 16, 8 and 0 and
  // stored as 00 00 01 00. Bits above the requested width are dropped, so a caller can pass a
  // negative number cast to its unsigned type.
  for (int i = 0; i < bytes; ++i) p[off + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// Changes one section's payload of a recording written without checksums.
void PatchSection(const std::string& path, const char* tag, const std::function<void(uint8_t*)>& change) {
  // The offset is counted from the start of the file, so it indexes the whole byte vector read
  // below. The reader is a temporary that is gone at the end of this statement, before the file is
  // written again.
  const uint64_t at = IVSFF(path, false).FindSection(VsffTag(tag)).offset;
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The callback gets a pointer to the first payload byte, so the offsets used in the tests count
  // from the start of the section, not of the file. It gets no length: the caller has to stay
  // within the section it named.
  change(&bytes[at]);
  // The whole file is written back with its length unchanged, so every section keeps its place.
  // Just the payload bytes touched by the callback differ.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A raw image file of 8-bit samples, frames numbered from 0.
std::string WriteRaw(const fs::path& path, int width, int height, int frames) {
  // The vector starts as the 256 header bytes, all zero, and the samples are appended behind them.
  // Header fields must therefore be set by index and stay below 256.
  std::vector<uint8_t> h(256, 0);
  std::memcpy(h.data(), "vemRAWIM", 8);
  std::memcpy(h.data() + 8, "MMMM", 4);
  std::memcpy(h.data() + 20, "raw1", 4);
  // One byte per sample, so this is also the number of bytes the loop below appends for each
  // frame.
  const uint32_t length = uint32_t(width * height);
  PutBE(h.data(), 24, 256, 4);
  PutBE(h.data(), 32, uint32_t(frames), 4);
  PutBE(h.data(), 36, uint32_t(width), 4);
  PutBE(h.data(), 40, uint32_t(height), 4);
  PutBE(h.data(), 44, length, 4);
  h[49] = 2;
  // Both the frame and the position enter the value, so neighbouring frames differ: sample 2 is 6
  // in frame 0 and 5 + 6 = 11 in frame 1. The remainder keeps it in one byte.
  for (int f = 0; f < frames; ++f)
    for (uint32_t k = 0; k < length; ++k) h.push_back(static_cast<uint8_t>((5 * f + 3 * k) % 256));
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // returned path names a complete file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h.data()),
                                              static_cast<std::streamsize>(h.size()));
  return path.string();
}

// A library converter for the ratio group: R/G and B/G are the channel gains
// divided by G, and back with G = 1.
class RatioFc : public FakeFc {
 public:
  // The body runs after the base constructor, so kind is 2 whatever the FakeFc settings made of
  // it.
  explicit RatioFc(const qxfc_impl::ConverterInputs& in) : FakeFc(in) { kind = 2; }
  // For the gains (1, 1, 2) this gives rg = 1 and bg = 2. The caller's G must not be zero, since
  // both results are divided by it.
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override {
    ++rgbCalls;
    rg = r / g;
    bg = b / g;
    return true;
  }
  // The common scale is lost on the way through the ratios: (2, 4, 2) becomes 0.5 and 0.5, and
  // comes back as (0.5, 1, 0.5). The ratios themselves are preserved.
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override {
    ++rbCalls;
    r = rg;
    g = 1.0;
    b = bg;
    return true;
  }
  // The counters are static because the converters are created by the installed maker and a test
  // may never hold the instance that was asked. They run on across instances, so a test sets the
  // one it reads to 0 first.
  static inline int rgbCalls = 0, rbCalls = 0;
};

// Logs the parameter calls that must come in a given order.
class LoggingFc : public FakeFc {
 public:
  using FakeFc::FakeFc;
  // The entry is written before the base is called, so the log holds the calls in the order in
  // which they reached the converter.
  void SetGain(int code) override {
    log.push_back("SetGain " + std::to_string(code));
    FakeFc::SetGain(code);
  }
  int16_t SetLutSel(int16_t v) override {
    log.push_back("SetLutSel " + std::to_string(v));
    return FakeFc::SetLutSel(v);
  }
  void SetEnh(int v) override {
    log.push_back("SetEnh " + std::to_string(v));
    FakeFc::SetEnh(v);
  }
  // One log for all instances of the class. It also holds what opening a recording logged, so a
  // test clears it just before the calls it wants to see.
  static inline std::vector<std::string> log;
};

// Installs Fc as the converter of one series and conversion class for the lifetime of the Cell and
// puts the former maker back afterwards. A Cell has to exist before the object needs that
// converter. Cells for the same series and class may be nested, since they end in the reverse
// order of their creation. Do not copy one: each copy would restore the maker again.
template <class Fc>
class Cell {
 public:
  // The settings and the two counters are static members of FakeFc, not of the cell. A later Cell
  // therefore replaces the settings of an earlier one and sets the counters back to 0, whatever
  // series it is for. Tests with several cells that need special settings pass the same ones to
  // each, or create the cell that needs them last.
  Cell(Series series, int cls, FakeFcSettings settings = {}) : series_(series), cls_(cls) {
    FakeFc::next = settings;
    FakeFc::setImageCalls = FakeFc::convCalls = 0;
    // The lambda captures nothing; Fc is fixed by the template. The returned maker may be empty,
    // and it is kept as it is for the destructor.
    previous_ = qxfc_impl::SetConverterMaker(
        series, cls, [](const qxfc_impl::ConverterInputs& in) { return std::unique_ptr<BaseFc>(new Fc(in)); });
  }
  ~Cell() { qxfc_impl::SetConverterMaker(series_, cls_, previous_); }

 private:
  Series series_;
  int cls_;
  qxfc_impl::ConverterMaker previous_;
};

// Gives each test its own directory and the steps most of them share: install Cells, write a
// recording with Rec, change raw bytes with PatchSection, open it with Opened and ask the members.
// The patch comes before the open in these tests, so the object sees the changed file from the
// start.
class Members : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = FreshTestDir("qxmembers"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Checksums are switched off whatever the caller asked for, because PatchSection changes payload
  // bytes without computing new ones. Calling it twice with the same name replaces the first file,
  // which the loops over cases rely on.
  std::string Rec(VsffGenOptions o, const std::string& name = "rec.vsf") {
    o.crc = false;
    const std::string path = (dir_ / name).string();
    WriteSyntheticVsff(path, o);
    return path;
  }
  // The conversion class is put before the open, so that the converter made for the recording is
  // the one of that class. A failed open is reported with EXPECT because the ASSERT macros cannot
  // be used in a function that returns a value; the object is then returned all the same. CodeOf
  // gives -1 when nothing was thrown.
  ObjectPtr Opened(const std::string& path, int16_t cls = 1) {
    ObjectPtr obj = NewObject();
    obj->put_ConversionClass(cls);
    BSTR p = BstrFromUtf8(path);
    std::string msg;
    const int code = CodeOf([&] { obj->Open(p); }, &msg);
    SysFreeString(p);
    EXPECT_EQ(code, -1) << path << ": " << msg;
    return obj;
  }
  // Takes over the string and frees it. The caller must not use or free the pointer afterwards,
  // which lets the tests pass the output of a member straight in.
  static std::string Text(BSTR s) {
    std::string t = Utf8FromBstr(s);
    SysFreeString(s);
    return t;
  }
  template <class M>
  static std::string Get(qxfc_impl::CQxVsffFc* obj, M member) {
    // The result code of the member is not looked at. A test that depends on it has to call the
    // member itself.
    BSTR v = nullptr;
    (obj->*member)(&v);
    return Text(v);
  }

  // Removed with everything in it after each test, so files need unique names only within one
  // test.
  fs::path dir_;
};

// ------------------------------------------------------------ Invoke sweep

using MemberTable::A;
using MemberTable::Row;
using MemberTable::Rows;

// The members of the recording-metadata, frame-time, parameter and
// white-balance groups (the dialog CustomLutDlg excepted).
const std::set<DISPID>& GroupIds() {
  // The sweep skips every row whose id is not listed here, so a new member of these groups is not
  // tested until its id is added. The id alone decides: a get row and a put row with the same id
  // are both taken.
  static const std::set<DISPID> ids = {
      // metadata
      3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 64, 68, 69, 73, 91, 92,
      94, 95, 98, 113, 117, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 133, 134, 138, 139, 140,
      141, 143, 144, 145, 146, 147, 148, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 166, 168,
      180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,
      // times
      13, 119, 171, 142, 151, 149, 150, 167, 135, 169, 177, 178,
      // parameters
      30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 58, 59,
      61, 62, 65, 70, 71, 72, 74, 75, 102, 109, 111, 170, 174, 175, 176,
      // white balance
      56, 57, 60, 83, 84, 85, 86, 87, 89, 103, 104, 105};
  return ids;
}

// What one Invoke call answered. The two texts are copies, but result still belongs to the caller,
// who has to clear it with VariantClear.
struct MemberOutcome {
  HRESULT hr = S_OK;
  uint16_t wCode = 0;
  std::string source, description;
  VARIANT result;
};

// Calls one member through IDispatch with arguments made up from its table row: none for a get, a
// single value of the property's type for a put, and one per listed parameter for a method.
// By-reference arguments point into the local arrays, so their values are gone on return; the
// result and the exception details are handed back.
MemberOutcome InvokeOn(IQxVsffFc* obj, const Row& row) {
  MemberOutcome out;
  std::vector<VARIANT> args;
  int32_t longs[8] = {};
  int16_t shorts[8] = {};
  float floats[8] = {};
  BSTR bstrs[8] = {};
  // Next free slot of each array, so that two by-reference parameters of the same type do not
  // share storage. A method may have up to eight of each type.
  int nl = 0, ns = 0, nf = 0, nb = 0;
  uint16_t flags = DISPATCH_METHOD;
  // Declared out here rather than in the put branch because params keeps its address until Invoke
  // has run.
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  if (row.kind == MemberKind::Get) {
    flags = DISPATCH_PROPERTYGET;
  } else if (row.kind == MemberKind::Put) {
    flags = DISPATCH_PROPERTYPUT;
    VARIANT v;
    v.vt = row.propType;
    args.push_back(v);
    // IDispatch requires the new value of a property put to be a named argument with the id
    // DISPID_PROPERTYPUT. It is the only named argument passed in the sweep.
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  } else {
    for (A a : row.args) {
      VARIANT v;
      switch (a) {
        case A::InLong: case A::InInt: v.vt = VT_I4; break;
        case A::InShort: v.vt = VT_I2; break;
        case A::InFloat: v.vt = VT_R4; v.fltVal = 1.0f; break;
        case A::InBstr: v.vt = VT_BSTR; break;
        case A::RefLong: v.vt = VT_BYREF | VT_I4; v.plVal = &longs[nl++]; break;
        case A::RefShort: v.vt = VT_BYREF | VT_I2; v.piVal = &shorts[ns++]; break;
        case A::RefFloat: v.vt = VT_BYREF | VT_R4; v.pfltVal = &floats[nf++]; break;
        case A::RefBstr: v.vt = VT_BYREF | VT_BSTR; v.pbstrVal = &bstrs[nb++]; break;
        // A buffer travels as a pointer in a 64-bit integer, and the sweep passes a null one.
        // Members must cope with it; SetTimeStampData on a stamped recording is expected to refuse
        // it with code 215.
        case A::Buffer: v.vt = VT_I8; v.llVal = 0; break;
        // The return value takes no place among the arguments; it arrives in out.result. The
        // continue goes on with the next parameter, past the insert below.
        case A::RetLong: continue;
      }
      // IDispatch expects the arguments last to first, so each one is put in front: parameters a,
      // b, c end up as c, b, a.
      args.insert(args.begin(), v);
    }
  }
  // Taken only now because inserting into the vector may move its storage.
  params.rgvarg = args.empty() ? nullptr : args.data();
  params.cArgs = static_cast<uint32_t>(args.size());
  EXCEPINFO ex;
  uint32_t argErr = 0;
  out.hr = obj->Invoke(row.id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.result, &ex, &argErr);
  out.wCode = ex.wCode;
  // The texts must be copied before ClearExcepInfo frees the strings they come from.
  out.source = Utf8FromBstr(ex.bstrSource);
  out.description = Utf8FromBstr(ex.bstrDescription);
  ClearExcepInfo(&ex);
  // VariantClear does not free what a by-reference variant points to, so strings that a member
  // stored in bstrs are released by the loop below.
  for (auto& v : args) VariantClear(&v);
  for (BSTR b : bstrs) SysFreeString(b);
  return out;
}

// Property rows get the prefix "get " or "put " and methods stand alone, as in "put TriggerFrame"
// and "GetAERecord". The prefix is needed because a property's get and put share its name, and the
// sweep makes exceptions for one of them only.
std::string MemberKey(const Row& r) {
  return std::string(r.kind == MemberKind::Get ? "get " : r.kind == MemberKind::Put ? "put " : "") + r.name;
}

std::string TextOf(const VARIANT& v) { return v.vt == VT_BSTR ? Utf8FromBstr(v.bstrVal) : "<not text>"; }

// Opens one recording per fixture and calls every selected member on it through Invoke. The rule
// is S_OK with a result of the type the table names; the exceptions are listed by key inside the
// loop. One object serves all rows of a fixture, so a put in one row is still in effect in the
// rows after it. The texts are collected on the way and checked after the loop.
TEST_F(Members, InvokeSweepOverEverySeries) {
  // Describes one recording and how it is opened. A null device and an empty recMethod leave the
  // generator's defaults, cls is the conversion class, stamped adds time stamps and ply0 the PLY0
  // section. The name matters too: the checks below decide by it which answers to expect.
  struct Fixture {
    const char* name;
    const char* series;
    const char* device;
    int height;
    int cls;
    bool stamped, ply0;
    std::optional<int> recMethod;
  } fixtures[] = {
      {"qx", "qx", nullptr, 16, 1, false, false, {}},
      {"qx ply0", "qx", nullptr, 16, 1, false, true, {}},
      {"qxm3", "qx", "qxm3", 240, 1, false, false, {}},
      {"qxj8", "qx", "qxj8", 16, 1, false, false, {}},
      {"t3", "t3", nullptr, 16, 1, false, false, {}},
      {"vqe3", "t3", "vqe3", 16, 1, false, false, {}},
      {"vq1", "vq1", nullptr, 16, 1, false, false, {}},
      {"vq4", "vq", "vq4 ", 16, 1, true, false, {}},
      {"vq4 tm4", "vq", "vq4 ", 16, 1, true, false, 6},
      {"vq2", "vq", "vq2 ", 16, 1, false, false, {}},
      {"vq6", "vq", "vq6 ", 16, 1, false, false, {}},
      {"z8", "z8", nullptr, 16, 2, false, false, {}},
      {"jo", "jo", nullptr, 16, 1, false, false, {}},
      {"vd6", "vd6", nullptr, 240, 1, false, false, {}},
      {"raw", "raw", nullptr, 16, 1, false, false, {}},
  };
  FakeFcSettings small;
  small.packedBytes = 16;  // every fixture's frame holds it
  // Both arrays stay in scope for the whole test, so the fakes serve every fixture. All cells get
  // the same settings because the last one created decides for all of them.
  Cell<FakeFc> cells[] = {{Series::Qx, 1, small}, {Series::QxTov, 1, small}, {Series::T3, 1, small},
                          {Series::Vq, 1, small}, {Series::Jo, 1, small},    {Series::Raw, 1, small}};
  // The library cells: Z8's converter, and the temporary converter that
  // turns processor gains into ratios.
  Cell<RatioFc> library[] = {{Series::Z8, 2, small}, {Series::Qx, 2, small}, {Series::T3, 2, small},
                             {Series::Jo, 2, small}};
  // The arrays are used through their constructors and destructors alone; the casts keep the
  // compiler from reporting them as unused.
  static_cast<void>(cells);
  static_cast<void>(library);
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::string path;
    if (std::string(f.series) == "raw") {
      // A raw file has its own layout, so it does not go through the VSFF generator, and the
      // remaining fixture fields do not apply to it.
      path = WriteRaw(dir_ / "rec.raw", 64, 16, 3);
    } else {
      VsffGenOptions o;
      o.series = f.series;
      if (f.device) o.device = f.device;
      o.height = f.height;
      o.frames = 6;
      o.ply0 = f.ply0;
      o.recMethod = f.recMethod;
      if (f.stamped) {
        o.version = 0x10001;
        o.word36 = 1;
        o.stampDay = std::array<int, 3>{2, 3, 0};
      }
      path = Rec(o);
    }
    ObjectPtr obj = Opened(path, static_cast<int16_t>(f.cls));
    const std::string name = f.name;
    const bool jo = name == "jo" || name == "vd6";
    std::map<std::string, std::string> texts;
    for (const Row& row : Rows()) {
      if (!GroupIds().count(row.id)) continue;
      MemberOutcome o = InvokeOn(static_cast<IQxVsffFc*>(obj.get()), row);
      const std::string key = MemberKey(row);
      if (key == "put TriggerFrame") {
        // Refused by the member on Jo recordings and raw files; elsewhere by
        // the move: 100 without PLY0 (or without a move installed), the
        // write error on a file opened for reading.
        EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
        // The z8 recording counts as one with PLY0 although its fixture does not ask for it. The
        // VsffStatus check further down makes the same exception.
        const bool ply0 = f.ply0 || name == "z8";
        if (jo || name == "raw") {
          EXPECT_EQ(o.wCode, 100);
          EXPECT_EQ(o.description, "Not support operation.");
        } else {
          EXPECT_TRUE(o.wCode == 100 || (ply0 && o.wCode == 7)) << o.wCode;
        }
        continue;
      }
      if (key == "SetTimeStampData" && f.stamped) {
        // A null record is refused and said so.
        EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(o.wCode, 215);
        EXPECT_EQ(o.description, "time stamp not stored.");
        continue;
      }
      // These two may answer S_FALSE, which means that the recording offers no automatic exposure
      // table. For the record count the get branch below goes further and demands S_FALSE together
      // with -1.
      const bool aeNone = key == "get NumAECRecords" || key == "GetAERecord";
      EXPECT_TRUE(o.hr == S_OK || (aeNone && o.hr == S_FALSE))
          << key << " hr " << std::hex << o.hr << std::dec << " code " << o.wCode << " " << o.description;
      if (row.kind == MemberKind::Get) {
        // These getters succeed without giving a value, so the result variant keeps VT_EMPTY. For
        // Space1 and the AutoExposure of Jo, direct calls in a later test show the same thing as a
        // caller's variable left as it was passed.
        const bool unset = key == "get Space1" || (jo && key == "get AutoExposure") ||
                           key == "get CustomLutMin" || key == "get CustomLutMax" || key == "get CustomLutGamma";
        EXPECT_EQ(o.result.vt, unset ? VARTYPE(VT_EMPTY) : row.propType) << key;
        if (o.result.vt == VT_BSTR) texts[row.name] = TextOf(o.result);
        if (key == "get NumAECRecords") {
          EXPECT_EQ(o.result.iVal, -1) << key;
          EXPECT_EQ(o.hr, S_FALSE) << key;
        }
        // The expected status is 1 for a recording with PLY0 and 0 for one without.
        if (key == "get VsffStatus") { EXPECT_EQ(o.result.lVal, f.ply0 || name == "z8" ? 1 : 0) << key; }
      }
      VariantClear(&o.result);
    }
    // The answers of the series that do not have the datum.
    const bool vq = name.rfind("vq", 0) == 0 && name != "vqe3";
    // The name vqe3 also starts with "vq" but belongs to a t3 recording. It is excluded from the
    // flag above and must give the empty answers like the other series.
    if (!vq) {
      for (const char* t : {"BBValid", "CameraSync", "CamHeadDrpPort", "CamHeadType", "CamHeadNo", "FrameStraddling",
                            "VariableFrameRate", "CameraTimeType", "ImageTrigMode", "ImageTrigLevel",
                            "ESTModeJ1EST1Polar", "ESTModeJ3EST2Polar", "FTimeMode"})
        EXPECT_EQ(texts[t], "") << t;
    }
    if (jo || name == "z8" || name == "raw") { EXPECT_EQ(texts["RecMethod"], ""); }
    if (!vq && name.rfind("qx", 0) != 0) { EXPECT_EQ(texts["ExposureTimming"], ""); }
    if (name == "qx") { EXPECT_EQ(texts["RecMethod"], "NORMAL"); }
    if (vq) { EXPECT_NE(texts["ImageTrigLevel"], ""); }
    if (!(vq || name.rfind("qx", 0) == 0)) {
      // The pointers are compared, not the texts: the member must neither replace nor free the
      // string it was given. Since keep is just a second name for the same string, it is freed
      // once.
      BSTR untouched = BstrFromUtf8("as passed");
      BSTR keep = untouched;
      int32_t num = 5, den = 5;
      EXPECT_EQ(obj->GetFrameTime2(0, 0, &untouched, &num, &den), S_OK);
      EXPECT_EQ(untouched, keep);
      EXPECT_EQ(num, -1);
      EXPECT_EQ(den, -1);
      SysFreeString(untouched);
    }
  }
}

// ------------------------------------------------------------ metadata vectors

TEST_F(Members, IdentityTextsOfQxAndJo) {
  // The same numbers are read differently by series. 66051 is 0x010203 and 658176 is 0x0A0B00; the
  // top byte goes before the point, the middle byte after it with two digits, and the low byte is
  // not shown. Qx prints decimal, 10.11, and Jo hexadecimal, a.0b. The id 65 is a number for Qx
  // and the character A for Jo.
  Cell<FakeFc> qx(Series::Qx, 1), jo(Series::Jo, 1);
  struct Case {
    const char* series;
    uint32_t version;
    int16_t id;
    const char* versionText;
    const char* idText;
  } cases[] = {
      {"qx", 66051, 65, "1.02", "65"},
      {"qx", 658176, 65, "10.11", "65"},
      {"jo", 66051, 65, "1.02", "A"},
      {"jo", 658176, 65, "a.0b", "A"},
      {"jo", 66051, 0, "1.02", ""},  // a zero byte is no character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.series) + " " + std::to_string(c.version));
    VsffGenOptions o;
    o.series = c.series;
    const std::string path = Rec(o);
    // Each series keeps these fields at its own place in GENP. Qx has the version as four bytes at
    // 64; Jo has the two shown parts as single bytes at 160 and 161, so for 658176 the bytes 0x0A
    // and 0x0B are written there.
    PatchSection(path, "GENP", [&](uint8_t* g) {
      if (std::string(c.series) == "qx") {
        PutBE(g, 64, c.version, 4);
        PutBE(g, 86, uint16_t(c.id), 2);
        PutBE(g, 292, 0xFFFFFFFEu, 4);  // memory size: sign-extended
      } else {
        g[160] = uint8_t(c.version >> 16);
        g[161] = uint8_t(c.version >> 8);
        PutBE(g, 184, uint16_t(c.id), 2);
      }
    });
    ObjectPtr obj = Opened(path);
    auto* o2 = obj.get();
    EXPECT_EQ(Get(o2, &qxfc_impl::CQxVsffFc::get_DrpVersion), c.versionText);
    EXPECT_EQ(Get(o2, &qxfc_impl::CQxVsffFc::get_DrpId), c.idText);
    if (std::string(c.series) == "qx") { EXPECT_EQ(Get(o2, &qxfc_impl::CQxVsffFc::get_MemorySize), "-2"); }
    int32_t version = 0;
    obj->get_VSFFVersion(&version);
    // This is the same for every case: the version patched into GENP has no influence on it.
    EXPECT_EQ(version, 0x10000);
    EXPECT_EQ(Get(o2, &qxfc_impl::CQxVsffFc::get_VSFFLength), std::to_string(fs::file_size(path)));
  }
}

// Every scene of a magazine is a Jo recording to the members that ask: the
// identity texts, the shutter and automatic exposure answer as for the scene's
// own Jo file, and the processor classes' white-balance gains convert through
// the Jo library converter.
TEST_F(Members, MagazineScenesAnswerAsJoRecordings) {
  // The library is found beside the registered module.
  ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  ASSERT_EQ(std::system((std::string(ZEN_ZREGSVR) + " " + QX_MODULE + " >/dev/null 2>&1").c_str()), 0);
  magzgen::Options m;
  // The same three scene descriptions that the MagazineOracle tests pass to magzgen.py, here built
  // in process.
  for (const char* a : {"jo", "Jo,w=128,h=32", "dav7"}) {
    magzgen::Scene s;
    std::string err;
    ASSERT_TRUE(magzgen::ParseScene(a, s, err)) << err;
    m.scenes.push_back(s);
  }
  const auto bytes = magzgen::Build(m);
  const std::string path = (dir_ / "m.vsf").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // What the same scenes give as Jo files (magzgen.py --vsf-dir, qxconv props).
  const struct {
    const char* id;
    int32_t shutter;
  } scenes[] = {{"A", -9}, {"B", -9}, {"C", 0}};
  // Each conversion class opens the magazine once and steps through the scenes on that one object.
  // An id or shutter kept from the previous scene would therefore show up as a mismatch.
  for (int16_t cls : {0, 1, 2}) {
    ObjectPtr obj = Opened(path, cls);
    for (int32_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << "class " << cls << " scene " << k);
      ASSERT_EQ(CodeOf([&] { obj->put_CurrentSegment(k); }), -1);
      EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_DrpId), scenes[k].id);
      EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_DrpVersion), "0.00");
      // A value no scene has, so a member that answers S_OK without storing anything is noticed
      // here. For the automatic exposure below the same value shows the opposite, that nothing was
      // stored.
      int32_t shutter = 77;
      EXPECT_EQ(obj->get_ShutterSpeed(&shutter), S_OK);
      EXPECT_EQ(shutter, scenes[k].shutter);
      int16_t ae = 77;
      EXPECT_EQ(obj->get_AutoExposure(&ae), S_OK);
      EXPECT_EQ(ae, 77);  // left as passed, as for a Jo file
      std::string message;
      // The gains are set one after the other on the same scene, and the code matters here, not
      // the resulting values: -1 means that the library converter was found and used. That is why
      // the module is registered at the start.
      EXPECT_EQ(CodeOf([&] { obj->put_WBGainR2(1.5); }, &message), -1) << message;
      EXPECT_EQ(CodeOf([&] { obj->put_WBGainG2(1.0); }, &message), -1) << message;
      EXPECT_EQ(CodeOf([&] { obj->put_WBGainB2(0.75); }, &message), -1) << message;
    }
  }
  ::unsetenv("ZENTARO_REGISTRY");
}

// Covers sizes at two sensor angles, row padding, and the ranges of recordings with two blocks and
// with one. FramePixcels holds the width in the upper and the height in the lower 16 bits: 1280 *
// 65536 + 1024 = 83887104. Turned by 90 degrees the two change places: 1024 * 65536 + 1280 =
// 67110144.
TEST_F(Members, FrameSizesBlocksAndRanges) {
  VsffGenOptions o;
  o.width = 1280;
  o.height = 1024;
  o.frames = 1;
  const std::string big = Rec(o, "big.vsf");
  for (int16_t angle : {int16_t(0), int16_t(90)}) {
    FakeFcSettings s;
    s.sensorAngle = angle;
    Cell<FakeFc> cell(Series::Qx, 1, s);
    ObjectPtr obj = Opened(big);
    int32_t pixels = 0, disp = 0, bitmap = 0;
    obj->get_FramePixcels(&pixels);
    obj->get_DispPixcels(&disp);
    EXPECT_EQ(pixels, angle == 0 ? 83887104 : 67110144) << angle;
    EXPECT_EQ(disp, pixels) << angle;
    obj->get_BitmapSize(&bitmap);
    // 40 bytes plus three bytes per pixel: 40 + 1280 * 3 * 1024 = 3932200. Rows of 3840 and of
    // 3072 bytes are both multiples of four, so no padding is added and the angle makes no
    // difference.
    EXPECT_EQ(bitmap, 3932200) << angle;
  }
  {
    // Rows are padded: 62 pixels take 188 bytes a row.
    Cell<FakeFc> cell(Series::Qx, 1);
    VsffGenOptions n;
    n.width = 62;
    n.height = 48;
    ObjectPtr obj = Opened(Rec(n, "narrow.vsf"));
    int32_t bitmap = 0;
    obj->get_BitmapSize(&bitmap);
    EXPECT_EQ(bitmap, 40 + 188 * 48);
  }

  Cell<FakeFc> cell(Series::Qx, 1);
  VsffGenOptions m;
  m.blocks = 2;
  m.frames = 20;
  const std::string multi = Rec(m, "multi.vsf");
  // The block entries in PLAY start at 272 and are 64 bytes apart, with the first frame at 12 and
  // the last at 16 within an entry. This gives block 1 the range 100 to 109, which cannot be
  // mistaken for the -5 to 4 of block 0.
  PatchSection(multi, "PLAY", [](uint8_t* p) {
    PutBE(p, 272 + 64 + 12, 100, 4);
    PutBE(p, 272 + 64 + 16, 109, 4);
  });
  ObjectPtr obj = Opened(multi);
  int16_t blocks = 0;
  obj->get_NumBlocks(&blocks);
  EXPECT_EQ(blocks, 2);
  int32_t begin0 = 0, end0 = 0;
  obj->get_RecordedBegin(&begin0);
  obj->get_RecordedEnd(&end0);
  ASSERT_EQ(obj->put_CurrentBlock(1), S_OK);
  int32_t begin1 = 0, end1 = 0, frames = 0;
  obj->get_RecordedBegin(&begin1);
  obj->get_RecordedEnd(&end1);
  // Multi-block: the current block's range.
  EXPECT_EQ(std::make_pair(begin0, end0), std::make_pair(-5, 4));
  EXPECT_EQ(std::make_pair(begin1, end1), std::make_pair(100, 109));
  obj->get_NumFrames(&frames);
  // The count covers both blocks, 10 + 10, although block 1 is the current one.
  EXPECT_EQ(frames, 20);

  // A single block reads block 0 whatever the current block says.
  const std::string single = Rec(VsffGenOptions{}, "single.vsf");
  ObjectPtr one = Opened(single);
  int32_t b = 0, e = 0;
  one->get_RecordedBegin(&b);
  one->get_RecordedEnd(&e);
  EXPECT_EQ(e - b + 1, 10);
  int32_t n = 0;
  one->get_NumFrames(&n);
  EXPECT_EQ(n, 10);
}

// The blocks are given different lengths, 100 and 50 frames. Taking one block's length times the
// number of blocks would give 200 or 100, so only a real sum reaches 150.
TEST_F(Members, NumFramesSumsThePlayBlocks) {
  Cell<FakeFc> cell(Series::Qx, 1);
  VsffGenOptions m;
  m.blocks = 2;
  m.frames = 150;
  const std::string path = Rec(m);
  // Blocks (0, 99) and (100, 149) in the table.
  PatchSection(path, "PLAY", [](uint8_t* p) {
    PutBE(p, 272 + 12, 0, 4);
    PutBE(p, 272 + 16, 99, 4);
    PutBE(p, 272 + 64 + 12, 100, 4);
    PutBE(p, 272 + 64 + 16, 149, 4);
  });
  ObjectPtr obj = Opened(path);
  int32_t n = 0;
  obj->get_NumFrames(&n);
  EXPECT_EQ(n, 150);
}

TEST_F(Members, ShutterIntensifierAndVqTriggerTexts) {
  Cell<FakeFc> jo(Series::Jo, 1), vq(Series::Vq, 1), qx(Series::Qx, 1), t3(Series::T3, 1);
  {
    VsffGenOptions o;
    o.series = "jo";
    const std::string path = Rec(o, "jo.vsf");
    PatchSection(path, "PLAY", [](uint8_t* p) { PutBE(p, 1488, 8, 2); });  // code -2, table index 0
    // The shutter value is looked up in FSZP: the 1234 written here is the answer expected below.
    PatchSection(path, "FSZP", [](uint8_t* f) { PutBE(f, 188, 1234, 4); });
    ObjectPtr obj = Opened(path);
    int32_t shutter = 0;
    ASSERT_EQ(obj->get_ShutterSpeed(&shutter), S_OK);
    EXPECT_EQ(shutter, 1234);
    int16_t ae = 77;
    EXPECT_EQ(obj->get_AutoExposure(&ae), S_OK);
    EXPECT_EQ(ae, 77);  // Jo leaves it as passed
  }
  {
    const std::string path = Rec(VsffGenOptions{}, "qx.vsf");
    ObjectPtr obj = Opened(path);
    int16_t gain = 0;
    obj->get_IIGain(&gain);
    EXPECT_EQ(gain, -1);  // no intensifier
    // As the pointer is compared afterwards, the member must leave the caller's string itself
    // alone, not merely return an equal text.
    BSTR keep = BstrFromUtf8("caller's");
    BSTR mine = keep;
    EXPECT_EQ(obj->get_Space1(&mine), S_OK);
    EXPECT_EQ(mine, keep);
    SysFreeString(keep);
    EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_IIGate), "");  // gate -1
    int16_t seg = 0;
    obj->get_RecSegmentMode(&seg);
    EXPECT_EQ(seg, -1);
  }
  {
    VsffGenOptions o;
    o.series = "t3";
    ObjectPtr obj = Opened(Rec(o, "t3.vsf"));
    EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_ExposureTimming), "");
  }
  // The image trigger bytes are the same in both rounds, and only automatic exposure changes. With
  // it on, the trigger mode must read OFF although its byte says on, while the level stays MID.
  for (int ae : {0, 1}) {
    VsffGenOptions o;
    o.series = "vq";
    const std::string path = Rec(o, "vq.vsf");
    PatchSection(path, "PLAY", [&](uint8_t* p) {
      p[172] = uint8_t(ae);  // automatic exposure
      p[1694] = 1;           // image trigger on
      p[1695] = 2;
    });
    ObjectPtr obj = Opened(path);
    EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_AEMode), ae ? "ON" : "OFF");
    EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_ImageTrigMode), ae ? "OFF" : "ON");
    EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_ImageTrigLevel), "MID");
  }
}

// Replaces the function that moves the trigger in the file, to see what put_TriggerFrame passes to
// it. Qx and t3 must hand over their series, the current block and the value; Jo and raw must be
// refused before the function is reached.
TEST_F(Members, TriggerFrameGoesThroughTheSeriesMove) {
  Cell<FakeFc> qx(Series::Qx, 1), t3(Series::T3, 1), jo(Series::Jo, 1), raw(Series::Raw, 1);
  struct Call {
    qxfc_impl::TriggerSeries series;
    int32_t block, value;
  };
  std::vector<Call> calls;
  // The recorder writes to the local vector by reference, so it must not stay installed after the
  // test. The former move is kept here and put back at the end.
  qxfc_impl::TriggerMove previous = qxfc_impl::SetTriggerMove(
      [&](QxIVSFF&, qxfc_impl::TriggerSeries s, int32_t block, int32_t value) { calls.push_back({s, block, value}); });
  struct Case {
    const char* series;
    bool refused;
    qxfc_impl::TriggerSeries move;
  } cases[] = {{"qx", false, qxfc_impl::TriggerSeries::Qx},
               {"t3", false, qxfc_impl::TriggerSeries::T3},
               {"jo", true, {}},
               {"raw", true, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.series);
    calls.clear();
    std::string path;
    if (std::string(c.series) == "raw") {
      path = WriteRaw(dir_ / "r.raw", 64, 16, 3);
    } else {
      VsffGenOptions o;
      o.series = c.series;
      // Two blocks allow block 1 to be made current, which shows that the current block is passed
      // on and not always block 0. The Jo case never selects a block.
      o.blocks = std::string(c.series) == "jo" ? 1 : 2;
      o.frames = 8;
      path = Rec(o);
    }
    ObjectPtr obj = Opened(path);
    if (!c.refused) { ASSERT_EQ(obj->put_CurrentBlock(1), S_OK); }
    std::string msg;
    const int code = CodeOf([&] { obj->put_TriggerFrame(3); }, &msg);
    if (c.refused) {
      EXPECT_EQ(code, 100);
      EXPECT_EQ(msg, "Not support operation.");
      EXPECT_TRUE(calls.empty());
    } else {
      EXPECT_EQ(code, -1) << msg;
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].series, c.move);
      EXPECT_EQ(calls[0].block, 1);
      EXPECT_EQ(calls[0].value, 3);
    }
  }
  // A move that refuses changes nothing.
  qxfc_impl::SetTriggerMove([](QxIVSFF&, qxfc_impl::TriggerSeries, int32_t, int32_t) {
    // The first argument is the code that CodeOf reports below. The current frame has been set to
    // 2, and the put asks for 5, so a frame changed before the move succeeded would be seen.
    throw kzvException(7, "VSFF write error ", 0, "VsffLap", 1);
  });
  ObjectPtr obj = Opened(Rec(VsffGenOptions{}, "ro.vsf"));
  ASSERT_EQ(obj->put_CurrentFrame(2), S_OK);
  EXPECT_EQ(CodeOf([&] { obj->put_TriggerFrame(5); }), 7);
  int32_t frame = 0;
  obj->get_CurrentFrame(&frame);
  EXPECT_EQ(frame, 2);
  qxfc_impl::SetTriggerMove(previous);
}


// The installed move is the recording's own: the file changes and a later
// open reads the moved trigger; without PLY0 or without write access the
// move refuses and the file stays as it was.
TEST_F(Members, TriggerFrameMovesTheTriggerInTheFile) {
  VsffGenOptions o;
  o.series = "qx";
  o.frames = 10;
  o.ply0 = true;
  const std::string path = Rec(o, "moved.vsf");
  const std::string before = ReadText(path);
  // Opened has no mode, so these tests need Open2: mode 1 reads only and mode 2 allows the file to
  // be changed. As in CodeOf, -1 means that the open did not throw.
  struct Opener {
    ObjectPtr obj = NewObject();
    int Open(const std::string& path, int16_t mode) {
      BSTR p = BstrFromUtf8(path);
      const int code = CodeOf([&] { obj->Open2(p, mode); });
      SysFreeString(p);
      return code;
    }
  };
  {
    Opener ro;
    ASSERT_EQ(ro.Open(path, 1), -1);
    std::string msg;
    EXPECT_EQ(CodeOf([&] { ro.obj->put_TriggerFrame(3); }, &msg), 7) << msg;
    // The refusal must come before anything is written, hence the comparison of the whole file.
    EXPECT_EQ(ReadText(path), before);
  }
  {
    Opener rw;
    ASSERT_EQ(rw.Open(path, 2), -1);
    std::string msg;
    ASSERT_EQ(CodeOf([&] { rw.obj->put_TriggerFrame(3); }, &msg), -1) << msg;
    int32_t trigger = 0, frame = 0;
    rw.obj->get_TriggerFrame(&trigger);
    // After a successful move the moved trigger is also the current frame, so both members answer
    // 3.
    rw.obj->get_CurrentFrame(&frame);
    EXPECT_EQ(trigger, 3);
    EXPECT_EQ(frame, 3);
    // The object is closed before the file is read again, so the comparison below sees the
    // finished file.
    rw.obj->Close();
  }
  EXPECT_NE(ReadText(path), before);
  {
    Opener again;
    ASSERT_EQ(again.Open(path, 1), -1);
    int32_t trigger = 0;
    again.obj->get_TriggerFrame(&trigger);
    EXPECT_EQ(trigger, 3);
  }
  o.ply0 = false;
  const std::string plain = Rec(o, "plain.vsf");
  Opener rw;
  ASSERT_EQ(rw.Open(plain, 2), -1);
  // Write access alone is not enough: without PLY0 the answer is 100 even in mode 2.
  EXPECT_EQ(CodeOf([&] { rw.obj->put_TriggerFrame(3); }), 100);
}

// ------------------------------------------------------------ times and stamps

TEST_F(Members, AutoExposureRecordsFollowTheTriggerMove) {
  // Runs once without PLY0 and once with a PLY0 whose trigger lies five frames before the one in
  // PLAY. The records are stored against the old trigger, so their frames have to be shifted by
  // the difference: the second record, 4 to 6, must come back as 9 to 11. Its exposure, 1 over
  // 2000, does not change.
  Cell<FakeFc> cell(Series::Qx, 1);
  for (int shift : {0, 5}) {
    SCOPED_TRACE(shift);
    VsffGenOptions o;
    o.ply0 = shift != 0;
    o.etim = {{0, 3, 1, 1000}, {4, 6, 1, 2000}, {7, 9, 3, 10000}};
    const std::string path = Rec(o);
    // Sets one bit and keeps the others. Without it the table is not offered, as the last part of
    // the test shows.
    PatchSection(path, "GENP", [](uint8_t* g) { g[339] |= 0x80; });  // auto exposure supported
    if (shift) {
      // PLY0's trigger frame five frames behind PLAY's.
      PatchSection(path, "PLY0", [&](uint8_t* p) {
        // Reads the stored number in the byte order PutBE writes, so that the trigger can be moved
        // relative to what the generator chose.
        const uint32_t t = uint32_t(p[276] << 24 | p[277] << 16 | p[278] << 8 | p[279]);
        PutBE(p, 276, t - uint32_t(shift), 4);
      });
    }
    ObjectPtr obj = Opened(path);
    int16_t n = 0;
    EXPECT_EQ(obj->get_NumAECRecords(&n), S_OK);
    EXPECT_EQ(n, 3);
    int32_t b = 9, e = 9, num = 9, den = 9;
    EXPECT_EQ(obj->GetAERecord(1, &b, &e, &num, &den), S_OK);
    EXPECT_EQ(std::vector<int32_t>({b, e, num, den}), std::vector<int32_t>({4 + shift, 6 + shift, 1, 2000}));
    // Records are numbered from 0, so with three of them 3 is the first number that does not
    // exist. The outputs are still written then: 0 and -1 make an empty range, and the exposure
    // reads -1 over -1.
    EXPECT_EQ(obj->GetAERecord(3, &b, &e, &num, &den), S_FALSE);
    EXPECT_EQ(std::vector<int32_t>({b, e, num, den}), std::vector<int32_t>({0, -1, -1, -1}));
  }
  // Without the support flag the table is not offered.
  VsffGenOptions o;
  o.etim = {{0, 3, 1, 1000}};
  ObjectPtr obj = Opened(Rec(o, "noflag.vsf"));
  int16_t n = 0;
  EXPECT_EQ(obj->get_NumAECRecords(&n), S_FALSE);
  EXPECT_EQ(n, -1);
}

TEST_F(Members, FrameTimeTextsAndAccuracy) {
  Cell<FakeFc> qx(Series::Qx, 1), t3(Series::T3, 1);
  {
    ObjectPtr obj = Opened(Rec(VsffGenOptions{}, "qx.vsf"));
    BSTR s = nullptr, m = nullptr, e = nullptr;
    ASSERT_EQ(obj->GetFrameTime(0, 0, &s, &m, &e), S_OK);
    EXPECT_EQ(Text(s) + "|" + Text(m) + "|" + Text(e), "||");  // no extension record
    BSTR t = nullptr;
    int32_t num = 0, den = 0;
    ASSERT_EQ(obj->GetFrameTime2(0, 0, &t, &num, &den), S_OK);
    EXPECT_NE(Text(t), "");
    // Blocks the recording does not have: the absent answers.
    for (int16_t block : {int16_t(-1), int16_t(1), int16_t(16), int16_t(32767)}) {
      BSTR keep = BstrFromUtf8("kept");
      BSTR x = keep;
      num = den = 7;
      EXPECT_EQ(obj->GetFrameTime2(block, 0, &x, &num, &den), S_OK) << block;
      EXPECT_EQ(x, keep);
      EXPECT_EQ(num, -1);
      EXPECT_EQ(den, -1);
      SysFreeString(keep);
    }
    int16_t accuracy = 9;
    // Only 1 is kept; other values select 0. The order matters: -1 comes directly after 1, which
    // shows that an unknown value resets the setting instead of leaving it.
    for (int16_t put : {int16_t(5), int16_t(1), int16_t(-1), int16_t(0)}) {
      obj->put_QxTimeAccuracy(put);
      obj->get_QxTimeAccuracy(&accuracy);
      EXPECT_EQ(accuracy, put == 1 ? 1 : 0) << put;
    }
    EXPECT_NE(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_RecordedTime), "");
  }
  {
    VsffGenOptions o;
    o.series = "t3";
    o.device = "vqe3";
    o.ftim = true;
    ObjectPtr obj = Opened(Rec(o, "vqe3.vsf"));
    BSTR s = nullptr, m = nullptr, e = nullptr;
    ASSERT_EQ(obj->GetFrameTime(0, 0, &s, &m, &e), S_OK);
    EXPECT_NE(Text(s), "");
    EXPECT_NE(Text(m), "");
    EXPECT_NE(Text(e), "");
    // Text has already freed the earlier strings, so the member has to store new values in the
    // three variables even for a block that does not exist.
    ASSERT_EQ(obj->GetFrameTime(5, 0, &s, &m, &e), S_OK);  // no block 5
    EXPECT_EQ(Text(s) + Text(m) + Text(e), "");
  }
}

TEST(TimeStampStatusCode, ModeNibbleAndStatusBits) {
  // The arguments are the stamp mode, the status word and the record's nibble. With the mode off,
  // no 1 or 2 is added. In the last case bits 6 and 7 are clear and give 16 and 32, and bit 8
  // gives 64, together 112. In the case before it, bits 4 and 5 give 4 and 8, together 12.
  struct Case {
    bool mode;
    uint16_t status;
    int nibble, code;
  } cases[] = {
      {true, 0x144, 3, 98},   // bits 2, 6, 8: 2 + 32 + 64
      {true, 0x144, 7, 97},   // nibble 7 or above: code 1
      {true, 0x000, 3, 49},   // bit 2 clear: code 1; bits 6 and 7 clear: 16 + 32
      {false, 0x0F0, 0, 12},  // bits 4, 5 copied, 6 and 7 set: nothing inverted
      {false, 0x100, 0, 112},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qxfc_impl::TimeStampStatusCode(c.mode, c.status, c.nibble), c.code) << std::hex << c.status;
}

// Follows the stamp members through their uses: a recording without stamps, a length query, full
// and short reads, blocks that do not exist, storing, and a closed object. The length is both
// input and output: it holds the room in the buffer on entry and the bytes delivered on return.
TEST_F(Members, TimeStampDataIsCutToOneRecordAndRefusalsAreReported) {
  Cell<FakeFc> vq(Series::Vq, 1), qx(Series::Qx, 1);
  {
    ObjectPtr obj = Opened(Rec(VsffGenOptions{}, "qx.vsf"));
    int16_t len = 99;
    EXPECT_EQ(obj->GetTimeStampData(0, 0, &len, nullptr), S_OK);
    EXPECT_EQ(len, 0);
    int16_t status = 5;
    EXPECT_EQ(obj->GetTimeStampStatus(0, 0, &status), S_OK);
    EXPECT_EQ(status, 0);
    uint8_t record[24] = {};
    // A recording without stamps accepts the call and drops the record; the code 215 further down
    // is for recordings that do have stamps.
    EXPECT_EQ(obj->SetTimeStampData(0, 0, 24, reinterpret_cast<int32_t*>(record)), S_OK);  // nothing to store
  }
  VsffGenOptions o;
  o.series = "vq";
  o.frames = 6;
  o.version = 0x10001;
  o.word36 = 1;
  o.stampDay = std::array<int, 3>{2, 3, 0};
  ObjectPtr obj = Opened(Rec(o, "vq.vsf"));
  int16_t size = 0;
  // With a null buffer the call only reports the size of one record, which the buffers below are
  // made from.
  ASSERT_EQ(obj->GetTimeStampData(0, 0, &size, nullptr), S_OK);
  ASSERT_GE(size, 24);
  int16_t flags = 0;
  obj->get_Flags_TimeStamp(&flags);
  EXPECT_NE(flags, 0);

  int32_t first = 0, last = 0;
  obj->get_RecordedBegin(&first);
  obj->get_RecordedEnd(&last);
  // The bytes around the buffer are checked after the call. The length of 1000 below claims more
  // room than there is, so copying by that length would damage them.
  GuardedBuffer whole(static_cast<std::size_t>(size));
  int16_t len = 1000;  // more than a record: one record comes back
  ASSERT_EQ(obj->GetTimeStampData(0, first, &len, whole.ptr()), S_OK);
  EXPECT_EQ(len, size);
  EXPECT_TRUE(whole.GuardsIntact());
  GuardedBuffer part(10);
  len = 10;
  ASSERT_EQ(obj->GetTimeStampData(0, first, &len, part.ptr()), S_OK);
  EXPECT_EQ(len, 10);
  EXPECT_TRUE(part.GuardsIntact());
  const std::vector<uint8_t> all = whole.Contents();
  // A buffer that is too small gets the beginning of the record, and the reported length is what
  // was copied, not the full size.
  EXPECT_EQ(part.Contents(), std::vector<uint8_t>(all.begin(), all.begin() + 10));
  for (int16_t block : {int16_t(-1), int16_t(1), int16_t(16), int16_t(32767)}) {
    // Set again in each round because the previous call left 0 in it.
    len = size;
    EXPECT_EQ(obj->GetTimeStampData(block, first, &len, whole.ptr()), S_OK);
    EXPECT_EQ(len, 0) << block;
    int16_t status = 5;
    EXPECT_EQ(obj->GetTimeStampStatus(block, first, &status), S_OK);
    EXPECT_EQ(status, 0) << block;
    EXPECT_EQ(CodeOf([&] { obj->SetTimeStampData(block, last + 1, size, whole.ptr()); }), 215) << block;
  }

  // A record for a frame after the block's end is kept once.
  std::vector<uint8_t> record(static_cast<std::size_t>(size), 0x3C);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { obj->SetTimeStampData(0, last + 1, size, reinterpret_cast<int32_t*>(record.data())); }),
            -1);
  // The frame has a record now, so the same call is refused the second time.
  EXPECT_EQ(CodeOf([&] { obj->SetTimeStampData(0, last + 1, size, reinterpret_cast<int32_t*>(record.data())); },
                   &msg),
            215);
  EXPECT_EQ(msg, "time stamp not stored.");
  // Frame last + 2 has no record yet, so this refusal can only come from the length being one byte
  // short of a record.
  EXPECT_EQ(CodeOf([&] { obj->SetTimeStampData(0, last + 2, int16_t(size - 1),
                                               reinterpret_cast<int32_t*>(record.data())); }),
            215);
  GuardedBuffer back(static_cast<std::size_t>(size));
  len = size;
  ASSERT_EQ(obj->GetTimeStampData(0, last + 1, &len, back.ptr()), S_OK);
  EXPECT_EQ(back.Contents(), record);
  len = size;
  // The refused record has left nothing behind: the frame still answers with length 0.
  ASSERT_EQ(obj->GetTimeStampData(0, last + 2, &len, back.ptr()), S_OK);
  EXPECT_EQ(len, 0);

  // Closed: no length, nothing stored, no refusal.
  obj->Close();
  len = 7;
  EXPECT_EQ(obj->GetTimeStampData(0, 0, &len, whole.ptr()), S_OK);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(obj->SetTimeStampData(0, 0, size, whole.ptr()), S_OK);
}

// Stamped Vq frames with chosen status words, record nibbles and times: the
// stamps lie at the start of every frame.
struct StampEdit {
  // One changed stamp. The frame counts from 0 in file order, and ms and us have to fit ten bits
  // each because they are packed side by side.
  int frame;
  uint16_t status;
  uint8_t nibble;
  uint16_t ms, us;
};

TEST_F(Members, TimeStampStatusFollowsTheFramePeriodWindow) {
  FakeFcSettings small;
  small.packedBytes = 16;
  Cell<FakeFc> cell(Series::Vq, 1, small);
  // Status 98 is 2 + 32 + 64 and 34 is the same without the 64 that stands for bit 8. With timing
  // 1 that bit is worked out again from the times. At 500 frames per second a period lasts 2 ms: a
  // stamp at 10.500 ms lies inside one and gives 98, one at exactly 10.000 ms lies on its edge and
  // gives 34. Where the word lacks bit 8, the next frame decides: 11.100 ms is still within the
  // period, 12.100 ms is not.
  struct Case {
    const char* what;
    int timing;       // PLAY exposure-timing code: 1 derives bit 8 again
    uint32_t rate;    // frames per second
    int year;         // block 0's date
    std::vector<StampEdit> stamps;
    int frame;
    int16_t status;
  } cases[] = {
      // bits 2, 6, 8, mode on, nibble 3: 2 + 32 + 64
      {"stored word", 0, 1000, 2024, {{0, 0x144, 3, 10, 500}}, 0, 98},
      {"nibble 7", 0, 1000, 2024, {{0, 0x144, 7, 10, 500}}, 0, 97},
      {"inside its period", 1, 500, 2024, {{0, 0x144, 3, 10, 500}}, 0, 98},
      {"on the period's edge", 1, 500, 2024, {{0, 0x144, 3, 10, 0}}, 0, 34},
      {"year below 1900", 1, 500, 1800, {{0, 0x144, 3, 10, 500}}, 0, 34},
      {"1000 fps keeps the word", 1, 1000, 1800, {{0, 0x144, 3, 10, 0}}, 0, 98},
      {"next frame missing", 1, 500, 2024, {{3, 0x044, 3, 10, 500}}, 3, 34},
      {"next frame in the window", 1, 500, 2024, {{1, 0x044, 3, 10, 500}, {2, 0x100, 3, 11, 100}}, 1, 98},
      {"next frame outside", 1, 500, 2024, {{1, 0x044, 3, 10, 500}, {2, 0x100, 3, 12, 100}}, 1, 34},
      {"next frame without bit 8", 1, 500, 2024, {{1, 0x044, 3, 10, 500}, {2, 0x000, 3, 11, 100}}, 1, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VsffGenOptions o;
    o.series = "vq";
    o.frames = 4;
    o.version = 0x10001;
    o.word36 = 1;
    o.stampDay = std::array<int, 3>{2, 3, 0};
    o.stampStatus = 1;  // the recording's stamp mode
    o.vqRate = c.rate;
    const std::string path = Rec(o);
    PatchSection(path, "PLAY", [&](uint8_t* p) {
      // Both values are recording-wide input for the check: the exposure timing, and the year in
      // block 0's entry, which the case with the year 1800 uses to make the date unusable.
      p[171] = uint8_t(c.timing);
      PutBE(p, 180 + 40, uint16_t(c.year), 2);
    });
    {
      const VsffSection fram = IVSFF(path, false).FindSection(VsffTag("FRAM"));
      // The section holds the four frames requested above, so a quarter of its length is the
      // distance from one frame to the next. Change this together with the number of frames.
      const uint64_t flen = fram.length / 4;
      std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
      for (const StampEdit& e : c.stamps) {
        uint8_t rec[24] = {};
        f.seekg(static_cast<std::streamoff>(fram.offset + flen * uint64_t(e.frame)));
        // The generated stamp is read first so that the bytes not edited here, among them the rest
        // of the date and time, stay as they were.
        f.read(reinterpret_cast<char*>(rec), 24);
        // The time parts share one 32-bit word: 4 from bit 26 up, 5 from bit 20, ms from bit 10
        // and us in the low ten bits. For 10 ms and 500 us the low twenty bits are 10 * 1024 + 500
        // = 10740.
        PutBE(rec, 8, uint32_t(4) << 26 | uint32_t(5) << 20 | uint32_t(e.ms) << 10 | e.us, 4);
        PutBE(rec, 12, e.status, 2);
        rec[23] = e.nibble;
        // Back to the start of the same stamp: the read has moved the position, and a file stream
        // has to be repositioned between reading and writing anyway.
        f.seekp(static_cast<std::streamoff>(fram.offset + flen * uint64_t(e.frame)));
        f.write(reinterpret_cast<const char*>(rec), 24);
      }
    }
    ObjectPtr obj = Opened(path);
    int32_t first = 0;
    obj->get_RecordedBegin(&first);
    int16_t status = -1;
    // The member counts in the recording's own frame numbers, which need not start at 0, while the
    // case counts frames from the start of the file. Adding the first frame number joins the two.
    ASSERT_EQ(obj->GetTimeStampStatus(0, first + c.frame, &status), S_OK);
    EXPECT_EQ(status, c.status);
  }
}

// For three devices the version just below the limit and the limit itself are tried: 0x10100 and
// 0x10101 for vq4, 0x11703 and 0x11704 for vq2, 0x5A01 and 0x5A02 for vq6. The vq1 shows no text
// even with a very high version.
TEST_F(Members, CameraTimeTypeFromTheFirmwareThresholds) {
  FakeFcSettings small;
  small.packedBytes = 16;
  Cell<FakeFc> cell(Series::Vq, 1, small);
  struct Case {
    const char* device;
    uint32_t version;
    bool shown;
  } cases[] = {{"vq4 ", 0x10100, false}, {"vq4 ", 0x10101, true}, {"vq2 ", 0x11703, false},
               {"vq2 ", 0x11704, true},  {"vq6 ", 0x5A01, false},  {"vq6 ", 0x5A02, true},
               {"vq1 ", 0xFFFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.version));
    VsffGenOptions o;
    o.series = "vq";
    o.device = c.device;
    const std::string path = Rec(o);
    PatchSection(path, "GENP", [&](uint8_t* g) { PutBE(g, 64, c.version, 4); });
    PatchSection(path, "PLAY", [](uint8_t* p) { PutBE(p, 162, 1, 2); });  // a camera serial number
    ObjectPtr obj = Opened(path);
    const std::string text = Get(obj.get(), &qxfc_impl::CQxVsffFc::get_CameraTimeType);
    EXPECT_EQ(!text.empty(), c.shown) << text;
    if (c.shown) { EXPECT_EQ(text, obj->VsffFile()->GetPlay()->CameraTimeTypeText()); }
  }
}

TEST_F(Members, TriggerTimesComeFromPly0AndStampsFollowTriggerModeFour) {
  Cell<FakeFc> qx(Series::Qx, 1);
  {
    VsffGenOptions o;
    o.blocks = 2;
    o.frames = 6;
    o.ply0 = true;
    const std::string path = Rec(o);
    // PLY0's block 0 started a minute earlier than PLAY says.
    PatchSection(path, "PLY0", [](uint8_t* p) { p[272 + 32 + 6] ^= 1; });
    ObjectPtr obj = Opened(path);
    const std::string text = Get(obj.get(), &qxfc_impl::CQxVsffFc::get_TriggerTimeList);
    // Two checks are needed: the text must equal the one from the saved play section and differ
    // from the one in PLAY. Without the patch both sections could give the same text, and the
    // first check would not show which was read.
    EXPECT_EQ(text, obj->VsffFile()->GetSavedPlay()->TriggerTimeListText());
    EXPECT_NE(text, obj->VsffFile()->GetPlay()->TriggerTimeListText());
  }
  FakeFcSettings small;
  small.packedBytes = 16;
  Cell<FakeFc> vq(Series::Vq, 1, small);
  VsffGenOptions o;
  o.series = "vq";
  o.blocks = 2;
  o.frames = 6;
  o.recMethod = 6;  // trigger mode 4: client frames count from the trigger frame
  o.version = 0x10001;
  o.word36 = 1;
  o.stampDay = std::array<int, 3>{2, 3, 0};
  const std::string path = Rec(o);
  ObjectPtr obj = Opened(path);
  // A second reader on the same file supplies the expected bytes, addressed by the file's own
  // frame numbers.
  QxIVSFF reader(path, false);
  const int32_t trigger = reader.GetPlay()->GetRecordStart(0);
  const Range<int32_t> range = reader.GetBlockIndex(0).PlayRange();
  for (int32_t f = range.First(); f <= range.Last(); ++f) {
    const auto stamp = reader.GetTimeStamp(0, f);
    const std::vector<uint8_t> want(stamp.begin(), stamp.end());
    GuardedBuffer got(want.size());
    int16_t len = static_cast<int16_t>(want.size());
    // The object counts from the trigger frame in this mode, so the file's number has to be
    // reduced by it: the trigger frame itself is asked for as frame 0, and earlier frames have
    // negative numbers.
    ASSERT_EQ(obj->GetTimeStampData(0, f - trigger, &len, got.ptr()), S_OK);
    EXPECT_EQ(len, static_cast<int16_t>(want.size())) << f;
    EXPECT_EQ(got.Contents(), want) << f;
  }
}

// ------------------------------------------------------------ conversion parameters

TEST_F(Members, ToneParametersReapplyTheTableSelection) {
  Cell<LoggingFc> cell(Series::Qx, 1);
  ObjectPtr obj = Opened(Rec(VsffGenOptions{}));
  // Set directly on the converter, so this does not pass through SetLutSel and leaves no entry in
  // the log.
  obj->Converter()->lutSel = 4;
  LoggingFc::log.clear();
  obj->put_Gain(6);
  obj->put_Enhance(2);
  // The gain must be followed by a new selection of the current table, 4, because the converter's
  // table depends on it here. The enhancement comes without one, so exactly three entries are
  // expected.
  EXPECT_EQ(LoggingFc::log, std::vector<std::string>({"SetGain 6", "SetLutSel 4", "SetEnh 2"}));
}

TEST_F(Members, InputGainsLevelsAndOffsets) {
  Cell<FakeFc> cell(Series::Qx, 1);
  ObjectPtr obj = Opened(Rec(VsffGenOptions{}));
  // The gains are held as whole numbers over 1024, without rounding up: 1.5 becomes 1536, while
  // 0.999 * 1024 = 1022.976 becomes 1022. That is why blue reads back as 1022 / 1024 = 0.998046875
  // and not as 0.999.
  ASSERT_EQ(obj->SetInputGain(1.5f, 1.0f, 0.999f), S_OK);
  int32_t r = 0, g = 0, b = 0, d = 0;
  obj->get_InGainR(&r);
  obj->get_InGainG(&g);
  obj->get_InGainB(&b);
  obj->get_InGainDenom(&d);
  EXPECT_EQ(std::vector<int32_t>({r, g, b, d}), std::vector<int32_t>({1536, 1024, 1022, 1024}));
  float fr = 0, fg = 0, fb = 0;
  ASSERT_EQ(obj->GetInputGain(&fr, &fg, &fb), S_OK);
  EXPECT_EQ(fr, 1.5f);
  EXPECT_EQ(fg, 1.0f);
  EXPECT_EQ(fb, 0.998046875f);
  obj->Converter()->params.inGainDenom = 0;  // a converter that holds none
  obj->GetInputGain(&fr, &fg, &fb);
  // The division is done in floating point, so a denominator of 0 gives infinity and does not stop
  // the program.
  EXPECT_TRUE(std::isinf(fr));

  int16_t denom = 0;
  // The denominator is fixed: the put is accepted without effect and 100 is read back.
  obj->put_ChromaGainDenom(7);
  obj->get_ChromaGainDenom(&denom);
  EXPECT_EQ(denom, 100);

  int16_t black = 0;
  // The converter stores 16 minus the value the client sees, so a stored 0 reads as 16. Putting 4
  // stores 12. Putting 205 stores -189, which is 65347 in the unsigned field, and must still read
  // back as 205.
  obj->Converter()->fpnBlackOffset = 0;
  obj->get_FPNBlackOffset(&black);
  EXPECT_EQ(black, 16);
  for (int16_t put : {int16_t(4), int16_t(205)}) {
    obj->put_FPNBlackOffset(put);
    EXPECT_EQ(obj->Converter()->fpnBlackOffset, uint16_t(16 - put));
    obj->get_FPNBlackOffset(&black);
    EXPECT_EQ(black, put);
  }

  // Each level member reads back what its put stored.
  using Getter = HRESULT (qxfc_impl::CQxVsffFc::*)(int32_t*);
  using Putter = HRESULT (qxfc_impl::CQxVsffFc::*)(int32_t);
  // Member pointers let one loop test all pairs. The value -3 used there also shows that the sign
  // survives.
  struct Level {
    const char* name;
    Getter get;
    Putter put;
  } levels[] = {
      {"GainY", &qxfc_impl::CQxVsffFc::get_GainY, &qxfc_impl::CQxVsffFc::put_GainY},
      {"SetupY", &qxfc_impl::CQxVsffFc::get_SetupY, &qxfc_impl::CQxVsffFc::put_SetupY},
      {"OffsetR", &qxfc_impl::CQxVsffFc::get_OffsetR, &qxfc_impl::CQxVsffFc::put_OffsetR},
      {"CrGain", &qxfc_impl::CQxVsffFc::get_CrGain, &qxfc_impl::CQxVsffFc::put_CrGain},
      {"CbClip", &qxfc_impl::CQxVsffFc::get_CbClip, &qxfc_impl::CQxVsffFc::put_CbClip},
      {"EnableDefect", &qxfc_impl::CQxVsffFc::get_EnableDefect, &qxfc_impl::CQxVsffFc::put_EnableDefect},
  };
  for (const Level& l : levels) {
    int32_t v = 0;
    (obj.get()->*l.put)(-3);
    (obj.get()->*l.get)(&v);
    EXPECT_EQ(v, -3) << l.name;
  }
}

TEST_F(Members, DefectSwitchFailsAtTheNextLoadNotAtThePut) {
  VsffGenOptions o;
  o.width = 64;
  o.height = 16;
  ObjectPtr obj = Opened(Rec(o));  // the series' own converter
  // The put accepts any number and keeps it. The converter's refusal appears as code 215 once
  // put_CurrentFrame makes it load a frame.
  EXPECT_EQ(obj->put_EnableDefect(7), S_OK);
  int32_t v = 0;
  obj->get_EnableDefect(&v);
  EXPECT_EQ(v, 7);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { obj->put_CurrentFrame(1); }, &msg), 215) << msg;
}

// Takes the place of the message the object would show, so the test runs without a user and can
// count how often the message was asked for.
class CountingHost : public qxfc_dialogs::DialogHost {
 public:
  int LutSelMessage() override {
    ++calls;
    return 1;
  }
  int calls = 0;
};

TEST_F(Members, LutSelectionByConversionClass) {
  Cell<FakeFc> processor(Series::Qx, 1), library(Series::Qx, 2);
  const std::string path = Rec(VsffGenOptions{});
  {
    ObjectPtr obj = Opened(path);
    // The test keeps its own pointer to the host so that it can read the count after the object
    // has used it.
    auto host = std::make_shared<CountingHost>();
    obj->SetDialogHost(host);
    obj->Converter()->lutSel = -1;  // a library without table selection
    EXPECT_EQ(obj->put_LutSel(1), S_OK);
    EXPECT_EQ(host->calls, 1);
    EXPECT_EQ(obj->Converter()->lutSel, -1);
    obj->Converter()->lutSel = 0;
    obj->put_LutSel(4);
    int16_t sel = 9;
    obj->get_LutSel(&sel);
    EXPECT_EQ(sel, 0);  // the processor keeps the recording's table
    EXPECT_EQ(host->calls, 1);
  }
  // The same put on an object of class 2 goes through: the selection 4 is kept and read back.
  ObjectPtr obj = Opened(path, 2);
  obj->put_LutSel(4);
  int16_t sel = 0;
  obj->get_LutSel(&sel);
  EXPECT_EQ(sel, 4);
}

// The expected brightness fits value * 1024 / 100 without the fraction: 10 gives 102, -10 gives
// -102 and -1 gives -10. The contrast is passed on unchanged.
TEST_F(Members, DialogValuesIntoConverterCalls) {
  Cell<FakeFc> cell(Series::Qx, 1);
  ObjectPtr obj = Opened(Rec(VsffGenOptions{}));
  struct Case {
    int brightness, contrast;
    int16_t outBrightness;
  } cases[] = {{10, 80, 102}, {-10, 100, -102}, {-1, 100, -10}, {0, 100, 0}};
  for (const Case& c : cases) {
    obj->SetBrightnessContrast(c.brightness, c.contrast);
    int16_t b = 0, k = 0;
    obj->get_Brightness(&b);
    obj->get_Contrast(&k);
    EXPECT_EQ(b, c.outBrightness) << c.brightness;
    EXPECT_EQ(k, c.contrast) << c.brightness;
  }
  // The hue is brought into one turn, 390 - 360 = 30, and the chroma factor becomes a numerator
  // over the fixed denominator 100, so 1.5 reads as 150.
  obj->SetHueChroma(390, 1.5f);
  int16_t hue = 0, chroma = 0;
  obj->get_Hue(&hue);
  obj->get_ChromaGainNum(&chroma);
  EXPECT_EQ(hue, 30);
  EXPECT_EQ(chroma, 150);
}

// ------------------------------------------------------------ white balance

TEST_F(Members, GainFormsByConverterGroup) {
  // Gains exist in two forms: the plain members hold ratios to G, and those ending in 2 hold one
  // gain per channel. The processor converter works with ratios and answers -1 for the other form.
  // A library converter takes channel gains directly and can also give the ratios.
  Cell<FakeFc> processor(Series::Qx, 1);
  const std::string path = Rec(VsffGenOptions{});
  {
    ObjectPtr obj = Opened(path);
    obj->put_WhiteBalance(0);
    obj->put_WBGainR(1.2);
    double v = 0;
    obj->get_WBGainR(&v);
    EXPECT_EQ(v, 1.2);
    obj->get_WBGainR2(&v);
    EXPECT_EQ(v, -1.0);
    // The "2" gains go through a library converter; without a class-2 cell
    // for the series there is none.
    {
      // Takes the class 2 maker away for this block only, so that no converter can turn channel
      // gains into ratios. The former maker is put back before the next block installs its own.
      const qxfc_impl::ConverterMaker library = qxfc_impl::SetConverterMaker(Series::Qx, 2, nullptr);
      std::string msg;
      EXPECT_EQ(CodeOf([&] { obj->put_WBGainB2(2.0); }, &msg), 215);
      EXPECT_EQ(msg, "not support conversion class.");
      qxfc_impl::SetConverterMaker(Series::Qx, 2, library);
    }
    {
      Cell<RatioFc> temporary(Series::Qx, 2);
      RatioFc::rgbCalls = 0;
      // Brings R back from 1.2 to 1, so that the put of B below is converted from the simple set
      // (1, 1, 2).
      obj->put_WBGainR(1.0);
      ASSERT_EQ(obj->put_WBGainB2(2.0), S_OK);
      // One put means one conversion; the count was set to 0 after the open so that nothing
      // earlier is included.
      EXPECT_EQ(RatioFc::rgbCalls, 1);
      obj->get_WBGainB(&v);
      EXPECT_EQ(v, 2.0);  // (1, 1, 2) as ratios: B/G = 2
      EXPECT_EQ(obj->Converter()->reqGainB, 2.0);
    }
    // Kind 9 speaks neither form.
    obj->Converter()->kind = 9;
    for (auto get : {&qxfc_impl::CQxVsffFc::get_WBGainR, &qxfc_impl::CQxVsffFc::get_WBGainG,
                     &qxfc_impl::CQxVsffFc::get_WBGainB, &qxfc_impl::CQxVsffFc::get_WBGainR2,
                     &qxfc_impl::CQxVsffFc::get_WBGainG2, &qxfc_impl::CQxVsffFc::get_WBGainB2}) {
      v = 0;
      (obj.get()->*get)(&v);
      EXPECT_EQ(v, -1.0);
    }
    // A copy, not a reference, since it is compared with the same entry after the puts, which must
    // have had no effect.
    const BaseFc::WBParam before = obj->Converter()->wbGains[0];
    obj->put_WBGainR(3.0);
    obj->put_WBGainR2(3.0);
    EXPECT_EQ(obj->Converter()->wbGains[0].r, before.r);
  }
  {
    Cell<RatioFc> library(Series::Qx, 2);
    ObjectPtr obj = Opened(path, 2);
    obj->put_WhiteBalance(0);
    obj->put_WBGainR2(2.0);  // channel gains straight to the library
    obj->put_WBGainB2(0.5);
    double v = 0;
    obj->get_WBGainG(&v);
    EXPECT_EQ(v, 1.0);
    obj->get_WBGainR(&v);
    EXPECT_EQ(v, 2.0);
    // The requested ratios as they stand before the put of G, which must change the requested G
    // alone.
    const double reqR = obj->Converter()->reqGainR, reqB = obj->Converter()->reqGainB;
    obj->put_WBGainG(3.0);
    EXPECT_EQ(obj->Converter()->reqGainG, 3.0);
    EXPECT_EQ(obj->Converter()->reqGainR, reqR);
    EXPECT_EQ(obj->Converter()->reqGainB, reqB);
    // R and B re-applied from the requested ratios, G at 1.
    EXPECT_EQ(obj->Converter()->wbGains[0].r, reqR);
    EXPECT_EQ(obj->Converter()->wbGains[0].g, 1.0);
    EXPECT_EQ(obj->Converter()->wbGains[0].b, reqB);
    // A negative gain is not a valid request; it is ignored rather than stored or reported.
    obj->put_WBGainR(-1.0);  // leaves everything
    EXPECT_EQ(obj->Converter()->reqGainR, reqR);
  }
  {
    // A library converter without its own ratio conversion reads 1.0.
    FakeFcSettings s;
    // FakeFc itself is used here instead of RatioFc, so the ratio conversion above is not
    // available to this library converter.
    s.library = true;
    Cell<FakeFc> plain(Series::Qx, 2, s);
    ObjectPtr obj = Opened(path, 2);
    double v = 0;
    obj->get_WBGainR(&v);
    EXPECT_EQ(v, 1.0);
  }
}

// Jo's library converter, whose own conversion here answers 7, is asked
// through its binding: the gains are the library's ratios.
class OwnRatioJoKRDFc : public JoKRDFc {
 public:
  using JoKRDFc::JoKRDFc;
  // The 7 is far from the ratios expected in the test, so the gains would reveal a call to this
  // method even without the counter.
  bool RGB2RBGain(double, double, double, double& rg, double& bg) const override {
    ++calls;
    rg = bg = 7.0;
    return true;
  }
  bool RB2RGBGain(double, double, double& r, double& g, double& b) const override {
    ++calls;
    r = g = b = 7.0;
    return true;
  }
  static inline int calls = 0;
};

TEST_F(Members, JoGainsConvertThroughTheLibraryBinding) {
  // The library is found beside the registered module.
  ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  ASSERT_EQ(std::system((std::string(ZEN_ZREGSVR) + " " + QX_MODULE + " >/dev/null 2>&1").c_str()), 0);
  // Installed by hand because Cell passes the inputs on whole and sets up FakeFc, whereas this
  // converter takes the separate sections of the recording.
  const qxfc_impl::ConverterMaker previous =
      qxfc_impl::SetConverterMaker(Series::Jo, 2, [](const qxfc_impl::ConverterInputs& in) {
        return std::unique_ptr<BaseFc>(new OwnRatioJoKRDFc(in.gen, in.play, in.dsp, in.fpn, in.fsz));
      });
  VsffGenOptions o;
  o.series = "jo";
  o.frames = 2;
  {
    ObjectPtr obj = Opened(Rec(o));
    // Makes sure the open gave the processor converter. The puts ending in 2 then need a library
    // converter for the conversion, which is the path under test.
    ASSERT_TRUE(obj->Converter()->IsCpuConverter());
    obj->put_WhiteBalance(0);
    OwnRatioJoKRDFc::calls = 0;
    std::string msg;
    // The two puts build on each other: the first asks for (1, 1, 2) and the second changes R, so
    // the final set is (0.5, 1, 2).
    ASSERT_EQ(CodeOf([&] { obj->put_WBGainB2(2.0); }, &msg), -1) << msg;
    ASSERT_EQ(CodeOf([&] { obj->put_WBGainR2(0.5); }, &msg), -1) << msg;
    EXPECT_EQ(OwnRatioJoKRDFc::calls, 0);
    // The clamp keeps the index within the sets 0 to 7 whatever balance type is selected.
    const BaseFc::WBParam& set = obj->Converter()->wbGains[std::clamp(obj->Converter()->wbType, 0, 7)];
    EXPECT_DOUBLE_EQ(set.r, 0.5);  // (0.5, 1, 2) as ratios of G
    EXPECT_DOUBLE_EQ(set.b, 2.0);
  }
  qxfc_impl::SetConverterMaker(Series::Jo, 2, previous);
  ::unsetenv("ZENTARO_REGISTRY");
}

TEST_F(Members, SamplePositionsThroughTheSensorAngle) {
  VsffGenOptions o;
  o.width = 640;
  o.height = 480;
  o.frames = 2;
  const std::string path = Rec(o);
  {
    Cell<FakeFc> cell(Series::Qx, 1);
    ObjectPtr obj = Opened(path);
    ASSERT_EQ(obj->SetConvertRect(96, 48, 96 + 255, 48 + 127), S_OK);
    int16_t l = 0, t = 0, r = 0, b = 0;
    // The rectangle is read back and the result used below, so the test also holds if the object
    // adjusts the rectangle it was given.
    obj->GetConvertRect(&l, &t, &r, &b);
    ASSERT_EQ(obj->SetAwbSamplePos(10, 20), S_OK);
    int x = 0, y = 0;
    obj->Converter()->GetAwbSamplePos(x, y);
    // The client counts from the corner of the converted rectangle and the converter from the
    // corner of the whole image, so the corner is added on the way in and taken off on the way
    // out.
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10 + l, 20 + t));
    int16_t px = 0, py = 0;
    obj->GetAwbSamplePos(&px, &py);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(int16_t(10), int16_t(20)));
  }
  FakeFcSettings turned;
  turned.sensorAngle = 90;
  Cell<FakeFc> cell(Series::Qx, 1, turned);
  ObjectPtr obj = Opened(path);
  // At 90 degrees on an image 480 lines high, the client's y becomes x, and y is counted from the
  // bottom less the window: 480 - 10 - 1 = 469 and 480 - 10 - 8 = 462. The way back leaves the
  // window size out, 479 - 462 = 17, so the point returns unchanged only for a window of one
  // pixel.
  struct Case {
    int16_t size;
    int x, y;
    int16_t backX, backY;
  } cases[] = {{1, 20, 469, 10, 20}, {8, 20, 462, 17, 20}};
  for (const Case& c : cases) {
    obj->SetAwbSampleRange(c.size, c.size);
    ASSERT_EQ(obj->SetAwbSamplePos(10, 20), S_OK);
    int x = 0, y = 0;
    obj->Converter()->GetAwbSamplePos(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.x, c.y)) << c.size;
    int16_t px = 0, py = 0;
    obj->GetAwbSamplePos(&px, &py);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(c.backX, c.backY)) << c.size;
  }
  // Width and height change places as well: the converter holds 8 by 16, and the client still
  // reads the 16 by 8 it set.
  obj->SetAwbSampleRange(16, 8);
  int16_t w = 0, h = 0;
  obj->Converter()->GetAwbSampleRange(w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(int16_t(8), int16_t(16)));
  obj->GetAwbSampleRange(&w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(int16_t(16), int16_t(8)));

  // No converter turns by 180 or 270 today; the reverse mapping is the exact
  // inverse there, so a one-pixel window gives the point back.
  obj->SetAwbSampleRange(1, 1);
  for (int16_t angle : {int16_t(180), int16_t(270)}) {
    // Set directly on the converter after the open. The points tried include the corner and lie
    // within the image at both angles.
    obj->Converter()->sensorAngle = angle;
    for (auto [x, y] : {std::pair<int16_t, int16_t>(10, 20), {0, 0}, {300, 200}}) {
      ASSERT_EQ(obj->SetAwbSamplePos(x, y), S_OK);
      int16_t px = 0, py = 0;
      obj->GetAwbSamplePos(&px, &py);
      EXPECT_EQ(std::make_pair(px, py), std::make_pair(x, y)) << angle;
    }
  }
}

TEST_F(Members, AutomaticBalanceOverFrames) {
  const std::string path = Rec(VsffGenOptions{});
  {
    Cell<FakeFc> cell(Series::Qx, 1);
    ObjectPtr obj = Opened(path);
    obj->put_WhiteBalance(2);
    ASSERT_EQ(obj->put_CurrentFrame(3), S_OK);
    // Opening and selecting the frame have already loaded images, so the checks below compare with
    // these counts instead of with 0.
    const int loads = FakeFc::setImageCalls, convs = FakeFc::convCalls;
    ASSERT_EQ(obj->AWBSampling(0), S_OK);
    EXPECT_EQ(FakeFc::convCalls, convs);        // no frame processed
    EXPECT_EQ(FakeFc::setImageCalls, loads + 1);  // the current frame again
    EXPECT_EQ(obj->Converter()->wbType, 2);
    EXPECT_EQ(obj->Converter()->awbSampling, 1);
    EXPECT_FALSE(obj->Converter()->awbRunning);
    // Frames outside the block never reach the reader.
    ASSERT_EQ(obj->AWBSampling(1000), S_OK);
    EXPECT_EQ(FakeFc::convCalls, convs + 10);
    int32_t frame = 0;
    obj->get_CurrentFrame(&frame);
    EXPECT_EQ(frame, 3);
  }
  {
    FakeFcSettings s;
    s.setImageFailures = 2;  // the open's load, then the loop's first
    Cell<FakeFc> cell(Series::Qx, 1, s);
    ObjectPtr obj = Opened(path);
    obj->put_WhiteBalance(2);
    // The failure in the loop is passed on as code 211, but the object must be left usable:
    // sampling ended, the preset 2 still selected and the current frame still 0.
    EXPECT_EQ(CodeOf([&] { obj->AWBSampling(2); }), 211);
    EXPECT_FALSE(obj->Converter()->awbRunning);
    EXPECT_EQ(obj->Converter()->awbSampling, 0);
    EXPECT_EQ(obj->Converter()->wbType, 2);
    int32_t frame = -1;
    obj->get_CurrentFrame(&frame);
    EXPECT_EQ(frame, 0);
  }
  // The series' own converter: the preset and frame stay, the automatic set
  // is the loop's, and no bitmap is left behind.
  ObjectPtr obj = Opened(path);
  obj->put_WhiteBalance(1);
  ASSERT_EQ(obj->put_CurrentFrame(4), S_OK);
  ASSERT_EQ(obj->AWBSampling(4), S_OK);
  EXPECT_EQ(obj->Converter()->wbType, 1);
  // Set 5 is where the automatic gains are kept. The converter holds them as whole numbers over
  // 128, so 128 stands for a gain of 1.0. The selected preset 1 is not touched by this.
  EXPECT_EQ(obj->Converter()->wbGains[5].r, obj->Converter()->awb.gainR / 128.0);
  EXPECT_EQ(obj->Converter()->hBitmap, 0u);
  EXPECT_FALSE(obj->Converter()->awbRunning);
  int32_t frame = 0;
  obj->get_CurrentFrame(&frame);
  EXPECT_EQ(frame, 4);
}

}  // namespace
