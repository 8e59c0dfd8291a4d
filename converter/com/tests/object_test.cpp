// The converter object through its two faces (virtual table and Invoke), and
// the server module through registration and activation.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "ObjectTestSupport.h"
#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "module.h"
#include "zen/com/activation.h"
#include "zen/qxfc/dispatch.h"
#include "zen/registry/registry.h"
#include "VsffGen.h"
#include "pipeline/KRDFc.h"
#include "pipeline/RWKFc.h"
#include "pipeline/TovFc.h"
#include "pipeline/VqFc.h"
#include "gpulib/CudaConverter.h"
#include "gpulib/GpuEnvironment.h"
#include <algorithm>

using namespace zen::com;
using namespace zen::qxfc;
using qxfc_impl::CQxVsffFc;
using qxfc_impl::RecordingOpeners;

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ helpers

// The VSFF reader's answer for a path that does not exist.
RecordingOpeners MissingFileOpeners() {
  RecordingOpeners o;
  o.vsff = [](const std::string& path, bool, int) -> std::unique_ptr<QxIVSFF> {
    // Code 1 ends an open at the first stage: the tests that use these openers expect code 1 and
    // file type 1, with this text as the start of the message.
    throw kzvException(1, "can't open " + path, 2, "VsffFile", 10);
  };
  o.raw = [](const std::string&) -> std::unique_ptr<vemRowFile> {
    // Code 8 differs from the expected code 1, so an open that went on to the raw stage by mistake
    // would show up as a wrong code in the calling test.
    throw kzvException(8, "raw opener must not be reached", 0, "RowFile", 1);
  };
  return o;
}

// Owns one BSTR for the length of a scope, so a failing ASSERT that returns early still frees it.
// Don't copy a Bstr: both destructors would free the same string.
struct Bstr {
  BSTR s;
  explicit Bstr(const char* text) : s(BstrFromUtf8(text)) {}
  ~Bstr() { SysFreeString(s); }
};

// ------------------------------------------------------------ closed sweep

using MemberTable::A;
using MemberTable::Row;
using MemberTable::Rows;

// What one Invoke leaves behind, copied out so that it outlives the object and the argument
// arrays. The numeric arrays hold every slot of their type, including those that the member had no
// argument for.
struct Outcome {
  HRESULT hr = S_OK;
  uint16_t wCode = 0;
  std::string source, description;
  // Outcome has no destructor to clear this, so a test that receives text here must call
  // VariantClear itself, as the sweep does for "get FTimeMode".
  VARIANT result;
  std::vector<int32_t> longs;
  std::vector<int16_t> shorts;
  // Starts at -1, a value outside the kinds 0, 1 and 3 that the tests expect, so a read that wrote
  // nothing can be told apart.
  int16_t fileTypeAfter = -1;
};

// Invokes one member on a new object with valid out-pointers, zero numbers,
// null BSTRs and null buffers.
Outcome InvokeClosed(const Row& row) {
  ObjectPtr obj = NewObject();
  // Fake openers keep Open and Open2 away from the disk and make their failure text predictable.
  obj->SetOpeners(MissingFileOpeners());
  Outcome out;
  std::vector<VARIANT> args;
  // Each by-reference argument takes the next free slot of its type, so a member may have at most
  // eight of one type. Raise the sizes, and the two assign calls below, before adding a member
  // with more.
  int32_t longs[8] = {};
  int16_t shorts[8] = {};
  float floats[8] = {};
  BSTR bstrs[8] = {};
  int nl = 0, ns = 0, nf = 0, nb = 0;
  uint16_t flags = DISPATCH_METHOD;
  // Lives in the function's scope because params keeps its address until Invoke has run.
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  if (row.kind == MemberKind::Get) {
    flags = DISPATCH_PROPERTYGET;
  } else if (row.kind == MemberKind::Put) {
    flags = DISPATCH_PROPERTYPUT;
    VARIANT v;
    v.vt = row.propType;  // zero of its type; a null BSTR for text
    args.push_back(v);
    // A property put passes its value as a named argument with the id DISPID_PROPERTYPUT. With
    // another name Invoke answers DISP_E_NONAMEDARGS, as the Dispatch tests show.
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  } else {
    for (A a : row.args) {
      VARIANT v;
      switch (a) {
        case A::InLong: case A::InInt: v.vt = VT_I4; break;
        case A::InShort: v.vt = VT_I2; break;
        case A::InFloat: v.vt = VT_R4; break;
        case A::InBstr: v.vt = VT_BSTR;
          // These two members get a real path because the sweep looks for it in the failure text.
          // The other text inputs stay null BSTRs.
          if (row.id == DISPID_Open || row.id == DISPID_Open2) v.bstrVal = BstrFromUtf8("/nonexistent/qx.vsf");
          break;
        case A::RefLong: v.vt = VT_BYREF | VT_I4; v.plVal = &longs[nl++]; break;
        case A::RefShort: v.vt = VT_BYREF | VT_I2; v.piVal = &shorts[ns++]; break;
        case A::RefFloat: v.vt = VT_BYREF | VT_R4; v.pfltVal = &floats[nf++]; break;
        case A::RefBstr: v.vt = VT_BYREF | VT_BSTR; v.pbstrVal = &bstrs[nb++]; break;
        // A buffer address travels as a 64-bit integer, and zero stands for a null buffer.
        case A::Buffer: v.vt = VT_I8; v.llVal = 0; break;
        // This continue belongs to the for loop, not to the switch, so it skips the insert below.
        // A return value comes back through Invoke's result and must not be counted among the
        // arguments.
        case A::RetLong: continue;
      }
      // IDispatch expects the last argument at rgvarg[0]. Putting each new one in front turns a,
      // b, c into c, b, a.
      args.insert(args.begin(), v);  // reverse order
    }
  }
  // The pointer is taken only after the loop, because each insert may move the vector's elements.
  params.rgvarg = args.empty() ? nullptr : args.data();
  params.cArgs = static_cast<uint32_t>(args.size());
  EXCEPINFO ex;
  uint32_t argErr = 0;
  out.hr = obj->Invoke(row.id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.result, &ex, &argErr);
  out.wCode = ex.wCode;
  // The texts are copied before ClearExcepInfo releases the strings they come from.
  out.source = Utf8FromBstr(ex.bstrSource);
  out.description = Utf8FromBstr(ex.bstrDescription);
  ClearExcepInfo(&ex);
  // Frees the path text of the two opens. A by-reference variant doesn't own what it points to, so
  // strings returned through bstrs need the separate loop below.
  for (auto& v : args) VariantClear(&v);
  for (BSTR b : bstrs) SysFreeString(b);
  out.longs.assign(longs, longs + 8);
  out.shorts.assign(shorts, shorts + 8);
  // Read last, to catch the file type that the call left on the object. An open that fails leaves
  // 1 here, although nothing is open.
  obj->get_FileType(&out.fileTypeAfter);
  return out;
}

// The prefix keeps a property's reader and writer apart, as in "get FrameTime" and "put
// FrameTime", while a method goes by its bare name. Without it the second of the pair would be
// dropped from the sweep's map.
std::string Key(const Row& r) {
  return std::string(r.kind == MemberKind::Get ? "get " : r.kind == MemberKind::Put ? "put " : "") + r.name;
}

