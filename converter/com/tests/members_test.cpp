// The recording-metadata, frame-time, conversion-parameter and white-balance
// members: an Invoke sweep over every series, and the members' own vectors.
#include <gtest/gtest.h>

#include <cmath>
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
#include "ObjectTestSupport.h"
#include "QxVsffFc.h"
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

// ------------------------------------------------------------ recordings

void PutBE(uint8_t* p, std::size_t off, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[off + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// Changes one section's payload of a recording written without checksums.
void PatchSection(const std::string& path, const char* tag, const std::function<void(uint8_t*)>& change) {
  const uint64_t at = IVSFF(path, false).FindSection(VsffTag(tag)).offset;
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  change(&bytes[at]);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A raw image file of 8-bit samples, frames numbered from 0.
std::string WriteRaw(const fs::path& path, int width, int height, int frames) {
  std::vector<uint8_t> h(256, 0);
  std::memcpy(h.data(), "vemRAWIM", 8);
  std::memcpy(h.data() + 8, "MMMM", 4);
  std::memcpy(h.data() + 20, "raw1", 4);
  const uint32_t length = uint32_t(width * height);
  PutBE(h.data(), 24, 256, 4);
  PutBE(h.data(), 32, uint32_t(frames), 4);
  PutBE(h.data(), 36, uint32_t(width), 4);
  PutBE(h.data(), 40, uint32_t(height), 4);
  PutBE(h.data(), 44, length, 4);
  h[49] = 2;
  for (int f = 0; f < frames; ++f)
    for (uint32_t k = 0; k < length; ++k) h.push_back(static_cast<uint8_t>((5 * f + 3 * k) % 256));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h.data()),
                                              static_cast<std::streamsize>(h.size()));
  return path.string();
}

// A library converter for the ratio group: R/G and B/G are the channel gains
// divided by G, and back with G = 1.
class RatioFc : public FakeFc {
 public:
  explicit RatioFc(const qxfc_impl::ConverterInputs& in) : FakeFc(in) { kind = 2; }
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override {
    ++rgbCalls;
    rg = r / g;
    bg = b / g;
    return true;
  }
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override {
    ++rbCalls;
    r = rg;
    g = 1.0;
    b = bg;
    return true;
  }
  static inline int rgbCalls = 0, rbCalls = 0;
};

// Logs the parameter calls that must come in a given order.
class LoggingFc : public FakeFc {
 public:
  using FakeFc::FakeFc;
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
  static inline std::vector<std::string> log;
};

template <class Fc>
class Cell {
 public:
  Cell(Series series, int cls, FakeFcSettings settings = {}) : series_(series), cls_(cls) {
    FakeFc::next = settings;
    FakeFc::setImageCalls = FakeFc::convCalls = 0;
    previous_ = qxfc_impl::SetConverterMaker(
        series, cls, [](const qxfc_impl::ConverterInputs& in) { return std::unique_ptr<BaseFc>(new Fc(in)); });
  }
  ~Cell() { qxfc_impl::SetConverterMaker(series_, cls_, previous_); }

 private:
  Series series_;
  int cls_;
  qxfc_impl::ConverterMaker previous_;
};

class Members : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = FreshTestDir("qxmembers"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Rec(VsffGenOptions o, const std::string& name = "rec.vsf") {
    o.crc = false;
    const std::string path = (dir_ / name).string();
    WriteSyntheticVsff(path, o);
    return path;
  }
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
  static std::string Text(BSTR s) {
    std::string t = Utf8FromBstr(s);
    SysFreeString(s);
    return t;
  }
  template <class M>
  static std::string Get(qxfc_impl::CQxVsffFc* obj, M member) {
    BSTR v = nullptr;
    (obj->*member)(&v);
    return Text(v);
  }

  fs::path dir_;
};

// ------------------------------------------------------------ Invoke sweep

enum class A { InLong, InInt, InShort, InBstr, InFloat, RefLong, RefShort, RefFloat, RefBstr, RetLong, Buffer };
struct Row {
  DISPID id;
  const char* name;
  MemberKind kind;
  VARTYPE propType;
  std::vector<A> args;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
#define QX_ARG(kind, name) A::kind
#define QX_GET(id, name, T) {id, #name, MemberKind::Get, prop::T::vt, {}},
#define QX_GETPUT(id, name, T) \
  {id, #name, MemberKind::Get, prop::T::vt, {}}, {id, #name, MemberKind::Put, prop::T::vt, {}},
#define QX_METHOD(id, name, ...) {id, #name, MemberKind::Method, VT_EMPTY, {__VA_ARGS__}},
#include "zen/qxfc/iqxvsfffc.def"
#undef QX_METHOD
#undef QX_GETPUT
#undef QX_GET
#undef QX_ARG
  };
  return rows;
}

// The members of the recording-metadata, frame-time, parameter and
// white-balance groups (the dialog CustomLutDlg excepted).
const std::set<DISPID>& GroupIds() {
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

struct Outcome {
  HRESULT hr = S_OK;
  uint16_t wCode = 0;
  std::string source, description;
  VARIANT result;
};

Outcome InvokeOn(IQxVsffFc* obj, const Row& row) {
  Outcome out;
  std::vector<VARIANT> args;
  int32_t longs[8] = {};
  int16_t shorts[8] = {};
  float floats[8] = {};
  BSTR bstrs[8] = {};
  int nl = 0, ns = 0, nf = 0, nb = 0;
  uint16_t flags = DISPATCH_METHOD;
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  if (row.kind == MemberKind::Get) {
    flags = DISPATCH_PROPERTYGET;
  } else if (row.kind == MemberKind::Put) {
    flags = DISPATCH_PROPERTYPUT;
    VARIANT v;
    v.vt = row.propType;
    args.push_back(v);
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
        case A::Buffer: v.vt = VT_I8; v.llVal = 0; break;
        case A::RetLong: continue;
      }
      args.insert(args.begin(), v);
    }
  }
  params.rgvarg = args.empty() ? nullptr : args.data();
  params.cArgs = static_cast<uint32_t>(args.size());
  EXCEPINFO ex;
  uint32_t argErr = 0;
  out.hr = obj->Invoke(row.id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.result, &ex, &argErr);
  out.wCode = ex.wCode;
  out.source = Utf8FromBstr(ex.bstrSource);
  out.description = Utf8FromBstr(ex.bstrDescription);
  ClearExcepInfo(&ex);
  for (auto& v : args) VariantClear(&v);
  for (BSTR b : bstrs) SysFreeString(b);
  return out;
}

