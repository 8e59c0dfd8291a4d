/*
 * Tests the COM value types in memory, then activation, events, aggregation and registration
 * against a registry of their own. The activation tests share a fixture that creates a temporary
 * directory and points ZENTARO_REGISTRY at a file in it, so each test starts with no classes
 * registered. Most of them first run the registration tool as a child process on the test server
 * library and then create its object through the ordinary activation calls. The registrar test
 * instead calls the tree functions directly and reads the keys back.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_server_ids.h"
#include "zen/com/activation.h"
#include "zen/com/connection.h"
#include "zen/com/object.h"
#include "zen/com/registrar.h"
#include "zen/registry/registry.h"

using namespace zen::com;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- values

TEST(Guid, FormatsAndParses) {
  const GUID g = MakeGuid(0x5E3A1041, 0xD236, 0x4B11, {0x80, 0xD3, 0x08, 0x70, 0x95, 0xC1, 0x56, 0x95});
  EXPECT_EQ(GuidToString(g), "{5E3A1041-D236-4B11-80D3-087095C15695}");
  auto back = GuidFromString("{5e3a1041-d236-4b11-80d3-087095c15695}");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, g);
  EXPECT_EQ(GuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
  // One fault per entry: empty, no braces, one digit short, a last digit that is not hexadecimal,
  // and a plus sign where a dash belongs.
  for (const char* bad : {"", "5E3A1041-D236-4B11-80D3-087095C15695", "{5E3A1041-D236-4B11-80D3-087095C1569}",
                          "{5E3A1041-D236-4B11-80D3-087095C1569G}", "{5E3A1041+D236-4B11-80D3-087095C15695}"})
    EXPECT_FALSE(GuidFromString(bad).has_value()) << bad;
}

TEST(Bstr, LengthPrefixAndNulls) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], u'\0');
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  // The zero in the middle is counted, because the length comes from the prefix and not from a
  // search for a terminator.
  BSTR embedded = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(embedded), 3u);
  // Frees the old "abc" string itself, so only the new one is left for SysFreeString below.
  EXPECT_TRUE(SysReAllocString(&s, u"longer text"));
  EXPECT_EQ(Utf8FromBstr(s), "longer text");
  SysFreeString(s);
  SysFreeString(embedded);
  SysFreeString(nullptr);
}

// Runs each good pair in both directions, including a character that needs a surrogate pair. The
// bad literal is written as "a\xFF" "b" because b is a hexadecimal digit and would otherwise be
// taken into the escape.
TEST(Bstr, Utf8Conversions) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"日本", u"日本"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16);
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
  }
  // Bad input turns into U+FFFD, never a crash or a dropped character.
  EXPECT_EQ(Utf16FromUtf8("a\xFF" "b"), u"a\uFFFDb");
  // The lead byte fails for want of a third byte, then 0x97 is tried alone and fails as well,
  // hence two marks.
  EXPECT_EQ(Utf16FromUtf8("\xE6\x97"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf16FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  // EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(Utf8FromUtf16(lone), "x\xEF\xBF\xBDy");
}

// The result holds a plain number and owns nothing, so callers need not clear it.
VARIANT I4(int32_t v) {
  VARIANT x;
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
VARIANT R8(double v) {
  VARIANT x;
  x.vt = VT_R8;
  x.dblVal = v;
  return x;
}

TEST(Variant, ChangeTypeNumbers) {
  struct Case {
    VARIANT in;
    VARTYPE to;
    HRESULT hr;
    int64_t expect;
  };
  // The halves 2.5 and 3.5 show rounding to even, giving 2 and 4. The overflow rows each lie
  // outside their target's range, and an empty variant counts as zero.
  const Case cases[] = {
      {R8(2.5), VT_I4, S_OK, 2},      {R8(3.5), VT_I4, S_OK, 4},       {R8(-2.5), VT_I4, S_OK, -2},
      {R8(1e10), VT_I4, DISP_E_OVERFLOW, 0}, {I4(40000), VT_I2, DISP_E_OVERFLOW, 0},
      {I4(-1), VT_UI1, DISP_E_OVERFLOW, 0},  {I4(255), VT_UI1, S_OK, 255}, {I4(-7), VT_I2, S_OK, -7},
      {VARIANT(), VT_I4, S_OK, 0},
  };
  for (const auto& c : cases) {
    // The preset number shows whether a failed conversion wrote to the destination.
    VARIANT out = I4(12345);
    HRESULT hr = VariantChangeType(&out, &c.in, 0, c.to);
    EXPECT_EQ(hr, c.hr) << c.in.vt << "->" << c.to;
    if (hr == S_OK) {
      EXPECT_EQ(out.vt, c.to);
      // Each conversion sets only the union member of its own type, so the value has to be read
      // back through that same member.
      int64_t got = c.to == VT_I2 ? out.iVal : c.to == VT_UI1 ? out.bVal : out.lVal;
      EXPECT_EQ(got, c.expect);
    } else {
      EXPECT_EQ(out.lVal, 12345) << "destination must stay untouched on failure";
    }
  }
}

TEST(Variant, ChangeTypeTextAndByRef) {
  VARIANT text;
  text.vt = VT_BSTR;
  // The leading blank is skipped when the number is parsed.
  text.bstrVal = BstrFromUtf8(" 12");
  VARIANT out;
  EXPECT_EQ(VariantChangeType(&out, &text, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 12);
  VariantClear(&text);
  text.vt = VT_BSTR;
  text.bstrVal = BstrFromUtf8("abc");
  EXPECT_EQ(VariantChangeType(&out, &text, 0, VT_I4), DISP_E_TYPEMISMATCH);

  VARIANT s;
  VARIANT n = I4(42);
  ASSERT_EQ(VariantChangeType(&s, &n, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Utf8FromBstr(s.bstrVal), "42");

  VARIANT copy;
  ASSERT_EQ(VariantCopy(&copy, &s), S_OK);
  // Different pointers prove that the string was duplicated, which is why both variants are
  // cleared separately below.
  EXPECT_NE(copy.bstrVal, s.bstrVal);
  EXPECT_EQ(Utf8FromBstr(copy.bstrVal), "42");
  VariantClear(&copy);
  VariantClear(&s);
  VariantClear(&text);

  int32_t target = 77;
  VARIANT ref;
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &target;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
  // The value was read through the pointer; a by-reference source converts like a direct one.
  EXPECT_EQ(out.dblVal, 77.0);
  VARIANT unk;
  unk.vt = VT_UNKNOWN;
  unk.punkVal = nullptr;
  // An interface pointer has no scalar value, so the conversion is refused without touching the
  // pointer.
  EXPECT_EQ(VariantChangeType(&out, &unk, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

// Each guard must bring back the state that was current before it, down to null after the
// outermost one.
TEST(ModuleState, GuardsNest) {
  ModuleState a{"a"}, b{"b"};
  EXPECT_EQ(ModuleStateGuard::Current(), nullptr);
  {
    ModuleStateGuard ga(&a);
    EXPECT_EQ(ModuleStateGuard::Current(), &a);
    {
      ModuleStateGuard gb(&b);
      EXPECT_EQ(ModuleStateGuard::Current(), &b);
    }
    EXPECT_EQ(ModuleStateGuard::Current(), &a);
  }
  EXPECT_EQ(ModuleStateGuard::Current(), nullptr);
}

// ---------------------------------------------------------------- activation

class Activation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs that happen at the same time out of each other's
    // registry. Programs started through Run inherit the environment variable set below.
    dir_ = fs::temp_directory_path() / ("zen-com-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZENTARO_REGISTRY");
    fs::remove_all(dir_);
  }
  // Returns the exit code, or -1 when the command did not exit normally; its output is thrown
  // away.
  static int Run(const std::string& cmd) {
    int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  void RegisterServer() { ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + ZEN_TEST_SERVER), 0); }
  // Registers only a library path for the class, which lets a test point activation at a file of
  // its choice. The helper returns void because ASSERT_EQ needs that, and a failed assertion ends
  // only the helper, not the calling test.
  void WriteInproc(const GUID& clsid, const std::string& path) {
    zen::HKEY k = nullptr;
    const std::string key = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
    ASSERT_EQ(zen::RegCreateKeyEx(zen::HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, zen::KEY_ALL_ACCESS, nullptr,
                                  &k, nullptr),
              0);
    // The size includes the terminating zero.
    zen::RegSetValueEx(k, "", 0, zen::REG_SZ, reinterpret_cast<const zen::BYTE*>(path.c_str()),
                       zen::DWORD(path.size() + 1));
    zen::RegCloseKey(k);
  }
  fs::path dir_;
};

// Goes one stage further each time: no class entry, an entry whose file does not exist, a library
// that loads but offers no class objects, and finally a ProgID whose CLSID text is damaged.
TEST_F(Activation, FailuresGiveTheirStatus) {
  IUnknown* unk = nullptr;
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk)),
            REGDB_E_CLASSNOTREG);
  CLSID c;
  EXPECT_EQ(CLSIDFromProgID(kTestProgId, &c), CO_E_CLASSSTRING);

  WriteInproc(kTestClsid, (dir_ / "missing.so").string());
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk)),
            CO_E_DLLNOTFOUND);

  WriteInproc(kTestClsid, ZEN_COM_LIBRARY);  // loads, but exports no class objects
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk)),
            CO_E_ERRORINDLL);
  EXPECT_EQ(unk, nullptr);

  // A damaged entry (not a GUID) is an error status, not a crash.
  zen::HKEY k = nullptr;
  zen::RegCreateKeyEx(zen::HKEY_CLASSES_ROOT, "Broken.ProgId\\CLSID", 0, nullptr, 0, zen::KEY_ALL_ACCESS, nullptr, &k,
                      nullptr);
  // Ten characters plus the terminating zero make 11 bytes.
  zen::RegSetValueEx(k, "", 0, zen::REG_SZ, reinterpret_cast<const zen::BYTE*>("{nonsense}"), 11);
  zen::RegCloseKey(k);
  EXPECT_EQ(CLSIDFromProgID("Broken.ProgId", &c), CO_E_CLASSSTRING);
}

// Follows the server through its whole life: register, look up, create, call, check the unload
// answer, unregister, and see that lookup and creation fail again.
TEST_F(Activation, RegisterCreateInvokeAndUnregister) {
  RegisterServer();
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(kTestProgId, &clsid), S_OK);
  EXPECT_EQ(clsid, kTestClsid);
  ASSERT_EQ(CLSIDFromProgID(u"Zen.TestServer.1", &clsid), S_OK);

  ComPtr<IDispatch> disp;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, disp.put_void()), S_OK);

  OLECHAR name[] = u"Add";
  OLECHAR* names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  // COM lists arguments last first, so 5 is the second argument of Add; the sum is 42 in either
  // order.
  VARIANT args[2] = {I4(5), I4(37)};
  DISPPARAMS params;
  params.rgvarg = args;
  params.cArgs = 2;
  VARIANT result;
  ASSERT_EQ(disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal, 42);
  params.cArgs = 1;
  EXPECT_EQ(disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  args[0].vt = VT_UNKNOWN;
  args[0].punkVal = nullptr;
  params.cArgs = 2;
  // Preset to 99 so that the zero expected below can only have been written by Invoke. It is the
  // index in rgvarg of the argument with the wrong type.
  uint32_t argErr = 99;
  EXPECT_EQ(disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);

  // The module stays locked while an object lives.
  void* h = dlopen(ZEN_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD finds the library only if it is already in the process, so null would mean that
  // activation did not keep it loaded. A successful call adds a reference, which dlclose gives
  // back.
  ASSERT_NE(h, nullptr);
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
  EXPECT_EQ(canUnload(), S_FALSE);
  // Releasing the object must turn the answer from S_FALSE to S_OK.
  disp.reset();
  EXPECT_EQ(canUnload(), S_OK);
  dlclose(h);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, IID_IClassFactory, factory.put_void()), S_OK);
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(dlopen(ZEN_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD),
                                                                     "DllGetClassObject"));
  void* none = nullptr;
  // An interface id stands in for a class id that the server does not offer.
  EXPECT_EQ(getClassObject(IID_IDispatch, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  factory.reset();

  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " -u " + ZEN_TEST_SERVER), 0);
  EXPECT_EQ(CLSIDFromProgID(kTestProgId, &clsid), CO_E_CLASSSTRING);
  // Creation must fail once the entries are gone, even though this process has already loaded the
  // library.
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, disp.put_void()),
            REGDB_E_CLASSNOTREG);
  // A missing library and a call without arguments must both give a nonzero exit code.
  EXPECT_NE(Run(std::string(ZEN_ZREGSVR) + " " + (dir_ / "missing.so").string()), 0);
  EXPECT_NE(Run(std::string(ZEN_ZREGSVR)), 0);
}

// Makes the test object raise its event with one number. The tests below expect the returned count
// to equal the number of sinks connected when the call starts. It checks with EXPECT_EQ because
// ASSERT_EQ cannot be used in a function that returns a value.
int Fire(IDispatch* disp, int32_t value) {
  VARIANT arg = I4(value);
  DISPPARAMS params;
  params.rgvarg = &arg;
  params.cArgs = 1;
  VARIANT result;
  EXPECT_EQ(disp->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  return result.lVal;
}

TEST_F(Activation, ConnectionPointsCookiesAndReentry) {
  RegisterServer();
  ComPtr<IDispatch> disp;
  ASSERT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, disp.put_void()), S_OK);

  std::vector<int32_t> seen;
  struct Call {
    DISPID id;
    IID iid;
    LCID lcid;
    uint16_t flags;
    uint32_t args;
    VARTYPE vt;
  };
  std::vector<Call> calls;
  EventSink* sink = EventSink::Create(kTestEventsIid, 1, [&](int32_t v) { seen.push_back(v); });
  // The observer records how the event arrived, while the handler above records only the number.
  // It reads the first argument unchecked, so it relies on the event carrying one.
  sink->SetObserver([&](DISPID id, const IID& iid, LCID lcid, uint16_t flags, const DISPPARAMS* p) {
    calls.push_back({id, iid, lcid, flags, p->cArgs, p->rgvarg[0].vt});
  });
  HRESULT hr = S_OK;
  uint32_t cookie = AdviseSink(disp.get(), kTestEventsIid, sink, &hr);
  ASSERT_EQ(hr, S_OK);
  // Cookies start at 1, which leaves 0 free to mean that no connection was made.
  EXPECT_EQ(cookie, 1u);
  EXPECT_EQ(Fire(disp.get(), 7), 1);
  ASSERT_EQ(seen, std::vector<int32_t>{7});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, 1);
  EXPECT_EQ(calls[0].iid, IID_NULL);
  EXPECT_EQ(calls[0].lcid, 1024u);
  EXPECT_EQ(calls[0].flags, DISPATCH_METHOD);
  EXPECT_EQ(calls[0].args, 1u);
  EXPECT_EQ(calls[0].vt, VT_I4);

  // A second sink that unadvises itself from inside the event.
  uint32_t selfCookie = 0;
  int selfCalls = 0;
  // Captures selfCookie by reference, because the cookie is known only after the sink exists and
  // has been connected.
  EventSink* self = EventSink::Create(kTestEventsIid, 1, [&](int32_t) {
    ++selfCalls;
    EXPECT_EQ(UnadviseSink(disp.get(), kTestEventsIid, selfCookie), S_OK);
  });
  selfCookie = AdviseSink(disp.get(), kTestEventsIid, self);
  EXPECT_EQ(selfCookie, 2u);
  self->Release();  // the connection point holds it now
  // Both sinks get the 8 although one leaves during the call; the 9 reaches only the first. The
  // connection holds the last reference to the leaving sink, so this also tests that it survives
  // until its handler returns.
  EXPECT_EQ(Fire(disp.get(), 8), 2);
  EXPECT_EQ(Fire(disp.get(), 9), 1);
  EXPECT_EQ(selfCalls, 1);

  // Freed slots are reused; bad cookies are refused.
  EXPECT_EQ(UnadviseSink(disp.get(), kTestEventsIid, 2), CONNECT_E_NOCONNECTION);
  // Three kinds of bad cookie: one already given up, zero, and one that was not handed out.
  EXPECT_EQ(UnadviseSink(disp.get(), kTestEventsIid, 0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(UnadviseSink(disp.get(), kTestEventsIid, 99), CONNECT_E_NOCONNECTION);
  // The same sink may be connected twice, here under cookies 1 and 2, and each connection is ended
  // on its own.
  EXPECT_EQ(AdviseSink(disp.get(), kTestEventsIid, sink), 2u);
  EXPECT_EQ(UnadviseSink(disp.get(), kTestEventsIid, 1), S_OK);
  EXPECT_EQ(AdviseSink(disp.get(), kTestEventsIid, sink), 1u);

  // A sink that does not speak the event interface cannot connect.
  EventSink* other = EventSink::Create(IID_ISupportErrorInfo, 1, nullptr);
  // The connection point asks for the event interface, which this sink, made for another one, does
  // not offer.
  AdviseSink(disp.get(), kTestEventsIid, other, &hr);
  EXPECT_EQ(hr, CONNECT_E_CANNOTCONNECT);
  other->Release();
  // Here the object has no connection point for the requested interface, so the cookie is 0 and
  // the status differs from the case above.
  EXPECT_EQ(AdviseSink(disp.get(), IID_IDispatch, sink, &hr), 0u);
  EXPECT_EQ(hr, CONNECT_E_NOCONNECTION);

  disp.reset();  // the object releases its sinks when it dies
  // Gives back the test's own reference while the vectors that the handlers capture still exist.
  sink->Release();
}

// An outer object that aggregates the test class.
class Outer final : public IUnknown {
 public:
  // Answers for IUnknown itself and passes other requests to the inner object, so that the two
  // look like one object from outside.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner_ ? inner_->QueryInterface(iid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the stack
  IUnknown* inner_ = nullptr;
  // Starts at 1 for the test itself, so a value above 1 shows references taken through the inner
  // object.
  ULONG refs = 1;
};

TEST_F(Activation, Aggregation) {
  RegisterServer();
  Outer outer;
  void* p = nullptr;
  // An aggregated object may be asked only for IUnknown at creation, because the outer object
  // needs the inner one's own IUnknown to control it.
  EXPECT_EQ(CoCreateInstance(kTestClsid, &outer, CLSCTX_INPROC_SERVER, IID_IDispatch, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  // The pointer stored here must be the inner object's private IUnknown. An interface that
  // delegates to the outer object would send each forwarded QueryInterface straight back.
  ASSERT_EQ(CoCreateInstance(kTestClsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner_)),
            S_OK);
  IDispatch* disp = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  // The inner object's interfaces count on the outer object.
  EXPECT_EQ(outer.refs, 2u);
  IUnknown* viaInner = nullptr;
  // COM identity: asking any interface of the pair for IUnknown has to lead to the outer object.
  ASSERT_EQ(disp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaInner)), S_OK);
  EXPECT_EQ(viaInner, static_cast<IUnknown*>(&outer));
  viaInner->Release();
  disp->Release();
  EXPECT_EQ(outer.refs, 1u);
  // Released directly, since this reference counts on the inner object; outer.refs was already
  // back at 1.
  outer.inner_->Release();
}

}  // namespace

namespace {

// Returns a marker instead of failing, so a comparison can tell an absent key from a key that
// exists without the value.
std::string ReadDefault(const std::string& key, const char* name = "") {
  zen::HKEY k = nullptr;
  if (zen::RegOpenKeyEx(zen::HKEY_CLASSES_ROOT, key.c_str(), 0, zen::KEY_READ, &k) != 0) return "<missing key>";
  char buf[512] = {};
  // One byte is held back so that the zero-filled buffer stays terminated.
  zen::DWORD size = sizeof buf - 1;
  zen::LONG st = zen::RegQueryValueEx(k, name, nullptr, nullptr, reinterpret_cast<zen::BYTE*>(buf), &size);
  zen::RegCloseKey(k);
  return st == 0 ? std::string(buf) : "<missing value>";
}

// Creates missing parent keys as well. The key gets no value, so ReadDefault reports "<missing
// value>" for it.
void CreateKey(const std::string& key) {
  zen::HKEY k = nullptr;
  ASSERT_EQ(zen::RegCreateKeyEx(zen::HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, zen::KEY_ALL_ACCESS, nullptr, &k,
                                nullptr),
            0);
  zen::RegCloseKey(k);
}

TEST_F(Activation, RegistrarFlags) {
  // Uses all three flags: Zen.Prog is a plain key, CLSID is shared and must stay, and {X} belongs
  // wholly to this registration.
  const std::vector<RegKeyNode> tree = {
      {"Zen.Prog", "Prog", {}, KeyFlag::None, {{"CLSID", "{X}", {}, KeyFlag::None, {}}}},
      {"CLSID",
       std::nullopt,
       {},
       KeyFlag::NoRemove,
       {{"{X}", "Class", {}, KeyFlag::ForceRemove,
         {{"InprocServer32", "%MODULE%", {{"ThreadingModel", "Apartment"}}, KeyFlag::None, {}}}}}},
  };
  CreateKey("CLSID\\{X}\\Stale");  // left from an older registration
  CreateKey("CLSID\\{Other}");     // someone else's class
  ASSERT_EQ(RegisterTree(tree, "/opt/lib/x.so"), S_OK);
  EXPECT_EQ(ReadDefault("CLSID\\{X}\\InprocServer32"), "/opt/lib/x.so");
  EXPECT_EQ(ReadDefault("CLSID\\{X}\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(ReadDefault("CLSID\\{X}\\Stale"), "<missing key>") << "ForceRemove clears the old subtree";
  EXPECT_EQ(ReadDefault("Zen.Prog\\CLSID"), "{X}");

  CreateKey("Zen.Prog\\Foreign");  // something we did not write under a plain key
  // Succeeds although Zen.Prog stays behind; keeping a key with foreign content is not an error.
  ASSERT_EQ(UnregisterTree(tree), S_OK);
  EXPECT_EQ(ReadDefault("CLSID\\{X}"), "<missing key>");
  EXPECT_EQ(ReadDefault("CLSID\\{Other}"), "<missing value>") << "foreign class kept";
  // This plain key held only our default value, so it was empty once that went, and was deleted.
  EXPECT_EQ(ReadDefault("Zen.Prog\\CLSID"), "<missing key>");
  EXPECT_EQ(ReadDefault("Zen.Prog"), "<missing value>") << "plain key with foreign content stays, our value goes";
  EXPECT_EQ(ReadDefault("Zen.Prog\\Foreign"), "<missing value>");
  // Keys that are already gone are skipped, and Zen.Prog is kept again because of its foreign
  // subkey.
  EXPECT_EQ(UnregisterTree(tree), S_OK) << "unregistering twice is fine";
}

}  // namespace