TEST(ClosedObject, SweepOfEveryMember) {
  // The counts pin the whole member table: 220 refusals plus 26 other answers make 246. Adding a
  // member means changing this number and one of the other two.
  ASSERT_EQ(Rows().size(), 246u);
  std::map<std::string, Outcome> others;
  int refused = 0;
  for (const Row& row : Rows()) {
    Outcome o = InvokeClosed(row);
    // Code 215 is shared with other refusals, such as an invalid conversion class, so the
    // description is checked as well as the code.
    if (o.hr == DISP_E_EXCEPTION && o.wCode == 215) {
      EXPECT_EQ(o.description, "not initialized") << Key(row);
      EXPECT_EQ(o.source, "QxVsffFc") << Key(row);
      EXPECT_EQ(o.result.vt, VT_EMPTY) << Key(row);
      ++refused;
    } else {
      // emplace drops a repeated key, so two rows with the same name would make the count of 26
      // below come out short.
      others.emplace(Key(row), std::move(o));
    }
  }
  EXPECT_EQ(refused, 220);
  // The groups checked below cover all 26: two opens, six numbers, one text, three calls with
  // out-arguments, four unset values and ten calls without a result. The check must stay ahead of
  // the lookups, since operator[] adds missing keys.
  ASSERT_EQ(others.size(), 26u);

  for (const char* open : {"Open", "Open2"}) {
    const Outcome& o = others[open];
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION) << open;
    EXPECT_EQ(o.wCode, 1) << open;
    EXPECT_EQ(o.description, "can't open /nonexistent/qx.vsf") << open;
    // A failed open leaves file type 1, the kind of the stage that refused, and not the 0 of an
    // object that was never opened.
    EXPECT_EQ(o.fileTypeAfter, 1) << open;
  }
  struct Value {
    const char* key;
    VARTYPE vt;
    int32_t value;
  } values[] = {
      {"get FileType", VT_I2, 0},    {"get ConversionClass", VT_I2, 1}, {"get EnableCRCCheck", VT_I4, 1},
      {"get ImageQuality", VT_I2, 0}, {"get FrameTime", VT_I2, 0},       {"CustomLutDlg", VT_I4, 0},
  };
  for (const Value& v : values) {
    const Outcome& o = others[v.key];
    EXPECT_EQ(o.hr, S_OK) << v.key;
    ASSERT_EQ(o.result.vt, v.vt) << v.key;
    // VARIANT is a union, so the value is read through the member that its type names: iVal for
    // VT_I2 and lVal for VT_I4.
    EXPECT_EQ(v.vt == VT_I2 ? o.result.iVal : o.result.lVal, v.value) << v.key;
  }
  EXPECT_EQ(others["get FTimeMode"].result.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(others["get FTimeMode"].result.bstrVal), "");
  VariantClear(&others["get FTimeMode"].result);
  EXPECT_EQ(others["GetConvImage"].longs[0], 0);
  EXPECT_EQ(others["GetTimeStampData"].shorts[0], 0);
  // The rectangle fills four shorts. Comparing all eight also shows that nothing was written past
  // them.
  EXPECT_EQ(others["GetCuttingRect"].shorts, std::vector<int16_t>(8, 0));
  // These succeed without producing a value, so the result stays VT_EMPTY. The names must match
  // Key() exactly: operator[] gives an unknown name a default Outcome, whose S_OK would pass the
  // first check.
  for (const char* unset : {"CustomEnhanceDlg", "get CustomLutMin", "get CustomLutMax", "get CustomLutGamma"}) {
    EXPECT_EQ(others[unset].hr, S_OK) << unset;
    EXPECT_EQ(others[unset].result.vt, VT_EMPTY) << unset;
  }
  for (const char* ok : {"Close", "SetTimeStampData", "put ConversionClass", "put EnableCRCCheck", "put FrameTime",
                         "put QxTimeAccuracy", "put ImageQuality", "put CustomLutMin", "put CustomLutMax",
                         "put CustomLutGamma"}) {
    EXPECT_EQ(others[ok].hr, S_OK) << ok;
    EXPECT_EQ(others[ok].result.vt, VT_EMPTY) << ok;
  }
}

TEST(ClosedObject, ClassValuesAndFieldsSurviveClose) {
  ObjectPtr obj = NewObject();
  std::string msg;
  // The accepted classes are 0 to 4. The values here lie just above the range, just below it and
  // at the lowest int16_t.
  for (int16_t bad : {int16_t(5), int16_t(-1), int16_t(-32768)}) {
    // CodeOf gives the code of the exception that the call threw, or -1 when it threw nothing, and
    // fills msg with its text.
    EXPECT_EQ(CodeOf([&] { obj->put_ConversionClass(bad); }, &msg), 215) << bad;
    EXPECT_EQ(msg, "Invalid Conversion class set.");
  }
  int16_t cls = 0;
  obj->get_ConversionClass(&cls);
  EXPECT_EQ(cls, 1);  // refused values change nothing
  // The highest class allowed. It has to survive two closes, the second of them on an object that
  // is already closed.
  EXPECT_EQ(obj->put_ConversionClass(4), S_OK);
  EXPECT_EQ(obj->Close(), S_OK);
  EXPECT_EQ(obj->Close(), S_OK);
  obj->get_ConversionClass(&cls);
  EXPECT_EQ(cls, 4);

  int32_t crc = 0;
  // The flag is stored as 0 or 1, so 7 reads back as 1.
  obj->put_EnableCRCCheck(7);
  obj->get_EnableCRCCheck(&crc);
  EXPECT_EQ(crc, 1);
  obj->put_EnableCRCCheck(0);
  obj->get_EnableCRCCheck(&crc);
  EXPECT_EQ(crc, 0);

  // A marker value: the call returns S_OK but leaves the caller's variable alone, so callers can't
  // take S_OK as proof that something was written.
  int32_t untouched = 1234;
  EXPECT_EQ(obj->CustomEnhanceDlg(&untouched), S_OK);
  EXPECT_EQ(untouched, 1234);
  int16_t lut = 77;
  EXPECT_EQ(obj->get_CustomLutMax(&lut), S_OK);
  EXPECT_EQ(lut, 77);

  int32_t frames = 0;
  EXPECT_EQ(CodeOf([&] { obj->get_NumFrames(&frames); }, &msg), 215);
  EXPECT_EQ(msg, "not initialized");
  BSTR version = nullptr;
  EXPECT_EQ(CodeOf([&] { obj->get_FCVersion(&version); }), 215);
  // The getter throws before it hands out a string, so there is nothing to free here.
  EXPECT_EQ(version, nullptr);
  int16_t acc = 0;
  // Writing the time accuracy works on a closed object, while reading it back needs an open
  // recording and fails with 215.
  EXPECT_EQ(obj->put_QxTimeAccuracy(1), S_OK);
  EXPECT_EQ(CodeOf([&] { obj->get_QxTimeAccuracy(&acc); }), 215);
}

// ------------------------------------------------------------ open sequence with fake stages

struct OpenCase {
  const char* name;
  // 1 opens for reading, 2 for reading and writing. Only mode 1 lets a file that isn't VSFF go on
  // to the raw stage.
  int16_t mode;
  std::function<std::unique_ptr<QxIVSFF>(const std::string&, bool, int)> vsff;
  std::function<std::unique_ptr<vemRowFile>(const std::string&)> raw;
  int code;
  const char* message;
  // The kind left behind by the stage that stopped the open: 1 for the VSFF reader, 3 for the raw
  // reader.
  int16_t fileType;
};

// Each case replaces both readers with functions that throw, and so fixes where the open stops.
// The expected code, text and file type then show which stages ran and how their exceptions were
// turned into the caller's failure.
TEST(OpenSequence, StagesAndWhatReachesTheCaller) {
  auto notVsff = [](const std::string&, bool, int) -> std::unique_ptr<QxIVSFF> {
    // In mode 1 this refusal moves the open on to the raw reader; in mode 2 it is itself the
    // answer.
    throw VSFFException(3, "Not VSFF file.", 0, "VsffFile", 20);
  };
  auto rawRefuses = [](const std::string&) -> std::unique_ptr<vemRowFile> {
    throw kzvException(11, "Not raw image file.", 0, "RowFile", 30);
  };
  auto vsffThrowsOther = [](const std::string&, bool, int) -> std::unique_ptr<QxIVSFF> {
    // An exception from outside the converter's own family. Its text "boom" doesn't reach the
    // caller, who gets code 219 with a fixed message, and the raw stage isn't tried.
    throw std::runtime_error("boom");
  };
  auto rawRange = [](const std::string&) -> std::unique_ptr<vemRowFile> { throw Range<int32_t>::illegal{}; };
  auto mustNotRun = [](const std::string&) -> std::unique_ptr<vemRowFile> {
    // No case expects code 99, so running this stage by mistake fails the comparison of codes.
    throw kzvException(99, "raw stage reached", 0, "test", 0);
  };

  const OpenCase cases[] = {
      // A junk file: neither VSFF nor magazine, so the raw reader's own failure.
      {"junk", 1, notVsff, rawRefuses, 11, "Not raw image file.", 3},
      // Read-write opens allow VSFF only.
      {"junk read-write", 2, notVsff, mustNotRun, 3, "Not VSFF file.", 1},
      {"vsff foreign failure", 1, vsffThrowsOther, mustNotRun, 219, "VSFF Open unknown exception occured.", 1},
      {"raw foreign failure", 1, notVsff, rawRange, 219, "VSFF Open unknown exception occured.", 3},
  };
  for (const OpenCase& c : cases) {
    ObjectPtr obj = NewObject();
    obj->SetOpeners({c.vsff, c.raw});
    Bstr path("/tmp/some.vsf");
    std::string msg;
    EXPECT_EQ(CodeOf([&] { obj->Open2(path.s, c.mode); }, &msg), c.code) << c.name;
    // Every refusal of the open names the file after its text.
    EXPECT_EQ(msg, std::string(c.message) + " in /tmp/some.vsf") << c.name;
    int16_t kind = -1;
    obj->get_FileType(&kind);
    EXPECT_EQ(kind, c.fileType) << c.name;
    int32_t n = 0;
    // Whatever the file type says, a failed open leaves no recording to ask, so members that need
    // one still refuse with 215.
    EXPECT_EQ(CodeOf([&] { obj->get_NumFrames(&n); }), 215) << c.name;
    // A later open starts afresh.
    obj->SetOpeners(MissingFileOpeners());
    EXPECT_EQ(CodeOf([&] { obj->Open(path.s); }), 1) << c.name;
    obj->get_FileType(&kind);
    EXPECT_EQ(kind, 1) << c.name;
  }
}