std::string Key(const Row& r) {
  return std::string(r.kind == MemberKind::Get ? "get " : r.kind == MemberKind::Put ? "put " : "") + r.name;
}

std::string TextOf(const VARIANT& v) { return v.vt == VT_BSTR ? Utf8FromBstr(v.bstrVal) : "<not text>"; }

TEST_F(Members, InvokeSweepOverEverySeries) {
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
  Cell<FakeFc> cells[] = {{Series::Qx, 1, small}, {Series::QxTov, 1, small}, {Series::T3, 1, small},
                          {Series::Vq, 1, small}, {Series::Jo, 1, small},    {Series::Raw, 1, small}};
  // The library cells: Z8's converter, and the temporary converter that
  // turns processor gains into ratios.
  Cell<RatioFc> library[] = {{Series::Z8, 2, small}, {Series::Qx, 2, small}, {Series::T3, 2, small},
                             {Series::Jo, 2, small}};
  static_cast<void>(cells);
  static_cast<void>(library);
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::string path;
    if (std::string(f.series) == "raw") {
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
      Outcome o = InvokeOn(static_cast<IQxVsffFc*>(obj.get()), row);
      const std::string key = Key(row);
      if (key == "put TriggerFrame") {
        // Refused here on Jo recordings and raw files; elsewhere by the
        // move, which this build does not have.
        EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(o.wCode, 100);
        continue;
      }
      if (key == "SetTimeStampData" && f.stamped) {
        // A null record is refused and said so.
        EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(o.wCode, 215);
        EXPECT_EQ(o.description, "time stamp not stored.");
        continue;
      }
      const bool aeNone = key == "get NumAECRecords" || key == "GetAERecord";
      EXPECT_TRUE(o.hr == S_OK || (aeNone && o.hr == S_FALSE))
          << key << " hr " << std::hex << o.hr << std::dec << " code " << o.wCode << " " << o.description;
      if (row.kind == MemberKind::Get) {
        const bool unset = key == "get Space1" || (jo && key == "get AutoExposure") ||
                           key == "get CustomLutMin" || key == "get CustomLutMax" || key == "get CustomLutGamma";
        EXPECT_EQ(o.result.vt, unset ? VARTYPE(VT_EMPTY) : row.propType) << key;
        if (o.result.vt == VT_BSTR) texts[row.name] = TextOf(o.result);
        if (key == "get NumAECRecords") {
          EXPECT_EQ(o.result.iVal, -1) << key;
          EXPECT_EQ(o.hr, S_FALSE) << key;
        }
        if (key == "get VsffStatus") { EXPECT_EQ(o.result.lVal, f.ply0 || name == "z8" ? 1 : 0) << key; }
      }
      VariantClear(&o.result);
    }
    // The answers of the series that do not have the datum.
    const bool vq = name.rfind("vq", 0) == 0 && name != "vqe3";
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
    EXPECT_EQ(version, 0x10000);
    EXPECT_EQ(Get(o2, &qxfc_impl::CQxVsffFc::get_VSFFLength), std::to_string(fs::file_size(path)));
  }
}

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

TEST_F(Members, TriggerFrameGoesThroughTheSeriesMove) {
  Cell<FakeFc> qx(Series::Qx, 1), t3(Series::T3, 1), jo(Series::Jo, 1), raw(Series::Raw, 1);
  struct Call {
    qxfc_impl::TriggerSeries series;
    int32_t block, value;
  };
  std::vector<Call> calls;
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

}  // namespace
