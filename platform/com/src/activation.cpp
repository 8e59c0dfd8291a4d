/*
 * Turns a ProgID or CLSID into a live object by way of the registry and dlopen. A ProgID leads to
 * a CLSID, the CLSID to a library path, and the library's DllGetClassObject to the factory from
 * which CoCreateInstance makes one object. Loaded libraries are kept in a process-wide map keyed
 * by path, which is touched only under g_modulesMutex.
 */
#include "zen/com/activation.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

#include "zen/registry/registry.h"

namespace zen::com {

namespace {

// Reads the default (or named) string value of HKCR\subKey.
bool ReadRegString(const std::string& subKey, const char* valueName, std::string* out) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != 0) return false;
  DWORD type = 0;
  DWORD size = 0;
  bool ok = false;
  if (RegQueryValueEx(key, valueName, nullptr, &type, nullptr, &size) == 0 &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size < (1u << 20)) {
    std::vector<BYTE> data(size + 1, 0);
    DWORD got = size;
    if (RegQueryValueEx(key, valueName, nullptr, &type, data.data(), &got) == 0) {
      std::string text(reinterpret_cast<const char*>(data.data()), got);
      // The stored size may count the terminator: 4 bytes holding "abc" and a NUL become the
      // 3-character "abc".
      auto nul = text.find('\0');
      if (nul != std::string::npos) text.resize(nul);
      *out = text;
      ok = true;
    }
  }
  RegCloseKey(key);
  return ok;
}

// Servers stay loaded for the life of the process: objects and class objects
// handed out may outlive any count we could keep here.
std::mutex g_modulesMutex;
std::map<std::string, void*>& Modules() {
  static std::map<std::string, void*> modules;
  return modules;
}

}  // namespace

// An absent key, an unreadable value and a malformed CLSID all give CO_E_CLASSSTRING; *clsid is
// written only on success.
HRESULT CLSIDFromProgID(std::string_view progid, CLSID* clsid) {
  if (clsid == nullptr) return E_INVALIDARG;
  if (progid.empty()) return CO_E_CLASSSTRING;
  std::string text;
  if (!ReadRegString(std::string(progid) + "\\CLSID", "", &text)) return CO_E_CLASSSTRING;
  auto g = GuidFromString(text);
  if (!g) return CO_E_CLASSSTRING;
  *clsid = *g;
  return S_OK;
}

HRESULT CLSIDFromProgID(const OLECHAR* progid, CLSID* clsid) {
  if (progid == nullptr) return E_INVALIDARG;
  std::u16string_view view(progid);
  return CLSIDFromProgID(Utf8FromUtf16(view), clsid);
}

HRESULT InprocServerPath(REFCLSID clsid, std::string* path) {
  if (path == nullptr) return E_INVALIDARG;
  std::string text;
  if (!ReadRegString("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "", &text) || text.empty())
    return REGDB_E_CLASSNOTREG;
  *path = text;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t /*context*/, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  std::string path;
  HRESULT hr = InprocServerPath(clsid, &path);
  if (FAILED(hr)) return hr;
  void* handle = nullptr;
  {
    // Lookup and load share one lock, so two threads cannot both load and enter the same path. The
    // lock ends before the server is called, so a server that activates another class from
    // DllGetClassObject does not deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    auto it = Modules().find(path);
    if (it != Modules().end()) {
      handle = it->second;
    } else {
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      // A failed load is not remembered, so the next request for the path tries again.
      if (handle == nullptr) return CO_E_DLLNOTFOUND;
      Modules().emplace(path, handle);
    }
  }
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  return getClassObject(clsid, iid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, IID_IClassFactory, factory.put_void());
  if (FAILED(hr)) return hr;
  // Guards against a server that reports success but hands back no factory.
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(outer, iid, ppv);
}

}  // namespace zen::com