TEST(OpenSequence, PassesModeCrcAndUtf8Path) {
  ObjectPtr obj = NewObject();
  std::string seenPath;
  // Starts as the opposite of what is expected, so the later EXPECT_FALSE proves that the opener
  // was really given false.
  bool seenCrc = true;
  int seenAccess = 0;
  obj->SetOpeners({[&](const std::string& p, bool crc, int access) -> std::unique_ptr<QxIVSFF> {
                     seenPath = p;
                     seenCrc = crc;
                     seenAccess = access;
                     throw VSFFException(3, "x", 0, "VsffFile", 1);
                   },
                   [](const std::string&) -> std::unique_ptr<vemRowFile> {
                     throw kzvException(11, "y", 0, "RowFile", 1);
                   }});
  obj->put_EnableCRCCheck(0);
  // The two special units test the conversion to UTF-8. 0x65E5 becomes the bytes E6 97 A5, and the
  // lone surrogate 0xD800, which has no UTF-8 form, becomes the replacement character EF BF BD.
  const char16_t text[] = {u'/', u't', u'/', 0x65E5, 0xD800, u'x', 0};  // with an unpaired surrogate
  BSTR path = SysAllocString(text);
  // Mode 2 ends with the VSFF reader's own code 3. The same call with mode 1 further down reaches
  // the raw opener and gives 11.
  EXPECT_EQ(CodeOf([&] { obj->Open2(path, 2); }), 3);
  EXPECT_EQ(seenPath, "/t/\xE6\x97\xA5\xEF\xBF\xBDx");
  EXPECT_FALSE(seenCrc);
  // The opener doesn't get the mode unchanged: mode 2 arrives as access 3, mode 1 as access 1.
  EXPECT_EQ(seenAccess, 3);
  EXPECT_EQ(CodeOf([&] { obj->Open2(path, 1); }), 11);
  EXPECT_EQ(seenAccess, 1);
  SysFreeString(path);
}

TEST(OpenSequence, RawStageGetsTheFileSizeInTheStandInHeader) {
  // The process id in the name keeps test processes that run at the same time from sharing the
  // file.
  fs::path file = fs::temp_directory_path() / ("qxfc-size-" + std::to_string(::getpid()));
  {
    // The inner block closes the stream, and so writes out all 12345 bytes, before the open looks
    // at the file's size.
    std::ofstream f(file, std::ios::binary);
    f << std::string(12345, 'x');
  }
  ObjectPtr obj = NewObject();
  obj->SetOpeners({[](const std::string&, bool, int) -> std::unique_ptr<QxIVSFF> {
                     throw VSFFException(3, "x", 0, "VsffFile", 1);
                   },
                   [](const std::string&) -> std::unique_ptr<vemRowFile> {
                     throw kzvException(11, "y", 0, "RowFile", 1);
                   }});
  Bstr path(file.c_str());
  // The code is ignored because both readers refuse anyway. What counts is the header that the
  // object keeps after the failure.
  CodeOf([&] { obj->Open(path.s); });
  const auto& h = obj->ContainerHeader();
  uint64_t size = 0;
  // The header is raw bytes: a tag at offset 0, the 64-bit file size at 8, a second tag at 20 and
  // a 32-bit version at 24. memcpy reads the numbers without needing the buffer to be aligned for
  // them.
  std::memcpy(&size, h.data() + 8, 8);
  EXPECT_EQ(size, 12345u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data()), 4), "VSFF");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data()) + 20, 4), "MMMM");
  uint32_t version = 0;
  std::memcpy(&version, h.data() + 24, 4);
  EXPECT_EQ(version, 0x10000u);
  fs::remove(file);
}

// ------------------------------------------------------------ IDispatch and the other interfaces

