// A tiny in-process server for the runtime's tests: one class with a
// dispatch interface (Add, Fire) and one event interface.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "zen/com/connection.h"
#include "zen/com/object.h"
#include "zen/com/registrar.h"
#include "zen/registry/registry.h"
#include "test_server_ids.h"

using namespace zen::com;

namespace {

// One module object serves the whole library: TestObject::Module() hands it out, and
// DllCanUnloadNow and TestServerLockCount answer from it. ModulePath uses its address to find the
// library on disk.
ComModule g_module;

class TestObject : public ComObjectRootST, public IDispatch, public IConnectionPointContainer {
 public:
  TestObject() : events_(this, kTestEventsIid) {}
  static ComModule& Module() { return g_module; }

  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    // kTestIid is answered with the IDispatch pointer, so a client asking for the class's own
    // interface gets the same Add and Fire dispatch.
    static const QiEntry<TestObject> table[] = {
        QiRow<TestObject, IDispatch>(&IID_IDispatch),
        QiRow<TestObject, IDispatch>(&kTestIid),
        QiRow<TestObject, IConnectionPointContainer>(&IID_IConnectionPointContainer),
    };
    return QiLookup(this, table, iid, ppv);
  }

  HRESULT GetTypeInfoCount(uint32_t* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
    // One name per call is resolved, and the match is case-sensitive. The ids given out here must
    // agree with the ones Invoke tests.
    if (count != 1) return DISP_E_UNKNOWNNAME;
    std::string name = Utf8FromUtf16(names[0]);
    if (name == "Add") ids[0] = 1;
    else if (name == "Fire") ids[0] = 2;
    else return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 uint32_t* argErr) override {
    if (id == 1) {
      if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
      // Add(2, 5) arrives as rgvarg[0] = 5 and rgvarg[1] = 2, so a becomes 2 and b becomes 5.
      // argErr gets the rgvarg index, so a bad first argument is reported as 1.
      VARIANT a, b;
      // Arguments arrive in reverse order.
      if (FAILED(VariantChangeType(&a, &params->rgvarg[1], 0, VT_I4))) {
        if (argErr) *argErr = 1;
        return DISP_E_TYPEMISMATCH;
      }
      if (FAILED(VariantChangeType(&b, &params->rgvarg[0], 0, VT_I4))) {
        if (argErr) *argErr = 0;
        return DISP_E_TYPEMISMATCH;
      }
      // A caller may pass no result. Otherwise its old content is released before the new type and
      // value overwrite it.
      if (result) {
        VariantClear(result);
        result->vt = VT_I4;
        result->lVal = a.lVal + b.lVal;
      }
      return S_OK;
    }
    if (id == 2) {
      if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      VARIANT v;
      if (FAILED(VariantChangeType(&v, &params->rgvarg[0], 0, VT_I4))) return DISP_E_TYPEMISMATCH;
      // Sinks get a fresh VT_I4 copy under event id 1, whatever type the caller sent. The number
      // FireInvoke returns becomes Fire's own result.
      VARIANT arg;
      arg.vt = VT_I4;
      arg.lVal = v.lVal;
      DISPPARAMS p;
      p.rgvarg = &arg;
      p.cArgs = 1;
      int called = events_.FireInvoke(1, &p);
      if (result) {
        VariantClear(result);
        result->vt = VT_I4;
        result->lVal = called;
      }
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!(iid == kTestEventsIid)) return CONNECT_E_NOCONNECTION;
    // The caller receives its own reference and must release it. *out was nulled earlier, so a
    // refused iid leaves a null pointer behind.
    events_.AddRef();
    *out = &events_;
    return S_OK;
  }

 protected:
  ~TestObject() override { events_.UnadviseAll(); }

 private:
  ConnectionPoint events_;
};

std::string ModulePath() {
  Dl_info info{};
  // dladdr reports which loaded library contains g_module. realpath makes that name absolute, so
  // the registered path does not depend on the current folder; if it fails, the raw name or an
  // empty string is used.
  dladdr(reinterpret_cast<void*>(&g_module), &info);
  char resolved[PATH_MAX];
  if (info.dli_fname && realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname ? info.dli_fname : "";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!(clsid == kTestClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new ClassFactory<TestObject>();
  // This temporary reference keeps the factory alive during QueryInterface. After Release only the
  // caller's reference remains, or none if the interface was refused.
  factory->AddRef();
  HRESULT hr = factory->QueryInterface(iid, ppv);
  factory->Release();
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }

// Registering and unregistering both build their keys here, so the two stay in step. The CLSID
// root is shared with other classes and is marked NoRemove, while this class's own key is
// ForceRemove.
std::vector<RegKeyNode> Script() {
  const std::string clsid = GuidToString(kTestClsid);
  RegKeyNode progid{kTestProgId, "Test Class", {}, KeyFlag::None, {{"CLSID", clsid, {}, KeyFlag::None, {}}}};
  RegKeyNode cls{clsid, "Test Class", {}, KeyFlag::ForceRemove,
                 {{"InprocServer32", "%MODULE%", {{"ThreadingModel", "Apartment"}}, KeyFlag::None, {}}}};
  RegKeyNode clsidRoot{"CLSID", std::nullopt, {}, KeyFlag::NoRemove, {cls}};
  return {progid, clsidRoot};
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return RegisterTree(Script(), ModulePath());
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return UnregisterTree(Script()); }

extern "C" __attribute__((visibility("default"))) long TestServerLockCount() { return g_module.LockCount(); }