TEST(Dispatch, ArgumentChecksAndFailures) {
  ObjectPtr obj = NewObject();
  EXCEPINFO ex;
  // Starts at a value no argument position here could have, so the 0 checked below must have been
  // written by Invoke.
  uint32_t argErr = 99;
  VARIANT result;

  // Wrong argument count.
  DISPPARAMS none;
  EXPECT_EQ(obj->Invoke(DISPID_SetCurrentFrame, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &ex, &argErr),
            DISP_E_BADPARAMCOUNT);
  // Wrong type: the position in rgvarg is reported.
  VARIANT args[2];
  // rgvarg runs backwards: args[1] is the first argument and args[0] the last. The bad text sits
  // in the last one, so Invoke reports position 0.
  args[1].vt = VT_I4;
  args[0].vt = VT_BSTR;
  args[0].bstrVal = BstrFromUtf8("seven");
  DISPPARAMS two{args, nullptr, 2, 0};
  EXPECT_EQ(obj->Invoke(DISPID_SetCurrentFrame, IID_NULL, 0, DISPATCH_METHOD, &two, &result, &ex, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
  VariantClear(&args[0]);
  // An out-pointer must be a reference of its own type.
  VARIANT ref;
  // A plain VT_I4 without VT_BYREF gives the member nowhere to write, so it is refused and not
  // converted.
  ref.vt = VT_I4;
  DISPPARAMS one{&ref, nullptr, 1, 0};
  EXPECT_EQ(obj->Invoke(DISPID_FpnBlackOffsetDlg, IID_NULL, 0, DISPATCH_METHOD, &one, &result, &ex, &argErr),
            DISP_E_TYPEMISMATCH);
  // Unknown identifiers and kinds.
  EXPECT_EQ(obj->Invoke(192, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &ex, &argErr), DISP_E_MEMBERNOTFOUND);
  // NumFrames can be read but not written. The identifier exists, yet the lookup also goes by the
  // kind of access, so a put finds no member.
  EXPECT_EQ(obj->Invoke(DISPID_NumFrames, IID_NULL, 0, DISPATCH_PROPERTYPUT, &one, &result, &ex, &argErr),
            DISP_E_MEMBERNOTFOUND);
  // The interface argument of Invoke is reserved and has to be IID_NULL; even IDispatch's own
  // identifier is refused.
  EXPECT_EQ(obj->Invoke(DISPID_Close, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, &ex, &argErr),
            DISP_E_UNKNOWNINTERFACE);
  // Named arguments other than the put value.
  DISPID named = 3;
  DISPPARAMS namedArg{&ref, &named, 1, 1};
  EXPECT_EQ(obj->Invoke(DISPID_ConversionClass, IID_NULL, 0, DISPATCH_PROPERTYPUT, &namedArg, &result, &ex, &argErr),
            DISP_E_NONAMEDARGS);
  // A put coerces its value (half to even) and the range check still applies.
  VARIANT dbl;
  dbl.vt = VT_R8;
  // Half to even turns 2.5 into 2, where rounding half up would give 3. Both are valid classes, so
  // only the value read back tells them apart.
  dbl.dblVal = 2.5;
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS put{&dbl, &putId, 1, 1};
  EXPECT_EQ(obj->Invoke(DISPID_ConversionClass, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, &result, &ex, &argErr), S_OK);
  int16_t cls = 0;
  obj->get_ConversionClass(&cls);
  EXPECT_EQ(cls, 2);
  // 7 converts without trouble but lies outside 0 to 4. The failure therefore comes from the
  // member itself, as DISP_E_EXCEPTION with code 215, and not as a type mismatch.
  dbl.dblVal = 7;
  EXPECT_EQ(obj->Invoke(DISPID_ConversionClass, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, &result, &ex, &argErr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(ex.wCode, 215);
  EXPECT_EQ(Utf8FromBstr(ex.bstrDescription), "Invalid Conversion class set.");
  ClearExcepInfo(&ex);

  // Without an EXCEPINFO the failure travels as from the virtual table.
  try {
    // With no EXCEPINFO to fill, Invoke lets the exception through, so such a caller must be ready
    // to catch it.
    obj->Invoke(DISPID_NumFrames, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 215);
    EXPECT_STREQ(e.GetSourceFile(), "QxVsffFc");
  }

  // GetIDsOfNames.
  OLECHAR n1[] = u"convert";
  OLECHAR n2[] = u"NoSuchMember";
  OLECHAR* names[] = {n1};
  DISPID id = 0;
  EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 55);
  names[0] = n2;
  EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // A failed lookup still writes to the caller's array, replacing the 55 left by the call before.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  uint32_t count = 9;
  EXPECT_EQ(obj->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  // Since the object reports a type information count of 0, even index 0 is out of range.
  EXPECT_EQ(obj->GetTypeInfo(0, 0, nullptr), DISP_E_BADINDEX);
}

TEST(Dispatch, QueryInterfaceAndErrorInfo) {
  ObjectPtr obj = NewObject();
  // These are the interfaces the object answers for itself. Each success adds a reference, which
  // the loop gives back.
  const GUID yes[] = {IID_IUnknown, IID_IDispatch, IID_IQxVsffFc, IID_ISupportErrorInfo,
                      IID_IConnectionPointContainer};
  // None of these belongs to the converter object. The connection point is a separate object
  // reached through FindConnectionPoint, the event interface is implemented by the client's sink,
  // and the last two identify a class and a library, not interfaces.
  const GUID no[] = {IID_IClassFactory, IID_IConnectionPoint, DIID__IQxVsffFcEvents, CLSID_QxVsffFc,
                     LIBID_QX_VSFF_FCLib};
  for (const GUID& g : yes) {
    IUnknown* p = nullptr;
    EXPECT_EQ(static_cast<IQxVsffFc*>(obj.get())->QueryInterface(g, reinterpret_cast<void**>(&p)), S_OK) << GuidToString(g);
    if (p) p->Release();
  }
  for (const GUID& g : no) {
    // Starts as a non-null marker, because a refused QueryInterface must also set the caller's
    // pointer to null.
    IUnknown* p = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(static_cast<IQxVsffFc*>(obj.get())->QueryInterface(g, reinterpret_cast<void**>(&p)), E_NOINTERFACE) << GuidToString(g);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(obj->InterfaceSupportsErrorInfo(IID_IQxVsffFc), S_OK);
  // S_FALSE passes a SUCCEEDED test, so a caller has to compare with S_OK to learn the answer.
  EXPECT_EQ(obj->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

  IConnectionPoint* cp = nullptr;
  EXPECT_EQ(obj->FindConnectionPoint(IID_IDispatch, &cp), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(obj->FindConnectionPoint(DIID__IQxVsffFcEvents, &cp), S_OK);
  // The sink ignores its events; only connecting and disconnecting matter here. Its creator holds
  // one reference, released at the end of the test.
  EventSink* sink = EventSink::Create(DIID__IQxVsffFcEvents, DISPID_Converted, [](int32_t) {});
  uint32_t cookie = 0;
  EXPECT_EQ(cp->Advise(sink, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  // A cookie that was never given out is refused and leaves the real connection in place, as the
  // successful Unadvise that follows shows.
  EXPECT_EQ(cp->Unadvise(cookie + 5), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp->Unadvise(cookie), S_OK);
  cp->Release();
  sink->Release();
}

// A client that enumerates the connection points finds the event interface's,
// the one FindConnectionPoint gives, and nothing after it.
TEST(Dispatch, EnumeratedConnectionPointsAreTheEventOne) {
  ObjectPtr obj = NewObject();
  IConnectionPoint* found = nullptr;
  ASSERT_EQ(obj->FindConnectionPoint(DIID__IQxVsffFcEvents, &found), S_OK);
  IEnumConnectionPoints* e = nullptr;
  ASSERT_EQ(obj->EnumConnectionPoints(&e), S_OK);
  ASSERT_NE(e, nullptr);
  IConnectionPoint* points[2] = {nullptr, nullptr};
  ULONG fetched = 9;
  // Asking for two when one exists gives S_FALSE with a count of 1. The pointer delivered is valid
  // and carries a reference, so a client must look at the count and not only at the status.
  EXPECT_EQ(e->Next(2, points, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(points[0], found);
  IID iid{};
  ASSERT_EQ(points[0]->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(iid == DIID__IQxVsffFcEvents);
  points[0]->Release();
  EXPECT_EQ(e->Next(1, points, nullptr), S_FALSE);
  // A clone keeps its own position; Reset and Skip move this one.
  IEnumConnectionPoints* copy = nullptr;
  ASSERT_EQ(e->Clone(&copy), S_OK);
  // The clone starts where the original stood, which is already at the end, so it has nothing to
  // give.
  EXPECT_EQ(copy->Next(1, points, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Reset(), S_OK);
  // Resetting the original didn't move the clone, which is still at its end.
  EXPECT_EQ(copy->Next(1, points, &fetched), S_FALSE);
  // Only one element exists, so skipping two falls short and gives S_FALSE. After a Reset,
  // skipping one succeeds and leaves nothing for the next call.
  EXPECT_EQ(e->Skip(2), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(e->Next(1, points, &fetched), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  // The count pointer may be null when a single element is asked for; the status alone then tells
  // whether one came.
  EXPECT_EQ(e->Next(1, points, nullptr), S_OK);
  EXPECT_EQ(points[0], found);
  points[0]->Release();
  IUnknown* unk = nullptr;
  EXPECT_EQ(e->QueryInterface(IID_IEnumConnectionPoints, reinterpret_cast<void**>(&unk)), S_OK);
  unk->Release();
  EXPECT_EQ(e->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(&unk)), E_NOINTERFACE);
  copy->Release();
  e->Release();
  found->Release();
  EXPECT_EQ(obj->EnumConnectionPoints(nullptr), E_POINTER);
}

TEST(Module, VersionBlockAndStrings) {
  using V = qxfc_impl::VersionInfo;
  EXPECT_EQ(std::vector<uint16_t>(V::kFileVersion, V::kFileVersion + 4), (std::vector<uint16_t>{4, 0, 6, 9}));
  EXPECT_STREQ(V::kFileDescription, "QX_VSFF_FC Module");
  EXPECT_STREQ(V::kInternalName, "QX_VSFF_FC");
  EXPECT_EQ(V::kLanguage, 0x0411);
  EXPECT_EQ(qxfc_impl::kProjectNameStringId, 100);
  EXPECT_STREQ(qxfc_impl::kProjectName, "QX_VSFF_FC");
}

// ------------------------------------------------------------ the module as a client loads it

class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory and its own registry file. The variable set next is
    // inherited by the programs that Run and Capture start, so they and the test see the same
    // registry.
    dir_ = FreshTestDir("qxfc-");
    ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZENTARO_REGISTRY");
    fs::remove_all(dir_);
  }
  static int Run(const std::string& cmd) {
    // The command goes through the shell with its output thrown away. The exit status has a
    // meaning only after a normal exit, so a program killed by a signal gives -1 and can't match
    // an expected code.
    int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // Returns what the command writes to standard output and drops its exit status. A command that
  // couldn't be started looks the same as one that printed nothing.
  static std::string Capture(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
  }
  // Reads a value below HKEY_CLASSES_ROOT, by default the key's unnamed one. The markers returned
  // on failure can't be mistaken for real data and show in the test's message which step failed.
  static std::string Read(const std::string& key, const char* name = "") {
    zen::HKEY k = nullptr;
    if (zen::RegOpenKeyEx(zen::HKEY_CLASSES_ROOT, key.c_str(), 0, zen::KEY_READ, &k) != 0) return "<missing key>";
    char buf[1024] = {};
    // One byte less than the zeroed buffer, so the text stays terminated even when the stored
    // value has no terminating zero.
    zen::DWORD size = sizeof buf - 1;
    zen::LONG st = zen::RegQueryValueEx(k, name, nullptr, nullptr, reinterpret_cast<zen::BYTE*>(buf), &size);
    zen::RegCloseKey(k);
    return st == 0 ? std::string(buf) : "<missing value>";
  }
  static bool Exists(const std::string& key) {
    zen::HKEY k = nullptr;
    if (zen::RegOpenKeyEx(zen::HKEY_CLASSES_ROOT, key.c_str(), 0, zen::KEY_READ, &k) != 0) return false;
    zen::RegCloseKey(k);
    return true;
  }
  static std::string ModuleRealPath() {
    char resolved[PATH_MAX];
    // Registration stores the resolved path, so expected values must be resolved too; a build path
    // with symbolic links in it would otherwise not compare equal.
    return realpath(QX_MODULE, resolved) ? resolved : "";
  }
  fs::path dir_;
};

TEST_F(Server, RegisterAndUnregister) {
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE), 0);
  const std::string cls = "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}";
  EXPECT_EQ(Read(cls), "QxVsffFc Class");
  EXPECT_EQ(Read(cls + "\\InprocServer32"), ModuleRealPath());
  EXPECT_EQ(Read(cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Read(cls + "\\TypeLib"), "{5E3A1031-D236-4B11-80D3-087095C15695}");
  EXPECT_EQ(Read(cls + "\\ProgID"), "QX_VSFF_FC.QX_VSFF_FC.1");
  EXPECT_EQ(Read(cls + "\\VersionIndependentProgID"), "QX_VSFF_FC.QX_VSFF_FC");
  EXPECT_TRUE(Exists(cls + "\\Programmable"));
  EXPECT_EQ(Read("QX_VSFF_FC.QX_VSFF_FC\\FCVer"), "4.0.5.0");
  EXPECT_EQ(Read("QX_VSFF_FC.QX_VSFF_FC\\CurVer"), "QX_VSFF_FC.QX_VSFF_FC.1");
  const std::string lib = "TypeLib\\{5E3A1031-D236-4B11-80D3-087095C15695}\\1.0";
  EXPECT_EQ(Read(lib), "QX_VSFF_FCLib");
  EXPECT_EQ(Read(lib + "\\0\\linux64"), ModuleRealPath());
  EXPECT_EQ(Read(lib + "\\FLAGS"), "0");
  // Both the versioned and the version-independent name have to lead to the same class.
  for (const char* progid : {"QX_VSFF_FC.QX_VSFF_FC", "QX_VSFF_FC.QX_VSFF_FC.1"}) {
    CLSID c;
    ASSERT_EQ(CLSIDFromProgID(progid, &c), S_OK) << progid;
    EXPECT_EQ(c, CLSID_QxVsffFc) << progid;
  }

  // A foreign key under the class's folder keeps CLSID, which is never removed.
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " -u " + QX_MODULE), 0);
  EXPECT_FALSE(Exists(cls));
  EXPECT_FALSE(Exists("QX_VSFF_FC.QX_VSFF_FC"));
  EXPECT_FALSE(Exists("QX_VSFF_FC.QX_VSFF_FC.1"));
  EXPECT_FALSE(Exists("TypeLib\\{5E3A1031-D236-4B11-80D3-087095C15695}"));
  EXPECT_TRUE(Exists("CLSID"));
  CLSID c;
  EXPECT_EQ(CLSIDFromProgID("QX_VSFF_FC.QX_VSFF_FC", &c), CO_E_CLASSSTRING);
}

TEST_F(Server, ExportsExactlyTheFourEntryPoints) {
  std::istringstream lines(Capture(std::string("nm -D --defined-only ") + QX_MODULE));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string addr, type, name;
    // Each line of nm has an address, a type letter and a name. Lines that don't hold all three
    // are skipped.
    if (words >> addr >> type >> name) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // The comparison is exact, so any other symbol that becomes visible fails the test just as a
  // lost entry point does.
  EXPECT_EQ(names, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                             "DllUnregisterServer"}));
}

TEST_F(Server, ActivationLifetimeAndFailuresAcrossTheBoundary) {
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE), 0);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID("QX_VSFF_FC.QX_VSFF_FC", &clsid), S_OK);
  IQxVsffFc* fc = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQxVsffFc, reinterpret_cast<void**>(&fc)),
            S_OK);

  // The module activation loaded is the one this handle reaches.
  void* handle = dlopen(ModuleRealPath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  // RTLD_NOLOAD loads nothing: the handle is null unless activation has already loaded this very
  // file. When found, it counts as one more reference, which dlclose gives back at the end.
  ASSERT_NE(handle, nullptr);
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
  auto getClass = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  ASSERT_TRUE(canUnload && getClass);
  // The module can't be unloaded while the object fc still lives; after the last Release the same
  // call gives S_OK.
  EXPECT_EQ(canUnload(), S_FALSE);

  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClass(IID_IDispatch, IID_IClassFactory, &p), static_cast<HRESULT>(0x80040111u));
  EXPECT_EQ(p, nullptr);

  // A failure thrown inside the module is caught here by type.
  int32_t frames = 0;
  try {
    fc->get_NumFrames(&frames);
    ADD_FAILURE() << "no exception";
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 215);
    EXPECT_EQ(e.GetMessage(), "not initialized");
  }
  BSTR missing = BstrFromUtf8((dir_ / "missing.vsf").string());
  int code = 0;
  try {
    fc->Open(missing);
  } catch (const kzvException& e) {
    code = e.GetCode();
  }
  // The real readers run here, so the test asks only for some failure code and doesn't pin which
  // one.
  EXPECT_NE(code, 0);
  SysFreeString(missing);

  fc->Release();
  EXPECT_EQ(canUnload(), S_OK);
  dlclose(handle);
}

// A tiny outer object that aggregates the converter.
class Outer : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // The outer object answers IUnknown itself, since it is the identity of the whole. Everything
    // else goes to the inner object.
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner_ ? inner_->QueryInterface(iid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts and never deletes, because the object lives on the test's stack.
  ULONG Release() override { return --refs; }
  // The inner object's own IUnknown, the one pointer that doesn't lead back to the outer object.
  // It holds the reference that keeps the inner object alive, released last.
  IUnknown* inner_ = nullptr;
  // Starts at 1 for the test itself, so a count of 1 at the end means that every interface handed
  // out was given back.
  ULONG refs = 1;
};

TEST_F(Server, Aggregation) {
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE), 0);
  Outer outer;
  void* p = nullptr;
  // An object created inside another must first be asked for IUnknown, as the outer object needs
  // that pointer to control it. Asking for another interface is refused.
  EXPECT_EQ(CoCreateInstance(CLSID_QxVsffFc, &outer, CLSCTX_INPROC_SERVER, IID_IQxVsffFc, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(CoCreateInstance(CLSID_QxVsffFc, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner_)),
            S_OK);
  IQxVsffFc* fc = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IQxVsffFc, reinterpret_cast<void**>(&fc)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // counted on the outer object
  IUnknown* identity = nullptr;
  ASSERT_EQ(fc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // COM's identity rule: from any interface of the aggregate, IUnknown has to be the outer
  // object's pointer.
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  int16_t kind = -1;
  EXPECT_EQ(fc->get_FileType(&kind), S_OK);
  EXPECT_EQ(kind, 0);
  fc->Release();
  EXPECT_EQ(outer.refs, 1u);
  outer.inner_->Release();
}

}  // namespace

namespace {

// Runs the qxconv program as a separate process against the test's own registry. Its exit code
// tells where a run ended: 0 success, 1 wrong usage, 2 a failure in the converter, 3 a failed
// activation.
class Client : public Server {
 protected:
  struct Result {
    int code;
    std::string out, err;
  };
  Result Qxconv(const std::string& args) {
    const std::string errFile = (dir_ / "stderr.txt").string();
    // Capture loses the exit status, so the shell prints it as a last line "exit=N". Standard
    // error goes to a file to keep the two streams apart.
    std::string out = Capture(std::string(QXCONV) + " " + args + " 2>" + errFile + "; echo \"exit=$?\"");
    Result r{-1, "", ""};
    // Searching from the end finds the shell's own line even if the program's output contains the
    // same text. Without a match the code stays -1.
    std::size_t at = out.rfind("exit=");
    if (at != std::string::npos) {
      r.code = std::atoi(out.c_str() + at + 5);
      r.out = out.substr(0, at);
    }
    std::ifstream f(errFile);
    std::stringstream ss;
    ss << f.rdbuf();
    r.err = ss.str();
    return r;
  }
};

TEST_F(Client, UsageActivationAndConverterFailures) {
  const std::string rec = (dir_ / "missing.vsf").string();
  // Usage errors come before activation.
  for (const char* args : {"", "info", "list x", "dump x", "dump x --out", "dump x --rect 1,2,3 --out a.bmp",
                           "dump x --frame seven --out a.bmp", "info x --frame 3"}) {
    EXPECT_EQ(Qxconv(args).code, 1) << args;
  }
  // Not registered: activation fails and says how to fix it.
  Result r = Qxconv("info " + rec);
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("register it with zregsvr"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("0x80040"), std::string::npos) << r.err;

  // Registered: the open fails inside the converter and is reported as
  // "code message (source:line)".
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE), 0);
  for (const std::string& args : {"info " + rec, "dump " + rec + " --frame 3 --angle 90 --out " + rec + ".bmp"}) {
    r = Qxconv(args);
    EXPECT_EQ(r.code, 2) << args;
    int code = -1, line = -1;
    char source[64] = {};
    // Takes "1 can't open x (VsffFile:10)" apart into 1, "VsffFile" and 10. The starred part skips
    // the message up to the first bracket and isn't counted, so a full match gives 3. The width 63
    // leaves room for the terminating zero.
    ASSERT_EQ(std::sscanf(r.err.c_str(), "%d %*[^(](%63[^:]:%d)", &code, source, &line), 3) << r.err;
    EXPECT_GT(code, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // A failed dump must not leave an output file behind.
    EXPECT_FALSE(fs::exists(rec + ".bmp"));
  }
  // A class the object refuses fails before the open.
  r = Qxconv("dump " + rec + " --class 5 --out " + rec + ".bmp");
  EXPECT_EQ(r.code, 2);
  // Searching backwards from position 0 is a test for the prefix. The text stops at the colon, so
  // the source line number isn't pinned.
  EXPECT_EQ(r.err.rfind("215 Invalid Conversion class set. (QxVsffFc:", 0), 0u) << r.err;
}

}  // namespace

namespace {

// A converter object whose NumFrames fails with exceptions from outside the
// converter's family, to see what Invoke makes of them.
class Throwing : public CQxVsffFc {
 public:
  // Static, because the object is made by CreateInstance, which gives the test no way to pass a
  // constructor argument. Set it before each call.
  static inline int which = 0;
  HRESULT get_NumFrames(int32_t*) override {
    if (which == 0) throw Range<int32_t>::illegal{};
    if (which == 1) throw std::bad_alloc();
    throw 42;
  }
};

TEST(Dispatch, ForeignExceptionsBecomeEFail) {
  struct Case {
    int which;
    const char* description;
  } cases[] = {{0, "Range<int>::illegal"}, {1, "std::bad_alloc"}, {2, "int"}};
  for (const Case& c : cases) {
    Throwing::which = c.which;
    IQxVsffFc* fc = nullptr;
    ASSERT_EQ(ComObject<Throwing>::CreateInstance(IID_IQxVsffFc, reinterpret_cast<void**>(&fc)), S_OK);
    DISPPARAMS none;
    VARIANT result;
    EXCEPINFO ex;
    EXPECT_EQ(fc->Invoke(DISPID_NumFrames, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &ex, nullptr),
              DISP_E_EXCEPTION);
    // A foreign exception has no converter code, so wCode is 0 and the failure goes into scode.
    // EXCEPINFO uses one of the two fields, not both.
    EXPECT_EQ(ex.wCode, 0);
    EXPECT_EQ(ex.scode, E_FAIL);
    EXPECT_EQ(Utf8FromBstr(ex.bstrSource), "QxVsffFc");
    // The description is the readable name of the thrown type: throwing 42 gives "int".
    EXPECT_EQ(Utf8FromBstr(ex.bstrDescription), c.description);
    EXPECT_EQ(result.vt, VT_EMPTY);
    ClearExcepInfo(&ex);
    // Without an EXCEPINFO it travels.
    if (c.which == 0) {
      EXPECT_THROW(fc->Invoke(DISPID_NumFrames, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
                   Range<int32_t>::illegal);
    }
    fc->Release();
  }
}

TEST_F(Server, UnregistrationKeepsForeignKeysAndDamageGivesStatus) {
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE), 0);
  // Writes a key's unnamed value. An ASSERT in here leaves only the lambda, not the test. The size
  // passed includes the terminating zero, as REG_SZ data should.
  auto create = [](const std::string& key, const std::string& value) {
    zen::HKEY k = nullptr;
    ASSERT_EQ(zen::RegCreateKeyEx(zen::HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, zen::KEY_ALL_ACCESS, nullptr,
                                  &k, nullptr),
              0);
    zen::RegSetValueEx(k, "", 0, zen::REG_SZ, reinterpret_cast<const zen::BYTE*>(value.c_str()),
                       zen::DWORD(value.size() + 1));
    zen::RegCloseKey(k);
  };
  const std::string cls = "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}";

  // A damaged server path is a status, for the runtime and for qxconv.
  create(cls + "\\InprocServer32", (dir_ / "gone.so").string());
  IUnknown* unk = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_QxVsffFc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&unk)),
            CO_E_DLLNOTFOUND);
  // The damaged path counts as a failed activation, so qxconv ends with 3 before it looks at the
  // recording, which doesn't exist.
  EXPECT_EQ(Run(std::string(QXCONV) + " info x.vsf"), 3);
  create(cls + "\\InprocServer32", ZEN_ZREGSVR);  // a file, but no module
  EXPECT_EQ(CoCreateInstance(CLSID_QxVsffFc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&unk)),
            CO_E_DLLNOTFOUND);
  create("QX_VSFF_FC.QX_VSFF_FC\\CLSID", "{not-a-guid}");
  EXPECT_EQ(Run(std::string(QXCONV) + " info x.vsf"), 3);

  // Registering again repairs everything; the class key is rewritten whole.
  create(cls + "\\Stale", "left by someone");
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE), 0);
  EXPECT_FALSE(Exists(cls + "\\Stale"));
  EXPECT_EQ(Read(cls + "\\InprocServer32"), ModuleRealPath());
  EXPECT_EQ(Read("QX_VSFF_FC.QX_VSFF_FC\\CLSID"), GuidToString(CLSID_QxVsffFc));

  // Foreign keys below plain keys survive unregistration with their parent;
  // the class key goes whole.
  create("QX_VSFF_FC.QX_VSFF_FC\\Foreign", "x");
  create(cls + "\\Foreign", "y");
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " -u " + QX_MODULE), 0);
  // Unregistration removes its own values and subkeys first and takes the parent only when nothing
  // else is left below it. The versioned name has no foreign key, so it disappears completely.
  EXPECT_TRUE(Exists("QX_VSFF_FC.QX_VSFF_FC\\Foreign"));
  EXPECT_FALSE(Exists("QX_VSFF_FC.QX_VSFF_FC\\FCVer"));
  EXPECT_FALSE(Exists("QX_VSFF_FC.QX_VSFF_FC\\CLSID"));
  EXPECT_FALSE(Exists(cls));
  EXPECT_FALSE(Exists("QX_VSFF_FC.QX_VSFF_FC.1"));
}

}  // namespace

namespace {

// ------------------------------------------------------------ real recordings

std::string Rect(int l, int t, int r, int b) {
  // Joining the four numbers lets one comparison check the rectangle and shows all of it on
  // failure.
  return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
}

// Opens recordings written by the generator with the object's real readers and converters. Each
// test works in its own directory, named after the process and the test, and removes it
// afterwards.
class Recordings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qxfc-rec-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Make(const std::string& series, int width = 64, int height = 48, int frames = 10) {
    VsffGenOptions o;
    o.series = series;
    o.width = width;
    // For these two series the height argument is ignored and the generator's own value stays. The
    // file is named after the series, so a second call with the same series overwrites the first
    // recording.
    if (series != "jo" && series != "vd6") o.height = height;
    o.frames = frames;
    const std::string path = (dir_ / (series + ".vsf")).string();
    WriteSyntheticVsff(path, o);
    return path;
  }
  fs::path dir_;
};

// Gives -1 when the open succeeds, otherwise the failure's code. CodeOf catches the exception, so
// the path is freed in both cases.
int OpenCode(CQxVsffFc& fc, const std::string& path, int16_t mode = 1, std::string* message = nullptr) {
  BSTR p = BstrFromUtf8(path);
  int code = CodeOf([&] { fc.Open2(p, mode); }, message);
  SysFreeString(p);
  return code;
}

TEST_F(Recordings, QxOpensWithItsConverter) {
  const std::string qx = Make("qx");
  ObjectPtr obj = NewObject();
  ASSERT_EQ(OpenCode(*obj, qx), -1);
  int16_t kind = 0;
  obj->get_FileType(&kind);
  EXPECT_EQ(kind, 1);
  int32_t n = -1;
  EXPECT_EQ(obj->get_NumSegments(&n), S_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(obj->get_CurrentSegment(&n), S_OK);
  EXPECT_EQ(n, 0);
  int16_t l = -1, t = -1, r = -1, b = -1;
  obj->GetCuttingRect(&l, &t, &r, &b);
  // The edges are inclusive: a frame of 64 by 48 gives 63 and 47 as its right and bottom.
  EXPECT_EQ(Rect(l, t, r, b), "0,0,63,47");
  ASSERT_NE(obj->Converter(), nullptr);
  EXPECT_EQ(obj->Converter()->convClassCopy, 1);
  // Scenes exist only in magazines.
  std::string msg;
  EXPECT_EQ(CodeOf([&] { obj->put_CurrentSegment(1); }, &msg), 215);
  EXPECT_EQ(msg, "DM-file not found scene index.");
  EXPECT_EQ(obj->put_CurrentSegment(0), S_OK);
  int16_t v = -1;
  EXPECT_EQ(obj->get_ImageQuality(&v), S_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(obj->put_ImageQuality(1), S_OK);  // changes nothing while open
  obj->get_ImageQuality(&v);
  EXPECT_EQ(v, 0);
  // The order matters: 45 and -90 come straight after 90, so being ignored means that 90 is read
  // back. Moving them changes the expected value below.
  for (int16_t angle : {int16_t(90), int16_t(45), int16_t(-90), int16_t(270), int16_t(0), int16_t(180)}) {
    EXPECT_EQ(obj->put_ConvertAngle(angle), S_OK);
    obj->get_ConvertAngle(&v);
    EXPECT_EQ(v, angle == 45 || angle == -90 ? 90 : angle) << angle;  // others are ignored
  }

  // A second open closes the first even when it fails; the cutting
  // rectangle and the class stay.
  EXPECT_EQ(OpenCode(*obj, (dir_ / "missing.vsf").string()), 1);
  obj->get_FileType(&kind);
  // A failed open leaves kind 1, while a Close gives 0, as the end of this test shows. The kind
  // alone therefore doesn't tell whether a recording is open; the missing converter does.
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(obj->Converter(), nullptr);
  EXPECT_EQ(CodeOf([&] { obj->get_NumSegments(&n); }), 215);
  obj->GetCuttingRect(&l, &t, &r, &b);
  EXPECT_EQ(Rect(l, t, r, b), "0,0,63,47");
  // And a good open after a failed one works.
  EXPECT_EQ(OpenCode(*obj, qx), -1);
  EXPECT_EQ(obj->Close(), S_OK);
  obj->get_FileType(&kind);
  EXPECT_EQ(kind, 0);
}

// Walks through pairs of recording series and conversion class, some with a device code, and
// checks which converter class the open builds or how it refuses.
TEST_F(Recordings, FactoryCells) {
  struct Case {
    const char* series;
    const char* device;  // null: the series' default
    int16_t cls;
    int code;                     // -1: opens
    const std::type_info* built;  // the converter class an open builds
    const char* why = nullptr;    // the converter's own reason, where it gives one
  } cases[] = {
      {"qx", nullptr, 0, -1, &typeid(QxFc)},
      {"qx", nullptr, 1, -1, &typeid(QxFc)},
      {"qx", "qxl1", 2, -1, &typeid(QxKRDFc)},
      {"qx", "qxl1", 3, -1, &typeid(QxRWKFc)},
      {"qx", nullptr, 2, 213, nullptr, "Not support Device Type!"},  // "qx4 ": no camera type in the library
      {"qx", nullptr, 4, 219, nullptr},  // no graphics card here: 222 inside
      {"qx", "qxm3", 0, -1, &typeid(QxTovFc)},
      {"qx", "qgm3", 1, -1, &typeid(QxTovFc)},
      {"qx", "qxm3", 2, -1, &typeid(QxKRDFc)},
      {"qx", "qxm3", 3, 213, nullptr},
      {"qx", "qgm3", 4, 213, nullptr},
      {"t3", nullptr, 0, -1, &typeid(T3Fc)},
      {"t3", "vqe3", 1, -1, &typeid(T3Fc)},
      {"t3", "vqe3", 2, -1, &typeid(T3KRDFc)},
      {"t3", "vqe3", 3, 213, nullptr, "Not support Device Type!"},  // the RWK converter never opens T3
      {"t3", nullptr, 4, 213, nullptr},
      {"vq", nullptr, 0, -1, &typeid(VqFc)},
      {"vq1", nullptr, 1, -1, &typeid(VqFc)},
      {"vq", nullptr, 2, -1, &typeid(VqKRDFc)},
      {"vq", nullptr, 3, 213, nullptr},
      {"vq", nullptr, 4, 219, nullptr},  // no graphics card here: 222 inside
      {"z8", nullptr, 0, 215, nullptr},
      {"z8", nullptr, 1, 215, nullptr},
      {"z8", nullptr, 3, 215, nullptr},
      {"z8", nullptr, 2, -1, &typeid(Z8KRDFc)},
      {"jo", nullptr, 0, -1, &typeid(JoFc)},
      {"vd6", nullptr, 1, -1, &typeid(JoFc)},
      {"jo", nullptr, 2, -1, &typeid(JoKRDFc)},
      {"jo", nullptr, 3, 213, nullptr},
      {"vd6", nullptr, 4, 213, nullptr},
  };
  // The library-bound converters load the libraries next to the built module.
  ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  {
    zen::HKEY k = nullptr;
    ASSERT_EQ(zen::RegCreateKeyEx(zen::HKEY_CLASSES_ROOT,
                                  "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}\\InprocServer32", 0, nullptr, 0,
                                  zen::KEY_ALL_ACCESS, nullptr, &k, nullptr),
              0);
    // The libraries are found through the path of the registered module, so this single value is
    // enough and no full registration is needed.
    const std::string module = QX_MODULE;
    zen::RegSetValueEx(k, "", 0, zen::REG_SZ, reinterpret_cast<const zen::BYTE*>(module.c_str()),
                       zen::DWORD(module.size() + 1));
    zen::RegCloseKey(k);
  }
  for (const Case& c : cases) {
    const std::string label = std::string(c.series) + " " + (c.device ? c.device : "") + " " + std::to_string(c.cls);
    VsffGenOptions o;
    o.series = c.series;
    if (c.device) o.device = c.device;
    const std::string path = (dir_ / "cell.vsf").string();
    WriteSyntheticVsff(path, o);
    ObjectPtr obj = NewObject();
    // The class has to be chosen before the open, because the open is what builds the converter.
    obj->put_ConversionClass(c.cls);
    std::string msg;
    EXPECT_EQ(OpenCode(*obj, path, 1, &msg), c.code) << label << ": " << msg;
    if (c.code == -1) {
      ASSERT_NE(obj->Converter(), nullptr) << label;
      const BaseFc& fc = *obj->Converter();
      // typeid compares the exact class, so a converter derived from the expected one, or its
      // base, wouldn't pass.
      EXPECT_EQ(typeid(fc), *c.built) << label;
      EXPECT_EQ(obj->Converter()->convClassCopy, c.cls) << label;
      EXPECT_EQ(obj->Close(), S_OK);
    } else {
      // The refusal names the file after its text.
      EXPECT_EQ(msg, std::string(c.why             ? c.why
                                 : c.code == 213   ? "not support device type."
                                 : c.code == 219   ? "FC Initialize unknown exception occured."
                                                   : "not support conversion class.") +
                         " in " + path)
          << label;
      int16_t kind = -1;
      obj->get_FileType(&kind);
      // When the reader succeeds and building the converter fails, the object is closed and the
      // kind goes back to 0. A failure in the reader itself leaves 1 or 3.
      EXPECT_EQ(kind, 0) << label;  // closed again
    }
  }
}

TEST_F(Recordings, VqConvertersTakeTheContainerHeaderWords) {
  struct Case {
    const char* series;
    // Two words that the generator puts into the file's header. The converter must report word34
    // as its alignment and word40 as its file parameter, so they differ within each case to reveal
    // a swap.
    uint16_t word34, word40;
    bool firstRevision;
  } cases[] = {
      {"vq", 0x0004, 0x1B0F, false},
      {"vq1", 0x0102, 0x0000, true},
  };
  for (const Case& c : cases) {
    VsffGenOptions o;
    o.series = c.series;
    o.word34 = c.word34;
    o.word40 = c.word40;
    const std::string path = (dir_ / "words.vsf").string();
    WriteSyntheticVsff(path, o);
    ObjectPtr obj = NewObject();
    std::string msg;
    ASSERT_EQ(OpenCode(*obj, path, 1, &msg), -1) << c.series << ": " << msg;
    auto* vq = dynamic_cast<VqFc*>(obj->Converter());
    ASSERT_NE(vq, nullptr) << c.series;
    EXPECT_EQ(vq->GetFileParam(), c.word40) << c.series;
    EXPECT_EQ(vq->GetAlignment(), c.word34) << c.series;
    EXPECT_EQ(vq->vqFirstRevision, c.firstRevision) << c.series;
  }
}

// The default class 1 isn't available for this series, so the open fails, but only after it has
// set the time accuracy. The setting belongs to the object and is still there when another
// recording is opened.
TEST_F(Recordings, Z8SetsTimeAccuracyEvenWhenItsOpenFails) {
  const std::string z8 = Make("z8");
  const std::string qx = Make("qx");
  ObjectPtr obj = NewObject();
  std::string msg;
  EXPECT_EQ(OpenCode(*obj, z8, 1, &msg), 215);
  EXPECT_EQ(msg, "not support conversion class. in " + z8);
  ASSERT_EQ(OpenCode(*obj, qx), -1);
  int16_t acc = 0;
  EXPECT_EQ(obj->get_QxTimeAccuracy(&acc), S_OK);
  EXPECT_EQ(acc, 1);
}

TEST_F(Recordings, JunkGoesToTheRawReader) {
  const fs::path junk = dir_ / "junk.bin";
  {
    std::ofstream f(junk, std::ios::binary);
    f << std::string(4096, '\x5a');
  }
  ObjectPtr obj = NewObject();
  std::string msg;
  int code = OpenCode(*obj, junk.string(), 1, &msg);
  // The real reader decides the code, so only a failure is asked for. File type 3 below proves
  // that the raw stage was reached.
  EXPECT_GT(code, 0);
  int16_t kind = 0;
  obj->get_FileType(&kind);
  EXPECT_EQ(kind, 3);
  int32_t n = 0;
  EXPECT_EQ(CodeOf([&] { obj->get_NumFrames(&n); }), 215);
  // Read-write opens stop at the VSFF reader.
  code = OpenCode(*obj, junk.string(), 2, &msg);
  EXPECT_GT(code, 0);
  obj->get_FileType(&kind);
  EXPECT_EQ(kind, 1);
}

// A converter whose initialisation fails.
class FailingInitFc : public BaseFc {
 public:
  using BaseFc::BaseFc;
  // Static, because the converter is made inside the open, out of the test's reach. It selects the
  // kind of exception for the next open.
  static inline bool foreign = false;
  void init() override {
    if (foreign) throw std::runtime_error("x");
    throw BaseFcException(211, "library init failed", 5, "FakeFc", 7);
  }
  // The rest of the interface does nothing: init throws before any frame could be converted.
  void SetImage(const uint8_t*) override {}
  void conv(uint8_t*) override {}
  uint32_t GetPackedFrameBytes() const override { return 0; }
  void CreateGamma() override {}
  void CreateEnhance() override {}
  void MakeLut() override {}
};

TEST_F(Recordings, InitialisationFailuresCloseTheObject) {
  const std::string qx = Make("qx");
  // Replaces the maker for Qx recordings in class 1, the class of a new object. The setting is
  // shared by the whole process, so the previous maker is kept and put back at the end for the
  // tests that follow.
  auto previous = qxfc_impl::SetConverterMaker(qxfc_impl::Series::Qx, 1, [](const qxfc_impl::ConverterInputs& in) {
    return std::unique_ptr<BaseFc>(
        new FailingInitFc(in.gen, in.play, in.dsp, in.fpn, in.fsz, in.defect, in.convClass));
  });
  for (bool foreign : {false, true}) {
    FailingInitFc::foreign = foreign;
    ObjectPtr obj = NewObject();
    std::string msg;
    // A failure of the converter's own family reaches the caller with its
    // code and reason; a foreign one as the factory's 219.
    EXPECT_EQ(OpenCode(*obj, qx, 1, &msg), foreign ? 219 : 211) << foreign;
    EXPECT_EQ(msg, std::string(foreign ? "Unknown Exception occured." : "library init failed") + " in " + qx);
    int16_t kind = -1;
    obj->get_FileType(&kind);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(obj->Converter(), nullptr);
  }
  qxfc_impl::SetConverterMaker(qxfc_impl::Series::Qx, 1, previous);
}

TEST_F(Recordings, ARefusedGeometryKeepsTheConvertersReason) {
  // The real converter refuses a Qx frame whose width is no multiple of 32;
  // the client sees why, not an unknown failure.
  const std::string qx = Make("qx", 48);
  ObjectPtr obj = NewObject();
  std::string msg;
  // The code is the general 219, but the text is the converter's own. 48 is refused because it is
  // 32 plus 16; the width 64 used by other tests passes.
  EXPECT_EQ(OpenCode(*obj, qx, 1, &msg), 219);
  EXPECT_EQ(msg, "unsupported frame geometry: width 48 in " + qx);
  EXPECT_EQ(obj->Converter(), nullptr);
}

}  // namespace

namespace {

TEST_F(Client, InfoOnAGeneratedRecording) {
  VsffGenOptions o;
  o.series = "qx";
  o.width = 64;
  o.height = 48;
  o.frames = 10;
  const std::string rec = (dir_ / "qx.vsf").string();
  WriteSyntheticVsff(rec, o);
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE), 0);

  Result r = Qxconv("info " + rec);
  ASSERT_EQ(r.code, 0) << r.err;
  // A vector keeps the order of the printed lines, which is part of what is tested; the map filled
  // later is for looking up values.
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    // Splits at the first equals sign, so a value may contain further ones.
    lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  const char* order[] = {"FileType",     "NumSegments", "SegmentList", "CurrentSegment", "CurrentBlock",
                         "CurrentFrame", "ConversionClass", "ImageQuality", "ConvertAngle", "ConvertRect",
                         "CuttingRect",  "ConvImageSize2",  "FCVersion"};
  // An ASSERT, because the loop below uses the same index for both lists and would run past the
  // shorter one.
  ASSERT_EQ(lines.size(), std::size(order));
  std::map<std::string, std::string> values;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].first, order[i]);
    values[lines[i].first] = lines[i].second;
  }
  EXPECT_EQ(values["FileType"], "1");
  EXPECT_EQ(values["NumSegments"], "1");
  EXPECT_EQ(values["CurrentSegment"], "0");
  // Device code, DRP id, scene, frame rate, recorded time (none written by the
  // generator) and block 0's range -5..4, closed by "/".
  EXPECT_EQ(values["SegmentList"], "qx4  0 0 1000 ----/--/-- --:--:-- --- --- -5 4/");
  EXPECT_EQ(values["ConversionClass"], "1");
  EXPECT_EQ(values["ImageQuality"], "0");
  EXPECT_EQ(values["ConvertAngle"], "0");
  EXPECT_EQ(values["CuttingRect"], "0,0,63,47");
  EXPECT_EQ(values["FCVersion"], "4.0.5.0");

  // Without the version value FCVersion fails with the registry's error.
  ASSERT_EQ(zen::RegDeleteTree(zen::HKEY_CLASSES_ROOT, "QX_VSFF_FC.QX_VSFF_FC\\FCVer"), 0);
  r = Qxconv("info " + rec);
  // One property that can't be read doesn't fail the whole command: its line carries the error and
  // the exit code stays 0.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nFCVersion=error 0\n"), std::string::npos) << r.out;
}

}  // namespace

// Class 4 through the converter object with the host backend in place of a
// device: the object's bitmap is the GPU converter's own, under a window and
// a turn; a failing launch gives 221 then and after; a new open works.
TEST_F(Recordings, Class4OnTheHostBackend) {
  // Both hooks replace settings of the whole process and return the old ones, which are put back
  // at the end so that other tests see the real environment again.
  const auto check = zen::gpu::SetEnvironmentCheck([] { return true; });
  const auto maker = zen::gpu::SetConverterMaker(zen::gpu::MakeHostConverter);
  for (const char* series : {"qx", "vq"}) {
    VsffGenOptions o;
    o.series = series;
    if (std::string(series) == "qx") o.device = "qx3 ";
    o.width = 128;
    o.height = 64;
    o.frames = 3;
    const std::string path = (dir_ / (std::string(series) + "4.vsf")).string();
    WriteSyntheticVsff(path, o);
    ObjectPtr obj = NewObject();
    obj->put_ConversionClass(4);
    std::string msg;
    ASSERT_EQ(OpenCode(*obj, path, 1, &msg), -1) << series << ": " << msg;
    // The edges are inclusive: 8 to 99 is 92 columns and 4 to 55 is 52 rows. The turn by 90
    // degrees swaps them.
    ASSERT_EQ(obj->SetConvertRect(8, 4, 8 + 91, 4 + 51), S_OK);
    ASSERT_EQ(obj->put_ConvertAngle(90), S_OK);
    ASSERT_EQ(obj->put_CurrentFrame(1), S_OK);
    // 92 x 52 turned: 52 x 92.
    BitmapInfoHeader bih{};
    obj->Converter()->GetBitmapInfo(bih);
    EXPECT_EQ(bih.biWidth, 52) << series;
    EXPECT_EQ(bih.biHeight, 92) << series;
    // A row of 52 pixels takes 156 bytes, already a multiple of 4, so no padding is needed. 92
    // rows make 14352 bytes.
    const size_t rows = size_t(52 * 3) * 92;
    // Whole 32-bit units for the 40-byte header and the pixels, rounded up, with one to spare:
    // 14392 bytes need 3598 units, so 3599 are reserved.
    std::vector<int32_t> buf((40 + rows + 3) / 4 + 1, 0);
    ASSERT_EQ(obj->ConvertDIBitmap(buf.data(), int32_t(40 + rows)), S_OK) << series;
    // Filled with a value other than the zeros in buf, so pixels that neither call wrote would
    // differ in the comparison.
    std::vector<uint8_t> direct(rows, 0x77);
    obj->Converter()->conv(direct.data());
    const auto* bytes = reinterpret_cast<const uint8_t*>(buf.data()) + 40;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + rows), direct) << series;
    // Guards against an empty result: two bitmaps of one repeated byte would also be equal.
    EXPECT_NE(std::count(direct.begin(), direct.end(), direct[0]), std::ptrdiff_t(rows)) << series;
    // A failing launch sticks on this converter.
    zen::gpu::SetHostLaunchFailure(1);
    EXPECT_EQ(CodeOf([&] { obj->Converter()->conv(direct.data()); }), 221) << series;
    zen::gpu::SetHostLaunchFailure(0);
    // The launch would work again by now, but the converter keeps its failure. Only a new open,
    // with a new converter, recovers.
    EXPECT_EQ(CodeOf([&] { obj->Converter()->conv(direct.data()); }), 221) << series;
    EXPECT_EQ(obj->Close(), S_OK);
    ObjectPtr again = NewObject();
    again->put_ConversionClass(4);
    ASSERT_EQ(OpenCode(*again, path, 1, &msg), -1) << series << ": " << msg;
    // The new object has no window and no turn, so the bitmap is the full frame: 384 bytes per
    // row, already a multiple of 4, times 64 rows.
    std::vector<uint8_t> fresh(size_t((128 * 3 + 3) & ~3) * 64);
    EXPECT_EQ(CodeOf([&] { again->Converter()->conv(fresh.data()); }), -1) << series;
    EXPECT_EQ(again->Close(), S_OK);
  }
  zen::gpu::SetConverterMaker(maker);
  zen::gpu::SetEnvironmentCheck(check);
}
